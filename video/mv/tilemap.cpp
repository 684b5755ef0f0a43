/*
 * Renders a grid of tiles into two map-sized pictures, pens and per-pixel flags, and copies them
 * to a destination with wraparound, scroll bands and priority. Changes only mark tiles dirty; draw
 * first calls refresh_dirty, then copy_instance renders a dirty tile when it touches it, groups
 * neighbouring tiles into runs and hands those to copy_runs. update_pixmap renders the dirty tiles
 * of the whole map instead. Memory indices, which the tile-info function receives, and grid
 * positions, which index tile_flags and the pictures, are separate numberings joined by
 * mem_to_tile and tile_to_mem. Those tables depend on attributes and the mapping, so a change to
 * either needs build_index_maps before the next draw.
 */
#include "video/mv/tilemap.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv {

namespace {

// Wraps into [0, size) except that a negative multiple of size gives size itself; the instance
// loops start one map size to the left, so either way the screen is covered.
int32_t wrap_scroll(int64_t v, uint32_t size) {
    const int64_t m = size;
    // An empty map would otherwise divide by zero below.
    if (m == 0) return 0;
    // With size 256, v = 300 gives 44 and v = -10 gives 256 - 10 = 246.
    return static_cast<int32_t>(v >= 0 ? v % m : m - ((-v) % m));
}

}  // namespace

tilemap_t::tilemap_t(gfx_t* const* decoders, tile_info_fn info, tile_mapping mapping, uint16_t tile_w,
                     uint16_t tile_h, uint32_t columns, uint32_t rows_count) {
    // Has to be set before init, which already calls memory_index to size the index tables.
    scan_columns = mapping == tile_mapping::columns;
    init(decoders, std::move(info), tile_w, tile_h, columns, rows_count);
}

tilemap_t::tilemap_t(gfx_t* const* decoders, tile_info_fn info, index_mapper_fn mapper, uint16_t tile_w,
                     uint16_t tile_h, uint32_t columns, uint32_t rows_count) {
    // Takes precedence over scan_columns in memory_index, and like it must be in place before init
    // runs.
    index_mapper = std::move(mapper);
    init(decoders, std::move(info), tile_w, tile_h, columns, rows_count);
}

void tilemap_t::init(gfx_t* const* decoders, tile_info_fn info, uint16_t tile_w, uint16_t tile_h,
                     uint32_t columns, uint32_t rows_count) {
    tile_width = tile_w;
    tile_height = tile_h;
    cols = columns;
    rows = rows_count;
    width = cols * tile_width;
    height = rows * tile_height;
    tile_info = std::move(info);
    // Cleared before size_index_maps below, because build_index_maps reads the flip bits; a new
    // map starts unflipped.
    attributes = 0;
    enabled = 1;
    scroll_rows = scroll_cols = 1;
    all_dirty = 1;
    cache_clean = 0;
    gfx_used = 0;
    gfx_counters.fill(0);
    // One entry per pixel line, and below one per pixel column, so the finest banding fits without
    // resizing.
    row_scroll.assign(height, 0);
    col_scroll.assign(width, 0);
    pen_cache.allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), 8);
    flag_cache.allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), 8);
    size_index_maps();
    // Runs alternate with transparent stretches: a row of tiles has at most one per tile.
    band_runs.assign(cols, band_run{});
    tile = tile_data{};
    // Follows the reset above, which would clear the pointer.
    tile.decoders = decoders;
    // 256 groups of 256 pens, indexed as group * 256 + pen. Until a setter changes them, all pens
    // belong to layer 0 and none is transparent.
    pen_flags.assign(65536, pixel_layer0);
}

uint32_t tilemap_t::memory_index(uint32_t col, uint32_t row) const {
    if (index_mapper) return index_mapper(col, row, cols, rows);
    // For a map of 64 columns and 32 rows, column 3 of row 2 is 2 + 3 * 32 = 98 when scanned by
    // columns and 3 + 2 * 64 = 131 when scanned by rows.
    return scan_columns ? row + col * rows : col + row * cols;
}

// A mapper may skip indices or go beyond rows * cols, so the largest index is found by asking for
// every position. Call this again, not just build_index_maps, if the mapper can return larger
// values than before, since build_index_maps writes to mem_to_tile without a bounds check.
void tilemap_t::size_index_maps() {
    uint32_t largest = 0;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < cols; ++col) largest = std::max(largest, memory_index(col, row));
    mem_to_tile.assign(static_cast<size_t>(largest) + 1, no_tile);
    tile_to_mem.assign(static_cast<size_t>(rows) * cols, 0);
    tile_flags.assign(static_cast<size_t>(rows) * cols, dirty_tile);
    build_index_maps();
}

void tilemap_t::build_index_maps() {
    // Indices the mapping never produces keep no_tile, which mark_dirty uses to ignore them.
    std::fill(mem_to_tile.begin(), mem_to_tile.end(), no_tile);
    const uint32_t count = rows * cols;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t col = i % cols;
        uint32_t row = i / cols;
        // Taken before the flips, so a flip moves a tile on the map but not in memory. With 64
        // columns and attributes 1, the tile of column 3 lands in column 60 and keeps its memory
        // index.
        const uint32_t m = memory_index(col, row);
        if (attributes & 1) col = cols - 1 - col;
        if (attributes & 2) row = rows - 1 - row;
        const uint32_t j = row * cols + col;
        mem_to_tile[m] = j;
        tile_to_mem[j] = m;
    }
    // The pictures still hold the tiles at their former positions.
    mark_all_dirty();
}

// Only sets a flag; refresh_dirty fills tile_flags later, so many calls between two draws cost one
// fill.
void tilemap_t::mark_all_dirty() {
    all_dirty = 1;
    cache_clean = 0;
}

void tilemap_t::mark_dirty(uint32_t m) {
    // Writes beyond the mapped area are ignored, as are those to gaps in the mapping below.
    if (m >= mem_to_tile.size()) return;
    const uint32_t j = mem_to_tile[m];
    if (j == no_tile) return;
    tile_flags[j] = dirty_tile;
    cache_clean = 0;
}

// Works on group 0 only. A pen above 255 matches no entry and leaves the whole group opaque.
void tilemap_t::set_transparent_pen(uint32_t pen) {
    bool changed = false;
    for (uint32_t p = 0; p < 256; ++p) {
        const uint8_t flags = p == pen ? 0 : pixel_layer0;
        changed |= pen_flags[p] != flags;
        pen_flags[p] = flags;
    }
    // Repeating the same setting costs no re-rendering. A real change does need it, because
    // render_tile copies the table's values into flag_cache.
    if (changed) mark_all_dirty();
}

void tilemap_t::set_pen_range_layer(uint32_t group, uint32_t pen, uint32_t mask, uint8_t layer_flags) {
    uint8_t* table = pen_flags.data() + 256 * (group & 0xFF);
    // No pen above ~mask | pen can match. For pen 0x10 and mask 0xF0 the loop runs from 0x10 to
    // 255 and sets 0x10 to 0x1F.
    const uint32_t last = std::min<uint32_t>(~mask | pen, 255);
    bool changed = false;
    for (uint32_t p = pen & mask; p <= last; ++p) {
        // A pen with bits outside mask never equals p & mask, so such a call changes nothing.
        if ((p & mask) != pen) continue;
        changed |= table[p] != layer_flags;
        table[p] = layer_flags;
    }
    if (changed) mark_all_dirty();
}

void tilemap_t::set_pen_layer(uint32_t group, uint32_t pen, uint8_t layer_flags) {
    // A larger pen would land in the table of the next group.
    if (pen > 255) return;
    uint8_t& entry = pen_flags[256 * (group & 0xFF) + pen];
    if (entry == layer_flags) return;
    entry = layer_flags;
    mark_all_dirty();
}

// A set bit makes that pen transparent in that layer, and only the first 32 pens of the group are
// touched. With layer0_mask 0x01 and layer1_mask 0xF0, pen 0 gets 0x20, pen 4 gets 0x10 and pen 1
// gets 0x30, visible in both layers.
void tilemap_t::set_pen_masks(uint32_t group, uint32_t layer0_mask, uint32_t layer1_mask) {
    uint8_t* table = pen_flags.data() + 256 * (group & 0xFF);
    bool changed = false;
    for (uint32_t p = 0; p < 32; ++p) {
        uint8_t flags = 0;
        if (((layer0_mask >> p) & 1) == 0) flags |= pixel_layer0;
        if (((layer1_mask >> p) & 1) == 0) flags |= pixel_layer1;
        changed |= table[p] != flags;
        table[p] = flags;
    }
    if (changed) mark_all_dirty();
}

// Also stores the new counters, so each change is reported once and the caller must act on it. The
// loop doesn't stop at the first difference, or the remaining sets would report theirs on the next
// call and cause a second full render.
bool tilemap_t::gfx_changed() {
    bool changed = false;
    for (uint32_t i = 0; i < gfx_counters.size(); ++i) {
        // Sets that no tile has used since the last full invalidation can't affect the pictures.
        if (!((gfx_used >> i) & 1)) continue;
        const gfx_t* set = tile.decoders ? tile.decoders[i] : nullptr;
        if (set && set->change_counter != gfx_counters[i]) {
            gfx_counters[i] = set->change_counter;
            changed = true;
        }
    }
    return changed;
}

void tilemap_t::refresh_dirty() {
    // Called even when all_dirty is set, so that the counters catch up in the same pass.
    const bool changed = gfx_changed();
    if (!all_dirty && !changed) return;
    std::fill(tile_flags.begin(), tile_flags.end(), dirty_tile);
    all_dirty = 0;
    // Every tile will be rendered again, and update_tile collects the sets in use afresh.
    gfx_used = 0;
    cache_clean = 0;
}

void tilemap_t::update_pixmap() {
    refresh_dirty();
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < cols; ++col) {
            const uint32_t i = row * cols + col;
            if (tile_flags[i] == dirty_tile) update_tile(i, col, row);
        }
    // Only a pass over the whole map can set this; draw renders just the tiles it touches.
    cache_clean = 1;
}

void tilemap_t::update_tile(uint32_t i, uint32_t col, uint32_t row) {
    // The same tile object serves every call and isn't reset in between, so a field the function
    // leaves alone keeps the value from the tile before.
    tile_info(*this, tile, tile_to_mem[i]);
    // Map flip and tile flip cancel out: attributes 1 with tile_flip_x gives 0 in that bit. The
    // result stored is a mix of layer bits, at most 0x70 when the tables hold only those, which
    // leaves 0xFF free for dirty_tile.
    tile_flags[i] = render_tile(col * tile_width, row * tile_height,
                                static_cast<uint8_t>((attributes & 3) ^ tile.flags));
    // 0xFF stands for no decoder set. The counter is noted at the first use of a set, giving
    // gfx_changed something to compare with.
    if (tile.gfx_index != 0xFF && tile.gfx_index < gfx_counters.size() &&
        !((gfx_used >> tile.gfx_index) & 1)) {
        gfx_used |= 1u << tile.gfx_index;
        const gfx_t* set = tile.decoders ? tile.decoders[tile.gfx_index] : nullptr;
        gfx_counters[tile.gfx_index] = set ? set->change_counter : 0;
    }
}

uint8_t tilemap_t::render_tile(uint32_t x0, uint32_t y0, uint8_t flags) {
    // Layer bits in the tile's flags are added to every pixel, putting the whole tile in those
    // layers whatever its pens say.
    const uint8_t category = static_cast<uint8_t>(tile.category | (flags & 0x70));
    const uint8_t* table = pen_flags.data() + 256 * tile.group;
    const bool flip_x = flags & tile_flip_x;
    const bool flip_y = flags & tile_flip_y;
    uint8_t and_flags = 0xFF;
    uint8_t or_flags = 0;
    for (uint32_t sy = 0; sy < tile_height; ++sy) {
        const int32_t dy = static_cast<int32_t>(flip_y ? y0 + tile_height - 1 - sy : y0 + sy);
        // Source pixels are one byte each, with lines packed at tile_width bytes.
        const uint8_t* src = tile.pixels + static_cast<size_t>(sy) * tile_width;
        uint16_t* pens = pen_cache.row(dy);
        uint8_t* pixel_flags = flag_cache.row(dy);
        for (uint32_t sx = 0; sx < tile_width; ++sx) {
            const uint32_t dx = flip_x ? x0 + tile_width - 1 - sx : x0 + sx;
            const uint8_t pen = src[sx] & tile.pen_mask;
            const uint8_t f = table[pen];
            pens[dx] = static_cast<uint16_t>(tile.palette_base + pen);
            pixel_flags[dx] = f | category;
            and_flags &= f;
            or_flags |= f;
        }
    }
    // Leaves a bit set exactly where the pixels disagree. All 0x10 gives 0; a mix of 0x10 and 0x30
    // gives 0x20, so the tile is uniform for layer 0 but not for layer 1. The category is left out
    // as it is the same throughout.
    return static_cast<uint8_t>(and_flags ^ or_flags);
}

int32_t tilemap_t::row_scroll_value(int32_t band, const rect_t& visible) const {
    // A vertical flip turns the order of the row bands around as well.
    if (attributes & 2) band = scroll_rows - 1 - band;
    if (band < 0 || static_cast<size_t>(band) >= row_scroll.size()) return 0;
    // The sum of both edges plus one, not the plain width, so that mirroring is about the centre
    // of the visible area.
    const int64_t screen_width = static_cast<int64_t>(visible.min_x) + visible.max_x + 1;
    // With visible columns 0 to 319, width 512, zero offsets and a scroll of 10, the unflipped
    // value is -10, wrapped to 502; flipped it is 320 - 512 + 10 = -182, wrapped to 330.
    const int64_t v = (attributes & 1)
                          ? screen_width - width - (static_cast<int64_t>(offset_x_flipped) - row_scroll[band])
                          : static_cast<int64_t>(offset_x) - row_scroll[band];
    return wrap_scroll(v, width);
}

// Counterpart of row_scroll_value with the axes swapped: the horizontal flip reverses the band
// order, while the vertical flip selects the offset.
int32_t tilemap_t::col_scroll_value(int32_t band, const rect_t& visible) const {
    if (attributes & 1) band = scroll_cols - 1 - band;
    if (band < 0 || static_cast<size_t>(band) >= col_scroll.size()) return 0;
    const int64_t screen_height = static_cast<int64_t>(visible.min_y) + visible.max_y + 1;
    const int64_t v = (attributes & 2)
                          ? screen_height - height - (static_cast<int64_t>(offset_y_flipped) - col_scroll[band])
                          : static_cast<int64_t>(offset_y) - col_scroll[band];
    return wrap_scroll(v, height);
}

void tilemap_t::draw(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const rect_t& visible,
                     const rect_t& clip_in, uint32_t flags, uint8_t priority_value, uint8_t priority_mask) {
    if (!enabled || width == 0 || height == 0) return;

    blit_params blit{};
    blit.priority_value = priority_value;
    blit.priority_mask = priority_mask;
    blit.priority_code = priority_value | static_cast<uint32_t>(priority_mask) << 8;
    uint8_t layers = flags & 0x70;
    // A caller that names no layer gets layer 0.
    if (!layers) layers = pixel_layer0;
    blit.compare_mask = static_cast<uint8_t>(pixel_category_mask | layers);
    // A pixel is drawn when its flags under compare_mask equal compare_value. Flags 0x23 give mask
    // 0x2F and value 0x23: category 3 in layer 1. If several layers are named, a pixel needs all
    // of their bits.
    blit.compare_value = static_cast<uint8_t>((flags & pixel_category_mask) | layers);
    if (flags & draw_opaque) {
        // Both sides lose the layer bits together; a value bit outside the mask could never match.
        // Together with draw_all_categories both become 0 and every pixel passes.
        blit.compare_mask &= pixel_category_mask;
        blit.compare_value &= pixel_category_mask;
    }
    if (flags & draw_all_categories) {
        blit.compare_mask &= static_cast<uint8_t>(~pixel_category_mask);
        blit.compare_value &= static_cast<uint8_t>(~pixel_category_mask);
    }

    // Must precede the copying, which decides from tile_flags what to render.
    refresh_dirty();

    // Never write outside the destination, whatever clip the caller passes.
    rect_t clip = clip_in.intersect(dest.bounds());
    // The priority picture limits the area only if it will be written.
    if (blit.priority_code != priority_untouched) clip = clip.intersect(priority.bounds());
    if (clip.empty()) return;

    const int64_t map_w = width;
    const int64_t map_h = height;
    if (scroll_rows == 1 && scroll_cols == 1) {
        const int32_t sx = row_scroll_value(0, visible);
        const int32_t sy = col_scroll_value(0, visible);
        // With a 256-line map and sy 246 the copies start at -10 and 246. Those that miss the clip
        // return early from copy_instance.
        for (int64_t y = sy - map_h; y <= clip.max_y; y += map_h)
            for (int64_t x = sx - map_w; x <= clip.max_x; x += map_w)
                copy_instance(dest, priority, blit, static_cast<int32_t>(x), static_cast<int32_t>(y), clip);
    } else if (scroll_cols == 1 && scroll_rows > 1) {
        const int64_t band_h = height / static_cast<uint32_t>(scroll_rows);
        // More bands than lines would make the divisions below divide by zero.
        if (band_h == 0) return;
        const int32_t sy = col_scroll_value(0, visible);
        for (int64_t y = sy - map_h; y <= clip.max_y; y += map_h) {
            const int64_t first = std::max<int64_t>((clip.min_y - y) / band_h, 0);
            const int64_t last = std::min<int64_t>((clip.max_y - y) / band_h, scroll_rows - 1);
            for (int64_t b = first; b <= last;) {
                const int32_t sx = row_scroll_value(static_cast<int32_t>(b), visible);
                // Neighbouring bands with equal scroll are copied together, so a barely split map
                // costs few calls.
                int64_t next = b + 1;
                while (next <= last && row_scroll_value(static_cast<int32_t>(next), visible) == sx) ++next;
                rect_t band_clip = clip;
                band_clip.min_y = static_cast<int32_t>(std::max<int64_t>(clip.min_y, y + b * band_h));
                // Clip edges are inclusive, hence the -1.
                band_clip.max_y = static_cast<int32_t>(std::min<int64_t>(clip.max_y, y + next * band_h - 1));
                if (!band_clip.empty())
                    for (int64_t x = sx - map_w; x <= clip.max_x; x += map_w)
                        copy_instance(dest, priority, blit, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                      band_clip);
                b = next;
            }
        }
    } else if (scroll_rows == 1 && scroll_cols > 1) {
        const int64_t band_w = width / static_cast<uint32_t>(scroll_cols);
        if (band_w == 0) return;
        const int32_t sx = row_scroll_value(0, visible);
        for (int64_t b = 0; b < scroll_cols;) {
            const int32_t sy = col_scroll_value(static_cast<int32_t>(b), visible);
            int64_t next = b + 1;
            while (next < scroll_cols && col_scroll_value(static_cast<int32_t>(next), visible) == sy) ++next;
            for (int64_t x = sx - map_w; x <= clip.max_x; x += map_w) {
                rect_t band_clip = clip;
                band_clip.min_x = static_cast<int32_t>(std::max<int64_t>(clip.min_x, x + b * band_w));
                band_clip.max_x = static_cast<int32_t>(std::min<int64_t>(clip.max_x, x + next * band_w - 1));
                // Bands aren't narrowed to the clip beforehand as row bands are, so those outside
                // it are dropped here.
                if (band_clip.empty()) continue;
                for (int64_t y = sy - map_h; y <= clip.max_y; y += map_h)
                    copy_instance(dest, priority, blit, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  band_clip);
            }
            b = next;
        }
    }
}

void tilemap_t::copy_instance(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const blit_params& blit,
                              int32_t x, int32_t y, const rect_t& clip) {
    const int64_t x1 = std::max<int64_t>(x, clip.min_x);
    // From here on the ranges are half-open, unlike the inclusive clip, and the 64-bit sums can't
    // overflow near the ends of int32_t.
    const int64_t x2 = std::min<int64_t>(static_cast<int64_t>(x) + width, static_cast<int64_t>(clip.max_x) + 1);
    const int64_t y1 = std::max<int64_t>(y, clip.min_y);
    const int64_t y2 = std::min<int64_t>(static_cast<int64_t>(y) + height, static_cast<int64_t>(clip.max_y) + 1);
    if (x1 >= x2 || y1 >= y2) return;

    const int32_t map_x1 = static_cast<int32_t>(x1 - x);
    const int32_t map_x2 = static_cast<int32_t>(x2 - x);
    const int32_t map_y2 = static_cast<int32_t>(y2 - y);
    const int32_t tw = tile_width;
    const int32_t th = tile_height;
    const int32_t first_col = map_x1 / tw;
    // Rounded up to include a partly covered tile: map_x1 13 and map_x2 45 with 8-pixel tiles give
    // columns 1 to 5.
    const int32_t end_col = (map_x2 + tw - 1) / tw;
    // Sized for the map when it was made; grown only if its public sizes were changed since.
    const size_t most_runs = static_cast<size_t>(end_col - first_col);
    if (band_runs.size() < most_runs) band_runs.resize(most_runs);

    enum : uint8_t { transparent_run, opaque_run, mixed_run };
    for (int32_t map_y = static_cast<int32_t>(y1 - y); map_y < map_y2;) {
        const int32_t row = map_y / th;
        // Each pass handles one row of tiles; the clip may shorten the first and the last.
        const int32_t band_end = std::min((row + 1) * th, map_y2);
        const uint32_t row_base = static_cast<uint32_t>(row) * cols;
        const uint8_t* band_flags = flag_cache.row(map_y);
        uint8_t run_class = transparent_run;
        int32_t run_col = first_col;
        size_t runs = 0;
        for (int32_t col = first_col; col < end_col; ++col) {
            const uint32_t i = row_base + static_cast<uint32_t>(col);
            // Has to come before the class is worked out, since both tile_flags and band_flags are
            // stale for a dirty tile.
            if (tile_flags[i] == dirty_tile) update_tile(i, static_cast<uint32_t>(col), static_cast<uint32_t>(row));
            // A tile whose pixels all have the same flags is opaque or transparent as a whole.
            const uint8_t cls = (tile_flags[i] & blit.compare_mask) != 0 ? mixed_run
                                : (band_flags[col * tw] & blit.compare_mask) == blit.compare_value ? opaque_run
                                                                                                   : transparent_run;
            if (cls == run_class) continue;
            // A run is closed when the class changes, and transparent ones are dropped. Classes
            // transparent, opaque, opaque, mixed in columns 0 to 3 give an opaque run over columns
            // 1 and 2 and a mixed one over column 3.
            if (run_class != transparent_run) band_runs[runs++] = {run_col * tw, col * tw, run_class == opaque_run};
            run_class = cls;
            run_col = col;
        }
        // The run still open at the last column has no class change to close it.
        if (run_class != transparent_run) band_runs[runs++] = {run_col * tw, end_col * tw, run_class == opaque_run};
        // Only the outer runs can reach past the columns the clip leaves.
        if (runs != 0) {
            band_runs[0].map_x1 = std::max(band_runs[0].map_x1, map_x1);
            band_runs[runs - 1].map_x2 = std::min(band_runs[runs - 1].map_x2, map_x2);
            copy_runs(dest, priority, blit, runs, x, y, map_y, band_end);
        }
        map_y = band_end;
    }
}

namespace {

// The pixel rows of one run.
struct run_line {
    // The __restrict pointers promise that the rows don't overlap, so the destination must not be
    // one of the map's own pictures.
    uint16_t* __restrict out;
    // Null in untouched mode, so no code may use it there.
    uint8_t* __restrict prio;
    const uint16_t* __restrict src;
    const uint8_t* __restrict src_flags;
    int32_t count;
};

struct run_rule {
    uint8_t compare_mask;
    uint8_t compare_value;
    uint8_t keep_mask;
    uint8_t priority_value;
};

// What a drawn pixel does to the priority picture: nothing, adds bits (all the old ones kept, as
// both of the chip's layers ask), or anything else the caller asks for.
enum class priority_mode : uint8_t { untouched, raised, general };

inline uint8_t drawn_priority(uint8_t kept, const run_rule& r) {
    // With keep_mask 0x0F and priority_value 1, an old value of 0x32 becomes 0x02 | 1 = 0x03.
    return static_cast<uint8_t>((kept & r.keep_mask) | r.priority_value);
}

template <priority_mode mode>
inline void copy_opaque_line(const run_line& l, const run_rule& r) {
    std::memcpy(l.out, l.src, static_cast<size_t>(l.count) * sizeof(uint16_t));
    // Has to return before the loops, as prio is null in this mode.
    if (mode == priority_mode::untouched) return;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi8(static_cast<char>(r.keep_mask));
    const __m128i value = _mm_set1_epi8(static_cast<char>(r.priority_value));
    for (; i + 16 <= l.count; i += 16) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.prio + i));
        // Raised mode has a keep mask of 0xFF, which would change nothing, so the step is left
        // out.
        if (mode == priority_mode::general) p = _mm_and_si128(p, keep);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l.prio + i), _mm_or_si128(p, value));
    }
#endif
    // Finishes the last pixels, up to 15 after the SSE2 loop, or does the whole line without SSE2.
    for (; i < l.count; ++i) l.prio[i] = drawn_priority(l.prio[i], r);
}

#if defined(__SSE2__)
// `drawn` holds 0xFF for each pixel to draw: a select as kept ^ ((new ^ kept) & drawn) needs no
// copy of the mask, where and / andnot / or would.
inline void blend_pens(const run_line& l, int32_t at, __m128i drawn) {
    // Unaligned loads, because a run can start at any pixel.
    const __m128i pen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.src + at));
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.out + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l.out + at),
                     _mm_xor_si128(kept, _mm_and_si128(_mm_xor_si128(pen, kept), drawn)));
}

template <priority_mode mode>
inline __m128i blend_priority(__m128i kept, __m128i drawn, __m128i keep, __m128i value) {
    // Since every old bit stays, adding the value under the mask is enough and undrawn pixels are
    // ORed with 0.
    if (mode == priority_mode::raised) return _mm_or_si128(kept, _mm_and_si128(drawn, value));
    const __m128i updated = _mm_or_si128(_mm_and_si128(kept, keep), value);
    return _mm_xor_si128(kept, _mm_and_si128(_mm_xor_si128(updated, kept), drawn));
}
#endif

// Pens and priority in one pass with selects rather than branches: whether a pixel is opaque is
// as unpredictable as the art. Sixteen or eight pixels a step, which covers whole tiles of
// either layer; only a run cut by the clip leaves single pixels.
template <priority_mode mode>
inline void blend_line(const run_line& l, const run_rule& r) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i compare_mask = _mm_set1_epi8(static_cast<char>(r.compare_mask));
    const __m128i compare_value = _mm_set1_epi8(static_cast<char>(r.compare_value));
    const __m128i keep = _mm_set1_epi8(static_cast<char>(r.keep_mask));
    const __m128i value = _mm_set1_epi8(static_cast<char>(r.priority_value));
    for (; i + 16 <= l.count; i += 16) {
        const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.src_flags + i));
        const __m128i drawn = _mm_cmpeq_epi8(_mm_and_si128(flags, compare_mask), compare_value);
        if (mode != priority_mode::untouched) {
            const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.prio + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(l.prio + i), blend_priority<mode>(kept, drawn, keep, value));
        }
        // Pairing each mask byte with itself widens 0xFF to 0xFFFF, the size of a pen. The low
        // half serves pixels 0 to 7, the high half 8 to 15.
        blend_pens(l, i, _mm_unpacklo_epi8(drawn, drawn));
        blend_pens(l, i + 8, _mm_unpackhi_epi8(drawn, drawn));
    }
    // Fewer than 16 pixels remain, so this happens at most once. It loads and stores 8 bytes of
    // flags and priority, keeping within the run.
    if (i + 8 <= l.count) {
        const __m128i flags = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.src_flags + i));
        const __m128i drawn = _mm_cmpeq_epi8(_mm_and_si128(flags, compare_mask), compare_value);
        if (mode != priority_mode::untouched) {
            const __m128i kept = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.prio + i));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(l.prio + i), blend_priority<mode>(kept, drawn, keep, value));
        }
        blend_pens(l, i, _mm_unpacklo_epi8(drawn, drawn));
        i += 8;
    }
#endif
    for (; i < l.count; ++i) {
        if ((l.src_flags[i] & r.compare_mask) != r.compare_value) continue;
        l.out[i] = l.src[i];
        if (mode != priority_mode::untouched) l.prio[i] = drawn_priority(l.prio[i], r);
    }
}

// The mode is a template argument so that the pixel loops hold no test for it. The run type is one
// too, because band_run is private to tilemap_t and can't be named here.
template <priority_mode mode, class runs_t>
void copy_band(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const run_rule& rule, const runs_t* runs,
               size_t run_count, const bitmap_t<uint16_t>& pen_cache, const bitmap_t<uint8_t>& flag_cache, int32_t x,
               int32_t y, int32_t map_y1, int32_t map_y2) {
    constexpr bool set_priority = mode != priority_mode::untouched;
    for (int32_t map_y = map_y1; map_y < map_y2; ++map_y) {
        const uint16_t* src = pen_cache.row(map_y);
        const uint8_t* src_flags = flag_cache.row(map_y);
        // Where map column 0 would fall, possibly left of the row when x is negative; adding a
        // run's map_x1 leads back inside the clip.
        uint16_t* out = dest.row(y + map_y) + x;
        // In untouched mode draw hasn't clipped to the priority picture, so its rows may not exist
        // and aren't asked for.
        uint8_t* prio = set_priority ? priority.row(y + map_y) + x : nullptr;
        for (size_t k = 0; k < run_count; ++k) {
            const runs_t& run = runs[k];
            const run_line line{out + run.map_x1, set_priority ? prio + run.map_x1 : nullptr, src + run.map_x1,
                                src_flags + run.map_x1, run.map_x2 - run.map_x1};
            if (run.opaque)
                copy_opaque_line<mode>(line, rule);
            else
                blend_line<mode>(line, rule);
        }
    }
}

}  // namespace

void tilemap_t::copy_runs(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const blit_params& blit,
                          size_t runs, int32_t x, int32_t y, int32_t map_y1, int32_t map_y2) {
    const run_rule rule{blit.compare_mask, blit.compare_value, blit.priority_mask, blit.priority_value};
    const band_run* const list = band_runs.data();
    // Tested before the mask, because the untouched code also has mask 0xFF. Value 0 with mask
    // 0xFF is untouched, value 4 with mask 0xFF is raised, and value 4 with mask 0x0F is general.
    if (blit.priority_code == priority_untouched)
        copy_band<priority_mode::untouched>(dest, priority, rule, list, runs, pen_cache, flag_cache, x, y, map_y1,
                                            map_y2);
    else if (blit.priority_mask == 0xFF)
        copy_band<priority_mode::raised>(dest, priority, rule, list, runs, pen_cache, flag_cache, x, y, map_y1, map_y2);
    else
        copy_band<priority_mode::general>(dest, priority, rule, list, runs, pen_cache, flag_cache, x, y, map_y1,
                                          map_y2);
}

}  // namespace mv
