// The page table, which says what runs each page and how the frame treats it; one output
// frame: the scene, the picture, the gadgets, the menu page on top (where the menus also
// take their input), the indicators and the toast; and the gadget pages and the
// binding-capture prompt.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "frontend/devices/fe_present.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/ui/fe_ui.h"

namespace {

// ---- The page table ----

// How the frame treats a page besides running it.
enum page_trait : uint32_t {
    // The game stays in view, dimmed, beside it.
    see_through = 1u << 0,
    // It is drawn over the page beneath, which stays in view without input: a dialog, the
    // capture prompt.
    overlay = 1u << 1,
    // It stays in view, without input, beneath an overlay.
    under_overlay = 1u << 2,
    // What it shows changes with time alone, so every pass draws it while it is in view.
    timed = 1u << 3,
};

// The id is there only for the build-time order check, since lookups go by position. One call of
// run both draws the page and takes its input, so a page that isn't run in a pass neither shows
// nor reacts.
struct page_row {
    int32_t id;
    void (*run)(fe_app_state& app);
    uint32_t traits;
};

// The table holds plain functions that take just the app, so pages that need another argument get
// a small wrapper. The flag picks saving (true) or loading (false) on the one slot page.
void save_state_page(fe_app_state& app) { fe_page_slots(app, true); }
void load_state_page(fe_app_state& app) { fe_page_slots(app, false); }
// The dialog gets the confirm actions as a callback, which can pop pages or close the whole menu
// while the dialog is still running.
void confirm_page(fe_app_state& app) {
    fe_page_confirm(app, [&app](int32_t action, int32_t param) { fe_confirm_run(app, action, param); });
}
void message_page(fe_app_state& app) { fe_page_message(app); }

// One row per page id, in id order.
constexpr page_row page_table[] = {
    {page_main, fe_page_main, under_overlay},
    {page_pause, fe_page_pause, see_through | under_overlay},
    {page_display, fe_page_display, under_overlay},
    {page_audio, fe_page_audio, under_overlay},
    {page_controls, fe_page_controls, under_overlay},
    {page_players, fe_page_players, 0},
    {page_hotkeys, fe_page_hotkeys, under_overlay},
    {page_gameplay, fe_page_gameplay, under_overlay},
    {page_gadgets, fe_page_gadgets, 0},
    {page_extras, fe_page_extras, under_overlay},
    {page_about, fe_page_about, 0},
    {page_save_state, save_state_page, see_through | under_overlay},
    {page_load_state, load_state_page, see_through | under_overlay},
    {page_rom_browser, fe_page_rom_browser, under_overlay},
    {page_confirm, confirm_page, see_through | overlay},
    {page_message, message_page, see_through | overlay},
    {page_capture, fe_page_capture, overlay | timed},
    {page_gadget_place, fe_page_gadget_place, 0},
    {page_select_version, fe_page_select_version, under_overlay},
    {page_rom_config, fe_page_rom_config, under_overlay},
};

// A row's place is its id, so a page is found by indexing; a missing, extra or misplaced
// row fails the build.
constexpr bool rows_in_id_order() {
    for (size_t i = 0; i < std::size(page_table); ++i) {
        if (page_table[i].id != static_cast<int32_t>(i)) return false;
    }
    return std::size(page_table) == fe_page_count;
}
static_assert(rows_in_id_order(), "the page table needs one row per page id, in id order");

// The stack takes any int; an id past the table runs nothing and has no traits.
const page_row* page_of(int32_t page) {
    return page >= 0 && page < fe_page_count ? &page_table[page] : nullptr;
}

// An id without a row, such as the -1 from page_beneath, answers false, so callers can pass it on
// without a test of their own.
bool has_trait(int32_t page, page_trait trait) {
    const page_row* row = page_of(page);
    return row != nullptr && (row->traits & trait) != 0;
}

void run_page(fe_app_state& app, int32_t page) {
    const page_row* row = page_of(page);
    if (row != nullptr) row->run(app);
}

// The page beneath an overlay on top that stays in view, -1 for none.
int32_t page_beneath(const fe_app_state& app) {
    // The depth test comes first because the entry below the top is read at depth - 2, which needs
    // at least two pages on the stack.
    if (app.menu.depth < 2 || !has_trait(fe_menu_top(app), overlay)) return -1;
    const int32_t beneath = app.menu.stack[app.menu.depth - 2];
    return has_trait(beneath, under_overlay) ? beneath : -1;
}

// Runs the top page, and for an overlay first runs the page beneath it, so that the overlay is
// painted last and ends up in front.
void dispatch(fe_app_state& app) {
    const int32_t top = fe_menu_top(app);
    if (app.menu.depth == 0 || !has_trait(top, overlay)) {
        run_page(app, top);
        return;
    }
    // This has to be read before the depth is lowered, because page_beneath counts from the
    // current top of the stack.
    const int32_t beneath = page_beneath(app);
    const fe_menu_input saved = app.menu_input;
    app.menu_input = fe_menu_input{};
    // A blank input has the mouse at 0, which is a real point in the top left corner; -1 lies
    // outside the picture, so nothing beneath looks hovered.
    app.menu_input.mouse_x = -1;
    // For the length of its run the page beneath counts as the top of the stack. The depth goes
    // back up straight after, or the overlay would be lost from the stack.
    app.menu.depth -= 1;
    if (beneath >= 0) run_page(app, beneath);
    app.menu.depth += 1;
    // The overlay is the one page that gets the real input, so it must be back in place before the
    // overlay runs.
    app.menu_input = saved;
    run_page(app, top);
}

// ---- The frame ----

uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

// Sizes are hundredths of the UI unit and round down: with a unit of 150, pct(app, 6) is 9 pixels.
int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

const char* const anchor_names[6] = {"Top left", "Top right", "Bottom left", "Bottom right", "Top centre", "Bottom centre"};
const char* const size_names[3] = {"Small", "Medium", "Large"};
const char* const builtin_labels[fe_builtin_gadget_count] = {"FPS", "Frame Time", "Input Display"};

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
// The remainder of a negative number is negative in C++, so the count is added and the remainder
// taken again: wrap(-1, 6) goes -1, 5, 5, and wrap(6, 6) gives 0.
int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

// A count without a table is taken as none, and the clamp bounds every loop that walks the gadget
// settings and the adapter's table with it.
int32_t adapter_gadget_count(const fe_app_state& app) {
    const int32_t count = app.adapter->gadgets != nullptr ? app.adapter->gadget_count : 0;
    return clamp(count, 0, fe_max_gadgets);
}

// One index runs over both kinds of gadget: the built-in ones come first, and index
// fe_builtin_gadget_count is entry 0 of the adapter's table. The settings use the same numbering.
const char* gadget_label(const fe_app_state& app, int32_t index) {
    return index < fe_builtin_gadget_count ? builtin_labels[index]
                                           : app.adapter->gadgets[index - fe_builtin_gadget_count].label;
}

// Fills the output with a dim, blurred copy of the picture. The small texture is made on first use
// and kept until fe_overlay_free; if a texture is missing or can't be drawn into, the border is
// plain black.
void glow_background(fe_app_state& app, int32_t W, int32_t H) {
    SDL_Renderer* r = app.renderer;
    if (app.glow_texture == nullptr) {
        app.glow_texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
    }
    if (app.glow_texture == nullptr || app.game_texture == nullptr || SDL_SetRenderTarget(r, app.glow_texture) != 0) {
        fe_fill_rect(r, 0, 0, W, H, 0xFF000000);
        return;
    }
    // The picture shrunk smooth, and the 24 x 18 of it stretched smooth; the picture drawn next
    // takes the player's filter again.
    fe_scale_mode_for_draw(r, app.game_texture, SDL_ScaleModeLinear);
    // The glow is of the picture in its own orientation, whatever turn the texture holds.
    const int32_t turns = app.picture_effects.texture_turns & 3;
    // For a quarter turn the rectangle is 18 x 24, placed so that its centre (3 + 9, -3 + 12) =
    // (12, 9) is also the centre of the 24 x 18 texture. SDL turns it about that centre, after
    // which it covers the texture exactly.
    const SDL_Rect whole = (turns & 1) != 0 ? SDL_Rect{3, -3, 18, 24} : SDL_Rect{0, 0, 24, 18};
    // The angle undoes the turn in the texture: 1 quarter turn gives (4 - 1) & 3 = 3, or 270
    // degrees clockwise, and 0 gives 4 & 3 = 0.
    SDL_RenderCopyEx(r, app.game_texture, nullptr, &whole, 90.0 * ((4 - turns) & 3), nullptr, SDL_FLIP_NONE);
    // Drawing must go back to the output before the next copy, or the glow texture would be drawn
    // into itself.
    SDL_SetRenderTarget(r, nullptr);
    // The modulation scales each colour by its value over 255, so red and green fall to about 27 %
    // and blue to about 31 %, which keeps the border darker than the picture.
    SDL_SetTextureColorMod(app.glow_texture, 70, 70, 80);
    fe_scale_mode_for_draw(r, app.glow_texture, SDL_ScaleModeLinear);
    SDL_RenderCopy(r, app.glow_texture, nullptr, nullptr);
}

void background(fe_app_state& app, int32_t W, int32_t H) {
    SDL_Renderer* r = app.renderer;
    switch (app.settings.border) {
    case 1:
        fe_fill_gradient(r, 0, 0, W, H, 0xFF1E1512, 0xFF0B0706);
        // Six faint lines split the height into seven bands: for H = 700 they lie at 100, 200 and
        // so on to 600. The accent's own alpha is masked off and replaced by a very low one.
        for (int32_t k = 1; k <= 6; ++k) fe_fill_rect(r, 0, H * k / 7, W, 1, (fe_accent(app) & 0xFFFFFFu) | 0x0A000000u);
        break;
    case 2: glow_background(app, W, H); break;
    default: fe_fill_rect(r, 0, 0, W, H, 0xFF000000); break;
    }
}

// Draws one row per player: the label, then a block per input, lit while its bit is set in the
// last input. The row pitch of f + f / 3 must match the height that gadgets() works out for the
// box, and players may be at most 4, the number of labels.
void input_display(fe_app_state& app, int32_t x, int32_t y, int32_t f, int32_t players) {
    SDL_Renderer* r = app.renderer;
    const fe_game_adapter& adapter = *app.adapter;
    const uint32_t accent = fe_accent(app);
    static const char* const player_labels[4] = {"1P", "2P", "3P", "4P"};
    for (int32_t j = 1; j <= players; ++j) {
        const int32_t ry = y + f / 3 + (j - 1) * (f + f / 3);
        fe_draw_text(r, player_labels[j - 1], x + f / 3, ry - f / 8, 3 * f / 4, 0xFFBEB0AA, align_left);
        int32_t k = 0;
        const int32_t count = clamp(adapter.inputs != nullptr ? adapter.input_count : 0, 0, fe_max_inputs);
        // A row stops at eight blocks. With f = 30 the last one ends at 60 + 7 * 40 + 30 = 370,
        // inside the box width of 14 * 30 = 420; more blocks would need a wider box.
        for (int32_t i = 0; i < count && k < 8; ++i) {
            const fe_input_desc& input = adapter.inputs[i];
            if (input.player != j) continue;
            const uint32_t colour = (app.last_input & input.mask) != 0 ? accent : 0xFF423632;
            fe_fill_round_rect(r, x + 2 * f + k * (f + f / 3), ry, f, 3 * f / 4, f / 4, colour);
            ++k;
        }
    }
}

// What is on the screen this frame, in the order it was placed: the gadgets, then the
// indicators and the toast, so that nothing placed later covers anything placed before.
struct screen_boxes {
    // The four entries past the gadget places are for the indicators and the toast. PAUSED and
    // REWIND exclude each other, so a frame adds at most three of them.
    SDL_Rect box[fe_gadget_place_count + 4];
    int32_t count;
};

// Boxes that only touch don't overlap: one that ends at y = 10 leaves room for another that starts
// at y = 10.
bool overlaps(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Moves the box away from its edge (down from the top, up from the bottom) past every box
// placed before it that it would cover, and takes its place. Each move passes one box for
// good, so the count of boxes bounds the passes.
void place_clear(screen_boxes& taken, SDL_Rect& box, bool downward, int32_t gap) {
    for (int32_t pass = 0; pass <= taken.count; ++pass) {
        bool moved = false;
        for (int32_t i = 0; i < taken.count; ++i) {
            const SDL_Rect& other = taken.box[i];
            if (!overlaps(box, other)) continue;
            // With a gap of 6, a box at y = 16 that meets one at y = 16 of height 40 moves down to
            // 16 + 40 + 6 = 62. The new place may cover yet another box, which is why the passes
            // repeat until nothing moves.
            box.y = downward ? other.y + other.h + gap : other.y - gap - box.h;
            moved = true;
        }
        if (!moved) break;
    }
    // When the list is full the box still keeps its moved position, but later boxes no longer
    // avoid it.
    if (taken.count < static_cast<int32_t>(std::size(taken.box))) taken.box[taken.count++] = box;
}

// These are the positions that fe_gadget_origin puts at the top edge, and the two must agree:
// gadgets there stack downwards, the others upwards, so that stacking leads away from the edge.
bool top_anchor(int32_t position) {
    const int32_t anchor = wrap(position, 6);
    return anchor == 0 || anchor == 1 || anchor == 4;
}

// Places and draws the enabled gadgets in index order, so of two that share a corner the lower
// index keeps the corner and the other moves. Each box is added to taken for the indicators and
// the toast to avoid.
void gadgets(fe_app_state& app, int32_t W, int32_t H, screen_boxes& taken) {
    if (!app.feature_on[fe_feature_gadgets]) return;
    SDL_Renderer* r = app.renderer;
    const int32_t last = fe_builtin_gadget_count + adapter_gadget_count(app);
    for (int32_t i = 0; i < last; ++i) {
        const fe_gadget_place& place = app.settings.gadgets[i];
        if (!place.enabled) continue;
        const int32_t f = fe_gadget_text_size(app.ui_unit, place.size);
        char text[96];
        int32_t w = 0, h = 0, players = 0;
        if (i == gadget_input_display) {
            if (!app.feature_on[fe_feature_input_display]) continue;
            // An adapter that gives no player count gets two rows, and a larger count stops at
            // four.
            players = app.adapter->players <= 0 ? 2 : clamp(app.adapter->players, 1, 4);
            w = 14 * f;
            h = f / 3 + players * (f + f / 3);
        } else {
            // A gadget with nothing to show is left out before it takes a place, so it leaves no
            // hole in the stack.
            if (!fe_gadget_text(app, i, text, sizeof text)) continue;
            w = fe_text_width(text, f) + f;
            h = fe_text_line_height(f) + f / 2;
        }
        int32_t x = 0, y = 0;
        fe_gadget_origin(place, app.ui_unit, W, H, w, h, &x, &y);
        // Gadgets that share a corner (the defaults put two in the top left) stack.
        SDL_Rect box{x, y, w, h};
        // Only the height changes here; x stays as the anchor and the offset gave it.
        place_clear(taken, box, top_anchor(place.position), pct(app, 6));
        y = box.y;
        fe_fill_round_rect(r, x, y, w, h, f / 3, 0xAA0E0A08);
        if (i == 2) {
            input_display(app, x, y, f, players);
        } else {
            fe_draw_text(r, text, x + f / 2, y + f / 4, f, 0xFFF6F2F0, align_left);
        }
    }
}

// A toast wider than the output wraps onto up to three lines inside a box held a margin
// inside it; the box grows by the lines it holds.
// An indicator's text, moved clear of what is on the screen already.
void indicator(fe_app_state& app, screen_boxes& taken, const char* text, int32_t x, int32_t y, int32_t size,
               uint32_t colour, int32_t align, bool downward) {
    const int32_t W = app.ui_width;
    // The margin is kept on both sides; text wider than this is fitted into the room, and the box
    // uses the same limit.
    const int32_t room = W - 2 * pct(app, 24);
    const int32_t full = fe_text_width(text, size);
    const int32_t width = full < room ? full : room;
    // x is the text's anchor, while the box needs its left edge: for x = 800 and a width of 200
    // that is 700 when centred, 600 when right-aligned and 800 otherwise.
    const int32_t left = align == align_centre ? x - width / 2 : align == align_right ? x - width : x;
    SDL_Rect box{left, y, width, fe_text_line_height(size)};
    place_clear(taken, box, downward, pct(app, 6));
    fe_draw_text_fit(app.renderer, text, x, box.y, size, colour, align, room);
}

void toast(fe_app_state& app, int32_t W, int32_t H, screen_boxes& taken) {
    if (!fe_toast_showing(app)) return;
    SDL_Renderer* r = app.renderer;
    const int32_t s = pct(app, 22);
    const int32_t room = W - 2 * pct(app, 16) - pct(app, 40);
    int32_t widest = 0;
    int32_t lines = fe_text_wrapped_lines(app.toast.text, s, room, &widest);
    // At least one line keeps the box from collapsing, and at most three keep a long message from
    // filling the screen. The same count sets the height and limits the drawing.
    lines = clamp(lines, 1, 3);
    const int32_t step = fe_text_line_height(s);
    const int32_t w = (widest < room ? widest : room) + pct(app, 40);
    const int32_t h = step * lines + pct(app, 18);
    // The toast starts at the bottom centre and moves upwards past whatever is placed there.
    SDL_Rect box{(W - w) / 2, H - h - pct(app, 40), w, h};
    place_clear(taken, box, false, pct(app, 6));
    const int32_t x = box.x, y = box.y;
    fe_fill_round_rect(r, x, y, w, h, pct(app, 10), 0xE61A1210);
    fe_fill_rect(r, x, y + h - pct(app, 3), w, pct(app, 3), fe_accent(app));
    fe_draw_text_wrapped(r, app.toast.text, W / 2, y + pct(app, 8), s, 0xFFF6F2F0, align_centre, room, step, lines);
}

}  // namespace

// Any size but 0 and 1 counts as large. A unit of 100 gives text of 18, 24 and 34 pixels.
int32_t fe_gadget_text_size(int32_t unit, int32_t size) {
    if (size == 0) return unit * 18 / 100;
    if (size == 1) return unit * 24 / 100;
    return unit * 34 / 100;
}

// Finds the top left corner of a w x h box: first the anchor with its margin, then the player's
// offset. Offsets are hundredths of the unit, so a layout keeps its proportions when the window
// changes size: an offset of 8 is 12 pixels at a unit of 150. The clamps bound values that come
// from the settings.
void fe_gadget_origin(const fe_gadget_place& place, int32_t unit, int32_t out_w, int32_t out_h, int32_t w, int32_t h,
                      int32_t* x, int32_t* y) {
    const int32_t m = unit * 16 / 100;
    switch (wrap(place.position, 6)) {
    case 0: *x = m, *y = m; break;
    case 1: *x = out_w - w - m, *y = m; break;
    case 2: *x = m, *y = out_h - h - m; break;
    case 3: *x = out_w - w - m, *y = out_h - h - m; break;
    case 4: *x = (out_w - w) / 2, *y = m; break;
    default: *x = (out_w - w) / 2, *y = out_h - h - m; break;
    }
    *x += clamp(place.offset_x, -400, 400) * unit / 100;
    *y += clamp(place.offset_y, -300, 300) * unit / 100;
}

// Writes a gadget's text, or returns false when it has nothing to show. The input display has no
// text and must be handled by the caller, an index past the built-in gadgets must lie within the
// adapter's table, and size must be above 0.
bool fe_gadget_text(const fe_app_state& app, int32_t i, char* text, size_t size) {
    if (i == gadget_fps) {
        // No frame runs forward then, and the figure would read 0.
        if (app.paused) {
            std::snprintf(text, size, "paused");
        } else if (app.rewinding) {
            std::snprintf(text, size, "rewinding");
        } else {
            std::snprintf(text, size, "%.1f fps", app.game_fps);
        }
    } else if (i == gadget_frame_time) {
        std::snprintf(text, size, "%.2f ms", app.frame_ms_avg);
    } else {
        const fe_gadget_desc& desc = app.adapter->gadgets[i - fe_builtin_gadget_count];
        if (desc.text == nullptr || !desc.text(text, size)) return false;
        // The text comes from the adapter's own function, so the last byte is set to end the
        // string whatever that function wrote.
        text[size - 1] = '\0';
    }
    return true;
}

// Converts a point from window units to output pixels, which differ on high-density displays: with
// a window 1280 wide and an output of 2560, x = 100 becomes 200. On any failure the point stays as
// it was.
void fe_window_to_pixels(const fe_app_state& app, int32_t* x, int32_t* y) {
    if (app.window == nullptr || app.renderer == nullptr) return;
    int window_w = 0, window_h = 0, out_w = 0, out_h = 0;
    SDL_GetWindowSize(app.window, &window_w, &window_h);
    // The window size is the divisor below, so a zero size has to leave here.
    if (window_w <= 0 || window_h <= 0 || SDL_GetRendererOutputSize(app.renderer, &out_w, &out_h) != 0) return;
    *x = static_cast<int32_t>(static_cast<int64_t>(*x) * out_w / window_w);
    *y = static_cast<int32_t>(static_cast<int64_t>(*y) * out_h / window_h);
}

// Call this before the renderer is destroyed, because SDL frees a renderer's textures along with
// it. Clearing the pointer makes a second call harmless and lets the next glow border create the
// texture again.
void fe_overlay_free(fe_app_state& app) {
    if (app.glow_texture != nullptr) SDL_DestroyTexture(app.glow_texture);
    app.glow_texture = nullptr;
}

// Tells whether the open menu needs drawing even when nothing happened. The page beneath an
// overlay counts too, since it stays in view.
bool fe_pages_animating(const fe_app_state& app) {
    if (!app.menu_open || app.menu.depth == 0) return false;
    return has_trait(fe_menu_top(app), timed) || has_trait(page_beneath(app), timed);
}

void fe_draw_frame(fe_app_state& app) {
    SDL_Renderer* r = app.renderer;
    // Without a renderer the pass is still counted, but no page runs, so the menus take no input
    // either.
    if (r == nullptr) {
        ++app.fps_draws;
        return;
    }
    int W = 0, H = 0;
    if (SDL_GetRendererOutputSize(r, &W, &H) != 0) W = H = 0;
    // The size and the unit are set before anything is drawn, since the pages, pct and the
    // indicators all measure from them.
    app.ui_width = W;
    app.ui_height = H;
    app.ui_unit = fe_ui_unit(W, H);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);

    screen_boxes taken{};
    const int32_t top = fe_menu_top(app);
    // The game shows when no menu is open or when the top page lets it through. An open menu with
    // an empty stack gets the plain menu background instead.
    const bool game_scene = app.running && (!app.menu_open || (app.menu.depth > 0 && has_trait(top, see_through)));
    if (game_scene) {
        background(app, W, H);
        fe_app_draw_picture(app, W, H, app.menu_open);
        if (!app.menu_open) {
            gadgets(app, W, H, taken);
        } else {
            fe_fill_gradient(r, 0, 0, W * 55 / 100, H, 0xEB100A08, 0xC8100A08);
        }
    } else if (app.menu_open) {
        fe_fill_gradient(r, 0, 0, W, H, 0xFF211714, 0xFF0C0807);
        fe_fill_rect(r, 0, 0, W, pct(app, 3), (fe_accent(app) & 0xFFFFFFu) | 0xC8000000u);
    }
    if (app.menu_open) {
        dispatch(app);
        // A page may have closed the menu or popped the last page while it ran, so both are read
        // again here. An emptied stack means going back to the running game or, without one, to
        // the main menu.
        if (app.menu_open && app.menu.depth == 0) {
            if (app.running) {
                fe_close_menu(app);
            } else {
                fe_menu_set_main(app);
            }
        }
    }
    if (app.paused && !app.menu_open) {
        indicator(app, taken, "PAUSED", W / 2, pct(app, 30), pct(app, 40), 0xE6FFFFFF, align_centre, true);
    }
    // Only while the game steps back: the menu and the pause stop it.
    if (app.rewinding && !app.menu_open && !app.paused) {
        indicator(app, taken, "<< REWIND", pct(app, 30), pct(app, 30), pct(app, 30), fe_accent(app), align_left, true);
    }
    if (app.movie_label[0] != '\0' && !app.menu_open) {
        indicator(app, taken, app.movie_label, W - pct(app, 24), H - pct(app, 40), pct(app, 18), 0xDC5A5AFF,
                  align_right, false);
    }
    // The toast is placed last, so it makes way for everything else, and it is the one box that
    // also shows over an open menu.
    toast(app, W, H, taken);
    SDL_RenderPresent(r);
    ++app.fps_draws;
}

// ---- Gadget pages ----

void fe_page_gadgets(fe_app_state& app) {
    fe_menu_header(app, "Gadgets", "Enter: position and size");
    const int32_t last = fe_builtin_gadget_count + adapter_gadget_count(app);
    for (int32_t i = 0; i < last; ++i) {
        fe_gadget_place& place = app.settings.gadgets[i];
        char value[64];
        if (place.enabled) {
            std::snprintf(value, sizeof value, "%s%s%s", "On", "  -  ", anchor_names[wrap(place.position, 6)]);
        } else {
            std::snprintf(value, sizeof value, "Off");
        }
        const char* help = i == gadget_input_display ? "Shows the inputs sent to the board each frame."
                           : i >= fe_builtin_gadget_count ? "Read from the game's verified RAM layout."
                                                          : nullptr;
        int32_t delta = 0;
        if (fe_menu_row(app, gadget_label(app, i), value, &delta, help)) {
            // Pages take no arguments, so the chosen gadget travels to the placement page in the
            // capture state.
            app.capture.gadget = i;
            fe_menu_push(app, page_gadget_place);
        }
        // A change in either direction flips the switch, so only whether delta is zero matters.
        if (delta != 0) place.enabled = !place.enabled;
    }
    fe_menu_footer(app);
    if (app.menu_input.back) {
        // Changes take effect in the settings at once but are written only when the page is left,
        // not at each step.
        fe_app_settings_save(app);
        fe_menu_pop(app);
    }
}

void fe_page_gadget_place(fe_app_state& app) {
    // The index comes from shared state, so it is held within the gadgets there are before it
    // picks a settings entry.
    const int32_t index = clamp(app.capture.gadget, 0, fe_builtin_gadget_count + adapter_gadget_count(app) - 1);
    fe_gadget_place& place = app.settings.gadgets[index];
    fe_menu_header(app, gadget_label(app, index), nullptr);
    int32_t delta = 0;
    char value[32];
    if (fe_menu_row(app, "Enabled", place.enabled ? "On" : "Off", &delta, nullptr) || delta != 0) {
        place.enabled = !place.enabled;
    }
    if (fe_menu_row(app, "Position", anchor_names[wrap(place.position, 6)], &delta, nullptr)) delta = 1;
    // Enter counts as one step forward, and both ends wrap: from 5 forward gives 0, and from 0
    // back gives 5.
    if (delta != 0) place.position = wrap(place.position + delta, 6);
    if (fe_menu_row(app, "Size", size_names[wrap(place.size, 3)], &delta, nullptr)) delta = 1;
    if (delta != 0) place.size = wrap(place.size + delta, 3);
    std::snprintf(value, sizeof value, "%+d", place.offset_x);
    if (fe_menu_row(app, "Offset X", value, &delta, "Fine horizontal adjustment in UI pixels.")) delta = 1;
    // Offsets move in steps of 8 and stop at the limits rather than wrap: 396 + 8 is held at 400.
    // The limits are the same as in fe_gadget_origin, so each stored step shows on screen.
    if (delta != 0) place.offset_x = clamp(place.offset_x + 8 * delta, -400, 400);
    std::snprintf(value, sizeof value, "%+d", place.offset_y);
    if (fe_menu_row(app, "Offset Y", value, &delta, nullptr)) delta = 1;
    if (delta != 0) place.offset_y = clamp(place.offset_y + 8 * delta, -300, 300);
    fe_menu_footer(app);
    if (app.menu_input.back) {
        fe_app_settings_save(app);
        fe_menu_pop(app);
    }
}

// ---- Capture prompt ----

namespace {

const char* const clash_button_labels[3] = {"Swap", "Keep both", "Cancel"};

// The captured code is already another binding's: swap, keep both (not for a game input with
// a hotkey that writes over a slot or the game in progress) or cancel, without a timeout.
void capture_clash(fe_app_state& app) {
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    const fe_capture_state& capture = app.capture;
    fe_capture_clash& clash = app.clash;
    const fe_menu_input& in = app.menu_input;
    const uint32_t accent = fe_accent(app);
    const int32_t place = fe_binding_place(capture.index, capture.hotkey);
    const bool may_share = fe_binding_may_share(place, clash.place);
    // A place outside the table falls back to binding 0, so that the reference is valid even then.
    const fe_binding& mine = app.bindings[place < 0 || place >= fe_binding_count ? 0 : place];
    // Field 0 is the key, 1 the second key and any other the controller code. A negative code
    // means nothing was bound, which changes what Swap does and the text that explains it.
    const int32_t old_code = capture.field == 0 ? mine.key : capture.field == 1 ? mine.alt_key : mine.pad_code;
    char code[64], old_text[64], line[256];
    fe_binding_code_text(capture.field, clash.code, code, sizeof code);
    fe_binding_code_text(capture.field, old_code, old_text, sizeof old_text);
    const char* other = fe_binding_label(app, clash.place);

    fe_fill_rect(r, 0, 0, W, H, 0xAA000000);
    const int32_t D = fe_panel_width(app, pct(app, 760)), E = pct(app, 250);
    const int32_t px = (W - D) / 2, py = (H - E) / 2;
    const int32_t inner = D - 2 * pct(app, 36);
    fe_fill_round_rect(r, px, py, D, E, pct(app, 16), 0xFC261B18);
    fe_fill_rect(r, px, py, D, pct(app, 4), accent);
    std::snprintf(line, sizeof line, "%s is already used by %s.", code, other);
    fe_draw_text_fit(r, line, W / 2, py + pct(app, 36), pct(app, 22), 0xFFF0EAE8, align_centre, inner);
    if (!may_share) {
        // Places from fe_max_inputs up are hotkeys. Sharing is refused between a game input and a
        // hotkey, so this one test tells which of the two labels is the hotkey that would run.
        const bool other_is_hotkey = clash.place >= fe_max_inputs;
        const char* mine_label = fe_binding_label(app, place);
        std::snprintf(line, sizeof line, "Both would run %s on every press of %s.", other_is_hotkey ? other : mine_label,
                      other_is_hotkey ? mine_label : other);
    } else if (old_code >= 0) {
        std::snprintf(line, sizeof line, "Swap gives %s your old %s; Keep both lets %s do both.", other, old_text,
                      code);
    } else {
        std::snprintf(line, sizeof line, "Swap takes it from %s; Keep both lets %s do both.", other, code);
    }
    fe_draw_text_wrapped(r, line, W / 2, py + pct(app, 72), pct(app, 18), 0xFFD6CCC8, align_centre, inner,
                         fe_text_line_height(pct(app, 18)), 2);

    const auto usable = [&](int32_t i) { return i != clash_keep_both || may_share; };
    int32_t& choice = clash.choice;
    if (!usable(choice)) choice = clash_cancel;
    const int32_t step = (in.left || in.up) ? -1 : (in.right || in.down) ? 1 : 0;
    if (step != 0) {
        int32_t next = choice + step;
        // A barred button is stepped over: with Keep both unusable, going right from Swap (0)
        // skips 1 and lands on Cancel (2). The choice stops at either end instead of wrapping.
        if (next >= 0 && next < 3 && !usable(next)) next += step;
        if (next >= 0 && next < 3) choice = next;
    }
    // Three buttons side by side inside the panel, however narrow the window.
    const int32_t gap = pct(app, 20), bh = pct(app, 56);
    // Buttons shrink when the panel is narrow: an inner width of 400 with gaps of 20 gives (400 -
    // 40) / 3 = 120 each.
    const int32_t bw = std::min<int32_t>(pct(app, 200), (inner - 2 * gap) / 3);
    const int32_t by = py + E - bh - pct(app, 36);
    // The middle button is centred: for W = 1000, bw = 200 and a gap of 20 the row starts at 180,
    // which puts the middle one at 400 to 600.
    const int32_t x0 = W / 2 - bw - bw / 2 - gap;
    int32_t chosen = -1;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t bx = x0 + i * (bw + gap);
        const bool hovered = in.mouse_x >= bx && in.mouse_x < bx + bw && in.mouse_y >= by && in.mouse_y < by + bh;
        // Hovering selects only when the mouse has moved, so a resting pointer doesn't undo a
        // choice made with the keys. This loop runs before the drawing loop so that the highlight
        // is right in the same frame.
        if (hovered && usable(i) && in.mouse_moved) choice = i;
        if (hovered && usable(i) && in.mouse_clicked) chosen = i;
    }
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t bx = x0 + i * (bw + gap);
        const bool selected = choice == i;
        const uint32_t fill = !usable(i) ? 0xFF2A201E : selected ? accent : 0xFF3E302C;
        const uint32_t ink = !usable(i) ? 0xFF706460 : selected ? 0xFF100C0A : 0xFFE8E0DC;
        fe_fill_round_rect(r, bx, by, bw, bh, pct(app, 10), fill);
        fe_draw_text_fit(r, clash_button_labels[i], bx + bw / 2, by + (bh - fe_text_line_height(pct(app, 24))) / 2,
                         pct(app, 24), ink, align_centre, bw - pct(app, 8));
    }
    // Back overrides a click made in the same frame, and accept counts only when neither has
    // decided.
    if (in.back) chosen = clash_cancel;
    if (chosen < 0 && in.accept) chosen = choice;
    // Resolving comes last because clash and capture refer to live state in the app, and nothing
    // here reads them afterwards.
    if (chosen >= 0) fe_capture_resolve(app, chosen);
}

}  // namespace

void fe_page_capture(fe_app_state& app) {
    // A waiting clash replaces the prompt and returns early, so the countdown below can't end it.
    if (app.clash.waiting) {
        capture_clash(app);
        return;
    }
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    const fe_capture_state& capture = app.capture;
    fe_fill_rect(r, 0, 0, W, H, 0xAA000000);
    const char* name = "";
    // An index out of range leaves the name empty, and the prompt is still shown.
    if (capture.hotkey) {
        if (capture.index >= 0 && capture.index < fe_hotkey_count) name = fe_hotkeys[capture.index].label;
    } else if (capture.index >= 0 && capture.index < app.adapter->input_count && app.adapter->inputs != nullptr) {
        name = app.adapter->inputs[capture.index].label;
    }
    const int32_t panel = fe_panel_width(app, pct(app, 720));
    const int32_t inner = panel - 2 * pct(app, 24);
    fe_fill_round_rect(r, (W - panel) / 2, H / 2 - pct(app, 110), panel, pct(app, 220), pct(app, 14), 0xFA261B18);
    fe_draw_text_fit(r, capture.field == 2 ? "Press a controller button or move a stick for" : "Press a key for", W / 2,
                     H / 2 - pct(app, 70), pct(app, 24), 0xFFD6CCC8, align_centre, inner);
    fe_draw_text_fit(r, name, W / 2, H / 2 - pct(app, 30), pct(app, 36), fe_accent(app), align_centre, inner);
    const double elapsed =
        app.perf_freq == 0 ? 0.0 : static_cast<double>(now(app) - capture.started_at) / static_cast<double>(app.perf_freq);
    // The capture lasts five seconds, and the text rounds what is left: after 1.2 s, 3.8 shows as
    // 4. With no timer frequency the elapsed time stays 0 and the prompt doesn't time out.
    const double left = 5.0 - elapsed;
    char line[64];
    std::snprintf(line, sizeof line, "Waiting %.0f s  -  Esc cancels", left < 0 ? 0.0 : left);
    fe_draw_text_fit(r, line, W / 2, H / 2 + pct(app, 40), pct(app, 20), 0xFFA0928C, align_centre, inner);
    // The timeout is checked only when the page is drawn, so it depends on the page's timed trait,
    // which asks for a drawing on every pass.
    if (left <= 0) fe_menu_pop(app);
}
