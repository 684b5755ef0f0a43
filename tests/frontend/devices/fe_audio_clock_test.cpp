// The audio path against a device that drains its queue on an exact clock, in emulated time:
// ten minutes of the board's tone at 33075 Hz, fed a frame at a time as the frontend feeds it,
// must reach the device whole, at its pitch, without an underrun or a drop, with the queue
// held near its target, whatever the device's clock does; a clock further off than the
// control can follow is named in the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "frontend/base/fe_files.h"
#include "frontend/devices/fe_audio.h"
#include "temp_folder.h"

namespace {

constexpr double board_rate = 33075.0;
constexpr double frame_seconds = 0.016896;      // one board frame
constexpr double tone_hz = board_rate / 64.0;   // the test program's looped 64-sample wave

// A device that takes `buffer_frames` from its queue every buffer's worth of its own clock,
// which runs at `rate` x (1 + drift), and plays silence for what the queue lacks.
struct clocked_device {
    double rate = 48000;
    double drift = 0;
    uint32_t buffer_frames = 1024;
    std::vector<int16_t> queue;   // stereo frames not yet taken
    size_t read = 0;
    double due = 0;
    uint64_t consumed = 0;        // frames taken from the queue
    uint64_t missing = 0;         // frames played as silence because the queue ran dry
    uint64_t queued_total = 0;    // frames ever queued
    // The left channel's rising zero crossings, counted from `count_from` consumed frames on.
    uint64_t count_from = 0;
    uint64_t crossings = 0;
    uint64_t counted = 0;
    int16_t last_left = 0;

    void run_for(double seconds) {
        due += seconds * rate * (1.0 + drift);
        while (due >= buffer_frames) {
            due -= buffer_frames;
            const size_t available = (queue.size() - read) / 2;
            const size_t take = available < buffer_frames ? available : buffer_frames;
            for (size_t i = 0; i < take; ++i, ++consumed) {
                const int16_t left = queue[read + 2 * i];
                if (consumed >= count_from) {
                    if (last_left < 0 && left >= 0) ++crossings;
                    ++counted;
                }
                last_left = left;
            }
            read += 2 * take;
            missing += buffer_frames - take;
            if (read > (1u << 20)) {
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(read));
                read = 0;
            }
        }
    }
    uint32_t queued_frames() const { return static_cast<uint32_t>((queue.size() - read) / 2); }

    static uint32_t queued_bytes(void* user) { return static_cast<clocked_device*>(user)->queued_frames() * 4; }
    static void queue_audio(void* user, const void* data, uint32_t bytes) {
        auto* d = static_cast<clocked_device*>(user);
        const auto* samples = static_cast<const int16_t*>(data);
        d->queue.insert(d->queue.end(), samples, samples + bytes / 2);
        d->queued_total += bytes / 4;
    }
    static void clear(void* user) {
        auto* d = static_cast<clocked_device*>(user);
        d->queue.clear();
        d->read = 0;
    }
};

struct play_result {
    double pitch_hz = 0;
    uint32_t underruns = 0, drops = 0;
    uint64_t missing_after_warmup = 0;
    uint32_t queue_min = UINT32_MAX, queue_max = 0;
    double queue_mean = 0;   // of the readings as each block arrives, after the warm-up
    uint32_t target = 0;
    double produced = 0, expected = 0;   // frames out of the converter, and input x ratio
};

struct play_options {
    double seconds = 600.0;
    int32_t latency_ms = 64;
    bool stalls = false;   // the main loop stops 40 ms once a second, then catches up
};

// The host time frame `f` is pushed at: its own, or the end of a stall it falls in.
double push_time(uint64_t f, bool stalls) {
    const double due = static_cast<double>(f) * frame_seconds;
    const double into = due - std::floor(due);
    return stalls && into >= 0.5 && into < 0.54 ? std::floor(due) + 0.54 : due;
}

// Ten minutes (or `seconds`) of the tone, one board frame at a time.
play_result play(double device_rate, double drift, const play_options& options = {}) {
    const double seconds = options.seconds;
    auto audio = std::make_unique<fe_audio_output>();
    clocked_device device;
    device.rate = device_rate;
    device.drift = drift;
    fe_settings settings{};
    settings.volume = 100;
    settings.latency_ms = options.latency_ms;
    device.buffer_frames = static_cast<uint32_t>(fe_audio_buffer_samples(settings.latency_ms));
    audio->device = 1;
    audio->spec.freq = static_cast<int>(device_rate);
    audio->spec.format = AUDIO_S16SYS;
    audio->spec.channels = 2;
    audio->spec.samples = static_cast<Uint16>(device.buffer_frames);
    audio->sink = {clocked_device::queued_bytes, clocked_device::queue_audio, clocked_device::clear, &device};
    fe_audio_start(*audio, settings, board_rate);

    play_result r;
    r.target = audio->target_frames;
    const uint64_t frames = static_cast<uint64_t>(seconds / frame_seconds);
    const uint64_t warmup = static_cast<uint64_t>(20.0 / frame_seconds);
    device.count_from = static_cast<uint64_t>(20.0 * device_rate) + r.target;
    std::vector<int16_t> block(2 * 1024);
    uint64_t source_at = 0;   // board samples made so far
    uint64_t missing_at_warmup = 0;
    double last_ratio = audio->base_ratio;
    const uint64_t primed = device.queued_total;
    for (uint64_t f = 0; f < frames; ++f) {
        const uint64_t upto = static_cast<uint64_t>(std::floor(static_cast<double>(f + 1) * frame_seconds * board_rate));
        const int32_t n = static_cast<int32_t>(upto - source_at);
        for (int32_t i = 0; i < n; ++i) {
            const double phase = 2.0 * M_PI * static_cast<double>((source_at + i) % 64) / 64.0;
            block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(std::lround(8000.0 * std::sin(phase)));
        }
        source_at = upto;
        fe_audio_push(*audio, settings, f + 1, block.data(), n);
        const double ratio = audio->base_ratio * (1.0 + audio->rate_adjust);
        // The converter glides from one block's ratio to the next across the block.
        r.expected += n * 0.5 * (ratio + last_ratio);
        last_ratio = ratio;
        device.run_for(push_time(f + 1, options.stalls) - push_time(f, options.stalls));
        if (f == warmup) missing_at_warmup = device.missing;
        if (f > warmup) {
            const uint32_t q = device.queued_frames();
            if (q < r.queue_min) r.queue_min = q;
            if (q > r.queue_max) r.queue_max = q;
            r.queue_mean += q;
        }
    }
    r.queue_mean /= static_cast<double>(frames - warmup - 1);
    r.pitch_hz = static_cast<double>(device.crossings) * device_rate * (1.0 + drift) / static_cast<double>(device.counted);
    r.underruns = audio->underruns;
    r.drops = audio->drops;
    r.missing_after_warmup = device.missing - missing_at_warmup;
    r.produced = static_cast<double>(device.queued_total - primed);
    fe_audio_close(*audio);
    return r;
}

TEST(AudioClock, TenMinutesOfToneReachEveryDeviceClockWholeAndInTune) {
    struct clock_case {
        double rate, drift;
    };
    for (const clock_case c : {clock_case{48000, 0}, clock_case{44100, 0}, clock_case{48000, 200e-6},
                               clock_case{48000, -200e-6}}) {
        const play_result r = play(c.rate, c.drift);
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, drift " << c.drift * 1e6 << " ppm");
        EXPECT_EQ(r.underruns, 0u);
        EXPECT_EQ(r.drops, 0u);
        EXPECT_EQ(r.missing_after_warmup, 0u) << "the device never played a gap";
        // The queue stays within one device buffer of its target either way (the device takes
        // whole buffers, so readings saw-tooth); 200 ppm uncorrected would walk 5,760 frames.
        EXPECT_GT(r.queue_min + 1024, r.target) << "min " << r.queue_min;
        EXPECT_LT(r.queue_max, r.target + 1024) << "max " << r.queue_max;
        // Every input frame came out, up to what the converter holds back for its filter.
        EXPECT_NEAR(r.produced, r.expected, 64.0);
        EXPECT_NEAR(r.pitch_hz, tone_hz, 0.1);
    }
}

// The clock offset the control learns holds the queue's mean at its target, not beside it as
// a correction proportional to the distance alone would (half the target away at 0.5 %), at
// every latency, up to the largest offset either way; a main loop that stalls and catches up
// does not move it either.
TEST(AudioClock, TheQueueMeanHoldsItsTargetWithinTheLargestOffset) {
    temp_folder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(fe_log_open(folder.at("frontend.log").c_str()), 1);
    struct clock_case {
        double drift;
        int32_t latency_ms;
        bool stalls;
    };
    const clock_case cases[] = {
        {5000e-6, 64, false}, {-5000e-6, 64, false}, {1000e-6, 64, false}, {-1000e-6, 64, false},
        {3000e-6, 16, false}, {-3000e-6, 16, false}, {5000e-6, 250, false}, {-5000e-6, 250, false},
        {0, 64, true}, {5000e-6, 64, true}, {-5000e-6, 64, true},
    };
    for (const clock_case& c : cases) {
        play_options options;
        options.seconds = 120.0;
        options.latency_ms = c.latency_ms;
        options.stalls = c.stalls;
        const play_result r = play(48000, c.drift, options);
        SCOPED_TRACE(::testing::Message() << c.drift * 1e6 << " ppm, " << c.latency_ms << " ms"
                                          << (c.stalls ? ", stalls" : ""));
        EXPECT_NEAR(r.queue_mean, r.target, 0.03 * r.target);
        EXPECT_EQ(r.underruns, 0u);
        EXPECT_EQ(r.drops, 0u);
        EXPECT_EQ(r.missing_after_warmup, 0u);
        EXPECT_NEAR(r.pitch_hz, tone_hz, 0.1);
    }
    fe_log_close();
    EXPECT_EQ(folder.read("frontend.log").find("than the game makes it"), std::string::npos) << folder.read("frontend.log");
}

// A device further off than the largest offset runs its queue dry (or full) whatever the
// control does; the log says so once, and which way, rather than once a block.
TEST(AudioClock, ADeviceBeyondTheLargestOffsetIsNamedInTheLogOnce) {
    for (const double drift : {8000e-6, -8000e-6}) {
        temp_folder folder;
        ASSERT_FALSE(folder.path().empty());
        ASSERT_EQ(fe_log_open(folder.at("frontend.log").c_str()), 1);
        play_options options;
        options.seconds = 60.0;
        play(48000, drift, options);
        fe_log_close();
        const std::string log = folder.read("frontend.log");
        SCOPED_TRACE(log);
        const std::string line = drift > 0 ? "more than 0.5 % faster than the game makes it; its queue stays below"
                                           : "more than 0.5 % slower than the game makes it; its queue stays above";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(log.find("than the game makes it", at + line.size()), std::string::npos) << "said once";
    }
}

TEST(AudioClock, TheRateCorrectionIsProportionalAndBounded) {
    EXPECT_EQ(fe_audio_rate_adjust(3072, 3072), 0.0);
    EXPECT_DOUBLE_EQ(fe_audio_rate_adjust(3072 * 1.0625, 3072), -0.0025);   // a full queue slows down
    EXPECT_DOUBLE_EQ(fe_audio_rate_adjust(3072 * 0.9375, 3072), 0.0025);
    EXPECT_DOUBLE_EQ(fe_audio_rate_adjust(100000, 3072), -fe_audio_max_adjust);
    EXPECT_DOUBLE_EQ(fe_audio_rate_adjust(0, 3072), fe_audio_max_adjust);
    EXPECT_EQ(fe_audio_rate_adjust(500, 0), 0.0);
}

// Why the frontend does not resample with SDL's own audio stream: fed one frame's block at a
// time, as a frontend must feed it, SDL 2.26's stream gives back a fraction of an output
// frame too few on every block, so a queue fed by it drains and clicks. The same sound in
// one piece loses nothing beyond a constant hold-back.
TEST(AudioClock, SdlsStreamFedBlockByBlockLosesFrames) {
    auto count_out = [](int blocks, int per_block) {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, 33075, AUDIO_S16SYS, 2, 48000);
        EXPECT_NE(stream, nullptr);
        std::vector<int16_t> in(2 * static_cast<size_t>(per_block), 1000);
        std::vector<uint8_t> out(1 << 20);
        int64_t total = 0;
        for (int b = 0; b < blocks; ++b) {
            SDL_AudioStreamPut(stream, in.data(), per_block * 4);
            int got;
            while ((got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size()))) > 0) total += got / 4;
        }
        SDL_FreeAudioStream(stream);
        return total;
    };
    const int64_t whole = count_out(1, 1000 * 559);
    const int64_t by_block = count_out(1000, 559);
    EXPECT_GT(whole - by_block, 100) << "whole " << whole << ", by block " << by_block;
}

}  // namespace
