// The menus: immediate-mode pages on a stack of page ids, each drawn and operated in one call
// per main-loop iteration; the confirm and message dialogs, the toast line, and the game's
// own pages. The per-frame overlay that runs them is here too. Everything runs on the main
// thread inside fe_draw_frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "frontend/fe_app.h"

// ---- Framework ----

// The UI unit of a W x H output: at least 45, else 100 for 1280 x 760 and in proportion.
int32_t fe_ui_unit(int32_t width, int32_t height);
// A dialog panel's width: the width asked for, held a margin inside the output.
int32_t fe_panel_width(const fe_app_state& app, int32_t width);
// The accent colour word in use: the setting's palette entry, or for "Per profile" the
// applied profile's accent name when it is one of the palette's exactly, else Azure.
uint32_t fe_accent(const fe_app_state& app);

// The top page id (page_main when the stack is empty).
int32_t fe_menu_top(const fe_app_state& app);
// The stack becomes [page_main].
void fe_menu_set_main(fe_app_state& app);

void fe_menu_header(fe_app_state& app, const char* title, const char* subtitle);
// One row; true when it is activated in this iteration. With `delta`, -1 or +1 for
// left or right on the selected row, else 0.
bool fe_menu_row(fe_app_state& app, const char* label, const char* value, int32_t* delta, const char* help);
bool fe_menu_row_enabled(fe_app_state& app, const char* label, const char* value, bool enabled, int32_t* delta,
                         const char* help);
void fe_menu_footer(fe_app_state& app);

void fe_toast(fe_app_state& app, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fe_confirm(fe_app_state& app, int32_t action, int32_t param, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// What "Yes" does with the action and parameter waiting in the dialog, called after the
// dialog has been popped; the page layer that runs the dialog hands it in.
using fe_confirm_runner = std::function<void(int32_t action, int32_t param)>;
void fe_page_confirm(fe_app_state& app, const fe_confirm_runner& run);
void fe_page_message(fe_app_state& app);

// The bytes of the first `length` bytes of `line` that the message dialog draws on one line
// of at most `max_width` pixels at `size`: cut before the last space, '/' or '\\' that
// makes it fit, else byte by byte, never inside a UTF-8 sequence; at least one character.
int32_t fe_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size);

// ---- Game pages ----

// What "Yes" does for each confirm action, after the dialog has been popped.
void fe_confirm_run(fe_app_state& app, int32_t action, int32_t param);

void fe_page_main(fe_app_state& app);
void fe_page_pause(fe_app_state& app);
void fe_page_slots(fe_app_state& app, bool save);
void fe_page_extras(fe_app_state& app);
void fe_page_about(fe_app_state& app);
void fe_page_select_version(fe_app_state& app);
void fe_page_rom_config(fe_app_state& app);
// A picture-sized texture fitted into the box, turned by the rotation setting.
void fe_draw_slot_thumbnail(fe_app_state& app, SDL_Texture* texture, int32_t x, int32_t y, int32_t w, int32_t h);

// ---- Per-frame overlay ----

// Draws and presents one output frame, running the menu page on top.
void fe_draw_frame(fe_app_state& app);
void fe_page_gadgets(fe_app_state& app);
void fe_page_gadget_place(fe_app_state& app);
void fe_page_capture(fe_app_state& app);
// The text size of a gadget of the given size setting.
int32_t fe_gadget_text_size(int32_t unit, int32_t size);
// The top-left corner of a w x h gadget box at its place in a W x H output (position taken
// modulo 6, offsets held to their ranges).
void fe_gadget_origin(const fe_gadget_place& place, int32_t unit, int32_t out_w, int32_t out_h, int32_t w, int32_t h,
                      int32_t* x, int32_t* y);
// Window points to renderer pixels, which differ on high-density displays.
void fe_window_to_pixels(const fe_app_state& app, int32_t* x, int32_t* y);
// The glow texture goes before its renderer.
void fe_overlay_free(fe_app_state& app);
