// The audio path's processor time per emulated second: a minute of the board's sound, a
// frame's block at a time, through volume, conversion to the device rate and rate control
// into a device that takes what it is given. Prints the milliseconds one emulated second
// costs and that as a share of one core (goal: under 1 % at 48 kHz).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "board/pgm_board.h"
#include "frontend/devices/fe_audio.h"

namespace {

struct sink_device {
    uint32_t queued = 0;
    uint64_t frames = 0;
};

double cost_ms_per_second(int device_rate)
{
    constexpr double board_rate = board_sample_rate;
    constexpr double frame_seconds = 1.0 / board_frame_rate_hz;
    constexpr double seconds = 60.0;
    auto audio = std::make_unique<fe_audio_output>();
    sink_device device;
    fe_settings settings{};
    settings.volume = 80;
    settings.latency_ms = 64;
    audio->device = 1;
    audio->spec.freq = device_rate;
    audio->spec.format = AUDIO_S16SYS;
    audio->spec.channels = 2;
    audio->spec.samples = 1024;
    // The queue reads as its target, so the control runs as in steady play.
    audio->sink.queued_bytes = [](void* user) { return static_cast<sink_device*>(user)->queued; };
    audio->sink.queue = [](void* user, const void*, uint32_t bytes) { static_cast<sink_device*>(user)->frames += bytes / 4; };
    audio->sink.clear = [](void*) {};
    audio->sink.user = &device;
    fe_audio_start(*audio, settings, board_rate);
    device.queued = audio->target_frames * 4;

    std::vector<int16_t> block(2 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i / 2)));
    const uint64_t frames = static_cast<uint64_t>(seconds / frame_seconds);
    uint64_t made = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t f = 0; f < frames; ++f) {
        const uint64_t upto = static_cast<uint64_t>(static_cast<double>(f + 1) * frame_seconds * board_rate);
        fe_audio_push(*audio, settings, f + 1, block.data(), static_cast<int32_t>(upto - made));
        made = upto;
    }
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fe_audio_close(*audio);
    return elapsed / seconds;
}

}  // namespace

int main()
{
    const double at_48000 = cost_ms_per_second(48000);
    const double at_44100 = cost_ms_per_second(44100);
    std::printf("audio_cpu_time_per_emulated_second_48000_hz: %.3f ms\n", at_48000);
    std::printf("audio_cpu_time_per_emulated_second_44100_hz: %.3f ms\n", at_44100);
    std::printf("audio_core_share_at_48000_hz: %.3f %%\n", at_48000 / 10.0);
    return 0;
}
