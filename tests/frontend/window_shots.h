// What the programs that draw the menus in a real window share: a state block over the
// game's own version records with a data folder, a window with a software renderer and the
// game texture; a frame shot that is written as a PNG and kept for a look; and a check that
// counts failures for the exit status. Run under a virtual X display by CTest.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "port/pgm_adapter.h"
#include "frontend/fe_main.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/devices/fe_png.h"
#include "frontend/ui/fe_ui.h"

namespace window_shots {

constexpr int32_t window_width = 1280;
constexpr int32_t window_height = 760;  // a UI unit of 100

inline int failures = 0;
inline uint64_t clock_ms = 100000;
inline uint64_t test_counter() { return clock_ms; }

inline void check(bool ok, const char* what) {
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
inline picture shoot(fe_app_state& app, const std::string& folder, const char* name) {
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
inline void settle(fe_app_state& app) {
    for (int i = 0; i < 12; ++i) {
        clock_ms += 20;
        app.menu_input = fe_menu_input{};
        app.menu_input.mouse_x = -1;
        fe_draw_frame(app);
    }
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
}

// The state block over the suite's first version with its data folder, settings and log,
// in a window_width x window_height window with the picture buffers it draws from.
class window_app {
public:
    // `accelerated`: the renderer the program itself asks for (SDL_RENDER_DRIVER picks which),
    // falling back to the software one as the program does.
    bool open(const fe_game_suite& suite, const char* data_folder, bool accelerated = false) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
            std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
            return false;
        }
        fe_app_state& a = app();
        a.suite = &suite;
        a.adapter_copy = suite.adapters[0];
        a.adapter = &a.adapter_copy;
        std::snprintf(a.dirs[dir_data], fe_path_max, "%s/", data_folder);
        fe_build_paths(a);
        fe_log_open(a.dirs[dir_log]);
        fe_profile_apply(fe_app_profile_context(a), nullptr);
        fe_settings_load(fe_app_settings_context(a));
        a.slot = 1;
        a.counter = test_counter;
        a.perf_freq = 1000;
        a.picture_effects.lut_dirty = 1;

        a.window = SDL_CreateWindow("menus", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                    window_height, 0);
        if (a.window != nullptr && accelerated) {
            a.renderer = SDL_CreateRenderer(a.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        }
        if (a.window != nullptr && a.renderer == nullptr) {
            a.renderer = SDL_CreateRenderer(a.window, -1, SDL_RENDERER_SOFTWARE);
        }
        SDL_RendererInfo info;
        if (a.renderer != nullptr && SDL_GetRendererInfo(a.renderer, &info) == 0) std::printf("renderer: %s\n", info.name);
        if (a.renderer == nullptr || !fe_app_font_init(a)) {
            std::fprintf(stderr, "no window or renderer: %s\n", SDL_GetError());
            return false;
        }
        const fe_game_adapter& adapter = *a.adapter;
        a.game_texture = SDL_CreateTexture(a.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           adapter.width, adapter.height);
        const size_t pixels = static_cast<size_t>(adapter.width) * adapter.height;
        xrgb_.resize(pixels);
        display_.resize(pixels);
        rgb555_.resize(pixels);
        audio_.resize(2 * static_cast<size_t>(adapter.max_audio_frames) + 16);
        a.picture_xrgb = xrgb_.data();
        a.picture_display = display_.data();
        a.picture_rgb555 = rgb555_.data();
        a.audio_frames = audio_.data();
        return true;
    }
    // Ends the game and takes everything down again.
    void close() {
        fe_app_state& a = app();
        fe_end_game(a, 0);
        if (a.adapter->unload != nullptr) a.adapter->unload();
        pgm_adapter::destroy_board();
        fe_overlay_free(a);
        fe_app_font_free(a);
        fe_app_destroy_effect_textures(a);
        SDL_DestroyTexture(a.game_texture);
        SDL_DestroyRenderer(a.renderer);
        SDL_DestroyWindow(a.window);
        fe_ini_clear(&a.ini);
        fe_log_close();
        SDL_Quit();
    }
    // Loads the set, starts the game and runs it for the given frames with the picture shown.
    bool run_game(const char* set, int32_t frames) {
        fe_app_state& a = app();
        if (!fe_load_rom(a, set)) {
            std::fprintf(stderr, "the set does not load: %s\n", a.rom_message);
            return false;
        }
        fe_start_game(a);
        for (int32_t i = 0; i < frames; ++i) fe_run_frame(a);
        fe_app_fetch_picture(a);
        fe_app_upload_picture(a);
        return true;
    }
    fe_app_state& app() { return *owner_; }

private:
    std::unique_ptr<fe_app_state> owner_{new fe_app_state()};
    std::vector<uint32_t> xrgb_, display_;
    std::vector<uint16_t> rgb555_;
    std::vector<int16_t> audio_;
};

// The start every window-shot program shares: the command line (OUTPUT_FOLDER SET_ZIP
// DATA_FOLDER), the suite over the game's own version records, and the window over the data
// folder.
struct shot_program {
    std::string out;              // the folder the PNGs go to
    const char* set = nullptr;    // the synthetic set holding the test program
    fe_game_suite suite{};
    window_app window;

    // 0 when the command line is whole and the window is open; else the exit status to end
    // with (2 for a wrong command line).
    int start(int argc, char** argv, const char* about = "", bool accelerated = false) {
        if (argc < 4) {
            std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SET_ZIP DATA_FOLDER\n", argv[0]);
            return 2;
        }
        out = argv[1];
        set = argv[2];
        suite = fe_game_suite{"sqk9", "Stormquill Kel-Um-Rin", about, pgm_adapter_records(), pgm_adapter_record_count};
        return window.open(suite, argv[3], accelerated) ? 0 : 1;
    }
};

}  // namespace window_shots
