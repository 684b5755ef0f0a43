#include "support/resampler.h"

#include <cmath>

#include <speex/speex_resampler.h>

namespace support {

namespace {

// Speex's quality 3: a 48-tap filter read between the points of its table. Of the libraries
// measured with the ratio moving (bench/audio_chain/bench_resampler) it is the one that
// keeps a 1 kHz sine 106 dB and a 12 kHz one 85 dB above their error while holding back no
// more than its filter's half (24 input frames); a longer filter holds back several
// milliseconds more of sound.
constexpr int quality = 3;

// The converter counts the phase between input frames in 1/denominator steps and rescales
// that count by the new denominator whenever the ratio changes: two denominators below 2^16
// keep the product within its 32 bits.
constexpr uint32_t max_step = 65535;

SpeexResamplerState* state_of(void* p) { return static_cast<SpeexResamplerState*>(p); }

}  // namespace

void nearest_fraction(double x, uint32_t max_denominator, uint32_t& numerator, uint32_t& denominator)
{
    // x as an exact fraction n/d, then its continued fraction's convergents p1/q1 as far as
    // the bound allows, and at the end the better of the last one and the semiconvergent that
    // still fits: together the nearest fraction of bounded denominator.
    constexpr double scale = 4503599627370496.0;  // 2^52: x up to 256 keeps n within 64 bits
    uint64_t n = static_cast<uint64_t>(std::llround(x * scale)), d = static_cast<uint64_t>(scale);
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    while (d != 0) {
        const uint64_t a = n / d;
        const uint64_t q2 = q0 + a * q1;
        if (q2 > max_denominator) {
            const uint64_t k = (max_denominator - q0) / q1;
            const uint64_t pk = p0 + k * p1, qk = q0 + k * q1;
            if (std::fabs(x - double(pk) / double(qk)) < std::fabs(x - double(p1) / double(q1))) p1 = pk, q1 = qk;
            break;
        }
        const uint64_t p2 = p0 + a * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const uint64_t r = n - a * d;
        n = d;
        d = r;
    }
    // Below the smallest fraction the bound allows, that one.
    if (p1 == 0) p1 = 1, q1 = max_denominator;
    numerator = static_cast<uint32_t>(p1);
    denominator = static_cast<uint32_t>(q1);
}

resampler::~resampler() { close(); }

bool resampler::open(int channels, std::string& error)
{
    close();
    if (channels <= 0) {
        error = "no channels to convert";
        return false;
    }
    int code = 0;
    // Made at 1:1; each call sets the ratio it is given.
    SpeexResamplerState* state = speex_resampler_init(static_cast<spx_uint32_t>(channels), 1, 1, quality, &code);
    if (state == nullptr) {
        error = speex_resampler_strerror(code);
        return false;
    }
    state_ = state;
    in_step_ = out_step_ = 1;
    fresh_ = true;
    return true;
}

void resampler::close()
{
    if (state_ != nullptr) speex_resampler_destroy(state_of(state_));
    state_ = nullptr;
    in_step_ = out_step_ = 0;
}

void resampler::reset()
{
    if (state_ == nullptr) return;
    speex_resampler_reset_mem(state_of(state_));
    fresh_ = true;
}

long resampler::process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used)
{
    used = 0;
    if (state_ == nullptr || !(ratio >= 1.0 / 256.0 && ratio <= 256.0) || frames < 0 || out_capacity < 0) return -1;
    // Input over output frames as a fraction whose larger term is the bounded denominator,
    // so that both stay within the converter's limit.
    uint32_t in_step = 0, out_step = 0;
    if (ratio >= 1.0) {
        nearest_fraction(1.0 / ratio, max_step, in_step, out_step);
    } else {
        nearest_fraction(ratio, max_step, out_step, in_step);
    }
    if (in_step != in_step_ || out_step != out_step_) {
        if (speex_resampler_set_rate_frac(state_of(state_), in_step, out_step, in_step, out_step) != RESAMPLER_ERR_SUCCESS)
            return -1;
        in_step_ = in_step;
        out_step_ = out_step;
    }
    // The start-up delay is half the filter, whose length a falling ratio sets: it is skipped
    // once the first ratio is known.
    if (fresh_) {
        speex_resampler_skip_zeros(state_of(state_));
        fresh_ = false;
    }
    spx_uint32_t taken = static_cast<spx_uint32_t>(frames), made = static_cast<spx_uint32_t>(out_capacity);
    if (speex_resampler_process_interleaved_float(state_of(state_), in, &taken, out, &made) != RESAMPLER_ERR_SUCCESS)
        return -1;
    used = static_cast<long>(taken);
    return static_cast<long>(made);
}

}  // namespace support
