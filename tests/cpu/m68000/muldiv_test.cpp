// MULU.W, MULS.W, DIVU.W and DIVS.W in their eleven source modes, and the divide-by-zero
// trap: the state rows and bus sequences, products, quotients, flags and data-dependent
// cycle counts, overflow, the trap's frame from every source mode, stops inside the
// instructions and the trap, and cut-and-resume over fixtures that take every path.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// ---- Opcodes and fixtures ------------------------------------------------------------------

enum mode { dn, ai, pi, pd, di, ix, aw, al, pcd, pcx, im, mode_count };

struct mode_info {
    const char* name;
    uint16_t ea;            // mode and register field, register 0
    int ext_words;          // extension words after the opcode
    int operand_cycles;
    const char* accesses;   // the operand's accesses
};

const mode_info modes[mode_count] = {
    {"Dm", 000, 0, 0, ""},           {"(Am)", 020, 0, 4, "rD"},         {"(Am)+", 030, 0, 4, "rD"},
    {"-(Am)", 040, 0, 6, "rD"},      {"d16(Am)", 050, 1, 8, "rP,rD"},   {"d8(Am,Xi)", 060, 1, 10, "rP,rD"},
    {"abs.W", 070, 1, 8, "rP,rD"},   {"abs.L", 071, 2, 12, "rP,rP,rD"}, {"d16(PC)", 072, 1, 8, "rP,rP"},
    {"d8(PC,Xi)", 073, 1, 10, "rP,rP"}, {"#imm", 074, 1, 4, "rP"},
};

struct instr_kind {
    const char* name;
    uint16_t base;          // opcode with mode and both registers 0
    uint16_t first_state;   // the Dm state; the others follow in mode order
    bool divide;
};

const instr_kind mulu{"MULU", 0xC0C0, m68k_state::op_mulu_w_dn_dn, false};
const instr_kind muls{"MULS", 0xC1C0, m68k_state::op_muls_w_dn_dn, false};
const instr_kind divu{"DIVU", 0x80C0, m68k_state::op_divu_w_dn_dn, true};
const instr_kind divs{"DIVS", 0x81C0, m68k_state::op_divs_w_dn_dn, true};
const instr_kind* const instructions[] = {&mulu, &muls, &divu, &divs};

constexpr uint32_t opcode_at = 0x1000;
constexpr uint32_t ssp = 0x8000;
constexpr uint32_t usp = 0x7000;
constexpr uint32_t routine = 0x3000;    // vector 5's trap routine
constexpr uint16_t next_opcode = 0x4E71;
constexpr uint32_t request = 0x05000004;

// Operands: the destination D3, the source D1 or the word that A1 (or A7), the index word
// (D2 and a displacement), the absolute address or the immediate leads to.
struct setup {
    uint32_t dest = 0;
    uint16_t source = 0;
    uint16_t sr = 0x2700;
    unsigned src_reg = 1;
    unsigned dst_reg = 3;
    uint32_t base = 0x5000;         // Am
    uint32_t index = 0x00010020;    // D2: its low word for a word index
    uint16_t index_word = 0x2010;   // D2.W, displacement 0x10; bit 11 for a long index
    uint16_t disp = 0x0010;         // d16(Am), d16(PC)
    uint32_t absolute = 0x6100;     // abs.W and abs.L
    bool odd_pc = false;
    uint32_t next_state = 0;
    uint32_t int_request = 0;
    uint32_t ssp_value = ssp;
    uint32_t vector_low = routine;
};

uint16_t opcode_of(const instr_kind& k, mode m, const setup& s)
{
    const uint16_t ea = m < aw ? uint16_t(modes[m].ea | s.src_reg) : modes[m].ea;
    return uint16_t(k.base | (s.dst_reg << 9) | ea);
}

uint32_t sext16(uint16_t v) { return uint32_t(int32_t(int16_t(v))); }
uint32_t sext8(uint16_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }

// The operand's address as the addressing mode forms it from the setup.
uint32_t operand_address(mode m, const setup& s)
{
    const uint32_t p = opcode_at + 2;
    const uint32_t index = (s.index_word & 0x0800) ? s.index : sext16(uint16_t(s.index));
    switch (m) {
    case ai:
    case pi:
        return s.base;
    case pd:
        return s.base - 2;
    case di:
        return s.base + sext16(s.disp);
    case ix:
        return s.base + sext8(s.index_word) + index;
    case aw:
        return sext16(uint16_t(s.absolute));
    case al:
        return s.absolute;
    case pcd:
        return p + sext16(s.disp);
    case pcx:
        return p + sext8(s.index_word) + index;
    default:
        return 0;
    }
}

// The address of the instruction after the multiply or divide.
uint32_t next_instruction(mode m) { return opcode_at + 2 + 2 * uint32_t(modes[m].ext_words); }

fixture make_fixture(const instr_kind& k, mode m, const setup& s)
{
    fixture f;
    for (unsigned i = 0; i < 8; ++i)
        f.regs[i] = 0x11111111u * i;
    for (unsigned i = 8; i < 15; ++i)
        f.regs[i] = 0x9000 + 0x100 * i;
    f.regs[15] = usp;
    f.regs[16] = s.ssp_value;
    f.regs[2] = s.index;
    f.regs[s.dst_reg] = s.dest;
    if (m == dn)
        f.regs[s.src_reg] = s.src_reg == s.dst_reg ? s.dest : (0xABCD0000u | s.source);
    if (s.src_reg == 7)
        f.regs[(s.sr & 0x2000) ? 16 : 15] = s.base;
    else
        f.regs[8 + s.src_reg] = s.base;
    f.sr = s.sr;
    f.opcode_address = s.odd_pc ? opcode_at + 1 : opcode_at;
    f.opcode = opcode_of(k, m, s);
    f.next_state = s.next_state;
    f.int_request = s.int_request;
    const uint32_t p = opcode_at + 2;
    std::vector<uint16_t> ext;
    if (m == di || m == pcd)
        ext = {s.disp};
    else if (m == ix || m == pcx)
        ext = {s.index_word};
    else if (m == aw)
        ext = {uint16_t(s.absolute)};
    else if (m == al)
        ext = {uint16_t(s.absolute >> 16), uint16_t(s.absolute)};
    else if (m == im)
        ext = {s.source};
    for (size_t i = 0; i < ext.size(); ++i)
        f.words.push_back({p + 2 * uint32_t(i), ext[i]});
    f.words.push_back({next_instruction(m), next_opcode});
    f.words.push_back({next_instruction(m) + 2, next_opcode});
    if (m != dn && m != im)
        f.words.push_back({operand_address(m, s) & 0xFFFFFE, s.source});
    f.words.push_back({0x14, 0x0000});
    f.words.push_back({0x16, uint16_t(s.vector_low)});
    f.words.push_back({routine, 0x4E75});
    f.words.push_back({routine + 2, 0x4E71});
    return f;
}

struct outcome {
    int32_t cycles = 0;
    uint32_t dest = 0;
    uint16_t ccr = 0;
    uint16_t alu_flags = 0;
    uint16_t state = 0;
};

outcome run(const instr_kind& k, mode m, const setup& s)
{
    started st(make_fixture(k, m, s));
    outcome o;
    o.cycles = st.run_once();
    o.dest = st.cpu->regs[s.dst_reg];
    o.ccr = st.cpu->sr & 0x1F;
    o.alu_flags = st.cpu->alu_flags;
    o.state = st.cpu->state;
    return o;
}

std::string kinds_of(const std::vector<bus_record>& log)
{
    return accepted_accesses(log, ",", [](const bus_record& r) -> std::string {
        return r.write ? "wD" : r.view == view_kind::program ? "rP" : "rD";
    });
}

// ---- The state rows --------------------------------------------------------------------

struct muldiv_row {
    uint16_t state;
    const char* name;
    uint16_t bits, mask;
    int opcodes;
    const char* accesses;
    // Whole-instruction cycles as the tables give them: MULU and MULS least and most; DIVU
    // least and most dividing, overflow, zero divisor; DIVS least and most of the loop paths,
    // the two overflows before the loop, zero divisor.
    int cycles[5];
};

const muldiv_row muldiv_rows[] = {
    {m68k_state::op_divu_w_dn_dn, "op_divu_w_dn_dn", 0x80C0, 0xF1F8, 64, "rP,rP,wD,wD,wD,rD,rD,rP,rP", {76, 136, 10, 38}},
    {m68k_state::op_divu_w_ai_dn, "op_divu_w_ai_dn", 0x80D0, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {80, 140, 14, 42}},
    {m68k_state::op_divu_w_pi_dn, "op_divu_w_pi_dn", 0x80D8, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {80, 140, 14, 42}},
    {m68k_state::op_divu_w_pd_dn, "op_divu_w_pd_dn", 0x80E0, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {82, 142, 16, 44}},
    {m68k_state::op_divu_w_di_dn, "op_divu_w_di_dn", 0x80E8, 0xF1F8, 64, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {84, 144, 18, 46}},
    {m68k_state::op_divu_w_ix_dn, "op_divu_w_ix_dn", 0x80F0, 0xF1F8, 64, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP,rP", {86, 146, 20, 48}},
    {m68k_state::op_divu_w_aw_dn, "op_divu_w_aw_dn", 0x80F8, 0xF1FF, 8, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {84, 144, 18, 46}},
    {m68k_state::op_divu_w_al_dn, "op_divu_w_al_dn", 0x80F9, 0xF1FF, 8, "rP,rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {88, 148, 22, 50}},
    {m68k_state::op_divu_w_pcd_dn, "op_divu_w_pcd_dn", 0x80FA, 0xF1FF, 8, "rP,rP,rP,rP,wD,wD,wD,rD,rD,rP,rP", {84, 144, 18, 46}},
    {m68k_state::op_divu_w_pcx_dn, "op_divu_w_pcx_dn", 0x80FB, 0xF1FF, 8, "rP,rP,rP,rP,wD,wD,wD,rD,rD,rP,rP,rP", {86, 146, 20, 48}},
    {m68k_state::op_divu_w_im_dn, "op_divu_w_im_dn", 0x80FC, 0xF1FF, 8, "rP,rP,rP,wD,wD,wD,rD,rD,rP,rP", {80, 140, 14, 42}},
    {m68k_state::op_divs_w_dn_dn, "op_divs_w_dn_dn", 0x81C0, 0xF1F8, 64, "rP,rP,wD,wD,wD,rD,rD,rP,rP", {120, 156, 16, 18, 38}},
    {m68k_state::op_divs_w_ai_dn, "op_divs_w_ai_dn", 0x81D0, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {124, 160, 20, 22, 42}},
    {m68k_state::op_divs_w_pi_dn, "op_divs_w_pi_dn", 0x81D8, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {124, 160, 20, 22, 42}},
    {m68k_state::op_divs_w_pd_dn, "op_divs_w_pd_dn", 0x81E0, 0xF1F8, 64, "rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {126, 162, 22, 24, 44}},
    {m68k_state::op_divs_w_di_dn, "op_divs_w_di_dn", 0x81E8, 0xF1F8, 64, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {128, 164, 24, 26, 46}},
    {m68k_state::op_divs_w_ix_dn, "op_divs_w_ix_dn", 0x81F0, 0xF1F8, 64, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP,rP", {130, 166, 26, 28, 48}},
    {m68k_state::op_divs_w_aw_dn, "op_divs_w_aw_dn", 0x81F8, 0xF1FF, 8, "rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {128, 164, 24, 26, 46}},
    {m68k_state::op_divs_w_al_dn, "op_divs_w_al_dn", 0x81F9, 0xF1FF, 8, "rP,rP,rD,rP,rP,wD,wD,wD,rD,rD,rP,rP", {132, 168, 28, 30, 50}},
    {m68k_state::op_divs_w_pcd_dn, "op_divs_w_pcd_dn", 0x81FA, 0xF1FF, 8, "rP,rP,rP,rP,wD,wD,wD,rD,rD,rP,rP", {128, 164, 24, 26, 46}},
    {m68k_state::op_divs_w_pcx_dn, "op_divs_w_pcx_dn", 0x81FB, 0xF1FF, 8, "rP,rP,rP,rP,wD,wD,wD,rD,rD,rP,rP,rP", {130, 166, 26, 28, 48}},
    {m68k_state::op_divs_w_im_dn, "op_divs_w_im_dn", 0x81FC, 0xF1FF, 8, "rP,rP,rP,wD,wD,wD,rD,rD,rP,rP", {124, 160, 20, 22, 42}},
    {m68k_state::op_mulu_w_dn_dn, "op_mulu_w_dn_dn", 0xC0C0, 0xF1F8, 64, "rP", {38, 70}},
    {m68k_state::op_mulu_w_ai_dn, "op_mulu_w_ai_dn", 0xC0D0, 0xF1F8, 64, "rD,rP", {42, 74}},
    {m68k_state::op_mulu_w_pi_dn, "op_mulu_w_pi_dn", 0xC0D8, 0xF1F8, 64, "rD,rP", {42, 74}},
    {m68k_state::op_mulu_w_pd_dn, "op_mulu_w_pd_dn", 0xC0E0, 0xF1F8, 64, "rD,rP", {44, 76}},
    {m68k_state::op_mulu_w_di_dn, "op_mulu_w_di_dn", 0xC0E8, 0xF1F8, 64, "rP,rD,rP", {46, 78}},
    {m68k_state::op_mulu_w_ix_dn, "op_mulu_w_ix_dn", 0xC0F0, 0xF1F8, 64, "rP,rD,rP,rP", {48, 80}},
    {m68k_state::op_mulu_w_aw_dn, "op_mulu_w_aw_dn", 0xC0F8, 0xF1FF, 8, "rP,rD,rP", {46, 78}},
    {m68k_state::op_mulu_w_al_dn, "op_mulu_w_al_dn", 0xC0F9, 0xF1FF, 8, "rP,rP,rD,rP", {50, 82}},
    {m68k_state::op_mulu_w_pcd_dn, "op_mulu_w_pcd_dn", 0xC0FA, 0xF1FF, 8, "rP,rP,rP", {46, 78}},
    {m68k_state::op_mulu_w_pcx_dn, "op_mulu_w_pcx_dn", 0xC0FB, 0xF1FF, 8, "rP,rP,rP,rP", {48, 80}},
    {m68k_state::op_mulu_w_im_dn, "op_mulu_w_im_dn", 0xC0FC, 0xF1FF, 8, "rP,rP", {42, 74}},
    {m68k_state::op_muls_w_dn_dn, "op_muls_w_dn_dn", 0xC1C0, 0xF1F8, 64, "rP", {38, 70}},
    {m68k_state::op_muls_w_ai_dn, "op_muls_w_ai_dn", 0xC1D0, 0xF1F8, 64, "rD,rP", {42, 74}},
    {m68k_state::op_muls_w_pi_dn, "op_muls_w_pi_dn", 0xC1D8, 0xF1F8, 64, "rD,rP", {42, 74}},
    {m68k_state::op_muls_w_pd_dn, "op_muls_w_pd_dn", 0xC1E0, 0xF1F8, 64, "rD,rP", {44, 76}},
    {m68k_state::op_muls_w_di_dn, "op_muls_w_di_dn", 0xC1E8, 0xF1F8, 64, "rP,rD,rP", {46, 78}},
    {m68k_state::op_muls_w_ix_dn, "op_muls_w_ix_dn", 0xC1F0, 0xF1F8, 64, "rP,rD,rP,rP", {48, 80}},
    {m68k_state::op_muls_w_aw_dn, "op_muls_w_aw_dn", 0xC1F8, 0xF1FF, 8, "rP,rD,rP", {46, 78}},
    {m68k_state::op_muls_w_al_dn, "op_muls_w_al_dn", 0xC1F9, 0xF1FF, 8, "rP,rP,rD,rP", {50, 82}},
    {m68k_state::op_muls_w_pcd_dn, "op_muls_w_pcd_dn", 0xC1FA, 0xF1FF, 8, "rP,rP,rP", {46, 78}},
    {m68k_state::op_muls_w_pcx_dn, "op_muls_w_pcx_dn", 0xC1FB, 0xF1FF, 8, "rP,rP,rP,rP", {48, 80}},
    {m68k_state::op_muls_w_im_dn, "op_muls_w_im_dn", 0xC1FC, 0xF1FF, 8, "rP,rP", {42, 74}},
};

const instr_kind& instr_of_state(uint16_t state)
{
    for (const instr_kind* k : instructions)
        if (state >= k->first_state && state < k->first_state + mode_count)
            return *k;
    return mulu;
}

// The operands that give each column of the cycle tables.
std::vector<setup> cycle_setups(const instr_kind& k)
{
    auto with = [](uint32_t dest, uint16_t source) {
        setup s;
        s.dest = dest;
        s.source = source;
        return s;
    };
    if (&k == &mulu)
        return {with(0x1234, 0), with(0xFFFF, 0xFFFF)};
    if (&k == &muls)
        return {with(0x1234, 0), with(0x1234, 0x5555)};
    if (&k == &divu)
        return {with(0xB338A682u, 0xB339), with(0, 1), with(0x10000, 1), with(5, 0)};
    return {with(0x0006FFFF, 7), with(0xFFFFFFFFu, 2), with(0x00070000, 7), with(0xFFF90000u, 7), with(5, 0)};
}

TEST(MulDivRows, RowsDecodeAndRunAsTheTablesGiveThem)
{
    check_rows(muldiv_rows, 44, [](const muldiv_row& t, const m68k_state_row& row) {
        EXPECT_STREQ(row.accesses, t.accesses);
        EXPECT_STREQ(row.cycles, "*");
        EXPECT_EQ(row.max_sub_state, uint16_t((std::string(t.accesses).size() + 1) / 3 * 2));

        const instr_kind& k = instr_of_state(t.state);
        const mode m = mode(t.state - k.first_state);
        const std::vector<setup> setups = cycle_setups(k);
        for (size_t i = 0; i < setups.size(); ++i) {
            SCOPED_TRACE("cycle column " + std::to_string(i));
            started s(make_fixture(k, m, setups[i]));
            ASSERT_EQ(s.cpu->state, t.state);
            EXPECT_EQ(s.run_once(), t.cycles[i]);
            // The bus sequence of the path: the operand, then the one prefetch (the trap's
            // seven accesses for a zero divisor).
            const bool zero = k.divide && setups[i].source == 0;
            std::string expected = modes[m].accesses;
            expected += (expected.empty() ? "" : ",") + std::string(zero ? "wD,wD,wD,rD,rD,rP,rP" : "rP");
            EXPECT_EQ(kinds_of(s.bus.log), expected);
            for (const bus_record& r : s.bus.log) {
                EXPECT_EQ(r.mem_mask, 0xFFFF);
                EXPECT_EQ(r.cycle_type, r.write ? bc_data_write : r.view == view_kind::program ? bc_program_read : bc_data_read);
            }
            // Internal cycles come first in -(Am) and the indexed modes.
            if (m != dn) {
                EXPECT_EQ(s.bus.log.front().stamp, (m == pd || m == ix || m == pcx) ? 2 : 0);
            }
            EXPECT_EQ(s.cpu->sub_state, 0);
            if (!zero) {
                EXPECT_EQ(s.bus.log.back().address, next_instruction(m) + 2);
                EXPECT_EQ(s.cpu->ird, next_opcode);
                EXPECT_EQ(s.cpu->state, s.cpu->decode_table[next_opcode]);
                EXPECT_EQ(s.cpu->pc, next_instruction(m) + 2);
                EXPECT_EQ(s.cpu->next_addr, next_instruction(m) + 4);
            }
        }
    });
}

// The opcodes of these lines with An or the unused mode 7 registers are not these states.
TEST(MulDivRows, AddressRegisterAndUnusedModesAreIllegal)
{
    for (const instr_kind* k : instructions)
        for (uint16_t ea : {010, 013, 017, 075, 076, 077})
            EXPECT_EQ(m68k_decode_table()[k->base | 0x0600 | ea], st_illegal) << k->name << " ea " << std::oct << ea;
}

// ---- Results, flags and cycles ------------------------------------------------------------

struct arith_case {
    const instr_kind* op;
    uint32_t dest;
    uint16_t source;
    uint32_t result;   // Dn afterwards
    uint16_t nzvc;     // afterwards; X is as it was
    int cycles;        // with a data-register source
};

// From the tables of the multiply and divide edge cases.
const arith_case arith_cases[] = {
    {&mulu, 0x00001234, 0x0000, 0x00000000, 0x4, 38},
    {&mulu, 0x0000FFFF, 0xFFFF, 0xFFFE0001, 0x8, 70},
    {&mulu, 0xABCD0003, 0x0005, 0x0000000F, 0x0, 42},
    {&mulu, 0x12340000, 0xFFFF, 0x00000000, 0x4, 70},
    {&mulu, 0x00000001, 0x0001, 0x00000001, 0x0, 40},
    {&muls, 0x0000FFFF, 0xFFFF, 0x00000001, 0x0, 40},
    {&muls, 0x00008000, 0x8000, 0x40000000, 0x0, 40},
    {&muls, 0x00000001, 0x8000, 0xFFFF8000, 0x8, 40},
    {&muls, 0x00008000, 0x0001, 0xFFFF8000, 0x8, 42},
    {&muls, 0x0000FFFD, 0x0003, 0xFFFFFFF7, 0x8, 42},
    {&muls, 0x00007FFF, 0x5555, 0x2AAA2AAB, 0x0, 70},
    {&muls, 0x00000000, 0x5555, 0x00000000, 0x4, 70},
    {&divu, 0x000186A0, 0x0007, 0x000537CD, 0x0, 118},
    {&divu, 0x00000000, 0x0001, 0x00000000, 0x4, 136},
    {&divu, 0x00000001, 0x0001, 0x00000001, 0x0, 136},
    {&divu, 0x0000FFFF, 0xFFFF, 0x00000001, 0x0, 136},
    {&divu, 0x0000FFFF, 0x0001, 0x0000FFFF, 0x8, 106},
    {&divu, 0xFFFE0000, 0xFFFF, 0xFFFEFFFE, 0x8, 76},
    {&divu, 0xFFFEFFFF, 0xFFFF, 0xFFFEFFFF, 0x8, 76},
    {&divu, 0x80000000, 0xFFFF, 0x80008000, 0x8, 132},
    {&divu, 0x12345678, 0x1235, 0x0C8AFFF6, 0x8, 108},
    {&divu, 0x12345678, 0x1234, 0x12345678, 0xA, 10},
    {&divu, 0x00010000, 0x0001, 0x00010000, 0xA, 10},
    {&divu, 0xFFFF0000, 0xFFFF, 0xFFFF0000, 0xA, 10},
    {&divs, 100, 7, 0x0002000E, 0x0, 144},
    {&divs, uint32_t(-100), 7, 0xFFFEFFF2, 0x8, 150},
    {&divs, 100, uint16_t(-7), 0x0002FFF2, 0x8, 146},
    {&divs, uint32_t(-100), uint16_t(-7), 0xFFFE000E, 0x0, 148},
    {&divs, 0x00008000, 0xFFFF, 0x00008000, 0x8, 150},
    {&divs, 0xFFFF8000, 0x0001, 0x00008000, 0x8, 154},
    {&divs, 0x40000000, 0x8000, 0x00008000, 0x8, 150},
    {&divs, 0x00008000, 0x0001, 0x00008000, 0xA, 148},
    {&divs, 0xFFFF8000, 0xFFFF, 0xFFFF8000, 0xA, 152},
    {&divs, 0x0006FFFF, 0x0007, 0x0006FFFF, 0xA, 120},
    {&divs, 0x7FFFFFFF, 0x8000, 0x7FFFFFFF, 0xA, 122},
    {&divs, 0x80000000, 0xFFFF, 0x80000000, 0xA, 18},
    {&divs, 0x80000000, 0x0001, 0x80000000, 0xA, 18},
    {&divs, 0x80000000, 0x8000, 0x80000000, 0xA, 18},
    {&divs, 0x00070000, 0x0007, 0x00070000, 0xA, 16},
    {&divs, 0xFFF90000, 0x0007, 0xFFF90000, 0xA, 18},
    {&divs, 0, 5, 0x00000000, 0x4, 150},
    {&divs, uint32_t(-1), 2, 0xFFFF0000, 0x4, 156},
    {&divs, 1, uint16_t(-2), 0x00010000, 0x4, 152},
    {&divs, uint32_t(-1), uint16_t(-2), 0xFFFF0000, 0x4, 154},
    {&divs, 0x3FFFFFFF, 0x8000, 0x7FFF8001, 0x8, 124},
};

// Every case through every source mode: the same result and flags whatever X, N, Z, V and
// C were on entry, the cycles those of the data-register form plus the operand's.
TEST(MulDivArithmetic, ResultsFlagsAndCyclesInEveryMode)
{
    for (const arith_case& c : arith_cases) {
        for (int m = 0; m < mode_count; ++m) {
            for (uint16_t entry : {0x2700, 0x2710, 0x270F, 0x271F}) {
                SCOPED_TRACE(std::string(c.op->name) + " " + modes[m].name + " " + std::to_string(c.dest) + " / " +
                             std::to_string(c.source) + " sr " + std::to_string(entry));
                setup s;
                s.dest = c.dest;
                s.source = c.source;
                s.sr = entry;
                const outcome o = run(*c.op, mode(m), s);
                EXPECT_EQ(o.dest, c.result);
                EXPECT_EQ(o.ccr, (entry & 0x10) | c.nzvc);
                EXPECT_EQ(o.cycles, c.cycles + modes[m].operand_cycles);
            }
        }
    }
}

// What each instruction leaves in alu_flags, which TRAPV reads: X with the product's high
// word's N and Z, the quotient's flags, 0x0A after an overflow, X with Z after the trap.
TEST(MulDivArithmetic, AluFlagsLeftForTheNextInstruction)
{
    const struct {
        const instr_kind* op;
        uint32_t dest;
        uint16_t source;
        uint16_t sr;
        uint16_t alu_flags;
    } cases[] = {
        {&mulu, 1, 1, 0x2700, 0x04},          {&mulu, 1, 1, 0x2710, 0x14},
        {&mulu, 0xFFFF, 0xFFFF, 0x2700, 0x08}, {&muls, 0xFFFF, 0x0001, 0x2700, 0x08},
        {&divu, 0x186A0, 7, 0x2700, 0x00},     {&divu, 0xFFFF, 1, 0x2710, 0x08},
        {&divu, 0x10000, 1, 0x2710, 0x0A},     {&divs, uint32_t(-100), 7, 0x2700, 0x08},
        {&divs, 100, 7, 0x2710, 0x10},         {&divs, 0, 5, 0x2700, 0x04},
        {&divs, 0x8000, 1, 0x2700, 0x0A},      {&divu, 5, 0, 0x2710, 0x14},
        {&divs, 5, 0, 0x2700, 0x04},
    };
    for (const auto& c : cases) {
        setup s;
        s.dest = c.dest;
        s.source = c.source;
        s.sr = c.sr;
        EXPECT_EQ(run(*c.op, dn, s).alu_flags, c.alu_flags) << c.op->name << " " << c.dest << " / " << c.source;
    }
}

TEST(MulDivArithmetic, MuluTakesTwoCyclesPerOneBitOfTheSource)
{
    for (int ones = 0; ones <= 16; ++ones) {
        // The same number of ones packed low, packed high and spread out.
        const uint16_t low = uint16_t((1u << ones) - 1);
        const uint16_t high = uint16_t(low << (16 - ones));
        uint16_t spread = 0;
        for (int i = 0; i < ones; ++i)
            spread |= uint16_t(1u << ((i * 7) % 16));
        for (uint16_t source : {low, high, spread}) {
            setup s;
            s.dest = 0x0000BEEF;
            s.source = source;
            const outcome o = run(mulu, dn, s);
            EXPECT_EQ(o.cycles, 38 + 2 * ones) << std::hex << source;
            EXPECT_EQ(o.dest, 0xBEEFu * source);
        }
    }
}

TEST(MulDivArithmetic, MulsTakesTwoCyclesPerChangeBetweenNeighbouringBits)
{
    // Changes counted between bit i and bit i - 1, with a 0 below bit 0.
    const struct { uint16_t source; int changes; } cases[] = {
        {0x0000, 0}, {0xFFFF, 1}, {0x5555, 16}, {0xAAAA, 15}, {0x3333, 8}, {0xCCCC, 7},
        {0x0F0F, 4}, {0xF0F0, 3}, {0x8000, 1}, {0x0001, 2}, {0x00FF, 2}, {0x7FFF, 2},
    };
    for (const auto& c : cases) {
        for (uint32_t dest : {0x00000000u, 0x00007FFFu, 0x0000FFFFu, 0xFFFF8000u}) {
            setup s;
            s.dest = dest;
            s.source = c.source;
            const outcome o = run(muls, dn, s);
            EXPECT_EQ(o.cycles, 38 + 2 * c.changes) << std::hex << c.source;
            EXPECT_EQ(o.dest, uint32_t(int32_t(int16_t(dest)) * int32_t(int16_t(c.source))));
        }
    }
}

// Random operands against plain arithmetic and the timing rules of the tables.
TEST(MulDivArithmetic, RandomOperandsAgainstArithmeticAndTimingRules)
{
    std::mt19937 rng(20);
    auto word = [&] {
        // Small, large and random words, so carries, zero quotients and overflows all occur.
        const uint32_t r = rng();
        switch (r % 4) {
        case 0: return uint16_t(r >> 16 & 0xF);
        case 1: return uint16_t(0xFFF0 | (r >> 16 & 0xF));
        default: return uint16_t(r >> 16);
        }
    };
    // The sanitizer build takes the first quarter of the same sequence, as it samples the
    // cut-and-resume fixtures.
    const int count = 3000 / int(cut_resume_stride);
    for (int i = 0; i < count; ++i) {
        const uint32_t dest = (uint32_t(word()) << 16) | word();
        const uint16_t source = word();
        setup s;
        s.dest = dest;
        s.source = source;
        SCOPED_TRACE(std::to_string(dest) + " by " + std::to_string(source));

        const outcome u = run(mulu, dn, s);
        EXPECT_EQ(u.dest, uint32_t(uint16_t(dest)) * source);
        EXPECT_EQ(u.cycles, 38 + 2 * __builtin_popcount(source));

        const outcome m = run(muls, dn, s);
        EXPECT_EQ(m.dest, uint32_t(int32_t(int16_t(dest)) * int32_t(int16_t(source))));
        EXPECT_EQ(m.cycles, 38 + 2 * __builtin_popcount(uint16_t(source ^ (source << 1))));

        if (source == 0)
            continue;
        const outcome du = run(divu, dn, s);
        if (dest / source > 0xFFFF) {
            EXPECT_EQ(du.dest, dest);
            EXPECT_EQ(du.ccr, 0xA);
            EXPECT_EQ(du.cycles, 10);
        } else {
            EXPECT_EQ(du.dest, ((dest % source) << 16) | (dest / source));
            EXPECT_GE(du.cycles, 76);
            EXPECT_LE(du.cycles, 136);
        }

        const int64_t a = int32_t(dest), b = int16_t(source);
        const int64_t q = a / b, r = a % b;
        const outcome ds = run(divs, dn, s);
        const uint32_t abs_dest = a < 0 ? uint32_t(-a) : uint32_t(a);
        const uint32_t abs_source = b < 0 ? uint32_t(-b) : uint32_t(b);
        if ((abs_dest >> 16) >= abs_source) {
            EXPECT_EQ(ds.dest, dest);
            EXPECT_EQ(ds.ccr, 0xA);
            EXPECT_EQ(ds.cycles, a < 0 ? 18 : 16);
            continue;
        }
        // The loop ran: 2 cycles more per 0 among bits 15-1 of the unsigned quotient, and a
        // charge by the sign case.
        const uint32_t uq = abs_dest / abs_source;
        const int zeros = 15 - __builtin_popcount(uq >> 1);
        const int sign_case = b >= 0 ? (a >= 0 ? 0 : 6) : (a >= 0 ? 2 : 4);
        EXPECT_EQ(ds.cycles, 120 + 2 * zeros + sign_case);
        if (q < -32768 || q > 32767) {
            EXPECT_EQ(ds.dest, dest);
            EXPECT_EQ(ds.ccr, 0xA);
        } else {
            EXPECT_EQ(ds.dest, (uint32_t(uint16_t(r)) << 16) | uint16_t(q));
            EXPECT_EQ(ds.ccr, (q == 0 ? 0x4 : 0) | (q < 0 ? 0x8 : 0));
        }
    }
}

// Both inputs are taken before the low word of the register is cleared.
TEST(MulDivArithmetic, SquaringTheDestinationRegister)
{
    setup s;
    s.src_reg = s.dst_reg = 3;
    s.dest = 0x1234FFFD;
    EXPECT_EQ(run(mulu, dn, s).dest, 0xFFFDu * 0xFFFDu);
    EXPECT_EQ(run(muls, dn, s).dest, 9u);
    s.dest = 0x00060007;
    EXPECT_EQ(run(divu, dn, s).dest, ((0x00060007u % 7) << 16) | (0x00060007u / 7));
}

// Trace and interrupt requests at the end of a multiply or divide.
TEST(MulDivArithmetic, TraceAndInterruptAtTheDispatch)
{
    for (const instr_kind* k : instructions) {
        // One dividing, one overflowing.
        for (const auto& [dest, source] : {std::pair<uint32_t, uint16_t>{0x186A0, 7}, {0x10000, 1}}) {
            SCOPED_TRACE(std::string(k->name) + " " + std::to_string(dest));
            setup s;
            s.dest = dest;
            s.source = source;
            s.sr = 0xA700;
            started t(make_fixture(*k, dn, s));
            t.run_once();
            EXPECT_EQ(t.cpu->state, t.cpu->decode_table[next_opcode]);
            EXPECT_EQ(t.cpu->next_state, st_trace);

            s.sr = 0x2300;
            s.int_request = request;
            started i(make_fixture(*k, dn, s));
            i.run_once();
            EXPECT_EQ(i.cpu->state, st_interrupt);
            EXPECT_EQ(i.cpu->next_state, request);

            // A trace pending from the previous instruction is not replaced by the request.
            s.next_state = st_trace;
            started p(make_fixture(*k, dn, s));
            p.run_once();
            EXPECT_EQ(p.cpu->state, st_trace);
        }
    }
}

// ---- Address registers and address errors -------------------------------------------------

TEST(MulDivOperands, StackPointerAndIndexForms)
{
    for (const instr_kind* k : instructions) {
        for (uint16_t sr : {0x2700, 0x0700}) {
            const int active = (sr & 0x2000) ? 16 : 15, other = 31 - active;
            SCOPED_TRACE(std::string(k->name) + " sr " + std::to_string(sr));
            for (mode m : {pi, pd}) {
                setup s;
                s.src_reg = 7;
                s.base = 0x6800;
                s.sr = sr;
                s.dest = 0x30;
                s.source = 3;
                const fixture f = make_fixture(*k, m, s);
                started t(f);
                t.run_once();
                EXPECT_EQ(t.cpu->regs[active], m == pi ? 0x6802u : 0x67FEu);
                EXPECT_EQ(t.cpu->regs[other], f.regs[other]);
                EXPECT_EQ(t.bus.log[0].address, m == pi ? 0x6800u : 0x67FEu);
            }
        }
        // Index: the low word sign-extended, all 32 bits, the active A7; displacement 0x80.
        const struct { uint16_t word; uint32_t d2; uint32_t expected; } index_cases[] = {
            {0x2010, 0x0001FFFE, 0x5000 + 0x10 - 2}, {0x2810, 0x0001FFFE, 0x5000 + 0x10 + 0x1FFFE},
            {0x2080, 0x00000100, 0x5000 - 0x80 + 0x100}, {0xF004, 0, 0x5000 + 4 + 0x7ABC},
        };
        for (const auto& c : index_cases) {
            setup s;
            s.index_word = c.word;
            s.index = c.d2;
            s.source = 2;
            fixture f = make_fixture(*k, ix, s);
            f.regs[16] = 0x7ABC;
            started t(f);
            t.run_once();
            EXPECT_EQ(t.bus.log[1].address, c.expected) << std::hex << c.word;
            EXPECT_EQ(t.bus.log[1].view, view_kind::data);
        }
    }
    // abs.W 0x8000 and abs.L 0x00FFFFFE; the PC-relative operand reads use the program view.
    setup s;
    s.absolute = 0x8000;
    started w(make_fixture(mulu, aw, s));
    w.run_once();
    EXPECT_EQ(w.bus.log[1].address, 0xFF8000u);
    s.absolute = 0x00FFFFFE;
    started l(make_fixture(mulu, al, s));
    l.run_once();
    EXPECT_EQ(l.bus.log[2].address, 0xFFFFFEu);
    for (mode m : {pcd, pcx}) {
        started t(make_fixture(divu, m, setup{}));
        t.run_once();
        EXPECT_EQ(t.bus.log[1].view, view_kind::program);
        EXPECT_EQ(t.bus.log[1].cycle_type, bc_program_read);
        EXPECT_EQ(t.bus.log[1].address, operand_address(m, setup{}));
    }
}

TEST(MulDivOperands, OddOperandFaultsBeforeTheInstructionsOwnSteps)
{
    // Cycles to the fault, the error's 4 included, and pc at that moment.
    const struct { mode m; int cycles; uint32_t pc; } cases[] = {
        {ai, 8, opcode_at + 2}, {pi, 8, opcode_at + 2}, {pd, 10, opcode_at + 4}, {di, 12, opcode_at + 2},
        {ix, 14, opcode_at + 2}, {aw, 12, opcode_at + 4}, {al, 16, opcode_at + 6}, {pcd, 12, opcode_at + 2},
        {pcx, 14, opcode_at + 2},
    };
    for (const instr_kind* k : instructions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k->name) + " " + modes[c.m].name);
            // An odd register for the register modes, an odd displacement for the others.
            setup s;
            s.base = (c.m == ai || c.m == pi || c.m == pd) ? 0x5001 : 0x5000;
            s.disp = 0x0011;
            s.index_word = 0x2011;
            s.absolute = 0x6101;
            s.dest = 0x1234;
            s.sr = 0x270F;
            started t(make_fixture(*k, c.m, s));
            EXPECT_EQ(t.run_once(), c.cycles);
            EXPECT_EQ(t.cpu->state, st_address_error);
            EXPECT_EQ(t.cpu->pc, c.pc);
            EXPECT_EQ(t.cpu->regs[3], 0x1234u);
            EXPECT_EQ(t.cpu->sr, 0x270F);
            EXPECT_EQ(t.cpu->regs[9], s.base + (c.m == pi ? 2 : 0) - (c.m == pd ? 2 : 0));
            EXPECT_EQ(t.cpu->bus_addr & 1, 1u);
            EXPECT_EQ(t.cpu->cycle_type, (c.m == pcd || c.m == pcx) ? bc_program_read : bc_data_read);
        }
    }
}

// An odd pc makes the final prefetch fault: a multiply has cleared the low word of Dn and
// shows N = 0, Z = 1, V = 0, C = 0; a dividing DIVU has written its result.
TEST(MulDivOperands, OddFinalPrefetchFaultsAfterTheRegisterWrites)
{
    setup s;
    s.odd_pc = true;
    s.dest = 0x1234ABCD;
    s.source = 3;
    s.sr = 0x271B;
    for (const instr_kind* k : {&mulu, &muls}) {
        started t(make_fixture(*k, dn, s));
        EXPECT_EQ(t.run_once(), 8);
        EXPECT_EQ(t.cpu->state, st_address_error);
        EXPECT_EQ(t.cpu->regs[3], 0x12340000u);
        EXPECT_EQ(t.cpu->sr, 0x2714);
    }
    s.dest = 0x186A0;
    s.source = 7;
    started d(make_fixture(divu, dn, s));
    EXPECT_EQ(d.run_once(), 122);
    EXPECT_EQ(d.cpu->state, st_address_error);
    EXPECT_EQ(d.cpu->regs[3], 0x000537CDu);
    EXPECT_EQ(d.cpu->sr, 0x2710);
}

// ---- The divide-by-zero trap ----------------------------------------------------------------

// From every source mode: the frame (return address = the next instruction), the stack
// pointer, sr, the vector, the two prefetches of the routine and the cycles.
TEST(MulDivZeroDivide, FrameFromEverySourceMode)
{
    for (const instr_kind* k : {&divu, &divs}) {
        for (int mi = 0; mi < mode_count; ++mi) {
            const mode m = mode(mi);
            for (uint32_t dest : {0x00051234u, 0x80001234u, 0x00001234u, 0u}) {
                SCOPED_TRACE(std::string(k->name) + " " + modes[m].name + " " + std::to_string(dest));
                setup s;
                s.dest = dest;
                s.source = 0;
                s.sr = 0x2703;
                const fixture f = make_fixture(*k, m, s);
                started t(f);
                EXPECT_EQ(t.run_once(), 38 + modes[m].operand_cycles);
                // DIVU stacks the compare of the high word with 0, DIVS the flags of 0 - 0.
                const uint16_t high = uint16_t(dest >> 16);
                const uint16_t flags = k == &divs ? 0x4 : high == 0 ? 0x4 : (high & 0x8000) ? 0x8 : 0;
                const uint32_t ret = next_instruction(m);
                const size_t first = t.bus.log.size() - 7;
                const bus_record* w = &t.bus.log[first];
                EXPECT_TRUE(w[0].write && w[0].address == ssp - 2 && w[0].data == uint16_t(ret));
                EXPECT_TRUE(w[1].write && w[1].address == ssp - 6 && w[1].data == (0x2700 | flags));
                EXPECT_TRUE(w[2].write && w[2].address == ssp - 4 && w[2].data == uint16_t(ret >> 16));
                EXPECT_EQ(w[3].address, 0x14u);
                EXPECT_EQ(w[4].address, 0x16u);
                EXPECT_EQ(w[3].cycle_type, bc_data_read);
                EXPECT_EQ(w[5].address, routine);
                EXPECT_EQ(w[6].address, routine + 2);
                EXPECT_EQ(t.cpu->regs[16], ssp - 6);
                EXPECT_EQ(t.cpu->regs[3], dest);
                EXPECT_EQ(t.cpu->sr, 0x2700 | flags);
                EXPECT_EQ(t.cpu->pc, routine + 2);
                EXPECT_EQ(t.cpu->next_addr, routine + 4);
                EXPECT_EQ(t.cpu->ird, 0x4E75);
                EXPECT_EQ(t.cpu->state, t.cpu->decode_table[0x4E75]);
                EXPECT_EQ(t.cpu->alu_flags, 0x04);
                EXPECT_EQ(t.cpu->instr_pc, opcode_at);
                EXPECT_EQ(t.cpu->regs[9], m == pi ? 0x5002u : m == pd ? 0x4FFEu : 0x5000u);
            }
        }
    }
}

TEST(MulDivZeroDivide, UserModeTraceAndInterrupt)
{
    for (const instr_kind* k : {&divu, &divs}) {
        SCOPED_TRACE(k->name);
        setup s;
        s.dest = 0x1234;
        // User mode with T set and a trace pending: the frame goes to the supervisor stack
        // with T in the stacked word, and the trace follows at the routine's first opcode.
        s.sr = 0x8000;
        s.next_state = st_trace;
        started u(make_fixture(*k, dn, s));
        u.run_once();
        EXPECT_EQ(u.cpu->regs[15], usp);
        EXPECT_EQ(u.cpu->regs[16], ssp - 6);
        EXPECT_EQ(u.cpu->a7_index, 16u);
        EXPECT_EQ(u.cpu->sr, 0x2004);
        EXPECT_EQ(u.bus.words.at(ssp - 6), 0x8004);
        EXPECT_EQ(u.cpu->state, st_trace);
        EXPECT_EQ(u.cpu->ird, 0x4E75);

        // An interrupt above the unchanged mask comes before the routine's first opcode.
        s.sr = 0x2300;
        s.next_state = 0;
        started i(make_fixture(*k, dn, s));
        i.cpu->int_level = 5;
        i.run_once();
        EXPECT_EQ(i.cpu->state, st_interrupt);
        EXPECT_EQ(i.cpu->next_state, request);
        EXPECT_EQ(i.cpu->pc, routine + 2);
    }
}

TEST(MulDivZeroDivide, OddStackPointerAndOddVector)
{
    for (const instr_kind* k : {&divu, &divs}) {
        for (int mi = 0; mi < mode_count; ++mi) {
            const mode m = mode(mi);
            SCOPED_TRACE(std::string(k->name) + " " + modes[m].name);
            setup s;
            s.dest = 0x1234;
            s.ssp_value = ssp + 1;
            started t(make_fixture(*k, m, s));
            EXPECT_EQ(t.run_once(), 16 + modes[m].operand_cycles);
            EXPECT_EQ(t.cpu->state, st_address_error);
            EXPECT_EQ(t.cpu->regs[16], ssp + 1);
            EXPECT_EQ(t.cpu->sr, 0x2704);
            EXPECT_EQ(t.cpu->a7_index, 16u);
            EXPECT_EQ(t.cpu->pc, next_instruction(m));
            EXPECT_EQ(t.cpu->bus_addr, ssp - 1);
            EXPECT_EQ(t.cpu->cycle_type, bc_data_write);
            EXPECT_TRUE(t.bus.log.back().write);
            EXPECT_EQ(t.bus.log.back().address, ssp - 2);

            s.ssp_value = ssp;
            s.vector_low = routine + 1;
            started v(make_fixture(*k, m, s));
            EXPECT_EQ(v.run_once(), 36 + modes[m].operand_cycles);
            EXPECT_EQ(v.cpu->state, st_address_error);
            EXPECT_EQ(v.cpu->regs[16], ssp - 6);
            EXPECT_EQ(v.cpu->pc, 0x14u);
            EXPECT_EQ(v.cpu->bus_addr, routine + 1);
            EXPECT_EQ(v.cpu->cycle_type, bc_program_read);
            EXPECT_EQ(v.cpu->ird, opcode_of(*k, m, s));
            EXPECT_EQ(v.bus.log.back().address, routine);
        }
    }
}

// ---- Stops inside the instructions -------------------------------------------------------

TEST(MulDivStops, DivideWaitingAtItsPrefetches)
{
    setup s;
    s.dst_reg = 0;
    s.dest = 100;
    s.source = 7;
    const fixture f = make_fixture(divs, dn, s);
    {
        stopped_after stop(f, 1);
        EXPECT_EQ(stop.cpu->sub_state, 4);
        EXPECT_EQ(stop.cpu->regs[0], 0x0002000Eu);
        EXPECT_EQ(stop.resume(), 0);
        EXPECT_EQ(stop.cpu->sub_state, 0);
        EXPECT_EQ(stop.cpu->state, stop.cpu->decode_table[next_opcode]);
    }
    {
        refused_at stop(f, 1);
        EXPECT_EQ(stop.cpu->sub_state, 3);
        EXPECT_EQ(stop.resume(), 4);
        EXPECT_EQ(stop.cpu->irc, next_opcode);
    }
    // The overflow end waits with the register untouched and N and V already set.
    for (const instr_kind* k : {&divu, &divs}) {
        s.dest = 0x00070000;
        stopped_after stop(make_fixture(*k, dn, s), 1);
        EXPECT_EQ(stop.cpu->sub_state, 2);
        EXPECT_EQ(stop.cpu->regs[0], 0x00070000u);
        EXPECT_EQ(stop.cpu->sr & 0x0F, 0x0A);
        EXPECT_EQ(stop.resume(), 0);
    }
    // A dividing DIVU waits with the result written and its flags in sr.
    s.dest = 0x186A0;
    stopped_after stop(make_fixture(divu, dn, s), 1);
    EXPECT_EQ(stop.cpu->sub_state, 4);
    EXPECT_EQ(stop.cpu->regs[0], 0x000537CDu);
    EXPECT_EQ(stop.cpu->sr & 0x0F, 0);
}

// MULU.W D3,D3 and MULS.W D3,D3 stopped at the final prefetch: the low word reads 0 while
// they wait, and the resumed loop multiplies the word D3 held before.
TEST(MulDivStops, SquareWaitingAtTheFinalPrefetch)
{
    setup s;
    s.src_reg = s.dst_reg = 3;
    s.dest = 0x5678FFFE;
    s.sr = 0x2703;
    for (const instr_kind* k : {&mulu, &muls}) {
        stopped_after stop(make_fixture(*k, dn, s), 1);
        EXPECT_EQ(stop.cpu->sub_state, 2);
        EXPECT_EQ(stop.cpu->regs[3], 0x56780000u);
        EXPECT_EQ(stop.cpu->sr, 0x2704);
        const int32_t rest = stop.resume();
        EXPECT_EQ(stop.cpu->regs[3], k == &mulu ? 0xFFFEu * 0xFFFEu : 4u);
        EXPECT_EQ(rest, run(*k, dn, s).cycles - 4);
    }
}

// DIVS.W D1,D3 (and DIVU.W) at 0x1000 by zero, stopped at the first stack write: the stack
// pointer waits unchanged with S set; the rest of the trap takes 26 cycles, 30 with the
// refused write issued again.
TEST(MulDivStops, TrapStoppedAtItsFirstStackWrite)
{
    for (const instr_kind* k : {&divs, &divu}) {
        SCOPED_TRACE(k->name);
        setup s;
        s.dest = 0x1234;
        s.source = 0;
        const fixture f = make_fixture(*k, dn, s);
        {
            stopped_after stop(f, 1);
            EXPECT_EQ(stop.cpu->sub_state, 6);
            EXPECT_EQ(stop.cpu->regs[16], ssp);
            EXPECT_EQ(stop.cpu->sr, 0x2704);
            EXPECT_EQ(stop.cpu->pc, opcode_at + 2);
            EXPECT_EQ(stop.resume(), 26);
            EXPECT_EQ(stop.cpu->regs[16], ssp - 6);
            EXPECT_EQ(stop.run.bus.words.at(ssp - 6), 0x2704);
            EXPECT_EQ(stop.run.bus.words.at(ssp - 4), 0x0000);
            EXPECT_EQ(stop.run.bus.words.at(ssp - 2), 0x1002);
        }
        {
            refused_at stop(f, 1);
            EXPECT_EQ(stop.cpu->sub_state, 5);
            EXPECT_EQ(stop.resume(), 30);
            EXPECT_EQ(stop.run.bus.log.back().address, routine + 2);
        }
        // Stopped after each of the later accesses, the stack pointer is already lowered.
        for (size_t a = 2; a <= 7; ++a) {
            stopped_after stop(f, a);
            EXPECT_EQ(stop.cpu->sub_state, 2 * (a + 2));
            EXPECT_EQ(stop.cpu->regs[16], ssp - 6);
            EXPECT_EQ(stop.cpu->pc, a == 7 ? routine + 2 : a >= 4 ? 0x14u : opcode_at + 2);
        }
        // An odd stack pointer found on resuming after the write: the address error at once.
        s.ssp_value = ssp + 1;
        stopped_after odd(make_fixture(*k, dn, s), 1);
        EXPECT_EQ(odd.cpu->sub_state, 6);
        EXPECT_EQ(odd.resume(), 4);
        EXPECT_EQ(odd.cpu->state, st_address_error);
        EXPECT_EQ(odd.cpu->sub_state, 0);
        EXPECT_EQ(odd.cpu->regs[16], ssp + 1);
        // An odd vector, stopped at the routine's first prefetch.
        s.ssp_value = ssp;
        s.vector_low = routine + 1;
        stopped_after vec(make_fixture(*k, dn, s), 6);
        EXPECT_EQ(vec.cpu->sub_state, 16);
        EXPECT_EQ(vec.resume(), 4);
        EXPECT_EQ(vec.cpu->state, st_address_error);
        EXPECT_EQ(vec.cpu->sub_state, 0);
    }
}

// A request raised while the trap waits is latched at the routine's first prefetch; one
// raised while a divide waits at its final prefetch is left to the next instruction.
TEST(MulDivStops, RequestRaisedWhileStopped)
{
    for (const instr_kind* k : {&divu, &divs}) {
        setup s;
        s.dest = 0x1234;
        s.sr = 0x2300;
        for (size_t a = 1; a <= 7; ++a) {
            stopped_after stop(make_fixture(*k, dn, s), a);
            stop.cpu->int_request = request;
            stop.resume();
            EXPECT_EQ(stop.cpu->state, a <= 6 ? st_interrupt : stop.cpu->decode_table[0x4E75]) << a;
        }
        s.source = 7;
        stopped_after stop(make_fixture(*k, dn, s), 1);
        stop.cpu->int_request = request;
        stop.resume();
        EXPECT_EQ(stop.cpu->state, stop.cpu->decode_table[next_opcode]);
    }
}

// The long-index prefetch has the number after the state's highest: 4 in the multiplies,
// 12 in the divides.
TEST(MulDivStops, IndexPrefetchNumbers)
{
    for (const instr_kind* k : instructions) {
        for (mode m : {ix, pcx}) {
            for (uint16_t word : {0x2010, 0x2810}) {
                setup s;
                s.index_word = word;
                s.source = 3;
                const uint16_t done = (word & 0x0800) ? (k->divide ? 24 : 8) : 2;
                const fixture f = make_fixture(*k, m, s);
                stopped_after stop(f, 1);
                EXPECT_EQ(stop.cpu->sub_state, done) << k->name << " " << modes[m].name;
                refused_at refused(f, 1);
                EXPECT_EQ(refused.cpu->sub_state, done - 1);
            }
        }
    }
}

// A sub-state above the state's largest leaves the core as it was, with no access.
TEST(MulDivStops, UnknownSubStateChangesNothing)
{
    const struct { const instr_kind* k; mode m; uint16_t sub; } cases[] = {
        {&divs, dn, 19}, {&divu, ai, 21}, {&divu, al, 25}, {&divs, ix, 25}, {&mulu, ai, 5}, {&muls, dn, 3},
        {&mulu, al, 9},
    };
    for (const auto& c : cases) {
        started t(make_fixture(*c.k, c.m, setup{}));
        t.cpu->sub_state = c.sub;
        t.cpu->cycles_left = 1000;
        std::vector<uint8_t> before, after;
        m68000_save_state(*t.cpu, before);
        m68k_handlers_partial[t.cpu->state](*t.cpu);
        m68000_save_state(*t.cpu, after);
        EXPECT_EQ(before, after) << c.k->name << " " << modes[c.m].name;
        EXPECT_TRUE(t.bus.log.empty());
    }
}

// ---- Cut and resume over fixtures that take each path -----------------------------------

// Per instruction, operands for every path and flag outcome.
std::vector<setup> path_setups(const instr_kind& k)
{
    std::vector<std::pair<uint32_t, uint16_t>> values;
    if (&k == &mulu || &k == &muls)
        values = {{0x1234, 0}, {0xFFFF, 0xFFFF}, {0x7FFF, 0x5555}, {0x8000, 0x8000}, {0, 0xAAAA}, {0xFFFD, 3}};
    else if (&k == &divu)
        values = {{0x186A0, 7}, {0, 1}, {0xFFFE0000, 0xFFFF}, {0x10000, 1}, {0x80001234, 0}, {0x1234, 0}};
    else
        values = {{100, 7},          {uint32_t(-100), 7}, {100, 0xFFF9},     {uint32_t(-100), 0xFFF9},
                  {0x70000, 7},      {0xFFF90000, 7},     {0x8000, 1},       {0xFFFF8000, 0xFFFF},
                  {0xFFFE8000, 2},   {0x18000, 0xFFFE},   {uint32_t(-1), 2}, {5, 0}};
    std::vector<setup> out;
    for (const auto& [dest, source] : values) {
        setup s;
        s.dest = dest;
        s.source = source;
        out.push_back(s);
    }
    // Around one dividing (or multiplying) pair of operands: the operand forms, the stack
    // pointer, odd addresses, trace and requests.
    const setup base = out.front();
    auto variant = [&](auto change) {
        setup s = base;
        change(s);
        out.push_back(s);
    };
    variant([](setup& s) { s.index_word = 0x2810; });
    variant([](setup& s) { s.index_word = 0xF810; s.sr = 0x0700; });
    variant([](setup& s) { s.src_reg = 7; s.base = 0x6800; });
    variant([](setup& s) { s.src_reg = 7; s.base = 0x6800; s.sr = 0x0000; });
    variant([](setup& s) { s.base = 0x5001; s.index_word = 0x2010; s.absolute = 0x6101; });
    variant([](setup& s) { s.disp = 0x0011; s.index_word = 0x2011; });
    variant([](setup& s) { s.odd_pc = true; });
    variant([](setup& s) { s.sr = 0xA300; s.int_request = request; });
    variant([](setup& s) { s.sr = 0x2300; s.next_state = st_trace; s.int_request = request; });
    variant([](setup& s) { s.src_reg = s.dst_reg = 3; });
    if (k.divide) {
        // The trap in user mode with T set, from an odd stack pointer, to an odd vector.
        variant([](setup& s) { s.source = 0; s.sr = 0x8700; s.index_word = 0x2810; });
        variant([](setup& s) { s.source = 0; s.ssp_value = ssp + 1; });
        variant([](setup& s) { s.source = 0; s.vector_low = routine + 1; s.src_reg = 7; s.base = 0x6800; });
        variant([](setup& s) { s.source = 0; s.sr = 0x2300; s.int_request = request; s.next_state = st_trace; });
    }
    return out;
}

M68K_SHARDED_TEST(MulDivCutResume, EveryStateOnEveryPath, 8)
{
    cut_resume_table(std::size(muldiv_rows), GetParam(), shards, sample_by::row_index, [](size_t i) {
        const uint16_t state = muldiv_rows[i].state;
        const instr_kind& k = instr_of_state(state);
        const std::vector<setup> setups = path_setups(k);
        cut_row out{state, {}};
        for (size_t v = 0; v < setups.size(); ++v)
            out.cases.push_back({"setup " + std::to_string(v), make_fixture(k, mode(state - k.first_state), setups[v])});
        return out;
    });
}

}  // namespace
