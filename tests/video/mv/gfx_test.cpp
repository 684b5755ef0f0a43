#include "video/mv/gfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

mv::gfx_layout_t nibble_layout() {
    return {8, 8, mv::region_fraction(1, 1), 4, {0, 1, 2, 3}, {4, 0, 12, 8, 20, 16, 28, 24},
            {0, 32, 64, 96, 128, 160, 192, 224}, 256};
}

mv::gfx_layout_t packed5_layout() {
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

TEST(GfxElements, NibbleLayoutReadsLowNibbleFirstAndCountsWholeElements) {
    std::vector<uint8_t> rom(32 * 3 + 17, 0);  // three whole elements and a partial one
    rom[32 + 0] = 0x21;
    rom[32 + 3] = 0xF0;   // pixels 6, 7 of row 0
    rom[32 + 31] = 0x9A;  // pixels 6, 7 of row 7
    mv::gfx_t set(nibble_layout(), rom.data(), static_cast<uint32_t>(rom.size()), 32, 2048, 0);
    EXPECT_EQ(set.element_count, 3u);
    EXPECT_EQ(set.color_step, 16);
    ASSERT_EQ(set.stale[1], 1);
    const uint8_t* px = set.element_pixels(1);
    EXPECT_EQ(set.stale[1], 0);
    EXPECT_EQ(set.stale[0], 1) << "only the element asked for is decoded";
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[6], 0);
    EXPECT_EQ(px[7], 15);
    EXPECT_EQ(px[7 * 8 + 6], 0xA);
    EXPECT_EQ(px[7 * 8 + 7], 0x9);
    EXPECT_EQ(set.pen_usage[1], (1u << 0) | (1u << 1) | (1u << 2) | (1u << 15) | (1u << 9) | (1u << 10));
}

TEST(GfxElements, PackedLayoutWithBitXorReadsLittleEndianFiveBitPens) {
    std::mt19937 rng(5);
    std::vector<uint8_t> rom(640 * 2);
    for (auto& b : rom) b = static_cast<uint8_t>(rng());
    mv::gfx_t set(packed5_layout(), rom.data(), static_cast<uint32_t>(rom.size()), 32, 1024, 7);
    ASSERT_EQ(set.element_count, 2u);
    // The last element ends at the region's last byte, where no read may look one byte further.
    for (uint32_t element : {0u, 1u}) {
        const uint8_t* px = set.element_pixels(element);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t expected = 0;
                for (uint32_t j = 0; j < 5; ++j) {
                    const uint32_t bit = 640 * 8 * element + 160 * y + 5 * x + j;
                    expected |= ((rom[bit >> 3] >> (bit & 7)) & 1u) << j;
                }
                ASSERT_EQ(px[y * 32 + x], expected) << "element " << element << " x " << x << " y " << y;
            }
    }
}

// What a layout says a pixel is: plane p gives value bit (planes - 1 - p), read most significant
// bit first from offset (element base + plane + column + row) XOR the set's bit XOR; bits beyond
// the region read 0.
uint8_t layout_pixel(const std::vector<uint8_t>& rom, const mv::gfx_layout_t& layout, uint32_t bit_xor,
                     uint32_t element, uint32_t x, uint32_t y) {
    uint8_t value = 0;
    for (uint32_t p = 0; p < layout.plane_count; ++p) {
        const uint64_t bit = (uint64_t{element} * layout.element_bits + layout.plane_bits[p] + layout.x_bits[x] +
                              layout.y_bits[y]) ^ bit_xor;
        const bool set = bit < rom.size() * 8 && ((rom[bit >> 3] >> (7 - (bit & 7))) & 1);
        value = static_cast<uint8_t>(value | set << (layout.plane_count - 1 - p));
    }
    return value;
}

TEST(GfxElements, EveryElementDecodesAsItsLayoutSays) {
    mv::gfx_layout_t packed3_msb_first{};  // 3-bit pixels packed from the top of each byte
    packed3_msb_first.cell_width = packed3_msb_first.cell_height = 8;
    packed3_msb_first.count = mv::region_fraction(1, 1);
    packed3_msb_first.plane_count = 3;
    for (uint32_t p = 0; p < 3; ++p) packed3_msb_first.plane_bits[p] = p;
    for (uint32_t i = 0; i < 8; ++i) packed3_msb_first.x_bits[i] = 3 * i, packed3_msb_first.y_bits[i] = 24 * i;
    packed3_msb_first.element_bits = 192;
    mv::gfx_layout_t planar = nibble_layout();  // each plane a quarter of the element apart
    for (uint32_t p = 0; p < 4; ++p) planar.plane_bits[p] = 64 * p;
    for (uint32_t i = 0; i < 8; ++i) planar.x_bits[i] = i, planar.y_bits[i] = 8 * i;
    const struct {
        const char* name;
        mv::gfx_layout_t layout;
        uint32_t bit_xor;
    } cases[] = {
        {"nibbles", nibble_layout(), 0},
        {"5-bit least significant bit first", packed5_layout(), 7},
        {"5-bit fields without the XOR", packed5_layout(), 0},
        {"3-bit most significant bit first", packed3_msb_first, 0},
        {"planar", planar, 0},
        {"planar with XOR", planar, 7},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        // Three whole elements and one byte of a fourth, which the count leaves out.
        std::vector<uint8_t> rom(c.layout.element_bits / 8 * 3 + 1);
        for (auto& b : rom) b = static_cast<uint8_t>(rng());
        mv::gfx_t set(c.layout, rom.data(), static_cast<uint32_t>(rom.size()), 32, 0, c.bit_xor);
        ASSERT_EQ(set.element_count, 3u) << c.name;
        for (uint32_t element = 0; element < 3; ++element) {
            const uint8_t* px = set.element_pixels(element);
            for (uint32_t y = 0; y < c.layout.cell_height; ++y)
                for (uint32_t x = 0; x < c.layout.cell_width; ++x)
                    ASSERT_EQ(px[y * set.row_bytes + x], layout_pixel(rom, c.layout, c.bit_xor, element, x, y))
                        << c.name << ", element " << element << " x " << x << " y " << y;
        }
    }
}

TEST(GfxElements, PenUsageMarksEveryPenPresent) {
    std::vector<uint8_t> rom(32, 0);
    rom[5] = 0xF0;
    mv::gfx_t set(nibble_layout(), rom.data(), 32, 32, 0, 0);
    set.decode(0);
    EXPECT_EQ(set.pen_usage[0], 0x8001u);
}

TEST(GfxElements, RegionFractionHalvesTheCount) {
    std::vector<uint8_t> rom(32 * 8, 0);
    mv::gfx_layout_t layout = nibble_layout();
    layout.count = mv::region_fraction(1, 2);
    mv::gfx_t set(layout, rom.data(), static_cast<uint32_t>(rom.size()), 32, 0, 0);
    EXPECT_EQ(set.element_count, 4u);
}

TEST(GfxElements, RawLayoutDecodesNothingAndUsesTheSource) {
    std::vector<uint8_t> rom(64);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i);
    mv::gfx_layout_t layout{};
    layout.cell_width = 4;
    layout.cell_height = 4;
    layout.count = 4;
    layout.plane_count = 8;
    layout.plane_bits[0] = mv::raw_layout_marker;
    layout.y_bits[0] = 4 * 8;
    layout.element_bits = 16 * 8;
    mv::gfx_t set(layout, rom.data(), static_cast<uint32_t>(rom.size()), 1, 0, 0);
    EXPECT_TRUE(set.raw);
    EXPECT_EQ(set.pixels, rom.data());
    EXPECT_EQ(set.pixel_store, nullptr);
    EXPECT_EQ(set.row_bytes, 4u);
    EXPECT_EQ(set.element_bytes, 16u);
    EXPECT_EQ(set.element_pixels(2)[5], 37);
    EXPECT_EQ(rom[32], 32) << "the source is never written";
}

TEST(GfxElements, OffsetsBeyondTheRegionReadAsZero) {
    // One element of region, but a layout whose last row lies past it: nothing outside is read.
    std::vector<uint8_t> rom(32, 0xFF);
    mv::gfx_layout_t layout = nibble_layout();
    layout.y_bits[7] = 4096;
    mv::gfx_t set(layout, rom.data(), 32, 32, 0, 0);
    const uint8_t* px = set.element_pixels(0);
    EXPECT_EQ(px[0], 15);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[7 * 8 + x], 0);
}

TEST(GfxElements, TransparentDrawHonoursPensFlipsAndPriority) {
    // Element 0: row 0 = pens 1..7 then the transparent 0; element 1: only pen 0.
    std::vector<uint8_t> rom(64, 0);
    rom[0] = 0x21;
    rom[1] = 0x43;
    rom[2] = 0x65;
    rom[3] = 0x07;
    mv::gfx_t set(nibble_layout(), rom.data(), 64, 4, 100, 0);
    mv::bitmap_t<uint16_t> dest;
    mv::bitmap_t<uint8_t> prio;
    dest.allocate(16, 8);
    prio.allocate(16, 8);
    dest.fill(0xAAAA, dest.bounds());
    prio.pix(4, 0) = 3;  // blocked by mask bit 3
    set.draw_priority_transparent(dest, dest.bounds(), 4 /* wraps to 0 */, 5 /* wraps to 1 */, true, false,
                                  2, 0, prio, 1u << 3, 0);
    // Flipped x: column 2 + (7 - i) shows pen i + 1 for i < 7; pen 0 at column 2 stays.
    EXPECT_EQ(dest.pix(2, 0), 0xAAAA);
    EXPECT_EQ(prio.pix(2, 0), 0);
    EXPECT_EQ(dest.pix(9, 0), 100 + 16 + 1);
    EXPECT_EQ(dest.pix(3, 0), 100 + 16 + 7);
    EXPECT_EQ(dest.pix(4, 0), 0xAAAA) << "blocked pixel keeps its pen";
    EXPECT_EQ(prio.pix(4, 0), 31) << "but is claimed";
    EXPECT_EQ(prio.pix(9, 0), 31);
    // A second draw over claimed pixels changes nothing; an all-transparent element is skipped.
    set.draw_priority_transparent(dest, dest.bounds(), 0, 0, false, false, 2, 0, prio, 0, 0);
    EXPECT_EQ(dest.pix(9, 0), 100 + 16 + 1);
    set.draw_priority_transparent(dest, dest.bounds(), 1, 0, false, false, 8, 0, prio, 0, 0);
    EXPECT_EQ(dest.pix(12, 4), 0xAAAA);
    EXPECT_EQ(prio.pix(12, 4), 0);
    // Opaque form writes pen 0 too, inside the clip only.
    set.draw_priority_opaque(dest, {0, 9, 0, 7}, 1, 0, false, false, 8, 0, prio, 0);
    EXPECT_EQ(dest.pix(9, 4), 100);
    EXPECT_EQ(dest.pix(10, 4), 0xAAAA);
}

}  // namespace

// A bitmap starts at zero however often it is allocated, in small heap blocks and in large
// page blocks alike, whatever was drawn into it before (a tilemap's caches are reallocated
// when a set is loaded again).
TEST(Bitmaps, EveryAllocationStartsAtZero) {
    struct size_case {
        int32_t width, height;
    };
    for (const size_case& size : {size_case{64, 32}, size_case{2048, 1024}}) {
        mv::bitmap_t<uint16_t> bitmap;
        for (int round = 0; round < 3; ++round) {
            bitmap.allocate(size.width, size.height, 8);
            ASSERT_EQ(bitmap.data.size(), static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
            EXPECT_TRUE(std::all_of(bitmap.data.begin(), bitmap.data.end(), [](uint16_t pen) { return pen == 0; }))
                << size.width << "x" << size.height << " round " << round;
            bitmap.fill(0x1234, bitmap.bounds());
        }
    }
}

TEST(Bitmaps, FillTouchesExactlyThePartOfTheAreaInside) {
    // Rows padded past the width (13 pixels in rows of 16), and areas inside, overhanging every
    // edge, one pixel, one column, and none.
    const mv::rect_t areas[] = {{2, 9, 1, 5}, {-4, 20, -3, 30}, {12, 12, 6, 6}, {0, 0, 0, 6}, {5, 4, 0, 6}};
    for (const mv::rect_t& area : areas) {
        mv::bitmap_t<uint16_t> bitmap;
        bitmap.allocate(13, 7, 8);
        for (size_t i = 0; i < bitmap.data.size(); ++i) bitmap.data[i] = static_cast<uint16_t>(i);
        bitmap.fill(0xABCD, area);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < bitmap.row_pixels; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(bitmap.row_pixels) + static_cast<size_t>(x);
                const bool inside = x < 13 && area.contains(x, y);
                ASSERT_EQ(bitmap.data[i], inside ? 0xABCD : static_cast<uint16_t>(i))
                    << "area " << area.min_x << ".." << area.max_x << " at " << x << "," << y;
            }
    }
}
