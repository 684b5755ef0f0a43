// Stand-ins for the frontend pieces the shell calls but that are built later: the per-frame
// overlay, menus with their dialogs and toasts, and save-state slots. Each does the least the
// shell needs: the picture is drawn and presented, toasts and dialogs are logged, no menu
// consumes input, no state is saved or loaded ("--state" is always refused). The files that
// build the real pieces replace the definitions in fe_stand_ins.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_app.h"

// The per-frame overlay: for now the picture alone, dimmed while a menu is open.
void fe_draw_frame(fe_app_state& app);  // draws and presents

// Menus, dialogs and toasts.
void fe_toast(fe_app_state& app, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fe_confirm(fe_app_state& app, int32_t action, int32_t param, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void fe_rom_browser_free(fe_app_state& app);

// Save-state slots.
// Checks a save-state container; on success points `blob` into `data` at the board blob.
int32_t fe_state_check(fe_app_state& app, const uint8_t* data, uint64_t size, const uint8_t** blob,
                       uint64_t* blob_size, char* msg, size_t msg_size);
int32_t fe_state_save_slot(fe_app_state& app, int32_t slot);
int32_t fe_state_load_slot(fe_app_state& app, int32_t slot);
void fe_slot_cache_refresh(fe_app_state& app);
void fe_slot_cache_free(fe_app_state& app);
