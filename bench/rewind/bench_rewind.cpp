// The rewind ring over the test game's zipped set of the first version, the players pressing
// their buttons and moving as in bench_board's game run: after 100 frames of warm-up the ring
// starts with the default budget and takes a snapshot every fourth frame, as the frame step
// does, for the given frames (default 1200).
//   rewind_capture_per_frame   wall time of the captures, averaged over every frame
//   rewind_snapshot_bytes      what a snapshot adds to the counted bytes, averaged over the
//                              snapshots after the first (the first also brings the buffers)
//   rewind_first_bytes         the counted bytes after the first snapshot
//   rewind_history_64mb        the seconds of play the default 64 MB holds at that rate, within
//                              the ring's index
//   rewind_step                wall time of one step back, averaged over stepping back through
//                              the whole ring
// It uses only what the ring has long offered (capture, step, restart, its count and bytes),
// so the same file builds against an older tree for a comparison.
//
//   bench_rewind [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/game/fe_app.h"
#include "port/pgm_adapter.h"

namespace {

using clock_type = std::chrono::steady_clock;

// As bench_board's game run: each player's button A for four frames of every 32, P1 moving
// left and right.
uint32_t game_inputs(int k)
{
    uint32_t word = (k % 32) < 4 ? (1u << 4 | 1u << 12) : 0;
    word |= (k / 64) % 2 ? 1u << 2 : 1u << 3;
    return word;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    if (frames < 8) return 2;
    const fe_game_adapter& record = pgm_adapter_records()[0];
    char message[512] = "";
    if (!record.load_rom(PGM_TEST_GAME_SET, message, sizeof message)) {
        std::fprintf(stderr, "bench_rewind: %s\n", message);
        return 1;
    }
    auto* app = new fe_app_state();
    app->adapter_copy = record;
    app->adapter = &app->adapter_copy;
    app->settings.rewind = 1;
    app->settings.rewind_mb = 64;
    std::vector<int16_t> audio(2 * 4096 + 16);
    uint32_t handed = 0;
    int k = 0;
    for (; k < 100; ++k) {
        record.set_inputs(game_inputs(k));
        record.run_frame(audio.data(), &handed, nullptr, 0);
    }
    fe_rewind_restart(*app);
    if (app->rewind.entries == nullptr) return 1;

    double capturing = 0;
    uint64_t first_bytes = 0;
    for (int f = 1; f <= frames; ++f, ++k) {
        record.set_inputs(game_inputs(k));
        record.run_frame(audio.data(), &handed, nullptr, 0);
        if (f % 4 != 0) continue;
        const auto t0 = clock_type::now();
        fe_rewind_capture(*app);
        capturing += std::chrono::duration<double>(clock_type::now() - t0).count();
        if (f == 4) first_bytes = app->rewind.bytes;
    }
    const fe_rewind_ring& ring = app->rewind;
    if (ring.count != frames / 4) {
        std::fprintf(stderr, "bench_rewind: %d snapshots of %d kept; the budget dropped some\n", ring.count,
                     frames / 4);
        return 1;
    }
    const double per_snapshot = static_cast<double>(ring.bytes - first_bytes) / (ring.count - 1);
    const double budget = 64.0 * 1048576.0;
    double held = 1 + (budget - static_cast<double>(first_bytes)) / per_snapshot;
    if (held > ring.capacity) held = ring.capacity;
    std::printf("frames: %d frames\n", frames);
    std::printf("snapshots: %d snapshots\n", ring.count);
    std::printf("rewind_capture_per_frame: %.2f us\n", 1e6 * capturing / frames);
    std::printf("rewind_snapshot_bytes: %.0f bytes\n", per_snapshot);
    std::printf("rewind_first_bytes: %llu bytes\n", static_cast<unsigned long long>(first_bytes));
    std::printf("rewind_history_64mb: %.0f s\n", held * 4 / record.refresh_hz);

    const int steps = ring.count - 1;
    const auto t0 = clock_type::now();
    for (int i = 0; i < steps; ++i) {
        if (!fe_rewind_step(*app)) {
            std::fprintf(stderr, "bench_rewind: step %d back failed\n", i + 1);
            return 1;
        }
    }
    std::printf("rewind_step: %.2f us\n", 1e6 * std::chrono::duration<double>(clock_type::now() - t0).count() / steps);
    fe_rewind_free(app->rewind);
    delete app;
    pgm_adapter::destroy_board();
    return 0;
}
