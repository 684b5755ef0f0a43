// The board state blob: its layout, identical continuation after a load, and all-or-nothing
// loading of truncated and crafted blobs.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board_state.h"
#include "core/state_io.h"
#include "cpu/m68000/generated/m68k_states.h"
#include "tests/board/board_rig.h"
#include "tests/board/state_fixture.h"

using namespace board_rig;

namespace {

TEST(BoardState, LayoutOfAFreshBoard)
{
    auto b = make_board(0);
    const std::vector<uint8_t> blob = blob_of(*b);
    // The header is 20 bytes: four characters, then 32-bit words at 4, 8, 12 and 16, the last
    // being the image's fingerprint.
    EXPECT_EQ(std::memcmp(blob.data(), "DMGP", 4), 0);
    EXPECT_EQ(get32(blob, 4), 1u);
    // The tag's value stands once, beside the state-order digest it is tied to.
    EXPECT_EQ(get32(blob, 8), board_state_layout_tag);
    EXPECT_EQ(get32(blob, 12), 0u);
    EXPECT_EQ(get32(blob, 16), b->rom.fingerprint);
    const blob_layout l = layout_of(blob);
    EXPECT_EQ(get32(blob, l.timers + field_at("timers", "timer_count")), 8u);
    // Memory starts with main RAM, low bytes first.
    EXPECT_EQ(blob[l.memory], nvram_marker & 0xFF);
    EXPECT_EQ(blob[l.memory + 1], nvram_marker >> 8);
    EXPECT_EQ(get32(blob, l.timing + field_at("timing", "sample_rate")), 33075u);
    EXPECT_EQ(get32(blob, l.video + field_at("video", "sprite_count")), b->video.sprite_count);
    // The last section ends exactly at the blob's end, so nothing trails it.
    EXPECT_EQ(l.end, blob.size());
}

// Board a keeps running from the point where it was saved while b starts from the blob. State that
// is missing from the blob, or restored wrongly, should make the two drift apart in sound, picture
// or RAM.
TEST(BoardState, LoadIntoAFreshBoardContinuesIdentically)
{
    auto a = busy_board();
    const std::vector<uint8_t> blob = blob_of(*a);
    auto b = make_board(0);
    ASSERT_TRUE(b->load_state(blob.data(), blob.size()));
    EXPECT_EQ(blob_of(*b), blob);   // save, load, save: the same bytes
    // The picture shown after the load is the loaded state's, drawn without changing it.
    a->video.redraw_frame();
    EXPECT_EQ(a->video.frame.data, b->video.frame.data);
    EXPECT_EQ(blob_of(*a), blob);
    // Compared after every frame, so a failure names the first one that differs instead of only
    // the end state.
    for (int k = 0; k < 5; ++k) {
        a->run_frame();
        b->run_frame();
        ASSERT_EQ(a->audio_out, b->audio_out) << k;
        ASSERT_EQ(a->video.frame.data, b->video.frame.data) << k;
        ASSERT_EQ(std::memcmp(a->main_ram, b->main_ram, sizeof a->main_ram), 0) << k;
        ASSERT_EQ(std::memcmp(a->z80_ram, b->z80_ram, sizeof a->z80_ram), 0) << k;
    }
    EXPECT_EQ(blob_of(*a), blob_of(*b));
    // Two silent boards would also compare equal; at least one non-zero sample shows that the
    // voice survived the load.
    size_t heard = 0;
    for (float s : a->audio_out) heard += s != 0.0f;
    EXPECT_GT(heard, 0u);
}

// The byte written to 0xC00005 does not reach latches[1] at once but waits as a temporary timer
// carrying the value. The test finds that timer in the blob, then checks that a loaded board
// delivers it.
TEST(BoardState, PendingLatchWriteIsDeliveredAfterTheLoad)
{
    auto a = make_board(0);
    a->run_frame();
    write_byte(*a, 0xC00005, 0x77);
    const std::vector<uint8_t> blob = blob_of(*a);
    bool found = false;
    for (const auto& e : active_entries(blob)) {
        // The size is tested first because a permanent entry has just 4 bytes, and reading the id
        // field would run past its end.
        if (e.size() == board_state_temporary_entry_size && get32(e, entry_field("temporary.id")) == board_timer_latch2) {
            found = true;
            EXPECT_EQ(static_cast<int32_t>(get32(e, entry_field("temporary.unit"))), -1);
            EXPECT_EQ(get32(e, entry_field("temporary.param")), 0x77u);
        }
    }
    EXPECT_TRUE(found);
    auto b = make_board(0);
    ASSERT_TRUE(b->load_state(blob.data(), blob.size()));
    // Loading restores the timer without firing it, so the latch is still empty here.
    EXPECT_EQ(b->latches[1], 0);
    // The scheduler is called directly, without a rig helper that would set the current board.
    pgm_board::current = b.get();
    scheduler_fire_timers(&b->sched);
    EXPECT_EQ(b->latches[1], 0x77);
}

TEST(BoardState, RepeatedLoadsLeakNoTimers)
{
    auto a = busy_board();
    const std::vector<uint8_t> blob = blob_of(*a);
    ASSERT_TRUE(a->load_state(blob.data(), blob.size()));
    // Counted after one load, so records that the first load itself adds are not taken for a leak;
    // from then on each load has to reuse what is there.
    const size_t records = a->sched.records.size();
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(a->load_state(blob.data(), blob.size()));
    EXPECT_EQ(a->sched.records.size(), records);
}

// A version 1 board differs in version and fingerprint alike, so the last check alters the
// fingerprint alone to show that it is enough for a refusal.
TEST(BoardState, OtherVersionOrSetIsRefusedByTheProbe)
{
    auto a = make_board(0);
    const std::vector<uint8_t> blob = blob_of(*a);
    auto b = make_board(1);
    EXPECT_FALSE(state_probe(b.get(), blob.data(), blob.size()));
    EXPECT_FALSE(b->load_state(blob.data(), blob.size()));
    EXPECT_TRUE(state_probe(a.get(), blob.data(), blob.size()));
    // The fingerprint fills bytes 16 to 19, so 19 bytes cut off the end of the header.
    EXPECT_FALSE(state_probe(a.get(), blob.data(), 19));
    std::vector<uint8_t> other = blob;
    put32(other, 16, a->rom.fingerprint ^ 1);
    EXPECT_FALSE(state_probe(a.get(), other.data(), other.size()));
}

// A saved 68000 section holds a state number; a blob written under one order of the states
// would resume another state under a new order, so the layout tag, made from the recorded
// order, must change with it.
TEST(StateOrder, TheBoardBlobsLayoutTagWasMadeForTodaysStateOrder)
{
    EXPECT_EQ(board_state_m68k_state_order, m68k_state_order_digest)
        << std::hex << "the 68000's states were reordered, added or renamed: record 0x" << m68k_state_order_digest
        << " as board_state_m68k_state_order in board/pgm_board.h (the header's tag follows from it), then "
        << state_fixture::remake_command;
}

// A failed load must leave everything as it was: the next save gives the same bytes.
void expect_refused(pgm_board& b, const std::vector<uint8_t>& bad, const std::vector<uint8_t>& before,
                    const std::string& what)
{
    // The picture is compared on its own, since a refused load that had redrawn the screen could
    // still leave the saved bytes equal.
    const auto picture = b.video.frame.data;
    EXPECT_FALSE(b.load_state(bad.data(), bad.size())) << what;
    EXPECT_EQ(blob_of(b), before) << what;
    EXPECT_EQ(b.video.frame.data, picture) << what;
}

TEST(BoardState, TruncatedOrLongerBlobsChangeNothing)
{
    auto b = busy_board();
    const std::vector<uint8_t> blob = blob_of(*b);
    const blob_layout l = layout_of(blob);
    // Every section boundary and its neighbours, and a stride through the rest.
    std::vector<size_t> lengths = {0, 19, 20};
    // Each edge gives cuts at the boundary and one and two bytes before it. The size check drops
    // the uncut blob, which would load: for blob.size() only the cuts one and two bytes short
    // remain.
    for (size_t edge : {l.exec[0], l.exec[1], l.timers, l.timers + 4, l.active, l.active + 4, l.m68000, l.z80, l.ics,
                        l.rtc, l.memory, l.timing, l.video, blob.size()})
        for (size_t d : {size_t{0}, size_t{1}, size_t{2}})
            if (edge >= d && edge - d < blob.size()) lengths.push_back(edge - d);
#ifdef BOARD_LONG_TESTS
    for (size_t n = 0; n < blob.size(); ++n) lengths.push_back(n);
#else
    // The stride is 4096 + 3, so successive cuts (21, 4120, 8219 and so on) fall at shifting
    // places within the data instead of at one alignment.
    for (size_t n = 21; n < blob.size(); n += 4099) lengths.push_back(n);
#endif
    for (size_t n : lengths) {
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + static_cast<ptrdiff_t>(n));
        expect_refused(*b, cut, blob, "length " + std::to_string(n));
    }
    std::vector<uint8_t> longer = blob;
    longer.push_back(0);
    expect_refused(*b, longer, blob, "one byte more");
    // After all the refusals the same board must still accept the good blob.
    ASSERT_TRUE(b->load_state(blob.data(), blob.size()));
    b->run_frame();   // and it still runs
}

// One way to spoil a good blob. The lambdas capture nothing, so they convert to plain function
// pointers, and `what` names the case in failure messages.
struct craft {
    const char* what;
    void (*apply)(std::vector<uint8_t>& blob, const blob_layout& l);
};

// Far beyond what a board run for a few frames has reached, so a timer appended with this expiry
// keeps the list in order and the entry's own fault is what gets tested.
constexpr sched_time late{500, 0};

// Each case starts from a blob that loads. Times are stored as 32-bit seconds followed by 64-bit
// attoseconds, hence the + 4 to reach the second part; 10^18 attoseconds make a whole second, the
// first value that is not normalised. Several cases use the first value out of range: 33 queued
// events, 4097 active entries, 257 sprites, or cursor index 33075 at a rate of 33075, where the
// last sample is 33074.
const craft crafts[] = {
    {"queued events above 32", [](auto& b, auto& l) { put32(b, line_field(l, 0, 4, "line.qindex"), 33); }},
    {"negative queued events", [](auto& b, auto& l) { put32(b, line_field(l, 1, 34, "line.qindex"), 0xFFFFFFFF); }},
    {"base time attoseconds past a second", [](auto& b, auto& l) { put64(b, l.scheduler + field_at("scheduler", "base_time") + 4, 1'000'000'000'000'000'000ull); }},
    {"negative base time", [](auto& b, auto& l) { put32(b, l.scheduler + field_at("scheduler", "base_time"), 0xFFFFFFFF); }},
    {"zero quantum", [](auto& b, auto& l) { put64(b, l.scheduler + field_at("scheduler", "quantum"), 0); }},
    {"unit time not normalised", [](auto& b, auto& l) { put64(b, l.exec[0] + field_at("exec_unit", "local_time") + 4, ~0ull); }},
    {"seven permanent timers", [](auto& b, auto& l) { put32(b, l.timers + field_at("timers", "timer_count"), 7); }},
    {"timer expiry not normalised", [](auto& b, auto& l) { put64(b, timer_field(l, 2, "timer.expire") + 4, 2'000'000'000'000'000'000ull); }},
    {"audio timer period of an attosecond",
     [](auto& b, auto& l) {
         // Seconds and attoseconds are both written, so the period is exactly one attosecond
         // whatever it was before.
         put32(b, timer_field(l, 0, "timer.period"), 0);
         put64(b, timer_field(l, 0, "timer.period") + 4, 1);
     }},
    {"frame end made periodic",
     [](auto& b, auto& l) {
         put32(b, timer_field(l, 3, "timer.period"), 0);
         put64(b, timer_field(l, 3, "timer.period") + 4, 1000);
     }},
    {"line state beyond hold", [](auto& b, auto& l) { b[line_field(l, 0, 6, "line.cur_state")] = 3; }},
    {"active list above 4096", [](auto& b, auto& l) { put32(b, l.active, 4097); }},
    {"permanent index out of range",
     [](auto& b, auto&) {
         // There are 8 permanent timers, indices 0 to 7, so 8 is the first that does not exist.
         auto e = active_entries(b);
         e.push_back(permanent(8));
         set_active(b, e);
     }},
    {"permanent timer twice",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         e.push_back(e.front());
         set_active(b, e);
     }},
    {"frame end missing",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         // Index 3 is the frame end timer. The size test keeps temporary entries out, and
         // set_active writes the smaller count, so the list itself stays well formed.
         std::erase_if(e, [](const auto& x) { return x.size() == 4 && get32(x, 0) == 3; });
         set_active(b, e);
     }},
    {"active list out of order",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         std::reverse(e.begin(), e.end());
         set_active(b, e);
     }},
    {"temporary with an unknown id",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         e.push_back(temporary(2, -1, 0, late));
         set_active(b, e);
     }},
    {"line event of no unit",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         e.push_back(temporary(1, 2, 4, late));
         set_active(b, e);
     }},
    {"line event of line 35",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         // Lines run from 0 to 34; here the unit is real and the line is one too far.
         e.push_back(temporary(1, 0, 35, late));
         set_active(b, e);
     }},
    {"latch write given a unit",
     [](auto& b, auto&) {
         auto e = active_entries(b);
         // A latch write belongs to no exec unit and carries -1, as the pending latch test checks;
         // this one names unit 0.
         e.push_back(temporary(21, 0, 1, late));
         set_active(b, e);
     }},
    {"68000 state out of range", [](auto& b, auto& l) { put_le(b, l.m68000 + field_at("m68000", "state"), field_of("m68000", "state").width, ~0ull); }},
    {"sample rate 0", [](auto& b, auto& l) { put32(b, l.timing + field_at("timing", "sample_rate"), 0); }},
    {"sample period 0", [](auto& b, auto& l) { put64(b, l.timing + field_at("timing", "sample_period"), 0); }},
    {"sample period not the rate's", [](auto& b, auto& l) { put64(b, l.timing + field_at("timing", "sample_period"), 12345); }},
    {"cursor past the rate", [](auto& b, auto& l) { put32(b, l.timing + field_at("timing", "sample_cursor.index"), 33075); }},
    {"sound cursor an hour behind", [](auto& b, auto& l) { put32(b, l.scheduler + field_at("scheduler", "base_time"), 3600); }},
    {"frame start not normalised", [](auto& b, auto& l) { put64(b, l.timing + field_at("timing", "frame_start") + 4, ~0ull); }},
    {"more than 256 sprites", [](auto& b, auto& l) { put32(b, l.video + field_at("video", "sprite_count"), 257); }},
};

TEST(BoardState, CraftedValuesChangeNothing)
{
    auto b = busy_board();
    const std::vector<uint8_t> blob = blob_of(*b);
    const blob_layout l = layout_of(blob);
    for (const craft& c : crafts) {
        std::vector<uint8_t> bad = blob;
        c.apply(bad, l);
        // A craft that happened to write the value already there would leave a good blob, which
        // loads; this tells that apart from a missing check in the loader.
        ASSERT_NE(bad, blob) << c.what;
        expect_refused(*b, bad, blob, c.what);
    }
    // The first pass has already sent every craft through the loader, so a second pass over the
    // same blobs must not add any records.
    const size_t records = b->sched.records.size();
    for (const craft& c : crafts) {
        std::vector<uint8_t> bad = blob;
        c.apply(bad, l);
        b->load_state(bad.data(), bad.size());
    }
    EXPECT_EQ(b->sched.records.size(), records);   // refused loads leave no timers behind
}

TEST(BoardState, Z80CellsAreMaskedTo16Bits)
{
    auto b = busy_board();
    std::vector<uint8_t> blob = blob_of(*b);
    const blob_layout l = layout_of(blob);
    const size_t at = l.z80 + field_at("z80", "pc");
    const uint32_t pc = get32(blob, at);
    // The saved pc fits in 16 bits, so the OR sets the upper half alone: 0x0123 becomes
    // 0xABCD0123, and the load must bring back 0x0123. Unlike the crafted values above, this is
    // accepted and trimmed, not refused.
    put32(blob, at, 0xABCD0000u | pc);
    ASSERT_TRUE(b->load_state(blob.data(), blob.size()));
    EXPECT_EQ(b->soundcpu.pc.d, pc);
}

// Pins the limit from both sides. The fillers are valid temporary timers that differ in nothing,
// so the count alone decides between loading and refusal.
TEST(BoardState, ActiveListOf4096IsReadAnd4097IsNot)
{
    auto b = make_board(0);
    b->run_frame();
    const std::vector<uint8_t> blob = blob_of(*b);
    auto entries = active_entries(blob);
    while (entries.size() < 4096) entries.push_back(temporary(22, -1, 0x5A, late));
    std::vector<uint8_t> full = blob;
    set_active(full, entries);
    ASSERT_TRUE(b->load_state(full.data(), full.size()));
    entries.push_back(temporary(22, -1, 0x5A, late));
    std::vector<uint8_t> over = full;
    set_active(over, entries);
    // Saved again because the board now holds the 4096-entry state; the refused load has to leave
    // that one in place, not the blob taken at the start.
    const std::vector<uint8_t> before = blob_of(*b);
    expect_refused(*b, over, before, "4097 entries");
}

}  // namespace
