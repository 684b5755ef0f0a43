/*
 * Takes the board's sound to an SDL device. Each push scales a block by the volume, puts it into
 * the stream that converts it to the device's format and rate, then moves what comes out to the
 * device queue in chunks. Opening closes whatever was open before, so the structure's device and
 * stream must be zero or valid before the first call.
 */
#include "frontend/fe_audio.h"

#include <cstring>

#include "frontend/fe_files.h"

namespace {

constexpr int32_t device_rate = 48000;

// Rate and channel count may differ from what was asked, and the stream converts to them; the
// sample format may not, so SDL converts that itself if the hardware needs it.
SDL_AudioDeviceID open_device(const char* name, const SDL_AudioSpec& desired, SDL_AudioSpec& obtained) {
    return SDL_OpenAudioDevice(name, 0, &desired, &obtained,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
}

}  // namespace

int32_t fe_audio_buffer_samples(int32_t latency_ms) {
    if (latency_ms < 24) return 256;
    int32_t d = 256;
    // The smallest power of two whose half lasts a quarter of the latency, at most 4096.
    while (d * 2000 / device_rate < latency_ms / 4 && 2 * d <= 4095) d *= 2;
    return 2 * d;
}

// 100 percent gives 256, which leaves samples unchanged; 50 gives 128, half.
int32_t fe_audio_gain(int32_t volume_percent, int32_t mute) { return mute ? 0 : volume_percent * 256 / 100; }

void fe_audio_scale(const int16_t* samples, int16_t* out, int32_t count, int32_t gain) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((samples[i] * gain) >> 8);
}

uint32_t fe_audio_queue_limit(const SDL_AudioSpec& spec, int32_t latency_ms) {
    const uint32_t bytes_per_second = spec.channels * static_cast<uint32_t>(spec.freq) * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    if (bytes_per_second < 1000) return 0;
    // Whole bytes per millisecond: 48000 Hz 16-bit stereo gives 192, so 48 ms allows 2 x 68 x 192
    // = 26112 bytes.
    return 2 * static_cast<uint32_t>(latency_ms + 20) * (bytes_per_second / 1000);
}

void fe_audio_close(fe_audio_output& audio) {
    if (audio.device != 0) SDL_CloseAudioDevice(audio.device);
    if (audio.stream != nullptr) SDL_FreeAudioStream(audio.stream);
    // Cleared so that a second close does nothing and a push returns at once.
    audio.device = 0;
    audio.stream = nullptr;
}

void fe_audio_open(fe_audio_output& audio, const fe_settings& settings, double sample_rate) {
    fe_audio_close(audio);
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
    audio.stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(0.5 + sample_rate), obtained.format,
                                      obtained.channels, obtained.freq);
    // Without a stream the device stays open and silent: every push returns at once.
    if (audio.stream == nullptr) fe_log("audio stream unavailable: %s", SDL_GetError());
    fe_log("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", obtained.freq, obtained.channels,
           obtained.samples, settings.latency_ms);
    // SDL opens a device paused; nothing is played until this call.
    SDL_PauseAudioDevice(audio.device, 0);
}

void fe_audio_push(fe_audio_output& audio, const fe_settings& settings, uint64_t frames_played,
                   const int16_t* samples, int32_t frames) {
    if (audio.device == 0 || frames <= 0 || audio.stream == nullptr) return;
    // Frames past the block size are discarded, since the scaled buffer holds no more.
    const int32_t n = frames < fe_audio_block_frames ? frames : fe_audio_block_frames;
    fe_audio_scale(samples, audio.scaled, 2 * n, fe_audio_gain(settings.volume, settings.mute));
    // Four bytes to a frame: two channels of 16 bits.
    SDL_AudioStreamPut(audio.stream, audio.scaled, n * 4);

    const uint32_t limit = fe_audio_queue_limit(audio.spec, settings.latency_ms);
    const bool past_grace = frames_played > fe_audio_underrun_grace_frames;
    int got;
    while ((got = SDL_AudioStreamGet(audio.stream, audio.chunk, sizeof audio.chunk)) > 0) {
        const uint32_t queued = SDL_GetQueuedAudioSize(audio.device);
        // Measured before this chunk is queued, so an empty queue means the device had run out.
        if (queued == 0 && past_grace) ++audio.underruns;
        if (limit != 0 && queued > limit) {
            ++audio.drops;
            // The chunk has already left the stream, so skipping the queueing drops it, and the
            // loop goes on emptying the stream. The test precedes queueing, so the queue can pass
            // the limit by up to one chunk.
            continue;
        }
        SDL_QueueAudio(audio.device, audio.chunk, static_cast<Uint32>(got));
    }
}

// Both stores are emptied, otherwise old sound left in the stream would come out with the next
// push.
void fe_audio_flush(fe_audio_output& audio) {
    if (audio.device != 0) SDL_ClearQueuedAudio(audio.device);
    if (audio.stream != nullptr) SDL_AudioStreamClear(audio.stream);
}
