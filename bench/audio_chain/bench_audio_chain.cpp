// A minute of the board's sound on its way to a 48 kHz device, as the program sends it: the
// board renders its sound chip in 20 ms blocks (its audio timer), so a 16.9 ms frame brings
// either no samples or 661 or 662; the adapter's backlog evens that out to about 559 a
// frame, steered to a backlog of 700 (pgm_adapter::hand_out_audio); the frontend resamples
// to the device rate, steered by the device queue's depth (fe_audio_push). The device takes
// whole buffers on its own clock, which runs 0, +-200, +-1000 or +-5000 ppm off the frames'
// pace; one more run (`stall`, at 0 ppm) has the main loop stop for 40 ms once a second and
// then catch up the frames it missed back to back, as the frontend's pacing does.
//
// Each of three chains, for each clock, prints the gaps the device played after a 20 s
// warm-up (frames of silence), the underruns and drops the frontend counted, the queue's
// lowest, highest and mean depth after the warm-up against its target, each read as a block
// arrives (so the mean is the latency the blocks' sound gets), and the pitch of the board's
// 516.80 Hz tone as the device plays it:
//   both        both rate controls, as the program runs
//   no_backlog  the adapter hands each frame's samples on as they come
//   no_queue    the frontend resamples at the fixed rate ratio
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <SDL.h>

#include "frontend/devices/fe_audio.h"
#include "port/pgm_adapter.h"

namespace {

constexpr double board_rate = board_sample_rate;
constexpr double frame_seconds = 1.0 / board_frame_rate_hz;
constexpr double audio_tick_seconds = 0.020;
constexpr double seconds = 60.0;
constexpr double warmup_seconds = 20.0;
constexpr double stall_at = 0.5;         // into each second of host time
constexpr double stall_seconds = 0.040;

struct device {
    double rate = 48000;
    uint32_t buffer = 1024;
    std::vector<int16_t> queue;   // stereo frames, consumed from `read`
    size_t read = 0;
    double due = 0;
    uint64_t played = 0, gaps = 0, crossings = 0, counted = 0, count_from = 0;
    int16_t last = 0;

    uint32_t queued() const { return static_cast<uint32_t>((queue.size() - read) / 2); }
    void run(double host_seconds, double drift) {
        due += host_seconds * rate * (1.0 + drift);
        while (due >= buffer) {
            due -= buffer;
            const uint32_t take = queued() < buffer ? queued() : buffer;
            for (uint32_t i = 0; i < take; ++i, ++played) {
                const int16_t s = queue[read + 2 * i];
                if (played >= count_from) {
                    crossings += last < 0 && s >= 0;
                    ++counted;
                }
                last = s;
            }
            read += 2 * take;
            if (played >= count_from) gaps += buffer - take;
        }
    }
    static uint32_t queued_bytes(void* u) { return static_cast<device*>(u)->queued() * 4; }
    static void put(void* u, const void* data, uint32_t bytes) {
        auto* d = static_cast<device*>(u);
        const auto* s = static_cast<const int16_t*>(data);
        d->queue.insert(d->queue.end(), s, s + bytes / 2);
    }
    static void clear(void* u) {
        auto* d = static_cast<device*>(u);
        d->queue.clear();
        d->read = 0;
    }
};

enum chain { both, no_backlog, no_queue };

int16_t to_int16(float s) {
    const float v = s * 32768.0f;
    return v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : static_cast<int16_t>(v);
}

// The host time a frame's push happens at: its own, or the end of the stall it falls in.
double push_time(uint64_t f, bool stalls) {
    const double due = static_cast<double>(f) * frame_seconds;
    if (!stalls) return due;
    const double second = std::floor(due);
    const double into = due - second;
    return into >= stall_at && into < stall_at + stall_seconds ? second + stall_at + stall_seconds : due;
}

void run(chain c, const char* name, double drift, bool stalls = false) {
    device d;
    fe_settings settings{};
    settings.volume = 100;
    settings.latency_ms = 64;
    d.buffer = static_cast<uint32_t>(fe_audio_buffer_samples(settings.latency_ms));
    auto audio = std::make_unique<fe_audio_output>();
    audio->device = 1;
    audio->spec.freq = static_cast<int>(d.rate);
    audio->spec.format = AUDIO_S16SYS;
    audio->spec.channels = 2;
    audio->spec.samples = static_cast<Uint16>(d.buffer);
    audio->sink = {device::queued_bytes, device::put, device::clear, &d};
    fe_audio_start(*audio, settings, board_rate);
    const uint32_t target = audio->target_frames;
    if (c == both && drift == 0.0 && !stalls) std::printf("queue_target: %u frames\n", target);
    // A target of 0 is the frontend's own "no steering".
    if (c == no_queue) audio->target_frames = 0;
    d.count_from = static_cast<uint64_t>(warmup_seconds * d.rate) + target;

    pgm_adapter::clear_audio();
    std::vector<float> made;
    std::vector<int16_t> block(2 * (pgm_adapter::max_audio_frames + 16));
    uint64_t rendered = 0;
    uint32_t qmin = UINT32_MAX, qmax = 0;
    double qsum = 0, readings = 0;
    const uint64_t frames = static_cast<uint64_t>(seconds / frame_seconds);
    for (uint64_t f = 0; f < frames; ++f) {
        // What the board's audio timer has rendered by this frame's end.
        const double end = static_cast<double>(f + 1) * frame_seconds;
        const uint64_t ticks = static_cast<uint64_t>(std::floor(end / audio_tick_seconds + 1e-9));
        const uint64_t upto = static_cast<uint64_t>(std::ceil(static_cast<double>(ticks) * audio_tick_seconds * board_rate - 1e-6));
        made.clear();
        for (; rendered < upto; ++rendered)
            made.push_back(static_cast<float>(0.25 * std::sin(2.0 * M_PI * static_cast<double>(rendered % 64) / 64.0)));
        uint32_t n;
        if (c == no_backlog) {
            n = static_cast<uint32_t>(made.size());
            for (uint32_t i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = to_int16(made[i]);
        } else {
            n = pgm_adapter::hand_out_audio(made.data(), made.size(), block.data());
        }
        fe_audio_push(*audio, settings, f + 1, block.data(), static_cast<int32_t>(n));
        d.run(stalls ? push_time(f + 1, true) - push_time(f, true) : frame_seconds, drift);
        if (end > warmup_seconds) {
            qmin = d.queued() < qmin ? d.queued() : qmin;
            qmax = d.queued() > qmax ? d.queued() : qmax;
            qsum += d.queued();
            ++readings;
        }
    }
    const double pitch = static_cast<double>(d.crossings) * d.rate * (1.0 + drift) / static_cast<double>(d.counted);
    const double mean = qsum / readings;
    char row[64];
    std::snprintf(row, sizeof row, stalls ? "%s_stall40ms_%+dppm" : "%s_%+dppm", name,
                  static_cast<int>(std::lround(drift * 1e6)));
    std::printf("%s_gaps: %llu frames\n", row, static_cast<unsigned long long>(d.gaps));
    std::printf("%s_underruns: %u chunks\n", row, audio->underruns);
    std::printf("%s_drops: %u chunks\n", row, audio->drops);
    std::printf("%s_queue_min: %d frames from target\n", row, static_cast<int>(qmin) - static_cast<int>(target));
    std::printf("%s_queue_max: %d frames from target\n", row, static_cast<int>(qmax) - static_cast<int>(target));
    std::printf("%s_queue_mean: %+.1f %% from target\n", row, 100.0 * (mean - target) / target);
    std::printf("%s_pitch: %.3f Hz\n", row, pitch);
    fe_audio_close(*audio);
}

}  // namespace

int main() {
    std::printf("tone: %.3f Hz\n", board_rate / 64.0);
    for (double drift : {0.0, 200e-6, -200e-6, 1000e-6, -1000e-6, 5000e-6, -5000e-6}) {
        run(both, "both", drift);
        run(no_backlog, "no_backlog", drift);
        run(no_queue, "no_queue", drift);
    }
    run(both, "both", 0.0, true);
    run(no_backlog, "no_backlog", 0.0, true);
    run(no_queue, "no_queue", 0.0, true);
    return 0;
}
