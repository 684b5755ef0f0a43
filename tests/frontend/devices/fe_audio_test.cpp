/*
 * Checks the sound output in two ways: fixed numbers for the buffer size, gain and queue limit
 * arithmetic, then runs against SDL's disk driver, whose output file can be read back. A device
 * test opens the output through the fixture, often pauses the device so that the queue size stands
 * still, pushes blocks of one constant value, and then looks at the queue, the counters, the log
 * or the file. The last test repeats the calls with no audio subsystem at all.
 */
#include "frontend/devices/fe_audio.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/base/fe_files.h"
#include "temp_folder.h"

namespace {

// Rate of the pushed samples. At this rate 559 frames last about 16.9 ms, and become about 811
// frames at 48 kHz.
constexpr double board_rate = 33075.0;

// The pairs 23/24, 43/44 and 171/172 ms stand on either side of a step, so a threshold that moves
// by one millisecond fails here. Latencies of 0 and 100000 pin the two ends, 256 and 4096.
TEST(AudioSizes, BufferSamplesFollowTheLatency) {
    const struct { int32_t latency, samples; } cases[] = {
        {0, 256}, {23, 256}, {24, 512}, {43, 512}, {44, 1024}, {64, 1024}, {128, 2048},
        {171, 2048}, {172, 4096}, {1000, 4096}, {100000, 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(fe_audio_buffer_samples(c.latency), c.samples) << c.latency;
}

// Gain is in 256ths and truncated: volume 80 gives 80 x 256 / 100 = 204, and 150 gives 384, which
// is 1.5 times. Scaling multiplies and shifts right by 8, so 10000 x 204 = 2040000 becomes 7968.
TEST(AudioSizes, GainScalesWithSignAndWithoutClamping) {
    EXPECT_EQ(fe_audio_gain(80, 0), 204);
    EXPECT_EQ(fe_audio_gain(100, 0), 256);
    EXPECT_EQ(fe_audio_gain(100, 1), 0);
    EXPECT_EQ(fe_audio_gain(150, 0), 384);
    const struct { int16_t in; int32_t gain; int16_t out; } cases[] = {
        {10000, 204, 7968}, {-10000, 204, -7969},  // the shift rounds toward minus infinity
        {32767, 256, 32767}, {-32768, 256, -32768}, {1, 255, 0}, {-1, 255, -1},
        {30000, 384, static_cast<int16_t>(45000 - 65536)},  // beyond full scale the value wraps
        {12345, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects 1, so a call that leaves the output unwritten fails, including in the
        // cases that expect 0.
        int16_t out = 1;
        fe_audio_scale(&c.in, &out, 1, c.gain);
        EXPECT_EQ(out, c.out) << c.in << " x " << c.gain;
    }
}

// The limit is twice the latency plus 20 ms, in whole bytes per millisecond. At 48 kHz stereo that
// is 2 x (64 + 20) x 192 = 32256; at 44.1 kHz mono the 88.2 bytes a millisecond are cut to 88.
TEST(AudioSizes, QueueLimitFromLatency) {
    SDL_AudioSpec spec{};
    spec.freq = 48000;
    spec.format = AUDIO_S16SYS;
    spec.channels = 2;
    EXPECT_EQ(fe_audio_queue_limit(spec, 64), 32256u);
    EXPECT_EQ(fe_audio_queue_limit(spec, 0), 2u * 20 * 192);
    spec.freq = 44100;
    spec.channels = 1;
    EXPECT_EQ(fe_audio_queue_limit(spec, 64), 2u * 84 * 88);
    spec.freq = 400;  // 800 bytes a second: too slow for a limit
    EXPECT_EQ(fe_audio_queue_limit(spec, 64), 0u);
}

// SDL's disk audio driver writes what reaches the device into a file in a temporary folder.
class DiskAudio : public ::testing::Test {
protected:
    // The driver variable must be set before SDL_InitSubSystem, which picks the audio driver. The
    // file variable must be set before a test opens a device.
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // drain much faster than real time
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        fe_log_open(folder.at("frontend.log").c_str());
        settings.volume = 100;
        settings.latency_ms = 64;
    }
    // The device closes while the audio subsystem is still up. A test that called heard() has
    // closed it already, so a second close has to be harmless.
    void TearDown() override {
        fe_audio_close(*audio);
        fe_log_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // The variable outlives the fixture, so later tests in the same process would otherwise
        // start on the disk driver.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    std::string output() const { return folder.at("device.raw"); }
    std::vector<int16_t> block(int32_t frames, int16_t value) const {
        // At least one frame is allocated for a count of 0 or less: the data pointer stays usable,
        // and -5 is never converted into a huge size.
        return std::vector<int16_t>(2 * static_cast<size_t>(frames > 0 ? frames : 1), value);
    }
    // The default of 1000 frames played is past the 120-frame start-up period, in which an empty
    // queue is not counted as an underrun.
    void push(int32_t frames, int16_t value, uint64_t frames_played = 1000) {
        const std::vector<int16_t> samples = block(frames, value);
        fe_audio_push(*audio, settings, frames_played, samples.data(), frames);
    }
    // Waits at most 400 x 5 = 2000 ms and returns without failing if sound is left, so a stuck
    // device shows up in the caller's checks instead of hanging the test.
    void drain() {
        for (int i = 0; i < 400 && SDL_GetQueuedAudioSize(audio->device) > 0; ++i) SDL_Delay(5);
    }
    // The samples that reached the device, read once the device is closed.
    std::vector<int16_t> heard() {
        fe_audio_close(*audio);
        const std::string bytes = folder.read("device.raw");
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // Declared before the output, so it is destroyed after it.
    temp_folder folder;
    std::unique_ptr<fe_audio_output> audio = std::make_unique<fe_audio_output>();
    fe_settings settings{};
};

TEST_F(DiskAudio, VolumeScaledResampledSoundReachesTheDevice) {
    settings.volume = 80;
    settings.latency_ms = 500;  // room for the whole sound in the queue
    fe_audio_open(*audio, settings, board_rate);
    ASSERT_NE(audio->device, 0u);
    ASSERT_TRUE(audio->resampler.is_open());
    EXPECT_EQ(audio->spec.freq, 48000);
    EXPECT_EQ(audio->spec.channels, 2);
    EXPECT_EQ(audio->spec.format, AUDIO_S16SYS);
    EXPECT_EQ(audio->spec.samples, 4096);
    // Nothing plays until the whole sound is queued, so the device cannot run dry between two
    // pushes and split it. The sound takes about 64,900 bytes; at 500 ms the limit is 2 x 520 x
    // 192 = 199,680.
    SDL_PauseAudioDevice(audio->device, 1);
    for (int i = 0; i < 20; ++i) push(559, 10000);
    SDL_PauseAudioDevice(audio->device, 0);
    drain();
    const std::vector<int16_t> samples = heard();
    // 20 blocks of 559 frames at 33075 Hz make 16,225 frames at 48 kHz, less what the
    // resampler still holds back for its filter.
    size_t first = 0, last = 0, loud = 0;
    // Silence before and after the sound reads as zero, so the non-zero samples are the sound
    // itself. If the span from first to last equals their count, no zero lies inside it.
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) {
            if (loud++ == 0) first = i;
            last = i;
        }
    EXPECT_GT(loud, 2u * 15000);
    EXPECT_LE(loud, 2u * 16225);
    // Away from the edges the resampled level is the scaled level, on both channels.
    for (size_t i = first + 400; i + 400 < last; i += 97) EXPECT_NEAR(samples[i], 7968, 80) << i;
    EXPECT_EQ(last - first + 1, loud) << "one unbroken sound";
    EXPECT_EQ(audio->drops, 0u);
    const std::string log = folder.read("frontend.log");
    EXPECT_NE(std::string::npos, log.find("audio: 48000 Hz, 2 ch, buffer 4096 samples, target latency 500 ms"));
}

TEST_F(DiskAudio, MuteQueuesSilence) {
    settings.mute = 1;
    fe_audio_open(*audio, settings, board_rate);
    ASSERT_NE(audio->device, 0u);
    SDL_PauseAudioDevice(audio->device, 1);
    for (int i = 0; i < 5; ++i) push(559, 10000);
    EXPECT_GT(SDL_GetQueuedAudioSize(audio->device), 4u * 559 * 4) << "silence is still queued";
    SDL_PauseAudioDevice(audio->device, 0);
    drain();
    for (int16_t s : heard()) ASSERT_EQ(s, 0);
}

TEST_F(DiskAudio, LatencyChoosesTheDeviceBuffer) {
    for (const auto& [latency, samples] : {std::pair{23, 256}, std::pair{24, 512}, std::pair{200, 4096}}) {
        // Each round opens the same object again with no close in between, so the loop relies on
        // fe_audio_open accepting an output that is already open.
        settings.latency_ms = latency;
        fe_audio_open(*audio, settings, board_rate);
        ASSERT_NE(audio->device, 0u);
        EXPECT_EQ(audio->spec.samples, samples) << latency;
    }
}

TEST_F(DiskAudio, ChunksOverTheQueueLimitAreDropped) {
    fe_audio_open(*audio, settings, board_rate);
    ASSERT_NE(audio->device, 0u);
    SDL_PauseAudioDevice(audio->device, 1);  // nothing drains
    const uint32_t limit = fe_audio_queue_limit(audio->spec, settings.latency_ms);
    // At 60 frames played the start-up period still applies, so the underrun check below stays at
    // zero whatever the queue holds.
    for (int i = 0; i < 40; ++i) push(4096, 1000, 60);
    EXPECT_GT(audio->drops, 0u);
    // Ending above the limit, but by no more than one chunk, is what comes of comparing the queue
    // with the limit before adding a chunk.
    EXPECT_LE(SDL_GetQueuedAudioSize(audio->device), limit + fe_audio_chunk_bytes);
    EXPECT_GT(SDL_GetQueuedAudioSize(audio->device), limit);
    EXPECT_EQ(audio->underruns, 0u);
}

TEST_F(DiskAudio, UnderrunsCountOnlyAfterTheFirst120Frames) {
    fe_audio_open(*audio, settings, board_rate);
    ASSERT_NE(audio->device, 0u);
    // A device whose queue reads empty until told otherwise.
    struct empty_queue {
        uint32_t bytes = 0;
    } device;
    // The sink is replaced after opening, so the opening itself still used the real device. The
    // queue function discards its data, which keeps the reading at 0 until the test sets it.
    audio->sink.queued_bytes = [](void* user) { return static_cast<empty_queue*>(user)->bytes; };
    audio->sink.queue = [](void*, const void*, uint32_t) {};
    audio->sink.clear = [](void* user) { static_cast<empty_queue*>(user)->bytes = 0; };
    audio->sink.user = &device;
    push(559, 1000, 120);
    EXPECT_EQ(audio->underruns, 0u);
    push(559, 1000, 121);
    EXPECT_EQ(audio->underruns, 1u);
    device.bytes = 4096;
    push(559, 1000, 122);
    EXPECT_EQ(audio->underruns, 1u) << "the queue was not empty";
    // The sink points at a local that ends with this test, and TearDown still closes the output
    // afterwards. It must not reach that local then.
    audio->sink = fe_audio_sink{};
}

TEST_F(DiskAudio, ABlockIsCutTo4096Frames) {
    fe_audio_open(*audio, settings, board_rate);
    ASSERT_NE(audio->device, 0u);
    SDL_PauseAudioDevice(audio->device, 1);
    push(4096, 1000);
    const uint32_t full = SDL_GetQueuedAudioSize(audio->device);
    // Both pushes start from the same flushed state, so equal queue sizes mean that 5000 frames
    // gave as much sound as 4096.
    fe_audio_flush(*audio);
    push(5000, 1000);
    EXPECT_EQ(SDL_GetQueuedAudioSize(audio->device), full);
    EXPECT_GT(full, 4096u * 4);
    fe_audio_flush(*audio);
    const uint32_t primed = SDL_GetQueuedAudioSize(audio->device);
    EXPECT_EQ(primed, fe_audio_target_frames(audio->spec, settings.latency_ms) * 4) << "a flush refills the margin";
    // A count of zero or below must leave the queue untouched.
    push(0, 1000);
    push(-5, 1000);
    EXPECT_EQ(SDL_GetQueuedAudioSize(audio->device), primed);
}

TEST_F(DiskAudio, AnUnknownDeviceFallsBackToTheDefault) {
    // The disk driver takes a device name as its output file, so a name in a missing folder fails.
    const std::string missing = folder.at("missing/device.raw");
    std::snprintf(settings.device, sizeof settings.device, "%s", missing.c_str());
    fe_audio_open(*audio, settings, board_rate);
    EXPECT_NE(audio->device, 0u);
    push(559, 1000);
    EXPECT_GT(SDL_GetQueuedAudioSize(audio->device), 0u);
    // The text between the brackets is left out of the check, as it gives a reason this test does
    // not fix.
    EXPECT_NE(std::string::npos, folder.read("frontend.log").find("audio device '" + missing + "' unavailable ("));
    EXPECT_NE(std::string::npos, folder.read("frontend.log").find("); using default"));
}

TEST(NoAudio, WithoutAnyDeviceTheProgramRunsSilent) {
    temp_folder folder;
    fe_log_open(folder.at("frontend.log").c_str());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // no audio at all
    auto audio = std::make_unique<fe_audio_output>();
    fe_settings settings{};
    settings.volume = 100;
    settings.latency_ms = 64;
    fe_audio_open(*audio, settings, board_rate);
    EXPECT_EQ(audio->device, 0u);
    EXPECT_FALSE(audio->resampler.is_open());
    const std::vector<int16_t> samples(2 * 559, 1000);
    // 5000 frames is well past the start-up period, so the zero underruns below come from having
    // no device, not from the early frames being excused.
    fe_audio_push(*audio, settings, 5000, samples.data(), 559);
    fe_audio_flush(*audio);
    EXPECT_EQ(audio->underruns, 0u);
    EXPECT_EQ(audio->drops, 0u);
    fe_log_close();
    EXPECT_NE(std::string::npos, folder.read("frontend.log").find("audio disabled: "));
}

}  // namespace
