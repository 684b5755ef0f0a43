// Streaming sample-rate conversion of interleaved float frames: the only door to
// libsamplerate in the project. The ratio may change on every call; the converter glides to
// it, and what one call leaves in the filter comes out in the next, so nothing is lost
// between calls.
#pragma once

#include <cstddef>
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

    // Converts input frames at `ratio` (output rate over input rate) into `out`, which has
    // room for `out_capacity` frames. Returns the frames written and sets `used` to the input
    // frames taken; -1 on an error (bad ratio).
    long process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used);

private:
    void* state_ = nullptr;  // SRC_STATE*, kept opaque so no caller sees libsamplerate
    int channels_ = 0;
};

}  // namespace support
