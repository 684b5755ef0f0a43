// The 68000's and the Z80's maps, byte by byte: mirrors, lanes, replication, unmapped space,
// active-low inputs, the latches through their timers, the E-clock-paced acknowledge.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

TEST(MainMap, ProgramRomAndMainRamMirrors)
{
    auto b = make_board(0);
    EXPECT_EQ(read_word(*b, 0x000000), 0x0070);   // the stack pointer's high word
    EXPECT_EQ(read_word(*b, 0x000400), 0x4E71);
    EXPECT_EQ(read_word(*b, 0x100000), b->rom.maincpu[0x80000]);
    write_word(*b, 0x000400, 0x1111);   // the ROM ignores writes
    EXPECT_EQ(read_word(*b, 0x000400), 0x4E71);

    write_word(*b, 0x800000, 0xA1B2);
    EXPECT_EQ(read_word(*b, 0x820000), 0xA1B2);
    EXPECT_EQ(read_word(*b, 0x8E0000), 0xA1B2);
    write_byte(*b, 0x800001, 0x33);
    EXPECT_EQ(b->main_ram[0], 0xA133);
    const uint16_t last = b->main_ram[0xFFFF];
    write_byte(*b, 0x8FFFFE, 0x44);
    EXPECT_EQ(b->main_ram[0xFFFF], 0x4400 | (last & 0xFF));
    EXPECT_EQ(read_byte(*b, 0x800000), 0xA1);
}

TEST(MainMap, UnmappedReadsAreZeroAndWritesVanish)
{
    auto b = make_board(0);
    for (uint32_t a : {0x400000u, 0x7FFFFEu, 0xA01200u, 0xB10000u, 0xC00010u, 0xC08008u, 0xC20000u, 0xFFFFFEu}) {
        write_word(*b, a, 0xFFFF);
        EXPECT_EQ(read_word(*b, a), 0) << std::hex << a;
    }
    // CPU space other than the acknowledge answers 0.
    pgm_board::current = b.get();
    EXPECT_EQ(pgm_board::main_r(nullptr, 0x1000000 | 0x000010, 0xFFFF), 0);
    EXPECT_EQ(pgm_board::main_r(nullptr, 0x1000000 | 0xFFFFF8, 0xFF00), 0);
}

TEST(MainMap, VideoRamAreasMirrorAndReplicateAsWired)
{
    auto b = make_board(0);
    // Background: a byte write stores the whole replicated word; 4 KB of addresses repeat.
    write_byte(*b, 0x900010, 0x5A);
    EXPECT_EQ(b->video_ram[8], 0x5A5A);
    EXPECT_EQ(read_word(*b, 0x901010), 0x5A5A);
    EXPECT_EQ(read_word(*b, 0x910010), 0x5A5A);
    // Text: words 0x2000-0x2FFF at 0x904000; the addresses of words 0x3000-0x37FF repeat them.
    write_word(*b, 0x904002, 0x1234);
    EXPECT_EQ(b->video_ram[0x2001], 0x1234);
    EXPECT_EQ(read_word(*b, 0x906002), 0x1234);
    write_byte(*b, 0x906005, 0x77);   // through the repeat, still the whole word
    EXPECT_EQ(b->video_ram[0x2002], 0x7777);
    // Row scroll and the rest: byte lanes as written.
    write_word(*b, 0x907000, 0xAABB);
    write_byte(*b, 0x907000, 0x11);
    EXPECT_EQ(b->video_ram[0x3800], 0x11BB);
    write_byte(*b, 0x907FFF, 0x22);
    EXPECT_EQ(b->video_ram[0x3FFF], 0x0022);
    EXPECT_EQ(read_word(*b, 0x90F000), 0x11BB);
}

TEST(MainMap, PaletteWritesReachTheColourTable)
{
    auto b = make_board(0);
    write_word(*b, 0xA00000 + 2 * 5, 0x7C00);   // full red
    EXPECT_EQ(b->palette_ram[5], 0x7C00);
    EXPECT_EQ(b->video.palette[5], 0xFFFF0000u);
    write_byte(*b, 0xA011FF, 0x1F);   // the last entry's low byte: full blue
    EXPECT_EQ(b->palette_ram[2303], 0x001F);
    EXPECT_EQ(b->video.palette[2303], 0xFF0000FFu);
    write_word(*b, 0xB0FFFE, 0x4321);
    EXPECT_EQ(b->video_regs[0x7FFF], 0x4321);
    EXPECT_EQ(read_word(*b, 0xB0FFFE), 0x4321);
}

TEST(MainMap, InputsAndDipsReadActiveLow)
{
    auto b = make_board(0);
    struct input_case {
        uint32_t bits;
        uint16_t p1p2;
        uint16_t system;
    };
    const input_case cases[] = {
        {0, 0xFFFF, 0xFFFF},
        {0x81, 0xFFFC, 0xFFFF},               // P1 Up and P1 Start
        {1u << 17, 0xFFFF, 0xFFFD},           // Coin 2
        {1u << 16 | 1u << 18 | 1u << 19, 0xFFFF, 0xFFCE},
        {0x70, 0xFF1F, 0xFFFF},               // P1 buttons
        {0x8000, 0xFEFF, 0xFFFF},             // P2 Start
        {0x0F00, 0xE1FF, 0xFFFF},             // P2 directions
        {0x7000, 0x1FFF, 0xFFFF},             // P2 buttons
        {0xFFFFF, 0x0000, 0xFFCC},
    };
    for (const input_case& c : cases) {
        b->input_bits = c.bits;
        EXPECT_EQ(read_word(*b, 0xC08000), c.p1p2) << std::hex << c.bits;
        EXPECT_EQ(read_word(*b, 0xC08004), c.system) << std::hex << c.bits;
    }
    EXPECT_EQ(read_word(*b, 0xC08002), 0xFFFF);
    b->dip = 0xFE;
    EXPECT_EQ(read_word(*b, 0xC08006), 0x00FE);
    EXPECT_EQ(read_byte(*b, 0xC08007), 0xFE);
    write_word(*b, 0xC08006, 0);   // switches are read-only
    EXPECT_EQ(b->dip, 0xFE);
}

TEST(MainMap, Z80RamIsBigEndianFromThe68000)
{
    auto b = make_board(0);
    write_word(*b, 0xC10010, 0x1234);
    EXPECT_EQ(b->z80_ram[0x10], 0x12);
    EXPECT_EQ(b->z80_ram[0x11], 0x34);
    write_byte(*b, 0xC10013, 0x56);
    EXPECT_EQ(b->z80_ram[0x12], 0x00);
    EXPECT_EQ(b->z80_ram[0x13], 0x56);
    b->z80_ram[0xFFFE] = 0xAB;
    b->z80_ram[0xFFFF] = 0xCD;
    EXPECT_EQ(read_word(*b, 0xC1FFFE), 0xABCD);
    EXPECT_EQ(read_byte(*b, 0xC1FFFF), 0xCD);
}

TEST(MainMap, LatchesAppearInTheLowByteOnlyOnceTheirTimerFires)
{
    auto b = make_board(0);
    b->latches[0] = 0x11;
    b->latches[1] = 0x22;
    b->latches[2] = 0x33;
    EXPECT_EQ(read_word(*b, 0xC00002), 0x0011);
    EXPECT_EQ(read_byte(*b, 0xC00003), 0x11);
    EXPECT_EQ(read_byte(*b, 0xC00002), 0x00);
    EXPECT_EQ(read_word(*b, 0xC00004), 0x0022);
    EXPECT_EQ(read_word(*b, 0xC0000C), 0x0033);

    write_byte(*b, 0xC00005, 0x99);
    EXPECT_EQ(read_word(*b, 0xC00004), 0x0022);   // still the old byte, even to its writer
    write_byte(*b, 0xC00004, 0x55);               // the upper lane alone does nothing
    scheduler_fire_timers(&b->sched);
    EXPECT_EQ(b->latches[1], 0x99);
    write_word(*b, 0xC0000C, 0xFF44);
    write_word(*b, 0xC00002, 0xFF66);
    scheduler_fire_timers(&b->sched);
    EXPECT_EQ(b->latches[2], 0x44);
    EXPECT_EQ(b->latches[0], 0x66);
}

TEST(MainMap, Latch1WritePulsesTheZ80Nmi)
{
    auto b = make_board(0);
    write_byte(*b, 0xC00003, 0x42);
    input_line& nmi = b->soundcpu_unit.lines[10];
    EXPECT_EQ(nmi.qindex, 2);
    EXPECT_EQ(nmi.queue[0] & 0xFF, line_assert);
    EXPECT_EQ(nmi.queue[1] & 0xFF, line_clear);
    // The latch timer was posted first, so the byte is in place when the NMI arrives.
    ASSERT_NE(b->sched.active, nullptr);
    sched_timer* t = b->sched.active;
    while (t && t->id != board_timer_latch1) t = t->next;
    ASSERT_NE(t, nullptr);
    for (sched_timer* u = b->sched.active; u != t; u = u->next)
        EXPECT_FALSE(u->user == &b->soundcpu_unit && u->param == 10);
}

TEST(MainMap, SoundControlWordReleasesOrHaltsTheZ80)
{
    auto b = make_board(0);
    b->run_frame();
    EXPECT_TRUE(b->soundcpu_unit.suspend & suspend_halt);
    write_byte(*b, 0xC00008, 0x50);   // a byte write of 0x50 carries 0x5050
    b->run_frame();
    EXPECT_FALSE(b->soundcpu_unit.suspend & suspend_halt);
    EXPECT_GT(b->soundcpu_unit.total_cycles, 0u);
    write_word(*b, 0xC00008, 0x0000);
    b->run_frame();
    EXPECT_TRUE(b->soundcpu_unit.suspend & suspend_halt);
}

TEST(MainMap, ClockBitReadsOnlyOnTheLowerLane)
{
    auto b = make_board(0);
    pgm_board::current = b.get();
    const serial_rtc before = b->rtc;
    EXPECT_EQ(pgm_board::main_r(nullptr, 0xC00006, 0xFF00), 0);
    EXPECT_EQ(std::memcmp(&before, &b->rtc, sizeof before), 0);   // not clocked
    serial_rtc expected = before;
    const uint16_t bit = expected.read_bit();
    EXPECT_EQ(pgm_board::main_r(nullptr, 0xC00006, 0xFFFF), bit & 0xFF);
    EXPECT_EQ(std::memcmp(&expected, &b->rtc, sizeof expected), 0);   // clocked once
}

struct ack_case {
    const char* what;
    uint64_t total_cycles;
    int32_t running;
    int32_t left;
    uint64_t mark;
    uint16_t vector;
    int32_t left_after;
    uint64_t mark_after;
    uint8_t retry;
};

TEST(MainMap, InterruptAcknowledgeWaitsForTheEClock)
{
    const ack_case cases[] = {
        // now = total + running - left
        {"wait to the next edge", 100, 50, 47, 0, 0x1C, 47 - 7 - 1, 110, 0},          // now 103, rem 3
        {"edge too near: one more", 100, 50, 43, 0, 0x1C, 43 - 13 - 1, 120, 0},       // now 107, rem 7
        {"on an edge", 100, 50, 40, 0, 0x1C, 40 - 10 - 1, 120, 0},                    // now 110, rem 0
        {"mark already ahead", 100, 50, 40, 115, 0x1C, 40 - 5 - 1, 115, 0},
        {"slice too short", 100, 10, 3, 0, 0, 0, 120, 1},                             // now 107, wait 13
        {"exactly the wait left", 100, 10, 5, 0, 0, 0, 110, 1},                       // now 105, wait 5
    };
    for (const ack_case& c : cases) {
        auto b = make_board(0);
        b->maincpu_unit.total_cycles = c.total_cycles;
        b->maincpu_unit.cycles_running = c.running;
        b->maincpu.cycles_left = c.left;
        b->maincpu.eclock_mark = c.mark;
        b->maincpu.retry = 0;
        pgm_board::current = b.get();
        EXPECT_EQ(pgm_board::main_r(nullptr, 0x1000000 | 0xFFFFF8, 0x00FF), c.vector) << c.what;
        EXPECT_EQ(b->maincpu.cycles_left, c.left_after) << c.what;
        EXPECT_EQ(b->maincpu.retry, c.retry) << c.what;
        EXPECT_EQ(b->maincpu.eclock_mark, c.mark_after) << c.what;
    }
}

TEST(MainMap, RetriedAcknowledgeKeepsItsMark)
{
    auto b = make_board(0);
    pgm_board::current = b.get();
    // 3 cycles left and a wait of 5: retry, no cycles left.
    b->maincpu_unit.total_cycles = 1000;
    b->maincpu_unit.cycles_running = 8;
    b->maincpu.cycles_left = 3;   // now 1005, mark 1010
    b->maincpu.eclock_mark = 0;
    EXPECT_EQ(pgm_board::main_r(nullptr, 0x1000000 | 0xFFFFFC, 0x00FF), 0);
    EXPECT_EQ(b->maincpu.retry, 1);
    EXPECT_EQ(b->maincpu.cycles_left, 0);
    EXPECT_EQ(b->maincpu.eclock_mark, 1010u);
    // Next slice: two cycles later, the wait is to the same mark.
    b->maincpu.retry = 0;
    b->maincpu_unit.total_cycles = 1007;
    b->maincpu_unit.cycles_running = 100;
    b->maincpu.cycles_left = 100;   // now 1007
    EXPECT_EQ(pgm_board::main_r(nullptr, 0x1000000 | 0xFFFFFC, 0x00FF), 0x1E);
    EXPECT_EQ(b->maincpu.cycles_left, 100 - 3 - 1);
}

TEST(SoundMap, RamPortsAndLatches)
{
    auto b = make_board(0);
    pgm_board::current = b.get();
    z80_ram_w_cb(nullptr, 0xFFFF, 0x5A);
    EXPECT_EQ(z80_ram_r_cb(nullptr, 0xFFFF), 0x5A);

    b->latches[0] = 1;
    b->latches[1] = 2;
    b->latches[2] = 3;
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8200), 1);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x82FF), 1);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8400), 2);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8123), 3);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8300), 0);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8004), 0);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x0082), 0);

    pgm_board::z80_io_w(nullptr, 0x8205, 0x91);
    pgm_board::z80_io_w(nullptr, 0x84FF, 0x92);
    pgm_board::z80_io_w(nullptr, 0x8100, 0x93);
    pgm_board::z80_io_w(nullptr, 0x8300, 0x94);   // nothing there
    EXPECT_EQ(b->latches[0], 1);                  // not before the timers fire
    scheduler_fire_timers(&b->sched);
    EXPECT_EQ(b->latches[0], 0x91);
    EXPECT_EQ(b->latches[1], 0x92);
    EXPECT_EQ(b->latches[2], 0x93);
}

TEST(SoundMap, ChipPortsReachTheIcs2115)
{
    auto b = make_board(0);
    pgm_board::current = b.get();
    // Select the voice register and write voice 5 to it; the selection reads back on port 1.
    pgm_board::z80_io_w(nullptr, 0x8001, 0x4F);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8001), b->ics.read_port(1));
    pgm_board::z80_io_w(nullptr, 0x8002, 0x05);
    pgm_board::z80_io_w(nullptr, 0x8001, 0x01);   // frequency of voice 5
    pgm_board::z80_io_w(nullptr, 0x8003, 0x12);
    pgm_board::z80_io_w(nullptr, 0x8002, 0x34);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8003), b->ics.read_port(3));
    EXPECT_EQ(b->ics.read_port(3), 0x12);
    EXPECT_EQ(pgm_board::z80_io_r(nullptr, 0x8000), b->ics.read_port(0));
}

TEST(SoundMap, SyncCallbacksByIdAndRateReports)
{
    auto b = make_board(0);
    void* user = nullptr;
    EXPECT_EQ(sync_callback_by_id(20, &user), soundlatch1_w_cb);
    EXPECT_EQ(user, b.get());
    EXPECT_EQ(sync_callback_by_id(21, &user), soundlatch2_w_cb);
    EXPECT_EQ(sync_callback_by_id(22, &user), soundlatch3_w_cb);
    EXPECT_EQ(sync_callback_by_id(1, &user), nullptr);
    EXPECT_EQ(sync_callback_by_id(23, &user), nullptr);
    // A chip reset reports 33075 Hz, which is the rate already in use.
    b->ics.reset();
    EXPECT_EQ(b->pending_rate, 0u);
}

}  // namespace
