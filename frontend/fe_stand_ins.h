// Stand-ins for the frontend pieces the shell calls but that are built later: controllers,
// audio output, picture presentation, font, menus with their dialogs and toasts, save-state
// slots and screenshots. Each does the least the shell needs: the picture is drawn and
// presented, toasts and dialogs are logged, no menu consumes input, no sound is queued.
// The files that build the real pieces replace the definitions in fe_stand_ins.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_app.h"

// Controllers and input.
void fe_open_controllers(fe_app_state& app);
void fe_close_controllers(fe_app_state& app);
int32_t fe_binding_held(const fe_app_state& app, const fe_binding* binding, int32_t player, const uint8_t* keys);
int32_t fe_menu_combo_held(const fe_app_state& app);

// Audio output.
void fe_audio_open(fe_app_state& app);
void fe_audio_push(fe_app_state& app, const int16_t* samples, int32_t frames);
void fe_audio_flush(fe_app_state& app);
void fe_audio_close(fe_app_state& app);

// Picture and drawing.
void fe_fetch_picture(fe_app_state& app);
void fe_upload_picture(fe_app_state& app);
void fe_draw_frame(fe_app_state& app);  // draws and presents
int32_t fe_font_init(fe_app_state& app);
void fe_font_free(fe_app_state& app);
void fe_destroy_effect_textures(fe_app_state& app);

// Menus, dialogs and toasts.
void fe_toast(fe_app_state& app, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fe_confirm(fe_app_state& app, int32_t action, int32_t param, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void fe_rom_browser_free(fe_app_state& app);

// Save-state slots and screenshots.
// Checks a save-state container; on success points `blob` into `data` at the board blob.
int32_t fe_state_check(fe_app_state& app, const uint8_t* data, uint64_t size, const uint8_t** blob,
                       uint64_t* blob_size, char* msg, size_t msg_size);
int32_t fe_state_save_slot(fe_app_state& app, int32_t slot);
int32_t fe_state_load_slot(fe_app_state& app, int32_t slot);
void fe_slot_cache_refresh(fe_app_state& app);
void fe_slot_cache_free(fe_app_state& app);
void fe_screenshot(fe_app_state& app);
