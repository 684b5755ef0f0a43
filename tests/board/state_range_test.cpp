// Crafted board state blobs: every field the code later uses as an index, a count, a budget,
// a time or a calendar value is held to the range its writer can produce. The first and last
// value of each range load; a value just outside is refused and leaves the board as it was.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "board/state_io.h"
#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

constexpr size_t active_offset = 10319;

std::vector<uint8_t> blob_of(const pgm_board& b)
{
    std::vector<uint8_t> blob;
    b.save_state(&blob);
    return blob;
}

uint32_t get32(const std::vector<uint8_t>& blob, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(blob[at + i]) << (8 * i);
    return v;
}

void put(std::vector<uint8_t>& blob, size_t at, size_t width, uint64_t v)
{
    for (size_t i = 0; i < width; ++i) blob[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 68000 section follows the active list, whose entries are 4 bytes, or 41 for a temporary.
size_t m68000_offset(const std::vector<uint8_t>& blob)
{
    const uint32_t n = get32(blob, active_offset);
    size_t at = active_offset + 4;
    for (uint32_t e = 0; e < n; ++e) at += static_cast<int32_t>(get32(blob, at)) < 0 ? 41 : 4;
    return at;
}

struct field_range {
    const char* name;
    bool in_clock;   // else in the 68000 section
    size_t at;
    size_t width;
    int64_t first, last;
    std::vector<int64_t> outside;
};

constexpr int64_t count_cap = serial_rtc_max_count;

const field_range field_ranges[] = {
    {"int_request", false, 167, 4, 0x01000004, 0x07000004, {0x08000004, 0x00000004, 5, 0xFFFFFFFF}},
    {"int_level", false, 163, 4, 0, 7, {8, 0xFFFFFFFF}},
    {"cycle_debt", false, 108, 4, 0, m68k_max_cycle_debt, {m68k_max_cycle_debt + 1, -1, -1'000'000'000, INT32_MIN}},
    {"post_run", false, 189, 4, 0, 0, {1, 2}},
    {"stashed_cycles", false, 193, 4, 0, 0, {1, -1, INT32_MAX}},
    {"second", true, 0, 4, 0, count_cap, {count_cap + 1, -1, INT32_MAX}},
    {"minute", true, 4, 4, 0, count_cap, {count_cap + 1, -1, 1'400'000'000}},
    {"hour", true, 8, 4, 0, count_cap, {count_cap + 1, -1}},
    {"weekday", true, 12, 4, 0, count_cap, {count_cap + 1, -1}},
    {"day", true, 16, 4, 0, count_cap, {count_cap + 1, -1}},
    {"month", true, 20, 4, 0, count_cap, {count_cap + 1, -1}},
    {"year", true, 24, 4, 0, 99, {100, -1}},
    {"clock_level", true, 28, 1, 0, 1, {2, 255}},
    {"data_in", true, 29, 1, 0, 1, {2}},
    {"address", true, 30, 1, 0, 15, {16, 255}},
    {"bit_count", true, 48, 1, 0, 3, {4, 255}},   // address phase
    {"data_phase", true, 49, 1, 0, 1, {2}},
};

class StateRange : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = make_board(0);
        for (int k = 0; k < 2; ++k) board->run_frame();
        good = blob_of(*board);
        m68000 = m68000_offset(good);
        clock = m68000 + m68000_state_section_size + z80_state_size + 3867;
    }

    std::vector<uint8_t> with(size_t at, size_t width, uint64_t v) const
    {
        std::vector<uint8_t> blob = good;
        put(blob, at, width, v);
        return blob;
    }

    void expect_loads(const std::vector<uint8_t>& blob, const std::string& what)
    {
        EXPECT_TRUE(board->load_state(blob.data(), blob.size())) << what;
        ASSERT_TRUE(board->load_state(good.data(), good.size())) << what;
    }

    void expect_refused(const std::vector<uint8_t>& blob, const std::string& what)
    {
        EXPECT_FALSE(board->load_state(blob.data(), blob.size())) << what;
        EXPECT_EQ(blob_of(*board), good) << what;
    }

    std::unique_ptr<pgm_board> board;
    std::vector<uint8_t> good;
    size_t m68000 = 0, clock = 0;
};

TEST_F(StateRange, EachFieldLoadsItsRangeAndRefusesWhatLiesOutside)
{
    ASSERT_EQ(good[clock + 49], 0) << "the table's bit_count range is the address phase's";
    for (const field_range& f : field_ranges) {
        const size_t at = (f.in_clock ? clock : m68000) + f.at;
        expect_loads(with(at, f.width, static_cast<uint64_t>(f.first)), std::string(f.name) + " first");
        expect_loads(with(at, f.width, static_cast<uint64_t>(f.last)), std::string(f.name) + " last");
        for (int64_t v : f.outside)
            expect_refused(with(at, f.width, static_cast<uint64_t>(v)), std::string(f.name) + " " + std::to_string(v));
    }
}

TEST_F(StateRange, DataPhaseAllowsAFullByteOfBits)
{
    std::vector<uint8_t> blob = with(clock + 49, 1, 1);
    put(blob, clock + 48, 1, 7);
    expect_loads(blob, "bit_count 7 in the data phase");
    put(blob, clock + 48, 1, 8);
    expect_refused(blob, "bit_count 8 in the data phase");
}

// The mark lies at most a little ahead of the unit's cycle count; any time before it is fine.
TEST_F(StateRange, EclockMarkStaysNearTheCycleCount)
{
    const size_t at = m68000 + 172;
    const uint64_t now = board->maincpu_unit.total_cycles;
    expect_loads(with(at, 8, 0), "mark 0");
    expect_loads(with(at, 8, now + m68k_max_eclock_lead), "mark at the lead");
    expect_refused(with(at, 8, now + m68k_max_eclock_lead + 1), "mark past the lead");
    expect_refused(with(at, 8, UINT64_MAX), "mark at the top");
}

// At the top of the accepted range the clock keeps counting without overflow (the sanitizer
// build checks the arithmetic).
TEST(StateRangeClock, CountsAtTheCapKeepTicking)
{
    serial_rtc c;
    c.set_time(2024, 0, serial_rtc_max_count, 8, serial_rtc_max_count, serial_rtc_max_count, serial_rtc_max_count);
    for (int k = 0; k < 3700; ++k) c.tick_second();
    c.advance_minute();
    c.advance_day();
    EXPECT_EQ(c.second, serial_rtc_max_count + 3700);
    EXPECT_EQ(c.bcd_minute, static_cast<uint8_t>((int64_t{c.minute} / 10) * 16 + c.minute % 10));
}

}  // namespace
