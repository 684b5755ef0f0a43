/*
 * Finds which game input or hotkey already answers to a key or controller code, and carries a
 * newly captured code into the binding table. Inputs and hotkeys share one array, `app.bindings`:
 * a place below fe_max_inputs is an input, and hotkeys follow from fe_max_inputs on.
 * fe_capture_take stores a free code at once, but parks a held one in `app.clash` until
 * fe_capture_resolve applies the player's choice. Negative codes mean unbound throughout, so they
 * clash with nothing.
 */
#include "frontend/game/fe_bindings.h"

#include <cstdio>

#include "frontend/devices/fe_input.h"
#include "frontend/ui/fe_menu.h"

namespace {

// Held to 0..fe_max_inputs, so a loop over the inputs cannot run on into the hotkeys' places.
int32_t input_count(const fe_app_state& app) {
    if (app.adapter->inputs == nullptr || app.adapter->input_count < 0) return 0;
    return app.adapter->input_count < fe_max_inputs ? app.adapter->input_count : fe_max_inputs;
}

bool is_input(int32_t place) { return place >= 0 && place < fe_max_inputs; }

int32_t& field_of(fe_binding& binding, int32_t field) {
    return field == 0 ? binding.key : field == 1 ? binding.alt_key : binding.pad_code;
}

// The places in use: the adapter's inputs, then the hotkeys.
template <typename visit>
void each_place(const fe_app_state& app, visit&& fn) {
    // Places from the adapter's input count up to fe_max_inputs are skipped, so codes left there
    // cannot clash. The visitor returns false to stop the walk.
    for (int32_t i = 0; i < input_count(app); ++i) {
        if (!fn(i)) return;
    }
    for (int32_t i = 0; i < fe_hotkey_count; ++i) {
        if (!fn(fe_max_inputs + i)) return;
    }
}

// Each player's inputs read that player's own controller only.
bool separate_controllers(const fe_app_state& app, int32_t place, int32_t other) {
    // Inputs of players 1 and 2 may both use one controller code. A hotkey, or an input whose
    // player is below 1, is separate from nothing.
    if (!is_input(place) || !is_input(other) || place >= input_count(app) || other >= input_count(app)) return false;
    const int32_t a = app.adapter->inputs[place].player, b = app.adapter->inputs[other].player;
    return a >= 1 && b >= 1 && a != b;
}

// The game input that answers to a code of the field's kind, or -1.
int32_t input_holding(const fe_app_state& app, int32_t field, int32_t code) {
    if (code < 0) return -1;
    for (int32_t i = 0; i < input_count(app); ++i) {
        const fe_binding& binding = app.bindings[i];
        // A keyboard code matches in either key field, whichever of the two was asked about.
        if (field == 2 ? binding.pad_code == code : binding.key == code || binding.alt_key == code) return i;
    }
    return -1;
}

}  // namespace

bool fe_hotkey_overwrites(int32_t hotkey) {
    return hotkey >= 0 && hotkey < fe_hotkey_count && fe_hotkeys[hotkey].overwrites;
}

int32_t fe_binding_place(int32_t index, int32_t hotkey) { return hotkey ? fe_max_inputs + index : index; }

const char* fe_binding_label(const fe_app_state& app, int32_t place) {
    if (is_input(place)) return place < input_count(app) ? app.adapter->inputs[place].label : "?";
    const int32_t hotkey = place - fe_max_inputs;
    return hotkey >= 0 && hotkey < fe_hotkey_count ? fe_hotkeys[hotkey].label : "?";
}

// The first holder wins, with inputs searched before hotkeys. The place itself is skipped, so one
// key in both of its own key fields is no clash.
fe_binding_use fe_binding_clash(const fe_app_state& app, int32_t place, int32_t field, int32_t code) {
    fe_binding_use found{-1, 0};
    if (code < 0 || (field != 2 && code >= SDL_NUM_SCANCODES)) return found;
    each_place(app, [&](int32_t other) {
        if (other == place) return true;
        const fe_binding& binding = app.bindings[other];
        if (field == 2) {
            if (binding.pad_code == code && !separate_controllers(app, place, other)) found = {other, 2};
        } else if (binding.key == code) {
            found = {other, 0};
        } else if (binding.alt_key == code) {
            found = {other, 1};
        }
        return found.place < 0;
    });
    return found;
}

// Two inputs or two hotkeys may share a code; an input and an overwriting hotkey may not,
// whichever of them comes first.
bool fe_binding_may_share(int32_t place, int32_t other) {
    const auto overwrites = [](int32_t p) { return !is_input(p) && fe_hotkey_overwrites(p - fe_max_inputs); };
    return !((is_input(place) && overwrites(other)) || (is_input(other) && overwrites(place)));
}

int32_t fe_hotkey_held_back(const fe_app_state& app, int32_t hotkey, int32_t field, int32_t code) {
    return fe_hotkey_overwrites(hotkey) ? input_holding(app, field, code) : -1;
}

void fe_binding_code_text(int32_t field, int32_t code, char* out, size_t size) {
    if (field == 2) {
        char text[fe_controller_text_max];
        fe_controller_code_text(code, text);
        std::snprintf(out, size, "%s", text);
        return;
    }
    const char* name = code >= 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code))
                                                             : nullptr;
    // "-" stands for unbound, "?" for a code out of range or without a name in SDL.
    std::snprintf(out, size, "%s", code < 0 ? "-" : name != nullptr && name[0] != '\0' ? name : "?");
}

void fe_binding_names(const fe_binding& binding, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    const int32_t codes[3] = {binding.key, binding.alt_key, binding.pad_code};
    size_t used = 0;
    for (int32_t field = 0; field < 3; ++field) {
        if (codes[field] < 0) continue;
        char name[64];
        fe_binding_code_text(field, codes[field], name, sizeof name);
        const int written = std::snprintf(out + used, size - used, "%s%s", used > 0 ? " / " : "", name);
        // snprintf returns the length it wanted, so a cut name must end the loop before `used`
        // passes `size` and `size - used` wraps. With size 8 and "Left" written, " / Right" wants
        // 8 where 4 remain: the text stays "Left / ".
        if (written < 0 || static_cast<size_t>(written) >= size - used) return;
        used += static_cast<size_t>(written);
    }
}

int32_t fe_report_binding_clashes(fe_app_state& app) {
    int32_t found = 0;
    char first[160] = {};
    for (int32_t hotkey = 0; hotkey < fe_hotkey_count; ++hotkey) {
        if (!fe_hotkey_overwrites(hotkey)) continue;
        fe_binding& binding = app.bindings[fe_max_inputs + hotkey];
        for (int32_t field = 0; field < 3; ++field) {
            const int32_t code = field_of(binding, field);
            const int32_t input = input_holding(app, field, code);
            if (input < 0) continue;
            char text[64];
            fe_binding_code_text(field, code, text, sizeof text);
            const char* name = fe_hotkeys[hotkey].label;
            fe_log("bindings: %s is both %s and %s; %s does not answer to it", text, fe_binding_label(app, input), name,
                   name);
            // Each clash is logged and counted, but only the first reaches the toast.
            if (found++ == 0) {
                std::snprintf(first, sizeof first, "%s is both %s and %s: %s stays off for it (Controls)", text,
                              fe_binding_label(app, input), name, name);
            }
        }
    }
    if (found > 0) fe_toast(app, "%s", first);
    return found;
}

void fe_capture_take(fe_app_state& app, int32_t code) {
    const fe_capture_state& capture = app.capture;
    const int32_t place = fe_binding_place(capture.index, capture.hotkey);
    if (place < 0 || place >= fe_binding_count) return;
    const fe_binding_use holder = fe_binding_clash(app, place, capture.field, code);
    // A negative code finds no holder either, so taking one unbinds the field.
    if (holder.place < 0) {
        field_of(app.bindings[place], capture.field) = code;
        fe_menu_pop(app);
        return;
    }
    app.clash = fe_capture_clash{1, code, holder.place, holder.field, clash_cancel};
}

void fe_capture_resolve(fe_app_state& app, int32_t choice) {
    const fe_capture_state& capture = app.capture;
    const fe_capture_clash clash = app.clash;
    const int32_t place = fe_binding_place(capture.index, capture.hotkey);
    const bool valid = clash.waiting && place >= 0 && place < fe_binding_count && clash.place >= 0 &&
                       clash.place < fe_binding_count;
    // The question is cleared and the page closed before any early return, so a cancelled or
    // invalid choice leaves nothing waiting. The code below works from the copy.
    app.clash = fe_capture_clash{};
    fe_menu_pop(app);
    if (!valid || choice == clash_cancel) return;
    if (choice == clash_keep_both && !fe_binding_may_share(place, clash.place)) return;
    int32_t& mine = field_of(app.bindings[place], capture.field);
    // The old code must move before `mine` is overwritten. If this field has 4 and the holder 7,
    // the holder gets 4 and this field 7; if this field was unbound, the holder ends up unbound.
    if (choice == clash_swap) field_of(app.bindings[clash.place], clash.field) = mine;
    mine = clash.code;
}
