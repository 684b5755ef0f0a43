// Sprite lines are decoded once and reused; these check that what is reused is always what the
// ROMs hold now, whatever the cache has had to drop, and that a sprite only partly in the picture
// decodes no more of itself than the picture shows.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/video/video_reference.h"
#include "tests/video/sprite_helpers.h"
#include "tests/video/video_rig.h"

using namespace video_test;

namespace {

constexpr int W = pgm_video::screen_width;
constexpr int H = pgm_video::screen_height;

const std::vector<uint16_t> backdrop(size_t{W} * H, pgm_video::backdrop_pen);
const std::vector<bool> no_bg(size_t{W} * H, false);

// Twelve sprites over four images, each image shown several times with its own zoom and flip.
struct busy_scene {
    video_rig rig;
    std::vector<sprite_image> images;
    std::vector<placed_sprite> list;

    busy_scene() {
        std::mt19937 rng(77);
        rig.transparent_tiles(2);
        for (uint32_t k = 0; k <= 16; ++k) rig.set_zoom_entry(k, static_cast<uint32_t>(rng() & rng()));
        for (int i = 0; i < 4; ++i) images.push_back(random_image(rng, 1 + rng() % 3, 8 + rng() % 40));
        std::vector<uint32_t> addresses;
        for (const auto& img : images) addresses.push_back(add_sprite_image(rig, img));
        for (uint32_t i = 0; i < 12; ++i) {
            const sprite_image& img = images[i % 4];
            sprite_entry e;
            e.mask_addr = addresses[i % 4];
            e.width_units = img.width_units;
            e.height = img.height;
            e.x = int(rng() % (W + 40)) - 20;
            e.y = int(rng() % (H + 40)) - 20;
            e.color = rng() % 32;
            e.flip = static_cast<uint8_t>(rng() % 4);
            e.grow_x = rng() % 2;
            e.grow_y = rng() % 2;
            e.zoom_field_x = rng() % 16;
            e.zoom_field_y = rng() % 16;
            list.push_back({e, &img});
            rig.write_sprite(i, e);
        }
        rig.start();
        rig.video->vblank();
    }
};

TEST(VideoSpriteCache, EvictionsAtAnyPointOfAFrameDrawTheSamePicture) {
    busy_scene scene;
    const std::vector<uint16_t> expected = reference_sprites(scene.rig, scene.list, backdrop, no_bg);
    pgm_video& video = *scene.rig.video;
    video.render_frame();
    expect_frame(scene.rig, expected, "cold cache");
    const uint32_t color_pos = video.color_pos;
    const uint8_t color_shift = video.color_shift;
    const uint32_t mask_pos = video.mask_pos;
    video.render_frame();
    expect_frame(scene.rig, expected, "warm cache");
    EXPECT_EQ(video.sprite_cache_evictions, 0u);
    // One byte holds no sprite, so every miss drops the cache; a budget of about two sprites drops
    // it part way through the frame.
    for (size_t budget : {size_t{1}, video.sprite_cache_bytes() / 3}) {
        video.set_sprite_cache_budget(budget);
        const uint64_t evictions = video.sprite_cache_evictions;
        for (int pass = 0; pass < 2; ++pass) {
            video.render_frame();
            expect_frame(scene.rig, expected, "budget " + std::to_string(budget));
            EXPECT_EQ(video.color_pos, color_pos);
            EXPECT_EQ(video.color_shift, color_shift);
            EXPECT_EQ(video.mask_pos, mask_pos);
        }
        EXPECT_GT(video.sprite_cache_evictions, evictions + 2) << budget;
    }
}

TEST(VideoSpriteCache, OneImageAtOneWidthZoomIsDecodedOnceWhateverItsFlipColourAndHeight) {
    std::mt19937 rng(21);
    video_rig rig;
    rig.transparent_tiles(2);
    for (uint32_t k = 0; k <= 16; ++k) rig.set_zoom_entry(k, static_cast<uint32_t>(rng() & rng()));
    const sprite_image img = random_image(rng, 2, 20);
    const uint32_t addr = add_sprite_image(rig, img);
    // Drawn from the last record: two with the second zoom between runs of the first, so with
    // room for one decoded sprite the cache is dropped twice in the frame.
    const struct {
        bool grow_x;
        uint32_t zoom_field_x;
    } zooms[] = {{true, 5}, {true, 5}, {true, 5}, {true, 5}, {false, 9}, {false, 9}, {true, 5}, {true, 5}};
    std::vector<placed_sprite> list;
    for (uint32_t i = 0; i < 8; ++i) {
        sprite_entry e;
        e.mask_addr = addr;
        e.width_units = img.width_units;
        e.height = img.height;
        e.x = int(rng() % (W + 40)) - 20;
        e.y = int(rng() % (H + 40)) - 20;
        e.color = rng() % 32;
        e.flip = static_cast<uint8_t>(i % 4);
        e.grow_x = zooms[i].grow_x;
        e.zoom_field_x = zooms[i].zoom_field_x;
        e.grow_y = rng() % 2;
        e.zoom_field_y = rng() % 16;
        list.push_back({e, &img});
        rig.write_sprite(i, e);
    }
    rig.end_sprites(8);
    rig.start();
    pgm_video& video = *rig.video;
    video.vblank();
    const std::vector<uint16_t> expected = reference_sprites(rig, list, backdrop, no_bg);
    video.render_frame();
    expect_frame(rig, expected, "room for both zooms");
    EXPECT_EQ(video.sprite_cache_hits, 6u);
    video.set_sprite_cache_budget(video.sprite_cache_bytes() - 1);
    const uint64_t hits = video.sprite_cache_hits;
    video.render_frame();
    expect_frame(rig, expected, "room for one zoom");
    EXPECT_EQ(video.sprite_cache_hits - hits, 5u);
    EXPECT_EQ(video.sprite_cache_evictions, 2u);
}

TEST(VideoSpriteCache, RomsLoadedAgainAreDrawnAndNotTheOldLines) {
    busy_scene scene;
    scene.rig.video->render_frame();
    // Same addresses, same sizes, new art: only the ROMs' contents differ.
    std::mt19937 rng(5);
    std::vector<sprite_image> fresh;
    for (const auto& img : scene.images) fresh.push_back(random_image(rng, img.width_units, img.height));
    video_rig& rig = scene.rig;
    rig.masks.clear();
    rig.colors.clear();
    for (const auto& img : fresh) add_sprite_image(rig, img);
    for (size_t i = 0; i < scene.list.size(); ++i) scene.list[i].image = &fresh[i % 4];
    rig.start();
    rig.video->vblank();
    rig.video->render_frame();
    expect_frame(rig, reference_sprites(rig, scene.list, backdrop, no_bg), "after the ROMs were loaded again");
}

TEST(VideoSpriteCache, SpriteRunningOffTheEndOfItsRomsReadsZeroes) {
    std::mt19937 rng(3);
    video_rig rig;
    rig.transparent_tiles(2);
    sprite_image img = random_image(rng, 2, 12);
    // The ROMs end after line 7: mask words beyond read 0 (opaque) and colours beyond read pen 0.
    // The kept lines' colours fill whole words, so no later colour is left in the last one.
    constexpr uint32_t kept = 7;
    uint32_t opaque = 0;
    for (uint32_t i = 0; i < kept * 32; ++i) opaque += img.pens[i] >= 0;
    for (uint32_t i = 0; opaque % 3 != 0; ++i)
        if (img.pens[i] < 0) img.pens[i] = 1, ++opaque;
    const uint32_t addr = add_sprite_image(rig, img);
    rig.masks.resize(addr + 2 + 2 * kept);
    rig.colors.resize(opaque / 3);
    for (size_t i = kept * 32; i < img.pens.size(); ++i) img.pens[i] = 0;
    sprite_entry e;
    e.mask_addr = addr;
    e.width_units = 2;
    e.height = 12;
    e.x = 50;
    e.y = 60;
    e.color = 9;
    sprite_entry flipped = e;
    flipped.x = 300;
    flipped.y = 100;
    flipped.color = 4;
    flipped.flip = 3;
    rig.write_sprite(0, e);
    rig.write_sprite(1, flipped);
    rig.end_sprites(2);
    rig.start();
    rig.video->vblank();
    const std::vector<placed_sprite> list = {{e, &img}, {flipped, &img}};
    const std::vector<uint16_t> expected = reference_sprites(rig, list, backdrop, no_bg);
    for (int pass = 0; pass < 2; ++pass) {
        rig.video->render_frame();
        expect_frame(rig, expected, pass ? "decoded again from the cache" : "first decode");
    }
    EXPECT_EQ(rig.video->sprite_cache_hits, 3u);
}

// One chip that keeps its cache from frame to frame, and one that starts every frame with an
// empty cache, over the same memories.
struct warm_and_cold {
    video_rig& rig;
    std::unique_ptr<pgm_video> other = std::make_unique<pgm_video>();

    explicit warm_and_cold(video_rig& r) : rig(r) {
        rig.start();
        std::swap(rig.video, other);
        rig.start();
    }

    // Draws the list the rig's main RAM holds with both chips and checks both pictures against
    // the reference and the cold chip's cursor against the warm one's.
    void show(const std::vector<placed_sprite>& list, const std::string& what) {
        const std::vector<uint16_t> expected = reference_sprites(rig, list, backdrop, no_bg);
        rig.video->vblank();
        rig.video->render_frame();
        expect_frame(rig, expected, what + ", warm");
        const pgm_video& warm = *rig.video;
        std::swap(rig.video, other);
        rig.video->vblank();
        rig.video->clear_sprite_cache();
        rig.video->render_frame();
        expect_frame(rig, expected, what + ", cold");
        EXPECT_EQ(rig.video->color_pos, warm.color_pos) << what;
        EXPECT_EQ(rig.video->color_shift, warm.color_shift) << what;
        EXPECT_EQ(rig.video->mask_pos, warm.mask_pos) << what;
        std::swap(rig.video, other);
    }
};

TEST(VideoSpriteCache, SpritesCutByEveryEdgeMatchTheReferenceColdAndAsTheyMoveInAndOut) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        std::mt19937 rng(seed);
        video_rig rig;
        rig.transparent_tiles(2);
        for (uint32_t k = 0; k <= 16; ++k) rig.set_zoom_entry(k, rng() % 4 == 0 ? 0 : static_cast<uint32_t>(rng()));
        std::vector<sprite_image> images;
        std::vector<uint32_t> addresses;
        for (int i = 0; i < 3; ++i) {
            images.push_back(random_image(rng, 1 + rng() % 3, 1 + rng() % 60));
            addresses.push_back(add_sprite_image(rig, images.back()));
        }
        warm_and_cold chips(rig);
        // Each sprite starts across one edge (or a corner) and moves a few lines a frame, so the
        // part shown grows or shrinks while its decoded lines stay cached.
        struct mover {
            placed_sprite sprite;
            int dx, dy;
        };
        std::vector<mover> movers;
        const uint32_t count = 1 + rng() % 4;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t image = rng() % 3;
            const sprite_image& img = images[image];
            sprite_entry e;
            e.mask_addr = addresses[image];
            e.width_units = img.width_units;
            e.height = img.height;
            const int span_x = int(16 * img.width_units);
            const int span_y = int(img.height);
            const uint32_t edge = rng() % 3;  // left or top, right or bottom, or inside on that axis
            e.x = edge == 0 ? -span_x + int(rng() % span_x) : edge == 1 ? W - int(rng() % span_x) : int(rng() % W);
            const uint32_t edge_y = rng() % 3;
            e.y = edge_y == 0 ? -span_y + int(rng() % span_y) : edge_y == 1 ? H - int(rng() % span_y) : int(rng() % H);
            e.color = rng() % 32;
            e.flip = static_cast<uint8_t>(rng() % 4);
            if (seed % 3) {
                e.grow_x = rng() % 2;
                e.grow_y = rng() % 2;
                e.zoom_field_x = rng() % 16;
                e.zoom_field_y = rng() % 16;
            }
            movers.push_back({{e, &img}, int(rng() % 17) - 8, int(rng() % 17) - 8});
        }
        for (int frame = 0; frame < 5; ++frame) {
            std::vector<placed_sprite> list;
            for (uint32_t i = 0; i < count; ++i) {
                sprite_entry& e = movers[i].sprite.entry;
                e.x = std::clamp(e.x + (frame ? movers[i].dx : 0), -1024, 1023);
                e.y = std::clamp(e.y + (frame ? movers[i].dy : 0), -512, 511);
                rig.write_sprite(i, e);
                list.push_back(movers[i].sprite);
            }
            rig.end_sprites(count);
            chips.show(list, "seed " + std::to_string(seed) + " frame " + std::to_string(frame));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(VideoSpriteCache, DataRunningOffTheEndOfTheRomsStaysInStepAsASpriteMovesAcrossTheEdges) {
    std::mt19937 rng(8);
    video_rig rig;
    rig.transparent_tiles(2);
    rig.set_zoom_entry(3, 0x00000A24);
    sprite_image img = random_image(rng, 3, 30);
    // The ROMs end after line 11, as in the test above: beyond, every pixel is opaque pen 0.
    constexpr uint32_t kept = 11;
    uint32_t opaque = 0;
    for (uint32_t i = 0; i < kept * 48; ++i) opaque += img.pens[i] >= 0;
    for (uint32_t i = 0; opaque % 3 != 0; ++i)
        if (img.pens[i] < 0) img.pens[i] = 1, ++opaque;
    const uint32_t addr = add_sprite_image(rig, img);
    rig.masks.resize(addr + 2 + 3 * kept);
    rig.colors.resize(opaque / 3);
    for (size_t i = kept * 48; i < img.pens.size(); ++i) img.pens[i] = 0;
    warm_and_cold chips(rig);
    const struct {
        int y;
        uint8_t flip;
        bool grow_y;
        uint32_t zoom_field_y;
    } frames[] = {
        {H - 3, 0, false, 0}, {H - 20, 0, false, 0}, {-25, 0, false, 0}, {-5, 0, false, 0},
        {-26, 2, false, 0},   {-10, 2, false, 0},    {H - 8, 2, false, 0}, {H - 5, 0, true, 16 - 3},
        {-40, 2, true, 16 - 3}, {H - 9, 1, false, 3}, {-12, 3, false, 3},
    };
    for (const auto& f : frames) {
        sprite_entry e;
        e.mask_addr = addr;
        e.width_units = 3;
        e.height = 30;
        e.x = 200;
        e.y = f.y;
        e.color = 6;
        e.flip = f.flip;
        e.grow_y = f.grow_y;
        e.zoom_field_y = f.zoom_field_y;
        rig.write_sprite(0, e);
        rig.end_sprites(1);
        chips.show({{e, &img}}, "y " + std::to_string(f.y) + " flip " + std::to_string(f.flip));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(VideoSpriteCache, ASpritePartlyInThePictureDecodesOnlyTheLinesItDraws) {
    std::mt19937 rng(12);
    video_rig rig;
    rig.transparent_tiles(2);
    rig.set_zoom_entry(3, 0x00000002);  // grow: line 1 doubled; shrink: line 1 dropped
    const sprite_image img = random_image(rng, 2, 40);
    const uint32_t addr = add_sprite_image(rig, img);
    rig.start();
    pgm_video& video = *rig.video;
    // Decoded: source lines drawn. Counted: lines passed without drawing, for the colour stream
    // (here only the line where drawing stops, or a dropped line).
    const struct {
        const char* name;
        int x, y;
        uint8_t flip;
        bool grow_y;
        uint32_t zoom_field_y;
        uint64_t decoded, counted;
    } cases[] = {
        {"top 4 lines at the bottom", 100, H - 4, 0, false, 0, 4, 1},
        {"flipped, bottom 4 lines at the top", 100, 3 - 39, 2, false, 0, 4, 1},
        {"a doubled line", 100, H - 4, 0, true, 16 - 3, 3, 1},
        {"a dropped line", 100, H - 4, 0, false, 3, 4, 2},
        {"wholly below", 100, H + 10, 0, false, 0, 0, 1},
        {"beside the picture", W + 5, H - 4, 0, false, 0, 0, 5},
    };
    for (const auto& c : cases) {
        sprite_entry e;
        e.mask_addr = addr;
        e.width_units = 2;
        e.height = 40;
        e.x = c.x;
        e.y = c.y;
        e.flip = c.flip;
        e.grow_y = c.grow_y;
        e.zoom_field_y = c.zoom_field_y;
        rig.write_sprite(0, e);
        rig.end_sprites(1);
        video.clear_sprite_cache();
        video.vblank();
        const uint64_t decoded = video.sprite_cache_lines_decoded;
        const uint64_t counted = video.sprite_cache_lines_counted;
        video.render_frame();
        expect_frame(rig, reference_sprites(rig, {{e, &img}}, backdrop, no_bg), c.name);
        EXPECT_EQ(video.sprite_cache_lines_decoded - decoded, c.decoded) << c.name;
        EXPECT_EQ(video.sprite_cache_lines_counted - counted, c.counted) << c.name;
    }
    // Moved two lines up from the first case's place: only the two lines newly shown are decoded,
    // and the line that was only counted is now drawn from its counted start.
    sprite_entry e;
    e.mask_addr = addr;
    e.width_units = 2;
    e.height = 40;
    e.x = 100;
    e.y = H - 4;
    rig.write_sprite(0, e);
    video.clear_sprite_cache();
    video.vblank();
    video.render_frame();
    e.y = H - 6;
    rig.write_sprite(0, e);
    video.vblank();
    const uint64_t decoded = video.sprite_cache_lines_decoded;
    const uint64_t counted = video.sprite_cache_lines_counted;
    video.render_frame();
    expect_frame(rig, reference_sprites(rig, {{e, &img}}, backdrop, no_bg), "moved up two lines");
    EXPECT_EQ(video.sprite_cache_lines_decoded - decoded, 2u);
    EXPECT_EQ(video.sprite_cache_lines_counted - counted, 1u);
    video.render_frame();
    EXPECT_EQ(video.sprite_cache_lines_decoded - decoded, 2u) << "nothing more to decode";
}

}  // namespace
