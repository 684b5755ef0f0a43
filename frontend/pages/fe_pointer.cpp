// The mouse pointer over the game's picture. Nothing in the game takes the mouse, so over the
// picture it only stands in the way; the menus and their rows keep it.
#include "frontend/pages/fe_pointer.h"

#include "frontend/devices/fe_present.h"
#include "frontend/pages/fe_pages.h"

namespace {

struct pointer_private {
    bool known;          // the last position seen, over the window
    int x, y;
    bool shown_before;   // the game was shown at the pass before
    bool moved;          // it has moved since the game came to be shown
    uint64_t rest_since; // counter value of the last motion, or of the game coming to be shown
    bool hidden;         // what SDL was last told
};
pointer_private pointer_state;

// Whether a point in renderer pixels lies on the picture, where it lands once turned.
bool over_picture(const fe_app_state& app, int32_t x, int32_t y, int32_t width, int32_t height) {
    const SDL_Rect on_screen = fe_picture_footprint(width, height, app.adapter->width, app.adapter->height,
                                                    app.adapter->aspect, app.settings);
    return x >= on_screen.x && x < on_screen.x + on_screen.w && y >= on_screen.y && y < on_screen.y + on_screen.h;
}

}  // namespace

bool fe_pointer_hidden(bool game_shown, bool fullscreen, bool over, bool moved, double rested_ms) {
    if (!game_shown) return false;
    if (fullscreen && !moved) return true;
    return (fullscreen || over) && rested_ms >= fe_pointer_rest_ms;
}

void fe_pointer_update(fe_app_state& app) {
    pointer_private& s = pointer_state;
    const uint64_t now = app.counter();
    const bool game_shown = app.window != nullptr && app.running && !app.menu_open;
    if (game_shown && !s.shown_before) {
        s.moved = false;
        s.rest_since = now;
    }
    s.shown_before = game_shown;

    int x = 0, y = 0;
    const bool focus = app.window != nullptr && SDL_GetMouseFocus() == app.window;
    if (focus) SDL_GetMouseState(&x, &y);
    if (focus && s.known && (x != s.x || y != s.y)) {
        s.moved = true;
        s.rest_since = now;
    }
    // One that comes in over the window rests from then, not from when the game showed.
    if (focus && !s.known) s.rest_since = now;
    s.known = focus;
    s.x = x;
    s.y = y;

    bool over = false;
    int width = 0, height = 0;
    if (focus && app.renderer != nullptr && SDL_GetRendererOutputSize(app.renderer, &width, &height) == 0) {
        int32_t px = x, py = y;
        fe_window_to_pixels(app, &px, &py);
        over = over_picture(app, px, py, width, height);
    }
    const double rested = static_cast<double>(now - s.rest_since) * 1000.0 / static_cast<double>(app.perf_freq);
    const bool hidden = focus && fe_pointer_hidden(game_shown, app.settings.fullscreen != 0, over, s.moved, rested);
    if (hidden == s.hidden) return;
    s.hidden = hidden;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void fe_pointer_reset() {
    if (pointer_state.hidden) SDL_ShowCursor(SDL_ENABLE);
    pointer_state = pointer_private{};
}
