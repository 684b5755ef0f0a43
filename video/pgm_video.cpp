#include "video/pgm_video.h"

#include <algorithm>
#include <cstring>

namespace {

// 8 x 8 text tiles, 4 bits per pixel, two pixels per byte with the left one in the low nibble.
constexpr mv::gfx_layout_t text_layout = {
    8, 8, mv::region_fraction(1, 1), 4,
    {0, 1, 2, 3},
    {4, 0, 12, 8, 20, 16, 28, 24},
    {0, 32, 64, 96, 128, 160, 192, 224},
    256,
};

constexpr mv::gfx_layout_t make_bg_layout() {
    // 32 x 32 background tiles, 5 bits per pixel packed as one little-endian bit stream per row
    // (the element is built with bit XOR 7, which reads each byte least significant bit first).
    mv::gfx_layout_t layout{};
    layout.cell_width = 32;
    layout.cell_height = 32;
    layout.count = mv::region_fraction(1, 1);
    layout.plane_count = 5;
    for (uint32_t p = 0; p < 5; ++p) layout.plane_bits[p] = 4 - p;
    for (uint32_t x = 0; x < 32; ++x) layout.x_bits[x] = 5 * x;
    for (uint32_t y = 0; y < 32; ++y) layout.y_bits[y] = 160 * y;
    layout.element_bits = 5120;
    return layout;
}
constexpr mv::gfx_layout_t bg_layout = make_bg_layout();

constexpr uint32_t text_ram_words = 0x4000 / 2;
constexpr uint32_t line_scroll_words = 0x7000 / 2;

// Video register words (byte offset / 2).
constexpr uint32_t reg_bg_scroll_y = 0x2000 / 2;
constexpr uint32_t reg_bg_scroll_x = 0x3000 / 2;
constexpr uint32_t reg_text_scroll_y = 0x5000 / 2;
constexpr uint32_t reg_text_scroll_x = 0x6000 / 2;

constexpr mv::rect_t screen_rect = {0, pgm_video::screen_width - 1, 0, pgm_video::screen_height - 1};

// Background pixels that are drawn mark bit 1 of the priority byte, which `behind` sprites respect.
constexpr uint8_t bg_priority = 2;

}  // namespace

pgm_video::~pgm_video() = default;

void pgm_video::start(const uint8_t* tiles, uint32_t tiles_length, const uint16_t* colors,
                      uint32_t colors_span, uint32_t colors_words, const uint16_t* masks, uint32_t masks_span,
                      uint32_t masks_words, const uint16_t* main_memory, const uint16_t* video_ram,
                      const uint16_t* registers, const uint16_t* palette_memory) {
    // Tilemaps first: they hold pointers to the element sets.
    bg_tilemap.reset();
    text_tilemap.reset();
    text_gfx.reset();
    bg_gfx.reset();

    sprite_colors = colors;
    color_span = colors_span;
    color_words = colors ? colors_words : 0;
    sprite_masks = masks;
    mask_span = masks_span;
    mask_words = masks ? masks_words : 0;
    main_ram = main_memory;
    bg_ram = video_ram;
    text_ram = video_ram + text_ram_words;
    line_scroll_ram = video_ram + line_scroll_words;
    video_regs = registers;
    palette_ram = palette_memory;

    const uint32_t tile_bytes = tiles ? tiles_length : 0;
    text_gfx = std::make_unique<mv::gfx_t>(text_layout, tiles, tile_bytes, 32, 2048, 0);
    bg_gfx = std::make_unique<mv::gfx_t>(bg_layout, tiles, tile_bytes, 32, 1024, 7);

    color_pos = 0;
    color_shift = 0;
    mask_pos = 0;
    // New ROMs: nothing decoded from the old ones may be drawn.
    clear_sprite_cache();
    sprites.fill(pgm_sprite{});
    sprite_count = 0;
    decoders.fill(nullptr);
    decoders[0] = text_gfx.get();
    decoders[1] = bg_gfx.get();

    text_tilemap = std::make_unique<mv::tilemap_t>(
        decoders.data(),
        [this](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) { fill_tile_info(tile, text_ram, *text_gfx, 0, m); },
        mv::tile_mapping::rows, 8, 8, 64, 32);
    text_tilemap->set_transparent_pen(15);
    bg_tilemap = std::make_unique<mv::tilemap_t>(
        decoders.data(),
        [this](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) { fill_tile_info(tile, bg_ram, *bg_gfx, 1, m); },
        mv::tile_mapping::rows, 32, 32, 64, 16);
    bg_tilemap->set_transparent_pen(31);
    bg_tilemap->scroll_rows = 512;

    frame.allocate(screen_width, screen_height);
    priority.allocate(screen_width, screen_height);
    palette.assign(palette_entries, 0xFF000000u);
    rebuild_palette();
}

void pgm_video::fill_tile_info(mv::tile_data& tile, const uint16_t* ram, mv::gfx_t& set, uint8_t gfx_index,
                               uint32_t m) {
    const uint16_t code_word = ram[2 * m];
    const uint16_t attributes = ram[2 * m + 1];
    if (set.element_count == 0) {
        // A tile region too small for one element: show pen 0 rather than divide by zero.
        tile.code = 0;
        tile.pixels = blank_tile.data();
    } else {
        tile.code = code_word % set.element_count;
        tile.pixels = set.element_pixels(tile.code);
    }
    const uint32_t color = set.color_count ? ((attributes >> 1) & 0x1F) % set.color_count : 0;
    tile.palette_base = color * set.color_step + set.color_base;
    tile.flags = static_cast<uint8_t>((attributes >> 6) & 3);
    tile.gfx_index = gfx_index;
}

uint32_t pgm_video::palette_color(uint16_t word) {
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    const uint32_t blue = widen(word & 0x1F);
    const uint32_t green = widen((word >> 5) & 0x1F);
    const uint32_t red = widen((word >> 10) & 0x1F);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

void pgm_video::update_palette_entry(uint32_t index) {
    if (index >= palette_entries || index >= palette.size() || !palette_ram) return;
    palette[index] = palette_color(palette_ram[index]);
    ++palette_changes;
}

void pgm_video::rebuild_palette() {
    for (uint32_t i = 0; i < palette_entries; ++i) update_palette_entry(i);
}

void pgm_video::picture_xrgb(uint32_t* out) const {
    // Local copies: stores through `out` could otherwise alias the palette's storage and force
    // a reload of it for every pixel.
    const uint32_t* const colours = palette.data();
    for (int32_t y = 0; y < screen_height; ++y) {
        const uint16_t* row = frame.row(y);
        uint32_t* dst = out + static_cast<size_t>(y) * screen_width;
        for (int32_t x = 0; x < screen_width; ++x) {
            const uint32_t pen = row[x];
            // Nearly every pen lies inside the palette: the division is kept for the rest.
            const uint32_t entry = pen < palette_entries ? pen : pen % palette_entries;
            dst[x] = colours[entry] & 0xFFFFFF;
        }
    }
}

void pgm_video::picture_shown(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns, bool red_low) {
    static_assert(shown_pens == size_t{1} << 16 && shown_pens >= palette_entries);
    static_assert(screen_width % 32 == 0);
    if (palette.size() != palette_entries) return;
    const bool levels_changed = std::memcmp(shown_levels.data(), levels, shown_levels.size()) != 0;
    if (shown_palette.empty() || levels_changed || shown_changes != palette_changes || shown_red_low != red_low) {
        std::memcpy(shown_levels.data(), levels, shown_levels.size());
        shown_palette.resize(shown_pens);
        uint32_t* const shown = shown_palette.data();
        const int red_shift = red_low ? 0 : 16, blue_shift = red_low ? 16 : 0;
        for (uint32_t pen = 0; pen < palette_entries; ++pen) {
            const uint32_t c = palette[pen];
            shown[pen] = 0xFF000000u | uint32_t{levels[c >> 16 & 255]} << red_shift |
                         uint32_t{levels[c >> 8 & 255]} << 8 | uint32_t{levels[c & 255]} << blue_shift;
        }
        // The pens above repeat the palette as picture_xrgb wraps them: copying costs far less
        // than putting each through the levels.
        for (uint32_t pen = palette_entries; pen < shown_pens; ++pen) shown[pen] = shown[pen - palette_entries];
        shown_changes = palette_changes;
        shown_red_low = red_low;
    }
    const uint32_t* const colours = shown_palette.data();
    const int32_t turn = turns & 3;
    if (turn == 0) {
        for (int32_t y = 0; y < screen_height; ++y) {
            const uint16_t* pens = frame.row(y);
            uint32_t* dst = out + static_cast<size_t>(y) * pitch;
            // Thirty-two pixels a step at fixed offsets from two pointers: a load, a look-up and a
            // store a pixel, with no index arithmetic between them.
            for (const uint16_t* const end = pens + screen_width; pens != end; pens += 32, dst += 32) {
#pragma GCC unroll 32
                for (int32_t k = 0; k < 32; ++k) dst[k] = colours[pens[k]];
            }
        }
        return;
    }
    // Turned, the picture is written a row of the output at a time, so the stores stay in
    // order; the rows' fixed length lets every read of a source column sit at a fixed offset.
    if (frame.row_pixels != screen_width) return;
    constexpr ptrdiff_t row = screen_width;
    const uint16_t* const pixels = frame.row(0);
    if (turn == 2) {
        // Output row y is source row H-1-y read backwards.
        for (int32_t y = 0; y < screen_height; ++y) {
            const uint16_t* const last = pixels + (screen_height - 1 - y) * row + screen_width - 1;
            uint32_t* const dst = out + static_cast<size_t>(y) * pitch;
            for (int32_t b = 0; b < screen_width; b += 32) {
                const uint16_t* const pens = last - b;
#pragma GCC unroll 32
                for (ptrdiff_t k = 0; k < 32; ++k) dst[b + k] = colours[pens[-k]];
            }
        }
        return;
    }
    // A quarter turn clockwise: output row y is source column y read from the bottom up; three
    // quarters: output row y is source column W-1-y read from the top down.
    static_assert(screen_height % 32 == 0);
    for (int32_t y = 0; y < screen_width; ++y) {
        uint32_t* const dst = out + static_cast<size_t>(y) * pitch;
        if (turn == 1) {
            const uint16_t* const bottom = pixels + (screen_height - 1) * row + y;
            for (int32_t b = 0; b < screen_height; b += 32) {
                const uint16_t* const pens = bottom - b * row;
#pragma GCC unroll 32
                for (ptrdiff_t k = 0; k < 32; ++k) dst[b + k] = colours[pens[-k * row]];
            }
        } else {
            const uint16_t* const top = pixels + (screen_width - 1 - y);
            for (int32_t b = 0; b < screen_height; b += 32) {
                const uint16_t* const pens = top + b * row;
#pragma GCC unroll 32
                for (ptrdiff_t k = 0; k < 32; ++k) dst[b + k] = colours[pens[k * row]];
            }
        }
    }
}

void pgm_video::render_frame() {
    if (!bg_tilemap || !text_tilemap) return;
    frame.fill(backdrop_pen, frame.clip);
    priority.fill(0, priority.clip);

    const uint16_t bg_scroll_y = video_regs[reg_bg_scroll_y];
    const uint16_t bg_scroll_x = video_regs[reg_bg_scroll_x];
    if (bg_tilemap->scroll_cols >= 1) bg_tilemap->col_scroll[0] = bg_scroll_y;
    // One row band per map line: each screen line scrolls the map line it shows.
    for (int32_t y = 0; y < screen_height; ++y) {
        const int32_t band = (bg_scroll_y + y) & 0x1FF;
        if (band < bg_tilemap->scroll_rows)
            bg_tilemap->row_scroll[band] = static_cast<int32_t>(bg_scroll_x) + line_scroll_ram[y];
    }
    bg_tilemap->draw(frame, priority, screen_rect, screen_rect, 0, bg_priority, 0xFF);

    render_sprites(frame, screen_rect, priority);

    if (text_tilemap->scroll_cols >= 1) text_tilemap->col_scroll[0] = video_regs[reg_text_scroll_y];
    if (text_tilemap->scroll_rows >= 1) text_tilemap->row_scroll[0] = video_regs[reg_text_scroll_x];
    text_tilemap->draw(frame, priority, screen_rect, screen_rect, 0, 0, 0xFF);
}

void pgm_video::redraw_frame() {
    const uint32_t saved_color_pos = color_pos;
    const uint8_t saved_color_shift = color_shift;
    const uint32_t saved_mask_pos = mask_pos;
    render_frame();
    color_pos = saved_color_pos;
    color_shift = saved_color_shift;
    mask_pos = saved_mask_pos;
}

void pgm_video::vblank() { build_sprite_list(); }

void pgm_video_save_state(const pgm_video& video, std::vector<uint8_t>& out) {
    state_saver f(out);
    pgm_video_state_fields(f, video);
}

bool pgm_video_load_state(pgm_video& video, state_reader& in) {
    pgm_video_state s;
    state_loader f(in);
    pgm_video_state_fields(f, s);
    // Checked before anything changes: a refused section leaves the chip as it was.
    if (in.failed) return true;
    video.color_pos = s.color_pos;
    video.color_shift = s.color_shift;
    video.mask_pos = s.mask_pos;
    std::copy_n(s.sprites.begin(), s.sprite_count, video.sprites.begin());
    video.sprite_count = s.sprite_count;
    video.rebuild_palette();
    if (video.bg_tilemap) video.bg_tilemap->all_dirty = 1;
    if (video.text_tilemap) video.text_tilemap->all_dirty = 1;
    return true;
}
