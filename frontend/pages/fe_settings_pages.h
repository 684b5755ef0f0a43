// The pages that edit the settings and the bindings (Display, Audio, Controls, Player
// Controllers, Hotkeys, Gameplay) and the ROM browser. Each is called by fe_draw_frame while
// its page is on top of the menu stack; a change takes effect in the settings at once, and
// leaving a page with Back writes settings.ini.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"


void fe_page_display(fe_app_state& app);
void fe_page_audio(fe_app_state& app);
void fe_page_controls(fe_app_state& app);
void fe_page_players(fe_app_state& app);
void fe_page_hotkeys(fe_app_state& app);
void fe_page_gameplay(fe_app_state& app);
void fe_page_rom_browser(fe_app_state& app);

// A row of the settings table on the page being drawn: its label, value and help, edited by
// this iteration's input, with what the change must redo. True when the row was activated or
// moved, even where the value stood at the end of its range. `help`, when given, stands in
// for the row's own help line (a text that names what is true now).
bool fe_page_setting(fe_app_state& app, int32_t fe_settings::*field, const char* help = nullptr);


// Player Controllers' value for a player (0-3): the controller the player reads now by its
// number, or that its place waits for one.
void fe_player_controller_text(const fe_app_state& app, int32_t player, char* out, size_t size);

// The Audio page's "Output Format": the game's rate and the open device's, or that no
// device is open.
void fe_audio_format_text(const fe_app_state& app, char* out, size_t size);
// The output device after a step of `delta` from `current` among `count` devices, where -1
// is the system default: below -1 wraps to the last device, past the last or onto -1 is
// the default.
int32_t fe_audio_device_step(int32_t current, int32_t delta, int32_t count);
// The DIP option shown for a switch: the last whose value equals the bank's bits under the
// mask, else option 0.
int32_t fe_dip_current_option(const fe_dip_desc& dip, uint16_t bank);
// Whether the ROM browser counts a file as a ZIP archive: longer than 3 bytes, ending in
// ".zip" in any case.
bool fe_is_zip_name(const char* name);
