// Draws what a player meets in a real window over the real board, at the window sizes a
// player gets (the upright game's default window, a Steam Deck's screen, 1200 x 760 and the
// smallest window the program allows), and writes what the window shows as PNGs into the
// folder given first on the command line: the main menu's ROM message, a long footer help, a
// long Extras value, a long toast, the gadgets at their default places with "<< REWIND", and
// the pause menu opened while stepping back. The second argument is a synthetic set holding
// the 68000 test program, the third an empty data folder. A text's pixels are where the frame
// with it differs from the same frame without it; the exit status says whether each stays in
// its box.
#include <climits>
#include <cstdio>
#include <string>

#include "menu_rows.h"
#include "window_shots.h"

using namespace window_shots;

namespace {

struct extent {
    int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;  // inclusive
    bool empty() const { return x1 < 0; }
    bool meets(const extent& other) const {
        return !empty() && !other.empty() && x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
    }
};

extent difference(const picture& a, const picture& b, int32_t y0 = 0, int32_t y1 = INT_MAX) {
    extent e;
    for (int32_t y = y0 < 0 ? 0 : y0; y < a.height && y < y1; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            e.x0 = x < e.x0 ? x : e.x0;
            e.y0 = y < e.y0 ? y : e.y0;
            e.x1 = x > e.x1 ? x : e.x1;
            e.y1 = y > e.y1 ? y : e.y1;
        }
    }
    return e;
}

// The frame as drawn now, without writing it.
picture look(fe_app_state& app) {
    fe_draw_frame(app);
    picture shot;
    SDL_GetRendererOutputSize(app.renderer, &shot.width, &shot.height);
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    SDL_RenderReadPixels(app.renderer, nullptr, SDL_PIXELFORMAT_RGB24, shot.rgb.data(), shot.width * 3);
    return shot;
}

// The page with its header faded in and the highlight on the cursor.
void steady(fe_app_state& app) {
    settle(app);
    app.menu.highlight_y = -1;
}

bool resize(fe_app_state& app, int32_t w, int32_t h) {
    SDL_SetWindowSize(app.window, w, h);
    SDL_PumpEvents();  // the renderer takes the window's new surface from its resize event
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(app.renderer, &out_w, &out_h);
    std::printf("window %dx%d, output %dx%d\n", w, h, out_w, out_h);
    return out_w == w && out_h == h;
}

int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

std::string size_name(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

int main(int argc, char** argv) {
    shot_program program;
    if (const int failed = program.start(argc, argv)) return failed;
    const std::string& out = program.out;
    window_app& window = program.window;
    fe_app_state& app = window.app();
    const char* const long_folder = "/home/a-player-with-a-long-name/.local/share/Thornquiver/Stormquill Kel-Um-Rin/";
    const struct {
        int32_t w, h;
    } sizes[] = {{448, 597}, {1280, 800}, {1200, 760}, {320, 240}};

    // Before a set loads: the main menu's side panel, the footer, Extras and a toast.
    for (const auto& size : sizes) {
        if (!resize(app, size.w, size.h)) {
            check(false, "the window takes its new size");
            continue;
        }
        const std::string tag = size_name(size.w, size.h);

        app.rom_message[0] = '\0';
        fe_open_menu(app, page_main);
        steady(app);
        const picture plain = look(app);
        std::snprintf(app.rom_message, sizeof app.rom_message,
                      "No ROM set for Kel-Um-Rin. Open ROM Configuration and pick sqk9.zip.\nMissing: "
                      "pgm_p01s.u20, pgm_t01s.rom, pgm_m01s.rom, kel_v100.u8, kel_t0100.u8.\nChoose it under "
                      "Main Menu, ROM Selection.");
        picture shot = shoot(app, out, ("main_menu_rom_message_" + tag + ".png").c_str());
        const extent message = difference(shot, plain);
        check(!message.empty() && message.x1 <= size.w - pct(app, 48), "the ROM message ends inside its panel");
        check(message.x0 >= app.layout.list_left + app.layout.list_width, "the ROM message keeps off the list");
        check(message.y1 <= app.layout.list_bottom, "the ROM message ends above the footer");

        fe_menu_push(app, page_display);
        check(menu_rows::select(app, "Filtering"), "the Display page has a Filtering row");  // no help line
        steady(app);
        const picture no_help = look(app);
        check(menu_rows::select(app, "Frame Pacing"), "the Display page has a Frame Pacing row");  // the longest help
        steady(app);
        shot = shoot(app, out, ("footer_help_" + tag + ".png").c_str());
        const int32_t y0 = size.h - pct(app, 52);
        const extent help = difference(shot, no_help, y0);
        extent hints;
        for (int32_t y = y0; y < size.h; ++y) {
            for (int32_t x = 0; x < size.w; ++x) {
                if ((no_help.at(x, y) >> 16) <= 0x48) continue;
                hints.x0 = x < hints.x0 ? x : hints.x0;
                hints.x1 = x > hints.x1 ? x : hints.x1;
            }
        }
        check(!help.empty() && !hints.empty() && help.x1 < hints.x0, "the footer help stops short of the key hints");
        fe_menu_pop(app);

        fe_menu_push(app, page_extras);
        const int32_t data_row = menu_rows::row_of(app, "Data Folder");
        check(data_row >= 0, "the Extras page has a Data Folder row");
        app.menu.cursor[page_extras] = data_row;
        char data_folder[fe_path_max];
        std::snprintf(data_folder, sizeof data_folder, "%s", app.dirs[dir_data]);
        app.dirs[dir_data][0] = '\0';
        steady(app);
        const picture label_only = look(app);
        std::snprintf(app.dirs[dir_data], fe_path_max, "%s", long_folder);
        shot = shoot(app, out, ("extras_data_folder_" + tag + ".png").c_str());
        std::snprintf(app.dirs[dir_data], fe_path_max, "%s", data_folder);
        const fe_menu_layout& layout = app.layout;
        const int32_t top = layout.list_top + (data_row - app.menu.scroll[page_extras]) * layout.row_height;
        const extent value = difference(shot, label_only, top, top + layout.row_height);
        int32_t label_end = -1;
        for (int32_t y = top; y < top + layout.row_height; ++y) {
            for (int32_t x = layout.list_left; x < size.w; ++x) {
                if ((label_only.at(x, y) >> 16) > 0x48 && x > label_end) label_end = x;
            }
        }
        check(!value.empty() && label_end >= 0 && value.x0 > label_end, "the Data Folder value keeps off its label");
        check(value.x1 <= layout.list_left + layout.list_width, "the Data Folder value ends inside the list");
        fe_menu_pop(app);

        steady(app);
        const picture no_toast = look(app);
        fe_toast(app, "Cannot save state: %sstates/sqk9-slot03.fest (No space left on device)", long_folder);
        shot = shoot(app, out, ("toast_" + tag + ".png").c_str());
        const extent toast = difference(shot, no_toast);
        check(!toast.empty() && toast.x0 >= pct(app, 16) && toast.x1 <= size.w - pct(app, 16),
              "the toast stays inside the window");
        app.toast.text[0] = '\0';
        fe_close_menu(app);
    }

    // Over the running test program: the gadgets at their default places and the rewind sign.
    if (!window.run_game(program.set, 90)) return 1;
    app.rom_message[0] = '\0';
    app.game_fps = 59.2;
    app.frame_ms_avg = 3.41;
    app.last_input = 0x5;
    for (const auto& size : sizes) {
        if (!resize(app, size.w, size.h)) continue;
        const std::string tag = size_name(size.w, size.h);
        for (fe_gadget_place& place : app.settings.gadgets) place.enabled = 0;
        app.rewinding = 0;
        // Each gadget's box is where the frame with it differs from the frame before it on.
        extent boxes[fe_gadget_place_count];
        picture before = look(app);
        for (int32_t i = 0; i < fe_gadget_place_count; ++i) {
            app.settings.gadgets[i].enabled = 1;
            const picture with = look(app);
            boxes[i] = difference(with, before);
            before = with;
        }
        // The frame-rate gadget reads "rewinding" while stepping back: the sign is found
        // among the other gadgets, and that gadget as it reads then.
        app.settings.gadgets[gadget_fps].enabled = 0;
        const picture others = look(app);
        app.rewinding = 1;
        const picture others_rewinding = look(app);
        app.settings.gadgets[gadget_fps].enabled = 1;
        const picture shot = shoot(app, out, ("gadgets_default_rewind_" + tag + ".png").c_str());
        const extent sign = difference(others_rewinding, others);
        boxes[gadget_fps] = difference(shot, others_rewinding);
        check(!sign.empty(), "\"<< REWIND\" shows while stepping back");
        for (int32_t i = 0; i < fe_gadget_place_count; ++i) {
            check(!sign.meets(boxes[i]), "\"<< REWIND\" keeps off every gadget");
            for (int32_t j = i + 1; j < fe_gadget_place_count; ++j) check(!boxes[i].meets(boxes[j]), "gadgets apart");
        }

        // Escape with the rewind key still held.
        fe_open_menu(app, page_pause);
        steady(app);
        const picture menu = shoot(app, out, ("pause_after_rewind_" + tag + ".png").c_str());
        app.rewinding = 0;
        check(difference(menu, look(app)).empty(), "no \"<< REWIND\" over the pause menu");
        fe_close_menu(app);
        for (fe_gadget_place& place : app.settings.gadgets) place.enabled = 0;
    }

    window.close();
    return failures == 0 ? 0 : 1;
}
