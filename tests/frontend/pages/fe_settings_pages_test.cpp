// The settings pages over the stand-in game: how each kind of row edits its value and where
// it stops, what Back writes, the output-device cycle, the bindings and their capture, the
// controller choices, the DIP switches and the Display page's live preview.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/fe_main.h"
#include "frontend/game/fe_devices_app.h"
#include "pages_fixture.h"

namespace {

using pages_test::pages;

// Rows of the pages as they are drawn.
enum display_row : int32_t {
    // The numbers are row positions counted from 0, up to 15 for row_display_defaults. A row added
    // to the page has to be added here at the same place, or the presses after it land one row
    // off.
    row_mode, row_window_size, row_scaling, row_aspect, row_filtering, row_vsync, row_pacing, row_rotation,
    row_scanlines, row_mask, row_mask_strength, row_brightness, row_gamma, row_background, row_accent,
    row_display_defaults,
};
enum audio_row : int32_t { row_volume, row_mute, row_device, row_latency, row_format };
// Input bindings follow the four fixed rows, so binding i is on row row_first_input + i: binding 1
// is on row 5.
enum controls_row : int32_t { row_combo, row_hotkeys, row_players, row_deadzone, row_first_input };

// Rows with a range stop at their ends, and rows with a list of choices wrap: gamma stays at 200
// on right, while rotation goes from 3 to 0 and, on left, from 0 to 3. Accept steps the same way
// as right, so brightness goes from 100 to 105 with it.
TEST_F(pages, EachKindOfRowEditsItsValueAndStopsOrWrapsAtItsEnds) {
    const auto accept = &fe_menu_input::accept;
    const auto left = &fe_menu_input::left;
    const auto right = &fe_menu_input::right;
    const struct {
        int32_t page;
        int32_t row;
        // A pointer to a member lets one loop set and read a different setting in each case.
        int32_t fe_settings::*field;
        int32_t before;
        int32_t fe_menu_input::*press;
        int32_t after;
    } cases[] = {
        {page_display, row_gamma, &fe_settings::gamma, 200, right, 200},
        {page_display, row_gamma, &fe_settings::gamma, 200, accept, 200},
        {page_display, row_gamma, &fe_settings::gamma, 50, left, 50},
        {page_display, row_gamma, &fe_settings::gamma, 195, right, 200},
        {page_display, row_brightness, &fe_settings::brightness, 150, right, 150},
        {page_display, row_brightness, &fe_settings::brightness, 50, left, 50},
        {page_display, row_brightness, &fe_settings::brightness, 100, accept, 105},
        {page_display, row_scanlines, &fe_settings::scanlines, 100, right, 100},
        {page_display, row_scanlines, &fe_settings::scanlines, 0, accept, 10},
        {page_display, row_window_size, &fe_settings::window_scale, 8, right, 8},
        {page_display, row_window_size, &fe_settings::window_scale, 1, left, 1},
        {page_display, row_rotation, &fe_settings::rotation, 3, right, 0},
        {page_display, row_rotation, &fe_settings::rotation, 3, accept, 0},
        {page_display, row_rotation, &fe_settings::rotation, 0, left, 3},
        {page_display, row_mask, &fe_settings::mask, 3, accept, 0},
        {page_display, row_background, &fe_settings::border, 0, left, 2},
        {page_display, row_accent, &fe_settings::accent, 6, right, 0},
        {page_display, row_scaling, &fe_settings::scale_mode, 0, left, 1},
        {page_display, row_scaling, &fe_settings::scale_mode, 1, right, 0},
        {page_display, row_pacing, &fe_settings::pacing, 0, accept, 1},
        {page_audio, row_volume, &fe_settings::volume, 100, accept, 100},
        {page_audio, row_volume, &fe_settings::volume, 0, left, 0},
        {page_audio, row_mute, &fe_settings::mute, 0, right, 1},
        {page_audio, row_latency, &fe_settings::latency_ms, 248, right, 250},
        {page_audio, row_latency, &fe_settings::latency_ms, 16, left, 16},
        {page_controls, row_combo, &fe_settings::menu_combo, 3, right, 0},
        {page_controls, row_deadzone, &fe_settings::deadzone, 90, right, 90},
        {page_controls, row_deadzone, &fe_settings::deadzone, 5, left, 5},
        {page_controls, row_deadzone, &fe_settings::deadzone, 30, accept, 35},
        {page_players, 0, &fe_settings::p1_controller, -1, left, -1},
        {page_players, 1, &fe_settings::p2_controller, 7, right, 7},
        {page_players, 1, &fe_settings::p2_controller, -1, accept, 0},
    };
    for (const auto& c : cases) {
        open(c.page);
        // Written straight into the settings after the page is open, so the press starts from
        // exactly this value whatever an earlier case left behind.
        app().settings.*c.field = c.before;
        on_row(c.row, key(c.press));
        EXPECT_EQ(app().settings.*c.field, c.after) << "page " << c.page << " row " << c.row << " from " << c.before;
        // Accept opens another page on some rows; here it must only edit the value.
        EXPECT_EQ(top(), c.page);
    }
}

// Whether a row is disabled depends on another setting: the window size needs fullscreen off, and
// the mask strength needs a mask other than 0.
TEST_F(pages, DisabledRowsKeepTheirValue) {
    open(page_display);
    app().settings.fullscreen = 1;
    app().settings.window_scale = 3;
    on_row(row_window_size, key(&fe_menu_input::right));
    EXPECT_EQ(app().settings.window_scale, 3);  // only a window has a size
    app().settings.mask = 0;
    app().settings.mask_strength = 30;
    on_row(row_mask_strength, key(&fe_menu_input::accept));
    EXPECT_EQ(app().settings.mask_strength, 30);
    // The same press on the same row now goes from 30 to 40, which shows that the mask setting
    // alone held the value before.
    app().settings.mask = 2;
    on_row(row_mask_strength, key(&fe_menu_input::accept));
    EXPECT_EQ(app().settings.mask_strength, 40);
}

TEST_F(pages, BrightnessAndGammaMarkThePictureTableForRebuilding) {
    open(page_display);
    for (int32_t row : {row_brightness, row_gamma}) {
        // Cleared before each row, since the mark left by the brightness press would otherwise
        // hide a gamma row that sets none.
        app().picture_effects.lut_dirty = 0;
        on_row(row, key(&fe_menu_input::left));
        EXPECT_EQ(app().picture_effects.lut_dirty, 1) << row;
    }
}

// Volume and deadzone belong to other pages. The accent has its row on this page and still keeps
// its value, so being shown here does not mean being restored here.
TEST_F(pages, DisplayDefaultsRestoreTheDisplayValuesOnly) {
    open(page_display);
    // A reference to the live settings, so the checks after the press read what the restore wrote.
    fe_settings& s = app().settings;
    s.gamma = 180;
    s.rotation = 1;  // the adapter's own is 3
    s.mask = 2;
    s.window_scale = 6;
    s.volume = 33;
    s.accent = 2;
    s.deadzone = 55;
    app().picture_effects.lut_dirty = 0;
    on_row(row_display_defaults, key(&fe_menu_input::accept));
    EXPECT_EQ(s.gamma, 100);
    EXPECT_EQ(s.rotation, 3);
    EXPECT_EQ(s.mask, 0);
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.volume, 33);
    EXPECT_EQ(s.accent, 2);
    EXPECT_EQ(s.deadzone, 55);
    EXPECT_EQ(app().picture_effects.lut_dirty, 1);
    EXPECT_STREQ(app().toast.text, "Display settings restored");
}

// Every row away from its default, then one page's restore: the keys that page owns are back
// and every other row keeps its value.
TEST_F(pages, EachRestoreOfDefaultsPutsBackItsOwnRowsAndNoOthers) {
    const struct {
        bool display;  // else the Controls page's
        // The settings the restore has to put back, by the key in their fe_setting_row. A setting
        // missing from this list is expected to stay as it was, so a new one that a page restores
        // must be added here.
        std::vector<std::string> keys;
    } cases[] = {
        {true,
         {"fullscreen", "window_scale", "scale_mode", "aspect_mode", "filter", "vsync", "pacing", "scanlines", "mask",
          "mask_strength", "brightness", "gamma", "border", "rotation"}},
        {false, {"deadzone", "menu_combo"}},
    };
    for (const auto& c : cases) {
        fe_settings& s = app().settings;
        fe_settings_defaults(&s, app().adapter, app().suite != nullptr);
        // A copy and not a reference, because the loop below changes every listed field of the
        // live settings.
        const fe_settings defaults = s;
        for (const fe_setting_row& row : fe_setting_rows()) {
            // Picks an end of the range that differs from the default. In a range of 0 to 3, a
            // default of 0 becomes 3 and any other default becomes 0.
            s.*row.field = defaults.*row.field == row.low ? row.high : row.low;
        }
        const fe_settings moved = s;
        if (c.display) {
            open(page_display);
            on_row(row_display_defaults, key(&fe_menu_input::accept));
        } else {
            // Called directly, because the row on the Controls page asks for confirmation first;
            // another test goes through that dialog.
            fe_default_controls(app());
        }
        for (const fe_setting_row& row : fe_setting_rows()) {
            const bool owned = std::find(c.keys.begin(), c.keys.end(), row.key) != c.keys.end();
            // Compares each row both ways: an owned one must be back at its default, and any other
            // must still hold the value it was moved to.
            EXPECT_EQ(s.*row.field, owned ? defaults.*row.field : moved.*row.field)
                << row.key << (c.display ? " after Display" : " after Controls");
        }
    }
}

// Each case makes one edit from the defaults and looks for its line in the file: gamma 100 plus
// one step of 5 gives 105, and a deadzone of 30 less one step gives 25.
TEST_F(pages, BackWritesTheChangeToSettingsIniAndLeavesThePage) {
    const struct {
        int32_t page;
        int32_t row;
        int32_t fe_menu_input::*press;
        // The amount that goes with the press. For the action input, 2 clears a binding where 1
        // starts a capture, which is why the pause line reads -1 three times.
        int32_t value;
        const char* line;
    } cases[] = {
        {page_display, row_gamma, &fe_menu_input::right, 1, "gamma = 105\n"},
        {page_audio, row_volume, &fe_menu_input::accept, 1, "volume = 85\n"},
        {page_controls, row_deadzone, &fe_menu_input::left, 1, "deadzone = 25\n"},
        {page_players, 0, &fe_menu_input::right, 1, "p1_controller = 1\n"},
        {page_hotkeys, hotkey_pause, &fe_menu_input::action, 2, "pause = -1,-1,-1\n"},
        {page_gameplay, 0, &fe_menu_input::accept, 1, "dsw1 = 0xFFFE\n"},
    };
    for (const auto& c : cases) {
        // Puts the main menu underneath, so that Back has a page to return to.
        fe_open_menu(app(), page_main);
        fe_menu_push(app(), c.page);
        frame();
        on_row(c.row, key(c.press, c.value));
        frame(key(&fe_menu_input::back));
        EXPECT_EQ(top(), page_main) << c.line;
        // The newline in the searched text ends the value, so "gamma = 105" cannot match a longer
        // number.
        EXPECT_NE(data_.read("settings.ini").find(c.line), std::string::npos) << c.line;
    }
}

// ---- Output device ----

TEST(AudioDeviceCycle, StepsWrapThroughTheSystemDefault) {
    // Index -1 is the system default and takes a place in the cycle, so three devices make four
    // places: -1, 0, 1, 2 and back to -1. With a single device both directions lead from -1 to 0
    // and from 0 to -1.
    const struct {
        int32_t current, delta, count, next;
    } cases[] = {
        {-1, 1, 3, 0},  {0, 1, 3, 1},   {2, 1, 3, -1},  {-1, -1, 3, 2}, {0, -1, 3, -1},
        {2, -1, 3, 1},  {-1, 1, 1, 0},  {0, 1, 1, -1},  {-1, -1, 1, 0}, {0, -1, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fe_audio_device_step(c.current, c.delta, c.count), c.next)
            << c.current << " " << c.delta << " of " << c.count;
    }
}

// Starts SDL's audio for the tests that open a device. The plain pages fixture leaves it off, and
// the test of the disabled device row relies on that.
class audio_pages : public pages {
protected:
    void SetUp() override {
        pages::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The device has to be closed while the audio subsystem still runs, and before the base
        // class takes the app down.
        fe_app_audio_close(app());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        pages::TearDown();
    }
};

TEST_F(audio_pages, TheOutputDeviceCyclesThroughTheSystemDefaultAndReopensTheDevice) {
    // The dummy driver lists one output device.
    ASSERT_EQ(SDL_GetNumAudioDevices(0), 1);
    // Copied, because SDL keeps the returned name valid only until the devices are counted again,
    // which the page may do on a press.
    const std::string only = SDL_GetAudioDeviceName(0, 0);
    open(page_audio);
    app().settings.device[0] = '\0';
    // With one device the cycle has two places, so the four presses alternate between the device
    // and the default in either direction.
    on_row(row_device, key(&fe_menu_input::right));
    EXPECT_EQ(std::string(app().settings.device), only);
    EXPECT_NE(app().audio.device, 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(app().audio.device), SDL_AUDIO_PAUSED);  // the menu is open
    on_row(row_device, key(&fe_menu_input::accept));
    EXPECT_STREQ(app().settings.device, "");
    on_row(row_device, key(&fe_menu_input::left));
    EXPECT_EQ(std::string(app().settings.device), only);
    on_row(row_device, key(&fe_menu_input::left));
    EXPECT_STREQ(app().settings.device, "");
    // A remembered device the system no longer lists counts as the default.
    std::snprintf(app().settings.device, sizeof app().settings.device, "unplugged headset");
    // An unknown name starts from index -1, so one step right gives index 0, the listed device.
    on_row(row_device, key(&fe_menu_input::right));
    EXPECT_EQ(std::string(app().settings.device), only);
}

TEST_F(pages, WithoutAnAudioSystemTheDeviceRowIsDisabled) {
    open(page_audio);
    std::snprintf(app().settings.device, sizeof app().settings.device, "kept");
    on_row(row_device, key(&fe_menu_input::right));
    // The press must not overwrite the stored name, so a remembered device survives a run without
    // audio.
    EXPECT_STREQ(app().settings.device, "kept");
    EXPECT_EQ(rows(), 7);
}

// ---- Bindings ----

TEST_F(pages, BindingRowsStartTheCaptureOfTheirFieldOrClearAllThree) {
    // Inputs and hotkeys share one bindings array: input i is at i, and hotkey i at fe_max_inputs
    // + i. The capture state keeps the plain index together with a hotkey flag, so both are
    // checked.
    const int32_t first_hotkey_place = fe_max_inputs;
    const struct {
        int32_t page;
        int32_t row;
        int32_t fe_menu_input::*press;
        int32_t value;
        int32_t index;
        int32_t hotkey;
        int32_t field;  // -1: the binding is cleared, no capture
    } cases[] = {
        {page_controls, row_first_input + 2, &fe_menu_input::accept, 1, 2, 0, 0},
        {page_controls, row_first_input + 2, &fe_menu_input::right, 1, 2, 0, 1},
        {page_controls, row_first_input + 2, &fe_menu_input::action, 1, 2, 0, 2},
        {page_controls, row_first_input + 19, &fe_menu_input::action, 2, 19, 0, -1},
        {page_hotkeys, hotkey_rewind, &fe_menu_input::accept, 1, hotkey_rewind, 1, 0},
        {page_hotkeys, hotkey_reset, &fe_menu_input::right, 1, hotkey_reset, 1, 1},
        {page_hotkeys, hotkey_pause, &fe_menu_input::action, 1, hotkey_pause, 1, 2},
        {page_hotkeys, hotkey_pause, &fe_menu_input::action, 2, hotkey_pause, 1, -1},
    };
    for (const auto& c : cases) {
        open(c.page);
        // Three values that differ from -1, so a cleared binding and an untouched one can be told
        // apart.
        app().bindings[c.hotkey ? first_hotkey_place + c.index : c.index] = {SDL_SCANCODE_A, SDL_SCANCODE_B, 3};
        // Emptied before each case, so the index and field of the previous capture cannot satisfy
        // the checks.
        app().capture = fe_capture_state{};
        shell_test::clock_ticks += 1000;
        // The press chooses the field: accept takes 0, the key; right takes 1, the alternate key;
        // action with 1 takes 2, the controller code. Action with 2 clears all three at once.
        on_row(c.row, key(c.press, c.value));
        const fe_binding& binding = app().bindings[c.hotkey ? first_hotkey_place + c.index : c.index];
        if (c.field < 0) {
            EXPECT_EQ(top(), c.page);
            EXPECT_EQ(binding.key, -1);
            EXPECT_EQ(binding.alt_key, -1);
            EXPECT_EQ(binding.pad_code, -1);
            continue;
        }
        EXPECT_EQ(top(), page_capture) << c.row;
        EXPECT_EQ(app().capture.index, c.index);
        EXPECT_EQ(app().capture.hotkey, c.hotkey);
        EXPECT_EQ(app().capture.field, c.field);
        // The clock moved by 1000 before the press, so this time cannot come from an earlier case.
        EXPECT_EQ(app().capture.started_at, shell_test::clock_ticks);
        EXPECT_EQ(binding.key, SDL_SCANCODE_A);  // nothing changes before the capture completes
    }
}

// Right on a binding row starts the capture of the alternate key, but left has no counterpart
// there. A row that opens a page answers to accept and ignores right.
TEST_F(pages, LeftOnABindingAndRightOnARowWithoutAValueDoNothing) {
    open(page_controls);
    const fe_binding before = app().bindings[0];
    on_row(row_first_input, key(&fe_menu_input::left));
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[0].key, before.key);
    on_row(row_hotkeys, key(&fe_menu_input::right));
    EXPECT_EQ(top(), page_controls);
    on_row(row_hotkeys, key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_hotkeys);
}

TEST_F(pages, ACapturedKeyLandsInTheFieldTheRowAskedFor) {
    // SDL_PushEvent needs the event queue, which this test has to start itself.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Empties the queue, so that the capture does not take a leftover event for the pressed key.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    open(page_controls);
    on_row(row_first_input + 1, key(&fe_menu_input::right));  // P1 Down, alternate key
    ASSERT_EQ(top(), page_capture);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_U;  // a key no other binding uses
    SDL_PushEvent(&event);
    // One turn of the real main loop takes the event from the queue and completes the capture,
    // unlike the other tests, which hand the menu its input directly.
    fe_loop_iteration(app());
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[1].alt_key, SDL_SCANCODE_U);
    EXPECT_EQ(app().bindings[1].key, fake::version(0).inputs[1].key);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Each player's row names the controller the player reads now; one whose controller was
// unplugged says its place waits, and the controller plugged back shows there again.
TEST_F(pages, PlayerControllersShowWhoReadsWhichControllerAcrossAnUnplug) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const auto plug = [](const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // The first letter of the name serves as product id: 76 for "Left Pad" and 82 for "Right
        // Pad". The two differ, and a pad plugged in again has the id it had before.
        desc.product_id = static_cast<Uint16>(name[0]);
        desc.name = name;
        // Attaching returns a device index, which shifts as devices come and go. The instance id
        // stays with the device for as long as it is connected, so that is what the test keeps.
        return SDL_JoystickGetDeviceInstanceID(SDL_JoystickAttachVirtualEx(&desc));
    };
    // Detaching wants a device index, so the current one is looked up from the instance id.
    const auto unplug = [](SDL_JoystickID id) {
        for (int j = 0; j < SDL_NumJoysticks(); ++j)
            if (SDL_JoystickGetDeviceInstanceID(j) == id) SDL_JoystickDetachVirtual(j);
    };
    const auto text = [&](int32_t player) {
        char value[160];
        fe_player_controller_text(app(), player, value, sizeof value);
        return std::string(value);
    };
    const SDL_JoystickID left = plug("Left Pad");
    plug("Right Pad");
    fe_app_open_controllers(app());
    app().settings.p2_controller = -1;
    // The setting counts controllers from 0 and the text counts from 1. Player 1 has controller 0
    // set outright, so no "Automatic" stands in front.
    EXPECT_EQ(text(0), "1: Left Pad");
    EXPECT_EQ(text(1), "Automatic (2: Right Pad)");
    unplug(left);
    fe_app_follow_controllers(app());
    EXPECT_EQ(text(0), "Controller 1 (not connected)");
    // The second pad keeps its place when the first goes; it does not move up to fill the gap.
    EXPECT_EQ(text(1), "Automatic (2: Right Pad)");
    app().settings.p1_controller = -1;
    EXPECT_EQ(text(0), "Automatic (1: not connected)");
    plug("Left Pad");
    fe_app_follow_controllers(app());
    // The pad comes back as a new device with a new instance id and still takes its old place.
    EXPECT_EQ(text(0), "Automatic (1: Left Pad)");
    app().settings.p2_controller = 0;
    // Both players now name the same controller: one setting does not lock out the other.
    EXPECT_EQ(text(1), "1: Left Pad");
    // The app closes its controllers before the virtual devices are detached and the subsystem
    // ends.
    fe_app_close_controllers(app());
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(pages, ControlsOpenTheirSubPagesAndAskBeforeRestoringDefaults) {
    open(page_controls);
    EXPECT_EQ(rows(), row_first_input + 20 + 1);  // the stand-in game's 20 inputs
    on_row(row_players, key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_players);
    frame();
    EXPECT_EQ(rows(), 3);  // two players and "No controllers connected"
    frame(key(&fe_menu_input::back));
    ASSERT_EQ(top(), page_controls);
    // Wipes the first binding, so that its default key at the end can only come from the confirmed
    // restore.
    app().bindings[0] = {-1, -1, -1};
    // The 20 inputs take rows 4 to 23, so the restore is on row 24, the last of 25.
    on_row(row_first_input + 20, key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_confirm);
    EXPECT_EQ(app().dialog.action, confirm_default_controls);
    // Left moves from "No" to the confirming button; accept alone would decline.
    frame(key(&fe_menu_input::left));
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[0].key, fake::version(0).inputs[0].key);
}

// ---- DIP switches ----

const fe_dip_desc test_dips[] = {
    {"difficulty", "Difficulty", 0, 0x000C, 0x0004, 4, {{"Easy", 0x0}, {"Normal", 0x4}, {"Hard", 0x8}, {"Also normal", 0x4}}},
    {"lives", "Lives", 1, 0x0030, 0x0010, 3, {{"1", 0x00}, {"2", 0x10}, {"3", 0x20}}},
};

// Only the masked bits count. 0x0004 fits both "Normal" and "Also normal", and the later one, 3,
// is shown. 0xFFF8 masked with 0x000C gives 8, option 2. 0x000C fits none of the values, so option
// 0 is shown.
TEST(DipOptions, TheLastMatchingOptionIsShownAndOptionZeroWhenNoneMatches) {
    const struct {
        uint16_t bank;
        int32_t shown;
    } cases[] = {{0x0000, 0}, {0x0004, 3}, {0x0008, 2}, {0x000C, 0}, {0xFFF8, 2}, {0xFFF3, 0}};
    for (const auto& c : cases) EXPECT_EQ(fe_dip_current_option(test_dips[0], c.bank), c.shown) << c.bank;
}

class gameplay : public pages {
protected:
    void SetUp() override {
        pages::SetUp();
        app().adapter_copy.dips = test_dips;
        app().adapter_copy.dip_count = 2;
        app().adapter_copy.dip_banks = 2;
    }
};

TEST_F(gameplay, ChoosingAnOptionWritesOnlyItsBitsAndWraps) {
    open(page_gameplay);
    uint16_t* banks = app().settings.dips;
    banks[0] = 0xFF03;  // "Easy"
    banks[1] = 0x0020;  // "3"
    on_row(0, key(&fe_menu_input::left));
    // 0xFF03 has none of the bits in mask 0x000C, which is option 0. Left wraps to option 3 and
    // sets 0x4, giving 0xFF07 with the other bits as they were.
    EXPECT_EQ(banks[0], 0xFF03 | 0x4);  // to the last option, "Also normal"
    on_row(0, key(&fe_menu_input::accept));
    EXPECT_EQ(banks[0], 0xFF03);  // from the shown option 3, wrapping to "Easy"
    on_row(1, key(&fe_menu_input::right));
    EXPECT_EQ(banks[1], 0x0000);
    EXPECT_EQ(banks[0], 0xFF03);
    banks[0] = 0xFFFF;
    banks[1] = 0x00FF;
    on_row(2, key(&fe_menu_input::accept));  // "Restore Defaults"
    // Bank 0 loses the mask 0x000C and gets the default 0x0004: 0xFFFF becomes 0xFFF3 and then
    // 0xFFF7. Bank 1 goes the same way with 0x0030 and 0x0010: 0x00FF becomes 0x00CF and then
    // 0x00DF.
    EXPECT_EQ(banks[0], 0xFFF7);
    EXPECT_EQ(banks[1], 0x00DF);
}

TEST_F(gameplay, RestartNowShowsOnlyWhileAGameRunsAndAsksFirst) {
    open(page_gameplay);
    // Two switches and "Restore Defaults"; the restart row comes after them, so it is on row 3
    // once a game runs.
    EXPECT_EQ(rows(), 3);
    load_and_start();
    open(page_gameplay);
    EXPECT_EQ(rows(), 4);
    on_row(3, key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_confirm);
    EXPECT_EQ(app().dialog.action, confirm_restart);
}

// ---- Display preview ----

class preview : public pages {
protected:
    void SetUp() override {
        pages::SetUp();
        // A texture can be drawn only by the renderer that made it, so it has to come from the
        // canvas the pages draw on.
        app().game_texture = SDL_CreateTexture(canvas_.renderer(), SDL_PIXELFORMAT_ARGB8888,
                                               SDL_TEXTUREACCESS_STREAMING, fake::width, fake::height);
        ASSERT_NE(app().game_texture, nullptr) << SDL_GetError();
        // The app gets a bare pointer into the fixture's own buffer, which holds one full picture
        // and must not be resized while the app uses it.
        app().picture_display = display_.data();
        // The adapter's default is 3, a turned picture; the positions checked below start from an
        // upright one.
        app().settings.rotation = 0;
        app().settings.border = 0;
    }
    // The textures go before the base class ends, while their renderer still exists, and the
    // pointer is cleared so that nothing finds the destroyed one.
    void TearDown() override {
        fe_app_destroy_effect_textures(app());
        SDL_DestroyTexture(app().game_texture);
        app().game_texture = nullptr;
        pages::TearDown();
    }
    // A flat picture: every pixel the same grey.
    void show_grey(uint32_t level) {
        // The multiplication copies the level into all three colour bytes: 200 is 0xC8, which
        // gives 0xC8C8C8.
        for (uint32_t& p : picture_) p = level * 0x010101u;
        // Has the brightness and gamma table rebuilt, so the upload uses the settings as they are
        // now.
        app().picture_effects.lut_dirty = 1;
        fe_app_upload_picture(app());
    }
    std::vector<uint32_t> display_ = std::vector<uint32_t>(fake::width * fake::height);
};

TEST_F(preview, TheRunningGameShowsInTheBoxRightOfTheListAsInPlay) {
    // With a unit of 100 the box is x 665-1231, y 150-639: a 4:3 picture fitted into it is
    // 567 x 425 centred, so rows 182-606.
    load_and_start();
    show_grey(200);
    open(page_display);
    EXPECT_EQ(canvas_.rgb(948, 394), 0xC8C8C8u);
    // Columns 666 and 1230 lie just inside the box and 663 just outside. Row 170 is inside the box
    // but above the picture, which starts at 182.
    EXPECT_EQ(canvas_.rgb(666, 300), 0xC8C8C8u);
    EXPECT_EQ(canvas_.rgb(1230, 300), 0xC8C8C8u);
    EXPECT_NE(canvas_.rgb(663, 300), 0xC8C8C8u);
    EXPECT_NE(canvas_.rgb(948, 170), 0xC8C8C8u);

    // Brightness shows at once though the game is held.
    app().settings.brightness = 55;
    // One step from 55 to 50 halves the grey: 200 * 50 / 100 is 100, or 0x64 in each colour byte.
    on_row(row_brightness, key(&fe_menu_input::left));
    EXPECT_EQ(app().settings.brightness, 50);
    EXPECT_EQ(canvas_.rgb(948, 394), 0x646464u);

    // Scanlines darken every other line of the picture, as in play.
    app().settings.scanlines = 100;
    frame();
    int32_t changes = 0;
    for (int32_t y = 380; y < 400; ++y) {
        EXPECT_LE(canvas_.rgb(948, y) & 0xFF, 0x64u) << y;
        changes += canvas_.rgb(948, y) != canvas_.rgb(948, y + 1);
    }
    // Strict alternation would give 20 changes over these 20 pairs of rows; the lower limit leaves
    // room for a picture whose lines do not fall exactly on screen rows.
    EXPECT_GE(changes, 15);

    // A quarter turn stands the picture up in the box: 368 wide, 490 high.
    app().settings.scanlines = 0;
    app().settings.rotation = 1;
    frame();
    // Row 152 was above the upright picture and is now inside the turned one. Column 700 was
    // inside and is now left of it, as a picture 368 wide centred on 948 starts near 764.
    EXPECT_EQ(canvas_.rgb(948, 152), 0x646464u);
    EXPECT_NE(canvas_.rgb(700, 394), 0x646464u);
}

// The picture is uploaded just as in the test above, so the missing grey comes from no game
// running and not from an empty texture.
TEST_F(preview, WithoutARunningGameNothingIsDrawn) {
    show_grey(200);
    open(page_display);
    EXPECT_NE(canvas_.rgb(948, 394), 0xC8C8C8u);
}

}  // namespace
