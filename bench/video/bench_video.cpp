// Frame composition speed of the video chip: both tilemaps scrolled, a different line scroll on
// every screen line, tiles rewritten every frame, and 256 zoomed sprites of two sizes (or none),
// or 64 of the largest sprites hanging off the bottom of the picture, never the same twice; and
// the sprite drawing alone, one shape of sprite over and over from the cache.
// Time is the thread's CPU time, so the figures are per core.
// Prints one `name: value unit` line per figure. Given a shape's name and a frame count, it draws
// only that shape's frames, for counting host instructions (bench/README.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <ctime>
#include <vector>

#include "bench/video/video_scene.h"
#include "board/pgm_board.h"
#include "video/pgm_video.h"

using video_bench::scene;

namespace {

size_t allocations = 0;

constexpr double frame_rate_hz = board_frame_rate_hz;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct figures {
    double fps;
    double allocations_per_frame;
    double cache_megabytes;
    double cache_hit_percent;
};

// Warms up, then runs batches of frames until 2 s and `min_frames` have passed.
figures measure(scene& s, uint32_t warm_up = 60, uint32_t batch = 50, uint32_t min_frames = 200) {
    for (uint32_t f = 0; f < warm_up; ++f) {
        s.step(f);
        s.video.render_frame();
        s.video.vblank();
    }
    const size_t allocations_before = allocations;
    // Thread CPU time: the figure is per core, and other work on the machine does not count.
    const double start = thread_seconds();
    uint32_t frames = 0;
    double seconds = 0;
    while (seconds < 2.0 || frames < min_frames) {
        for (uint32_t i = 0; i < batch; ++i, ++frames) {
            s.step(warm_up + frames);
            s.video.render_frame();
            s.video.vblank();
        }
        seconds = thread_seconds() - start;
    }
    const pgm_video& v = s.video;
    const double lookups = static_cast<double>(v.sprite_cache_lookups);
    return {frames / seconds, static_cast<double>(allocations - allocations_before) / frames,
            static_cast<double>(v.sprite_cache_bytes()) / (1 << 20),
            lookups > 0 ? 100.0 * static_cast<double>(v.sprite_cache_hits) / lookups : 0.0};
}

// One shape of sprite, `count` of them at fixed places, drawn over and over: what the sprite path
// costs for each sprite it draws from the cache, with nothing else in the frame.
struct sprite_shape {
    const char* name;
    uint32_t units;
    uint32_t lines;
    uint32_t count;
    bool zoomed;  // grown by half both ways (every other zoom bit), hanging off the bottom
};

constexpr sprite_shape sprite_shapes[] = {
    {"sprite_32x32", 2, 32, 64, false},
    {"sprite_zoomed_128x224", 8, 224, 8, true},
};

// Zoom table entry for the zoomed shape: every other column and line doubled.
constexpr uint32_t half_again_entry = 8;

void place_sprites(scene& s, const sprite_shape& shape) {
    s.regs[0x800] = s.regs[0x801] = 0;  // entry 0: plain
    s.regs[0x800 + 2 * half_again_entry] = s.regs[0x801 + 2 * half_again_entry] = 0x5555;
    for (uint32_t i = 0; i < shape.count; ++i) {
        uint16_t* w = &s.main_ram[5 * i];
        const int32_t width = static_cast<int32_t>(16 * shape.units) * (shape.zoomed ? 3 : 2) / 2;
        const int32_t x = static_cast<int32_t>(s.rng() % static_cast<uint32_t>(pgm_video::screen_width - width));
        const int32_t y = shape.zoomed ? 0 : static_cast<int32_t>(s.rng() % (pgm_video::screen_height - shape.lines));
        const uint16_t zoom = shape.zoomed ? 0x8000 | (16 - half_again_entry) << 11 : 0;
        w[0] = static_cast<uint16_t>(zoom | (x & 0x7FF));
        w[1] = static_cast<uint16_t>(zoom | (y & 0x3FF));
        const uint32_t addr = s.rng() % 0xF0000;
        w[2] = static_cast<uint16_t>((i % 4) << 13 | (s.rng() % 32) << 8 | (i % 5 == 0 ? 0x80 : 0) | addr >> 16);
        w[3] = static_cast<uint16_t>(addr);
        w[4] = static_cast<uint16_t>(shape.units << 9 | shape.lines);
    }
    s.main_ram[5 * shape.count + 4] = 0;
    s.video.vblank();
}

// Out of line so that a profiler can count it alone: the sprites of one frame, nothing else.
[[gnu::noinline]] void measured_sprites(pgm_video& v) {
    v.render_sprites(v.frame, v.frame.bounds(), v.priority);
}

// A fresh priority picture for every frame, outside the count, as the frame starts it.
void sprite_frames(pgm_video& v, uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
        v.priority.fill(0, v.priority.bounds());
        measured_sprites(v);
    }
}

// Host-instruction count mode: one warm-up frame fills the cache, then `frames` counted ones.
void count_shape(const sprite_shape& shape, uint32_t frames) {
    scene s(0, 0, 0);
    place_sprites(s, shape);
    s.video.priority.fill(0, s.video.priority.bounds());
    s.video.render_sprites(s.video.frame, s.video.frame.bounds(), s.video.priority);
    sprite_frames(s.video, frames);
    std::printf("%s_drawn: %u count\n", shape.name, frames * shape.count);
}

void time_shape(const sprite_shape& shape) {
    scene s(0, 0, 0);
    place_sprites(s, shape);
    sprite_frames(s.video, 10);
    const double start = thread_seconds();
    uint64_t drawn = 0;
    double seconds = 0;
    while (seconds < 1.0) {
        sprite_frames(s.video, 20);
        drawn += 20 * shape.count;
        seconds = thread_seconds() - start;
    }
    std::printf("%s_time: %.1f ns\n", shape.name, 1e9 * seconds / static_cast<double>(drawn));
}

}  // namespace

void* operator new(size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    if (argc == 3) {
        const int frames = std::atoi(argv[2]);
        for (const sprite_shape& shape : sprite_shapes)
            if (std::strcmp(argv[1], shape.name) == 0 && frames > 0) {
                count_shape(shape, static_cast<uint32_t>(frames));
                return 0;
            }
        std::fprintf(stderr, "bench_video: no shape %s, or no frames\n", argv[1]);
        return 2;
    }
    // 256 sprites of 32 x 32 source pixels, half growing and half shrinking, cover the picture
    // about three times over.
    scene busy(256, 2, 32);
    const figures f = measure(busy);
    std::printf("busy_frames_per_second: %.1f fps\n", f.fps);
    std::printf("busy_frame_time: %.3f ms\n", 1000.0 / f.fps);
    std::printf("busy_realtime_ratio: %.1f x\n", f.fps / frame_rate_hz);
    std::printf("busy_allocations_per_frame: %.2f count\n", f.allocations_per_frame);
    std::printf("busy_sprite_cache_memory: %.2f MB\n", f.cache_megabytes);
    std::printf("busy_sprite_cache_hit_rate: %.2f %%\n", f.cache_hit_percent);
    scene small(256, 1, 16);
    const figures m = measure(small);
    std::printf("small_sprites_frames_per_second: %.1f fps\n", m.fps);
    std::printf("small_sprites_allocations_per_frame: %.2f count\n", m.allocations_per_frame);
    std::printf("small_sprites_sprite_cache_memory: %.2f MB\n", m.cache_megabytes);
    std::printf("small_sprites_sprite_cache_hit_rate: %.2f %%\n", m.cache_hit_percent);
    scene layers(0, 0, 0);
    const figures l = measure(layers);
    std::printf("tilemaps_only_frames_per_second: %.1f fps\n", l.fps);
    // Short batches: a drawer that decodes every line of these takes a good part of a second a frame.
    scene clipped(64);
    const figures c = measure(clipped, 10, 10, 20);
    std::printf("clipped_sprites_frames_per_second: %.1f fps\n", c.fps);
    std::printf("clipped_sprites_sprite_cache_hit_rate: %.2f %%\n", c.cache_hit_percent);
    for (const sprite_shape& shape : sprite_shapes) time_shape(shape);
    return 0;
}
