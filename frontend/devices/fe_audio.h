// Audio output: the board's 16-bit stereo blocks, scaled by the volume, resampled to the
// device's rate by a streaming converter and queued on a device opened without a callback.
// Each block nudges the conversion ratio so the device queue's average stays at a target set
// by the latency setting whatever the host's audio clock does: a learned offset follows a
// device clock up to half a per cent off the game's, and a correction proportional to the
// queue's distance from its target (at most half a per cent more) brings the queue back;
// whole chunks are dropped only when the queue runs far over. Main thread only; SDL's own
// audio thread drains the queue.
#pragma once

#include <cstdint>

#include <SDL.h>

#include "frontend/base/fe_settings.h"
#include "support/resampler.h"

constexpr int32_t fe_audio_block_frames = 4096;        // the most stereo frames one push takes
constexpr int32_t fe_audio_chunk_bytes = 16384;        // converted sound moved to the device at a time
constexpr uint64_t fe_audio_underrun_grace_frames = 120;  // start-up frames whose empty queue is expected
constexpr double fe_audio_max_adjust = 0.005;          // the largest offset and the largest correction, either way

// Where converted sound goes: SDL's queue of `device` unless `queue` is set (tests put a
// device of their own here that drains on an exact clock).
struct fe_audio_sink {
    uint32_t (*queued_bytes)(void* user) = nullptr;
    void (*queue)(void* user, const void* data, uint32_t bytes) = nullptr;
    void (*clear)(void* user) = nullptr;
    void* user = nullptr;
};

struct fe_audio_output {
    SDL_AudioDeviceID device = 0;  // 0 when none is open
    SDL_AudioSpec spec{};          // as obtained
    support::resampler resampler;  // closed when there is no device
    fe_audio_sink sink;
    uint32_t drops = 0;            // chunks discarded over the queue limit
    uint32_t underruns = 0;        // chunks that found the device queue empty after the grace frames
    double base_ratio = 1.0;       // device rate over the board's rate
    double rate_adjust = 0.0;      // the correction the last block was converted with
    double clock_offset = 0.0;     // the device clock's offset from the game's, as learned so far
    double board_rate = 0.0;       // the board's sample rate, for the seconds a block lasts
    double unfollowed_seconds = 0.0;  // sound since the offset pinned at its limit with the queue far off
    bool told_unfollowed = false;  // the log has said this device runs beyond what can be followed
    double queue_average = 0.0;    // device queue in frames, smoothed over about a third of a second
    uint32_t target_frames = 0;    // the queue the rate control steers to
    int16_t scaled[2 * fe_audio_block_frames] = {};
    float scaled_float[2 * fe_audio_block_frames] = {};
    float converted[2 * fe_audio_chunk_bytes / 4] = {};
    int16_t chunk[fe_audio_chunk_bytes / 2] = {};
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
// Device frames the queue is steered to: the latency's worth at the device's rate.
uint32_t fe_audio_target_frames(const SDL_AudioSpec& spec, int32_t latency_ms);
// The ratio correction for a smoothed queue: proportional to its distance from the target,
// at most fe_audio_max_adjust either way (a full queue slows the sound down).
double fe_audio_rate_adjust(double queue_average, uint32_t target_frames);
// One step of the rate control for a reading of the device queue, before a block lasting
// `seconds` is converted: smooths the reading, learns the clock offset (bounded by
// fe_audio_max_adjust) and sets `rate_adjust`; logs once per device when the offset cannot
// follow its clock.
void fe_audio_steer(fe_audio_output& audio, double queued_frames, double seconds);

// (Re)opens the device the settings name, falling back to the default; silent on failure.
void fe_audio_open(fe_audio_output& audio, const fe_settings& settings, double sample_rate);
// Sets up conversion and rate control for the device already in `audio` (its `spec`, and
// `device` or `sink`), and fills the queue to its target with silence.
void fe_audio_start(fe_audio_output& audio, const fe_settings& settings, double sample_rate);
void fe_audio_push(fe_audio_output& audio, const fe_settings& settings, uint64_t frames_played,
                   const int16_t* samples, int32_t frames);
// Drops what the device and the converter still hold, then fills the queue to its target
// with silence, so the sound after a jump starts with its full margin.
void fe_audio_flush(fe_audio_output& audio);
void fe_audio_close(fe_audio_output& audio);
// Stops the device where it is and frees what the program holds for it, but leaves the
// device open, for a process about to end: its end drops the device without SDL's wait.
void fe_audio_leave(fe_audio_output& audio);
