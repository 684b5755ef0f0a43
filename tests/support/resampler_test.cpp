// The converter to the device rate: every input frame out at every ratio, moving or not, and
// no more held back than its filter's half; the same sound however the calls cut it up; a
// lower output rate's band kept clear of what lies above it; and a sine's sound as the
// converter before it gave it.
#include "support/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/converter_before.h"

namespace {

using namespace converter_test;

// At each ratio, moved up and down by up to 1 % a block as the rate control may move it, the
// output is the input's length times the ratio, less at most the filter's half.
TEST(Resampler, EveryInputFrameComesOutAtEveryRatio) {
    for (const double ratio : {1.0 / 256.0, 0.3, 22050.0 / 33075.0, 1.0, 48000.0 / 33075.0, 3.7, 256.0}) {
        SCOPED_TRACE(ratio);
        support::resampler r;
        std::string error;
        ASSERT_TRUE(r.open(2, error)) << error;
        std::vector<float> in(2 * 559, 0.25f), out(2 * 200000);
        double expected = 0;
        long made = 0;
        for (int block = 0; block < 40; ++block) {
            const double moved = std::max(1.0 / 256.0, ratio * (1.0 + 0.01 * std::sin(block)));
            long used = 0;
            const long n = r.process(in.data(), 559, out.data(), 200000, std::min(256.0, moved), used);
            ASSERT_GE(n, 0) << "block " << block;
            EXPECT_EQ(used, 559);
            made += n;
            expected += 559 * std::min(256.0, moved);
        }
        // The filter's half: 16 frames at the higher of the two rates, and up to four more
        // where the output's is the lower (its length there rounds up to eight taps).
        const double held = 16 * std::max(1.0, ratio) + 6;
        EXPECT_LE(double(made), expected + 2);
        EXPECT_GE(double(made), expected - held);
    }
}

TEST(Resampler, RefusesARatioOutOfRangeAndTakesNothing) {
    support::resampler r;
    std::string error;
    ASSERT_TRUE(r.open(2, error)) << error;
    std::vector<float> in(2 * 100), out(2 * 1000);
    for (const double ratio : {0.0, -1.0, 1.0 / 300.0, 300.0, std::nan("")}) {
        long used = 7;
        EXPECT_EQ(r.process(in.data(), 100, out.data(), 1000, ratio, used), -1) << ratio;
        EXPECT_EQ(used, 0) << ratio;
    }
    EXPECT_FALSE(r.open(0, error));
    EXPECT_FALSE(r.is_open());
}

// Whatever the sizes of the calls and the room given for output, the same input at the same
// ratio comes out sample for sample the same; and after a reset the converter starts over as
// a new one would.
TEST(Resampler, TheSameSoundHoweverTheCallsCutItUp) {
    std::vector<float> in(2 * 6000);
    for (size_t i = 0; i < in.size() / 2; ++i) {
        in[2 * i] = static_cast<float>(0.5 * std::sin(0.11 * double(i)));
        in[2 * i + 1] = static_cast<float>(0.25 * std::cos(0.37 * double(i)));
    }
    // Input frames a call and output frames of room, in turn.
    const auto convert = [&](support::resampler& r, double ratio, const std::vector<long>& calls, long room) {
        std::vector<float> out, chunk(2 * size_t(room));
        long at = 0;
        for (size_t k = 0; at < long(in.size() / 2); ++k) {
            const long n = std::min(calls[k % calls.size()], long(in.size() / 2) - at);
            long left = n;
            do {
                long used = 0;
                const long made = r.process(in.data() + 2 * at, left, chunk.data(), room, ratio, used);
                if (made < 0) return std::vector<float>{};
                out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * made);
                at += used;
                left -= used;
                if (made < room && left == 0) break;
            } while (true);
        }
        return out;
    };
    for (const double ratio : {0.3, 48000.0 / 33075.0, 3.7}) {
        SCOPED_TRACE(ratio);
        support::resampler a, b;
        std::string error;
        ASSERT_TRUE(a.open(2, error) && b.open(2, error)) << error;
        const std::vector<float> whole = convert(a, ratio, {559}, 8192);
        ASSERT_GT(whole.size(), 2 * size_t(6000 * ratio) - 200);
        EXPECT_EQ(convert(b, ratio, {1, 7, 5000, 64}, 3), whole);
        a.reset();
        EXPECT_EQ(convert(a, ratio, {559}, 8192), whole);
    }
}

// Down to a lower output rate, a tone within its band comes out clean and one above it, which
// would fold back into the band, is held far down.
TEST(Resampler, ALowerRateKeepsWhatLiesAboveItsBandOut) {
    constexpr double board_rate = 33075.0;
    // Within the band, how far the tone is above its error; above it, how far below the
    // input's level the output is.
    const struct { double device_rate, hz, db; } cases[] = {
        {22050, 5000, 100}, {22050, 14000, 100}, {11025, 3000, 100}, {11025, 8000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device_rate << " Hz, " << c.hz << " Hz");
        std::vector<float> in(2 * 33075);
        for (size_t i = 0; i < in.size() / 2; ++i)
            in[2 * i] = in[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * c.hz * double(i) / board_rate));
        const std::vector<float> out = convert_now(in, c.device_rate / board_rate, 559);
        ASSERT_GT(out.size(), 2 * size_t(c.device_rate) - 200);
        const size_t first = size_t(c.device_rate / 10), end = out.size() / 2 - first;
        if (c.hz < c.device_rate / 2) {
            EXPECT_GT(signal_to_sine_error(out, first, end, c.hz / c.device_rate), c.db);
        } else {
            double power = 0;
            for (size_t i = first; i < end; ++i) power += double(out[2 * i]) * out[2 * i];
            EXPECT_LT(10 * std::log10(power / double(end - first) / 0.125), -c.db);
        }
    }
}

// A sine through today's converter and through the one before, at the board's and a 48 kHz
// device's rates, in the adapter's 559-frame blocks: after fitting the amplitude (the two
// roll off differently near the top of the band, by less than 0.2 dB at 12 kHz) the two agree
// within the error each may have (100 dB below the signal at 1 kHz, 85 dB at 12 kHz), with
// nothing delayed.
TEST(Resampler, ASineSoundsAsTheConverterBeforeMadeIt) {
    constexpr double board_rate = 33075.0, ratio = 48000.0 / 33075.0;
    const struct { double hz, target_db; } cases[] = {{1000, 100}, {12000, 85}, {200, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        std::vector<float> in(2 * 33075);
        for (size_t i = 0; i < in.size() / 2; ++i)
            in[2 * i] = in[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * c.hz * double(i) / board_rate));
        const std::vector<float> now = convert_now(in, ratio, 559), before = convert_before(in, ratio, 559);
        ASSERT_GT(now.size(), 2u * 47000);
        ASSERT_GT(before.size(), 2u * 47000);
        EXPECT_GT(signal_to_difference(before, now, 100, 100), c.target_db - sum_of_two_errors_db);
        EXPECT_NEAR(gain_db(before, now, 100, 100), 0.0, 0.2);
    }
}

}  // namespace
