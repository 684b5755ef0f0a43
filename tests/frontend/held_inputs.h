// Holds the keys bound to the given inputs down in SDL's keyboard state, as a player would, so
// that the frame step builds that input word from the live bindings.
#pragma once

#include <cstdint>

#include <SDL.h>

#include "frontend/game/fe_app.h"

inline void hold_inputs(const fe_app_state& app, uint32_t word) {
    auto* keys = const_cast<uint8_t*>(SDL_GetKeyboardState(nullptr));
    for (int32_t i = 0; i < app.adapter->input_count; ++i) {
        const int32_t key = app.bindings[i].key;
        if (key > 0 && key < SDL_NUM_SCANCODES) keys[key] = (word & app.adapter->inputs[i].mask) != 0;
    }
}
