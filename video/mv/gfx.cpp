/*
 * Decodes tile graphics from a ROM region into one byte per pixel and draws single elements into a
 * 16-bit bitmap, guarded by a priority bitmap. The constructor turns fractional counts and offsets
 * into plain ones, and apply_layout then sets up the storage with each element marked stale.
 * Decoding waits until an element is drawn or its pixels are asked for, and change_source marks
 * everything stale again. Raw layouts have no storage of their own: pixels points straight into
 * the source, which must therefore stay valid.
 */
#include "video/mv/gfx.h"

#include <algorithm>
#include <cstring>

namespace mv {

namespace {

// Undoes the packing of region_fraction: bit 31 is the flag, then come four bits of numerator,
// four of denominator and 23 of offset. For example, region_fraction(1, 2, 8) is 0x89000008. A
// plain value must keep bit 31 clear.
bool is_fraction(uint32_t value) { return (value & 0x80000000u) != 0; }
uint32_t fraction_numerator(uint32_t value) { return (value >> 27) & 0xF; }
uint32_t fraction_denominator(uint32_t value) { return (value >> 23) & 0xF; }
uint32_t fraction_offset(uint32_t value) { return value & 0x7FFFFF; }

// The arithmetic is unsigned 32-bit in this order because the layouts were written for it.
uint32_t resolve_count(uint32_t count, uint32_t region_bits, uint32_t element_bits) {
    if (!is_fraction(count)) return count;
    const uint32_t denominator = fraction_denominator(count);
    // Zero elements is a valid outcome: draw_priority returns at once for an empty set.
    if (element_bits == 0 || denominator == 0) return 0;
    // Dividing first rounds down to whole elements before the fraction is taken. A region of
    // 8388608 bits with 1024-bit elements holds 8192, so 1/2 gives 4096. The offset part plays no
    // role in a count.
    return region_bits / element_bits * fraction_numerator(count) / denominator;
}

// The fraction picks a starting point in the region and the offset is added to it: 0x89000008 in a
// region of 32768 bits gives 16384 + 8 = 16392.
uint32_t resolve_offset(uint32_t offset, uint32_t region_bits) {
    if (!is_fraction(offset)) return offset;
    const uint32_t denominator = fraction_denominator(offset);
    if (denominator == 0) return fraction_offset(offset);
    return fraction_offset(offset) + region_bits * fraction_numerator(offset) / denominator;
}

}  // namespace

gfx_t::gfx_t(const gfx_layout_t& layout, const uint8_t* source_region, uint32_t region_length,
             uint32_t colors, uint32_t base, uint32_t xor_mask) {
    // Kept in 64 bits for the bounds tests in decode, while the fractions below use the 32-bit
    // size.
    region_bits = static_cast<uint64_t>(region_length) * 8;
    const uint32_t bits32 = region_length * 8u;
    gfx_layout_t resolved = layout;
    resolved.count = resolve_count(layout.count, bits32, layout.element_bits);
    // A raw layout uses y_bits[0] as a row stride and not as a position in the region, so its
    // tables are taken over unresolved.
    if (layout.plane_bits[0] != raw_layout_marker) {
        for (uint32_t p = 0; p < std::min<uint32_t>(layout.plane_count, 8); ++p)
            resolved.plane_bits[p] = resolve_offset(layout.plane_bits[p], bits32);
        for (uint32_t x = 0; x < std::min<uint32_t>(layout.cell_width, 32); ++x)
            resolved.x_bits[x] = resolve_offset(layout.x_bits[x], bits32);
        for (uint32_t y = 0; y < std::min<uint32_t>(layout.cell_height, 32); ++y)
            resolved.y_bits[y] = resolve_offset(layout.y_bits[y], bits32);
    }
    color_count = colors;
    color_base = base;
    apply_layout(resolved, source_region);
    bit_xor = xor_mask;
    change_counter = 1;
}

// Sizes are cut to 32 by 32 pixels and 8 planes, the lengths of the layout's tables. The count
// must already be resolved, since storage is sized from it.
void gfx_t::apply_layout(const gfx_layout_t& layout, const uint8_t* source_region) {
    cell_width = full_width = std::min<uint16_t>(layout.cell_width, 32);
    cell_height = full_height = std::min<uint16_t>(layout.cell_height, 32);
    clip_x = clip_y = 0;
    element_count = layout.count;
    source = source_region;
    plane_count = static_cast<uint8_t>(std::min<uint16_t>(layout.plane_count, 8));
    raw = layout.plane_bits[0] == raw_layout_marker;
    element_bits = layout.element_bits;
    color_depth = color_step = static_cast<uint16_t>(1u << plane_count);
    if (raw) {
        plane_bits.clear();
        x_bits.clear();
        y_bits.clear();
        pixel_store.reset();
        // For raw data y_bits[0] is the distance between rows in bits, and element_bits the
        // distance between elements: 128 bits become 16 bytes.
        row_bytes = layout.y_bits[0] / 8;
        element_bytes = element_bits / 8;
        // The cast only lets both kinds share one pointer; decode does not write to the pixels of
        // a raw set.
        pixels = const_cast<uint8_t*>(source);
    } else {
        plane_bits.assign(layout.plane_bits, layout.plane_bits + plane_count);
        x_bits.assign(layout.x_bits, layout.x_bits + full_width);
        y_bits.assign(layout.y_bits, layout.y_bits + full_height);
        // For a packed 8 by 8 element with planes 0 to 3, columns up to 28 and rows up to 224,
        // this comes to 3 + 28 + 224 = 255.
        max_element_bit = 0;
        if (plane_count && full_width && full_height)
            max_element_bit = static_cast<uint64_t>(*std::max_element(plane_bits.begin(), plane_bits.end())) +
                              *std::max_element(x_bits.begin(), x_bits.end()) +
                              *std::max_element(y_bits.begin(), y_bits.end());
        row_bytes = full_width;
        element_bytes = static_cast<uint32_t>(full_width) * full_height;
        // Left uninitialised: every element is decoded, which clears it first, before it is read.
        // A set of tens of megabytes then costs only the pages of the elements ever drawn.
        pixel_store.reset(new uint8_t[static_cast<size_t>(element_count) * element_bytes]);
        pixels = pixel_store.get();
    }
    stale.assign(element_count, 1);
    // One bit per pen fits a 32-bit word only up to 32 pens. For deeper sets the vector stays
    // empty, and decode and draw_priority notice that from its size.
    if (color_depth <= 32)
        pen_usage.assign(element_count, 0);
    else
        pen_usage.clear();
}

// Switches to pixels that are already one byte each, using strides in bits. No offset tables are
// involved, so the cell size is not cut to 32. Colour base and colour count keep their values.
void gfx_t::apply_raw_layout(const uint8_t* source_region, uint16_t width, uint16_t height,
                             uint32_t count, uint32_t row_stride_bits, uint32_t element_stride_bits) {
    cell_width = full_width = width;
    cell_height = full_height = height;
    clip_x = clip_y = 0;
    element_count = count;
    source = source_region;
    plane_count = 8;
    raw = true;
    color_depth = color_step = 256;
    row_bytes = row_stride_bits / 8;
    element_bits = element_stride_bits;
    element_bytes = element_stride_bits / 8;
    plane_bits.clear();
    x_bits.clear();
    y_bits.clear();
    pixel_store.reset();
    pixels = const_cast<uint8_t*>(source);
    stale.assign(element_count, 1);
    pen_usage.clear();
}

// Layout and region_bits stay as they were, so the new data must be at least as long as the old.
// Decoded sets keep their storage and refill it on the next use.
void gfx_t::change_source(const uint8_t* source_region) {
    source = source_region;
    std::fill(stale.begin(), stale.end(), 1);
    if (raw) pixels = const_cast<uint8_t*>(source);
}

// Planes 0, 1, 2, 3 without XOR, or 3, 2, 1, 0 with XOR 7, both give 0. Planes 0, 8, 16, 24 give
// -1, and decode then goes bit by bit.
int64_t gfx_t::field_plane() const {
    if (plane_count == 0 || (bit_xor != 0 && bit_xor != 7)) return -1;
    // Bit XOR 7 reads each byte least significant bit first, so the lowest offset holds the
    // pixel's least significant bit; without it the lowest offset holds the most significant.
    const bool lsb_first = bit_xor == 7;
    const uint32_t first = lsb_first ? plane_bits[plane_count - 1] : plane_bits[0];
    for (uint32_t p = 0; p < plane_count; ++p) {
        const uint32_t step = lsb_first ? plane_count - 1 - p : p;
        if (plane_bits[p] != first + step) return -1;
    }
    return first;
}

void gfx_t::decode_fields(uint8_t* element, uint64_t field_base) const {
    const bool lsb_first = bit_xor == 7;
    const uint32_t mask = (1u << plane_count) - 1;
    for (uint32_t y = 0; y < full_height; ++y) {
        uint8_t* row = element + static_cast<size_t>(y) * row_bytes;
        const uint64_t row_base = field_base + y_bits[y];
        for (uint32_t x = 0; x < full_width; ++x) {
            const uint64_t bit = row_base + x_bits[x];
            // Two bytes are read even when the field fits in one, so the caller must have checked
            // that the byte after the field exists.
            const uint8_t* at = source + (bit >> 3);
            // With 4 planes and bit 12, the offset in byte 1 is 4. Without XOR the shift is 16 - 4
            // - 4 = 8, which yields the byte's low nibble; with XOR 7 the shift is 4 and yields
            // the high one.
            const uint32_t offset = bit & 7;
            // At most 8 planes from any bit of a byte: the field lies within two bytes.
            const uint32_t value = lsb_first ? (at[0] | at[1] << 8) >> offset
                                             : (at[0] << 8 | at[1]) >> (16 - plane_count - offset);
            row[x] = static_cast<uint8_t>(value & mask);
        }
    }
}

// Fills one element's pixels and pen usage and clears its stale mark. For a raw set only the last
// two apply.
void gfx_t::decode(uint32_t n) {
    if (n >= element_count) return;
    uint8_t* element = pixels + static_cast<size_t>(n) * element_bytes;
    if (!raw) {
        // The bitwise path only sets bits and skips those outside the region, so they must start
        // at zero.
        std::memset(element, 0, element_bytes);
        const uint64_t element_base = static_cast<uint64_t>(n) * element_bits;
        // A field read takes the byte after its first bit's too, so the whole element and one
        // byte more must lie inside the region.
        const int64_t field = field_plane();
        // In a region of 8192 bits with 256-bit elements and a largest offset of 255, element 30
        // passes with 7943. Element 31 reaches 8199 and takes the bitwise path, which checks each
        // bit.
        if (field >= 0 && element_base + max_element_bit + 8 < region_bits) {
            decode_fields(element, element_base + static_cast<uint64_t>(field));
        } else {
            for (uint32_t p = 0; p < plane_count; ++p) {
                // Plane 0 supplies the pen's most significant bit: with 4 planes it is worth 8.
                const uint8_t value_bit = static_cast<uint8_t>(1u << (plane_count - 1 - p));
                const uint64_t plane_base = element_base + plane_bits[p];
                for (uint32_t y = 0; y < full_height; ++y) {
                    uint8_t* row = element + static_cast<size_t>(y) * row_bytes;
                    const uint64_t row_base = plane_base + y_bits[y];
                    for (uint32_t x = 0; x < full_width; ++x) {
                        const uint64_t bit = (row_base + x_bits[x]) ^ bit_xor;
                        // Tested after the XOR, because that is the position really read.
                        if (bit >= region_bits) continue;
                        if (source[bit >> 3] & (0x80u >> (bit & 7))) row[x] |= value_bit;
                    }
                }
            }
        }
    }
    if (n < pen_usage.size()) {
        uint32_t usage = 0;
        for (uint32_t y = 0; y < full_height; ++y) {
            const uint8_t* row = element + static_cast<size_t>(y) * row_bytes;
            // An element using just pens 0 and 3 gets 0x9. The mask keeps the shift within 32
            // bits.
            for (uint32_t x = 0; x < full_width; ++x) usage |= 1u << (row[x] & 31);
        }
        pen_usage[n] = usage;
    }
    stale[n] = 0;
}

void gfx_t::draw_priority_opaque(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element,
                                 uint32_t color, bool flip_x, bool flip_y, int32_t x, int32_t y,
                                 bitmap_t<uint8_t>& priority, uint32_t priority_mask) {
    draw_priority(dest, clip, element, color, flip_x, flip_y, x, y, priority, priority_mask, false, 0);
}

void gfx_t::draw_priority_transparent(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element,
                                      uint32_t color, bool flip_x, bool flip_y, int32_t x, int32_t y,
                                      bitmap_t<uint8_t>& priority, uint32_t priority_mask,
                                      uint32_t transparent_pen) {
    // Pens are single bytes, so a larger value could match none of them.
    if (transparent_pen > 255) {
        draw_priority_opaque(dest, clip, element, color, flip_x, flip_y, x, y, priority, priority_mask);
        return;
    }
    draw_priority(dest, clip, element, color, flip_x, flip_y, x, y, priority, priority_mask, true,
                  transparent_pen);
}

// Draws one element with its top left corner at x, y. Each priority byte selects a bit of
// priority_mask, and a set bit keeps the pixel from being written.
void gfx_t::draw_priority(bitmap_t<uint16_t>& dest, const rect_t& clip, uint32_t element,
                          uint32_t color, bool flip_x, bool flip_y, int32_t x, int32_t y,
                          bitmap_t<uint8_t>& priority, uint32_t priority_mask, bool transparent,
                          uint32_t transparent_pen) {
    if (element_count == 0) return;
    element %= element_count;
    // Must come before the usage test, since pen_usage is filled by decoding.
    if (stale[element]) decode(element);
    if (transparent && element < pen_usage.size()) {
        const uint32_t pen_bit = 1u << (transparent_pen & 31);
        // Nothing but the transparent pen is used, so neither bitmap changes. For pen 0 that is a
        // usage of exactly 0x1.
        if ((pen_usage[element] & ~pen_bit) == 0) return;
        // The transparent pen does not occur, so the test for it in the pixel loop can be dropped.
        if ((pen_usage[element] & pen_bit) == 0) transparent = false;
    }
    const uint32_t color_code = color_count ? color % color_count : 0;
    // Colours beyond the count wrap around: colour 18 of 16 becomes 2, and with a step of 16 and a
    // base of 0x100 the pens start at 0x120.
    const uint32_t pen_base = color_base + color_step * color_code;
    // Bit 31 always set: a pixel whose priority byte became 31 is never drawn again.
    const uint32_t blocked = priority_mask | 0x80000000u;
    // The bounds are inclusive, hence the - 1. Clipping to both bitmaps keeps the row accesses
    // below in range.
    const rect_t area = clip.intersect(dest.bounds()).intersect(priority.bounds()).intersect(
        {x, x + cell_width - 1, y, y + cell_height - 1});
    if (area.empty()) return;
    const uint8_t* src = element_pixels(element);
    for (int32_t dy = area.min_y; dy <= area.max_y; ++dy) {
        const int32_t sy = flip_y ? cell_height - 1 - (dy - y) : dy - y;
        const uint8_t* src_row = src + static_cast<size_t>(sy) * row_bytes;
        uint16_t* dest_row = dest.row(dy);
        uint8_t* prio_row = priority.row(dy);
        for (int32_t dx = area.min_x; dx <= area.max_x; ++dx) {
            const int32_t sx = flip_x ? cell_width - 1 - (dx - x) : dx - x;
            const uint8_t pen = src_row[sx];
            if (transparent && pen == transparent_pen) continue;
            if (((blocked >> (prio_row[dx] & 31)) & 1) == 0)
                dest_row[dx] = static_cast<uint16_t>(pen_base + pen);
            // Marked even where the pixel was held back, so a later element cannot appear there
            // either. Elements meant to be in front must therefore be drawn first. Transparent
            // pixels skip this and leave the place open.
            prio_row[dx] = 31;
        }
    }
}

}  // namespace mv
