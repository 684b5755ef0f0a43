// The sound as the libsamplerate converter gave it before speexdsp's took its place (its
// fastest band-limited sinc, at a fixed ratio, a block at a time), and how far apart two
// outputs are: the reference the converter's tests hold the sound to.
#pragma once

#include <samplerate.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "support/resampler.h"

namespace converter_test {

// Interleaved stereo in `block`-frame calls at `ratio`, through libsamplerate.
inline std::vector<float> convert_before(const std::vector<float>& in, double ratio, long block)
{
    int code = 0;
    SRC_STATE* state = src_new(SRC_SINC_FASTEST, 2, &code);
    std::vector<float> out, chunk(2 * 8192);
    const long frames = static_cast<long>(in.size() / 2);
    for (long at = 0; state != nullptr && at < frames;) {
        SRC_DATA data{};
        data.data_in = in.data() + 2 * at;
        data.input_frames = std::min(block, frames - at);
        data.data_out = chunk.data();
        data.output_frames = 8192;
        data.src_ratio = ratio;
        if (src_process(state, &data) != 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * data.output_frames_gen);
        at += data.input_frames_used;
    }
    if (state != nullptr) src_delete(state);
    return out;
}

// The same through the program's converter; empty if it fails.
inline std::vector<float> convert_now(const std::vector<float>& in, double ratio, long block)
{
    support::resampler r;
    std::string error;
    if (!r.open(2, error)) return {};
    std::vector<float> out, chunk(2 * 8192);
    const long frames = static_cast<long>(in.size() / 2);
    for (long at = 0; at < frames;) {
        long used = 0;
        const long made = r.process(in.data() + 2 * at, std::min(block, frames - at), chunk.data(), 8192, ratio, used);
        if (made < 0) return {};
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * made);
        at += used;
    }
    return out;
}

// The gain that brings `a` nearest `b` (least squares), over their frames from `first` to
// `last` before the shorter one's end (each converter holds back a different tail).
inline double best_gain(const std::vector<float>& a, const std::vector<float>& b, size_t first, size_t last)
{
    const size_t end = std::min(a.size(), b.size()) - 2 * last;
    double ab = 0, aa = 0;
    for (size_t i = 2 * first; i < end; ++i) ab += double(a[i]) * b[i], aa += double(a[i]) * a[i];
    return ab / aa;
}

inline double gain_db(const std::vector<float>& a, const std::vector<float>& b, size_t first, size_t last)
{
    return 20 * std::log10(best_gain(a, b, first, last));
}

// How far `b` is above its difference from `a` at the best gain, in dB, over the same frames.
inline double signal_to_difference(const std::vector<float>& a, const std::vector<float>& b, size_t first, size_t last)
{
    const double g = best_gain(a, b, first, last);
    const size_t end = std::min(a.size(), b.size()) - 2 * last;
    double signal = 0, difference = 0;
    for (size_t i = 2 * first; i < end; ++i) {
        signal += double(b[i]) * b[i];
        difference += (g * a[i] - b[i]) * (g * a[i] - b[i]);
    }
    return 10 * std::log10(signal / difference);
}

// Each converter's output is to be within the target of the true signal, so two outputs
// differ by at most twice that: 6 dB less.
constexpr double sum_of_two_errors_db = 6.0;

}  // namespace converter_test
