#include "frontend/devices/fe_input.h"

#include <cstdio>

#include "frontend/base/fe_files.h"

namespace {

// By SDL's game-controller button numbers, 0 to 20.
const char* const button_names[] = {
    "A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "LB", "RB",
    "D-Up", "D-Down", "D-Left", "D-Right", "Misc", "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad",
};
constexpr int32_t button_name_count = sizeof button_names / sizeof button_names[0];

bool key_down(int32_t key, const uint8_t* keys) { return key >= 0 && key < 512 && keys != nullptr && keys[key]; }

bool axis_held(SDL_GameController* controller, int32_t axis, bool positive, int32_t threshold) {
    const int32_t value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    return positive ? value > threshold : value < -threshold;
}

// Codes come from settings.ini as any number: those past SDL's buttons and axes never hold.
bool code_held(SDL_GameController* controller, int32_t code, int32_t threshold) {
    if (code < fe_pad_axis_base)
        return code < SDL_CONTROLLER_BUTTON_MAX &&
               SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(code)) != 0;
    const int32_t axis = (code - fe_pad_axis_base) >> 1;
    return axis < SDL_CONTROLLER_AXIS_MAX && axis_held(controller, axis, (code & 1) != 0, threshold);
}

// A player's d-pad binding also answers to the left stick pushed the same way.
bool stick_stands_in(SDL_GameController* controller, int32_t code, int32_t threshold) {
    switch (code) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTY, false, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTY, true, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTX, false, threshold);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return axis_held(controller, SDL_CONTROLLER_AXIS_LEFTX, true, threshold);
    default: return false;
    }
}

bool button(SDL_GameController* controller, SDL_GameControllerButton which) {
    return SDL_GameControllerGetButton(controller, which) != 0;
}

}  // namespace

void fe_close_controllers(const fe_controller_list& list) {
    for (int32_t i = 0; i < fe_controller_slots; ++i) {
        if (list.handles[i] != nullptr) SDL_GameControllerClose(list.handles[i]);
        list.handles[i] = nullptr;
    }
    *list.count = 0;
}

void fe_open_controllers(const fe_controller_list& list) {
    fe_close_controllers(list);
    // The joystick count is asked again each time: a device may come or go while we open.
    for (int32_t j = 0; j < SDL_NumJoysticks() && *list.count < fe_controller_slots; ++j) {
        if (!SDL_IsGameController(j)) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(j);
        if (controller == nullptr) continue;
        list.handles[(*list.count)++] = controller;
        const char* name = SDL_GameControllerName(controller);
        fe_log("controller %d: %s", *list.count, name != nullptr ? name : "(unnamed)");
    }
}

int32_t fe_deadzone_threshold(int32_t deadzone_percent) { return deadzone_percent * 32767 / 100; }

int32_t fe_binding_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings,
                        const fe_binding* binding, int32_t player, const uint8_t* keys) {
    if (key_down(binding->key, keys) || key_down(binding->alt_key, keys)) return 1;
    const int32_t code = binding->pad_code;
    if (code < 0) return 0;
    const int32_t threshold = fe_deadzone_threshold(settings.deadzone);
    if (player == 0) {
        for (int32_t i = 0; i < count; ++i)
            if (controllers[i] != nullptr && code_held(controllers[i], code, threshold)) return 1;
        return 0;
    }
    if (player < 1 || player > 4) return 0;
    const int32_t chosen[4] = {settings.p1_controller, settings.p2_controller, settings.p3_controller,
                               settings.p4_controller};
    const int32_t index = chosen[player - 1] >= 0 ? chosen[player - 1] : player - 1;
    if (index >= count || controllers[index] == nullptr) return 0;
    SDL_GameController* controller = controllers[index];
    return code_held(controller, code, threshold) || stick_stands_in(controller, code, threshold);
}

int32_t fe_menu_combo_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings) {
    for (int32_t i = 0; i < count; ++i) {
        SDL_GameController* c = controllers[i];
        if (c == nullptr) continue;
        bool held = false;
        switch (settings.menu_combo) {
        case 0: held = button(c, SDL_CONTROLLER_BUTTON_BACK) && button(c, SDL_CONTROLLER_BUTTON_START); break;
        case 1: held = button(c, SDL_CONTROLLER_BUTTON_GUIDE); break;
        case 2: held = button(c, SDL_CONTROLLER_BUTTON_RIGHTSTICK); break;
        case 3:
            held = button(c, SDL_CONTROLLER_BUTTON_LEFTSTICK) && button(c, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
            break;
        default: break;
        }
        if (held) return 1;
    }
    return 0;
}

int32_t fe_capture_pad_code(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERBUTTONDOWN) return event.cbutton.button;
    if (event.type != SDL_CONTROLLERAXISMOTION) return -1;
    const int32_t value = event.caxis.value;
    const int32_t magnitude = value < 0 ? -value : value;
    if (magnitude <= fe_capture_axis_threshold) return -1;
    return fe_pad_axis_base + 2 * event.caxis.axis + (value > 0 ? 1 : 0);
}

void fe_controller_code_text(int32_t code, char* out) {
    if (code < 0) {
        std::snprintf(out, fe_controller_text_max, "-");
    } else if (code < button_name_count) {
        std::snprintf(out, fe_controller_text_max, "%s", button_names[code]);
    } else if (code < fe_pad_axis_base) {
        std::snprintf(out, fe_controller_text_max, "Button %d", code);
    } else {
        const int32_t number = (code - fe_pad_axis_base) >> 1;
        const char* axis = number < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(number))
                               : nullptr;
        std::snprintf(out, fe_controller_text_max, "%s%s", axis != nullptr ? axis : "axis", code & 1 ? "+" : "-");
    }
}
