// Draws the settings pages in a real window over the real board and writes what the window
// shows as PNGs into the folder given first on the command line: the Display page with its
// live preview of the running 68000 test program, as it starts and a quarter turn on with
// scanlines and a phosphor mask; the ROM browser in the set's folder and at the drives. The second argument is a synthetic set holding the test program, the third an empty
// data folder. The exit status says whether each picture shows what it should at a few
// telling pixels.
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/pages/fe_settings_pages.h"
#include "menu_rows.h"
#include "window_shots.h"

using namespace window_shots;

namespace {

// Pixels of row y between x0 and x1 that differ from the background at the window's right
// edge on the same row (the menu background only changes from row to row).
int32_t picture_pixels(const picture& shot, int32_t y, int32_t x0, int32_t x1) {
    int32_t n = 0;
    for (int32_t x = x0; x < x1; x += 2) n += shot.at(x, y) != shot.at(window_width - 2, y);
    return n;
}

// With a unit of 100 the preview box is x 665-1231, y 150-639. Upright the 4:3 picture fills
// its width (y 182-606); turned a quarter it fills its height (x 765-1131).
void check_preview(const picture& shot, int32_t rotation) {
    check(picture_pixels(shot, 120, 665, 1231) == 0, "nothing above the preview box");
    check(picture_pixels(shot, 394, 645, 660) == 0, "nothing between the list and the preview box");
    if ((rotation & 1) == 0) {
        check(picture_pixels(shot, 394, 665, 1231) > 100, "the picture spans the box's width");
        check(picture_pixels(shot, 170, 665, 1231) == 0, "the upright picture leaves the box's top free");
    } else {
        check(picture_pixels(shot, 160, 770, 1126) > 50, "the turned picture reaches the box's top");
        check(picture_pixels(shot, 394, 680, 750) == 0, "the turned picture leaves the box's sides free");
    }
}

}  // namespace

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv)) return failed;
    const std::string& out = program.out;
    fe_app_state& app = program.window.app();
    if (!program.window.run_game(program.set, 90)) return 1;

    // 1. The Display page as it starts, in the game's own rotation.
    fe_open_menu(app, page_main);
    fe_menu_push(app, page_display);
    settle(app);
    picture shot = shoot(app, out, "display_preview.png");
    check_preview(shot, app.settings.rotation);

    // 2. A step of "Rotation" with scanlines and a shadow mask: the next quarter turn, with
    // the effects drawn over the preview as in play.
    app.settings.scanlines = 60;
    app.settings.mask = 2;
    const int32_t rotation = app.settings.rotation;
    check(menu_rows::select(app, "Rotation"), "the Display page has a Rotation row");
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
    app.menu_input.right = 1;
    fe_draw_frame(app);
    check(app.settings.rotation == ((rotation + 1) & 3), "right on Rotation turns the picture a quarter");
    int turned_width = 0, turned_height = 0;
    SDL_GetWindowSize(app.window, &turned_width, &turned_height);
    const fe_window_fit fit =
        fe_fit_window(app.settings.window_scale, app.adapter->height, app.adapter->aspect, app.settings.rotation, 0, 0);
    check(turned_width == fit.width && turned_height == fit.height, "the window takes the turned picture's shape at once");
    // The preview is looked at in the window the checks below are written for.
    SDL_SetWindowSize(app.window, window_width, window_height);
    settle(app);
    shot = shoot(app, out, "display_preview_turned.png");
    check_preview(shot, app.settings.rotation);

    // 3. The ROM browser in the set's folder, which also holds the test's own files: the
    // parent row, the version's set offered, "Use this folder", "Show", then the folders and
    // the ZIP archives (bios.rom and notes.txt are left out).
    char work[fe_path_max];
    fe_path_dirname(program.set, work, sizeof work);
    for (const char* name : {"Arcade sets", "Unzipped set"}) {
        char path[fe_path_max];
        fe_path_join(path, sizeof path, work, name);
        fe_make_dirs(path);
    }
    for (const char* name : {"notes.txt", "Other Game.ZIP"}) {
        char path[fe_path_max];
        fe_path_join(path, sizeof path, work, name);
        fe_write_file_atomic(path, "x", 1);
    }
    std::snprintf(app.browser.folder, fe_path_max, "%s", work);
    app.rom_target = 0;
    fe_menu_pop(app);
    fe_menu_push(app, page_rom_browser);
    settle(app);
    shot = shoot(app, out, "rom_browser.png");
    // Arcade sets, data (the data folder), Unzipped set, Other Game.ZIP, sqk9.zip.
    check(app.layout.row_index == 4 + 5, "nine rows: four fixed, three folders, two archives");
    const uint32_t accent = 0x409CFF;
    check(shot.count(28, 154, 4, 26, accent, 40) > 60, "the parent row is selected, with its accent bar");

    // 4. Up from the folder to the root, and from there to the drives.
    for (int32_t step = 0; step < 16 && !app.browser.locations; ++step) {
        app.menu.cursor[page_rom_browser] = 0;
        app.menu_input = fe_menu_input{};
        app.menu_input.mouse_x = -1;
        app.menu_input.accept = 1;
        fe_draw_frame(app);
    }
    check(app.browser.locations == 1, "the parent of the root shows the drives");
    settle(app);
    shot = shoot(app, out, "rom_browser_drives.png");
    check(app.browser.count >= 2 && std::strcmp(app.browser.entries[0].name, "/") == 0,
          "the drives start with the root and the home folder");
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
    app.menu_input.back = 1;
    fe_draw_frame(app);
    check(app.browser.entries == nullptr && fe_menu_top(app) == page_main, "Back frees the listing and leaves");

    program.window.close();
    return failures == 0 ? 0 : 1;
}
