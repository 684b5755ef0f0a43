// The program's entry, on top of every layer. It brings in the shell's jobs, each in its own
// file: the command line (fe_command_line), start-up and exit (fe_startup), the main loop
// and its pacing (fe_loop) and the events of one pass (fe_events).
#pragma once

#include "frontend/fe_command_line.h"
#include "frontend/fe_events.h"
#include "frontend/fe_loop.h"
#include "frontend/fe_startup.h"
#include "frontend/game/fe_app.h"

// Exit status 1 for a suite the frontend cannot hold; otherwise whatever fe_main returns.
int fe_run_adapter(const fe_game_adapter* adapter, int argc, char** argv);
int fe_main(fe_app_state& app, int argc, char** argv, fe_audio_exit audio = fe_audio_exit::close);

// Checks a suite against the frontend's limits; 0 when usable, else 1 with any message
// already written to the standard error stream.
int fe_check_suite(const fe_game_suite* suite);
