// Tilemaps: a grid of tiles filled by a tile-info function, rendered lazily into a pen cache with
// per-pixel layer flags, and copied with scrolling, scroll bands, layer selection and priority.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "video/mv/gfx.h"

namespace mv {

struct tilemap_t;

// Flags of a drawn pixel, in the flag cache and in the pen-to-flag tables.
inline constexpr uint8_t pixel_category_mask = 0x0F;
inline constexpr uint8_t pixel_layer0 = 0x10;
inline constexpr uint8_t pixel_layer1 = 0x20;
inline constexpr uint8_t pixel_layer2 = 0x40;

// Tile flags set by a tile-info function.
inline constexpr uint8_t tile_flip_x = 0x01;
inline constexpr uint8_t tile_flip_y = 0x02;

// Draw flags.
inline constexpr uint32_t draw_opaque = 0x80;
inline constexpr uint32_t draw_all_categories = 0x200;

// The priority code that leaves the priority bitmap alone (priority 0, mask 0xFF).
inline constexpr uint32_t priority_untouched = 0xFF00;

// What a tile-info function tells about one tile.
struct tile_data {
    gfx_t* const* decoders = nullptr;
    const uint8_t* pixels = nullptr;
    const uint8_t* mask = nullptr;
    uint32_t palette_base = 0;
    uint8_t category = 0;
    uint8_t group = 0;
    uint8_t flags = 0;
    uint8_t pen_mask = 0xFF;
    uint8_t gfx_index = 0xFF;
    uint32_t code = 0;
};

using tile_info_fn = std::function<void(tilemap_t& map, tile_data& tile, uint32_t memory_index)>;
using index_mapper_fn = std::function<uint32_t(uint32_t col, uint32_t row, uint32_t cols, uint32_t rows)>;

enum class tile_mapping : uint8_t { rows = 0, columns = 1 };

struct tilemap_t {
    bool scan_columns = false;
    index_mapper_fn index_mapper;
    uint8_t enabled = 0;
    int32_t scroll_rows = 0;
    int32_t scroll_cols = 0;
    std::vector<int32_t> row_scroll;
    std::vector<int32_t> col_scroll;
    int32_t offset_x = 0;
    int32_t offset_x_flipped = 0;
    int32_t offset_y = 0;
    int32_t offset_y_flipped = 0;
    uint32_t rows = 0;
    uint32_t cols = 0;
    uint16_t tile_width = 0;
    uint16_t tile_height = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    tile_info_fn tile_info;
    tile_data tile;
    uint32_t attributes = 0;
    uint8_t all_dirty = 0;
    uint8_t cache_clean = 0;
    uint32_t gfx_used = 0;
    std::array<uint32_t, 8> gfx_counters{};
    std::vector<uint32_t> mem_to_tile;
    std::vector<uint32_t> tile_to_mem;
    std::vector<uint8_t> tile_flags;
    bitmap_t<uint16_t> pen_cache;
    bitmap_t<uint8_t> flag_cache;
    std::vector<uint8_t> pen_flags;

    static constexpr uint8_t dirty_tile = 0xFF;
    static constexpr uint32_t no_tile = 0xFFFFFFFF;

    tilemap_t(gfx_t* const* decoders, tile_info_fn info, tile_mapping mapping, uint16_t tile_w,
              uint16_t tile_h, uint32_t columns, uint32_t rows_count);
    tilemap_t(gfx_t* const* decoders, tile_info_fn info, index_mapper_fn mapper, uint16_t tile_w,
              uint16_t tile_h, uint32_t columns, uint32_t rows_count);
    tilemap_t(const tilemap_t&) = delete;
    tilemap_t& operator=(const tilemap_t&) = delete;

    void init(gfx_t* const* decoders, tile_info_fn info, uint16_t tile_w, uint16_t tile_h,
              uint32_t columns, uint32_t rows_count);
    void size_index_maps();
    void build_index_maps();

    void mark_dirty(uint32_t memory_index);
    void set_transparent_pen(uint32_t pen);
    void set_pen_range_layer(uint32_t group, uint32_t pen, uint32_t mask, uint8_t layer_flags);
    void set_pen_layer(uint32_t group, uint32_t pen, uint8_t layer_flags);
    void set_pen_masks(uint32_t group, uint32_t layer0_mask, uint32_t layer1_mask);

    bool gfx_changed();
    void refresh_dirty();
    void update_pixmap();
    void update_tile(uint32_t logical_index, uint32_t col, uint32_t row);
    uint8_t render_tile(uint32_t x0, uint32_t y0, uint8_t flags);

    int32_t row_scroll_value(int32_t band, const rect_t& visible) const;
    int32_t col_scroll_value(int32_t band, const rect_t& visible) const;

    void draw(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const rect_t& visible,
              const rect_t& clip, uint32_t flags, uint8_t priority_value, uint8_t priority_mask);

private:
    struct blit_params {
        uint8_t compare_mask;
        uint8_t compare_value;
        uint32_t priority_code;
        uint8_t priority_value;
        uint8_t priority_mask;
    };

    uint32_t memory_index(uint32_t col, uint32_t row) const;
    void mark_all_dirty();
    void copy_instance(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const blit_params& blit,
                       int32_t x, int32_t y, const rect_t& clip);
    // One run of tiles along a row of the map that draws alike: wholly opaque, or pixel by pixel.
    struct band_run {
        int32_t map_x1;
        int32_t map_x2;
        bool opaque;
    };
    // The runs of the row being drawn, kept from draw to draw so that drawing allocates nothing.
    std::vector<band_run> band_runs;
    // The first `runs` of them, on every line from map_y1 up to map_y2.
    void copy_runs(bitmap_t<uint16_t>& dest, bitmap_t<uint8_t>& priority, const blit_params& blit, size_t runs,
                   int32_t x, int32_t y, int32_t map_y1, int32_t map_y2);
};

}  // namespace mv
