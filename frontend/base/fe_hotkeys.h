// The hotkeys, one row each in FE_HOTKEYS: the id, which is also the settings.ini name, the
// label the menus show, the keys and controller code it answers to by default, and how it
// acts. The list makes both the ids and the table, so a row's place is its id and the
// hotkey's place among the bindings after the input places, and every count comes from the
// table. What each one does is the shell's (fe_events.cpp), by id.
#pragma once

#include <cstdint>
#include <iterator>

#include "frontend/base/fe_keys.h"

struct fe_binding {
    int32_t key;       // SDL scancode, -1 none
    int32_t alt_key;   // second scancode, -1 none
    int32_t pad_code;  // 0-99 button, 100 + 2 x axis (+1 positive), -1 none
};

// id (and settings.ini [hotkeys] key), label, default key, alternate key, controller code,
// trigger, overwrites, help.
#define FE_HOTKEYS(X)                                                             \
    X(menu, "Quick Menu", escape, none, none, on_press, false,                    \
      "Esc is always available as a fallback for the menu.")                      \
    X(quick_save, "Quick Save", f5, none, none, on_press, true, nullptr)          \
    X(quick_load, "Quick Load", f9, none, none, on_press, true, nullptr)          \
    X(slot_prev, "Previous Slot", f6, none, none, on_press, false, nullptr)       \
    X(slot_next, "Next Slot", f7, none, none, on_press, false, nullptr)           \
    X(screenshot, "Screenshot", f12, none, none, on_press, false, nullptr)        \
    X(fullscreen, "Toggle Fullscreen", f11, none, none, on_press, false, nullptr) \
    X(rewind, "Rewind (hold)", backspace, none, none, while_held, false, nullptr) \
    X(pause, "Pause", pause, p, none, on_press, false, nullptr)                   \
    X(toggle_fps, "Toggle FPS", f10, none, none, on_press, false, nullptr)        \
    X(reset, "Reset Game", f3, none, none, on_press, false, nullptr)

enum fe_hotkey : int32_t {
#define FE_HOTKEY_ID(id, ...) hotkey_##id,
    FE_HOTKEYS(FE_HOTKEY_ID)
#undef FE_HOTKEY_ID
};

enum fe_hotkey_trigger : int32_t {
    hotkey_on_press,    // acts once per press, as an event
    hotkey_while_held,  // tested as a held binding each step; a press alone only says why it cannot
};

struct fe_hotkey_desc {
    fe_hotkey id;
    const char* name;   // settings.ini [hotkeys] key
    const char* label;  // as the menus show it
    fe_binding binding;  // default
    fe_hotkey_trigger trigger;
    // Writes over a slot or the game in progress, so a game input's key never runs it.
    bool overwrites;
    const char* help;  // the Hotkeys page's line under the row, or null
};

inline constexpr fe_hotkey_desc fe_hotkeys[] = {
#define FE_HOTKEY_ROW(id, label, key, alt_key, pad_code, trigger, overwrites, help) \
    {hotkey_##id, #id, label, {fe_key::key, fe_key::alt_key, fe_key::pad_code}, hotkey_##trigger, overwrites, help},
    FE_HOTKEYS(FE_HOTKEY_ROW)
#undef FE_HOTKEY_ROW
};

constexpr int fe_hotkey_count = static_cast<int>(std::size(fe_hotkeys));

constexpr bool fe_hotkeys_in_id_order() {
    for (int i = 0; i < fe_hotkey_count; ++i) {
        if (fe_hotkeys[i].id != i) return false;
    }
    return true;
}
static_assert(fe_hotkeys_in_id_order(), "each hotkey row stands at its id's place among the bindings");
