/*
 * Describes the numeric settings as one constant table and supplies the small operations that work
 * from it. A row ties a settings.ini section and key to a field of the settings record through a
 * member pointer, together with its range, its default, how a menu move alters it and how it is
 * shown. Callers walk the table or look a row up by its field, then hand that row to the functions
 * for defaults, edits and assignment. An edit only computes a new number; assignment is the step
 * that writes it into the record and reports what must be redone. The table never changes and the
 * functions keep no state, so the record passed in is the only thing modified.
 */
#include "frontend/base/fe_settings_table.h"

#include <cstdlib>

namespace {

// Needs low <= high, because low is tested first and would win over a smaller high. Both ends are
// allowed values: with 16 to 250, 256 becomes 250 and 16 stays 16.
int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
// The remainder takes the sign of the dividend in C++, so one % is not enough when stepping back
// from zero. With count 4, -1 % 4 is -1, adding 4 gives 3, and the last % leaves 3; for 4 the
// steps give 0, 4, 0. The count must be above zero.
int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

// A handheld gaming PC has no desktop to share the screen with.
int32_t fullscreen_on_handhelds(const fe_game_adapter*, bool) {
    // Only the presence of either variable counts, not its text, so one set to "0" still gives 1.
    // This is just the starting value; a number in settings.ini replaces it.
    return std::getenv("SteamDeck") != nullptr || std::getenv("STEAM_DECK") != nullptr ? 1 : 0;
}
// The mask keeps the result within the row's 0 to 3 whatever the adapter holds: 5 becomes 1. The
// adapter is dereferenced, so it must not be null when the rotation default is asked for.
int32_t game_rotation(const fe_game_adapter* adapter, bool) { return adapter->rotation & 3; }
// A suite's versions each bring their own colour; a lone game starts on the first accent.
int32_t accent_per_version(const fe_game_adapter*, bool has_suite) { return has_suite ? 6 : 0; }

// In this and the following name lists the position is the stored number, so reordering one
// changes what existing settings files mean. A list must have a name for each value from 0 to its
// row's high; a new choice goes at the end and raises high with it.
const char* const mode_names[] = {"Windowed", "Fullscreen"};
const char* const scaling_names[] = {"Fit to screen", "Integer"};
const char* const aspect_names[] = {"Original 4:3", "Square pixels"};
const char* const filter_names[] = {"Nearest (sharp)", "Bilinear (smooth)"};
// Shared by several on/off rows, so a change of wording here shows in all of them.
const char* const on_off_names[] = {"Off", "On"};
const char* const pacing_names[] = {"Exact game rate", "Display sync"};
// Quarter turns: the stored value is the index, not the degrees, so 270 is held as 3.
const char* const rotation_names[] = {"0", "90", "180", "270"};
const char* const mask_names[] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
const char* const border_names[] = {"Black", "Gradient wallpaper", "Ambient glow"};
// The last name, index 6, is the default accent_per_version picks for a suite; a lone game gets
// index 0. Inserting a colour before the last name would move that index, so the 6 there and the
// row's high must follow.
const char* const accent_names[] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver", "Per profile"};
const char* const combo_names[] = {"Back + Start", "Guide", "Right stick click", "L3 + R3"};

using edit = fe_setting_edit;
using shown = fe_setting_shown;
using group = fe_setting_group;
// These two give the flag in each row a readable word. Nothing in this file reads the flag:
// fe_setting_assign bounds the value by low and high for both kinds.
constexpr bool clamped = true;
constexpr bool as_written = false;
using S = fe_settings;

// Designated initialisers must follow the order in which fe_setting_row declares its members, and
// those left out take that type's defaults. A fallback has to lie within low and high itself,
// since fe_setting_default returns it unchecked. Toggle rows must run from 0 to 1, because the
// edit is a plain logical not. A field belongs in one row only, or the lookup by field would find
// just the first.
const fe_setting_row rows[] = {
    {.section = "display", .key = "fullscreen", .field = &S::fullscreen,
     .fallback = 0, .initial = fullscreen_on_handhelds,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::window_mode, .names = mode_names,
     .label = "Mode",
     .help = "Borderless fullscreen or a window.",
     .group = group::display, .redo = fe_redo_window},
    {.section = "display", .key = "window_scale", .field = &S::window_scale, .fallback = 3,
     .low = 1, .high = fe_max_window_scale, .clamped = clamped, .edit = edit::step, .step = 1,
     .shown = shown::window_scale, .format = "%dx",
     .label = "Window Size",
     .help = "Initial window size as a multiple of the native height.",
     .enabled = fe_setting_enabled::windowed, .group = group::display, .redo = fe_redo_window},
    {.section = "display", .key = "scale_mode", .field = &S::scale_mode, .fallback = 0,
     .low = 0, .high = 1, .clamped = clamped, .edit = edit::toggle,
     .shown = shown::names, .names = scaling_names,
     .label = "Scaling",
     .help = "Integer keeps every source line the same height (pixel-perfect).",
     .group = group::display},
    {.section = "display", .key = "aspect_mode", .field = &S::aspect_mode, .fallback = 0,
     .low = 0, .high = 1, .clamped = clamped, .edit = edit::toggle,
     .shown = shown::names, .names = aspect_names,
     .label = "Aspect Ratio",
     .help = "4:3 matches the original arcade monitor.",
     .group = group::display},
    {.section = "display", .key = "filter", .field = &S::filter, .fallback = 0,
     .low = 0, .high = 1, .clamped = clamped, .edit = edit::toggle,
     .shown = shown::names, .names = filter_names,
     .label = "Filtering",
     .group = group::display},
    {.section = "display", .key = "vsync", .field = &S::vsync, .fallback = 1,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "VSync",
     .help = "Synchronise presentation with the display refresh.",
     .group = group::display, .redo = fe_redo_renderer},
    {.section = "display", .key = "pacing", .field = &S::pacing, .fallback = 0,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = pacing_names,
     .label = "Frame Pacing",
     .help = "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh when the display is "
           "59-61 Hz.",
     .group = group::display},
    {.section = "display", .key = "scanlines", .field = &S::scanlines, .fallback = 0,
     .low = 0, .high = 100, .clamped = clamped, .edit = edit::step, .step = 10,
     .shown = shown::number, .format = "%d%%",
     .label = "Scanlines",
     .help = "Darkens every other line of the scaled picture.",
     .group = group::display},
    {.section = "display", .key = "mask", .field = &S::mask, .fallback = 0,
     .low = 0, .high = 3, .clamped = clamped, .edit = edit::cycle,
     .shown = shown::names, .names = mask_names,
     .label = "Phosphor Mask",
     .help = "Simulated CRT phosphor pattern.",
     .group = group::display},
    {.section = "display", .key = "mask_strength", .field = &S::mask_strength, .fallback = 30,
     .low = 0, .high = 100, .clamped = clamped, .edit = edit::step, .step = 10,
     .shown = shown::number, .format = "%d%%",
     .label = "Mask Strength",
     .enabled = fe_setting_enabled::masked, .group = group::display},
    {.section = "display", .key = "brightness", .field = &S::brightness, .fallback = 100,
     .low = 50, .high = 150, .clamped = clamped, .edit = edit::step, .step = 5,
     .shown = shown::number, .format = "%d%%",
     .label = "Brightness",
     .group = group::display, .redo = fe_redo_picture},
    {.section = "display", .key = "gamma", .field = &S::gamma, .fallback = 100,
     .low = 50, .high = 200, .clamped = clamped, .edit = edit::step, .step = 5,
     .shown = shown::hundredths,
     .label = "Gamma",
     .group = group::display, .redo = fe_redo_picture},
    {.section = "display", .key = "border", .field = &S::border, .fallback = 1,
     .low = 0, .high = 2, .clamped = clamped, .edit = edit::cycle,
     .shown = shown::names, .names = border_names,
     .label = "Background",
     .help = "What fills the space around the picture.",
     .group = group::display},
    {.section = "display", .key = "rotation", .field = &S::rotation, .fallback = 0, .initial = game_rotation,
     .low = 0, .high = 3, .clamped = clamped, .edit = edit::cycle,
     .shown = shown::rotation, .names = rotation_names,
     .label = "Rotation",
     .help = "Rotate the picture for rotated or vertical monitors.",
     .group = group::display, .redo = fe_redo_window},
    // Not the player's to set: where the program's window last was, so the next start's
    // window comes up on the same display. No Restore Defaults moves it.
    {.section = "display", .key = "window_display", .field = &S::window_display, .fallback = 0,
     .low = 0, .high = 63, .clamped = clamped, .edit = edit::step, .step = 1,
     .shown = shown::number, .format = "%d"},

    {.section = "audio", .key = "volume", .field = &S::volume, .fallback = 80,
     .low = 0, .high = 100, .clamped = clamped, .edit = edit::step, .step = 5,
     .shown = shown::number, .format = "%d%%",
     .label = "Master Volume"},
    {.section = "audio", .key = "mute", .field = &S::mute, .fallback = 0,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "Mute"},
    {.section = "audio", .key = "latency_ms", .field = &S::latency_ms, .fallback = 64,
     .low = 16, .high = 250, .clamped = clamped, .edit = edit::step, .step = 8,
     .shown = shown::number, .format = "%d ms",
     .label = "Latency Target",
     .help = "Lower is more responsive; raise it only if you hear crackling.",
     .redo = fe_redo_audio},

    {.section = "ui", .key = "accent", .field = &S::accent, .fallback = 0, .initial = accent_per_version,
     .low = 0, .high = 6, .clamped = clamped, .edit = edit::cycle,
     .shown = shown::names, .names = accent_names,
     .label = "Menu Accent"},
    {.section = "ui", .key = "autosave_exit", .field = &S::autosave_exit, .fallback = 1,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "Autosave on Exit"},
    {.section = "ui", .key = "autosave_menu", .field = &S::autosave_menu, .fallback = 1,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "Autosave on Main Menu"},
    {.section = "ui", .key = "pause_on_focus_loss", .field = &S::pause_on_focus_loss, .fallback = 1,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "Pause When Unfocused"},
    {.section = "ui", .key = "rewind", .field = &S::rewind, .fallback = 0,
     .low = 0, .high = 1, .clamped = as_written, .edit = edit::toggle,
     .shown = shown::names, .names = on_off_names,
     .label = "Rewind",
     .help = "Hold the Rewind hotkey (Backspace) to step back in time."},
    {.section = "ui", .key = "rewind_mb", .field = &S::rewind_mb, .fallback = 64,
     .low = 16, .high = 512, .clamped = clamped, .edit = edit::step, .step = 16,
     .shown = shown::number, .format = "%d MB",
     .label = "Rewind Memory Limit",
     .help = "Older history is discarded beyond this budget.",
     .enabled = fe_setting_enabled::rewinding},

    {.section = "input", .key = "deadzone", .field = &S::deadzone, .fallback = 30,
     .low = 5, .high = 90, .clamped = clamped, .edit = edit::step, .step = 5,
     .shown = shown::number, .format = "%d%%",
     .label = "Stick Dead Zone",
     .help = "Analog sticks act as the D-pad beyond this deflection.",
     .group = group::controls},
    {.section = "input", .key = "menu_combo", .field = &S::menu_combo, .fallback = 0,
     .low = 0, .high = 3, .clamped = clamped, .edit = edit::cycle,
     .shown = shown::names, .names = combo_names,
     .label = "Quick Menu (controller)",
     .help = "Controller shortcut that opens the in-game menu. Esc always works.",
     .group = group::controls},
    // -1 is the first controller free; the Player Controllers page writes its rows out.
    {.section = "input", .key = "p1_controller", .field = &S::p1_controller, .fallback = 0,
     .low = -1, .high = 7, .clamped = as_written, .edit = edit::step, .step = 1,
     .shown = shown::number},
    {.section = "input", .key = "p2_controller", .field = &S::p2_controller, .fallback = 1,
     .low = -1, .high = 7, .clamped = as_written, .edit = edit::step, .step = 1,
     .shown = shown::number},
    {.section = "input", .key = "p3_controller", .field = &S::p3_controller, .fallback = 2,
     .low = -1, .high = 7, .clamped = as_written, .edit = edit::step, .step = 1,
     .shown = shown::number},
    {.section = "input", .key = "p4_controller", .field = &S::p4_controller, .fallback = 3,
     .low = -1, .high = 7, .clamped = as_written, .edit = edit::step, .step = 1,
     .shown = shown::number},
};

}  // namespace

// The span views the static array without copying it, so it and pointers to its rows stay valid
// for the whole run. Its length comes from the array, so a new row is included with no count to
// update.
std::span<const fe_setting_row> fe_setting_rows() { return rows; }

// Finds the row by comparing member pointers in a linear scan. The parameter type admits only
// int32_t members, which rules out the device name, the DIP banks and the gadget places.
const fe_setting_row* fe_setting_row_of(int32_t fe_settings::*field) {
    for (const fe_setting_row& row : rows) {
        if (row.field == field) return &row;
    }
    // Reached for a null member pointer or a field that has no row, so a caller with a newly added
    // field must be ready for null.
    return nullptr;
}

// An initial function takes precedence and the row's fallback is then ignored, as with fullscreen,
// rotation and accent. The adapter and has_suite matter only to those functions; the other rows
// give the same default for every game.
int32_t fe_setting_default(const fe_setting_row& row, const fe_game_adapter* adapter, bool has_suite) {
    return row.initial != nullptr ? row.initial(adapter, has_suite) : row.fallback;
}

// Works out the value after a menu move without storing it. The sign of move is the direction and
// its size the number of steps, except for a toggle, which flips whatever move is.
int32_t fe_setting_edited(const fe_setting_row& row, int32_t value, int32_t move) {
    switch (row.edit) {
    // Any value other than 0 counts as on, so it becomes 0.
    case fe_setting_edit::toggle: return !value;
    // Shifts the range to start at zero, wraps, and shifts back; the + 1 is there because high is
    // itself a choice. For the mask row (0 to 3), moving +1 from 3 gives wrap(4, 4) = 0, and -1
    // from 0 gives 3.
    case fe_setting_edit::cycle: return row.low + wrap(value - row.low + move, row.high - row.low + 1);
    // Stops at the ends instead of wrapping, and an end need not lie on the step grid. Latency at
    // 248 moved by +1 is 256, held to 250; a move of -1 from there gives 242.
    case fe_setting_edit::step: return clamp(value + move * row.step, row.low, row.high);
    }
    // Only an edit kind outside the three cases gets here, and the value then stays as it was.
    return value;
}

// Stores a value in the record and returns the row's redo value, telling the caller which part has
// to be set up again. It returns 0 when nothing changed or when the row names no such work.
uint32_t fe_setting_assign(fe_settings& settings, const fe_setting_row& row, int32_t value) {
    int32_t& held = settings.*row.field;
    // Must be copied before the write below, since held is a reference to the field itself.
    const int32_t before = held;
    held = clamp(value, row.low, row.high);
    // Compares the bounded value, not the requested one. With brightness already at 150, asking
    // for 155 stores 150 again and returns 0, so pushing against the end of a range causes no
    // rebuild; going from 100 to 105 returns fe_redo_picture.
    return held != before ? row.redo : 0;
}
