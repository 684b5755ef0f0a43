// The sound as the libsamplerate converter gave it before the program's own took its place (its
// fastest band-limited sinc, at a fixed ratio, a block at a time), and how far apart two
// outputs are: the reference the converter's tests hold the sound to.
#pragma once

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "support/resampler.h"
#include "tests/support/sine_error.h"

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

// Stereo at 48 kHz through a linear-phase low-pass (a Kaiser-windowed sinc of 255 taps, flat
// to 9 kHz, 90 dB down from 10.2 kHz), keeping its length: what two converters whose
// roll-offs differ near the top of the band have in common.
inline std::vector<float> below_9khz(const std::vector<float>& in)
{
    constexpr int taps = 255, half = taps / 2;
    constexpr double cutoff = 9600.0 / 48000.0, beta = 9.0;
    const auto bessel_i0 = [](double x) {
        double sum = 1, term = 1;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2 * k)) * (x / (2 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<double> h(taps);
    for (int k = 0; k < taps; ++k) {
        const double n = k - half, r = n / half;
        const double sinc = n == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * n) / (M_PI * n);
        h[size_t(k)] = sinc * bessel_i0(beta * std::sqrt(1 - r * r)) / bessel_i0(beta);
    }
    const long frames = static_cast<long>(in.size() / 2);
    std::vector<float> out(in.size());
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            double sum = 0;
            for (int k = 0; k < taps; ++k) {
                const long at = i + half - k;
                if (at >= 0 && at < frames) sum += h[size_t(k)] * in[2 * size_t(at) + size_t(c)];
            }
            out[2 * size_t(i) + size_t(c)] = static_cast<float>(sum);
        }
    return out;
}

// Each converter's output is to be within the target of the true signal, so two outputs
// differ by at most twice that: 6 dB less.
constexpr double sum_of_two_errors_db = 6.0;

}  // namespace converter_test
