// Writes the test game's ROM contents from its art: the leading bytes of the tile ROM (font
// and background tiles), of the sprite colour and mask ROMs, of the sample ROM, and an empty
// default NVRAM image. The ROM-set builder puts them into the set's files.
//
//   game_assets FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "tests/programs/test_game/art.h"

namespace {

void put_word(std::vector<uint8_t>& file, size_t word, uint16_t value)
{
    // Word ROMs hold their files low byte first.
    if (file.size() < 2 * word + 2) file.resize(2 * word + 2, 0);
    file[2 * word] = static_cast<uint8_t>(value & 0xFF);
    file[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> tile_rom()
{
    std::vector<uint8_t> rom(size_t{art_bg_first_code + art_bg_tiles} * 640, 0);
    // Text: 8 x 8 pixels of 4 bits, two to a byte, the left one in the low nibble. The
    // glyphs are stored turned a quarter clockwise, so that they stand upright once the
    // vertical screen turns the picture back: the player's across is the tile's down, the
    // player's down the tile's left.
    const auto glyph_pen = [](int g, int x, int y) { return art_text_pen(g, y, 7 - x); };
    for (int g = 0; g < art_glyphs; ++g)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; x += 2)
                rom[size_t(g) * 32 + size_t(y) * 4 + size_t(x) / 2] =
                    static_cast<uint8_t>(glyph_pen(g, x, y) | glyph_pen(g, x + 1, y) << 4);
    // Background: 32 x 32 pixels of 5 bits, each row a little-endian bit stream.
    for (int t = 0; t < art_bg_tiles; ++t)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int j = 0; j < 5; ++j) {
                    const size_t bit = size_t(art_bg_first_code + t) * 5120 + size_t(y) * 160 + size_t(x) * 5 + size_t(j);
                    if ((art_bg_pen(t, x, y) >> j) & 1) rom[bit >> 3] = static_cast<uint8_t>(rom[bit >> 3] | 1 << (bit & 7));
                }
    return rom;
}

// Each image: at its mask slot the colour stream's start (a colour ROM word index, shifted
// left by two), then one mask word per 16 pixels of each line, a set bit for transparent;
// at its colour slot the opaque pixels' pens, three 5-bit pens to a word.
void sprite_roms(std::vector<uint8_t>& colours, std::vector<uint8_t>& masks)
{
    for (int n = 0; n < art_sprite_images; ++n) {
        const art_sprite& s = art_sprites[n];
        const uint32_t colour_start = uint32_t(n) * art_colour_slot;
        size_t mask_word = size_t(n) * art_mask_slot;
        put_word(masks, mask_word++, static_cast<uint16_t>(colour_start << 2));
        put_word(masks, mask_word++, static_cast<uint16_t>(colour_start >> 14));
        size_t colour_word = colour_start;
        uint16_t packed = 0;
        int in_word = 0;
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t unit = 0; unit < s.width_units; ++unit) {
                uint16_t mask = 0;
                for (int i = 0; i < 16; ++i) {
                    const int pen = art_sprite_pen(n, int(unit) * 16 + i, int(y));
                    if (pen < 0) {
                        mask = static_cast<uint16_t>(mask | 1 << i);
                        continue;
                    }
                    packed = static_cast<uint16_t>(packed | pen << (5 * in_word));
                    if (++in_word == 3) {
                        put_word(colours, colour_word++, packed);
                        packed = 0;
                        in_word = 0;
                    }
                }
                put_word(masks, mask_word++, mask);
            }
        if (in_word > 0) put_word(colours, colour_word, packed);
    }
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "game_assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_assets FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<uint8_t> colours, masks;
    sprite_roms(colours, masks);
    std::vector<uint8_t> wave(art_wave_bytes);
    for (int i = 0; i < art_wave_bytes; ++i) wave[size_t(i)] = art_wave_byte(i);
    // Main RAM starts empty; the last four bytes are left to the set builder's forging.
    const std::vector<uint8_t> nvram(0x20000 - 4, 0);
    return write(folder + "/tiles.bin", tile_rom()) && write(folder + "/sprite_colours.bin", colours) &&
                   write(folder + "/sprite_masks.bin", masks) && write(folder + "/samples.bin", wave) &&
                   write(folder + "/nvram.bin", nvram)
               ? 0
               : 1;
}
