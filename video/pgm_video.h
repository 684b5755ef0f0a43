// The IGS023 video chip: background and text tilemaps, zoomed sprites from the sprite list in main
// RAM, the palette, and the 448 x 224 pen picture composed once per frame.
//
// The chip reads the board's memories and ROM regions in place through the pointers handed to
// `start`; it never writes them. The board marks tiles dirty on video-RAM writes through
// `bg_tilemap->mark_dirty` and `text_tilemap->mark_dirty`, and reads `frame` and `palette`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/state_io.h"
#include "video/mv/gfx.h"
#include "video/mv/tilemap.h"
#include "video/sprite_blend.h"

// One sprite of the list, as prepared at the vertical blank.
struct pgm_sprite {
    int32_t pos_x = 0;
    int32_t pos_y = 0;
    uint8_t grow_x = 0;
    uint8_t grow_y = 0;
    uint32_t zoom_x = 0;
    uint32_t zoom_y = 0;
    uint32_t color = 0;
    uint32_t mask_addr = 0;
    uint32_t width_units = 0;
    uint32_t height_lines = 0;
    uint8_t flip = 0;
    uint8_t behind = 0;
};

class pgm_video {
public:
    static constexpr int32_t screen_width = 448;
    static constexpr int32_t screen_height = 224;
    static constexpr uint32_t palette_entries = 2304;
    static constexpr uint32_t max_sprites = 256;
    static constexpr uint16_t backdrop_pen = 0x3FF;

    const uint16_t* sprite_colors = nullptr;
    const uint16_t* sprite_masks = nullptr;
    uint32_t color_span = 0;
    uint32_t mask_span = 0;
    uint32_t color_words = 0;
    uint32_t mask_words = 0;
    const uint16_t* main_ram = nullptr;
    const uint16_t* video_regs = nullptr;
    const uint16_t* palette_ram = nullptr;
    const uint16_t* bg_ram = nullptr;
    const uint16_t* text_ram = nullptr;
    const uint16_t* line_scroll_ram = nullptr;
    // Sprite drawing cursor: saved with the state because it is left where the last sprite ended.
    uint32_t color_pos = 0;
    uint8_t color_shift = 0;
    uint32_t mask_pos = 0;
    std::array<pgm_sprite, max_sprites> sprites{};
    uint32_t sprite_count = 0;
    std::array<mv::gfx_t*, 8> decoders{};
    std::unique_ptr<mv::gfx_t> text_gfx;
    std::unique_ptr<mv::gfx_t> bg_gfx;
    std::unique_ptr<mv::tilemap_t> bg_tilemap;
    std::unique_ptr<mv::tilemap_t> text_tilemap;
    mv::bitmap_t<uint16_t> frame;
    mv::bitmap_t<uint8_t> priority;
    std::vector<uint32_t> palette;

    pgm_video() = default;
    ~pgm_video();
    // The tilemaps keep pointers into this object, so it stays where it was built.
    pgm_video(const pgm_video&) = delete;
    pgm_video& operator=(const pgm_video&) = delete;

    // Builds the chip afresh from the board's regions and memories; whatever an earlier start
    // built is released first, so the object needs no clearing before it. Spans are powers of two
    // by which ROM word addresses wrap; words at or beyond a region's size read as 0.
    void start(const uint8_t* tiles, uint32_t tiles_length, const uint16_t* colors, uint32_t colors_span,
               uint32_t colors_words, const uint16_t* masks, uint32_t masks_span, uint32_t masks_words,
               const uint16_t* main_memory, const uint16_t* video_ram, const uint16_t* registers,
               const uint16_t* palette_memory);

    void update_palette_entry(uint32_t index);
    void rebuild_palette();
    static uint32_t palette_color(uint16_t word);

    // Composes `frame` and `priority` from the memories and the prepared sprite list.
    void render_frame();
    // `frame` through the palette as 0x00RRGGBB pixels, `screen_width` to a row, top row first.
    void picture_xrgb(uint32_t* out) const;
    // `frame` as the screen shows it, in one pass: opaque 0xFFRRGGBB pixels, each channel of the
    // palette's colour through `levels` (256 entries), `pitch` pixels to a row, turned `turns`
    // quarter turns clockwise (an odd number: `screen_height` pixels to a row, `screen_width`
    // rows); with `red_low`, red and blue trade places (0xFFBBGGRR). The palette through the
    // levels is kept and made again only when the palette, the levels or the order change.
    void picture_shown(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns = 0, bool red_low = false);
    // Every pen the layers draw lies below 2560 (the text layer's: 2048 + 32 colours of 16),
    // but the shown palette covers every value a pen can hold, each wrapping into the palette as
    // picture_xrgb wraps it, so that the pixel loop indexes with neither a division nor a mask
    // and no pen, however it got into `frame`, reads past the table.
    static constexpr uint32_t shown_pens = 65536;
    // The same picture, with the sprite drawing cursor put back afterwards: after a state load the
    // frontend can be shown the loaded machine's picture without any saved field changing.
    void redraw_frame();
    // Frame end: prepares the sprite list that the next composition draws.
    void vblank();
    void build_sprite_list();
    void render_sprites(mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip, mv::bitmap_t<uint8_t>& prio);

    // Decoded sprite lines are derived from the ROMs and the sprites' own fields, never saved. The
    // budget bounds the cache's memory; a new sprite is given room for all its lines, though only
    // those drawn are decoded, and when that room does not fit, everything decoded so far is
    // dropped (a sprite larger than the whole budget still gets its room, alone).
    static constexpr size_t default_sprite_cache_budget = size_t{64} << 20;
    void set_sprite_cache_budget(size_t bytes);
    void clear_sprite_cache();
    size_t sprite_cache_bytes() const { return cache_used; }
    uint64_t sprite_cache_lookups = 0;
    uint64_t sprite_cache_hits = 0;
    uint64_t sprite_cache_evictions = 0;
    // Source lines read from the ROMs: decoded into pens to be drawn, or only counted to move the
    // drawing cursor past them.
    uint64_t sprite_cache_lines_decoded = 0;
    uint64_t sprite_cache_lines_counted = 0;

private:
    std::array<uint8_t, 32 * 32> blank_tile{};
    // Derived from `palette` for picture_shown, never saved: made for the levels in
    // `shown_levels` at the palette change count `shown_changes`.
    uint64_t palette_changes = 0;
    std::vector<uint32_t> shown_palette;
    std::array<uint8_t, 256> shown_levels{};
    uint64_t shown_changes = 0;
    bool shown_red_low = false;
    // Source columns of the widest sprite; growing at most doubles them on screen.
    static constexpr uint32_t max_sprite_columns = 16 * 63;

    // One sprite at one horizontal zoom, decoded as far as drawing has needed: for the source lines
    // drawn so far their pens in destination order (0xFF where the mask bit is set), once as drawn
    // and once mirrored for flip x; and the drawing cursor at the start of every line up to the
    // furthest one reached, and after the last.
    struct decoded_sprite {
        uint32_t pens = 0;     // arena offset of height x columns bytes, then as many mirrored
        uint32_t cursors = 0;  // arena offset of height + 1 colour positions
        uint32_t shifts = 0;   // arena offset of height + 1 colour shifts
        uint32_t ready = 0;    // arena offset of one flag per line: its pens are there
        uint32_t columns = 0;  // destination columns of one line
        uint32_t known_cursors = 0;  // cursors 0 .. known_cursors are there
        uint32_t lines_ready = 0;    // lines whose pens are there; all of them once it is the height
    };
    static constexpr uint32_t cache_slots = 1u << 13;
    // What a decoded sprite depends on: where its data starts, its size and its horizontal zoom.
    // The colour, position, flip, vertical zoom, clip and priority apply when it is drawn.
    struct cache_key {
        uint64_t sprite = 0;  // 0 marks an empty slot; keys always have bit 63 set
        uint64_t zoom = 0;
        bool operator==(const cache_key&) const = default;
    };
    struct cache_slot {
        cache_key key;
        decoded_sprite entry;
    };
    std::vector<cache_slot> cache_table;
    std::vector<uint8_t> cache_arena;
    size_t cache_used = 0;
    size_t cache_budget = default_sprite_cache_budget;
    uint32_t cache_entries = 0;
    // Destination column -> source column of the sprite being decoded, leftmost column first.
    std::array<uint16_t, max_sprite_columns * 2> column_source{};
    // One source line of the sprite being decoded, in ROM order.
    std::array<uint8_t, max_sprite_columns> source_line{};
    // The picture rows of the sprite being drawn, kept from sprite to sprite so that drawing
    // allocates nothing once the first frame has sized it.
    std::vector<sprite_blend::row> blend_rows;

    decoded_sprite& decoded(const pgm_sprite& sprite);
    void count_lines(const pgm_sprite& sprite, decoded_sprite& entry, uint32_t line);
    void map_columns(const pgm_sprite& sprite);
    void decode_line(const pgm_sprite& sprite, decoded_sprite& entry, uint32_t line);
    // `leaves_cursor`: the sprite is the last drawn in the frame, whose cursor outlives it.
    void draw_sprite_cached(const pgm_sprite& sprite, mv::bitmap_t<uint16_t>& dest, const mv::rect_t& clip,
                            mv::bitmap_t<uint8_t>& prio, bool leaves_cursor);

    uint16_t mask_word(uint32_t address) const;
    uint16_t color_word(uint32_t address) const;
    void fill_tile_info(mv::tile_data& tile, const uint16_t* ram, mv::gfx_t& set, uint8_t gfx_index,
                        uint32_t memory_index);
};

// Where the drawing can leave its cursor: a colour start (two mask words shifted right by 2)
// moved on by one word per three opaque pixels of the largest sprite, the pixel within the word,
// and the mask cursor past the largest sprite's mask words from the highest mask address.
inline constexpr uint32_t pgm_video_max_color_pos = (0xFFFFFFFFu >> 2) + 16 * 63 * 511 / 3;
inline constexpr uint32_t pgm_video_max_mask_pos = 0x7FFFFF + 2 + 511 * 63;

// The video's state section, field by field (core/state_io.h): the cursor, then the prepared
// sprite list. `record` is the chip or a staging copy with the same members. Only values the
// sprite-list builder and the drawing can leave are taken: a size or position beyond its
// fields would make the drawing loops run for billions of steps or overflow.
template <class io, class record>
constexpr void pgm_video_state_fields(io& f, record& v)
{
    f(v.color_pos, "color_pos", 0, pgm_video_max_color_pos);
    f(v.color_shift, "color_shift", [](int64_t s) { return s == 0 || s == 5 || s == 10; });
    f(v.mask_pos, "mask_pos", 0, pgm_video_max_mask_pos);
    f(v.sprite_count, "sprite_count", 0, pgm_video::max_sprites);
    // A count out of range reads no record: the section is refused at its count.
    const size_t count = v.sprite_count <= pgm_video::max_sprites ? v.sprite_count : 0;
    for (size_t i = 0; i < f.entries(count); ++i) {
        auto& s = v.sprites[i];
        f(s.pos_x, "sprite.pos_x", -1024, 1023);
        f(s.pos_y, "sprite.pos_y", -512, 511);
        f(s.grow_x, "sprite.grow_x", 0, 1);
        f(s.grow_y, "sprite.grow_y", 0, 1);
        f(s.zoom_x, "sprite.zoom_x");
        f(s.zoom_y, "sprite.zoom_y");
        f(s.color, "sprite.color", 0, 31);
        f(s.mask_addr, "sprite.mask_addr", 0, 0x7FFFFF);
        f(s.width_units, "sprite.width_units", 0, 63);
        f(s.height_lines, "sprite.height_lines", 0, 511);
        f(s.flip, "sprite.flip", 0, 3);
        f(s.behind, "sprite.behind", 0, 1);
    }
}

// The section's values without the chip they are loaded into.
struct pgm_video_state {
    uint32_t color_pos = 0;
    uint8_t color_shift = 0;
    uint32_t mask_pos = 0;
    uint32_t sprite_count = 0;
    std::array<pgm_sprite, pgm_video::max_sprites> sprites{};
};

void pgm_video_save_state(const pgm_video& video, std::vector<uint8_t>& out);
// Failures travel in the reader's failed flag; the board restores its snapshot on any of them.
bool pgm_video_load_state(pgm_video& video, state_reader& in);
