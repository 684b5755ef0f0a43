// Bit operations (BTST, BCHG, BCLR, BSET), MOVEP and Scc: their rows, results and flags,
// bus traffic, cycle totals, address errors, interrupt sampling points, the resume forms
// of ST and SF, and the cut-and-resume property on fixtures that take every path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// The default sr 0x2700 is supervisor mode with interrupt mask 7 and all five condition flags
// clear. The opcode sits at 0x1000 and the word at 0x1002 is already prefetched when a run starts,
// which is why the first program read in the traces below is at 0x1004.
fixture base_fixture(uint16_t opcode, const std::vector<uint16_t>& program = {}, uint16_t sr = 0x2700)
{
    return m68k_test::program_fixture(opcode, program, sr);
}

// The operand writes of a run, as (bus address, mem mask, data).
std::vector<bus_record> writes(const one_run& r)
{
    // Bus order is kept, so the first element is the first write of the run.
    std::vector<bus_record> out;
    for (const bus_record& b : r.bus.log)
        if (b.write)
            out.push_back(b);
    return out;
}

// ---------------------------------------------------------------------------------------
// The rows against the instruction tables.


std::vector<row_case> expected_rows()
{
    // A row is the state name, the opcode bits, the mask of the bits that must match, the accesses
    // and the cycles. A bar in the cycles separates the times of two outcomes.
    std::vector<row_case> rows;
    // On a data register.
    const char* ops[] = {"btst", "bchg", "bclr", "bset"};
    // The names stand in the order of opcode bits 6-7, so the loop index serves both as the
    // operation field and as the index here. The second figure of a pair is the time for bit
    // numbers 16 to 31; BTST changes nothing and has a single time.
    const char* reg_cycles[] = {"6", "6|8", "8|10", "6|8"};
    const char* imm_cycles[] = {"10", "10|12", "12|14", "10|12"};
    for (int op = 0; op < 4; ++op) {
        // Mask 0xF1F8 leaves bits 9-11 (the register with the bit number) and bits 0-2 (the
        // operand register) free. With op 2 the bits are 0x0100 | 0x80 = 0x0180, BCLR.
        rows.push_back({std::string("op_") + ops[op] + "_l_dn_dn", uint16_t(0x0100 | op << 6), 0xF1F8,
                        "rP", reg_cycles[op]});
        // Here bits 9-11 are part of the opcode, so only the operand register stays free. The
        // extra program read fetches the bit number and costs 4 cycles.
        rows.push_back({std::string("op_") + ops[op] + "_l_im_dn", uint16_t(0x0800 | op << 6), 0xFFF8,
                        "rP,rP", imm_cycles[op]});
    }
    // MOVEP.
    rows.push_back({"op_movep_w_di_dn", 0x0108, 0xF1F8, "rP,rD.b,rD.b,rP", "16"});
    // Two more byte accesses than the word form, at 4 cycles each: 16 + 8 = 24.
    rows.push_back({"op_movep_l_di_dn", 0x0148, 0xF1F8, "rP,rD.b,rD.b,rD.b,rD.b,rP", "24"});
    rows.push_back({"op_movep_w_dn_di", 0x0188, 0xF1F8, "rP,wD.b,wD.b,rP", "16"});
    rows.push_back({"op_movep_l_dn_di", 0x01C8, 0xF1F8, "rP,wD.b,wD.b,wD.b,wD.b,rP", "24"});
    // BTST on memory, by mode: the accesses by number and the cycles with a Dn bit number;
    // the immediate bit number adds its prefetch in front and 4 cycles.
    const char* modes[] = {"ai", "pi", "pd", "di", "ix", "aw", "al", "pcd", "pcx"};
    // The first five values have a free register field in bits 0-2. From 0x38 on those bits choose
    // the mode itself, so the rows below must match them too, hence the m < 5 tests on the masks.
    const uint16_t ea[] = {0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x39, 0x3A, 0x3B};
    const char* btst_access[] = {"rD.b,rP", "rD.b,rP", "rD.b,rP", "rP,rD.b,rP", "rP,rD.b,rP,rP",
                                 "rP,rD.b,rP", "rP,rP,rD.b,rP", "rP,rP.b,rP", "rP,rP.b,rP,rP"};
    // Each access takes 4 cycles, and the predecrement and index forms add 2 for the address:
    // -(An) is 2 * 4 + 2 = 10. An index row lists one access more than a run makes, so 14 is 3 * 4
    // + 2 and not 4 * 4.
    const int btst_cycles[] = {8, 8, 10, 12, 14, 12, 16, 12, 14};
    for (int m = 0; m < 9; ++m) {
        rows.push_back({std::string("op_btst_b_dn_") + modes[m], uint16_t(0x0100 | ea[m]),
                        uint16_t(m < 5 ? 0xF1F8 : 0xF1FF), btst_access[m], std::to_string(btst_cycles[m])});
        rows.push_back({std::string("op_btst_b_im_") + modes[m], uint16_t(0x0800 | ea[m]),
                        uint16_t(m < 5 ? 0xFFF8 : 0xFFFF), std::string("rP,") + btst_access[m],
                        std::to_string(btst_cycles[m] + 4)});
    }
    // This form exists only with the bit number in a register, so it stands outside the loop. The
    // data word is fetched from the program like an extension word: two reads and 2 more cycles.
    rows.push_back({"op_btst_b_dn_im", 0x013C, 0xF1FF, "rP,rP", "10"});
    // BCHG, BCLR, BSET on memory.
    const char* change_access[] = {"rD.b,rP,wD.b", "rD.b,rP,wD.b", "rD.b,rP,wD.b", "rP,rD.b,rP,wD.b",
                                   "rP,rD.b,rP,wD.b,rP", "rP,rD.b,rP,wD.b", "rP,rP,rD.b,rP,wD.b"};
    // Each figure is the BTST time of the same mode plus 4 for writing the byte back, for example
    // abs.L 16 + 4 = 20.
    const int change_cycles[] = {12, 12, 14, 16, 18, 16, 20};
    // Starts at 1 because BTST already has its rows, and stops after seven modes because the
    // PC-relative modes cannot be written to.
    for (int op = 1; op < 4; ++op) {
        for (int m = 0; m < 7; ++m) {
            rows.push_back({std::string("op_") + ops[op] + "_b_dn_" + modes[m],
                            uint16_t(0x0100 | op << 6 | ea[m]), uint16_t(m < 5 ? 0xF1F8 : 0xF1FF), change_access[m],
                            std::to_string(change_cycles[m])});
            rows.push_back({std::string("op_") + ops[op] + "_b_im_" + modes[m],
                            uint16_t(0x0800 | op << 6 | ea[m]), uint16_t(m < 5 ? 0xFFF8 : 0xFFFF),
                            std::string("rP,") + change_access[m], std::to_string(change_cycles[m] + 4)});
        }
    }
    // Scc: the false path's prefetch, the write and the true path's prefetch by number.
    const char* cc_names[] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq", "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
    const char* scc_modes[] = {"dn", "ai", "pi", "pd", "di", "ix", "aw", "al"};
    const uint16_t scc_ea[] = {0x00, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x39};
    // The position in the list gives the sub-state recorded after the access, two per entry. For
    // (An) the read is 2, the false path's prefetch 4, the write 6 and the true path's prefetch 8;
    // a run makes three of the four. In the index row the sixth entry, 12, is the first prefetch
    // when the index is a long word.
    const char* scc_access[] = {"rP,rP", "rD.b,rP,wD.b,rP", "rD.b,rP,wD.b,rP", "rD.b,rP,wD.b,rP",
                                "rP,rD.b,rP,wD.b,rP", "rP,rD.b,rP,wD.b,rP,rP", "rP,rD.b,rP,wD.b,rP",
                                "rP,rP,rD.b,rP,wD.b,rP"};
    const char* scc_cycles[] = {"4|6", "12", "12", "14", "16", "18", "16", "20"};
    for (int cc = 0; cc < 16; ++cc) {
        for (int m = 0; m < 8; ++m) {
            std::string access = scc_access[m], cycles = scc_cycles[m];
            // ST never takes the 4-cycle false path, so only the true time is left. Its access
            // list still has both prefetches.
            if (m == 0 && cc == 0)
                cycles = "6";
            // SF is the mirror case: one prefetch, no true path and a single time.
            if (m == 0 && cc == 1)
                access = "rP", cycles = "4";
            // SF of these three modes has no true path's prefetch in its list. The displacement,
            // index and absolute modes keep both entries even for ST and SF, which the resume test
            // below relies on.
            if (m >= 1 && m <= 3 && cc == 1)
                access = "rD.b,rP,wD.b";
            rows.push_back({std::string("op_s") + cc_names[cc] + "_b_" + scc_modes[m],
                            uint16_t(0x50C0 | cc << 8 | scc_ea[m]), uint16_t(m < 6 ? 0xFFF8 : 0xFFFF), access, cycles});
        }
    }
    // The total is 8 data register rows, 4 MOVEP, 18 BTST on memory, 1 BTST of immediate data, 3 *
    // 7 * 2 = 42 changes on memory and 16 * 8 = 128 Scc, 201 in all. The test below passes that
    // number, so a row added here must be counted there.
    return rows;
}

TEST(BitsRows, EveryStateOfTheFamilyMatchesTheInstructionTables)
{
    // The comparison yields text, and an empty text means no difference, so a failure prints the
    // rows that disagree.
    EXPECT_EQ(m68k_test::row_differences(expected_rows(), 201), "");
}

// ---------------------------------------------------------------------------------------
// On a data register: 32 bits, the number modulo 32, only Z of sr changes.

TEST(BitsRegister, ResultsFlagsAndTimesByBitNumber)
{
    // The number register is D1 and the operand D2 in most cases; opcode 0x0542 uses D2 for both.
    struct reg_case {
        const char* what;
        uint16_t opcode;       // Dx = D1, Dy = D2 unless the opcode says otherwise
        // Wider than the word it holds, so that -1 can mean "no word" while 0xFF23 stays a valid
        // positive value.
        int32_t number_word;   // the immediate bit-number word, -1 for the register forms
        uint32_t d1, d2;
        uint32_t d2_after;
        bool z;
        bool n;                // N of alu_flags: the tested bit is bit 15 of its word and set
        int cycles;
    };
    // For example BCHG with 37: 37 mod 32 is 5, bit 5 of 0x12345678 is set, so Z is clear and the
    // result is 0x12345658. The bit lies in the low word, so it takes 6 cycles. BCLR with 31 hits
    // the high word and takes 8 + 2 = 10.
    const reg_case cases[] = {
        {"BTST 33 tests bit 1", 0x0302, -1, 33, 0x00000002, 0x00000002, false, false, 6},
        {"BTST 33, bit 1 clear", 0x0302, -1, 33, 0xFFFFFFFD, 0xFFFFFFFD, true, false, 6},
        {"BTST 20 tests the high word at the low word's time", 0x0302, -1, 20, 0x00100000, 0x00100000, false, false, 6},
        {"BTST bit 15 set gives N in alu_flags", 0x0302, -1, 15, 0x00008000, 0x00008000, false, true, 6},
        {"BTST bit 31 set", 0x0302, -1, 31, 0x80000000, 0x80000000, false, true, 6},
        {"BCHG 37 inverts bit 5", 0x0342, -1, 37, 0x12345678, 0x12345658, false, false, 6},
        {"BCHG 20 in the high word takes 2 more", 0x0342, -1, 20, 0x00000000, 0x00100000, true, false, 8},
        {"BCLR 15 in the low word", 0x0382, -1, 15, 0xFFFFFFFF, 0xFFFF7FFF, false, true, 8},
        {"BCLR 31 in the high word takes 2 more", 0x0382, -1, 31, 0x80000001, 0x00000001, false, true, 10},
        {"BCLR of a clear bit", 0x0382, -1, 3, 0x00000000, 0x00000000, true, false, 8},
        {"BSET of a set bit in the high word", 0x03C2, -1, 16, 0x00010000, 0x00010000, false, false, 8},
        {"BSET uses only the low five bits", 0x03C2, -1, 0xFFFFFF40, 0x00000000, 0x00000001, true, false, 6},
        {"BCHG D2,D2 takes the number before the change", 0x0542, -1, 0, 0x00000021, 0x00000023, true, false, 6},
        {"BTST #$FF23 tests bit 3", 0x0802, 0xFF23, 0, 0x00000008, 0x00000008, false, false, 10},
        {"BCHG #31", 0x0842, 31, 0, 0x00000000, 0x80000000, true, false, 12},
        {"BCLR #1", 0x0882, 1, 0, 0x00000002, 0x00000000, false, false, 12},
        {"BCLR #17", 0x0882, 17, 0, 0x00020000, 0x00000000, false, false, 14},
        {"BSET #47 is bit 15", 0x08C2, 47, 0, 0x00000000, 0x00008000, true, false, 10},
    };
    for (const reg_case& c : cases) {
        // 0x1B sets X, N, V and C but not Z, 0x04 sets Z alone and 0x00 sets none. Z therefore
        // starts both ways in each case, and a disturbed neighbour flag shows up.
        for (const uint16_t flags : {uint16_t(0x1B), uint16_t(0x04), uint16_t(0x00)}) {
            fixture f = base_fixture(c.opcode, c.number_word >= 0 ? std::vector<uint16_t>{uint16_t(c.number_word)}
                                                                 : std::vector<uint16_t>{},
                                     uint16_t(0x2700 | flags));
            f.regs[1] = c.d1;
            f.regs[2] = c.d2;
            one_run r(f);
            // At the end pc is one word beyond the next opcode: 0x1000 plus the instruction length
            // plus 2. An immediate bit number makes the instruction one word longer.
            const uint32_t pc_after = c.number_word >= 0 ? 0x1006 : 0x1004;
            EXPECT_EQ(r.cpu->regs[2], c.d2_after) << c.what;
            // Z is cleared from the starting flags and then set from the case, so the other bits
            // must come through unchanged.
            EXPECT_EQ(r.cpu->sr, uint16_t((0x2700 | flags) & ~0x04) | (c.z ? 0x04 : 0)) << c.what;
            // Unlike sr, this latch takes over only X from the old flags; N and Z come from the
            // tested bit, and V and C are zero. BTST of a set bit 15 with flags 0x1B leaves sr at
            // 0x271B and alu_flags at 0x18.
            EXPECT_EQ(r.cpu->alu_flags, uint16_t((flags & 0x10) | (c.z ? 0x04 : 0) | (c.n ? 0x08 : 0))) << c.what;
            EXPECT_EQ(r.cycles, c.cycles) << c.what;
            EXPECT_EQ(r.cpu->pc, pc_after) << c.what;
            // ird must hold the word two bytes before pc, which is the next opcode.
            EXPECT_EQ(r.cpu->ird, r.bus.peek(pc_after - 2)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------------------
// On memory: one byte, the number modulo 8, read and (for the changes) written back.

TEST(BitsMemory, ResultsTrafficAndTimesByMode)
{
    // The trace shows word addresses, so an operand at 0x2001 appears as 002000. Only the mem mask
    // tells which half is used.
    struct mem_case {
        const char* what;
        uint16_t opcode;                  // bit number in D1, An = A0 (A7 where said)
        std::vector<uint16_t> program;    // words after the opcode
        uint32_t d1;
        uint32_t a0;
        uint32_t operand;                 // address of the operand byte
        uint16_t byte;                    // its value before
        // A byte goes out on both halves of the bus, so a written 0x01 is expected as 0x0101.
        int32_t written;                  // the data word written, -1: none
        bool z;
        bool n;                           // the tested bit is bit 7 and set
        int cycles;
        std::vector<std::string> trace;
    };
    // The index cases show the address sum. For d8(PC,D1.W) the extension word is at 0x1002, so
    // the address is 0x1002 + 0x10 + 2 = 0x1014. For d8(A0,D1.L) with extension 0x18FF it is
    // 0x2000 + 3 - 1 = 0x2002, and bit 3 of a zero byte gives 0x08. abs.L drops the top byte:
    // 0xAB002001 reaches 0x2001.
    const mem_case cases[] = {
        {"BTST D1,(A0) with 11 tests bit 3", 0x0310, {}, 11, 0x2000, 0x2000, 0x08, -1, false, false, 8,
         {"rD 002000", "rP 001004"}},
        {"BTST D1,(A0) with $80000000 tests bit 0", 0x0310, {}, 0x80000000, 0x2000, 0x2000, 0xFE, -1, true, false, 8,
         {"rD 002000", "rP 001004"}},
        {"BTST D1,(A0)+ at an odd address", 0x0318, {}, 7, 0x2001, 0x2001, 0x80, -1, false, true, 8,
         {"rD 002000", "rP 001004"}},
        {"BTST D1,-(A0)", 0x0320, {}, 0, 0x2001, 0x2000, 0x01, -1, false, false, 10, {"rD 002000", "rP 001004"}},
        {"BTST #9,(A0) tests bit 1", 0x0810, {0x0009}, 0, 0x2000, 0x2000, 0x02, -1, false, false, 12,
         {"rP 001004", "rD 002000", "rP 001006"}},
        {"BTST #$FF09,(A0) ignores the high byte", 0x0810, {0xFF09}, 0, 0x2000, 0x2000, 0xFD, -1, true, false, 12,
         {"rP 001004", "rD 002000", "rP 001006"}},
        {"BTST D1,d16(PC) from the displacement word", 0x033A, {0x0010}, 2, 0, 0x1012, 0x04, -1, false, false, 12,
         {"rP 001004", "rP 001012", "rP 001006"}},
        {"BTST #n,d16(PC) from the displacement word after the number", 0x083A, {0x0002, 0x0010}, 0, 0, 0x1014, 0x04,
         -1, false, false, 16, {"rP 001004", "rP 001006", "rP 001014", "rP 001008"}},
        {"BTST D1,d8(PC,D1.W)", 0x033B, {0x1010}, 0x00010002, 0, 0x1014, 0x00, -1, true, false, 14,
         {"rP 001004", "rP 001014", "rP 001006"}},
        {"BTST D1,abs.W $8000", 0x0338, {0x8000}, 1, 0, 0xFF8000, 0x02, -1, false, false, 12,
         {"rP 001004", "rD FF8000", "rP 001006"}},
        {"BCHG D1,(A0) of bit 7 of $80", 0x0350, {}, 7, 0x2000, 0x2000, 0x80, 0x0000, false, true, 12,
         {"rD 002000", "rP 001004", "wD 002000"}},
        {"BCHG D1,-(A0) odd", 0x0360, {}, 0, 0x2002, 0x2001, 0x00, 0x0101, true, false, 14,
         {"rD 002000", "rP 001004", "wD 002000"}},
        {"BCLR D1,d16(A0) of a clear bit writes the byte back", 0x03A8, {0xFFFE}, 2, 0x2002, 0x2000, 0xFB, 0xFBFB, true,
         false, 16, {"rP 001004", "rD 002000", "rP 001006", "wD 002000"}},
        {"BSET D1,d8(A0,D1.L)", 0x03F0, {0x18FF}, 0x00000003, 0x2000, 0x2002, 0x00, 0x0808, true, false, 18,
         {"rP 001004", "rD 002002", "rP 001006", "wD 002002"}},
        {"BSET D1,abs.L with an upper byte", 0x03F9, {0xAB00, 0x2001}, 0x00000F0C, 0, 0x2001, 0x10, 0x1010, false, false, 20,
         {"rP 001004", "rP 001006", "rD 002000", "rP 001008", "wD 002000"}},
        {"BCHG #7,(A0)+", 0x0858, {0x0007}, 0, 0x2000, 0x2000, 0x7F, 0xFFFF, true, false, 16,
         {"rP 001004", "rD 002000", "rP 001006", "wD 002000"}},
        {"BCLR #$F9,-(A0) clears bit 1", 0x08A0, {0x00F9}, 0, 0x2001, 0x2000, 0x03, 0x0101, false, false, 18,
         {"rP 001004", "rD 002000", "rP 001006", "wD 002000"}},
        {"BSET #0,d16(A0)", 0x08E8, {0x0000, 0x0010}, 0, 0x2000, 0x2010, 0x00, 0x0101, true, false, 20,
         {"rP 001004", "rP 001006", "rD 002010", "rP 001008", "wD 002010"}},
        {"BCHG #3,d8(A0,A0.W)", 0x0870, {0x0003, 0x8002}, 0, 0x1000, 0x2002, 0x08, 0x0000, false, false, 22,
         {"rP 001004", "rP 001006", "rD 002002", "rP 001008", "wD 002002"}},
        {"BSET #4,abs.W", 0x08F8, {0x0004, 0x2000}, 0, 0, 0x2000, 0x00, 0x1010, true, false, 20,
         {"rP 001004", "rP 001006", "rD 002000", "rP 001008", "wD 002000"}},
        {"BCLR #6,abs.L", 0x08B9, {0x0006, 0x0000, 0x2000}, 0, 0, 0x2000, 0x40, 0x0000, false, false, 24,
         {"rP 001004", "rP 001006", "rP 001008", "rD 002000", "rP 00100A", "wD 002000"}},
    };
    for (const mem_case& c : cases) {
        // 0x271B has X, N, V and C set and Z clear, so the expected sr below only needs Z added.
        fixture f = base_fixture(c.opcode, c.program, 0x271B);
        f.regs[1] = c.d1;
        f.regs[8] = c.a0;
        const uint32_t word = c.operand & ~1u;
        const uint16_t other = 0x5A;
        // The other half of the word is filled with 0x5A so that picking the wrong byte gives a
        // different result. A byte 0x80 at 0x2001 makes the word 0x5A80.
        f.words.push_back({word, uint16_t((c.operand & 1) ? (other << 8 | c.byte) : (c.byte << 8 | other))});
        one_run r(f);
        EXPECT_EQ(r.trace(), c.trace) << c.what;
        EXPECT_EQ(r.cycles, c.cycles) << c.what;
        EXPECT_EQ(r.cpu->sr, uint16_t(0x271B | (c.z ? 0x04 : 0))) << c.what;
        EXPECT_EQ(r.cpu->alu_flags, uint16_t(0x10 | (c.z ? 0x04 : 0) | (c.n ? 0x08 : 0))) << c.what;
        const uint16_t mask = (c.operand & 1) ? 0x00FF : 0xFF00;
        // The operand read is third from the end when a write follows, as in read, prefetch,
        // write, and second from the end for BTST, which finishes with its prefetch.
        EXPECT_EQ(r.bus.log[c.trace.size() - (c.written >= 0 ? 3 : 2)].mem_mask, mask) << c.what;
        const std::vector<bus_record> w = writes(r);
        // Fatal on a mismatch because the first write is indexed below.
        ASSERT_EQ(w.size(), c.written >= 0 ? 1u : 0u) << c.what;
        if (c.written >= 0) {
            EXPECT_EQ(w[0].data, uint16_t(c.written)) << c.what;
            EXPECT_EQ(w[0].mem_mask, mask) << c.what;
            EXPECT_EQ(w[0].cycle_type, bc_data_write) << c.what;
        }
        // Dropping bit 0 of the mode field matches both 0x3A and 0x3B, the two PC-relative modes.
        // Their operand is read as program space, the others as data space.
        const bool pc_relative = (c.opcode & 0x3E) == 0x3A;
        EXPECT_EQ(r.bus.log[c.trace.size() - (c.written >= 0 ? 3 : 2)].cycle_type,
                  pc_relative ? bc_program_read : bc_data_read)
            << c.what;
    }
}

// BTST Dn,#imm tests the immediate word's low byte, whatever bit 4 of Dn.
TEST(BitsMemory, BtstOfImmediateDataIgnoresBitFourOfTheNumber)
{
    // 7, 15 and 0x17 (23) all reduce to bit 7 modulo 8, which is set in 0x80; 8 reduces to bit 0,
    // which is clear. 0x17 is the value with bit 4 set, which would matter if the number were
    // taken modulo 32.
    for (const uint32_t d1 : {7u, 15u, 0x17u, 8u}) {
        fixture f = base_fixture(0x033C, {0x0080});
        f.regs[1] = d1;
        one_run r(f);
        EXPECT_EQ(r.cpu->sr & 0x04, d1 == 8 ? 0x04 : 0) << d1;
        EXPECT_EQ(r.cycles, 10);
        EXPECT_EQ(r.cpu->pc, 0x1006u);
        // The immediate word is latched in both halves.
        EXPECT_EQ(r.cpu->data_temp, 0x00800080u);
        // Bit 4 of the number is still left in this latch, 0x10 for 0x17 and zero for the others,
        // although the tested bit does not depend on it.
        EXPECT_EQ(r.cpu->branch_cond, d1 & 0x10);
        EXPECT_EQ(r.trace(), (std::vector<std::string>{"rP 001004", "rP 001006"}));
    }
}

// (An)+ and -(An) step a byte, the active A7 two.
TEST(BitsMemory, PostincrementAndPredecrementStepTheActiveStackPointerByTwo)
{
    // regs[15] is the user stack pointer and regs[16] the supervisor one; the S bit of sr decides
    // which of them A7 means.
    struct step_case {
        uint16_t opcode;
        uint16_t sr;
        int reg;         // regs index that moves
        int32_t delta;
    };
    // The Scc entries cover both outcomes: 0x56E7 is SNE with Z set, so it takes the false path,
    // while 0x56DF is SNE with Z clear. The pointer has to move the same way on either.
    const step_case cases[] = {
        {0x031F, 0x2700, 16, 2},  {0x031F, 0x0700, 15, 2},  {0x03E7, 0x2700, 16, -2}, {0x08E7, 0x0700, 15, -2},
        {0x0318, 0x2700, 8, 1},   {0x0360, 0x2700, 8, -1},  {0x56DF, 0x2700, 16, 2},  {0x50DF, 0x0700, 15, 2},
        {0x56E7, 0x2704, 16, -2}, {0x51E7, 0x0700, 15, -2}, {0x50D8, 0x2700, 8, 1},   {0x57E0, 0x2700, 8, -1},
    };
    for (const step_case& c : cases) {
        // The extra word is the bit number for 0x08E7. The other opcodes are one word long, so for
        // them it is just the following word that gets prefetched.
        fixture f = base_fixture(c.opcode, {0x0001}, c.sr);
        // Odd starting values are allowed because the operands are bytes, and the step of two
        // leaves a stack pointer odd.
        f.regs[8] = 0x2001;
        f.regs[15] = 0x3001;
        f.regs[16] = 0x4001;
        one_run r(f);
        // All three pointers are compared, so stepping the wrong stack pointer fails as well as a
        // wrong amount. The negative step wraps as unsigned, which subtracts.
        for (int reg : {8, 15, 16})
            EXPECT_EQ(r.cpu->regs[reg], f.regs[reg] + uint32_t(reg == c.reg ? c.delta : 0)) << std::hex << c.opcode << " " << reg;
    }
}

// ---------------------------------------------------------------------------------------
// MOVEP: every other byte, high byte first, at even or odd addresses.

TEST(BitsMovep, BytesGoHighFirstToEveryOtherAddress)
{
    struct movep_case {
        uint16_t opcode;   // Dx = D1, Ay = A0 = 0x2000
        uint16_t disp;
        uint32_t d1_after;
        std::vector<std::string> trace;
    };
    // Displacement 0xFFFF is -1, so the long read takes the low bytes at 0x1FFF, 0x2001, 0x2003
    // and 0x2005: 9A, 56, 78, 9A. The word read replaces only the low half of D1, which keeps CAFE
    // in the result.
    const movep_case cases[] = {
        {0x0308, 0x0000, 0xCAFE1234, {"rP 001004", "rD 002000", "rD 002002", "rP 001006"}},
        {0x0308, 0x0001, 0xCAFE5678, {"rP 001004", "rD 002000", "rD 002002", "rP 001006"}},
        {0x0348, 0x0000, 0x12345678, {"rP 001004", "rD 002000", "rD 002002", "rD 002004", "rD 002006", "rP 001006"}},
        {0x0348, 0xFFFF, 0x9A56789A, {"rP 001004", "rD 001FFE", "rD 002000", "rD 002002", "rD 002004", "rP 001006"}},
        {0x0388, 0x0001, 0xCAFEBABE, {"rP 001004", "wD 002000", "wD 002002", "rP 001006"}},
        {0x03C8, 0xFFFE, 0xCAFEBABE, {"rP 001004", "wD 001FFE", "wD 002000", "wD 002002", "wD 002004", "rP 001006"}},
        {0x03C8, 0x0001, 0xCAFEBABE, {"rP 001004", "wD 002000", "wD 002002", "wD 002004", "wD 002006", "rP 001006"}},
    };
    for (const movep_case& c : cases) {
        // X, Z and C are set beforehand, and sr has to come back the same because MOVEP touches no
        // flags.
        fixture f = base_fixture(c.opcode, {c.disp}, 0x2715);
        f.regs[1] = 0xCAFEBABE;
        f.regs[8] = 0x2000;
        // Even and odd bytes differ: from 0x2000 the even ones read 12 34 56 78 and the odd ones
        // 56 78 9A BC. A read from the wrong half of the bus cannot give the expected value.
        f.words.push_back({0x1FFE, 0x119A});
        f.words.push_back({0x2000, 0x1256});
        f.words.push_back({0x2002, 0x3478});
        f.words.push_back({0x2004, 0x569A});
        f.words.push_back({0x2006, 0x78BC});
        one_run r(f);
        // Bit 6 of the opcode selects the long form, bit 7 the direction from register to memory.
        const bool longword = c.opcode & 0x40, to_memory = c.opcode & 0x80;
        EXPECT_EQ(r.trace(), c.trace) << std::hex << c.opcode << " " << c.disp;
        EXPECT_EQ(r.cycles, longword ? 24 : 16);
        EXPECT_EQ(r.cpu->regs[1], c.d1_after) << std::hex << c.opcode << " " << c.disp;
        EXPECT_EQ(r.cpu->regs[8], 0x2000u);
        EXPECT_EQ(r.cpu->sr, 0x2715);
        EXPECT_EQ(r.cpu->pc, 0x1006u);
        // The address advances by two, so its parity, and with it the mask, stays the same for the
        // whole transfer.
        const uint16_t mask = (c.disp & 1) ? 0x00FF : 0xFF00;
        // D1 split high byte first. The word form transfers only its low half and so starts at
        // index 2, with 0xBA.
        const uint8_t bytes[] = {0xCA, 0xFE, 0xBA, 0xBE};
        size_t written = 0;
        // The first entry is the prefetch after the displacement and the last is the final
        // prefetch; what lies between is the operand traffic. Writing the bound as i + 1 keeps it
        // from wrapping when the log is short.
        for (size_t i = 1; i + 1 < r.bus.log.size(); ++i) {
            const bus_record& b = r.bus.log[i];
            EXPECT_EQ(b.mem_mask, mask);
            EXPECT_EQ(b.cycle_type, to_memory ? bc_data_write : bc_data_read);
            if (b.write) {
                const uint8_t byte = bytes[(longword ? 0 : 2) + written++];
                EXPECT_EQ(b.data, uint16_t(byte << 8 | byte)) << std::hex << c.opcode;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Scc

// Every mode of Scc on every condition and every flag combination: the byte, its timing,
// the result latches and sr unchanged.
TEST(BitsScc, EveryConditionOnEveryFlagCombinationInEveryMode)
{
    // The mask tells which half of the bus carries the byte, since the write address is already
    // rounded down to a word. For the register form the address, mask and cycles are zero and are
    // not compared.
    struct scc_mode {
        uint16_t ea;
        std::vector<uint16_t> program;
        uint32_t write_address;   // bus address of the byte written (0: a data register)
        uint16_t mask;
        int cycles;
        uint32_t pc_after;
    };
    // A0 = 0x2001, D3 = 0x0001FFFE, D7 = 0x12345678.
    const scc_mode modes[] = {
        {0x07, {}, 0, 0, 0, 0x1004},
        {0x10, {}, 0x2000, 0x00FF, 12, 0x1004},
        {0x18, {}, 0x2000, 0x00FF, 12, 0x1004},
        {0x20, {}, 0x2000, 0xFF00, 14, 0x1004},
        {0x28, {0xFFFF}, 0x2000, 0xFF00, 16, 0x1006},
        {0x30, {0x3081}, 0x1F80, 0xFF00, 18, 0x1006},
        {0x38, {0x8001}, 0xFF8000, 0x00FF, 16, 0x1006},
        {0x39, {0x0080, 0x0001}, 0x800000, 0x00FF, 20, 0x1008},
    };
    // The index case adds D3.W = -2 and displacement 0x81 = -127 to 0x2001, which gives 0x1F80.
    // abs.W 0x8001 is sign-extended to 0xFF8001, so the bus sees 0xFF8000 with the low half
    // selected. The eight modes make 8 * 16 * 32 = 4096 runs.
    for (const scc_mode& m : modes) {
        for (unsigned cc = 0; cc < 16; ++cc) {
            for (uint16_t flags = 0; flags < 32; ++flags) {
                const uint16_t sr = uint16_t(0x2700 | flags);
                fixture f = base_fixture(uint16_t(0x50C0 | cc << 8 | m.ea), m.program, sr);
                f.regs[3] = 0x0001FFFE;
                f.regs[7] = 0x12345678;
                f.regs[8] = 0x2001;
                // The expected outcome comes from the harness and the starting sr, not from the
                // latches of the cpu under test.
                const bool holds = m68k_test::condition_holds(cc, sr);
                one_run r(f);
                const std::string what = std::to_string(cc) + " " + std::to_string(flags) + " ea " + std::to_string(m.ea);
                EXPECT_EQ(r.cpu->sr, sr) << what;
                EXPECT_EQ(r.cpu->branch_cond, m68k_test::condition_value(cc, sr)) << what;
                // The latch holds the plain byte; the bus write checked further down carries it on
                // both halves, so true is 0x00FF here and 0xFFFF there.
                EXPECT_EQ(r.cpu->alu_out, holds ? 0x00FF : 0x0000) << what;
                // The latch describes the result byte: N for 0xFF, Z for 0x00, X carried over and
                // V and C zero. None of it may reach sr.
                EXPECT_EQ(r.cpu->alu_flags, uint16_t((flags & 0x10) | (holds ? 0x08 : 0x04))) << what;
                EXPECT_EQ(r.cpu->pc, m.pc_after) << what;
                EXPECT_EQ(r.cpu->ird, r.bus.peek(m.pc_after - 2)) << what;
                // Only the low byte of D7 changes, and a true condition costs 2 more cycles. There
                // is no operand traffic to check, so the rest is skipped.
                if (m.write_address == 0) {
                    EXPECT_EQ(r.cpu->regs[7], holds ? 0x123456FFu : 0x12345600u) << what;
                    EXPECT_EQ(r.cycles, holds ? 6 : 4) << what;
                    continue;
                }
                EXPECT_EQ(r.cycles, m.cycles) << what;
                // Protects the access to the third entry from the end.
                ASSERT_GE(r.bus.log.size(), 3u);
                const bus_record& last = r.bus.log.back();
                // Scc on memory reads its operand before writing it, even though the value is not
                // used. The run ends with read, prefetch, write on both paths, and the read has to
                // hit the same address as the write.
                const bus_record& read = r.bus.log[r.bus.log.size() - 3];
                EXPECT_TRUE(last.write) << what;
                EXPECT_EQ(last.address, m.write_address) << what;
                EXPECT_EQ(last.mem_mask, m.mask) << what;
                EXPECT_EQ(last.data, holds ? 0xFFFF : 0x0000) << what;
                EXPECT_FALSE(read.write) << what;
                EXPECT_EQ(read.address, m.write_address) << what;
                EXPECT_EQ(read.cycle_type, bc_data_read) << what;
            }
        }
    }
}

// Where an (An)+ or -(An) Scc leaves alu_in: the conditional states and SF take the word at
// pc, ST leaves it alone.
TEST(BitsScc, StOnPostincrementAndPredecrementLeavesAluInAlone)
{
    // The pairs are ST, SF and SEQ on (A0)+ and -(A0). SEQ runs with Z clear and so stands for the
    // conditional states on their false path.
    for (const uint16_t opcode : {uint16_t(0x50D8), uint16_t(0x50E0), uint16_t(0x51D8), uint16_t(0x51E0),
                                  uint16_t(0x57D8), uint16_t(0x57E0)}) {
        fixture f = base_fixture(opcode, {0x4E71});
        f.regs[8] = 0x2000;
        // The run is set up by hand because alu_in has to be given a known value after the fixture
        // is applied and before the handler starts.
        recording_bus bus;
        auto cpu = m68k_test::make_cpu(bus);
        m68k_test::apply(f, *cpu, bus);
        cpu->alu_in = 0xBEEF;
        // Well above the 12 or 14 cycles these forms need, so the handler completes in one call.
        cpu->cycles_left = 100;
        // The handler is called directly from the table, so the opcode is copied into ir here
        // first.
        cpu->ir = cpu->ird;
        m68k_handlers_full[cpu->state](*cpu);
        // The condition field is bits 8-11 and zero means ST, the one case where the seeded value
        // must survive.
        EXPECT_EQ(cpu->alu_in, (opcode & 0x0F00) == 0 ? 0xBEEF : 0x4E71) << std::hex << opcode;
    }
}

// ST and SF through their resume handlers: a stop at the final prefetch records the path's
// own number, and the resumed state writes the path's byte. ST and SF of the displacement,
// index and absolute modes (and ST of (An), (An)+, -(An)) also resume the other path's
// prefetch, which they never record themselves.
TEST(BitsScc, StAndSfThroughTheirResumeHandlers)
{
    struct resume_case {
        uint16_t opcode;
        std::vector<uint16_t> program;
        int32_t to_prefetch;   // cycles up to and including the final prefetch
        uint16_t recorded;     // sub-state after that prefetch
        uint16_t other;        // the other path's sub-state after its prefetch, 0: none
    };
    // The numbers follow the access lists of the rows, two per entry. For ST d16(A0) the list is
    // rP, rD.b, rP, wD.b, rP: the true path's prefetch is fifth, 10, and the false path's third,
    // 6. A run reaches either after three accesses, 12 cycles.
    const resume_case cases[] = {
        {0x50C0, {}, 4, 4, 0},        {0x51C0, {}, 4, 2, 0},
        {0x50D0, {}, 8, 8, 4},        {0x51D0, {}, 8, 4, 0},
        {0x50D8, {}, 8, 8, 4},        {0x51D8, {}, 8, 4, 0},
        {0x50E0, {}, 10, 8, 4},       {0x51E0, {}, 10, 4, 0},
        {0x50E8, {0x0010}, 12, 10, 6}, {0x51E8, {0x0010}, 12, 6, 10},
        {0x50F0, {0x0010}, 14, 10, 6}, {0x51F0, {0x0010}, 14, 6, 10},
        {0x50F8, {0x2000}, 12, 10, 6}, {0x51F8, {0x2000}, 12, 6, 10},
        {0x50F9, {0x0000, 0x2000}, 16, 12, 8}, {0x51F9, {0x0000, 0x2000}, 16, 8, 12},
    };
    for (const resume_case& c : cases) {
        // ST is condition 0 and SF condition 1, so bit 8 alone separates them.
        const bool st = (c.opcode & 0x0100) == 0;
        const bool register_form = (c.opcode & 0x38) == 0;
        for (const uint16_t sub : {c.recorded, c.other}) {
            if (sub == 0)
                continue;
            // Fixture, bus and cpu are built anew for each number, since resuming finishes the
            // instruction and changes all of them.
            fixture f = base_fixture(c.opcode, c.program);
            // The low byte 0x11 is neither 0xFF nor 0x00, so a missing register write is noticed
            // for ST and SF alike.
            f.regs[0] = 0x11111111;
            f.regs[8] = 0x2000;
            recording_bus bus;
            auto cpu = m68k_test::make_cpu(bus);
            m68k_test::apply(f, *cpu, bus);
            // The budget ends exactly with the final prefetch, so the state stops there with a
            // nonzero sub-state and can be resumed.
            m68k_test::run_slice(*cpu, bus, c.to_prefetch);
            ASSERT_EQ(cpu->sub_state, c.recorded) << std::hex << c.opcode;
            cpu->sub_state = sub;   // the other path's number: the same word already read
            cpu->cycles_left = 100;
            m68k_handlers_partial[cpu->state](*cpu);
            // Zero means the instruction has run to its end; a stop partway leaves the number of
            // the access it waits at.
            EXPECT_EQ(cpu->sub_state, 0) << std::hex << c.opcode << " " << sub;
            if (register_form) {
                EXPECT_EQ(cpu->regs[0] & 0xFF, sub == c.recorded ? (st ? 0xFFu : 0x00u) : 0x00u) << std::hex << c.opcode;
                continue;
            }
            const bus_record& last = bus.log.back();
            EXPECT_TRUE(last.write) << std::hex << c.opcode << " " << sub;
            // The byte written is the one the state chose; the prefetch's number only says
            // where to go on.
            EXPECT_EQ(last.data, st ? 0xFFFF : 0x0000) << std::hex << c.opcode << " " << sub;
        }
        // A sub-state above the highest makes the resume handler return untouched.
        fixture f = base_fixture(c.opcode, c.program);
        recording_bus bus;
        auto cpu = m68k_test::make_cpu(bus);
        m68k_test::apply(f, *cpu, bus);
        // One more than the highest number in the state's row, so no resume point matches. An
        // empty log and an unspent budget then show that nothing ran.
        cpu->sub_state = m68k_state_rows[cpu->state].max_sub_state + 1;
        cpu->cycles_left = 100;
        m68k_handlers_partial[cpu->state](*cpu);
        EXPECT_TRUE(bus.log.empty()) << std::hex << c.opcode;
        EXPECT_EQ(cpu->cycles_left, 100);
    }
}

// d8(An,Xn): the index size picks the first prefetch's number; A7 in either field is the
// active stack pointer.
TEST(BitsScc, IndexedAddressesAndTheirFirstAccessNumbers)
{
    // In the extension word the top four bits name the index register, bit 11 chooses the long
    // size and the low byte is a signed displacement. SNE with Z clear takes the true path in all
    // six cases.
    struct index_case {
        uint16_t opcode;
        uint16_t extension;
        uint16_t sr;
        uint32_t address;   // bus address of the write
        uint16_t first;     // sub-state after the first prefetch
    };
    // A0 = 0x1000, D0 = 0x0001FFFE, user A7 = 0x3000, supervisor A7 = 0x4000.
    const index_case cases[] = {
        {0x56F0, 0x0004, 0x2700, 0x001002, 2},  // 4(A0,D0.W): -2
        {0x56F0, 0x0804, 0x2700, 0x021002, 12}, // 4(A0,D0.L): +0x1FFFE
        {0x56F0, 0x00FF, 0x2700, 0x000FFC, 2},  // -1 + D0.W
        {0x56F0, 0xF080, 0x2700, 0x004F80, 2},  // -128 + A7.W, supervisor
        {0x56F7, 0xF800, 0x0700, 0x006000, 12}, // 0(A7,A7.L), user
        {0x56F0, 0x7704, 0x2700, 0x001004, 2},  // D7, bits 8-10 ignored
    };
    // With the long index the address is 0x1000 + 0x1FFFE + 4 = 0x21002; the same register as a
    // word adds -2 and gives 0x1002. The stack pointer values are not set in this loop and come
    // with the fixture.
    for (const index_case& c : cases) {
        fixture f = base_fixture(c.opcode, {c.extension}, c.sr);
        f.regs[0] = 0x0001FFFE;
        // D7 is the index in the last case and must be zero for its address to come out as 0x1004.
        f.regs[7] = 0;
        f.regs[8] = 0x1000;
        one_run r(f);
        ASSERT_TRUE(r.bus.log.back().write);
        EXPECT_EQ(r.bus.log.back().address, c.address & ~1u) << std::hex << c.extension;
        EXPECT_EQ(r.cycles, 18);
        // A second run of the same fixture on a new bus, since the first one ended the instruction
        // and can no longer show the number after its first access.
        recording_bus bus;
        auto cpu = m68k_test::make_cpu(bus);
        m68k_test::apply(f, *cpu, bus);
        // 2 cycles for the index calculation and 4 for the first prefetch.
        m68k_test::run_slice(*cpu, bus, 6);
        EXPECT_EQ(cpu->sub_state, c.first) << std::hex << c.extension;
    }
}

// ---------------------------------------------------------------------------------------
// An odd program address: the first word access faults, with what came before it done.

TEST(BitsFaults, OddProgramAddressesFaultAtTheFirstWordAccess)
{
    struct fault_case {
        const char* what;
        uint16_t opcode;
        int cycles;
        bool z_settled;     // BTST before its final prefetch
        bool byte_cleared;  // Scc Dn false path
    };
    // In each case the time is what comes before the failing access plus 8. BTST D1,-(A0) is 2 for
    // the decrement, 4 for the byte read and 8, which makes 14. Forms that begin with a program
    // read fail at once, or after the 2 cycles of an index calculation.
    const fault_case cases[] = {
        {"BTST D1,(A0): Z before the final prefetch", 0x0310, 12, true, false},
        {"BTST D1,-(A0)", 0x0320, 14, true, false},
        {"BTST D1,d16(A0)", 0x0328, 8, false, false},
        {"BTST D1,d8(A0,D0)", 0x0330, 10, false, false},
        {"BTST #n,d8(A0,D0)", 0x0830, 8, false, false},
        {"BTST D1,#imm", 0x033C, 8, false, false},
        {"BTST D1,D2", 0x0302, 8, false, false},
        {"BCHG D1,(A0): at the final prefetch, nothing written", 0x0350, 12, false, false},
        {"BSET D1,-(A0)", 0x03E0, 14, false, false},
        {"BCLR D1,abs.L", 0x03B9, 8, false, false},
        {"BSET #n,(A0)", 0x08D0, 8, false, false},
        {"MOVEP.L D1,d16(A0)", 0x03C8, 8, false, false},
        {"SEQ D0 false: the byte already cleared", 0x57C0, 8, false, true},
        {"SNE D0 true", 0x56C0, 8, false, false},
        {"SNE (A0)", 0x56D0, 12, false, false},
        {"ST -(A0)", 0x50E0, 14, false, false},
        {"SEQ d8(A0,D0)", 0x57F0, 10, false, false},
        {"SEQ abs.L", 0x57F9, 8, false, false},
    };
    for (const fault_case& c : cases) {
        fixture f = base_fixture(c.opcode, {0x0000, 0x0000, 0x0000}, 0x2700);
        // Only the program address is odd. The operand accesses are bytes and do not fault at any
        // address, so the modes without an extension word still read their operand first.
        f.opcode_address = 0x1001;
        f.regs[0] = 0x12345678;
        // Bit 0 of a zero byte is tested, so a BTST that gets that far sets Z. sr starts with Z
        // clear, which makes the change visible.
        f.regs[1] = 0;
        f.regs[8] = 0x2000;
        f.words.push_back({0x2000, 0x0000});
        // For the predecrement forms, whose byte is at 0x1FFF.
        f.words.push_back({0x1FFE, 0x0000});
        one_run r(f);
        EXPECT_EQ(r.cpu->state, st_address_error) << c.what;
        EXPECT_EQ(r.cycles, c.cycles) << c.what;
        // The changes and Scc write only after the final prefetch, so a fault there must leave
        // memory alone.
        EXPECT_TRUE(writes(r).empty()) << c.what;
        EXPECT_TRUE(r.cpu->bus_addr & 1) << c.what;
        // BTST has its result in sr before the final prefetch, while BCHG on the same operand has
        // not yet changed sr when that prefetch faults.
        EXPECT_EQ(r.cpu->sr, c.z_settled ? 0x2704 : 0x2700) << c.what;
        // Scc on a register clears the low byte before the false path's prefetch, so the fault
        // finds 0x12345600. The true path still has the old value at that point.
        EXPECT_EQ(r.cpu->regs[0], c.byte_cleared ? 0x12345600u : 0x12345678u) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Interrupt sampling: a request raised while the state waits at an access is taken by
// this instruction only where the state samples after that access.

TEST(BitsInterrupts, TheRequestIsSampledWhereEachFamilySamplesIt)
{
    struct sample_case {
        const char* what;
        uint16_t opcode;
        std::vector<uint16_t> program;
        uint16_t sr;
        int32_t cycles;   // up to the access the state waits at
        uint16_t sub_state;
        bool sampled;
    };
    // Sub-states are again two per access: SNE (A0) waits at 4 on the false path and at 8 on the
    // true path after the same 8 cycles. Raising the request at the write is too late, because
    // those states sample just after the prefetch before it.
    const sample_case cases[] = {
        {"BTST D1,D2 samples after its prefetch", 0x0302, {}, 0x2700, 4, 2, true},
        {"BTST D1,(A0) samples before its final prefetch", 0x0310, {}, 0x2700, 8, 4, false},
        {"BTST D1,#imm samples after its last access", 0x033C, {0x0001}, 0x2700, 8, 4, true},
        {"BCHG D1,(A0) at the final prefetch", 0x0350, {}, 0x2700, 8, 4, true},
        {"BCHG D1,(A0) at the write", 0x0350, {}, 0x2700, 12, 6, false},
        {"MOVEP.W d16(A0),D1 at the final prefetch", 0x0308, {0x0000}, 0x2700, 16, 8, false},
        {"MOVEP.W D1,d16(A0) at the final prefetch", 0x0388, {0x0000}, 0x2700, 16, 8, false},
        {"SEQ D0 false samples before its prefetch", 0x57C0, {}, 0x2700, 4, 2, false},
        {"SEQ D0 true samples after it", 0x57C0, {}, 0x2704, 4, 4, true},
        {"SNE (A0) at the false path's prefetch", 0x56D0, {}, 0x2704, 8, 4, true},
        {"SNE (A0) at the true path's prefetch", 0x56D0, {}, 0x2700, 8, 8, true},
        {"SNE (A0) at the write", 0x56D0, {}, 0x2700, 12, 6, false},
    };
    for (const sample_case& c : cases) {
        fixture f = base_fixture(c.opcode, c.program, c.sr);
        f.regs[8] = 0x2000;
        recording_bus bus;
        auto cpu = m68k_test::make_cpu(bus);
        m68k_test::apply(f, *cpu, bus);
        // Runs without a request up to the access in question, so a sample taken before this point
        // has already seen none.
        m68k_test::run_slice(*cpu, bus, c.cycles);
        ASSERT_EQ(cpu->sub_state, c.sub_state) << c.what;
        // The value only has to be nonzero and recognisable, since a sampled request is expected
        // to turn up unchanged in next_state.
        cpu->int_request = 0x05000004;
        cpu->cycles_left = 100;
        m68k_handlers_partial[cpu->state](*cpu);
        EXPECT_EQ(cpu->sub_state, 0) << c.what;
        // Zero means the request was missed by this instruction and is left for a later one to
        // sample.
        EXPECT_EQ(cpu->next_state, c.sampled ? 0x05000004u : 0u) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Cut and resume on fixtures that take every path: both words of a data register, both
// index sizes, A7 in both modes, odd operand addresses, both outcomes of every condition,
// trace and interrupt requests, and an odd program address.

std::vector<fixture> path_fixtures(uint16_t state)
{
    const m68k_state_row& row = m68k_state_rows[state];
    // Rows with a free register field have zeros in bits 0-2, so this value stands for the whole
    // mode, such as 0x28 for d16(An).
    const uint16_t ea = row.bits & 0x3F;
    const bool immediate_number = (row.bits & 0xF100) == 0x0800;
    const bool scc = (row.bits & 0xF000) == 0x5000;
    struct variant {
        uint16_t sr;
        uint16_t reg;          // register field
        uint32_t number;       // bit number
        uint16_t index;        // index word (D3 or A7)
        uint16_t fill;         // memory around the operands
        uint32_t next_state, int_request;
        uint32_t opcode_address;
    };
    // 0x2708 is the one entry where N and V differ, so it alone makes LT true and GE false;
    // removing it would lose those paths. Carry set also makes the address registers odd. Register
    // 7 appears once in supervisor and once in user mode, and the last entry repeats the first at
    // an odd program address.
    const variant variants[] = {
        {0x2700, 0, 3, 0x3002, 0x0000, 0, 0, 0x1000},
        {0x271F, 7, 0x13, 0x3802, 0xFFFF, 0, 0, 0x1000},
        {0x0704, 7, 0x13, 0xF802, 0x5555, 0, 0, 0x1000},
        {0xA70A, 1, 5, 0xB002, 0xAAAA, 0, 0, 0x1000},
        {0x2301, 0, 0x1F, 0x3802, 0x0F0F, 0, 0x05000004, 0x1000},
        {0x2708, 1, 9, 0x3002, 0xF0F0, st_trace, 0, 0x1000},
        {0x2700, 0, 3, 0x3002, 0x0000, 0, 0, 0x1001},
    };
    std::vector<fixture> out;
    for (const variant& v : variants) {
        // When the mask covers bits 0-2 they belong to the mode, and a register number there would
        // turn the opcode into another one.
        const uint16_t reg = (row.mask & 7) ? 0 : v.reg;
        fixture f;
        // If bits 9-11 are free they name D1, the register that receives the variant's bit number
        // below. Where the mask fixes them nothing may be added.
        f.opcode = uint16_t(row.bits | reg | (row.mask & 0x0E00 ? 0 : 0x0200));
        f.opcode_address = v.opcode_address;
        f.sr = v.sr;
        f.next_state = v.next_state;
        f.int_request = v.int_request;
        f.regs[0] = 0x13579BDF;
        f.regs[1] = v.number;
        f.regs[2] = 0x0F0F1234;
        // As a word this index is 2 and as a long word 0x10002, so the two sizes lead to different
        // addresses.
        f.regs[3] = 0x00010002;
        f.regs[7] = 0xFEDCBA98;
        for (int a = 8; a < 15; ++a)
            f.regs[a] = 0x2000 + uint32_t(a - 8) * 0x10 + (v.sr & 1);
        // The two stack pointers differ by 0x10, so using the wrong one for the mode changes the
        // address.
        f.regs[15] = 0x2040 + (v.sr & 1);
        f.regs[16] = 0x2050 + (v.sr & 1);
        std::vector<uint16_t> program;
        if (immediate_number)
            program.push_back(uint16_t(v.number));
        // Outside Scc, mode field 001 is MOVEP, which always has a displacement and is handled in
        // the else branch.
        if (scc || (row.bits & 0x38) != 0x08) {
            switch (ea) {
            case 0x28: case 0x3A: program.push_back(0x0004); break;
            case 0x30: case 0x3B: program.push_back(v.index); break;
            case 0x38: program.push_back(0x2004); break;
            case 0x39: program.push_back(0x0000), program.push_back(0x2006); break;
            case 0x3C: program.push_back(0x00F1); break;
            default: break;
            }
        } else {
            program.push_back(uint16_t(4 + (v.sr & 1)));   // MOVEP displacement
        }
        const uint32_t base = f.opcode_address + 2;
        for (size_t i = 0; i < program.size(); ++i)
            f.words.push_back({uint32_t(base + 2 * i), program[i]});
        // 64 words around the address registers are given the variant's pattern, so tested bits
        // come out clear with 0x0000 and set with 0xFFFF.
        for (uint32_t a = 0x1FF0; a < 0x2070; a += 2)
            f.words.push_back({a, v.fill});
        out.push_back(f);
    }
    return out;
}

M68K_SHARDED_TEST(BitsCutResume, EveryPathEndsLikeTheUncutRun, 8)
{
    // Static, so the rows are built once for all instances of the test in a process, and the
    // lambda can use them without capturing anything.
    static const std::vector<row_case> rows = expected_rows();
    m68k_test::cut_resume_table(rows.size(), GetParam(), shards, m68k_test::sample_by::row_index, [](size_t i) {
        // The state is looked up by the row's name, so the fixtures are derived from the cpu's own
        // table entry for it.
        const uint16_t state = m68k_test::state_named(rows[i].name);
        m68k_test::cut_row out{state, {}};
        for (const fixture& f : path_fixtures(state)) {
            // Makes sure the opcode assembled from bits, mask and register field really leads to
            // this state; otherwise the cuts would exercise a different handler.
            EXPECT_EQ(m68k_decode_table()[f.opcode], state) << rows[i].name << " " << std::hex << f.opcode;
            // The text is at most 19 characters and the terminator. The first and last variants
            // have the same opcode and sr and so get the same label, although their program
            // addresses differ.
            char what[32];
            std::snprintf(what, sizeof what, "opcode %04X sr %04X", f.opcode, f.sr);
            out.cases.push_back({what, f});
        }
        return out;
    });
}

}  // namespace
