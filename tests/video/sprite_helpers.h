// Helpers the sprite tests share: random art and a whole-frame comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/video/video_rig.h"

namespace video_test {

// About 30 % transparent pixels, the rest any of the 32 pens.
inline sprite_image random_image(std::mt19937& rng, uint32_t width_units, uint32_t height) {
    sprite_image image{width_units, height, {}};
    image.pens.resize(size_t{height} * 16 * width_units);
    for (int& p : image.pens) p = rng() % 10 < 3 ? -1 : static_cast<int>(rng() % 32);
    return image;
}

inline void expect_frame(const video_rig& rig, const std::vector<uint16_t>& expected, const std::string& what) {
    constexpr int W = pgm_video::screen_width;
    // Pixel by pixel only to report the first difference: most frames compared are right.
    if (rig.video->frame.data.size() == expected.size() &&
        std::equal(expected.begin(), expected.end(), rig.video->frame.data.begin()))
        return;
    for (int y = 0; y < pgm_video::screen_height; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(rig.video->frame.data[size_t(y) * W + x], expected[size_t(y) * W + x])
                << what << " at " << x << "," << y;
}

}  // namespace video_test
