#include "frontend/fe_stand_ins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void fe_open_controllers(fe_app_state& app) {
    fe_close_controllers(app);
    for (int j = 0; j < SDL_NumJoysticks() && app.controller_count < fe_max_controllers; ++j) {
        if (!SDL_IsGameController(j)) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(j);
        if (controller == nullptr) continue;
        app.controllers[app.controller_count++] = controller;
        const char* name = SDL_GameControllerName(controller);
        fe_log("controller %d: %s", app.controller_count, name ? name : "?");
    }
}

void fe_close_controllers(fe_app_state& app) {
    for (SDL_GameController*& controller : app.controllers) {
        if (controller != nullptr) SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    app.controller_count = 0;
}

// Keyboard only until the controller mapping is built.
int32_t fe_binding_held(const fe_app_state&, const fe_binding* binding, int32_t, const uint8_t* keys) {
    if (keys == nullptr) return 0;
    if (binding->key >= 0 && binding->key < 512 && keys[binding->key]) return 1;
    if (binding->alt_key >= 0 && binding->alt_key < 512 && keys[binding->alt_key]) return 1;
    return 0;
}

int32_t fe_menu_combo_held(const fe_app_state&) { return 0; }

void fe_audio_open(fe_app_state&) {}
void fe_audio_push(fe_app_state&, const int16_t*, int32_t) {}
void fe_audio_flush(fe_app_state& app) {
    if (app.audio_device != 0) SDL_ClearQueuedAudio(app.audio_device);
    if (app.audio_stream != nullptr) SDL_AudioStreamClear(app.audio_stream);
}
void fe_audio_close(fe_app_state& app) {
    if (app.audio_device != 0) SDL_CloseAudioDevice(app.audio_device);
    if (app.audio_stream != nullptr) SDL_FreeAudioStream(app.audio_stream);
    app.audio_device = 0;
    app.audio_stream = nullptr;
}

void fe_fetch_picture(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    if (app.picture_xrgb == nullptr || !app.rom_loaded) return;
    if (adapter.picture_xrgb != nullptr) {
        adapter.picture_xrgb(app.picture_xrgb);
    } else if (adapter.picture_rgb555 != nullptr && app.picture_rgb555 != nullptr) {
        adapter.picture_rgb555(app.picture_rgb555);
        const size_t pixels = static_cast<size_t>(adapter.width) * static_cast<size_t>(adapter.height);
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t p = app.picture_rgb555[i];
            const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
            app.picture_xrgb[i] = ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
        }
    }
}

// Without the brightness and gamma table the picture goes up as it is.
void fe_upload_picture(fe_app_state& app) {
    if (app.game_texture == nullptr || app.picture_xrgb == nullptr) return;
    SDL_UpdateTexture(app.game_texture, nullptr, app.picture_xrgb, app.adapter->width * 4);
    app.picture_table_dirty = 0;
}

void fe_draw_frame(fe_app_state& app) {
    ++app.fps_draws;
    if (app.renderer == nullptr) return;
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
    int out_w = 0, out_h = 0;
    if (app.game_texture != nullptr && SDL_GetRendererOutputSize(app.renderer, &out_w, &out_h) == 0) {
        const int32_t rotation = app.settings.rotation & 3;
        const double aspect = app.adapter->aspect > 0 ? app.adapter->aspect : 4.0 / 3.0;
        const double shown_aspect = rotation & 1 ? 1.0 / aspect : aspect;
        double w = out_w, h = out_w / shown_aspect;
        if (h > out_h) {
            h = out_h;
            w = out_h * shown_aspect;
        }
        // The texture is drawn unrotated into a box whose sides swap for quarter turns.
        const double box_w = rotation & 1 ? h : w, box_h = rotation & 1 ? w : h;
        SDL_Rect dst{static_cast<int>((out_w - box_w) / 2), static_cast<int>((out_h - box_h) / 2),
                     static_cast<int>(box_w), static_cast<int>(box_h)};
        SDL_RenderCopyEx(app.renderer, app.game_texture, nullptr, &dst, 90.0 * rotation, nullptr, SDL_FLIP_NONE);
    }
    SDL_RenderPresent(app.renderer);
}

int32_t fe_font_init(fe_app_state&) { return 1; }
void fe_font_free(fe_app_state&) {}
void fe_destroy_effect_textures(fe_app_state&) {}

void fe_toast(fe_app_state& app, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(app.toast.text, sizeof app.toast.text, format, args);
    va_end(args);
    app.toast.expires_at = (app.counter ? app.counter() : 0) + 2 * app.perf_freq;
    fe_log("%s", app.toast.text);
}

void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(app.dialog.text, 700, format, args);
    va_end(args);
    std::snprintf(app.dialog.title, sizeof app.dialog.title, "%s", title);
    fe_log("%s: %s", app.dialog.title, app.dialog.text);
    if (app.menu_open) {
        if (app.menu.depth < fe_menu_stack_max) fe_menu_push(app, page_message);
        return;
    }
    app.menu_open = 1;
    app.menu.depth = 1;
    app.menu.stack[0] = page_message;
    fe_menu_reset_animation(app);
    fe_release_inputs(app);
    fe_audio_flush(app);
    if (app.audio_device != 0) SDL_PauseAudioDevice(app.audio_device, 1);
}

void fe_confirm(fe_app_state& app, int32_t action, int32_t param, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(app.dialog.question, sizeof app.dialog.question, format, args);
    va_end(args);
    app.dialog.action = action;
    app.dialog.param = param;
    app.menu.cursor[page_confirm] = 1;
    fe_menu_push(app, page_confirm);
    fe_log("%s", app.dialog.question);
}

void fe_rom_browser_free(fe_app_state&) {}

int32_t fe_state_check(fe_app_state&, const uint8_t*, uint64_t, const uint8_t**, uint64_t*, char* msg,
                       size_t msg_size) {
    std::snprintf(msg, msg_size, "save states are not available in this build");
    return 0;
}

int32_t fe_state_save_slot(fe_app_state&, int32_t) { return 0; }
int32_t fe_state_load_slot(fe_app_state&, int32_t) { return 0; }
void fe_slot_cache_refresh(fe_app_state& app) { app.slot_cache_dirty = 0; }
void fe_slot_cache_free(fe_app_state&) {}
void fe_screenshot(fe_app_state&) {}

static_assert(sizeof(fe_dialog_state::text) >= 700, "the dialog text holds a message or a whole path");
