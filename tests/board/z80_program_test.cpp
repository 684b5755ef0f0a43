// The Z80 test program on the board: released by the 68000's control word, it answers through
// latch 3, copies latch 2 into its RAM and plays a voice of the sound chip.
#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

constexpr uint16_t last_command = 0x1000;
constexpr uint16_t command_count = 0x1001;
constexpr uint16_t latch2_copy = 0x1003;
constexpr uint16_t loop_count = 0x1004;

uint16_t z80_word(const pgm_board& b, uint16_t at)
{
    return static_cast<uint16_t>(b.z80_ram[at] | b.z80_ram[at + 1] << 8);
}

constexpr sched_time one_second{1, 0};

TEST(Z80Program, RunsOnlyOnceReleasedAndSaysItIsReady)
{
    auto b = make_board(0);
    start_z80_program(*b);
    const std::vector<uint8_t>& p = z80_program();
    ASSERT_GT(p.size(), 0x66u);
    EXPECT_EQ(std::vector<uint8_t>(b->z80_ram, b->z80_ram + p.size()), p);
    b->run_frame();
    EXPECT_EQ(b->latches[2], 0xA5);
    const uint16_t loops = z80_word(*b, loop_count);
    EXPECT_GT(loops, 100);
    // Halted by any other control word: it stops counting.
    write_word(*b, 0xC00008, 0x0000);
    b->run_frame();
    const uint16_t halted = z80_word(*b, loop_count);
    b->run_frame();
    EXPECT_EQ(z80_word(*b, loop_count), halted);
    // Released again, it restarts from its reset.
    b->latches[2] = 0;
    write_word(*b, 0xC00008, 0x5050);
    b->run_frame();
    EXPECT_EQ(b->latches[2], 0xA5);
}

TEST(Z80Program, LatchRoundTripThroughTheNmi)
{
    auto b = make_board(0);
    start_z80_program(*b);
    b->run_frame();
    for (uint8_t command : {uint8_t{0x10}, uint8_t{0x7F}, uint8_t{0xFE}}) {
        const sched_time sent = b->sched.base_time;
        const uint8_t previous = b->latches[0];
        write_byte(*b, 0xC00003, command);
        EXPECT_EQ(read_byte(*b, 0xC00003), previous);   // in flight until its timer fires
        const uint8_t reply = static_cast<uint8_t>(command + 1);
        ASSERT_TRUE(run_until(*b, sched_time_add(sent, one_second), [&] { return b->latches[2] == reply; }));
        // The reply became visible only once both CPUs had reached the time it was written.
        EXPECT_GE(b->maincpu_unit.local_time, b->sched.base_time);
        EXPECT_GE(b->soundcpu_unit.local_time, b->sched.base_time);
        const double delay = seconds_of(sched_time_sub(b->sched.base_time, sent));
        // The handler runs about 150 T-states before its reply, plus the instruction the NMI waits for.
        EXPECT_GT(delay, 150.0 / board_sound_clock) << int(command);
        EXPECT_LT(delay, 200.0 / board_sound_clock) << int(command);
        EXPECT_EQ(b->z80_ram[last_command], command);
    }
    EXPECT_EQ(b->z80_ram[command_count], 3);
}

TEST(Z80Program, Latch2WriteArrivesAtTheWritersTime)
{
    auto b = make_board(0);
    start_z80_program(*b);
    b->run_frame();
    write_byte(*b, 0xC00005, 0x3C);
    EXPECT_EQ(read_word(*b, 0xC00004), 0x0000);   // not before its timer fires
    EXPECT_EQ(b->z80_ram[latch2_copy], 0x00);
    const sched_time sent = b->sched.base_time;
    ASSERT_TRUE(run_until(*b, sched_time_add(sent, one_second), [&] { return b->z80_ram[latch2_copy] == 0x3C; }));
    EXPECT_EQ(read_word(*b, 0xC00004), 0x003C);
    // Seen by the copy loop before the next scanline timer ends the slice.
    EXPECT_LE(seconds_of(sched_time_sub(b->sched.base_time, sent)), 64e-6 + 1e-12);
}

// Sign changes of the tone over the handed-out samples give its pitch.
double pitch_of(const std::vector<int16_t>& mono, double rate)
{
    size_t first = 0;
    while (first < mono.size() && mono[first] == 0) ++first;
    size_t last = first, changes = 0;
    for (size_t i = first + 1; i < mono.size(); ++i) {
        if (mono[i] == 0) continue;
        if ((mono[i] > 0) != (mono[last] > 0)) ++changes;
        last = i;
    }
    return changes / 2.0 / ((mono.size() - first) / rate);
}

TEST(Z80Program, StartsAVoiceWhosePitchReachesTheAdapter)
{
    namespace pa = pgm_adapter;
    const fe_game_adapter& a = pgm_adapter_records()[0];
    char msg[256] = "";
    ASSERT_TRUE(a.load_rom(set_folder(0).c_str(), msg, sizeof msg)) << msg;
    start_z80_program(*pa::board);
    std::vector<int16_t> out(2 * 4096);
    uint32_t frames = 0;
    a.run_frame(out.data(), &frames, nullptr, 0);
    write_byte(*pa::board, 0xC00003, 0x01);
    std::vector<int16_t> mono;
    std::vector<size_t> blocks;
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(a.run_frame(out.data(), &frames, nullptr, 0), 0);
        blocks.push_back(pa::board->audio_out.size());
        for (uint32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]);
            mono.push_back(out[2 * i]);
        }
    }
    EXPECT_EQ(pa::board->latches[2], 0x02);
    for (size_t n : blocks) EXPECT_TRUE(n == 0 || n == 661 || n == 662) << n;
    ASSERT_GT(mono.size(), 33075u);
    // 64 bytes a cycle at one byte a sample.
    EXPECT_NEAR(pitch_of(mono, 33075.0), 33075.0 / 64.0, 1.0);
    a.unload();
}

}  // namespace
