// The game's own pages (main, pause, slots, extras, about, select version, ROM configuration),
// what each confirm action does, and the per-frame overlay that runs the page on top with
// the gadgets. They are built of the menu framework's header, rows and footer and call the
// actions below them; nothing below calls them.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"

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
// A picture-sized texture fitted into the box, turned by the rotation setting; the texture's
// picture already holds `turned` quarter turns of it.
void fe_draw_slot_thumbnail(fe_app_state& app, SDL_Texture* texture, int32_t turned, int32_t x, int32_t y, int32_t w,
                            int32_t h);

// ---- Per-frame overlay ----

// Draws and presents one output frame, running the menu page on top as the page table says.
void fe_draw_frame(fe_app_state& app);
// A page in view changes with time alone (the capture prompt's countdown): the next draw differs.
bool fe_pages_animating(const fe_app_state& app);
void fe_page_gadgets(fe_app_state& app);
void fe_page_gadget_place(fe_app_state& app);
void fe_page_capture(fe_app_state& app);
// The text size of a gadget of the given size setting.
int32_t fe_gadget_text_size(int32_t unit, int32_t size);
// The top-left corner of a w x h gadget box at its place in a W x H output (position taken
// modulo 6, offsets held to their ranges).
void fe_gadget_origin(const fe_gadget_place& place, int32_t unit, int32_t out_w, int32_t out_h, int32_t w, int32_t h,
                      int32_t* x, int32_t* y);
// The text of gadget `i` (not the input display) into `size` bytes; false when the gadget
// shows nothing this frame.
bool fe_gadget_text(const fe_app_state& app, int32_t i, char* text, size_t size);
// Window points to renderer pixels, which differ on high-density displays.
void fe_window_to_pixels(const fe_app_state& app, int32_t* x, int32_t* y);
// The glow texture goes before its renderer.
void fe_overlay_free(fe_app_state& app);
