// One hash per composed frame, of its pens and its priority picture, over the busy scene of the
// video benchmark and over the test game of either version with the players moving and pressing
// their buttons. Two builds that print the same lines drew the same pictures, so a change to the
// drawing can be held against an older build frame by frame:
//
//     frame_hashes busy 600 > new.txt; frame_hashes game0 3000 build/test_game/sqk9.zip >> new.txt
//
// It uses only what both the chip and the adapter have long offered, so that the same source
// builds against an older tree. Prints one `name: value unit` line per frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/video/video_scene.h"
#include "port/pgm_adapter.h"
#include "support/host_time.h"

namespace {

uint64_t fnv1a(uint64_t h, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The visible part of each row: rows may be padded.
uint64_t picture_hash(const pgm_video& v) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int32_t y = 0; y < v.frame.height; ++y) h = fnv1a(h, v.frame.row(y), sizeof(uint16_t) * v.frame.width);
    for (int32_t y = 0; y < v.priority.height; ++y) h = fnv1a(h, v.priority.row(y), v.priority.width);
    return h;
}

void print_hash(const char* name, int frame, uint64_t hash) {
    std::printf("%s_frame_%05d: %016llx hash\n", name, frame, static_cast<unsigned long long>(hash));
}

int busy(int frames) {
    video_bench::scene s(256, 2, 32);
    for (int f = 0; f < frames; ++f) {
        s.step(static_cast<uint32_t>(f));
        s.video.render_frame();
        print_hash("busy", f, picture_hash(s.video));
        s.video.vblank();
    }
    return 0;
}

// As the board benchmark plays it: each player's button A for four frames of every 32, player 1
// moving left and right.
uint32_t game_inputs(int k) {
    uint32_t word = (k % 32) < 4 ? (1u << 4 | 1u << 12) : 0;
    word |= (k / 64) % 2 ? 1u << 2 : 1u << 3;
    return word;
}

// The game shows the clock chip's time: one fixed time makes its frames repeatable.
std::tm fixed_time() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 14;
    t.tm_wday = 5;
    t.tm_hour = 9;
    t.tm_min = 30;
    return t;
}

int game(int version, int frames, const char* set) {
    support::set_host_time_source(fixed_time);
    const fe_game_adapter& a = pgm_adapter_records()[version];
    char msg[512] = "";
    if (!a.load_rom(set, msg, sizeof msg)) {
        std::fprintf(stderr, "frame_hashes: %s\n", msg);
        return 1;
    }
    std::vector<int16_t> audio(2 * pgm_adapter::max_audio_frames);
    const char* name = version == 0 ? "game0" : "game1";
    for (int f = 0; f < frames; ++f) {
        a.set_inputs(game_inputs(f));
        uint32_t handed = 0;
        if (a.run_frame(audio.data(), &handed, msg, sizeof msg) != 0) {
            std::fprintf(stderr, "frame_hashes: frame %d: %s\n", f, msg);
            return 1;
        }
        print_hash(name, f, picture_hash(pgm_adapter::board->video));
    }
    a.unload();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 2 ? std::atoi(argv[2]) : 0;
    if (argc == 3 && std::strcmp(argv[1], "busy") == 0 && frames > 0) return busy(frames);
    if (argc == 4 && (std::strcmp(argv[1], "game0") == 0 || std::strcmp(argv[1], "game1") == 0) && frames > 0)
        return game(argv[1][4] - '0', frames, argv[3]);
    std::fprintf(stderr, "usage: frame_hashes busy FRAMES | frame_hashes game0|game1 FRAMES SET\n");
    return 2;
}
