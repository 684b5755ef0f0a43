// The picture as the screen shows it, made in one pass through the palette and the levels:
// held against the colour picture put through the same levels, pixel for pixel, while the
// palette and the levels change under it; turned as the display asks; and the bound on the
// pens it relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/video/video_rig.h"

namespace {

using video_test::video_rig;

constexpr int32_t W = pgm_video::screen_width;
constexpr int32_t H = pgm_video::screen_height;
constexpr size_t pitch = W + 5;  // rows wider than the picture, as a locked texture's may be
constexpr uint32_t untouched = 0x12345678;

using levels_table = std::array<uint8_t, 256>;

// The colour picture through the levels, as the frontend put it before: 0xFF000000 | each channel.
std::vector<uint32_t> through_levels(const pgm_video& v, const levels_table& levels) {
    std::vector<uint32_t> xrgb(size_t(W) * H);
    v.picture_xrgb(xrgb.data());
    std::vector<uint32_t> out(pitch * H, untouched);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t p = xrgb[size_t(y) * W + x];
            out[size_t(y) * pitch + x] = 0xFF000000u | uint32_t{levels[p >> 16 & 255]} << 16 |
                                         uint32_t{levels[p >> 8 & 255]} << 8 | levels[p & 255];
        }
    return out;
}

std::vector<uint32_t> shown(pgm_video& v, const levels_table& levels) {
    std::vector<uint32_t> out(pitch * H, untouched);
    v.picture_shown(levels.data(), out.data(), pitch, 0);
    return out;
}

levels_table make_levels(uint32_t (*level)(uint32_t)) {
    levels_table t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(level(i));
    return t;
}

struct rig_with_every_pen {
    video_rig rig;
    pgm_video& v = *rig.video;
    rig_with_every_pen() {
        rig.transparent_tiles(1);
        rig.start();
        // Every value a pen can hold, each at least once (the picture has more pixels than
        // there are values): the wrap above the palette's 2304 entries, and the last, 0xFFFF.
        static_assert(size_t{W} * H >= 65536);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) v.frame.row(y)[x] = static_cast<uint16_t>(y * W + x);
        for (uint32_t i = 0; i < pgm_video::palette_entries; ++i)
            rig.palette_ram[i] = static_cast<uint16_t>(i * 0x9E37u);
        v.rebuild_palette();
    }
};

}  // namespace

TEST(ShownPicture, IsTheColourPictureThroughTheLevels) {
    rig_with_every_pen p;
    const levels_table cases[] = {
        make_levels([](uint32_t i) { return i; }),
        make_levels([](uint32_t i) { return 255 - i; }),
        make_levels([](uint32_t i) { return i * i / 255; }),
        make_levels([](uint32_t i) { return i < 128 ? 0u : 255u; }),
        make_levels([](uint32_t) { return 77u; }),
    };
    for (size_t c = 0; c < std::size(cases); ++c)
        ASSERT_EQ(shown(p.v, cases[c]), through_levels(p.v, cases[c])) << "levels " << c;
}

TEST(ShownPicture, FollowsEveryChangeOfThePaletteAndTheLevels) {
    rig_with_every_pen p;
    levels_table levels = make_levels([](uint32_t i) { return 255 - i; });
    ASSERT_EQ(shown(p.v, levels), through_levels(p.v, levels));
    // A palette write as the board makes it: one entry, and one whose pens also show wrapped.
    for (const uint32_t entry : {5u, 100u}) {
        p.rig.palette_ram[entry] ^= 0x7FFF;
        p.v.update_palette_entry(entry);
        ASSERT_EQ(shown(p.v, levels), through_levels(p.v, levels)) << "entry " << entry;
    }
    // One level changed in place, in the same table.
    levels[200] = 3;
    ASSERT_EQ(shown(p.v, levels), through_levels(p.v, levels));
    // The whole palette made again, as after a state load.
    for (uint16_t& word : p.rig.palette_ram) word = static_cast<uint16_t>(~word);
    p.v.rebuild_palette();
    ASSERT_EQ(shown(p.v, levels), through_levels(p.v, levels));
}

// A w x h picture turned a quarter clockwise: the bottom-left pixel comes to the top-left.
std::vector<uint32_t> quarter_turn(const std::vector<uint32_t>& in, int32_t w, int32_t h) {
    std::vector<uint32_t> out(in.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out[size_t(x) * h + (h - 1 - y)] = in[size_t(y) * w + x];
    return out;
}

TEST(ShownPicture, TurnedIsTheUprightPictureTurnedInOnePass) {
    rig_with_every_pen p;
    const levels_table levels = make_levels([](uint32_t i) { return i * i / 255; });
    std::vector<uint32_t> expected(size_t(W) * H);
    p.v.picture_shown(levels.data(), expected.data(), W, 0);
    int32_t w = W, h = H;
    for (int32_t turns = 1; turns < 4; ++turns) {
        expected = quarter_turn(expected, w, h);
        std::swap(w, h);
        // Rows wider than the turned picture, as a locked texture's may be.
        const size_t row = size_t(w) + 3;
        std::vector<uint32_t> out(row * h, untouched), packed;
        p.v.picture_shown(levels.data(), out.data(), row, turns);
        for (int32_t y = 0; y < h; ++y) {
            packed.insert(packed.end(), out.begin() + y * row, out.begin() + y * row + w);
            for (size_t x = w; x < row; ++x) ASSERT_EQ(out[y * row + x], untouched) << "turns " << turns;
        }
        ASSERT_EQ(packed, expected) << "turns " << turns;
    }
}

TEST(ShownPicture, RedAndBlueTradePlacesForTexturesThatHoldRedLow) {
    rig_with_every_pen p;
    const levels_table levels = make_levels([](uint32_t i) { return 255 - i; });
    for (const int32_t turns : {0, 3}) {
        std::vector<uint32_t> upright(size_t(W) * H), low(size_t(W) * H);
        p.v.picture_shown(levels.data(), upright.data(), turns ? H : W, turns, false);
        p.v.picture_shown(levels.data(), low.data(), turns ? H : W, turns, true);
        for (uint32_t& c : upright) c = (c & 0xFF00FF00u) | (c >> 16 & 255) | (c & 255) << 16;
        ASSERT_EQ(low, upright) << "turns " << turns;
        // Back to the usual order: the shown palette is made again, not kept in the other order.
        p.v.picture_shown(levels.data(), low.data(), turns ? H : W, turns, false);
        for (uint32_t& c : upright) c = (c & 0xFF00FF00u) | (c >> 16 & 255) | (c & 255) << 16;
        ASSERT_EQ(low, upright) << "turns " << turns;
    }
}

TEST(ShownPicture, EveryPenTheLayersDrawLiesInsideTheShownPalette) {
    // Tiles of random pens under random codes and attributes (every colour of both layers) and
    // random sprites: the shown palette's reach is what keeps its pixel loop free of a division.
    std::mt19937 random(57);
    video_rig rig;
    rig.tiles.resize(64 * video_test::bg_element_bytes);
    for (uint8_t& byte : rig.tiles) byte = static_cast<uint8_t>(random());
    rig.colors.resize(0x4000);
    rig.masks.resize(0x4000);
    for (uint16_t& word : rig.colors) word = static_cast<uint16_t>(random());
    for (uint16_t& word : rig.masks) word = static_cast<uint16_t>(random() & random());
    rig.start(0x4000, 0x4000);
    for (uint32_t round = 0; round < 4; ++round) {
        for (uint32_t m = 0; m < 64 * 16; ++m)
            rig.set_bg_tile(m, static_cast<uint16_t>(random()), static_cast<uint16_t>(random()));
        for (uint32_t m = 0; m < 64 * 32; ++m)
            rig.set_text_tile(m, static_cast<uint16_t>(random()), static_cast<uint16_t>(random()));
        for (uint32_t s = 0; s < 32; ++s) {
            video_test::sprite_entry sprite;
            sprite.x = static_cast<int32_t>(random() % 448);
            sprite.y = static_cast<int32_t>(random() % 224);
            sprite.width_units = 1 + random() % 3;
            sprite.height = 1 + random() % 48;
            sprite.color = random() & 0x1F;
            sprite.mask_addr = 2 * (random() % 0x1000);
            rig.write_sprite(s, sprite);
        }
        rig.end_sprites(32);
        rig.video->vblank();
        rig.video->render_frame();
        uint32_t highest = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) highest = std::max<uint32_t>(highest, rig.video->frame.row(y)[x]);
        EXPECT_GE(highest, pgm_video::palette_entries) << "the text layer's upper colours wrap";
        EXPECT_LT(highest, 2560u);
        EXPECT_LE(2560u, pgm_video::shown_pens);
    }
}
