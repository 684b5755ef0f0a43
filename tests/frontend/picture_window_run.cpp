// What a player sees of the picture settings in a real window, with the renderer the program
// itself picks (the script asks for OpenGL where it is there), on a 1280 x 800 screen: the
// main menu's text stays readable after Filtering (by key and by mouse), Restore Defaults and
// Reset All Settings with no game started; Window Size, a turn of the picture and the two
// resets keep the window on the screen, and the row says when the screen capped it; with a
// game running, Filtering reaches the picture and the Display page's live preview keeps off
// the rows' values at every window size. The PNGs go to the folder given first on the
// command line; the second argument is a synthetic set holding the 68000 test program, the
// third an empty data folder.
#include <cstdio>
#include <string>

#include "menu_rows.h"
#include "window_shots.h"

using namespace window_shots;

namespace {

int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

// One iteration with the given input on the page on top.
void frame(fe_app_state& app, const fe_menu_input& input) {
    clock_ms += 20;
    app.menu_input = input;
    fe_draw_frame(app);
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
}

fe_menu_input idle() {
    fe_menu_input input{};
    input.mouse_x = -1;
    return input;
}

fe_menu_input key(int32_t fe_menu_input::*field) {
    fe_menu_input input = idle();
    input.*field = 1;
    return input;
}

// Puts the cursor of the page on top on the row of that label, which the page must have.
void select_row(fe_app_state& app, const char* label) {
    check(menu_rows::select(app, label), (std::string("the page has a row labelled ") + label).c_str());
}

// Chooses the row of that label on the page on top with the Return key.
void choose(fe_app_state& app, const char* label) {
    select_row(app, label);
    frame(app, key(&fe_menu_input::accept));
}

// Chooses the row of that label on the page on top with a click in its middle.
void click(fe_app_state& app, const char* label) {
    const int32_t page = fe_menu_top(app);
    const int32_t row = menu_rows::row_of(app, label);  // lays the page out
    check(row >= 0, (std::string("the page has a row labelled ") + label).c_str());
    const fe_menu_layout& layout = app.layout;
    fe_menu_input input{};
    input.mouse_x = layout.list_left + layout.list_width / 2;
    input.mouse_y = layout.list_top + (row - app.menu.scroll[page]) * layout.row_height + layout.row_height / 3;
    input.mouse_clicked = 1;
    frame(app, input);
}

// The header's title "Main Menu" is readable: among its glyph cells there are both light
// pixels (the letters) and pixels as dark as the background between them. A glyph drawn as a
// solid block has no light pixel; one drawn from the wrong texture, none of the dark ones.
bool title_readable(const fe_app_state& app, const picture& shot) {
    const int32_t x0 = pct(app, 40), y0 = pct(app, 36) + pct(app, 30);
    const int32_t w = fe_text_width("Main Menu", pct(app, 44)), h = fe_text_line_height(pct(app, 44));
    int32_t light = 0, background = 0;
    for (int32_t y = y0; y < y0 + h && y < shot.height; ++y) {
        for (int32_t x = x0; x < x0 + w && x < shot.width; ++x) {
            const uint32_t c = shot.at(x, y);
            const uint32_t r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
            light += r > 0xC0 && g > 0xC0 && b > 0xC0;
            // The page's gradient near its top: a dark blue-grey, never pure black.
            background += r >= 0x08 && r < 0x30 && b >= 0x10 && b < 0x40 && g < 0x30;
        }
    }
    std::printf("title: %d light, %d background of %d pixels\n", light, background, w * h);
    return light > w * h / 20 && background > w * h / 4;
}

void expect_readable(fe_app_state& app, const std::string& out, const char* name, const char* what) {
    settle(app);
    app.menu.highlight_y = -1;
    const picture shot = shoot(app, out, name);
    check(title_readable(app, shot), what);
}

// Pixels near 0xRRGGBB in the band of rows [y0, y1) between columns x0 and x1, and the
// leftmost of them (x1 when none).
struct band_match {
    int32_t count = 0, leftmost = 0;
};
band_match match(const picture& shot, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t rgb) {
    band_match m{0, x1};
    for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < shot.height; ++y) {
        for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < shot.width; ++x) {
            if (shot.count(x, y, 1, 1, rgb, 24) == 0) continue;
            ++m.count;
            m.leftmost = x < m.leftmost ? x : m.leftmost;
        }
    }
    return m;
}

// The window has the size expected on a 1280 x 800 screen and lies inside the usable area of
// its display; what it shows is that size, with the footer's key hints on its last line.
void expect_window(fe_app_state& app, const std::string& out, const char* name, int32_t width, int32_t height,
                   const char* what) {
    // The X server finishes a resize when it does, and SDL learns of it from its events:
    // they are taken until the window has the size, for 5 s at most.
    int w = 0, h = 0, x = 0, y = 0;
    for (int waited_ms = 0;; waited_ms += 20) {
        SDL_PumpEvents();
        SDL_GetWindowSize(app.window, &w, &h);
        if ((w == width && h == height) || waited_ms >= 5000) break;
        SDL_Delay(20);
    }
    SDL_GetWindowPosition(app.window, &x, &y);
    SDL_Rect usable{0, 0, 0, 0};
    SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(app.window), &usable);
    std::printf("%s: window %dx%d at %d,%d; usable %dx%d at %d,%d\n", name, w, h, x, y, usable.w, usable.h,
                usable.x, usable.y);
    check(w == width && h == height, what);
    check(x >= usable.x && y >= usable.y && x + w <= usable.x + usable.w && y + h <= usable.y + usable.h,
          "the window lies inside the screen's usable area");
    settle(app);
    const picture shot = shoot(app, out, name);
    check(shot.width == w && shot.height == h, "the window shows a picture of its own size");
    const int32_t hints = match(shot, shot.width / 2, shot.width, shot.height - pct(app, 52), shot.height, 0x6E7482).count;
    check(hints > 0, "the footer's key hints show on the window's last line");
}

// The Window Size row's value, read off its pixels while another row is selected: its
// leftmost pixel lies where a value of the given text begins.
void expect_window_size_text(fe_app_state& app, const std::string& out, const char* name, const char* text) {
    const int32_t row = menu_rows::row_of(app, "Window Size");
    check(row >= 0, "the Display page has a Window Size row");
    app.menu.cursor[page_display] = row == 0 ? 1 : 0;
    settle(app);
    const picture shot = shoot(app, out, name);
    const fe_menu_layout& layout = app.layout;
    const int32_t top = layout.list_top + (row - app.menu.scroll[page_display]) * layout.row_height;
    const int32_t right = layout.list_left + layout.list_width - pct(app, 16);
    const int32_t left = layout.list_left + layout.list_width / 3;
    const band_match value = match(shot, left, right + 1, top, top + layout.row_height, 0xA0A6B6);
    const int32_t expected = right - fe_text_width(text, pct(app, 22));
    std::printf("%s: value begins at %d, \"%s\" would at %d\n", name, value.leftmost, text, expected);
    check(value.count > 0 && value.leftmost >= expected - pct(app, 6) && value.leftmost <= expected + pct(app, 6),
          "the Window Size row says the scale set and the scale the window got");
}

// The picture buffer filled by `pixel(x, y)` and uploaded, as if the game had drawn it.
template <typename Pixel>
void show_picture(fe_app_state& app, Pixel pixel) {
    const int32_t w = app.adapter->width, h = app.adapter->height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) app.picture_xrgb[static_cast<size_t>(y) * w + x] = pixel(x, y);
    fe_app_upload_picture(app);
}

// Pixels of the shot that are neither black nor white, within the middle half of the window.
int32_t greys(const picture& shot) {
    int32_t n = 0;
    for (int32_t y = shot.height / 4; y < shot.height * 3 / 4; ++y) {
        for (int32_t x = shot.width / 4; x < shot.width * 3 / 4; ++x) {
            const uint32_t g = shot.at(x, y) >> 8 & 255;
            n += g > 0x30 && g < 0xD0;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv, "", true)) return failed;
    const std::string& out = program.out;
    fe_app_state& app = program.window.app();
    fe_app_upload_picture(app);  // the program shows the empty picture from the start

    // No game started: the main menu, then each of the three actions and back.
    fe_open_menu(app, page_main);
    expect_readable(app, out, "text_main_menu.png", "the main menu's text is readable at first");

    fe_menu_push(app, page_display);
    settle(app);
    choose(app, "Filtering");
    frame(app, key(&fe_menu_input::back));
    expect_readable(app, out, "text_after_filtering_key.png", "the text stays readable after Filtering by key");

    fe_menu_push(app, page_display);
    settle(app);
    click(app, "Filtering");
    frame(app, key(&fe_menu_input::back));
    expect_readable(app, out, "text_after_filtering_click.png", "the text stays readable after Filtering by mouse");

    fe_menu_push(app, page_display);
    settle(app);
    choose(app, "Restore Defaults");
    frame(app, key(&fe_menu_input::back));
    app.toast.text[0] = '\0';
    expect_readable(app, out, "text_after_restore_defaults.png", "the text stays readable after Restore Defaults");

    fe_menu_push(app, page_extras);
    settle(app);
    select_row(app, "Reset All Settings");
    frame(app, idle());
    frame(app, key(&fe_menu_input::accept));
    fe_menu_input yes = key(&fe_menu_input::left);
    yes.accept = 1;
    frame(app, yes);
    frame(app, key(&fe_menu_input::back));
    app.toast.text[0] = '\0';
    expect_readable(app, out, "text_after_reset_all.png", "the text stays readable after Reset All Settings");

    // On a 1280 x 800 screen the upright picture's 3x (672 x 896) does not fit; 2x (448 x 597)
    // does. Window Size up to 8x, a turn of the picture, Restore Defaults and Reset All
    // Settings each keep the window on the screen, and the setting keeps the player's value.
    fe_open_menu(app, page_main);
    fe_menu_push(app, page_display);
    select_row(app, "Window Size");
    settle(app);
    for (int32_t i = 0; i < fe_max_window_scale; ++i) frame(app, key(&fe_menu_input::right));
    check(app.settings.window_scale == fe_max_window_scale, "Window Size keeps the player's 8x");
    expect_window(app, out, "window_size_8x.png", 448, 597, "Window Size 8x gives the largest window that fits");
    expect_window_size_text(app, out, "window_size_8x_row.png", "8x (capped to 2x)");

    select_row(app, "Rotation");  // upright to lying, 3x (896 x 672) fits
    settle(app);
    frame(app, key(&fe_menu_input::right));
    check(app.settings.window_scale == fe_max_window_scale, "a turn keeps the player's 8x");
    expect_window(app, out, "window_turned_8x.png", 896, 672, "a turned picture's window fits the screen");

    select_row(app, "Restore Defaults");
    settle(app);
    frame(app, key(&fe_menu_input::accept));
    app.toast.text[0] = '\0';
    check(app.settings.window_scale == 3, "Restore Defaults sets 3x");
    expect_window(app, out, "window_restore_defaults.png", 448, 597, "Restore Defaults gives a window that fits");
    expect_window_size_text(app, out, "window_restore_defaults_row.png", "3x (capped to 2x)");
    frame(app, key(&fe_menu_input::back));

    SDL_SetWindowSize(app.window, 400, 300);
    fe_menu_push(app, page_extras);
    settle(app);
    select_row(app, "Reset All Settings");
    frame(app, idle());
    frame(app, key(&fe_menu_input::accept));
    frame(app, yes);
    app.toast.text[0] = '\0';
    check(app.settings.window_scale == 3, "Reset All Settings sets 3x");
    expect_window(app, out, "window_reset_all.png", 448, 597, "Reset All Settings gives a window that fits");
    frame(app, key(&fe_menu_input::back));
    fe_close_menu(app);

    // A game running: Filtering still reaches the picture. A one-pixel checkerboard drawn
    // enlarged is black and white squares when sharp, and greys where bilinear blends them.
    if (!program.window.run_game(program.set, 10)) return 1;
    show_picture(app, [](int32_t x, int32_t y) { return (x + y) & 1 ? 0xFFFFFFu : 0u; });
    int32_t grey_pixels[2] = {0, 0};
    for (int32_t filter = 0; filter < 2; ++filter) {
        fe_open_menu(app, page_pause);
        fe_menu_push(app, page_display);
        settle(app);
        if (app.settings.filter != filter) choose(app, "Filtering");
        frame(app, key(&fe_menu_input::back));
        fe_close_menu(app);
        grey_pixels[filter] = greys(shoot(app, out, filter ? "picture_bilinear.png" : "picture_nearest.png"));
    }
    std::printf("grey pixels: %d sharp, %d smooth\n", grey_pixels[0], grey_pixels[1]);
    check(grey_pixels[0] < grey_pixels[1] / 10, "Filtering switches the picture between sharp and smooth");

    // The Display page's live preview of a pure green picture keeps off the rows' values at
    // every window size, down to the smallest the program allows and the 1x windows it gives.
    show_picture(app, [](int32_t, int32_t) { return 0x00FF00u; });
    const struct {
        int32_t w, h;
        bool preview;  // room for a preview beside the list
    } sizes[] = {{1280, 800, true}, {640, 480, true}, {448, 597, true}, {320, 299, false}, {320, 240, false}};
    fe_open_menu(app, page_pause);
    fe_menu_push(app, page_display);
    for (const auto& size : sizes) {
        SDL_SetWindowSize(app.window, size.w, size.h);
        SDL_PumpEvents();
        settle(app);
        const std::string name = "display_preview_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
        const picture shot = shoot(app, out, name.c_str());
        const fe_menu_layout& layout = app.layout;
        const int32_t list_right = layout.list_left + layout.list_width;
        const int32_t rows_bottom = layout.list_top + layout.visible_rows * layout.row_height;
        const int32_t over_values = match(shot, 0, list_right, layout.list_top, rows_bottom, 0x00FF00).count;
        const int32_t beside = match(shot, list_right, shot.width, 0, shot.height, 0x00FF00).count;
        std::printf("%s: %d preview pixels over the rows, %d beside them\n", name.c_str(), over_values, beside);
        check(over_values == 0, "the preview keeps off the rows' values");
        check((beside > 0) == size.preview, "the preview shows beside the list where there is room for it");
    }
    fe_close_menu(app);

    program.window.close();
    return failures == 0 ? 0 : 1;
}
