// The mouse pointer over the game's picture: out of the way while the game is shown, there
// whenever it moves, and always there in the menus, whose rows it points at.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"

// How long a pointer rests before it is hidden.
constexpr double fe_pointer_rest_ms = 3000.0;

// Whether the pointer is hidden: only over the game shown without a menu; in fullscreen from
// the start until it moves, then as in a window, where it goes once it has rested
// `fe_pointer_rest_ms` over the picture.
bool fe_pointer_hidden(bool game_shown, bool fullscreen, bool over_picture, bool moved, double rested_ms);

// Once a loop pass: follows the pointer over the window and shows or hides it.
void fe_pointer_update(fe_app_state& app);
// Starts afresh, for a new run: the pointer shown, nothing known of it.
void fe_pointer_reset();
