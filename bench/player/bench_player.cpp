// The frame a player's machine runs, on the test game's zipped set of the first version, on
// SDL's dummy video and audio drivers with the software renderer unless the environment names
// others: the steps of the main loop's iteration one after the other (events, the emulated
// frame with its audio push and rewind snapshot, the picture's conversion into the texture,
// the drawing and present of the window), each timed, without the loop's pacing wait. After
// a second of play to settle, FRAMES frames (default 600) in each of four runs: the default
// 3x window and a 1920 x 1080 one, with the CRT effects off and on (scanlines 50 % and the
// aperture grille). Per frame, in microseconds:
//   player_<run>_emulation   the board's frame (the adapter's run_frame)
//   player_<run>_audio_push  the board's sound handed to the device, resampled
//   player_<run>_upload      the picture converted into the game texture and uploaded
//   player_<run>_present     the window drawn and presented
//   player_<run>_whole       all of the iteration's steps
// The data folder is a fresh one, so no settings, NVRAM or remembered set carry over.
//
//   bench_player [FRAMES [RUN]]      RUN: 3x, 3x_effects, full_hd, full_hd_effects (default: all,
//                                    each in a process of its own)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/frontend_run.h"
#include "frontend/devices/fe_present.h"
#include "frontend/fe_events.h"
#include "frontend/fe_loop.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/pages/fe_pages.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct run_kind {
    const char* name;
    const char* window;  // nullptr: the default scale's
    bool effects;
};

const run_kind runs[] = {
    {"3x", nullptr, false},
    {"3x_effects", nullptr, true},
    {"full_hd", "1920x1080", false},
    {"full_hd_effects", "1920x1080", true},
};

// The adapter's own slots, timed around: the emulated frame ends where the audio push starts,
// and the rewind snapshot (every fourth frame) starts where the push ends.
int (*game_run_frame)(int16_t*, uint32_t*, char*, size_t) = nullptr;
void* (*game_save_state)(uint64_t*) = nullptr;
clock_type::time_point frame_start, frame_end, snapshot_start;
bool snapshot_taken = false;

int timed_run_frame(int16_t* out, uint32_t* frames_out, char* msg, size_t msg_size) {
    frame_start = clock_type::now();
    const int result = game_run_frame(out, frames_out, msg, msg_size);
    frame_end = clock_type::now();
    return result;
}

void* timed_save_state(uint64_t* len_out) {
    if (!snapshot_taken) {
        snapshot_start = clock_type::now();
        snapshot_taken = true;
    }
    return game_save_state(len_out);
}

double us(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct parts {
    double emulation = 0, audio_push = 0, upload = 0, present = 0, whole = 0;
};

// One iteration's steps as the loop takes them when the game runs and the window is drawn.
bool one_frame(fe_app_state& app, parts* sum) {
    const auto t0 = clock_type::now();
    fe_poll_events(app);
    snapshot_taken = false;
    fe_run_frame(app);
    const auto t1 = clock_type::now();
    if (!app.running || app.quit_requested) return false;
    fe_picture_changed(app);
    const auto t2 = clock_type::now();
    fe_draw_frame(app);
    const auto t3 = clock_type::now();
    if (sum != nullptr) {
        sum->emulation += us(frame_end - frame_start);
        sum->audio_push += us((snapshot_taken ? snapshot_start : t1) - frame_end);
        sum->upload += us(t2 - t1);
        sum->present += us(t3 - t2);
        sum->whole += us(t3 - t0);
    }
    return true;
}

int run_one(const run_kind& kind, int frames) {
    return frontend_run::run("bench_player", PGM_TEST_GAME_SET, {}, [&](fe_app_state& app) {
        game_run_frame = app.adapter_copy.run_frame;
        game_save_state = app.adapter_copy.save_state;
        app.adapter_copy.run_frame = timed_run_frame;
        app.adapter_copy.save_state = timed_save_state;
        // The dummy display is smaller than either window: the window is given its size past
        // the placement's cap, and the frontend takes it up as it takes up any resize.
        const fe_window_fit fit = fe_fit_window(app.settings.window_scale, app.adapter->height, app.adapter->aspect,
                                                app.settings.rotation, 1 << 16, 1 << 16);
        int w = fit.width, h = fit.height;
        if (kind.window != nullptr) std::sscanf(kind.window, "%dx%d", &w, &h);
        SDL_SetWindowSize(app.window, w, h);
        if (kind.effects) {
            app.settings.scanlines = 50;
            app.settings.mask = mask_aperture_grille;
        }
        frontend_run::start_loop(app);
        bool ok = app.running;
        for (int k = 0; ok && k < 60; ++k) ok = one_frame(app, nullptr);
        parts sum;
        for (int k = 0; ok && k < frames; ++k) ok = one_frame(app, &sum);
        if (!ok) return false;
        SDL_GetRendererOutputSize(app.renderer, &w, &h);
        std::printf("player_%s_window: %dx%d pixels\n", kind.name, w, h);
        const struct { const char* name; double value; } rows[] = {
            {"emulation", sum.emulation}, {"audio_push", sum.audio_push}, {"upload", sum.upload},
            {"present", sum.present},     {"whole", sum.whole},
        };
        for (const auto& row : rows) std::printf("player_%s_%s: %.1f us/frame\n", kind.name, row.name, row.value / frames);
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    if (frames <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: bench_player [FRAMES [3x|3x_effects|full_hd|full_hd_effects]]\n");
        return 2;
    }
    if (argc == 3) {
        for (const run_kind& kind : runs)
            if (std::strcmp(argv[2], kind.name) == 0) return run_one(kind, frames);
        std::fprintf(stderr, "bench_player: no run called %s\n", argv[2]);
        return 2;
    }
    // Each run starts the frontend afresh, in a process of its own.
    int status = 0;
    for (const run_kind& kind : runs) {
        std::fflush(stdout);
        const std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' " + std::to_string(frames) + " " +
                                    kind.name;
        if (std::system(command.c_str()) != 0) status = 1;
    }
    return status;
}
