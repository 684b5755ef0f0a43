// The ways of blending a sprite's rows, each held to the rule pixel by pixel: over rows of every
// width the wide way treats differently, any priorities underneath, and the pixels around the
// job, which no way may touch.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "video/sprite_blend.h"

namespace {

using sprite_blend::job;

constexpr int32_t pitch = 160;
constexpr int32_t rows = 24;
constexpr int32_t left = 40;  // the job's first column; the rest of the row is the margin

struct pictures {
    std::vector<uint16_t> pens = std::vector<uint16_t>(size_t{pitch} * rows);
    std::vector<uint8_t> prio = std::vector<uint8_t>(size_t{pitch} * rows);
};

// The rule, pixel by pixel.
void reference(const job& j, pictures& p) {
    for (uint32_t r = 0; r < j.row_count; ++r)
        for (int32_t i = 0; i < j.width; ++i) {
            const uint8_t v = j.lines[j.rows[r].line + static_cast<size_t>(i)];
            const size_t at = static_cast<size_t>(j.rows[r].y) * pitch + left + static_cast<size_t>(i);
            if (v == sprite_blend::transparent_pen) continue;
            if ((p.prio[at] & j.blocked) == 0) p.pens[at] = static_cast<uint16_t>(j.pen_base | v);
            p.prio[at] |= sprite_blend::prio_sprite;
        }
}

TEST(SpriteBlend, EveryWayMatchesTheRuleAtEveryWidthAndTouchesNothingAround) {
    const int32_t widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 100, 119};
    const uint32_t transparent_percents[] = {0, 30, 90, 100};
    const bool wide = sprite_blend::wide_available();
    if (!wide) std::printf("this host has no wide way: only the plain one is checked\n");
    std::mt19937 rng(66);
    for (int32_t width : widths)
        for (uint32_t transparent : transparent_percents)
            for (uint8_t blocked : {sprite_blend::prio_sprite,
                                    static_cast<uint8_t>(sprite_blend::prio_sprite | sprite_blend::prio_background)}) {
                // Lines the rows take in any order, some twice (a doubled line), some not at all.
                std::vector<uint8_t> lines(size_t{8} * 128);
                for (uint8_t& v : lines)
                    v = rng() % 100 < transparent ? sprite_blend::transparent_pen : static_cast<uint8_t>(rng() % 32);
                std::vector<sprite_blend::row> list;
                for (int32_t y = 0; y < rows; ++y)
                    if (rng() % 4 != 0) list.push_back({(rng() % 8) * 128 + rng() % (128 - width + 1), y});
                pictures start;
                for (uint16_t& pen : start.pens) pen = static_cast<uint16_t>(rng());
                for (uint8_t& p : start.prio)
                    p = static_cast<uint8_t>((rng() % 3 == 0 ? 2 : 0) | (rng() % 6 == 0 ? 1 : 0) |
                                             (rng() % 8 == 0 ? rng() & 0xFC : 0));
                const uint16_t pen_base = static_cast<uint16_t>((rng() % 32) << 5);
                const auto job_on = [&](pictures& p) {
                    return job{lines.data(), list.data(), static_cast<uint32_t>(list.size()), width,
                               p.pens.data() + left, p.prio.data() + left, pitch, pitch, blocked, pen_base};
                };
                pictures expected = start;
                reference(job_on(expected), expected);
                const std::string what = "width " + std::to_string(width) + ", " + std::to_string(transparent) +
                                         " % transparent, blocked by " + std::to_string(blocked);
                pictures plain = start;
                sprite_blend::blend_plain(job_on(plain));
                EXPECT_EQ(plain.pens, expected.pens) << "plain, " << what;
                EXPECT_EQ(plain.prio, expected.prio) << "plain, " << what;
                if (!wide) continue;
                pictures wide_way = start;
                sprite_blend::blend_wide(job_on(wide_way));
                EXPECT_EQ(wide_way.pens, expected.pens) << "wide, " << what;
                EXPECT_EQ(wide_way.prio, expected.prio) << "wide, " << what;
            }
}

}  // namespace
