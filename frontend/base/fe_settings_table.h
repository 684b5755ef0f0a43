// The numeric settings as one table: where each lives in settings.ini, its member of the
// settings record, its default and range, how a page edits and shows it, and what the
// frontend must redo once it changes. The reader and writer of settings.ini, the defaults,
// the settings pages, their Restore Defaults and Reset All Settings all walk these rows, so
// a new setting is one row plus the code that uses its value.
#pragma once

#include <cstdint>
#include <span>

#include "frontend/base/fe_settings.h"

// What must be redone once a setting has changed, for the change to be seen or heard.
enum fe_redo : uint32_t {
    fe_redo_window = 1,    // fullscreen, then the window size
    fe_redo_renderer = 2,  // the renderer's vsync
    fe_redo_picture = 4,   // the brightness and gamma table the game's texture is drawn through
    fe_redo_audio = 8,     // the audio device is reopened
};

// toggle: activation or either arrow flips 0/1. cycle: activation adds 1, the arrows -1/+1,
// wrapping over low..high. step: activation adds `step`, the arrows -/+ `step`, held to
// low..high.
enum class fe_setting_edit : uint8_t { toggle, cycle, step };
// How a page shows the value: a name per value, a printf of the value, hundredths as
// "%.2f", a rotation name marked "(original)" for the game's own rotation, the window
// scale with the one the screen held the window to, or the window mode's name with what a
// fullscreen the windowing system did not grant got instead.
enum class fe_setting_shown : uint8_t { names, number, hundredths, rotation, window_scale, window_mode };
// When a page lets the value be edited: always, in a window, with a phosphor mask, with
// rewind on.
enum class fe_setting_enabled : uint8_t { always, windowed, masked, rewinding };
// Which page's Restore Defaults puts the default back; Reset All Settings puts back every row.
enum class fe_setting_group : uint8_t { none, display, controls };

// Rows are written with designated initialisers; a field left out takes the default below.
struct fe_setting_row {
    const char* section;
    const char* key;
    int32_t fe_settings::*field;
    int32_t fallback;  // the default, unless `initial` gives it
    int32_t (*initial)(const fe_game_adapter* adapter, bool has_suite) = nullptr;
    int32_t low, high;
    // A value read from settings.ini is forced into low..high; otherwise it is used as
    // written (a flag is on for any non-zero value, a controller past those connected stays
    // the player's choice).
    bool clamped;
    fe_setting_edit edit;
    int32_t step = 0;
    fe_setting_shown shown;
    const char* const* names = nullptr;  // names and rotation: the text of each value from low
    const char* format = nullptr;        // number and window_scale: the printf of the value
    const char* label = nullptr;         // null: no settings page draws the row from the table
    const char* help = nullptr;
    fe_setting_enabled enabled = fe_setting_enabled::always;
    fe_setting_group group = fe_setting_group::none;
    uint32_t redo = 0;  // fe_redo bits
};

// In the order the keys are read and written, section by section.
std::span<const fe_setting_row> fe_setting_rows();
// The row of a member of the settings record; null for one no row holds.
const fe_setting_row* fe_setting_row_of(int32_t fe_settings::*field);
int32_t fe_setting_default(const fe_setting_row& row, const fe_game_adapter* adapter, bool has_suite);
// The value after one edit on a page: `move` is +1 for activation or the right arrow, -1 for
// the left one.
int32_t fe_setting_edited(const fe_setting_row& row, int32_t value, int32_t move);
// Sets the member, held to the row's range; the row's fe_redo bits when the value changed,
// else 0.
uint32_t fe_setting_assign(fe_settings& settings, const fe_setting_row& row, int32_t value);
