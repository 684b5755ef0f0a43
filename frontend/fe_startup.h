// Start-up and the orderly exit, with the data folder they settle first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_command_line.h"
#include "frontend/game/fe_app.h"

const char* fe_app_title(const fe_app_state& app);
// The suite's version `variant` becomes the record in use.
void fe_choose_adapter(fe_app_state& app, int32_t variant);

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

// Everything before the first loop iteration, up to the first state or menu. False when the
// program cannot go on (the reason logged or on the standard error stream), with whatever
// start-up made undone.
bool fe_start_up(fe_app_state& app, int argc, char** argv, fe_options& options);
// How the exit ends the sound device. SDL's close first plays out two of the device's
// buffers (some 40 to 60 ms of waiting); a program whose process ends right after can leave
// the device to that end instead, with nothing of the program's own still tied to it.
enum class fe_audio_exit { close, leave_to_process_end };

// The saves before leaving, then everything start-up made, undone: all of SDL, or all but
// its sound when the device is left to the process's end.
void fe_shut_down(fe_app_state& app, fe_audio_exit audio = fe_audio_exit::close);
// A display lost while the program runs (the X server gone) ends it with exit status 1, after
// the exit's saves that need no display (NVRAM, the autosave, settings), which the log tells.
// Ends the process at once with `status`, its streams flushed and, in a build with a leak
// checker, the leak check run first, since no exit handler runs. Nothing else runs: every
// save must already be done.
[[noreturn]] void fe_end_process(int status);
