/*
 * Each test fills a video_rig with tile ROM, palette, video RAM and registers, calls start(),
 * renders a frame and checks the pens it leaves. Expected pens come either from reference_frame(),
 * computed per pixel from the same rig, or from hand-worked palette indexes. Data written before
 * start() goes straight into the rig; later tile and palette changes go through the set_ and
 * update_ calls.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/video/video_reference.h"
#include "tests/video/video_rig.h"

using namespace video_test;

namespace {

constexpr int W = pgm_video::screen_width;
constexpr int H = pgm_video::screen_height;

// ROM of background-sized chunks that are random, fully transparent, or transparent with holes,
// so that opaque, transparent and mixed tiles all occur in both layers.
std::vector<uint8_t> random_tiles(std::mt19937& rng, uint32_t bg_elements) {
    // 640 bytes hold one 32 x 32 background tile at 5 bits a pixel; the same bytes also serve as
    // twenty 32-byte text tiles.
    std::vector<uint8_t> rom(size_t{bg_elements} * 640);
    for (uint32_t e = 0; e < bg_elements; ++e) {
        const uint32_t kind = e % 3;
        for (uint32_t i = 0; i < 640; ++i) {
            uint8_t& b = rom[size_t{e} * 640 + i];
            // All bits set reads as pen 31 in the background and pen 15 in text, the transparent
            // pen of each, so 0xFF is blank in both layers.
            if (kind == 0) b = static_cast<uint8_t>(rng());
            else if (kind == 1) b = 0xFF;
            else b = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
        }
    }
    return rom;
}

// Returns the palette index, not a colour; x and y must lie inside the screen.
uint16_t frame_pen(const pgm_video& video, int x, int y) { return video.frame.data[size_t(y) * W + x]; }

TEST(VideoPalette, FifteenBitColoursWidenToEightBitsWithOpaqueAlpha) {
    // Each 5-bit channel repeats its top bits below: 0x2D6B has 11 in all three, and 11 * 8 + (11
    // >> 2) = 90 = 0x5A. Bit 15 has no effect.
    const struct { uint16_t word; uint32_t color; } cases[] = {
        {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFF0000FF}, {0x03E0, 0xFF00FF00},
        {0x7C00, 0xFFFF0000}, {0x0421, 0xFF080808}, {0x2D6B, 0xFF5A5A5A},
    };
    video_rig rig;
    rig.transparent_tiles(1);
    for (size_t i = 0; i < std::size(cases); ++i) rig.palette_ram[i * 300] = cases[i].word;
    rig.start();
    ASSERT_EQ(rig.video->palette.size(), 2304u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pgm_video::palette_color(cases[i].word), cases[i].color) << std::hex << cases[i].word;
        EXPECT_EQ(rig.video->palette[i * 300], cases[i].color) << "built at start";
    }
    rig.palette_ram[2303] = 0x7C00;
    rig.video->update_palette_entry(2303);
    EXPECT_EQ(rig.video->palette[2303], 0xFFFF0000u);
    rig.video->update_palette_entry(2304);  // beyond the palette: ignored
    // The largest index would look like -1 to a signed bounds check.
    rig.video->update_palette_entry(0xFFFFFFFF);
    EXPECT_EQ(rig.video->palette.size(), 2304u);
}

TEST(VideoFrame, MatchesPerPixelReferenceOnRandomMapsScrollsAndLineScrolls) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        video_rig rig;
        // Only 7 to 11 background elements exist, so most random 16-bit codes exercise the wrap.
        rig.tiles = random_tiles(rng, 7 + seed % 5);
        for (uint32_t m = 0; m < 64 * 16; ++m) {
            rig.bg_word(m)[0] = static_cast<uint16_t>(rng());
            rig.bg_word(m)[1] = static_cast<uint16_t>(rng());
        }
        for (uint32_t m = 0; m < 64 * 32; ++m) {
            rig.text_word(m)[0] = static_cast<uint16_t>(rng());
            rig.text_word(m)[1] = static_cast<uint16_t>(rng());
        }
        for (uint32_t r : {reg_bg_scroll_x, reg_bg_scroll_y, reg_text_scroll_x, reg_text_scroll_y})
            rig.regs[r] = static_cast<uint16_t>(rng());
        if (seed == 1) rig.regs[reg_bg_scroll_x] = rig.regs[reg_bg_scroll_y] = 0;
        // 0x0800 and 0x0200 are exactly the map's size in pixels, 64 * 32 by 16 * 32.
        if (seed == 2) rig.regs[reg_bg_scroll_x] = 0x0800, rig.regs[reg_bg_scroll_y] = 0x0200;
        for (int y = 0; y < H; ++y) rig.line_scroll()[y] = seed % 3 == 0 ? 0 : static_cast<uint16_t>(rng());
        rig.start();
        rig.video->render_frame();
        // The reference reads the rig after the render, so it must see the same RAM and registers
        // the frame was drawn from.
        const std::vector<uint16_t> expected = reference_frame(rig);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(frame_pen(*rig.video, x, y), expected[size_t(y) * W + x])
                    << "seed " << seed << " at " << x << "," << y;

        // Video RAM writes marked dirty show in the next frame, scrolls included.
        for (int n = 0; n < 200; ++n) {
            const uint32_t m = rng() % 1024;
            rig.set_bg_tile(m, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()));
            const uint32_t t = rng() % 2048;
            rig.set_text_tile(t, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()));
        }
        // Registers and line scrolls are written without a dirty mark, so the next render has to
        // read them afresh.
        rig.regs[reg_bg_scroll_x] = static_cast<uint16_t>(rng());
        rig.line_scroll()[100] = 16;
        rig.video->render_frame();
        const std::vector<uint16_t> expected2 = reference_frame(rig);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(frame_pen(*rig.video, x, y), expected2[size_t(y) * W + x])
                    << "after writes, seed " << seed << " at " << x << "," << y;
    }
}

TEST(VideoFrame, TileInfoUsesColourCodeFlipsAndWrapsCodes) {
    // Element 0 (bg) has pen p at column p of row 0 only, the rest transparent.
    video_rig rig;
    rig.transparent_tiles(3);
    // Column 31 is left out because its bits stay set, which is pen 31.
    for (int x = 0; x < 31; ++x)
        for (int j = 0; j < 5; ++j) {
            // Pens are packed low bit first across bytes: column 5 owns bits 25 to 29, and pen 5
            // (00101) clears bits 26, 28 and 29.
            const int bit = 5 * x + j;
            if (((x >> j) & 1) == 0) rig.tiles[bit >> 3] = static_cast<uint8_t>(rig.tiles[bit >> 3] & ~(1 << (bit & 7)));
        }
    // Text element 0 shares its bytes with the pattern above and would draw over the background.
    rig.fill_text(40);  // bytes 1280-1311: transparent text
    for (uint32_t m = 0; m < 1024; ++m) rig.set_bg_tile(m, 1, 0);  // transparent
    // With three elements 3 % 3 = 0; in 0xC2, bits 6 and 7 are the flips and bits 1 to 5 hold
    // colour 1.
    rig.set_bg_tile(0, 3, 0x00C2);   // code 3 wraps to element 0; colour 1, flipped both ways
    rig.set_bg_tile(1, 0, 0x3F3F);   // colour 31; bits 0 and 8-15 ignored
    rig.start();
    rig.video->render_frame();
    // Flipped: row 0 of the element appears as row 31, column p at 31 - p.
    EXPECT_EQ(frame_pen(*rig.video, 31 - 5, 31), 1024 + 32 + 5);
    EXPECT_EQ(frame_pen(*rig.video, 31, 31), 1024 + 32 + 0);
    EXPECT_EQ(frame_pen(*rig.video, 0, 31), 0x3FF) << "pen 31 is transparent";
    // Screen row 0 of the flipped tile shows element row 31, which is blank.
    EXPECT_EQ(frame_pen(*rig.video, 5, 0), 0x3FF);
    EXPECT_EQ(frame_pen(*rig.video, 32 + 7, 0), 1024 + 31 * 32 + 7);
    EXPECT_EQ(frame_pen(*rig.video, 32 + 7, 0), 2023);
}

TEST(VideoFrame, TextColourThirtyOneReachesPastThePalette) {
    video_rig rig;
    rig.transparent_tiles(2);
    // The low nibble is the left pixel.
    rig.tiles[32 * 3] = 0x0E;  // text element 3: pixel 0 pen 14, pixel 1 pen 0
    rig.fill_text(5);
    rig.set_text_tile(0, 3, 31 << 1);
    rig.start();
    rig.video->render_frame();
    // This is 2558, beyond the 2304 palette entries; the frame keeps the index unclamped.
    EXPECT_EQ(frame_pen(*rig.video, 0, 0), 2048 + 16 * 31 + 14);
    EXPECT_EQ(frame_pen(*rig.video, 1, 0), 2544);
    EXPECT_EQ(frame_pen(*rig.video, 2, 0), 0x3FF) << "pen 15 is transparent";
}

TEST(VideoFrame, EmptyTileRegionShowsPenZeroInsteadOfFailing) {
    video_rig rig;  // no tile ROM at all
    rig.set_bg_tile(0, 77, 2 << 1);
    rig.start();
    // With a count of zero, wrapping a code by modulo would divide by zero.
    EXPECT_EQ(rig.video->bg_gfx->element_count, 0u);
    rig.video->render_frame();
    EXPECT_EQ(frame_pen(*rig.video, 3, 3), 2048) << "text colour 0 pen 0 covers";
    // Text hides the background's pens here, so the priority map is what shows that layer.
    EXPECT_EQ(rig.video->priority.data[3 * W + 3], 2) << "the background was drawn with pen 0 of colour 2";
}

}  // namespace
