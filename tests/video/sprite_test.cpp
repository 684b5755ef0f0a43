/*
 * Checks how a pgm_video chip held in a video_rig reads its sprite list and draws it, down to
 * pens, priorities and where the ROM cursors stop. A test fills the rig's ROM vectors, zoom table
 * and main RAM, calls start(), then vblank(), which takes the list from main RAM, and then
 * render_frame() or render_sprites(). A later change to the list alone needs another vblank() but
 * not another start(). The first two tests hold random scenes, made from fixed seeds, against a
 * reference; the others use small hand-built data whose results can be worked out on paper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/video/video_reference.h"
#include "tests/video/sprite_helpers.h"
#include "tests/video/video_rig.h"

using namespace video_test;

namespace {

constexpr int W = pgm_video::screen_width;
// Some tables below write positions as plain numbers, such as 223 for the bottom line and 415 for
// a clip 33 wide up to W - 1, so they hold only for a picture of 448 x 224.
constexpr int H = pgm_video::screen_height;

// The rig comes back not yet started, so that the caller can still add art and zoom entries. Its
// tiles are transparent, which leaves the backdrop pen wherever no sprite draws.
video_rig sprite_rig() {
    video_rig rig;
    rig.transparent_tiles(2);
    return rig;
}

// Colours the cursor has taken, counted in 5-bit slots from colour word 0.
uint64_t color_slots(const pgm_video& video) { return uint64_t{video.color_pos} * 3 + video.color_shift / 5; }

// Each seed builds its own rig and scene, so the seed in a failure message is enough to repeat
// that scene alone.
TEST(VideoSprites, RandomSpritesMatchReferenceInEveryEdgeFlipAndZoom) {
    const std::vector<uint16_t> backdrop(size_t{W} * H, pgm_video::backdrop_pen);
    const std::vector<bool> no_bg(size_t{W} * H, false);
    for (uint32_t seed = 1; seed <= 250; ++seed) {
        std::mt19937 rng(seed);
        video_rig rig = sprite_rig();
        // Entries 0 to 16 make 17, because a growing sprite with field 0 reads entry 16. About a
        // quarter or more are zero, which leaves an axis at its plain size.
        for (uint32_t k = 0; k <= 16; ++k) rig.set_zoom_entry(k, rng() % 4 == 0 ? 0 : static_cast<uint32_t>(rng()));
        std::vector<sprite_image> images;
        for (int i = 0; i < 4; ++i) images.push_back(random_image(rng, 1 + rng() % 3, 1 + rng() % 40));
        std::vector<placed_sprite> list;
        const uint32_t count = 1 + rng() % 4;
        for (uint32_t i = 0; i < count; ++i) {
            // The list keeps pointers into images, so the vector is filled before this loop;
            // adding to it here could move the art and leave them dangling. Four images are enough
            // because count is at most 4.
            const sprite_image& img = images[i];
            sprite_entry e;
            e.mask_addr = add_sprite_image(rig, img);
            e.width_units = img.width_units;
            e.height = img.height;
            // Positions cluster around the four edges so that every clip is crossed.
            const int span_x = int(16 * img.width_units) * 2;
            const int span_y = int(img.height) * 2;
            // The span is twice the plain size, the most that growing can reach. For one unit it
            // is 32, so x runs from -32 to 31 around the left edge and from 416 to 479 around the
            // right, from wholly outside to well inside.
            e.x = (rng() % 2 ? W : 0) - span_x + int(rng() % (2 * span_x));
            e.y = (rng() % 2 ? H : 0) - span_y + int(rng() % (2 * span_y));
            // Every seventh seed starts its sprites inside the picture instead, so they overlap
            // each other more often than those spread along the edges.
            if (seed % 7 == 0) e.x = int(rng() % W), e.y = int(rng() % H);
            e.color = rng() % 32;
            e.flip = static_cast<uint8_t>(rng() % 4);
            // Seeds divisible by 3 keep the entry's default zoom, so plain drawing is compared as
            // well.
            if (seed % 3) {
                e.grow_x = rng() % 2;
                e.grow_y = rng() % 2;
                e.zoom_field_x = rng() % 16;
                e.zoom_field_y = rng() % 16;
            }
            list.push_back({e, &img});
        }
        // Keep the coordinates inside the entry's signed fields.
        for (auto& p : list) {
            p.entry.x = std::clamp(p.entry.x, -1024, 1023);
            p.entry.y = std::clamp(p.entry.y, -512, 511);
        }
        for (uint32_t i = 0; i < count; ++i) rig.write_sprite(i, list[i].entry);
        rig.start();
        rig.video->vblank();
        // The list is not closed with end_sprites() here, so this makes sure it ended after the
        // last entry written before any pixel is compared.
        ASSERT_EQ(rig.video->sprite_count, count);
        rig.video->render_frame();
        expect_frame(rig, reference_sprites(rig, list, backdrop, no_bg), "seed " + std::to_string(seed));
        // The ASSERT inside expect_frame returns only from that helper. Without this check the
        // loop would go on and report the following seeds too.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Art with a given share of transparent pixels (0-100 %), the rest any of the 32 pens.
sprite_image image_with(std::mt19937& rng, uint32_t width_units, uint32_t height, uint32_t transparent_percent) {
    sprite_image image{width_units, height, {}};
    image.pens.resize(size_t{height} * 16 * width_units);
    // The draw is 0 to 99, so 0 % gives no transparent pixel and 100 % gives nothing else. A
    // transparent pixel is -1, which keeps it apart from pen 0, an opaque one.
    for (int& p : image.pens) p = rng() % 100 < transparent_percent ? -1 : static_cast<int>(rng() % 32);
    return image;
}

// Unlike the test above, this one calls render_sprites() itself with a chosen clip over a planted
// picture, and compares the priorities as well as the pens.
TEST(VideoSprites, DrawingMatchesThePixelByPixelReferenceOverAnyPicturePrioritiesAndClip) {
    // Clips that cut rows to widths the drawing handles differently (one pixel, under 16, under
    // 32, over 32) and leave the picture's edges alone or not.
    const mv::rect_t screen = {0, W - 1, 0, H - 1};
    // Clip bounds are inclusive, so a width is max - min + 1: 100 to 117 is 18 columns, two more
    // than 16, and 415 to 447 is 33, one more than 32. Keep that in mind when changing a clip, as
    // the widths are the point of these cases.
    const struct {
        const char* what;
        uint32_t max_units, max_lines, transparent_percent;
        bool zoomed;
        mv::rect_t clip;
    } cases[] = {
        {"small plain sprites", 2, 32, 30, false, screen},
        {"zoomed sprites", 4, 48, 30, true, screen},
        {"opaque zoomed sprites in a clip", 4, 48, 0, true, {13, 300, 7, 200}},
        {"mostly transparent, a clip 18 wide", 3, 40, 90, true, {100, 117, 0, H - 1}},
        {"a clip 9 wide", 2, 24, 30, true, {431, 439, 20, 180}},
        {"a clip one pixel wide", 2, 20, 30, true, {200, 200, 50, 60}},
        {"a clip 33 wide across the right edge", 3, 30, 50, true, {415, W - 1, 0, H - 1}},
        {"fully transparent", 2, 16, 100, true, screen},
        {"the widest sprites, zoomed", 63, 40, 30, true, screen},
    };
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            std::mt19937 rng(seed);
            video_rig rig = sprite_rig();
            for (uint32_t k = 0; k <= 16; ++k)
                rig.set_zoom_entry(k, rng() % 4 == 0 ? 0 : static_cast<uint32_t>(rng()));
            std::vector<sprite_image> images;
            const uint32_t count = 1 + rng() % 12;
            for (uint32_t i = 0; i < count; ++i)
                images.push_back(image_with(rng, 1 + rng() % c.max_units, 1 + rng() % c.max_lines,
                                            c.transparent_percent));
            std::vector<placed_sprite> list;
            for (uint32_t i = 0; i < count; ++i) {
                // One image per entry, all made before this loop, because the list points into the
                // vector.
                const sprite_image& img = images[i];
                sprite_entry e;
                e.mask_addr = add_sprite_image(rig, img);
                e.width_units = img.width_units;
                e.height = img.height;
                // Around the clip's edges, or anywhere inside it.
                const int span_x = int(16 * img.width_units) * 2;
                const int span_y = int(img.height) * 2;
                // Both bounds are pixels inside the clip, and the position is spread up to two
                // plain widths to either side of one of them, so sprites miss the clip, cross its
                // edge or lie within it.
                e.x = (rng() % 2 ? c.clip.max_x : c.clip.min_x) - span_x + int(rng() % (2 * span_x));
                e.y = (rng() % 2 ? c.clip.max_y : c.clip.min_y) - span_y + int(rng() % (2 * span_y));
                // About one sprite in four starts inside the clip whatever its size. The + 1
                // counts the last column and line, and also keeps the modulus from being 0 in the
                // clip one pixel wide.
                if (rng() % 4 == 0) {
                    e.x = c.clip.min_x + int(rng() % (c.clip.max_x - c.clip.min_x + 1));
                    e.y = c.clip.min_y + int(rng() % (c.clip.max_y - c.clip.min_y + 1));
                }
                // The clamp matters for the widest sprites: 63 units give a span of 2016, so x
                // could reach -2016, while the entry's signed 11-bit field holds only -1024 to
                // 1023. The reference reads the same entry, so it has to be clamped before it goes
                // into the list.
                e.x = std::clamp(e.x, -1024, 1023);
                e.y = std::clamp(e.y, -512, 511);
                e.color = rng() % 32;
                e.flip = static_cast<uint8_t>(rng() % 4);
                e.behind = rng() % 3 == 0;
                if (c.zoomed) {
                    e.grow_x = rng() % 2;
                    e.grow_y = rng() % 2;
                    e.zoom_field_x = rng() % 16;
                    e.zoom_field_y = rng() % 16;
                }
                list.push_back({e, &img});
                rig.write_sprite(i, e);
            }
            rig.start();
            rig.video->vblank();
            ASSERT_EQ(rig.video->sprite_count, count);
            // Any picture underneath: opaque background here and there, pixels claimed already,
            // and priority bits the sprites do not use.
            pgm_video& v = *rig.video;
            std::vector<uint16_t> pens(size_t{W} * H);
            std::vector<uint8_t> prio(size_t{W} * H);
            for (size_t at = 0; at < pens.size(); ++at) {
                pens[at] = static_cast<uint16_t>(rng());
                // Value 2 marks opaque background, on about a third of the pixels, and value 1 a
                // pixel already claimed by a sprite. The mask 0xFC keeps the random extra bits
                // away from those two, so they cannot change how often either occurs.
                prio[at] = static_cast<uint8_t>((rng() % 3 == 0 ? 2 : 0) | (rng() % 10 == 0 ? 1 : 0) |
                                                (rng() % 8 == 0 ? rng() & 0xFC : 0));
            }
            // The chip gets copies, and pens and prio stay behind as the starting point for the
            // reference, so both sides begin from the same picture. This comes after vblank() and
            // right before the drawing, with no render_frame() between to replace it.
            std::copy(pens.begin(), pens.end(), v.frame.data.begin());
            std::copy(prio.begin(), prio.end(), v.priority.data.begin());
            v.render_sprites(v.frame, c.clip, v.priority);
            // Works in place: from here on pens and prio hold the expected result and no longer
            // the planted picture.
            reference_sprites_over(rig, list, c.clip, pens, prio);
            const std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            expect_frame(rig, pens, what);
            if (::testing::Test::HasFatalFailure()) return;
            // The whole picture is compared, not just the clip, so a priority changed outside the
            // clip fails too. A hidden sprite pixel still sets its claim, which the pens alone
            // might not show.
            for (size_t at = 0; at < prio.size(); ++at)
                ASSERT_EQ(v.priority.data[at], prio[at]) << what << ": priority at " << at % W << "," << at / W;
        }
    }
}

// A sprite's data is one stream with no index of lines, so a line that is clipped or dropped must
// still move the cursor by its mask words and its opaque pixels. These cases fix where the cursor
// stands once the sprite is done.
TEST(VideoSprites, CursorConsumesExactlyTheDataOfTheLinesPassed) {
    std::mt19937 rng(9);
    video_rig rig = sprite_rig();
    const sprite_image img = random_image(rng, 2, 10);
    uint32_t opaque = 0;
    for (int p : img.pens) opaque += p >= 0;
    uint32_t first_line_opaque = 0;
    for (uint32_t c = 0; c < 32; ++c) first_line_opaque += img.pen(c, 0) >= 0;
    uint32_t last_line_opaque = 0;
    for (uint32_t c = 0; c < 32; ++c) last_line_opaque += img.pen(c, 9) >= 0;
    // These words lie ahead of the sprite's colours. Each holds three 5-bit slots, hence the 2 * 3
    // slots added to the expected count below.
    rig.colors.push_back(0);  // colour data starts at word 1
    rig.colors.push_back(0);
    const uint32_t addr = add_sprite_image(rig, img);
    rig.set_zoom_entry(3, 0x00000204);  // grow: lines 2 and 9 doubled; shrink: dropped
    rig.start();
    // Two words of colour start come first, then two mask words for each of the ten lines, one per
    // 16 pixels: addr + 22 in all. Reading one line only ends at addr + 4.
    const uint32_t full_mask_end = addr + 2 + 2 * 10;
    const struct {
        const char* name;
        int x, y;
        uint8_t flip;
        bool grow_y;
        uint32_t zoom_field_y;
        uint32_t mask_end;
        uint32_t colors;
    } cases[] = {
        {"inside", 100, 100, 0, false, 0, full_mask_end, opaque},
        {"below, one line then stop", 100, 300, 0, false, 0, addr + 4, first_line_opaque},
        {"above, all lines passed", 100, -40, 0, false, 0, full_mask_end, opaque},
        {"flipped above, one line then stop", 100, -40, 2, false, 0, addr + 4, first_line_opaque},
        {"flipped below, all lines passed", 100, 300, 2, false, 0, full_mask_end, opaque},
        {"doubled lines once", 100, 100, 0, true, 16 - 3, full_mask_end, opaque},
        {"dropped lines still consumed", 100, 100, 0, false, 3, full_mask_end, opaque},
        {"last line clipped at the bottom", 100, 223 - 8, 0, false, 0, full_mask_end, opaque},
        {"last line past the bottom: never read", 100, 223 - 7, 0, false, 0, full_mask_end - 2,
         opaque - last_line_opaque},
    };
    for (const auto& c : cases) {
        sprite_entry e;
        e.x = c.x;
        e.y = c.y;
        e.flip = c.flip;
        // Growing reads entry 16 minus the field, so 16 - 3 = 13 reaches the same entry 3 that
        // shrinking reaches with field 3.
        e.grow_y = c.grow_y;
        e.zoom_field_y = c.zoom_field_y;
        e.mask_addr = addr;
        e.width_units = 2;
        e.height = 10;
        rig.write_sprite(0, e);
        rig.end_sprites(1);
        // The chip is not started again between cases, so lines decoded for one case may be reused
        // by the next; the cursor must come out the same either way.
        rig.video->vblank();
        rig.video->render_frame();
        EXPECT_EQ(rig.video->mask_pos, c.mask_end) << c.name;
        EXPECT_EQ(color_slots(*rig.video), uint64_t{2} * 3 + c.colors) << c.name;
    }
}

TEST(VideoSprites, ListDecodesEntryFieldsAndZoomTable) {
    video_rig rig = sprite_rig();
    // Each entry has a value of its own, so a sprite that picked the wrong one shows which it
    // read.
    rig.set_zoom_entry(0, 0xA0000001);
    rig.set_zoom_entry(5, 0x12345678);
    rig.set_zoom_entry(11, 0x0000FFFF);
    rig.set_zoom_entry(15, 0xDEADBEEF);  // never read
    rig.set_zoom_entry(16, 0x80000000);
    // Five words an entry: x with its zoom field in bits 11-14 and grow in bit 15; y laid out
    // alike; flip in bits 13-14, colour in 8-12, behind in 7 and the high address bits in 0-6; the
    // low address word; the size, with width from bit 9 up and height in bits 0-8.
    const uint16_t entries[][5] = {
        {0x07FF, 0x03FF, 0x6000 | 0x1F00 | 0x80 | 0x7F, 0xFFFF, 0x7FFF},  // x -1, y -1, both flips
        {0x0400, 0x0600, 0x2000 | 0x0100, 0x1234, 0x0201},               // x -1024, y -512, bit 10 of y ignored
        {0x0000 | 5 << 11, 15 << 11, 0, 0, 0x0001},                       // table 5; field 15 gives mask 1
        {0x8000 | 1 << 11, 0x8000 | 0 << 11, 0, 0, 0x0001},               // grow: 16-1 = 15 gives 1; 16-0 reads 16
        {0x8000 | 5 << 11, 0, 0, 0, 0x0001},                              // grow: entry 11
    };
    for (uint32_t i = 0; i < std::size(entries); ++i)
        for (int w = 0; w < 5; ++w) rig.main_ram[5 * i + w] = entries[i][w];
    rig.start();
    rig.video->vblank();
    ASSERT_EQ(rig.video->sprite_count, 5u);
    const pgm_sprite* s = rig.video->sprites.data();
    EXPECT_EQ(s[0].pos_x, -1);
    EXPECT_EQ(s[0].pos_y, -1);
    EXPECT_EQ(s[0].flip, 3);
    EXPECT_EQ(s[0].color, 31u);
    EXPECT_EQ(s[0].behind, 1);
    // The seven high bits 0x7F go above the 16 low bits 0xFFFF, giving a 23-bit address.
    EXPECT_EQ(s[0].mask_addr, 0x7FFFFFu);
    // The size word 0x7FFF splits into 0x7FFF >> 9 = 63 units and 0x7FFF & 0x1FF = 511 lines.
    EXPECT_EQ(s[0].width_units, 63u);
    EXPECT_EQ(s[0].height_lines, 511u);
    EXPECT_EQ(s[0].zoom_x, 0xA0000001u) << "field 0 without grow reads entry 0";
    EXPECT_EQ(s[1].pos_x, -1024);
    EXPECT_EQ(s[1].pos_y, -512);
    EXPECT_EQ(s[1].flip, 1);
    EXPECT_EQ(s[1].color, 1u);
    EXPECT_EQ(s[1].behind, 0);
    EXPECT_EQ(s[1].mask_addr, 0x1234u);
    EXPECT_EQ(s[1].width_units, 1u);
    EXPECT_EQ(s[1].height_lines, 1u);
    EXPECT_EQ(s[2].zoom_x, 0x12345678u);
    // Field 15 gives the fixed mask 1 and not the 0xDEADBEEF stored in entry 15.
    EXPECT_EQ(s[2].zoom_y, 1u);
    EXPECT_EQ(s[3].grow_x, 1);
    EXPECT_EQ(s[3].zoom_x, 1u);
    EXPECT_EQ(s[3].zoom_y, 0x80000000u);
    EXPECT_EQ(s[4].zoom_x, 0x0000FFFFu);
    EXPECT_EQ(s[4].zoom_y, 0xA0000001u);
}

TEST(VideoSprites, ListEndsAtAZeroSizeWordOrAfter256Entries) {
    video_rig rig = sprite_rig();
    // 0x0201 is the smallest size, one unit by one line. 300 such entries run past the limit, so
    // it is the limit of 256 that ends the list and not a zero word.
    for (uint32_t i = 0; i < 300; ++i) rig.main_ram[5 * i + 4] = 0x0201;
    rig.start();
    rig.video->vblank();
    EXPECT_EQ(rig.video->sprite_count, 256u);
    // Word 4 of entry 7 is its size. Entries 8 and up are still filled in, so a count of 7 shows
    // that the list stops there rather than skipping one entry.
    rig.main_ram[5 * 7 + 4] = 0;
    rig.video->vblank();
    EXPECT_EQ(rig.video->sprite_count, 7u);
    rig.main_ram[4] = 0;
    rig.video->vblank();
    EXPECT_EQ(rig.video->sprite_count, 0u);
}

TEST(VideoSprites, BehindSpritesHideUnderBackgroundAndStillClaimPixels) {
    // Background element 0 opaque (all pen 0) at map tile 0, every other tile transparent.
    video_rig rig;
    rig.transparent_tiles(3);
    // A background element takes 32 x 32 pixels of 5 bits, which is 640 bytes, so this clears
    // element 0 only. Text elements share the same bytes at 32 each, which is why element 30, at
    // byte 960, falls in element 1.
    std::fill(rig.tiles.begin(), rig.tiles.begin() + 640, 0);
    for (uint32_t m = 1; m < 1024; ++m) rig.set_bg_tile(m, 1, 0);
    rig.set_bg_tile(0, 0, 0);
    rig.fill_text(30);  // inside element 1: transparent
    sprite_image solid{1, 8, std::vector<int>(16 * 8, 7)};
    const uint32_t addr = add_sprite_image(rig, solid);
    // Entry 0 (on top, drawn last) covers x 20-35; entry 1 (behind, drawn first) covers x 26-41.
    sprite_entry front;
    front.x = 20;
    front.y = 10;
    front.height = 8;
    front.mask_addr = addr;
    front.color = 1;
    sprite_entry back = front;
    back.x = 26;
    back.color = 2;
    back.behind = true;
    rig.write_sprite(0, front);
    rig.write_sprite(1, back);
    rig.end_sprites(2);
    // Text element 40 (inside background element 2, unused) has one opaque pixel, at row 4 column 0;
    // placed at text tile (4, 1) it lands on screen (32, 12).
    rig.tiles[40 * 32 + 4 * 4] = 0xF3;
    rig.set_text_tile(64 + 4, 40, 0);
    rig.start();
    rig.video->vblank();
    rig.video->render_frame();
    const auto pen = [&](int x, int y) { return rig.video->frame.data[size_t(y) * W + x]; };
    EXPECT_EQ(pen(22, 12), 1 << 5 | 7) << "a normal sprite covers opaque background";
    // Both sprites cover this pixel. The one behind is drawn first, loses to the background but
    // sets the claim, and the front one then finds the pixel taken, so background pen 1024 stays.
    EXPECT_EQ(pen(28, 12), 1024) << "the behind sprite claimed it first, under the background";
    // The front sprite covers x 33 too, but the claim made before it keeps colour 2 here.
    EXPECT_EQ(pen(33, 12), 2 << 5 | 7) << "over transparent background the behind sprite shows";
    EXPECT_EQ(pen(40, 12), 2 << 5 | 7);
    EXPECT_EQ(pen(32, 12), 2048 + 3) << "text covers everything";
    EXPECT_EQ(pen(50, 12), 0x3FF);
    // Opaque background 2 plus the sprite claim 1. The next two pixels show the claim alone and
    // neither of them.
    EXPECT_EQ(rig.video->priority.data[12 * W + 28], 3);
    EXPECT_EQ(rig.video->priority.data[12 * W + 33], 1);
    EXPECT_EQ(rig.video->priority.data[12 * W + 50], 0);
}

TEST(VideoSprites, RomReadsBeyondTheRegionsAreZeroAndAddressesWrapBySpan) {
    video_rig rig = sprite_rig();
    // A clear mask bit is an opaque pixel, so 0xFFFE draws only pixel 0 and a word read as 0 draws
    // all 16.
    rig.masks = {0xFFFE, 0x0000, 0xFFFF, 0x0004 << 2, 0x0000};  // word 3-4: colour start 4 (>> 2 of 16)
    // Word 4 holds three colours from the low bits up: 0x0C01 is 1, then 0, then 0x0C01 >> 10 = 3.
    rig.colors = {0x0011, 0x7FFF, 0x7FFF, 0x7FFF, 0x0C01};
    // Sprite A at mask 0x7FFFFE: start words beyond the region read 0 (colour 0), the line data
    // wraps to word 0: only pixel 0 opaque, colour bits 4-0 of colour word 0 = 0x11.
    sprite_entry a;
    a.x = 10;
    a.y = 10;
    a.mask_addr = 0x7FFFFE;
    a.height = 1;
    // Sprite B reads its start from words 3-4 (colour word 4) and its line past the region: all
    // 16 pixels opaque; colours 1, 0, 3 from word 4, then zeros beyond the colour region.
    sprite_entry b;
    b.x = 10;
    b.y = 20;
    b.mask_addr = 3;
    b.height = 2;
    rig.write_sprite(0, a);
    rig.write_sprite(1, b);
    rig.end_sprites(2);
    rig.start();
    rig.video->vblank();
    rig.video->render_frame();
    const auto pen = [&](int x, int y) { return rig.video->frame.data[size_t(y) * W + x]; };
    EXPECT_EQ(pen(10, 10), 0x11);
    // The backdrop pen 0x3FF means nothing was drawn here, whereas the zeros checked below are
    // opaque pen 0, so the two cannot be mixed up.
    EXPECT_EQ(pen(11, 10), 0x3FF);
    EXPECT_EQ(pen(10, 20), 1);
    EXPECT_EQ(pen(11, 20), 0);
    EXPECT_EQ(pen(12, 20), 3);
    for (int x = 13; x < 26; ++x) EXPECT_EQ(pen(x, 20), 0) << x;
    for (int x = 10; x < 26; ++x) EXPECT_EQ(pen(x, 21), 0) << x;
    EXPECT_EQ(pen(26, 20), 0x3FF);
}

}  // namespace

namespace {

// The entry's position is the top left corner of the box as drawn, after zooming and whatever the
// flip, so one expected box serves all four flips.
TEST(VideoSprites, ZoomSetsTheDrawnBoxForEveryFlip) {
    // A solid sprite of 16 x 4 pixels; table entry 2 drops or doubles columns 0-7 and line 0.
    video_rig rig = sprite_rig();
    sprite_image solid{1, 4, std::vector<int>(16 * 4, 9)};
    const uint32_t addr = add_sprite_image(rig, solid);
    rig.set_zoom_entry(2, 0x000000FF);
    rig.set_zoom_entry(1, 0x00000001);
    // A set bit drops a column or line when shrinking and doubles it when growing. Entry 2 has
    // bits 0-7 set: 16 columns become 8 or 24, and all four lines go when y shrinks by it. Index
    // 15 stands for mask 1 without being set in the table, giving 15 x 3 or 17 x 5.
    const struct {
        const char* name;
        bool grow;
        uint32_t field_x, field_y;
        int width, height;
    } cases[] = {
        {"plain", false, 0, 0, 16, 4},
        {"shrink x by columns 0-7, y by lines 0-3", false, 2, 2, 8, 0},
        {"shrink y by line 0 only", false, 0, 1, 16, 3},
        {"grow x by columns 0-7", true, 16 - 2, 16 - 0, 24, 4},
        {"grow both", true, 16 - 2, 16 - 1, 24, 5},
        {"table index 15: column 0 only", false, 15, 15, 15, 3},
        {"grow index 15: column 0 doubled", true, 1, 1, 17, 5},
    };
    for (const auto& c : cases)
        for (uint8_t flip = 0; flip < 4; ++flip) {
            sprite_entry e;
            e.x = 100;
            e.y = 50;
            e.height = 4;
            e.mask_addr = addr;
            e.flip = flip;
            e.grow_x = e.grow_y = c.grow;
            e.zoom_field_x = c.field_x;
            e.zoom_field_y = c.field_y;
            rig.write_sprite(0, e);
            rig.end_sprites(1);
            // Only the first pass has to start the chip; after that a new entry needs just the
            // vblank() below.
            if (!rig.video->bg_tilemap) rig.start();
            rig.video->vblank();
            rig.video->render_frame();
            // The bounds start inside out, so the first pixel found sets all four.
            int min_x = W, max_x = -1, min_y = H, max_y = -1, drawn = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (rig.video->frame.data[size_t(y) * W + x] == 9) {
                        min_x = std::min(min_x, x);
                        max_x = std::max(max_x, x);
                        min_y = std::min(min_y, y);
                        max_y = std::max(max_y, y);
                        ++drawn;
                    }
            const std::string what = std::string(c.name) + " flip " + std::to_string(flip);
            // A pixel count equal to the area, together with the four bounds below, means the box
            // is filled without holes.
            EXPECT_EQ(drawn, c.width * c.height) << what;
            // With every line dropped no pixel was found and the bounds still hold their starting
            // values, so there is no box to check.
            if (!c.height) continue;
            EXPECT_EQ(min_x, 100) << what;
            EXPECT_EQ(max_x, 100 + c.width - 1) << what;
            EXPECT_EQ(min_y, 50) << what;
            EXPECT_EQ(max_y, 50 + c.height - 1) << what;
        }
}

}  // namespace
