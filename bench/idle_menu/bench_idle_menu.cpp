// The real frontend loop on the test game's zipped set of the first version, in a window of
// 1280 x 800 on SDL's dummy video driver with the software renderer unless the environment
// names others (SDL_VIDEODRIVER=x11 under xvfb-run measures a real window):
//   idle_menu_cpu         the game runs two seconds, then the pause menu is opened over it, as
//                         Esc opens it, and left alone: processor time of the process per
//                         second of the loop, taken over the given seconds (default 10) after
//                         a second to settle
//   idle_menu_presents    frames presented per second meanwhile
//   idle_paused_cpu       the menu closed, the game runs a second and is then paused, as the
//                         Pause key pauses it (vsync as settings.ini's default has it), and left
//                         alone: processor time per second of the loop, taken the same way
//   idle_paused_presents  frames presented per second meanwhile
// The data folder is a fresh one, so no settings, NVRAM or remembered set carry over.
//
//   bench_idle_menu [SECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/common/frontend_run.h"
#include "frontend/fe_loop.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"

namespace {

using clock_type = std::chrono::steady_clock;

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct loop_figures {
    double cpu_per_second = 0;
    double presents_per_second = 0;
};

// Runs the loop for `seconds` and measures what it cost; false once the program ended.
bool run_loop(fe_app_state& app, double seconds, loop_figures* figures)
{
    uint64_t presents = 0, previous = app.fps_draws;
    const double cpu0 = process_cpu_seconds();
    const auto t0 = clock_type::now();
    double wall = 0;
    while (wall < seconds) {
        if (!fe_loop_iteration(app)) return false;
        // The count starts again with every second's frame-rate figure.
        presents += app.fps_draws >= previous ? app.fps_draws - previous : app.fps_draws;
        previous = app.fps_draws;
        wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    if (figures != nullptr) {
        figures->cpu_per_second = (process_cpu_seconds() - cpu0) / wall;
        figures->presents_per_second = static_cast<double>(presents) / wall;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) return 2;
    return frontend_run::run("bench_idle_menu", PGM_TEST_GAME_SET, {"--window", "1280x800"}, [&](fe_app_state& app) {
        frontend_run::start_loop(app);
        loop_figures menu, paused;
        bool ok = app.running && run_loop(app, 2.0, nullptr) && app.running;
        if (ok) {
            fe_open_menu(app, page_pause);
            ok = run_loop(app, 1.0, nullptr) && run_loop(app, seconds, &menu);
        }
        if (ok) {
            fe_close_menu(app);
            ok = run_loop(app, 1.0, nullptr) && app.running && !app.menu_open;
        }
        if (ok) {
            // What the Pause key does to the game.
            app.paused = 1;
            fe_release_inputs(app);
            fe_app_audio_flush(app);
            ok = run_loop(app, 1.0, nullptr) && run_loop(app, seconds, &paused);
        }
        if (!ok) return false;
        std::printf("idle_menu_cpu: %.2f %%\n", 100.0 * menu.cpu_per_second);
        std::printf("idle_menu_presents: %.1f frames/s\n", menu.presents_per_second);
        std::printf("idle_paused_cpu: %.2f %%\n", 100.0 * paused.cpu_per_second);
        std::printf("idle_paused_presents: %.1f frames/s\n", paused.presents_per_second);
        return true;
    });
}
