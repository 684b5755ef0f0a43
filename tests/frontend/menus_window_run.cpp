// Draws the menus in a real window over the real board and writes what the window shows as
// PNGs into the folder given first on the command line: the main menu without a ROM set, the
// pause page over the running 68000 test program, a confirm dialog, a toast, the gadgets at
// every anchor and the About page. The second argument is a synthetic set holding the test
// program, the third an empty data folder. Run under a virtual X display by CTest; the exit
// status says whether each picture shows what it should at a few telling pixels.
#include <cstdio>
#include <string>

#include "window_shots.h"

using namespace window_shots;

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv, "The suite's about text, first line.\nSecond line.")) return failed;
    const std::string& out = program.out;
    fe_app_state& app = program.window.app();
    const fe_game_adapter& adapter = *app.adapter;

    const uint32_t accent = 0x409CFF;  // Azure, the suite's per-profile default without a profile

    // 1. The main menu without a ROM set.
    std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM set for %s. Open ROM Configuration and pick %s.",
                  adapter.title, adapter.rom_name);
    fe_open_menu(app, page_main);
    settle(app);
    picture shot = shoot(app, out, "main_menu_no_rom.png");
    check(shot.count(0, 0, window_width, 3, accent, 60) > window_width, "the accent bar runs across the top");
    check(shot.count(640, 150, 200, 34, 0xFFA078, 40) > 50, "\"ROM not ready\" is drawn in its warm red");

    // 2. The pause page over the running test program.
    if (!program.window.run_game(program.set, 90)) return 1;
    app.settings.border = 1;
    fe_open_menu(app, page_pause);
    settle(app);
    shot = shoot(app, out, "pause_over_test_program.png");
    int32_t picture_pixels = 0;
    for (int32_t x = 800; x < 1200; x += 4) picture_pixels += shot.at(x, 380) != shot.at(800, 100);
    check(picture_pixels > 10, "the game picture shows on the right");

    // 3. A confirm dialog over the pause page.
    fe_confirm(app, confirm_exit, 0, "Exit to the desktop? The game will be autosaved.");
    settle(app);
    shot = shoot(app, out, "confirm_dialog.png");
    check(shot.count(660, 420, 190, 40, accent, 8) > 3000, "\"No\" is the selected button");

    // 4. A toast over the running game.
    fe_menu_pop(app);
    fe_close_menu(app);
    fe_toast(app, "Screenshot saved: sqk9_kelumrin-000090.png");
    shot = shoot(app, out, "toast.png");
    check(shot.count(400, 700, 480, 20, accent, 8) > 300, "the toast's accent line");

    // 5. The gadgets at every anchor, over two pictures: the score gadgets have nothing to
    // show while the test program runs, so four gadgets take the six places in turn.
    app.game_fps = 59.2;
    app.frame_ms_avg = 3.41;
    app.last_input = 0x5;
    for (fe_gadget_place& place : app.settings.gadgets) place.enabled = 0;
    app.toast.text[0] = '\0';
    // FPS, frame time, input display, version.
    app.settings.gadgets[0] = {1, 0, 1, 0, 0};
    app.settings.gadgets[1] = {1, 1, 1, 0, 0};
    app.settings.gadgets[2] = {1, 2, 1, 0, 0};
    app.settings.gadgets[3] = {1, 3, 1, 0, 0};
    shot = shoot(app, out, "gadgets_corners.png");
    check(shot.at(16 + 6, 16 + 12) != shot.at(4, 4), "a gadget box at the top-left margin");
    check(shot.at(window_width - 16 - 6, 16 + 12) != shot.at(window_width - 4, 4), "a gadget box at the top-right margin");
    check(shot.count(16, 600, 320, 160, accent, 8) > 100, "pressed inputs are lit in the accent colour");
    app.settings.gadgets[0] = {1, 4, 2, 0, 0};
    app.settings.gadgets[1] = {1, 5, 0, 0, 0};
    app.settings.gadgets[2] = {1, 3, 2, 0, 0};
    app.settings.gadgets[3] = {1, 0, 1, 40, 40};
    shot = shoot(app, out, "gadgets_centres_and_sizes.png");
    check(shot.at(window_width / 2, 16 + 12) != shot.at(window_width / 2, 120), "a gadget box at the top centre");

    // 6. The About page.
    fe_open_menu(app, page_about);
    settle(app);
    shot = shoot(app, out, "about.png");
    check(shot.count(40, 160, 400, 30, 0xCED2DC, 40) > 30, "the about text");

    program.window.close();
    return failures == 0 ? 0 : 1;
}
