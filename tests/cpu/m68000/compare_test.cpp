// ADDI, SUBI, CMPI, CMP, CMPA and CMPM: the state rows and their bus sequences, the flag
// rules per size, the register steps of (An)+ and -(An) and CMPM, states stopped in the
// middle, address errors, and cut-and-resume over fixtures that take each branch.
#include <gtest/gtest.h>

#include <sstream>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// ---- Opcodes and fixtures ------------------------------------------------------------

using namespace m68k_test::ea;

// Each value is the instruction's high byte with the low byte clear, so `imm` can OR in the size
// at bits 7-6 and the effective-address field at bits 5-0. CMPI.W #x,D3 is 0x0C00 | 0x0040 | 3 =
// 0x0C43.
enum imm_op : uint16_t { subi = 0x0400, addi = 0x0600, cmpi = 0x0C00 };
// Sizes as the opcodes' size field: byte 0, word 1, long 2.
uint16_t imm(imm_op op, unsigned size, mode m, unsigned reg)
{
    // The size must be 0 to 2, since a 3 in bits 7-6 would not name an operand size of these
    // instructions.
    return uint16_t(op | (size << 6) | ea_field(m, reg));
}
// The destination D register goes in bits 11-9 and the source mode in bits 5-0. CMP.W D4,D3 is
// 0xB000 | 0x0600 | 0x0040 | 4 = 0xB644.
uint16_t cmp(unsigned size, mode m, unsigned reg, unsigned dreg)
{
    return uint16_t(0xB000 | (dreg << 9) | (size << 6) | ea_field(m, reg));
}
// CMPA has no ordinary size field: bits 7-6 are always 3, and bit 8 alone tells long from word.
// CMPA.L (A2)+,A1 is 0xB0C0 | 0x0200 | 0x0100 | 0x1A = 0xB3DA.
uint16_t cmpa(bool is_long, mode m, unsigned reg, unsigned areg)
{
    return uint16_t(0xB0C0 | (areg << 9) | (is_long ? 0x100 : 0) | ea_field(m, reg));
}
// Both operands are (An)+, so the mode bits are fixed in the base and only the two register
// numbers vary: the source `ay` in bits 2-0, the destination `ax` in bits 11-9. CMPM.W (A1)+,(A2)+
// is 0xB549.
uint16_t cmpm(unsigned size, unsigned ay, unsigned ax)
{
    return uint16_t(0xB108 | (ax << 9) | (size << 6) | ay);
}

// The steps are written relative to this address, and it is even, as instruction words must be.
constexpr uint32_t opcode_at = 0x1000;
// The processor holds the opcode and this word in its prefetch before the instruction starts,
// which is why the first fetch in the rows below is at p+2 and not at p.
constexpr uint32_t p = opcode_at + 2;   // the word after the opcode

// A1 is the effective-address register, register 2 the other operand, D0 an index; every
// word after the opcode is `ext` unless set otherwise.
fixture base_fixture(uint16_t opcode, uint16_t ext = 0x0010)
{
    // A1 and A2 are set after the shared fixture is built, so these values win. Entries 0-7 of
    // `regs` are D0-D7 and 8-14 are A0-A6; 15 is the user stack pointer and 16 the supervisor one.
    fixture f = boundary_fixture(opcode, ext);
    f.regs[9] = 0x5000;
    f.regs[10] = 0x6000;
    return f;
}

// ---- The state rows --------------------------------------------------------------------

// The accesses in order, with internal cycles before accesses.
const counted_row table_rows[] = {
    {m68k_state::op_subi_b_im_dn, "op_subi_b_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_subi_b_im_ai, "op_subi_b_im_ai", 8, "rP p+2, rD.b EA, rP p+4, wD.b EA", 16},
    {m68k_state::op_subi_b_im_pi, "op_subi_b_im_pi", 8, "rP p+2, rD.b EA, rP p+4, wD.b EA", 16},
    {m68k_state::op_subi_b_im_pd, "op_subi_b_im_pd", 8, "rP p+2, i2, rD.b EA, rP p+4, wD.b EA", 18},
    {m68k_state::op_subi_b_im_di, "op_subi_b_im_di", 8, "rP p+2, rP p+4, rD.b EA, rP p+6, wD.b EA", 20},
    {m68k_state::op_subi_b_im_ix, "op_subi_b_im_ix", 8, "rP p+2, i2, rP p+4, rD.b EA, rP p+6, wD.b EA", 22},
    {m68k_state::op_subi_b_im_aw, "op_subi_b_im_aw", 1, "rP p+2, rP p+4, rD.b EA, rP p+6, wD.b EA", 20},
    {m68k_state::op_subi_b_im_al, "op_subi_b_im_al", 1, "rP p+2, rP p+4, rP p+6, rD.b EA, rP p+8, wD.b EA", 24},
    {m68k_state::op_subi_w_im_dn, "op_subi_w_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_subi_w_im_ai, "op_subi_w_im_ai", 8, "rP p+2, rD EA, rP p+4, wD EA", 16},
    {m68k_state::op_subi_w_im_pi, "op_subi_w_im_pi", 8, "rP p+2, rD EA, rP p+4, wD EA", 16},
    {m68k_state::op_subi_w_im_pd, "op_subi_w_im_pd", 8, "rP p+2, i2, rD EA, rP p+4, wD EA", 18},
    {m68k_state::op_subi_w_im_di, "op_subi_w_im_di", 8, "rP p+2, rP p+4, rD EA, rP p+6, wD EA", 20},
    {m68k_state::op_subi_w_im_ix, "op_subi_w_im_ix", 8, "rP p+2, i2, rP p+4, rD EA, rP p+6, wD EA", 22},
    {m68k_state::op_subi_w_im_aw, "op_subi_w_im_aw", 1, "rP p+2, rP p+4, rD EA, rP p+6, wD EA", 20},
    {m68k_state::op_subi_w_im_al, "op_subi_w_im_al", 1, "rP p+2, rP p+4, rP p+6, rD EA, rP p+8, wD EA", 24},
    {m68k_state::op_subi_l_im_dn, "op_subi_l_im_dn", 8, "rP p+2, rP p+4, rP p+6", 16},
    {m68k_state::op_subi_l_im_ai, "op_subi_l_im_ai", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 28},
    {m68k_state::op_subi_l_im_pi, "op_subi_l_im_pi", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 28},
    {m68k_state::op_subi_l_im_pd, "op_subi_l_im_pd", 8, "rP p+2, rP p+4, i2, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 30},
    {m68k_state::op_subi_l_im_di, "op_subi_l_im_di", 8, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 32},
    {m68k_state::op_subi_l_im_ix, "op_subi_l_im_ix", 8, "rP p+2, rP p+4, i2, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 34},
    {m68k_state::op_subi_l_im_aw, "op_subi_l_im_aw", 1, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 32},
    {m68k_state::op_subi_l_im_al, "op_subi_l_im_al", 1, "rP p+2, rP p+4, rP p+6, rP p+8, rD EA, rD EA+2, rP p+10, wD EA+2, wD EA", 36},
    {m68k_state::op_addi_b_im_dn, "op_addi_b_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_addi_b_im_ai, "op_addi_b_im_ai", 8, "rP p+2, rD.b EA, rP p+4, wD.b EA", 16},
    {m68k_state::op_addi_b_im_pi, "op_addi_b_im_pi", 8, "rP p+2, rD.b EA, rP p+4, wD.b EA", 16},
    {m68k_state::op_addi_b_im_pd, "op_addi_b_im_pd", 8, "rP p+2, i2, rD.b EA, rP p+4, wD.b EA", 18},
    {m68k_state::op_addi_b_im_di, "op_addi_b_im_di", 8, "rP p+2, rP p+4, rD.b EA, rP p+6, wD.b EA", 20},
    {m68k_state::op_addi_b_im_ix, "op_addi_b_im_ix", 8, "rP p+2, i2, rP p+4, rD.b EA, rP p+6, wD.b EA", 22},
    {m68k_state::op_addi_b_im_aw, "op_addi_b_im_aw", 1, "rP p+2, rP p+4, rD.b EA, rP p+6, wD.b EA", 20},
    {m68k_state::op_addi_b_im_al, "op_addi_b_im_al", 1, "rP p+2, rP p+4, rP p+6, rD.b EA, rP p+8, wD.b EA", 24},
    {m68k_state::op_addi_w_im_dn, "op_addi_w_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_addi_w_im_ai, "op_addi_w_im_ai", 8, "rP p+2, rD EA, rP p+4, wD EA", 16},
    {m68k_state::op_addi_w_im_pi, "op_addi_w_im_pi", 8, "rP p+2, rD EA, rP p+4, wD EA", 16},
    {m68k_state::op_addi_w_im_pd, "op_addi_w_im_pd", 8, "rP p+2, i2, rD EA, rP p+4, wD EA", 18},
    {m68k_state::op_addi_w_im_di, "op_addi_w_im_di", 8, "rP p+2, rP p+4, rD EA, rP p+6, wD EA", 20},
    {m68k_state::op_addi_w_im_ix, "op_addi_w_im_ix", 8, "rP p+2, i2, rP p+4, rD EA, rP p+6, wD EA", 22},
    {m68k_state::op_addi_w_im_aw, "op_addi_w_im_aw", 1, "rP p+2, rP p+4, rD EA, rP p+6, wD EA", 20},
    {m68k_state::op_addi_w_im_al, "op_addi_w_im_al", 1, "rP p+2, rP p+4, rP p+6, rD EA, rP p+8, wD EA", 24},
    {m68k_state::op_addi_l_im_dn, "op_addi_l_im_dn", 8, "rP p+2, rP p+4, rP p+6", 16},
    {m68k_state::op_addi_l_im_ai, "op_addi_l_im_ai", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 28},
    {m68k_state::op_addi_l_im_pi, "op_addi_l_im_pi", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 28},
    {m68k_state::op_addi_l_im_pd, "op_addi_l_im_pd", 8, "rP p+2, rP p+4, i2, rD EA, rD EA+2, rP p+6, wD EA+2, wD EA", 30},
    {m68k_state::op_addi_l_im_di, "op_addi_l_im_di", 8, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 32},
    {m68k_state::op_addi_l_im_ix, "op_addi_l_im_ix", 8, "rP p+2, rP p+4, i2, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 34},
    {m68k_state::op_addi_l_im_aw, "op_addi_l_im_aw", 1, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8, wD EA+2, wD EA", 32},
    {m68k_state::op_addi_l_im_al, "op_addi_l_im_al", 1, "rP p+2, rP p+4, rP p+6, rP p+8, rD EA, rD EA+2, rP p+10, wD EA+2, wD EA", 36},
    {m68k_state::op_cmpi_b_im_dn, "op_cmpi_b_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_cmpi_b_im_ai, "op_cmpi_b_im_ai", 8, "rP p+2, rD.b EA, rP p+4", 12},
    {m68k_state::op_cmpi_b_im_pi, "op_cmpi_b_im_pi", 8, "rP p+2, rD.b EA, rP p+4", 12},
    {m68k_state::op_cmpi_b_im_pd, "op_cmpi_b_im_pd", 8, "rP p+2, i2, rD.b EA, rP p+4", 14},
    {m68k_state::op_cmpi_b_im_di, "op_cmpi_b_im_di", 8, "rP p+2, rP p+4, rD.b EA, rP p+6", 16},
    {m68k_state::op_cmpi_b_im_ix, "op_cmpi_b_im_ix", 8, "rP p+2, i2, rP p+4, rD.b EA, rP p+6", 18},
    {m68k_state::op_cmpi_b_im_aw, "op_cmpi_b_im_aw", 1, "rP p+2, rP p+4, rD.b EA, rP p+6", 16},
    {m68k_state::op_cmpi_b_im_al, "op_cmpi_b_im_al", 1, "rP p+2, rP p+4, rP p+6, rD.b EA, rP p+8", 20},
    {m68k_state::op_cmpi_w_im_dn, "op_cmpi_w_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_cmpi_w_im_ai, "op_cmpi_w_im_ai", 8, "rP p+2, rD EA, rP p+4", 12},
    {m68k_state::op_cmpi_w_im_pi, "op_cmpi_w_im_pi", 8, "rP p+2, rD EA, rP p+4", 12},
    {m68k_state::op_cmpi_w_im_pd, "op_cmpi_w_im_pd", 8, "rP p+2, i2, rD EA, rP p+4", 14},
    {m68k_state::op_cmpi_w_im_di, "op_cmpi_w_im_di", 8, "rP p+2, rP p+4, rD EA, rP p+6", 16},
    {m68k_state::op_cmpi_w_im_ix, "op_cmpi_w_im_ix", 8, "rP p+2, i2, rP p+4, rD EA, rP p+6", 18},
    {m68k_state::op_cmpi_w_im_aw, "op_cmpi_w_im_aw", 1, "rP p+2, rP p+4, rD EA, rP p+6", 16},
    {m68k_state::op_cmpi_w_im_al, "op_cmpi_w_im_al", 1, "rP p+2, rP p+4, rP p+6, rD EA, rP p+8", 20},
    {m68k_state::op_cmpi_l_im_dn, "op_cmpi_l_im_dn", 8, "rP p+2, rP p+4, rP p+6", 14},
    {m68k_state::op_cmpi_l_im_ai, "op_cmpi_l_im_ai", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6", 20},
    {m68k_state::op_cmpi_l_im_pi, "op_cmpi_l_im_pi", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6", 20},
    {m68k_state::op_cmpi_l_im_pd, "op_cmpi_l_im_pd", 8, "rP p+2, rP p+4, i2, rD EA, rD EA+2, rP p+6", 22},
    {m68k_state::op_cmpi_l_im_di, "op_cmpi_l_im_di", 8, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8", 24},
    {m68k_state::op_cmpi_l_im_ix, "op_cmpi_l_im_ix", 8, "rP p+2, rP p+4, i2, rP p+6, rD EA, rD EA+2, rP p+8", 26},
    {m68k_state::op_cmpi_l_im_aw, "op_cmpi_l_im_aw", 1, "rP p+2, rP p+4, rP p+6, rD EA, rD EA+2, rP p+8", 24},
    {m68k_state::op_cmpi_l_im_al, "op_cmpi_l_im_al", 1, "rP p+2, rP p+4, rP p+6, rP p+8, rD EA, rD EA+2, rP p+10", 28},
    {m68k_state::op_cmp_b_dn_dn, "op_cmp_b_dn_dn", 64, "rP p+2", 4},
    {m68k_state::op_cmp_b_ai_dn, "op_cmp_b_ai_dn", 64, "rD.b EA, rP p+2", 8},
    {m68k_state::op_cmp_b_pi_dn, "op_cmp_b_pi_dn", 64, "rD.b EA, rP p+2", 8},
    {m68k_state::op_cmp_b_pd_dn, "op_cmp_b_pd_dn", 64, "i2, rD.b EA, rP p+2", 10},
    {m68k_state::op_cmp_b_di_dn, "op_cmp_b_di_dn", 64, "rP p+2, rD.b EA, rP p+4", 12},
    {m68k_state::op_cmp_b_ix_dn, "op_cmp_b_ix_dn", 64, "i2, rP p+2, rD.b EA, rP p+4", 14},
    {m68k_state::op_cmp_b_aw_dn, "op_cmp_b_aw_dn", 8, "rP p+2, rD.b EA, rP p+4", 12},
    {m68k_state::op_cmp_b_al_dn, "op_cmp_b_al_dn", 8, "rP p+2, rP p+4, rD.b EA, rP p+6", 16},
    {m68k_state::op_cmp_b_pcd_dn, "op_cmp_b_pcd_dn", 8, "rP p+2, rP.b EA, rP p+4", 12},
    {m68k_state::op_cmp_b_pcx_dn, "op_cmp_b_pcx_dn", 8, "i2, rP p+2, rP.b EA, rP p+4", 14},
    {m68k_state::op_cmp_b_im_dn, "op_cmp_b_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_cmp_w_dn_dn, "op_cmp_w_dn_dn", 64, "rP p+2", 4},
    {m68k_state::op_cmp_w_an_dn, "op_cmp_w_an_dn", 64, "rP p+2", 4},
    {m68k_state::op_cmp_w_ai_dn, "op_cmp_w_ai_dn", 64, "rD EA, rP p+2", 8},
    {m68k_state::op_cmp_w_pi_dn, "op_cmp_w_pi_dn", 64, "rD EA, rP p+2", 8},
    {m68k_state::op_cmp_w_pd_dn, "op_cmp_w_pd_dn", 64, "i2, rD EA, rP p+2", 10},
    {m68k_state::op_cmp_w_di_dn, "op_cmp_w_di_dn", 64, "rP p+2, rD EA, rP p+4", 12},
    {m68k_state::op_cmp_w_ix_dn, "op_cmp_w_ix_dn", 64, "i2, rP p+2, rD EA, rP p+4", 14},
    {m68k_state::op_cmp_w_aw_dn, "op_cmp_w_aw_dn", 8, "rP p+2, rD EA, rP p+4", 12},
    {m68k_state::op_cmp_w_al_dn, "op_cmp_w_al_dn", 8, "rP p+2, rP p+4, rD EA, rP p+6", 16},
    {m68k_state::op_cmp_w_pcd_dn, "op_cmp_w_pcd_dn", 8, "rP p+2, rP EA, rP p+4", 12},
    {m68k_state::op_cmp_w_pcx_dn, "op_cmp_w_pcx_dn", 8, "i2, rP p+2, rP EA, rP p+4", 14},
    {m68k_state::op_cmp_w_im_dn, "op_cmp_w_im_dn", 8, "rP p+2, rP p+4", 8},
    {m68k_state::op_cmp_l_dn_dn, "op_cmp_l_dn_dn", 64, "rP p+2", 6},
    {m68k_state::op_cmp_l_an_dn, "op_cmp_l_an_dn", 64, "rP p+2", 6},
    {m68k_state::op_cmp_l_ai_dn, "op_cmp_l_ai_dn", 64, "rD EA, rD EA+2, rP p+2", 14},
    {m68k_state::op_cmp_l_pi_dn, "op_cmp_l_pi_dn", 64, "rD EA, rD EA+2, rP p+2", 14},
    {m68k_state::op_cmp_l_pd_dn, "op_cmp_l_pd_dn", 64, "i2, rD EA, rD EA+2, rP p+2", 16},
    {m68k_state::op_cmp_l_di_dn, "op_cmp_l_di_dn", 64, "rP p+2, rD EA, rD EA+2, rP p+4", 18},
    {m68k_state::op_cmp_l_ix_dn, "op_cmp_l_ix_dn", 64, "i2, rP p+2, rD EA, rD EA+2, rP p+4", 20},
    {m68k_state::op_cmp_l_aw_dn, "op_cmp_l_aw_dn", 8, "rP p+2, rD EA, rD EA+2, rP p+4", 18},
    {m68k_state::op_cmp_l_al_dn, "op_cmp_l_al_dn", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6", 22},
    {m68k_state::op_cmp_l_pcd_dn, "op_cmp_l_pcd_dn", 8, "rP p+2, rP EA, rP EA+2, rP p+4", 18},
    {m68k_state::op_cmp_l_pcx_dn, "op_cmp_l_pcx_dn", 8, "i2, rP p+2, rP EA, rP EA+2, rP p+4", 20},
    {m68k_state::op_cmp_l_im_dn, "op_cmp_l_im_dn", 8, "rP p+2, rP p+4, rP p+6", 14},
    {m68k_state::op_cmpa_w_dn_an, "op_cmpa_w_dn_an", 64, "rP p+2", 6},
    {m68k_state::op_cmpa_w_an_an, "op_cmpa_w_an_an", 64, "rP p+2", 6},
    {m68k_state::op_cmpa_w_ai_an, "op_cmpa_w_ai_an", 64, "rD EA, rP p+2", 10},
    {m68k_state::op_cmpa_w_pi_an, "op_cmpa_w_pi_an", 64, "rD EA, rP p+2", 10},
    {m68k_state::op_cmpa_w_pd_an, "op_cmpa_w_pd_an", 64, "i2, rD EA, rP p+2", 12},
    {m68k_state::op_cmpa_w_di_an, "op_cmpa_w_di_an", 64, "rP p+2, rD EA, rP p+4", 14},
    {m68k_state::op_cmpa_w_ix_an, "op_cmpa_w_ix_an", 64, "i2, rP p+2, rD EA, rP p+4", 16},
    {m68k_state::op_cmpa_w_aw_an, "op_cmpa_w_aw_an", 8, "rP p+2, rD EA, rP p+4", 14},
    {m68k_state::op_cmpa_w_al_an, "op_cmpa_w_al_an", 8, "rP p+2, rP p+4, rD EA, rP p+6", 18},
    {m68k_state::op_cmpa_w_pcd_an, "op_cmpa_w_pcd_an", 8, "rP p+2, rP EA, rP p+4", 14},
    {m68k_state::op_cmpa_w_pcx_an, "op_cmpa_w_pcx_an", 8, "i2, rP p+2, rP EA, rP p+4", 16},
    {m68k_state::op_cmpa_w_im_an, "op_cmpa_w_im_an", 8, "rP p+2, rP p+4", 10},
    {m68k_state::op_cmpm_b_pi_pi, "op_cmpm_b_pi_pi", 64, "rD.b Ay, rD.b Ax, rP p+2", 12},
    {m68k_state::op_cmpm_w_pi_pi, "op_cmpm_w_pi_pi", 64, "rD Ay, rD Ax, rP p+2", 12},
    {m68k_state::op_cmpm_l_pi_pi, "op_cmpm_l_pi_pi", 64, "rD Ay, rD Ay+2, rD Ax, rD Ax+2, rP p+2", 20},
    {m68k_state::op_cmpa_l_dn_an, "op_cmpa_l_dn_an", 64, "rP p+2", 6},
    {m68k_state::op_cmpa_l_an_an, "op_cmpa_l_an_an", 64, "rP p+2", 6},
    {m68k_state::op_cmpa_l_ai_an, "op_cmpa_l_ai_an", 64, "rD EA, rD EA+2, rP p+2", 14},
    {m68k_state::op_cmpa_l_pi_an, "op_cmpa_l_pi_an", 64, "rD EA, rD EA+2, rP p+2", 14},
    {m68k_state::op_cmpa_l_pd_an, "op_cmpa_l_pd_an", 64, "i2, rD EA, rD EA+2, rP p+2", 16},
    {m68k_state::op_cmpa_l_di_an, "op_cmpa_l_di_an", 64, "rP p+2, rD EA, rD EA+2, rP p+4", 18},
    {m68k_state::op_cmpa_l_ix_an, "op_cmpa_l_ix_an", 64, "i2, rP p+2, rD EA, rD EA+2, rP p+4", 20},
    {m68k_state::op_cmpa_l_aw_an, "op_cmpa_l_aw_an", 8, "rP p+2, rD EA, rD EA+2, rP p+4", 18},
    {m68k_state::op_cmpa_l_al_an, "op_cmpa_l_al_an", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6", 22},
    {m68k_state::op_cmpa_l_pcd_an, "op_cmpa_l_pcd_an", 8, "rP p+2, rP EA, rP EA+2, rP p+4", 18},
    {m68k_state::op_cmpa_l_pcx_an, "op_cmpa_l_pcx_an", 8, "i2, rP p+2, rP EA, rP EA+2, rP p+4", 20},
    {m68k_state::op_cmpa_l_im_an, "op_cmpa_l_im_an", 8, "rP p+2, rP p+4, rP p+6", 14},
};

// The state name's parts: mnemonic, size letter, the mode codes.
struct name_parts {
    // For the immediate instructions `src` is "im" and `dst` the effective address; for CMP and
    // CMPA `src` is the effective address and `dst` the register operand.
    std::string mnemonic, size, src, dst;
};
// "op_subi_b_im_dn" gives subi, b, im and dn. The leading "op" is dropped.
name_parts split_name(const std::string& name)
{
    // The pieces are indexed without a length check, so a name given here must have at least five
    // of them, as the names in `table_rows` do.
    std::vector<std::string> parts;
    std::istringstream in(name);
    for (std::string w; std::getline(in, w, '_');)
        parts.push_back(w);
    // Index 0 holds the "op" prefix, hence the start at 1.
    return {parts[1], parts[2], parts[3], parts[4]};
}

// Where the fixture's operand lies: A1 = 0x5000, D0 = 0x20 as the index, every extension
// word 0x0010; `m` is the address of the mode's first extension word.
uint32_t effective_address(const std::string& mode, uint32_t size, uint32_t m)
{
    // The increment of (An)+ comes after the access, so both modes address A1 as it stands.
    if (mode == "ai" || mode == "pi")
        return 0x5000;
    // The decrement comes first: 0x4FFF for a byte, 0x4FFE for a word and 0x4FFC for a long.
    if (mode == "pd")
        return 0x5000 - size;
    // A1 plus the 16-bit displacement 0x0010.
    if (mode == "di")
        return 0x5010;
    // The extension word 0x0010 selects D0 as a word index with displacement 0x10, so 0x5000 +
    // 0x20 + 0x10.
    if (mode == "ix")
        return 0x5030;
    if (mode == "aw")
        return 0x0010;
    // Two extension words, each 0x0010, form the high and the low half of the address.
    if (mode == "al")
        return 0x00100010;
    // The PC base is the address of the extension word itself, not of the opcode: for CMP.B
    // d16(PC),Dn `m` is 0x1002 and the operand lies at 0x1012.
    if (mode == "pcd")
        return m + 0x10;
    // The same base plus the displacement 0x10 and the index 0x20. Register and immediate modes
    // also end up here, but their sequences name no EA, so the value is not read.
    return m + 0x30;   // pcx
}

// The accesses of a sequence at the fixture's addresses: p+N from the word after the
// opcode, EA and EA+2 the operand at `ea`, Ay and Ax (+2) CMPM's operands.
std::vector<bus_step> parse_sequence(const std::string& text, uint32_t ea)
{
    // The text alternates an access with its place, so an access is pushed incomplete and the next
    // word fills in its address and mask.
    std::vector<bus_step> out;
    for (const std::string& w : sequence_words(text)) {
        // "i2" stands for two internal cycles with no bus access; the digits after the letter are
        // the count.
        if (w[0] == 'i') {
            out.push_back(internal_step(std::atoi(w.c_str() + 1)));
        } else if (w[0] == 'r' || w[0] == 'w') {
            // The second letter picks the address space, P for program and D for data, and an
            // optional ".b" marks a byte access.
            bus_step st;
            st.site = w;
            st.write = w[0] == 'w';
            st.program = w[1] == 'P';
            out.push_back(st);
        } else {
            // This completes the step pushed last, so a place must always follow an access in the
            // text; one at the start would find `out` empty.
            bus_step& st = out.back();
            uint32_t expected = 0;
            if (w.rfind("p+", 0) == 0) {
                // Only the p+N places count as instruction fetches. A PC-relative operand, "rP
                // EA", also reads program space but leaves `fetch` as it was.
                expected = p + uint32_t(std::atoi(w.c_str() + 2));
                st.fetch = true;
            } else if (w.rfind("EA", 0) == 0) {
                // A long operand is two word accesses, the high word at EA and the low word at
                // EA+2.
                expected = ea + (w == "EA+2" ? 2 : 0);
            } else {
                // CMPM's source Ay is A1 and its destination Ax is A2, as the fixture sets them.
                // "Ay" has two characters, so a longer word carries the "+2" of a long's second
                // half.
                expected = (w[1] == 'y' ? 0x5000u : 0x6000u) + (w.size() > 2 ? 2 : 0);
            }
            st.address = expected;
            // "rD" has two characters and "rD.b" four, so the length tells a byte access from a
            // word.
            const bool byte = st.site.size() > 2;
            // On the 16-bit bus an even byte travels on the upper lane and an odd one on the
            // lower. CMP.B -(A1) reads 0x4FFF with mask 0x00FF, while d16(A1) reads 0x5010 with
            // mask 0xFF00.
            st.mem_mask = byte ? ((expected & 1) ? 0x00FF : 0xFF00) : 0xFFFF;
        }
    }
    return out;
}

// Each row is checked twice over: its cycle count against the state table's own text, then a run
// of the decoded opcode against the bus steps parsed from the row's sequence.
TEST(CompareRows, RowsDecodeAndBusSequencesMatchTheTables)
{
    // 134 is the number of entries in `table_rows`: 72 immediate rows, 35 for CMP, 24 for CMPA and
    // 3 for CMPM. It has to change along with the table.
    check_rows(table_rows, 134, [](const counted_row& t, const m68k_state_row& row) {
        EXPECT_EQ(std::string(row.cycles), std::to_string(t.cycles));
        const name_parts n = split_name(t.name);
        // An index mode can be the source of CMP or CMPA or the destination of an immediate
        // instruction; the PC-relative one occurs only as a source.
        const bool index_mode = n.src == "ix" || n.src == "pcx" || n.dst == "ix";
        const bool immediate = n.mnemonic == "addi" || n.mnemonic == "subi" || n.mnemonic == "cmpi";
        const uint32_t size = n.size == "b" ? 1 : n.size == "w" ? 2 : 4;
        // The immediate lies before the address extension words and takes one word for a byte or
        // word and two for a long, so ADDI.L #x,d16(A1) has its displacement at 0x1006.
        const uint32_t m = immediate ? p + (size == 4 ? 4 : 2) : p;
        // In an immediate row the source is the constant "im", so the memory operand, if there is
        // one, is the destination.
        const uint32_t ea = effective_address(immediate ? n.dst : n.src, size, m);
        // Register field 2 is the other operand and field 1 the effective address. The addresses
        // worked out above hold only for this choice, since they are built on A1 and A2.
        expect_row_run(row, t.cycles, parse_sequence(t.sequence, ea), index_mode ? 1 : 0,
                       base_fixture(row_opcode(row, 2, 1)), 0x0010);
    });
}

// ---- Flag rules ------------------------------------------------------------------------

// One arithmetic or compare case: d is the destination, s the source or immediate, X the
// X bit before; `ccr` is X N Z V C after (a compare keeps X), `high` the flags of the high
// half that a long step leaves in alu_flags.
struct flag_case {
    // The operation also decides what is checked: '+' and '-' must store a result and set X from
    // the carry, while 'c' must store nothing and keep X.
    char op;   // + ADDI, - SUBI, c the compares
    // The same numbering as the opcodes' size field, also used as the index into `upper` in the
    // test.
    unsigned size;
    uint32_t d, s;
    // The input X must never enter the sum: 0x7F + 0x01 with X set gives 0x80 and not 0x81.
    bool x;
    // Left at 0 for the compares, where the test expects the old destination instead.
    uint32_t result;
    uint16_t ccr;
    // Read only for longs. Byte and word cases derive the expected `alu_flags` from `ccr`.
    uint16_t high;
};

// 0x01 + 0xFF as bytes wraps to 0 with a carry, so X, Z and C give 0x15. In the long compare of
// 0x00010000 with 1 the low half borrows and the high half becomes 1 - 0 - 1 = 0, so the high
// half's flags have Z set (0x04), yet the whole result 0x0000FFFF is not zero and `ccr` is 0.
const flag_case flag_cases[] = {
    {'+', 0, 0x01, 0xFF, false, 0x00, 0x15, 0},
    {'+', 0, 0x7F, 0x01, true, 0x80, 0x0A, 0},
    {'+', 0, 0x80, 0x80, false, 0x00, 0x17, 0},
    {'+', 0, 0x12, 0x34, true, 0x46, 0x00, 0},
    {'-', 0, 0x00, 0x01, false, 0xFF, 0x19, 0},
    {'-', 0, 0x80, 0x01, true, 0x7F, 0x02, 0},
    {'-', 0, 0x7F, 0xFF, false, 0x80, 0x1B, 0},
    {'-', 0, 0x05, 0x05, true, 0x00, 0x04, 0},
    {'c', 0, 0x00, 0x01, false, 0, 0x09, 0},
    {'c', 0, 0x0F, 0x10, true, 0, 0x19, 0},
    {'c', 0, 0x10, 0x10, true, 0, 0x14, 0},
    {'c', 0, 0x80, 0x7F, false, 0, 0x02, 0},
    {'c', 0, 0x7F, 0x80, false, 0, 0x0B, 0},
    {'+', 1, 0x7FFF, 0x0001, false, 0x8000, 0x0A, 0},
    {'+', 1, 0xFFFF, 0x0001, false, 0x0000, 0x15, 0},
    {'-', 1, 0x8000, 0x0001, false, 0x7FFF, 0x02, 0},
    {'-', 1, 0x0000, 0x0001, false, 0xFFFF, 0x19, 0},
    {'c', 1, 0x8000, 0x0001, true, 0, 0x12, 0},
    {'c', 1, 0x1234, 0x1234, false, 0, 0x04, 0},
    {'c', 1, 0x0000, 0xFFFF, true, 0, 0x11, 0},
    {'+', 2, 0x0000FFFF, 1, true, 0x00010000, 0x00, 0x00},
    {'+', 2, 0xFFFFFFFF, 1, false, 0, 0x15, 0x15},
    {'+', 2, 0x7FFFFFFF, 1, false, 0x80000000, 0x0A, 0x0A},
    {'+', 2, 0, 0, true, 0, 0x04, 0x04},
    {'-', 2, 0x00010000, 1, false, 0x0000FFFF, 0x00, 0x04},
    {'-', 2, 0x00000001, 0x00010001, false, 0xFFFF0000, 0x19, 0x19},
    {'-', 2, 0x80000000, 1, true, 0x7FFFFFFF, 0x02, 0x02},
    {'c', 2, 0x00010000, 1, false, 0, 0x00, 0x04},
    {'c', 2, 0x80000000, 1, true, 0, 0x12, 0x02},
    {'c', 2, 0, 1, false, 0, 0x09, 0x19},
    {'c', 2, 0x12345678, 0x12345678, true, 0, 0x14, 0x04},
    {'c', 2, 0x00005678, 0x12345678, false, 0, 0x09, 0x19},
    {'c', 2, 0x10005678, 0x00005678, false, 0, 0x00, 0x00},
};

// The forms each case runs in: immediate to D3 and to (A1); the compares also as CMP D4,D3,
// CMP #s,D3 and CMPM (A1)+,(A2)+.
enum form { imm_dn, imm_mem, cmp_reg, cmp_imm, cmpm_mem };

// Selects the bits of a D register that the operation may change; the rest must keep their value.
uint32_t size_mask(unsigned size) { return size == 0 ? 0xFF : size == 1 ? 0xFFFF : 0xFFFFFFFF; }

// Puts an operand of the case's size at an even address: a byte in the high half, with
// another byte beside it that must survive.
void put_operand(fixture& f, uint32_t address, unsigned size, uint32_t v)
{
    // The value goes into bits 15-8 and the marker 0x5A into bits 7-0, so the byte 0x12 is stored
    // as the word 0x125A.
    if (size == 0)
        f.set_word(address, uint16_t((v << 8) | 0x5A));
    else if (size == 1)
        f.set_word(address, uint16_t(v));
    else
        f.set_long(address, v);
}

// The inverse of `put_operand`: it reads the byte from the high half, so the 0x5A neighbour is not
// part of what it returns.
uint32_t get_operand(const recording_bus& bus, uint32_t address, unsigned size)
{
    // The byte at an even address is the upper half of its word.
    if (size == 0)
        return bus.peek(address) >> 8;
    if (size == 1)
        return bus.peek(address);
    // The high word is widened before the shift so that it lands in bits 31-16; the low word
    // follows at the next even address.
    return (uint32_t(bus.peek(address)) << 16) | bus.peek(address + 2);
}

// Every case runs in each form that fits its operation, so the register, memory and immediate
// paths must all give the same flags for the same operands.
TEST(CompareFlags, EachSizeFollowsTheArithmeticAndCompareRules)
{
    // Indexed by size and ORed into the part of D3 above the operand, which stays non-zero for
    // bytes and words so that a write that is too wide shows up.
    const uint32_t upper[] = {0x12345600, 0x12340000, 0};
    for (const flag_case& c : flag_cases) {
        // The two immediate forms exist for all three operations; the other three forms are
        // compares only.
        std::vector<form> forms = {imm_dn, imm_mem};
        if (c.op == 'c')
            forms.insert(forms.end(), {cmp_reg, cmp_imm, cmpm_mem});
        for (form fm : forms) {
            // Running with N Z V C all clear and then all set shows that each flag is assigned
            // both ways and not merely left over from before.
            for (uint16_t before : {0x0, 0xF}) {
                SCOPED_TRACE(std::string(1, c.op) + " size " + std::to_string(c.size) + " d " + std::to_string(c.d) +
                             " s " + std::to_string(c.s) + " form " + std::to_string(fm) + " nzvc before " +
                             std::to_string(before));
                // In the register, #s and CMPM forms this value goes unused, since `cmp` and
                // `cmpm` build those opcodes.
                const imm_op op = c.op == '+' ? addi : c.op == '-' ? subi : cmpi;
                uint16_t opcode = 0;
                switch (fm) {
                case imm_dn: opcode = imm(op, c.size, dn, 3); break;
                case imm_mem: opcode = imm(op, c.size, ai, 1); break;
                case cmp_reg: opcode = cmp(c.size, dn, 4, 3); break;
                case cmp_imm: opcode = cmp(c.size, im, 0, 3); break;
                case cmpm_mem: opcode = cmpm(c.size, 1, 2); break;
                }
                // Filling the words after the opcode with NOP leaves a plain instruction to
                // follow; the immediate is then written over the first of them.
                fixture f = base_fixture(opcode, 0x4E71);
                // The immediate; a byte's high half is not part of it.
                if (c.size == 2)
                    f.set_long(p, c.s);
                else
                    f.set_word(p, uint16_t(c.size == 0 ? 0xAB00 | c.s : c.s));
                // For a byte case with d = 0x01 this is 0x9ABCDE01: the operand in the low byte,
                // and upper bytes that must survive.
                const uint32_t d_reg = (0x9ABCDEF0u & ~size_mask(c.size)) | upper[c.size] | c.d;
                f.regs[3] = d_reg;
                // The source register for CMP D4,D3 also has non-zero bits above a byte operand,
                // which the compare must ignore.
                f.regs[4] = 0x87654300u | c.s;
                // The value above puts 0x43 into bits 15-8, which would be ORed into a word
                // operand, so the word case has those bits cleared.
                if (c.size == 1)
                    f.regs[4] = 0x87650000u | c.s;
                // A long operand fills the register, so there is no room for extra bits.
                if (c.size == 2)
                    f.regs[4] = c.s;
                // A1 points at the destination of the immediate forms but at the source of CMPM,
                // whose destination is at A2.
                put_operand(f, 0x5000, c.size, fm == cmpm_mem ? c.s : c.d);
                put_operand(f, 0x6000, c.size, c.d);
                // 0x2700 is supervisor mode with the interrupt mask at 7, and 0x10 is the X bit.
                f.sr = uint16_t(0x2700 | (c.x ? 0x10 : 0) | before);
                started s(f);
                s.run_once();
                // The whole register is compared, so the supervisor bit and the interrupt mask
                // must come through unchanged as well as the codes.
                EXPECT_EQ(s.cpu->sr, uint16_t(0x2700 | c.ccr));
                const bool writes = c.op != 'c';
                // Only the low part is replaced: 0x9ABCDE01 + 0xFF as bytes must leave 0x9ABCDE00,
                // with no carry into bit 8. In the other forms D3 must stay as it was.
                const uint32_t d_after = writes && fm == imm_dn ? (d_reg & ~size_mask(c.size)) | c.result : d_reg;
                EXPECT_EQ(s.cpu->regs[3], d_after);
                if (fm == imm_mem) {
                    // A compare must leave its memory operand alone, while ADDI and SUBI must have
                    // stored the result.
                    EXPECT_EQ(get_operand(s.bus, 0x5000, c.size), writes ? c.result : c.d);
                }
                if (c.size == 0) {
                    // The byte at the odd address beside the operand must still be there after a
                    // byte write to the even one.
                    EXPECT_EQ(s.bus.peek(0x5000) & 0xFF, 0x5A);
                }
                // `alu_flags` has X equal to the carry even for a compare, where sr keeps its old
                // X. Comparing byte 0x00 with 0x01 and X clear leaves 0x09 in sr but 0x19 here.
                const uint16_t carry_x = (c.ccr & 1) ? 0x10 : 0;
                // A long is done in two 16-bit halves and the high half comes last, so `alu_flags`
                // shows that half alone, with a Z that ignores the low half.
                const uint16_t step = c.size == 2 ? c.high : uint16_t((c.ccr & 0x0F) | carry_x);
                EXPECT_EQ(s.cpu->alu_flags, step);
            }
        }
    }
}

// CMPA: the source sign-extended to 32 bits (CMPA.W) against all of An, only the codes set.
TEST(CompareFlags, CmpaComparesAllOfTheAddressRegister)
{
    // `ccr` is what sr must show in N Z V C for the whole 32 bits, `flags` what `alu_flags` holds
    // for the high half, and `out` the high word of the difference.
    struct cmpa_case {
        bool is_long;
        uint32_t a, s;
        uint16_t ccr, flags, out;
    };
    // In the second case the word 0x8000 extends to 0xFFFF8000, so 0x00008000 minus it is
    // 0x00010000 with a borrow: C alone in sr, 0x11 in `alu_flags` and 1 in `alu_out`. Without the
    // extension the two would compare equal.
    const cmpa_case cases[] = {
        {false, 0xFFFF8000, 0x12348000, 0x04, 0x04, 0x0000},
        {false, 0x00008000, 0x00008000, 0x01, 0x11, 0x0001},
        {false, 0x00001000, 0x56780FFF, 0x00, 0x04, 0x0000},
        {true, 0x80000000, 0x7FFFFFFF, 0x02, 0x06, 0x0000},
        {true, 0x00010000, 0x00000001, 0x00, 0x04, 0x0000},
        {true, 0x12345678, 0x12345678, 0x04, 0x04, 0x0000},
    };
    for (const cmpa_case& c : cases) {
        for (mode m : {dn, ai, im}) {
            for (bool x : {false, true}) {
                SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.s) + " mode " + std::to_string(m));
                // The source is D4 in the register mode and A1 in the (A1) mode; the destination
                // is A2 throughout.
                fixture f = base_fixture(cmpa(c.is_long, m, m == dn ? 4 : 1, 2), 0x4E71);
                // The full 32 bits go into D4 even for CMPA.W, so the 0x1234 above the word in the
                // first case must be ignored.
                f.regs[4] = c.s;
                f.regs[10] = c.a;
                // The operand is placed both at A1 and, in the immediate mode, after the opcode,
                // so one expectation serves all three modes.
                if (c.is_long) {
                    f.set_long(0x5000, c.s);
                    if (m == im)
                        f.set_long(p, c.s);
                } else {
                    f.set_word(0x5000, uint16_t(c.s));
                    if (m == im)
                        f.set_word(p, uint16_t(c.s));
                }
                f.sr = uint16_t(0x2700 | (x ? 0x10 : 0) | 0x0F);
                started s(f);
                s.run_once();
                // X must come out as it went in, while N Z V C, all set beforehand, must be
                // replaced.
                EXPECT_EQ(s.cpu->sr, uint16_t(0x2700 | (x ? 0x10 : 0) | c.ccr));
                EXPECT_EQ(s.cpu->alu_flags, c.flags);
                EXPECT_EQ(s.cpu->alu_out, c.out);
                // CMPA discards the difference, so A2 keeps its value.
                EXPECT_EQ(s.cpu->regs[10], c.a);
                // The low source word is left here sign-extended, in the long form too: the source
                // 0x7FFFFFFF leaves 0xFFFFFFFF.
                EXPECT_EQ(s.cpu->addr_temp, uint32_t(int32_t(int16_t(uint16_t(c.s)))));
            }
        }
    }
}

// ---- Register steps of (An)+, -(An) and CMPM ------------------------------------------

// `reads` are the data reads' byte addresses in order; `after` the address registers
// (regs index and value) the instruction leaves.
struct step_case {
    const char* what;
    uint16_t opcode;
    // The supervisor bit decides which stack pointer A7 means: `regs[16]` with 0x2700 and
    // `regs[15]` with 0x0000.
    uint16_t sr;
    // Values put over the fixture's; where it is empty the fixture's own A1, A2 and stack pointers
    // apply.
    std::vector<std::pair<int, uint32_t>> before;
    std::vector<uint32_t> reads;
    std::vector<std::pair<int, uint32_t>> after;
};

// Covers the step by operand size, the byte step on A7, which of the two stack pointers moves, and
// CMPM with one register in both places.
TEST(CompareSteps, PostIncrementAndPreDecrementStepTheirRegisters)
{
    // A byte step on A7 is 2 and not 1, which keeps the stack pointer even: CMP.B (A7)+ goes from
    // 0x8000 to 0x8002. CMPM with the same register twice reads its second operand at the stepped
    // address, so CMPM.B (A0)+,(A0)+ reads 0x3000 and 0x3001 and leaves 0x3002.
    const step_case cases[] = {
        {"CMP.B (A7)+,D2 supervisor", cmp(0, pi, 7, 2), 0x2700, {}, {0x8000}, {{16, 0x8002}, {15, 0x7000}}},
        {"CMP.B -(A7),D2 user", cmp(0, pd, 7, 2), 0x0000, {}, {0x6FFE}, {{15, 0x6FFE}, {16, 0x8000}}},
        {"CMP.B (A3)+,D2", cmp(0, pi, 3, 2), 0x2700, {{11, 0x3000}}, {0x3000}, {{11, 0x3001}}},
        {"CMP.B -(A3),D2", cmp(0, pd, 3, 2), 0x2700, {{11, 0x3000}}, {0x2FFF}, {{11, 0x2FFF}}},
        {"CMP.W -(A3),D2", cmp(1, pd, 3, 2), 0x2700, {{11, 0x3000}}, {0x2FFE}, {{11, 0x2FFE}}},
        {"CMP.L (A3)+,D2", cmp(2, pi, 3, 2), 0x2700, {{11, 0x3000}}, {0x3000, 0x3002}, {{11, 0x3004}}},
        {"CMPI.B #x,(A7)+ user", imm(cmpi, 0, pi, 7), 0x0000, {}, {0x7000}, {{15, 0x7002}}},
        {"SUBI.B #x,-(A7)", imm(subi, 0, pd, 7), 0x2700, {}, {0x7FFE}, {{16, 0x7FFE}}},
        {"ADDI.B #x,(A1)+", imm(addi, 0, pi, 1), 0x2700, {}, {0x5000}, {{9, 0x5001}}},
        {"ADDI.L #x,-(A7)", imm(addi, 2, pd, 7), 0x2700, {}, {0x7FFC, 0x7FFE}, {{16, 0x7FFC}}},
        {"CMPI.L #x,(A1)+", imm(cmpi, 2, pi, 1), 0x2700, {}, {0x5000, 0x5002}, {{9, 0x5004}}},
        {"CMPM.B (A0)+,(A0)+", cmpm(0, 0, 0), 0x2700, {{8, 0x3000}}, {0x3000, 0x3001}, {{8, 0x3002}}},
        {"CMPM.W (A1)+,(A1)+", cmpm(1, 1, 1), 0x2700, {{9, 0x2000}}, {0x2000, 0x2002}, {{9, 0x2004}}},
        {"CMPM.L (A1)+,(A1)+", cmpm(2, 1, 1), 0x2700, {{9, 0x2000}}, {0x2000, 0x2002, 0x2004, 0x2006}, {{9, 0x2008}}},
        {"CMPM.B (A7)+,(A7)+", cmpm(0, 7, 7), 0x2700, {}, {0x8000, 0x8002}, {{16, 0x8004}, {15, 0x7000}}},
        {"CMPM.B (A7)+,(A1)+", cmpm(0, 7, 1), 0x2700, {}, {0x8000, 0x5000}, {{16, 0x8002}, {9, 0x5001}}},
        {"CMPM.B (A1)+,(A7)+ user", cmpm(0, 1, 7), 0x0000, {}, {0x5000, 0x7000}, {{9, 0x5001}, {15, 0x7002}}},
        {"CMPM.L (A1)+,(A2)+", cmpm(2, 1, 2), 0x2700, {}, {0x5000, 0x5002, 0x6000, 0x6002}, {{9, 0x5004}, {10, 0x6004}}},
        {"CMPA.W -(A7),A7 supervisor", cmpa(false, pd, 7, 7), 0x2700, {}, {0x7FFE}, {{16, 0x7FFE}, {15, 0x7000}}},
        {"CMPA.L (A2)+,A1", cmpa(true, pi, 2, 1), 0x2700, {}, {0x6000, 0x6002}, {{10, 0x6004}, {9, 0x5000}}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = base_fixture(c.opcode, 0x4E71);
        f.sr = c.sr;
        for (auto [r, v] : c.before)
            f.regs[r] = v;
        started s(f);
        s.run_once();
        std::vector<uint32_t> reads;
        // Fetches are left out by their program view and the write-back of ADDI and SUBI by
        // `write`, which leaves only the operand reads.
        for (const bus_record& r : s.bus.log)
            if (r.view == view_kind::data && !r.write) {
                const bool byte = r.mem_mask != 0xFFFF;
                // The log gives a byte's word address, and the mask tells the half: the read at
                // 0x2FFF is logged as 0x2FFE with mask 0x00FF, so 1 is added back.
                reads.push_back(r.address + (byte && r.mem_mask == 0x00FF ? 1 : 0));
            }
        EXPECT_EQ(reads, c.reads);
        // The stack pointer not in use is listed in some cases too, to show that it did not move.
        for (auto [r, v] : c.after)
            EXPECT_EQ(s.cpu->regs[r], v) << "register " << r;
        // The next state is the one decoded from the following NOP, so the instruction ended
        // normally and took no exception.
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[0x4E71]);
    }
}

// The register step is stored before the compare: a source register that is also the
// destination is compared at its stepped value.
TEST(CompareSteps, CmpaSeesItsOwnSteppedRegister)
{
    // The long steps A2 from 0x6000 to 0x6004 and the word to 0x6002, and the operand in memory is
    // set to that stepped value.
    for (bool is_long : {false, true}) {
        fixture f = base_fixture(cmpa(is_long, pi, 2, 2), 0x4E71);
        f.regs[10] = 0x6000;
        if (is_long)
            f.set_long(0x6000, 0x00006004);
        else
            f.set_word(0x6000, 0x6002);
        started s(f);
        s.run_once();
        // Only Z is set. A compare with the old 0x6000 would be negative with a borrow and give N
        // and C instead.
        EXPECT_EQ(s.cpu->sr & 0x0F, 0x04) << is_long;
        EXPECT_EQ(s.cpu->regs[10], is_long ? 0x6004u : 0x6002u);
    }
}

// ---- States stopped in the middle ------------------------------------------------------

struct stop_case {
    const char* what;
    uint16_t opcode;
    // Counts bus accesses in the order of the instruction's row in `table_rows`; internal cycles
    // do not count.
    size_t stop_after;
    // The resume point kept in the processor while an instruction is unfinished; in these cases it
    // is twice `stop_after`.
    uint16_t sub_state;
    uint32_t d3, operand;   // D3 and the long at 0x5000 (A1) before
    // The long immediate, stored as two words at `p`.
    uint32_t imm;
    // At the stop: sr's X N Z V C; D3; the long at 0x5000.
    uint16_t ccr_at_stop;
    // A long result is stored low half first, so at a stop the value can be half old and half new:
    // 0x00010000 - 1 shows as 0x0001FFFF before the high half is stored.
    uint32_t d3_at_stop, operand_at_stop;
    uint16_t ccr_after;
    uint32_t d3_after, operand_after;
};

// The stops show which half of the work is already visible. ADDI.L #1 on 0x0000FFFF has at its
// fifth access only the low half's flags, 0xFFFF + 1 = 0 with a carry (0x15); once resumed, the
// full result 0x00010000 gives 0x00. At its final prefetch SUBI.L to D3 still shows the low half's
// flags, while CMPI.L already has the final ones.
TEST(CompareStops, LongImmediatesStoppedBetweenTheirWordsAndBetweenReadAndWrite)
{
    // sr starts with N Z V C set and X clear.
    const stop_case cases[] = {
        {"ADDI.L #$30001,(A1) between the immediate words", imm(addi, 2, ai, 1), 1, 2, 0, 0x0000FFFF, 0x00030001,
         0x0F, 0, 0x0000FFFF, 0x00, 0, 0x00040000},
        {"SUBI.L #$10001,(A1) between the immediate words", imm(subi, 2, ai, 1), 1, 2, 0, 0x00010000, 0x00010001,
         0x0F, 0, 0x00010000, 0x19, 0, 0xFFFFFFFF},
        {"ADDI.L #1,(A1) between the read and the write", imm(addi, 2, ai, 1), 5, 10, 0, 0x0000FFFF, 1,
         0x15, 0, 0x0000FFFF, 0x00, 0, 0x00010000},
        {"SUBI.L #1,(A1) after the low word's write", imm(subi, 2, ai, 1), 6, 12, 0, 0x00010000, 1,
         0x00, 0, 0x0001FFFF, 0x00, 0, 0x0000FFFF},
        {"SUBI.L #1,D3 after the final prefetch", imm(subi, 2, dn, 3), 3, 6, 0x00010000, 0, 1,
         0x19, 0x0001FFFF, 0, 0x00, 0x0000FFFF, 0},
        {"CMPI.L #1,D3 after the final prefetch", imm(cmpi, 2, dn, 3), 3, 6, 0x00010000, 0, 1,
         0x00, 0x00010000, 0, 0x00, 0x00010000, 0},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = base_fixture(c.opcode, 0x4E71);
        f.set_long(p, c.imm);
        f.set_long(0x5000, c.operand);
        f.regs[3] = c.d3;
        f.sr = 0x270F;
        // Runs the instruction up to the chosen access and leaves it unfinished there, so the
        // fields can be read before `resume` takes it on.
        stopped_after st(f, c.stop_after);
        m68000_device& cpu = *st.cpu;
        EXPECT_EQ(cpu.sub_state, c.sub_state);
        if (c.stop_after == 1) {
            // Only the high word is in: data_temp's low half and irc do not have the low word yet.
            EXPECT_EQ(cpu.data_temp >> 16, c.imm >> 16);
            EXPECT_NE(cpu.data_temp & 0xFFFF, c.imm & 0xFFFF);
            EXPECT_EQ(cpu.irc, c.imm >> 16);
        } else {
            // Once both immediate words are in, `data_temp` holds the full long and keeps it to
            // the end of the instruction.
            EXPECT_EQ(cpu.data_temp, c.imm);
        }
        EXPECT_EQ(cpu.sr & 0x1F, c.ccr_at_stop);
        EXPECT_EQ(cpu.regs[3], c.d3_at_stop);
        // Read as a long even when only one word has been written, so the mix of new low and old
        // high word is visible.
        EXPECT_EQ(get_operand(st.run.bus, 0x5000, 2), c.operand_at_stop);
        st.resume();
        // Zero means that no instruction is in progress, so the rest has run to its end.
        EXPECT_EQ(cpu.sub_state, 0);
        EXPECT_EQ(cpu.sr & 0x1F, c.ccr_after);
        EXPECT_EQ(cpu.regs[3], c.d3_after);
        EXPECT_EQ(get_operand(st.run.bus, 0x5000, 2), c.operand_after);
        EXPECT_EQ(cpu.data_temp, c.imm);
        // The following NOP has moved up into the instruction register.
        EXPECT_EQ(cpu.ird, 0x4E71);
    }
}

// CMPI.L to a register samples the interrupt request only after its final prefetch; the
// word form has done so before its stop at the prefetch.
TEST(CompareStops, CmpiLongSamplesTheRequestAfterItsPrefetch)
{
    // Both sizes stop at their last prefetch, which is the second access for the word form and the
    // third for the long one.
    for (unsigned size : {1u, 2u}) {
        fixture f = base_fixture(imm(cmpi, size, dn, 3), 0x4E71);
        // The interrupt mask is 0 here, unlike the 7 of most fixtures in these tests.
        f.sr = 0x2000;
        f.int_request = (5u << 24) | st_interrupt;
        stopped_after st(f, size == 2 ? 3 : 2);
        EXPECT_EQ(st.cpu->sub_state, size == 2 ? 6 : 4);
        // The word form has already copied the request into `next_state` by this point; the long
        // form still has 0 there.
        EXPECT_EQ(st.cpu->next_state, size == 2 ? 0u : f.int_request) << size;
        // The opcode register shows the same difference: the word form has moved on to the NOP,
        // the long form still holds its own opcode.
        EXPECT_EQ(st.cpu->ird, size == 2 ? imm(cmpi, 2, dn, 3) : 0x4E71);
        const int32_t before = 1 << 20;
        st.resume();
        // The long form has 2 internal cycles left after its three fetches (3 * 4 + 2 = 14), while
        // the word form's 8 cycles are just its two fetches.
        EXPECT_EQ(before - st.cpu->cycles_left, size == 2 ? 2 : 0);
        // Both sizes end the same way, with the request taken and the interrupt state next; only
        // the moment of sampling differs.
        EXPECT_EQ(st.cpu->next_state, f.int_request);
        EXPECT_EQ(st.cpu->state, st_interrupt);
    }
}

// CMPM.W stopped after its destination read: Ay stepped, Ax not yet, the source in alu_out.
TEST(CompareStops, CmpmStoppedAfterTheDestinationRead)
{
    // The source is at A1 and the destination at A2, with equal words so that the compare ends
    // with Z alone.
    fixture f = base_fixture(cmpm(1, 1, 2), 0x4E71);
    f.set_word(0x5000, 0x1234);
    f.set_word(0x6000, 0x1234);
    // The two data reads are the first two accesses of CMPM.W, so only the prefetch at p+2 is
    // left.
    stopped_after st(f, 2);
    EXPECT_EQ(st.cpu->sub_state, 4);
    EXPECT_EQ(st.cpu->regs[9], 0x5002u);
    EXPECT_EQ(st.cpu->regs[10], 0x6000u);
    EXPECT_EQ(st.cpu->alu_out, 0x1234);
    st.resume();
    // The step of A2 and the flags belong to the part after the stop.
    EXPECT_EQ(st.cpu->regs[10], 0x6002u);
    EXPECT_EQ(st.cpu->sr & 0x0F, 0x04);
    EXPECT_EQ(st.cpu->alu_flags, 0x04);
}

// ---- Address errors ------------------------------------------------------------------------

struct fault_case {
    const char* what;
    uint16_t opcode;
    // A1 and A2 before the instruction. An odd value here, or an odd `ext` for the absolute and
    // PC-relative modes, makes the operand address odd.
    uint32_t a1, a2;
    uint16_t ext;          // every extension word
    int32_t cycles;        // charged up to the fault, the 4 more included
    // How far pc has moved when the fault is taken, which depends on the instruction and the mode
    // and not only on the words fetched.
    uint32_t pc;
    uint16_t cycle_type;
    // Shows whether the step of (An)+ or -(An) was already stored when the fault came.
    uint32_t a1_after, a2_after;
};

TEST(CompareAddressErrors, OddWordOperandsFaultWithTheFieldsAsTheyStand)
{
    // The cycles are those before the faulting access plus 8: CMP.W (A1)+ faults on its first
    // access and takes 8, and ADDI.L abs.L has four fetches before it, 16 + 8 = 24. A word (A1)+
    // has already stepped to 0x5003, while the long (A1)+ of CMP and the immediates stays at
    // 0x5001. -(A1) has taken its full step, and CMPM.L with an odd source has stepped by only 2.
    const fault_case cases[] = {
        {"ADDI.W #x,(A1)", imm(addi, 1, ai, 1), 0x5001, 0x6000, 0x0010, 12, p + 2, bc_data_read, 0x5001, 0x6000},
        {"ADDI.W #x,(A1)+", imm(addi, 1, pi, 1), 0x5001, 0x6000, 0x0010, 12, p + 2, bc_data_read, 0x5003, 0x6000},
        {"SUBI.W #x,-(A1)", imm(subi, 1, pd, 1), 0x5001, 0x6000, 0x0010, 14, p + 4, bc_data_read, 0x4FFF, 0x6000},
        {"SUBI.L #x,-(A1)", imm(subi, 2, pd, 1), 0x5001, 0x6000, 0x0010, 18, p + 4, bc_data_read, 0x4FFD, 0x6000},
        {"ADDI.L #x,(A1)+", imm(addi, 2, pi, 1), 0x5001, 0x6000, 0x0010, 16, p + 4, bc_data_read, 0x5001, 0x6000},
        {"ADDI.W #x,d16(A1)", imm(addi, 1, di, 1), 0x5001, 0x6000, 0x0010, 16, p + 2, bc_data_read, 0x5001, 0x6000},
        {"SUBI.W #x,abs.W", imm(subi, 1, aw, 0), 0x5000, 0x6000, 0x0011, 16, p + 4, bc_data_read, 0x5000, 0x6000},
        {"ADDI.W #x,d8(A1,D0)", imm(addi, 1, ix, 1), 0x5001, 0x6000, 0x0010, 18, p + 2, bc_data_read, 0x5001, 0x6000},
        {"ADDI.L #x,abs.L", imm(addi, 2, al, 0), 0x5000, 0x6000, 0x0011, 24, p + 8, bc_data_read, 0x5000, 0x6000},
        {"CMPI.W #x,(A1)+", imm(cmpi, 1, pi, 1), 0x5001, 0x6000, 0x0010, 12, p + 2, bc_data_read, 0x5003, 0x6000},
        {"CMPI.L #x,-(A1)", imm(cmpi, 2, pd, 1), 0x5001, 0x6000, 0x0010, 18, p + 4, bc_data_read, 0x4FFD, 0x6000},
        {"CMP.W (A1)+,D2", cmp(1, pi, 1, 2), 0x5001, 0x6000, 0x0010, 8, p, bc_data_read, 0x5003, 0x6000},
        {"CMP.L (A1)+,D2", cmp(2, pi, 1, 2), 0x5001, 0x6000, 0x0010, 8, p, bc_data_read, 0x5001, 0x6000},
        {"CMP.L -(A1),D2", cmp(2, pd, 1, 2), 0x5001, 0x6000, 0x0010, 10, p, bc_data_read, 0x4FFD, 0x6000},
        {"CMP.W -(A1),D2", cmp(1, pd, 1, 2), 0x5001, 0x6000, 0x0010, 10, p + 2, bc_data_read, 0x4FFF, 0x6000},
        {"CMP.W d16(PC),D2", cmp(1, pcd, 0, 2), 0x5000, 0x6000, 0x0011, 12, p, bc_program_read, 0x5000, 0x6000},
        {"CMP.L d8(PC,D0),D2", cmp(2, pcx, 0, 2), 0x5000, 0x6000, 0x0011, 14, p, bc_program_read, 0x5000, 0x6000},
        {"CMP.W abs.L,D2", cmp(1, al, 0, 2), 0x5000, 0x6000, 0x0011, 16, p + 4, bc_data_read, 0x5000, 0x6000},
        {"CMPA.W (A1),A2", cmpa(false, ai, 1, 2), 0x5001, 0x6000, 0x0010, 8, p, bc_data_read, 0x5001, 0x6000},
        {"CMPA.L -(A1),A2", cmpa(true, pd, 1, 2), 0x5001, 0x6000, 0x0010, 10, p, bc_data_read, 0x4FFD, 0x6000},
        {"CMPA.W abs.W,A2", cmpa(false, aw, 0, 2), 0x5000, 0x6000, 0x0011, 12, p + 2, bc_data_read, 0x5000, 0x6000},
        {"CMPM.W odd source", cmpm(1, 1, 2), 0x5001, 0x6000, 0x0010, 8, p + 2, bc_data_read, 0x5003, 0x6000},
        {"CMPM.W odd destination", cmpm(1, 1, 2), 0x5000, 0x6001, 0x0010, 12, p + 2, bc_data_read, 0x5002, 0x6001},
        {"CMPM.L odd source", cmpm(2, 1, 2), 0x5001, 0x6000, 0x0010, 8, p + 2, bc_data_read, 0x5003, 0x6000},
        {"CMPM.L odd destination", cmpm(2, 1, 2), 0x5000, 0x6001, 0x0010, 16, p + 2, bc_data_read, 0x5004, 0x6001},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = base_fixture(c.opcode, c.ext);
        f.regs[9] = c.a1;
        f.regs[10] = c.a2;
        // Z and C are set beforehand so that any change to the codes would show; a faulting
        // instruction must leave sr as it was.
        f.sr = 0x2705;
        started s(f);
        // D2 is the destination of the CMP cases, and its value comes from the fixture, so it is
        // noted before the run.
        const uint32_t d2 = s.cpu->regs[2];
        EXPECT_EQ(s.run_once(), c.cycles);
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(s.cpu->pc, c.pc);
        EXPECT_EQ(s.cpu->cycle_type, c.cycle_type);
        // `bus_addr` keeps the odd address as computed, while the last address in the bus log is
        // even.
        EXPECT_EQ(s.cpu->bus_addr & 1, 1u);
        EXPECT_EQ(s.bus.log.back().address & 1, 0u);
        // The faulting opcode is still in the instruction register, since the next one has not
        // been moved up.
        EXPECT_EQ(s.cpu->ird, c.opcode);
        EXPECT_EQ(s.cpu->sr, 0x2705);
        EXPECT_EQ(s.cpu->regs[9], c.a1_after);
        EXPECT_EQ(s.cpu->regs[10], c.a2_after);
        EXPECT_EQ(s.cpu->regs[2], d2);
        // The fault comes at an operand read, so ADDI and SUBI must not have reached their write.
        for (const bus_record& r : s.bus.log)
            EXPECT_FALSE(r.write);
    }
}

// Byte operands never fault: an odd address takes the low lane, in data and program space.
TEST(CompareAddressErrors, OddByteOperandsAreReadFromTheLowLane)
{
    struct byte_case {
        const char* what;
        uint16_t opcode;
        uint16_t ext;
        // The space in which the odd byte must be read: program for the PC-relative operand, data
        // for the others.
        view_kind view;
    };
    // 1(PC) is odd because its base, the extension word at 0x1002, is even: the operand is the
    // byte at 0x1003. In the CMPM case the first read is at 0x5001 and the second, after the step,
    // at the even 0x5002.
    const byte_case cases[] = {
        {"CMP.B (A1),D2", cmp(0, ai, 1, 2), 0x0010, view_kind::data},
        {"CMP.B 1(PC),D2", cmp(0, pcd, 0, 2), 0x0001, view_kind::program},
        {"CMPI.B #x,(A1)", imm(cmpi, 0, ai, 1), 0x0010, view_kind::data},
        {"ADDI.B #x,(A1)", imm(addi, 0, ai, 1), 0x0010, view_kind::data},
        {"CMPM.B (A1)+,(A1)+", cmpm(0, 1, 1), 0x0010, view_kind::data},
    };
    for (const byte_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = base_fixture(c.opcode, c.ext);
        f.regs[9] = 0x5001;
        started s(f);
        s.run_once();
        // Every word after the opcode is `ext`, so the next instruction is `ext` too; ending in
        // its state shows that no address error was taken.
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[c.ext]);
        // Word fetches have the full mask, so a 0x00FF entry in the expected space can only be the
        // operand byte.
        bool odd_lane = false;
        for (const bus_record& r : s.bus.log)
            if (r.mem_mask == 0x00FF && r.view == c.view)
                odd_lane = true;
        EXPECT_TRUE(odd_lane);
    }
}

// ---- Cut and resume over fixtures that take each branch --------------------------------

struct cut_variant {
    const char* what;
    uint16_t ext;           // every word after the opcode: immediate, extension, next opcode
    // `ea_reg` goes into the effective-address field and `other` into the second register field,
    // where the opcode has one.
    unsigned ea_reg, other; // the register fields
    // Also selects the stack pointer that `cut_fixture` loads when `ea_reg` is 7.
    uint16_t sr;
    uint32_t a_ea;          // the effective-address register's value
    uint32_t d_other;       // the other register's value (compared with, added to)
    // Put into the processor's fields of the same names, so that a run can start with a trace
    // already pending or a request waiting.
    uint32_t next_state, int_request;
};

constexpr uint32_t request = (3u << 24) | st_interrupt;

// In the index word, bit 15 picks an address register, bits 14-12 its number and bit 11 the long
// index: 0x0810 is D0 as a long, 0xF810 is A7 as a long and 0xF010 is A7 as a word. The status
// 0xA300 has the trace bit set, and 0x2711 starts with X and C set.
const cut_variant cut_variants[] = {
    {"word index", 0x0010, 1, 2, 0x2700, 0x5000, 0x12345678, 0, 0},
    {"long index", 0x0810, 1, 2, 0x2700, 0x5000, 0x00000000, 0, 0},
    {"A7 index, supervisor", 0xF810, 1, 2, 0x2700, 0x5000, 0x80000000, 0, 0},
    {"A7 index, user", 0xF010, 1, 2, 0x0000, 0x5000, 0xFFFFFFFF, 0, 0},
    {"A7 both fields, supervisor", 0x0010, 7, 7, 0x2700, 0x8000, 0x00010000, 0, 0},
    {"A7 both fields, user", 0x0010, 7, 7, 0x0000, 0x7000, 0x7FFFFFFF, 0, 0},
    {"equal operands", 0x0000, 1, 2, 0x2700, 0x5000, 0x00000000, 0, 0},
    {"negative immediate, borrow", 0x8000, 1, 2, 0x2711, 0x5000, 0x00000001, 0, 0},
    {"odd address, odd displacement", 0x0011, 1, 2, 0x2700, 0x5001, 0x00000010, 0, 0},
    {"odd base, even displacement", 0x0010, 1, 2, 0x2700, 0x5001, 0x00000010, 0, 0},
    {"odd destination register", 0x0010, 1, 2, 0x2700, 0x5000, 0x00006001, 0, 0},
    {"trace and a request", 0x0010, 1, 2, 0xA300, 0x5000, 0x00000020, 0, request},
    {"pending trace, long index", 0x0810, 1, 2, 0x2300, 0x5000, 0x00000020, st_trace, request},
};

// Builds the fixture for one row and one variant; it returns one for every pair. For equal
// operands the words from 8 below the address register to 0x3E above it are cleared, which takes
// in a long -(An) and the D0 index of 0x20, so memory matches the zero immediate and register.
std::optional<fixture> cut_fixture(const counted_row& t, const cut_variant& v)
{
    fixture f = base_fixture(row_opcode(m68k_state_rows[t.state], v.other, v.ea_reg), v.ext);
    f.sr = v.sr;
    f.next_state = v.next_state;
    f.int_request = v.int_request;
    // A7 is stored at index 16 in supervisor mode and 15 in user mode; A0 to A6 lie at 8 plus
    // their number.
    f.regs[v.ea_reg == 7 ? (v.sr & 0x2000 ? 16 : 15) : 8 + v.ea_reg] = v.a_ea;
    // The value goes into both Dn and An, because the field means a data register in some rows and
    // an address register in others. With 7 it is skipped, as index 15 is the user stack pointer,
    // which may just have been given `a_ea`.
    if (v.other != 7) {
        f.regs[v.other] = v.d_other;
        f.regs[8 + v.other] = v.d_other;
    }
    // Operands equal to the immediate, or whatever the bus pattern gives.
    if (v.ext == 0x0000)
        for (uint32_t a = v.a_ea - 8; a < v.a_ea + 0x40; a += 2)
            f.set_word(a, 0);
    return f;
}

// The 134 rows and 13 variants are divided into 8 shards, each a test of its own.
M68K_SHARDED_TEST(CompareCutResume, EveryStateWithIndexSizesStackPointersOperandsAndOddAddresses, 8)
{
    // `GetParam()` is the number of the shard being run, and `cut_fixture` supplies the starting
    // state for each pair it is asked for.
    cut_resume_variants(table_rows, cut_variants, GetParam(), shards, sample_by::row_index, cut_fixture);
}

}  // namespace
