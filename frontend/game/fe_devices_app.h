// The device and pixel operations over the frontend's state block: controllers, audio,
// picture, font, screenshots, and the window and display settings, as the lifecycle, the
// pages and the main loop call them.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"

void fe_app_open_controllers(fe_app_state& app);
// A controller came or went: the others keep their places (fe_follow_controllers).
void fe_app_follow_controllers(fe_app_state& app);
void fe_app_close_controllers(fe_app_state& app);
int32_t fe_binding_held(const fe_app_state& app, const fe_binding* binding, int32_t player, const uint8_t* keys,
                        const fe_input_latch* latch = nullptr);
// The clock, in milliseconds, that the quick-menu combination's window is counted on; 0
// without a counter.
uint64_t fe_input_clock_ms(const fe_app_state& app);
// A key or controller button event, into the presses the next frame takes.
void fe_input_event(fe_app_state& app, const SDL_Event& event);
int32_t fe_menu_combo_held(const fe_app_state& app);

void fe_app_audio_open(fe_app_state& app);
void fe_app_audio_push(fe_app_state& app, const int16_t* samples, int32_t frames);
void fe_app_audio_flush(fe_app_state& app);
void fe_app_audio_close(fe_app_state& app);
void fe_app_audio_leave(fe_app_state& app);

// The adapter's picture into `picture_xrgb`, now.
void fe_app_fetch_picture(fe_app_state& app);
// The picture into the game texture through the brightness and gamma table: from
// `picture_xrgb`, or in one pass from the game's own picture when the adapter has shown a
// newer one than `picture_xrgb` holds.
void fe_app_upload_picture(fe_app_state& app);
// The adapter has a new picture: onto the screen with as few passes as it takes. Where the
// adapter makes the shown picture itself, `picture_xrgb` catches up only when something reads
// it (fe_current_picture), and without a window nothing is converted at all.
void fe_picture_changed(fe_app_state& app);
// `picture_xrgb` made current first, for the readers of the picture shown: screenshots,
// thumbnails, the exit screenshot.
const uint32_t* fe_current_picture(fe_app_state& app);
// The picture in the W x H area at the render target's origin, dimmed while a menu is open.
void fe_app_draw_picture(fe_app_state& app, int32_t area_width, int32_t area_height, int32_t dim);
void fe_app_destroy_effect_textures(fe_app_state& app);

int32_t fe_app_font_init(fe_app_state& app);
void fe_app_font_free(fe_app_state& app);

// Saves the current picture as the screen shows it and says so with a toast.
void fe_screenshot(fe_app_state& app);

// Applies fullscreen and, when windowed, the window size.
void fe_apply_window_mode(fe_app_state& app);
// Where the windowing system keeps the window at another size than SDL took it to be (a
// fullscreen that no window manager granted), SDL leaves fullscreen and takes the window's
// real size, so the renderer's output, and the layout read from it, are the window's.
void fe_window_follow_system(fe_app_state& app);
// Asks for that comparison once the system has had the time to answer a size change: SDL
// reports the size it asked for at once, a window manager answers when it does.
void fe_window_check_soon(fe_app_state& app);
// The renderer's vsync from the setting.
void fe_apply_vsync(fe_app_state& app);
// Reopens the audio device the settings name; paused again while the menu is open.
void fe_audio_reopen(fe_app_state& app);
