/*
 * Builds random but repeatable scenes on a simulated video board and checks that the chip's saved
 * state survives a round trip, that damaged or impossible data is refused, and that a loaded chip
 * draws like the one saved. Each test fills a rig through `build_scene`, turns its chip into bytes
 * with `save`, and feeds original or altered bytes to `load`. The bytes are a 13-byte header, with
 * the sprite count at offset 9, then one 36-byte record per sprite. ROMs and memories are not in
 * them, so tests comparing pictures across rigs must match those separately.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/video/video_rig.h"

using namespace video_test;

namespace {

// A scene with random maps, scrolls and zoomed sprites, one frame in. The ROMs are the same in
// every scene, as they are for every state of one ROM set.
void build_scene(video_rig& rig, uint32_t seed, uint32_t sprites) {
    std::mt19937 rom_rng(1234);
    rig.tiles.resize(640 * 6);
    // About two bytes in three become 0xFF, which gives many transparent pens (31 in the
    // background, 15 in text) so that layers show through each other.
    for (auto& b : rig.tiles) b = rom_rng() % 3 ? 0xFF : static_cast<uint8_t>(rom_rng());
    rig.masks.resize(4000);
    rig.colors.resize(4000);
    for (auto& w : rig.masks) w = static_cast<uint16_t>(rom_rng());
    for (auto& w : rig.colors) w = static_cast<uint16_t>(rom_rng());
    std::mt19937 rng(seed);
    for (uint32_t w = 0; w < 0x3000; ++w) rig.video_ram[w] = static_cast<uint16_t>(rng());
    for (int y = 0; y < 224; ++y) rig.line_scroll()[y] = static_cast<uint16_t>(rng() % 64);
    for (auto& p : rig.palette_ram) p = static_cast<uint16_t>(rng());
    for (uint32_t r : {reg_bg_scroll_x, reg_bg_scroll_y, reg_text_scroll_x, reg_text_scroll_y})
        rig.regs[r] = static_cast<uint16_t>(rng());
    // Seventeen entries, because a growing sprite looks up entry 16 - field: field 0 reads entry
    // 16.
    for (uint32_t k = 0; k <= 16; ++k) rig.set_zoom_entry(k, static_cast<uint32_t>(rng()));
    for (uint32_t i = 0; i < sprites; ++i) {
        sprite_entry e;
        // The cast comes before the subtraction so that the result can go negative and place
        // sprites partly off the left or top edge.
        e.x = int(rng() % 500) - 30;
        e.y = int(rng() % 260) - 30;
        // Width and height start at 1, since a zero fifth word is what `end_sprites` writes to
        // close the list.
        e.width_units = 1 + rng() % 3;
        e.height = 1 + rng() % 50;
        e.color = rng() % 32;
        // The largest sprite here needs 2 + 3 * 50 = 152 mask words, so even address 2999 stays
        // inside the 4000-word ROM.
        e.mask_addr = rng() % 3000;
        e.flip = static_cast<uint8_t>(rng() % 4);
        e.behind = rng() % 2;
        e.grow_x = rng() % 2;
        e.grow_y = rng() % 2;
        e.zoom_field_x = rng() % 16;
        e.zoom_field_y = rng() % 16;
        rig.write_sprite(i, e);
    }
    rig.end_sprites(sprites);
    // Passes raw buffer addresses to the chip, so the ROM vectors must have their final size by
    // now.
    rig.start();
    rig.video->vblank();
    rig.video->render_frame();
    rig.video->vblank();
}

std::vector<uint8_t> save(const video_rig& rig) {
    std::vector<uint8_t> out;
    pgm_video_save_state(*rig.video, out);
    return out;
}

// Succeeds only if the reader consumed exactly `length` bytes; leftover bytes count as failure
// too.
bool load(video_rig& rig, const std::vector<uint8_t>& blob, size_t length) {
    state_reader in(blob.data(), length);
    pgm_video_load_state(*rig.video, in);
    return !in.failed && in.pos == length;
}

// Little-endian, as the section stores its integers: 257 becomes 01 01 00 00.
void put_u32(std::vector<uint8_t>& blob, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) blob[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(VideoState, SectionRoundTripsFieldByField) {
    video_rig rig;
    build_scene(rig, 1, 40);
    const std::vector<uint8_t> blob = save(rig);
    ASSERT_EQ(blob.size(), 13u + 36u * 40u);
    EXPECT_EQ(blob[4], rig.video->color_shift);
    const pgm_sprite& s = rig.video->sprites[1];
    // The second record, at offset 49, is checked so that a wrong record stride would show.
    const uint8_t* r = blob.data() + 13 + 36;
    EXPECT_EQ(static_cast<int32_t>(r[0] | r[1] << 8 | r[2] << 16 | uint32_t{r[3]} << 24), s.pos_x);
    EXPECT_EQ(r[8], s.grow_x);
    EXPECT_EQ(r[9], s.grow_y);
    EXPECT_EQ(r[34], s.flip);
    EXPECT_EQ(r[35], s.behind);

    // Starts with a shorter list, 3 sprites against 40, so the load has to replace the count as
    // well as the records.
    video_rig other;
    build_scene(other, 2, 3);
    ASSERT_TRUE(load(other, blob, blob.size()));
    EXPECT_EQ(other.video->sprite_count, 40u);
    EXPECT_EQ(save(other), blob);
}

TEST(VideoState, EveryTruncationIsRefusedAndTheSnapshotRestoresTheChip) {
    video_rig source;
    build_scene(source, 3, 5);
    const std::vector<uint8_t> blob = save(source);

    video_rig target;
    build_scene(target, 4, 7);
    const std::vector<uint8_t> snapshot = save(target);
    target.video->redraw_frame();
    const auto picture = target.video->frame.data;
    // Five sprites make 193 bytes, so lengths 0 to 192 cut inside the header, between records and
    // inside each record.
    for (size_t length = 0; length < blob.size(); ++length) {
        EXPECT_FALSE(load(target, blob, length)) << "length " << length;
        // The board answers a failed load by loading its snapshot back.
        ASSERT_TRUE(load(target, snapshot, snapshot.size()));
        ASSERT_EQ(save(target), snapshot) << "length " << length;
    }
    target.video->redraw_frame();
    EXPECT_EQ(target.video->frame.data, picture);
}

TEST(VideoState, SpriteCountAbove256FailsAndLeavesTheListAsItWas) {
    video_rig rig;
    build_scene(rig, 5, 3);
    const std::vector<uint8_t> before = save(rig);
    // All 257 records are present, so only the count can cause the refusal, not a short blob.
    std::vector<uint8_t> blob(13 + 36 * 257, 0);
    put_u32(blob, 9, 257);
    state_reader in(blob.data(), blob.size());
    pgm_video_load_state(*rig.video, in);
    EXPECT_TRUE(in.failed);
    EXPECT_EQ(in.pos, 13u) << "no record is read";
    EXPECT_EQ(save(rig), before);

    put_u32(blob, 9, 256);
    // One record fewer is passed because `load` demands an exact length; all-zero records are
    // accepted.
    EXPECT_TRUE(load(rig, blob, 13 + 36 * 256));
    EXPECT_EQ(rig.video->sprite_count, 256u);
}

TEST(VideoState, LoadRebuildsThePaletteEvenWithNoSprites) {
    video_rig rig;
    build_scene(rig, 6, 2);
    rig.palette_ram[17] = 0x7C00;  // written behind the chip's back, as a memory load does
    std::vector<uint8_t> blob(13, 0);
    ASSERT_TRUE(load(rig, blob, blob.size()));
    EXPECT_EQ(rig.video->sprite_count, 0u);
    // 0x7C00 has all five red bits set and no others, which expands to opaque full red.
    EXPECT_EQ(rig.video->palette[17], 0xFFFF0000u);
}

// Records and cursors the list builder and the drawing cannot produce are refused, and the
// chip keeps what it had (the last record's fields are checked as the first's are).
TEST(VideoState, RecordsAndCursorsTheChipCannotProduceAreRefused) {
    video_rig source;
    build_scene(source, 7, 2);
    const std::vector<uint8_t> good = save(source);
    const size_t last = 13 + 36;
    // Each case spoils one field. The largest sprite has 511 lines of 63 * 16 pixels; at three
    // pixels per colour word that is 171,696 words, so the colour cursor case lies one word beyond
    // the highest 30-bit start plus that. Its masks take 2 start words and 511 * 63 mask words,
    // and the mask cursor case again adds one. Colour shifts step by 5 bits, so 1 falls between
    // pixels and 15 is past the third.
    const struct { const char* name; size_t offset; size_t width; uint32_t value; } cases[] = {
        {"x beyond 11 bits", 13 + 0, 4, 1024},      {"x below -1024", 13 + 0, 4, static_cast<uint32_t>(-1025)},
        {"y beyond 10 bits", 13 + 4, 4, 512},       {"grow x not 0/1", 13 + 8, 1, 2},
        {"colour above 31", 13 + 18, 4, 32},        {"mask address beyond 23 bits", 13 + 22, 4, 0x800000},
        {"width above 63 units", 13 + 26, 4, 64},   {"height above 511", 13 + 30, 4, 0xFFFFFFFF},
        {"flip above 3", 13 + 34, 1, 4},            {"last record behind 2", last + 35, 1, 2},
        {"colour cursor past the largest sprite", 0, 4, 0x3FFFFFFF + 171'697},
        {"colour shift between pixels", 4, 1, 1},   {"colour shift past the word", 4, 1, 15},
        {"mask cursor past the largest sprite", 5, 4, 0x7FFFFF + 2 + 511 * 63 + 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> blob = good;
        // Only `width` bytes are patched, leaving neighbouring fields valid so that the refusal
        // can be blamed on this one.
        for (size_t i = 0; i < c.width; ++i) blob[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        video_rig rig;
        build_scene(rig, 8, 3);
        const std::vector<uint8_t> before = save(rig);
        EXPECT_FALSE(load(rig, blob, blob.size())) << c.name;
        EXPECT_EQ(save(rig), before) << c.name;
    }
}

TEST(VideoState, LoadedStateRendersLikeTheSavedMachineWithoutChangingIt) {
    video_rig source;
    build_scene(source, 9, 60);
    const std::vector<uint8_t> blob = save(source);

    // A machine with other memories and warm caches receives the source's memories the way the
    // board's memory section writes them (no tile marked dirty), then the video section.
    video_rig target;
    build_scene(target, 10, 20);
    // Copied before the load, which rebuilds the palette from palette RAM. The vectors have equal
    // sizes, so the chip's pointers into them stay good.
    target.video_ram = source.video_ram;
    target.regs = source.regs;
    target.palette_ram = source.palette_ram;
    target.main_ram = source.main_ram;
    ASSERT_TRUE(load(target, blob, blob.size()));

    // The redraw must be compared with the blob before `render_frame` runs on the target, since
    // rendering may move the cursors.
    target.video->redraw_frame();
    EXPECT_EQ(save(target), blob) << "a redraw changes no saved field";
    source.video->render_frame();
    EXPECT_EQ(target.video->frame.data, source.video->frame.data);
    EXPECT_EQ(target.video->palette, source.video->palette);

    target.video->render_frame();
    EXPECT_EQ(save(target), save(source)) << "the next frame leaves both cursors alike";
}

}  // namespace
