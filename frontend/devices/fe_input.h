// Game controllers and the held state of bindings. A binding ties one input or hotkey to two
// keyboard scancodes and one controller code: 0-99 a button, 100 + 2 x axis an axis pushed
// negative, 100 + 2 x axis + 1 pushed positive. The tests read SDL's current state; the
// events that change it are the main loop's.
#pragma once

#include <cstdint>

#include <SDL.h>

#include "frontend/base/fe_settings.h"

constexpr int32_t fe_controller_slots = 8;
constexpr int32_t fe_pad_axis_base = 100;
constexpr int32_t fe_controller_text_max = 48;
// The magnitude a capture must see before it takes an axis, well past any dead zone.
constexpr int32_t fe_capture_axis_threshold = 24000;

// The open controllers, in joystick order; players' controller settings index this list.
struct fe_controller_list {
    SDL_GameController** handles;  // fe_controller_slots places
    int32_t* count;
};

// Closes every open controller, then opens the game controllers among the joysticks, up to eight.
void fe_open_controllers(const fe_controller_list& list);
void fe_close_controllers(const fe_controller_list& list);

// The axis value beyond which a direction counts as held.
int32_t fe_deadzone_threshold(int32_t deadzone_percent);

// Whether the binding is held now for a player (1-4), or for a shared input (0) on any
// controller. `keys` is the keyboard state (512 entries).
int32_t fe_binding_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings,
                        const fe_binding* binding, int32_t player, const uint8_t* keys);

// Whether some controller holds the quick-menu combination the settings choose.
int32_t fe_menu_combo_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings);

// The controller code a capture takes from an event: a button pressed, or an axis pushed
// beyond fe_capture_axis_threshold; -1 for any other event.
int32_t fe_capture_pad_code(const SDL_Event& event);

// The display text of a controller code, into fe_controller_text_max bytes.
void fe_controller_code_text(int32_t code, char* out);
