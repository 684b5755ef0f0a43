// The converter to the device rate: the ratio it is given, kept within the terms its phase
// arithmetic can scale; every input frame out at every ratio, moving or not; and a sine's
// sound as the converter before it gave it.
#include "support/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/converter_before.h"

namespace {

using namespace converter_test;

TEST(Resampler, NearestFractionWithinTheBound) {
    const struct { double x; uint32_t bound, p, q; } cases[] = {
        {33075.0 / 48000.0, 65535, 441, 640},   // the board's rate over the device's, exactly
        {33075.0 / 44100.0, 65535, 3, 4},
        {M_PI, 1000, 355, 113},                  // a convergent
        {M_PI, 100, 311, 99},                    // a semiconvergent, nearer than 22/7
        {1.0, 65535, 1, 1},
        {256.0, 65535, 256, 1},
        {1.0 / 256.0, 65535, 1, 256},
        {1e-9, 65535, 1, 65535},                 // never a zero numerator
        {0.6890625 * 1.0037, 65535, 0, 0},       // checked by its error below
    };
    for (const auto& c : cases) {
        uint32_t p = 0, q = 0;
        support::nearest_fraction(c.x, c.bound, p, q);
        EXPECT_LE(q, c.bound) << c.x;
        EXPECT_GE(p, 1u) << c.x;
        if (c.q != 0) {
            EXPECT_EQ(p, c.p) << c.x;
            EXPECT_EQ(q, c.q) << c.x;
        } else {
            // A ratio the rate control moved: within a part in 10^9.
            EXPECT_NEAR(double(p) / double(q), c.x, c.x * 1e-9) << c.x;
        }
    }
}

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
        // 48 taps at the input rate, or at the output rate where that is lower.
        const double held = 24 * std::max(1.0, ratio) + 2;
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
