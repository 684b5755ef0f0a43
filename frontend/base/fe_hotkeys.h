// The hotkeys, one row each: the settings.ini name, the label the menus show, the keys it
// answers to by default, and how it acts. The row's place is the hotkey's place among the
// bindings after the input places, so the rows stand in id order (checked below) and every
// count comes from the table. What each one does is the shell's (fe_events.cpp), by id.
#pragma once

#include <cstdint>
#include <iterator>

#include "frontend/base/fe_keys.h"

struct fe_binding {
    int32_t key;       // SDL scancode, -1 none
    int32_t alt_key;   // second scancode, -1 none
    int32_t pad_code;  // 0-99 button, 100 + 2 x axis (+1 positive), -1 none
};

enum fe_hotkey : int32_t {
    hotkey_menu,
    hotkey_quick_save,
    hotkey_quick_load,
    hotkey_slot_prev,
    hotkey_slot_next,
    hotkey_screenshot,
    hotkey_fullscreen,
    hotkey_rewind,
    hotkey_pause,
    hotkey_toggle_fps,
    hotkey_reset,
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
    {hotkey_menu, "menu", "Quick Menu", {fe_key::escape, fe_key::none, fe_key::none}, hotkey_on_press, false,
     "Esc is always available as a fallback for the menu."},
    {hotkey_quick_save, "quick_save", "Quick Save", {fe_key::f5, fe_key::none, fe_key::none}, hotkey_on_press, true,
     nullptr},
    {hotkey_quick_load, "quick_load", "Quick Load", {fe_key::f9, fe_key::none, fe_key::none}, hotkey_on_press, true,
     nullptr},
    {hotkey_slot_prev, "slot_prev", "Previous Slot", {fe_key::f6, fe_key::none, fe_key::none}, hotkey_on_press, false,
     nullptr},
    {hotkey_slot_next, "slot_next", "Next Slot", {fe_key::f7, fe_key::none, fe_key::none}, hotkey_on_press, false,
     nullptr},
    {hotkey_screenshot, "screenshot", "Screenshot", {fe_key::f12, fe_key::none, fe_key::none}, hotkey_on_press,
     false, nullptr},
    {hotkey_fullscreen, "fullscreen", "Toggle Fullscreen", {fe_key::f11, fe_key::none, fe_key::none},
     hotkey_on_press, false, nullptr},
    {hotkey_rewind, "rewind", "Rewind (hold)", {fe_key::backspace, fe_key::none, fe_key::none}, hotkey_while_held,
     false, nullptr},
    {hotkey_pause, "pause", "Pause", {fe_key::pause, fe_key::p, fe_key::none}, hotkey_on_press, false, nullptr},
    {hotkey_toggle_fps, "toggle_fps", "Toggle FPS", {fe_key::f10, fe_key::none, fe_key::none}, hotkey_on_press,
     false, nullptr},
    {hotkey_reset, "reset", "Reset Game", {fe_key::f3, fe_key::none, fe_key::none}, hotkey_on_press, false, nullptr},
};

constexpr int fe_hotkey_count = static_cast<int>(std::size(fe_hotkeys));

constexpr bool fe_hotkeys_in_id_order() {
    for (int i = 0; i < fe_hotkey_count; ++i) {
        if (fe_hotkeys[i].id != i) return false;
    }
    return true;
}
static_assert(fe_hotkeys_in_id_order(), "each hotkey row stands at its id's place among the bindings");
