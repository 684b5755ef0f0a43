// Turning a checked ROM set into the board's memory image: six regions laid out as the
// board's chips see them, and the fingerprint that names the game program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/romset/romset_catalogue.h"
#include "board/romset/romset_source.h"
#include "support/page_allocator.h"

// Region sizes and where each file lands in them.
constexpr size_t rom_maincpu_words = 0x300000;
constexpr size_t rom_program_word = 0x80000;
constexpr size_t rom_tiles_bytes = 0xA00000;
// The game's tile ROM overlaps the last 0x80000 bytes of the board's tile ROM.
constexpr size_t rom_game_tiles_byte = 0x180000;
constexpr size_t rom_sprcol_words = 0x800000;
constexpr size_t rom_sprcol_second_word = 0x400000;
constexpr size_t rom_sprmask_words = 0x800000;
constexpr size_t rom_ics_bytes = 0x1000000;
constexpr size_t rom_game_samples_byte = 0x400000;

// Word regions hold each file as little-endian 16-bit words (low byte first).
struct rom_image {
    uint32_t version = 0;
    support::page_vector<uint16_t> maincpu;
    support::page_vector<uint8_t> tiles;
    support::page_vector<uint16_t> sprcol;
    support::page_vector<uint16_t> sprmask;
    support::page_vector<uint8_t> ics;
    std::vector<uint8_t> nvram_defaults;
    uint32_t fingerprint = 0;  // CRC-32 of the game program ROM file
};

// The context of one set load.
struct rom_loader {
    rom_file_table table;
    rom_source* source;
    std::string* message;
};

// Fetches one file of the set by its table name (exact case) straight into the start of
// `room` and proves it is that file: its length and CRC-32 must be the row's. An entry that
// cannot be the row's file is refused before anything is read. On failure `*loader.message`
// says why, and `room` may hold part of the file.
bool rom_load_file(rom_loader& loader, const char* name, std::span<uint8_t> room);
// The same into `out`, made the row's size once the entry is found; empty on failure.
bool rom_load_file(rom_loader& loader, const char* name, std::vector<uint8_t>& out);

// Validates the set and loads every region. On success `image` is replaced whole; on failure
// it is left exactly as it was and `message` says why.
bool rom_load_set(int32_t version, const char* path, rom_image& image, std::string& message);
