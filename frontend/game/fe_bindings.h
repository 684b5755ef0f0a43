// Which bindings answer to the same key or controller code. A key shared by two game inputs
// or two hotkeys is the player's choice; a key shared by a game input and a hotkey that
// writes over what the player has (Quick Save over a slot file, Quick Load over the game in
// progress) would do that on every press of the input, so it is never kept by a capture and,
// when settings.ini holds one, the hotkey does not answer to that key or button.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/game/fe_app.h"

// A place among the bindings and the field that holds the code: 0 key, 1 alternate key,
// 2 controller. `place` is -1 for none.
struct fe_binding_use {
    int32_t place;
    int32_t field;
};

// Quick Save and Quick Load.
bool fe_hotkey_overwrites(int32_t hotkey);

// The binding place of the adapter's inputs or of a hotkey, and its name as the menus show it.
int32_t fe_binding_place(int32_t index, int32_t hotkey);
const char* fe_binding_label(const fe_app_state& app, int32_t place);

// The first binding other than `place` that already answers to `code` in a field of the same
// kind (a keyboard key for fields 0 and 1, a controller code for field 2). Two players'
// inputs on the same controller code do not meet: each reads its own controller.
fe_binding_use fe_binding_clash(const fe_app_state& app, int32_t place, int32_t field, int32_t code);

// Whether the two places may keep one code: not a game input with a hotkey that overwrites.
bool fe_binding_may_share(int32_t place, int32_t other);

// The game input that holds a hotkey back from a key (fields 0 and 1: a scancode) or a
// controller button (field 2): an input that answers to it, when the hotkey overwrites; -1
// when the hotkey may act.
int32_t fe_hotkey_held_back(const fe_app_state& app, int32_t hotkey, int32_t field, int32_t code);

// The text naming a code of the field's kind: the key's name or the controller code's text.
void fe_binding_code_text(int32_t field, int32_t code, char* out, size_t size);
// The key, alternate key and controller code the binding answers to, those it has, joined
// by " / " ("Backspace / LB"); empty when it has none.
void fe_binding_names(const fe_binding& binding, char* out, size_t size);

// Logs every code a game input shares with a hotkey that overwrites and shows the first in a
// toast; the count found.
int32_t fe_report_binding_clashes(fe_app_state& app);

// Takes a captured code into the field being captured and ends the capture, or, when
// another binding answers to the code, keeps it waiting for the player's choice.
void fe_capture_take(fe_app_state& app, int32_t code);
// Completes a capture that met a clash, by the choice of the capture prompt.
enum fe_clash_choice : int32_t { clash_swap, clash_keep_both, clash_cancel };
void fe_capture_resolve(fe_app_state& app, int32_t choice);
