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

static_assert(fe_max_controllers == fe_controller_slots, "the state block holds the input library's controller list");

void fe_open_controllers(fe_app_state& app) { fe_open_controllers({app.controllers, &app.controller_count}); }

void fe_close_controllers(fe_app_state& app) { fe_close_controllers({app.controllers, &app.controller_count}); }

int32_t fe_binding_held(const fe_app_state& app, const fe_binding* binding, int32_t player, const uint8_t* keys) {
    return fe_binding_held(app.controllers, app.controller_count, app.settings, binding, player, keys);
}

int32_t fe_menu_combo_held(const fe_app_state& app) {
    return fe_menu_combo_held(app.controllers, app.controller_count, app.settings);
}

void fe_audio_open(fe_app_state& app) { fe_audio_open(app.audio, app.settings, app.adapter->sample_rate); }

void fe_audio_push(fe_app_state& app, const int16_t* samples, int32_t frames) {
    fe_audio_push(app.audio, app.settings, app.frames_played, samples, frames);
}

void fe_audio_flush(fe_app_state& app) { fe_audio_flush(app.audio); }

void fe_audio_close(fe_app_state& app) { fe_audio_close(app.audio); }

void fe_audio_leave(fe_app_state& app) { fe_audio_leave(app.audio); }

namespace {

bool adapter_shows_picture(const fe_app_state& app) { return app.rom_loaded && app.adapter->picture_shown != nullptr; }

}  // namespace

void fe_fetch_picture(fe_app_state& app) {
    if (!app.rom_loaded || app.picture_xrgb == nullptr) return;
    fe_fetch_picture(*app.adapter, app.picture_xrgb, app.picture_rgb555);
    app.picture_xrgb_behind = 0;
}

void fe_upload_picture(fe_app_state& app) {
    if (app.picture_xrgb_behind && adapter_shows_picture(app)) {
        // Without a window there is no texture, and nobody to show the picture to.
        if (app.game_texture == nullptr ||
            fe_show_picture(app.picture_effects, app.settings, *app.adapter, app.game_texture)) {
            return;
        }
        fe_fetch_picture(app);
    }
    if (app.picture_xrgb == nullptr || app.picture_display == nullptr) return;
    fe_upload_picture(app.picture_effects, app.settings, app.picture_xrgb, app.picture_display, app.game_texture,
                      app.adapter->width, app.adapter->height);
}

void fe_picture_changed(fe_app_state& app) {
    if (adapter_shows_picture(app)) {
        app.picture_xrgb_behind = 1;
    } else {
        fe_fetch_picture(app);
    }
    fe_upload_picture(app);
}

const uint32_t* fe_current_picture(fe_app_state& app) {
    if (app.picture_xrgb_behind) fe_fetch_picture(app);
    return app.picture_xrgb;
}

void fe_draw_picture(fe_app_state& app, int32_t area_width, int32_t area_height, int32_t dim) {
    if (app.renderer == nullptr || app.game_texture == nullptr) return;
    fe_draw_picture(app.picture_effects, app.renderer, app.game_texture, *app.adapter, app.settings, area_width,
                    area_height, dim);
}

void fe_destroy_effect_textures(fe_app_state& app) { fe_destroy_effect_textures(app.picture_effects); }

int32_t fe_font_init(fe_app_state& app) { return app.renderer != nullptr ? fe_font_init(app.renderer) : 0; }

void fe_font_free(fe_app_state&) { fe_font_free(); }

void fe_screenshot(fe_app_state& app) {
    if (app.picture_xrgb == nullptr) return;
    char path[fe_path_max];
    const int32_t result =
        fe_save_screenshot(app.dirs[dir_screenshots], app.adapter->id, app.frames_played, fe_current_picture(app),
                           app.adapter->width, app.adapter->height, app.settings.rotation, path, sizeof path);
    const int error = errno;
    if (result == screenshot_saved) fe_toast(app, "Screenshot saved: %s", fe_path_basename(path));
    else if (result == screenshot_failed) fe_toast(app, "Screenshot failed (%s): %s", fe_error_text(error), path);
}

// ---- Window and display ----

void fe_window_title(const fe_app_state& app, char* out) {
    if (app.suite != nullptr) {
        std::snprintf(out, fe_window_title_max, "%s - %s", app.suite->title, app.adapter->title);
    } else {
        std::snprintf(out, fe_window_title_max, "%s", app.adapter->title);
    }
}

fe_window_fit fe_fit_window(int32_t scale, int32_t picture_height, double aspect, int32_t rotation,
                            int32_t desktop_width, int32_t desktop_height) {
    auto size_at = [&](int32_t s) {
        const int32_t short_side = s * picture_height;
        const auto long_side = static_cast<int32_t>(static_cast<double>(short_side) * aspect + 0.5);
        return (rotation & 1) ? fe_window_fit{short_side, long_side, s} : fe_window_fit{long_side, short_side, s};
    };
    fe_window_fit fit = size_at(scale < 1 ? 1 : scale);
    if (desktop_width > 0 && desktop_height > 0) {
        while (fit.scale > 1 && !(fit.width <= desktop_width - fe_window_frame_width &&
                                  fit.height <= desktop_height - fe_window_frame_height)) {
            fit = size_at(fit.scale - 1);
        }
    }
    return fit;
}

namespace {

// The usable area of the window's display (display 0 before there is a window); empty when
// it cannot be told.
SDL_Rect usable_area(const fe_app_state& app) {
    const int32_t display = app.window != nullptr ? SDL_GetWindowDisplayIndex(app.window) : 0;
    SDL_Rect usable{0, 0, 0, 0};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    return usable;
}

// A window that grew from where it stood may reach past the usable area; it is moved back
// inside, its borders included, as far as the area allows.
void keep_inside_display(const fe_app_state& app, int32_t width, int32_t height) {
    SDL_Window* const window = app.window;
    const SDL_Rect usable = usable_area(app);
    if (usable.w <= 0 || usable.h <= 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const int32_t x_max = usable.x + usable.w - right - width, y_max = usable.y + usable.h - bottom - height;
    int32_t nx = x > x_max ? x_max : x, ny = y > y_max ? y_max : y;
    if (nx < usable.x + left) nx = usable.x + left;
    if (ny < usable.y + top) ny = usable.y + top;
    if (nx != x || ny != y) SDL_SetWindowPosition(window, nx, ny);
}

}  // namespace

fe_window_fit fe_window_fit_display(fe_app_state& app) {
    const SDL_Rect usable = usable_area(app);
    const fe_settings& s = app.settings;
    const fe_window_fit fit =
        fe_fit_window(s.window_scale, app.adapter->height, app.adapter->aspect, s.rotation, usable.w, usable.h);
    app.window_scale_fitted = fit.scale;
    return fit;
}

void fe_hold_window_to_display(const fe_app_state& app, fe_window_fit& fit) {
    const SDL_Rect usable = usable_area(app);
    if (usable.w <= 0 || usable.h <= 0) return;
    fit.width = std::max<int32_t>(320, std::min<int32_t>(fit.width, usable.w - fe_window_frame_width));
    fit.height = std::max<int32_t>(240, std::min<int32_t>(fit.height, usable.h - fe_window_frame_height));
}


void fe_apply_vsync(fe_app_state& app) {
    if (app.renderer != nullptr) SDL_RenderSetVSync(app.renderer, app.settings.vsync ? 1 : 0);
}

void fe_apply_window_mode(fe_app_state& app) {
    if (app.window == nullptr) return;
    const fe_settings& s = app.settings;
    SDL_SetWindowFullscreen(app.window, s.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fe_window_check_soon(app);
    const fe_window_fit fit = fe_window_fit_display(app);
    if (s.fullscreen) return;
    SDL_SetWindowSize(app.window, fit.width, fit.height);
    keep_inside_display(app, fit.width, fit.height);
}

void fe_window_follow_system(fe_app_state& app) {
    app.window_check_at = 0;
    int real_width = 0, real_height = 0, width = 0, height = 0;
    if (!fe_window_system_size(app.window, &real_width, &real_height)) return;
    SDL_GetWindowSize(app.window, &width, &height);
    if (real_width == width && real_height == height) return;
    const bool fullscreen = (SDL_GetWindowFlags(app.window) & SDL_WINDOW_FULLSCREEN) != 0;
    fe_log("window: the system keeps it at %dx%d, not %dx%d%s", real_width, real_height, width, height,
           fullscreen ? " (fullscreen was not granted)" : "");
    if (fullscreen) SDL_SetWindowFullscreen(app.window, 0);
    SDL_SetWindowSize(app.window, real_width, real_height);
}

void fe_window_check_soon(fe_app_state& app) {
    if (app.window == nullptr || app.counter == nullptr) return;
    app.window_check_at = app.counter() + app.perf_freq / 2;
    if (app.window_check_at == 0) app.window_check_at = 1;
}

void fe_audio_reopen(fe_app_state& app) {
    fe_audio_open(app);
    if (app.menu_open && app.audio.device != 0) SDL_PauseAudioDevice(app.audio.device, 1);
}
