// The scenes the video chip's benchmarks draw: both tilemaps scrolled, a different line scroll on
// every screen line, tiles rewritten every frame, and zoomed sprites of one size in random places
// (or none), or the largest sprites hanging off the bottom of the picture, never the same twice.
// Shared by the frame-composition benchmark and the frame-by-frame picture comparison, so that
// both draw the same frames.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "video/pgm_video.h"

namespace video_bench {

struct scene {
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> colors;
    std::vector<uint16_t> masks;
    std::vector<uint16_t> main_ram = std::vector<uint16_t>(0x10000, 0);
    std::vector<uint16_t> video_ram = std::vector<uint16_t>(0x4000, 0);
    std::vector<uint16_t> regs = std::vector<uint16_t>(0x8000, 0);
    std::vector<uint16_t> palette_ram = std::vector<uint16_t>(pgm_video::palette_entries, 0);
    pgm_video video;
    std::mt19937 rng{2024};
    // Sprites whose data moves to a new address every frame, so none is ever drawn from the cache.
    uint32_t moving_sprites = 0;

    scene(uint32_t sprite_count, uint32_t sprite_units, uint32_t sprite_lines) {
        tiles.resize(4u << 20);
        for (size_t i = 0; i < tiles.size(); ++i)
            tiles[i] = (i / 640) % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
        colors.resize(1u << 20);
        masks.resize(1u << 20);
        for (auto& w : colors) w = static_cast<uint16_t>(rng());
        for (auto& w : masks) w = static_cast<uint16_t>(rng() & rng());  // about a quarter transparent
        for (uint32_t w = 0; w < 0x800; ++w) video_ram[w] = static_cast<uint16_t>(rng());
        for (uint32_t m = 0; m < 64 * 32; ++m) {
            // Mostly transparent text, as a game's text layer is.
            video_ram[0x2000 + 2 * m] = static_cast<uint16_t>(rng() % 4 == 0 ? rng() : 0);
            video_ram[0x2000 + 2 * m + 1] = static_cast<uint16_t>(rng());
        }
        for (auto& p : palette_ram) p = static_cast<uint16_t>(rng());
        for (uint32_t k = 0; k <= 16; ++k) {
            regs[0x800 + 2 * k] = static_cast<uint16_t>(rng() & rng());
            regs[0x801 + 2 * k] = static_cast<uint16_t>(rng() & rng());
        }
        for (uint32_t i = 0; i < sprite_count; ++i) {
            uint16_t* w = &main_ram[5 * i];
            const bool grow = rng() % 2;
            w[0] = static_cast<uint16_t>((grow ? 0x8000 : 0) | (1 + rng() % 14) << 11 | (((rng() % 480) - 16) & 0x7FF));
            w[1] = static_cast<uint16_t>((grow ? 0x8000 : 0) | (1 + rng() % 14) << 11 | (((rng() % 240) - 16) & 0x3FF));
            const uint32_t addr = rng() % 0xF0000;
            w[2] = static_cast<uint16_t>((rng() % 4) << 13 | (rng() % 32) << 8 | (rng() % 4 == 0 ? 0x80 : 0) |
                                         (addr >> 16));
            w[3] = static_cast<uint16_t>(addr);
            w[4] = static_cast<uint16_t>(sprite_units << 9 | sprite_lines);
        }
        video.start(tiles.data(), static_cast<uint32_t>(tiles.size()), colors.data(), 0x1000000,
                    static_cast<uint32_t>(colors.size()), masks.data(), 0x800000, static_cast<uint32_t>(masks.size()),
                    main_ram.data(), video_ram.data(), regs.data(), palette_ram.data());
        video.vblank();
    }

    // The largest sprites the list allows, unzoomed, with only their top 4 lines in the picture,
    // across the whole width: a game scrolling tall sprites in from the bottom.
    static constexpr uint32_t tall_units = 63;
    static constexpr uint32_t tall_lines = 511;
    static constexpr int32_t tall_top = pgm_video::screen_height - 4;
    explicit scene(uint32_t tall_sprites) : scene(0, 0, 0) {
        regs[0x800] = regs[0x801] = 0;  // zoom table entry 0: plain
        for (uint32_t i = 0; i < tall_sprites; ++i) {
            uint16_t* w = &main_ram[5 * i];
            const int32_t x = static_cast<int32_t>(rng() % 560) - 544;
            w[0] = static_cast<uint16_t>(x & 0x7FF);
            w[1] = static_cast<uint16_t>(tall_top & 0x3FF);
            w[2] = static_cast<uint16_t>((rng() % 32) << 8);
            w[3] = 0;
            w[4] = static_cast<uint16_t>(tall_units << 9 | tall_lines);
        }
        moving_sprites = tall_sprites;
        move_sprites();
        video.vblank();
    }

    void move_sprites() {
        for (uint32_t i = 0; i < moving_sprites; ++i) {
            uint16_t* w = &main_ram[5 * i];
            const uint32_t addr = rng() % 0xF0000;
            w[2] = static_cast<uint16_t>((w[2] & 0xFF80) | addr >> 16);
            w[3] = static_cast<uint16_t>(addr);
        }
    }

    // What a game does between two frames: scroll, line scroll, a few tile writes.
    void step(uint32_t frame) {
        regs[0x1800] = static_cast<uint16_t>(frame * 3);
        regs[0x1000] = static_cast<uint16_t>(frame);
        regs[0x3000] = static_cast<uint16_t>(frame * 2);
        regs[0x2800] = static_cast<uint16_t>(frame / 2);
        for (int y = 0; y < 224; ++y) video_ram[0x3800 + y] = static_cast<uint16_t>((y * 7 + frame) % 64);
        for (int n = 0; n < 8; ++n) {
            const uint32_t m = rng() % 1024;
            video_ram[2 * m] = static_cast<uint16_t>(rng());
            video.bg_tilemap->mark_dirty(m);
        }
        for (int n = 0; n < 64; ++n) {
            const uint32_t m = rng() % 2048;
            video_ram[0x2000 + 2 * m] = static_cast<uint16_t>(rng());
            video.text_tilemap->mark_dirty(m);
        }
        move_sprites();
    }
};

}  // namespace video_bench
