// The menu framework: header, rows and footer with their layout, the accents, the confirm
// dialog (what its "Yes" does is handed in by the page that runs it), the message dialog and
// the toast.
#include "frontend/fe_menu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/fe_devices_app.h"
#include "frontend/fe_settings_pages.h"
#include "frontend/fe_states.h"
#include "frontend/fe_ui.h"

namespace {

// Draws the menu in immediate mode and takes its input in the same pass. A page calls the header
// first, which sets up the layout and restarts the row count, then its rows, and last the footer,
// which needs the final count to move the cursor and the scroll for the next draw. These steps
// share the layout, the menu state and the input record inside the app state. The confirm and
// message dialogs keep their text there too, sit on the same page stack and pop themselves once
// answered.
uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

// u·N% in integer arithmetic.
int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

// The alpha must lie in 0 to 255, and any alpha already in the colour is dropped: 0xFAF6F4 with
// 255 gives 0xFFFAF6F4.
uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0xFFFFFFu) | alpha << 24; }

// Copies at most size - 1 bytes, never ending inside a UTF-8 sequence.
void copy_cut(char* out, size_t size, const char* text) {
    // The size must be at least 1, since size - 1 is unsigned and one byte goes to the terminator.
    const size_t n = fe_utf8_cut(text, size - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

// The text is formatted into a larger buffer first and then cut, because vsnprintf writing
// straight into a short one could stop in the middle of a UTF-8 character.
void vformat_cut(char* out, size_t size, const char* format, va_list args) {
    char full[fe_path_max];
    std::vsnprintf(full, sizeof full, format, args);
    copy_cut(out, size, full);
}

// The names and the palette below match by index, so an entry moved in one has to move in the
// other.
const char* const accent_names[6] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};
// From the high byte down a colour holds alpha, blue, green and red: 0xFFFF9C40 is opaque with
// blue 0xFF, green 0x9C and red 0x40.
const uint32_t accent_palette[6] = {0xFFFF9C40, 0xFF2EB0FF, 0xFF5848EC, 0xFF84CE40, 0xFFFF70A8, 0xFFECE6E6};

}  // namespace

// Leaves a margin of 16% of the unit on each side. At unit 100 and a window 800 wide, a panel
// asked to be 900 wide gets 768.
int32_t fe_panel_width(const fe_app_state& app, int32_t width) {
    const int32_t room = app.ui_width - 2 * pct(app, 16);
    return width < room ? width : room;
}

// The unit is 100 at 1280 by 760 and follows the tighter side: 1920 by 1080 gives 150 by width and
// 142 by height, so 142. It never falls below 45, so in a very small window the layout stops
// shrinking.
int32_t fe_ui_unit(int32_t width, int32_t height) {
    const int32_t by_width = width * 100 / 1280;
    const int32_t by_height = height * 100 / 760;
    const int32_t unit = by_width < by_height ? by_width : by_height;
    return unit > 45 ? unit : 45;
}

uint32_t fe_accent(const fe_app_state& app) {
    const int32_t accent = app.settings.accent;
    // The value 6 means the profile's own accent. Any other value is wrapped into 0 to 5, and the
    // added 6 is needed because % keeps the sign: -1 becomes 5, and 7 becomes 1.
    if (accent != 6) return accent_palette[((accent % 6) + 6) % 6];
    if (app.profile.valid) {
        for (int32_t i = 0; i < 6; ++i) {
            if (std::strcmp(app.profile.accent, accent_names[i]) == 0) return accent_palette[i];
        }
    }
    // Reached when the profile is not valid or its accent matches none of the names.
    return accent_palette[0];
}

int32_t fe_menu_top(const fe_app_state& app) {
    const int32_t depth = app.menu.depth;
    // A depth outside the stack falls back to the main page instead of reading past the array.
    return depth > 0 && depth <= fe_menu_stack_max ? app.menu.stack[depth - 1] : page_main;
}

void fe_menu_set_main(fe_app_state& app) {
    app.menu.stack[0] = page_main;
    app.menu.depth = 1;
    fe_menu_reset_animation(app);
}

// ---- Header, rows and footer ----

void fe_menu_header(fe_app_state& app, const char* title, const char* subtitle) {
    const int32_t W = app.ui_width, H = app.ui_height;
    SDL_Renderer* r = app.renderer;
    const double elapsed_ms = app.perf_freq == 0 ? 1000.0
                                                 : static_cast<double>(now(app) - app.menu.opened_at) * 1000.0 /
                                                       static_cast<double>(app.perf_freq);
    // The header fades in over 160 ms: after 40 ms the alpha is 63. With no counter frequency the
    // elapsed time is taken as 1000 ms, so it is opaque at once.
    const uint32_t a = elapsed_ms >= 160.0 || elapsed_ms < 0 ? 255u : static_cast<uint32_t>(elapsed_ms / 160.0 * 255.0);
    const int32_t m = pct(app, 40);
    // The list's right edge: 46% of the width or 520% of the unit, whichever is larger, but never
    // past the right margin. At 1280 wide and unit 100 that is 588, which leaves a list 548 wide.
    int32_t b = W * 46 / 100 > pct(app, 520) ? W * 46 / 100 : pct(app, 520);
    if (b > W - m) b = W - m;
    const int32_t h = pct(app, 36);
    char line[256];
    if (app.suite != nullptr) {
        std::snprintf(line, sizeof line, "%s  \xC2\xB7  %s", app.suite->title, app.adapter->title);
    } else {
        std::snprintf(line, sizeof line, "%s", app.adapter->title);
    }
    // The header's lines end a margin short of the output's right edge.
    fe_draw_text_fit(r, line, m, h, pct(app, 22), with_alpha(0xAC9C96, a), align_left, W - 2 * m);
    fe_draw_text_fit(r, title, m, h + pct(app, 30), pct(app, 44), with_alpha(0xFAF6F4, a), align_left, W - 2 * m);
    fe_fill_rect(r, m, h + pct(app, 86), pct(app, 64), pct(app, 4), with_alpha(fe_accent(app), a));
    if (subtitle != nullptr && subtitle[0] != '\0') {
        fe_draw_text_fit(r, subtitle, m + pct(app, 80), h + pct(app, 78), pct(app, 18), with_alpha(0xAC9C96, a),
                         align_left, W - 2 * m - pct(app, 80));
    }
    fe_menu_layout& layout = app.layout;
    // Rows and footer read the page from the layout, so the header has to run before them in each
    // pass. The help text is emptied here and filled again by the selected row.
    layout.page = fe_menu_top(app);
    layout.row_index = 0;
    layout.help_text[0] = '\0';
    layout.list_top = h + pct(app, 110);
    layout.row_height = pct(app, 48);
    layout.list_left = m;
    layout.list_width = b - m;
    layout.list_bottom = H - pct(app, 70);
    // At unit 100 and a height of 760 the list runs from 146 to 690, and 544 / 48 gives 11 rows. A
    // low window still counts three.
    const int32_t fit = layout.row_height > 0 ? (layout.list_bottom - layout.list_top) / layout.row_height : 0;
    layout.visible_rows = fit > 3 ? fit : 3;
}

bool fe_menu_row_enabled(fe_app_state& app, const char* label, const char* value, bool enabled, int32_t* delta,
                         const char* help) {
    // Cleared before the early return below, so a row scrolled out of view reports no change.
    if (delta != nullptr) *delta = 0;
    fe_menu_layout& layout = app.layout;
    const int32_t page = layout.page;
    // Rows outside the view are counted too, since the footer needs the page's full number of
    // rows.
    const int32_t row = layout.row_index++;
    const int32_t scroll = app.menu.scroll[page];
    if (row < scroll || row >= scroll + layout.visible_rows) return false;

    SDL_Renderer* r = app.renderer;
    const fe_menu_input& in = app.menu_input;
    const uint32_t accent = fe_accent(app);
    const int32_t y = layout.list_top + (row - scroll) * layout.row_height;
    const int32_t bh = layout.row_height - pct(app, 6);
    // The row answers to the pointer over all of its drawn box, highlight included; a click
    // selects the row it lands on as well as activating it, moved before or not.
    const bool hovered = in.mouse_x >= layout.list_left - pct(app, 12) &&
                         in.mouse_x < layout.list_left + layout.list_width && in.mouse_y >= y && in.mouse_y < y + bh;
    // A pointer at rest does not take the cursor, so the keys can move away from the row under it.
    if (hovered && (in.mouse_moved || in.mouse_clicked)) app.menu.cursor[page] = row;
    const bool selected = row == app.menu.cursor[page];
    if (selected) {
        // A negative position means the highlight has no place yet, and it starts on the row.
        // Otherwise it covers 35% of the remaining way at each draw: from 146 towards 194 it first
        // reaches 162.8, drawn at 163.
        float& hy_anim = app.menu.highlight_y;
        if (hy_anim < 0) hy_anim = static_cast<float>(y);
        hy_anim += (static_cast<float>(y) - hy_anim) * 0.35f;
        const auto hy = static_cast<int32_t>(hy_anim + 0.5f);
        // A fifth of each accent channel on a dark base. The largest result is 255 / 5 + 30 = 81,
        // so no channel spills into its neighbour when they are packed.
        const uint32_t red = (accent & 0xFF) / 5 + 0x14;
        const uint32_t green = (accent >> 8 & 0xFF) / 5 + 0x16;
        const uint32_t blue = (accent >> 16 & 0xFF) / 5 + 0x1E;
        fe_fill_round_rect(r, layout.list_left - pct(app, 12), hy, layout.list_width + pct(app, 12), bh, pct(app, 8),
                           0xEB000000u | blue << 16 | green << 8 | red);
        fe_fill_rect(r, layout.list_left - pct(app, 12), hy + pct(app, 8), pct(app, 4), bh - pct(app, 16), accent);
        if (help != nullptr) copy_cut(layout.help_text, sizeof layout.help_text, help);
    }
    const int32_t text_y = y + (bh - fe_text_line_height(pct(app, 24))) / 2;
    const uint32_t label_colour = !enabled ? 0xFF706460 : selected ? 0xFFFFFFFF : 0xFFDCD2CE;
    // Label and value share the row: when both do not fit, the label keeps up to half of it
    // and the value is cut to the rest, so neither runs over the other.
    const int32_t label_size = pct(app, 24), value_size = pct(app, 22);
    const int32_t inner_left = layout.list_left + pct(app, 8);
    const int32_t inner_right = layout.list_left + layout.list_width - pct(app, 16);
    const int32_t span = inner_right - inner_left;
    const int32_t gap = pct(app, 16);
    int32_t value_width = 0;
    if (value != nullptr) {
        uint32_t colour = 0xFFB6A6A0;
        if (!enabled) {
            colour = 0xFF706460;
        } else if (selected) {
            colour = accent;
        }
        const bool arrows = selected && enabled && delta != nullptr;
        const char* const before = "<  ";
        const char* const after = "  >";
        // The arrows are measured apart from the value, so that they stay whole when the value
        // between them is cut.
        const int32_t arrows_width = arrows ? fe_text_width(before, value_size) + fe_text_width(after, value_size) : 0;
        const int32_t label_width = fe_text_width(label, label_size);
        const int32_t natural = fe_text_width(value, value_size) + arrows_width;
        // With a span of 300, a gap of 16 and a label of 200, a value of 180 gets 300 - 16 - 150 =
        // 134 and the label is cut to 150. A value of 60 fits beside the whole label and keeps its
        // natural width.
        int32_t room = span - gap - (label_width < span / 2 ? label_width : span / 2);
        if (natural <= span - gap - label_width) room = natural;
        int32_t x = inner_right;
        // Drawn from right to left: each call returns the width it used, and x moves left by it
        // for the next piece.
        if (arrows) x -= fe_draw_text(r, after, x, text_y, value_size, colour, align_right);
        x -= fe_draw_text_fit(r, value, x, text_y, value_size, colour, align_right, room - arrows_width);
        if (arrows) x -= fe_draw_text(r, before, x, text_y, value_size, colour, align_right);
        value_width = inner_right - x;
    }
    fe_draw_text_fit(r, label, inner_left, text_y, label_size, label_colour, align_left,
                     value_width > 0 ? span - value_width - gap : span);
    // A disabled row can hold the cursor and show its help, but it neither changes nor activates.
    if (!selected || !enabled) return false;
    if (delta != nullptr) {
        if (in.left) *delta = -1;
        if (in.right) *delta = 1;
    }
    // Accept works wherever the pointer is, while a click counts only on the row under it.
    const bool activated = in.accept || (in.mouse_clicked && hovered);
    // One activation per iteration: a page the row pushes must not see the same press.
    if (activated) {
        app.menu_input.accept = 0;
        app.menu_input.mouse_clicked = 0;
    }
    return activated;
}

bool fe_menu_row(fe_app_state& app, const char* label, const char* value, int32_t* delta, const char* help) {
    return fe_menu_row_enabled(app, label, value, true, delta, help);
}

void fe_menu_footer(fe_app_state& app) {
    fe_menu_layout& layout = app.layout;
    const int32_t n = layout.row_index;
    if (n == 0) return;
    const fe_menu_input& in = app.menu_input;
    const int32_t page = layout.page;
    const int32_t visible = layout.visible_rows;
    // A positive wheel value moves the cursor up.
    int32_t e = app.menu.cursor[page] - in.mouse_wheel;
    if (in.up) e -= 1;
    if (in.down) e += 1;
    if (in.page_up) e -= visible;
    if (in.page_down) e += visible;
    // Only a single step wraps. In a list of 10, down from row 9 goes to row 0, while page down
    // and the wheel stop at 9. A cursor left past the end of a list that has become shorter is
    // also brought back to the last row. The line below mirrors this at the top.
    if (e >= n) e = in.page_down || !in.down ? n - 1 : 0;
    if (e < 0) e = in.up && !in.page_up ? n - 1 : 0;
    app.menu.cursor[page] = e;
    int32_t& scroll = app.menu.scroll[page];
    // The view moves just far enough to show the cursor: with 11 visible rows, cursor 11 gives
    // scroll 1. The last of the three checks pulls the view back when the list has become too
    // short for the old scroll.
    if (e < scroll) scroll = e;
    if (e >= scroll + visible) scroll = e - visible + 1;
    if (n - visible < scroll) scroll = n - visible > 0 ? n - visible : 0;

    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    if (visible < n) {
        const int32_t x = layout.list_left + layout.list_width + pct(app, 8);
        const int32_t span = layout.list_bottom - layout.list_top;
        fe_fill_rect(r, x, layout.list_top, pct(app, 3), span, 0xFF382C28);
        // The thumb is in proportion to the rows: with 11 of 20 visible, scroll 5 and a span of
        // 544, it starts 136 down and is 299 high.
        fe_fill_rect(r, x, layout.list_top + scroll * span / n, pct(app, 3), visible * span / n, fe_accent(app));
    }
    const int32_t y0 = H - pct(app, 52);
    fe_fill_rect(r, 0, y0 - pct(app, 10), W, 1, 0xFF382C28);
    // The help line and the key hints share the line: the hints keep to its right half (in
    // their shorter form when the long one does not fit there), and the help wraps onto a
    // second line in what is left, so neither runs over the other.
    const int32_t left = pct(app, 40), right = W - pct(app, 40);
    const int32_t line = right - left;
    const int32_t help_size = pct(app, 19), hint_size = pct(app, 18);
    const int32_t gap = pct(app, 24);
    static const char* const hints[2] = {"Enter/A  Select     Esc/B  Back     Left/Right  Change",
                                         "Enter/A  Select     Esc/B  Back"};
    const int32_t hint_room = line / 2;
    const char* hint = fe_text_width(hints[0], hint_size) <= hint_room ? hints[0] : hints[1];
    const int32_t hint_width =
        fe_draw_text_fit(r, hint, right, y0, hint_size, 0xFF82746E, align_right, hint_room);
    if (layout.help_text[0] != '\0') {
        const int32_t step = fe_text_line_height(help_size) * 9 / 10;
        fe_draw_text_wrapped(r, layout.help_text, left, y0, help_size, 0xFFBEB0AA, align_left,
                             line - hint_width - gap, step, 2);
    }
}

// ---- Toast and dialogs ----

void fe_toast(fe_app_state& app, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_cut(app.toast.text, sizeof app.toast.text, format, args);
    va_end(args);
    // The counter's frequency is its ticks in a second, so the toast expires after two seconds. A
    // new toast replaces the text and the time of one still showing.
    app.toast.expires_at = now(app) + 2 * app.perf_freq;
    fe_log("%s", app.toast.text);
}

void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_cut(app.dialog.text, 700, format, args);
    va_end(args);
    copy_cut(app.dialog.title, sizeof app.dialog.title, title);
    fe_log("%s: %s", app.dialog.title, app.dialog.text);
    // An open menu gets the message on top of its current page, unless the stack is full; then
    // only the log line tells of it. A closed menu is opened on the message.
    if (app.menu_open) {
        if (app.menu.depth < fe_menu_stack_max) fe_menu_push(app, page_message);
        return;
    }
    fe_open_menu(app, page_message);
}

void fe_confirm(fe_app_state& app, int32_t action, int32_t param, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_cut(app.dialog.question, sizeof app.dialog.question, format, args);
    va_end(args);
    // The action and its parameter wait here until the page is answered, and fe_page_confirm hands
    // them to its runner.
    app.dialog.action = action;
    app.dialog.param = param;
    // The cursor starts on "No", so a hasty accept does not run the action.
    app.menu.cursor[page_confirm] = 1;
    fe_menu_push(app, page_confirm);
    fe_log("%s", app.dialog.question);
}

void fe_page_confirm(fe_app_state& app, const fe_confirm_runner& run) {
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    const fe_menu_input& in = app.menu_input;
    const uint32_t accent = fe_accent(app);
    fe_fill_rect(r, 0, 0, W, H, 0xA0000000);
    const int32_t D = fe_panel_width(app, pct(app, 760));
    // Two lines fit above the buttons; the box grows by a line for each line past those (a
    // question that names the files it could not save), as far as the window allows.
    const int32_t question_size = pct(app, 22), line_step = fe_text_line_height(question_size);
    const int32_t question_width = D - 2 * pct(app, 36);
    const int32_t lines = fe_text_wrapped_lines(app.dialog.question, question_size, question_width);
    // At unit 100 and a height of 760 there are 478 pixels to grow into. With a line step of 30, a
    // question of five lines adds three, and the box becomes 340 high.
    const int32_t extra_room = std::max<int32_t>(0, H - pct(app, 250) - 2 * pct(app, 16));
    const int32_t extra_lines = std::min<int32_t>(std::max<int32_t>(0, lines - 2), extra_room / line_step);
    const int32_t E = pct(app, 250) + extra_lines * line_step;
    const int32_t px = (W - D) / 2, py = (H - E) / 2;
    fe_fill_round_rect(r, px, py, D, E, pct(app, 16), 0xFC261B18);
    fe_fill_rect(r, px, py, D, pct(app, 4), accent);
    fe_draw_text_wrapped(r, app.dialog.question, W / 2, py + pct(app, 56), question_size, 0xFFF0EAE8, align_centre,
                         question_width, line_step, 2 + extra_lines);

    // The page's cursor doubles as the choice, 0 for "Yes" and 1 for "No", and so lasts from one
    // pass to the next.
    int32_t& choice = app.menu.cursor[page_confirm];
    if (in.left || in.up) choice = 0;
    if (in.right || in.down) choice = 1;
    const int32_t bw = pct(app, 200), bh = pct(app, 56);
    const int32_t by = py + E - pct(app, 56) - pct(app, 36);
    const int32_t bx[2] = {W / 2 - pct(app, 20) - bw, W / 2 + pct(app, 20)};
    // Stays at -1 unless a click lands on a button, so a click elsewhere in the window answers
    // nothing.
    int32_t chosen = -1;
    for (int32_t i = 0; i < 2; ++i) {
        const bool hovered = in.mouse_x >= bx[i] && in.mouse_x < bx[i] + bw && in.mouse_y >= by && in.mouse_y < by + bh;
        if (hovered && in.mouse_moved) choice = i;
        if (hovered && in.mouse_clicked) chosen = i;
    }
    // The buttons are drawn after the input has been taken for both, so exactly one is highlighted
    // and it shows this pass's choice.
    for (int32_t i = 0; i < 2; ++i) {
        const bool selected = choice == i;
        fe_fill_round_rect(r, bx[i], by, bw, bh, pct(app, 10), selected ? accent : 0xFF3E302C);
        fe_draw_text(r, i == 0 ? "Yes" : "No", bx[i] + bw / 2, by + (bh - fe_text_line_height(pct(app, 24))) / 2,
                     pct(app, 24), selected ? 0xFF100C0A : 0xFFE8E0DC, align_centre);
    }
    // Back is looked at first: it closes the dialog without running the action, even if accept or
    // a click came in the same pass.
    if (in.back) {
        fe_menu_pop(app);
        return;
    }
    if (chosen < 0 && in.accept) chosen = choice;
    if (chosen < 0) return;
    // The dialog leaves the stack before the action runs, so a page pushed by the action lands on
    // the page that asked and is not the one popped.
    fe_menu_pop(app);
    if (chosen == 0) run(app.dialog.action, app.dialog.param);
}

// At most 199 bytes are offered at a time; a longer line is carried on by the caller's next call.
int32_t fe_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size) {
    return fe_text_wrap_take(line, length < 199 ? length : 199, max_width, size);
}

void fe_page_message(fe_app_state& app) {
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    fe_fill_rect(r, 0, 0, W, H, 0xAA000000);
    const int32_t P = fe_panel_width(app, pct(app, 900)), E = pct(app, 380);
    const int32_t px = (W - P) / 2, py = (H - E) / 2;
    const int32_t bottom = py + E;
    const int32_t inner = P - pct(app, 72);
    fe_fill_round_rect(r, px, py, P, E, pct(app, 16), 0xFC261B18);
    fe_fill_rect(r, px, py, P, pct(app, 4), 0xFF5878EC);
    fe_draw_text_fit(r, app.dialog.title, px + pct(app, 36), py + pct(app, 28), pct(app, 30), 0xFFFAF6F4, align_left,
                     inner);

    const char* text = app.dialog.text;
    int32_t y = py + pct(app, 84);
    const int32_t limit = bottom - pct(app, 80);
    // At unit 100 the lines start 84 below the panel's top, and the limit is at 300. With steps of
    // 28 that holds eight full lines, the last one at 280.
    while (*text != '\0' && y < limit) {
        const auto length = static_cast<int32_t>(std::strcspn(text, "\n"));
        // Two newlines in a row leave an empty line, which takes half the height of a text line.
        if (length == 0) {
            y += pct(app, 14);
            ++text;
            continue;
        }
        const int32_t n = fe_wrap_take(text, length, inner, pct(app, 20));
        const char* rest = text + n;
        // Drops the one space or newline at the break. Otherwise the next line would begin with
        // the space, or each line end would count as an empty line.
        if (*rest == ' ' || *rest == '\n') ++rest;
        // The last line the panel holds says when more of the text is left unshown.
        const bool more = y + pct(app, 28) >= limit && *rest != '\0';
        // For the last line that fits, the rest of the paragraph is passed and not just the
        // wrapped part, so that there is something to cut.
        fe_draw_text_cut(r, text, static_cast<size_t>(more ? length : n), more, px + pct(app, 36), y, pct(app, 20),
                         0xFFDED6D2, align_left, inner);
        y += pct(app, 28);
        text = rest;
    }
    fe_draw_text_fit(r, "Press Enter / A to continue", px + P - pct(app, 36), bottom - pct(app, 52), pct(app, 18),
                     0xFFA0928C, align_right, inner);
    const fe_menu_input& in = app.menu_input;
    if (in.accept || in.back || in.mouse_clicked) fe_menu_pop(app);
}
