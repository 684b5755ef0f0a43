#include "frontend/fe_stand_ins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/fe_devices_app.h"

void fe_draw_frame(fe_app_state& app) {
    ++app.fps_draws;
    if (app.renderer == nullptr) return;
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(app.renderer, &out_w, &out_h) == 0) fe_draw_picture(app, out_w, out_h, app.menu_open);
    SDL_RenderPresent(app.renderer);
}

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
    fe_open_menu(app, page_message);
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

static_assert(sizeof(fe_dialog_state::text) >= 700, "the dialog text holds a message or a whole path");
