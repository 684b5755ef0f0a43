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

// Every text the menus and the overlay draw belongs to a box; the calls below keep it there.

// The width of the first `length` bytes (whole characters only).
int32_t fe_text_width_bytes(const char* text, size_t length, int32_t size);
// How many of the first `length` bytes fit in `max_width` pixels: whole characters only.
size_t fe_text_fit_bytes(const char* text, size_t length, int32_t size, int32_t max_width);
// The bytes of a line's first `length` that go on one line of at most `max_width` pixels:
// cut before the last space, '/' or '\\' that makes it fit, else after the last whole
// character that fits; at least one character.
int32_t fe_text_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size);
// The first `length` bytes held to `max_width`: cut after a whole character and ended with
// "..." when wider, or always with `cut_more` (more text follows that is not shown). Nothing
// is drawn when not even the dots fit. Returns the width drawn.
int32_t fe_draw_text_cut(SDL_Renderer* renderer, const char* text, size_t length, bool cut_more, int32_t x,
                         int32_t y, int32_t size, uint32_t colour, int32_t align, int32_t max_width);
// The whole text held to `max_width`, as fe_draw_text_cut.
int32_t fe_draw_text_fit(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                         uint32_t colour, int32_t align, int32_t max_width);
// Lines of at most `max_width` pixels, `line_step` apart, each aligned on x as fe_draw_text,
// breaking at "\n" and as fe_text_wrap_take; at most `max_lines`, the last ending in "..."
// when text is left over. Returns the lines drawn.
int32_t fe_draw_text_wrapped(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                             uint32_t colour, int32_t align, int32_t max_width, int32_t line_step, int32_t max_lines);
// The lines fe_draw_text_wrapped needs for the whole text, and the widest one's width.
int32_t fe_text_wrapped_lines(const char* text, int32_t size, int32_t max_width, int32_t* widest = nullptr);
