// The built-in description of the game's two versions: who they are, and every file each
// version's ROM set must hold. Constant data; nothing here changes at run time.
#pragma once

#include <cstddef>
#include <cstdint>

struct rom_version_info {
    int32_t index;            // 0 first version, 1 second version
    const char* id;           // the adapter id
    const char* set_name;     // short set name
    const char* label;        // short label shown to the user
    const char* description;  // long description shown to the user
    const char* zip_name;     // file name of the set's zip archive
};

struct rom_file_def {
    const char* name;  // exact when a loader asks for it; case-blind when a set is searched
    uint32_t size;     // exact size in bytes
    uint32_t crc32;    // CRC-32 of the whole file, zip flavour (initial value 0)
    const char* region;
};

// A version's file table. It has no end marker; always walk it by `count`.
struct rom_file_table {
    const rom_file_def* rows;
    size_t count;
};

constexpr size_t rom_version_count = 2;
constexpr size_t rom_file_count = 10;

// The record of version 0 or 1; callers pass only indices they know to be valid.
const rom_version_info* rom_version_by_index(int32_t index);

// The version whose id or set name equals `text` exactly (case matters); null when none does.
const rom_version_info* rom_version_by_name(const char* text);

// Version 0's table for index 0, version 1's for any other index.
rom_file_table rom_file_table_for(int32_t index);
