// Each section's declaration against itself and against the bytes older builds wrote: the
// reader gives back, field for field, what the writer wrote from random values in each
// field's range; a blob an earlier build saved loads and runs on as the board it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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
