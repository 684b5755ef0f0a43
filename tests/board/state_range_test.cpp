// Crafted board state blobs: every field the code later uses as an index, a count, a budget,
// a time or a calendar value is held to the range its writer can produce. The first and last
// value of each range load; a value just outside is refused and leaves the board as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "board/board_state.h"
#include "core/state_io.h"
#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

// One field of a section, by its name in the section's walk (and which of the fields of that
// name): the first and last value its writer can produce, and values just outside.
struct field_range {
    const char* field;
    size_t occurrence;
    int64_t first, last;
    std::vector<int64_t> outside;
};

const field_range m68000_fields[] = {
    {"int_request", 0, 0x01000004, 0x07000004, {0x08000004, 0x00000004, 5, 0xFFFFFFFF}},
    {"int_level", 0, 0, 7, {8, 0xFFFFFFFF}},
    {"cycle_debt", 0, 0, m68k_max_cycle_debt, {m68k_max_cycle_debt + 1, -1, -1'000'000'000, INT32_MIN}},
    {"post_run", 0, 0, 0, {1, 2}},
    {"stashed_cycles", 0, 0, 0, {1, -1, INT32_MAX}},
};

constexpr int64_t count_cap = serial_rtc_max_count;

const field_range clock_fields[] = {
    {"second", 0, 0, count_cap, {count_cap + 1, -1, INT32_MAX}},
    {"minute", 0, 0, count_cap, {count_cap + 1, -1, 1'400'000'000}},
    {"hour", 0, 0, count_cap, {count_cap + 1, -1}},
    {"weekday", 0, 0, count_cap, {count_cap + 1, -1}},
    {"day", 0, 0, count_cap, {count_cap + 1, -1}},
    {"month", 0, 0, count_cap, {count_cap + 1, -1}},
    {"year", 0, 0, 99, {100, -1}},
    {"clock_level", 0, 0, 1, {2, 255}},
    {"data_in", 0, 0, 1, {2}},
    {"address", 0, 0, 15, {16, 255}},
    {"bit_count", 0, 0, 3, {4, 255}},   // address phase
    {"data_phase", 0, 0, 1, {2}},
};

const field_range z80_fields[] = {
    {"r2", 0, 0, 0x80, {0x40, 0x81, 1}},
    {"prev_q", 0, 0, 0x28, {0x29, 1}},
    {"q", 0, 0, 0x28, {0x08, 0xFF}},
    {"iff1", 0, 0, 1, {2}},
    {"iff2", 0, 0, 1, {2}},
    {"halt", 0, 0, 1, {2}},
    {"im", 0, 0, 2, {3, 255}},
    {"nmi_state", 0, 0, 1, {2, 255}},
    {"nmi_pending", 0, 0, 1, {2}},
    {"irq_state", 0, 0, 1, {2, 255}},
    {"wait_state", 0, 0, 1, {2, -1, INT32_MIN}},
    {"busreq_state", 0, 0, 1, {2, -1}},
    {"after_ei", 0, 0, 1, {2}},
    {"after_ldair", 0, 0, 1, {2}},
};

const field_range ics2115_fields[] = {
    {"timer.period", 0, 0, 16, {1, 15, 17, INT64_MAX}},   // divider and count registers at 0
    {"voice_select", 0, 0, 31, {32, 255}},
    {"irq_pending", 0, 0, 3, {4, 0x80}},
    {"irq_line", 0, 0, 1, {2}},
    {"last_voice", 0, 0, 31, {32, 255}},
    {"voice.playing", 31, 0, 1, {2}},
    {"voice.ramp", 0, 0, 64, {65, -1, INT32_MIN}},
    {"voice.freq", 0, 0, 0xFFFE, {1, 0xFFFF}},
};

constexpr int64_t max_color_pos = 0x3FFFFFFF + 16 * 63 * 511 / 3;
constexpr int64_t max_mask_pos = 0x7FFFFF + 2 + 511 * 63;

const field_range video_fields[] = {
    {"color_pos", 0, 0, max_color_pos, {max_color_pos + 1, UINT32_MAX}},
    {"color_shift", 0, 0, 10, {1, 15, 255}},
    {"mask_pos", 0, 0, max_mask_pos, {max_mask_pos + 1, UINT32_MAX}},
};

constexpr int64_t sound_cycle_cap = 2 * int64_t{board_sound_clock} - 1;   // the time's second and one of slack

const field_range m68000_unit_fields[] = {
    {"suspend", 0, 0, 0x33, {0x04, 0x40, 0x80000000}},
    {"next_suspend", 0, 0, 0x33, {0x08, 0x100}},
    {"line.cur_state", 6, 0, 2, {3, 255}},
};

const field_range z80_unit_fields[] = {
    {"eat_cycles", 0, 0, 1, {2, 255}},
    {"next_eat_cycles", 0, 0, 1, {2}},
    {"total_cycles", 0, 0, sound_cycle_cap, {sound_cycle_cap + 1, -1}},
    {"line.qindex", 34, 0, 32, {33, -1}},   // the halt line
};

const field_range scheduler_fields[] = {
    {"suspend_changed", 0, 0, 1, {2, 255}},
    {"quantum", 0, sched_board_quantum, sched_board_quantum, {sched_board_quantum - 1, sched_board_quantum + 1, 1}},
};

const field_range timer_fields[] = {
    {"timer.enabled", 6, 0, 1, {2, 255}},   // the sound chip's timer 0
};

const int64_t top_chip_rate = board_ics_clock / 32;

const field_range timing_fields[] = {
    {"pending_rate", 0, 0, top_chip_rate, {1, 33076, top_chip_rate + 1}},
    {"first_line", 0, 0, 1, {2}},
};

sched_time get_time(const std::vector<uint8_t>& blob, size_t at)
{
    return {static_cast<int32_t>(get32(blob, at)), static_cast<int64_t>(get_le(blob, at + 4, 8))};
}

void put_time(std::vector<uint8_t>& blob, size_t at, sched_time t)
{
    put32(blob, at, static_cast<uint32_t>(t.seconds));
    put64(blob, at + 4, static_cast<uint64_t>(t.attoseconds));
}

// Puts the active list back in expiry order (ties keep their order), as the writer keeps it.
void sort_active(std::vector<uint8_t>& blob)
{
    auto entries = active_entries(blob);
    const auto expiry = [&](const std::vector<uint8_t>& e) {
        return e.size() == 4 ? get_time(blob, timer_field(layout_of(blob), static_cast<int32_t>(get32(e, 0)), "timer.expire"))
                             : get_time(e, entry_field("temporary.expire"));
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return expiry(a) < expiry(b); });
    set_active(blob, entries);
}

constexpr sched_time one_atto{0, 1};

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

    // The fields of section `name`, which starts at `section` in the blob.
    template <size_t N>
    void expect_ranges(size_t section, const char* name, const field_range (&fields)[N])
    {
        for (const field_range& f : fields) {
            const state_field_place place = field_of(name, f.field, f.occurrence);
            const size_t at = section + place.offset;
            const std::string what = std::string(name) + " " + f.field + " (" + std::to_string(f.occurrence) + ")";
            expect_loads(with(at, place.width, static_cast<uint64_t>(f.first)), what + " first");
            expect_loads(with(at, place.width, static_cast<uint64_t>(f.last)), what + " last");
            for (int64_t v : f.outside)
                expect_refused(with(at, place.width, static_cast<uint64_t>(v)), what + " " + std::to_string(v));
        }
    }

    // A time field: `place` writes the time into a copy of the good blob (with whatever must
    // move along with it); the first and last time load, an attosecond outside either is refused.
    template <typename Place>
    void expect_time_range(const std::string& name, sched_time first, sched_time last, Place place)
    {
        const auto placed = [&](sched_time t) {
            std::vector<uint8_t> blob = good;
            place(blob, t);
            return blob;
        };
        expect_loads(placed(first), name + " first");
        expect_loads(placed(last), name + " last");
        expect_refused(placed(sched_time_sub(first, one_atto)), name + " before the first");
        expect_refused(placed(sched_time_add(last, one_atto)), name + " after the last");
    }

    sched_time base() const { return get_time(good, layout.scheduler + field_at("scheduler", "base_time")); }

    std::unique_ptr<pgm_board> board;
    std::vector<uint8_t> good;
    blob_layout layout{};
};

TEST_F(StateRange, M68000FieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    expect_ranges(layout.m68000, "m68000", m68000_fields);
}

TEST_F(StateRange, ClockFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    ASSERT_EQ(good[layout.rtc + field_at("rtc", "data_phase")], 0) << "the table's bit_count range is the address phase's";
    expect_ranges(layout.rtc, "rtc", clock_fields);
}

TEST_F(StateRange, Z80FieldsLoadTheirRangeAndRefuseWhatLiesOutside) { expect_ranges(layout.z80, "z80", z80_fields); }

TEST_F(StateRange, VideoFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    expect_ranges(layout.video, "video", video_fields);
}

TEST_F(StateRange, Ics2115FieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    ASSERT_EQ(get_le(good, layout.ics + field_at("ics2115", "timer.scale"), 2), 0u)
        << "the table's timer period is that of registers at 0";
    expect_ranges(layout.ics, "ics2115", ics2115_fields);
}

TEST_F(StateRange, DataPhaseAllowsAFullByteOfBits)
{
    std::vector<uint8_t> blob = with(layout.rtc + field_at("rtc", "data_phase"), 1, 1);
    const size_t bit_count = layout.rtc + field_at("rtc", "bit_count");
    put_le(blob, bit_count, 1, 7);
    expect_loads(blob, "bit_count 7 in the data phase");
    put_le(blob, bit_count, 1, 8);
    expect_refused(blob, "bit_count 8 in the data phase");
}

TEST_F(StateRange, SchedulerFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    expect_ranges(layout.scheduler, "scheduler", scheduler_fields);
}

TEST_F(StateRange, ExecUnitFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    ASSERT_EQ(get32(good, layout.exec[1] + field_at("exec_unit", "local_time")), 0u)
        << "the Z80's cycle cap is that of its first second";
    expect_ranges(layout.exec[0], "exec_unit", m68000_unit_fields);
    expect_ranges(layout.exec[1], "exec_unit", z80_unit_fields);
}

TEST_F(StateRange, TimerAndBoardTimingFieldsLoadTheirRangeAndRefuseWhatLiesOutside)
{
    expect_ranges(layout.timers, "timers", timer_fields);
    expect_ranges(layout.timing, "timing", timing_fields);
}

// A unit's time lies within one of its cycles behind the base time, and at most a quantum and
// the CPU's longest overrun ahead of it.
TEST_F(StateRange, UnitTimesStayWithinASliceOfTheBaseTime)
{
    const struct {
        const char* name;
        size_t unit;
        uint32_t clock;
        int64_t overrun;
    } units[] = {{"68000", 0, board_main_clock, m68k_max_cycle_debt}, {"Z80", 1, board_sound_clock, z80_max_overrun}};
    for (const auto& u : units) {
        const int64_t cycle = sched_attos_per_second / u.clock;
        expect_time_range(std::string(u.name) + " local_time", sched_time_sub(base(), {0, cycle}),
                          sched_time_add(base(), {0, sched_board_quantum + u.overrun * cycle}),
                          [&](std::vector<uint8_t>& blob, sched_time t) {
                              put_time(blob, layout.exec[u.unit] + field_at("exec_unit", "local_time"), t);
                          });
    }
}

// Every active timer is due at the base time at the earliest; a periodic one at most a period
// later, a video one at most a frame and a line later.
TEST_F(StateRange, ActiveTimersAreDueWithinTheirReach)
{
    const sched_time frame_and_line{0, board->frame_period + board->line_period};
    const struct {
        const char* name;
        int index;
        sched_time reach;
    } timers[] = {{"audio", 0, {0, 20'000'000'000'000'000}}, {"scanline", 1, frame_and_line}, {"clock", 2, {1, 0}}};
    for (const auto& t : timers) {
        expect_time_range(std::string(t.name) + " expire", base(), sched_time_add(base(), t.reach),
                          [&](std::vector<uint8_t>& blob, sched_time at) {
                              put_time(blob, timer_field(layout, t.index, "timer.expire"), at);
                              sort_active(blob);
                          });
    }
    // A temporary fires once, whenever its time comes, but never before the base time.
    auto entries = active_entries(good);
    entries.push_back(temporary(board_timer_latch1, -1, 0x12, {0, 0}));
    std::vector<uint8_t> with_latch = good;
    set_active(with_latch, entries);
    const auto latch_at = [&](sched_time at) {
        std::vector<uint8_t> blob = with_latch;
        const size_t entry = active_end(blob) - board_state_temporary_entry_size;
        put_time(blob, entry + entry_field("temporary.start"), at);
        put_time(blob, entry + entry_field("temporary.expire"), at);
        sort_active(blob);
        return blob;
    };
    expect_loads(latch_at(base()), "latch write due now");
    expect_loads(latch_at({sched_max_seconds, 0}), "latch write due at the last second");
    expect_refused(latch_at(sched_time_sub(base(), one_atto)), "latch write overdue");
}

// The frame began at most a frame ago; its end and the end of its vertical blank follow from it.
TEST_F(StateRange, FrameStartLiesWithinTheLastFrame)
{
    const sched_time frame{0, board->frame_period};
    const sched_time vblank{0, board->vblank_period};
    const size_t frame_start = layout.timing + field_at("timing", "frame_start");
    const size_t vblank_end = layout.timing + field_at("timing", "vblank_end_time");
    const size_t frame_end = timer_field(layout, 3, "timer.expire");
    const auto frame_at = [&](std::vector<uint8_t>& blob, sched_time start) {
        put_time(blob, frame_start, start);
        put_time(blob, vblank_end, sched_time_add(start, vblank));
        put_time(blob, frame_end, sched_time_add(start, frame));
        sort_active(blob);
    };
    expect_time_range("frame_start", sched_time_sub(base(), frame), base(), frame_at);
    const sched_time start = get_time(good, frame_start);
    std::vector<uint8_t> blob = good;
    put_time(blob, frame_end, sched_time_add(get_time(good, frame_end), one_atto));
    expect_refused(blob, "frame end an attosecond off the frame");
    blob = good;
    put_time(blob, vblank_end, sched_time_add(start, sched_time_add(vblank, one_atto)));
    expect_refused(blob, "vertical blank end an attosecond off the frame");
}

// Every time of a blob moved on by whole seconds still loads, up to the latest base time a blob
// may hold.
TEST_F(StateRange, BaseTimeStopsWellShortOfNever)
{
    const auto moved = [&](int32_t seconds) {
        std::vector<uint8_t> blob = good;
        const auto move = [&](size_t at) {
            if (!sched_time_is_never(get_time(blob, at))) put32(blob, at, get32(blob, at) + static_cast<uint32_t>(seconds));
        };
        move(layout.scheduler + field_at("scheduler", "base_time"));
        for (size_t unit : {0, 1}) move(layout.exec[unit] + field_at("exec_unit", "local_time"));
        for (int t = 0; t < 8; ++t) {
            move(timer_field(layout, t, "timer.start"));
            move(timer_field(layout, t, "timer.expire"));
        }
        size_t at = layout.active + 4;
        for (const auto& entry : active_entries(blob)) {
            if (entry.size() == board_state_temporary_entry_size) {
                move(at + entry_field("temporary.start"));
                move(at + entry_field("temporary.expire"));
            }
            at += entry.size();
        }
        for (const char* time : {"sample_cursor.seconds", "frame_start", "vblank_end_time"})
            move(layout.timing + field_at("timing", time));
        return blob;
    };
    const int32_t seconds = base().seconds;
    expect_loads(moved(board_state_max_seconds - seconds), "base time at the latest");
    expect_refused(moved(board_state_max_seconds + 1 - seconds), "base time past the latest");
}

// The mark lies at most a little ahead of the unit's cycle count; any time before it is fine.
TEST_F(StateRange, EclockMarkStaysNearTheCycleCount)
{
    const size_t at = layout.m68000 + field_at("m68000", "eclock_mark");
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
