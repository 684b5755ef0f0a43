// The synthetic ROM set the board tests and the board benchmark run: a program ROM that parks
// the 68000 in a loop touching nothing, a sample ROM with a square wave and default NVRAM that
// is zero but for a marker. Built from the catalogue by the ROM-set builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/romset_builder/synthetic_romset.h"

namespace board_test_set {

// Main RAM word 0 of the set's default NVRAM.
inline constexpr uint16_t nvram_marker = 0x1234;
// The sample ROM's 64-byte wave: a square wave, so its pitch shows in its sign changes.
inline constexpr uint32_t wave_bytes = 64;

// The leading bytes of the BIOS file: all vectors point at a run of NOPs ending in an illegal
// instruction, which comes back to it; the stack lies in unmapped space.
std::vector<uint8_t> program_lead();
std::vector<uint8_t> sample_lead();

// Writes the version's set, with `chosen` leading bytes for some files, into `folder`.
bool write_set(int32_t version, const synthetic_romset::file_contents& chosen, const std::string& folder,
               std::string& error);

// A whole file; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace board_test_set
