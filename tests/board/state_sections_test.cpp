// Each section's declaration against itself and against the bytes older builds wrote: the
// reader gives back, field for field, what the writer wrote from random values in each
// field's range; a blob an earlier build saved loads and runs on as the board it came from.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "board/board_state.h"
#include "tests/board/board_rig.h"
#include "tests/board/state_fixture.h"

using namespace board_rig;

namespace {

// Gives every field a random value the reader accepts: within its range, one its check
// allows, or with only its kept bits. Times are normalised; lists get a random length.
class random_filler {
public:
    explicit random_filler(uint32_t seed) : rng_(seed) {}
    void operator()(sched_time& t, const char*)
    {
        t.seconds = int32_t(rng_() % uint64_t(sched_never.seconds + 1));
        t.attoseconds = int64_t(rng_() % uint64_t(sched_attos_per_second));
    }
    template <class T>
    void operator()(T& v, const char*) { v = T(rng_()); }
    template <class T>
    void operator()(T& v, const char*, int64_t low, int64_t high)
    {
        v = T(low + int64_t(rng_() % uint64_t(high - low + 1)));
    }
    template <class T, class allowed>
    void operator()(T& v, const char*, allowed ok)
    {
        // Random values of a few widths, then the smallest values, until one is allowed.
        for (uint64_t mask : {~uint64_t{0}, uint64_t{0xFF}, uint64_t{0x3F}, uint64_t{0xF}}) {
            for (int attempt = 0; attempt < 64; ++attempt) {
                v = T(rng_() & mask);
                if (ok(int64_t(v))) return;
            }
        }
        for (v = T(0); !ok(int64_t(v)); v = T(v + 1)) {}
    }
    template <class T>
    void masked(T& v, const char*, uint64_t mask) { v = T(rng_() & mask); }
    void words(uint16_t* w, size_t count, const char*)
    {
        for (size_t i = 0; i < count; ++i) w[i] = uint16_t(rng_());
    }
    void bytes(void* p, size_t n, const char*)
    {
        for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(p)[i] = uint8_t(rng_());
    }
    static size_t entries(size_t count) { return count; }

private:
    std::mt19937_64 rng_;
};

// Every field's name and value, in order.
class field_list {
public:
    void operator()(const sched_time& t, const char* name)
    {
        add(name, uint64_t(t.seconds));
        add(name, uint64_t(t.attoseconds));
    }
    template <class T, class... range>
    void operator()(const T& v, const char* name, range...) { add(name, uint64_t(v)); }
    template <class T>
    void masked(const T& v, const char* name, uint64_t) { add(name, uint64_t(v)); }
    void words(const uint16_t* w, size_t count, const char* name)
    {
        for (size_t i = 0; i < count; ++i) add(name, w[i]);
    }
    void bytes(const void* p, size_t n, const char* name)
    {
        for (size_t i = 0; i < n; ++i) add(name, static_cast<const uint8_t*>(p)[i]);
    }
    static size_t entries(size_t count) { return count; }
    std::vector<std::pair<std::string, uint64_t>> fields;

private:
    void add(const char* name, uint64_t v) { fields.emplace_back(name, v); }
};

// Writes a record of random values, reads the bytes into a fresh record, and compares the
// two field by field; the sizer counts what the writer wrote.
template <class record, class walk>
void expect_round_trip(const char* section, walk w, int rounds = 20)
{
    for (int round = 0; round < rounds; ++round) {
        auto written = std::make_unique<record>();
        random_filler fill(uint32_t(round * 7919 + 1));
        w(fill, *written);
        std::vector<uint8_t> bytes;
        state_saver saver(bytes);
        w(saver, static_cast<const record&>(*written));
        state_sizer sizer;
        w(sizer, *written);
        ASSERT_EQ(sizer.size, bytes.size()) << section;

        auto read = std::make_unique<record>();
        state_reader in(bytes.data(), bytes.size());
        state_loader loader(in);
        w(loader, *read);
        ASSERT_EQ(in.failed, 0) << section << " refused its own writer's values, round " << round;
        ASSERT_EQ(in.pos, bytes.size()) << section;

        field_list before, after;
        w(before, *written);
        w(after, *read);
        ASSERT_EQ(before.fields.size(), after.fields.size()) << section;
        for (size_t i = 0; i < before.fields.size(); ++i)
            ASSERT_EQ(before.fields[i], after.fields[i]) << section << " field " << i << ", round " << round;
    }
}

TEST(StateSections, EachSectionsReaderGivesBackWhatItsWriterWroteFieldForField)
{
    expect_round_trip<scheduler>("scheduler", [](auto& f, auto& r) { board_scheduler_fields(f, r); });
    expect_round_trip<exec_unit>("exec unit", [](auto& f, auto& r) { exec_unit_state_fields(f, r); });
    expect_round_trip<sched_timer>("timer", [](auto& f, auto& r) { board_timer_fields(f, r); });
    expect_round_trip<board_temporary_timer>("temporary timer",
                                             [](auto& f, auto& r) { board_temporary_timer_fields(f, r); });
    expect_round_trip<z80_device>("Z80", [](auto& f, auto& r) { z80_state_fields(f, r); });
    expect_round_trip<ics2115>("ICS2115", [](auto& f, auto& r) { ics2115::state_fields(f, r); }, 5);
    expect_round_trip<serial_rtc>("clock chip", [](auto& f, auto& r) { serial_rtc_state_fields(f, r); });
    expect_round_trip<pgm_board>("memory", [](auto& f, auto& r) { board_memory_fields(f, r); }, 2);
    expect_round_trip<pgm_board>("timing", [](auto& f, auto& r) { board_timing_fields(f, r); }, 2);
    expect_round_trip<pgm_video_state>("video", [](auto& f, auto& r) { pgm_video_state_fields(f, r); });
}

// The names of the scalar fields a walk declares without a range. A time has the loader's own
// check; masked fields keep their bits, runs of words or bytes are data.
class unranged_fields {
public:
    template <class T, class... range>
    void operator()(const T&, const char* name, range...)
    {
        if constexpr (sizeof...(range) == 0 && !std::is_same_v<T, sched_time>) names.insert(name);
    }
    template <class T>
    void masked(const T&, const char*, uint64_t) {}
    void words(const uint16_t*, size_t, const char*) {}
    void longs(const uint32_t*, size_t, const char*) {}
    void bytes(const void*, size_t, const char*) {}
    // One entry of each list, whatever its length.
    static size_t entries(size_t) { return 1; }
    std::set<std::string> names;
};

template <class record, class walk>
std::set<std::string> unranged_in(walk w)
{
    auto r = std::make_unique<record>();
    unranged_fields f;
    w(f, *r);
    return f.names;
}

// The fields each walk declares without a range, on purpose: every value of its type is one
// the device can hold (register data, addresses every use masks, counts and levels in modular
// arithmetic), or the section's reader checks it after the walk, against the fields around it.
// A field declared without a range must be named here, or the test below names it.
const struct {
    const char* section;
    std::set<std::string> fields;
} any_value_fields[] = {
    {"scheduler", {}},
    {"exec_unit", {"total_cycles", "cycles_running", "cycles_stolen", "line.stored_vector", "line.cur_vector",
                   "line.queue"}},
    {"timers", {"timer.param", "temporary.id", "temporary.param", "temporary.enabled"}},
    {"m68000", {"instr_pc",    "pc",          "next_addr",    "addr_temp",   "bus_addr",    "data_temp",
                "vector_addr", "a7_index",    "cycles_left",  "unused_counter", "cycle_debt", "branch_cond",
                "reg_index",   "alu_flags",   "sr",           "pending_sr",  "read_latch",  "data_out",
                "data_in",     "irc",         "irc_latch",    "ird",         "quick_data",  "alu_out",
                "alu_ext",     "alu_in",      "reg_list",     "ir",          "cycle_type",  "fault_status",
                "bit_number",  "input_bits",  "nmi_edge",     "int_level",   "int_request", "ack_line10",
                "eclock_mark", "retry",       "state",        "sub_state",   "next_state",  "post_run",
                "stashed_cycles"}},
    {"z80", {"r", "i", "icount"}},
    {"ics2115", {"timer.period", "timer.scale", "timer.preset", "reg_select", "irq_enable", "voice_mode",
                 "voice.wave_flags", "voice.env_flags", "voice.wave_remaining", "voice.wave_addr", "voice.loop_start",
                 "voice.loop_end", "voice.control", "voice.bank", "voice.env_remaining", "voice.env_step",
                 "voice.env_start", "voice.env_end", "voice.env_level", "voice.env_level_reg", "voice.env_rate",
                 "voice.pan", "voice.env_mode"}},
    {"rtc", {"shift", "bcd_second", "bcd_minute", "bcd_hour", "bcd_day", "reserved", "bcd_weekday", "week_byte",
             "bcd_month", "bcd_year"}},
    {"memory", {"latch", "dip"}},
    {"timing", {"sample_rate", "sample_period", "sample_cursor.seconds", "sample_cursor.index", "samples_total",
                "pending_rate", "frame_count"}},
    {"video", {"sprite.zoom_x", "sprite.zoom_y"}},
};

void expect_ranged(const char* section, const std::set<std::string>& unranged, const std::set<std::string>& allowed)
{
    for (const std::string& name : unranged)
        EXPECT_TRUE(allowed.count(name))
            << "the " << section << " field \"" << name << "\" is declared without a range: give it the range its "
            << "writer can produce in its walk, or, where every value is sound or the reader checks it after the walk, "
            << "name it in any_value_fields (" << __FILE__ << ")";
    for (const std::string& name : allowed)
        EXPECT_TRUE(unranged.count(name)) << "the " << section << " field \"" << name
                                          << "\" in any_value_fields is not a field its walk declares without a range";
}

void expect_ranged(const char* section, const std::set<std::string>& unranged)
{
    for (const auto& s : any_value_fields)
        if (std::strcmp(s.section, section) == 0) return expect_ranged(section, unranged, s.fields);
    ADD_FAILURE() << "the " << section << " section has no row in any_value_fields";
}

TEST(StateSections, EveryFieldDeclaredWithoutARangeIsOneNamedAsTakingAnyValue)
{
    expect_ranged("scheduler", unranged_in<scheduler>([](auto& f, auto& r) { board_scheduler_fields(f, r); }));
    expect_ranged("exec_unit", unranged_in<exec_unit>([](auto& f, auto& r) { exec_unit_state_fields(f, r); }));
    std::set<std::string> timers = unranged_in<sched_timer>([](auto& f, auto& r) { board_timer_fields(f, r); });
    timers.merge(unranged_in<board_temporary_timer>([](auto& f, auto& r) { board_temporary_timer_fields(f, r); }));
    expect_ranged("timers", timers);
    expect_ranged("m68000", unranged_in<m68000_device>([](auto& f, auto& r) { m68000_state_fields(f, r); }));
    expect_ranged("z80", unranged_in<z80_device>([](auto& f, auto& r) { z80_state_fields(f, r); }));
    expect_ranged("ics2115", unranged_in<ics2115>([](auto& f, auto& r) { ics2115::state_fields(f, r); }));
    expect_ranged("rtc", unranged_in<serial_rtc>([](auto& f, auto& r) { serial_rtc_state_fields(f, r); }));
    expect_ranged("memory", unranged_in<pgm_board>([](auto& f, auto& r) { board_memory_fields(f, r); }));
    expect_ranged("timing", unranged_in<pgm_board>([](auto& f, auto& r) { board_timing_fields(f, r); }));
    expect_ranged("video", unranged_in<pgm_video_state>([](auto& f, auto& r) { pgm_video_state_fields(f, r); }));
}

// A field added without a range is named, and so is a name the list keeps for a field gone.
struct two_fields {
    uint8_t kept = 0, added = 0;
};
const std::set<std::string>& two_fields_unranged()
{
    static const std::set<std::string> names =
        unranged_in<two_fields>([](auto& f, auto& r) {
            f(r.kept, "kept", 0, 1);
            f(r.added, "added");
        });
    return names;
}

TEST(StateSections, AFieldWithoutARangeIsNamed)
{
    EXPECT_EQ(two_fields_unranged(), std::set<std::string>{"added"});
    EXPECT_NONFATAL_FAILURE(expect_ranged("sample", two_fields_unranged(), {}),
                            "the sample field \"added\" is declared without a range");
    EXPECT_NONFATAL_FAILURE(expect_ranged("sample", two_fields_unranged(), {"added", "gone"}),
                            "the sample field \"gone\" in any_value_fields is not a field");
}

TEST(StateSections, FixedSectionsHaveTheSizesOlderBlobsHold)
{
    const std::string changed =
        std::string("the blob's layout changed: if that is meant, record its digest, remake the fixture with ") +
        state_fixture::remake_command + " and hold these sizes to the new ones";
    EXPECT_EQ(board_state_exec_record_size, 4973u) << changed;
    EXPECT_EQ(board_state_timer_record_size, 41u) << changed;
    EXPECT_EQ(board_state_temporary_entry_size, 41u) << changed;
}

// The digests recorded beside the tag are the one place a layout change shows: the tag is
// made from them, so a field added, moved, resized or renamed fails here until it is recorded.
TEST(StateSections, TheRecordedLayoutDigestIsThatOfTodaysDeclarations)
{
    auto b = make_board(0);
    EXPECT_EQ(b->state_layout_digest(), board_state_layout_digest)
        << std::hex << "the blob's layout changed: record 0x" << b->state_layout_digest()
        << " as board_state_layout_digest in board/pgm_board.h (the header's tag follows from it), then "
        << state_fixture::remake_command;
}

// The header's tag: made from the digests, or the name a layout was given by hand, which the
// board writes while its layout is that one. A blob under any other tag is refused.
TEST(StateSections, TheTagNamesTheLayoutItWasMadeFor)
{
    // The layout named by hand keeps its name; any other is written under the tag made for it.
    EXPECT_EQ(board_state_tag_for(0x7637FD4E, 0x43D0BCAA), 0xA88899AEu);
    EXPECT_EQ(board_state_tag_for(1, 2), board_state_tag_of(1, 2));
    const uint32_t made = board_state_tag_of(board_state_m68k_state_order, board_state_layout_digest);
    EXPECT_TRUE(board_state_tag_accepted(made));
    EXPECT_NE(board_state_tag_of(board_state_m68k_state_order ^ 1, board_state_layout_digest), made);
    EXPECT_NE(board_state_tag_of(board_state_m68k_state_order, board_state_layout_digest ^ 1), made);

    auto b = busy_board();
    const std::vector<uint8_t> blob = blob_of(*b);
    for (const uint32_t tag : {made, board_state_layout_tag, board_state_tag_of(1, 2), board_state_layout_tag ^ 1}) {
        std::vector<uint8_t> tagged = blob;
        put32(tagged, 8, tag);
        EXPECT_EQ(b->load_state(tagged.data(), tagged.size()), board_state_tag_accepted(tag)) << std::hex << tag;
        EXPECT_EQ(blob_of(*b), blob) << std::hex << tag;
    }
}

// The fixture: board_rig's busy board as an earlier build saved it, and the layout it was
// saved under.
struct fixture {
    std::vector<uint8_t> blob;
    std::string record;
};

fixture earlier_fixture()
{
    fixture f;
    std::string error;
    EXPECT_TRUE(state_fixture::read_fixture(PGM_BOARD_FIXTURES, f.blob, f.record, error))
        << error << ": remake it with " << state_fixture::remake_command;
    return f;
}

// A blob an earlier build saved under today's layout loads and runs on as the board it came
// from; one under another layout says which section changed and how to remake the fixture.
TEST(StateSections, ABlobAnEarlierBuildSavedLoadsAndRunsOnAsTheBoardItCameFrom)
{
    const fixture earlier = earlier_fixture();
    auto a = busy_board();
    std::string changed;
    for (const std::string& change :
         state_fixture::layout_changes(earlier.record, state_fixture::layout_record(*a, earlier.blob.size())))
        changed += change + "; ";
    ASSERT_EQ(changed, "") << "the fixture was saved under another layout: if that is meant, remake it with "
                           << state_fixture::remake_command;
    EXPECT_EQ(blob_of(*a), earlier.blob) << "the writer's bytes changed";
    auto b = make_board(0);
    ASSERT_TRUE(b->load_state(earlier.blob.data(), earlier.blob.size()));
    EXPECT_EQ(blob_of(*b), earlier.blob);
    for (int k = 0; k < 5; ++k) {
        a->run_frame();
        b->run_frame();
        ASSERT_EQ(a->video.frame.data, b->video.frame.data) << k;
        ASSERT_EQ(a->audio_out, b->audio_out) << k;
    }
    EXPECT_EQ(blob_of(*a), blob_of(*b));
}

TEST(StateSections, AChangedLayoutIsNamedBySection)
{
    auto b = make_board(0);
    const std::string today = state_fixture::layout_record(*b, 100);
    EXPECT_EQ(state_fixture::recorded_size(today), 100u);
    EXPECT_TRUE(state_fixture::layout_changes(today, today).empty());
    std::string z80_changed = today;
    const size_t z80 = z80_changed.find("section z80 ");
    ASSERT_NE(z80, std::string::npos);
    z80_changed[z80 + 12] = z80_changed[z80 + 12] == '0' ? '1' : '0';
    EXPECT_EQ(state_fixture::layout_changes(z80_changed, today),
              std::vector<std::string>{"the z80 section's layout changed"});
}

}  // namespace
