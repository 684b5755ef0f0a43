// Game controllers and the held state of bindings. A binding ties one input or hotkey to two
// keyboard scancodes and one controller code: 0-99 a button, 100 + 2 x axis an axis pushed
// negative, 100 + 2 x axis + 1 pushed positive. The tests read SDL's current state, with what
// the main loop's events told since the last frame (fe_input_latch).
#pragma once

#include <cstdint>

#include <SDL.h>

#include "frontend/base/fe_settings.h"

constexpr int32_t fe_controller_slots = 8;
constexpr int32_t fe_pad_axis_base = 100;
constexpr int32_t fe_controller_text_max = 48;
// The magnitude a capture must see before it takes an axis, well past any dead zone.
constexpr int32_t fe_capture_axis_threshold = 24000;

// What SDL tells of a controller that knows it again when it comes back: its GUID, and its
// serial number and device path where it has them (empty otherwise).
struct fe_pad_identity {
    SDL_JoystickGUID guid;
    char serial[64];
    char path[128];
    int32_t known;  // a controller has stood at this place since the list was opened
};

// The open controllers by place; players' controller settings index the places. A controller
// that leaves leaves its place empty and remembered, so the others keep theirs.
struct fe_controller_list {
    SDL_GameController** handles;  // fe_controller_slots places
    int32_t* count;                // one past the last place that holds a controller
    fe_pad_identity* identities;   // fe_controller_slots places: who stood there last; may be null
};

// Closes every open controller and forgets their places, then opens the game controllers
// among the joysticks, in joystick order, up to eight.
void fe_open_controllers(const fe_controller_list& list);
void fe_close_controllers(const fe_controller_list& list);
// After a controller came or went: those gone are closed and leave their places empty; each
// one new to the list takes the empty place the same controller last stood at, else the
// first empty one. The others stay where they are.
void fe_follow_controllers(const fe_controller_list& list);
// The place of the open controller with that joystick instance id; -1 for none.
int32_t fe_controller_place(SDL_GameController* const* controllers, int32_t count, SDL_JoystickID id);
// The place a controller that arrives takes among the empty ones (`taken` marks the others):
// where one that matches it stood last (a serial number both have must agree; a matching
// path counts above the GUID alone), else the first empty place; -1 when none is empty.
int32_t fe_place_for_arrival(const fe_pad_identity* places, const bool* taken, int32_t slots,
                             const fe_pad_identity& arriving);

// What the events between two frames told of keys and buttons that their state at the frame
// may no longer show. A press released before the frame still counts as held for that frame.
// A button of a two-button quick-menu combination is held back from the game for
// fe_combo_window_ms after its press: if the other comes within it, the game sees neither;
// if not, or if it is let go first, the game gets it then.
constexpr int32_t fe_key_states = 512;
constexpr int32_t fe_pad_buttons = SDL_CONTROLLER_BUTTON_MAX;
constexpr uint32_t fe_combo_window_ms = 100;
struct fe_input_latch {
    uint8_t keys[fe_key_states];                           // pressed since the game last read them
    uint8_t buttons[fe_controller_slots][fe_pad_buttons];  // pressed since the game last read them
    uint8_t down[fe_controller_slots][fe_pad_buttons];     // held, by the events
    uint64_t held_back_since[fe_controller_slots][fe_pad_buttons];  // 0: not held back
};
// The two buttons of a quick-menu combination setting; false for a single-button one.
bool fe_menu_combo_pair(int32_t menu_combo, int32_t* first, int32_t* second);
// A key pressed (not a repeat).
void fe_latch_key(fe_input_latch& latch, int32_t scancode);
// A button pressed or let go on the controller at `place`; `now_ms` on any steady clock.
void fe_latch_button(fe_input_latch& latch, int32_t menu_combo, int32_t place, int32_t button, bool down,
                     uint64_t now_ms);
// Before the game reads the input: a held-back button whose window has passed is its own again.
void fe_latch_expire(fe_input_latch& latch, uint64_t now_ms);
// The game has read the input: the presses since are spent.
void fe_latch_spent(fe_input_latch& latch);
// The game lets go of every input: presses and held-back buttons are dropped; what is down stays known.
void fe_latch_let_go(fe_input_latch& latch);
// The controller at `place` left: nothing of it is down any more.
void fe_latch_forget_place(fe_input_latch& latch, int32_t place);

// The axis value beyond which a direction counts as held.
int32_t fe_deadzone_threshold(int32_t deadzone_percent);

// The controller place player 1-4 reads: the one the settings choose, else (Automatic) the
// player's own number's; -1 for no such player.
int32_t fe_player_place(const fe_settings& settings, int32_t player);

// Whether the binding is held now for a player (1-4), or for a shared input (0) on any
// controller. `keys` is the keyboard state (512 entries). With a latch, what it holds back
// is not held and what was pressed since the last frame is.
int32_t fe_binding_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings,
                        const fe_binding* binding, int32_t player, const uint8_t* keys,
                        const fe_input_latch* latch = nullptr);

// Whether some controller holds the quick-menu combination the settings choose.
int32_t fe_menu_combo_held(SDL_GameController* const* controllers, int32_t count, const fe_settings& settings);

// The controller code a capture takes from an event: a button pressed, or an axis pushed
// beyond fe_capture_axis_threshold; -1 for any other event.
int32_t fe_capture_pad_code(const SDL_Event& event);

// The display text of a controller code, into fe_controller_text_max bytes.
void fe_controller_code_text(int32_t code, char* out);
