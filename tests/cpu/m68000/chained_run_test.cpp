// Inside `run` each instruction's handler goes straight on to the next one while the slice
// lasts: one long slice must end where many short ones do, without the stack growing with
// the number of instructions, and a handler called on its own still runs one instruction.
#include <gtest/gtest.h>

#include <algorithm>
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

// The same program driven a handler at a time, each one called on its own as the run loop
// would call it, with the run loop's cycle debt: what the chain must leave at every cut.
void run_step_by_step(m68000_device& cpu)
{
    const int32_t paid = cpu.cycles_left - cpu.cycle_debt;
    cpu.cycles_left = paid < 0 ? 0 : paid;
    cpu.cycle_debt = paid < 0 ? -paid : 0;
    while (cpu.cycles_left > 0) {
        if (cpu.sub_state != 0) {
            m68k_handlers_partial[cpu.state](cpu);
            continue;
        }
        cpu.enter_state();
        m68k_handlers_full[cpu.state](cpu);
    }
    if (cpu.cycles_left != 0) {
        cpu.cycle_debt = -cpu.cycles_left;
        cpu.cycles_left = 0;
    }
}

// Slices of every length up to 40 cycles cut the chain at every kind of access, with pages and
// without, while an interrupt comes and goes between slices: after each one the section and
// memory are those the handlers called one at a time leave.
TEST(ChainedRun, EverySliceEndLeavesWhatTheHandlersOneAtATimeLeave)
{
    for (const bool paged : {true, false}) {
        flat_machine chained, stepped;
        for (flat_machine* m : {&chained, &stepped}) {
            m->cpu.idle_waits = 0;
            m->cpu.cycles_left = 200;   // past the reset, which masks every level
            m->cpu.run();
            m->cpu.sr = 0x2000;
            m->cpu.update_interrupt_request();
            m->words[0x64 >> 1] = 0;        // level 1 autovector: an RTE at 0x700
            m->words[0x66 >> 1] = 0x0700;
            m->words[0x700 >> 1] = 0x4E73;
            m->words[0xFFFFF2 >> 1] = 25;   // the acknowledge answers with the autovector
            if (paged)
                for (size_t n = 0; n < m68000_device::page_count; ++n) {
                    m->cpu.read_pages[n] = &m->words[n * m68000_device::page_words];
                    m->cpu.write_pages[n] = &m->words[n * m68000_device::page_words];
                }
        }
        int32_t length = 1;
        for (int slice = 0; slice < 4000; ++slice) {
            length = length % 40 + 1;
            for (flat_machine* m : {&chained, &stepped}) {
                if (slice % 500 == 100)
                    m->cpu.set_input_line(1, 1);
                if (slice % 500 == 103)
                    m->cpu.set_input_line(1, 0);
                m->cpu.cycles_left = length;
            }
            chained.cpu.run();
            run_step_by_step(stepped.cpu);
            const std::vector<uint8_t> a = chained.state(), b = stepped.state();
            const size_t at = size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
            ASSERT_EQ(at, a.size()) << "byte " << at << " differs: paged " << paged << ", slice " << slice;
        }
        EXPECT_EQ(chained.words, stepped.words);
        EXPECT_NE(chained.cpu.regs[3], 0u);
    }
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
