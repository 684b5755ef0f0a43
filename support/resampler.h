// Streaming sample-rate conversion of interleaved float frames: the only door to speexdsp's
// resampler in the project. The ratio may change on every call; what one call leaves in the
// filter comes out in the next, so nothing is lost between calls, and the first output frame
// is the first input frame's moment (the filter's start-up delay is skipped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

class resampler {
public:
    resampler() = default;
    ~resampler();
    resampler(const resampler&) = delete;
    resampler& operator=(const resampler&) = delete;

    // A converter for `channels` interleaved channels; on failure writes a message and stays
    // closed.
    bool open(int channels, std::string& error);
    void close();
    bool is_open() const { return state_ != nullptr; }
    // Drops what the filter holds, as after a jump in the sound.
    void reset();

    // Converts input frames at `ratio` (output rate over input rate, 1/256 to 256) into `out`,
    // which has room for `out_capacity` frames. Returns the frames written and sets `used` to
    // the input frames taken; -1 on an error (bad ratio).
    long process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used);

private:
    void* state_ = nullptr;  // SpeexResamplerState*, kept opaque so no caller sees speexdsp
    // The ratio the converter runs at, as input over output frames in lowest terms.
    uint32_t in_step_ = 0;
    uint32_t out_step_ = 0;
    bool fresh_ = false;  // opened or reset, with the start-up delay still to skip
};

// The fraction nearest `x` (1/2^16 to 256) whose denominator is at most `max_denominator`, as
// numerator and denominator; the numerator is at least 1.
void nearest_fraction(double x, uint32_t max_denominator, uint32_t& numerator, uint32_t& denominator);

}  // namespace support
