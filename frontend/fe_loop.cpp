// The main loop: one iteration polls, steps the game's frames at its pace, draws when the
// screen would change and sleeps the rest of the period; the profile timing log rides along
// when asked for.
#include "frontend/fe_loop.h"

#include <cstdlib>

#include "frontend/fe_events.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_pointer.h"
#include "frontend/ui/fe_menu.h"

namespace {

// The profile timing, summed over the iterations since its last line, and what the last
// passes showed.
struct loop_private {
    double loop_ms_sum, draw_ms_sum;
    int32_t loop_count;
    uint64_t previous_draw;
    int32_t drawn;            // a frame has been presented since the run began
    int32_t live_before;      // the pass before had a reason to draw
    uint32_t drawn_uploads;   // the picture uploads the last drawn frame showed
    int32_t fps_held;         // the game stood still (a pause, a menu, a rewind) in this frame-rate second
};
loop_private loop_state;

// What happened in this pass besides the state block itself.
struct pass_news {
    bool arrived;      // an event, a held stick's repeat or the menu combination
    bool fps_changed;  // the frame-rate figure a gadget shows took a new value
};

// What keeps the screen live: while any row holds, each pass draws. Everything else that
// changes what is shown comes through an event or one of these, so a pass with none of them
// would present the very frame already on the screen.
struct live_reason {
    const char* what;
    bool (*holds)(const fe_app_state& app, const pass_news& news);
};

constexpr live_reason live_reasons[] = {
    {"input arrived", [](const fe_app_state&, const pass_news& news) { return news.arrived; }},
    {"the game steps", [](const fe_app_state& app, const pass_news&) {
         return app.running && !app.paused && !app.menu_open;
     }},
    {"a new game picture", [](const fe_app_state& app, const pass_news&) {
         return app.picture_effects.uploads != loop_state.drawn_uploads;
     }},
    {"the frame rate changed", [](const fe_app_state&, const pass_news& news) { return news.fps_changed; }},
    {"a toast shows", [](const fe_app_state& app, const pass_news&) { return fe_toast_showing(app); }},
    {"the menu animates", [](const fe_app_state& app, const pass_news&) {
         return app.menu_open && fe_menu_animating(app);
     }},
    {"a page counts down", [](const fe_app_state& app, const pass_news&) { return fe_pages_animating(app); }},
};

bool live(const fe_app_state& app, const pass_news& news) {
    for (const live_reason& reason : live_reasons)
        if (reason.holds(app, news)) return true;
    return false;
}

// A live pass is drawn, and so is the one after it: an immediate-mode page shows what an
// input changed at the draw after the one that took it, and what just ended (a toast's time,
// a countdown) must leave the screen. Then nothing is drawn until a reason comes back.
bool draw_wanted(const fe_app_state& app, const pass_news& news) {
    const bool live_now = live(app, news);
    const bool wanted = live_now || loop_state.live_before || !loop_state.drawn;
    loop_state.live_before = live_now;
    return wanted;
}

// Display sync runs one frame per presented frame, but only where the display's rate is
// close enough to the game's.
bool display_sync_usable(fe_app_state& app) {
    if (app.settings.pacing != 1 || !app.settings.vsync || app.window == nullptr) return false;
    int index = SDL_GetWindowDisplayIndex(app.window);
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return false;
    return mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
}

void step_frames(fe_app_state& app, double elapsed_ms, const uint8_t* keys) {
    if (app.rewind.entries != nullptr &&
        fe_binding_held(app, &app.bindings[fe_max_inputs + hotkey_rewind], 0, keys)) {
        app.rewinding = fe_rewind_step(app) ? 1 : 0;
        fe_app_audio_flush(app);
        app.accum_ms = 0;
        return;
    }
    app.rewinding = 0;
    if (display_sync_usable(app)) {
        fe_run_frame(app);
    } else {
        fe_pace_exact(app, elapsed_ms, fe_frame_period_ms(app));
    }
    if (app.running) fe_picture_changed(app);
}

void profile_timing(fe_app_state& app, uint64_t draw_start, uint64_t draw_end) {
    const double freq = static_cast<double>(app.perf_freq);
    loop_state.draw_ms_sum += static_cast<double>(draw_end - draw_start) * 1000.0 / freq;
    if (loop_state.previous_draw != 0) {
        loop_state.loop_ms_sum += static_cast<double>(draw_start - loop_state.previous_draw) * 1000.0 / freq;
    }
    loop_state.previous_draw = draw_start;
    if (++loop_state.loop_count < 120) return;
    if (std::getenv("FE_PROFILE") != nullptr) {
        fe_log("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f", loop_state.loop_ms_sum / 120.0,
               loop_state.draw_ms_sum / 120.0, app.frame_ms_avg, app.game_fps);
    }
    loop_state.loop_ms_sum = 0;
    loop_state.draw_ms_sum = 0;
    loop_state.loop_count = 0;
}

// "--frames N" ends every run: after N iterations in a row in which no frame could run, the
// run ends with status 1, saying why.
void end_idle_frames_run(fe_app_state& app) {
    if (app.exit_after_frames <= 0 || app.quit_requested) return;
    const bool stepping = app.running && !app.paused && !app.menu_open;
    app.idle_iterations = stepping ? 0 : app.idle_iterations + 1;
    if (app.idle_iterations < app.exit_after_frames) return;
    if (app.frames_played == 0) {
        fe_log("--frames %d: no game ran", app.exit_after_frames);
    } else {
        fe_log("--frames %d: the game stopped after %llu frames", app.exit_after_frames,
               static_cast<unsigned long long>(app.frames_played));
    }
    app.exit_status = 1;
    app.quit_requested = 1;
}

}  // namespace

double fe_frame_period_ms(const fe_app_state& app) {
    const double hz = app.adapter->refresh_hz;
    return hz > 0 ? 1000.0 / hz : 1000.0 / 60.0;
}

int32_t fe_pace_exact(fe_app_state& app, double elapsed_ms, double period_ms) {
    const double cap = 4.0 * period_ms;
    app.accum_ms = app.accum_ms + elapsed_ms < cap ? app.accum_ms + elapsed_ms : cap;
    int32_t ran = 0;
    // "--frames N" stops at exactly N, even when a late iteration would catch up past it.
    while (app.accum_ms >= period_ms && ran < 4 && app.running &&
           (app.exit_after_frames <= 0 || app.frames_played < static_cast<uint64_t>(app.exit_after_frames))) {
        fe_run_frame(app);
        ++ran;
        app.accum_ms -= period_ms;
    }
    return ran;
}

uint32_t fe_loop_delay_ms(bool menu_open, bool running, bool paused, bool vsync, double period_ms, double accum_ms) {
    // Only a stepping game presents every pass; anything else may not be drawn at all (a
    // still screen is skipped), so nothing but this sleep would pace the loop.
    if (menu_open || !running || paused) return 8;
    if (vsync) return 0;
    const double rest = period_ms - accum_ms - 1.0;
    return rest > 1.0 ? static_cast<uint32_t>(rest) : 0;
}

bool fe_loop_iteration(fe_app_state& app) {
    // The set that loaded at start goes into settings.ini once the game's first frame (the
    // menu's, when no game runs) has been presented.
    if (app.settings_save_due && loop_state.drawn && (app.frames_played > 0 || !app.running)) {
        fe_app_settings_save(app);
    }
    pass_news news{};
    news.arrived = fe_poll_events(app);

    const uint64_t now = app.counter();
    const double elapsed_ms = static_cast<double>(now - app.last_counter) * 1000.0 / static_cast<double>(app.perf_freq);
    app.last_counter = now;
    if (app.running && !app.paused && !app.menu_open) step_frames(app, elapsed_ms, SDL_GetKeyboardState(nullptr));
    if (!app.running || app.paused || app.menu_open || app.rewinding) loop_state.fps_held = 1;

    const double since_fps = static_cast<double>(now - app.fps_since) * 1000.0 / static_cast<double>(app.perf_freq);
    if (since_fps >= 1000.0) {
        // A second in which the game stood still for a while says nothing of its rate: the
        // figure of the last second it ran throughout stays, and not a low one after a pause.
        const double game_fps = app.game_fps;
        if (!loop_state.fps_held) app.game_fps = static_cast<double>(app.fps_frames) * 1000.0 / since_fps;
        loop_state.fps_held = 0;
        news.fps_changed = app.game_fps != game_fps;
        app.present_fps = static_cast<double>(app.fps_draws) * 1000.0 / since_fps;
        app.fps_frames = 0;
        app.fps_draws = 0;
        app.fps_since = now;
    }

    const uint64_t draw_start = app.counter();
    if (draw_wanted(app, news)) {
        loop_state.drawn_uploads = app.picture_effects.uploads;
        fe_draw_frame(app);
        loop_state.drawn = 1;
    }
    profile_timing(app, draw_start, app.counter());
    fe_pointer_update(app);

    const uint32_t delay = fe_loop_delay_ms(app.menu_open, app.running, app.paused, app.settings.vsync,
                                            fe_frame_period_ms(app), app.accum_ms);
    if (delay > 0) SDL_Delay(delay);
    if (app.exit_after_frames != 0 && app.frames_played >= static_cast<uint64_t>(app.exit_after_frames)) {
        app.quit_requested = 1;
    }
    end_idle_frames_run(app);
    return !app.quit_requested;
}

void fe_loop_reset() {
    loop_state = loop_private{};
    fe_pointer_reset();
}
