// The menu framework: the menu stack, header, rows and footer with their layout, the accents,
// the confirm dialog (what its "Yes" does is handed in by the page that runs it), the message
// dialog and the toast.
#include "frontend/ui/fe_menu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/ui/fe_ui.h"

namespace {

// Draws the menu and reads its input in the same pass, with the state between passes kept in
// fe_ui_state. fe_menu_header clears the layout, then each row takes the next index, draws itself
// and tests the input against the cursor. fe_menu_footer must come last: only then is the number
// of rows known, so it moves the cursor and the scroll, and a key's move shows in the next pass.
// Cursor and scroll are kept for each page and survive pushes and pops. The dialogs are pages too,
// and pop themselves when answered.
uint64_t now(const fe_ui_state& ui) { return ui.counter != nullptr ? ui.counter() : 0; }

// u·N% in integer arithmetic.
int32_t pct(const fe_ui_state& ui, int32_t n) { return ui.ui_unit * n / 100; }

// Colours hold alpha in the top byte, then blue, green and red. An alpha of 128 turns 0xAC9C96
// into 0x80AC9C96.
uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0xFFFFFFu) | alpha << 24; }

// A page's header fades in over its first 160 ms.
uint32_t header_fade_alpha(const fe_ui_state& ui) {
    constexpr double fade_ms = 160.0;
    // Without a clock frequency the fade counts as finished, which also avoids a division by zero.
    // Halfway, at 80 ms, the alpha is 127.
    const double elapsed_ms = ui.perf_freq == 0 ? 1000.0
                                                 : static_cast<double>(now(ui) - ui.menu.opened_at) * 1000.0 /
                                                       static_cast<double>(ui.perf_freq);
    return elapsed_ms >= fade_ms || elapsed_ms < 0 ? 255u : static_cast<uint32_t>(elapsed_ms / fade_ms * 255.0);
}

// Copies at most size - 1 bytes, never ending inside a UTF-8 sequence.
void copy_cut(char* out, size_t size, const char* text) {
    // size must be at least 1, since one byte is kept for the terminator.
    const size_t n = fe_utf8_cut(text, size - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

// Formatting goes to a large buffer first, because vsnprintf would cut at any byte; the cut to the
// final size then falls between characters. The caller keeps va_start and va_end.
void vformat_cut(char* out, size_t size, const char* format, va_list args) {
    char full[fe_path_max];
    std::vsnprintf(full, sizeof full, format, args);
    copy_cut(out, size, full);
}

// The two arrays belong together by index: a name and its colour must stand at the same place.
const char* const accent_names[6] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};
const uint32_t accent_palette[6] = {0xFFFF9C40, 0xFF2EB0FF, 0xFF5848EC, 0xFF84CE40, 0xFFFF70A8, 0xFFECE6E6};

}  // namespace

// Leaves a margin of 16% of the unit on each side. At unit 45 and a width of 320 the room is 306,
// so a panel of 342 shrinks to 306.
int32_t fe_panel_width(const fe_ui_state& ui, int32_t width) {
    const int32_t room = ui.ui_width - 2 * pct(ui, 16);
    return width < room ? width : room;
}

// The smaller of the two scales counts, so that both directions fit: 1280x760 gives 100, and
// 1920x1080 gives 142 from its height although its width would allow 150. Small windows stop at
// 45.
int32_t fe_ui_unit(int32_t width, int32_t height) {
    const int32_t by_width = width * 100 / 1280;
    const int32_t by_height = height * 100 / 760;
    const int32_t unit = by_width < by_height ? by_width : by_height;
    return unit > 45 ? unit : 45;
}

uint32_t fe_accent(const fe_ui_state& ui) {
    const int32_t accent = ui.settings.accent;
    // 6 means the accent named by the profile. Other values wrap into the palette, so 7 gives
    // entry 1 and -1 gives entry 5. A missing profile or an unknown name falls back to entry 0.
    if (accent != 6) return accent_palette[((accent % 6) + 6) % 6];
    if (ui.profile.valid) {
        for (int32_t i = 0; i < 6; ++i) {
            if (std::strcmp(ui.profile.accent, accent_names[i]) == 0) return accent_palette[i];
        }
    }
    return accent_palette[0];
}

// An empty stack, or a depth beyond its size, reads as the main page instead of indexing outside
// the array.
int32_t fe_menu_top(const fe_ui_state& ui) {
    const int32_t depth = ui.menu.depth;
    return depth > 0 && depth <= fe_menu_stack_max ? ui.menu.stack[depth - 1] : page_main;
}

// Drops whatever was stacked above by setting the depth to 1.
void fe_menu_set_main(fe_ui_state& ui) {
    ui.menu.stack[0] = page_main;
    ui.menu.depth = 1;
    fe_menu_reset_animation(ui);
}

// A negative highlight position means there is none yet, so the first selected row puts it in
// place at once instead of sliding it in from the old page.
void fe_menu_reset_animation(fe_ui_state& ui) {
    ui.menu.highlight_y = -1.0f;
    ui.menu.highlight_moving = 0;
    ui.menu.opened_at = now(ui);
}

// highlight_moving is what the rows left behind in the latest pass.
bool fe_menu_animating(const fe_ui_state& ui) {
    return header_fade_alpha(ui) < 255 || ui.menu.highlight_moving != 0;
}

// With a full stack the page is not added, yet the header still fades in again.
void fe_menu_push(fe_ui_state& ui, int32_t page) {
    if (ui.menu.depth < fe_menu_stack_max) ui.menu.stack[ui.menu.depth++] = page;
    fe_menu_reset_animation(ui);
}

// Taking the last page away leaves depth 0, for which fe_menu_top answers with the main page.
void fe_menu_pop(fe_ui_state& ui) {
    if (ui.menu.depth > 0) ui.menu.depth -= 1;
    fe_menu_reset_animation(ui);
}

// ---- Header, rows and footer ----

void fe_menu_header(fe_ui_state& ui, const char* title, const char* subtitle) {
    const int32_t W = ui.ui_width, H = ui.ui_height;
    SDL_Renderer* r = ui.renderer;
    const uint32_t a = header_fade_alpha(ui);
    // Cleared for each pass; a selected row on screen sets it again while its highlight is still
    // on the way.
    ui.menu.highlight_moving = 0;
    const int32_t m = pct(ui, 40);
    // The list ends at 46% of the width, but not before 520% of the unit and not past the right
    // margin. At width 1280 and unit 100 that is 588; at width 480 and unit 45, 46% would be 220,
    // so it ends at 234.
    int32_t b = W * 46 / 100 > pct(ui, 520) ? W * 46 / 100 : pct(ui, 520);
    if (b > W - m) b = W - m;
    const int32_t h = pct(ui, 36);
    char line[256];
    if (ui.suite != nullptr) {
        std::snprintf(line, sizeof line, "%s  \xC2\xB7  %s", ui.suite->title, ui.adapter->title);
    } else {
        std::snprintf(line, sizeof line, "%s", ui.adapter->title);
    }
    // The header's lines end a margin short of the output's right edge.
    fe_draw_text_fit(r, line, m, h, pct(ui, 22), with_alpha(0xAC9C96, a), align_left, W - 2 * m);
    fe_draw_text_fit(r, title, m, h + pct(ui, 30), pct(ui, 44), with_alpha(0xFAF6F4, a), align_left, W - 2 * m);
    fe_fill_rect(r, m, h + pct(ui, 86), pct(ui, 64), pct(ui, 4), with_alpha(fe_accent(ui), a));
    if (subtitle != nullptr && subtitle[0] != '\0') {
        fe_draw_text_fit(r, subtitle, m + pct(ui, 80), h + pct(ui, 78), pct(ui, 18), with_alpha(0xAC9C96, a),
                         align_left, W - 2 * m - pct(ui, 80));
    }
    fe_menu_layout& layout = ui.layout;
    // Kept for the whole pass, so a row that pushes another page does not change whose cursor the
    // rows after it use.
    layout.page = fe_menu_top(ui);
    layout.row_index = 0;
    // The search for sought_label starts again with each header.
    layout.sought_row = -1;
    // Filled by the selected row and drawn by the footer, so it must not carry over from the last
    // pass.
    layout.help_text[0] = '\0';
    layout.list_top = h + pct(ui, 110);
    layout.row_height = pct(ui, 48);
    layout.list_left = m;
    layout.list_width = b - m;
    layout.list_bottom = H - pct(ui, 70);
    // At unit 100 and a height of 760 the list runs from 146 to 690, which holds 11 rows of 48. At
    // least 3 are assumed even where fewer fit.
    const int32_t fit = layout.row_height > 0 ? (layout.list_bottom - layout.list_top) / layout.row_height : 0;
    layout.visible_rows = fit > 3 ? fit : 3;
}

bool fe_menu_row_enabled(fe_ui_state& ui, const char* label, const char* value, bool enabled, int32_t* delta,
                         const char* help) {
    // Set before the early returns, so the caller reads 0 for a row that is off screen or
    // disabled.
    if (delta != nullptr) *delta = 0;
    fe_menu_layout& layout = ui.layout;
    const int32_t page = layout.page;
    // Rows outside the view are counted as well, since the footer needs the full number.
    const int32_t row = layout.row_index++;
    // Must come before the scroll test, so that a row is also found off screen. The first match is
    // kept.
    if (layout.sought_label != nullptr && layout.sought_row < 0 && std::strcmp(label, layout.sought_label) == 0)
        layout.sought_row = row;
    const int32_t scroll = ui.menu.scroll[page];
    if (row < scroll || row >= scroll + layout.visible_rows) return false;

    SDL_Renderer* r = ui.renderer;
    const fe_menu_input& in = ui.menu_input;
    const uint32_t accent = fe_accent(ui);
    const int32_t y = layout.list_top + (row - scroll) * layout.row_height;
    const int32_t bh = layout.row_height - pct(ui, 6);
    // The row answers to the pointer over all of its drawn box, highlight included; a click
    // selects the row it lands on as well as activating it, moved before or not.
    const bool hovered = in.mouse_x >= layout.list_left - pct(ui, 12) &&
                         in.mouse_x < layout.list_left + layout.list_width && in.mouse_y >= y && in.mouse_y < y + bh;
    // A pointer at rest leaves the cursor alone; otherwise it would pull it back after each key
    // press.
    if (hovered && (in.mouse_moved || in.mouse_clicked)) ui.menu.cursor[page] = row;
    const bool selected = row == ui.menu.cursor[page];
    if (selected) {
        float& hy_anim = ui.menu.highlight_y;
        if (hy_anim < 0) hy_anim = static_cast<float>(y);
        // Covers 35% of the remaining way per pass: from 100 towards 148 it goes to 116.8, then
        // 127.72. It counts as arrived once the rounded position equals the row's.
        hy_anim += (static_cast<float>(y) - hy_anim) * 0.35f;
        const auto hy = static_cast<int32_t>(hy_anim + 0.5f);
        ui.menu.highlight_moving = hy != y;
        // A fifth of the accent over a dark base; even 255 gives at most 81, so no channel spills
        // into the next. For 0xFFFF9C40 the result is 0xEB513520.
        const uint32_t red = (accent & 0xFF) / 5 + 0x14;
        const uint32_t green = (accent >> 8 & 0xFF) / 5 + 0x16;
        const uint32_t blue = (accent >> 16 & 0xFF) / 5 + 0x1E;
        fe_fill_round_rect(r, layout.list_left - pct(ui, 12), hy, layout.list_width + pct(ui, 12), bh, pct(ui, 8),
                           0xEB000000u | blue << 16 | green << 8 | red);
        fe_fill_rect(r, layout.list_left - pct(ui, 12), hy + pct(ui, 8), pct(ui, 4), bh - pct(ui, 16), accent);
        // Copied, because the footer draws it later, when the caller's text may be gone.
        if (help != nullptr) copy_cut(layout.help_text, sizeof layout.help_text, help);
    }
    const int32_t text_y = y + (bh - fe_text_line_height(pct(ui, 24))) / 2;
    const uint32_t label_colour = !enabled ? 0xFF706460 : selected ? 0xFFFFFFFF : 0xFFDCD2CE;
    // Label and value share the row: when both do not fit, the label keeps up to half of it
    // and the value is cut to the rest, so neither runs over the other.
    const int32_t label_size = pct(ui, 24), value_size = pct(ui, 22);
    const int32_t inner_left = layout.list_left + pct(ui, 8);
    const int32_t inner_right = layout.list_left + layout.list_width - pct(ui, 16);
    const int32_t span = inner_right - inner_left;
    const int32_t gap = pct(ui, 16);
    int32_t value_width = 0;
    if (value != nullptr) {
        uint32_t colour = 0xFFB6A6A0;
        if (!enabled) {
            colour = 0xFF706460;
        } else if (selected) {
            colour = accent;
        }
        // Arrows promise that Left and Right do something, so they need an enabled row that takes
        // a step.
        const bool arrows = selected && enabled && delta != nullptr;
        const char* const before = "<  ";
        const char* const after = "  >";
        const int32_t arrows_width = arrows ? fe_text_width(before, value_size) + fe_text_width(after, value_size) : 0;
        const int32_t label_width = fe_text_width(label, label_size);
        const int32_t natural = fe_text_width(value, value_size) + arrows_width;
        // For a span of 300, a gap of 16, a label of 200 and a value of 120, the label is counted
        // as 150 and the value may use 134. It needs only 120, so the label is then cut to 300 -
        // 120 - 16 = 164.
        int32_t room = span - gap - (label_width < span / 2 ? label_width : span / 2);
        if (natural <= span - gap - label_width) room = natural;
        int32_t x = inner_right;
        // Drawn from right to left, each piece moving x by its width, so x ends at the left edge
        // of the value and gives the width it took.
        if (arrows) x -= fe_draw_text(r, after, x, text_y, value_size, colour, align_right);
        x -= fe_draw_text_fit(r, value, x, text_y, value_size, colour, align_right, room - arrows_width);
        if (arrows) x -= fe_draw_text(r, before, x, text_y, value_size, colour, align_right);
        value_width = inner_right - x;
    }
    fe_draw_text_fit(r, label, inner_left, text_y, label_size, label_colour, align_left,
                     value_width > 0 ? span - value_width - gap : span);
    // A disabled row can hold the cursor and show its help, but goes no further.
    if (!selected || !enabled) return false;
    if (delta != nullptr) {
        // With both pressed, right wins.
        if (in.left) *delta = -1;
        if (in.right) *delta = 1;
    }
    const bool activated = in.accept || (in.mouse_clicked && hovered);
    // One activation per iteration: a page the row pushes must not see the same press.
    if (activated) {
        ui.menu_input.accept = 0;
        ui.menu_input.mouse_clicked = 0;
    }
    return activated;
}

bool fe_menu_row(fe_ui_state& ui, const char* label, const char* value, int32_t* delta, const char* help) {
    return fe_menu_row_enabled(ui, label, value, true, delta, help);
}

void fe_menu_footer(fe_ui_state& ui) {
    fe_menu_layout& layout = ui.layout;
    const int32_t n = layout.row_index;
    // A page without rows gets no footer, and its cursor stays as it was.
    if (n == 0) return;
    const fe_menu_input& in = ui.menu_input;
    const int32_t page = layout.page;
    const int32_t visible = layout.visible_rows;
    // A positive wheel value moves up the list.
    int32_t e = ui.menu.cursor[page] - in.mouse_wheel;
    if (in.up) e -= 1;
    if (in.down) e += 1;
    if (in.page_up) e -= visible;
    if (in.page_down) e += visible;
    // Only a single step down wraps. From row 9 of 10, Down gives 0, while a page down of 5
    // reaches 14 and stops at 9. The wheel stops there too, as does a cursor left past the end of
    // a list that got shorter.
    if (e >= n) e = in.page_down || !in.down ? n - 1 : 0;
    // The same at the top: Up from row 0 goes to the last row, page up and the wheel stay at 0.
    if (e < 0) e = in.up && !in.page_up ? n - 1 : 0;
    ui.menu.cursor[page] = e;
    int32_t& scroll = ui.menu.scroll[page];
    // Scrolls just enough to show the cursor: with 11 rows visible, row 15 needs a scroll of 5.
    // The last step pulls the view back when a shorter list would leave empty rows below it.
    if (e < scroll) scroll = e;
    if (e >= scroll + visible) scroll = e - visible + 1;
    if (n - visible < scroll) scroll = n - visible > 0 ? n - visible : 0;

    SDL_Renderer* r = ui.renderer;
    const int32_t W = ui.ui_width, H = ui.ui_height;
    if (visible < n) {
        const int32_t x = layout.list_left + layout.list_width + pct(ui, 8);
        const int32_t span = layout.list_bottom - layout.list_top;
        fe_fill_rect(r, x, layout.list_top, pct(ui, 3), span, 0xFF382C28);
        // The thumb's place and length are shares of the track: on a track of 544 with 20 rows, 11
        // visible and a scroll of 5, it starts at 136 and is 299 long.
        fe_fill_rect(r, x, layout.list_top + scroll * span / n, pct(ui, 3), visible * span / n, fe_accent(ui));
    }
    const int32_t y0 = H - pct(ui, 52);
    fe_fill_rect(r, 0, y0 - pct(ui, 10), W, 1, 0xFF382C28);
    // The help line and the key hints share the line: the hints keep to its right half (in
    // their shorter form when the long one does not fit there), and the help wraps onto a
    // second line in what is left, so neither runs over the other.
    const int32_t left = pct(ui, 40), right = W - pct(ui, 40);
    const int32_t line = right - left;
    const int32_t help_size = pct(ui, 19), hint_size = pct(ui, 18);
    const int32_t gap = pct(ui, 24);
    static const char* const hints[2] = {"Enter/A  Select     Esc/B  Back     Left/Right  Change",
                                         "Enter/A  Select     Esc/B  Back"};
    const int32_t hint_room = line / 2;
    const char* hint = fe_text_width(hints[0], hint_size) <= hint_room ? hints[0] : hints[1];
    // The width actually drawn decides how much room the help line gets.
    const int32_t hint_width =
        fe_draw_text_fit(r, hint, right, y0, hint_size, 0xFF82746E, align_right, hint_room);
    if (layout.help_text[0] != '\0') {
        const int32_t step = fe_text_line_height(help_size) * 9 / 10;
        fe_draw_text_wrapped(r, layout.help_text, left, y0, help_size, 0xFFBEB0AA, align_left,
                             line - hint_width - gap, step, 2);
    }
}

// ---- Toast and dialogs ----

bool fe_toast_showing(const fe_ui_state& ui) { return ui.toast.text[0] != '\0' && now(ui) <= ui.toast.expires_at; }

// There is one toast, so a new text replaces the old one and starts its time again.
void fe_toast(fe_ui_state& ui, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_cut(ui.toast.text, sizeof ui.toast.text, format, args);
    va_end(args);
    // perf_freq is counts per second, so this is two seconds from now.
    ui.toast.expires_at = now(ui) + 2 * ui.perf_freq;
    // Passed as an argument, so a percent sign in the text is not read as a format.
    fe_log("%s", ui.toast.text);
}

// Only fills in the text and logs it; the message page is not pushed here.
void fe_message_set(fe_ui_state& ui, const char* title, const char* format, va_list args) {
    vformat_cut(ui.dialog.text, 700, format, args);
    copy_cut(ui.dialog.title, sizeof ui.dialog.title, title);
    fe_log("%s: %s", ui.dialog.title, ui.dialog.text);
}

void fe_confirm(fe_ui_state& ui, int32_t action, int32_t param, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_cut(ui.dialog.question, sizeof ui.dialog.question, format, args);
    va_end(args);
    ui.dialog.action = action;
    ui.dialog.param = param;
    // The cursor starts on "No", so an Enter pressed too soon declines.
    ui.menu.cursor[page_confirm] = 1;
    fe_menu_push(ui, page_confirm);
    fe_log("%s", ui.dialog.question);
}

void fe_page_confirm(fe_ui_state& ui, const fe_confirm_runner& run) {
    SDL_Renderer* r = ui.renderer;
    const int32_t W = ui.ui_width, H = ui.ui_height;
    const fe_menu_input& in = ui.menu_input;
    const uint32_t accent = fe_accent(ui);
    fe_fill_rect(r, 0, 0, W, H, 0xA0000000);
    const int32_t D = fe_panel_width(ui, pct(ui, 760));
    // Two lines fit above the buttons; the box grows by a line for each line past those (a
    // question that names the files it could not save), as far as the window allows.
    const int32_t question_size = pct(ui, 22), line_step = fe_text_line_height(question_size);
    const int32_t question_width = D - 2 * pct(ui, 36);
    const int32_t lines = fe_text_wrapped_lines(ui.dialog.question, question_size, question_width);
    // At height 760 and unit 100 there is room for 478 more pixels, or 15 lines at a step of 30. A
    // question of 5 lines needs 3 extra, which makes the box 340 high.
    const int32_t extra_room = std::max<int32_t>(0, H - pct(ui, 250) - 2 * pct(ui, 16));
    const int32_t extra_lines = std::min<int32_t>(std::max<int32_t>(0, lines - 2), extra_room / line_step);
    const int32_t E = pct(ui, 250) + extra_lines * line_step;
    const int32_t px = (W - D) / 2, py = (H - E) / 2;
    fe_fill_round_rect(r, px, py, D, E, pct(ui, 16), 0xFC261B18);
    fe_fill_rect(r, px, py, D, pct(ui, 4), accent);
    fe_draw_text_wrapped(r, ui.dialog.question, W / 2, py + pct(ui, 56), question_size, 0xFFF0EAE8, align_centre,
                         question_width, line_step, 2 + extra_lines);

    // The page's own cursor serves as the choice: 0 is "Yes", 1 is "No".
    int32_t& choice = ui.menu.cursor[page_confirm];
    if (in.left || in.up) choice = 0;
    if (in.right || in.down) choice = 1;
    const int32_t bw = pct(ui, 200), bh = pct(ui, 56);
    const int32_t by = py + E - pct(ui, 56) - pct(ui, 36);
    const int32_t bx[2] = {W / 2 - pct(ui, 20) - bw, W / 2 + pct(ui, 20)};
    int32_t chosen = -1;
    for (int32_t i = 0; i < 2; ++i) {
        const bool hovered = in.mouse_x >= bx[i] && in.mouse_x < bx[i] + bw && in.mouse_y >= by && in.mouse_y < by + bh;
        // Moving over a button only selects it; a click decides at once, whatever was selected.
        if (hovered && in.mouse_moved) choice = i;
        if (hovered && in.mouse_clicked) chosen = i;
    }
    for (int32_t i = 0; i < 2; ++i) {
        const bool selected = choice == i;
        fe_fill_round_rect(r, bx[i], by, bw, bh, pct(ui, 10), selected ? accent : 0xFF3E302C);
        fe_draw_text(r, i == 0 ? "Yes" : "No", bx[i] + bw / 2, by + (bh - fe_text_line_height(pct(ui, 24))) / 2,
                     pct(ui, 24), selected ? 0xFF100C0A : 0xFFE8E0DC, align_centre);
    }
    // Back is tested first, so it cancels even if a button was clicked in the same pass.
    if (in.back) {
        fe_menu_pop(ui);
        return;
    }
    if (chosen < 0 && in.accept) chosen = choice;
    if (chosen < 0) return;
    // Popped before the action runs, so a page pushed by the action stays on top. The stored
    // action and param are still there to be read.
    fe_menu_pop(ui);
    if (chosen == 0) run(ui.dialog.action, ui.dialog.param);
}

// Looks at no more than 199 bytes at a time, which bounds what one line can take.
int32_t fe_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size) {
    return fe_text_wrap_take(line, length < 199 ? length : 199, max_width, size);
}

void fe_page_message(fe_ui_state& ui) {
    SDL_Renderer* r = ui.renderer;
    const int32_t W = ui.ui_width, H = ui.ui_height;
    fe_fill_rect(r, 0, 0, W, H, 0xAA000000);
    const int32_t P = fe_panel_width(ui, pct(ui, 900)), E = pct(ui, 380);
    const int32_t px = (W - P) / 2, py = (H - E) / 2;
    const int32_t bottom = py + E;
    const int32_t inner = P - pct(ui, 72);
    fe_fill_round_rect(r, px, py, P, E, pct(ui, 16), 0xFC261B18);
    fe_fill_rect(r, px, py, P, pct(ui, 4), 0xFF5878EC);
    fe_draw_text_fit(r, ui.dialog.title, px + pct(ui, 36), py + pct(ui, 28), pct(ui, 30), 0xFFFAF6F4, align_left,
                     inner);

    const char* text = ui.dialog.text;
    int32_t y = py + pct(ui, 84);
    // Keeps the text clear of the prompt at the bottom. At unit 100 lines start 84 below the
    // panel's top, 28 apart, and must start before 300, so 8 fit.
    const int32_t limit = bottom - pct(ui, 80);
    while (*text != '\0' && y < limit) {
        const auto length = static_cast<int32_t>(std::strcspn(text, "\n"));
        // An empty line takes half the height of a text line.
        if (length == 0) {
            y += pct(ui, 14);
            ++text;
            continue;
        }
        const int32_t n = fe_wrap_take(text, length, inner, pct(ui, 20));
        const char* rest = text + n;
        // Skips the one space or line break at which the line ended, so that the next one does not
        // start with it.
        if (*rest == ' ' || *rest == '\n') ++rest;
        // The last line the panel holds says when more of the text is left unshown.
        const bool more = y + pct(ui, 28) >= limit && *rest != '\0';
        // For the last line that fits, the whole rest of its paragraph is passed instead of the
        // wrapped part, together with the mark that more follows.
        fe_draw_text_cut(r, text, static_cast<size_t>(more ? length : n), more, px + pct(ui, 36), y, pct(ui, 20),
                         0xFFDED6D2, align_left, inner);
        y += pct(ui, 28);
        text = rest;
    }
    fe_draw_text_fit(r, "Press Enter / A to continue", px + P - pct(ui, 36), bottom - pct(ui, 52), pct(ui, 18),
                     0xFFA0928C, align_right, inner);
    const fe_menu_input& in = ui.menu_input;
    if (in.accept || in.back || in.mouse_clicked) fe_menu_pop(ui);
}
