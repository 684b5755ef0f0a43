/*
 * Drives the controller list, the binding checks, the menu combination and the capture of new
 * bindings with SDL virtual joysticks in place of hardware. A test plugs devices, lets the
 * frontend open or follow them into the fixture's arrays, changes a virtual button or axis, has
 * SDL update, and then asks what is held. Pad codes tie these together: buttons from 0, then from
 * 100 two codes per axis, even for the negative direction and odd for the positive, with -1 for
 * none. Place choice, code names and key names are tested without devices.
 */
#include "frontend/devices/fe_input.h"
#include "frontend/base/fe_keys.h"

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// Virtual game controllers plugged and unplugged at will, with the frontend's list over them.
class Controllers : public ::testing::Test {
protected:
    // The four -1 settings leave each player on the controller at their own position: player 1 on
    // the first, player 2 on the second. Tests that need another assignment overwrite them.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        settings.deadzone = 30;
        settings.menu_combo = 0;
        settings.p1_controller = settings.p2_controller = settings.p3_controller = settings.p4_controller = -1;
    }
    void TearDown() override {
        // Handles are closed while their devices still exist. The loop after this detaches index 0
        // each time, because the remaining devices move down by one.
        fe_close_controllers(list());
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // The result is a set of pointers into the fixture, so each call names the same storage: what
    // one frontend call writes to the handles, count and identities is what the next one finds.
    fe_controller_list list() { return {handles, &count, identities}; }
    // Returns SDL's device index, which shifts when an earlier device is detached. It is neither
    // the instance id nor the place in the handles. With no hats, the D-pad exists as plain
    // buttons.
    int plug() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // Moves an open controller's axis or button and lets SDL see it.
    void axis(int32_t controller, SDL_GameControllerAxis which, int16_t value) {
        SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(handles[controller]), which, value);
        // A virtual joystick's new value reaches the controller state at the next update; without
        // this call the following query would read the old value. The handle at that place must be
        // open.
        SDL_GameControllerUpdate();
    }
    void press(int32_t controller, SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(handles[controller]), which, down);
        SDL_GameControllerUpdate();
    }
    // Both key slots are -1, so the pad code alone decides and the keyboard state may stay null.
    // Players count from 1; player 0 stands for the shared inputs, which look at every controller.
    int32_t held(int32_t pad_code, int32_t player, const uint8_t* keys = nullptr) {
        const fe_binding binding{-1, -1, pad_code};
        return fe_binding_held(handles, count, settings, &binding, player, keys);
    }
    // The instance id stays with a device while it is plugged in, unlike its index, so it can show
    // whether a controller kept its place. A device plugged in again gets a new one.
    SDL_JoystickID id_of(int32_t controller) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handles[controller]));
    }

    SDL_GameController* handles[fe_controller_slots] = {};
    int32_t count = 0;
    // Remembered identities by place, kept here between calls so that a returning controller can
    // be matched with the place it left.
    fe_pad_identity identities[fe_controller_slots] = {};
    fe_settings settings{};
};

TEST_F(Controllers, AtMostEightOpenAndAnUnplugLetsTheNinthIn) {
    for (int i = 0; i < 9; ++i) plug();
    fe_open_controllers(list());
    ASSERT_EQ(count, 8);
    std::vector<SDL_JoystickID> first;
    for (int32_t i = 0; i < count; ++i) first.push_back(id_of(i));
    // Taken before the unplug: once device 0 is gone, the ninth device no longer has index 8.
    const SDL_JoystickID ninth = SDL_JoystickGetDeviceInstanceID(8);

    SDL_JoystickDetachVirtual(0);
    fe_follow_controllers(list());
    ASSERT_EQ(count, 8);
    // Place 0 is left out because its controller was the one removed; the other seven must not
    // move up to fill the gap.
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(id_of(i), first[i]) << "the others keep their places";
    EXPECT_EQ(id_of(0), ninth) << "the waiting one takes the empty place";

    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    // Opening with nothing plugged in must also clear the handles left from the previous list, not
    // just set the count to zero.
    fe_open_controllers(list());
    EXPECT_EQ(count, 0);
    for (SDL_GameController* handle : handles) EXPECT_EQ(handle, nullptr);
}

// Two controllers of different models (a GUID apart), each unplugged and plugged back, one
// after the other and both together in either order: each comes back to its player, and the
// player whose controller is away has none while the other keeps theirs.
TEST_F(Controllers, AControllerThatComesBackTakesItsOwnPlayer) {
    // The product number sets the three pads' GUIDs apart, and that is how a pad is known again,
    // since its instance id changes with each plug.
    struct pad {
        Uint16 product;
        SDL_JoystickID id;  // -1 while unplugged
    };
    pad pads[3] = {{0x1001, -1}, {0x1002, -1}, {0x1003, -1}};
    // Uses the descriptor form because the plain attach call takes no vendor or product. A failed
    // assertion leaves just this lambda, with the id still at -1.
    const auto plug_pad = [&](pad& p) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x7e57;
        desc.product_id = p.product;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        p.id = SDL_JoystickGetDeviceInstanceID(index);
    };
    // Looks the device up by instance id, since its index may have changed as others came and
    // went. The frontend learns of the removal at the next fe_follow_controllers call.
    const auto unplug_pad = [&](pad& p) {
        for (int j = 0; j < SDL_NumJoysticks(); ++j)
            if (SDL_JoystickGetDeviceInstanceID(j) == p.id) SDL_JoystickDetachVirtual(j);
        p.id = -1;
    };
    // The player (1, 2 ...) whose button A each pad presses; 0 for none or unplugged.
    const auto players = [&]() {
        // Works from the outside: it presses A on one pad, asks for each of the four players
        // whether A is held, and releases it again. A pad that answers for more than one player
        // gives -1, which no case expects, so a shared controller cannot pass as a correct one.
        std::vector<int32_t> of;
        for (const pad& p : pads) {
            const int32_t place = p.id < 0 ? -1 : fe_controller_place(handles, count, p.id);
            int32_t player = 0;
            if (place >= 0) {
                press(place, SDL_CONTROLLER_BUTTON_A, true);
                for (int32_t who = 1; who <= 4; ++who)
                    if (held(SDL_CONTROLLER_BUTTON_A, who)) player = player == 0 ? who : -1;
                // Released before the next pad is tried, or this press could be credited to that
                // pad as well.
                press(place, SDL_CONTROLLER_BUTTON_A, false);
            }
            of.push_back(p.id < 0 ? 0 : player);
        }
        return of;
    };
    // Steps: +n plugs pad n (1-3), -n unplugs it; then each pad's player.
    const struct { std::vector<int> steps; std::vector<int32_t> players; } cases[] = {
        {{-1}, {0, 2, 0}},         {{-1, +1}, {1, 2, 0}},
        {{-2}, {1, 0, 0}},         {{-2, +2}, {1, 2, 0}},
        {{-1, -2, +1}, {1, 0, 0}}, {{-1, -2, +2}, {0, 2, 0}},
        {{-1, -2, +1, +2}, {1, 2, 0}}, {{-1, -2, +2, +1}, {1, 2, 0}},
        {{-2, -1, +1, +2}, {1, 2, 0}}, {{-2, -1, +2, +1}, {1, 2, 0}},
        // A new controller takes the first empty place; the one it stood in for comes back
        // after it to the next.
        {{-1, +3}, {0, 2, 1}},     {{-1, +3, +1}, {3, 2, 1}},
        {{+3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (int step : c.steps) trace += (step > 0 ? "+" : "") + std::to_string(step) + " ";
        SCOPED_TRACE(trace);
        // Each case starts again from pads 1 and 2. The round {-1, +3, +1} leaves the pads at
        // players 3, 2 and 1, yet the check after opening expects {1, 2, 0}: fe_open_controllers
        // must number them afresh rather than follow places remembered from the last case.
        for (pad& p : pads)
            if (p.id >= 0) unplug_pad(p);
        plug_pad(pads[0]);
        plug_pad(pads[1]);
        fe_open_controllers(list());
        ASSERT_EQ(players(), (std::vector<int32_t>{1, 2, 0}));
        for (int step : c.steps) {
            // The sign is the direction and the size is the pad, so -2 unplugs pads[1].
            pad& p = pads[(step > 0 ? step : -step) - 1];
            if (step > 0) plug_pad(p);
            else unplug_pad(p);
            // Follows after every step, so the order of changes matters. In {-1, +3, +1} pad 3 has
            // already taken place 0 when pad 1 returns, which leaves pad 1 the next empty place
            // and makes it player 3.
            fe_follow_controllers(list());
        }
        EXPECT_EQ(players(), c.players);
    }
}

// Which empty place an arriving controller takes, over remembered places.
TEST(ControllerPlaces, TheSameControllerByGuidSerialAndPath) {
    // One GUID byte is enough to tell models apart here. An empty serial or path stands for a
    // controller that reports none.
    const auto identity = [](uint8_t guid, const char* serial, const char* path) {
        fe_pad_identity id{};
        id.guid.data[0] = guid;
        std::snprintf(id.serial, sizeof id.serial, "%s", serial);
        std::snprintf(id.path, sizeof id.path, "%s", path);
        id.known = 1;
        return id;
    };
    // Places 0 and 1 hold twins without serials, which differ by path alone; places 2 and 3 hold
    // one model with two serials. Each pair tests one way of telling equal models apart.
    fe_pad_identity places[4] = {identity(1, "", "/dev/a"), identity(1, "", "/dev/b"), identity(2, "S1", ""),
                                 identity(2, "S2", "")};
    // The result is the place, or -1 when none is free. Serial S3 matches the model at places 2
    // and 3 but neither serial, so it counts as new and gets place 0, the first empty one, not its
    // model's.
    const struct { fe_pad_identity arriving; std::vector<bool> taken; int32_t place; } cases[] = {
        {identity(1, "", "/dev/b"), {false, false, false, false}, 1},  // the path tells the twins apart
        {identity(1, "", "/dev/c"), {false, false, false, false}, 0},  // a new path: the model's first place
        {identity(1, "", "/dev/a"), {true, false, false, false}, 1},   // its own is taken: its twin's
        {identity(2, "S2", "/dev/a"), {false, false, false, false}, 3},
        {identity(2, "S3", ""), {false, false, false, false}, 0},     // another serial: a new controller
        {identity(3, "", ""), {true, true, false, false}, 2},         // a new one: the first empty place
        {identity(1, "", "/dev/a"), {true, true, true, true}, -1},
    };
    for (const auto& c : cases) {
        bool taken[4];
        // A vector of bool is packed and has no bool array to point at, so the flags are copied
        // into a plain one.
        for (int i = 0; i < 4; ++i) taken[i] = c.taken[i];
        EXPECT_EQ(fe_place_for_arrival(places, taken, 4, c.arriving), c.place)
            << int(c.arriving.guid.data[0]) << " " << c.arriving.serial << " " << c.arriving.path;
    }
    const bool none_taken[4] = {};
    EXPECT_EQ(fe_place_for_arrival(nullptr, none_taken, 4, identity(1, "", "")), 0) << "nothing remembered";
}

TEST_F(Controllers, AxisDirectionsHoldOnlyBeyondTheDeadZone) {
    plug();
    fe_open_controllers(list());
    ASSERT_EQ(count, 1);
    // 32767 x 30 / 100 = 9830.1, cut to 9830. A direction is held strictly beyond this, so 9830 is
    // not held and 9831 is.
    EXPECT_EQ(fe_deadzone_threshold(30), 9830);
    // Axis code is base + 2 x axis, plus 1 for the positive direction. Left Y is axis 1, so down
    // is 100 + 2 + 1 = 103 and up is 102.
    const int32_t down = fe_pad_axis_base + 2 * SDL_CONTROLLER_AXIS_LEFTY + 1;  // 103
    const int32_t up = down - 1;
    // The ends are uneven. At a dead zone of 100 the threshold is 32767, which a full positive
    // push equals but does not pass, while -32768 lies one beyond it. At 0 a value of 1 is enough,
    // but a centred stick still holds nothing.
    const struct { int32_t deadzone; int16_t value; int32_t down_held, up_held; } cases[] = {
        {30, 9830, 0, 0}, {30, 9831, 1, 0}, {30, -9830, 0, 0}, {30, -9831, 0, 1},
        {0, 1, 1, 0},     {0, -1, 0, 1},    {0, 0, 0, 0},       {100, 32767, 0, 0}, {100, -32768, 0, 1},
    };
    for (const auto& c : cases) {
        settings.deadzone = c.deadzone;
        axis(0, SDL_CONTROLLER_AXIS_LEFTY, c.value);
        EXPECT_EQ(held(down, 1), c.down_held) << c.deadzone << " " << c.value;
        EXPECT_EQ(held(up, 1), c.up_held) << c.deadzone << " " << c.value;
        EXPECT_EQ(held(down, 0), c.down_held) << "shared inputs read the same axis";
    }
    // The last case left the dead zone at 100, where the trigger could never count as held.
    settings.deadzone = 30;
    axis(0, SDL_CONTROLLER_AXIS_LEFTY, 0);
    axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
    EXPECT_EQ(held(fe_pad_axis_base + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1, 1), 1);  // 109
}

TEST_F(Controllers, PlayersReadTheirOwnControllerSharedInputsReadAny) {
    plug();
    plug();
    fe_open_controllers(list());
    ASSERT_EQ(count, 2);
    press(1, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 1), 0);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 2), 1) << "p2_controller -1: the second controller";
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 0), 1);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 5), 0);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_B, 0), 0);
    EXPECT_EQ(held(-1, 0), 0);
    // Buttons end at 20 and the six axes at 111. These codes lie just past either range, in the
    // gap between them, or far outside, and must be refused before they are used as an index.
    for (int32_t code : {21, 99, 112, 113, 2000000001}) EXPECT_EQ(held(code, 0), 0) << "no such button or axis";

    // These settings are zero-based places in the list, so the two lines swap the controllers:
    // player 1 now reads the second one, where A is down.
    settings.p1_controller = 1;
    settings.p2_controller = 0;
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 1), 1);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 2), 0);
    // 7 is a valid slot number but lies past the two controllers in the list.
    settings.p2_controller = 7;
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 2), 0) << "a controller index past the list is not held";

    // With one controller left, player 2 has none, but the keyboard still works.
    SDL_JoystickDetachVirtual(1);
    fe_open_controllers(list());
    ASSERT_EQ(count, 1);
    settings.p2_controller = -1;
    press(0, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_A, 2), 0);
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_Z] = 1;
    // Z is in the second key slot and X, in the first, is up: one matching input out of the three
    // is enough. Player 2's missing controller must not end the check before the keys are read.
    const fe_binding binding{SDL_SCANCODE_X, SDL_SCANCODE_Z, SDL_CONTROLLER_BUTTON_A};
    EXPECT_EQ(fe_binding_held(handles, count, settings, &binding, 2, keys), 1);
}

TEST_F(Controllers, OnlyPlayerInputsTakeTheLeftStickForTheDpad) {
    plug();
    fe_open_controllers(list());
    const struct { SDL_GameControllerButton dpad; SDL_GameControllerAxis axis; int16_t value; } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_AXIS_LEFTX, -20000},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_AXIS_LEFTX, 20000},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_AXIS_LEFTY, -20000},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_AXIS_LEFTY, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpad);
        axis(0, c.axis, c.value);
        EXPECT_EQ(held(c.dpad, 1), 1);
        EXPECT_EQ(held(c.dpad, 0), 0) << "the shared test input does not";
        // 9000 is under the threshold of 9830 that a dead zone of 30 gives, so the stick counts as
        // centred.
        axis(0, c.axis, static_cast<int16_t>(c.value > 0 ? 9000 : -9000));
        EXPECT_EQ(held(c.dpad, 1), 0) << "within the dead zone";
        axis(0, c.axis, 0);
    }
    // The real D-pad button is held for the player and for the shared input alike; the stick is
    // what the shared input leaves out.
    press(0, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1), 1);
    EXPECT_EQ(held(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0), 1);
}

TEST_F(Controllers, KeysOutsideTheKeyboardStateNeverMatch) {
    // The array is larger than SDL's 512 scancodes and filled with ones, so a lookup at 512 or
    // 1000 that missed the bound would read "held" and fail the test, and still stay inside the
    // array.
    uint8_t keys[1024];
    std::memset(keys, 1, sizeof keys);
    for (int32_t key : {-1, 512, 1000, -5}) {
        const fe_binding binding{key, key, -1};
        EXPECT_EQ(fe_binding_held(handles, count, settings, &binding, 1, keys), 0) << key;
    }
    // 511 is the last key index that counts, so the bound must not be one too low either.
    const fe_binding edge{511, -1, -1};
    EXPECT_EQ(fe_binding_held(handles, count, settings, &edge, 0, keys), 1);
}

TEST_F(Controllers, MenuCombinationByTheSetting) {
    plug();
    plug();
    fe_open_controllers(list());
    using B = SDL_GameControllerButton;
    // Settings 0 to 3 mean Back with Start, Guide, the right stick button, and both stick buttons.
    // Setting 4 reports nothing even with Guide and the right stick button down.
    const struct { int32_t combo; std::vector<B> pressed; int32_t expect; } cases[] = {
        {0, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 1},
        {0, {SDL_CONTROLLER_BUTTON_START}, 0},
        {1, {SDL_CONTROLLER_BUTTON_GUIDE}, 1},
        {1, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 0},
        {2, {SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 1},
        {3, {SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 0},
        {3, {SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 1},
        {4, {SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 0},
    };
    for (const auto& c : cases) {
        settings.menu_combo = c.combo;
        for (B b : c.pressed) press(1, b, true);  // the second controller: any controller counts
        EXPECT_EQ(fe_menu_combo_held(handles, count, settings), c.expect) << c.combo;
        // Released after each case, so that leftover buttons cannot complete the next combination.
        for (B b : c.pressed) press(1, b, false);
    }
    // The two buttons of a combination must be on one controller.
    settings.menu_combo = 0;
    press(0, SDL_CONTROLLER_BUTTON_BACK, true);
    press(1, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(fe_menu_combo_held(handles, count, settings), 0);
}

TEST(ControllerCodeText, ButtonsAxesAndNone) {
    // Negative codes read as no binding. Codes 21 and 99 have no button name and fall back to
    // their number, up to the last code before the axes.
    const struct { int32_t code; const char* text; } cases[] = {
        {-1, "-"}, {-100, "-"}, {0, "A"}, {6, "Start"}, {7, "L3"}, {11, "D-Up"}, {14, "D-Right"},
        {20, "Touchpad"}, {21, "Button 21"}, {99, "Button 99"},
    };
    char out[fe_controller_text_max];
    for (const auto& c : cases) {
        fe_controller_code_text(c.code, out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    // Left trigger is axis 4, so 109 = 100 + 2 x 4 + 1 is its positive side and 108 its negative
    // one. The expected text is built from SDL's own axis name.
    fe_controller_code_text(109, out);
    EXPECT_EQ(std::string(out), std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)) + "+");
    fe_controller_code_text(108, out);
    EXPECT_EQ(std::string(out), std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)) + "-");
    fe_controller_code_text(103, out);
    EXPECT_STREQ(out, "lefty+");
    fe_controller_code_text(100 + 2 * 40, out);
    EXPECT_STREQ(out, "axis-") << "an axis SDL cannot name";
}

}  // namespace

namespace {

// Events of a virtual controller as the capture page would see them.
TEST_F(Controllers, CaptureTakesButtonsAndOnlyFarAxisPushes) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    plug();
    fe_open_controllers(list());
    ASSERT_EQ(count, 1);
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(handles[0]);
    SDL_PumpEvents();
    // Plugging and opening queue events of their own. They are thrown away so that the first
    // capture sees what the test causes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Pumping makes SDL read the virtual joystick and queue its changes. The loop empties the
    // queue even after a code is found, keeping the first one, so nothing is left over for the
    // next call; -1 means that no event gave a code.
    const auto captured = [&]() {
        SDL_PumpEvents();
        int32_t code = -1;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (code < 0) code = fe_capture_pad_code(event);
        return code;
    };
    // Capture needs a push beyond 24000, far more than the dead zone of 9830, so a stick that is
    // merely off centre does not become a binding. 24001 on axis 0 gives 100 + 0 + 1 = 101, and
    // the right trigger, axis 5, gives 111.
    const struct { SDL_GameControllerAxis axis; int16_t value; int32_t code; } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, -1},  // past the dead zone but not far enough
        {SDL_CONTROLLER_AXIS_LEFTX, 24000, -1},
        {SDL_CONTROLLER_AXIS_LEFTX, 24001, 101},
        {SDL_CONTROLLER_AXIS_LEFTY, -30000, 102},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 111},
    };
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(joystick, c.axis, c.value);
        EXPECT_EQ(captured(), c.code) << c.axis << " " << c.value;
        SDL_JoystickSetVirtualAxis(joystick, c.axis, 0);
        // The return to centre queues an event too; it is drained here so that it does not reach
        // the next case.
        captured();
    }
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1);
    EXPECT_EQ(captured(), SDL_CONTROLLER_BUTTON_Y);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_EQ(captured(), -1) << "a release captures nothing";
    // SDL counts starts per subsystem, so this undoes the start at the top of the test and leaves
    // the fixture's own in place for TearDown.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace

// The tables that bind keys by name are written without SDL; a name that drifted from SDL's
// scancode would bind the wrong key by default and read settings.ini's codes wrongly.
TEST(NamedKeys, EqualSdlScancodes) {
    // Samples the ends of the letter, digit and function key runs. SDL puts digit 0 after 9 and
    // not before 1, so 1, 9 and 0 are each compared.
    const struct {
        int32_t named;
        SDL_Scancode sdl;
    } keys[] = {
        {fe_key::a, SDL_SCANCODE_A},           {fe_key::p, SDL_SCANCODE_P},
        {fe_key::z, SDL_SCANCODE_Z},           {fe_key::digit_1, SDL_SCANCODE_1},
        {fe_key::digit_9, SDL_SCANCODE_9},     {fe_key::digit_0, SDL_SCANCODE_0},
        {fe_key::enter, SDL_SCANCODE_RETURN},  {fe_key::escape, SDL_SCANCODE_ESCAPE},
        {fe_key::backspace, SDL_SCANCODE_BACKSPACE}, {fe_key::tab, SDL_SCANCODE_TAB},
        {fe_key::space, SDL_SCANCODE_SPACE},   {fe_key::f1, SDL_SCANCODE_F1},
        {fe_key::f12, SDL_SCANCODE_F12},       {fe_key::pause, SDL_SCANCODE_PAUSE},
        {fe_key::right, SDL_SCANCODE_RIGHT},   {fe_key::left, SDL_SCANCODE_LEFT},
        {fe_key::down, SDL_SCANCODE_DOWN},     {fe_key::up, SDL_SCANCODE_UP},
    };
    for (const auto& key : keys) EXPECT_EQ(key.named, static_cast<int32_t>(key.sdl)) << SDL_GetScancodeName(key.sdl);
}
