/*
 * Draws small tilemaps into bitmaps and compares pens and priority bytes with values worked out
 * independently. Most tests use a rig whose tile callback reads plain cells and pen arrays and
 * counts its calls, so a test sees both the picture and how many tiles were rendered to make it. A
 * tile passes from memory index through the callback into the map's cache, and draws copy from
 * there. A changed cell therefore shows only after its tile is marked, the whole map is marked
 * dirty, or a graphics set's change counter moves.
 */
#include "video/mv/tilemap.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int tile_size = 8;
// Columns and rows differ in number, so code that swaps the two axes gives wrong tiles instead of
// passing by symmetry. The whole map is 32 by 24 pixels.
constexpr int map_cols = 4;
constexpr int map_rows = 3;
constexpr int map_w = map_cols * tile_size;
constexpr int map_h = map_rows * tile_size;
constexpr uint8_t transparent_pen = 0;

// The defaults select image 0, which the rig makes fully transparent.
struct cell {
    uint32_t image = 0;
    uint8_t flags = 0;
    uint32_t palette = 0;
};

// A tiny tilemap whose tile-info function reads a cell array standing in for video RAM, and whose
// tile images are plain pen arrays.
struct map_rig {
    // Tiles receive raw pointers into these arrays, so the vector must not be resized once the map
    // has begun to render.
    std::vector<std::array<uint8_t, tile_size * tile_size>> images;
    std::vector<cell> memory;
    std::unique_ptr<mv::tilemap_t> map;
    // Goes up once per callback, so its growth between two draws is the number of tiles rendered
    // again.
    uint32_t infos = 0;

    // The seed fixes images and cells, so a failure repeats from the seed in its message. The
    // callback captures this, so the rig must stay at one address for as long as its map is used.
    explicit map_rig(uint32_t seed, mv::tile_mapping mapping = mv::tile_mapping::rows) {
        std::mt19937 rng(seed);
        images.resize(6);
        for (size_t i = 0; i < images.size(); ++i)
            for (auto& p : images[i]) {
                if (i == 0) p = transparent_pen;           // fully transparent
                else if (i == 1) p = 1 + rng() % 15;       // fully opaque
                else p = rng() % 3 == 0 ? transparent_pen : rng() % 16;
            }
        memory.resize(map_cols * map_rows);
        for (auto& c : memory) {
            c.image = rng() % images.size();
            // Values 0 to 3 cover both flips: bit 0 mirrors x and bit 1 mirrors y, as map_pen
            // undoes them.
            c.flags = static_cast<uint8_t>(rng() % 4);
            // Bases are multiples of 16 up to 112 and pens stay below 16, so a pen of 127 at most
            // can never equal the 0xBEEF background.
            c.palette = 16 * (rng() % 8);
        }
        map = std::make_unique<mv::tilemap_t>(
            nullptr,
            [this](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
                ++infos;
                const cell& c = memory[m];
                tile.pixels = images[c.image].data();
                tile.flags = c.flags;
                tile.palette_base = c.palette;
            },
            mapping, tile_size, tile_size, map_cols, map_rows);
        map->set_transparent_pen(transparent_pen);
    }

    // Memory index of the tile at (col, row), as the rig lays memory out.
    uint32_t memory_index(int col, int row, mv::tile_mapping mapping = mv::tile_mapping::rows) const {
        // Tile (2, 1) is at 2 + 1 * 4 = 6 when memory runs along rows, and at 1 + 2 * 3 = 7 when
        // it runs down columns.
        return mapping == mv::tile_mapping::rows ? col + row * map_cols : row + col * map_rows;
    }

    // Pen of map pixel (mx, my), or -1 when it is transparent.
    int map_pen(int mx, int my) const {
        // Looks cells up in row order, so the result holds only for a rig built with the rows
        // mapping.
        const cell& c = memory[memory_index(mx / tile_size, my / tile_size)];
        int px = mx % tile_size;
        int py = my % tile_size;
        if (c.flags & 1) px = tile_size - 1 - px;
        if (c.flags & 2) py = tile_size - 1 - py;
        const uint8_t pen = images[c.image][py * tile_size + px];
        return pen == transparent_pen ? -1 : static_cast<int>(c.palette + pen);
    }
};

// The C++ remainder keeps the dividend's sign, hence the second step: -5 with 32 gives -5, then
// 27. A plain remainder would index outside the map.
int positive_mod(int64_t v, int m) { return static_cast<int>(((v % m) + m) % m); }

struct scroll_case {
    const char* name;
    int32_t row_bands;
    int32_t col_bands;
};

// On a map 24 lines high and 32 pixels wide these are one band, 24 bands of one line, 6 bands of
// four lines, and 4 bands of eight columns. No case splits both directions, which the reference
// below relies on.
constexpr scroll_case scroll_cases[] = {
    {"single", 1, 1}, {"line bands", map_h, 1}, {"four-line bands", map_h / 4, 1}, {"column bands", 1, map_w / 8},
};

// What a drawn pixel does to the priority picture: leave it, add bits to it, or replace some.
struct priority_case {
    uint8_t value;
    uint8_t keep_mask;
};

// From a starting byte of 0x40 a drawn pixel ends as 0x40, 0x42 and 0x05: the last mask drops the
// old bit before the value is added.
constexpr priority_case priority_cases[] = {{0, 0xFF}, {2, 0xFF}, {0x05, 0x0C}};

TEST(Tilemap, DrawMatchesPerPixelReferenceOnRandomScrollsInEveryBandMode) {
    for (const priority_case& pc : priority_cases)
    for (const scroll_case& sc : scroll_cases)
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        map_rig rig(seed);
        mv::tilemap_t& map = *rig.map;
        std::mt19937 rng(seed * 77);
        map.scroll_rows = sc.row_bands;
        map.scroll_cols = sc.col_bands;
        // Offsets run from -2000 to 1999, many map sizes away in both directions.
        const auto random_scroll = [&]() { return static_cast<int32_t>(rng() % 4000) - 2000; };
        for (auto& v : map.row_scroll) v = random_scroll();
        for (auto& v : map.col_scroll) v = random_scroll();
        // A fifth of the seeds use a scroll of exactly two map widths, an edge case that random
        // values would seldom hit.
        if (seed % 5 == 0) std::fill(map.row_scroll.begin(), map.row_scroll.end(), 2 * map_w);

        mv::bitmap_t<uint16_t> dest;
        mv::bitmap_t<uint8_t> prio;
        // Larger than the map on both axes and a multiple of it on neither, so the map must repeat
        // and be cut off partway.
        dest.allocate(45, 31);
        prio.allocate(45, 31);
        dest.fill(0xBEEF, dest.bounds());
        prio.fill(0x40, prio.bounds());
        // Bounds are inclusive. Up to five pixels are taken off each side, and those must keep
        // their background pen and priority.
        const mv::rect_t clip = {static_cast<int32_t>(rng() % 6), 44 - static_cast<int32_t>(rng() % 6),
                                 static_cast<int32_t>(rng() % 6), 30 - static_cast<int32_t>(rng() % 6)};
        map.draw(dest, prio, dest.bounds(), clip, 0, pc.value, pc.keep_mask);

        const int band_h = map_h / sc.row_bands;
        const int band_w = map_w / sc.col_bands;
        for (int y = 0; y < dest.height; ++y)
            for (int x = 0; x < dest.width; ++x) {
                int expected = -1;
                if (clip.contains(x, y)) {
                    int mx;
                    int my;
                    if (sc.col_bands == 1) {
                        // The column scroll comes first because the row band is picked by map
                        // line, not screen line. With y = 3 and a scroll of -5 the map line is -2,
                        // wrapped to 22, so four-line bands use row_scroll[5].
                        my = positive_mod(int64_t{y} + map.col_scroll[0], map_h);
                        mx = positive_mod(int64_t{x} + map.row_scroll[my / band_h], map_w);
                    } else {
                        // With column bands the order is reversed: the map column must be known
                        // before its band can give the vertical scroll.
                        mx = positive_mod(int64_t{x} + map.row_scroll[0], map_w);
                        my = positive_mod(int64_t{y} + map.col_scroll[mx / band_w], map_h);
                    }
                    expected = rig.map_pen(mx, my);
                }
                ASSERT_EQ(dest.pix(x, y), expected < 0 ? 0xBEEF : expected)
                    << sc.name << " seed " << seed << " at " << x << "," << y;
                const int drawn_priority = (0x40 & pc.keep_mask) | pc.value;
                ASSERT_EQ(prio.pix(x, y), expected < 0 ? 0x40 : drawn_priority)
                    << sc.name << " seed " << seed << " priority " << int{pc.value} << "/" << int{pc.keep_mask};
            }
    }
}

TEST(Tilemap, ScrollValueWrapsNegativeMultiplesToTheMapSize) {
    map_rig rig(1);
    mv::tilemap_t& map = *rig.map;
    const mv::rect_t visible = {0, 447, 0, 223};
    // A scroll of 0 stays 0, but a positive multiple of the width gives the full width, not 0.
    // Otherwise 33 gives 32 - 1 = 31, and -5 gives 5.
    const struct { int32_t scroll; int32_t value; } cases[] = {
        {0, 0}, {5, map_w - 5}, {-5, 5}, {map_w, map_w}, {2 * map_w, map_w}, {map_w + 1, map_w - 1},
    };
    for (const auto& c : cases) {
        map.row_scroll[0] = c.scroll;
        EXPECT_EQ(map.row_scroll_value(0, visible), c.value) << c.scroll;
    }
    map.col_scroll[0] = map_h;
    EXPECT_EQ(map.col_scroll_value(0, visible), map_h);
    map.col_scroll[0] = -3;
    EXPECT_EQ(map.col_scroll_value(0, visible), 3);
}

TEST(Tilemap, OnlyDirtyTilesAreRenderedAgain) {
    map_rig rig(3);
    mv::tilemap_t& map = *rig.map;
    // One opaque, unflipped image everywhere, so a pen can change only through the palette base.
    for (auto& c : rig.memory) c = {1, 0, 0};
    mv::bitmap_t<uint16_t> dest;
    mv::bitmap_t<uint8_t> prio;
    dest.allocate(map_w, map_h);
    prio.allocate(map_w, map_h);
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(rig.infos, static_cast<uint32_t>(map_cols * map_rows));
    // Pixel (9, 1) lies in column 1 of row 0, which is memory index 1, the cell changed next.
    const uint16_t before = dest.pix(9, 1);

    // Memory changes without a mark show the cached tile; the mark renders just that tile.
    rig.memory[1] = {1, 0, 64};
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(dest.pix(9, 1), before);
    map.mark_dirty(1);
    // Index 12 is the first one past the map, and the next call tries the largest possible. The
    // count of 13 below shows that neither caused a render.
    map.mark_dirty(map_cols * map_rows);  // beyond the map: ignored
    map.mark_dirty(0xFFFFFFFF);
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(dest.pix(9, 1), before + 64);
    EXPECT_EQ(rig.infos, static_cast<uint32_t>(map_cols * map_rows) + 1);

    // all_dirty renders everything again.
    map.all_dirty = 1;
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(rig.infos, static_cast<uint32_t>(2 * map_cols * map_rows) + 1);
}

TEST(Tilemap, PriorityCodeAndTransparentTiles) {
    map_rig rig(4);
    mv::tilemap_t& map = *rig.map;
    rig.memory.assign(map_cols * map_rows, {0, 0, 0});  // all transparent
    rig.memory[0] = {1, 0, 0};                          // one opaque tile
    mv::bitmap_t<uint16_t> dest;
    mv::bitmap_t<uint8_t> prio;
    dest.allocate(map_w, map_h);
    prio.allocate(map_w, map_h);
    prio.fill(0x81, prio.bounds());
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(prio.pix(3, 3), 0x81) << "code 0xFF00 leaves the priority bitmap alone";
    EXPECT_EQ(dest.pix(3, 3), rig.images[1][3 * tile_size + 3]);
    // Worked through: (0x81 & 0x01) | 2 = 0x03.
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 2, 0x01);
    EXPECT_EQ(prio.pix(3, 3), 0x03) << "(byte & mask) | priority";
    EXPECT_EQ(prio.pix(12, 3), 0x81) << "transparent tiles are skipped";
    EXPECT_EQ(dest.pix(12, 3), 0);
}

TEST(Tilemap, FlippedTilesAreStoredMirroredAndMappingsPlaceTiles) {
    for (const auto mapping : {mv::tile_mapping::rows, mv::tile_mapping::columns}) {
        map_rig rig(6, mapping);
        mv::tilemap_t& map = *rig.map;
        rig.memory.assign(map_cols * map_rows, {0, 0, 0});
        rig.memory[rig.memory_index(2, 1, mapping)] = {2, mv::tile_flip_x | mv::tile_flip_y, 32};
        map.update_pixmap();
        EXPECT_EQ(map.cache_clean, 1);
        // Source pixel (0, 0) must land at (23, 15), the far corner of the tile. Transparent pens
        // are compared too: the cache holds palette base plus pen even where a draw would skip the
        // pixel.
        for (int py = 0; py < tile_size; ++py)
            for (int px = 0; px < tile_size; ++px)
                ASSERT_EQ(map.pen_cache.pix(2 * tile_size + tile_size - 1 - px, tile_size + tile_size - 1 - py),
                          32 + rig.images[2][py * tile_size + px]);
        EXPECT_EQ(map.mem_to_tile[rig.memory_index(2, 1, mapping)], static_cast<uint32_t>(1 * map_cols + 2));
    }
}

TEST(Tilemap, CustomIndexMapperAndPenLayerTables) {
    std::array<uint8_t, 64> image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 4);
    std::vector<uint32_t> seen;
    mv::tilemap_t map(
        nullptr,
        [&](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
            seen.push_back(m);
            tile.pixels = image.data();
        },
        [](uint32_t col, uint32_t row, uint32_t, uint32_t) { return 10 + 2 * col + 7 * row; }, 8, 8, 2, 2);
    // The mapper yields 10, 12, 17 and 19, so the table needs 20 entries. Index 17 belongs to tile
    // 2, the first of the second row, and indices no tile uses hold no_tile.
    EXPECT_EQ(map.mem_to_tile.size(), 10u + 2 + 7 + 1);
    EXPECT_EQ(map.mem_to_tile[10 + 7], 2u);
    EXPECT_EQ(map.mem_to_tile[0], mv::tilemap_t::no_tile);

    // Pens 0-1 in layer 1 only, pens 2-3 in layer 0 only.
    map.set_pen_masks(0, 0x3, 0xC);
    EXPECT_EQ(map.pen_flags[0], mv::pixel_layer1);
    EXPECT_EQ(map.pen_flags[2], mv::pixel_layer0);
    EXPECT_EQ(map.pen_flags[40], mv::pixel_layer0) << "pens above 31 keep their flags";
    // Selects the pens of group 1 whose bits under 0xF0 equal 0x10, that is 0x10 to 0x1F. Each
    // group has 256 entries, hence the offset in the checks.
    map.set_pen_range_layer(1, 0x10, 0xF0, mv::pixel_layer2);
    EXPECT_EQ(map.pen_flags[256 + 0x1F], mv::pixel_layer2);
    EXPECT_EQ(map.pen_flags[256 + 0x20], mv::pixel_layer0);
    map.set_pen_layer(0, 300, 0);  // ignored
    // Leaves pen 3 in no layer, so only the opaque draw at the end can show it.
    map.set_pen_layer(0, 3, 0);

    mv::bitmap_t<uint16_t> dest;
    mv::bitmap_t<uint8_t> prio;
    dest.allocate(16, 16);
    prio.allocate(16, 16);
    dest.fill(0xFFFF, dest.bounds());
    map.draw(dest, prio, dest.bounds(), dest.bounds(), mv::pixel_layer1, 0, 0xFF);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(dest.pix(0, 0), 0);
    EXPECT_EQ(dest.pix(1, 0), 1);
    EXPECT_EQ(dest.pix(2, 0), 0xFFFF) << "layer 0 pixels are not in a layer-1 draw";
    map.draw(dest, prio, dest.bounds(), dest.bounds(), mv::draw_opaque, 0, 0xFF);
    EXPECT_EQ(dest.pix(3, 0), 3) << "an opaque draw copies pixels of no layer too";
}

}  // namespace

namespace {

TEST(Tilemap, ChangedElementsRenderEveryTileAgain) {
    std::vector<uint8_t> rom(32 * 2, 0x11);
    mv::gfx_layout_t layout = {8, 8, mv::region_fraction(1, 1), 4, {0, 1, 2, 3}, {4, 0, 12, 8, 20, 16, 28, 24},
                               {0, 32, 64, 96, 128, 160, 192, 224}, 256};
    mv::gfx_t set(layout, rom.data(), static_cast<uint32_t>(rom.size()), 16, 0, 0);
    // Only slot 0 holds a set, matching the gfx_index the callback reports; gfx_used then has just
    // bit 0 set.
    std::array<mv::gfx_t*, 8> decoders{&set};
    uint32_t infos = 0;
    mv::tilemap_t map(
        decoders.data(),
        [&](mv::tilemap_t&, mv::tile_data& tile, uint32_t) {
            ++infos;
            tile.pixels = set.element_pixels(0);
            tile.gfx_index = 0;
        },
        mv::tile_mapping::rows, 8, 8, 2, 2);
    mv::bitmap_t<uint16_t> dest;
    mv::bitmap_t<uint8_t> prio;
    dest.allocate(16, 16);
    prio.allocate(16, 16);
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(infos, 4u);
    EXPECT_EQ(map.gfx_used, 1u);
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(infos, 4u) << "clean tiles come from the cache";
    // No tile is marked here. The moved counter alone must make the next draw render all four
    // tiles again, taking the count from 4 to 8.
    ++set.change_counter;
    map.draw(dest, prio, dest.bounds(), dest.bounds(), 0, 0, 0xFF);
    EXPECT_EQ(infos, 8u);
}

}  // namespace
