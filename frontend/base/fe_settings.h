// The settings store: an ordered key-value store over settings.ini that keeps every line it
// read (unknown keys, comments and lines it cannot use) in place, and the settings record
// with its bindings, gadget places and DIP banks; the numbers' keys, defaults and ranges are
// the rows of fe_settings_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/base/fe_adapter.h"
#include "frontend/base/fe_files.h"
#include "frontend/base/fe_hotkeys.h"

constexpr size_t fe_ini_section_max = 48;
constexpr size_t fe_ini_key_max = 64;
constexpr size_t fe_ini_value_max = 2048;

// The texts are malloc'd at their own length, cut to the maxima above.
struct fe_ini_entry {
    char* section;
    char* key;    // empty for a kept line
    char* value;  // for a kept line: the line itself
    int32_t kept_line;  // 1: a comment or unusable line, written back as it was
    int32_t owned;      // 1: set through fe_ini_set, a value the program itself writes
};

struct fe_ini_index;

// A settings file larger than this is not read: defaults apply and the file is set aside.
constexpr uint64_t fe_ini_file_max = 1u << 20;

// Zero-initialised is empty. One (section, key) pair occurs at most once.
struct fe_ini {
    fe_ini_entry* entries;
    int32_t count;
    int32_t capacity;
    fe_ini_index* index;  // (section, key) -> entry, for loads linear in the file's size
    int32_t set_aside;    // 1: the last load met an oversized file, moved aside before the next save
};

void fe_ini_clear(fe_ini* ini);
const char* fe_ini_get(const fe_ini* ini, const char* section, const char* key);
// Sets or appends. 0 when the store cannot grow, or when any text holds a CR or LF (such a
// value cannot be written back as one line: the old value stays and the log says why).
int32_t fe_ini_set(fe_ini* ini, const char* section, const char* key, const char* value);
int32_t fe_ini_get_int(const fe_ini* ini, const char* section, const char* key, int32_t fallback);
int32_t fe_ini_set_int(fe_ini* ini, const char* section, const char* key, int32_t value);
// Adds the file's entries to the store; 0 (store unchanged) when the file cannot be read.
int32_t fe_ini_load(fe_ini* ini, const char* path);
// Leaves out entries the program does not own (kept lines, keys only the file had), the
// last first, until what fe_ini_format writes is at most `limit` bytes: how many it left
// out, or -1 (store unchanged) when memory ran out.
int32_t fe_ini_fit(fe_ini* ini, size_t limit);
// Writes the store through the atomic writer; 1 on success.
int32_t fe_ini_save(const fe_ini* ini, const char* path);
// The text fe_ini_save writes; false when it cannot be allocated.
bool fe_ini_format(const fe_ini* ini, std::string& text);

// Signed number with automatic base ("0x" hex, leading 0 octal), saturated to 32 bits,
// trailing text ignored; false when no digit is taken.
bool fe_parse_int(const char* text, int32_t* value);

struct fe_gadget_place {
    int32_t enabled;
    int32_t position;  // anchor 0-5
    int32_t size;      // 0-2
    int32_t offset_x;  // UI units, -400..400
    int32_t offset_y;  // UI units, -300..300
};

constexpr int fe_binding_count = fe_max_inputs + fe_hotkey_count;
// The frontend's own gadgets, by their places in `fe_settings::gadgets`; the adapter's follow.
enum fe_builtin_gadget : int32_t { gadget_fps, gadget_frame_time, gadget_input_display, fe_builtin_gadget_count };
constexpr int fe_gadget_place_count = fe_builtin_gadget_count + fe_max_gadgets;
constexpr int fe_audio_device_max = 256;
constexpr int32_t fe_max_window_scale = 8;  // the top of [display] window_scale

struct fe_settings {
    int32_t fullscreen;
    int32_t window_scale;
    int32_t scale_mode;
    int32_t aspect_mode;
    int32_t filter;
    int32_t vsync;
    int32_t pacing;
    int32_t scanlines;
    int32_t mask;
    int32_t mask_strength;
    int32_t brightness;
    int32_t gamma;
    int32_t border;
    int32_t rotation;
    int32_t window_display;  // the display the window was on, for the next one
    int32_t volume;
    int32_t mute;
    int32_t latency_ms;
    char device[fe_audio_device_max];
    int32_t accent;
    int32_t autosave_exit;
    int32_t autosave_menu;
    int32_t pause_on_focus_loss;
    int32_t rewind;
    int32_t rewind_mb;
    int32_t deadzone;
    int32_t menu_combo;
    int32_t p1_controller;
    int32_t p2_controller;
    int32_t p3_controller;
    int32_t p4_controller;
    uint16_t dips[fe_max_dip_banks];
    fe_gadget_place gadgets[fe_gadget_place_count];
};

extern const char* const fe_builtin_gadget_names[fe_builtin_gadget_count];

// Everything settings.ini holds, wherever the frontend keeps it.
struct fe_settings_context {
    fe_ini* ini;
    fe_settings* settings;
    fe_binding* bindings;            // fe_binding_count places
    int32_t* slot;                   // 1-10
    char (*rom_paths)[fe_path_max];  // one per suite version
    char* rom_path;                  // fe_path_max bytes
    char* browse_dir;                // fe_path_max bytes
    const fe_game_suite* suite;      // null for a lone adapter
    const fe_game_adapter* adapter;  // the record in use
    int32_t variant;                 // index of the version in use
    const char* settings_path;
};

void fe_settings_defaults(fe_settings* settings, const fe_game_adapter* adapter, bool has_suite);
void fe_load_dips(const fe_settings_context& context);
// Defaults, bindings, then settings.ini with every number forced into its range.
// 0 when settings.ini cannot be read (the defaults stand).
int32_t fe_settings_load(const fe_settings_context& context);
// Writes everything into the store and the store to settings.ini; 1 on success.
int32_t fe_settings_save(const fe_settings_context& context);
