// How far above its error a sine comes out of a converter: a plain measure on samples, with
// nothing of the project in it, so that the converter's tests and its benchmark hold the
// sound to the same figure.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace converter_test {

// How far above its error a sine of `cycles` per frame comes out in `out` (stereo), from
// frame `first` to `end`, after fitting its amplitude and phase to the left channel.
inline double signal_to_sine_error(const std::vector<float>& out, size_t first, size_t end, double cycles)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = first; i < end; ++i) {
        const double s = std::sin(2 * M_PI * cycles * double(i)), c = std::cos(2 * M_PI * cycles * double(i));
        const double y = out[2 * i];
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double signal = 0, error = 0;
    for (size_t i = first; i < end; ++i) {
        const double fit = a * std::sin(2 * M_PI * cycles * double(i)) + b * std::cos(2 * M_PI * cycles * double(i));
        signal += fit * fit;
        for (int ch = 0; ch < 2; ++ch) error += (out[2 * i + ch] - fit) * (out[2 * i + ch] - fit) / 2;
    }
    return 10 * std::log10(signal / error);
}

}  // namespace converter_test
