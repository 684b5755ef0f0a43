// The test game as the benchmarks play it, frame by frame, repeatably: one fixed clock-chip
// time, the same inputs every run, and a 64-bit FNV-1a hash for programs that hold one
// build's output against another's. It uses only what the adapter has long offered, so that
// a program built on it also builds against an older tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "port/pgm_adapter.h"
#include "support/host_time.h"

namespace game_run {

constexpr uint64_t fnv_basis = 0xCBF29CE484222325ull;

inline uint64_t fnv1a(uint64_t h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The input word of frame k: each player's button A pressed for four frames of every 32 (a
// tone and a score each time), player 1 moving left and right.
inline uint32_t inputs(int k)
{
    uint32_t word = (k % 32) < 4 ? (1u << 4 | 1u << 12) : 0;
    word |= (k / 64) % 2 ? 1u << 2 : 1u << 3;
    return word;
}

// The game shows the clock chip's time: one fixed time makes its frames repeatable.
inline std::tm fixed_time()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 14;
    t.tm_wday = 5;
    t.tm_hour = 9;
    t.tm_min = 30;
    return t;
}

// Loads `set` as version `version` and runs `frames` frames with those inputs, calling
// after_frame(f) after each; `program` names the caller in its messages. 0 when every frame ran.
template <class After_frame>
int play(const char* program, int version, int frames, const char* set, After_frame&& after_frame)
{
    support::set_host_time_source(fixed_time);
    const fe_game_adapter& a = pgm_adapter_records()[version];
    char msg[512] = "";
    if (!a.load_rom(set, msg, sizeof msg)) {
        std::fprintf(stderr, "%s: %s\n", program, msg);
        return 1;
    }
    std::vector<int16_t> audio(2 * pgm_adapter::max_audio_frames);
    for (int f = 0; f < frames; ++f) {
        a.set_inputs(inputs(f));
        uint32_t handed = 0;
        if (a.run_frame(audio.data(), &handed, msg, sizeof msg) != 0) {
            std::fprintf(stderr, "%s: frame %d: %s\n", program, f, msg);
            a.unload();
            return 1;
        }
        after_frame(f);
    }
    a.unload();
    return 0;
}

}  // namespace game_run
