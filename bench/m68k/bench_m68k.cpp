// Runs a loop of built instructions from RAM on a flat 16 MB bus, in slices about one
// scanline long as the board's scheduler gives them, and prints the emulated speed.
// The core reads and writes the flat memory in place through its pages, as it does the
// board's ROM and RAM; `bench_m68k callbacks` leaves the pages empty and measures every
// access through the bus callbacks instead.
//
// The loop is a block of instruction groups and NOPs closed by a BRA back to its start.
// Instruction families add their states to the block as they land.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/m68000/m68000.h"

namespace {

struct flat_bus {
    std::vector<uint16_t> words = std::vector<uint16_t>(0x800000, 0);

    static uint16_t read(void* user, uint32_t address, uint16_t)
    {
        return static_cast<flat_bus*>(user)->words[(address & 0xFFFFFF) >> 1];
    }
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
    {
        uint16_t& w = static_cast<flat_bus*>(user)->words[(address & 0xFFFFFF) >> 1];
        w = uint16_t((w & ~mem_mask) | (data & mem_mask));
    }
    void put_long(uint32_t address, uint32_t value)
    {
        words[address >> 1] = uint16_t(value >> 16);
        words[(address >> 1) + 1] = uint16_t(value);
    }
};

// MOVE.L in several addressing-mode combinations, MOVEA.L and MOVEQ; the pointer modes
// cancel out over one group (A0 reads from 0x10000, A1 writes at 0x20000).
constexpr uint16_t move_l_group[] = {
    0x2200,                   // MOVE.L D0,D1
    0x2210,                   // MOVE.L (A0),D1
    0x2281,                   // MOVE.L D1,(A1)
    0x22D8,                   // MOVE.L (A0)+,(A1)+
    0x2320,                   // MOVE.L -(A0),-(A1)
    0x2368, 0x0004, 0x0008,   // MOVE.L 4(A0),8(A1)
    0x7405,                   // MOVEQ #5,D2
    0x263C, 0x1234, 0x5678,   // MOVE.L #$12345678,D3
    0x2470, 0x0810,           // MOVEA.L 16(A0,D0.L),A2
    0x23C1, 0x0002, 0x0000,   // MOVE.L D1,$20000.L
    0x21C1, 0x0100,           // MOVE.L D1,$100.W
};
constexpr uint32_t move_l_groups = 32;

// MOVE.W, MOVEA.W and MOVE.B in several addressing-mode combinations, on the MOVE.L block's
// areas; the pointer modes cancel out over one group.
constexpr uint16_t move_wb_group[] = {
    0x3200,                   // MOVE.W D0,D1
    0x3210,                   // MOVE.W (A0),D1
    0x3281,                   // MOVE.W D1,(A1)
    0x32D8,                   // MOVE.W (A0)+,(A1)+
    0x3320,                   // MOVE.W -(A0),-(A1)
    0x3368, 0x0004, 0x0008,   // MOVE.W 4(A0),8(A1)
    0x3470, 0x0810,           // MOVEA.W 16(A0,D0.L),A2
    0x363C, 0x1234,           // MOVE.W #$1234,D3
    0x33C1, 0x0002, 0x0000,   // MOVE.W D1,$20000.L
    0x1200,                   // MOVE.B D0,D1
    0x1210,                   // MOVE.B (A0),D1
    0x12D8,                   // MOVE.B (A0)+,(A1)+
    0x1320,                   // MOVE.B -(A0),-(A1)
    0x1368, 0x0005, 0x0009,   // MOVE.B 5(A0),9(A1)
    0x11C1, 0x0101,           // MOVE.B D1,$101.W
    0x163C, 0x0080,           // MOVE.B #$80,D3
};
constexpr uint32_t move_wb_groups = 16;

// Status-register moves and the system instructions that do not trap: sr stays 0x2700, D2
// (5 from MOVEQ) is inside CHK's bound, and TRAPV follows CHK's pass with V clear.
constexpr uint16_t system_group[] = {
    0x46FC, 0x2700,   // MOVE #$2700,SR
    0x003C, 0x0000,   // ORI #0,CCR
    0x45BC, 0x7FFF,   // CHK #$7FFF,D2
    0x4E76,           // TRAPV
    0x40C4,           // MOVE SR,D4
    0x44C4,           // MOVE D4,CCR
    0x4E6B,           // MOVE USP,A3
};
constexpr uint32_t system_groups = 8;

// Multiplies and divides from a register and an immediate; D5 returns to 100 over a group.
constexpr uint16_t muldiv_group[] = {
    0x7A64,           // MOVEQ #100,D5
    0x7C07,           // MOVEQ #7,D6
    0xCAC6,           // MULU D6,D5
    0x8AC6,           // DIVU D6,D5
    0xCBC6,           // MULS D6,D5
    0x8BC6,           // DIVS D6,D5
    0xCBFC, 0xFFFD,   // MULS #-3,D5
    0x8BFC, 0xFFFD,   // DIVS #-3,D5
};
constexpr uint32_t muldiv_groups = 8;

// Single-operand, decimal, shift and rotate instructions on D1, D3, D4 and the MOVE.L
// block's destination area; (A1)+ and -(A1) cancel out over one group.
constexpr uint16_t unary_shift_group[] = {
    0x4481,           // NEG.L D1
    0x4091,           // NEGX.L (A1)
    0x4251,           // CLR.W (A1)
    0x4A69, 0x0004,   // TST.W 4(A1)
    0x4AD1,           // TAS (A1)
    0x4883,           // EXT.W D3
    0x4843,           // SWAP D3
    0xC744,           // EXG D3,D4
    0xC303,           // ABCD D3,D1
    0x4819,           // NBCD (A1)+
    0x4A21,           // TST.B -(A1)
    0xE58B,           // LSL.L #2,D3
    0xE26B,           // LSR.W D1,D3
    0xE1D9,           // ASL.W (A1)+
    0xE6E1,           // ROR.W -(A1)
};
constexpr uint32_t unary_shift_groups = 8;

// Program flow: a DBRA loop that saves registers with MOVEM, calls a subroutine that builds
// a frame (LINK, LEA, PEA, a short branch, UNLK) and returns, then restores them.
constexpr uint32_t subroutine = 0x6000;
constexpr uint16_t flow_subroutine[] = {
    0x4E56, 0xFFF8,   // LINK A6,#-8
    0x41EE, 0xFFFC,   // LEA -4(A6),A0
    0x4868, 0x0002,   // PEA 2(A0)
    0x4FEF, 0x0004,   // LEA 4(A7),A7
    0x6702,           // BEQ.S *+4
    0x4E71,           // NOP
    0x4E5E,           // UNLK A6
    0x4E75,           // RTS
};
constexpr uint32_t flow_groups = 8;

// Immediate arithmetic and compares; A4 (0x30000) and A5 (0x30100) end each group where
// they started, and ADDI and SUBI of one value cancel out.
constexpr uint16_t compare_group[] = {
    0x0C45, 0x1234,           // CMPI.W #$1234,D5
    0x0685, 0x0001, 0x0000,   // ADDI.L #$10000,D5
    0x0485, 0x0001, 0x0000,   // SUBI.L #$10000,D5
    0x0654, 0x0003,           // ADDI.W #3,(A4)
    0x0454, 0x0003,           // SUBI.W #3,(A4)
    0xBC85,                   // CMP.L D5,D6
    0xBA94,                   // CMP.L (A4),D5
    0xB9CD,                   // CMPA.L A5,A4
    0xBB4C,                   // CMPM.W (A4)+,(A5)+
    0xBA64,                   // CMP.W -(A4),D5
    0xBA65,                   // CMP.W -(A5),D5
    0x0C2C, 0x0001, 0x0004,   // CMPI.B #1,4(A4)
    0xBA74, 0x0002,           // CMP.W 2(A4,D0.W),D5
};
constexpr uint32_t compare_groups = 16;

// Logic on registers and memory: AND, OR, EOR and NOT in the three sizes and the immediate
// forms; A4 (0x30000) ends each group where it started.
constexpr uint16_t logic_group[] = {
    0xC845,                   // AND.W D5,D4
    0x8A84,                   // OR.L D4,D5
    0xBD86,                   // EOR.L D6,D6
    0x4686,                   // NOT.L D6
    0xC994,                   // AND.L D4,(A4)
    0x8954,                   // OR.W D4,(A4)
    0xB91C,                   // EOR.B D4,(A4)+
    0x4624,                   // NOT.B -(A4)
    0x0284, 0x0F0F, 0xF0F0,   // ANDI.L #$0F0FF0F0,D4
    0x0054, 0x8001,           // ORI.W #$8001,(A4)
    0x0A2C, 0x00FF, 0x0004,   // EORI.B #$FF,4(A4)
    0xC8AC, 0x0008,           // AND.L 8(A4),D4
};
constexpr uint32_t logic_groups = 16;

// Bit operations, MOVEP and Scc on data registers and on bytes around A4 (0x30000), whose
// (A4)+ and -(A4) cancel out over one group.
constexpr uint16_t bits_group[] = {
    0x0344,           // BCHG D1,D4
    0x0804, 0x0013,   // BTST #19,D4
    0x0354,           // BCHG D1,(A4)
    0x08DC, 0x0003,   // BSET #3,(A4)+
    0x03A4,           // BCLR D1,-(A4)
    0x032C, 0x0004,   // BTST D1,4(A4)
    0x03F4, 0x5006,   // BSET D1,6(A4,D5.W)
    0x034C, 0x0000,   // MOVEP.L 0(A4),D1
    0x03CC, 0x0008,   // MOVEP.L D1,8(A4)
    0x56C5,           // SNE D5
    0x57D4,           // SEQ (A4)
    0x5AEC, 0x0002,   // SPL 2(A4)
    0x50F8, 0x7000,   // ST $7000.W
};
constexpr uint32_t bits_groups = 8;

// Add and subtract in register, memory, address-register, quick and extended forms on D1,
// D3 and A3 (D0 stays even for the index modes of the other blocks); the pointer moves
// cancel out over one group.
constexpr uint16_t arith_group[] = {
    0xD681,                   // ADD.L D1,D3
    0x9243,                   // SUB.W D3,D1
    0xD218,                   // ADD.B (A0)+,D1
    0x9320,                   // SUB.B D1,-(A0)
    0xD7A9, 0x0010,           // ADD.L D3,16(A1)
    0x5283,                   // ADDQ.L #1,D3
    0x5349,                   // SUBQ.W #1,A1
    0x5249,                   // ADDQ.W #1,A1
    0xD7C3,                   // ADDA.L D3,A3
    0x96FC, 0x0100,           // SUBA.W #$100,A3
    0xD6D0,                   // ADDA.W (A0),A3
    0xD383,                   // ADDX.L D3,D1
    0x9388,                   // SUBX.L -(A0),-(A1)
    0x5888,                   // ADDQ.L #4,A0
    0x5889,                   // ADDQ.L #4,A1
    0xD6B9, 0x0002, 0x0000,   // ADD.L $20000.L,D3
    0x9679, 0x0001, 0x0000,   // SUB.W $10000.L,D3
};
constexpr uint32_t arith_groups = 16;

constexpr uint32_t loop_start = 0x400;
constexpr uint32_t loop_words = 1024;
constexpr int32_t slice_cycles = 1280;          // about one scanline at 20 MHz
constexpr int64_t emulated_cycles = 1000000000; // 50 s of the chip's time

}  // namespace

int main(int argc, char** argv)
{
    const bool through_callbacks = argc > 1 && std::strcmp(argv[1], "callbacks") == 0;
    if (argc > 1 && !through_callbacks) {
        std::fprintf(stderr, "usage: bench_m68k [callbacks]\n");
        return 2;
    }
    flat_bus bus;
    bus.put_long(0x00, 0x00FFFF00);   // initial supervisor stack pointer
    bus.put_long(0x04, loop_start);   // initial PC
    uint32_t at = loop_start >> 1;
    for (uint32_t g = 0; g < move_l_groups; ++g)
        for (uint16_t w : move_l_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < move_wb_groups; ++g)
        for (uint16_t w : move_wb_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < system_groups; ++g)
        for (uint16_t w : system_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < compare_groups; ++g)
        for (uint16_t w : compare_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < muldiv_groups; ++g)
        for (uint16_t w : muldiv_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < bits_groups; ++g)
        for (uint16_t w : bits_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < arith_groups; ++g)
        for (uint16_t w : arith_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < unary_shift_groups; ++g)
        for (uint16_t w : unary_shift_group)
            bus.words[at++] = w;
    for (uint32_t g = 0; g < flow_groups; ++g) {
        bus.words[at++] = 0x7E03;                   // MOVEQ #3,D7
        const uint32_t loop = at;
        for (uint16_t w : {0x48E7, 0xC0C0,          // MOVEM.L D0-D1/A0-A1,-(A7)
                           0x4EB8, int(subroutine), // JSR subroutine.W
                           0x4CDF, 0x0303})         // MOVEM.L (A7)+,D0-D1/A0-A1
            bus.words[at++] = uint16_t(w);
        bus.words[at++] = 0x51CF;                   // DBRA D7,loop
        bus.words[at] = uint16_t(int32_t(loop * 2) - int32_t(at * 2));
        ++at;
    }
    for (uint32_t g = 0; g < logic_groups; ++g)
        for (uint16_t w : logic_group)
            bus.words[at++] = w;
    for (uint32_t i = 0; i < loop_words; ++i)
        bus.words[at++] = 0x4E71;   // NOP
    bus.words[at++] = 0x6000;       // BRA.W back to the start of the block
    bus.words[at] = uint16_t(int32_t(loop_start) - int32_t(at * 2));
    at = subroutine >> 1;
    for (uint16_t w : flow_subroutine)
        bus.words[at++] = w;

    m68000_device cpu;
    cpu.bus.read = flat_bus::read;
    cpu.bus.write = flat_bus::write;
    cpu.bus.user = &bus;
    if (!through_callbacks) {
        for (size_t n = 0; n < m68000_device::page_count; ++n) {
            uint16_t* const page = &bus.words[n * m68000_device::page_words];
            cpu.read_pages[n] = page;
            cpu.write_pages[n] = page;
        }
    }
    cpu.start();
    cpu.reset();
    cpu.regs[8] = 0x10000;   // A0, A1: the MOVE.L block's source and destination areas
    cpu.regs[9] = 0x20000;
    cpu.regs[12] = 0x30000;   // A4, A5: the compare, logic and bit blocks' operands
    cpu.regs[13] = 0x30100;

    const auto begin = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < emulated_cycles; done += slice_cycles) {
        cpu.cycles_left = slice_cycles;
        cpu.run();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double per_second = double(emulated_cycles) / seconds;
    std::printf("m68k_emulated_cycles_per_second: %.0f cycles/s\n", per_second);
    std::printf("m68k_realtime_ratio: %.1f x\n", per_second / 20e6);
    return cpu.state == st_illegal ? 1 : 0;
}
