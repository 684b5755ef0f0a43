// The settings pages: Display with its live preview, Audio, Controls, Player Controllers,
// Hotkeys and Gameplay. Most rows edit one number of the settings record in one of three
// ways: those rows are the settings table's, drawn and edited by one row function, and a page
// only says which it shows in which order; the rows that do more (the output device, the
// bindings, the controllers, the DIP switches) are written out.
#include "frontend/pages/fe_settings_pages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/base/fe_settings_table.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/devices/fe_input.h"
#include "frontend/ui/fe_menu.h"

namespace {

// Each page here runs whole on every pass: header, rows, footer, then the test for Back. A table
// row goes through fe_page_setting, which formats the value, draws the row and applies the step
// the row reports; the written-out rows follow the same pattern with their own value and step.
// Edits go straight into app.settings or app.bindings, and leave_on_back saves and pops the page.
// A new binding is not read here: start_capture records which one is meant in app.capture and
// pushes the capture page.
uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

// A percentage of ui_unit, rounded down: 48 gives 48 pixels at unit 100 and 21 at unit 45.
int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
// The remainder of a negative number is negative in C++, hence the second step: -1 among 4 gives
// -1, then 3. count must not be zero.
int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

// The Display page's rows in the order it shows them.
int32_t fe_settings::*const display_page[] = {
    &fe_settings::fullscreen, &fe_settings::window_scale,  &fe_settings::scale_mode, &fe_settings::aspect_mode,
    &fe_settings::filter,     &fe_settings::vsync,         &fe_settings::pacing,     &fe_settings::rotation,
    &fe_settings::scanlines,  &fe_settings::mask,          &fe_settings::mask_strength, &fe_settings::brightness,
    &fe_settings::gamma,      &fe_settings::border,        &fe_settings::accent,
};

void value_text(const fe_app_state& app, const fe_setting_row& row, int32_t value, char* out, size_t size) {
    switch (row.shown) {
    case fe_setting_shown::names: {
        const int32_t count = row.high - row.low + 1;
        // The index stays within the names even for a stored value out of range. A toggle takes
        // any nonzero value as its second name; other rows count from row.low and wrap, so with a
        // range of 0 to 3 the value 5 shows name 1.
        std::snprintf(out, size, "%s",
                      row.names[row.edit == fe_setting_edit::toggle ? (value != 0) : wrap(value - row.low, count)]);
        break;
    }
    case fe_setting_shown::number: std::snprintf(out, size, row.format, value); break;
    case fe_setting_shown::window_scale:
        // The setting keeps what was asked for and only the text tells of the limit: 5 chosen with
        // 3 fitted reads "5x (capped to 3x)". A fitted scale of zero adds no note.
        if (app.window_scale_fitted > 0 && app.window_scale_fitted < value) {
            std::snprintf(out, size, "%dx (capped to %dx)", value, app.window_scale_fitted);
        } else {
            std::snprintf(out, size, row.format, value);
        }
        break;
    case fe_setting_shown::window_mode:
        std::snprintf(out, size, "%s%s", row.names[value != 0],
                      value != 0 && app.window_covering ? " (borderless window)" : "");
        break;
    // 125 reads "1.25".
    case fe_setting_shown::hundredths: std::snprintf(out, size, "%.2f", value / 100.0); break;
    case fe_setting_shown::rotation:
        // The mask keeps the index to the four rotations, so 5 reads as 1. The note marks the one
        // the game's adapter gives.
        std::snprintf(out, size, "%s%s", row.names[value & 3],
                      (value & 3) == (app.adapter->rotation & 3) ? " (original)" : "");
        break;
    }
}

void setting(fe_app_state& app, int32_t fe_settings::*field) { fe_page_setting(app, field); }

// Called at the end of a page, when its rows have applied this pass's input, so the save includes
// a change made in the same pass as Back.
void leave_on_back(fe_app_state& app) {
    if (!app.menu_input.back) return;
    fe_app_settings_save(app);
    fe_menu_pop(app);
}

// The running game to the right of the list, drawn exactly as in play. In a narrow window
// the list keeps its least width and takes more than its share, so the preview starts clear
// of the list and its scroll bar, and is left out where that leaves it too little room.
void display_preview(fe_app_state& app) {
    SDL_Renderer* r = app.renderer;
    if (r == nullptr || app.game_texture == nullptr) return;
    const int32_t W = app.ui_width, H = app.ui_height;
    const int32_t list_right = app.layout.list_left + app.layout.list_width + pct(app, 40);
    // At unit 100 and a width of 1280 the list ends at 588, so list_right is 628; 52% of the width
    // is 665 and wins, which leaves the preview 567 pixels wide.
    const int32_t x = W * 52 / 100 > list_right ? W * 52 / 100 : list_right, y = pct(app, 150);
    const int32_t w = W - x - pct(app, 48), h = H - (pct(app, 150) + pct(app, 120));
    // The room must be wider than 200% of the unit; a width exactly equal to it is too little.
    if (!(pct(app, 200) < w) || h <= 0) return;
    // The game is held while the menu is open; the last picture goes through the new table
    // so brightness and gamma show as they are set.
    if (app.picture_effects.lut_dirty) fe_app_upload_picture(app);
    const SDL_Rect viewport{x, y, w, h};
    // Within the viewport drawing starts at its own top left corner, so the picture needs only a
    // width and a height. The null viewport afterwards gives later drawing the whole output again.
    SDL_RenderSetViewport(r, &viewport);
    fe_app_draw_picture(app, w, h, 0);
    SDL_RenderSetViewport(r, nullptr);
}

// ---- Bindings ----

void key_name(int32_t key, char* out, size_t size) {
    // -1 marks an unbound key. A code for which SDL has no name shows as "?".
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

// index counts within its own group, inputs or hotkeys, and hotkey says which. field is 0 for the
// key, 1 for the alternate key and 2 for the controller code. The page below still finishes its
// pass after the push, since its rows go by layout.page, which its header has set.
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
    // Both groups share one array: the inputs come first and the hotkeys start at fe_max_inputs.
    fe_binding& binding = app.bindings[hotkey ? fe_max_inputs + index : index];
    char text[200];
    binding_text(binding, text, sizeof text);
    int32_t delta = 0;
    // Read before the row is drawn, because drawing advances the index. The cursor is compared
    // afterwards, since the pointer may move it onto this row during the call.
    const int32_t row = app.layout.row_index;
    const bool activated = fe_menu_row(app, label, text, &delta, help);
    const bool selected = app.menu.cursor[app.layout.page] == row;
    // One press does one thing: Enter goes before Right, and both before the action keys. Left
    // reports -1 and is ignored.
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

bool fe_page_setting(fe_app_state& app, int32_t fe_settings::*field, const char* help) {
    const fe_setting_row* found = fe_setting_row_of(field);
    // A field without a table entry draws no row and takes no row number.
    if (found == nullptr) return false;
    const fe_setting_row& row = *found;
    // A reference, so the edit below lands directly in the settings record. The text is made
    // before the input is known and shows an edit from the next pass on.
    int32_t& value = app.settings.*row.field;
    char text[64];
    value_text(app, row, value, text, sizeof text);
    bool enabled = true;
    // A row depends on at most one other setting. When that rules it out the row is drawn grey and
    // can still be selected for its help, but it reports neither activation nor a step.
    if (row.enabled == fe_setting_enabled::windowed) enabled = app.settings.fullscreen == 0;
    if (row.enabled == fe_setting_enabled::masked) enabled = app.settings.mask != 0;
    if (row.enabled == fe_setting_enabled::rewinding) enabled = app.settings.rewind != 0;
    int32_t delta = 0;
    const bool activated =
        fe_menu_row_enabled(app, row.label, text, enabled, &delta, help != nullptr ? help : row.help);
    if (!activated && delta == 0) return false;
    // Enter counts as a step of +1, the same as Right. The value is stored before the redo is
    // called.
    value = fe_setting_edited(row, value, activated ? 1 : delta);
    fe_redo_for_settings(app, row.redo);
    return true;
}

// A game rate of 32000.4 with a device at 48000 reads "32000 Hz -> 48000 Hz".
void fe_audio_format_text(const fe_app_state& app, char* out, size_t size) {
    const int game_rate = static_cast<int>(std::lround(app.adapter->sample_rate));
    // Without a device there is no rate to name; "0 Hz" would read as a broken one.
    if (app.audio.device != 0 && app.audio.spec.freq > 0) {
        std::snprintf(out, size, "%d Hz -> %d Hz", game_rate, app.audio.spec.freq);
    } else {
        std::snprintf(out, size, "%d Hz -> no output device", game_rate);
    }
}

// With 3 devices: -1 stepped down gives 2, 2 stepped up gives -1, and -1 stepped up gives 0. With
// no devices both directions stay at -1.
int32_t fe_audio_device_step(int32_t current, int32_t delta, int32_t count) {
    const int32_t next = current + delta;
    if (next < -1) return count - 1;
    if (next >= count || next == -1) return -1;
    return next;
}

// Option values are compared in place, without shifting: bank 0x2B under mask 0x0C gives 0x08, so
// the option must hold 0x08. A switch without options also returns 0, so a caller must check the
// count before it uses the result as an index.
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
    for (int32_t fe_settings::*field : display_page) setting(app, field);
    if (fe_menu_row(app, "Restore Defaults", nullptr, nullptr, "Reset display settings only.")) {
        // This changes the settings in memory; the file is written when the page is left with
        // Back.
        fe_restore_setting_group(app, fe_setting_group::display);
        fe_toast(app, "Display settings restored");
    }
    fe_menu_footer(app);
    // Drawn after the rows have applied this pass's edits, and only with a game running.
    if (app.running) display_preview(app);
    leave_on_back(app);
}

// ---- Audio ----

void fe_page_audio(fe_app_state& app) {
    fe_menu_header(app, "Audio", nullptr);
    fe_settings& s = app.settings;
    setting(app, &fe_settings::volume);
    setting(app, &fe_settings::mute);

    int32_t count = SDL_GetNumAudioDevices(0);
    // SDL reports -1 when it cannot list the devices. That counts as none, which greys the row and
    // keeps the stored name.
    if (count < 0) count = 0;
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        // The device is stored by name and looked up again on each pass, because its index can
        // change as devices come and go. If the name is not in the list, the row shows the system
        // default and the stored name stays until a step is made.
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
        // The default has no name, so its length is 0 and s.device becomes empty. A long name is
        // cut between characters to leave room for the terminator.
        const size_t length = name != nullptr ? fe_utf8_cut(name, sizeof s.device - 1) : 0;
        if (length > 0) std::memcpy(s.device, name, length);
        s.device[length] = '\0';
        // Reopened only after the new name is in the settings.
        fe_audio_reopen(app);
    }
    setting(app, &fe_settings::latency_ms);

    char text[96];
    fe_audio_format_text(app, text, sizeof text);
    // This row and the two below only inform: they are disabled and take no step.
    fe_menu_row_enabled(app, "Output Format", text, false, nullptr,
                        "The game's sound chip runs at its native rate and is resampled to the device.");
    // The buffer can be used again, since the row above has already drawn its text.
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
    setting(app, &fe_settings::menu_combo);
    if (fe_menu_row(app, "Hotkeys", nullptr, nullptr, "Quick save/load, slots, screenshot, rewind, pause.")) {
        fe_menu_push(app, page_hotkeys);
    }
    if (fe_menu_row(app, "Player Controllers", nullptr, nullptr,
                    "Which connected controller drives Player 1 and Player 2.")) {
        fe_menu_push(app, page_players);
    }
    setting(app, &fe_settings::deadzone);
    const fe_game_adapter& adapter = *app.adapter;
    // The limit matters beyond the array's size: an input at fe_max_inputs or above would land on
    // the entries of the hotkeys.
    const int32_t inputs = adapter.inputs != nullptr ? clamp(adapter.input_count, 0, fe_max_inputs) : 0;
    for (int32_t i = 0; i < inputs; ++i) {
        binding_row(app, adapter.inputs[i].label, i, 0,
                    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.");
    }
    if (fe_menu_row(app, "Restore Default Controls", nullptr, nullptr, nullptr)) {
        // Only asks; the mappings stay as they are until the dialog is answered with Yes.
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

namespace {

// Each player's controller setting.
int32_t fe_settings::*const player_choices[4] = {&fe_settings::p1_controller, &fe_settings::p2_controller,
                                                 &fe_settings::p3_controller, &fe_settings::p4_controller};

}  // namespace

void fe_player_controller_text(const fe_app_state& app, int32_t player, char* out, size_t size) {
    // A player outside 0 to 3 has no setting and is treated as automatic.
    const int32_t choice = player >= 0 && player < 4 ? app.settings.*player_choices[player] : -1;
    // A controller that left keeps its place, and the player reading it waits for it there.
    const int32_t place = fe_player_place(app.settings, player + 1);
    const int32_t open = clamp(app.controller_count, 0, fe_max_controllers);
    // A place counts as filled only when it is within the open controllers and holds a handle.
    const bool there = place >= 0 && place < open && app.controllers[place] != nullptr;
    const char* name = there ? SDL_GameControllerName(app.controllers[place]) : nullptr;
    if (name == nullptr) name = "?";
    // Places count from 0 and are shown from 1. Automatic with a controller called Pad at place 0
    // reads "Automatic (1: Pad)"; a choice of 2 with nothing there reads "Controller 3 (not
    // connected)".
    if (choice == -1 && there) {
        std::snprintf(out, size, "Automatic (%d: %s)", place + 1, name);
    } else if (choice == -1) {
        std::snprintf(out, size, "Automatic (%d: not connected)", place + 1);
    } else if (there) {
        std::snprintf(out, size, "%d: %s", choice + 1, name);
    } else {
        std::snprintf(out, size, "Controller %d (not connected)", choice + 1);
    }
}

void fe_page_players(fe_app_state& app) {
    fe_menu_header(app, "Player Controllers", nullptr);
    fe_settings& s = app.settings;
    // An adapter that gives no player count gets two rows. Four is the most, as player_choices has
    // four entries.
    const int32_t players = app.adapter->players <= 0 ? 2 : clamp(app.adapter->players, 1, 4);
    const int32_t open = clamp(app.controller_count, 0, fe_max_controllers);
    for (int32_t p = 0; p < players; ++p) {
        int32_t& choice = s.*player_choices[p];
        char label[32], value[160];
        std::snprintf(label, sizeof label, "Player %d", p + 1);
        fe_player_controller_text(app, p, value, sizeof value);
        int32_t delta = 0;
        if (fe_menu_row(app, label, value, &delta, "Coin, service and test accept every controller.")) delta = 1;
        // The table row is used without a null check, so each field in player_choices must have an
        // entry in the settings table.
        if (delta != 0) choice = fe_setting_edited(*fe_setting_row_of(player_choices[p]), choice, delta);
    }
    int32_t connected = 0;
    for (int32_t i = 0; i < open; ++i) {
        // An empty place is skipped but keeps its number: with place 0 empty the first row reads
        // "Connected 2", matching the numbers in the player rows above.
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
        // A switch whose bank is out of range gets no row. The restore loop below makes the same
        // test, so neither indexes past the banks.
        if (dip.bank < 0 || dip.bank >= static_cast<int32_t>(fe_max_dip_banks)) continue;
        uint16_t& bank = banks[dip.bank];
        const int32_t count = clamp(dip.option_count, 0, fe_dip_max_options);
        const int32_t current = fe_dip_current_option(dip, bank);
        int32_t delta = 0;
        // Without options the current index 0 points at nothing, so the row shows an empty value
        // and the step is ignored below.
        const char* value = count > 0 ? dip.options[current].label : "";
        if (fe_menu_row(app, dip.label, value, &delta, nullptr)) delta = 1;
        if (delta == 0 || count == 0) continue;
        // Steps wrap in both directions: of 4 options, one step up from 3 gives 0 and one down
        // from 0 gives 3.
        const fe_dip_option& chosen = dip.options[wrap(current + delta, count)];
        // Only the bits under the mask change, as several switches can share a bank. With bank
        // 0x2B, mask 0x0C and value 0x04 the rest is 0x23 and the result 0x27.
        bank = static_cast<uint16_t>((bank & ~dip.mask) | (chosen.value & dip.mask));
    }
    if (fe_menu_row(app, "Restore Defaults", nullptr, nullptr, nullptr)) {
        for (int32_t i = 0; i < dips; ++i) {
            const fe_dip_desc& dip = adapter.dips[i];
            if (dip.bank < 0 || dip.bank >= static_cast<int32_t>(fe_max_dip_banks)) continue;
            // Bits of the bank that belong to no listed switch keep their value.
            banks[dip.bank] = static_cast<uint16_t>((banks[dip.bank] & ~dip.mask) | (dip.default_value & dip.mask));
        }
    }
    // The row is there only while a game runs, and is therefore the last one.
    if (app.running && fe_menu_row(app, "Restart Now to Apply", nullptr, nullptr, nullptr)) {
        fe_confirm(app, confirm_restart, 0,
                   "Restart the game with the new switch settings? Unsaved progress will be lost.");
    }
    fe_menu_footer(app);
    leave_on_back(app);
}
