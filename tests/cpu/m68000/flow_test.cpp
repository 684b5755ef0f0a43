// Program-flow states: their rows, bus traffic, cycle totals, address errors, interrupt
// sampling points and the cut-and-resume property on fixtures that take every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

fixture base_fixture(uint16_t opcode, uint16_t sr = 0x2700) { return m68k_test::program_fixture(opcode, {}, sr); }

// ---------------------------------------------------------------------------------------
// The rows against the instruction tables.


std::vector<row_case> expected_rows()
{
    std::vector<row_case> rows;
    const char* modes[] = {"ai", "di", "ix", "aw", "al", "pcd", "pcx"};
    const uint16_t ea_bits[] = {0x10, 0x28, 0x30, 0x38, 0x39, 0x3A, 0x3B};
    const char* lea_access[] = {"rP", "rP,rP", "rP,rP,rP", "rP,rP", "rP,rP,rP", "rP,rP", "rP,rP,rP"};
    const char* lea_cycles[] = {"4", "8", "12", "8", "12", "8", "12"};
    const char* pea_access[] = {"rP,wD,wD", "rP,rP,wD,wD", "rP,rP,wD,wD,rP", "rP,wD,wD,rP",
                                "rP,rP,wD,wD,rP", "rP,rP,wD,wD", "rP,rP,wD,wD,rP"};
    const char* pea_cycles[] = {"12", "16", "20", "16", "20", "16", "20"};
    const char* jsr_cycles[] = {"16", "18", "22", "18", "20", "18", "22"};
    const char* jmp_cycles[] = {"8", "10", "14", "10", "12", "10", "14"};
    for (int m = 0; m < 7; ++m) {
        const uint16_t mask = m < 3 ? 0xF1F8 : 0xF1FF;
        rows.push_back({std::string("op_lea_l_") + modes[m] + "_an", uint16_t(0x41C0 | ea_bits[m]),
                        mask, lea_access[m], lea_cycles[m]});
        rows.push_back({std::string("op_pea_l_") + modes[m], uint16_t(0x4840 | ea_bits[m]),
                        uint16_t(m < 3 ? 0xFFF8 : 0xFFFF), pea_access[m], pea_cycles[m]});
        rows.push_back({std::string("op_jsr_") + modes[m], uint16_t(0x4E80 | ea_bits[m]),
                        uint16_t(m < 3 ? 0xFFF8 : 0xFFFF), m == 4 ? "rP,rP,wD,wD,rP" : "rP,wD,wD,rP", jsr_cycles[m]});
        rows.push_back({std::string("op_jmp_") + modes[m], uint16_t(0x4EC0 | ea_bits[m]),
                        uint16_t(m < 3 ? 0xFFF8 : 0xFFFF), m == 4 ? "rP,rP,rP" : "rP,rP", jmp_cycles[m]});
    }
    // MOVEM: the totals depend on the list ("*"); the accesses are the sites by number.
    const char* mr_modes[] = {"dn_ai", "an_pd", "dn_di", "dn_ix", "dn_aw", "dn_al"};
    const uint16_t mr_bits[] = {0x10, 0x20, 0x28, 0x30, 0x38, 0x39};
    const char* mr_pre[] = {"rP", "rP", "rP,rP", "rP,rP", "rP,rP", "rP,rP,rP"};
    for (int size = 0; size < 2; ++size) {
        for (int m = 0; m < 6; ++m) {
            std::string acc = std::string(mr_pre[m]) + (size ? ",wD,wD,rP" : ",wD,rP") + (m == 3 ? ",rP" : "");
            rows.push_back({std::string("op_movem_") + (size ? "l_" : "w_") + mr_modes[m],
                            uint16_t(0x4880 | size << 6 | mr_bits[m]), uint16_t(m < 4 ? 0xFFF8 : 0xFFFF), acc, "*"});
        }
    }
    const char* rm_modes[] = {"ai", "pi", "di", "ix", "aw", "al", "pcd", "pcx"};
    const uint16_t rm_bits[] = {0x10, 0x18, 0x28, 0x30, 0x38, 0x39, 0x3A, 0x3B};
    const char* rm_pre[] = {"rP", "rP", "rP,rP", "rP,rP", "rP,rP", "rP,rP,rP", "rP,rP", "rP,rP"};
    for (int size = 0; size < 2; ++size) {
        for (int m = 0; m < 8; ++m) {
            const std::string rd = m >= 6 ? "rP" : "rD";
            std::string acc = std::string(rm_pre[m]) + "," + rd + "," + rd + (size ? "," + rd : "") + ",rP" +
                              (m == 3 || m == 7 ? ",rP" : "");
            rows.push_back({std::string("op_movem_") + (size ? "l_" : "w_") + rm_modes[m] + "_dn",
                            uint16_t(0x4C80 | size << 6 | rm_bits[m]), uint16_t(m < 4 ? 0xFFF8 : 0xFFFF), acc, "*"});
        }
    }
    rows.push_back({"op_link_w_an_im", 0x4E50, 0xFFF8, "rP,wD,wD,rP", "16"});
    rows.push_back({"op_unlk_an", 0x4E58, 0xFFF8, "rD,rD,rP", "12"});
    rows.push_back({"op_rts", 0x4E75, 0xFFFF, "rD,rD,rP,rP", "16"});
    rows.push_back({"op_rtr", 0x4E77, 0xFFFF, "rD,rD,rD,rP,rP", "20"});
    const char* cc_names[] = {"t", "ra", "hi", "ls", "cc", "cs", "ne", "eq", "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
    for (int cc = 0; cc < 16; ++cc) {
        // Taken (loop goes on) 10, count ran out 14, condition true 12.
        const char* cycles = cc == 0 ? "12" : cc == 1 ? "10|14" : "10|12|14";
        rows.push_back({std::string("op_db") + cc_names[cc] + "_dn_rel", uint16_t(0x50C8 | cc << 8), 0xFFF8,
                        "rP,rP,rP,rP,rP", cycles});
    }
    const char* b_names[] = {"bra", "bsr", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                             "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
    for (int cc = 0; cc < 16; ++cc) {
        const uint16_t bits = uint16_t(0x6000 | cc << 8);
        const bool bsr = cc == 1, bra = cc == 0;
        rows.push_back({std::string("op_") + b_names[cc] + "_w_rel", bits, 0xFFFF,
                        bsr ? "wD,wD,rP,rP" : "rP,rP,rP", bsr ? "18" : bra ? "10" : "10|12"});
        rows.push_back({std::string("op_") + b_names[cc] + "_b_rel", bits, 0xFF00,
                        bsr ? "wD,wD,rP,rP" : "rP,rP", bsr ? "18" : bra ? "10" : "8|10"});
    }
    return rows;
}

TEST(FlowRows, EveryStateOfTheFamilyMatchesTheInstructionTables)
{
    EXPECT_EQ(m68k_test::row_differences(expected_rows(), 108), "");
}

// ---------------------------------------------------------------------------------------
// Conditions

TEST(FlowConditions, BccBranchesOnEveryFlagCombinationWithItsTimesAndStoredValue)
{
    for (unsigned cc = 2; cc < 16; ++cc) {
        for (uint16_t flags = 0; flags < 32; ++flags) {
            const uint16_t sr = uint16_t(0x2700 | flags);
            const bool taken = m68k_test::condition_holds(cc, sr);
            const uint32_t stored = m68k_test::condition_value(cc, sr);
            // .B with displacement 0x10 from X = 0x1000: target 0x1012.
            {
                fixture f = base_fixture(uint16_t(0x6010 | cc << 8), sr);
                one_run r(f);
                EXPECT_EQ(r.cpu->branch_cond, stored) << cc << " " << flags;
                EXPECT_EQ(r.cycles, taken ? 10 : 8) << cc << " " << flags;
                EXPECT_EQ(r.cpu->pc, taken ? 0x1014u : 0x1004u);
                EXPECT_EQ(r.cpu->sr, sr);
            }
            // .W with displacement 0x0100: target 0x1102.
            {
                fixture f = base_fixture(uint16_t(0x6000 | cc << 8), sr);
                f.words = {{0x1002, 0x0100}};
                one_run r(f);
                EXPECT_EQ(r.cycles, taken ? 10 : 12) << cc << " " << flags;
                EXPECT_EQ(r.cpu->pc, taken ? 0x1104u : 0x1006u);
                const std::vector<std::string> want = taken ? std::vector<std::string>{"rP 001102", "rP 001104"}
                                                            : std::vector<std::string>{"rP 001004", "rP 001006"};
                EXPECT_EQ(r.trace(), want) << cc << " " << flags;
            }
        }
    }
    // The shared test itself, for every condition (Scc and DBcc use cc 0 and 1 as well).
    recording_bus bus;
    auto cpu = m68k_test::make_cpu(bus);
    for (uint16_t flags = 0; flags < 32; ++flags) {
        cpu->sr = uint16_t(0x2700 | flags);
        for (unsigned cc = 0; cc < 16; ++cc)
            EXPECT_EQ(cpu->condition_true(cc) != 0, m68k_test::condition_holds(cc, cpu->sr)) << cc << " " << flags;
    }
}

// DBcc: path A (condition true) 12 cycles, path B taken 10, count ran out 14.
TEST(FlowDbcc, CountsLoopsAndFallsThroughAsTheTimingTablesSay)
{
    struct dcase {
        const char* what;
        unsigned cc;
        uint16_t sr;
        uint32_t d3;
        uint32_t d3_after;
        int cycles;
        uint32_t pc_after;   // target 0x1000 + 2 + 0x20 = 0x1022
    } cases[] = {
        {"DBRA count 0 runs out", 1, 0x2700, 0xABCD0000, 0xABCDFFFF, 14, 0x1006},
        {"DBRA count 1 loops", 1, 0x2700, 0x00000001, 0x00000000, 10, 0x1024},
        {"DBRA 0x8000 loops", 1, 0x2700, 0x00008000, 0x00007FFF, 10, 0x1024},
        {"DBRA 0x10000 runs out", 1, 0x2700, 0x00010000, 0x0001FFFF, 14, 0x1006},
        {"DBRA 0xFFFF (-1) loops", 1, 0x2700, 0x0000FFFF, 0x0000FFFE, 10, 0x1024},
        {"DBEQ true keeps 0", 7, 0x2704, 0x00000000, 0x00000000, 12, 0x1006},
        {"DBEQ false loops", 7, 0x2700, 0x00000005, 0x00000004, 10, 0x1024},
        {"DBT never counts", 0, 0x2700, 0x00000000, 0x00000000, 12, 0x1006},
        {"DBGT false with Z", 14, 0x2704, 0x00000002, 0x00000001, 10, 0x1024},
    };
    for (const auto& c : cases) {
        fixture f = base_fixture(uint16_t(0x50CB | c.cc << 8), c.sr);
        f.regs[3] = c.d3;
        f.words = {{0x1002, 0x0020}};
        one_run r(f);
        EXPECT_EQ(r.cpu->regs[3], c.d3_after) << c.what;
        EXPECT_EQ(r.cycles, c.cycles) << c.what;
        EXPECT_EQ(r.cpu->pc, c.pc_after) << c.what;
        EXPECT_EQ(r.cpu->sr, c.sr) << c.what;
    }
    // Count ran out: accesses 1 (target), 3 (A + 4), 2 (A + 6) in that order.
    fixture f = base_fixture(0x51CB);
    f.words = {{0x1002, 0x0020}};
    one_run r(f);
    EXPECT_EQ(r.trace(), (std::vector<std::string>{"rP 001022", "rP 001004", "rP 001006"}));
}

TEST(FlowDbcc, AnOddTargetFaultsOnlyWhenTheConditionIsFalse)
{
    fixture f = base_fixture(0x57CB, 0x2700);   // DBEQ D3, Z clear: path B
    f.regs[3] = 0x10;
    f.words = {{0x1002, 0x0021}};
    one_run r(f);
    EXPECT_EQ(r.cpu->state, st_address_error);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.cpu->pc, 0x1004u);
    EXPECT_EQ(r.cpu->bus_addr, 0x1023u);
    EXPECT_EQ(r.cpu->regs[3], 0x10u);
    f.sr = 0x2704;   // condition true: the target is never read
    one_run t(f);
    EXPECT_NE(t.cpu->state, st_address_error);
    EXPECT_EQ(t.cycles, 12);
}

TEST(FlowBranches, OddTargetsBsrAndReturnAddresses)
{
    // BRA.B -1: target X + 1, fault after 10 cycles with pc still X + 2.
    {
        one_run r(base_fixture(0x60FF));
        EXPECT_EQ(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 10);
        EXPECT_EQ(r.cpu->pc, 0x1002u);
        EXPECT_EQ(r.cpu->bus_addr, 0x1001u);
    }
    // BNE.B -1 with Z set: not taken, no fault.
    {
        one_run r(base_fixture(0x66FF, 0x2704));
        EXPECT_NE(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 8);
    }
    // BSR.B pushes X + 2, BSR.W X + 4, on the active stack lowered by 4.
    for (const bool word : {false, true}) {
        for (const uint16_t sr : {uint16_t(0x2700), uint16_t(0x0700)}) {
            fixture f = base_fixture(word ? 0x6100 : 0x6120, sr);
            f.words = {{0x1002, 0x0040}};
            one_run r(f);
            const int sp = sr & 0x2000 ? 16 : 15;
            const uint32_t old_sp = f.regs[sp];
            EXPECT_EQ(r.cycles, 18);
            EXPECT_EQ(r.cpu->regs[sp], old_sp - 4);
            EXPECT_EQ(r.cpu->regs[sp == 16 ? 15 : 16], f.regs[sp == 16 ? 15 : 16]);
            EXPECT_EQ(r.bus.peek(old_sp - 4), 0);
            EXPECT_EQ(r.bus.peek(old_sp - 2), word ? 0x1004 : 0x1002);
            EXPECT_EQ(r.cpu->pc, word ? 0x1044u : 0x1024u);
        }
    }
    // BSR with an odd stack pointer: fault at the high-word write after 10 cycles.
    {
        fixture f = base_fixture(0x6120);
        f.regs[16] = 0x4001;
        one_run r(f);
        EXPECT_EQ(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 10);
        EXPECT_EQ(r.cpu->regs[16], 0x3FFDu);
    }
    // BSR.B -1: both words are pushed before the target read faults, after 18 cycles.
    {
        one_run r(base_fixture(0x61FF));
        EXPECT_EQ(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 18);
        EXPECT_EQ(r.cpu->regs[16], 0x3FFCu);
        EXPECT_EQ(r.bus.peek(0x3FFE), 0x1002);
        EXPECT_EQ(r.cpu->pc, 0x1001u);
    }
    // With T set the trace exception follows the branch, taken or not.
    for (const uint16_t opcode : {uint16_t(0x6610), uint16_t(0x6710), uint16_t(0x6700)}) {
        fixture f = base_fixture(opcode, 0xA700);
        f.next_state = st_trace;
        one_run r(f);
        EXPECT_EQ(r.cpu->state, st_trace) << std::hex << opcode;
    }
    // A target below 0 keeps all 32 bits in pc; the bus sees 24.
    {
        fixture f = base_fixture(0x6000);
        f.opcode_address = 0x10;
        f.words = {{0x12, 0x8000}};
        one_run r(f);
        EXPECT_EQ(r.cpu->pc, 0xFFFF8014u);
        EXPECT_EQ(r.bus.log.front().address, 0xFF8012u);
    }
}

// ---------------------------------------------------------------------------------------
// Interrupt sampling: the request the dispatch obeys is the one present at the sample,
// right before the final prefetch.

struct sample_case {
    const char* what;
    uint16_t opcode;
    uint16_t sr;
    std::vector<std::pair<uint32_t, uint16_t>> words;
    int32_t cut_before;   // cycles run before the request is raised (sample still ahead)
    int32_t cut_after;    // cycles after which the sample has been taken
};

TEST(FlowInterrupts, TheRequestIsSampledRightBeforeTheFinalPrefetch)
{
    const sample_case cases[] = {
        {"Bcc.B taken", 0x6610, 0x2000, {}, 6, 10},
        {"Bcc.W not taken", 0x6700, 0x2000, {{0x1002, 0x40}}, 8, 12},
        {"DBRA loops", 0x51C8, 0x2000, {{0x1002, 0x40}}, 6, 10},
        {"JSR (A0)", 0x4E90, 0x2000, {}, 12, 16},
        {"RTS", 0x4E75, 0x2000, {{0x4000, 0}, {0x4002, 0x2000}}, 12, 16},
        {"DBRA D1 runs out", 0x51C9, 0x2000, {{0x1002, 0x40}}, 10, 14},
        {"LEA d16(A0)", 0x43E8, 0x2000, {{0x1002, 0x10}}, 4, 8},
        {"PEA abs.W: the second sample counts", 0x4878, 0x2000, {{0x1002, 0x10}}, 12, 16},
        {"MOVEM.W D0,(A0)", 0x4890, 0x2000, {{0x1002, 0x0001}}, 8, 12},
    };
    for (const auto& c : cases) {
        for (const bool late : {false, true}) {
            fixture f = base_fixture(c.opcode, c.sr);
            f.regs[0] = 1;
            f.regs[8] = 0x2000;
            f.words = c.words;
            recording_bus bus;
            auto cpu = m68k_test::make_cpu(bus);
            m68k_test::apply(f, *cpu, bus);
            cpu->instr_pc = cpu->pc - 2;
            cpu->cycles_left = late ? c.cut_after : c.cut_before;
            m68k_handlers_full[cpu->state](*cpu);
            ASSERT_NE(cpu->sub_state, 0) << c.what;
            cpu->int_request = 0x05000004;
            cpu->cycles_left = 100;
            m68k_handlers_partial[cpu->state](*cpu);
            EXPECT_EQ(cpu->sub_state, 0) << c.what;
            EXPECT_EQ(cpu->state == st_interrupt, !late) << c.what << (late ? " late" : " early");
        }
    }
}

// ---------------------------------------------------------------------------------------
// JMP, JSR, RTS, RTR, LINK, UNLK, LEA, PEA

TEST(FlowJumps, ReturnAddressesTotalsAndFaults)
{
    // A0 = 0x2000, D1 = 4; extension words at X + 2.
    struct jcase {
        uint16_t mode_bits;
        std::vector<std::pair<uint32_t, uint16_t>> words;
        uint32_t target;
        uint32_t ret;
        int jmp, jsr;
    } cases[] = {
        {0x10, {}, 0x2000, 0x1002, 8, 16},
        {0x28, {{0x1002, 0xFFF0}}, 0x1FF0, 0x1004, 10, 18},
        {0x30, {{0x1002, 0x1802}}, 0x2006, 0x1004, 14, 22},                        // d8(A0,D1.L): 2 + 4
        {0x38, {{0x1002, 0x8000}}, 0xFFFF8000, 0x1004, 10, 18},
        {0x39, {{0x1002, 0x0003}, {0x1004, 0x0000}}, 0x30000, 0x1006, 12, 20},
        {0x3A, {{0x1002, 0x0000}}, 0x1002, 0x1004, 10, 18},                       // d16(PC) 0: the word itself
        {0x3B, {{0x1002, 0x9880}}, 0x1002 - 128 + 0x2000, 0x1004, 14, 22},       // d8(PC,A1.L) -128
    };
    for (const auto& c : cases) {
        for (const bool jsr : {false, true}) {
            fixture f = base_fixture(uint16_t((jsr ? 0x4E80 : 0x4EC0) | c.mode_bits));
            f.regs[1] = 4;
            f.regs[8] = 0x2000;
            f.regs[9] = 0x2000;
            f.words = c.words;
            one_run r(f);
            EXPECT_EQ(r.cycles, jsr ? c.jsr : c.jmp) << std::hex << f.opcode;
            EXPECT_EQ(r.cpu->pc, c.target + 2) << std::hex << f.opcode;
            if (jsr) {
                EXPECT_EQ(r.cpu->regs[16], 0x3FFCu);
                EXPECT_EQ((uint32_t(r.bus.peek(0x3FFC)) << 16) | r.bus.peek(0x3FFE), c.ret) << std::hex << f.opcode;
            }
            // The same with an odd target: fault at the first read, nothing pushed.
            if (c.mode_bits == 0x10) {
                f.regs[8] = 0x2001;
                one_run odd(f);
                EXPECT_EQ(odd.cpu->state, st_address_error);
                EXPECT_EQ(odd.cycles, 8);
                EXPECT_EQ(odd.cpu->regs[16], 0x4000u);
            }
        }
    }
    // JSR with an odd stack pointer: the high-word write faults after 12 cycles.
    fixture f = base_fixture(0x4E90);
    f.regs[8] = 0x2000;
    f.regs[16] = 0x4001;
    one_run r(f);
    EXPECT_EQ(r.cpu->state, st_address_error);
    EXPECT_EQ(r.cycles, 12);
    EXPECT_EQ(r.cpu->regs[16], 0x3FFDu);
}

TEST(FlowReturns, RtsAndRtrPopFromTheActiveStack)
{
    // RTS in user mode: the supervisor stack pointer stays.
    {
        fixture f = base_fixture(0x4E75, 0x0000);
        f.words = {{0x3000, 0x0000}, {0x3002, 0x2468}};
        one_run r(f);
        EXPECT_EQ(r.cycles, 16);
        EXPECT_EQ(r.cpu->regs[15], 0x3004u);
        EXPECT_EQ(r.cpu->regs[16], 0x4000u);
        EXPECT_EQ(r.cpu->pc, 0x246Au);
    }
    // RTR: only X N Z V C come from the popped word.
    for (const uint16_t popped : {uint16_t(0xFFFF), uint16_t(0x2700)}) {
        fixture f = base_fixture(0x4E77, 0x0300);
        f.words = {{0x3000, popped}, {0x3002, 0x0000}, {0x3004, 0x2468}};
        one_run r(f);
        EXPECT_EQ(r.cycles, 20);
        EXPECT_EQ(r.cpu->sr, uint16_t(0x0300 | (popped & 0x1F)));
        EXPECT_EQ(r.cpu->regs[15], 0x3006u);
    }
    // Odd return address: the stack pointer has moved, pc is still A + 2.
    {
        fixture f = base_fixture(0x4E75);
        f.words = {{0x4000, 0x0000}, {0x4002, 0x2469}};
        one_run r(f);
        EXPECT_EQ(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 16);
        EXPECT_EQ(r.cpu->regs[16], 0x4004u);
        EXPECT_EQ(r.cpu->pc, 0x1002u);
    }
    // Odd stack pointer: nothing changes.
    {
        fixture f = base_fixture(0x4E75);
        f.regs[16] = 0x4001;
        one_run r(f);
        EXPECT_EQ(r.cpu->state, st_address_error);
        EXPECT_EQ(r.cycles, 8);
        EXPECT_EQ(r.cpu->regs[16], 0x4001u);
    }
}

TEST(FlowFrames, LinkAndUnlinkIncludingA7)
{
    // LINK A6,#-8 with A6 = 0x1000, SP = 0x2000.
    fixture f = base_fixture(0x4E56);
    f.regs[14] = 0x1000;
    f.regs[16] = 0x2000;
    f.words = {{0x1002, 0xFFF8}};
    one_run link(f);
    EXPECT_EQ(link.cycles, 16);
    EXPECT_EQ(link.bus.peek(0x1FFC), 0x0000);
    EXPECT_EQ(link.bus.peek(0x1FFE), 0x1000);
    EXPECT_EQ(link.cpu->regs[14], 0x1FFCu);
    EXPECT_EQ(link.cpu->regs[16], 0x1FF4u);
    EXPECT_EQ(link.cpu->pc, 0x1006u);
    // UNLK A6 after it.
    fixture u = base_fixture(0x4E5E);
    u.regs[14] = 0x1FFC;
    u.regs[16] = 0x1FF4;
    u.words = {{0x1FFC, 0x0000}, {0x1FFE, 0x1000}};
    one_run unlk(u);
    EXPECT_EQ(unlk.cycles, 12);
    EXPECT_EQ(unlk.cpu->regs[14], 0x1000u);
    EXPECT_EQ(unlk.cpu->regs[16], 0x2000u);
    // LINK A7,#-4 in user mode pushes S and ends at S - 8; the other stack pointer stays.
    fixture l7 = base_fixture(0x4E57, 0x0000);
    l7.words = {{0x1002, 0xFFFC}};
    one_run r7(l7);
    EXPECT_EQ((uint32_t(r7.bus.peek(0x2FFC)) << 16) | r7.bus.peek(0x2FFE), 0x3000u);
    EXPECT_EQ(r7.cpu->regs[15], 0x2FF8u);
    EXPECT_EQ(r7.cpu->regs[16], 0x4000u);
    // UNLK A7: the stack pointer becomes the long word at the old one.
    fixture u7 = base_fixture(0x4E5F);
    u7.words = {{0x4000, 0x0012}, {0x4002, 0x3456}};
    one_run s7(u7);
    EXPECT_EQ(s7.cpu->regs[16], 0x00123456u);
    // LINK with an odd stack pointer: An is already S - 4 at the fault.
    fixture lo = base_fixture(0x4E56);
    lo.regs[16] = 0x2001;
    one_run odd(lo);
    EXPECT_EQ(odd.cpu->state, st_address_error);
    EXPECT_EQ(odd.cycles, 12);
    EXPECT_EQ(odd.cpu->regs[14], 0x1FFDu);
}

TEST(FlowAddresses, LeaAndPeaResultsTotalsAndLatches)
{
    // LEA abs.W 0x8000,A2 sign-extends; PEA abs.W 0x8000 pushes 0xFFFF then 0x8000.
    {
        fixture f = base_fixture(0x45F8);
        f.words = {{0x1002, 0x8000}};
        one_run r(f);
        EXPECT_EQ(r.cpu->regs[10], 0xFFFF8000u);
        EXPECT_EQ(r.cycles, 8);
    }
    {
        fixture f = base_fixture(0x4878);
        f.words = {{0x1002, 0x8000}};
        one_run r(f);
        EXPECT_EQ(r.cycles, 16);
        EXPECT_EQ(r.trace(), (std::vector<std::string>{"rP 001004", "wD 003FFC", "wD 003FFE", "rP 001006"}));
        EXPECT_EQ(r.bus.peek(0x3FFC), 0xFFFF);
        EXPECT_EQ(r.bus.peek(0x3FFE), 0x8000);
        EXPECT_EQ(r.cpu->regs[16], 0x3FFCu);
    }
    // LEA d8(A0,A0.W),A0 uses the old A0 twice; the scan takes reg_list 0x8000 to A7.
    {
        fixture f = base_fixture(0x41F0);
        f.regs[8] = 0x1000;
        f.words = {{0x1002, 0x8010}};
        recording_bus bus;
        auto cpu = m68k_test::make_cpu(bus);
        m68k_test::apply(f, *cpu, bus);
        cpu->reg_list = 0x8000;
        cpu->cycles_left = 1000;
        cpu->instr_pc = cpu->pc - 2;
        m68k_handlers_full[cpu->state](*cpu);
        EXPECT_EQ(cpu->regs[8], 0x2010u);
        EXPECT_EQ(cpu->reg_index, 16u);
        EXPECT_EQ(cpu->reg_list, 0);
        EXPECT_EQ(cpu->cycles_left, 1000 - 12);
    }
    // PEA (A7) pushes the stack pointer's value; an odd stack pointer faults after 12.
    {
        fixture f = base_fixture(0x4857);
        one_run r(f);
        EXPECT_EQ((uint32_t(r.bus.peek(0x3FFC)) << 16) | r.bus.peek(0x3FFE), 0x4000u);
        f.regs[16] = 0x4001;
        one_run odd(f);
        EXPECT_EQ(odd.cpu->state, st_address_error);
        EXPECT_EQ(odd.cycles, 12);
        EXPECT_EQ(odd.cpu->regs[16], 0x3FFDu);
    }
    // LEA of an odd address completes normally.
    {
        fixture f = base_fixture(0x43E8);
        f.regs[8] = 0x2000;
        f.words = {{0x1002, 0x0001}};
        one_run r(f);
        EXPECT_EQ(r.cpu->regs[9], 0x2001u);
        EXPECT_NE(r.cpu->state, st_address_error);
    }
}

// ---------------------------------------------------------------------------------------
// MOVEM

TEST(FlowMovem, RegisterToMemoryOrderAndTiming)
{
    // MOVEM.L D0/D1/A0,(A1) and -(A1) from the examples.
    fixture f = base_fixture(0x48D1);
    f.opcode_address = 0x400;
    f.regs[0] = 0x11112222;
    f.regs[1] = 0x33334444;
    f.regs[8] = 0x55556666;
    f.regs[9] = 0x800;
    f.words = {{0x402, 0x0103}};
    one_run ai(f);
    EXPECT_EQ(ai.trace(), (std::vector<std::string>{"rP 000404", "wD 000800", "wD 000802", "wD 000804", "wD 000806",
                                                    "wD 000808", "wD 00080A", "rP 000406"}));
    EXPECT_EQ(ai.cycles, 32);
    EXPECT_EQ(ai.bus.peek(0x800), 0x1111);
    EXPECT_EQ(ai.cpu->regs[9], 0x800u);
    f.opcode = 0x48E1;
    f.words = {{0x402, 0xC080}};
    one_run pd(f);
    EXPECT_EQ(pd.trace(), (std::vector<std::string>{"rP 000404", "wD 0007FE", "wD 0007FC", "wD 0007FA", "wD 0007F8",
                                                    "wD 0007F6", "wD 0007F4", "rP 000406"}));
    EXPECT_EQ(pd.bus.peek(0x7FE), 0x6666);
    EXPECT_EQ(pd.bus.peek(0x7F4), 0x1111);
    EXPECT_EQ(pd.cpu->regs[9], 0x7F4u);
    EXPECT_EQ(pd.cycles, 32);
    EXPECT_EQ(pd.cpu->reg_index, 16u);

    // Totals by mode for n = 0, 1 and 16 registers, word and long.
    struct tcase { uint16_t mode_bits; int base; } modes[] = {
        {0x10, 8}, {0x20, 8}, {0x28, 12}, {0x30, 14}, {0x38, 12}, {0x39, 16}};
    for (const auto& m : modes) {
        for (const int size : {0, 1}) {
            for (const uint16_t list : {uint16_t(0), uint16_t(0x0004), uint16_t(0xFFFF)}) {
                fixture t = base_fixture(uint16_t(0x4880 | size << 6 | m.mode_bits | (m.mode_bits >= 0x38 ? 0 : 1)));
                t.regs[9] = 0x2000;
                t.words = {{0x1002, list}, {0x1004, 0x0010}, {0x1006, 0x2000}};
                one_run r(t);
                const int n = __builtin_popcount(list);
                EXPECT_EQ(r.cycles, m.base + (size ? 8 : 4) * n) << std::hex << t.opcode << " list " << list;
                EXPECT_EQ(r.cpu->reg_list, 0);
                EXPECT_EQ(r.cpu->branch_cond, 1u);
            }
        }
    }
}

TEST(FlowMovem, PredecrementFullListOnTheSupervisorStackAndBaseInTheList)
{
    fixture f = base_fixture(0x48E7);   // MOVEM.L all,-(A7)
    for (int i = 0; i < 15; ++i)
        f.regs[i] = 0x01010101u * uint32_t(i + 1);
    f.words = {{0x1002, 0xFFFF}};
    one_run r(f);
    EXPECT_EQ(r.cycles, 136);
    EXPECT_EQ(r.cpu->regs[16], 0x4000u - 64);
    ASSERT_EQ(r.bus.log.size(), 34u);
    EXPECT_EQ(r.bus.log[1].address, 0x3FFEu);
    EXPECT_EQ(r.bus.log[1].data, 0x4000);   // low word of the start value of SSP
    EXPECT_EQ(r.bus.log[32].address, 0x4000u - 64);
    EXPECT_EQ(r.bus.log[32].data, 0x0101); // high word of D0
    EXPECT_EQ(r.cpu->regs[15], 0x3000u);
    // Base register in the list, normal order: its start value is stored.
    fixture b = base_fixture(0x4891);   // MOVEM.W A1,(A1)
    b.regs[9] = 0x2468;
    b.words = {{0x1002, 0x0200}};
    one_run rb(b);
    EXPECT_EQ(rb.bus.peek(0x2468), 0x2468);
    // An odd A1 in MOVEM.W D0,-(A1): fault at A1 - 2 after 12 cycles, A1 kept.
    fixture o = base_fixture(0x48A1);
    o.regs[9] = 0x2001;
    o.words = {{0x1002, 0x8000}};
    one_run ro(o);
    EXPECT_EQ(ro.cpu->state, st_address_error);
    EXPECT_EQ(ro.cycles, 12);
    EXPECT_EQ(ro.cpu->regs[9], 0x2001u);
}

TEST(FlowMovem, MemoryToRegisterSignExtensionTimingAndFaults)
{
    // MOVEM.W (A0)+,D0/A1 from the example.
    fixture f = base_fixture(0x4C98);
    f.opcode_address = 0x400;
    f.regs[8] = 0x800;
    f.words = {{0x402, 0x0201}, {0x800, 0x8000}, {0x802, 0x7FFF}, {0x804, 0x1234}};
    one_run r(f);
    EXPECT_EQ(r.trace(), (std::vector<std::string>{"rP 000404", "rD 000800", "rD 000802", "rD 000804", "rP 000406"}));
    EXPECT_EQ(r.cpu->regs[0], 0xFFFF8000u);
    EXPECT_EQ(r.cpu->regs[9], 0x00007FFFu);
    EXPECT_EQ(r.cpu->regs[8], 0x804u);
    EXPECT_EQ(r.cycles, 20);
    // MOVEM.L (A7)+,D0-D7/A0-A6: 31 reads, A7 + 60, 132 cycles.
    fixture s = base_fixture(0x4CDF);
    s.words = {{0x1002, 0x7FFF}};
    one_run rs(s);
    EXPECT_EQ(rs.cycles, 132);
    EXPECT_EQ(rs.cpu->regs[16], 0x4000u + 60);
    EXPECT_EQ(rs.bus.log.size(), 33u);
    // (A0)+ with A0 in the list: A0 ends as the write-back.
    fixture p = base_fixture(0x4C98);
    p.regs[8] = 0x2000;
    p.words = {{0x1002, 0x0100}};
    one_run rp(p);
    EXPECT_EQ(rp.cpu->regs[8], 0x2002u);
    // (A0) with A0 in the list takes the value read.
    p.opcode = 0x4C90;
    p.words = {{0x1002, 0x0101}, {0x2000, 0x1111}, {0x2002, 0x2222}};
    one_run ra(p);
    EXPECT_EQ(ra.cpu->regs[0], 0x1111u);
    EXPECT_EQ(ra.cpu->regs[8], 0x2222u);
    // d16(PC): program-space reads from X + 4 + d.
    fixture c = base_fixture(0x4CBA);
    c.words = {{0x1002, 0x0001}, {0x1004, 0x0010}};
    one_run rc(c);
    EXPECT_EQ(rc.trace(), (std::vector<std::string>{"rP 001004", "rP 001006", "rP 001014", "rP 001016", "rP 001008"}));
    // Odd EA in MOVEM.L (A0),D0: 8 cycles of accesses and 4 more, D0 unchanged.
    fixture o = base_fixture(0x4CD0);
    o.regs[8] = 0x2001;
    o.regs[0] = 0xDEAD;
    o.words = {{0x1002, 0x0001}};
    one_run ro(o);
    EXPECT_EQ(ro.cpu->state, st_address_error);
    EXPECT_EQ(ro.cycles, 12);
    EXPECT_EQ(ro.cpu->regs[0], 0xDEADu);
    // Totals by mode.
    struct tcase { uint16_t mode_bits; int base; } modes[] = {
        {0x10, 12}, {0x18, 12}, {0x28, 16}, {0x30, 18}, {0x38, 16}, {0x39, 20}, {0x3A, 16}, {0x3B, 18}};
    for (const auto& m : modes) {
        for (const int size : {0, 1}) {
            for (const uint16_t list : {uint16_t(0), uint16_t(0x0004), uint16_t(0xFFFF)}) {
                fixture t = base_fixture(uint16_t(0x4C80 | size << 6 | m.mode_bits | (m.mode_bits >= 0x38 ? 0 : 1)));
                t.regs[9] = 0x2000;
                t.words = {{0x1002, list}, {0x1004, 0x0010}, {0x1006, 0x2000}};
                one_run rr(t);
                const int n = __builtin_popcount(list);
                EXPECT_EQ(rr.cycles, m.base + (size ? 8 : 4) * n) << std::hex << t.opcode << " list " << list;
            }
        }
    }
}

// A long register whose two reads straddle a slice end holds its new high word and its
// old low word until the instruction resumes.
TEST(FlowMovem, ALongLoadCutBetweenItsReadsHoldsTheNewHighWord)
{
    fixture f = base_fixture(0x4CD0);   // MOVEM.L (A0),D0
    f.regs[8] = 0x2000;
    f.regs[0] = 0x0000BEEF;
    f.words = {{0x1002, 0x0001}, {0x2000, 0x1234}, {0x2002, 0x5678}};
    recording_bus bus;
    auto cpu = m68k_test::make_cpu(bus);
    m68k_test::apply(f, *cpu, bus);
    cpu->instr_pc = cpu->pc - 2;
    cpu->cycles_left = 12;   // prefetch, the read of the high word, the read of the low word
    m68k_handlers_full[cpu->state](*cpu);
    EXPECT_EQ(cpu->sub_state, 6);
    EXPECT_EQ(cpu->regs[0], 0x1234BEEFu);
    cpu->cycles_left = 100;
    m68k_handlers_partial[cpu->state](*cpu);
    EXPECT_EQ(cpu->sub_state, 0);
    EXPECT_EQ(cpu->regs[0], 0x12345678u);
    EXPECT_EQ(cpu->cycles_left, 100 - 8);   // 12 + 8 in all
}

// ---------------------------------------------------------------------------------------
// Cut and resume on fixtures that take every path.

std::vector<fixture> path_fixtures()
{
    std::vector<fixture> out;
    auto add = [&](fixture f) {
        f.regs[0] = 0x00010000;
        f.regs[1] = 0x12340002;
        f.regs[8] = 0x00002000;
        f.regs[9] = 0x00002100;
        f.regs[14] = 0x00001800;
        out.push_back(f);
        f.next_state = st_trace;
        f.sr |= 0x8000;
        out.push_back(f);
        f.sr = uint16_t((f.sr & ~0x8000) & ~0x0700);
        f.next_state = 0;
        f.int_request = 0x03000004;
        out.push_back(f);
    };
    for (unsigned cc = 0; cc < 16; ++cc) {
        for (const uint16_t flags : {uint16_t(0), uint16_t(0x0F)}) {
            for (const uint16_t disp : {uint16_t(0x10), uint16_t(0xFF), uint16_t(0x00)}) {
                fixture f = base_fixture(uint16_t(0x6000 | cc << 8 | disp), uint16_t(0x2700 | flags));
                f.words = {{0x1002, uint16_t(disp == 0 ? 0x0101 : 0x4E71)}};
                add(f);
            }
            for (const uint32_t count : {0u, 1u}) {
                for (const uint16_t disp : {uint16_t(0x0020), uint16_t(0x0021)}) {
                    fixture f = base_fixture(uint16_t(0x50C8 | cc << 8), uint16_t(0x2700 | flags));
                    f.words = {{0x1002, disp}};
                    add(f);
                    out.back().regs[0] = count;
                    out[out.size() - 2].regs[0] = count;
                    out[out.size() - 3].regs[0] = count;
                }
            }
        }
    }
    for (const uint16_t op : {uint16_t(0x4E57), uint16_t(0x4E5F), uint16_t(0x4E56), uint16_t(0x4E5E)}) {
        fixture f = base_fixture(op);
        f.words = {{0x1002, 0xFFF8}, {0x4000, 0x0000}, {0x4002, 0x3800}};
        add(f);
    }
    // MOVEM in every mode and both directions with empty, single, full lists and the base
    // register (A1, bit 9 normal / bit 6 reversed) in the list.
    const uint16_t mr_bits[] = {0x10, 0x20, 0x28, 0x30, 0x38, 0x39};
    const uint16_t rm_bits[] = {0x10, 0x18, 0x28, 0x30, 0x38, 0x39, 0x3A, 0x3B};
    for (const int size : {0, 1}) {
        for (const uint16_t list : {uint16_t(0), uint16_t(0x0001), uint16_t(0xFFFF), uint16_t(0x0240)}) {
            for (const uint16_t m : mr_bits) {
                fixture f = base_fixture(uint16_t(0x4880 | size << 6 | m | (m >= 0x38 ? 0 : 1)));
                f.words = {{0x1002, list}, {0x1004, 0x8808}, {0x1006, 0x2000}};
                add(f);
            }
            for (const uint16_t m : rm_bits) {
                fixture f = base_fixture(uint16_t(0x4C80 | size << 6 | m | (m >= 0x38 ? 0 : 1)));
                f.words = {{0x1002, list}, {0x1004, 0x8808}, {0x1006, 0x2000}};
                add(f);
            }
        }
    }
    return out;
}

TEST(FlowCutResume, EveryPathEndsLikeTheUncutRun)
{
    const std::vector<fixture> fixtures = path_fixtures();
    for (const fixture& f : fixtures) {
        const std::string difference = m68k_test::check_cut_resume(f);
        EXPECT_EQ(difference, "") << std::hex << "opcode " << f.opcode << " sr " << f.sr;
    }
}

}  // namespace
