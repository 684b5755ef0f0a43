// Sprite lines are decoded once and reused; these check that what is reused is always what the
// ROMs hold now, whatever the cache has had to drop.
#include <gtest/gtest.h>

#include <random>
#include <string>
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

}  // namespace
