// The real frontend started on the test game as a player starts it, for the benchmarks that
// time its loop: SDL's dummy video and audio drivers with the software renderer unless the
// environment names others, a fresh data folder (no settings, NVRAM or remembered set carry
// over) and the command line `--rom SET --no-menu` with the caller's options after it. Kept
// apart from game_run.h, which must build against older trees that lack this frontend.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/fe_events.h"
#include "frontend/fe_loop.h"
#include "frontend/fe_startup.h"
#include "frontend/game/fe_app.h"
#include "port/pgm_adapter.h"

namespace frontend_run {

// Sets the loop's clocks and per-run state as the main program does just before its first
// iteration; a benchmark calls it once it has set the app up the way it wants.
inline void start_loop(fe_app_state& app)
{
    app.last_counter = app.counter();
    app.fps_since = app.last_counter;
    fe_events_reset();
    fe_loop_reset();
}

// Starts the frontend as `program` on `set`, hands the app to measure(app), which returns true
// once it has printed its figures, and shuts the frontend down. 0 when measure succeeded; the
// data folder stays behind otherwise, for its log.
template <class Measure>
int run(const char* program, const char* set, std::initializer_list<const char*> options, Measure&& measure)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string folder = program;
    for (char& c : folder)
        if (c == '_') c = '-';
    std::string data = (std::filesystem::temp_directory_path() / (folder + "-XXXXXX")).string();
    if (!mkdtemp(data.data())) return 1;
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    std::vector<std::string> words = {program, "--rom", set, "--no-menu"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    const fe_game_suite suite{"sqk9", "Stormquill Kel-Um-Rin", "", pgm_adapter_records(), pgm_adapter_record_count};
    auto* app = new fe_app_state();
    app->suite = &suite;
    fe_choose_adapter(*app, 0);
    fe_options parsed;
    fe_parse_options(count, args.data(), true, &parsed);
    int status = 1;
    if (fe_start_up(*app, count, args.data(), parsed)) {
        if (measure(*app))
            status = 0;
        else
            std::fprintf(stderr, "%s: the game did not run (see the log in %s)\n", program, data.c_str());
        fe_shut_down(*app);
    }
    delete app;
    pgm_adapter::destroy_board();
    std::error_code ignored;
    if (status == 0) std::filesystem::remove_all(data, ignored);
    return status;
}

}  // namespace frontend_run
