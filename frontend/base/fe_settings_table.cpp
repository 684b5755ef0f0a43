#include "frontend/base/fe_settings_table.h"

#include <cstdlib>

namespace {

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

// A handheld gaming PC has no desktop to share the screen with.
int32_t fullscreen_on_handhelds(const fe_game_adapter*, bool) {
    return std::getenv("SteamDeck") != nullptr || std::getenv("STEAM_DECK") != nullptr ? 1 : 0;
}
int32_t game_rotation(const fe_game_adapter* adapter, bool) { return adapter->rotation & 3; }
// A suite's versions each bring their own colour; a lone game starts on the first accent.
int32_t accent_per_version(const fe_game_adapter*, bool has_suite) { return has_suite ? 6 : 0; }

const char* const mode_names[] = {"Windowed", "Fullscreen"};
const char* const scaling_names[] = {"Fit to screen", "Integer"};
const char* const aspect_names[] = {"Original 4:3", "Square pixels"};
const char* const filter_names[] = {"Nearest (sharp)", "Bilinear (smooth)"};
const char* const on_off_names[] = {"Off", "On"};
const char* const pacing_names[] = {"Exact game rate", "Display sync"};
const char* const rotation_names[] = {"0", "90", "180", "270"};
const char* const mask_names[] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
const char* const border_names[] = {"Black", "Gradient wallpaper", "Ambient glow"};
const char* const accent_names[] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver", "Per profile"};
const char* const combo_names[] = {"Back + Start", "Guide", "Right stick click", "L3 + R3"};

using edit = fe_setting_edit;
using shown = fe_setting_shown;
using group = fe_setting_group;
constexpr fe_setting_enabled always = fe_setting_enabled::always;
constexpr bool clamped = true;
constexpr bool as_written = false;
using S = fe_settings;

// section, key, member, default (or what gives it), range, read clamped, edit and step, shown,
// names, format, label, help, enabled, restored with, redo.
const fe_setting_row rows[] = {
    {"display", "fullscreen", &S::fullscreen, 0, fullscreen_on_handhelds, 0, 1, as_written, edit::toggle, 0,
     shown::names, mode_names, nullptr, "Mode", "Borderless fullscreen or a window.", always, group::display,
     fe_redo_window},
    {"display", "window_scale", &S::window_scale, 3, nullptr, 1, fe_max_window_scale, clamped, edit::step, 1,
     shown::window_scale, nullptr, "%dx", "Window Size",
     "Initial window size as a multiple of the native height.",
     fe_setting_enabled::windowed, group::display, fe_redo_window},
    {"display", "scale_mode", &S::scale_mode, 0, nullptr, 0, 1, clamped, edit::toggle, 0, shown::names,
     scaling_names, nullptr, "Scaling", "Integer keeps every source line the same height (pixel-perfect).", always,
     group::display, 0},
    {"display", "aspect_mode", &S::aspect_mode, 0, nullptr, 0, 1, clamped, edit::toggle, 0, shown::names,
     aspect_names, nullptr, "Aspect Ratio", "4:3 matches the original arcade monitor.", always, group::display, 0},
    {"display", "filter", &S::filter, 0, nullptr, 0, 1, clamped, edit::toggle, 0, shown::names, filter_names,
     nullptr, "Filtering", nullptr, always, group::display, 0},
    {"display", "vsync", &S::vsync, 1, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names, on_off_names,
     nullptr, "VSync", "Synchronise presentation with the display refresh.", always, group::display,
     fe_redo_renderer},
    {"display", "pacing", &S::pacing, 0, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names, pacing_names,
     nullptr, "Frame Pacing",
     "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh when the display is "
     "59-61 Hz.",
     always, group::display, 0},
    {"display", "scanlines", &S::scanlines, 0, nullptr, 0, 100, clamped, edit::step, 10, shown::number, nullptr,
     "%d%%", "Scanlines", "Darkens every other line of the scaled picture.", always, group::display, 0},
    {"display", "mask", &S::mask, 0, nullptr, 0, 3, clamped, edit::cycle, 0, shown::names, mask_names, nullptr,
     "Phosphor Mask", "Simulated CRT phosphor pattern.", always, group::display, 0},
    {"display", "mask_strength", &S::mask_strength, 30, nullptr, 0, 100, clamped, edit::step, 10, shown::number,
     nullptr, "%d%%", "Mask Strength", nullptr, fe_setting_enabled::masked, group::display, 0},
    {"display", "brightness", &S::brightness, 100, nullptr, 50, 150, clamped, edit::step, 5, shown::number, nullptr,
     "%d%%", "Brightness", nullptr, always, group::display, fe_redo_picture},
    {"display", "gamma", &S::gamma, 100, nullptr, 50, 200, clamped, edit::step, 5, shown::hundredths, nullptr,
     nullptr, "Gamma", nullptr, always, group::display, fe_redo_picture},
    {"display", "border", &S::border, 1, nullptr, 0, 2, clamped, edit::cycle, 0, shown::names, border_names, nullptr,
     "Background", "What fills the space around the picture.", always, group::display, 0},
    {"display", "rotation", &S::rotation, 0, game_rotation, 0, 3, clamped, edit::cycle, 0, shown::rotation,
     rotation_names, nullptr, "Rotation", "Rotate the picture for rotated or vertical monitors.", always,
     group::display, fe_redo_window},

    {"audio", "volume", &S::volume, 80, nullptr, 0, 100, clamped, edit::step, 5, shown::number, nullptr, "%d%%",
     "Master Volume", nullptr, always, group::none, 0},
    {"audio", "mute", &S::mute, 0, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names, on_off_names, nullptr,
     "Mute", nullptr, always, group::none, 0},
    {"audio", "latency_ms", &S::latency_ms, 64, nullptr, 16, 250, clamped, edit::step, 8, shown::number, nullptr,
     "%d ms", "Latency Target", "Lower is more responsive; raise it only if you hear crackling.", always,
     group::none, fe_redo_audio},

    {"ui", "accent", &S::accent, 0, accent_per_version, 0, 6, clamped, edit::cycle, 0, shown::names, accent_names,
     nullptr, "Menu Accent", nullptr, always, group::none, 0},
    {"ui", "autosave_exit", &S::autosave_exit, 1, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names,
     on_off_names, nullptr, "Autosave on Exit", nullptr, always, group::none, 0},
    {"ui", "autosave_menu", &S::autosave_menu, 1, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names,
     on_off_names, nullptr, "Autosave on Main Menu", nullptr, always, group::none, 0},
    {"ui", "pause_on_focus_loss", &S::pause_on_focus_loss, 1, nullptr, 0, 1, as_written, edit::toggle, 0,
     shown::names, on_off_names, nullptr, "Pause When Unfocused", nullptr, always, group::none, 0},
    {"ui", "rewind", &S::rewind, 0, nullptr, 0, 1, as_written, edit::toggle, 0, shown::names, on_off_names, nullptr,
     "Rewind", "Hold the Rewind hotkey (Backspace) to step back in time.", always, group::none, 0},
    {"ui", "rewind_mb", &S::rewind_mb, 64, nullptr, 16, 512, clamped, edit::step, 16, shown::number, nullptr,
     "%d MB", "Rewind Memory Limit", "Older history is discarded beyond this budget.", fe_setting_enabled::rewinding,
     group::none, 0},

    {"input", "deadzone", &S::deadzone, 30, nullptr, 5, 90, clamped, edit::step, 5, shown::number, nullptr, "%d%%",
     "Stick Dead Zone", "Analog sticks act as the D-pad beyond this deflection.", always, group::controls, 0},
    {"input", "menu_combo", &S::menu_combo, 0, nullptr, 0, 3, clamped, edit::cycle, 0, shown::names, combo_names,
     nullptr, "Quick Menu (controller)", "Controller shortcut that opens the in-game menu. Esc always works.",
     always, group::controls, 0},
    // -1 is the first controller free; the Player Controllers page writes its rows out.
    {"input", "p1_controller", &S::p1_controller, 0, nullptr, -1, 7, as_written, edit::step, 1, shown::number,
     nullptr, nullptr, nullptr, nullptr, always, group::none, 0},
    {"input", "p2_controller", &S::p2_controller, 1, nullptr, -1, 7, as_written, edit::step, 1, shown::number,
     nullptr, nullptr, nullptr, nullptr, always, group::none, 0},
    {"input", "p3_controller", &S::p3_controller, 2, nullptr, -1, 7, as_written, edit::step, 1, shown::number,
     nullptr, nullptr, nullptr, nullptr, always, group::none, 0},
    {"input", "p4_controller", &S::p4_controller, 3, nullptr, -1, 7, as_written, edit::step, 1, shown::number,
     nullptr, nullptr, nullptr, nullptr, always, group::none, 0},
};

}  // namespace

std::span<const fe_setting_row> fe_setting_rows() { return rows; }

const fe_setting_row* fe_setting_row_of(int32_t fe_settings::*field) {
    for (const fe_setting_row& row : rows) {
        if (row.field == field) return &row;
    }
    return nullptr;
}

int32_t fe_setting_default(const fe_setting_row& row, const fe_game_adapter* adapter, bool has_suite) {
    return row.initial != nullptr ? row.initial(adapter, has_suite) : row.fallback;
}

int32_t fe_setting_edited(const fe_setting_row& row, int32_t value, int32_t move) {
    switch (row.edit) {
    case fe_setting_edit::toggle: return !value;
    case fe_setting_edit::cycle: return row.low + wrap(value - row.low + move, row.high - row.low + 1);
    case fe_setting_edit::step: return clamp(value + move * row.step, row.low, row.high);
    }
    return value;
}

uint32_t fe_setting_assign(fe_settings& settings, const fe_setting_row& row, int32_t value) {
    int32_t& held = settings.*row.field;
    const int32_t before = held;
    held = clamp(value, row.low, row.high);
    return held != before ? row.redo : 0;
}
