// Blending one sprite's decoded lines into the pen and priority pictures, the picture's rows
// given one by one, each taking the same columns. A pixel is claimed by the first sprite to be
// opaque there; the sprite draws it unless an earlier claim (or, for a sprite that goes behind
// the background, an opaque background pixel) keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sprite_blend {

// Priority bits: a sprite already owns the pixel; an opaque background pixel is there.
inline constexpr uint8_t prio_sprite = 1;
inline constexpr uint8_t prio_background = 2;
// A decoded pixel whose mask bit is set.
inline constexpr uint8_t transparent_pen = 0xFF;

// One picture row: where its pens start in `lines`, and the row.
struct row {
    size_t line;
    int32_t y;
};

struct job {
    const uint8_t* lines;
    const row* rows;
    uint32_t row_count;
    int32_t width;    // pixels of each row; at least 1
    uint16_t* pens;   // the pen picture at the first column of row 0
    uint8_t* prio;    // the priority picture at the same pixel
    size_t pens_pitch;
    size_t prio_pitch;
    uint8_t blocked;  // priority bits that keep a pixel from this sprite
    uint16_t pen_base;
};

// The fastest way this host has.
void blend(const job& j);
// Each way on its own, for holding them to each other: `plain` runs everywhere, `wide` only
// where `wide_available` says so.
void blend_plain(const job& j);
bool wide_available();
void blend_wide(const job& j);

}  // namespace sprite_blend
