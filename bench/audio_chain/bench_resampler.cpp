// The converter between the board's 33,075 Hz and a 48 kHz device, on its own and inside the
// push that feeds the device. `quality` (the default) prints how far above its error a sine
// comes out at a fixed ratio, after fitting its amplitude and phase, for 1 kHz and 12 kHz;
// `cost N` converts N frames' blocks (559 stereo frames each, as the adapter hands them out)
// with the ratio moving +-0.2 % over five seconds, as the rate control moves it, for
// counting under callgrind (bench/README.md). `push N` does the same through fe_audio_push,
// with a device queue that wanders around its target.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/pgm_board.h"
#include "frontend/devices/fe_audio.h"
#include "support/resampler.h"
#include "tests/support/sine_error.h"

namespace {

constexpr double board_rate = board_sample_rate;
constexpr double device_rate = 48000.0;
constexpr long block = 559;

int quality()
{
    for (double hz : {1000.0, 12000.0}) {
        support::resampler r;
        std::string error;
        if (!r.open(2, error)) {
            std::fprintf(stderr, "bench_resampler: %s\n", error.c_str());
            return 1;
        }
        const long frames = static_cast<long>(board_rate);  // a second
        std::vector<float> in(2 * size_t(frames));
        for (long i = 0; i < frames; ++i)
            in[2 * size_t(i)] = in[2 * size_t(i) + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * double(i) / board_rate));
        std::vector<float> out;
        std::vector<float> chunk(2 * 4096);
        for (long at = 0; at < frames;) {
            const long n = std::min(block, frames - at);
            long used = 0;
            const long made = r.process(in.data() + 2 * at, n, chunk.data(), 4096, device_rate / board_rate, used);
            if (made < 0) return 1;
            out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * made);
            at += used;
        }
        // A tenth of a second off each end keeps the filter's start and end out of the fit.
        const size_t margin = size_t(device_rate / 10);
        std::printf("sine_%dhz_signal_to_error: %.1f dB\n", int(hz),
                    converter_test::signal_to_sine_error(out, margin, out.size() / 2 - margin, hz / device_rate));
    }
    return 0;
}

// The ratio's share of the rate control: +-0.2 % about the rates' own, over five seconds.
double moving_ratio(long f) { return device_rate / board_rate * (1.0 + 0.002 * std::sin(2 * M_PI * double(f) / 296.0)); }

std::vector<float> stereo_blocks()
{
    std::vector<float> in(2 * block);
    for (long i = 0; i < block; ++i) {
        in[2 * size_t(i)] = static_cast<float>(0.4 * std::sin(0.19 * double(i)));
        in[2 * size_t(i) + 1] = static_cast<float>(0.3 * std::sin(0.071 * double(i)));
    }
    return in;
}

__attribute__((noinline)) long measured_resample(support::resampler& r, const std::vector<float>& in, long frames)
{
    static float out[2 * 4096];
    long total = 0;
    for (long f = 0; f < frames; ++f) {
        long used = 0;
        const long made = r.process(in.data(), block, out, 4096, moving_ratio(f), used);
        if (made < 0 || used != block) return -1;
        total += made;
    }
    return total;
}

int cost(long frames)
{
    support::resampler r;
    std::string error;
    if (!r.open(2, error)) {
        std::fprintf(stderr, "bench_resampler: %s\n", error.c_str());
        return 1;
    }
    const std::vector<float> in = stereo_blocks();
    const long made = measured_resample(r, in, frames);
    if (made < 0) return 1;
    std::printf("resampled_frames: %ld frames\n", frames);
    std::printf("resampled_output: %ld frames\n", made);
    return 0;
}

struct wandering_queue {
    uint32_t target = 0;
    long frame = 0;
    static uint32_t queued(void* u)
    {
        auto* q = static_cast<wandering_queue*>(u);
        // A tenth of the target either way over four seconds, so the ratio keeps moving.
        return 4u * static_cast<uint32_t>(q->target * (1.0 + 0.1 * std::sin(2 * M_PI * double(q->frame) / 237.0)));
    }
};

__attribute__((noinline)) void measured_push(fe_audio_output& audio, const fe_settings& settings, wandering_queue& q,
                                             const std::vector<int16_t>& samples, long frames)
{
    for (long f = 0; f < frames; ++f, ++q.frame)
        fe_audio_push(audio, settings, uint64_t(f) + 1000, samples.data(), static_cast<int32_t>(block));
}

int push(long frames)
{
    auto audio = std::make_unique<fe_audio_output>();
    fe_settings settings{};
    settings.volume = 80;
    settings.latency_ms = 64;
    wandering_queue q;
    audio->device = 1;
    audio->spec.freq = static_cast<int>(device_rate);
    audio->spec.format = AUDIO_S16SYS;
    audio->spec.channels = 2;
    audio->spec.samples = 1024;
    audio->sink.queued_bytes = wandering_queue::queued;
    audio->sink.queue = [](void*, const void*, uint32_t) {};
    audio->sink.clear = [](void*) {};
    audio->sink.user = &q;
    fe_audio_start(*audio, settings, board_rate);
    q.target = audio->target_frames;
    std::vector<int16_t> samples(2 * block);
    const std::vector<float> in = stereo_blocks();
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(32767.0f * in[i]);
    measured_push(*audio, settings, q, samples, frames);
    std::printf("pushed_frames: %ld frames\n", frames);
    fe_audio_close(*audio);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "quality";
    const long frames = argc > 2 ? std::atol(argv[2]) : 600;
    if (frames <= 0) {
        std::fprintf(stderr, "bench_resampler: the frame count must be positive\n");
        return 2;
    }
    if (mode == "quality") return quality();
    if (mode == "cost") return cost(frames);
    if (mode == "push") return push(frames);
    std::fprintf(stderr, "bench_resampler: unknown mode '%s' (quality, cost or push)\n", mode.c_str());
    return 2;
}
