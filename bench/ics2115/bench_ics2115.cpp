// Renders emulated seconds with all 32 voices active, in the board's 20 ms blocks, and
// reports the speed against real time and the allocations made while rendering.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "core/scheduler.h"
#include "sound/ics2115/ics2115.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr uint32_t clock_hz = 33'868'800;
constexpr uint32_t rate_hz = clock_hz / 1024;
constexpr int emulated_seconds = 20;

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every voice plays a looping sample in one of the three formats, half of them
// bidirectional, spread over the pan range. Envelopes as a sound program uses them: held,
// slow release to a stop, slow looping swell, and fast looping tremolo that moves the volume
// at every sample. 8-bit voices hold theirs: an envelope on 8-bit samples never stops or
// loops and runs away past its boundary, which no sound program wants.
void start_voices(ics2115& chip)
{
    const uint8_t formats[] = {0x01, 0x04, 0x00};
    struct envelope {
        uint8_t flags;
        uint8_t rate;
        uint8_t start;
        uint8_t end;
    };
    const envelope envelopes[] = {
        {0x01, 0x00, 0x00, 0x00},  // held
        {0x40, 0x50, 0x10, 0xF0},  // release: down 16 << 2 a sample, then done
        {0x08, 0x60, 0x80, 0xF0},  // swell: up 32 << 2 a sample, looping
        {0x08, 0x18, 0xB0, 0xF0},  // tremolo: up 24 << 9 a sample, looping
    };
    for (uint8_t n = 0; n < 32; ++n) {
        const uint8_t format = formats[n % 3];
        const envelope& env = envelopes[format == 0x04 ? 0 : n & 3];
        ics2115_write_word(chip, 0x4F, n);
        const uint32_t start = 0x1000u * n;
        ics2115_write_word(chip, 0x01, static_cast<uint16_t>(700 + 61 * n));
        ics2115_write_address(chip, 0x02, start << 12);
        ics2115_write_address(chip, 0x04, (start + 0x800 + 64u * n) << 12);
        ics2115_write_address(chip, 0x0A, start << 12);
        ics2115_write_word(chip, 0x09, 0xC000);
        ics2115_write_word(chip, 0x06, static_cast<uint16_t>(env.rate << 8));
        ics2115_write_word(chip, 0x07, env.start);
        ics2115_write_word(chip, 0x08, env.end);
        ics2115_write_word(chip, 0x0C, static_cast<uint16_t>((n * 8) << 8));
        ics2115_write_word(chip, 0x11, 0x0000);
        ics2115_write_word(chip, 0x0D, static_cast<uint16_t>(env.flags << 8));
        ics2115_write_word(chip, 0x00, static_cast<uint16_t>((format | 0x08 | ((n & 1) ? 0x10 : 0)) << 8));
        ics2115_write_word(chip, 0x10, 0x0000);
    }
}

}  // namespace

int main()
{
    std::vector<uint8_t> rom(0x400000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(std::lround(100 * std::sin(i * 0.05)));

    scheduler sched;
    scheduler_init(&sched);
    sched_timer* t0 = scheduler_alloc_timer(&sched, nullptr, nullptr, 16);
    sched_timer* t1 = scheduler_alloc_timer(&sched, nullptr, nullptr, 17);
    auto chip = std::make_unique<ics2115>();
    chip->start(clock_hz, rom.data(), static_cast<uint32_t>(rom.size()), t0, t1);
    chip->reset();
    start_voices(*chip);

    // 50 blocks a second: 661 or 662 samples, as the board's cursor gives them. Each
    // emulated second is timed on its own, in the thread's CPU time so that other work on a
    // shared machine does not count, and the fastest decides the figure; the mean wall-clock
    // ratio is printed beside it.
    std::vector<float> left(662), right(662);
    double checksum = 0;
    const uint64_t allocations_before = allocations.load();
    double fastest = 1e9;
    double wall_total = 0;
    for (int second = 0; second < emulated_seconds; ++second) {
        const double cpu_start = thread_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        for (uint32_t block = 0; block < 50; ++block) {
            const uint32_t count = rate_hz * (block + 1) / 50 - rate_hz * block / 50;
            chip->render(left.data(), right.data(), count);
            checksum += left[count - 1] + right[0];
        }
        wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        fastest = std::min(fastest, thread_cpu_seconds() - cpu_start);
    }
    const uint64_t render_allocations = allocations.load() - allocations_before;
    const double wall_mean = wall_total / emulated_seconds;

    std::printf("ics2115_render_cpu_time_per_emulated_second: %.3f ms\n", fastest * 1000.0);
    std::printf("ics2115_samples_per_second_32_voices: %.0f samples/s\n", rate_hz / fastest);
    std::printf("ics2115_realtime_ratio_at_33075_hz: %.1f x\n", 1.0 / fastest);
    std::printf("ics2115_realtime_ratio_wall_clock_mean_at_33075_hz: %.1f x\n", 1.0 / wall_mean);
    std::printf("ics2115_allocations_during_render: %llu count\n", static_cast<unsigned long long>(render_allocations));
    // Keeps the rendering from being optimised away.
    if (checksum == 12345.678) std::printf("\n");
    return 0;
}
