// User-interface drawing: filled, outlined and rounded rectangles, vertical gradients and
// UTF-8 text from the built-in font atlas. Everything draws at once on the renderer's
// current target. Colours are 0xAABBGGRR words (red in the low byte); a fill blends only
// when its alpha is below 255. Text sizes are pixel sizes against the font's design size 44.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

constexpr int32_t fe_font_design_size = 44;
constexpr int32_t fe_font_line_height_at_design = 58;
constexpr int32_t fe_font_atlas_width = 1024;
constexpr int32_t fe_font_atlas_height = 348;
constexpr int32_t fe_glyph_count = 191;
constexpr int32_t fe_glyph_question_mark = 31;  // also drawn for every character the font lacks

// One glyph record as the table stores it (16 bytes, little-endian).
struct fe_glyph {
    int16_t x, y;      // top-left corner of the cell in the atlas
    int16_t w, h;      // cell size; h is the full line height
    float advance;     // pen advance at the design size
    int16_t x_offset;  // cell's left edge relative to the pen at the design size
    int16_t reserved;
};

// Record `index` (0 to fe_glyph_count - 1) of the built-in table.
fe_glyph fe_font_glyph(int32_t index);
// The record that draws a code point: 32-126 and 160-255 have their own, the rest get '?'.
int32_t fe_glyph_index(int32_t code_point);
// The built-in atlas as a zlib stream of 1024 x 348 alpha bytes.
const uint8_t* fe_font_atlas_stream(size_t* size);

// Decodes one character at `text`: returns the bytes it takes (0 at the terminating zero)
// and stores its code point, or -1 for an invalid or undrawable character.
int32_t fe_utf8_next(const char* text, int32_t* code_point);

// Builds the font texture for this renderer (one per program); 1 on success.
int32_t fe_font_init(SDL_Renderer* renderer);
void fe_font_free();

void fe_fill_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void fe_outline_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness,
                     uint32_t colour);
void fe_fill_round_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                        uint32_t colour);
void fe_fill_gradient(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top,
                      uint32_t bottom);

enum fe_text_align : int32_t { align_left, align_centre, align_right };

int32_t fe_text_width(const char* text, int32_t size);
int32_t fe_text_line_height(int32_t size);
// Draws with the line's top edge at y; returns the text's width, or 0 when nothing was drawn.
int32_t fe_draw_text(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                     uint32_t colour, int32_t align);
