// The sprite list and sprite drawing. Sprite graphics are compressed: the mask ROM holds one
// transparency bit per pixel and the colour ROM only the opaque pixels, three 5-bit colours per
// word. So every line, drawn or not, must consume its data to keep the colour stream in step.
#include "video/pgm_video.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

// Words of one sprite-list entry, and the zoom table in the video registers.
constexpr uint32_t entry_words = 5;
constexpr uint32_t zoom_table_word = 0x1000 / 2;

// Priority bits: a sprite already owns the pixel; an opaque background pixel is there.
constexpr uint8_t prio_sprite = 1;
constexpr uint8_t prio_background = 2;

uint32_t zoom_mask(const uint16_t* video_regs, uint32_t field, bool grow) {
    const uint32_t k = grow ? 16 - field : field;
    if (k == 15) return 1;
    return static_cast<uint32_t>(video_regs[zoom_table_word + 2 * k]) << 16 | video_regs[zoom_table_word + 2 * k + 1];
}

// Destination pixels that one source column or line becomes.
int32_t zoomed_count(bool grow, bool bit) {
    if (!bit) return 1;
    return grow ? 2 : 0;
}

int32_t zoomed_size(uint32_t mask, bool grow, uint32_t source_count) {
    int32_t size = 0;
    for (uint32_t n = 0; n < source_count; ++n) size += zoomed_count(grow, (mask >> (n & 31)) & 1);
    return size - 1;
}

}  // namespace

uint16_t pgm_video::mask_word(uint32_t address) const {
    const uint32_t index = address & (mask_span - 1);
    return index < mask_words ? sprite_masks[index] : 0;
}

uint16_t pgm_video::color_word(uint32_t address) const {
    const uint32_t index = address & (color_span - 1);
    return index < color_words ? sprite_colors[index] : 0;
}

void pgm_video::build_sprite_list() {
    sprite_count = 0;
    if (!main_ram || !video_regs) return;
    for (uint32_t i = 0; sprite_count < max_sprites; ++i) {
        const uint16_t* w = main_ram + entry_words * i;
        if (w[4] == 0) break;
        pgm_sprite& s = sprites[sprite_count];
        s.pos_x = (w[0] & 0x3FF) - (w[0] & 0x400);
        s.pos_y = (w[1] & 0x1FF) - (w[1] & 0x200);
        s.flip = static_cast<uint8_t>((w[2] >> 13) & 3);
        s.behind = static_cast<uint8_t>((w[2] >> 7) & 1);
        s.color = (w[2] >> 8) & 0x1F;
        s.mask_addr = static_cast<uint32_t>(w[2] & 0x7F) << 16 | w[3];
        s.width_units = (w[4] >> 9) & 0x3F;
        s.height_lines = w[4] & 0x1FF;
        s.grow_x = static_cast<uint8_t>(w[0] >> 15);
        s.grow_y = static_cast<uint8_t>(w[1] >> 15);
        s.zoom_x = zoom_mask(video_regs, (w[0] >> 11) & 0xF, s.grow_x);
        s.zoom_y = zoom_mask(video_regs, (w[1] >> 11) & 0xF, s.grow_y);
        ++sprite_count;
    }
}

void pgm_video::render_sprites(mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip_in,
                               mv::bitmap_t<uint8_t>& prio) {
    const mv::rect_t clip = clip_in.intersect(dest.bounds()).intersect(prio.bounds());
    if (clip.empty()) return;
    // Drawn from the last record to the first: the first to reach a pixel keeps it, so records
    // earlier in the list end up on top.
    for (uint32_t i = sprite_count; i-- > 0;) {
        const pgm_sprite& s = sprites[i];
        if (s.width_units > 63) continue;  // never built or loaded; the column table holds 63 units
        mask_pos = s.mask_addr;
        if (s.zoom_x | s.zoom_y)
            draw_sprite_zoomed(s, dest, clip, prio);
        else
            draw_sprite_plain(s, dest, clip, prio);
    }
}

void pgm_video::start_colors() {
    color_pos = (static_cast<uint32_t>(mask_word(mask_pos + 1)) << 16 | mask_word(mask_pos)) >> 2;
    color_shift = 0;
    mask_pos += 2;
}

void pgm_video::skip_zoomed_line(uint32_t width_units) {
    uint32_t colors = 0;
    for (uint32_t g = 0; g < width_units; ++g)
        colors += static_cast<uint32_t>(std::popcount(static_cast<uint16_t>(~mask_word(mask_pos + g))));
    mask_pos += width_units;
    // Three colours per word: advance the cursor as if each had been taken.
    const uint32_t slots = color_shift / 5 + colors;
    color_pos += slots / 3;
    color_shift = static_cast<uint8_t>(slots % 3 * 5);
}

void pgm_video::prepare_columns(const pgm_sprite& s, uint32_t zoom_x, int32_t xsize) {
    const bool grow_x = s.grow_x;
    const bool flip_x = s.flip & 1;
    const uint32_t columns = 16 * s.width_units;
    column_min = INT32_MAX;
    column_max = INT32_MIN;
    int32_t q = 0;
    for (uint32_t k = 0; k < columns; ++k) {
        const int32_t count = zoomed_count(grow_x, (zoom_x >> (k & 31)) & 1);
        // Flipped, the copies of column k sit at x + xsize - q and to its left.
        column_left[k] = static_cast<int16_t>(flip_x ? s.pos_x + xsize - q - (count - 1) : s.pos_x + q);
        column_copies[k] = static_cast<uint8_t>(count);
        if (count) {
            column_min = std::min<int32_t>(column_min, column_left[k]);
            column_max = std::max<int32_t>(column_max, column_left[k] + count - 1);
        }
        q += count;
    }
}

void pgm_video::draw_sprite_plain(const pgm_sprite& s, mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip,
                                  mv::bitmap_t<uint8_t>& prio) {
    start_colors();
    const int32_t h = static_cast<int32_t>(s.height_lines);
    if (h < 1) return;
    const bool flip_y = s.flip & 2;
    // Unzoomed columns are the zoomed ones with no mask bit set; a flip mirrors them around the
    // sprite's own box of 16 w pixels.
    prepare_columns(s, 0, 16 * static_cast<int32_t>(s.width_units) - 1);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t line = flip_y ? s.pos_y + h - 1 - r : s.pos_y + r;
        if (line < clip.min_y || line > clip.max_y) {
            skip_zoomed_line(s.width_units);
            if (flip_y ? line < clip.min_y : line > clip.max_y) return;
            continue;
        }
        draw_zoomed_line(s, line, dest, clip, prio);
    }
}

void pgm_video::draw_sprite_zoomed(const pgm_sprite& s, mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip,
                                   mv::bitmap_t<uint8_t>& prio) {
    start_colors();
    const uint32_t h = s.height_lines;
    const bool grow_y = s.grow_y;
    const bool flip_y = s.flip & 2;
    const int32_t ysize = zoomed_size(s.zoom_y, grow_y, h);
    const int32_t xsize = zoomed_size(s.zoom_x, s.grow_x, 16 * s.width_units);
    if (h == 0) return;
    prepare_columns(s, s.zoom_x, xsize);
    const auto outside = [&](int32_t t) { return t < clip.min_y || t > clip.max_y; };
    const auto past = [&](int32_t t) { return flip_y ? t < clip.min_y : t > clip.max_y; };
    int32_t d = 0;
    for (uint32_t n = 0; n < h; ++n) {
        const int32_t t = flip_y ? s.pos_y + ysize - d : s.pos_y + d;
        const bool bit = (s.zoom_y >> (n & 31)) & 1;
        if (grow_y && bit) {
            // A doubled line: the first copy is drawn with the cursor put back, so the data is
            // consumed once, by the second.
            if (!outside(t)) {
                const uint32_t saved_color_pos = color_pos;
                const uint8_t saved_color_shift = color_shift;
                const uint32_t saved_mask_pos = mask_pos;
                draw_zoomed_line(s, t, dest, clip, prio);
                color_pos = saved_color_pos;
                color_shift = saved_color_shift;
                mask_pos = saved_mask_pos;
            }
            const int32_t t2 = flip_y ? t - 1 : t + 1;
            if (outside(t2)) {
                skip_zoomed_line(s.width_units);
                if (past(t2)) return;
            } else {
                draw_zoomed_line(s, t2, dest, clip, prio);
            }
            d += 2;
        } else if (grow_y || !bit) {
            if (outside(t)) {
                skip_zoomed_line(s.width_units);
                if (past(t)) return;
            } else {
                draw_zoomed_line(s, t, dest, clip, prio);
            }
            d += 1;
        } else {
            skip_zoomed_line(s.width_units);
        }
    }
}

// One source line at destination line `line`, through the column table of prepare_columns. Only
// opaque pixels take a colour; a dropped column still takes its colour and draws nothing.
void pgm_video::draw_zoomed_line(const pgm_sprite& s, int32_t line, mv::bitmap_t<uint16_t>& dest,
                                 const mv::rect_t& clip, mv::bitmap_t<uint8_t>& prio) {
    // A line with no column inside the picture only needs its data consumed; most sprites lie
    // wholly inside horizontally and skip the per-pixel clip test.
    if (column_max < clip.min_x || column_min > clip.max_x)
        skip_zoomed_line(s.width_units);
    else if (column_min >= clip.min_x && column_max <= clip.max_x)
        draw_line_columns<false>(s, line, dest, clip, prio);
    else
        draw_line_columns<true>(s, line, dest, clip, prio);
}

template <bool clipped>
void pgm_video::draw_line_columns(const pgm_sprite& s, int32_t line, mv::bitmap_t<uint16_t>& dest,
                                  const mv::rect_t& clip, mv::bitmap_t<uint8_t>& prio) {
    // Locals and restrict pointers: the byte stores into the priority row could otherwise alias
    // every field read in the loop.
    uint16_t* __restrict pens = dest.row(line);
    uint8_t* __restrict prio_row = prio.row(line);
    const int16_t* __restrict lefts = column_left.data();
    const uint8_t* __restrict copies = column_copies.data();
    const int32_t min_x = clip.min_x;
    const int32_t max_x = clip.max_x;
    const uint8_t blocked = s.behind ? (prio_sprite | prio_background) : prio_sprite;
    const uint16_t pen_base = static_cast<uint16_t>(s.color << 5);
    const uint32_t groups = s.width_units;
    const uint32_t first_mask = mask_pos;
    uint32_t pos = color_pos;
    uint32_t shift = color_shift;
    uint16_t word = color_word(pos);
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t opaque = static_cast<uint16_t>(~mask_word(first_mask + g));
        while (opaque) {
            const uint32_t k = 16 * g + static_cast<uint32_t>(std::countr_zero(opaque));
            opaque &= opaque - 1;
            const uint16_t pen = static_cast<uint16_t>(pen_base | ((word >> shift) & 0x1F));
            shift += 5;
            if (shift == 15) {
                shift = 0;
                word = color_word(++pos);
            }
            const int32_t left = lefts[k];
            const int32_t end = left + copies[k];
            for (int32_t x = left; x < end; ++x) {
                if (clipped && (x < min_x || x > max_x)) continue;
                const uint8_t p = prio_row[x];
                pens[x] = (p & blocked) ? pens[x] : pen;
                prio_row[x] = static_cast<uint8_t>(p | prio_sprite);
            }
        }
    }
    mask_pos += s.width_units;
    color_pos = pos;
    color_shift = static_cast<uint8_t>(shift);
}
