// A video chip wired to memories and ROM regions built by the test, the way the board wires it.
// Every vector is sized exactly, so a read past a region shows up under AddressSanitizer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "video/pgm_video.h"

namespace video_test {

inline constexpr uint32_t bg_element_bytes = 640;
inline constexpr uint32_t text_element_bytes = 32;

// Register words (byte offset / 2).
inline constexpr uint32_t reg_bg_scroll_y = 0x1000;
inline constexpr uint32_t reg_bg_scroll_x = 0x1800;
inline constexpr uint32_t reg_text_scroll_y = 0x2800;
inline constexpr uint32_t reg_text_scroll_x = 0x3000;
inline constexpr uint32_t reg_zoom_table = 0x800;

struct sprite_entry {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width_units = 1;
    uint32_t height = 1;
    uint32_t color = 0;
    uint32_t mask_addr = 0;
    uint8_t flip = 0;
    bool behind = false;
    bool grow_x = false;
    bool grow_y = false;
    uint32_t zoom_field_x = 0;
    uint32_t zoom_field_y = 0;
};

struct video_rig {
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> colors;
    std::vector<uint16_t> masks;
    std::vector<uint16_t> main_ram = std::vector<uint16_t>(0x10000, 0);
    std::vector<uint16_t> video_ram = std::vector<uint16_t>(0x4000, 0);
    std::vector<uint16_t> regs = std::vector<uint16_t>(0x8000, 0);
    std::vector<uint16_t> palette_ram = std::vector<uint16_t>(pgm_video::palette_entries, 0);
    std::unique_ptr<pgm_video> video = std::make_unique<pgm_video>();

    // Tile ROM of fully transparent elements (pen 31 for the background, 15 for text).
    void transparent_tiles(uint32_t bg_elements) { tiles.assign(bg_elements * bg_element_bytes, 0xFF); }

    void start(uint32_t color_span = 0x1000000, uint32_t mask_span = 0x800000) {
        video->start(tiles.data(), static_cast<uint32_t>(tiles.size()), colors.data(), color_span,
                     static_cast<uint32_t>(colors.size()), masks.data(), mask_span,
                     static_cast<uint32_t>(masks.size()), main_ram.data(), video_ram.data(), regs.data(),
                     palette_ram.data());
    }

    uint16_t* bg_word(uint32_t m) { return &video_ram[2 * m]; }
    uint16_t* text_word(uint32_t m) { return &video_ram[0x2000 + 2 * m]; }
    uint16_t* line_scroll() { return &video_ram[0x3800]; }
    void set_bg_tile(uint32_t m, uint16_t code, uint16_t attributes) {
        bg_word(m)[0] = code;
        bg_word(m)[1] = attributes;
        if (video->bg_tilemap) video->bg_tilemap->mark_dirty(m);
    }
    void set_text_tile(uint32_t m, uint16_t code, uint16_t attributes) {
        text_word(m)[0] = code;
        text_word(m)[1] = attributes;
        if (video->text_tilemap) video->text_tilemap->mark_dirty(m);
    }
    void fill_text(uint16_t code) {
        for (uint32_t m = 0; m < 64 * 32; ++m) set_text_tile(m, code, 0);
    }

    void set_zoom_entry(uint32_t k, uint32_t mask) {
        regs[reg_zoom_table + 2 * k] = static_cast<uint16_t>(mask >> 16);
        regs[reg_zoom_table + 2 * k + 1] = static_cast<uint16_t>(mask);
    }

    void write_sprite(uint32_t index, const sprite_entry& s) {
        uint16_t* w = &main_ram[5 * index];
        w[0] = static_cast<uint16_t>((s.grow_x ? 0x8000 : 0) | (s.zoom_field_x & 0xF) << 11 | (s.x & 0x7FF));
        w[1] = static_cast<uint16_t>((s.grow_y ? 0x8000 : 0) | (s.zoom_field_y & 0xF) << 11 | (s.y & 0x3FF));
        w[2] = static_cast<uint16_t>((s.flip & 3) << 13 | (s.color & 0x1F) << 8 | (s.behind ? 0x80 : 0) |
                                     ((s.mask_addr >> 16) & 0x7F));
        w[3] = static_cast<uint16_t>(s.mask_addr);
        w[4] = static_cast<uint16_t>((s.width_units & 0x3F) << 9 | (s.height & 0x1FF));
    }
    void end_sprites(uint32_t index) { main_ram[5 * index + 4] = 0; }
};

// The sprite data for a grid of pens (-1 transparent): two colour-start words, then for every line
// one mask word per 16 pixels (bit 0 first, 1 = transparent), and the opaque pixels' colours packed
// three to a word. Bit 15 of colour words and the start's low two bits carry noise the chip ignores.
struct sprite_image {
    uint32_t width_units = 0;
    uint32_t height = 0;
    std::vector<int> pens;  // height x 16 width_units
    int pen(uint32_t col, uint32_t row) const { return pens[row * 16 * width_units + col]; }
};

// Appends the image's data to the rig's ROMs; returns its mask address.
inline uint32_t add_sprite_image(video_rig& rig, const sprite_image& image) {
    const uint32_t mask_addr = static_cast<uint32_t>(rig.masks.size());
    const uint32_t color_start = static_cast<uint32_t>(rig.colors.size());
    const uint32_t start_value = color_start << 2 | 3;
    rig.masks.push_back(static_cast<uint16_t>(start_value));
    rig.masks.push_back(static_cast<uint16_t>(start_value >> 16));
    uint32_t slot = 0;
    for (uint32_t row = 0; row < image.height; ++row)
        for (uint32_t g = 0; g < image.width_units; ++g) {
            uint16_t mask = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                const int p = image.pen(16 * g + i, row);
                if (p < 0) {
                    mask = static_cast<uint16_t>(mask | 1u << i);
                    continue;
                }
                if (slot == 0) rig.colors.push_back(0x8000);
                rig.colors.back() = static_cast<uint16_t>(rig.colors.back() | (p & 0x1F) << (5 * slot));
                slot = (slot + 1) % 3;
            }
            rig.masks.push_back(mask);
        }
    return mask_addr;
}

}  // namespace video_test
