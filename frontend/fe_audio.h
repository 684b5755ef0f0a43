// Audio output: the board's 16-bit stereo blocks, scaled by the volume, resampled to the
// device's rate by an SDL audio stream and queued on a device opened without a callback.
// The queue is held near the latency setting by dropping whole chunks. Main thread only;
// SDL's own audio thread drains the queue.
#pragma once

#include <cstdint>

#include <SDL.h>

#include "frontend/fe_settings.h"

constexpr int32_t fe_audio_block_frames = 4096;        // the most stereo frames one push takes
constexpr int32_t fe_audio_chunk_bytes = 16384;        // converted sound moved to the device at a time
constexpr uint64_t fe_audio_underrun_grace_frames = 120;  // start-up frames whose empty queue is expected

struct fe_audio_output {
    SDL_AudioDeviceID device;  // 0 when none is open
    SDL_AudioStream* stream;   // null when none
    SDL_AudioSpec spec;        // as obtained
    uint32_t drops;            // chunks discarded over the queue limit
    uint32_t underruns;        // chunks that found the device queue empty after the grace frames
    int16_t scaled[2 * fe_audio_block_frames];
    uint8_t chunk[fe_audio_chunk_bytes];
};

// Device buffer size in sample frames for a latency.
int32_t fe_audio_buffer_samples(int32_t latency_ms);
// Gain in 1/256 steps: 0 when muted.
int32_t fe_audio_gain(int32_t volume_percent, int32_t mute);
// (s x gain) >> 8 for each sample, kept to 16 bits without clamping.
void fe_audio_scale(const int16_t* samples, int16_t* out, int32_t count, int32_t gain);
// Bytes the device queue may hold before chunks are dropped; 0 means no limit, for a
// device too slow for the limit's millisecond arithmetic.
uint32_t fe_audio_queue_limit(const SDL_AudioSpec& spec, int32_t latency_ms);

// (Re)opens the device the settings name, falling back to the default; silent on failure.
void fe_audio_open(fe_audio_output& audio, const fe_settings& settings, double sample_rate);
void fe_audio_push(fe_audio_output& audio, const fe_settings& settings, uint64_t frames_played,
                   const int16_t* samples, int32_t frames);
// Drops what the device and the stream still hold.
void fe_audio_flush(fe_audio_output& audio);
void fe_audio_close(fe_audio_output& audio);
