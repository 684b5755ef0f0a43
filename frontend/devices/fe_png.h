// The frontend's own minimal PNG encoder: 8-bit RGB, one image chunk, no ancillary chunks.
#pragma once

#include <cstdint>

// Writes `rgb` (width x height pixels of R, G, B bytes, rows top to bottom) as a PNG file,
// atomically: a failed write leaves any earlier file of that name as it was. 1 on success.
int32_t fe_write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height);
