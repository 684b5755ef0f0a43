// Draws, in a real window, the game picture turned by the board's native rotation with
// scanlines and an aperture-grille mask, and then a sheet of text and primitives, and writes
// what the renderer shows of each as a PNG into the folder given on the command line. Run
// under a virtual X display by CTest; the exit status says whether each sheet looks right.
#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>

#include "frontend/devices/fe_present.h"
#include "frontend/devices/fe_png.h"
#include "frontend/devices/fe_screenshot.h"
#include "frontend/ui/fe_ui.h"
#include "tests/frontend/devices/window_run_start.h"

namespace {

constexpr int32_t window_width = 1024;
constexpr int32_t window_height = 768;
constexpr int32_t picture_width = 448;
constexpr int32_t picture_height = 224;

int failures = 0;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    ++failures;
}

// A recognisable game picture drawn with the UI primitives on a software canvas: colour bars,
// a grey ramp, and "TOP" / "BOTTOM" labels that show which way the picture is turned.
bool make_picture(std::vector<uint32_t>& picture) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, picture_width, picture_height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return false;
    SDL_Renderer* canvas = SDL_CreateSoftwareRenderer(surface);
    if (canvas == nullptr || !fe_font_init(canvas)) return false;
    fe_fill_gradient(canvas, 0, 0, picture_width, picture_height, 0xFF602010, 0xFF100408);
    const uint32_t bars[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};
    for (int i = 0; i < 7; ++i) fe_fill_rect(canvas, 24 + 57 * i, 70, 50, 70, bars[i]);
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = static_cast<uint32_t>(i * 17);
        fe_fill_rect(canvas, 24 + 25 * i, 150, 25, 24, 0xFF000000u | v << 16 | v << 8 | v);
    }
    fe_draw_text(canvas, "TOP", picture_width / 2, 8, 44, 0xFFFFFFFF, align_centre);
    fe_draw_text(canvas, "BOTTOM", picture_width / 2, 180, 30, 0xFF80FFFF, align_centre);
    fe_draw_text(canvas, "L", 6, 90, 30, 0xFFFFFFFF, align_left);
    SDL_RenderPresent(canvas);
    picture.resize(static_cast<size_t>(picture_width) * picture_height);
    for (int y = 0; y < picture_height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < picture_width; ++x) picture[static_cast<size_t>(y) * picture_width + x] = row[x] & 0xFFFFFF;
    }
    fe_font_free();
    SDL_DestroyRenderer(canvas);
    SDL_FreeSurface(surface);
    return true;
}

// What the renderer shows, as R, G, B bytes.
bool read_back(SDL_Renderer* renderer, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) {
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), width * 3) != 0) return false;
    rgb.swap(pixels);
    return true;
}

uint32_t at(const std::vector<uint8_t>& rgb, int32_t width, int32_t x, int32_t y) {
    const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

bool save(const std::string& folder, const char* name, SDL_Renderer* renderer, std::vector<uint8_t>& rgb,
          int32_t& width, int32_t& height) {
    if (!read_back(renderer, rgb, width, height)) return false;
    const std::string path = folder + "/" + name;
    std::printf("wrote %s (%d x %d)\n", path.c_str(), width, height);
    return fe_write_png(path.c_str(), rgb.data(), width, height) == 1;
}

void picture_sheet(const std::string& folder, SDL_Renderer* renderer, const std::vector<uint32_t>& picture) {
    SDL_Texture* game = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          picture_width, picture_height);
    check(game != nullptr, "game texture");
    if (game == nullptr) return;
    fe_game_adapter adapter{};
    adapter.width = picture_width;
    adapter.height = picture_height;
    adapter.aspect = 4.0 / 3.0;
    fe_settings settings{};
    settings.rotation = 3;  // the board's native orientation
    settings.scanlines = 60;
    settings.mask = mask_aperture_grille;
    settings.mask_strength = 60;
    settings.brightness = 100;
    settings.gamma = 100;
    fe_picture_effects effects{};
    effects.lut_dirty = 1;
    std::vector<uint32_t> display(picture.size());
    fe_upload_picture(effects, settings, picture.data(), display.data(), game, picture_width, picture_height);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    fe_draw_picture(effects, renderer, game, adapter, settings, window_width, window_height, 0);

    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    check(save(folder, "picture_rotated.png", renderer, rgb, width, height), "picture sheet written");
    SDL_RenderPresent(renderer);
    if (!rgb.empty()) {
        // Rotation 3 on 1024 x 768: a 576 x 768 footprint centred, black bars left and right.
        const SDL_Rect r = fe_picture_rect(window_width, window_height, picture_width, picture_height, 4.0 / 3.0, settings);
        const int32_t left = r.x + (r.w - r.h) / 2;
        check(at(rgb, width, left / 2, window_height / 2) == 0, "bars beside the turned picture are black");
        check(at(rgb, width, left + r.h / 2, window_height / 2) != 0, "the picture fills its footprint");
        // Scanlines: along a picture row's direction (vertical on screen) the brightness rises and falls.
        int32_t changes = 0;
        for (int32_t x = left + 20; x < left + 120; ++x)
            changes += (at(rgb, width, x, 500) >> 8 & 255) != (at(rgb, width, x + 1, 500) >> 8 & 255);
        check(changes > 30, "scanlines and mask vary the picture across the screen");
        // A counter-clockwise quarter turn puts the source's left edge at the bottom: the red
        // bar (left) lies below the blue one; the source's top ("TOP") is on the left.
        const auto dominant = [&](int32_t x, int32_t y, int shift) {
            const uint32_t p = at(rgb, width, x, y);
            const uint32_t c = p >> shift & 255;
            for (int other : {0, 8, 16})
                if (other != shift && (p >> other & 255) * 2 > c) return false;
            return c > 40;
        };
        check(dominant(494, 684, 16), "red bar at the bottom");
        check(dominant(494, 489, 0), "blue bar above it");
    }
    char shot[fe_path_max];
    check(fe_save_screenshot(folder.c_str(), "demo", 42, picture.data(), picture_width, picture_height,
                             settings.rotation, shot, sizeof shot) == screenshot_saved,
          "rotated screenshot written");
    std::printf("wrote %s\n", shot);
    fe_destroy_effect_textures(effects);
    SDL_DestroyTexture(game);
}

void text_sheet(const std::string& folder, SDL_Renderer* renderer) {
    check(fe_font_init(renderer) == 1, "font texture");
    fe_fill_gradient(renderer, 0, 0, window_width, window_height, 0xFF402010, 0xFF080404);
    fe_fill_round_rect(renderer, 20, 16, window_width - 40, 640, 24, 0xC0201810);
    fe_outline_rect(renderer, 20, 16, window_width - 40, 640, 3, 0xFF40C0FF);
    int32_t y = 24;
    // Every glyph of the atlas, 32 to a line.
    for (int32_t first = 0; first < fe_glyph_count; first += 32, y += 58) {
        std::string line;
        for (int32_t i = first; i < first + 32 && i < fe_glyph_count; ++i) {
            const int32_t cp = i < 95 ? 32 + i : 65 + i;
            if (cp < 0x80) {
                line += static_cast<char>(cp);
            } else {
                line += static_cast<char>(0xC0 | cp >> 6);
                line += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        fe_draw_text(renderer, line.c_str(), 36, y, 36, 0xFFFFFFFF, align_left);
    }
    const int32_t sizes[] = {14, 20, 28, 44};
    for (int32_t size : sizes) {
        char text[96];
        std::snprintf(text, sizeof text, "Size %d: Stormquill Kel-Um-Rin \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ab\xFF" "c", size);
        fe_draw_text(renderer, text, 36, y, size, 0xFF80FFFF, align_left);
        y += fe_text_line_height(size);
    }
    fe_draw_text(renderer, "centred", window_width / 2, y, 28, 0xFF4080FF, align_centre);
    fe_draw_text(renderer, "right", window_width - 30, y, 28, 0x8040FF40, align_right);
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    check(save(folder, "text_sheet.png", renderer, rgb, width, height), "text sheet written");
    if (!rgb.empty()) {
        // The first glyph line is white ink on the dark box; the box's right part has none.
        int32_t ink = 0, stray = 0;
        for (int32_t y = 24; y < 24 + 58; ++y) {
            for (int32_t x = 36; x < 700; ++x) ink += (at(rgb, width, x, y) & 0xFF) > 200;
            for (int32_t x = 900; x < 990; ++x) stray += (at(rgb, width, x, y) & 0xFF) > 200;
        }
        check(ink > 2000, "glyphs drawn");
        check(stray == 0, "nothing drawn past the line's end");
    }
    SDL_RenderPresent(renderer);
    fe_font_free();
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (const int status = start_window_run(argc, argv, folder); status != 0) return status;
    std::printf("video driver: %s\n", SDL_GetCurrentVideoDriver());
    std::vector<uint32_t> picture;
    check(make_picture(picture), "test picture");
    SDL_Window* window = SDL_CreateWindow("devices", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                          window_height, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) std::printf("renderer: %s\n", info.name);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (!picture.empty()) picture_sheet(folder, renderer, picture);
    text_sheet(folder, renderer);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    std::printf("%d failed checks\n", failures);
    return failures == 0 ? 0 : 1;
}
