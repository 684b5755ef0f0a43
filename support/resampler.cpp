#include "support/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {

namespace {

// A Kaiser-windowed sinc, 32 input frames long where the output rate is the higher. Its
// cutoff a little under the input's Nyquist frequency and the window's shape put everything
// from 0.637 of the input rate up (21,075 Hz from the board's 33,075, where a 12 kHz tone's
// first image falls) more than 140 dB down, while 12 kHz loses 0.03 dB; above that it rolls
// off about where the converter used before did. A longer filter would hold back more sound:
// this one holds back its half, 16 input frames.
constexpr int base_taps = 32;
constexpr double cutoff = 0.46;  // cycles per input frame
constexpr double kaiser_beta = 14.5;
// Where the output rate is the lower, the cutoff follows it down and the filter grows to keep
// its slope, up to this length (a ratio below 1/8 gets a gentler slope).
constexpr int max_taps = 256;
// The filter is tabled at 2^10 points between two input frames and read between them along a
// straight line: the line's error stays below the float samples' own.
constexpr int phase_bits = 10;
constexpr int phases = 1 << phase_bits;
constexpr int between_bits = 23;  // as many as a float holds
constexpr uint64_t between_mask = (uint64_t(1) << between_bits) - 1;
// Input frames taken a call before they are spent; a longer call is taken in pieces.
constexpr long input_room = 4096;
// Before the next output frame's moment the input keeps the longest filter's left half, so a
// filter rebuilt for a new ratio finds what it reads.
constexpr long kept_before = max_taps / 2 - 1;

double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; term > sum * 1e-17; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

float dot(const float* a, const float* b, int n)
{
#if defined(__SSE2__)
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int k = 0; k < n; k += 8) {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + k + 4), _mm_loadu_ps(b + k + 4)));
    }
    __m128 s = _mm_add_ps(s0, s1);
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
#else
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = 0; k < n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    return (s0 + s1) + (s2 + s3);
#endif
}

// One row of the filter read `between` (0 to 1) of the way to the next row.
void read_between(const float* row, const float* step, float between, float* out, int n)
{
#if defined(__SSE2__)
    const __m128 t = _mm_set1_ps(between);
    for (int k = 0; k < n; k += 4)
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(row + k), _mm_mul_ps(t, _mm_loadu_ps(step + k))));
#else
    for (int k = 0; k < n; ++k) out[k] = row[k] + between * step[k];
#endif
}

}  // namespace

bool resampler::open(int channels, std::string& error)
{
    close();
    if (channels <= 0) {
        error = "no channels to convert";
        return false;
    }
    channels_ = channels;
    input_.assign(size_t(channels) * size_t(kept_before + max_taps + input_room), 0.0f);
    // Built for a ratio of 1 or more; a lower one rebuilds it on its first call.
    build_filter(1.0);
    reset();
    return true;
}

void resampler::close()
{
    channels_ = 0;
    taps_ = 0;
    scale_ = 0;
    rows_.clear();
    steps_.clear();
    input_.clear();
    held_ = 0;
    at_ = 0;
    between_ = 0;
}

void resampler::reset()
{
    if (channels_ == 0) return;
    // Silence before the first frame, which is the first output frame's moment: the filter
    // starts without its delay.
    std::fill(input_.begin(), input_.end(), 0.0f);
    held_ = kept_before;
    at_ = kept_before;
    between_ = 0;
}

void resampler::build_filter(double scale)
{
    scale_ = scale;
    taps_ = std::min(max_taps, (static_cast<int>(std::ceil(base_taps / scale)) + 7) / 8 * 8);
    const int half = taps_ / 2;
    const double band = 2 * cutoff * scale, window = bessel_i0(kaiser_beta);
    rows_.assign(size_t(phases + 1) * size_t(taps_), 0.0f);
    steps_.assign(size_t(phases) * size_t(taps_), 0.0f);
    // Row p weighs the frames about a moment p/phases past frame half-1 of the row's run.
    for (int p = 0; p <= phases; ++p)
        for (int k = 0; k < taps_; ++k) {
            const double t = double(p) / phases + (half - 1 - k), r = t / half;
            const double x = M_PI * band * t;
            const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
            const double w = r * r >= 1 ? 0.0 : bessel_i0(kaiser_beta * std::sqrt(1 - r * r)) / window;
            rows_[size_t(p) * size_t(taps_) + size_t(k)] = static_cast<float>(band * sinc * w);
        }
    for (size_t i = 0; i < steps_.size(); ++i) steps_[i] = rows_[i + size_t(taps_)] - rows_[i];
}

long resampler::convert(float* out, long out_capacity)
{
    const size_t room = input_.size() / size_t(channels_);
    const long half = taps_ / 2;
    float weights[max_taps];
    long made = 0;
    while (made < out_capacity) {
        if (at_ + half >= held_) break;
        const size_t row = size_t(between_ >> (64 - phase_bits)) * size_t(taps_);
        const float between = static_cast<float>((between_ >> (64 - phase_bits - between_bits)) & between_mask) *
                              (1.0f / float(1u << between_bits));
        read_between(rows_.data() + row, steps_.data() + row, between, weights, taps_);
        const float* first = input_.data() + (at_ - half + 1);
        for (int c = 0; c < channels_; ++c) out[made * channels_ + c] = dot(weights, first + size_t(c) * room, taps_);
        ++made;
        const uint64_t was = between_;
        between_ += step_fraction_;
        at_ += step_whole_ + (between_ < was ? 1 : 0);
    }
    return made;
}

void resampler::drop_spent_input()
{
    const long first_needed = at_ - kept_before;
    if (first_needed <= 0) return;
    const long dropped = std::min(first_needed, held_);
    const size_t room = input_.size() / size_t(channels_);
    for (int c = 0; c < channels_; ++c) {
        float* channel = input_.data() + size_t(c) * room;
        std::memmove(channel, channel + dropped, size_t(held_ - dropped) * sizeof(float));
    }
    held_ -= dropped;
    at_ -= dropped;
}

long resampler::process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used)
{
    used = 0;
    if (channels_ == 0 || !(ratio >= 1.0 / 256.0 && ratio <= 256.0) || frames < 0 || out_capacity < 0) return -1;
    // A lower output rate wants the cutoff under its Nyquist frequency; the filter is rebuilt
    // only when the ratio leaves the band it was built for, so the rate control's small moves
    // never rebuild it.
    const double scale = std::min(1.0, ratio);
    if (scale_ > scale || scale_ < scale * 0.98) build_filter(std::min(1.0, scale * 0.99));
    const double step = 1.0 / ratio;
    step_whole_ = static_cast<long>(step);
    step_fraction_ = static_cast<uint64_t>(std::ldexp(step - double(step_whole_), 64));

    const size_t room = input_.size() / size_t(channels_);
    long made = 0;
    while (true) {
        const long take = std::min(frames - used, static_cast<long>(room) - held_);
        for (int c = 0; c < channels_; ++c) {
            float* to = input_.data() + size_t(c) * room + held_;
            const float* from = in + size_t(used) * size_t(channels_) + size_t(c);
            for (long f = 0; f < take; ++f) to[f] = from[size_t(f) * size_t(channels_)];
        }
        used += take;
        held_ += take;
        made += convert(out + made * channels_, out_capacity - made);
        drop_spent_input();
        if (used == frames || made == out_capacity) break;
    }
    return made;
}

}  // namespace support
