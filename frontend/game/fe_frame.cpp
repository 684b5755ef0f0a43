// One emulated frame: the input word, the hand-off to the adapter, the audio, the rewind
// snapshot and the periodic NVRAM check; and the frame stepped back to while rewinding.
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"

namespace {

uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

double ms_between(const fe_app_state& app, uint64_t from, uint64_t to) {
    // Without a frequency the ticks have no unit, so the time reads as 0 instead of dividing by
    // zero.
    if (app.perf_freq == 0) return 0.0;
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(app.perf_freq);
}

}  // namespace

void fe_run_frame(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    uint32_t word;
    // A playing movie replaces the live keys entirely. On the frame that finds it used up, the
    // word is 0 and the movie stops, so live input returns one frame later.
    if (app.movie_data != nullptr) {
        word = fe_movie_next_word(app);
    } else {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        fe_latch_expire(app.input_latch, fe_input_clock_ms(app));
        word = fe_live_input_word(app, keys, fe_menu_combo_held(app));
    }
    fe_latch_spent(app.input_latch);
    // Written before the frame runs, so the word of a frame that then fails is in the recording
    // too.
    if (app.movie_file != nullptr) fe_movie_append_word(app, word);
    app.last_input = word;
    if (adapter.set_inputs != nullptr) adapter.set_inputs(word);

    char message[300] = {};
    uint32_t audio_count = 0;
    const uint64_t before = now(app);
    const int result = adapter.run_frame != nullptr
                           ? adapter.run_frame(app.audio_frames, &audio_count, message, sizeof message)
                           : 0;
    const uint64_t after = now(app);

    app.frames_played += 1;
    app.fps_frames += 1;
    // A moving average: at 10 ms, one frame of 20 ms moves it only to 10.5.
    app.frame_ms_avg = 0.05 * ms_between(app, before, after) + 0.95 * app.frame_ms_avg;

    if (result != 0) {
        app.running = 0;
        fe_error_dialog(app, "The game stopped",
                        "%s\n\nThe native translation does not interpret instructions, so it stops instead of "
                        "guessing. Your autosave and slots are unaffected. The log has details:\n%s",
                        message, app.dirs[dir_log]);
        return;
    }
    if (audio_count > adapter.max_audio_frames) audio_count = adapter.max_audio_frames;
    fe_app_audio_push(app, app.audio_frames, static_cast<int32_t>(audio_count));
    // Counted after the increment above, so snapshots fall on frames 4, 8, 12, and one step back
    // covers about four frames.
    if (app.rewind.entries != nullptr && app.frames_played % 4 == 0) fe_rewind_capture(app);
    if (app.frames_played % 120 == 0) fe_nvram_save(app);
}

bool fe_rewind_step(fe_app_state& app) {
    // False when one snapshot or none is left, or when the load fails; a failed load still uses up
    // the newest snapshot.
    if (!fe_rewind_step_back(app)) return false;
    fe_picture_changed(app);
    fe_stop_movie(app, movie_end_rewind);  // the movie would go out of step with the board
    return true;
}
