// Crafted board state blobs: every field the code later uses as an index, a count, a budget,
// a time or a calendar value is held to the range its writer can produce. The first and last
// value of each range load; a value just outside is refused and leaves the board as it was.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

// One field of a section: where it lies from the section's start, the first and last value
// its writer can produce, and values just outside.
struct field_range {
    const char* name;
    size_t at;
    size_t width;
    int64_t first, last;
    std::vector<int64_t> outside;
};

const field_range m68000_fields[] = {
    {"int_request", 167, 4, 0x01000004, 0x07000004, {0x08000004, 0x00000004, 5, 0xFFFFFFFF}},
    {"int_level", 163, 4, 0, 7, {8, 0xFFFFFFFF}},
    {"cycle_debt", 108, 4, 0, m68k_max_cycle_debt, {m68k_max_cycle_debt + 1, -1, -1'000'000'000, INT32_MIN}},
    {"post_run", 189, 4, 0, 0, {1, 2}},
    {"stashed_cycles", 193, 4, 0, 0, {1, -1, INT32_MAX}},
};

constexpr int64_t count_cap = serial_rtc_max_count;

const field_range clock_fields[] = {
    {"second", 0, 4, 0, count_cap, {count_cap + 1, -1, INT32_MAX}},
    {"minute", 4, 4, 0, count_cap, {count_cap + 1, -1, 1'400'000'000}},
    {"hour", 8, 4, 0, count_cap, {count_cap + 1, -1}},
    {"weekday", 12, 4, 0, count_cap, {count_cap + 1, -1}},
    {"day", 16, 4, 0, count_cap, {count_cap + 1, -1}},
    {"month", 20, 4, 0, count_cap, {count_cap + 1, -1}},
    {"year", 24, 4, 0, 99, {100, -1}},
    {"clock_level", 28, 1, 0, 1, {2, 255}},
    {"data_in", 29, 1, 0, 1, {2}},
    {"address", 30, 1, 0, 15, {16, 255}},
    {"bit_count", 48, 1, 0, 3, {4, 255}},   // address phase
    {"data_phase", 49, 1, 0, 1, {2}},
};

const field_range z80_fields[] = {
    {"r2", 57, 1, 0, 0x80, {0x40, 0x81, 1}},
    {"prev_q", 58, 1, 0, 0x28, {0x29, 1}},
    {"q", 59, 1, 0, 0x28, {0x08, 0xFF}},
    {"iff1", 60, 1, 0, 1, {2}},
    {"iff2", 61, 1, 0, 1, {2}},
    {"halt", 62, 1, 0, 1, {2}},
    {"im", 63, 1, 0, 2, {3, 255}},
    {"nmi_state", 65, 1, 0, 1, {2, 255}},
    {"nmi_pending", 66, 1, 0, 1, {2}},
    {"irq_state", 67, 1, 0, 1, {2, 255}},
    {"wait_state", 68, 4, 0, 1, {2, -1, INT32_MIN}},
    {"busreq_state", 72, 4, 0, 1, {2, -1}},
    {"after_ei", 76, 1, 0, 1, {2}},
    {"after_ldair", 77, 1, 0, 1, {2}},
};

constexpr size_t ics_voice0 = 155;
constexpr size_t ics_voice_size = 116;

const field_range ics2115_fields[] = {
    {"timer 0 period", 0, 8, 0, 16, {1, 15, 17, INT64_MAX}},   // divider and count registers at 0
    {"voice_select", 21, 1, 0, 31, {32, 255}},
    {"irq_pending", 23, 1, 0, 3, {4, 0x80}},
    {"irq_line", 24, 1, 0, 1, {2}},
    {"last_voice", 25, 1, 0, 31, {32, 255}},
    {"voice 31 playing", ics_voice0 + 31 * ics_voice_size + 65, 1, 0, 1, {2}},
    {"voice 0 ramp", ics_voice0 + 66, 4, 0, 64, {65, -1, INT32_MIN}},
    {"voice 0 freq", ics_voice0 + 87, 2, 0, 0xFFFE, {1, 0xFFFF}},
};

constexpr int64_t max_color_pos = 0x3FFFFFFF + 16 * 63 * 511 / 3;
constexpr int64_t max_mask_pos = 0x7FFFFF + 2 + 511 * 63;

const field_range video_fields[] = {
    {"color_pos", 0, 4, 0, max_color_pos, {max_color_pos + 1, UINT32_MAX}},
    {"color_shift", 4, 1, 0, 10, {1, 15, 255}},
    {"mask_pos", 5, 4, 0, max_mask_pos, {max_mask_pos + 1, UINT32_MAX}},
};

class StateRange : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = make_board(0);
        for (int k = 0; k < 2; ++k) board->run_frame();
        good = blob_of(*board);
        layout = layout_of(good);
    }

    std::vector<uint8_t> with(size_t at, size_t width, uint64_t v) const
    {
        std::vector<uint8_t> blob = good;
        put_le(blob, at, width, v);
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

    template <size_t N>
    void expect_ranges(size_t section, const field_range (&fields)[N])
    {
        for (const field_range& f : fields) {
            const size_t at = section + f.at;
            expect_loads(with(at, f.width, static_cast<uint64_t>(f.first)), std::string(f.name) + " first");
            expect_loads(with(at, f.width, static_cast<uint64_t>(f.last)), std::string(f.name) + " last");
            for (int64_t v : f.outside)
                expect_refused(with(at, f.width, static_cast<uint64_t>(v)), std::string(f.name) + " " + std::to_string(v));
        }
    }

    std::unique_ptr<pgm_board> board;
    std::vector<uint8_t> good;
    blob_layout layout{};
};

TEST_F(StateRange, M68000FieldsLoadTheirRangeAndRefuseWhatLiesOutside) { expect_ranges(layout.m68000, m68000_fields); }

TEST_F(StateRange, ClockFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    ASSERT_EQ(good[layout.rtc + 49], 0) << "the table's bit_count range is the address phase's";
    expect_ranges(layout.rtc, clock_fields);
}

TEST_F(StateRange, Z80FieldsLoadTheirRangeAndRefuseWhatLiesOutside) { expect_ranges(layout.z80, z80_fields); }

TEST_F(StateRange, VideoFieldsLoadTheirRangeAndRefuseWhatLiesOutside) { expect_ranges(layout.video, video_fields); }

TEST_F(StateRange, Ics2115FieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    ASSERT_EQ(get_le(good, layout.ics + 8, 2), 0u) << "the table's timer period is that of registers at 0";
    expect_ranges(layout.ics, ics2115_fields);
}

TEST_F(StateRange, DataPhaseAllowsAFullByteOfBits)
{
    std::vector<uint8_t> blob = with(layout.rtc + 49, 1, 1);
    put_le(blob, layout.rtc + 48, 1, 7);
    expect_loads(blob, "bit_count 7 in the data phase");
    put_le(blob, layout.rtc + 48, 1, 8);
    expect_refused(blob, "bit_count 8 in the data phase");
}

// The mark lies at most a little ahead of the unit's cycle count; any time before it is fine.
TEST_F(StateRange, EclockMarkStaysNearTheCycleCount)
{
    const size_t at = layout.m68000 + 172;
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
