// Draws the slot pages in a real window over the real board and writes what the window shows
// as PNGs into the folder given first on the command line: the load page with a saved slot
// selected (its thumbnail in the picture box), with an unusable slot selected, and the save
// page. The second argument is a synthetic set holding the 68000 test program, the third an
// empty data folder. The exit status says whether each picture shows what it should.
#include <cstdio>
#include <string>

#include "frontend/game/fe_states.h"
#include "window_shots.h"

using namespace window_shots;

namespace {

// Pixels of the picture box's middle row that are not the box's empty fill (0xFF120C0A).
int32_t box_picture_pixels(const picture& shot) {
    int32_t n = 0;
    for (int32_t x = 700; x < 960; x += 2) n += shot.count(x, 350, 1, 1, 0x0A0C12, 2) == 0;
    return n;
}

void show_slot(fe_app_state& app, int32_t page, int32_t row) {
    fe_open_menu(app, page);
    app.menu.cursor[page] = row;
    settle(app);
}

}  // namespace

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv)) return failed;
    const std::string& out = program.out;
    fe_app_state& app = program.window.app();
    app.feature_on[fe_feature_save_states] = 1;
    if (!program.window.run_game(program.set, 90)) return 1;
    check(fe_state_save_slot(app, 1) == 1, "slot 1 is saved");
    for (int i = 0; i < 30; ++i) fe_run_frame(app);
    fe_app_fetch_picture(app);
    check(fe_state_save_slot(app, 2) == 1, "slot 2 is saved");
    char path[fe_path_max];
    const char damaged[] = "FESTATE1 and nothing after it";
    check(fe_state_slot_path(app, 3, path, sizeof path) && fe_write_file_atomic(path, damaged, sizeof damaged),
          "slot 3 holds a damaged file");

    // The load page lists the autosave first, so slot 2 is its third row.
    show_slot(app, page_load_state, 2);
    picture shot = shoot(app, out, "load_page_slot_2.png");
    check(app.slot_cache[2].thumbnail != nullptr, "slot 2 has its thumbnail");
    check(box_picture_pixels(shot) > 60, "the picture box shows slot 2's thumbnail");

    show_slot(app, page_load_state, 3);
    shot = shoot(app, out, "load_page_unusable_slot.png");
    check(app.slot_cache[3].exists && !app.slot_cache[3].valid, "slot 3 is listed as unusable");
    check(box_picture_pixels(shot) < 30, "an unusable slot shows no picture");

    show_slot(app, page_save_state, 0);
    shot = shoot(app, out, "save_page_slot_1.png");
    check(box_picture_pixels(shot) > 60, "the save page shows slot 1's thumbnail");

    fe_slot_cache_free(app);  // the thumbnails go before their renderer
    program.window.close();
    return failures == 0 ? 0 : 1;
}
