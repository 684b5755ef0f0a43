// Graphics elements: tile data held in a ROM region, decoded lazily into one byte per pixel,
// plus the bitmaps and rectangles the library and the video chip draw into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/page_allocator.h"

namespace mv {

// Inclusive bounds.
struct rect_t {
    int32_t min_x = 0;
    int32_t max_x = -1;
    int32_t min_y = 0;
    int32_t max_y = -1;

    bool empty() const { return min_x > max_x || min_y > max_y; }
    rect_t intersect(const rect_t& other) const {
        return {std::max(min_x, other.min_x), std::min(max_x, other.max_x),
                std::max(min_y, other.min_y), std::min(max_y, other.max_y)};
    }
    bool contains(int32_t x, int32_t y) const {
        return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
    }
};

// A two-dimensional array of pixels of one type: 16-bit pens or 8-bit priority/flag bytes.
template <typename Pixel>
struct bitmap_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_pixels = 0;
    // Page storage: a tilemap's caches run to megabytes, mostly never drawn into, and fresh
    // pages come zero from the system without being written.
    support::page_vector<Pixel> data;
    rect_t clip;

    // Rows are padded to a multiple of `row_multiple` pixels; everything starts at zero.
    void allocate(int32_t w, int32_t h, int32_t row_multiple = 1) {
        width = w;
        height = h;
        row_pixels = (w + row_multiple - 1) / row_multiple * row_multiple;
        // Fresh storage each time, never a resize of the old: only new pages are sure to be zero.
        data = support::page_vector<Pixel>(static_cast<size_t>(row_pixels) * static_cast<size_t>(h));
        clip = bounds();
    }
    rect_t bounds() const { return {0, width - 1, 0, height - 1}; }
    Pixel* row(int32_t y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(row_pixels); }
    const Pixel* row(int32_t y) const {
        return data.data() + static_cast<size_t>(y) * static_cast<size_t>(row_pixels);
    }
    Pixel& pix(int32_t x, int32_t y) { return row(y)[x]; }
    Pixel pix(int32_t x, int32_t y) const { return row(y)[x]; }
    // Fills the part of `area` that lies inside the bitmap. Only the first row is filled pixel by
    // pixel; the others are copies of it, which the library copies many bytes at a time whatever
    // the pixel's size.
    void fill(Pixel value, const rect_t& area) {
        const rect_t r = area.intersect(bounds());
        if (r.empty()) return;
        const Pixel* const first = row(r.min_y) + r.min_x;
        const size_t bytes = static_cast<size_t>(r.max_x - r.min_x + 1) * sizeof(Pixel);
        std::fill(row(r.min_y) + r.min_x, row(r.min_y) + r.max_x + 1, value);
        for (int32_t y = r.min_y + 1; y <= r.max_y; ++y) std::memcpy(row(y) + r.min_x, first, bytes);
    }
};

// How the bits of one element are laid out in the ROM.
struct gfx_layout_t {
    uint16_t cell_width = 0;
    uint16_t cell_height = 0;
    uint32_t count = 0;
    uint16_t plane_count = 0;
    uint32_t plane_bits[8] = {};
    uint32_t x_bits[32] = {};
    uint32_t y_bits[32] = {};
    uint32_t element_bits = 0;
};

// Entry 0 of `plane_bits` holding this value marks a layout whose ROM already has one byte per pixel.
inline constexpr uint32_t raw_layout_marker = 0x12345678;

// A count or offset given as a fraction of the region: numerator, denominator, plain offset.
constexpr uint32_t region_fraction(uint32_t numerator, uint32_t denominator, uint32_t offset = 0) {
    return 0x80000000u | (numerator & 0xF) << 27 | (denominator & 0xF) << 23 | (offset & 0x7FFFFF);
}

struct gfx_t {
    uint16_t cell_width = 0;
    uint16_t cell_height = 0;
    uint16_t clip_x = 0;
    uint16_t clip_y = 0;
    uint16_t full_width = 0;
    uint16_t full_height = 0;
    uint32_t element_count = 0;
    uint32_t color_base = 0;
    uint16_t color_depth = 0;
    uint16_t color_step = 0;
    uint32_t color_count = 0;
    uint32_t row_bytes = 0;
    uint32_t element_bytes = 0;
    const uint8_t* source = nullptr;
    uint32_t change_counter = 1;
    uint8_t* pixels = nullptr;
    std::unique_ptr<uint8_t[]> pixel_store;
    std::vector<uint8_t> stale;
    std::vector<uint32_t> pen_usage;
    bool raw = false;
    uint8_t plane_count = 0;
    uint32_t bit_xor = 0;
    uint32_t element_bits = 0;
    std::vector<uint32_t> plane_bits;
    std::vector<uint32_t> x_bits;
    std::vector<uint32_t> y_bits;
    // Size of the source in bits: decoding reads nothing at or beyond it, whatever the layout says.
    uint64_t region_bits = 0;
    // Largest plane + column + row offset of the layout: elements whose last bit lies inside the
    // region may be decoded a field at a time.
    uint64_t max_element_bit = 0;

    gfx_t(const gfx_layout_t& layout, const uint8_t* source, uint32_t region_length,
          uint32_t color_count, uint32_t color_base, uint32_t bit_xor);
    gfx_t(const gfx_t&) = delete;
    gfx_t& operator=(const gfx_t&) = delete;

    void apply_layout(const gfx_layout_t& layout, const uint8_t* source);
    void apply_raw_layout(const uint8_t* source, uint16_t width, uint16_t height, uint32_t count,
                          uint32_t row_stride_bits, uint32_t element_stride_bits);
    void change_source(const uint8_t* source);
    void decode(uint32_t element);

    // Decoded pixels of an element (decoded first when stale); rows `row_bytes` apart.
    const uint8_t* element_pixels(uint32_t element) {
        if (stale[element]) decode(element);
        return pixels + static_cast<size_t>(clip_y) * row_bytes + clip_x +
               static_cast<size_t>(element) * element_bytes;
    }

    void draw_priority_opaque(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element,
                              uint32_t color, bool flip_x, bool flip_y, int32_t x, int32_t y,
                              bitmap_t<uint8_t>& priority, uint32_t priority_mask);
    // A transparent pen above 255 draws opaque.
    void draw_priority_transparent(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element,
                                   uint32_t color, bool flip_x, bool flip_y, int32_t x, int32_t y,
                                   bitmap_t<uint8_t>& priority, uint32_t priority_mask,
                                   uint32_t transparent_pen);

private:
    // Where each pixel's planes are consecutive bits in the order the bytes are read (with bit
    // XOR 7 the least significant bit of byte and pixel first, without it the most significant),
    // a pixel is decoded as one field: the plane offset of the field's lowest bit, or -1 for
    // layouts that scatter the planes.
    int64_t field_plane() const;
    void decode_fields(uint8_t* element, uint64_t field_base) const;
    void draw_priority(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element, uint32_t color,
                       bool flip_x, bool flip_y, int32_t x, int32_t y, bitmap_t<uint8_t>& priority,
                       uint32_t priority_mask, bool transparent, uint32_t transparent_pen);
};

}  // namespace mv
