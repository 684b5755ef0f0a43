// Comparing a ROM set with a version's file table, and the one message that tells the user
// what is wrong with it.
#pragma once

#include <cstdint>
#include <string>

#include "board/romset/romset_catalogue.h"
#include "board/romset/romset_source.h"

struct rom_check_result {
    uint64_t found = 0;   // rows matched by some entry
    uint64_t good = 0;    // matched rows with the row's size and CRC-32
    std::string missing;  // " name" per row without an entry, in table order
    std::string wrong;    // " name" per matched row of the wrong size or CRC-32, in table order
    // " name" per row whose folder file is there but cannot be used, in table order, by why
    // (indexed by support::read_failure).
    std::string unusable[static_cast<size_t>(support::read_failure::unreadable) + 1];
    uint8_t program_ok = 1;  // every "maincpu" row matched and good
};

// How a folder file found under its row's name is judged.
enum class rom_check_depth : uint8_t {
    contents,  // by its size and its CRC-32, read from the file: what a check alone needs
    // By its size: for a loader, which reads each file once, into its place, and proves its
    // bytes there, so that the check need not read it before.
    sizes,
};

// Index 0 checks against the first version's table, any other value against the second's.
// CRC-32s of folder files are computed on demand and kept in the source; zip entries are
// judged by the archive's directory (the loader proves the bytes).
rom_check_result rom_check_source(rom_source& source, int32_t version,
                                  rom_check_depth depth = rom_check_depth::contents);

// The version the path holds completely, or null.
const rom_version_info* rom_identify(const char* path);

// True when the set at `path` is complete for `version`. Otherwise false with `message` set;
// when the set holds the other version's program instead, `other_version` (if given)
// receives that version's record. `other_version` is set to null first.
bool rom_validate(int32_t version, const char* path, std::string& message,
                  const rom_version_info** other_version = nullptr);

// The same over a source already opened from `path` (named in the message when the source
// did not open), so a caller that goes on to load reads the set only once.
bool rom_validate_source(rom_source& source, int32_t version, const char* path,
                         std::string& message, const rom_version_info** other_version = nullptr,
                         rom_check_depth depth = rom_check_depth::contents);
