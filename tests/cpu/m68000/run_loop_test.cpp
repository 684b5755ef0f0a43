// The run loop and the handler contract, shown with NOP (one access, the final prefetch).
#include <gtest/gtest.h>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

struct nop_at_1000 : ::testing::Test, core_on_bus {
    void SetUp() override
    {
        fixture f;
        f.opcode_address = 0x1000;
        f.words = {{0x1002, 0x4E71}, {0x1004, 0x4E71}, {0x1006, 0x4E71}};
        apply(f, *cpu, bus);
    }
};

TEST_F(nop_at_1000, SliceOfFourStopsAtTheFinalPrefetchAndResumesForFree)
{
    run_slice(*cpu, bus, 4);
    EXPECT_EQ(cpu->state, m68k_state::op_nop);
    EXPECT_EQ(cpu->sub_state, 2);
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(cpu->pc, 0x1004u);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_EQ(bus.log[0].address, 0x1004u);
    EXPECT_EQ(bus.log[0].cycle_type, bc_program_read);
    EXPECT_EQ(bus.log[0].mem_mask, 0xFFFF);
    // The next slice finishes NOP without charging and then runs the next NOP's access.
    run_slice(*cpu, bus, 1);
    EXPECT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[1].address, 0x1006u);
    EXPECT_EQ(bus.log[1].stamp, 4);
    EXPECT_EQ(cpu->cycle_debt, 3);
    EXPECT_EQ(cpu->sub_state, 2);
}

TEST_F(nop_at_1000, DebtLargerThanTheSliceRunsNothing)
{
    cpu->cycle_debt = 10;
    cpu->cycles_left = 4;
    cpu->run();
    EXPECT_EQ(cpu->cycles_left, 0);
    EXPECT_EQ(cpu->cycle_debt, 6);
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(nop_at_1000, RefusedAccessIsNotChargedAndIsIssuedAgain)
{
    bus.refuse_each_once = true;
    cpu->cycles_left = 20;
    cpu->run();
    EXPECT_EQ(cpu->sub_state, 1);
    EXPECT_EQ(cpu->retry, 0);
    EXPECT_EQ(cpu->cycle_debt, 0);
    run_slice(*cpu, bus, 4);
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_TRUE(bus.log[0].refused);
    EXPECT_FALSE(bus.log[1].refused);
    EXPECT_EQ(bus.log[1].address, bus.log[0].address);
    EXPECT_EQ(cpu->sub_state, 2);
}

// A callback that ends the slice without refusing leaves the access charged.
TEST_F(nop_at_1000, CallbackZeroingTheCountLeavesFourCyclesOfDebt)
{
    bus.wait_cycles = 100;
    run_slice(*cpu, bus, 50);
    EXPECT_EQ(cpu->sub_state, 2);
    EXPECT_EQ(cpu->cycle_debt, 54);
}

TEST_F(nop_at_1000, UnknownSubStateReturnsWithoutEffect)
{
    cpu->sub_state = 3;
    cpu->cycles_left = 1;
    const uint32_t pc = cpu->pc;
    m68k_handlers_partial[m68k_state::op_nop](*cpu);
    EXPECT_EQ(cpu->cycles_left, 1);
    EXPECT_EQ(cpu->pc, pc);
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(nop_at_1000, PendingInterruptIsTakenAfterTheInstruction)
{
    cpu->sr = 0x2300;
    cpu->int_request = 0x05000004;
    run_slice(*cpu, bus, 4);
    run_slice(*cpu, bus, 1);
    EXPECT_EQ(cpu->next_state, 0x05000004u);
    EXPECT_EQ(cpu->state, st_interrupt);
}

TEST_F(nop_at_1000, TraceFollowsTheInstructionAfterTheOneEndingWithT)
{
    cpu->sr = 0xA700;
    cpu->regs[16] = 0x8000;
    bus.poke_long(0x24, 0x4000);
    run_slice(*cpu, bus, 4);
    run_slice(*cpu, bus, 1);   // NOP completes: T set, so the trace request waits
    EXPECT_EQ(cpu->next_state, st_trace);
    EXPECT_EQ(cpu->state, m68k_state::op_nop);
    // A level-7 request raised at the same boundary waits for the end of the trace exception.
    cpu->set_input_line(7, 1);
    run_slice(*cpu, bus, 4 + cpu->cycle_debt);
    EXPECT_EQ(cpu->state, st_trace);
    run_slice(*cpu, bus, 60);
    size_t trace_vector = 0, acknowledge = 0;
    for (size_t i = 0; i < bus.log.size(); ++i) {
        if (bus.log[i].address == 0x24 && bus.log[i].cycle_type == bc_exc_read)
            trace_vector = i;
        if (bus.log[i].cycle_type == bc_int_ack)
            acknowledge = i;
    }
    EXPECT_GT(trace_vector, 0u);
    EXPECT_GT(acknowledge, trace_vector);
    EXPECT_EQ(bus.log[acknowledge].address, 0x1FFFFFEu);
}

TEST(RunLoop, AbortAccessRunsTheBusErrorAfterTenCycles)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    fixture f;
    apply(f, *cpu, bus);
    cpu->regs[16] = 0x8000;
    bus.poke_long(0x08, 0x3000);
    cpu->cycles_left = 100;
    cpu->abort_access(1);
    EXPECT_EQ(cpu->cycles_left, 0);
    EXPECT_EQ(cpu->stashed_cycles, 100);
    cpu->run();
    // 100 given back less 10 for the abort: the 50 of the bus error frame leave 40 for
    // the instruction at its vector, which starts at once.
    ASSERT_GE(bus.log.size(), 11u);
    EXPECT_EQ(bus.log[0].address, 0x7FFEu);
    EXPECT_EQ(bus.log[0].cycle_type, bc_group0_write);
    EXPECT_EQ(bus.log[7].address, 0x08u);
    EXPECT_EQ(bus.log[9].address, 0x3000u);
    EXPECT_EQ(cpu->post_run, 0u);
    EXPECT_EQ(cpu->stashed_cycles, 0);
}

TEST(BusView, ByteLanesPickTheAddressedByte)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    bus.poke(0x2000, 0xABCD);
    cpu->cycle_type = bc_data_read;
    EXPECT_EQ(cpu->data_view.read_byte(0x2000), 0x00AB);
    EXPECT_EQ(cpu->data_view.read_byte(0x2001), 0xABCD);
    EXPECT_EQ(bus.log[0].mem_mask, 0xFF00);
    EXPECT_EQ(bus.log[1].mem_mask, 0x00FF);
    EXPECT_EQ(bus.log[1].address, 0x2000u);
    cpu->data_view.write_byte(0x2001, 0x1212);
    EXPECT_EQ(bus.peek(0x2000), 0xAB12);
    // Addresses reach the bus in 24 bits with bit 0 clear; CPU space adds bit 24 on reads.
    cpu->data_view.read_word(0xFF123457);
    EXPECT_EQ(bus.log.back().address, 0x123456u);
    cpu->cpu_space_view.read_word(0xFFFFFFF8);
    EXPECT_EQ(bus.log.back().address, 0x1FFFFF8u);
}

}  // namespace
