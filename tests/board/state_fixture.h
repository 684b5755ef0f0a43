// The busy board's saved blob kept as a fixture (busy_board_state.z, packed with
// support::compress at level 9) beside the layout it was saved under
// (busy_board_state.layout): the blob's size, the header's tag, the 68000's state order and
// each section's own layout digest, one per line. A layout that differs from the recorded one is named by section.
#pragma once

#include <string>
#include <vector>

#include "board/pgm_board.h"

namespace state_fixture {

// What remakes both files from the running build.
inline constexpr const char* remake_command = "cmake --build build --target remake_state_fixture";

// The record of the layout a blob of `size` bytes was saved under by the board `b`.
std::string layout_record(const pgm_board& b, size_t size);
// The blob's size as a record gives it; 0 when it names none.
size_t recorded_size(const std::string& record);
// What differs between a recorded layout and today's, one line each ("the z80 section's
// layout changed", "the 68000's state order changed"); empty when they are the same.
std::vector<std::string> layout_changes(const std::string& recorded, const std::string& today);

// The fixture's files in `folder`; false with `error` set when one cannot be read or written.
bool read_fixture(const std::string& folder, std::vector<uint8_t>& blob, std::string& record, std::string& error);
bool write_fixture(const std::string& folder, const std::vector<uint8_t>& blob, const std::string& record,
                   std::string& error);

}  // namespace state_fixture
