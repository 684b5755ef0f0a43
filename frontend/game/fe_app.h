// The frontend's single state block and the operations of the game's lifecycle over it: the
// frame step, start and end, the menu opening and closing, ROM sets and NVRAM files, the
// settings and profile contexts. Everything runs on the main thread. Operations take the
// state block explicitly so that tests can drive one of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <SDL.h>

#include "frontend/base/fe_adapter.h"
#include "frontend/devices/fe_audio.h"
#include "frontend/devices/fe_input.h"
#include "frontend/base/fe_files.h"
#include "frontend/devices/fe_present.h"
#include "frontend/devices/fe_window_place.h"
#include "frontend/base/fe_profile.h"
#include "frontend/base/fe_settings.h"
#include "frontend/base/fe_settings_table.h"
#include "frontend/ui/fe_menu.h"

enum fe_confirm_action : int32_t {
    confirm_play_movie,
    confirm_exit,
    confirm_main_menu,
    confirm_restart,
    confirm_load_slot,
    confirm_overwrite_slot,
    confirm_new_game,
    confirm_reset_all,
    confirm_default_controls,
    confirm_delete_slot,
    confirm_switch_rom,
    confirm_switch_version,
    // Leaving although a save failed: the parameter holds the leaving action in its low byte
    // and that action's parameter above it.
    confirm_leave_unsaved,
};

struct fe_capture_state {
    int32_t index;
    int32_t hotkey;
    int32_t field;  // 0 key, 1 alt key, 2 controller
    uint64_t started_at;
    int32_t gadget;  // the place the placement page edits
};

// A captured code that another binding already answers to, waiting for the player's choice.
struct fe_capture_clash {
    int32_t waiting;
    int32_t code;
    int32_t place;   // the binding that holds it
    int32_t field;   // and its field there
    int32_t choice;  // swap, keep both or cancel (fe_clash_choice)
};

// The ROM browser: the folder shown (remembered in settings.ini) and its listing.
struct fe_browser_state {
    char folder[fe_path_max];
    fe_dir_entry* entries;  // the listing, folders first; null when nothing is listed
    int32_t count;
    int32_t listed;         // a listing was made for the folder or the drives, even a failed one
    int32_t locations;      // the listing shows the drives
    int32_t show_all;       // every file, not only ZIP archives
};

constexpr int32_t fe_slot_count = 11;  // the autosave, then slots 1-10

struct fe_slot_cache_entry {
    int32_t exists;
    int32_t valid;
    char message[160];
    int64_t saved_at;  // seconds since 1970
    uint32_t frames;
    uint32_t thumb_width;
    uint32_t thumb_height;
    SDL_Texture* thumbnail;  // may be null; the entry owns it
};

namespace support {
class deflater;
}

// A snapshot every fourth frame: at 60 Hz the index reaches back over 72 minutes, far beyond
// what the largest budget holds.
constexpr int32_t fe_rewind_capacity = 65536;
// Every this many snapshots one holds the whole blob; the others hold only the blocks that
// changed since the one before them, so the ring drops and rebuilds a run at a time.
constexpr int32_t fe_rewind_key_interval = 64;
constexpr size_t fe_rewind_block = 256;

struct fe_rewind_entry {
    uint32_t raw_size;     // the stream's inflated length
    uint32_t packed_size;
    uint32_t key;          // 1: the whole blob; 0: a bitmap of the changed blocks, then those
                           // blocks XOR'd with the snapshot before
    uint8_t packed[1];     // packed_size bytes of zlib stream
};

// The bytes an entry counts against the budget: all it holds.
inline uint64_t fe_rewind_entry_bytes(const fe_rewind_entry* entry) {
    return offsetof(fe_rewind_entry, packed) + uint64_t{entry->packed_size};
}

// Entries are laid one after another in chunks, the oldest chunk going once its last entry
// goes: a capture then asks the heap for nothing beside the board's blob, whose memory the
// heap can hand the next capture again.
constexpr size_t fe_rewind_chunk_size = 32768;

struct fe_rewind_chunk {
    fe_rewind_chunk* older;
    fe_rewind_chunk* newer;
    size_t size;  // of the whole allocation, this header included
    size_t used;  // bytes of entries after the header
    int32_t live; // entries in it
};

struct fe_rewind_ring {
    fe_rewind_entry** entries;  // null: rewind is off for this game
    int32_t capacity;
    int32_t head;               // index of the oldest entry, always a key
    int32_t count;
    int32_t since_key;          // entries after the newest key
    uint64_t bytes;             // every byte held: the chunks, the index and the buffers below
    uint64_t working;           // of those, the index and the buffers
    uint64_t budget;
    // The blob the newest entry stands for, whole: the next delta is taken against it and a
    // step back loads it without unpacking anything.
    uint8_t* newest;
    size_t newest_size;         // 0 while the ring is empty
    size_t newest_room;
    uint8_t* work;              // a delta before packing, or an entry unpacked
    size_t work_room;
    uint8_t* packed;            // the packing's output
    size_t packed_room;
    support::deflater* deflater;
    fe_rewind_chunk* oldest_chunk;
    fe_rewind_chunk* newest_chunk;
    size_t chunk_size;          // of a new chunk, unless an entry needs more
};

constexpr int32_t fe_max_controllers = 8;
constexpr size_t fe_nvram_buffer_size = 0x100000;
constexpr size_t fe_rom_message_max = 512;
constexpr size_t fe_rom_status_text_max = 300;

enum fe_dir_index : int32_t {
    dir_data,
    dir_settings,  // settings.ini
    dir_states,
    dir_nvram,
    dir_screenshots,
    dir_movies,
    dir_log,  // frontend.log
    dir_count,
};

// The menu framework's part (fe_ui_state) comes first: the adapter and suite in use, the
// renderer, the clock, the menu stack and input, the dialogs, toast and layout, the settings
// and the profile.
struct fe_app_state : fe_ui_state {
    // Shell and main loop.
    int32_t variant;
    fe_game_adapter adapter_copy;  // what `adapter` points at
    char dirs[dir_count][fe_path_max];
    char base_dir[fe_path_max];  // the executable's folder with its trailing separator; may be empty
    SDL_Window* window;
    int32_t window_scale_fitted;  // the scale the window was last sized for; below [display] window_scale when capped
    uint64_t window_check_at;     // counter value at which SDL's window size is held to the system's; 0 none due
    // A fullscreen the windowing system did not grant: the window is borderless over its
    // display instead, and `window_before` (with the size the scale gave it then) is the
    // window it gets back when fullscreen is left.
    int32_t window_covering;
    fe_area window_before;
    int32_t window_before_fit_width, window_before_fit_height;
    SDL_Texture* game_texture;
    int32_t running;
    int32_t paused;
    int32_t menu_open;
    int32_t quit_requested;
    uint64_t last_counter;
    double accum_ms;
    double game_fps;
    double present_fps;
    uint64_t frames_played;
    int32_t exit_after_frames;
    // Loop iterations in a row in which no game could run (no set, or the menu or pause
    // up); with "--frames N" the run ends once they reach N, so automated checks never hang.
    int32_t idle_iterations;
    int32_t exit_status;
    char exit_screenshot[fe_path_max];
    uint64_t fps_frames;
    uint64_t fps_draws;
    uint64_t fps_since;
    // Another running program holds the data folder, or something at the lock's name keeps
    // this one from telling: it writes no settings and no NVRAM (nothing of the first's is
    // written over) and logs to a file of its own.
    int32_t data_guest;
    fe_lock_outcome data_lock;  // what taking the lock found, said once the window is up
    // The lock was free, yet another running program had the folder's log open: its lock
    // file was removed under it, and it learns at its next save that this one holds the folder.
    int32_t data_log_in_use;
    int32_t data_lock_lost_said;  // the lock file's name was taken by what cannot be locked, and the log says so

    // Frame step.
    uint32_t last_input;
    int32_t pulse_left[fe_max_inputs];
    int32_t prev_held[fe_max_inputs];
    int32_t release_wait;
    // Presses since the last frame and the quick-menu combination's held-back buttons.
    fe_input_latch input_latch;
    double frame_ms_avg;
    fe_rewind_ring rewind;
    int32_t rewinding;

    // Controllers, audio and picture.
    SDL_GameController* controllers[fe_max_controllers];  // by place: players index these
    int32_t controller_count;  // one past the last place that holds a controller
    fe_pad_identity controller_ids[fe_max_controllers];  // who stood at each place last
    fe_audio_output audio;
    uint32_t* picture_xrgb;
    // The adapter has shown a newer picture than `picture_xrgb` holds (fe_current_picture).
    int32_t picture_xrgb_behind;
    uint16_t* picture_rgb555;
    uint32_t* picture_display;
    int16_t* audio_frames;
    fe_picture_effects picture_effects;

    // Menus, dialogs and toasts, and the overlay that draws them.
    SDL_Texture* glow_texture;
    // The files the last saves could not write, with why: "name (reason)", one a line.
    char save_failures[200];
    fe_capture_state capture;
    fe_capture_clash clash;
    fe_browser_state browser;

    // Settings, profile and slots.
    fe_ini ini;
    fe_binding bindings[fe_binding_count];
    int32_t slot;
    int32_t feature_on[fe_feature_count];
    char feature_summary[fe_feature_summary_max];
    int32_t slot_cache_dirty;
    fe_slot_cache_entry slot_cache[fe_slot_count];

    // Input movies.
    FILE* movie_file;
    uint8_t* movie_data;
    size_t movie_size;
    size_t movie_pos;
    char movie_label[128];
    char movie_path[fe_path_max];  // the recording's file
    int32_t movie_write_failed;    // a word of the recording could not be written
    int32_t movie_write_error;     // the system's reason for that first failed write
    uint64_t movie_words;          // input words in the recording so far

    // ROM sets.
    char rom_paths[fe_max_versions][fe_path_max];
    char rom_path[fe_path_max];
    int32_t rom_loaded;
    int32_t settings_save_due;  // the set that loaded at start is not yet in settings.ini
    // The set's NVRAM file is there but could not be read or moved aside: it is never written over.
    int32_t nvram_kept_out;
    char rom_message[fe_rom_message_max];
    int32_t rom_target;
    int32_t rom_status[fe_max_versions];
    char rom_status_text[fe_max_versions][fe_rom_status_text_max];
};

// ---- Window, settings and profile ----

constexpr size_t fe_window_title_max = 200;
// "<suite title> - <version title>", or the version's title alone without a suite.
void fe_window_title(const fe_app_state& app, char* out);

// Room a window leaves on the usable area of its display for its frame and title bar.
constexpr int32_t fe_window_frame_width = 40;
constexpr int32_t fe_window_frame_height = 80;

struct fe_window_fit {
    int32_t width;
    int32_t height;
    int32_t scale;  // lowered when the window did not fit the desktop
};
// Window size for a picture of the given height at the given scale, aspect and rotation;
// with a desktop size (both > 0) the scale is lowered until the window fits inside it.
fe_window_fit fe_fit_window(int32_t scale, int32_t picture_height, double aspect, int32_t rotation,
                            int32_t desktop_width, int32_t desktop_height);
// The window size for [display] window_scale and rotation, the scale lowered until the
// window fits the usable area of its display (display 0 before there is a window); the
// setting keeps its value and `window_scale_fitted` says what the window got.
fe_window_fit fe_window_fit_display(fe_app_state& app);
// A window size asked for outright ("--window WxH") held to what the usable area of the
// display leaves room for, and to no less than 320 x 240.
void fe_hold_window_to_display(const fe_app_state& app, fe_window_fit& fit);
// The window made hidden, before it is shown: sized for the display it goes on ([display]
// window_display where that display is there, else the first) and centred on it. `asked`
// is a size "--window WxH" gave, else 0 x 0.
void fe_place_new_window(fe_app_state& app, int32_t asked_width, int32_t asked_height);
// The display the window is on now (the one [display] window_display keeps for the next
// start); -1 without a window.
int32_t fe_window_display_now(const fe_app_state& app);

// Takes the data folder's lock and opens this session's log: the holder keeps the log before
// as frontend.1.log; a second program (`data_guest`) logs to frontend-2.log, -3 ... instead.
// A lock file that cannot be taken (a folder, a pipe, a link, a file that cannot be opened)
// makes a second program too: a holder may be running all the same. Only a file system
// without locks leaves each program the folder's holder.
void fe_claim_data_folder(fe_app_state& app);
// After the window opens: the holder removes the temporaries of saves cut short and makes
// movies of recordings cut short; a second program says that another holds the folder, or
// what is wrong with the lock file.
void fe_tidy_data_folder(fe_app_state& app);
// Before a save only the folder's holder makes (settings, NVRAM): false when this program
// does not hold the folder. A holder whose lock file was removed or replaced under it locks
// the name again, or, where another program has locked it meanwhile, becomes a second
// program from then on and says so in the window and the log. A name taken by what cannot be
// locked keeps every program started now a second one, so the holder keeps the folder.
bool fe_data_folder_still_held(fe_app_state& app);

fe_settings_context fe_app_settings_context(fe_app_state& app);
fe_profile_context fe_app_profile_context(fe_app_state& app);
int32_t fe_app_settings_save(fe_app_state& app);
// Every setting and binding back to its default, applied and written, with a toast.
void fe_reset_all_settings(fe_app_state& app);
// The bindings, the stick dead zone and the menu combination back to their defaults.
void fe_default_controls(fe_app_state& app);
// What the settings table's fe_redo bits ask for, done on what is open.
void fe_redo_for_settings(fe_app_state& app, uint32_t redo);
// The rows a page's Restore Defaults owns (fe_setting_group) back to their defaults, redone.
void fe_restore_setting_group(fe_app_state& app, fe_setting_group group);
// Sets one setting held to its row's range and redoes what its change asks for.
void fe_app_set_setting(fe_app_state& app, int32_t fe_settings::*field, int32_t value);

// ---- Frame step (fe_frame) and the input word (fe_input_word) ----

void fe_run_frame(fe_app_state& app);
// The live input word from the bindings and the keyboard state (512 entries).
uint32_t fe_live_input_word(fe_app_state& app, const uint8_t* keys, int32_t combo_held);
void fe_release_inputs(fe_app_state& app);

// ---- A game's start and end (fe_session) ----

void fe_start_game(fe_app_state& app);
void fe_end_game(fe_app_state& app, int32_t autosave);
// Before an exit, a game end or a version switch (the confirm action and its parameter):
// writes the NVRAM file, the autosave when that action autosaves, and the settings. True when
// all of it was written; otherwise the player is asked, naming each file and why, whether to
// leave anyway (confirm_leave_unsaved) and false is returned: the caller does not leave now.
bool fe_save_before_leaving(fe_app_state& app, int32_t action, int32_t param);

// ---- The menu over the game (fe_menu_app) ----

void fe_open_menu(fe_app_state& app, int32_t page);
void fe_close_menu(fe_app_state& app);
// Shows the message dialog with the title and text, logged; over the menu when it is open,
// else opening the menu on it.
void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Notes a file a save could not write, for the question before leaving; `error` is its errno.
void fe_note_save_failure(fe_app_state& app, const char* path, int error);

// ---- Rewind (fe_rewind) ----

void fe_rewind_capture(fe_app_state& app);
// Loads the newest entry into the board and drops it; false when nothing could be stepped back.
bool fe_rewind_step_back(fe_app_state& app);
// A step back as the player sees it: the board one entry back, its picture shown, and a movie
// (which plays only forward) ended; false when nothing could be stepped back.
bool fe_rewind_step(fe_app_state& app);
void fe_rewind_free(fe_rewind_ring& ring);
// Frees the old ring and, when rewind is on, allocates a fresh one (off when that fails).
void fe_rewind_restart(fe_app_state& app);

// ---- ROM sets and NVRAM files ----

// Keeps `path` when it names something, else searches `name` in the usual places. With
// `version`, a file found there counts only when that version's check accepts it; one it
// refuses is logged with the reason and the search goes on, so only a checked set is kept.
int32_t fe_rom_locate(const fe_app_state& app, const char* name, char* path, const fe_game_adapter* version = nullptr);
void fe_rom_status_refresh(fe_app_state& app);
int32_t fe_load_rom(fe_app_state& app, const char* path);
// After a ROM set has loaded from `path`: settings.ini keeps it, the version pages show its
// state, and the player is told which file is ready.
void fe_rom_ready(fe_app_state& app, const char* path);
// Writes the NVRAM file when it is missing or the adapter says a save is due. With `final`
// (exit, game end, version switch, another set loading) also whenever the image differs
// from the file, so battery RAM is never lost.
// 0 when a write was needed and failed (noted with fe_note_save_failure).
int32_t fe_nvram_save(fe_app_state& app, bool final = false);
// An NVRAM file's name in nvram/: the version's id and its ROM revision's fingerprint.
constexpr char fe_nvram_name_format[] = "%s-%08X.nv";
// The NVRAM file of the loaded set; false when it does not fit the buffer.
bool fe_nvram_path(const fe_app_state& app, char* out, size_t size);
void fe_rom_chosen(fe_app_state& app, const char* path);
// Frees the ROM browser's listing; the next visit lists its folder afresh.
void fe_rom_browser_free(fe_app_state& app);
// The record of the version whose set is being chosen (`rom_target`): the current adapter
// when that is the version in use or not a version of the suite.
const fe_game_adapter& fe_rom_target_adapter(const fe_app_state& app);
void fe_switch_version(fe_app_state& app, int32_t version);

