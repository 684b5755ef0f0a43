// Inside `run` each instruction's handler goes straight on to the next one while the slice
// lasts: one long slice must end where many short ones do, without the stack growing with
// the number of instructions, and a handler called on its own still runs one instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/state_io.h"
#include "cpu/m68000/m68000.h"
#include "m68k_harness.h"

namespace {

struct flat_machine {
    std::vector<uint16_t> words = std::vector<uint16_t>(0x800000, 0);
    m68000_device cpu;

    static uint16_t read(void* user, uint32_t address, uint16_t)
    {
        return static_cast<flat_machine*>(user)->words[(address & 0xFFFFFF) >> 1];
    }
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
    {
        uint16_t& w = static_cast<flat_machine*>(user)->words[(address & 0xFFFFFF) >> 1];
        w = uint16_t((w & ~mem_mask) | (data & mem_mask));
    }

    flat_machine()
    {
        words[0] = 0x00FF;   // supervisor stack at 0xFF0000
        words[1] = 0x0000;
        words[3] = 0x0400;   // program at 0x400
        // A loop over moves, arithmetic, a multiply and a divide, a subroutine call and a
        // DBRA, and a block of NOPs: the instruction ends of several families.
        const uint16_t program[] = {
            0x7E0F,                   // loop: MOVEQ #15,D7
            0x2200,                   // inner: MOVE.L D0,D1
            0x22D8,                   // MOVE.L (A0)+,(A1)+
            0xD681,                   // ADD.L D1,D3
            0xCAC6,                   // MULU D6,D5
            0x8AC6,                   // DIVU D6,D5
            0x4EB8, 0x0600,           // JSR $600.W
            0x51CF, 0xFFF0,           // DBRA D7,inner
            0x41F9, 0x0001, 0x0000,   // LEA $10000.L,A0
            0x43F9, 0x0002, 0x0000,   // LEA $20000.L,A1
        };
        uint32_t at = 0x400 >> 1;
        for (uint16_t w : program)
            words[at++] = w;
        for (int i = 0; i < 256; ++i)
            words[at++] = 0x4E71;   // NOP
        words[at++] = 0x6000;       // BRA.W loop
        words[at] = uint16_t(0x400 - at * 2);
        words[0x600 >> 1] = 0x5283;   // ADDQ.L #1,D3
        words[0x602 >> 1] = 0x4E75;   // RTS
        for (uint32_t i = 0; i < 0x40; ++i)
            words[(0x10000 >> 1) + i] = uint16_t(i * 0x1234 + 7);
        cpu.bus.read = read;
        cpu.bus.write = write;
        cpu.bus.user = this;
        cpu.start();
        cpu.reset();
        cpu.regs[5] = 100;
        cpu.regs[6] = 7;
        cpu.regs[8] = 0x10000;
        cpu.regs[9] = 0x20000;
    }

    std::vector<uint8_t> state() const
    {
        std::vector<uint8_t> out;
        m68000_save_state(cpu, out);
        return out;
    }
};

TEST(ChainedRun, OneLongSliceEndsWhereManyShortOnesDo)
{
    // Forty million cycles are millions of instructions in one call of `run`: a chain that
    // kept a stack frame per instruction would overflow the stack long before the end.
    constexpr int32_t total = 40'000'000;
    flat_machine whole, sliced;
    whole.cpu.cycles_left = total;
    whole.cpu.run();
    for (int32_t done = 0; done < total; done += 100) {
        sliced.cpu.cycles_left = 100;
        sliced.cpu.run();
    }
    EXPECT_EQ(whole.cpu.cycles_left, 0);
    EXPECT_EQ(whole.state(), sliced.state());
    EXPECT_EQ(whole.words, sliced.words);
    EXPECT_NE(whole.cpu.regs[3], 0u);   // the loop did run
}

TEST(ChainedRun, AHandlerCalledOnItsOwnRunsOneInstruction)
{
    m68k_test::core_on_bus c;
    m68k_test::fixture f;
    f.opcode = 0x7E0F;                              // MOVEQ #15,D7
    f.words = {{0x1002, 0x2200}, {0x1004, 0x4E71}};   // MOVE.L D0,D1; NOP
    f.regs[0] = 0x12345678;
    m68k_test::apply(f, *c.cpu, c.bus);
    c.cpu->cycles_left = 1000;
    c.cpu->enter_state();
    m68k_handlers_full[c.cpu->state](*c.cpu);
    EXPECT_EQ(c.cpu->cycles_left, 996);   // one prefetch
    EXPECT_EQ(c.cpu->regs[7], 15u);
    EXPECT_EQ(c.cpu->regs[1], 0u);        // the MOVE.L after it has not run
    EXPECT_EQ(c.bus.log.size(), 1u);
}

}  // namespace
