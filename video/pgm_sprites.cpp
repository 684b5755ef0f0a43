// The sprite list and sprite drawing. Sprite graphics are compressed: the mask ROM holds one
// transparency bit per pixel and the colour ROM only the opaque pixels, three 5-bit colours per
// word. So every line, drawn or not, must consume its data to keep the colour stream in step.
#include "video/pgm_video.h"
#include "video/sprite_blend.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

// Words of one sprite-list entry, and the zoom table in the video registers.
constexpr uint32_t entry_words = 5;
constexpr uint32_t zoom_table_word = 0x1000 / 2;

using sprite_blend::prio_background;
using sprite_blend::prio_sprite;
using sprite_blend::transparent_pen;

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

// Destination size - 1 of `source_count` columns or lines; the zoom mask repeats every 32.
int32_t zoomed_size(uint32_t mask, bool grow, uint32_t source_count) {
    const uint32_t partial = source_count % 32 ? mask & ((1u << (source_count % 32)) - 1) : 0;
    const int32_t zoomed =
        std::popcount(mask) * static_cast<int32_t>(source_count / 32) + std::popcount(partial);
    return static_cast<int32_t>(source_count) + (grow ? zoomed : -zoomed) - 1;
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
    // Never built or loaded; the column table holds 63 units.
    const auto drawable = [](const pgm_sprite& s) { return s.width_units <= 63; };
    // Each sprite starts the cursor afresh from its own data, so only the last one drawn leaves
    // the cursor that outlives the frame.
    uint32_t last_drawn = 0;
    while (last_drawn < sprite_count && !drawable(sprites[last_drawn])) ++last_drawn;
    // Drawn from the last record to the first: the first to reach a pixel keeps it, so records
    // earlier in the list end up on top.
    for (uint32_t i = sprite_count; i-- > 0;) {
        const pgm_sprite& s = sprites[i];
        if (!drawable(s)) continue;
        draw_sprite_cached(s, dest, clip, prio, i == last_drawn);
    }
}

namespace {

size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Arena layout of one decoded sprite: cursor positions and shifts at every line and after the
// last, a flag per line whose pens are there, and the pens as drawn and mirrored.
struct sprite_layout {
    size_t shifts;
    size_t ready;
    size_t pens;
    size_t bytes;
};

sprite_layout layout_of(uint32_t columns, uint32_t height_lines) {
    sprite_layout l{};
    l.shifts = 4 * (size_t{height_lines} + 1);
    l.ready = l.shifts + align4(size_t{height_lines} + 1);
    l.pens = l.ready + align4(size_t{height_lines});
    l.bytes = l.pens + align4(2 * size_t{columns} * height_lines);
    return l;
}

}  // namespace

void pgm_video::set_sprite_cache_budget(size_t bytes) {
    // Arena offsets are 32-bit.
    cache_budget = std::min<size_t>(bytes, size_t{1} << 31);
    clear_sprite_cache();
    if (cache_arena.size() > cache_budget) {
        cache_arena.resize(cache_budget);
        cache_arena.shrink_to_fit();
    }
}

void pgm_video::clear_sprite_cache() {
    for (cache_slot& slot : cache_table) slot.key = cache_key{};
    cache_used = 0;
    cache_entries = 0;
}

// Finds the sprite's entry, or makes room for a new one holding only the cursor at its first line:
// lines are decoded as drawing reaches them, so the whole sprite's room is set aside at once.
pgm_video::decoded_sprite& pgm_video::decoded(const pgm_sprite& s) {
    ++sprite_cache_lookups;
    if (cache_table.empty()) cache_table.resize(cache_slots);
    const uint64_t sprite =
        uint64_t{1} << 63 | uint64_t{s.mask_addr} << 15 | uint64_t{s.width_units} << 9 | s.height_lines;
    const cache_key key{sprite, uint64_t{s.grow_x} << 32 | s.zoom_x};
    const uint64_t mixed = (key.sprite ^ key.zoom * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
    const uint32_t home = static_cast<uint32_t>(mixed >> (64 - 13));
    uint32_t at = home;
    for (; cache_table[at].key.sprite != 0; at = (at + 1) & (cache_slots - 1)) {
        if (cache_table[at].key == key) {
            ++sprite_cache_hits;
            return cache_table[at].entry;
        }
    }
    const uint32_t h = s.height_lines;
    const uint32_t columns = static_cast<uint32_t>(zoomed_size(s.zoom_x, s.grow_x, 16 * s.width_units) + 1);
    const sprite_layout layout = layout_of(columns, h);
    // Half full keeps the probe chains short.
    if ((cache_used > 0 && cache_used + layout.bytes > cache_budget) || cache_entries >= cache_slots / 2) {
        clear_sprite_cache();
        ++sprite_cache_evictions;
        at = home;
    }
    if (cache_used + layout.bytes > cache_arena.size())
        cache_arena.resize(std::max(cache_used + layout.bytes, std::min(cache_budget, 2 * cache_arena.size())));
    cache_table[at].key = key;
    ++cache_entries;
    decoded_sprite& e = cache_table[at].entry;
    e.cursors = static_cast<uint32_t>(cache_used);
    e.shifts = static_cast<uint32_t>(cache_used + layout.shifts);
    e.ready = static_cast<uint32_t>(cache_used + layout.ready);
    e.pens = static_cast<uint32_t>(cache_used + layout.pens);
    e.columns = columns;
    e.known_cursors = 0;
    e.lines_ready = 0;
    cache_used += layout.bytes;
    uint8_t* base = cache_arena.data();
    const uint32_t color_start =
        (static_cast<uint32_t>(mask_word(s.mask_addr + 1)) << 16 | mask_word(s.mask_addr)) >> 2;
    std::memcpy(base + e.cursors, &color_start, 4);
    base[e.shifts] = 0;
    std::memset(base + e.ready, 0, h);
    return e;
}

// Moves the known cursors on to line `line` by counting the opaque pixels of the lines between:
// a line that is not drawn needs no pens, only how many colours it takes.
void pgm_video::count_lines(const pgm_sprite& s, decoded_sprite& e, uint32_t line) {
    if (e.known_cursors >= line) return;
    uint8_t* base = cache_arena.data();
    const uint32_t units = s.width_units;
    uint32_t r = e.known_cursors;
    uint32_t pos;
    std::memcpy(&pos, base + e.cursors + 4 * size_t{r}, 4);
    uint32_t slot = base[e.shifts + r] / 5;
    for (uint32_t mask = s.mask_addr + 2 + r * units; r < line; ++r, mask += units) {
        uint32_t opaque = 16 * units;
        for (uint32_t g = 0; g < units; ++g) opaque -= static_cast<uint32_t>(std::popcount(mask_word(mask + g)));
        slot += opaque;
        pos += slot / 3;
        slot %= 3;
        std::memcpy(base + e.cursors + 4 * (size_t{r} + 1), &pos, 4);
        base[e.shifts + r + 1] = static_cast<uint8_t>(5 * slot);
    }
    sprite_cache_lines_counted += line - e.known_cursors;
    e.known_cursors = line;
}

// Destination column -> source column at the sprite's horizontal zoom, leftmost column first.
void pgm_video::map_columns(const pgm_sprite& s) {
    uint32_t q = 0;
    for (uint32_t k = 0; k < 16 * s.width_units; ++k) {
        const int32_t count = zoomed_count(s.grow_x, (s.zoom_x >> (k & 31)) & 1);
        for (int32_t c = 0; c < count; ++c) column_source[q++] = static_cast<uint16_t>(k);
    }
}

// Runs the colour stream through one line from the cursor at its start: a line's pens depend only
// on where the sprite starts and its size, never on zoom, flip or clip. The horizontal zoom only
// repeats or drops a line's columns, so the line is stored zoomed, in both directions, by the
// column map of `map_columns`.
void pgm_video::decode_line(const pgm_sprite& s, decoded_sprite& e, uint32_t r) {
    count_lines(s, e, r);
    uint8_t* base = cache_arena.data();
    const uint32_t units = s.width_units;
    uint32_t pos;
    std::memcpy(&pos, base + e.cursors + 4 * size_t{r}, 4);
    uint32_t shift = base[e.shifts + r];
    const uint32_t mask = s.mask_addr + 2 + r * units;
    uint16_t word = color_word(pos);
    for (uint32_t g = 0; g < units; ++g) {
        const uint32_t bits = mask_word(mask + g);
        for (uint32_t i = 0; i < 16; ++i) {
            if ((bits >> i) & 1) {
                source_line[16 * g + i] = transparent_pen;
                continue;
            }
            source_line[16 * g + i] = static_cast<uint8_t>((word >> shift) & 0x1F);
            shift += 5;
            if (shift == 15) {
                shift = 0;
                word = color_word(++pos);
            }
        }
    }
    if (e.known_cursors == r) {
        std::memcpy(base + e.cursors + 4 * (size_t{r} + 1), &pos, 4);
        base[e.shifts + r + 1] = static_cast<uint8_t>(shift);
        e.known_cursors = r + 1;
    }
    const uint32_t columns = e.columns;
    uint8_t* line = base + e.pens + size_t{r} * columns;
    uint8_t* mirror = base + e.pens + (size_t{s.height_lines} + r) * columns;
    for (uint32_t j = 0; j < columns; ++j) {
        const uint8_t pen = source_line[column_source[j]];
        line[j] = pen;
        mirror[columns - 1 - j] = pen;
    }
    base[e.ready + r] = 1;
    ++e.lines_ready;
    ++sprite_cache_lines_decoded;
}

namespace {

// How a sprite's source lines fall on the picture, counted in destination lines u from 0 in the
// direction the sprite is drawn: line u is picture row origin + step * u, inside the clip from
// u_first to u_last and past it after u_last.
struct line_walk {
    uint32_t height;
    uint32_t zoom;
    bool grow;
    int32_t origin;
    int32_t step;
    int32_t u_first;
    int32_t u_last;
};

// The rows inside the clip, in drawing order, as {source line, picture row}; returns how many
// source lines the drawing cursor passes: drawing stops at the first line past the clip.
uint32_t walk_lines(const line_walk w, sprite_blend::row* rows, uint32_t& count) {
    const uint32_t lines = w.height >= 32 ? ~0u : (1u << w.height) - 1;
    if ((w.zoom & lines) == 0) {
        // Most sprites: one destination line per source line.
        const int32_t last = static_cast<int32_t>(w.height) - 1;
        for (int32_t n = std::max(0, w.u_first); n <= std::min(last, w.u_last); ++n)
            rows[count++] = {static_cast<size_t>(n), w.origin + w.step * n};
        return w.u_last < last ? static_cast<uint32_t>(std::max(1, w.u_last + 2)) : w.height;
    }
    int32_t u = 0;
    for (uint32_t n = 0; n < w.height; ++n) {
        // A doubled line: both copies show the same source line.
        const int32_t copies = zoomed_count(w.grow, (w.zoom >> (n & 31)) & 1);
        for (int32_t c = 0; c < copies; ++c, ++u) {
            if (u > w.u_last) return n + 1;
            if (u >= w.u_first) rows[count++] = {n, w.origin + w.step * u};
        }
    }
    return w.height;
}

}  // namespace

void pgm_video::draw_sprite_cached(const pgm_sprite& s, mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip,
                                   mv::bitmap_t<uint8_t>& prio, bool leaves_cursor) {
    decoded_sprite& e = decoded(s);
    const uint32_t h = s.height_lines;
    // Source lines whose data the drawing cursor has passed when the sprite ends: drawing stops at
    // the first line past the clip, in the direction the sprite is drawn.
    uint32_t consumed = h;
    if (h > 0) {
        const bool grow_y = s.grow_y;
        const bool flip_y = s.flip & 2;
        const int32_t ysize = zoomed_size(s.zoom_y, grow_y, h);
        // Either way round, the leftmost destination column is pos_x.
        const int32_t first = std::max(0, clip.min_x - s.pos_x);
        const int32_t last = std::min(static_cast<int32_t>(e.columns) - 1, clip.max_x - s.pos_x);
        const bool visible = first <= last;
        const uint8_t blocked = s.behind ? (prio_sprite | prio_background) : prio_sprite;
        const uint16_t pen_base = static_cast<uint16_t>(s.color << 5);
        const size_t mirrored = (s.flip & 1) ? size_t{h} * e.columns : 0;
        const uint32_t most_rows = static_cast<uint32_t>(clip.max_y - clip.min_y + 1);
        if (blend_rows.size() < most_rows) blend_rows.resize(most_rows);
        sprite_blend::row* rows = blend_rows.data();
        const int32_t origin = flip_y ? s.pos_y + ysize : s.pos_y;
        const line_walk walk{h, s.zoom_y, grow_y, origin, flip_y ? -1 : 1,
                             flip_y ? origin - clip.max_y : clip.min_y - origin,
                             flip_y ? origin - clip.min_y : clip.max_y - origin};
        uint32_t row_count = 0;
        consumed = walk_lines(walk, rows, row_count);
        if (!visible) row_count = 0;
        // Every line is decoded before any is blended: decoding never moves the arena.
        const uint8_t* ready = cache_arena.data() + e.ready;
        const size_t first_pen = e.pens + mirrored + static_cast<size_t>(first);
        const size_t columns = e.columns;
        bool columns_mapped = false;
        const bool all_ready = e.lines_ready == h;
        for (uint32_t r = 0; r < row_count; ++r) {
            const uint32_t n = static_cast<uint32_t>(rows[r].line);
            if (!all_ready && !ready[n]) {
                if (!columns_mapped) {
                    map_columns(s);
                    columns_mapped = true;
                }
                decode_line(s, e, n);
            }
            rows[r].line = first_pen + n * columns;
        }
        if (row_count > 0) {
            const int32_t x = s.pos_x + first;
            sprite_blend::blend({cache_arena.data(), rows, row_count, last - first + 1, dest.row(0) + x,
                                 prio.row(0) + x, static_cast<size_t>(dest.row_pixels),
                                 static_cast<size_t>(prio.row_pixels), blocked, pen_base});
        }
    }
    if (!leaves_cursor) return;
    count_lines(s, e, consumed);
    std::memcpy(&color_pos, cache_arena.data() + e.cursors + 4 * size_t{consumed}, 4);
    color_shift = cache_arena[e.shifts + consumed];
    mask_pos = s.mask_addr + 2 + consumed * s.width_units;
}
