#include "board/romset/romset_catalogue.h"

#include <cstring>

namespace {

// The published CRC-32 values of the two sets are not at hand, so these are stand-ins:
// distinct, and chosen so that no real dump matches them. A real set is therefore refused
// until the real values are entered here. Files shared by both versions share one value.
constexpr uint32_t crc_bios = 0x50474D01;             // sqk9_bios.u37
constexpr uint32_t crc_program_first = 0x50474D02;    // sqk9_v101_16m.u36
constexpr uint32_t crc_program_second = 0x50474D03;   // sqe10_10_8_434f.u45
constexpr uint32_t crc_board_tiles = 0x50474D04;      // pgm_t01s.rom
constexpr uint32_t crc_game_tiles = 0x50474D05;       // mirk_t04401w064.u19
constexpr uint32_t crc_sprite_colour_a = 0x50474D06;  // mirk_a04401w064.u7
constexpr uint32_t crc_sprite_colour_b = 0x50474D07;  // mirk_a04402w064.u8
constexpr uint32_t crc_sprite_mask = 0x50474D08;      // mirk_b04401w064.u1
constexpr uint32_t crc_board_samples = 0x50474D09;    // pgm_m01s.rom
constexpr uint32_t crc_game_samples = 0x50474D0A;     // mirk_m04401b032.u17
constexpr uint32_t crc_nvram_first = 0x50474D0B;      // sqk9_defaults.nv
constexpr uint32_t crc_nvram_second = 0x50474D0C;     // sqk9emc_defaults.nv

constexpr rom_version_info versions[rom_version_count] = {
    {0, "sqk9_kelumrin", "sqk9", "Kel-Um-Rin", "Stormquill XI (World, 2002.05.15 Master Ver)",
     "sqk9.zip"},
    {1, "sqk9_ember_crest", "sqkkelemc", "Kel-Um-Rin Ember Crest",
     "Stormquill Kel-Um-Rin Ember Crest (Japan, 2002.10.07.Ember Ver, newer)", "sqkkelemc.zip"},
};

// Row order is fixed: the set checker reports missing and mismatching files in it.
constexpr rom_file_def first_version_files[rom_file_count] = {
    {"sqk9_bios.u37", 0x80000, crc_bios, "maincpu"},
    {"sqk9_v101_16m.u36", 0x200000, crc_program_first, "maincpu"},
    {"pgm_t01s.rom", 0x200000, crc_board_tiles, "tiles"},
    {"mirk_t04401w064.u19", 0x800000, crc_game_tiles, "tiles"},
    {"mirk_a04401w064.u7", 0x800000, crc_sprite_colour_a, "sprcol"},
    {"mirk_a04402w064.u8", 0x800000, crc_sprite_colour_b, "sprcol"},
    {"mirk_b04401w064.u1", 0x800000, crc_sprite_mask, "sprmask"},
    {"pgm_m01s.rom", 0x200000, crc_board_samples, "ics"},
    {"mirk_m04401b032.u17", 0x400000, crc_game_samples, "ics"},
    {"sqk9_defaults.nv", 0x20000, crc_nvram_first, "sram"},
};

constexpr rom_file_def second_version_files[rom_file_count] = {
    {"sqk9_bios.u37", 0x80000, crc_bios, "maincpu"},
    {"sqe10_10_8_434f.u45", 0x200000, crc_program_second, "maincpu"},
    {"pgm_t01s.rom", 0x200000, crc_board_tiles, "tiles"},
    {"mirk_t04401w064.u19", 0x800000, crc_game_tiles, "tiles"},
    {"mirk_a04401w064.u7", 0x800000, crc_sprite_colour_a, "sprcol"},
    {"mirk_a04402w064.u8", 0x800000, crc_sprite_colour_b, "sprcol"},
    {"mirk_b04401w064.u1", 0x800000, crc_sprite_mask, "sprmask"},
    {"pgm_m01s.rom", 0x200000, crc_board_samples, "ics"},
    {"mirk_m04401b032.u17", 0x400000, crc_game_samples, "ics"},
    {"sqk9emc_defaults.nv", 0x20000, crc_nvram_second, "sram"},
};

}  // namespace

const rom_version_info* rom_version_by_index(int32_t index) {
    return &versions[index == 0 ? 0 : 1];
}

const rom_version_info* rom_version_by_name(const char* text) {
    if (text == nullptr) return nullptr;
    for (const rom_version_info& version : versions) {
        if (std::strcmp(text, version.id) == 0 || std::strcmp(text, version.set_name) == 0)
            return &version;
    }
    return nullptr;
}

rom_file_table rom_file_table_for(int32_t index) {
    return {index == 0 ? first_version_files : second_version_files, rom_file_count};
}
