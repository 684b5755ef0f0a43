// Renders a TrueType font into the frontend's built-in atlas: a 1024 x 348 alpha image in
// six rows of 58-pixel cells (zlib stream) and 191 little-endian 16-byte glyph records for
// code points 32-126 and 160-255, all at the design size 44.
//
//   font_atlas FONT.ttf ATLAS_OUT GLYPHS_OUT
//
// Usually: font_atlas /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
//          frontend/ui/font/dejavu_sans_atlas.zlib frontend/ui/font/dejavu_sans_glyphs.bin
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/compression.h"

namespace {

constexpr int atlas_width = 1024;
constexpr int atlas_height = 348;
constexpr int cell_height = 58;
constexpr int design_size = 44;
constexpr int glyph_count = 191;
constexpr int pad = 2;  // blank columns each side of a glyph so the linear filter never bleeds

uint32_t code_point_of(int index) { return index < 95 ? 32 + index : 65 + index; }

void put_i16(std::vector<uint8_t>& out, int value) {
    const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(value));
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_f32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    __builtin_memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FONT.ttf ATLAS_OUT GLYPHS_OUT\n", argv[0]);
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "cannot open font %s\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, design_size);
    // Centre the font's ascender-to-descender span in the cell; what sticks out is clipped.
    const double ascender = face->size->metrics.ascender / 64.0;
    const double descender = -face->size->metrics.descender / 64.0;
    const int baseline = static_cast<int>(std::lround((cell_height - ascender - descender) / 2 + ascender));

    std::vector<uint8_t> atlas(static_cast<size_t>(atlas_width) * atlas_height, 0);
    std::vector<uint8_t> table;
    int cell_x = 0, cell_y = 0;
    for (int index = 0; index < glyph_count; ++index) {
        const uint32_t code = code_point_of(index);
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            std::fprintf(stderr, "font has no glyph for U+%04X\n", code);
            return 1;
        }
        const FT_GlyphSlot slot = face->glyph;
        // The unhinted advance keeps text widths proportional at every UI size.
        float advance = static_cast<float>(slot->linearHoriAdvance / 65536.0);
        const FT_Bitmap& bitmap = slot->bitmap;
        // A soft hyphen only marks where a word may break: it takes no room and shows nothing.
        const bool blank = code == 0xAD;
        if (blank) advance = 0;
        int x_offset = -pad;
        if (!blank && bitmap.width > 0 && slot->bitmap_left - pad < x_offset) x_offset = slot->bitmap_left - pad;
        int width = static_cast<int>(std::ceil(advance)) + 2 * pad;
        if (!blank && bitmap.width > 0)
            width = std::max(width, slot->bitmap_left + static_cast<int>(bitmap.width) + pad - x_offset);
        if (cell_x + width > atlas_width) {
            cell_x = 0;
            cell_y += cell_height;
        }
        if (cell_y + cell_height > atlas_height) {
            std::fprintf(stderr, "glyphs do not fit the atlas (at U+%04X)\n", code);
            return 1;
        }
        if (!blank) {
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                if (y < 0 || y >= cell_height) continue;
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = slot->bitmap_left - x_offset + static_cast<int>(col);
                    if (x < 0 || x >= width) continue;
                    atlas[static_cast<size_t>(cell_y + y) * atlas_width + cell_x + x] =
                        bitmap.buffer[static_cast<size_t>(row) * bitmap.pitch + col];
                }
            }
        }
        put_i16(table, cell_x);
        put_i16(table, cell_y);
        put_i16(table, width);
        put_i16(table, cell_height);
        put_f32(table, advance);
        put_i16(table, x_offset);
        put_i16(table, 0);
        cell_x += width;
    }
    std::vector<uint8_t> packed;
    if (!support::compress(atlas.data(), atlas.size(), 9, packed)) {
        std::fprintf(stderr, "compression failed\n");
        return 1;
    }
    if (!write_file(argv[2], packed) || !write_file(argv[3], table)) {
        std::fprintf(stderr, "cannot write the outputs\n");
        return 1;
    }
    std::printf("atlas: %zu bytes packed, last row ends at y %d x %d; table: %zu bytes\n", packed.size(),
                cell_y, cell_x, table.size());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
