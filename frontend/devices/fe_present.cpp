/*
 * Prepares the game's picture for an SDL renderer and draws it with rotation, brightness, gamma,
 * scanlines and a mask. Pixels reach the game texture either through fe_upload_picture, from a
 * converted buffer, or through fe_show_picture, where the adapter writes into the locked texture.
 * Both record in texture_turns how much of the rotation the pixels already carry, and
 * fe_draw_picture leaves the rest to the renderer, so one of them must run before a draw. The
 * effect textures are cached in fe_picture_effects, the mask and the overlay under keys of the
 * values they were built from, until fe_destroy_effect_textures drops them.
 */
#include "frontend/devices/fe_present.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The top bits are repeated at the bottom so the full range is reached: 31 becomes 248 | 7 = 255,
// 16 becomes 128 | 4 = 132, and 0 stays 0.
uint32_t widen5(uint32_t v) { return v << 3 | v >> 2; }

bool odd(int32_t turns) { return (turns & 1) != 0; }

// Red in the low byte: the texture's words are 0x..BBGGRR.
bool red_low(SDL_Texture* texture) {
    // A missing texture or a failed query counts as red in the high byte, the order fe_apply_lut
    // writes.
    Uint32 format = 0;
    if (texture == nullptr || SDL_QueryTexture(texture, &format, nullptr, nullptr, nullptr) != 0) return false;
    return format == SDL_PIXELFORMAT_BGR888 || format == SDL_PIXELFORMAT_ABGR8888;
}

// The texture's sides are the picture's once turned by the rotation.
bool fits_turned(SDL_Texture* texture, int32_t width, int32_t height, int32_t rotation) {
    int w = 0, h = 0;
    if (texture == nullptr || SDL_QueryTexture(texture, nullptr, nullptr, &w, &h) != 0) return false;
    return w == (odd(rotation) ? height : width) && h == (odd(rotation) ? width : height);
}

// `rect` turned an odd number of quarter turns about its centre.
SDL_Rect turned_rect(const SDL_Rect& rect) {
    // A 320 x 240 rect at (0, 0) becomes 240 x 320 at (40, -40). A negative corner is normal here:
    // the result may be a rect that is only right once the renderer has turned it.
    return SDL_Rect{rect.x + (rect.w - rect.h) / 2, rect.y + (rect.h - rect.w) / 2, rect.h, rect.w};
}

// Where the picture drawn unturned in `rect` lands once turned by the rotation.
SDL_Rect footprint_of(const SDL_Rect& rect, int32_t rotation) { return odd(rotation) ? turned_rect(rect) : rect; }

// The table is rebuilt only while lut_dirty is set, so whoever changes brightness or gamma has to
// set it or the old table stays in use.
void refresh_lut(fe_picture_effects& effects, const fe_settings& settings) {
    if (!effects.lut_dirty) return;
    fe_build_lut(effects.lut, settings.brightness, settings.gamma);
    effects.lut_dirty = 0;
}

// The darker level of a mask's unlit channels.
int32_t mask_dark_level(int32_t strength) { return 255 - 2 * (strength * 255 / 100) / 3; }

// The caller owns the result and gets null when the texture can't be created. `pixels` must be
// tightly packed rows of `width` words.
SDL_Texture* make_static_texture(SDL_Renderer* renderer, int32_t width, int32_t height, const uint32_t* pixels,
                                 SDL_BlendMode blend) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) return nullptr;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, blend);
    return texture;
}

// The texture is one column wide and gets stretched across the picture. On failure
// scanline_texture stays null, and fe_crt_textures tries again at its next call.
void build_scanlines(fe_picture_effects& effects, SDL_Renderer* renderer, int32_t picture_height) {
    std::vector<uint32_t> rows;
    try {
        rows.resize(2 * static_cast<size_t>(picture_height));
    } catch (const std::bad_alloc&) {
        return;
    }
    // A clear upper half and a dark lower half for every picture row; the linear filter softens the edge.
    for (size_t r = 0; r < rows.size(); ++r) rows[r] = r & 1 ? 0xFF000000u : 0;
    effects.scanline_texture = make_static_texture(renderer, 1, 2 * picture_height, rows.data(), SDL_BLENDMODE_BLEND);
}

// The mask has one texel for each pixel of the unturned rect, so a new window size, mask or
// strength needs a new texture. The position is not in the key, because moving the picture changes
// nothing in the pattern.
void build_mask(fe_picture_effects& effects, SDL_Renderer* renderer, const SDL_Rect& rect, int32_t mask,
                int32_t strength) {
    const int32_t key[4] = {rect.w, rect.h, mask, strength};
    if (effects.mask_key[0] == key[0] && effects.mask_key[1] == key[1] && effects.mask_key[2] == key[2] &&
        effects.mask_key[3] == key[3])
        return;
    // The old texture goes before anything below can fail, so a mask of the wrong size is never
    // left behind under the new key.
    if (effects.mask_texture != nullptr) SDL_DestroyTexture(effects.mask_texture);
    effects.mask_texture = nullptr;
    // The key is kept even when the build fails, so a failure is not retried every frame.
    for (int i = 0; i < 4; ++i) effects.mask_key[i] = key[i];
    if (rect.w <= 0 || rect.h <= 0) return;
    std::vector<uint32_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int32_t y = 0; y < rect.h; ++y)
        for (int32_t x = 0; x < rect.w; ++x)
            pixels[static_cast<size_t>(y) * rect.w + x] = fe_mask_pixel(mask, strength, x, y);
    // The picture's colours are multiplied by the mask's.
    effects.mask_texture = make_static_texture(renderer, rect.w, rect.h, pixels.data(), SDL_BLENDMODE_MOD);
}

}  // namespace

// Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4, and bit 15 is ignored. The top byte
// of the result is 0: 0x7C00 becomes 0x00FF0000.
void fe_expand_rgb555(const uint16_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        out[i] = widen5(p >> 10 & 31) << 16 | widen5(p >> 5 & 31) << 8 | widen5(p & 31);
    }
}

// The adapter's 32-bit picture is preferred, and `rgb555` is then left unwritten. With neither
// callback set, `xrgb` keeps its earlier content.
void fe_fetch_picture(const fe_game_adapter& adapter, uint32_t* xrgb, uint16_t* rgb555) {
    if (adapter.picture_xrgb != nullptr) {
        adapter.picture_xrgb(xrgb);
    } else if (adapter.picture_rgb555 != nullptr) {
        adapter.picture_rgb555(rgb555);
        fe_expand_rgb555(rgb555, xrgb, static_cast<size_t>(adapter.width) * static_cast<size_t>(adapter.height));
    }
}

// Both settings are percentages and 100 for both gives the identity table. Gamma above 100 lifts
// the middle tones: at 200, entry 64 becomes 128. Brightness 50 brings entry 255 down to 128.
void fe_build_lut(uint8_t* lut, int32_t brightness, int32_t gamma) {
    for (int i = 0; i < 256; ++i) {
        const double x = (brightness / 100.0) * std::pow(i / 255.0, 1.0 / (gamma / 100.0));
        // Brightness above 100 can push x past 1, which would wrap in the byte, so it is clamped
        // first.
        lut[i] = x > 1 ? 255 : static_cast<uint8_t>(static_cast<int>(x * 255 + 0.5));
    }
}

void fe_apply_lut(const uint8_t* lut, const uint32_t* xrgb, uint32_t* display, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = xrgb[i];
        display[i] = 0xFF000000u | static_cast<uint32_t>(lut[p >> 16 & 255]) << 16 |
                     static_cast<uint32_t>(lut[p >> 8 & 255]) << 8 | lut[p & 255];
    }
}

// Walks the output and looks up the source pixel for each place, so `out` must not overlap `xrgb`.
// `pitch` counts 32-bit words, not bytes, and may exceed the output width; the words beyond it are
// left alone.
void fe_apply_lut_turned(const uint8_t* lut, const uint32_t* xrgb, int32_t width, int32_t height, int32_t turns,
                         bool red_low, uint32_t* out, size_t pitch) {
    const int32_t t = turns & 3;
    const int32_t out_width = odd(t) ? height : width, out_height = odd(t) ? width : height;
    for (int32_t y = 0; y < out_height; ++y) {
        uint32_t* row = out + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < out_width; ++x) {
            // The source pixel that a clockwise turn brings to (x, y).
            const int32_t sx = t == 0 ? x : t == 1 ? y : t == 2 ? width - 1 - x : width - 1 - y;
            // With one turn, a 3 x 2 picture gives a 2 x 3 output whose (0, 0) reads source (0,
            // 1): the bottom left corner moves to the top left. With three turns it reads (2, 0),
            // the top right corner.
            const int32_t sy = t == 0 ? y : t == 1 ? height - 1 - x : t == 2 ? height - 1 - y : x;
            const uint32_t p = xrgb[static_cast<size_t>(sy) * width + sx];
            const uint32_t red = lut[p >> 16 & 255], green = lut[p >> 8 & 255], blue = lut[p & 255];
            // Only red and blue trade places between the two word orders; green and the opaque top
            // byte are the same in both.
            row[x] = 0xFF000000u | (red_low ? blue << 16 | red : red << 16 | blue) | green << 8;
        }
    }
}

// Picks a format the renderer lists as its own: BGR888 and then RGB888, or only RGB888 for SDL's
// software renderer. ARGB8888 is the fallback. Code that fills the texture must ask red_low for
// the order, since it varies with the renderer.
Uint32 fe_picture_format(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_ARGB8888;
    const bool software = std::strcmp(info.name, "software") == 0;
    const Uint32 wanted[] = {software ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGB888};
    for (const Uint32 format : wanted)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == format) return format;
    return SDL_PIXELFORMAT_ARGB8888;
}

// Width and height are the unturned picture's; an odd rotation swaps the sides, so that the pixels
// can be written already turned. Streaming access is what lets fe_show_picture lock the texture.
SDL_Texture* fe_create_game_texture(SDL_Renderer* renderer, int32_t width, int32_t height, int32_t rotation) {
    const bool turned = odd(rotation);
    return SDL_CreateTexture(renderer, fe_picture_format(renderer), SDL_TEXTUREACCESS_STREAMING, turned ? height : width,
                             turned ? width : height);
}

// A half turn keeps the sides, so going from rotation 0 to 2 or from 1 to 3 reuses the texture.
bool fe_fit_game_texture(SDL_Renderer* renderer, SDL_Texture** texture, int32_t width, int32_t height,
                         int32_t rotation) {
    if (fits_turned(*texture, width, height, rotation)) return true;
    SDL_Texture* fitted = fe_create_game_texture(renderer, width, height, rotation);
    if (fitted == nullptr) return false;
    // The old texture is released only once its replacement exists, so after a failure the
    // caller's pointer is still valid.
    if (*texture != nullptr) SDL_DestroyTexture(*texture);
    *texture = fitted;
    return true;
}

// 0 means the pixels go in unturned and fe_draw_picture has the renderer do the whole rotation. A
// square picture fits at every rotation.
int32_t fe_texture_turns(SDL_Texture* texture, int32_t width, int32_t height, int32_t rotation) {
    return fits_turned(texture, width, height, rotation) ? rotation & 3 : 0;
}

// `display` needs room for width * height words and is filled even when there is no texture. Its
// rows are packed to the turned width, hence the pitch of row * 4 bytes.
void fe_upload_picture(fe_picture_effects& effects, const fe_settings& settings, const uint32_t* xrgb,
                       uint32_t* display, SDL_Texture* game_texture, int32_t width, int32_t height) {
    refresh_lut(effects, settings);
    const int32_t turns = fe_texture_turns(game_texture, width, height, settings.rotation);
    const int32_t row = odd(turns) ? height : width;
    fe_apply_lut_turned(effects.lut, xrgb, width, height, turns, red_low(game_texture), display,
                        static_cast<size_t>(row));
    if (game_texture != nullptr) SDL_UpdateTexture(game_texture, nullptr, display, row * 4);
    effects.texture_turns = turns;
    ++effects.uploads;
}

// Lets the adapter write straight into the texture, with no buffer in between. A false return
// comes before anything in `effects` has changed, so the caller can still use fe_upload_picture.
bool fe_show_picture(fe_picture_effects& effects, const fe_settings& settings, const fe_game_adapter& adapter,
                     SDL_Texture* game_texture) {
    if (adapter.picture_shown == nullptr || game_texture == nullptr) return false;
    const int32_t turns = fe_texture_turns(game_texture, adapter.width, adapter.height, settings.rotation);
    const bool swapped = red_low(game_texture);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(game_texture, nullptr, &pixels, &pitch) != 0) return false;
    refresh_lut(effects, settings);
    // SDL gives the pitch in bytes and the adapter takes it in words. Locked pixels are write-only
    // and may not hold the previous picture, so the adapter has to fill them all.
    adapter.picture_shown(effects.lut, static_cast<uint32_t*>(pixels), static_cast<size_t>(pitch) / 4, turns, swapped);
    SDL_UnlockTexture(game_texture);
    effects.texture_turns = turns;
    ++effects.uploads;
    return true;
}

// Gives the rect of the picture before its rotation, centred in the area; for an odd rotation,
// fe_picture_footprint tells where it lands. A 4:3 picture in 1920 x 1080 gets 1440 x 1080 at
// (240, 0). With rotation 1 it gets 1080 x 810 at (420, 135), which covers 810 x 1080 at (555, 0)
// once turned.
SDL_Rect fe_picture_rect(int32_t area_width, int32_t area_height, int32_t width, int32_t height, double aspect,
                         const fe_settings& settings) {
    const double a = settings.aspect_mode == 0 ? aspect : static_cast<double>(width) / height;
    const bool odd = (settings.rotation & 1) != 0;
    // L holds the picture's height once rotated, S its width.
    const int32_t L = odd ? area_width : area_height;
    const int32_t S = odd ? area_height : area_width;
    int32_t pw, ph;
    if (settings.scale_mode != 1) {
        pw = static_cast<int32_t>(L * a + 0.5);
        ph = L;
        // Full height came out too wide, so the width is fixed to the side available and the
        // height follows from the aspect.
        if (S < pw) {
            pw = S;
            ph = static_cast<int32_t>(S / a + 0.5);
        }
    } else {
        const auto width_at = [&](int32_t k) {
            // The width is rounded once from the final height, so the rounding error is not
            // multiplied by k.
            return settings.aspect_mode == 0 ? static_cast<int32_t>(height * k * a + 0.5) : width * k;
        };
        // Whole multiples only, the largest that fits both ways. A 320 x 240 picture at 4:3 with L
        // = 1080 starts at q = 4 and needs a width of 1280; if S is 1000, it drops to 3, which
        // gives 960 x 720. When not even 1 fits, 1 is used anyway and the picture overhangs the
        // area evenly on both sides.
        const int32_t q = L / height;
        int32_t k = 1;
        if (q > 1) {
            for (int32_t f = q; f >= 1; --f)
                if (height * f <= L && width_at(f) <= S) {
                    k = f;
                    break;
                }
        }
        ph = height * k;
        pw = width_at(k);
    }
    return SDL_Rect{(area_width - pw) / 2, (area_height - ph) / 2, pw, ph};
}

// One of the three channels stays at 255 in each lit pixel and the others drop to the dark level,
// so neighbouring columns favour red, green and blue in turn. For mask_shadow at strength 100,
// pixel (0, 3) has phase 2 and a dimmed row: 85 * 9 / 10 = 76 for red and green, 229 for blue.
uint32_t fe_mask_pixel(int32_t mask, int32_t strength, int32_t x, int32_t y) {
    const int32_t dark = mask_dark_level(strength);
    int32_t phase = x % 3;
    bool all_dark = false;
    bool dimmed_row = false;
    if (mask == mask_shadow) {
        // The triads shift by two columns every second pair of rows.
        phase = (x + (y & 2 ? 2 : 0)) % 3;
        dimmed_row = (y & 1) != 0;
    } else if (mask != mask_aperture_grille) {
        // Columns are grouped in threes. One row in four darkens the odd groups and, two rows
        // later, another darkens the even ones, which gives a staggered, brick-like pattern.
        const int32_t group = x / 3;
        all_dark = (y % 4 == 1 && group % 2 == 1) || (y % 4 == 3 && group % 2 == 0);
    }
    uint32_t channels[3];
    for (int32_t c = 0; c < 3; ++c) {
        int32_t v = (c == phase && !all_dark) ? 255 : dark;
        if (dimmed_row) v = v * 9 / 10;
        channels[c] = static_cast<uint32_t>(v);
    }
    return 0xFF000000u | channels[0] << 16 | channels[1] << 8 | channels[2];
}

// `rect` is the unturned one from fe_picture_rect, as the layers are turned when drawn. Either
// texture may still be null afterwards, so users have to check.
void fe_crt_textures(fe_picture_effects& effects, SDL_Renderer* renderer, const SDL_Rect& rect,
                     const fe_settings& settings, int32_t picture_height) {
    if (effects.scanline_texture == nullptr) build_scanlines(effects, renderer, picture_height);
    if (settings.mask != mask_off) build_mask(effects, renderer, rect, settings.mask, settings.mask_strength);
}

// SDL queues draws, and a new scale mode could also affect copies of this texture that are still
// waiting. They are flushed first. An unchanged mode returns early, because each flush breaks up
// the batch.
void fe_scale_mode_for_draw(SDL_Renderer* renderer, SDL_Texture* texture, SDL_ScaleMode mode) {
    SDL_ScaleMode current = mode;
    if (SDL_GetTextureScaleMode(texture, &current) == 0 && current == mode) return;
    SDL_RenderFlush(renderer);
    SDL_SetTextureScaleMode(texture, mode);
}

// The area really covered on screen, sides swapped for an odd rotation. It matches what
// fe_draw_picture covers when given the same values.
SDL_Rect fe_picture_footprint(int32_t area_width, int32_t area_height, int32_t width, int32_t height, double aspect,
                              const fe_settings& settings) {
    return footprint_of(fe_picture_rect(area_width, area_height, width, height, aspect, settings), settings.rotation);
}

namespace {

// Scanlines, then the mask, over whatever is drawn in `rect`, turned by the rotation.
void draw_layers(fe_picture_effects& effects, SDL_Renderer* renderer, const SDL_Rect& rect,
                 const fe_settings& settings, int32_t picture_height) {
    const double angle = 90.0 * (settings.rotation & 3);
    fe_crt_textures(effects, renderer, rect, settings, picture_height);
    if (settings.scanlines > 0 && effects.scanline_texture != nullptr) {
        // A clear upper half and a dark lower half per picture row, softened between them.
        fe_scale_mode_for_draw(renderer, effects.scanline_texture, SDL_ScaleModeLinear);
        // Turns the percentage into the opacity of the dark halves: 50 gives 127, 100 gives full
        // black. It is set at each draw, so the texture needn't be rebuilt when the strength
        // changes.
        SDL_SetTextureAlphaMod(effects.scanline_texture, static_cast<uint8_t>(settings.scanlines * 255 / 100));
        SDL_RenderCopyEx(renderer, effects.scanline_texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    }
    if (settings.mask > 0 && effects.mask_texture != nullptr)
        SDL_RenderCopyEx(renderer, effects.mask_texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
}

// The layers drawn once over white into a texture of the footprint's size: the picture times
// that texture is the picture under the layers, within the blend's rounding. False when the
// renderer draws into no texture; a failure is kept until the key changes.
bool compose_overlay(fe_picture_effects& effects, SDL_Renderer* renderer, const SDL_Rect& rect,
                     const SDL_Rect& footprint, const fe_settings& settings, int32_t picture_height) {
    // Everything that shapes the overlay has to be in this key, or a change would leave a stale
    // one on screen. The position is absent because the layers are drawn relative to the
    // footprint; the filter and the dimming touch only the game texture.
    const int32_t key[7] = {footprint.w,       footprint.h,   settings.rotation & 3,  settings.scanlines,
                            settings.mask,     settings.mask_strength, picture_height};
    bool same = true;
    for (int i = 0; i < 7; ++i) same = same && effects.overlay_key[i] == key[i];
    if (same) return effects.overlay_texture != nullptr;
    if (effects.overlay_texture != nullptr) SDL_DestroyTexture(effects.overlay_texture);
    effects.overlay_texture = nullptr;
    for (int i = 0; i < 7; ++i) effects.overlay_key[i] = key[i];
    if (footprint.w <= 0 || footprint.h <= 0) return false;
    SDL_Texture* overlay = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                             footprint.w, footprint.h);
    if (overlay == nullptr) return false;
    // The caller may itself be drawing into a texture, so its target is put back afterwards rather
    // than the window.
    SDL_Texture* const target = SDL_GetRenderTarget(renderer);
    if (SDL_SetRenderTarget(renderer, overlay) != 0) {
        SDL_DestroyTexture(overlay);
        return false;
    }
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    // White is the neutral start for a multiplied overlay: where no layer darkens it, the picture
    // comes through unchanged. The caller's draw colour is restored right after the clear.
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    // Moves the footprint's corner to (0, 0). For rect (420, 135, 1080, 810) and footprint (555,
    // 0, 810, 1080) this gives (-135, 135, 1080, 810), which fills the overlay exactly once
    // turned.
    const SDL_Rect inside{rect.x - footprint.x, rect.y - footprint.y, rect.w, rect.h};
    draw_layers(effects, renderer, inside, settings, picture_height);
    SDL_SetRenderTarget(renderer, target);
    // One multiplication can stand for both layers because each only scales what is under it:
    // black blended at opacity a leaves 1 - a, and the mask multiplies already.
    SDL_SetTextureBlendMode(overlay, SDL_BLENDMODE_MOD);
    effects.overlay_texture = overlay;
    return true;
}

}  // namespace

// Draws the picture first and the effects over it, into the current render target. `game_texture`
// must already hold a picture, with texture_turns describing it.
void fe_draw_picture(fe_picture_effects& effects, SDL_Renderer* renderer, SDL_Texture* game_texture,
                     const fe_game_adapter& adapter, const fe_settings& settings, int32_t area_width,
                     int32_t area_height, int32_t dim) {
    const SDL_Rect rect = fe_picture_rect(area_width, area_height, adapter.width, adapter.height, adapter.aspect,
                                          settings);
    const SDL_Rect footprint = footprint_of(rect, settings.rotation);
    // The colour modulation stays with the texture, so the undimmed case has to set it back to
    // full.
    if (dim) SDL_SetTextureColorMod(game_texture, 90, 90, 100);
    else SDL_SetTextureColorMod(game_texture, 255, 255, 255);
    fe_scale_mode_for_draw(renderer, game_texture, settings.filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    // What the texture's picture still lacks of the rotation is left to the renderer.
    const int32_t left = (settings.rotation - effects.texture_turns) & 3;
    // With rotation 1, pixels already turned once leave 0 and are copied plainly; unturned pixels
    // leave 1. The mask keeps the difference in 0 to 3, so 0 - 1 becomes 3.
    if (left == 0) {
        SDL_RenderCopy(renderer, game_texture, nullptr, &footprint);
    } else {
        // The renderer turns the rect it is given about its centre, so the footprint's sides are
        // swapped beforehand for an odd remainder and the turned result lands on the footprint.
        const SDL_Rect unturned = footprint_of(footprint, left);
        SDL_RenderCopyEx(renderer, game_texture, nullptr, &unturned, 90.0 * left, nullptr, SDL_FLIP_NONE);
    }
    if (settings.scanlines <= 0 && settings.mask <= 0) return;
    if (compose_overlay(effects, renderer, rect, footprint, settings, adapter.height)) {
        // The overlay has exactly the footprint's size, so nearest sampling maps it pixel for
        // pixel and keeps the mask's fine columns sharp.
        fe_scale_mode_for_draw(renderer, effects.overlay_texture, SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer, effects.overlay_texture, nullptr, &footprint);
    } else {
        // Without an overlay the two layers are blended straight onto the picture at every draw.
        draw_layers(effects, renderer, rect, settings, adapter.height);
    }
}

// May be called repeatedly, since the pointers are cleared. Call it while the renderer still
// exists, as destroying an SDL renderer frees its textures too.
void fe_destroy_effect_textures(fe_picture_effects& effects) {
    if (effects.scanline_texture != nullptr) SDL_DestroyTexture(effects.scanline_texture);
    if (effects.mask_texture != nullptr) SDL_DestroyTexture(effects.mask_texture);
    if (effects.overlay_texture != nullptr) SDL_DestroyTexture(effects.overlay_texture);
    effects.scanline_texture = nullptr;
    effects.mask_texture = nullptr;
    effects.overlay_texture = nullptr;
    for (int32_t& k : effects.mask_key) k = 0;
    // Left as they were, the keys would match at the next draw and the missing textures would pass
    // for failed builds, never to be made again. compose_overlay only runs with scanlines or a
    // mask above 0, so an all-zero key matches none of its calls.
    for (int32_t& k : effects.overlay_key) k = 0;
}
