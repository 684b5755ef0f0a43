// The input word the bindings make, with the pulses that run on, and the letting go of every
// held input when the game stops taking them.
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"

namespace {

int32_t input_count(const fe_app_state& app) {
    const int32_t count = app.adapter->input_count;
    return count < 0 ? 0 : (count > fe_max_inputs ? fe_max_inputs : count);
}

}  // namespace

uint32_t fe_live_input_word(fe_app_state& app, const uint8_t* keys, int32_t combo_held) {
    const fe_game_adapter& adapter = *app.adapter;
    const int32_t count = input_count(app);
    uint32_t word = 0;
    for (int32_t i = 0; i < count; ++i) {
        const fe_input_desc& desc = adapter.inputs[i];
        const bool pulse = desc.pulse_frames > 0;
        if (combo_held || app.release_wait) {
            // Blocked inputs read as released, but a running pulse still plays out.
            if (pulse && app.pulse_left[i] > 0) {
                --app.pulse_left[i];
                word |= desc.mask;
            }
            app.prev_held[i] = 0;
            continue;
        }
        const int32_t held = fe_binding_held(app, &app.bindings[i], desc.player, keys, &app.input_latch);
        if (!pulse) {
            if (held) word |= desc.mask;
            app.prev_held[i] = held;
        } else if (held && !app.prev_held[i]) {
            app.pulse_left[i] = desc.pulse_frames - 1;
            word |= desc.mask;
            app.prev_held[i] = 1;
        } else {
            if (app.pulse_left[i] > 0) {
                --app.pulse_left[i];
                word |= desc.mask;
            }
            app.prev_held[i] = held;
        }
    }
    if (app.release_wait) {
        bool any_held = false;
        for (int32_t i = 0; i < count && !any_held; ++i) {
            any_held = fe_binding_held(app, &app.bindings[i], adapter.inputs[i].player, keys) != 0;
        }
        if (!any_held) app.release_wait = 0;
    }
    return word;
}

void fe_release_inputs(fe_app_state& app) {
    app.rewinding = 0;  // the rewind key counts as released too: nothing steps back until it is held again
    for (int32_t& left : app.pulse_left) left = 0;
    app.last_input = 0;
    fe_latch_let_go(app.input_latch);
    for (int32_t i = 0; i < input_count(app); ++i) app.prev_held[i] = 1;
    if (app.adapter->set_inputs != nullptr && app.rom_loaded) app.adapter->set_inputs(0);
}
