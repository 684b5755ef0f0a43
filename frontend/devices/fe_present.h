// Picture presentation: the board's picture fetched into a 32-bit buffer, passed through a
// brightness and gamma table and turned to the chosen rotation on the way into the game
// texture, drawn fitted or integer scaled at the chosen aspect, with optional scanlines and
// phosphor mask composed into one overlay.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

#include "frontend/base/fe_adapter.h"
#include "frontend/base/fe_settings.h"

// The presentation's own state: the table and the effect textures.
struct fe_picture_effects {
    uint8_t lut[256];  // brightness and gamma, the same for all three channels
    int32_t lut_dirty;  // rebuild the table before the next upload
    uint32_t uploads;   // pictures put into the game texture so far: a new one is drawn at once
    int32_t texture_turns;          // quarter turns clockwise the picture in the game texture holds
    SDL_Texture* scanline_texture;  // 1 x (2 x picture height), built once
    SDL_Texture* mask_texture;      // destination-rectangle size, rebuilt when its key changes
    int32_t mask_key[4];            // rectangle width and height, mask, mask strength it was built for
    // Scanlines and mask composed at the picture's footprint, multiplied over it in one draw;
    // made again when its key changes.
    SDL_Texture* overlay_texture;
    int32_t overlay_key[7];  // footprint width and height, rotation, scanlines, mask, strength, picture height
};

enum fe_mask_kind : int32_t { mask_off, mask_aperture_grille, mask_shadow, mask_slot };

// 15-bit 0RRRRRGGGGGBBBBB pixels to 0x00RRGGBB, each channel widened by repeating its top bits.
void fe_expand_rgb555(const uint16_t* in, uint32_t* out, size_t count);
// The adapter's last picture into `xrgb` (width x height), through `rgb555` when the
// adapter only delivers 15-bit pixels.
void fe_fetch_picture(const fe_game_adapter& adapter, uint32_t* xrgb, uint16_t* rgb555);

void fe_build_lut(uint8_t* lut, int32_t brightness, int32_t gamma);
// 0x00RRGGBB through the table to opaque 0xFFRRGGBB.
void fe_apply_lut(const uint8_t* lut, const uint32_t* xrgb, uint32_t* display, size_t count);
// The width x height picture through the table, turned `turns` quarter turns clockwise, into
// rows of `pitch` pixels (an odd turn makes `height` pixels to a row); with `red_low`, red and
// blue trade places (0xFFBBGGRR).
void fe_apply_lut_turned(const uint8_t* lut, const uint32_t* xrgb, int32_t width, int32_t height, int32_t turns,
                         bool red_low, uint32_t* out, size_t pitch);

// The 32-bit texture format, without an alpha channel to blend, that the renderer takes as it
// is: the software renderer's window surface holds 0x00RRGGBB words; OpenGL's own order is
// bytes R, G, B (0x00BBGGRR words), which its drivers store without turning each pixel round.
Uint32 fe_picture_format(SDL_Renderer* renderer);
// The game texture for a width x height picture shown at `rotation`: its sides those of the
// picture once turned, in fe_picture_format (then nothing converts the picture on its way to
// the screen).
SDL_Texture* fe_create_game_texture(SDL_Renderer* renderer, int32_t width, int32_t height, int32_t rotation);
// Replaces `*texture` with one from fe_create_game_texture when its sides do not fit the
// rotation; false when that fails (the old texture is kept).
bool fe_fit_game_texture(SDL_Renderer* renderer, SDL_Texture** texture, int32_t width, int32_t height,
                         int32_t rotation);
// The quarter turns a picture is put into `texture` with: the rotation when the texture's
// sides fit the turned picture, otherwise none, and the draw turns it.
int32_t fe_texture_turns(SDL_Texture* texture, int32_t width, int32_t height, int32_t rotation);

// Rebuilds the table when dirty, applies it into `display`, turned as fe_texture_turns says
// and in the texture's channel order, and uploads that into the texture.
void fe_upload_picture(fe_picture_effects& effects, const fe_settings& settings, const uint32_t* xrgb,
                       uint32_t* display, SDL_Texture* game_texture, int32_t width, int32_t height);
// The adapter's picture_shown slot, through the table (rebuilt when dirty), turned as
// fe_texture_turns says and in the texture's channel order, straight into the game texture's pixels: one pass from the game's
// picture to what the texture holds. False when the adapter has no such slot or the texture
// will not lock.
bool fe_show_picture(fe_picture_effects& effects, const fe_settings& settings, const fe_game_adapter& adapter,
                     SDL_Texture* game_texture);

// The unrotated picture rectangle centred on a W x H area; drawn rotated about its centre,
// so with an odd rotation its footprint is h wide and w high.
SDL_Rect fe_picture_rect(int32_t area_width, int32_t area_height, int32_t width, int32_t height, double aspect,
                         const fe_settings& settings);

// Opaque ARGB8888 mask pixel at column x, row y of the unrotated rectangle.
uint32_t fe_mask_pixel(int32_t mask, int32_t strength, int32_t x, int32_t y);
// Makes sure the scanline texture exists and the mask texture fits the rectangle and settings.
void fe_crt_textures(fe_picture_effects& effects, SDL_Renderer* renderer, const SDL_Rect& rect,
                     const fe_settings& settings, int32_t picture_height);
// Gives a texture the scale mode for the draw of it that follows at once. The OpenGL
// renderers bind a texture to change its mode, behind their record of which one is bound:
// the next draw with the texture they think is still bound would sample this one instead
// (the menu's letters as blocks of an unplayed picture). Right before a draw of this very
// texture the record and the binding agree again; the draws queued before go out first,
// under the mode they were queued for.
void fe_scale_mode_for_draw(SDL_Renderer* renderer, SDL_Texture* texture, SDL_ScaleMode mode);
// Where the picture lands on the W x H area once turned: fe_picture_rect's rectangle turned
// about its centre.
SDL_Rect fe_picture_footprint(int32_t area_width, int32_t area_height, int32_t width, int32_t height, double aspect,
                              const fe_settings& settings);
// Draws the picture into the W x H area at the render target's origin, dimmed for menus, with
// [display] filter as the game texture's scale mode. The texture's picture is turned by what
// the rotation asks beyond effects.texture_turns.
void fe_draw_picture(fe_picture_effects& effects, SDL_Renderer* renderer, SDL_Texture* game_texture,
                     const fe_game_adapter& adapter, const fe_settings& settings, int32_t area_width,
                     int32_t area_height, int32_t dim);
void fe_destroy_effect_textures(fe_picture_effects& effects);
