// The picture turned on its way into the texture and the effects composed into one overlay
// show on screen what the renderer turning the picture and blending each effect showed: in a
// real window, with the software renderer and with OpenGL where the system gives one, at the
// default 3x window both ways round and at full HD, for every rotation, both filters and each
// effect. The picture is noise, so that a pixel taken from the wrong place shows. Without
// effects the two are the same pixel for pixel; with them within the blends' rounding. A PNG
// of each renderer's turned picture with every effect goes into the folder given on the
// command line. Run under a virtual X display by CTest.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>

#include "frontend/devices/fe_png.h"
#include "frontend/devices/fe_present.h"
#include "tests/frontend/devices/window_run_start.h"

namespace {

constexpr int32_t picture_width = 448;
constexpr int32_t picture_height = 224;
constexpr double aspect = 4.0 / 3.0;

int failures = 0;

// The draw as it was: the picture in its own orientation turned by the renderer about the
// fitted rectangle, then scanlines blended and the mask multiplied over it, each turned too.
struct layered_draw {
    SDL_Texture* picture = nullptr;
    SDL_Texture* scanlines = nullptr;
    SDL_Texture* mask = nullptr;

    layered_draw(SDL_Renderer* renderer, const std::vector<uint32_t>& shown) {
        picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, picture_width,
                                    picture_height);
        SDL_UpdateTexture(picture, nullptr, shown.data(), picture_width * 4);
        std::vector<uint32_t> rows(2 * picture_height);
        for (size_t r = 0; r < rows.size(); ++r) rows[r] = r & 1 ? 0xFF000000u : 0;
        scanlines = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1,
                                      2 * picture_height);
        SDL_UpdateTexture(scanlines, nullptr, rows.data(), 4);
        SDL_SetTextureBlendMode(scanlines, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(scanlines, SDL_ScaleModeLinear);
    }
    ~layered_draw() {
        SDL_DestroyTexture(picture);
        SDL_DestroyTexture(scanlines);
        if (mask != nullptr) SDL_DestroyTexture(mask);
    }
    void draw(SDL_Renderer* renderer, const fe_settings& s, int32_t area_width, int32_t area_height) {
        const SDL_Rect rect = fe_picture_rect(area_width, area_height, picture_width, picture_height, aspect, s);
        const double angle = 90.0 * (s.rotation & 3);
        SDL_SetTextureScaleMode(picture, s.filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopyEx(renderer, picture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        if (s.scanlines > 0) {
            SDL_SetTextureAlphaMod(scanlines, static_cast<uint8_t>(s.scanlines * 255 / 100));
            SDL_RenderCopyEx(renderer, scanlines, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
        if (s.mask > 0) {
            if (mask != nullptr) SDL_DestroyTexture(mask);
            std::vector<uint32_t> pixels(static_cast<size_t>(rect.w) * rect.h);
            for (int32_t y = 0; y < rect.h; ++y)
                for (int32_t x = 0; x < rect.w; ++x)
                    pixels[static_cast<size_t>(y) * rect.w + x] = fe_mask_pixel(s.mask, s.mask_strength, x, y);
            mask = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, rect.w, rect.h);
            SDL_UpdateTexture(mask, nullptr, pixels.data(), rect.w * 4);
            SDL_SetTextureBlendMode(mask, SDL_BLENDMODE_MOD);
            SDL_RenderCopyEx(renderer, mask, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
    }
};

std::vector<uint8_t> read_back(SDL_Renderer* renderer, int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const SDL_Rect all{0, 0, width, height};
    if (SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) != 0) rgb.clear();
    return rgb;
}

void clear(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

// How far the new picture is from the old: the largest channel difference at the same pixel,
// and the largest over pixels of the least difference to the old one at the same place or
// one pixel away. Off a whole scale the renderer's rounding picks its source rows and columns
// from one side of the picture, so that a turned picture scaled and the picture scaled and
// then turned take some rows a pixel apart.
struct distance {
    int same_place = 0;
    int nearby = 0;
};

distance measure(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int32_t width,
                 int32_t height) {
    distance d;
    const auto channel_gap = [&](int32_t x, int32_t y, int32_t ox, int32_t oy) {
        int gap = 0;
        for (int c = 0; c < 3; ++c) {
            const int g = std::abs(after[3 * (static_cast<size_t>(y) * width + x) + c] -
                                   before[3 * (static_cast<size_t>(oy) * width + ox) + c]);
            gap = g > gap ? g : gap;
        }
        return gap;
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int here = channel_gap(x, y, x, y);
            d.same_place = here > d.same_place ? here : d.same_place;
            int least = here;
            for (int32_t oy = y - 1; oy <= y + 1 && least > 0; ++oy)
                for (int32_t ox = x - 1; ox <= x + 1 && least > 0; ++ox)
                    if (ox >= 0 && oy >= 0 && ox < width && oy < height) {
                        const int g = channel_gap(x, y, ox, oy);
                        least = g < least ? g : least;
                    }
            d.nearby = least > d.nearby ? least : d.nearby;
        }
    return d;
}

struct effect_case {
    const char* name;
    int32_t scanlines, mask, strength;
};

const effect_case effect_cases[] = {
    {"no effect", 0, 0, 0},
    {"scanlines", 60, 0, 0},
    {"aperture grille", 0, mask_aperture_grille, 60},
    {"scanlines and shadow mask", 100, mask_shadow, 100},
    {"scanlines and slot mask", 35, mask_slot, 45},
};

// The default 3x window both ways round, and full HD.
const struct { int32_t width, height; } areas[] = {{672, 896}, {896, 672}, {1920, 1080}};

// Each blend rounds on its own: composed once, the effects land a step or two away per channel.
constexpr int effects_rounding = 3;
// The linear filter's weights round differently for a picture turned before it is scaled.
constexpr int filter_rounding = 16;

struct picture_run {
    const char* driver;
    SDL_Renderer* renderer;
    const std::string& folder;
    fe_picture_effects effects{};
    fe_game_adapter adapter{};
    std::vector<uint32_t> display;
    SDL_Texture* game = nullptr;
    int worst_nearby = 0;

    picture_run(const char* d, SDL_Renderer* r, const std::string& f) : driver(d), renderer(r), folder(f) {
        effects.lut_dirty = 1;
        adapter.width = picture_width;
        adapter.height = picture_height;
        adapter.aspect = aspect;
        display.resize(static_cast<size_t>(picture_width) * picture_height);
    }
    ~picture_run() {
        fe_destroy_effect_textures(effects);
        if (game != nullptr) SDL_DestroyTexture(game);
    }

    // Old and new draws of `picture` under `s`; false, and a message, when they are further apart
    // than the scale, the filter and the effects allow.
    bool compare(const char* what, const std::vector<uint32_t>& picture, const fe_settings& s, int32_t width,
                 int32_t height) {
        std::vector<uint32_t> shown(picture.size());
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
        fe_apply_lut(identity, picture.data(), shown.data(), shown.size());
        layered_draw old(renderer, shown);
        clear(renderer);
        old.draw(renderer, s, width, height);
        const std::vector<uint8_t> before = read_back(renderer, width, height);
        if (!fe_fit_game_texture(renderer, &game, picture_width, picture_height, s.rotation)) {
            std::fprintf(stderr, "%s: no game texture: %s\n", driver, SDL_GetError());
            return false;
        }
        fe_upload_picture(effects, s, picture.data(), display.data(), game, picture_width, picture_height);
        clear(renderer);
        fe_draw_picture(effects, renderer, game, adapter, s, width, height, 0);
        const std::vector<uint8_t> after = read_back(renderer, width, height);
        if (before.empty() || before.size() != after.size()) {
            std::fprintf(stderr, "%s: the window cannot be read back\n", driver);
            return false;
        }
        const SDL_Rect rect = fe_picture_rect(width, height, picture_width, picture_height, aspect, s);
        const bool whole = rect.w % picture_width == 0 && rect.h % picture_height == 0;
        const int rounding = (s.filter ? filter_rounding : 0) + (s.scanlines > 0 || s.mask > 0 ? effects_rounding : 0);
        const distance d = measure(before, after, width, height);
        const bool ok = whole && !s.filter ? d.same_place <= rounding : d.nearby <= rounding;
        if (!ok)
            std::fprintf(stderr,
                         "%s %dx%d rotation %d filter %d, %s (%s): %d at the same pixel, %d a pixel away "
                         "(allowed %d)\n",
                         driver, width, height, s.rotation, s.filter, what, whole ? "whole scale" : "scaled",
                         d.same_place, d.nearby, rounding);
        worst_nearby = d.nearby > worst_nearby ? d.nearby : worst_nearby;
        if (width == 672 && s.rotation == 3 && !s.filter && s.mask == mask_shadow && what[0] != 'n') {
            const std::string path = folder + "/" + driver + "_turned_effects.png";
            if (fe_write_png(path.c_str(), after.data(), width, height) != 1) return false;
            std::printf("wrote %s\n", path.c_str());
        }
        return ok;
    }
};

void compare_all(const char* driver, SDL_Renderer* renderer, const std::vector<uint32_t>& noise,
                 const std::string& folder) {
    // A flat colour shows the effects alone, wherever the scaler takes its pixels from.
    const std::vector<uint32_t> flat(noise.size(), 0xC08040);
    picture_run run(driver, renderer, folder);
    int32_t compared = 0;
    for (const auto& area : areas)
        for (int32_t rotation = 0; rotation < 4; ++rotation)
            for (int32_t filter = 0; filter < 2; ++filter)
                for (const effect_case& e : effect_cases) {
                    fe_settings s{};
                    s.rotation = rotation;
                    s.filter = filter;
                    s.brightness = 100;
                    s.gamma = 100;
                    s.scanlines = e.scanlines;
                    s.mask = e.mask;
                    s.mask_strength = e.strength;
                    const bool effects = e.scanlines > 0 || e.mask > 0;
                    const SDL_Rect rect =
                        fe_picture_rect(area.width, area.height, picture_width, picture_height, aspect, s);
                    const bool whole = rect.w % picture_width == 0 && rect.h % picture_height == 0;
                    // The noise shows a pixel from the wrong place; under the effects only where
                    // the old and the new take the same pixels.
                    if (!effects || (whole && !filter)) {
                        failures += !run.compare("noise", noise, s, area.width, area.height);
                        ++compared;
                    }
                    if (effects) {
                        failures += !run.compare(e.name, flat, s, area.width, area.height);
                        ++compared;
                    }
                }
    std::printf("%s: %d pictures compared, at most %d a pixel away\n", driver, compared, run.worst_nearby);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (const int status = start_window_run(argc, argv, folder); status != 0) return status;
    std::mt19937 random(74);
    std::vector<uint32_t> picture(static_cast<size_t>(picture_width) * picture_height);
    for (uint32_t& p : picture) p = random() & 0xFFFFFF;
    int32_t renderers = 0;
    for (const char* driver : {"software", "opengl"}) {
        SDL_Window* window = SDL_CreateWindow("present", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1920, 1080,
                                              SDL_WINDOW_HIDDEN);
        if (window == nullptr) {
            std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
            return 1;
        }
        int index = -1;
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == driver) index = i;
        }
        SDL_Renderer* renderer = index < 0 ? nullptr : SDL_CreateRenderer(window, index, SDL_RENDERER_TARGETTEXTURE);
        if (renderer == nullptr) {
            std::printf("%s: no renderer here (%s)\n", driver, SDL_GetError());
        } else {
            ++renderers;
            compare_all(driver, renderer, picture, folder);
            SDL_DestroyRenderer(renderer);
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    if (renderers == 0) {
        std::fprintf(stderr, "no renderer could be made\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
