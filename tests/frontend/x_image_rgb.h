// What the X tools that write a window's pixels share: an XImage as the server gave it, in
// whatever channel layout the visual has, brought to 8-bit RGB rows for the PNG writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x_image {

// The shift that brings a channel of the visual's mask down to bits 0-7.
inline int channel_shift(unsigned long mask) {
    int shift = 0;
    while (mask > 255) mask >>= 1, ++shift;
    return shift;
}

// The image's width x height pixels, top row first, three bytes each.
inline std::vector<uint8_t> rgb(XImage* image, int width, int height) {
    const int red = channel_shift(image->red_mask), green = channel_shift(image->green_mask),
              blue = channel_shift(image->blue_mask);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
            out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> red);
            out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> green);
            out[2] = static_cast<uint8_t>((pixel & image->blue_mask) >> blue);
        }
    }
    return rgb;
}

}  // namespace x_image
