/*
 * Places windows by rectangle arithmetic alone, with no call to the windowing system. A new or
 * resized window is first centred, then pushed inside one display with its frame counted in. Sums
 * are formed in 64 bits, so coordinates near the int32_t limits do not overflow on the way.
 */
#include "frontend/devices/fe_window_place.h"

#include <algorithm>

namespace {

// The right and bottom edges are outside, so a point on the seam of two adjoining displays belongs
// to just one of them.
bool holds(const fe_area& area, int64_t x, int64_t y) {
    return x >= area.x && x < int64_t{area.x} + area.w && y >= area.y && y < int64_t{area.y} + area.h;
}

int64_t overlap(const fe_area& a, const fe_area& b) {
    const int64_t w = std::min(int64_t{a.x} + a.w, int64_t{b.x} + b.w) - std::max(a.x, b.x);
    const int64_t h = std::min(int64_t{a.y} + a.h, int64_t{b.y} + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// One axis of fe_window_held_inside: the start of a span of `size` with `before` and
// `after` of frame, inside [low, low + room).
int32_t held(int32_t start, int32_t size, int32_t before, int32_t after, int32_t low, int32_t room) {
    const int64_t last = int64_t{low} + room - after - size;
    int64_t held_start = std::min<int64_t>(start, last);
    // The low edge is applied last and so wins when the span does not fit. With room 1920 from 0
    // and 4 of frame on both sides, size 1000 at 1500 moves to 916; size 2000 gives a last start
    // of -84 and ends at 4.
    held_start = std::max<int64_t>(held_start, int64_t{low} + before);
    return static_cast<int32_t>(held_start);
}

}  // namespace

int32_t fe_display_of(const fe_area* displays, int32_t count, fe_area window) {
    const int64_t cx = int64_t{window.x} + window.w / 2, cy = int64_t{window.y} + window.h / 2;
    for (int32_t i = 0; i < count; ++i) {
        if (holds(displays[i], cx, cy)) return i;
    }
    int32_t best = -1;
    int64_t best_overlap = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t shared = overlap(displays[i], window);
        // Strictly greater: on a tie the earlier display stays, and a window that overlaps none
        // leaves -1.
        if (shared > best_overlap) {
            best = i;
            best_overlap = shared;
        }
    }
    return best;
}

int32_t fe_display_for_new_window(int32_t count, int32_t asked) {
    if (count <= 0) return -1;
    return asked >= 0 && asked < count ? asked : 0;
}

fe_area fe_window_held_inside(fe_area window, fe_area display, fe_frame frame) {
    window.x = held(window.x, window.w, frame.left, frame.right, display.x, display.w);
    window.y = held(window.y, window.h, frame.top, frame.bottom, display.y, display.h);
    return window;
}

fe_area fe_window_centred(fe_area display, int32_t w, int32_t h, fe_frame frame) {
    // The framed size is centred, then the frame's near side is added: 800 wide with 4 + 4 on 1920
    // gives 556 + 4 = 560.
    const int64_t outer_w = int64_t{w} + frame.left + frame.right, outer_h = int64_t{h} + frame.top + frame.bottom;
    const fe_area window{static_cast<int32_t>(display.x + (display.w - outer_w) / 2 + frame.left),
                         static_cast<int32_t>(display.y + (display.h - outer_h) / 2 + frame.top), w, h};
    return fe_window_held_inside(window, display, frame);
}

fe_area fe_window_resized(const fe_area* displays, int32_t count, fe_area window, int32_t w, int32_t h,
                          fe_frame frame) {
    // Chosen from the old rectangle, before the new size can shift the overlap to another display.
    const int32_t on = fe_display_of(displays, count, window);
    const int64_t cx = int64_t{window.x} + window.w / 2, cy = int64_t{window.y} + window.h / 2;
    const fe_area resized{static_cast<int32_t>(cx - w / 2), static_cast<int32_t>(cy - h / 2), w, h};
    return on < 0 ? resized : fe_window_held_inside(resized, displays[on], frame);
}
