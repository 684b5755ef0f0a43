// What a player sees of the picture settings in a real window, with the renderer the program
// itself picks (the script asks for OpenGL where it is there): the main menu's text stays
// readable after Filtering (by key and by mouse), Restore Defaults and Reset All Settings with
// no game started. The PNGs go to the folder given first on the command line; the second
// argument is a synthetic set holding the 68000 test program, the third an empty data folder.
#include <cstdio>
#include <string>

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

// Chooses a row of the page on top with the Return key.
void choose(fe_app_state& app, int32_t page, int32_t row) {
    app.menu.cursor[page] = row;
    frame(app, key(&fe_menu_input::accept));
}

// Chooses a row of the page on top with a click in its middle.
void click(fe_app_state& app, int32_t page, int32_t row) {
    frame(app, idle());  // lays the page out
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

}  // namespace

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv, "", true)) return failed;
    const std::string& out = program.out;
    fe_app_state& app = program.window.app();
    fe_upload_picture(app);  // the program shows the empty picture from the start

    // No game started: the main menu, then each of the three actions and back.
    fe_open_menu(app, page_main);
    expect_readable(app, out, "text_main_menu.png", "the main menu's text is readable at first");

    fe_menu_push(app, page_display);
    settle(app);
    choose(app, page_display, 4);  // Filtering
    frame(app, key(&fe_menu_input::back));
    expect_readable(app, out, "text_after_filtering_key.png", "the text stays readable after Filtering by key");

    fe_menu_push(app, page_display);
    settle(app);
    click(app, page_display, 4);
    frame(app, key(&fe_menu_input::back));
    expect_readable(app, out, "text_after_filtering_click.png", "the text stays readable after Filtering by mouse");

    fe_menu_push(app, page_display);
    settle(app);
    choose(app, page_display, 15);  // Restore Defaults
    frame(app, key(&fe_menu_input::back));
    app.toast.text[0] = '\0';
    expect_readable(app, out, "text_after_restore_defaults.png", "the text stays readable after Restore Defaults");

    fe_menu_push(app, page_extras);
    settle(app);
    app.menu.cursor[page_extras] = 999;  // the footer brings the cursor to the last row
    frame(app, idle());
    frame(app, key(&fe_menu_input::accept));  // Reset All Settings
    fe_menu_input yes = key(&fe_menu_input::left);
    yes.accept = 1;
    frame(app, yes);
    frame(app, key(&fe_menu_input::back));
    app.toast.text[0] = '\0';
    expect_readable(app, out, "text_after_reset_all.png", "the text stays readable after Reset All Settings");

    program.window.close();
    return failures == 0 ? 0 : 1;
}
