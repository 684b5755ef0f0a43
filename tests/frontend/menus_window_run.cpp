// Draws the menus in a real window over the real board and writes what the window shows as
// PNGs into the folder given first on the command line: the main menu without a ROM set, the
// pause page over the running 68000 test program, a confirm dialog, a toast, the gadgets at
// every anchor and the About page. The second argument is a synthetic set holding the test
// program, the third an empty data folder. Run under a virtual X display by CTest; the exit
// status says whether each picture shows what it should at a few telling pixels.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "board/pgm_adapter.h"
#include "frontend/fe_app.h"
#include "frontend/fe_devices_app.h"
#include "frontend/fe_menu.h"
#include "frontend/fe_png.h"
#include "frontend/fe_ui.h"

namespace {

constexpr int32_t window_width = 1280;
constexpr int32_t window_height = 760;  // a UI unit of 100

int failures = 0;
uint64_t clock_ms = 100000;
uint64_t test_counter() { return clock_ms; }

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    ++failures;
}

struct picture {
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
    // Pixels in the rectangle that are within `tolerance` of 0xRRGGBB in every channel.
    int32_t count(int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t rgb_colour, int32_t tolerance = 8) const {
        int32_t n = 0;
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                const uint32_t c = at(x, y);
                bool near = true;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int32_t d = static_cast<int32_t>(c >> shift & 255) - static_cast<int32_t>(rgb_colour >> shift & 255);
                    near = near && d <= tolerance && d >= -tolerance;
                }
                n += near;
            }
        }
        return n;
    }
};

// What the window shows after the frame was presented (the software renderer draws into the
// window's own surface, which keeps the frame).
picture shoot(fe_app_state& app, const std::string& folder, const char* name) {
    fe_draw_frame(app);
    picture shot;
    SDL_GetRendererOutputSize(app.renderer, &shot.width, &shot.height);
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    if (SDL_RenderReadPixels(app.renderer, nullptr, SDL_PIXELFORMAT_RGB24, shot.rgb.data(), shot.width * 3) != 0) {
        check(false, "the window can be read back");
        return shot;
    }
    const std::string path = folder + "/" + name;
    check(fe_write_png(path.c_str(), shot.rgb.data(), shot.width, shot.height) == 1, "the PNG is written");
    std::printf("wrote %s (%d x %d)\n", path.c_str(), shot.width, shot.height);
    return shot;
}

// Lets the header fade in and the highlight settle.
void settle(fe_app_state& app) {
    for (int i = 0; i < 12; ++i) {
        clock_ms += 20;
        app.menu_input = fe_menu_input{};
        app.menu_input.mouse_x = -1;
        fe_draw_frame(app);
    }
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SET_ZIP DATA_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    const fe_game_suite suite{"sqk9", "Stormquill Kel-Um-Rin", "The suite's about text, first line.\nSecond line.",
                              pgm_adapter_records(), pgm_adapter_record_count};
    std::unique_ptr<fe_app_state> owner(new fe_app_state());
    fe_app_state& app = *owner;
    app.suite = &suite;
    app.adapter_copy = suite.adapters[0];
    app.adapter = &app.adapter_copy;
    std::snprintf(app.dirs[dir_data], fe_path_max, "%s/", argv[3]);
    const char* names[dir_count] = {nullptr, "settings.ini", "states", "nvram", "screenshots", "movies", "frontend.log"};
    for (int32_t i = 1; i < dir_count; ++i) fe_path_join(app.dirs[i], fe_path_max, app.dirs[dir_data], names[i]);
    fe_make_dirs(app.dirs[dir_nvram]);
    fe_log_open(app.dirs[dir_log]);
    fe_profile_apply(fe_app_profile_context(app), nullptr);
    fe_settings_load(fe_app_settings_context(app));
    app.slot = 1;
    app.counter = test_counter;
    app.perf_freq = 1000;
    app.picture_effects.lut_dirty = 1;

    app.window = SDL_CreateWindow("menus", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width, window_height, 0);
    if (app.window != nullptr) app.renderer = SDL_CreateRenderer(app.window, -1, SDL_RENDERER_SOFTWARE);
    if (app.renderer == nullptr || !fe_font_init(app)) {
        std::fprintf(stderr, "no window or renderer: %s\n", SDL_GetError());
        return 1;
    }
    const fe_game_adapter& adapter = *app.adapter;
    app.game_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         adapter.width, adapter.height);
    const size_t pixels = static_cast<size_t>(adapter.width) * adapter.height;
    std::vector<uint32_t> xrgb(pixels), display(pixels);
    std::vector<uint16_t> rgb555(pixels);
    std::vector<int16_t> audio(2 * static_cast<size_t>(adapter.max_audio_frames) + 16);
    app.picture_xrgb = xrgb.data();
    app.picture_display = display.data();
    app.picture_rgb555 = rgb555.data();
    app.audio_frames = audio.data();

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
    if (!fe_load_rom(app, argv[2])) {
        std::fprintf(stderr, "the set does not load: %s\n", app.rom_message);
        return 1;
    }
    fe_start_game(app);
    for (int i = 0; i < 90; ++i) fe_run_frame(app);
    fe_fetch_picture(app);
    fe_upload_picture(app);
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

    fe_end_game(app, 0);
    if (app.adapter->unload != nullptr) app.adapter->unload();
    pgm_adapter::destroy_board();
    fe_overlay_free(app);
    fe_font_free(app);
    fe_destroy_effect_textures(app);
    SDL_DestroyTexture(app.game_texture);
    SDL_DestroyRenderer(app.renderer);
    SDL_DestroyWindow(app.window);
    fe_ini_clear(&app.ini);
    fe_log_close();
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
