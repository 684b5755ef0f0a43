/*
 * Draws text from a font atlas built into the program, and the filled, outlined, rounded and
 * graded rectangles around it, with an SDL renderer. Text is UTF-8 walked by fe_utf8_next, whose
 * code points lead to glyph records holding the advance and the place in the atlas. Measuring and
 * wrapping need only those records and work without fe_font_init; drawing needs the shared texture
 * it makes, and until then no glyph is drawn. The colour is state on that texture, so it is set
 * before the glyphs of each text are copied. Wrapped drawing and wrapped measuring split lines
 * with one helper, so their breaks agree.
 */
#include "frontend/ui/fe_ui.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "support/compression.h"

// The atlas is a compressed stream that fe_font_init unpacks; the glyph table is read in place,
// record by record. The arrays are declared without a length, so their sizes come as separate
// symbols.
extern const unsigned char fe_font_atlas_bytes[];
extern const size_t fe_font_atlas_bytes_size;
extern const unsigned char fe_font_glyph_bytes[];
extern const size_t fe_font_glyph_bytes_size;

namespace {

// Counts both the pixels of the atlas and the bytes of its unpacked form, which has one coverage
// byte per pixel.
constexpr size_t atlas_size = static_cast<size_t>(fe_font_atlas_width) * fe_font_atlas_height;
// Four 2-byte fields, a 4-byte advance and two more 2-byte fields: 8 + 4 + 4 = 16.
constexpr size_t glyph_record_size = 16;

// The one font texture of the program, as the text calls take no context.
SDL_Texture* font_texture = nullptr;

// Low byte first; the cast restores the sign, so FE FF reads as -2.
int16_t read_i16(const unsigned char* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// A colour word holds alpha in its top byte, then blue, green and red downwards: 0xFF0000FF is
// opaque red. Blending is on only below full alpha, and the mode and colour stay set on the
// renderer for the fills that follow.
void set_draw_colour(SDL_Renderer* renderer, uint32_t colour) {
    const uint8_t alpha = static_cast<uint8_t>(colour >> 24);
    SDL_SetRenderDrawBlendMode(renderer, alpha < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16), alpha);
}

void fill(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h) {
    const SDL_Rect rect{x, y, w, h};
    SDL_RenderFillRect(renderer, &rect);
}

// Continuation bytes have the form 10xxxxxx, so the top two bits decide: A9 is one, while 41 and
// C3 are not.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The two ranges fe_glyph_index maps to glyphs of their own; both have to change together.
bool drawable(int32_t code_point) {
    return (code_point >= 32 && code_point <= 126) || (code_point >= 160 && code_point <= 255);
}

// Sum of the advances at the design size of the first `length` bytes (up to the terminating
// zero); invalid characters count as '?'.
double advance_sum(const char* text, size_t length = SIZE_MAX) {
    double sum = 0;
    int32_t code_point;
    // SIZE_MAX means no limit and gets no end pointer, since adding it to text would overflow.
    // With a limit, the character at the end is still decoded before the bound is tested, so a
    // slice has to lie within a zero-terminated string.
    const char* end = length == SIZE_MAX ? nullptr : text + length;
    for (int32_t taken; (taken = fe_utf8_next(text, &code_point)) > 0; text += taken) {
        if (end != nullptr && text + taken > end) break;
        sum += fe_font_glyph(fe_glyph_index(code_point)).advance;
    }
    return sum;
}

// Rounds once, on the whole sum, so the error does not grow with the length: a sum of 101 at size
// 22 gives 50.5 and becomes 51.
int32_t scaled_width(double sum, int32_t size) { return static_cast<int32_t>(size / 44.0 * sum + 0.5); }

const char* const ellipsis = "...";

// Copies the glyphs of the first `length` bytes to the target from `pen` on; returns the pen after them.
double draw_run(SDL_Renderer* renderer, const char* text, size_t length, double pen, int32_t y, double scale) {
    const fe_glyph space = fe_font_glyph(0);
    const char* end = text + length;
    int32_t code_point;
    for (int32_t taken; (taken = fe_utf8_next(text, &code_point)) > 0 && text + taken <= end; text += taken) {
        // A space only moves the pen, which saves a copy.
        if (code_point == ' ') {
            pen += space.advance * scale;
            continue;
        }
        const fe_glyph glyph = fe_font_glyph(fe_glyph_index(code_point));
        const SDL_Rect source{glyph.x, glyph.y, glyph.w, glyph.h};
        // The pen stays fractional and only the target is rounded, so spacing does not drift along
        // the line. The left edge goes to the nearest pixel and the size is rounded up, 10.3 to
        // 11, so that a scaled glyph does not lose its last column or row.
        const SDL_Rect target{static_cast<int>(glyph.x_offset * scale + pen + 0.5), y,
                              static_cast<int>(glyph.w * scale + 0.99), static_cast<int>(glyph.h * scale + 0.99)};
        SDL_RenderCopy(renderer, font_texture, &source, &target);
        pen += glyph.advance * scale;
    }
    return pen;
}

// The atlas is white, so multiplying by this colour gives exactly the text colour, and the alpha
// scales the glyph's coverage.
void set_text_colour(uint32_t colour) {
    SDL_SetTextureColorMod(font_texture, static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16));
    SDL_SetTextureAlphaMod(font_texture, static_cast<uint8_t>(colour >> 24));
}

// x is the left edge, the middle or the right edge of the text, depending on align.
double pen_start(int32_t x, int32_t width, int32_t align) {
    return align == align_centre ? x - width / 2 : align == align_right ? x - width : x;
}

}  // namespace

// An index out of range, or a table too short for the full set, gives an all-zero glyph, which has
// no advance and no area.
fe_glyph fe_font_glyph(int32_t index) {
    static_assert(sizeof(fe_glyph) == glyph_record_size);
    fe_glyph glyph{};
    if (index < 0 || index >= fe_glyph_count ||
        fe_font_glyph_bytes_size < static_cast<size_t>(fe_glyph_count) * glyph_record_size)
        return glyph;
    const unsigned char* p = fe_font_glyph_bytes + static_cast<size_t>(index) * glyph_record_size;
    glyph.x = read_i16(p);
    glyph.y = read_i16(p + 2);
    glyph.w = read_i16(p + 4);
    glyph.h = read_i16(p + 6);
    // The top byte is widened to unsigned before its shift, as shifting it as an int could reach
    // the sign bit. The four bytes are then copied into the advance bit for bit, without a numeric
    // conversion.
    const uint32_t bits = p[8] | p[9] << 8 | p[10] << 16 | static_cast<uint32_t>(p[11]) << 24;
    std::memcpy(&glyph.advance, &bits, sizeof bits);
    glyph.x_offset = read_i16(p + 12);
    glyph.reserved = read_i16(p + 14);
    return glyph;
}

// Packs the two ranges without a gap: 126 becomes 94 and 160 becomes 95, up to 190 for 255.
// Anything else, the -1 of an invalid character included, becomes the question mark.
int32_t fe_glyph_index(int32_t code_point) {
    if (code_point >= 32 && code_point <= 126) return code_point - 32;
    if (code_point >= 160 && code_point <= 255) return code_point - 65;
    return fe_glyph_question_mark;
}

// Hands out the stream still compressed, in the program's own static data, so the caller must not
// free it.
const uint8_t* fe_font_atlas_stream(size_t* size) {
    *size = fe_font_atlas_bytes_size;
    return fe_font_atlas_bytes;
}

// Returns the bytes taken, 0 only at the terminating zero, so loops that add the result always
// move on. The code point is -1 for broken sequences and for valid characters the font lacks; the
// euro sign, E2 82 AC, takes 3 bytes and shows as one question mark.
int32_t fe_utf8_next(const char* text, int32_t* code_point) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    if (lead == 0) {
        *code_point = -1;
        return 0;
    }
    int32_t value;
    int32_t continuations;
    if (lead < 0x80) {
        value = lead;
        continuations = 0;
    } else if (lead < 0xC0) {
        *code_point = -1;  // a continuation byte with no lead
        return 1;
    } else if (lead < 0xE0) {
        // The mask drops the length bits of the lead byte. For C3 A9 it leaves 3, and 3 << 6 |
        // 0x29 is 233, which is glyph 168.
        value = lead & 0x1F;
        continuations = 1;
    } else if (lead < 0xF0) {
        value = lead & 0x0F;
        continuations = 2;
    } else {
        value = lead & 0x07;
        continuations = 3;
    }
    for (int32_t i = 1; i <= continuations; ++i) {
        // The byte that breaks the sequence (the terminating zero included) starts the next character.
        if (!is_continuation(bytes[i])) {
            *code_point = -1;
            // Takes only the bytes before the break: E2 82 followed by 'A' returns 2, and the 'A'
            // is read next as itself. Stopping here also keeps the walk from passing the
            // terminating zero.
            return i;
        }
        value = value << 6 | (bytes[i] & 0x3F);
    }
    *code_point = drawable(value) ? value : -1;
    return continuations + 1;
}

// Returns 1 on success and 0 on failure. The old texture goes first, so a repeated call does not
// leak it, and a failure leaves no font at all.
int32_t fe_font_init(SDL_Renderer* renderer) {
    fe_font_free();
    std::vector<uint8_t> alpha;
    if (!support::decompress(fe_font_atlas_bytes, fe_font_atlas_bytes_size, atlas_size, alpha)) return 0;
    std::vector<uint32_t> image;
    try {
        image.resize(atlas_size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // White with the coverage as alpha, so one texture serves every text colour. The loop reads
    // atlas_size bytes, which a successful decompress has to have delivered.
    for (size_t i = 0; i < atlas_size; ++i) image[i] = static_cast<uint32_t>(alpha[i]) << 24 | 0xFFFFFFu;
    // Clearing alone keeps the capacity; the shrink asks for the memory back before the texture is
    // made.
    alpha.clear();
    alpha.shrink_to_fit();
    font_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     fe_font_atlas_width, fe_font_atlas_height);
    if (font_texture == nullptr) return 0;
    SDL_UpdateTexture(font_texture, nullptr, image.data(), fe_font_atlas_width * 4);
    SDL_SetTextureBlendMode(font_texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(font_texture, SDL_ScaleModeLinear);
    return 1;
}

// Has to run before the renderer is destroyed, since SDL destroys a renderer's textures with it
// and the pointer here would dangle. Clearing the pointer makes a second call harmless and tells
// the text calls there is no font.
void fe_font_free() {
    if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
    font_texture = nullptr;
}

void fe_fill_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    set_draw_colour(renderer, colour);
    fill(renderer, x, y, w, h);
}

// The border lies inside the rectangle. The sides run only between the top and bottom bars, so a
// translucent colour is not blended twice at the corners: 100 high and 3 thick gives sides of 94.
void fe_outline_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness,
                     uint32_t colour) {
    const int32_t t = thickness;
    set_draw_colour(renderer, colour);
    fill(renderer, x, y, w, t);
    fill(renderer, x, y + h - t, w, t);
    fill(renderer, x, y + t, t, h - 2 * t);
    fill(renderer, x + w - t, y + t, t, h - 2 * t);
}

void fe_fill_round_rect(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                        uint32_t colour) {
    // The radius is held to half the height and then half the width, so opposite corners cannot
    // overlap.
    int32_t r = h >= 2 * radius ? radius : h / 2;
    if (w < 2 * r) r = w / 2;
    set_draw_colour(renderer, colour);
    fill(renderer, x + r, y, w - 2 * r, h);
    // Each corner row is as wide as the quarter circle is at the row's middle.
    for (int32_t n = r; n >= 1; --n) {
        // With r = 10 the outermost row, n = 10, has s = 3.12, so a = 7 and 3 pixels are filled;
        // the innermost, n = 1, fills all 10. The pieces do not overlap, which keeps translucent
        // colours even.
        const double s = SDL_sqrt(static_cast<double>(r) * r - (n - 0.5) * (n - 0.5));
        const int32_t a = static_cast<int32_t>(r - s + 0.5);
        const int32_t d = r - a;
        fill(renderer, x + a, y + r - n, d, 1);
        fill(renderer, x + w - r, y + r - n, d, 1);
        fill(renderer, x + a, y + h - r - 1 + n, d, 1);
        fill(renderer, x + w - r, y + h - r - 1 + n, d, 1);
    }
    fill(renderer, x, y + r, r, h - 2 * r);
    fill(renderer, x + w - r, y + r, r, h - 2 * r);
}

void fe_fill_gradient(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top,
                      uint32_t bottom) {
    if (h <= 0) return;
    // At most 64 fills whatever the height, and for a lower area one per pixel row.
    const int32_t bands = h < 64 ? h : 64;
    for (int32_t i = 0; i < bands; ++i) {
        uint32_t colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t from = static_cast<int32_t>(top >> shift & 255);
            const int32_t to = static_cast<int32_t>(bottom >> shift & 255);
            // Each of the four channels is mixed on its own, alpha included. The last band stops
            // one step short of the bottom colour: from 0 to 255 in 64 bands it is 251.
            colour |= static_cast<uint32_t>(from + i * (to - from) / bands) << shift;
        }
        // Each band ends where the next begins, so rounding leaves neither gaps nor overlaps. At
        // height 100 the bands are 1 or 2 rows high, the first covering row 0 and the second rows
        // 1 and 2.
        const int32_t first = y + i * h / bands;
        const int32_t end = y + (i + 1) * h / bands;
        fe_fill_rect(renderer, x, first, w, end - first, colour);
    }
}

int32_t fe_text_width(const char* text, int32_t size) {
    if (text == nullptr) return 0;
    return scaled_width(advance_sum(text), size);
}

int32_t fe_text_width_bytes(const char* text, size_t length, int32_t size) {
    if (text == nullptr) return 0;
    return scaled_width(advance_sum(text, length), size);
}

int32_t fe_text_line_height(int32_t size) {
    return static_cast<int32_t>(size / 44.0 * fe_font_line_height_at_design + 0.5);
}

// Returns the bytes of the whole characters that fit. The width is rounded as in
// fe_text_width_bytes, so measuring the result again cannot exceed max_width.
size_t fe_text_fit_bytes(const char* text, size_t length, int32_t size, int32_t max_width) {
    if (text == nullptr) return 0;
    const char* start = text;
    const char* end = text + length;
    double sum = 0;
    int32_t code_point;
    for (int32_t taken; (taken = fe_utf8_next(text, &code_point)) > 0 && text + taken <= end; text += taken) {
        sum += fe_font_glyph(fe_glyph_index(code_point)).advance;
        // Leaves before text moves on, so the character that overflowed is not counted.
        if (scaled_width(sum, size) > max_width) break;
    }
    return static_cast<size_t>(text - start);
}

namespace {
bool wraps_at(char c) { return c == ' ' || c == '/' || c == '\\'; }
}  // namespace

int32_t fe_text_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size) {
    // The first character always goes on the line, whole.
    int32_t code_point = 0;
    int32_t first = fe_utf8_next(line, &code_point);
    first = first < 1 ? 1 : first > length ? length : first;
    if (length <= first || fe_text_width_bytes(line, length, size) <= max_width) return length;
    // The last break point whose text before it fits, in one walk of the line: the text before
    // byte q is the whole characters that end at or before it.
    int32_t cut = 0;
    double sum = 0;
    int32_t at = 0;
    bool stuck = false;
    // Starts at 1 because a break at byte 0 would give an empty line. In "saves/slot one" the
    // breaks are at 5 and 10; if only "saves/sl" fits, the cut is 5 and the next line starts with
    // the slash.
    for (int32_t q = 1; q < length; ++q) {
        while (!stuck && at < q) {
            const int32_t taken = fe_utf8_next(line + at, &code_point);
            if (taken <= 0) stuck = true;
            // A character reaching past q is left for a later q, so the sum holds whole characters
            // only.
            if (taken <= 0 || at + taken > q) break;
            sum += fe_font_glyph(fe_glyph_index(code_point)).advance;
            at += taken;
        }
        if (!wraps_at(line[q])) continue;
        // Later break points have this same text and more before them, so the search can end.
        if (scaled_width(sum, size) > max_width) break;
        cut = q;
    }
    if (cut > 0) return cut;
    // No break point: as many whole characters as fit, at least the first.
    const auto fit = static_cast<int32_t>(fe_text_fit_bytes(line, static_cast<size_t>(length), size, max_width));
    // Taking at least one character, even one that is too wide, keeps callers that loop over the
    // rest from standing still.
    return fit > first ? fit : first;
}

int32_t fe_draw_text(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                     uint32_t colour, int32_t align) {
    if (font_texture == nullptr || text == nullptr) return 0;
    const int32_t width = fe_text_width(text, size);
    set_text_colour(colour);
    draw_run(renderer, text, std::strlen(text), pen_start(x, width, align), y, size / 44.0);
    return width;
}

// Draws the first length bytes, shortened with dots if they are too wide or if cut_more says that
// text follows. Returns the width drawn, or 0 when not even the dots fit.
int32_t fe_draw_text_cut(SDL_Renderer* renderer, const char* text, size_t length, bool cut_more, int32_t x,
                         int32_t y, int32_t size, uint32_t colour, int32_t align, int32_t max_width) {
    if (font_texture == nullptr || text == nullptr) return 0;
    size_t shown = length;
    int32_t width = fe_text_width_bytes(text, length, size);
    bool dots = cut_more;
    if (dots || width > max_width) {
        const int32_t dots_width = fe_text_width(ellipsis, size);
        if (dots_width > max_width) return 0;
        // The room for the dots comes off first: with 100 pixels and dots of 12, the text gets 88.
        shown = fe_text_fit_bytes(text, length, size, max_width - dots_width);
        // A cut right after a space would leave a gap before the dots.
        while (shown > 0 && text[shown - 1] == ' ') --shown;
        width = fe_text_width_bytes(text, shown, size) + dots_width;
        dots = true;
    }
    set_text_colour(colour);
    const double scale = size / 44.0;
    // The dots go on from the fractional pen, so they join the text without a rounding step.
    const double pen = draw_run(renderer, text, shown, pen_start(x, width, align), y, scale);
    if (dots) draw_run(renderer, ellipsis, std::strlen(ellipsis), pen, y, scale);
    return width;
}

int32_t fe_draw_text_fit(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                         uint32_t colour, int32_t align, int32_t max_width) {
    if (text == nullptr) return 0;
    return fe_draw_text_cut(renderer, text, std::strlen(text), false, x, y, size, colour, align, max_width);
}

namespace {
// One line of wrapped text: the bytes up to its "\n", the part of them that goes on the line,
// and where the next line starts.
struct wrapped_line {
    int32_t length;
    // At most length, and 0 only for an empty line.
    int32_t taken;
    // Points into the caller's text, so it is valid only as long as that is.
    const char* rest;
};

wrapped_line next_wrapped_line(const char* text, int32_t size, int32_t max_width) {
    const auto length = static_cast<int32_t>(std::strcspn(text, "\n"));
    const int32_t taken = length == 0 ? 0 : fe_text_wrap_take(text, length, max_width, size);
    const char* rest = text + taken;
    // Drops just one separator, so "a\n\nb" keeps its blank line as a line with nothing taken. A
    // slash or backslash stays and opens the next line.
    if (*rest == ' ' || *rest == '\n') ++rest;
    return {length, taken, rest};
}
}  // namespace

// Returns the lines used, blank ones included, and stops at max_lines.
int32_t fe_draw_text_wrapped(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size,
                             uint32_t colour, int32_t align, int32_t max_width, int32_t line_step, int32_t max_lines) {
    if (text == nullptr) return 0;
    int32_t lines = 0;
    while (*text != '\0' && lines < max_lines) {
        const wrapped_line line = next_wrapped_line(text, size, max_width);
        const bool last = lines + 1 == max_lines;
        // Passes the full length rather than the wrapped part, so the text runs right up to the
        // dots instead of ending at a word break. If this line is blank, the dots stand alone. A
        // single newline at the very end leaves no rest and brings no dots.
        if (last && *line.rest != '\0') {
            // The last line that fits says there is more.
            fe_draw_text_cut(renderer, text, static_cast<size_t>(line.length), true, x, y, size, colour, align,
                             max_width);
        } else if (line.taken > 0) {
            fe_draw_text_cut(renderer, text, static_cast<size_t>(line.taken), false, x, y, size, colour, align,
                             max_width);
        }
        ++lines;
        y += line_step;
        text = line.rest;
    }
    return lines;
}

// Has no line limit, so it can give more lines than a limited draw uses. The widest width is
// zeroed before the null check and so is set on every path.
int32_t fe_text_wrapped_lines(const char* text, int32_t size, int32_t max_width, int32_t* widest) {
    if (widest != nullptr) *widest = 0;
    if (text == nullptr) return 0;
    int32_t lines = 0;
    while (*text != '\0') {
        const wrapped_line line = next_wrapped_line(text, size, max_width);
        const int32_t width = fe_text_width_bytes(text, static_cast<size_t>(line.taken), size);
        if (widest != nullptr && width > *widest) *widest = width;
        text = line.rest;
        ++lines;
    }
    return lines;
}
