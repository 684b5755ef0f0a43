/*
 * Reads bindings from SDL controllers and a keyboard state array, and keeps every controller at a
 * numbered place that it can regain after a disconnection. fe_open_controllers starts the places
 * afresh and fe_follow_controllers updates them; the same place number indexes the handles, the
 * remembered identities and the latch's rows. Button and key events go into the latch, so
 * fe_binding_held still sees a press that ended before it looked, until fe_latch_spent clears it.
 * A button of a two-button menu combination is first held back, and fe_latch_expire must run for a
 * button still down to show once its window is over.
 */
#include "frontend/devices/fe_input.h"

#include <cstdio>
#include <cstring>

#include "frontend/base/fe_files.h"

namespace {

// By SDL's game-controller button numbers, 0 to 20.
const char* const button_names[] = {
    "A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "LB", "RB",
    "D-Up", "D-Down", "D-Left", "D-Right", "Misc", "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad",
};
constexpr int32_t button_name_count = sizeof button_names / sizeof button_names[0];

// A negative key is an empty binding, and 512 is the length of SDL's keyboard array, so both
// bounds are tested before the index is used.
bool key_down(int32_t key, const uint8_t* keys) { return key >= 0 && key < 512 && keys != nullptr && keys[key]; }

// Both comparisons are strict: an axis resting exactly on the threshold does not count as held.
bool axis_held(SDL_GameController* controller, int32_t axis, bool positive, int32_t threshold) {
    const int32_t value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    return positive ? value > threshold : value < -threshold;
}

// Codes come from settings.ini as any number: those past SDL's buttons and axes never hold.
bool code_held(SDL_GameController* controller, int32_t code, int32_t threshold) {
    // Negative codes are not caught here; fe_binding_held turns them away before it asks.
    if (code < fe_pad_axis_base)
        return code < SDL_CONTROLLER_BUTTON_MAX &&
               SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(code)) != 0;
    // Two codes per axis, the low bit giving the direction: fe_pad_axis_base + 3 is axis 1 pushed
    // to its positive side, and + 2 the same axis to its negative side.
    const int32_t axis = (code - fe_pad_axis_base) >> 1;
    return axis < SDL_CONTROLLER_AXIS_MAX && axis_held(controller, axis, (code & 1) != 0, threshold);
}

// A player's d-pad binding also answers to the left stick pushed the same way.
bool stick_stands_in(SDL_GameController* controller, int32_t code, int32_t threshold) {
    // SDL's vertical stick axis grows downwards, so up is the negative side.
    switch (code) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTY, false, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTY, true, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTX, false, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTX, true, threshold);
    default: return false;
    }
}

bool button(SDL_GameController* controller, int32_t which) {
    return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(which)) != 0;
}

// The quick-menu combinations by their setting's number: one button, or two held together.
struct menu_combo_buttons {
    int32_t setting;
    int32_t first, second;  // second -1: the first alone
};
constexpr menu_combo_buttons menu_combos[] = {
    {0, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START},
    {1, SDL_CONTROLLER_BUTTON_GUIDE, -1},
    {2, SDL_CONTROLLER_BUTTON_RIGHTSTICK, -1},
    {3, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
};

// Found by the setting's value, not by position in the table. An unknown number gives null: no
// combination opens the menu and no button is held back.
const menu_combo_buttons* combo_of(int32_t setting) {
    for (const menu_combo_buttons& combo : menu_combos)
        if (combo.setting == setting) return &combo;
    return nullptr;
}

}  // namespace

// The identities are left alone. Handles are nulled as they are closed, so a second call closes
// nothing twice.
void fe_close_controllers(const fe_controller_list& list) {
    for (int32_t i = 0; i < fe_controller_slots; ++i) {
        if (list.handles[i] != nullptr) SDL_GameControllerClose(list.handles[i]);
        list.handles[i] = nullptr;
    }
    *list.count = 0;
}

namespace {

// SDL gives null for a path or serial it does not know; that becomes an empty string, which
// match_score takes as unknown. Longer text is cut to fit and still terminated.
void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// The serial stays empty here, as the device is not open yet; fe_follow_controllers fills it in
// after opening.
fe_pad_identity identity_of_device(int32_t device_index) {
    fe_pad_identity identity{};
    identity.guid = SDL_JoystickGetDeviceGUID(device_index);
    copy_text(identity.path, sizeof identity.path, SDL_JoystickPathForIndex(device_index));
    identity.known = 1;
    return identity;
}

bool same_guid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// How well a remembered place matches a controller that arrives: 0 not at all.
int32_t match_score(const fe_pad_identity& place, const fe_pad_identity& arriving) {
    if (!place.known || !same_guid(place.guid, arriving.guid)) return 0;
    const bool serials = place.serial[0] != '\0' && arriving.serial[0] != '\0';
    // Two known serials settle it alone: equal ones score 3, and different ones rule the place out
    // even on the same path. With either missing, an equal path scores 2 and the GUID by itself 1.
    if (serials) return std::strcmp(place.serial, arriving.serial) == 0 ? 3 : 0;
    const bool paths = place.path[0] != '\0' && arriving.path[0] != '\0';
    return paths && std::strcmp(place.path, arriving.path) == 0 ? 2 : 1;
}

bool already_open(const fe_controller_list& list, SDL_JoystickID id) {
    return fe_controller_place(list.handles, fe_controller_slots, id) >= 0;
}

// The count is the highest filled place plus one, not the number of controllers: with places 0 and
// 2 filled it is 3, so loops over it must skip null handles.
void recount(const fe_controller_list& list) {
    int32_t count = 0;
    for (int32_t i = 0; i < fe_controller_slots; ++i)
        if (list.handles[i] != nullptr) count = i + 1;
    *list.count = count;
}

}  // namespace

// Chooses the free place with the best score, the lowest one on a tie. With no match it takes the
// first free place, even one remembered for another controller, and it returns -1 only when every
// place is taken.
int32_t fe_place_for_arrival(const fe_pad_identity* places, const bool* taken, int32_t slots,
                             const fe_pad_identity& arriving) {
    int32_t best = -1, best_score = 0, first_empty = -1;
    for (int32_t i = 0; i < slots; ++i) {
        if (taken[i]) continue;
        if (first_empty < 0) first_empty = i;
        const int32_t score = places != nullptr ? match_score(places[i], arriving) : 0;
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return best >= 0 ? best : first_empty;
}

// Compares instance ids, which stay with a device while it is connected; device indices shift as
// others come and go.
int32_t fe_controller_place(SDL_GameController* const* controllers, int32_t count, SDL_JoystickID id) {
    for (int32_t i = 0; i < count && i < fe_controller_slots; ++i) {
        if (controllers[i] != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controllers[i])) == id)
            return i;
    }
    return -1;
}

// Departures go first, so that a freed place is available to a controller arriving in the same
// call. The identity of a closed one stays behind for match_score to find.
void fe_follow_controllers(const fe_controller_list& list) {
    for (int32_t i = 0; i < fe_controller_slots; ++i) {
        if (list.handles[i] == nullptr || SDL_GameControllerGetAttached(list.handles[i])) continue;
        SDL_GameControllerClose(list.handles[i]);
        list.handles[i] = nullptr;
        fe_log("controller %d: disconnected; its place waits for it", i + 1);
    }
    // The joystick count is asked again each time: a device may come or go while we open.
    for (int32_t j = 0; j < SDL_NumJoysticks(); ++j) {
        if (!SDL_IsGameController(j) || already_open(list, SDL_JoystickGetDeviceInstanceID(j))) continue;
        bool taken[fe_controller_slots];
        for (int32_t i = 0; i < fe_controller_slots; ++i) taken[i] = list.handles[i] != nullptr;
        fe_pad_identity arriving = identity_of_device(j);
        const int32_t place = fe_place_for_arrival(list.identities, taken, fe_controller_slots, arriving);
        // No place is free, so the remaining joysticks could not be placed either.
        if (place < 0) break;
        SDL_GameController* controller = SDL_GameControllerOpen(j);
        if (controller == nullptr) continue;
        // The serial number is only told of an open joystick.
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        copy_text(arriving.serial, sizeof arriving.serial, SDL_JoystickGetSerial(joystick));
        // Asked again now that the serial is known, which may change the choice between two pads
        // of one model. The taken places are the same as before, so a place is certain to be
        // found.
        const int32_t chosen = fe_place_for_arrival(list.identities, taken, fe_controller_slots, arriving);
        list.handles[chosen] = controller;
        if (list.identities != nullptr) list.identities[chosen] = arriving;
        const char* name = SDL_GameControllerName(controller);
        fe_log("controller %d: %s", chosen + 1, name != nullptr ? name : "(unnamed)");
    }
    recount(list);
}

void fe_open_controllers(const fe_controller_list& list) {
    fe_close_controllers(list);
    // With the old identities wiped nothing matches, and controllers fill the places in SDL's
    // device order.
    if (list.identities != nullptr)
        for (int32_t i = 0; i < fe_controller_slots; ++i) list.identities[i] = fe_pad_identity{};
    fe_follow_controllers(list);
}

// A percentage of the full axis range in whole numbers: 25 gives 819175 / 100 = 8191.
int32_t fe_deadzone_threshold(int32_t deadzone_percent) { return deadzone_percent * 32767 / 100; }

namespace {

bool latched_key(const fe_input_latch* latch, int32_t key) {
    return latch != nullptr && key >= 0 && key < fe_key_states && latch->keys[key] != 0;
}

// A controller's button or axis as the game is to see it.
bool pad_held(SDL_GameController* controller, int32_t place, int32_t code, int32_t threshold,
              const fe_input_latch* latch) {
    // The latch has no entry for axes or for codes past its buttons, so those are read live.
    if (latch == nullptr || code < 0 || code >= fe_pad_buttons) return code_held(controller, code, threshold);
    if (latch->buttons[place][code]) return true;
    // While a button is held back its live state is hidden; a nonzero time marks that.
    return latch->held_back_since[place][code] == 0 && code_held(controller, code, threshold);
}

}  // namespace

// A negative setting means the player's own number: player 2 then gets place 1. The upper end is
// not checked here, so callers must compare the result with the slots.
int32_t fe_player_place(const fe_settings& settings, int32_t player) {
    if (player < 1 || player > 4) return -1;
    const int32_t chosen[4] = {settings.p1_controller, settings.p2_controller, settings.p3_controller,
                               settings.p4_controller};
    return chosen[player - 1] >= 0 ? chosen[player - 1] : player - 1;
}

int32_t fe_binding_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings,
                        const fe_binding* binding, int32_t player, const uint8_t* keys,
                        const fe_input_latch* latch) {
    if (key_down(binding->key, keys) || key_down(binding->alt_key, keys)) return 1;
    if (latched_key(latch, binding->key) || latched_key(latch, binding->alt_key)) return 1;
    const int32_t code = binding->pad_code;
    if (code < 0) return 0;
    const int32_t threshold = fe_deadzone_threshold(settings.deadzone);
    // Player 0 stands for any controller, and without the stick standing in for the d-pad.
    if (player == 0) {
        for (int32_t i = 0; i < count && i < fe_controller_slots; ++i)
            if (controllers[i] != nullptr && pad_held(controllers[i], i, code, threshold, latch)) return 1;
        return 0;
    }
    if (player < 1 || player > 4) return 0;
    const int32_t index = fe_player_place(settings, player);
    if (index >= count || index >= fe_controller_slots || controllers[index] == nullptr) return 0;
    SDL_GameController* controller = controllers[index];
    // The stick is read live, past the latch, so it answers even while the d-pad button itself is
    // held back.
    return pad_held(controller, index, code, threshold, latch) || stick_stands_in(controller, code, threshold);
}

// The outputs are written only when the result is true. A one-button combination gives false, so
// fe_latch_button never delays that button.
bool fe_menu_combo_pair(int32_t menu_combo, int32_t* first, int32_t* second) {
    const menu_combo_buttons* combo = combo_of(menu_combo);
    if (combo == nullptr || combo->second < 0) return false;
    *first = combo->first;
    *second = combo->second;
    return true;
}

void fe_latch_key(fe_input_latch& latch, int32_t scancode) {
    if (scancode >= 0 && scancode < fe_key_states) latch.keys[scancode] = 1;
}

// With setting 0, Back pressed at 1000 is only noted as held back. Released at 1050, within its
// window, it is latched as a press; if Start goes down at 1050 instead, the combination is made
// and the later releases latch nothing. Buttons outside the pair are latched at once.
void fe_latch_button(fe_input_latch& latch, int32_t menu_combo, int32_t place, int32_t button, bool down,
                     uint64_t now_ms) {
    if (place < 0 || place >= fe_controller_slots || button < 0 || button >= fe_pad_buttons) return;
    uint8_t* held = latch.down[place];
    uint64_t* since = latch.held_back_since[place];
    // Recorded for each button and before the pair is looked at, since the partner's press relies
    // on it.
    held[button] = down ? 1 : 0;
    int32_t first = -1, second = -1;
    const bool pair = fe_menu_combo_pair(menu_combo, &first, &second);
    const bool in_pair = pair && (button == first || button == second);
    if (!down) {
        // Let go within its window, alone: the game gets the press it held back.
        if (since[button] != 0) latch.buttons[place][button] = 1;
        since[button] = 0;
        return;
    }
    if (!in_pair) {
        latch.buttons[place][button] = 1;
        return;
    }
    const int32_t other = button == first ? second : first;
    if (held[other]) {
        // The combination is made: neither button reaches the game.
        since[first] = since[second] = 0;
        latch.buttons[place][first] = latch.buttons[place][second] = 0;
        return;
    }
    // Zero means not held back, so a press at clock 0 is stored as 1.
    since[button] = now_ms == 0 ? 1 : now_ms;
}

void fe_latch_expire(fe_input_latch& latch, uint64_t now_ms) {
    for (auto& place : latch.held_back_since) {
        // Adding the window to the start, rather than subtracting the start from now, keeps the
        // unsigned sum from wrapping when now is earlier, as with a start stored as 1 at clock 0.
        for (uint64_t& since : place)
            if (since != 0 && now_ms >= since + fe_combo_window_ms) since = 0;
    }
}

// Clears the presses already read but keeps the held-back times, so a window still running carries
// over to the next read.
void fe_latch_spent(fe_input_latch& latch) {
    std::memset(latch.keys, 0, sizeof latch.keys);
    std::memset(latch.buttons, 0, sizeof latch.buttons);
}

// Ending the windows too means a later release latches nothing. What is physically down is kept,
// so a button still held can complete a combination.
void fe_latch_let_go(fe_input_latch& latch) {
    fe_latch_spent(latch);
    std::memset(latch.held_back_since, 0, sizeof latch.held_back_since);
}

// The down states go as well: a stale one would let the partner button alone complete a
// combination.
void fe_latch_forget_place(fe_input_latch& latch, int32_t place) {
    if (place < 0 || place >= fe_controller_slots) return;
    std::memset(latch.down[place], 0, sizeof latch.down[place]);
    std::memset(latch.buttons[place], 0, sizeof latch.buttons[place]);
    std::memset(latch.held_back_since[place], 0, sizeof latch.held_back_since[place]);
}

int32_t fe_menu_combo_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings) {
    const menu_combo_buttons* combo = combo_of(settings.menu_combo);
    if (combo == nullptr) return 0;
    for (int32_t i = 0; i < count; ++i) {
        SDL_GameController* c = controllers[i];
        if (c == nullptr) continue;
        // Both buttons must be down on the same controller; halves on two pads do not add up.
        if (button(c, combo->first) && (combo->second < 0 || button(c, combo->second))) return 1;
    }
    return 0;
}

int32_t fe_capture_pad_code(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERBUTTONDOWN) return event.cbutton.button;
    if (event.type != SDL_CONTROLLERAXISMOTION) return -1;
    const int32_t value = event.caxis.value;
    // Widened to 32 bits first, so the lowest axis value, -32768, can be negated.
    const int32_t magnitude = value < 0 ? -value : value;
    if (magnitude <= fe_capture_axis_threshold) return -1;
    // The same coding that code_held takes apart: the low bit is set for the positive side.
    return fe_pad_axis_base + 2 * event.caxis.axis + (value > 0 ? 1 : 0);
}

// `out` must have room for fe_controller_text_max characters. Any number gets a text, since codes
// may be beyond what SDL names.
void fe_controller_code_text(int32_t code, char* out) {
    if (code < 0) {
        std::snprintf(out, fe_controller_text_max, "-");
    } else if (code < button_name_count) {
        std::snprintf(out, fe_controller_text_max, "%s", button_names[code]);
    } else if (code < fe_pad_axis_base) {
        std::snprintf(out, fe_controller_text_max, "Button %d", code);
    } else {
        const int32_t number = (code - fe_pad_axis_base) >> 1;
        // The range is checked before the cast; an axis SDL does not have is shown as "axis" with
        // its sign, while fe_pad_axis_base + 1 gives "leftx+".
        const char* axis = number < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(number))
                               : nullptr;
        std::snprintf(out, fe_controller_text_max, "%s%s", axis != nullptr ? axis : "axis", code & 1 ? "+" : "-");
    }
}
