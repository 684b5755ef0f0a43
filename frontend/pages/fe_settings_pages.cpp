// The settings pages: Display with its live preview, Audio, Controls, Player Controllers,
// Hotkeys and Gameplay. Most rows edit one number of the settings record in one of three
// ways, so those rows are tables walked by one row function; the rows that do more (the
// output device, the bindings, the controllers, the DIP switches) are written out.
#include "frontend/pages/fe_settings_pages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/devices/fe_input.h"
#include "frontend/ui/fe_menu.h"

namespace {

uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

// toggle: activation or either arrow flips 0/1. cycle: activation adds 1, the arrows -1/+1,
// wrapping over `amount` values. step: activation adds `amount`, the arrows -/+ `amount`,
// held to low..high.
enum class edit : int32_t { toggle, cycle, step };
// How the value reads: a name per value, a printf of the value, hundredths as "%.2f", or a
// rotation name marked "(original)" for the adapter's own rotation, or the window scale with
// the one the screen held the window to.
enum class shown : int32_t { names, number, hundredths, rotation, window_scale };
enum class enabled_when : int32_t { always, windowed, masked };

enum effect : uint32_t {
    effect_window = 1,         // fullscreen, then the window size
    effect_vsync = 4,          // the renderer's vsync
    effect_picture_table = 8,  // the brightness and gamma table is rebuilt
    effect_audio = 16,         // the audio device is reopened
};

struct setting_row {
    const char* label;
    int32_t fe_settings::*field;
    edit kind;
    int32_t amount;  // cycle: the number of values; step: the step
    int32_t low, high;
    shown style;
    const char* const* names;  // names and rotation: the text of each value
    const char* format;        // number: the printf of the value
    const char* help;
    enabled_when enabled;
    uint32_t effects;
};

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

constexpr edit toggle = edit::toggle;
constexpr edit cycle = edit::cycle;
constexpr edit step = edit::step;
constexpr shown names = shown::names;
constexpr shown number = shown::number;
constexpr enabled_when always = enabled_when::always;

const setting_row display_rows[] = {
    {"Mode", &fe_settings::fullscreen, toggle, 0, 0, 1, names, mode_names, nullptr,
     "Borderless fullscreen or a window.", always, effect_window},
    {"Window Size", &fe_settings::window_scale, step, 1, 1, 8, shown::window_scale, nullptr, "%dx",
     "Window size as a multiple of the native height, capped to what fits the screen.", enabled_when::windowed,
     effect_window},
    {"Scaling", &fe_settings::scale_mode, toggle, 0, 0, 1, names, scaling_names, nullptr,
     "Integer keeps every source line the same height (pixel-perfect).", always, 0},
    {"Aspect Ratio", &fe_settings::aspect_mode, toggle, 0, 0, 1, names, aspect_names, nullptr,
     "4:3 matches the original arcade monitor.", always, 0},
    {"Filtering", &fe_settings::filter, toggle, 0, 0, 1, names, filter_names, nullptr, nullptr, always, 0},
    {"VSync", &fe_settings::vsync, toggle, 0, 0, 1, names, on_off_names, nullptr,
     "Synchronise presentation with the display refresh.", always, effect_vsync},
    {"Frame Pacing", &fe_settings::pacing, toggle, 0, 0, 1, names, pacing_names, nullptr,
     "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh when the display is "
     "59-61 Hz.",
     always, 0},
    {"Rotation", &fe_settings::rotation, cycle, 4, 0, 3, shown::rotation, rotation_names, nullptr,
     "Rotate the picture for rotated or vertical monitors.", always, effect_window},
    {"Scanlines", &fe_settings::scanlines, step, 10, 0, 100, number, nullptr, "%d%%",
     "Darkens every other line of the scaled picture.", always, 0},
    {"Phosphor Mask", &fe_settings::mask, cycle, 4, 0, 3, names, mask_names, nullptr, "Simulated CRT phosphor pattern.",
     always, 0},
    {"Mask Strength", &fe_settings::mask_strength, step, 10, 0, 100, number, nullptr, "%d%%", nullptr,
     enabled_when::masked, 0},
    {"Brightness", &fe_settings::brightness, step, 5, 50, 150, number, nullptr, "%d%%", nullptr, always,
     effect_picture_table},
    {"Gamma", &fe_settings::gamma, step, 5, 50, 200, shown::hundredths, nullptr, nullptr, nullptr, always,
     effect_picture_table},
    {"Background", &fe_settings::border, cycle, 3, 0, 2, names, border_names, nullptr,
     "What fills the space around the picture.", always, 0},
    {"Menu Accent", &fe_settings::accent, cycle, 7, 0, 6, names, accent_names, nullptr, nullptr, always, 0},
};

// The values "Restore Defaults" puts back; every other member keeps its value.
int32_t fe_settings::*const display_fields[] = {
    &fe_settings::fullscreen,  &fe_settings::window_scale,  &fe_settings::scale_mode, &fe_settings::aspect_mode,
    &fe_settings::filter,      &fe_settings::vsync,         &fe_settings::pacing,     &fe_settings::scanlines,
    &fe_settings::mask,        &fe_settings::mask_strength, &fe_settings::brightness, &fe_settings::gamma,
    &fe_settings::border,      &fe_settings::rotation,
};

const setting_row volume_row = {"Master Volume", &fe_settings::volume, step, 5, 0, 100, number, nullptr, "%d%%",
                                nullptr, always, 0};
const setting_row mute_row = {"Mute", &fe_settings::mute, toggle, 0, 0, 1, names, on_off_names, nullptr, nullptr,
                              always, 0};
const setting_row latency_row = {"Latency Target", &fe_settings::latency_ms, step, 8, 16, 250, number, nullptr,
                                 "%d ms", "Lower is more responsive; raise it only if you hear crackling.", always,
                                 effect_audio};

const setting_row combo_row = {"Quick Menu (controller)", &fe_settings::menu_combo, cycle, 4, 0, 3, names,
                               combo_names, nullptr,
                               "Controller shortcut that opens the in-game menu. Esc always works.", always, 0};
const setting_row deadzone_row = {"Stick Dead Zone", &fe_settings::deadzone, step, 5, 5, 90, number, nullptr, "%d%%",
                                  "Analog sticks act as the D-pad beyond this deflection.", always, 0};

void apply_effects(fe_app_state& app, uint32_t effects) {
    if (effects & effect_window) fe_apply_window_mode(app);
    if (effects & effect_vsync) fe_apply_vsync(app);
    if (effects & effect_picture_table) app.picture_effects.lut_dirty = 1;
    if (effects & effect_audio) fe_audio_reopen(app);
}

void value_text(const fe_app_state& app, const setting_row& row, int32_t value, char* out, size_t size) {
    switch (row.style) {
    case shown::names:
        std::snprintf(out, size, "%s", row.names[row.kind == edit::toggle ? (value != 0) : wrap(value, row.amount)]);
        break;
    case shown::number: std::snprintf(out, size, row.format, value); break;
    case shown::window_scale:
        if (app.window_scale_fitted > 0 && app.window_scale_fitted < value) {
            std::snprintf(out, size, "%dx (capped to %dx)", value, app.window_scale_fitted);
        } else {
            std::snprintf(out, size, row.format, value);
        }
        break;
    case shown::hundredths: std::snprintf(out, size, "%.2f", value / 100.0); break;
    case shown::rotation:
        std::snprintf(out, size, "%s%s", row.names[value & 3],
                      (value & 3) == (app.adapter->rotation & 3) ? " (original)" : "");
        break;
    }
}

// One table row, edited by this iteration's input, with its side effects.
void setting(fe_app_state& app, const setting_row& row) {
    int32_t& value = app.settings.*row.field;
    char text[64];
    value_text(app, row, value, text, sizeof text);
    bool enabled = true;
    if (row.enabled == enabled_when::windowed) enabled = app.settings.fullscreen == 0;
    if (row.enabled == enabled_when::masked) enabled = app.settings.mask != 0;
    int32_t delta = 0;
    const bool activated = fe_menu_row_enabled(app, row.label, text, enabled, &delta, row.help);
    if (!activated && delta == 0) return;
    const int32_t move = activated ? 1 : delta;
    switch (row.kind) {
    case edit::toggle: value = !value; break;
    case edit::cycle: value = wrap(value + move, row.amount); break;
    case edit::step: value = clamp(value + move * row.amount, row.low, row.high); break;
    }
    apply_effects(app, row.effects);
}

void leave_on_back(fe_app_state& app) {
    if (!app.menu_input.back) return;
    fe_app_settings_save(app);
    fe_menu_pop(app);
}

void restore_display_defaults(fe_app_state& app) {
    fe_settings defaults{};
    fe_settings_defaults(&defaults, app.adapter, app.suite != nullptr);
    for (int32_t fe_settings::*field : display_fields) app.settings.*field = defaults.*field;
    app.picture_effects.lut_dirty = 1;
    fe_apply_display_settings(app);
    fe_toast(app, "Display settings restored");
}

// The running game to the right of the list, drawn exactly as in play. In a narrow window
// the list keeps its least width and takes more than its share, so the preview starts clear
// of the list and its scroll bar, and is left out where that leaves it too little room.
void display_preview(fe_app_state& app) {
    SDL_Renderer* r = app.renderer;
    if (r == nullptr || app.game_texture == nullptr) return;
    const int32_t W = app.ui_width, H = app.ui_height;
    const int32_t list_right = app.layout.list_left + app.layout.list_width + pct(app, 40);
    const int32_t x = W * 52 / 100 > list_right ? W * 52 / 100 : list_right, y = pct(app, 150);
    const int32_t w = W - x - pct(app, 48), h = H - (pct(app, 150) + pct(app, 120));
    if (!(pct(app, 200) < w) || h <= 0) return;
    // The game is held while the menu is open; the last picture goes through the new table
    // so brightness and gamma show as they are set.
    if (app.picture_effects.lut_dirty) fe_upload_picture(app);
    const SDL_Rect viewport{x, y, w, h};
    SDL_RenderSetViewport(r, &viewport);
    fe_draw_picture(app, w, h, 0);
    SDL_RenderSetViewport(r, nullptr);
}

// ---- Bindings ----

void key_name(int32_t key, char* out, size_t size) {
    if (key == -1) {
        std::snprintf(out, size, "-");
        return;
    }
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
    std::snprintf(out, size, "%s", name != nullptr && name[0] != '\0' ? name : "?");
}

void binding_text(const fe_binding& binding, char* out, size_t size) {
    char key[64], alt_key[64], pad[fe_controller_text_max];
    key_name(binding.key, key, sizeof key);
    key_name(binding.alt_key, alt_key, sizeof alt_key);
    fe_controller_code_text(binding.pad_code, pad);
    std::snprintf(out, size, "%s / %s   |   %s", key, alt_key, pad);
}

void start_capture(fe_app_state& app, int32_t index, int32_t field, int32_t hotkey) {
    app.capture.index = index;
    app.capture.field = field;
    app.capture.hotkey = hotkey;
    app.capture.started_at = now(app);
    fe_menu_push(app, page_capture);
}

// A binding row: Enter captures the key, Right the alternate key, Tab or controller Y the
// controller code; Delete or controller X clears all three at once.
void binding_row(fe_app_state& app, const char* label, int32_t index, int32_t hotkey, const char* help) {
    fe_binding& binding = app.bindings[hotkey ? fe_max_inputs + index : index];
    char text[200];
    binding_text(binding, text, sizeof text);
    int32_t delta = 0;
    const int32_t row = app.layout.row_index;
    const bool activated = fe_menu_row(app, label, text, &delta, help);
    const bool selected = app.menu.cursor[app.layout.page] == row;
    if (activated) {
        start_capture(app, index, 0, hotkey);
    } else if (delta > 0) {
        start_capture(app, index, 1, hotkey);
    } else if (selected && app.menu_input.action == 1) {
        start_capture(app, index, 2, hotkey);
    } else if (selected && app.menu_input.action == 2) {
        binding = fe_binding{-1, -1, -1};
    }
}

}  // namespace

// ---- Shared effects ----

void fe_audio_format_text(const fe_app_state& app, char* out, size_t size) {
    const int game_rate = static_cast<int>(std::lround(app.adapter->sample_rate));
    // Without a device there is no rate to name; "0 Hz" would read as a broken one.
    if (app.audio.device != 0 && app.audio.spec.freq > 0) {
        std::snprintf(out, size, "%d Hz -> %d Hz", game_rate, app.audio.spec.freq);
    } else {
        std::snprintf(out, size, "%d Hz -> no output device", game_rate);
    }
}

int32_t fe_audio_device_step(int32_t current, int32_t delta, int32_t count) {
    const int32_t next = current + delta;
    if (next < -1) return count - 1;
    if (next >= count || next == -1) return -1;
    return next;
}

int32_t fe_dip_current_option(const fe_dip_desc& dip, uint16_t bank) {
    const int32_t count = clamp(dip.option_count, 0, fe_dip_max_options);
    int32_t current = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (dip.options[i].value == static_cast<uint64_t>(bank & dip.mask)) current = i;
    }
    return current;
}

// ---- Display ----

void fe_page_display(fe_app_state& app) {
    fe_menu_header(app, "Display", nullptr);
    for (const setting_row& row : display_rows) setting(app, row);
    if (fe_menu_row(app, "Restore Defaults", nullptr, nullptr, "Reset display settings only.")) {
        restore_display_defaults(app);
    }
    fe_menu_footer(app);
    if (app.running) display_preview(app);
    leave_on_back(app);
}

// ---- Audio ----

void fe_page_audio(fe_app_state& app) {
    fe_menu_header(app, "Audio", nullptr);
    fe_settings& s = app.settings;
    setting(app, volume_row);
    setting(app, mute_row);

    int32_t count = SDL_GetNumAudioDevices(0);
    if (count < 0) count = 0;
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr && std::strcmp(name, s.device) == 0) current = i;
    }
    const char* shown_name = current >= 0 ? SDL_GetAudioDeviceName(current, 0) : "System default";
    int32_t delta = 0;
    if (fe_menu_row_enabled(app, "Output Device", shown_name, count > 0, &delta, "Changes take effect immediately.")) {
        delta = 1;
    }
    if (delta != 0) {
        const int32_t next = fe_audio_device_step(current, delta, count);
        const char* name = next >= 0 ? SDL_GetAudioDeviceName(next, 0) : nullptr;
        const size_t length = name != nullptr ? fe_utf8_cut(name, sizeof s.device - 1) : 0;
        if (length > 0) std::memcpy(s.device, name, length);
        s.device[length] = '\0';
        fe_audio_reopen(app);
    }
    setting(app, latency_row);

    char text[96];
    fe_audio_format_text(app, text, sizeof text);
    fe_menu_row_enabled(app, "Output Format", text, false, nullptr,
                        "The game's sound chip runs at its native rate and is resampled to the device.");
    std::snprintf(text, sizeof text, "%u underruns, %u drops", app.audio.underruns, app.audio.drops);
    fe_menu_row_enabled(app, "Diagnostics", text, false, nullptr,
                        "Counts since start. Non-zero values point to a timing problem; see the log.");
    fe_menu_row_enabled(app, "Music / Effects Volume", "Not exposed", false, nullptr,
                        "The board mixes music and effects on one chip, so separate levels are not available.");
    fe_menu_footer(app);
    leave_on_back(app);
}

// ---- Controls and hotkeys ----

void fe_page_controls(fe_app_state& app) {
    fe_menu_header(app, "Controls", "Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear");
    setting(app, combo_row);
    if (fe_menu_row(app, "Hotkeys", nullptr, nullptr, "Quick save/load, slots, screenshot, rewind, pause.")) {
        fe_menu_push(app, page_hotkeys);
    }
    if (fe_menu_row(app, "Player Controllers", nullptr, nullptr,
                    "Which connected controller drives Player 1 and Player 2.")) {
        fe_menu_push(app, page_players);
    }
    setting(app, deadzone_row);
    const fe_game_adapter& adapter = *app.adapter;
    const int32_t inputs = adapter.inputs != nullptr ? clamp(adapter.input_count, 0, fe_max_inputs) : 0;
    for (int32_t i = 0; i < inputs; ++i) {
        binding_row(app, adapter.inputs[i].label, i, 0,
                    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.");
    }
    if (fe_menu_row(app, "Restore Default Controls", nullptr, nullptr, nullptr)) {
        fe_confirm(app, confirm_default_controls, 0, "Restore all default keyboard and controller mappings?");
    }
    fe_menu_footer(app);
    leave_on_back(app);
}

void fe_page_hotkeys(fe_app_state& app) {
    fe_menu_header(app, "Hotkeys", "Enter: key   Right: alternate key   Y/Tab: controller   Del: clear");
    for (int32_t i = 0; i < fe_hotkey_count; ++i) {
        binding_row(app, fe_hotkeys[i].label, i, 1, fe_hotkeys[i].help);
    }
    fe_menu_footer(app);
    leave_on_back(app);
}

// ---- Player controllers ----

void fe_page_players(fe_app_state& app) {
    fe_menu_header(app, "Player Controllers", nullptr);
    fe_settings& s = app.settings;
    int32_t* const choices[4] = {&s.p1_controller, &s.p2_controller, &s.p3_controller, &s.p4_controller};
    const int32_t players = app.adapter->players <= 0 ? 2 : clamp(app.adapter->players, 1, 4);
    const int32_t open = clamp(app.controller_count, 0, fe_max_controllers);
    for (int32_t p = 0; p < players; ++p) {
        int32_t& choice = *choices[p];
        char label[32], value[160];
        std::snprintf(label, sizeof label, "Player %d", p + 1);
        if (choice == -1) {
            std::snprintf(value, sizeof value, "Automatic");
        } else if (choice >= 0 && choice < open && app.controllers[choice] != nullptr) {
            const char* name = SDL_GameControllerName(app.controllers[choice]);
            std::snprintf(value, sizeof value, "%d: %s", choice + 1, name != nullptr ? name : "?");
        } else {
            std::snprintf(value, sizeof value, "Controller %d (not connected)", choice + 1);
        }
        int32_t delta = 0;
        if (fe_menu_row(app, label, value, &delta, "Coin, service and test accept every controller.")) delta = 1;
        if (delta != 0) choice = clamp(choice + delta, -1, 7);
    }
    int32_t connected = 0;
    for (int32_t i = 0; i < open; ++i) {
        if (app.controllers[i] == nullptr) continue;
        char label[32];
        std::snprintf(label, sizeof label, "Connected %d", i + 1);
        const char* name = SDL_GameControllerName(app.controllers[i]);
        fe_menu_row_enabled(app, label, name != nullptr ? name : "?", false, nullptr, nullptr);
        ++connected;
    }
    if (connected == 0) {
        fe_menu_row_enabled(app, "No controllers connected", nullptr, false, nullptr,
                            "Plug one in at any time; it is detected automatically.");
    }
    fe_menu_footer(app);
    leave_on_back(app);
}

// ---- Gameplay (DIP switches) ----

void fe_page_gameplay(fe_app_state& app) {
    fe_menu_header(app, "Gameplay", "Cabinet DIP switches - applied when the game is next started or restarted");
    const fe_game_adapter& adapter = *app.adapter;
    const int32_t dips = adapter.dips != nullptr && adapter.dip_count > 0 ? adapter.dip_count : 0;
    uint16_t* banks = app.settings.dips;
    for (int32_t i = 0; i < dips; ++i) {
        const fe_dip_desc& dip = adapter.dips[i];
        if (dip.bank < 0 || dip.bank >= static_cast<int32_t>(fe_max_dip_banks)) continue;
        uint16_t& bank = banks[dip.bank];
        const int32_t count = clamp(dip.option_count, 0, fe_dip_max_options);
        const int32_t current = fe_dip_current_option(dip, bank);
        int32_t delta = 0;
        const char* value = count > 0 ? dip.options[current].label : "";
        if (fe_menu_row(app, dip.label, value, &delta, nullptr)) delta = 1;
        if (delta == 0 || count == 0) continue;
        const fe_dip_option& chosen = dip.options[wrap(current + delta, count)];
        bank = static_cast<uint16_t>((bank & ~dip.mask) | (chosen.value & dip.mask));
    }
    if (fe_menu_row(app, "Restore Defaults", nullptr, nullptr, nullptr)) {
        for (int32_t i = 0; i < dips; ++i) {
            const fe_dip_desc& dip = adapter.dips[i];
            if (dip.bank < 0 || dip.bank >= static_cast<int32_t>(fe_max_dip_banks)) continue;
            banks[dip.bank] = static_cast<uint16_t>((banks[dip.bank] & ~dip.mask) | (dip.default_value & dip.mask));
        }
    }
    if (app.running && fe_menu_row(app, "Restart Now to Apply", nullptr, nullptr, nullptr)) {
        fe_confirm(app, confirm_restart, 0,
                   "Restart the game with the new switch settings? Unsaved progress will be lost.");
    }
    fe_menu_footer(app);
    leave_on_back(app);
}
