/*
 * Joins the frontend's state block to the device functions, handing them its controllers, audio
 * and picture fields, and decides the window's size, place and mode. A new picture is either
 * converted into `picture_xrgb` at once or marked as behind, then uploaded to the game texture;
 * readers of the pixels catch up through fe_current_picture. For the window, the display it
 * belongs to gives a usable area, that area limits the scale, and the resulting size is applied. A
 * fullscreen change also sets a deadline in `window_check_at`, after which fe_window_follow_system
 * compares SDL's size with the system's and may fall back to a borderless window.
 */
#include "frontend/game/fe_devices_app.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frontend/devices/fe_audio.h"
#include "frontend/devices/fe_input.h"
#include "frontend/devices/fe_present.h"
#include "frontend/devices/fe_screenshot.h"
#include "frontend/devices/fe_window_system.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/ui/fe_ui.h"

// controller_list passes the arrays without their length, so the two constants have to agree.
static_assert(fe_max_controllers == fe_controller_slots, "the state block holds the input library's controller list");

namespace {

// The count goes in by address, so a call that opens or drops controllers updates the state block
// itself.
fe_controller_list controller_list(fe_app_state& app) {
    return {app.controllers, &app.controller_count, app.controller_ids};
}

// Runs over all places and not just `controller_count`, so that no place without a controller
// keeps presses latched for it.
void forget_empty_places(fe_app_state& app) {
    for (int32_t i = 0; i < fe_max_controllers; ++i)
        if (app.controllers[i] == nullptr) fe_latch_forget_place(app.input_latch, i);
}

}  // namespace

void fe_app_open_controllers(fe_app_state& app) {
    // The list is brought up to date first, because the emptied places are read from it.
    fe_open_controllers(controller_list(app));
    forget_empty_places(app);
}

void fe_app_follow_controllers(fe_app_state& app) {
    fe_follow_controllers(controller_list(app));
    forget_empty_places(app);
}

void fe_app_close_controllers(fe_app_state& app) { fe_close_controllers(controller_list(app)); }

int32_t fe_binding_held(const fe_app_state& app, const fe_binding* binding, int32_t player, const uint8_t* keys,
                        const fe_input_latch* latch) {
    // The controller array as first argument selects the overload that works on plain fields, so
    // this does not call itself.
    return fe_binding_held(app.controllers, app.controller_count, app.settings, binding, player, keys, latch);
}

uint64_t fe_input_clock_ms(const fe_app_state& app) {
    // Multiplied before it is divided, to keep the part below a second: 5,000,000 ticks at
    // 10,000,000 a second give 500 ms, where dividing first would give 0.
    return app.perf_freq != 0 && app.counter != nullptr ? app.counter() * 1000 / app.perf_freq : 0;
}

void fe_input_event(fe_app_state& app, const SDL_Event& event) {
    const uint64_t now_ms = fe_input_clock_ms(app);
    // Key repeats are left out, so a key held down is latched once, by its first press.
    if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        fe_latch_key(app.input_latch, event.key.keysym.scancode);
    } else if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) {
        // SDL names the controller by its instance id; the latch counts by place in the list.
        const int32_t place = fe_controller_place(app.controllers, app.controller_count, event.cbutton.which);
        // Releases are passed on as well as presses, with the time, unlike for keys.
        fe_latch_button(app.input_latch, app.settings.menu_combo, place, event.cbutton.button,
                        event.type == SDL_CONTROLLERBUTTONDOWN, now_ms);
    }
}

int32_t fe_menu_combo_held(const fe_app_state& app) {
    return fe_menu_combo_held(app.controllers, app.controller_count, app.settings);
}

void fe_app_audio_open(fe_app_state& app) { fe_audio_open(app.audio, app.settings, app.adapter->sample_rate); }

void fe_app_audio_push(fe_app_state& app, const int16_t* samples, int32_t frames) {
    fe_audio_push(app.audio, app.settings, app.frames_played, samples, frames);
}

void fe_app_audio_flush(fe_app_state& app) { fe_audio_flush(app.audio); }

void fe_app_audio_close(fe_app_state& app) { fe_audio_close(app.audio); }

void fe_app_audio_leave(fe_app_state& app) { fe_audio_leave(app.audio); }

namespace {

// Without a `picture_shown` function, or with no ROM loaded, pictures take the way through
// `picture_xrgb`.
bool adapter_shows_picture(const fe_app_state& app) { return app.rom_loaded && app.adapter->picture_shown != nullptr; }

}  // namespace

void fe_app_fetch_picture(fe_app_state& app) {
    // Returning here leaves `picture_xrgb_behind` as it was, since nothing was fetched.
    if (!app.rom_loaded || app.picture_xrgb == nullptr) return;
    fe_fetch_picture(*app.adapter, app.picture_xrgb, app.picture_rgb555);
    app.picture_xrgb_behind = 0;
}

void fe_app_upload_picture(fe_app_state& app) {
    // The picture is turned on its way into the texture, whose sides follow the rotation.
    if (app.renderer != nullptr && app.game_texture != nullptr &&
        !fe_fit_game_texture(app.renderer, &app.game_texture, app.adapter->width, app.adapter->height,
                             app.settings.rotation))
        fe_log("game texture for rotation %d failed: %s", app.settings.rotation & 3, SDL_GetError());
    // The one-pass way, from the adapter straight into the texture. It leaves the behind mark set,
    // because `picture_xrgb` is still old afterwards.
    if (app.picture_xrgb_behind && adapter_shows_picture(app)) {
        // Without a window there is no texture, and nobody to show the picture to.
        if (app.game_texture == nullptr ||
            fe_show_picture(app.picture_effects, app.settings, *app.adapter, app.game_texture)) {
            return;
        }
        // The one-pass way failed: `picture_xrgb` is made current first, or the upload below would
        // show an older picture.
        fe_app_fetch_picture(app);
    }
    if (app.picture_xrgb == nullptr || app.picture_display == nullptr) return;
    fe_upload_picture(app.picture_effects, app.settings, app.picture_xrgb, app.picture_display, app.game_texture,
                      app.adapter->width, app.adapter->height);
}

void fe_picture_changed(fe_app_state& app) {
    if (adapter_shows_picture(app)) {
        // Set before the upload, which reads this mark to choose the one-pass way.
        app.picture_xrgb_behind = 1;
    } else {
        fe_app_fetch_picture(app);
    }
    fe_app_upload_picture(app);
}

// Null when there is no `picture_xrgb` buffer. Reading the field directly instead could give a
// picture older than the one on screen.
const uint32_t* fe_current_picture(fe_app_state& app) {
    if (app.picture_xrgb_behind) fe_app_fetch_picture(app);
    return app.picture_xrgb;
}

void fe_app_draw_picture(fe_app_state& app, int32_t area_width, int32_t area_height, int32_t dim) {
    // The rotation is compared below by its low two bits, as quarter turns, so 4 counts as 0 and
    // causes no new upload.
    if (app.renderer == nullptr || app.game_texture == nullptr) return;
    // Turned since the last picture came (the game held under a menu): it goes in again turned.
    if (app.picture_effects.texture_turns != (app.settings.rotation & 3)) fe_app_upload_picture(app);
    fe_draw_picture(app.picture_effects, app.renderer, app.game_texture, *app.adapter, app.settings, area_width,
                    area_height, dim);
}

void fe_app_destroy_effect_textures(fe_app_state& app) { fe_destroy_effect_textures(app.picture_effects); }

// 0 without a renderer, as there is nothing to make the font's textures with.
int32_t fe_app_font_init(fe_app_state& app) { return app.renderer != nullptr ? fe_font_init(app.renderer) : 0; }

void fe_app_font_free(fe_app_state&) { fe_font_free(); }

void fe_screenshot(fe_app_state& app) {
    if (app.picture_xrgb == nullptr) return;
    char path[fe_path_max];
    const int32_t result =
        fe_save_screenshot(app.dirs[dir_screenshots], app.adapter->id, app.frames_played, fe_current_picture(app),
                           app.adapter->width, app.adapter->height, app.settings.rotation, path, sizeof path);
    // Kept at once, before a later call can change errno.
    const int error = errno;
    // A result that is neither saved nor failed shows no toast.
    if (result == screenshot_saved) fe_toast(app, "Screenshot saved: %s", fe_path_basename(path));
    else if (result == screenshot_failed) fe_toast(app, "Screenshot failed (%s): %s", fe_error_text(error), path);
}

// ---- Window and display ----

void fe_window_title(const fe_app_state& app, char* out) {
    // `out` must have room for fe_window_title_max characters; a longer title is cut there.
    if (app.suite != nullptr) {
        std::snprintf(out, fe_window_title_max, "%s - %s", app.suite->title, app.adapter->title);
    } else {
        std::snprintf(out, fe_window_title_max, "%s", app.adapter->title);
    }
}

// The largest whole scale, from the one asked for downwards, whose window fits the desktop with
// its frame. Scale 1 is the floor even where it does not fit, and a desktop size of 0 sets no
// limit.
fe_window_fit fe_fit_window(int32_t scale, int32_t picture_height, double aspect, int32_t rotation,
                            int32_t desktop_width, int32_t desktop_height) {
    auto size_at = [&](int32_t s) {
        const int32_t short_side = s * picture_height;
        // Rounded from the scaled side, not scaled after rounding: 224 lines at 4:3 give 299 wide
        // at scale 1, but 896 at scale 3, not 897.
        const auto long_side = static_cast<int32_t>(static_cast<double>(short_side) * aspect + 0.5);
        // An odd number of quarter turns stands the picture on its side: 896x672 becomes 672x896.
        return (rotation & 1) ? fe_window_fit{short_side, long_side, s} : fe_window_fit{long_side, short_side, s};
    };
    fe_window_fit fit = size_at(scale < 1 ? 1 : scale);
    if (desktop_width > 0 && desktop_height > 0) {
        // For example, scale 5 of 224 lines is 1120 high, too much for a desktop of 1080, so scale
        // 4 with 896 is tried next.
        while (fit.scale > 1 && !(fit.width <= desktop_width - fe_window_frame_width &&
                                  fit.height <= desktop_height - fe_window_frame_height)) {
            fit = size_at(fit.scale - 1);
        }
    }
    return fit;
}

namespace {

constexpr int32_t max_displays = 16;

// The displays the window may stand on, whole and as far as a desktop's panels leave them
// usable (SDL's usable area of the SDL display that holds each).
struct display_list {
    fe_area whole[max_displays];
    fe_area usable[max_displays];
    int32_t count;
};

// Areas that only touch have nothing in common: one ending at x 100 and one starting there give
// the empty area.
fe_area intersection(fe_area a, fe_area b) {
    const int32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    return right > x && bottom > y ? fe_area{x, y, right - x, bottom - y} : fe_area{0, 0, 0, 0};
}

display_list displays_of(const fe_app_state& app) {
    display_list list{};
    list.count = fe_window_system_displays(app.window, list.whole, max_displays);
    for (int32_t i = 0; i < list.count; ++i) {
        // The whole display stands in wherever SDL cannot tell a usable area.
        list.usable[i] = list.whole[i];
        const fe_area& whole = list.whole[i];
        // The two lists are matched by position, not index: the SDL display that contains this
        // centre is taken as the one holding the display.
        const SDL_Point centre{whole.x + whole.w / 2, whole.y + whole.h / 2};
        for (int32_t d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
            SDL_Rect bounds, usable;
            if (SDL_GetDisplayBounds(d, &bounds) != 0 || !SDL_PointInRect(&centre, &bounds)) continue;
            if (SDL_GetDisplayUsableBounds(d, &usable) != 0) break;
            // Cut to the display itself, as the SDL display around its centre may reach further.
            // An empty result is not taken over.
            const fe_area held = intersection(whole, fe_area{usable.x, usable.y, usable.w, usable.h});
            if (held.w > 0) list.usable[i] = held;
            break;
        }
    }
    return list;
}

fe_area window_area(SDL_Window* window) {
    fe_area area{0, 0, 0, 0};
    SDL_GetWindowPosition(window, &area.x, &area.y);
    SDL_GetWindowSize(window, &area.w, &area.h);
    return area;
}

fe_frame window_frame(SDL_Window* window) {
    fe_frame frame{0, 0, 0, 0};
    // Where the borders cannot be told, the window counts as having none.
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) {
        frame = fe_frame{0, 0, 0, 0};
    }
    return frame;
}

// The display the window is on; before there is a window, the one a new window goes on.
int32_t display_index(const fe_app_state& app, const display_list& list) {
    if (app.window == nullptr) return fe_display_for_new_window(list.count, app.settings.window_display);
    // A window that covers its display, or waits for a fullscreen, is on the display of the
    // window it gives back.
    const bool away = app.window_covering || (SDL_GetWindowFlags(app.window) & SDL_WINDOW_FULLSCREEN) != 0;
    const int32_t on = fe_display_of(list.whole, list.count, away ? app.window_before : window_area(app.window));
    // A window on none of the displays is treated like a new one with display setting 0; callers
    // still have to check for a negative index.
    return on >= 0 ? on : fe_display_for_new_window(list.count, 0);
}

// The usable area of the window's display; empty when it cannot be told.
fe_area usable_area(const fe_app_state& app) {
    // Callers rely on the empty area as "no limit": fe_fit_window then keeps the scale asked for,
    // and hold_to changes nothing.
    const display_list list = displays_of(app);
    const int32_t on = display_index(app, list);
    return on >= 0 ? list.usable[on] : fe_area{0, 0, 0, 0};
}

// The window's least size (the minimum start-up gives it): SDL grows a smaller one from its
// corner, off the centre it was placed at.
fe_window_fit at_least_minimum(fe_window_fit fit) {
    fit.width = std::max<int32_t>(fit.width, 320);
    fit.height = std::max<int32_t>(fit.height, 240);
    return fit;
}

// `fit` is what the scale gave at that time, which can differ from the window's own size.
// uncover_display compares it with the fit it is given to see whether the size has to change.
void remember_window(fe_app_state& app, fe_area window, const fe_window_fit& fit) {
    app.window_before = window;
    app.window_before_fit_width = fit.width;
    app.window_before_fit_height = fit.height;
}

// A fullscreen not granted: the window is made borderless at its display's origin and size,
// which an X client may do where no window manager runs.
void cover_display(fe_app_state& app) {
    // Looked up while SDL still reports fullscreen: display_index then goes by `window_before` and
    // not by the area SDL believes the window covers.
    const display_list list = displays_of(app);
    const int32_t on = display_index(app, list);
    SDL_SetWindowFullscreen(app.window, 0);
    if (on < 0) {
        fe_log("window: fullscreen was not granted, and the display cannot be told: the window stays");
        return;
    }
    const fe_area display = list.whole[on];
    SDL_SetWindowBordered(app.window, SDL_FALSE);
    SDL_SetWindowPosition(app.window, display.x, display.y);
    SDL_SetWindowSize(app.window, display.w, display.h);
    // From here on display_index goes by `window_before`, and switching fullscreen off goes
    // through uncover_display.
    app.window_covering = 1;
    fe_log("window: fullscreen was not granted; the window is borderless over display %d instead, %dx%d at %d,%d", on,
           display.w, display.h, display.x, display.y);
    // This size may be refused too. With `window_covering` set, the next check takes the system's
    // size and does not cover the display again.
    fe_window_check_soon(app);
}

// Leaving the borderless window: the window it had comes back, at the size the scale gives
// now where that changed meanwhile (a rotation), about the same centre.
void uncover_display(fe_app_state& app, const fe_window_fit& fit) {
    app.window_covering = 0;
    SDL_SetWindowBordered(app.window, SDL_TRUE);
    fe_area window = app.window_before;
    // With the same fit the old window comes back exactly, even at a size that is not the scale's.
    // If a rotation turned the fit from 896x672 to 672x896, the new size is used.
    if (fit.width != app.window_before_fit_width || fit.height != app.window_before_fit_height) {
        const fe_window_fit least = at_least_minimum(fit);
        const display_list list = displays_of(app);
        window = fe_window_resized(list.usable, list.count, window, least.width, least.height,
                                   window_frame(app.window));
    }
    SDL_SetWindowSize(app.window, window.w, window.h);
    SDL_SetWindowPosition(app.window, window.x, window.y);
    fe_log("window: borderless window left for %dx%d at %d,%d", window.w, window.h, window.x, window.y);
}

// A windowed window at the size the scale gives, its centre where it was as far as its
// display allows.
void resize_window(fe_app_state& app, const fe_window_fit& asked) {
    const fe_window_fit fit = at_least_minimum(asked);
    const fe_area before = window_area(app.window);
    const display_list list = displays_of(app);
    const fe_area after =
        fe_window_resized(list.usable, list.count, before, fit.width, fit.height, window_frame(app.window));
    SDL_SetWindowSize(app.window, after.w, after.h);
    // The position is asked for only if it changed, so a window that already fits is not moved.
    if (after.x != before.x || after.y != before.y) SDL_SetWindowPosition(app.window, after.x, after.y);
}

fe_window_fit fit_to(fe_app_state& app, fe_area usable) {
    const fe_settings& s = app.settings;
    const fe_window_fit fit =
        fe_fit_window(s.window_scale, app.adapter->height, app.adapter->aspect, s.rotation, usable.w, usable.h);
    // The scale really used, which can be below the setting. Some callers want only this update
    // and ignore the returned size.
    app.window_scale_fitted = fit.scale;
    return fit;
}

// Limits width and height separately and leaves the scale alone. The minimum is applied last, so
// it wins over the display: a usable width of 300 still gives 320.
void hold_to(fe_area usable, fe_window_fit& fit) {
    if (usable.w <= 0 || usable.h <= 0) return;
    fit.width = std::max<int32_t>(320, std::min<int32_t>(fit.width, usable.w - fe_window_frame_width));
    fit.height = std::max<int32_t>(240, std::min<int32_t>(fit.height, usable.h - fe_window_frame_height));
}

}  // namespace

fe_window_fit fe_window_fit_display(fe_app_state& app) { return fit_to(app, usable_area(app)); }

void fe_hold_window_to_display(const fe_app_state& app, fe_window_fit& fit) { hold_to(usable_area(app), fit); }

void fe_place_new_window(fe_app_state& app, int32_t asked_width, int32_t asked_height) {
    if (app.window == nullptr) return;
    const display_list list = displays_of(app);
    const int32_t on = fe_display_for_new_window(list.count, app.settings.window_display);
    if (on < 0) {
        // With no display to place it on, the window stays where it is and is only remembered.
        remember_window(app, window_area(app.window), fe_window_fit_display(app));
        return;
    }
    const fe_area usable = list.usable[on];
    const fe_window_fit fit = fit_to(app, usable);
    fe_window_fit size = at_least_minimum(fit);
    // Both sides must reach the minimum, or the size asked for is dropped as a whole: 640x200
    // gives the scale's size.
    if (asked_width >= 320 && asked_height >= 240) {
        size = fe_window_fit{asked_width, asked_height, fit.scale};
        hold_to(usable, size);
    }
    const fe_area window = fe_window_centred(usable, size.width, size.height, fe_frame{0, 0, 0, 0});
    // Asked of a window waiting for fullscreen, SDL keeps both for the window it gives back.
    SDL_SetWindowSize(app.window, window.w, window.h);
    SDL_SetWindowPosition(app.window, window.x, window.y);
    // The scale's fit is stored, not the size asked for, so leaving a borderless window brings the
    // asked size back as long as the fit is unchanged.
    remember_window(app, window, fit);
}

int32_t fe_window_display_now(const fe_app_state& app) {
    // Checked here because display_index would otherwise answer with the display a new window
    // would go on.
    if (app.window == nullptr) return -1;
    const display_list list = displays_of(app);
    return display_index(app, list);
}

void fe_apply_vsync(fe_app_state& app) {
    if (app.renderer != nullptr) SDL_RenderSetVSync(app.renderer, app.settings.vsync ? 1 : 0);
}

void fe_apply_window_mode(fe_app_state& app) {
    if (app.window == nullptr) return;
    const fe_settings& s = app.settings;
    const bool was_fullscreen = (SDL_GetWindowFlags(app.window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (s.fullscreen) {
        if (app.window_covering) {
            // Called for `window_scale_fitted` alone; the window keeps its size.
            fe_window_fit_display(app);
            return;  // already over the whole display
        }
        // Must come before the switch, while SDL still gives the windowed area. When already
        // fullscreen it is skipped, so the remembered window is not overwritten by the display's
        // size.
        if (!was_fullscreen) remember_window(app, window_area(app.window), fe_window_fit_display(app));
        SDL_SetWindowFullscreen(app.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        fe_window_check_soon(app);
        fe_window_fit_display(app);
        return;
    }
    // Fullscreen is left first, so that the display and the size below are worked out for a
    // windowed window.
    SDL_SetWindowFullscreen(app.window, 0);
    fe_window_check_soon(app);
    const fe_window_fit fit = fe_window_fit_display(app);
    if (app.window_covering) {
        uncover_display(app, fit);
        return;
    }
    resize_window(app, fit);
}

void fe_window_follow_system(fe_app_state& app) {
    // Cleared before anything else, because cover_display may set a new deadline that has to
    // survive this call.
    app.window_check_at = 0;
    int real_width = 0, real_height = 0, width = 0, height = 0;
    if (!fe_window_system_size(app.window, &real_width, &real_height)) return;
    SDL_GetWindowSize(app.window, &width, &height);
    if (real_width == width && real_height == height) return;
    const bool fullscreen = (SDL_GetWindowFlags(app.window) & SDL_WINDOW_FULLSCREEN) != 0;
    // A size mismatch in fullscreen means it was not granted. A window already covering its
    // display skips this and takes the real size below.
    if (fullscreen && !app.window_covering) {
        cover_display(app);
        return;
    }
    fe_log("window: the system keeps it at %dx%d, not %dx%d%s", real_width, real_height, width, height,
           fullscreen ? " (fullscreen was not granted)" : "");
    if (fullscreen) SDL_SetWindowFullscreen(app.window, 0);
    SDL_SetWindowSize(app.window, real_width, real_height);
}

void fe_window_check_soon(fe_app_state& app) {
    if (app.window == nullptr || app.counter == nullptr) return;
    // Half a second from now, in ticks of the counter.
    app.window_check_at = app.counter() + app.perf_freq / 2;
    // 0 stands for no check pending, so a sum that comes out as 0 is moved to 1.
    if (app.window_check_at == 0) app.window_check_at = 1;
}

void fe_audio_reopen(fe_app_state& app) {
    fe_app_audio_open(app);
    // Device 0 means that none was opened, so there is nothing to pause.
    if (app.menu_open && app.audio.device != 0) SDL_PauseAudioDevice(app.audio.device, 1);
}
