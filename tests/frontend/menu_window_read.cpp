// Reads a menu page from a picture of the window a player sees (a PNG of what the X server
// shows), by where the menus' layout puts its parts for a window of that size: whether the
// header's accent bar and title are there, which row carries the selection's bar, which rows
// show a value, and whether the footer's key hints are. With --row-centre it prints where a
// row's middle lies in a window of the given size instead, for a pointer to rest on; with
// --picture, where the game's picture lies in a shot of play with no menu up (the rows and
// columns holding any pixel brighter than the dark background around the picture).
//
//   menu_window_read SHOT.png
//   menu_window_read --row-centre ROW WIDTH HEIGHT
//   menu_window_read --picture SHOT.png
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "png_reader.h"

namespace {

constexpr uint32_t accent = 0x409CFF;  // "Azure", the accent of the default settings
constexpr uint32_t title_ink = 0xFAF6F4, value_ink = 0xB6A6A0, hint_ink = 0x82746E;
constexpr int32_t max_rows = 24;

// The menus' layout for an output of W x H, in the UI unit u: u·N% is u x N / 100.
struct layout {
    int32_t W, H, u;
    explicit layout(int32_t width, int32_t height) : W(width), H(height) {
        const int32_t by_width = W * 100 / 1280, by_height = H * 100 / 760;
        u = std::max(45, std::min(by_width, by_height));
    }
    int32_t pct(int32_t n) const { return u * n / 100; }
    int32_t margin() const { return pct(40); }
    int32_t top() const { return pct(36); }
    int32_t list_right() const { return std::min(std::max(W * 46 / 100, pct(520)), W - margin()); }
    int32_t list_top() const { return top() + pct(110); }
    int32_t row_height() const { return pct(48); }
    int32_t row_y(int32_t row) const { return list_top() + row * row_height(); }
    int32_t box_height() const { return row_height() - pct(6); }
};

// Pixels of the rectangle within 24 of the colour in every channel.
int32_t count(const png_image& image, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
    int32_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min<int32_t>(y0 + h, image.height); ++y) {
        for (int32_t x = std::max(0, x0); x < std::min<int32_t>(x0 + w, image.width); ++x) {
            const uint32_t c = image.pixel(x, y);
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8) {
                const int32_t d = static_cast<int32_t>(c >> shift & 255) - static_cast<int32_t>(colour >> shift & 255);
                near = near && std::abs(d) <= 24;
            }
            n += near;
        }
    }
    return n;
}

// The background's gradient stays below this in every channel; the test program's picture
// has brighter pixels in every row and column of it.
constexpr uint32_t background_top = 0x40;

bool bright(uint32_t c) {
    return (c >> 16 & 255) > background_top || (c >> 8 & 255) > background_top || (c & 255) > background_top;
}

void print_picture(const png_image& image) {
    int32_t left = -1, right = -1, top = -1, bottom = -1;
    for (int32_t y = 0; y < static_cast<int32_t>(image.height); ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(image.width); ++x) {
            if (!bright(image.pixel(x, y))) continue;
            if (left < 0 || x < left) left = x;
            if (x > right) right = x;
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (left < 0) {
        std::printf("picture none in %ux%u\n", image.width, image.height);
        return;
    }
    std::printf("picture %dx%d at %d,%d in %ux%u\n", right - left + 1, bottom - top + 1, left, top, image.width,
                image.height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--row-centre") == 0) {
        const layout l(std::atoi(argv[3]), std::atoi(argv[4]));
        const int32_t row = std::atoi(argv[2]);
        std::printf("%d %d\n", (l.margin() + l.list_right()) / 2, l.row_y(row) + l.box_height() / 2);
        return 0;
    }
    const bool picture = argc == 3 && std::strcmp(argv[1], "--picture") == 0;
    if (argc != 2 && !picture) {
        std::fprintf(stderr, "usage: menu_window_read SHOT.png | --row-centre ROW WIDTH HEIGHT | --picture SHOT.png\n");
        return 2;
    }
    png_image image;
    std::string error;
    if (!read_png_file(argv[argc - 1], image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (picture) {
        print_picture(image);
        return 0;
    }
    const layout l(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
    std::printf("size %dx%d unit %d\n", l.W, l.H, l.u);
    const int32_t m = l.margin(), h = l.top();
    // The accent bar under the title, whole, and the title's ink above it.
    const int32_t bar_w = l.pct(64), bar_h = std::max(1, l.pct(4));
    std::printf("header %s\n", count(image, m, h + l.pct(86), bar_w, bar_h, accent) == bar_w * bar_h ? "yes" : "no");
    const bool title = count(image, m, h + l.pct(30), l.pct(200), l.pct(56), title_ink) > l.pct(60);
    std::printf("title %s\n", title ? "yes" : "no");
    // The selection's bar at the row's left end, and a value's ink in the row's right
    // quarter, where the values end (a long label on a wide screen reaches past the half).
    const int32_t bar_x = m - l.pct(12), inner_top = l.pct(8), inner_h = l.box_height() - l.pct(16);
    const int32_t bar_width = std::max(1, l.pct(4));
    std::printf("selected");
    for (int32_t row = 0; row < max_rows && l.row_y(row) + l.box_height() <= l.H - l.pct(70); ++row) {
        if (count(image, bar_x, l.row_y(row) + inner_top, bar_width, inner_h, accent) == bar_width * inner_h) {
            std::printf(" %d", row);
        }
    }
    std::printf("\nvalues");
    const int32_t quarter = m + (l.list_right() - m) * 3 / 4;
    for (int32_t row = 0; row < max_rows && l.row_y(row) + l.box_height() <= l.H - l.pct(70); ++row) {
        if (count(image, quarter, l.row_y(row), l.list_right() - quarter, l.box_height(), value_ink) > 4) {
            std::printf(" %d", row);
        }
    }
    // The key hints end at the right margin of the footer line.
    const int32_t y0 = l.H - l.pct(52);
    const bool hints = count(image, l.W * 3 / 4, y0, l.W / 4 - l.pct(40), l.pct(30), hint_ink) > 4;
    std::printf("\nhints %s\n", hints ? "yes" : "no");
    return 0;
}
