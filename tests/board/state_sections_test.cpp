// Each section's declaration against itself and against the bytes older builds wrote: the
// reader gives back, field for field, what the writer wrote from random values in each
// field's range; a blob an earlier build saved loads and runs on as the board it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board/board_state.h"
#include "support/compression.h"
#include "tests/board/board_rig.h"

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
    expect_round_trip<board_timing>("timing", [](auto& f, auto& r) { board_timing_fields(f, r); });
    expect_round_trip<pgm_video_state>("video", [](auto& f, auto& r) { pgm_video_state_fields(f, r); });
}

TEST(StateSections, FixedSectionsHaveTheSizesOlderBlobsHold)
{
    EXPECT_EQ(board_state_exec_record_size, 4973u);
    EXPECT_EQ(board_state_timer_record_size, 41u);
    EXPECT_EQ(board_state_temporary_entry_size, 41u);
}

// The layout tag names one layout: the digest of the declarations it was made for is
// recorded beside it, so a field added, moved, resized or renamed shows here.
TEST(StateSections, TheLayoutTagWasMadeForTodaysDeclarations)
{
    auto b = make_board(0);
    EXPECT_EQ(b->state_layout_digest(), board_state_layout_digest)
        << std::hex << "the blob's layout changed (0x" << b->state_layout_digest()
        << "): give board_state_layout_tag a new value and record the new digest beside it";
}

// board_rig's busy board as the build of commit ab8a59c saved it: its writer's bytes, packed
// with support::compress at level 9 (tests/board/busy_board_state.z).
std::vector<uint8_t> earlier_blob()
{
    std::ifstream file(std::string(PGM_BOARD_FIXTURES) + "/busy_board_state.z", std::ios::binary);
    const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(file), {}};
    std::vector<uint8_t> blob;
    EXPECT_TRUE(support::decompress(packed.data(), packed.size(), 314'195, blob));
    return blob;
}

TEST(StateSections, ABlobAnEarlierBuildSavedLoadsAndRunsOnAsTheBoardItCameFrom)
{
    const std::vector<uint8_t> earlier = earlier_blob();
    ASSERT_EQ(earlier.size(), 314'195u);
    auto a = busy_board();
    EXPECT_EQ(blob_of(*a), earlier) << "the writer's bytes changed";
    auto b = make_board(0);
    ASSERT_TRUE(b->load_state(earlier.data(), earlier.size()));
    EXPECT_EQ(blob_of(*b), earlier);
    for (int k = 0; k < 5; ++k) {
        a->run_frame();
        b->run_frame();
        ASSERT_EQ(a->video.frame.data, b->video.frame.data) << k;
        ASSERT_EQ(a->audio_out, b->audio_out) << k;
    }
    EXPECT_EQ(blob_of(*a), blob_of(*b));
}

}  // namespace
