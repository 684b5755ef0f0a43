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

#include "bench/common/game_run.h"
#include "bench/video/video_scene.h"

namespace {

using game_run::fnv1a;

// The visible part of each row: rows may be padded.
uint64_t picture_hash(const pgm_video& v) {
    uint64_t h = game_run::fnv_basis;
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

int game(int version, int frames, const char* set) {
    const char* name = version == 0 ? "game0" : "game1";
    return game_run::play("frame_hashes", version, frames, set,
                          [&](int f) { print_hash(name, f, picture_hash(pgm_adapter::board->video)); });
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
