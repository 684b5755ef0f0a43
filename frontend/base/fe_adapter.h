// The records through which the game side describes its versions to the frontend.
// The game side fills them once and never changes them; the frontend only reads them
// (it copies the chosen version's record by value). A null operation slot means the
// feature is absent and the frontend does not offer it. Nothing here depends on SDL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/base/fe_keys.h"  // the default keys, by name

// One input of the input word: bit `mask` of the word, with its default bindings.
struct fe_input_desc {
    const char* name;      // key of the binding in settings.ini
    const char* label;     // text shown in menus and capture prompts
    int32_t player;        // 1 or 2; 0 for inputs shared by both players
    uint32_t mask;         // 1 << row
    int32_t key;           // default SDL scancode
    int32_t alt_key;       // second default scancode, -1 for none
    int32_t pad_button;    // default game-controller button, -1 for none
    int32_t pulse_frames;  // frames a fresh press is held; 0 for a plain level input
};

struct fe_dip_option {
    const char* label;
    uint64_t value;
};

constexpr int fe_dip_max_options = 20;

// One DIP switch: bits `mask` of bank `bank`. The bank's default is
// (bank & ~mask) | (default_value & mask); the option whose value equals bank & mask is current.
struct fe_dip_desc {
    const char* name;
    const char* label;
    int32_t bank;  // 0-3
    uint16_t mask;
    uint16_t default_value;
    int32_t option_count;
    fe_dip_option options[fe_dip_max_options];
};

// An on-screen gadget whose text the game side supplies each frame it is shown.
struct fe_gadget_desc {
    const char* name;   // key of its place in settings.ini
    const char* label;
    bool (*text)(char* buf, size_t size);  // false: nothing to show, buf untouched
};

// Limits the frontend holds every suite to. An input is one bit of the input word.
constexpr int fe_max_inputs = 8 * sizeof(fe_input_desc::mask);
constexpr int fe_max_gadgets = 8;
constexpr uint32_t fe_max_dip_banks = 4;
constexpr int fe_max_versions = 8;

// One version of the game. The operations take no context: the game side keeps its state
// in file-level variables. Failures write a message into the caller's buffer.
struct fe_game_adapter {
    const char* id;           // names per-version folders, files, settings and "--version"
    const char* title;        // short title
    const char* subtitle;     // long description under the main menu's header
    const char* description;  // long description on the About page
    const char* rom_name;     // expected file name of the ROM set
    int32_t width;
    int32_t height;
    double aspect;
    int32_t rotation;  // native rotation in quarter turns
    double refresh_hz;
    double sample_rate;
    uint32_t max_audio_frames;  // most stereo frames one run_frame returns
    uint32_t dip_banks;
    int32_t players;
    const fe_input_desc* inputs;
    int32_t input_count;
    const fe_dip_desc* dips;
    int32_t dip_count;
    const fe_gadget_desc* gadgets;
    int32_t gadget_count;

    // Slots 1-17, in their fixed order.
    bool (*check_rom)(const char* path, char* msg, size_t msg_size);
    bool (*load_rom)(const char* path, char* msg, size_t msg_size);
    void (*unload)();
    void (*reset)();
    void (*set_dips)(const uint16_t* banks);
    void (*set_inputs)(uint32_t bits);
    int (*run_frame)(int16_t* out, uint32_t* frames_out, char* msg, size_t msg_size);  // 0 = success
    void (*picture_rgb555)(uint16_t* out);
    void (*picture_xrgb)(uint32_t* out);
    void* (*save_state)(uint64_t* len_out);  // malloc'd; the caller frees it
    bool (*check_state)(const void* data, size_t len, char* msg, size_t msg_size);
    bool (*load_state)(const void* data, size_t len, char* msg, size_t msg_size);
    uint32_t (*rom_fingerprint)();
    const char* runtime_version;  // a text, not an operation
    size_t (*get_nvram)(void* dst, size_t cap);
    bool (*set_nvram)(const void* data, size_t len);
    bool (*nvram_save_due)();

    const char* profile_id;  // game-profile name ("%s.json"); null: the id serves

    // The picture as the screen shows it, made in one pass from the game's own: opaque
    // 0xFFRRGGBB pixels, each channel through `levels` (256 entries), `pitch` pixels to a row,
    // turned `turns` (0-3) quarter turns clockwise, so that an odd number makes rows of
    // `height` pixels; with `red_low`, red and blue trade places (0xFFBBGGRR). Null: the
    // frontend puts what picture_xrgb or picture_rgb555 gives through the levels.
    void (*picture_shown)(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns, bool red_low);
};

// The versions of one game.
struct fe_game_suite {
    const char* set_name;
    const char* title;
    const char* about;
    const fe_game_adapter* adapters;  // the first of `count` consecutive records
    int32_t count;                    // 1 to 8
};

// Runs the whole frontend for the suite; returns the process exit status.
int fe_run_suite(const fe_game_suite* suite, int argc, char** argv);
// The program's entry: the whole frontend for the suite, then `release` (what the game
// holds beyond the frontend; may be null), then the process ends with the exit status,
// leaving the sound device to that end rather than waiting for SDL to play it out.
[[noreturn]] void fe_run_program(const fe_game_suite* suite, int argc, char** argv, void (*release)());
