// Reset, the group 1/2 frame (illegal instruction), the interrupt and the address error.
#include <gtest/gtest.h>

#include "core/exec_unit.h"
#include "m68k_harness.h"

namespace {

using namespace m68k_test;

TEST(Exceptions, ResetLoadsTheStackPointerAndPcFromProgramSpace)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    bus.poke_long(0, 0x00100000);
    bus.poke_long(4, 0x00000400);
    cpu->reset();
    run_slice(*cpu, bus, 34);
    ASSERT_EQ(bus.log.size(), 6u);
    const uint32_t addresses[] = {0, 2, 4, 6, 0x400, 0x402};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bus.log[i].address, addresses[i]);
        EXPECT_EQ(bus.log[i].view, view_kind::program);
        EXPECT_EQ(bus.log[i].cycle_type, i == 5 ? bc_exc_program_read : bc_group0_program_read);
    }
    EXPECT_EQ(cpu->sr, 0x2700);
    EXPECT_EQ(cpu->a7_index, 16u);
    EXPECT_EQ(cpu->regs[16], 0x00100000u);
    EXPECT_EQ(cpu->pc, 0x402u);
    EXPECT_EQ(cpu->ird, bus.peek(0x400));
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(cpu->sub_state, 12);   // the slice ended exactly at the last prefetch
}

struct illegal_at_1000 : ::testing::Test, core_on_bus {
    void SetUp() override
    {
        fixture f;
        f.opcode = 0x4AFC;
        f.opcode_address = 0x00021000;
        f.sr = 0x2704;
        f.regs[16] = 0x8000;
        apply(f, *cpu, bus);
        bus.poke_long(0x10, 0x00005000);
    }
};

TEST_F(illegal_at_1000, StacksTheOpcodeAddressAndTheStatusRegister)
{
    EXPECT_EQ(cpu->state, st_illegal);
    run_slice(*cpu, bus, 34);
    ASSERT_EQ(bus.log.size(), 7u);
    const struct { bool write; uint32_t address; uint16_t data; uint16_t type; } expected[] = {
        {true, 0x7FFE, 0x1000, bc_exc_write}, {true, 0x7FFA, 0x2704, bc_exc_write},
        {true, 0x7FFC, 0x0002, bc_exc_write}, {false, 0x10, 0x0000, bc_exc_read},
        {false, 0x12, 0x5000, bc_exc_read},   {false, 0x5000, bus.peek(0x5000), bc_exc_program_read},
        {false, 0x5002, bus.peek(0x5002), bc_exc_program_read},
    };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(bus.log[i].write, expected[i].write) << i;
        EXPECT_EQ(bus.log[i].address, expected[i].address) << i;
        EXPECT_EQ(bus.log[i].data, expected[i].data) << i;
        EXPECT_EQ(bus.log[i].cycle_type, expected[i].type) << i;
    }
    EXPECT_EQ(cpu->regs[16], 0x7FFAu);
    EXPECT_EQ(cpu->sr, 0x2704);
    EXPECT_EQ(cpu->pc, 0x5002u);
    EXPECT_EQ(cpu->cycle_debt, 0);
}

TEST_F(illegal_at_1000, DropsAPendingTraceAndClearsT)
{
    cpu->sr = 0xA704;
    cpu->next_state = st_trace;
    run_slice(*cpu, bus, 34);
    run_slice(*cpu, bus, 1);
    EXPECT_EQ(cpu->sr & 0x8000, 0);
    EXPECT_EQ(cpu->next_state, 0u);
    EXPECT_EQ(bus.log[1].data, 0xA704);
}

TEST_F(illegal_at_1000, OddVectorRaisesTheAddressErrorOnTheFirstPrefetch)
{
    bus.poke_long(0x10, 0x00005001);
    bus.poke_long(0x0C, 0x00006000);
    run_slice(*cpu, bus, 32);   // 24 up to the faulting prefetch, then its 8
    EXPECT_EQ(cpu->state, st_address_error);
    EXPECT_EQ(cpu->bus_addr, 0x5001u);
    EXPECT_EQ(bus.log.back().address, 0x5000u);
    run_slice(*cpu, bus, 50);
    // Frame from the new SSP up: status word, fault address, instruction word, SR, PC.
    const uint32_t ssp = cpu->regs[16];
    EXPECT_EQ(ssp, 0x7FFAu - 14);
    EXPECT_EQ(bus.peek(ssp), 0x4AE0 | bc_exc_program_read | 4);
    EXPECT_EQ(bus.peek(ssp + 2), 0x0000);
    EXPECT_EQ(bus.peek(ssp + 4), 0x5001);
    EXPECT_EQ(bus.peek(ssp + 6), 0x4AFC);
    EXPECT_EQ(bus.peek(ssp + 8), 0x2704);
    EXPECT_EQ(cpu->pc, 0x6002u);
}

TEST_F(illegal_at_1000, OddStackKeepsTheCpuInTheAddressErrorTwelveCyclesPerPass)
{
    cpu->regs[16] = 0x8001;
    run_slice(*cpu, bus, 12);
    EXPECT_EQ(cpu->state, st_address_error);
    const size_t before = bus.log.size();
    run_slice(*cpu, bus, 12 * 3);
    EXPECT_EQ(cpu->state, st_address_error);
    EXPECT_EQ(bus.log.size(), before + 3);
    EXPECT_EQ(bus.log.back().address, 0x7FFEu);
}

// Internal cycles are taken without a test, and the count is tested only after an access:
// the access is issued even when the internal cycles used the slice up.
TEST_F(illegal_at_1000, AccessAfterSpentInternalCyclesIsStillIssued)
{
    run_slice(*cpu, bus, 3);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_TRUE(bus.log[0].write);
    EXPECT_EQ(cpu->sub_state, 2);
    EXPECT_EQ(cpu->cycle_debt, 5);
}

// A slice that ends at an odd word access raises the address error only on resumption,
// charging its 4 cycles to the new slice.
TEST_F(illegal_at_1000, OddAccessAtTheEndOfASliceFaultsWhenResumed)
{
    cpu->regs[16] = 0x8001;
    run_slice(*cpu, bus, 8);
    EXPECT_EQ(cpu->state, st_illegal);
    EXPECT_EQ(cpu->sub_state, 2);
    run_slice(*cpu, bus, 4);
    EXPECT_EQ(cpu->state, st_address_error);
    EXPECT_EQ(cpu->sub_state, 0);
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(bus.log.size(), 1u);
}

TEST(Exceptions, LineAAndLineFUseTheirVectors)
{
    for (const auto& [opcode, vector] : {std::pair<uint16_t, uint32_t>{0xA123, 0x28}, {0xF000, 0x2C}}) {
        recording_bus bus;
        auto cpu = make_cpu(bus);
        fixture f;
        f.opcode = opcode;
        f.regs[16] = 0x8000;
        apply(f, *cpu, bus);
        run_slice(*cpu, bus, 34);
        EXPECT_EQ(bus.log[3].address, vector) << std::hex << opcode;
        EXPECT_EQ(bus.peek(0x7FFE), 0x1000);
    }
}

TEST(Exceptions, LevelFourInterruptAfterNop)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    fixture f;
    f.sr = 0x2300;
    f.regs[16] = 0x8000;
    f.words = {{0x1002, 0x4E71}};
    apply(f, *cpu, bus);
    bus.poke(0xFFFFF8, 0x001C);   // the board answers level L with vector 0x18 + L
    bus.poke_long(0x70, 0x3000);
    cpu->set_input_line(2, 1);
    EXPECT_EQ(cpu->int_request, 0u);
    cpu->set_input_line(4, 1);
    EXPECT_EQ(cpu->int_request, 0x04000004u);
    run_slice(*cpu, bus, 4 + 44);
    ASSERT_EQ(bus.log.size(), 9u);
    EXPECT_EQ(bus.log[2].view, view_kind::cpu_space);
    EXPECT_EQ(bus.log[2].address, 0x1FFFFF8u);
    EXPECT_EQ(bus.log[5].address, 0x70u);
    EXPECT_EQ(bus.peek(0x7FFE), 0x1002);   // the next instruction's address
    EXPECT_EQ(bus.peek(0x7FFA), 0x2300);
    EXPECT_EQ((cpu->sr >> 8) & 7, 4);
    EXPECT_EQ(cpu->pc, 0x3002u);
    EXPECT_EQ(cpu->int_request, 0u);
    EXPECT_EQ(cpu->vector_addr, 0x70u);
}

// The board may refuse the acknowledge read until the E clock; the retry repeats only the
// read, and the line held until acknowledged is released once.
TEST(Exceptions, RetriedAcknowledgeReadDoesNotAcknowledgeAgain)
{
    held_line_core core(6);
    recording_bus& bus = core.bus;
    auto& cpu = core.cpu;
    const int& releases = core.releases;
    fixture f;
    f.sr = 0x2000;
    f.regs[16] = 0x8000;
    apply(f, *cpu, bus);
    bus.poke(0xFFFFFC, 0x001E);
    bus.poke_long(0x78, 0x3000);
    cpu->set_input_line(6, 1);
    bus.refuse_type = bc_int_ack;
    run_slice(*cpu, bus, 100);
    EXPECT_EQ(cpu->state, st_interrupt);
    EXPECT_EQ(cpu->sub_state, 3);
    EXPECT_EQ(releases, 1);
    core.unit.lines[6].cur_state = line_hold;   // a second acknowledge would release it again
    run_slice(*cpu, bus, 100);
    EXPECT_EQ(releases, 1);
    int acknowledge_reads = 0;
    for (const bus_record& r : bus.log)
        acknowledge_reads += r.cycle_type == bc_int_ack;
    EXPECT_EQ(acknowledge_reads, 2);
    EXPECT_EQ(cpu->vector_addr, 0x78u);
    EXPECT_EQ(bus.peek(0x7FFE), 0x1002);
}

TEST(Interrupts, LevelsAndTheLevelSevenEdge)
{
    m68000_device cpu;
    cpu.sr = 0x0300;
    cpu.set_input_line(5, 1);
    EXPECT_EQ(cpu.int_request, 0x05000004u);
    cpu.set_input_line(5, 0);
    EXPECT_EQ(cpu.int_request, 0u);
    cpu.set_input_line(0, 1);
    EXPECT_EQ(cpu.input_bits, 1u);
    EXPECT_EQ(cpu.int_level, 0u);
    cpu.set_input_line(8, 1);
    EXPECT_EQ(cpu.input_bits, 1u);
    cpu.sr = 0x0700;
    cpu.set_input_line(10, 1);
    EXPECT_EQ(cpu.int_request, 0x07000004u);
    EXPECT_EQ(cpu.ack_line10, 1);
    cpu.set_input_line(7, 0);   // lines 7 and 10 share one input
    EXPECT_EQ(cpu.int_level, 0u);
    EXPECT_EQ(cpu.ack_line10, 0);
    EXPECT_EQ(cpu.int_request, 0x07000004u);   // the edge stays latched
    cpu.next_state = 0x07000004;
    cpu.set_input_line(7, 1);
    cpu.acknowledge_interrupt();
    EXPECT_EQ(cpu.nmi_edge, 0u);
    EXPECT_EQ(cpu.int_request, 0u);   // held off by mask 7 without a fresh edge
}

}  // namespace
