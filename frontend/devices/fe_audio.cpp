#include "frontend/devices/fe_audio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "frontend/base/fe_files.h"

namespace {

constexpr int32_t device_rate = 48000;
// Proportional gain of the rate control: the full correction at an eighth of the target
// away. At the default latency the queue answers with a time constant of about 1.6 s, well
// behind its own smoothing.
constexpr double control_gain = 8.0 * fe_audio_max_adjust;
// Gain of the learned clock offset, per second of sound and per unit of the queue's relative
// error: with the proportional gain it makes a loop damped at about 0.8 at the default
// latency, which settles a device's clock within some ten seconds.
constexpr double offset_gain = 0.01;
// The error the offset learns from is capped: a queue run dry by a stall or filled by catch-up
// frames says little about the device's clock, and the cap bounds how far such a spell winds
// the offset up.
constexpr double offset_error_cap = 0.25;
// A device beyond what the offset can follow: the offset at its limit and the queue this far
// from its target for this long, in seconds of sound. The proportional part still holds the
// queue off its target up to twice the offset's limit; beyond that the queue runs dry or full.
constexpr double unfollowed_error = 0.05;
constexpr double unfollowed_for_seconds = 5.0;
// Weight of each block's reading in the smoothed queue (about 20 frames, a third of a second):
// the device takes its buffer in whole pieces, so single readings saw-tooth.
constexpr double queue_smoothing = 0.05;

SDL_AudioDeviceID open_device(const char* name, const SDL_AudioSpec& desired, SDL_AudioSpec& obtained) {
    return SDL_OpenAudioDevice(name, 0, &desired, &obtained,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
}

uint32_t frame_bytes(const SDL_AudioSpec& spec) { return spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8u); }

uint32_t queued_bytes(const fe_audio_output& audio) {
    if (audio.sink.queued_bytes != nullptr) return audio.sink.queued_bytes(audio.sink.user);
    return SDL_GetQueuedAudioSize(audio.device);
}

void queue_bytes(const fe_audio_output& audio, const void* data, uint32_t bytes) {
    if (audio.sink.queue != nullptr) {
        audio.sink.queue(audio.sink.user, data, bytes);
    } else {
        SDL_QueueAudio(audio.device, data, bytes);
    }
}

void clear_queue(const fe_audio_output& audio) {
    if (audio.sink.clear != nullptr) {
        audio.sink.clear(audio.sink.user);
    } else if (audio.device != 0) {
        SDL_ClearQueuedAudio(audio.device);
    }
}

// Silence up to the target, so playback starts with its margin rather than on an empty queue.
void prime(fe_audio_output& audio) {
    const uint32_t per_frame = frame_bytes(audio.spec);
    if (per_frame == 0) return;
    std::memset(audio.chunk, 0, sizeof audio.chunk);
    uint32_t left = audio.target_frames * per_frame;
    const uint32_t whole = fe_audio_chunk_bytes / per_frame * per_frame;
    while (left > 0) {
        const uint32_t bytes = left < whole ? left : whole;
        queue_bytes(audio, audio.chunk, bytes);
        left -= bytes;
    }
    audio.queue_average = audio.target_frames;
    audio.rate_adjust = audio.clock_offset;
}

// Stereo float frames into the device's layout: mono takes the mean, extra channels are silent.
uint32_t to_device(const float* stereo, long frames, int channels, int16_t* out) {
    int16_t* at = out;
    for (long i = 0; i < frames; ++i) {
        const float left = stereo[2 * i], right = stereo[2 * i + 1];
        float samples[2] = {left, right};
        if (channels == 1) samples[0] = 0.5f * (left + right);
        for (int c = 0; c < channels; ++c) {
            const float v = c < 2 ? samples[c] * 32768.0f : 0.0f;
            *at++ = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : static_cast<int32_t>(v));
        }
    }
    return static_cast<uint32_t>(at - out) * 2u;
}

// One converted chunk to the device, by the queue rules: an empty queue after the grace
// frames is an underrun, a queue over the limit loses the chunk.
void deliver(fe_audio_output& audio, uint32_t bytes, uint32_t limit, bool past_grace) {
    const uint32_t queued = queued_bytes(audio);
    if (queued == 0 && past_grace) ++audio.underruns;
    if (limit != 0 && queued > limit) {
        ++audio.drops;
        return;
    }
    queue_bytes(audio, audio.chunk, bytes);
}

}  // namespace

int32_t fe_audio_buffer_samples(int32_t latency_ms) {
    if (latency_ms < 24) return 256;
    int32_t d = 256;
    // The smallest power of two whose half lasts a quarter of the latency, at most 4096.
    while (d * 2000 / device_rate < latency_ms / 4 && 2 * d <= 4095) d *= 2;
    return 2 * d;
}

int32_t fe_audio_gain(int32_t volume_percent, int32_t mute) { return mute ? 0 : volume_percent * 256 / 100; }

void fe_audio_scale(const int16_t* samples, int16_t* out, int32_t count, int32_t gain) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((samples[i] * gain) >> 8);
}

uint32_t fe_audio_queue_limit(const SDL_AudioSpec& spec, int32_t latency_ms) {
    const uint32_t bytes_per_second = spec.channels * static_cast<uint32_t>(spec.freq) * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    if (bytes_per_second < 1000) return 0;
    return 2 * static_cast<uint32_t>(latency_ms + 20) * (bytes_per_second / 1000);
}

uint32_t fe_audio_target_frames(const SDL_AudioSpec& spec, int32_t latency_ms) {
    const int64_t frames = static_cast<int64_t>(latency_ms > 0 ? latency_ms : 0) * spec.freq / 1000;
    return static_cast<uint32_t>(frames);
}

double fe_audio_rate_adjust(double queue_average, uint32_t target_frames) {
    if (target_frames == 0) return 0.0;
    const double error = (queue_average - static_cast<double>(target_frames)) / static_cast<double>(target_frames);
    const double adjust = -control_gain * error;
    return adjust > fe_audio_max_adjust ? fe_audio_max_adjust : adjust < -fe_audio_max_adjust ? -fe_audio_max_adjust : adjust;
}

void fe_audio_steer(fe_audio_output& audio, double queued_frames, double seconds) {
    audio.queue_average += queue_smoothing * (queued_frames - audio.queue_average);
    const double proportional = fe_audio_rate_adjust(audio.queue_average, audio.target_frames);
    if (audio.target_frames == 0) {
        audio.rate_adjust = 0.0;
        return;
    }
    const double target = static_cast<double>(audio.target_frames);
    const double error = (audio.queue_average - target) / target;
    const double capped = std::clamp(error, -offset_error_cap, offset_error_cap);
    const double offset =
        std::clamp(audio.clock_offset - offset_gain * capped * seconds, -fe_audio_max_adjust, fe_audio_max_adjust);
    audio.clock_offset = offset;
    audio.rate_adjust = offset + proportional;

    // The offset pinned at its limit with the queue still far off: this device's clock is
    // further from the game's than a correction the ear would not notice can make up.
    const bool pinned = (offset >= fe_audio_max_adjust && error < -unfollowed_error) ||
                        (offset <= -fe_audio_max_adjust && error > unfollowed_error);
    audio.unfollowed_seconds = pinned ? audio.unfollowed_seconds + seconds : 0.0;
    if (audio.unfollowed_seconds >= unfollowed_for_seconds && !audio.told_unfollowed) {
        audio.told_unfollowed = true;
        fe_log("audio: the device takes sound more than %.1f %% %s than the game makes it; its queue stays %s its "
               "target (%s)",
               100.0 * fe_audio_max_adjust, offset > 0 ? "faster" : "slower", offset > 0 ? "below" : "above",
               offset > 0 ? "gaps may follow" : "sound may be dropped");
    }
}

void fe_audio_close(fe_audio_output& audio) {
    if (audio.device != 0 && audio.sink.queue == nullptr) SDL_CloseAudioDevice(audio.device);
    audio.resampler.close();
    audio.device = 0;
}

void fe_audio_leave(fe_audio_output& audio) {
    if (audio.device != 0 && audio.sink.queue == nullptr) SDL_PauseAudioDevice(audio.device, 1);
    audio.resampler.close();
    audio.device = 0;
}

void fe_audio_start(fe_audio_output& audio, const fe_settings& settings, double sample_rate) {
    std::string error;
    // Without a converter the device stays open and silent: every push returns at once.
    if (sample_rate <= 0 || !audio.resampler.open(2, error)) {
        fe_log("audio resampler unavailable: %s", sample_rate <= 0 ? "no sample rate" : error.c_str());
        return;
    }
    audio.base_ratio = static_cast<double>(audio.spec.freq) / static_cast<double>(static_cast<int32_t>(0.5 + sample_rate));
    audio.target_frames = fe_audio_target_frames(audio.spec, settings.latency_ms);
    audio.board_rate = sample_rate;
    // A new device brings a clock of its own.
    audio.clock_offset = 0.0;
    audio.unfollowed_seconds = 0.0;
    audio.told_unfollowed = false;
    clear_queue(audio);
    prime(audio);
}

void fe_audio_open(fe_audio_output& audio, const fe_settings& settings, double sample_rate) {
    fe_audio_close(audio);
    audio.sink = fe_audio_sink{};
    SDL_AudioSpec desired;
    std::memset(&desired, 0, sizeof desired);
    desired.freq = device_rate;
    desired.format = AUDIO_S16SYS;
    desired.channels = 2;
    desired.samples = static_cast<Uint16>(fe_audio_buffer_samples(settings.latency_ms));
    SDL_AudioSpec obtained;
    std::memset(&obtained, 0, sizeof obtained);
    if (settings.device[0] != '\0') {
        audio.device = open_device(settings.device, desired, obtained);
        if (audio.device == 0)
            fe_log("audio device '%s' unavailable (%s); using default", settings.device, SDL_GetError());
    }
    if (audio.device == 0) audio.device = open_device(nullptr, desired, obtained);
    if (audio.device == 0) {
        fe_log("audio disabled: %s", SDL_GetError());
        return;
    }
    audio.spec = obtained;
    fe_audio_start(audio, settings, sample_rate);
    fe_log("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", obtained.freq, obtained.channels,
           obtained.samples, settings.latency_ms);
    SDL_PauseAudioDevice(audio.device, 0);
}

void fe_audio_push(fe_audio_output& audio, const fe_settings& settings, uint64_t frames_played,
                   const int16_t* samples, int32_t frames) {
    if (audio.device == 0 || frames <= 0 || !audio.resampler.is_open()) return;
    const uint32_t per_frame = frame_bytes(audio.spec);
    if (per_frame == 0) return;
    const int32_t n = frames < fe_audio_block_frames ? frames : fe_audio_block_frames;
    fe_audio_scale(samples, audio.scaled, 2 * n, fe_audio_gain(settings.volume, settings.mute));
    for (int32_t i = 0; i < 2 * n; ++i) audio.scaled_float[i] = static_cast<float>(audio.scaled[i]) / 32768.0f;

    const double queued_frames = static_cast<double>(queued_bytes(audio) / per_frame);
    fe_audio_steer(audio, queued_frames, static_cast<double>(n) / audio.board_rate);
    const double ratio = audio.base_ratio * (1.0 + audio.rate_adjust);

    const uint32_t limit = fe_audio_queue_limit(audio.spec, settings.latency_ms);
    const bool past_grace = frames_played > fe_audio_underrun_grace_frames;
    const long capacity_frames = static_cast<long>(fe_audio_chunk_bytes / per_frame) < fe_audio_block_frames
                                     ? static_cast<long>(fe_audio_chunk_bytes / per_frame)
                                     : fe_audio_block_frames;
    const float* in = audio.scaled_float;
    long left = n;
    // The converter takes every input frame as long as it has room to write; what it keeps
    // back for its filter comes out with the next block.
    while (true) {
        long used = 0;
        const long made = audio.resampler.process(in, left, audio.converted, capacity_frames, ratio, used);
        if (made < 0) return;
        if (made > 0) {
            const uint32_t bytes = to_device(audio.converted, made, audio.spec.channels, audio.chunk);
            deliver(audio, bytes, limit, past_grace);
        }
        in += 2 * used;
        left -= used;
        if (made < capacity_frames && left == 0) break;
        if (made == 0 && used == 0) break;
    }
}

void fe_audio_flush(fe_audio_output& audio) {
    if (audio.device == 0) return;
    clear_queue(audio);
    audio.resampler.reset();
    prime(audio);
}
