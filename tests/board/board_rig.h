// Boards for the board tests, on the test set's contents, and helpers that reach the board
// through the 68000's bus callbacks.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "board/pgm_board.h"
#include "tests/board/board_test_set.h"

namespace board_rig {

// A small image of the version made in memory (the board tests), and the folder holding the
// version's synthetic set (the adapter tests, which load it as the frontend would).
const rom_image& image(int32_t version);
const std::string& set_folder(int32_t version);
// A further set of the version with some files' leading bytes chosen; removed at exit.
std::string custom_set_folder(int32_t version, const synthetic_romset::file_contents& contents);

// The host time the boards run at: 2026-05-17 12:34:56.
std::tm pinned_time();
// Constructed, given the cached image and powered on; host time pinned.
std::unique_ptr<pgm_board> make_board(int32_t version = 0);

using board_test_set::nvram_marker;
using board_test_set::wave_bytes;

uint16_t read_word(pgm_board& b, uint32_t address);
uint8_t read_byte(pgm_board& b, uint32_t address);
void write_word(pgm_board& b, uint32_t address, uint16_t data);
void write_byte(pgm_board& b, uint32_t address, uint8_t data);

// The assembled Z80 test program.
const std::vector<uint8_t>& z80_program();
// Copies the program into Z80 RAM through the 68000's window and releases the Z80.
void start_z80_program(pgm_board& b);
// A board with the sound program running and a voice started, stopped in the middle of a
// frame with a latch write still in flight. Its saved bytes are kept as a fixture
// (tests/board/busy_board_state.z): change it only with a new fixture
// (state_fixture::remake_command).
std::unique_ptr<pgm_board> busy_board();

// Runs slices until `done` or the time limit; returns whether `done` held.
template <typename Done>
bool run_until(pgm_board& b, sched_time limit, Done done)
{
    pgm_board::current = &b;
    while (!done()) {
        if (b.sched.base_time >= limit) return false;
        scheduler_run_slice(&b.sched);
    }
    return true;
}

inline double seconds_of(sched_time t) { return t.seconds + t.attoseconds * 1e-18; }

// The board state blob as saved, its little-endian fields, and where its sections and fields
// lie, as the board's own list of sections lays them out.
struct blob_layout {
    size_t scheduler, exec[2], timers, active, m68000, z80, ics, rtc, memory, timing, video, end;
};
blob_layout layout_of(const std::vector<uint8_t>& blob);
// Where a field lies from its section's start, by the names the section's walk gives:
// field_at("z80", "im"), field_at("exec_unit", "line.qindex", 34) for the 35th line's.
// A name no field has fails the test.
state_field_place field_of(const char* section, const char* field, size_t occurrence = 0);
inline size_t field_at(const char* section, const char* field, size_t occurrence = 0)
{
    return field_of(section, field, occurrence).offset;
}
std::vector<uint8_t> blob_of(const pgm_board& b);
uint64_t get_le(const std::vector<uint8_t>& blob, size_t at, size_t width);
void put_le(std::vector<uint8_t>& blob, size_t at, size_t width, uint64_t v);
inline uint32_t get32(const std::vector<uint8_t>& blob, size_t at) { return static_cast<uint32_t>(get_le(blob, at, 4)); }
inline void put32(std::vector<uint8_t>& blob, size_t at, uint32_t v) { put_le(blob, at, 4, v); }
inline void put64(std::vector<uint8_t>& blob, size_t at, uint64_t v) { put_le(blob, at, 8, v); }
// The active list's entries, each as written: an index, and for -1 a temporary timer.
std::vector<std::vector<uint8_t>> active_entries(const std::vector<uint8_t>& blob);
// Offset just past the active list.
size_t active_end(const std::vector<uint8_t>& blob);
// Replaces the active list with `entries` (each already encoded).
void set_active(std::vector<uint8_t>& blob, const std::vector<std::vector<uint8_t>>& entries);
// Encoded active-list entries: a temporary timer with its parameters, due (and expiring)
// at `expire`; a permanent timer by its index.
std::vector<uint8_t> temporary(uint32_t id, int32_t unit, uint32_t param, sched_time expire);
std::vector<uint8_t> permanent(int32_t index);
// Where a field lies in the blob: of permanent timer `index`, of line `line` of exec unit `unit`.
inline size_t timer_field(const blob_layout& l, int index, const char* field)
{
    return l.timers + field_at("timers", field, static_cast<size_t>(index));
}
// Where a field of a temporary timer lies from the start of its entry in the active list.
inline size_t entry_field(const char* field)
{
    return field_at("timers", field) - field_at("timers", "active.index");
}
inline size_t line_field(const blob_layout& l, int unit, int line, const char* field)
{
    return l.exec[unit] + field_at("exec_unit", field, static_cast<size_t>(line));
}

}  // namespace board_rig
