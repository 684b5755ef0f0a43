// Streaming sample-rate conversion of interleaved float frames, the sound's way to the
// device's rate. The ratio may change on every call; what one call leaves in the filter comes
// out in the next, so nothing is lost between calls, and the first output frame is the first
// input frame's moment (the filter's start-up delay is skipped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

class resampler {
public:
    // A converter for `channels` interleaved channels; on failure writes a message and stays
    // closed.
    bool open(int channels, std::string& error);
    void close();
    bool is_open() const { return channels_ > 0; }
    // Drops what the filter holds, as after a jump in the sound.
    void reset();

    // Converts input frames at `ratio` (output rate over input rate, 1/256 to 256) into `out`,
    // which has room for `out_capacity` frames. Returns the frames written and sets `used` to
    // the input frames taken; -1 on an error (bad ratio).
    long process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used);

private:
    void build_filter(double scale);
    long convert(float* out, long out_capacity);
    void drop_spent_input();

    int channels_ = 0;
    // The windowed-sinc filter read at `phases` points between two input frames: `taps_`
    // coefficients a row, one row per point and one past the last, and beside it each row's
    // step to the next, for reading between the points.
    int taps_ = 0;
    double scale_ = 0;  // the cutoff's share of the input band the filter was built for
    std::vector<float> rows_;
    std::vector<float> steps_;
    // The input not yet spent, each channel apart so the filter reads it in a run.
    std::vector<float> input_;
    long held_ = 0;  // frames in `input_` (the same for each channel)
    // The next output frame's moment, in input frames from `input_`'s first and a fraction
    // of 2^64ths: fine enough that a sine's pitch keeps within a part in 10^15 of the ratio's.
    long at_ = 0;
    uint64_t between_ = 0;
    // Input frames an output frame, the same way.
    long step_whole_ = 0;
    uint64_t step_fraction_ = 0;
};

}  // namespace support
