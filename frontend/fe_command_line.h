// The command line: one row per option, which the parser walks and `--help` prints, the
// options record it fills, the lines for arguments not taken as given, and the settings the
// command line adjusts in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/game/fe_app.h"

constexpr int32_t fe_option_mistakes_max = 8;
constexpr size_t fe_option_mistake_max = 320;

// A setting's value the command line did not give: the setting keeps what settings.ini says.
constexpr int32_t fe_option_unset = -1;

struct fe_options {
    char rom_path[fe_path_max];  // empty: none
    // The values of the options that set a setting (their rows name it), or fe_option_unset.
    int32_t fullscreen;  // 0 windowed, 1 fullscreen
    int32_t scale;
    int32_t window_width;  // 0 none
    int32_t window_height;
    int32_t portable;
    char profile_path[fe_path_max];
    char state_path[fe_path_max];
    int32_t no_menu;
    int32_t rotation;
    int32_t frames;
    char screenshot[fe_path_max];
    int32_t help;
    // One line per argument that was not taken as given, saying what was done instead; the
    // program still starts (launchers pass arguments of their own). "--version" is judged
    // where the suite is known (fe_note_version_mistakes).
    char mistakes[fe_option_mistakes_max][fe_option_mistake_max];
    int32_t mistake_count;
    int32_t mistakes_unlisted;  // past the lines above
};

enum fe_option_kind : int32_t {
    opt_rom,
    opt_fullscreen,
    opt_windowed,
    opt_scale,
    opt_window,
    opt_portable,
    opt_state,
    opt_no_menu,
    opt_rotate,
    opt_frames,
    opt_screenshot,
    opt_profile,
    opt_version,
    opt_help,
};

// What `--help` adds to an option's line beyond its text.
enum fe_option_note : int32_t {
    option_note_none,
    option_note_rom_name,     // the set's file name, in brackets
    option_note_version_ids,  // every version's id, then a line on what --rom does with it
};

struct fe_option_row {
    const char* name;
    const char* alias;       // a second spelling, or null
    const char* value_name;  // the value it takes, or null for none
    fe_option_kind kind;
    const char* help;  // its `--help` line, or null for an option `--help` does not list
    fe_option_note note;
    bool suite_only;  // listed only when the program holds versions
    // The setting the option sets: its value goes to `given` in the options record and from
    // there to `setting` (fe_adjust_settings), held to that setting's row's range. Null for an
    // option that sets no setting.
    int32_t fe_options::*given = nullptr;
    int32_t fe_settings::*setting = nullptr;
    int32_t flag_value = 0;  // what an option without a value sets its setting to
};
extern const fe_option_row fe_option_rows[];
extern const size_t fe_option_row_count;

void fe_parse_options(int argc, char** argv, bool has_suite, fe_options* options);
// Adds a line to the mistakes for each "--version" without an ID or with one no version has,
// naming the known ids and the version that starts instead (`starting`).
void fe_note_version_mistakes(const fe_game_suite* suite, int argc, char** argv, const fe_game_adapter& starting,
                              fe_options* options);
// Each argument not taken as given gets its line in the log, which must be open by now.
void fe_report_command_line(const fe_app_state& app, int argc, char** argv, fe_options& options);
void fe_print_help(const fe_app_state& app, const char* program, FILE* out);

// The version "--version ID" names (the last match wins), else 0.
int32_t fe_choose_version(const fe_game_suite* suite, int argc, char** argv);
// Whether "--version" appears anywhere among the arguments.
bool fe_version_option_given(int argc, char** argv);

// The settings the option rows name, as the command line gave them, and the rewind and slot
// corrections.
void fe_adjust_settings(fe_app_state& app, const fe_options& options);
