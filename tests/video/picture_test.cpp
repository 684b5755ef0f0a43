// The picture the frontend is shown, held against the conversion the adapter did before it
// moved to the chip: every pen value and every palette word.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/video/video_rig.h"

namespace {

using video_test::video_rig;

constexpr int32_t W = pgm_video::screen_width;
constexpr int32_t H = pgm_video::screen_height;

// The adapter's conversion as it stood.
std::vector<uint32_t> old_picture(const pgm_video& v) {
    std::vector<uint32_t> out(size_t(W) * H);
    const uint32_t* const palette = v.palette.data();
    for (int32_t y = 0; y < H; ++y) {
        const uint16_t* row = v.frame.row(y);
        uint32_t* dst = out.data() + static_cast<size_t>(y) * W;
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t pen = row[x];
            const uint32_t entry = pen < pgm_video::palette_entries ? pen : pen % pgm_video::palette_entries;
            dst[x] = palette[entry] & 0xFFFFFF;
        }
    }
    return out;
}

std::vector<uint32_t> new_picture(const pgm_video& v) {
    std::vector<uint32_t> out(size_t(W) * H, 0xDEADBEEF);
    v.picture_xrgb(out.data());
    return out;
}

}  // namespace

TEST(VideoPicture, EveryPenAsTheAdapterShowedIt) {
    // One frame holds more pixels than there are pen values: each appears once, the rest of
    // the frame repeats them. The palette has every entry distinct and its alpha byte varied.
    video_rig rig;
    rig.transparent_tiles(1);
    rig.start();
    pgm_video& v = *rig.video;
    for (uint32_t i = 0; i < pgm_video::palette_entries; ++i) v.palette[i] = i * 0x9E3779B9u;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) v.frame.row(y)[x] = static_cast<uint16_t>(y * W + x);
    ASSERT_GT(W * H, 0x10000);
    EXPECT_EQ(new_picture(v), old_picture(v));
}

TEST(VideoPicture, EveryPaletteWordAsTheAdapterShowedIt) {
    // Every palette word, a palette's worth at a time, through the chip's palette and a frame
    // that shows each entry.
    video_rig rig;
    rig.transparent_tiles(1);
    rig.start();
    pgm_video& v = *rig.video;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            v.frame.row(y)[x] = static_cast<uint16_t>((y * W + x) % pgm_video::palette_entries);
    for (uint32_t first = 0; first < 0x10000; first += pgm_video::palette_entries) {
        for (uint32_t i = 0; i < pgm_video::palette_entries; ++i)
            rig.palette_ram[i] = static_cast<uint16_t>(first + i);
        v.rebuild_palette();
        ASSERT_EQ(new_picture(v), old_picture(v)) << "palette words from " << first;
    }
}
