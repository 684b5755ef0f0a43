// The program's entry and its main loop, on top of every layer: the command line, the data
// folder, start-up and the orderly exit, and one main-loop iteration with its pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/game/fe_app.h"

// Exit status 1 for a suite the frontend cannot hold; otherwise whatever fe_main returns.
int fe_run_adapter(const fe_game_adapter* adapter, int argc, char** argv);
int fe_main(fe_app_state& app, int argc, char** argv);

// Checks a suite against the frontend's limits; 0 when usable, else 1 with any message
// already written to the standard error stream.
int fe_check_suite(const fe_game_suite* suite);
// The version "--version ID" names (the last match wins), else 0.
int32_t fe_choose_version(const fe_game_suite* suite, int argc, char** argv);
// Whether "--version" appears anywhere among the arguments.
bool fe_version_option_given(int argc, char** argv);

constexpr int32_t fe_option_mistakes_max = 8;
constexpr size_t fe_option_mistake_max = 320;

struct fe_options {
    char rom_path[fe_path_max];  // empty: none
    int32_t fullscreen;          // -1 none, 0 windowed, 1 fullscreen
    int32_t scale;               // 0 none
    int32_t window_width;        // 0 none
    int32_t window_height;
    int32_t portable;
    char profile_path[fe_path_max];
    char state_path[fe_path_max];
    int32_t no_menu;
    int32_t rotation;  // -1 none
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
void fe_parse_options(int argc, char** argv, bool has_suite, fe_options* options);
// Adds a line to the mistakes for each "--version" without an ID or with one no version has,
// naming the known ids and the version that starts instead (`starting`).
void fe_note_version_mistakes(const fe_game_suite* suite, int argc, char** argv, const fe_game_adapter& starting,
                              fe_options* options);
// The command line's settings, in memory only: rotation, fullscreen, window scale (at most
// fe_max_window_scale), and the rewind and slot corrections.
void fe_adjust_settings(fe_app_state& app, const fe_options& options);
void fe_print_help(const fe_app_state& app, const char* program, FILE* out);

// The data folder: the executable's folder in portable mode ("--portable" or portable.txt
// there) unless APPIMAGE is set, else SDL's per-user folder; never empty while the
// executable's folder is known. True when the per-user folder was wanted but could not be
// made, so the data goes beside the program instead: the player must be told.
bool fe_choose_data_folder(fe_app_state& app, bool portable_option);
// The file and folder paths under `app.dirs[dir_data]`, and the folders made; an empty data
// folder means the working folder, so nothing is ever created at the file-system root.
void fe_build_paths(fe_app_state& app);
// The folder name made from a title: ':' becomes " -", `<>"/\|?*` become '_'.
void fe_sanitise_title(const char* title, char* out, size_t size);

// Milliseconds the loop sleeps after presenting; 0 for none.
uint32_t fe_loop_delay_ms(bool menu_open, bool running, bool vsync, double period_ms, double accum_ms);
// Exact pacing: adds the elapsed time (capped at four periods) and runs whole frames while
// the accumulator holds one, at most four, while the game keeps running. Returns the count.
int32_t fe_pace_exact(fe_app_state& app, double elapsed_ms, double period_ms);
double fe_frame_period_ms(const fe_app_state& app);
// One whole main-loop iteration; false once the loop should end.
bool fe_loop_iteration(fe_app_state& app);
