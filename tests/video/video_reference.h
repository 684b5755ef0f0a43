// The picture the background and text layers should give, computed straight from the tile ROM
// and the scroll formulas, independently of the chip's tilemaps. Shared by the video chip's
// tests and the board's test program.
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

}  // namespace video_test
