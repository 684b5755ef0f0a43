// Where a window stands among the displays, as arithmetic over their rectangles: a desktop
// of two screens side by side is one area to SDL and the windowing system alike, and a
// window centred on that area straddles the seam between them.
#pragma once

#include <cstdint>

struct fe_area {
    int32_t x, y, w, h;
};

// What a window manager draws around the window's own area, in pixels on each side.
struct fe_frame {
    int32_t top, left, bottom, right;
};

// The display holding the window's centre; else the one the window overlaps most; -1 when
// it touches none (or there are none).
int32_t fe_display_of(const fe_area* displays, int32_t count, fe_area window);

// The display a new window goes on: the one asked for where it is there, else the first.
int32_t fe_display_for_new_window(int32_t count, int32_t asked);

// The window's own area held inside the display with its frame, as far as it fits: one that
// does not fit keeps its top left corner (and title bar) on the display.
fe_area fe_window_held_inside(fe_area window, fe_area display, fe_frame frame);

// A new window of w x h centred on the display, frame and all, held inside it.
fe_area fe_window_centred(fe_area display, int32_t w, int32_t h, fe_frame frame);

// The window at its new size w x h with its centre where it was, held inside the display
// its centre was on (the one it overlaps most where the centre is off every display); as
// it was asked for where it is on no display.
fe_area fe_window_resized(const fe_area* displays, int32_t count, fe_area window, int32_t w, int32_t h,
                          fe_frame frame);
