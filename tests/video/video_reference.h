// The pictures the layers and the sprite list should give, computed straight from the tile ROM,
// the scroll formulas and the sprites' pens, independently of the chip's tilemaps and sprite
// decoder. Shared by the video chip's tests and the board's test program.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/video/video_rig.h"

namespace video_test {

// Background pixel straight from the ROM: each row of a 32 x 32 tile is a little-endian bit
// stream of 5-bit pens.
inline int rom_bg_pen(const std::vector<uint8_t>& rom, uint32_t code, int px, int py) {
    int pen = 0;
    for (int j = 0; j < 5; ++j) {
        const size_t bit = size_t{code} * 5120 + size_t(py) * 160 + size_t(px) * 5 + size_t(j);
        pen |= ((rom[bit >> 3] >> (bit & 7)) & 1) << j;
    }
    return pen;
}

// Text pixel: two pixels per byte, the left one in the low nibble.
inline int rom_text_pen(const std::vector<uint8_t>& rom, uint32_t code, int px, int py) {
    const uint8_t byte = rom[size_t{code} * 32 + size_t(py) * 4 + size_t(px) / 2];
    return px % 2 == 0 ? byte & 0xF : byte >> 4;
}

// The picture the scroll formulas give, with no sprites.
inline std::vector<uint16_t> reference_frame(video_rig& rig) {
    const uint32_t bg_count = static_cast<uint32_t>(rig.tiles.size() / 640);
    const uint32_t text_count = static_cast<uint32_t>(rig.tiles.size() / 32);
    std::vector<uint16_t> out(size_t{pgm_video::screen_width} * pgm_video::screen_height);
    for (int y = 0; y < pgm_video::screen_height; ++y)
        for (int x = 0; x < pgm_video::screen_width; ++x) {
            int pen = 0x3FF;
            const int mx = (x + rig.regs[reg_bg_scroll_x] + rig.line_scroll()[y]) % 2048;
            const int my = (y + rig.regs[reg_bg_scroll_y]) % 512;
            const uint16_t* bg = rig.bg_word((my / 32) * 64 + mx / 32);
            const int bx = (bg[1] & 0x40) ? 31 - mx % 32 : mx % 32;
            const int by = (bg[1] & 0x80) ? 31 - my % 32 : my % 32;
            const int bg_pen = rom_bg_pen(rig.tiles, bg[0] % bg_count, bx, by);
            if (bg_pen != 31) pen = 1024 + 32 * ((bg[1] >> 1) & 31) + bg_pen;
            const int tx = (x + rig.regs[reg_text_scroll_x]) % 512;
            const int ty = (y + rig.regs[reg_text_scroll_y]) % 256;
            const uint16_t* text = rig.text_word((ty / 8) * 64 + tx / 8);
            const int cx = (text[1] & 0x40) ? 7 - tx % 8 : tx % 8;
            const int cy = (text[1] & 0x80) ? 7 - ty % 8 : ty % 8;
            const int text_pen = rom_text_pen(rig.tiles, text[0] % text_count, cx, cy);
            if (text_pen != 15) pen = 2048 + 16 * ((text[1] >> 1) & 31) + text_pen;
            out[size_t(y) * pgm_video::screen_width + x] = static_cast<uint16_t>(pen);
        }
    return out;
}

struct placed_sprite {
    sprite_entry entry;
    const sprite_image* image;
};

inline uint32_t zoom_of(const video_rig& rig, uint32_t field, bool grow) {
    const uint32_t k = grow ? 16 - field : field;
    if (k == 15) return 1;
    return uint32_t{rig.regs[reg_zoom_table + 2 * k]} << 16 | rig.regs[reg_zoom_table + 2 * k + 1];
}

// Destination offsets of each source column (or line): a set mask bit doubles it when growing
// and drops it when shrinking.
inline std::vector<std::vector<int>> zoom_offsets(uint32_t mask, bool grow, uint32_t count, int& size) {
    std::vector<std::vector<int>> out(count);
    int pos = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const bool bit = (mask >> (n % 32)) & 1;
        const int copies = !bit ? 1 : grow ? 2 : 0;
        for (int c = 0; c < copies; ++c) out[n].push_back(pos++);
    }
    size = pos - 1;
    return out;
}

// What the sprite list leaves in the pen and priority pictures inside `clip`, one pixel at a
// time: the list is drawn from its end; an opaque sprite pixel claims its picture pixel (priority
// bit 0) and shows there unless the pixel was claimed already or, for a `behind` sprite, holds an
// opaque background pixel (bit 1). Other priority bits stay as they were.
inline void reference_sprites_over(const video_rig& rig, const std::vector<placed_sprite>& list,
                                   const mv::rect_t& clip, std::vector<uint16_t>& pens,
                                   std::vector<uint8_t>& prio) {
    for (size_t i = list.size(); i-- > 0;) {
        const sprite_entry& e = list[i].entry;
        const sprite_image& img = *list[i].image;
        const uint32_t zx = zoom_of(rig, e.zoom_field_x, e.grow_x);
        const uint32_t zy = zoom_of(rig, e.zoom_field_y, e.grow_y);
        int xsize = 0;
        int ysize = 0;
        const auto cols = zoom_offsets(zx, e.grow_x, 16 * img.width_units, xsize);
        const auto rows = zoom_offsets(zy, e.grow_y, img.height, ysize);
        for (uint32_t r = 0; r < img.height; ++r)
            for (uint32_t c = 0; c < 16 * img.width_units; ++c) {
                const int pen = img.pen(c, r);
                if (pen < 0) continue;
                for (int dy : rows[r])
                    for (int dx : cols[c]) {
                        const int x = (e.flip & 1) ? e.x + xsize - dx : e.x + dx;
                        const int y = (e.flip & 2) ? e.y + ysize - dy : e.y + dy;
                        if (!clip.contains(x, y)) continue;
                        const size_t at = size_t(y) * pgm_video::screen_width + x;
                        const bool kept = (prio[at] & 1) || (e.behind && (prio[at] & 2));
                        prio[at] |= 1;
                        if (!kept) pens[at] = static_cast<uint16_t>(e.color << 5 | pen);
                    }
            }
    }
}

// The picture the sprite list gives over a background picture whose opaque pixels are marked.
inline std::vector<uint16_t> reference_sprites(const video_rig& rig, const std::vector<placed_sprite>& list,
                                        const std::vector<uint16_t>& background, const std::vector<bool>& bg_opaque) {
    std::vector<uint16_t> out = background;
    std::vector<uint8_t> prio(out.size());
    for (size_t at = 0; at < prio.size(); ++at) prio[at] = bg_opaque[at] ? 2 : 0;
    reference_sprites_over(rig, list, {0, pgm_video::screen_width - 1, 0, pgm_video::screen_height - 1}, out, prio);
    return out;
}

}  // namespace video_test
