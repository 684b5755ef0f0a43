// A window goes on one display at a time: a new one centred on the display asked for (else
// the first), a resized one keeping its centre, both held inside the display they are on and
// never across the seam between two.
#include <gtest/gtest.h>

#include "frontend/devices/fe_window_place.h"

namespace {

// Two screens side by side, of different heights: one desktop of 3200 x 1080 with a hole
// under the right one.
constexpr fe_area side_by_side[2] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
// Without a frame the expected numbers are plain centring and clamping.
constexpr fe_frame no_frame{0, 0, 0, 0};
// Takes 30 pixels above the window area and 4 on the three other sides, so a 960 x 720 window
// needs 968 x 754 of its display.
constexpr fe_frame title_bar{30, 4, 4, 4};

void expect_area(fe_area got, fe_area want, const char* what) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.w, want.w) << what;
    EXPECT_EQ(got.h, want.h) << what;
}

// The seam belongs to the right display: x 1600 with width 640 has its centre at 1920 and gives 1,
// while x 1500 with width 800 has it at 1900 and gives 0. A centre on neither display still finds
// one if the window overlaps any: at {1000, 900, 1200, 600} the left one shares 920 x 180 with it,
// the right one 280 x 124.
TEST(window_place, TheDisplayOfAWindowIsTheOneHoldingItsCentre) {
    const struct {
        const char* what;
        fe_area window;
        int32_t display;
    } cases[] = {
        {"left", {100, 100, 640, 480}, 0},
        {"right", {2000, 100, 640, 480}, 1},
        {"mostly left, centre left", {1500, 100, 800, 480}, 0},
        {"centre on the seam's right side", {1600, 100, 640, 480}, 1},
        {"centre in the hole under the right one", {2000, 700, 400, 700}, 1},
        {"centre below both, more on the left", {1000, 900, 1200, 600}, 0},
        {"off every display", {4000, 100, 640, 480}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(fe_display_of(side_by_side, 2, c.window), c.display) << c.what;
    // With a count of 0 the areas must not be looked at, though this window would lie on the
    // first.
    EXPECT_EQ(fe_display_of(side_by_side, 0, fe_area{100, 100, 640, 480}), -1);
}

// An index equal to the count, or below zero, falls back to 0; with no displays there is no index
// to give, hence -1.
TEST(window_place, ANewWindowGoesOnTheDisplayAskedForElseTheFirst) {
    const struct {
        int32_t count, asked, display;
    } cases[] = {{2, 0, 0}, {2, 1, 1}, {2, 2, 0}, {2, -1, 0}, {1, 1, 0}, {0, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(fe_display_for_new_window(c.count, c.asked), c.display) << c.count << " " << c.asked;
    }
}

TEST(window_place, ANewWindowIsCentredOnItsDisplayAndHeldInside) {
    const struct {
        const char* what;
        fe_area display;
        int32_t w, h;
        fe_frame frame;
        // The area inside the frame, so the frame's top and left are already added: on the right
        // display y is (1024 - 754) / 2 + 30 = 165.
        fe_area want;
    } cases[] = {
        {"left", side_by_side[0], 960, 720, no_frame, {480, 180, 960, 720}},
        {"right", side_by_side[1], 960, 720, no_frame, {2080, 152, 960, 720}},
        {"frame and all", side_by_side[1], 960, 720, title_bar, {2080, (1024 - 754) / 2 + 30, 960, 720}},
        {"as large as the display", side_by_side[1], 1280, 1024, no_frame, {1920, 0, 1280, 1024}},
        {"larger: top left kept on it", side_by_side[1], 1400, 1100, title_bar, {1924, 30, 1400, 1100}},
        {"a display away from the origin", {-800, -600, 800, 600}, 320, 240, no_frame, {-560, -420, 320, 240}},
    };
    for (const auto& c : cases) expect_area(fe_window_centred(c.display, c.w, c.h, c.frame), c.want, c.what);
}

// The display is found from the old window, then the new size is clamped to it. Growing {1260,
// 300, 640, 480} to 960 about its centre 1580 would span 1100 to 2060, so it moves back to 960 and
// ends at the seam. On no display nothing is clamped, which is why y may come out as -20.
TEST(window_place, AResizedWindowKeepsItsCentreAsFarAsItsDisplayAllows) {
    const struct {
        const char* what;
        fe_area window;
        int32_t w, h;
        fe_frame frame;
        fe_area want;
    } cases[] = {
        {"grows about its centre", {480, 180, 960, 720}, 1280, 960, no_frame, {320, 60, 1280, 960}},
        {"shrinks about its centre", {320, 60, 1280, 960}, 640, 480, no_frame, {640, 300, 640, 480}},
        {"grows against the seam: stays left of it", {1260, 300, 640, 480}, 960, 720, no_frame,
         {960, 180, 960, 720}},
        {"grows against the seam: stays right of it", {1940, 300, 640, 480}, 960, 720, no_frame,
         {1920, 180, 960, 720}},
        {"grows past the right one's bottom", {2200, 500, 640, 480}, 960, 720, title_bar, {2040, 300, 960, 720}},
        {"larger than its display", {2200, 300, 640, 480}, 1400, 1100, title_bar, {1924, 30, 1400, 1100}},
        {"on no display: as asked", {4000, 100, 640, 480}, 960, 720, no_frame, {3840, -20, 960, 720}},
    };
    for (const auto& c : cases) {
        expect_area(fe_window_resized(side_by_side, 2, c.window, c.w, c.h, c.frame), c.want, c.what);
    }
}

}  // namespace
