// AND, OR, EOR, ANDI, ORI, EORI and NOT: the state rows and their bus sequences, the flag
// rules per size, byte lanes and AND.B's wide ALU result, long results across a stop,
// address errors, the interrupt sampling point of each form, and cut-and-resume over
// fixtures that take every branch.
#include <gtest/gtest.h>

#include <sstream>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// Checks the logic instructions of the 68000 core against tables of expected values. Each row of
// table_rows ties a state to its opcode pattern, bus sequence and cycle count, and both the row
// test and the cut-and-resume test at the end run over that same table. The tests between them
// build a fixture from an opcode, set registers, memory and sr, then either run one instruction
// whole through started or halt it after a given number of bus accesses through stopped_after and
// resume it. Stopping makes halfway values visible, such as a half-written long register, latches
// and the moment of interrupt sampling. Register indexes follow one scheme throughout: 0 to 7 are
// D0 to D7, 8 upwards the address registers, 15 the user and 16 the supervisor stack pointer.
constexpr uint32_t opcode_at = 0x1000;
// One value serves several roles at once, because the words after the opcode are alike: immediate
// 0x0010, displacement +16, absolute address, and index word for D0.W with displacement 0x10. The
// word prefetched last is therefore also 0x0010, which table_rows lists as ORI.B #imm,(A0), so the
// dispatch after the instruction is predictable.
constexpr uint32_t next_opcode = 0x0010;   // every extension word of the row fixtures
// Level 5 is above the mask of 3 that sr 0x2300 and 0xA300 set, so in those fixtures the mask does
// not hold the request back and the sampling step decides. Under sr 0x2700 the mask is 7 and such
// a level would be held off.
constexpr uint32_t request = 0x05000004;   // level 5, st_interrupt

// Address registers at even addresses, D0 the index (0x20), D1 the source data register;
// every word after the opcode is `ext` unless set otherwise.
fixture logic_fixture(uint16_t opcode, uint16_t ext = 0x0010) { return boundary_fixture(opcode, ext); }

// ---- The state rows --------------------------------------------------------------------

// The sequences: accesses in order, rP rD wD, b for a byte, :N the address from the
// opcode; iN internal cycles where they fall.
const pattern_row table_rows[] = {
    {m68k_state::op_ori_b_im_dn, "op_ori_b_im_dn", 0x0000, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_ori_b_im_ai, "op_ori_b_im_ai", 0x0010, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_ori_b_im_pi, "op_ori_b_im_pi", 0x0018, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_ori_b_im_pd, "op_ori_b_im_pd", 0x0020, 0xFFF8, "rP:4 i2 rDb rP:6 wDb", 18},
    {m68k_state::op_ori_b_im_di, "op_ori_b_im_di", 0x0028, 0xFFF8, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_ori_b_im_ix, "op_ori_b_im_ix", 0x0030, 0xFFF8, "rP:4 i2 rP:6 rDb rP:8 wDb", 22},
    {m68k_state::op_ori_b_im_aw, "op_ori_b_im_aw", 0x0038, 0xFFFF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_ori_b_im_al, "op_ori_b_im_al", 0x0039, 0xFFFF, "rP:4 rP:6 rP:8 rDb rP:10 wDb", 24},
    {m68k_state::op_ori_w_im_dn, "op_ori_w_im_dn", 0x0040, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_ori_w_im_ai, "op_ori_w_im_ai", 0x0050, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_ori_w_im_pi, "op_ori_w_im_pi", 0x0058, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_ori_w_im_pd, "op_ori_w_im_pd", 0x0060, 0xFFF8, "rP:4 i2 rD rP:6 wD", 18},
    {m68k_state::op_ori_w_im_di, "op_ori_w_im_di", 0x0068, 0xFFF8, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_ori_w_im_ix, "op_ori_w_im_ix", 0x0070, 0xFFF8, "rP:4 i2 rP:6 rD rP:8 wD", 22},
    {m68k_state::op_ori_w_im_aw, "op_ori_w_im_aw", 0x0078, 0xFFFF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_ori_w_im_al, "op_ori_w_im_al", 0x0079, 0xFFFF, "rP:4 rP:6 rP:8 rD rP:10 wD", 24},
    {m68k_state::op_ori_l_im_dn, "op_ori_l_im_dn", 0x0080, 0xFFF8, "rP:4 rP:6 rP:8 i4", 16},
    {m68k_state::op_ori_l_im_ai, "op_ori_l_im_ai", 0x0090, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_ori_l_im_pi, "op_ori_l_im_pi", 0x0098, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_ori_l_im_pd, "op_ori_l_im_pd", 0x00A0, 0xFFF8, "rP:4 rP:6 i2 rD rD rP:8 wD wD", 30},
    {m68k_state::op_ori_l_im_di, "op_ori_l_im_di", 0x00A8, 0xFFF8, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_ori_l_im_ix, "op_ori_l_im_ix", 0x00B0, 0xFFF8, "rP:4 rP:6 i2 rP:8 rD rD rP:10 wD wD", 34},
    {m68k_state::op_ori_l_im_aw, "op_ori_l_im_aw", 0x00B8, 0xFFFF, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_ori_l_im_al, "op_ori_l_im_al", 0x00B9, 0xFFFF, "rP:4 rP:6 rP:8 rP:10 rD rD rP:12 wD wD", 36},
    {m68k_state::op_andi_b_im_dn, "op_andi_b_im_dn", 0x0200, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_andi_b_im_ai, "op_andi_b_im_ai", 0x0210, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_andi_b_im_pi, "op_andi_b_im_pi", 0x0218, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_andi_b_im_pd, "op_andi_b_im_pd", 0x0220, 0xFFF8, "rP:4 i2 rDb rP:6 wDb", 18},
    {m68k_state::op_andi_b_im_di, "op_andi_b_im_di", 0x0228, 0xFFF8, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_andi_b_im_ix, "op_andi_b_im_ix", 0x0230, 0xFFF8, "rP:4 i2 rP:6 rDb rP:8 wDb", 22},
    {m68k_state::op_andi_b_im_aw, "op_andi_b_im_aw", 0x0238, 0xFFFF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_andi_b_im_al, "op_andi_b_im_al", 0x0239, 0xFFFF, "rP:4 rP:6 rP:8 rDb rP:10 wDb", 24},
    {m68k_state::op_andi_w_im_dn, "op_andi_w_im_dn", 0x0240, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_andi_w_im_ai, "op_andi_w_im_ai", 0x0250, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_andi_w_im_pi, "op_andi_w_im_pi", 0x0258, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_andi_w_im_pd, "op_andi_w_im_pd", 0x0260, 0xFFF8, "rP:4 i2 rD rP:6 wD", 18},
    {m68k_state::op_andi_w_im_di, "op_andi_w_im_di", 0x0268, 0xFFF8, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_andi_w_im_ix, "op_andi_w_im_ix", 0x0270, 0xFFF8, "rP:4 i2 rP:6 rD rP:8 wD", 22},
    {m68k_state::op_andi_w_im_aw, "op_andi_w_im_aw", 0x0278, 0xFFFF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_andi_w_im_al, "op_andi_w_im_al", 0x0279, 0xFFFF, "rP:4 rP:6 rP:8 rD rP:10 wD", 24},
    {m68k_state::op_andi_l_im_dn, "op_andi_l_im_dn", 0x0280, 0xFFF8, "rP:4 rP:6 rP:8 i4", 16},
    {m68k_state::op_andi_l_im_ai, "op_andi_l_im_ai", 0x0290, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_andi_l_im_pi, "op_andi_l_im_pi", 0x0298, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_andi_l_im_pd, "op_andi_l_im_pd", 0x02A0, 0xFFF8, "rP:4 rP:6 i2 rD rD rP:8 wD wD", 30},
    {m68k_state::op_andi_l_im_di, "op_andi_l_im_di", 0x02A8, 0xFFF8, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_andi_l_im_ix, "op_andi_l_im_ix", 0x02B0, 0xFFF8, "rP:4 rP:6 i2 rP:8 rD rD rP:10 wD wD", 34},
    {m68k_state::op_andi_l_im_aw, "op_andi_l_im_aw", 0x02B8, 0xFFFF, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_andi_l_im_al, "op_andi_l_im_al", 0x02B9, 0xFFFF, "rP:4 rP:6 rP:8 rP:10 rD rD rP:12 wD wD", 36},
    {m68k_state::op_eori_b_im_dn, "op_eori_b_im_dn", 0x0A00, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_eori_b_im_ai, "op_eori_b_im_ai", 0x0A10, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_eori_b_im_pi, "op_eori_b_im_pi", 0x0A18, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_eori_b_im_pd, "op_eori_b_im_pd", 0x0A20, 0xFFF8, "rP:4 i2 rDb rP:6 wDb", 18},
    {m68k_state::op_eori_b_im_di, "op_eori_b_im_di", 0x0A28, 0xFFF8, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_eori_b_im_ix, "op_eori_b_im_ix", 0x0A30, 0xFFF8, "rP:4 i2 rP:6 rDb rP:8 wDb", 22},
    {m68k_state::op_eori_b_im_aw, "op_eori_b_im_aw", 0x0A38, 0xFFFF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_eori_b_im_al, "op_eori_b_im_al", 0x0A39, 0xFFFF, "rP:4 rP:6 rP:8 rDb rP:10 wDb", 24},
    {m68k_state::op_eori_w_im_dn, "op_eori_w_im_dn", 0x0A40, 0xFFF8, "rP:4 rP:6", 8},
    {m68k_state::op_eori_w_im_ai, "op_eori_w_im_ai", 0x0A50, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_eori_w_im_pi, "op_eori_w_im_pi", 0x0A58, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_eori_w_im_pd, "op_eori_w_im_pd", 0x0A60, 0xFFF8, "rP:4 i2 rD rP:6 wD", 18},
    {m68k_state::op_eori_w_im_di, "op_eori_w_im_di", 0x0A68, 0xFFF8, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_eori_w_im_ix, "op_eori_w_im_ix", 0x0A70, 0xFFF8, "rP:4 i2 rP:6 rD rP:8 wD", 22},
    {m68k_state::op_eori_w_im_aw, "op_eori_w_im_aw", 0x0A78, 0xFFFF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_eori_w_im_al, "op_eori_w_im_al", 0x0A79, 0xFFFF, "rP:4 rP:6 rP:8 rD rP:10 wD", 24},
    {m68k_state::op_eori_l_im_dn, "op_eori_l_im_dn", 0x0A80, 0xFFF8, "rP:4 rP:6 rP:8 i4", 16},
    {m68k_state::op_eori_l_im_ai, "op_eori_l_im_ai", 0x0A90, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_eori_l_im_pi, "op_eori_l_im_pi", 0x0A98, 0xFFF8, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_eori_l_im_pd, "op_eori_l_im_pd", 0x0AA0, 0xFFF8, "rP:4 rP:6 i2 rD rD rP:8 wD wD", 30},
    {m68k_state::op_eori_l_im_di, "op_eori_l_im_di", 0x0AA8, 0xFFF8, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_eori_l_im_ix, "op_eori_l_im_ix", 0x0AB0, 0xFFF8, "rP:4 rP:6 i2 rP:8 rD rD rP:10 wD wD", 34},
    {m68k_state::op_eori_l_im_aw, "op_eori_l_im_aw", 0x0AB8, 0xFFFF, "rP:4 rP:6 rP:8 rD rD rP:10 wD wD", 32},
    {m68k_state::op_eori_l_im_al, "op_eori_l_im_al", 0x0AB9, 0xFFFF, "rP:4 rP:6 rP:8 rP:10 rD rD rP:12 wD wD", 36},
    {m68k_state::op_not_b_dn, "op_not_b_dn", 0x4600, 0xFFF8, "rP:4", 4},
    {m68k_state::op_not_b_ai, "op_not_b_ai", 0x4610, 0xFFF8, "rDb rP:4 wDb", 12},
    {m68k_state::op_not_b_pi, "op_not_b_pi", 0x4618, 0xFFF8, "rDb rP:4 wDb", 12},
    {m68k_state::op_not_b_pd, "op_not_b_pd", 0x4620, 0xFFF8, "i2 rDb rP:4 wDb", 14},
    {m68k_state::op_not_b_di, "op_not_b_di", 0x4628, 0xFFF8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_not_b_ix, "op_not_b_ix", 0x4630, 0xFFF8, "i2 rP:4 rDb rP:6 wDb", 18},
    {m68k_state::op_not_b_aw, "op_not_b_aw", 0x4638, 0xFFFF, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_not_b_al, "op_not_b_al", 0x4639, 0xFFFF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_not_w_dn, "op_not_w_dn", 0x4640, 0xFFF8, "rP:4", 4},
    {m68k_state::op_not_w_ai, "op_not_w_ai", 0x4650, 0xFFF8, "rD rP:4 wD", 12},
    {m68k_state::op_not_w_pi, "op_not_w_pi", 0x4658, 0xFFF8, "rD rP:4 wD", 12},
    {m68k_state::op_not_w_pd, "op_not_w_pd", 0x4660, 0xFFF8, "i2 rD rP:4 wD", 14},
    {m68k_state::op_not_w_di, "op_not_w_di", 0x4668, 0xFFF8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_not_w_ix, "op_not_w_ix", 0x4670, 0xFFF8, "i2 rP:4 rD rP:6 wD", 18},
    {m68k_state::op_not_w_aw, "op_not_w_aw", 0x4678, 0xFFFF, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_not_w_al, "op_not_w_al", 0x4679, 0xFFFF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_not_l_dn, "op_not_l_dn", 0x4680, 0xFFF8, "rP:4 i2", 6},
    {m68k_state::op_not_l_ai, "op_not_l_ai", 0x4690, 0xFFF8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_not_l_pi, "op_not_l_pi", 0x4698, 0xFFF8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_not_l_pd, "op_not_l_pd", 0x46A0, 0xFFF8, "i2 rD rD rP:4 wD wD", 22},
    {m68k_state::op_not_l_di, "op_not_l_di", 0x46A8, 0xFFF8, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_not_l_ix, "op_not_l_ix", 0x46B0, 0xFFF8, "i2 rP:4 rD rD rP:6 wD wD", 26},
    {m68k_state::op_not_l_aw, "op_not_l_aw", 0x46B8, 0xFFFF, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_not_l_al, "op_not_l_al", 0x46B9, 0xFFFF, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_or_b_dn_dn, "op_or_b_dn_dn", 0x8000, 0xF1F8, "rP:4", 4},
    {m68k_state::op_or_b_ai_dn, "op_or_b_ai_dn", 0x8010, 0xF1F8, "rDb rP:4", 8},
    {m68k_state::op_or_b_pi_dn, "op_or_b_pi_dn", 0x8018, 0xF1F8, "rDb rP:4", 8},
    {m68k_state::op_or_b_pd_dn, "op_or_b_pd_dn", 0x8020, 0xF1F8, "i2 rDb rP:4", 10},
    {m68k_state::op_or_b_di_dn, "op_or_b_di_dn", 0x8028, 0xF1F8, "rP:4 rDb rP:6", 12},
    {m68k_state::op_or_b_ix_dn, "op_or_b_ix_dn", 0x8030, 0xF1F8, "i2 rP:4 rDb rP:6", 14},
    {m68k_state::op_or_b_aw_dn, "op_or_b_aw_dn", 0x8038, 0xF1FF, "rP:4 rDb rP:6", 12},
    {m68k_state::op_or_b_al_dn, "op_or_b_al_dn", 0x8039, 0xF1FF, "rP:4 rP:6 rDb rP:8", 16},
    {m68k_state::op_or_b_pcd_dn, "op_or_b_pcd_dn", 0x803A, 0xF1FF, "rP:4 rPb rP:6", 12},
    {m68k_state::op_or_b_pcx_dn, "op_or_b_pcx_dn", 0x803B, 0xF1FF, "i2 rP:4 rPb rP:6", 14},
    {m68k_state::op_or_b_im_dn, "op_or_b_im_dn", 0x803C, 0xF1FF, "rP:4 rP:6", 8},
    {m68k_state::op_or_w_dn_dn, "op_or_w_dn_dn", 0x8040, 0xF1F8, "rP:4", 4},
    {m68k_state::op_or_w_ai_dn, "op_or_w_ai_dn", 0x8050, 0xF1F8, "rD rP:4", 8},
    {m68k_state::op_or_w_pi_dn, "op_or_w_pi_dn", 0x8058, 0xF1F8, "rD rP:4", 8},
    {m68k_state::op_or_w_pd_dn, "op_or_w_pd_dn", 0x8060, 0xF1F8, "i2 rD rP:4", 10},
    {m68k_state::op_or_w_di_dn, "op_or_w_di_dn", 0x8068, 0xF1F8, "rP:4 rD rP:6", 12},
    {m68k_state::op_or_w_ix_dn, "op_or_w_ix_dn", 0x8070, 0xF1F8, "i2 rP:4 rD rP:6", 14},
    {m68k_state::op_or_w_aw_dn, "op_or_w_aw_dn", 0x8078, 0xF1FF, "rP:4 rD rP:6", 12},
    {m68k_state::op_or_w_al_dn, "op_or_w_al_dn", 0x8079, 0xF1FF, "rP:4 rP:6 rD rP:8", 16},
    {m68k_state::op_or_w_pcd_dn, "op_or_w_pcd_dn", 0x807A, 0xF1FF, "rP:4 rP rP:6", 12},
    {m68k_state::op_or_w_pcx_dn, "op_or_w_pcx_dn", 0x807B, 0xF1FF, "i2 rP:4 rP rP:6", 14},
    {m68k_state::op_or_w_im_dn, "op_or_w_im_dn", 0x807C, 0xF1FF, "rP:4 rP:6", 8},
    {m68k_state::op_or_l_dn_dn, "op_or_l_dn_dn", 0x8080, 0xF1F8, "rP:4 i4", 8},
    {m68k_state::op_or_l_ai_dn, "op_or_l_ai_dn", 0x8090, 0xF1F8, "rD rD rP:4 i2", 14},
    {m68k_state::op_or_l_pi_dn, "op_or_l_pi_dn", 0x8098, 0xF1F8, "rD rD rP:4 i2", 14},
    {m68k_state::op_or_l_pd_dn, "op_or_l_pd_dn", 0x80A0, 0xF1F8, "i2 rD rD rP:4 i2", 16},
    {m68k_state::op_or_l_di_dn, "op_or_l_di_dn", 0x80A8, 0xF1F8, "rP:4 rD rD rP:6 i2", 18},
    {m68k_state::op_or_l_ix_dn, "op_or_l_ix_dn", 0x80B0, 0xF1F8, "i2 rP:4 rD rD rP:6 i2", 20},
    {m68k_state::op_or_l_aw_dn, "op_or_l_aw_dn", 0x80B8, 0xF1FF, "rP:4 rD rD rP:6 i2", 18},
    {m68k_state::op_or_l_al_dn, "op_or_l_al_dn", 0x80B9, 0xF1FF, "rP:4 rP:6 rD rD rP:8 i2", 22},
    {m68k_state::op_or_l_pcd_dn, "op_or_l_pcd_dn", 0x80BA, 0xF1FF, "rP:4 rP rP rP:6 i2", 18},
    {m68k_state::op_or_l_pcx_dn, "op_or_l_pcx_dn", 0x80BB, 0xF1FF, "i2 rP:4 rP rP rP:6 i2", 20},
    {m68k_state::op_or_l_im_dn, "op_or_l_im_dn", 0x80BC, 0xF1FF, "rP:4 rP:6 rP:8 i4", 16},
    {m68k_state::op_or_b_dn_ai, "op_or_b_dn_ai", 0x8110, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_or_b_dn_pi, "op_or_b_dn_pi", 0x8118, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_or_b_dn_pd, "op_or_b_dn_pd", 0x8120, 0xF1F8, "i2 rDb rP:4 wDb", 14},
    {m68k_state::op_or_b_dn_di, "op_or_b_dn_di", 0x8128, 0xF1F8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_or_b_dn_ix, "op_or_b_dn_ix", 0x8130, 0xF1F8, "i2 rP:4 rDb rP:6 wDb", 18},
    {m68k_state::op_or_b_dn_aw, "op_or_b_dn_aw", 0x8138, 0xF1FF, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_or_b_dn_al, "op_or_b_dn_al", 0x8139, 0xF1FF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_or_w_dn_ai, "op_or_w_dn_ai", 0x8150, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_or_w_dn_pi, "op_or_w_dn_pi", 0x8158, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_or_w_dn_pd, "op_or_w_dn_pd", 0x8160, 0xF1F8, "i2 rD rP:4 wD", 14},
    {m68k_state::op_or_w_dn_di, "op_or_w_dn_di", 0x8168, 0xF1F8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_or_w_dn_ix, "op_or_w_dn_ix", 0x8170, 0xF1F8, "i2 rP:4 rD rP:6 wD", 18},
    {m68k_state::op_or_w_dn_aw, "op_or_w_dn_aw", 0x8178, 0xF1FF, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_or_w_dn_al, "op_or_w_dn_al", 0x8179, 0xF1FF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_or_l_dn_ai, "op_or_l_dn_ai", 0x8190, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_or_l_dn_pi, "op_or_l_dn_pi", 0x8198, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_or_l_dn_pd, "op_or_l_dn_pd", 0x81A0, 0xF1F8, "i2 rD rD rP:4 wD wD", 22},
    {m68k_state::op_or_l_dn_di, "op_or_l_dn_di", 0x81A8, 0xF1F8, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_or_l_dn_ix, "op_or_l_dn_ix", 0x81B0, 0xF1F8, "i2 rP:4 rD rD rP:6 wD wD", 26},
    {m68k_state::op_or_l_dn_aw, "op_or_l_dn_aw", 0x81B8, 0xF1FF, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_or_l_dn_al, "op_or_l_dn_al", 0x81B9, 0xF1FF, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_eor_b_dn_dn, "op_eor_b_dn_dn", 0xB100, 0xF1F8, "rP:4", 4},
    {m68k_state::op_eor_b_dn_ai, "op_eor_b_dn_ai", 0xB110, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_eor_b_dn_pi, "op_eor_b_dn_pi", 0xB118, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_eor_b_dn_pd, "op_eor_b_dn_pd", 0xB120, 0xF1F8, "i2 rDb rP:4 wDb", 14},
    {m68k_state::op_eor_b_dn_di, "op_eor_b_dn_di", 0xB128, 0xF1F8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_eor_b_dn_ix, "op_eor_b_dn_ix", 0xB130, 0xF1F8, "i2 rP:4 rDb rP:6 wDb", 18},
    {m68k_state::op_eor_b_dn_aw, "op_eor_b_dn_aw", 0xB138, 0xF1FF, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_eor_b_dn_al, "op_eor_b_dn_al", 0xB139, 0xF1FF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_eor_w_dn_dn, "op_eor_w_dn_dn", 0xB140, 0xF1F8, "rP:4", 4},
    {m68k_state::op_eor_w_dn_ai, "op_eor_w_dn_ai", 0xB150, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_eor_w_dn_pi, "op_eor_w_dn_pi", 0xB158, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_eor_w_dn_pd, "op_eor_w_dn_pd", 0xB160, 0xF1F8, "i2 rD rP:4 wD", 14},
    {m68k_state::op_eor_w_dn_di, "op_eor_w_dn_di", 0xB168, 0xF1F8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_eor_w_dn_ix, "op_eor_w_dn_ix", 0xB170, 0xF1F8, "i2 rP:4 rD rP:6 wD", 18},
    {m68k_state::op_eor_w_dn_aw, "op_eor_w_dn_aw", 0xB178, 0xF1FF, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_eor_w_dn_al, "op_eor_w_dn_al", 0xB179, 0xF1FF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_eor_l_dn_dn, "op_eor_l_dn_dn", 0xB180, 0xF1F8, "rP:4 i4", 8},
    {m68k_state::op_eor_l_dn_ai, "op_eor_l_dn_ai", 0xB190, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_eor_l_dn_pi, "op_eor_l_dn_pi", 0xB198, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_eor_l_dn_pd, "op_eor_l_dn_pd", 0xB1A0, 0xF1F8, "i2 rD rD rP:4 wD wD", 22},
    {m68k_state::op_eor_l_dn_di, "op_eor_l_dn_di", 0xB1A8, 0xF1F8, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_eor_l_dn_ix, "op_eor_l_dn_ix", 0xB1B0, 0xF1F8, "i2 rP:4 rD rD rP:6 wD wD", 26},
    {m68k_state::op_eor_l_dn_aw, "op_eor_l_dn_aw", 0xB1B8, 0xF1FF, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_eor_l_dn_al, "op_eor_l_dn_al", 0xB1B9, 0xF1FF, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
    {m68k_state::op_and_b_dn_dn, "op_and_b_dn_dn", 0xC000, 0xF1F8, "rP:4", 4},
    {m68k_state::op_and_b_ai_dn, "op_and_b_ai_dn", 0xC010, 0xF1F8, "rDb rP:4", 8},
    {m68k_state::op_and_b_pi_dn, "op_and_b_pi_dn", 0xC018, 0xF1F8, "rDb rP:4", 8},
    {m68k_state::op_and_b_pd_dn, "op_and_b_pd_dn", 0xC020, 0xF1F8, "i2 rDb rP:4", 10},
    {m68k_state::op_and_b_di_dn, "op_and_b_di_dn", 0xC028, 0xF1F8, "rP:4 rDb rP:6", 12},
    {m68k_state::op_and_b_ix_dn, "op_and_b_ix_dn", 0xC030, 0xF1F8, "i2 rP:4 rDb rP:6", 14},
    {m68k_state::op_and_b_aw_dn, "op_and_b_aw_dn", 0xC038, 0xF1FF, "rP:4 rDb rP:6", 12},
    {m68k_state::op_and_b_al_dn, "op_and_b_al_dn", 0xC039, 0xF1FF, "rP:4 rP:6 rDb rP:8", 16},
    {m68k_state::op_and_b_pcd_dn, "op_and_b_pcd_dn", 0xC03A, 0xF1FF, "rP:4 rPb rP:6", 12},
    {m68k_state::op_and_b_pcx_dn, "op_and_b_pcx_dn", 0xC03B, 0xF1FF, "i2 rP:4 rPb rP:6", 14},
    {m68k_state::op_and_b_im_dn, "op_and_b_im_dn", 0xC03C, 0xF1FF, "rP:4 rP:6", 8},
    {m68k_state::op_and_w_dn_dn, "op_and_w_dn_dn", 0xC040, 0xF1F8, "rP:4", 4},
    {m68k_state::op_and_w_ai_dn, "op_and_w_ai_dn", 0xC050, 0xF1F8, "rD rP:4", 8},
    {m68k_state::op_and_w_pi_dn, "op_and_w_pi_dn", 0xC058, 0xF1F8, "rD rP:4", 8},
    {m68k_state::op_and_w_pd_dn, "op_and_w_pd_dn", 0xC060, 0xF1F8, "i2 rD rP:4", 10},
    {m68k_state::op_and_w_di_dn, "op_and_w_di_dn", 0xC068, 0xF1F8, "rP:4 rD rP:6", 12},
    {m68k_state::op_and_w_ix_dn, "op_and_w_ix_dn", 0xC070, 0xF1F8, "i2 rP:4 rD rP:6", 14},
    {m68k_state::op_and_w_aw_dn, "op_and_w_aw_dn", 0xC078, 0xF1FF, "rP:4 rD rP:6", 12},
    {m68k_state::op_and_w_al_dn, "op_and_w_al_dn", 0xC079, 0xF1FF, "rP:4 rP:6 rD rP:8", 16},
    {m68k_state::op_and_w_pcd_dn, "op_and_w_pcd_dn", 0xC07A, 0xF1FF, "rP:4 rP rP:6", 12},
    {m68k_state::op_and_w_pcx_dn, "op_and_w_pcx_dn", 0xC07B, 0xF1FF, "i2 rP:4 rP rP:6", 14},
    {m68k_state::op_and_w_im_dn, "op_and_w_im_dn", 0xC07C, 0xF1FF, "rP:4 rP:6", 8},
    {m68k_state::op_and_l_dn_dn, "op_and_l_dn_dn", 0xC080, 0xF1F8, "rP:4 i4", 8},
    {m68k_state::op_and_l_ai_dn, "op_and_l_ai_dn", 0xC090, 0xF1F8, "rD rD rP:4 i2", 14},
    {m68k_state::op_and_l_pi_dn, "op_and_l_pi_dn", 0xC098, 0xF1F8, "rD rD rP:4 i2", 14},
    {m68k_state::op_and_l_pd_dn, "op_and_l_pd_dn", 0xC0A0, 0xF1F8, "i2 rD rD rP:4 i2", 16},
    {m68k_state::op_and_l_di_dn, "op_and_l_di_dn", 0xC0A8, 0xF1F8, "rP:4 rD rD rP:6 i2", 18},
    {m68k_state::op_and_l_ix_dn, "op_and_l_ix_dn", 0xC0B0, 0xF1F8, "i2 rP:4 rD rD rP:6 i2", 20},
    {m68k_state::op_and_l_aw_dn, "op_and_l_aw_dn", 0xC0B8, 0xF1FF, "rP:4 rD rD rP:6 i2", 18},
    {m68k_state::op_and_l_al_dn, "op_and_l_al_dn", 0xC0B9, 0xF1FF, "rP:4 rP:6 rD rD rP:8 i2", 22},
    {m68k_state::op_and_l_pcd_dn, "op_and_l_pcd_dn", 0xC0BA, 0xF1FF, "rP:4 rP rP rP:6 i2", 18},
    {m68k_state::op_and_l_pcx_dn, "op_and_l_pcx_dn", 0xC0BB, 0xF1FF, "i2 rP:4 rP rP rP:6 i2", 20},
    {m68k_state::op_and_l_im_dn, "op_and_l_im_dn", 0xC0BC, 0xF1FF, "rP:4 rP:6 rP:8 i4", 16},
    {m68k_state::op_and_b_dn_ai, "op_and_b_dn_ai", 0xC110, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_and_b_dn_pi, "op_and_b_dn_pi", 0xC118, 0xF1F8, "rDb rP:4 wDb", 12},
    {m68k_state::op_and_b_dn_pd, "op_and_b_dn_pd", 0xC120, 0xF1F8, "i2 rDb rP:4 wDb", 14},
    {m68k_state::op_and_b_dn_di, "op_and_b_dn_di", 0xC128, 0xF1F8, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_and_b_dn_ix, "op_and_b_dn_ix", 0xC130, 0xF1F8, "i2 rP:4 rDb rP:6 wDb", 18},
    {m68k_state::op_and_b_dn_aw, "op_and_b_dn_aw", 0xC138, 0xF1FF, "rP:4 rDb rP:6 wDb", 16},
    {m68k_state::op_and_b_dn_al, "op_and_b_dn_al", 0xC139, 0xF1FF, "rP:4 rP:6 rDb rP:8 wDb", 20},
    {m68k_state::op_and_w_dn_ai, "op_and_w_dn_ai", 0xC150, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_and_w_dn_pi, "op_and_w_dn_pi", 0xC158, 0xF1F8, "rD rP:4 wD", 12},
    {m68k_state::op_and_w_dn_pd, "op_and_w_dn_pd", 0xC160, 0xF1F8, "i2 rD rP:4 wD", 14},
    {m68k_state::op_and_w_dn_di, "op_and_w_dn_di", 0xC168, 0xF1F8, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_and_w_dn_ix, "op_and_w_dn_ix", 0xC170, 0xF1F8, "i2 rP:4 rD rP:6 wD", 18},
    {m68k_state::op_and_w_dn_aw, "op_and_w_dn_aw", 0xC178, 0xF1FF, "rP:4 rD rP:6 wD", 16},
    {m68k_state::op_and_w_dn_al, "op_and_w_dn_al", 0xC179, 0xF1FF, "rP:4 rP:6 rD rP:8 wD", 20},
    {m68k_state::op_and_l_dn_ai, "op_and_l_dn_ai", 0xC190, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_and_l_dn_pi, "op_and_l_dn_pi", 0xC198, 0xF1F8, "rD rD rP:4 wD wD", 20},
    {m68k_state::op_and_l_dn_pd, "op_and_l_dn_pd", 0xC1A0, 0xF1F8, "i2 rD rD rP:4 wD wD", 22},
    {m68k_state::op_and_l_dn_di, "op_and_l_dn_di", 0xC1A8, 0xF1F8, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_and_l_dn_ix, "op_and_l_dn_ix", 0xC1B0, 0xF1F8, "i2 rP:4 rD rD rP:6 wD wD", 26},
    {m68k_state::op_and_l_dn_aw, "op_and_l_dn_aw", 0xC1B8, 0xF1FF, "rP:4 rD rD rP:6 wD wD", 24},
    {m68k_state::op_and_l_dn_al, "op_and_l_dn_al", 0xC1B9, 0xF1FF, "rP:4 rP:6 rD rD rP:8 wD wD", 28},
};

// The accesses of a sequence; every operand is even in the row fixtures but a byte below
// an address register (`odd_bytes`).
std::vector<bus_step> parse_sequence(const std::string& text, bool odd_bytes)
{
    // Splitting on blanks yields one token per step. For "rP:4 i2 rDb rP:6 wDb" the result is five
    // steps, and the cycle column follows from it at four per access plus the internal ones: 4 + 2
    // + 4 + 4 + 4 = 18.
    std::istringstream in(text);
    std::vector<bus_step> out;
    for (std::string w; in >> w;) {
        // Internal cycles carry no address, lane or direction, so the token is turned into its own
        // kind of step and skips the access parsing below.
        if (w[0] == 'i') {
            out.push_back(internal_step(std::atoi(w.c_str() + 1)));
            continue;
        }
        // A token without a colon gives npos, and substr then returns the whole token, so "rDb"
        // and the "rP" of "rP:4" both come out as a bare kind.
        const size_t colon = w.find(':');
        const std::string kind = w.substr(0, colon);
        // Only the trailing b makes a kind three characters long: "rD" is a word access, "rDb" a
        // byte access.
        const bool byte = kind.size() == 3;
        bus_step st;
        st.site = kind.substr(0, 2) + (byte ? ".b" : "");
        st.write = kind[0] == 'w';
        st.program = kind[1] == 'P';
        // A byte uses one half of the 16-bit bus: the high half for an even address, the low half
        // for an odd one. Odd bytes arise in the predecrement rows, where an even address register
        // less 1 is odd; word accesses ignore the flag.
        st.mem_mask = byte ? (odd_bytes ? 0x00FF : 0xFF00) : 0xFFFF;
        // An address is recorded just for instruction-stream fetches, so "rP:6" becomes a fetch at
        // 0x1006. A program read without an offset, as in the PC-relative rows, is an operand read
        // and is not marked as a fetch. Offsets start at 4 because the opcode and the word after
        // it are already in the prefetch queue when the instruction begins.
        if (colon != std::string::npos) {
            st.address = opcode_at + uint32_t(std::atoi(w.c_str() + colon + 1));
            st.fetch = true;
        }
        out.push_back(st);
    }
    return out;
}

// Matches on the name, so it relies on the naming of the states: "_ix" for an index from an
// address register and "_pcx" for an index from the program counter. Both the row test and the
// reach filter of the cut variants use it.
bool indexed(const std::string& name)
{
    return name.find("_ix") != std::string::npos || name.find("_pcx") != std::string::npos;
}

// Two halves: first the decode table is compared with each pattern, then one opcode of the pattern
// is run and its bus activity compared with the parsed sequence.
TEST(LogicRows, RowsDecodeAndBusSequencesMatchTheTables)
{
    // The count is the size of the table: 24 rows each for ORI, ANDI, EORI, NOT and EOR make 120,
    // and OR and AND add 54 each (33 into a register, 21 into memory). It has to change along with
    // the table.
    check_rows(table_rows, 228, [](const pattern_row& t, const m68k_state_row& row) {
        EXPECT_EQ(std::string(row.cycles), std::to_string(t.cycles));
        int opcodes = 0, expected = 0;
        // Walks the whole 16-bit opcode space. The inner check shows that each opcode of the
        // pattern decodes to the state, but not that others stay out; the totals compared after
        // the loop cover that.
        for (uint32_t op = 0; op < 0x10000; ++op) {
            opcodes += m68k_decode_table()[op] == t.state;
            expected += (op & t.mask) == t.bits;
            if ((op & t.mask) == t.bits) {
                EXPECT_EQ(m68k_decode_table()[op], t.state) << std::hex << op;
            }
        }
        // With the pattern already known to be contained in the state, equal totals mean that no
        // opcode outside the pattern decodes to it. Mask 0xF1F8 leaves six bits free and expects
        // 64 opcodes, 0xFFF8 and 0xF1FF expect 8, 0xFFFF expects 1.
        EXPECT_EQ(opcodes, expected);

        // The sites, then one uncut run: kinds, views, cycle types, lanes, the stamps where
        // internal cycles fall, the program addresses and the dispatch of the next opcode.
        const bool odd_bytes = std::string(t.name).find("_pd") != std::string::npos;
        // The register arguments are 2 for bits 9-11 and 1 for bits 0-2, as far as the mask leaves
        // those fields open: pattern 0x8010 becomes 0x8411, OR.B (A1),D2.
        expect_row_run(row, t.cycles, parse_sequence(t.sequence, odd_bytes), indexed(t.name) ? 1 : 0,
                       logic_fixture(row_opcode(t.bits, t.mask, 2, 1)), next_opcode);
    });
}

// ---- Flag rules, per size -------------------------------------------------------------------

enum class logic_op { and_op, or_op, eor_op, not_op };

// One expected outcome, independent of the addressing form. The test below runs each entry as
// register, memory and immediate forms, so dst and result are given as whole registers and cut
// down to the operand size where they go to memory.
struct flag_case {
    logic_op op;
    // Also the encoding: the value is shifted into bits 6-7 of the opcode, so 2 gives 0x80 for a
    // long.
    unsigned size;     // 0 byte, 1 word, 2 long
    uint32_t dst;      // the destination before (a whole register)
    uint32_t src;      // the other operand (NOT has none)
    uint16_t ccr_in;   // X N Z V C before
    uint32_t result;   // the destination after
    // The bits are X 0x10, N 0x08, Z 0x04, V 0x02, C 0x01. For the first entry 0xF0 AND 0x0F is
    // zero with 0x1F going in, so X stays, Z is set and the rest are cleared: 0x14.
    uint16_t ccr_out;
};

// N from the result's top bit, Z when it is zero, V and C cleared, X kept; a byte or word
// result replaces only the low bits of a register.
const flag_case flag_cases[] = {
    {logic_op::and_op, 0, 0x000000F0, 0x0F, 0x1F, 0x00000000, 0x14},
    {logic_op::and_op, 0, 0xFFFFFF81, 0xC3, 0x00, 0xFFFFFF81, 0x08},
    {logic_op::or_op, 0, 0x12345600, 0xFF, 0x07, 0x123456FF, 0x08},
    {logic_op::or_op, 0, 0x00000000, 0x00, 0x10, 0x00000000, 0x14},
    {logic_op::eor_op, 0, 0xAAAA005A, 0x5A, 0x13, 0xAAAA0000, 0x14},
    {logic_op::eor_op, 0, 0x0000007F, 0x00, 0x0F, 0x0000007F, 0x00},
    {logic_op::not_op, 0, 0x00000000, 0, 0x10, 0x000000FF, 0x18},
    {logic_op::not_op, 0, 0xABCDEFFF, 0, 0x0B, 0xABCDEF00, 0x04},
    {logic_op::and_op, 1, 0xFFFF8000, 0x8001, 0x00, 0xFFFF8000, 0x08},
    {logic_op::and_op, 1, 0x1234FFFF, 0x0000, 0x1F, 0x12340000, 0x14},
    {logic_op::or_op, 1, 0x00000F0F, 0x7070, 0x03, 0x00007F7F, 0x00},
    {logic_op::eor_op, 1, 0x0000FFFF, 0xFFFF, 0x18, 0x00000000, 0x14},
    {logic_op::eor_op, 1, 0x00001234, 0xFFFF, 0x00, 0x0000EDCB, 0x08},
    {logic_op::not_op, 1, 0x00000000, 0, 0x00, 0x0000FFFF, 0x08},
    {logic_op::not_op, 1, 0x5555FFFF, 0, 0x1F, 0x55550000, 0x14},
    {logic_op::and_op, 2, 0xFFFF0000, 0x0000FFFF, 0x1F, 0x00000000, 0x14},
    {logic_op::and_op, 2, 0x12345678, 0x00000000, 0x1F, 0x00000000, 0x14},
    {logic_op::and_op, 2, 0x80000000, 0xFFFF0000, 0x00, 0x80000000, 0x08},
    {logic_op::or_op, 2, 0x00000000, 0x00010000, 0x04, 0x00010000, 0x00},
    {logic_op::or_op, 2, 0x00008000, 0x00000000, 0x0A, 0x00008000, 0x00},
    {logic_op::eor_op, 2, 0x12345678, 0x12345678, 0x10, 0x00000000, 0x14},
    {logic_op::eor_op, 2, 0x80000000, 0x00000000, 0x03, 0x80000000, 0x08},
    {logic_op::not_op, 2, 0x0000FFFF, 0, 0x00, 0xFFFF0000, 0x08},
    {logic_op::not_op, 2, 0xFFFFFFFF, 0, 0x1F, 0x00000000, 0x14},
    {logic_op::not_op, 2, 0xFFFF0000, 0, 0x04, 0x0000FFFF, 0x00},
};

// Where the destination lies and where the source comes from: reg is D1 into D0, mem is D1 into
// (A0), and the imm forms take the source from the instruction stream into D0 or (A0). NOT has no
// source and runs in the first two alone.
enum class form { reg, mem, imm_reg, imm_mem };

// D0 is the destination register, D1 the source register, A0 = 0x4800 the destination in
// memory, the immediate follows the opcode.
uint16_t form_opcode(logic_op op, unsigned size, form f)
{
    // The size field has the same place in each of these encodings, so it is built once. AND.W in
    // the reg form is 0xC000 | 0x40 | 1 = 0xC041.
    const uint16_t sz = uint16_t(size << 6);
    if (op == logic_op::not_op)
        return uint16_t(0x4600 | sz | (f == form::mem ? 0x10 : 0));
    if (f == form::imm_reg || f == form::imm_mem) {
        const uint16_t base = op == logic_op::and_op ? 0x0200 : op == logic_op::or_op ? 0x0000 : 0x0A00;
        return uint16_t(base | sz | (f == form::imm_mem ? 0x10 : 0));
    }
    const uint16_t base = op == logic_op::and_op ? 0xC000 : op == logic_op::or_op ? 0x8000 : 0xB000;
    // EOR has no <ea>,Dn direction, which is why even its register form goes through this branch:
    // EOR.B D1,D0 is 0xB300. AND and OR must not, since with bit 8 set a data register in the
    // address field encodes other instructions such as ABCD and SBCD. OR.L D1,(A0) comes out as
    // 0x8390.
    if (f == form::mem || op == logic_op::eor_op)   // Dd,<ea>: D1 in bits 9-11
        return uint16_t(base | 0x100 | (1 << 9) | sz | (f == form::mem ? 0x10 : 0));
    // Here the roles of the fields are swapped: bits 0-2 name the source D1 and bits 9-11, left
    // zero, the destination D0. In either branch D0 ends up as the destination.
    return uint16_t(base | sz | 1);   // D1,D0
}

// Crosses each flag case with each form, so the same numbers must hold whichever path the operands
// take through the CPU. Register forms are checked in D0, memory forms in memory with D0 as a
// guard value.
TEST(LogicFlags, ResultsAndConditionCodesFollowTheRulesInEveryForm)
{
    for (const flag_case& c : flag_cases) {
        for (form fm : {form::reg, form::mem, form::imm_reg, form::imm_mem}) {
            // NOT has no immediate encoding, and form_opcode would return the plain register
            // opcode for these two forms.
            if (c.op == logic_op::not_op && (fm == form::imm_reg || fm == form::imm_mem))
                continue;
            const uint16_t opcode = form_opcode(c.op, c.size, fm);
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode " << opcode << " dst " << c.dst << " src " << c.src);
            fixture f = logic_fixture(opcode);
            // Supervisor mode with interrupt mask 7, the condition codes of the case in the low
            // byte. The final comparison is on all of sr, so a change to the system byte would
            // fail too.
            f.sr = uint16_t(0x2700 | c.ccr_in);
            const uint32_t a0 = 0x4800;
            f.regs[8] = a0;
            // In the memory forms D0 has no part in the instruction, so it carries a marker that
            // must come out unchanged.
            f.regs[0] = fm == form::mem || fm == form::imm_mem ? 0x5A5A5A5A : c.dst;
            f.regs[1] = c.src;
            // The operand now has to come from the instruction stream. D1 is zeroed so that it
            // does not hold the same value and cannot stand in for the immediate unnoticed.
            if (fm == form::imm_reg || fm == form::imm_mem) {
                f.regs[1] = 0;
                if (c.size == 2)
                    f.set_long(opcode_at + 2, c.src);
                else   // a byte immediate's high byte takes no part
                    f.set_word(opcode_at + 2, uint16_t(c.size == 0 ? 0x5500 | c.src : c.src));
            }
            // The byte operand goes to the even address, the high half of the word, with 0x77 in
            // the odd byte as a neighbour that must survive. For EOR.B with 0x5A on both sides the
            // word goes from 0x5A77 to 0x0077.
            if (fm == form::mem || fm == form::imm_mem) {
                if (c.size == 0)
                    f.set_word(a0, uint16_t((c.dst & 0xFF) << 8 | 0x77));
                else if (c.size == 1)
                    f.set_word(a0, uint16_t(c.dst));
                else
                    f.set_long(a0, c.dst);
            }
            started s(f);
            s.run_once();
            // Long cases depend on how the halves are combined. OR.L with 0x00010000 has a zero
            // low word but must end with Z clear, and 0x00008000 has bit 15 set but must end with
            // N clear, since N comes from bit 31.
            EXPECT_EQ(s.cpu->sr, 0x2700 | c.ccr_out);
            EXPECT_EQ(s.cpu->alu_flags & 0x03, 0);   // TRAPV after a logic instruction never traps
            if (fm == form::mem || fm == form::imm_mem) {
                const uint32_t mask = c.size == 0 ? 0xFF : c.size == 1 ? 0xFFFF : 0xFFFFFFFF;
                if (c.size == 0)
                    EXPECT_EQ(s.bus.peek(a0), uint16_t((c.result & 0xFF) << 8 | 0x77));
                else if (c.size == 1)
                    EXPECT_EQ(s.bus.peek(a0), uint16_t(c.result));
                else
                    EXPECT_EQ((uint32_t(s.bus.peek(a0)) << 16) | s.bus.peek(a0 + 2), c.result & mask);
                EXPECT_EQ(s.cpu->regs[0], 0x5A5A5A5Au);
            } else {
                EXPECT_EQ(s.cpu->regs[0], c.result);
            }
        }
    }
}

// Source and destination are the same register here, so the operand must be read before the merge.
// The result is zero at any size, while the upper part of 0x89ABCDEF beyond the operand size has
// to remain.
TEST(LogicFlags, EorOfARegisterWithItselfClearsItsLowBits)
{
    const struct { unsigned size; uint32_t after; int cycles; } cases[] = {
        {0, 0x89ABCD00, 4}, {1, 0x89AB0000, 4}, {2, 0x00000000, 8},
    };
    for (const auto& c : cases) {
        fixture f = logic_fixture(uint16_t(0xB100 | (c.size << 6)));   // EOR D0,D0
        f.regs[0] = 0x89ABCDEF;
        // X, N and C go in set. Afterwards 0x2714 shows that X is kept, Z is set and the other two
        // are cleared.
        f.sr = 0x2719;
        started s(f);
        EXPECT_EQ(s.run_once(), c.cycles);
        EXPECT_EQ(s.cpu->regs[0], c.after);
        EXPECT_EQ(s.cpu->sr, 0x2714);
        // For the long form this is the result word of the high half, the last one computed; the
        // flag latch agrees with the low bits of sr.
        EXPECT_EQ(s.cpu->alu_out, 0);
        EXPECT_EQ(s.cpu->alu_flags, 0x14);
    }
}

// ---- Byte lanes, the wide byte AND, stack pointer steps ---------------------------------------

TEST(LogicBytes, ByteOperandsUseOneLaneAndAndKeepsTheWholeWordInTheAlu)
{
    // Each case runs one byte instruction on memory and checks the three things that can differ:
    // the lane of both accesses, the word driven on the write, and the word left in the ALU.
    const struct {
        const char* what;
        uint16_t opcode;
        uint32_t a0, d1;
        uint16_t bus_word;
        // For OR, EOR and NOT the result byte is written on both halves of the bus and the mask
        // selects the one that counts: 0xF0 | 0x0F gives 0xFFFF with mask 0x00FF. AND keeps a full
        // word in alu_out, 0x12F0 & 0xFF0F = 0x1200, yet writes just its low byte, 0x00. The flags
        // come from that byte, hence Z despite the nonzero word.
        uint16_t written, mask, alu_out, ccr;
    } cases[] = {
        // The odd byte of the word 0x12F0 with D1's low word 0xFF0F.
        {"AND.B D1,(A0) odd", 0xC310, 0x4801, 0xFF0F, 0x12F0, 0x0000, 0x00FF, 0x1200, 0x04},
        {"OR.B D1,(A0) odd", 0x8310, 0x4801, 0xFF0F, 0x12F0, 0xFFFF, 0x00FF, 0x00FF, 0x08},
        {"EOR.B D1,(A0) odd", 0xB310, 0x4801, 0xFF0F, 0x12F0, 0xFFFF, 0x00FF, 0x00FF, 0x08},
        {"OR.B D1,(A0) even", 0x8310, 0x4800, 0x000A, 0x5077, 0x5A5A, 0xFF00, 0x005A, 0x00},
        {"NOT.B (A0) odd", 0x4610, 0x4801, 0, 0xA55A, 0xA5A5, 0x00FF, 0x00A5, 0x08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode);
        f.regs[8] = c.a0;
        f.regs[1] = c.d1;
        // The bus is filled by words, so the address is rounded down to the word that contains the
        // byte.
        f.set_word(c.a0 & ~1u, c.bus_word);
        f.sr = 0x2700;
        started s(f);
        EXPECT_EQ(s.run_once(), 12);   // a byte never raises the address error
        // The order is operand read, prefetch, write, which makes entry 2 the write and entry 0
        // the read that must use the same lane.
        ASSERT_EQ(s.bus.log.size(), 3u);
        EXPECT_EQ(s.bus.log[0].mem_mask, c.mask);
        EXPECT_TRUE(s.bus.log[2].write);
        EXPECT_EQ(s.bus.log[2].data, c.written);
        EXPECT_EQ(s.bus.log[2].mem_mask, c.mask);
        EXPECT_EQ(s.cpu->alu_out, c.alu_out);
        EXPECT_EQ(s.cpu->sr & 0x1F, c.ccr);
    }
    // Into a register from an odd address: the whole bus word reaches addr_temp and AND's
    // ALU result; the register takes the byte alone.
    for (const bool is_and : {true, false}) {
        fixture f = logic_fixture(is_and ? 0xC010 : 0x8010);   // AND.B/OR.B (A0),D0
        f.regs[8] = 0x4801;
        f.regs[0] = 0x1234F0F0;
        // The addressed byte is 0xCD, the low half. For AND the low word 0xF0F0 & 0xABCD leaves
        // 0xA0C0 in the ALU and 0xC0 in the register; for OR the ALU holds 0x00FD, the byte 0xF0 |
        // 0xCD alone.
        f.set_word(0x4800, 0xABCD);
        started s(f);
        EXPECT_EQ(s.run_once(), 8);
        EXPECT_EQ(s.cpu->regs[0], is_and ? 0x1234F0C0u : 0x1234F0FDu);
        EXPECT_EQ(s.cpu->alu_out, is_and ? 0xA0C0 : 0x00FD);
        // The bus word is sign-extended on its way into the latch: bit 15 of 0xABCD is set, so the
        // upper half fills with ones.
        EXPECT_EQ(s.cpu->addr_temp, 0xFFFFABCDu);
    }
}

// The stack pointer must remain even, so a byte access through A7 moves it by 2 where another
// address register moves by 1. The cases also cover which of the two stack pointers moves,
// according to the supervisor bit in sr.
TEST(LogicBytes, StackPointerStepsByTwoForBytesAndFourForLongs)
{
    const struct {
        const char* what;
        uint16_t opcode;
        uint16_t sr;
        // 16 is the supervisor and 15 the user stack pointer, both reached through A7; 9 is A1,
        // the comparison case with a step of 1.
        unsigned reg;       // regs index that must move
        int32_t delta;
        // For a long this is the low word, since longs are written low word first: from 0x8000,
        // -(A7) gives 0x7FFC and the first write goes to 0x7FFE. For (A7)+ at 0x8000 it goes to
        // 0x8002.
        uint32_t first_write;
        int cycles;
    } cases[] = {
        {"NOT.B (A7)+ supervisor", 0x461F, 0x2700, 16, 2, 0x8000, 12},
        {"NOT.B (A7)+ user", 0x461F, 0x0700, 15, 2, 0x7000, 12},
        {"NOT.B (A1)+", 0x4619, 0x2700, 9, 1, 0x4900, 12},
        {"NOT.B -(A7)", 0x4627, 0x2700, 16, -2, 0x7FFE, 14},
        {"ANDI.L #imm,-(A7) supervisor", 0x02A7, 0x2700, 16, -4, 0x7FFE, 30},
        {"ANDI.L #imm,-(A7) user", 0x02A7, 0x0700, 15, -4, 0x6FFE, 30},
        {"ORI.B #imm,-(A7)", 0x0027, 0x2700, 16, -2, 0x7FFE, 18},
        {"EOR.L D1,(A7)+", 0xB39F, 0x2700, 16, 4, 0x8002, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode);
        f.sr = c.sr;
        // Both immediate words for the long form and the single one for ORI.B. In the forms
        // without an immediate these are just the words that follow.
        f.set_long(opcode_at + 2, 0x0F0F0F0F);
        started s(f);
        const uint32_t before = s.cpu->regs[c.reg];
        EXPECT_EQ(s.run_once(), c.cycles);
        // A negative step works through unsigned wraparound: adding 0xFFFFFFFE is the same as
        // subtracting 2.
        EXPECT_EQ(s.cpu->regs[c.reg], before + uint32_t(c.delta));
        // The number of fetches and reads before the write differs between the forms, so the first
        // write is searched for rather than indexed; the assertion guards against a run without
        // one.
        size_t w = 0;
        while (w < s.bus.log.size() && !s.bus.log[w].write)
            ++w;
        ASSERT_LT(w, s.bus.log.size());
        EXPECT_EQ(s.bus.log[w].address, c.first_write & ~1u);
        // Since the step of 2 keeps the address even, the byte lies in the high half of the bus.
        if (c.opcode == 0x461F || c.opcode == 0x4627) {
            EXPECT_EQ(s.bus.log[w].mem_mask, 0xFF00);
        }
    }
}

// ---- Long results across a stop ------------------------------------------------------------------

TEST(LogicLong, AStopAtTheFinalPrefetchLeavesTheLowHalfWritten)
{
    // D0 = 0x12345678, D1 = 0xFF00FF00, the long at A1 and the immediate 0xFF00FF00.
    const struct {
        const char* what;
        uint16_t opcode;
        // Number of bus accesses completed before the halt, counted to include the final prefetch:
        // one for a register source, three for two operand reads or two immediate words plus that
        // prefetch.
        size_t stop_after;
        uint32_t d0_at_stop;
        // What the ALU holds shows how far the high half has come. With a register source or an
        // immediate, AND, OR and EOR still show the low result, 0x5678 & 0xFF00 = 0x5600. AND.L
        // (A1),D0 and NOT.L already show the high one, 0x1200 and 0xEDCB, although D0 has not
        // received it.
        uint16_t ccr_at_stop, alu_out_at_stop;
        uint32_t d0_after;
        uint16_t ccr_after;
        // The internal cycles left after the prefetch: the i4 or i2 at the end of the matching
        // sequence in table_rows.
        int resumed_cycles;
    } cases[] = {
        {"AND.L D1,D0", 0xC081, 1, 0x12345600, 0x00, 0x5600, 0x12005600, 0x00, 4},
        {"AND.L (A1),D0", 0xC091, 3, 0x12345600, 0x00, 0x1200, 0x12005600, 0x00, 2},
        {"OR.L #imm,D0", 0x80BC, 3, 0x1234FF78, 0x08, 0xFF78, 0xFF34FF78, 0x08, 4},
        {"EOR.L D1,D0", 0xB380, 1, 0x1234A978, 0x08, 0xA978, 0xED34A978, 0x08, 4},
        {"ORI.L #imm,D0", 0x0080, 3, 0x1234FF78, 0x08, 0xFF78, 0xFF34FF78, 0x08, 4},
        {"NOT.L D0", 0x4680, 1, 0x1234A987, 0x08, 0xEDCB, 0xEDCBA987, 0x08, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode);
        f.regs[0] = 0x12345678;
        f.regs[1] = 0xFF00FF00;
        // The same source value is placed at A1 and in the instruction stream, so the expected
        // numbers do not depend on where the operand comes from.
        f.set_long(f.regs[9], 0xFF00FF00);
        f.set_long(opcode_at + 2, 0xFF00FF00);
        stopped_after s(f, c.stop_after);
        // A nonzero sub_state marks a halt inside the instruction; it returns to zero once resume
        // has finished it.
        EXPECT_NE(s.cpu->sub_state, 0);
        EXPECT_EQ(s.cpu->regs[0], c.d0_at_stop);
        EXPECT_EQ(s.cpu->sr & 0x1F, c.ccr_at_stop);
        EXPECT_EQ(s.cpu->alu_out, c.alu_out_at_stop);
        EXPECT_EQ(s.resume(), c.resumed_cycles);
        EXPECT_EQ(s.cpu->sub_state, 0);
        // Now the high half is merged as well: for EOR, 0x1234 ^ 0xFF00 = 0xED34 joins the low
        // word 0xA978 already in place.
        EXPECT_EQ(s.cpu->regs[0], c.d0_after);
        EXPECT_EQ(s.cpu->sr & 0x1F, c.ccr_after);
    }
}

// A long in memory: read high word first, written low word first after the prefetch, both
// merges in sr before the first write.
TEST(LogicLong, MemoryLongsAreReadHighFirstAndWrittenLowFirst)
{
    // D0 is zero, so OR leaves the long as it is and the two halves differ in what they say about
    // Z: the low word 0x0000 is zero, the high word 0x1234 is not.
    fixture f = logic_fixture(0x8190);   // OR.L D0,(A0)
    f.regs[0] = 0;
    f.regs[8] = 0x2000;
    f.set_long(0x2000, 0x12340000);
    f.sr = 0x2704;
    // Accesses so far are two reads and the prefetch. Just the low word counts at this point, so Z
    // is set although the whole long is not zero.
    stopped_after s(f, 3);   // at the final prefetch: the low word's flags
    EXPECT_EQ(s.cpu->sr, 0x2704);
    s.resume();
    ASSERT_EQ(s.bus.log.size(), 5u);
    EXPECT_EQ(s.bus.log[0].address, 0x2000u);
    EXPECT_EQ(s.bus.log[1].address, 0x2002u);
    // Entry 2 is the prefetch and is skipped; the writes begin at entry 3 with the low word at the
    // higher address.
    EXPECT_EQ(s.bus.log[3].address, 0x2002u);
    EXPECT_EQ(s.bus.log[3].data, 0x0000);
    EXPECT_EQ(s.bus.log[4].address, 0x2000u);
    EXPECT_EQ(s.bus.log[4].data, 0x1234);
    // Merging the high word clears Z, because a long is zero only if both halves are.
    EXPECT_EQ(s.cpu->sr, 0x2700);
    EXPECT_EQ(s.cpu->alu_out, 0x1234);
}

// ---- Where the interrupt request is sampled ---------------------------------------------------

// A request raised while the instruction is stopped after access k is taken at its end only
// when the sampling step still lies ahead: before the final prefetch in the byte and word
// register forms, after it in the long register forms, between the prefetch and the write
// in the byte and word memory forms, between the two writes in the long ones.
TEST(LogicSampling, ARequestRaisedAtAStopIsTakenOnlyBeforeTheSamplingStep)
{
    // Most forms appear in pairs that bracket the sampling step. OR.W D1,(A0) runs read, prefetch,
    // write: a request raised after access 2 is taken, one raised after access 3 is not. For NOT.L
    // (A0) the boundary lies between accesses 4 and 5, the two writes.
    const struct { const char* what; uint16_t opcode; size_t stop_after; bool taken; } cases[] = {
        {"AND.W D1,D0 at the prefetch", 0xC041, 1, false},
        {"AND.W (A1),D0 at the prefetch", 0xC051, 2, false},
        {"ANDI.W #imm,D0 at the opcode fetch", 0x0240, 1, true},
        {"ANDI.W #imm,D0 at the prefetch", 0x0240, 2, false},
        {"NOT.B D0 at the prefetch", 0x4600, 1, false},
        {"AND.L D1,D0 at the prefetch", 0xC081, 1, true},
        {"AND.L (A1),D0 at the prefetch", 0xC091, 3, true},
        {"EOR.L D1,D0 at the prefetch", 0xB380, 1, true},
        {"ORI.L #imm,D0 at the prefetch", 0x0080, 3, true},
        {"NOT.L D0 at the prefetch", 0x4680, 1, true},
        {"OR.W D1,(A0) at the operand read", 0x8350, 1, true},
        {"OR.W D1,(A0) at the prefetch", 0x8350, 2, true},
        {"OR.W D1,(A0) at the write", 0x8350, 3, false},
        {"ANDI.B #imm,(A0) at the prefetch", 0x0210, 3, true},
        {"ANDI.B #imm,(A0) at the write", 0x0210, 4, false},
        {"NOT.W (A0) at the write", 0x4650, 3, false},
        {"NOT.L (A0) at the first write", 0x4690, 4, true},
        {"NOT.L (A0) at the second write", 0x4690, 5, false},
        {"EORI.L #imm,(A0) at the first write", 0x0A90, 6, true},
        {"EORI.L #imm,(A0) at the second write", 0x0A90, 7, false},
        {"AND.L D1,(A0) at the first write", 0xC390, 4, true},
        {"AND.L D1,(A0) at the second write", 0xC390, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode);
        // Mask 3 lets the level 5 request through, so a case that is not taken is due to timing
        // and not to masking.
        f.sr = 0x2300;
        f.set_word(f.regs[8], 0x1234);
        stopped_after s(f, c.stop_after);
        // Set on the CPU directly during the halt, not in the fixture, so that the instruction has
        // run up to this access without any request.
        s.cpu->int_request = request;
        s.resume();
        // A missed request does not hold up the flow: the CPU goes on to the state of the next
        // opcode, 0x0010.
        EXPECT_EQ(s.cpu->state, c.taken ? st_interrupt : s.cpu->decode_table[next_opcode]);
    }
}

// Stopped between the read and the write of a memory destination: memory still holds the
// operand, sr already the new flags; the write follows on resumption.
TEST(LogicSampling, AStopBetweenReadAndWriteLeavesMemoryUntouched)
{
    // The three cover the ways a source reaches a memory destination: from a register, from an
    // immediate, and none at all.
    for (const uint16_t opcode : {uint16_t(0x8350), uint16_t(0x0250), uint16_t(0x4650)}) {   // OR.W, ANDI.W, NOT.W
        SCOPED_TRACE(opcode);
        fixture f = logic_fixture(opcode);
        f.regs[8] = 0x4800;
        // With D1 zero OR keeps 0x8000, and the immediate 0x8000 set below does the same for ANDI,
        // so both end with N set. NOT is the case whose memory word changes across the resume,
        // from 0x8000 to 0x7FFF.
        f.regs[1] = 0;
        f.set_word(0x4800, 0x8000);
        f.set_word(opcode_at + 2, 0x8000);
        f.sr = 0x2704;
        // A complete run first, to learn how many accesses the form makes; the immediate form has
        // one more than the others.
        started probe(f);
        probe.run_once();
        // The write is the last access, so one less halts right before it: 2 for OR.W and NOT.W, 3
        // for ANDI.W.
        const size_t reads = probe.bus.log.size() - 1;
        stopped_after s(f, reads);
        EXPECT_EQ(s.bus.peek(0x4800), 0x8000);
        const uint16_t expected_sr = opcode == 0x4650 ? 0x2700 : 0x2708;   // NOT gives 0x7FFF
        EXPECT_EQ(s.cpu->sr, expected_sr);
        s.resume();
        EXPECT_EQ(s.bus.peek(0x4800), opcode == 0x4650 ? 0x7FFF : 0x8000);
        // The same value as at the halt: the write that follows does not touch the flags again.
        EXPECT_EQ(s.cpu->sr, expected_sr);
    }
}

// Two separate runs. The first starts with the trace bit set and must schedule the trace state;
// the second starts with a trace already scheduled and a request waiting, and the trace must come
// first.
TEST(LogicSampling, TraceFollowsAndAPendingTraceSurvivesTheSample)
{
    fixture f = logic_fixture(0xC390);   // AND.L D1,(A0)
    // Bit 15 is the trace bit; the rest is supervisor mode with mask 3.
    f.sr = 0xA300;
    started traced(f);
    traced.run_once();
    EXPECT_EQ(traced.cpu->next_state, st_trace);
    // The trace bit is off now, so the trace found afterwards can only stem from the next_state
    // given in the fixture. The request passes the mask and would otherwise be taken.
    f.sr = 0x2300;
    f.next_state = st_trace;
    f.int_request = request;
    started pending(f);
    pending.run_once();
    EXPECT_EQ(pending.cpu->state, st_trace);
}

// ---- Address errors ---------------------------------------------------------------------------

TEST(LogicFaults, AnOddWordOperandFaultsAtItsFirstReadBeforeAnyWrite)
{
    // Each case starts with A1 odd and must end in the address error state with flags, data
    // register and memory unchanged. The one visible trace is what the addressing mode did to A1
    // up to the fault.
    const struct {
        const char* what;
        uint16_t opcode;
        // The time before the first operand read plus 8. ANDI.W #imm,(d8,A1,D0) spends 4 + 2 + 4
        // on fetches and internal cycles and so ends at 18; a plain (A1) form has nothing before
        // the read and ends at 8.
        int cycles;
        // How far A1 had moved at the fault. A word postincrement is already applied (+2), a long
        // one is not (0), and a predecrement is there in full, -2 or -4, because the address
        // needed it.
        int32_t a1_delta;
    } cases[] = {
        {"OR.W D1,(A1)+", 0x8359, 8, 2},
        {"OR.W d16(A1),D0", 0x8069, 12, 0},
        {"AND.W (A1),D0", 0xC051, 8, 0},
        {"AND.L (A1)+,D0", 0xC099, 8, 0},
        {"OR.L -(A1),D0", 0x80A1, 10, -4},
        {"OR.L D1,(A1)+", 0x8399, 8, 0},
        {"EOR.L D1,-(A1)", 0xB3A1, 10, -4},
        {"EOR.W D1,(d8,A1,D0)", 0xB371, 14, 0},
        {"AND.L D1,(d8,A1,D0)", 0xC3B1, 14, 0},
        {"ANDI.W #imm,(A1)", 0x0251, 12, 0},
        {"ANDI.W #imm,-(A1)", 0x0261, 14, -2},
        {"ANDI.W #imm,(d8,A1,D0)", 0x0271, 18, 0},
        {"ANDI.L #imm,(A1)+", 0x0299, 16, 0},
        {"ANDI.L #imm,-(A1)", 0x02A1, 18, -4},
        {"ORI.L #imm,d16(A1)", 0x00A9, 20, 0},
        {"EORI.L #imm,(d8,A1,D0)", 0x0AB1, 22, 0},
        {"NOT.W (A1)+", 0x4659, 8, 2},
        {"NOT.L (A1)+", 0x4699, 8, 0},
        {"NOT.L -(A1)", 0x46A1, 10, -4},
        {"NOT.L d16(A1)", 0x46A9, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode);
        // Displacement 0x10 and index 0x20 are even, so the sum stays odd in each of the modes
        // used.
        f.regs[9] = 0x4901;
        f.sr = 0x2705;
        started s(f);
        EXPECT_EQ(s.run_once(), c.cycles);
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(s.cpu->regs[9], 0x4901 + uint32_t(c.a1_delta));
        // The starting value with Z and C set: the fault comes before any flags are merged.
        EXPECT_EQ(s.cpu->sr, 0x2705);
        EXPECT_EQ(s.cpu->regs[0], 0x20u);
        // The faulting address stays on the bus latch with its low bit intact, next to the cycle
        // type and the opcode in ird.
        EXPECT_EQ(s.cpu->bus_addr & 1, 1u);
        EXPECT_EQ(s.cpu->cycle_type, bc_data_read);
        EXPECT_EQ(s.cpu->ird, c.opcode);
        // Fetches of immediates and extension words may be in the log, but no write.
        for (const bus_record& r : s.bus.log)
            EXPECT_FALSE(r.write);
    }
    // A PC-relative word operand faults as a program read.
    fixture f = logic_fixture(0xC07A, 0x0011);   // AND.W d16(PC),D0 with an odd displacement
    started s(f);
    EXPECT_EQ(s.run_once(), 12);
    EXPECT_EQ(s.cpu->state, st_address_error);
    EXPECT_EQ(s.cpu->cycle_type, bc_program_read);
}

// ---- Values left in the latches at a stop ----------------------------------------------------

TEST(LogicLatches, TheAddressWordGoesThroughTheAluOfAbsoluteForms)
{
    // While the absolute address word is being handled, the ALU already combines it with the low
    // word of D1. The result has no use for the instruction, but it is visible in the latches if
    // the run halts here, so its value is pinned down.
    const struct {
        const char* what;
        uint16_t opcode;
        uint32_t d1;
        uint16_t address;
        // Flags follow the operand size. AND.B gives 0x80F0 & 0xFF0F = 0x8000 in the wide ALU, and
        // yet Z, as the low byte is zero. OR.W gives 0x8001 and N. Bit 0x10 is X, taken over from
        // sr.
        uint16_t alu_out, alu_flags;
    } cases[] = {
        {"AND.L D1,abs.W", 0xC3B8, 0x000000FF, 0x8000, 0x0000, 0x14},
        {"AND.B D1,abs.W", 0xC338, 0x0000FF0F, 0x80F0, 0x8000, 0x14},
        {"OR.W D1,abs.W", 0x8378, 0x00000001, 0x8000, 0x8001, 0x18},
        {"EOR.B D1,abs.W", 0xB338, 0x00000012, 0x8034, 0x0026, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = logic_fixture(c.opcode, c.address);
        f.regs[1] = c.d1;
        // X, Z and C are set. Comparing sr again at the halt shows that the flags of this
        // intermediate result stay in alu_flags and do not reach sr.
        f.sr = 0x2715;
        stopped_after s(f, 1);
        EXPECT_EQ(s.cpu->alu_out, c.alu_out);
        EXPECT_EQ(s.cpu->alu_flags, c.alu_flags);
        EXPECT_EQ(s.cpu->bit_number, uint8_t(c.d1));
        // The short address is sign-extended to 32 bits. Each address in the table has bit 15 set,
        // hence the constant upper half.
        EXPECT_EQ(s.cpu->addr_temp, 0xFFFF0000u | c.address);
        EXPECT_EQ(s.cpu->sr, 0x2715);
        s.resume();
        // The operand read is the second access. The bus carries 24 address bits, so 0xFFFF80F0
        // appears as 0xFF80F0.
        EXPECT_EQ(s.bus.log[1].address, 0xFF0000u | (c.address & 0xFFFE));
    }
}

// A word index and a long index take different steps, and a halt after the fetch of the index word
// must record which one. The sub_state numbers are part of what is tested, so renumbering the
// steps means updating this table.
TEST(LogicLatches, AnIndexPrefetchStopsAtItsWordOrLongNumber)
{
    // access does double duty: it is the number of accesses completed at the halt and, counted
    // from zero, the log position of the next access, the operand read. Immediate forms have a
    // larger value because their immediate words are fetched first.
    const struct { const char* what; uint16_t opcode; size_t access; uint16_t word, longi; } cases[] = {
        {"OR.B D1,(d8,A0,Xn)", 0x8330, 1, 2, 10},
        {"AND.L (d8,PC,Xn),D1", 0xC2BB, 1, 2, 10},
        {"EOR.L D1,(d8,A0,Xn)", 0xB3B0, 1, 2, 14},
        {"ANDI.B #imm,(d8,A0,Xn)", 0x0230, 2, 4, 12},
        {"ORI.L #imm,(d8,A0,Xn)", 0x00B0, 3, 6, 18},
        {"NOT.W (d8,A0,Xn)", 0x4670, 1, 2, 10},
        {"NOT.L (d8,A0,Xn)", 0x46B0, 1, 2, 14},
    };
    for (const auto& c : cases) {
        for (const bool long_index : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (long_index ? " long index" : " word index"));
            // A zero displacement: the displacement pass leaves Z alone, X not copied in.
            fixture f = logic_fixture(c.opcode, long_index ? 0x0800 : 0x0000);
            f.sr = 0x2710;
            // The upper half is set so that the two index sizes lead to different addresses:
            // 0x4800 + 0x20 = 0x4820 for the word, 0x4800 + 0x10020 = 0x14820 for the long.
            f.regs[0] = 0x00010020;
            stopped_after s(f, c.access);
            EXPECT_EQ(s.cpu->sub_state, long_index ? c.longi : c.word);
            // Leaves out the two immediate forms, whose opcodes lie below 0x4000. For the rest, X
            // is set in sr but absent from the latch.
            if (c.opcode >= 0x4000) {
                EXPECT_EQ(s.cpu->alu_flags, 0x04);
            }
            s.resume();
            const uint32_t base = (c.opcode & 0x3F) == 0x3B ? opcode_at + 2 : 0x4800;   // (d8,PC,Xn): the extension word
            EXPECT_EQ(s.bus.log[c.access].address, (base + (long_index ? 0x00010020u : 0x20u)) & 0xFFFFFE);
        }
    }
}

// ---- Cut and resume over fixtures that take each branch ------------------------------------------

// The states a variant can tell apart from the plain run: every state, those with an index
// word, those whose bits 0-2 name a register, those with an address register, and those with
// a displacement or an absolute address.
enum class reach { all, index, reg, an, ext };

// Decides from a row's name and mask whether a variant would change anything for it, so that rows
// do not get cases equal to their plain run.
bool reaches(reach r, const pattern_row& t)
{
    const std::string name = t.name;
    // The leading underscore matters: without it "di" would also match inside "andi" and count
    // each ANDI row as a displacement form.
    auto has = [&](const char* m) { return name.find(m) != std::string::npos; };
    switch (r) {
    case reach::index:
        return indexed(name);
    case reach::reg:
        // A zero in the low three mask bits means the pattern leaves them open, so they name a
        // register. In absolute, PC-relative and immediate-to-register rows they are part of the
        // pattern.
        return (t.mask & 7) == 0;
    case reach::an:
        return has("_ai") || has("_pi") || has("_pd") || has("_di") || has("_ix");
    case reach::ext:
        return has("_di") || has("_ix") || has("_aw") || has("_al") || has("_pc");
    default:
        return true;
    }
}

// One setting of registers, sr and extension words, from which cut_cases builds a fixture for each
// row it applies to. The fields have to make sense for any addressing mode, since a row picks out
// just those it uses.
struct cut_variant {
    const char* what;
    reach applies;
    // In the index word bit 15 selects an address register, bits 12-14 its number and bit 11 a
    // long index. So 0x1010 is D1.W, 0x1810 D1.L, 0xF010 A7.W and 0xF810 A7.L, each with
    // displacement 0x10.
    uint16_t ext;        // every word after the opcode: immediates, displacements, index words
    unsigned ea_reg;     // bits 0-2
    uint16_t sr;
    uint32_t an;         // the effective-address register
    uint32_t operand;    // the data register (bits 9-11) and the memory operand
    uint32_t dn;         // the register operand of bits 0-2 when it is a data register
    // A next_state of st_trace stands for a trace pending from before; the request stays in place
    // from the start, unlike in the sampling tests, where it appears at a halt.
    uint32_t next_state, int_request;
    // Just the last variant overrides this, so the others can leave it out of their initialisers.
    uint32_t opcode_address = opcode_at;
};

const cut_variant cut_variants[] = {
    {"word index, zero result", reach::all, 0x1010, 2, 0x2700, 0x5000, 0x00000000, 0x00000000, 0, 0},
    {"long index, negative result", reach::all, 0x1810, 2, 0x2711, 0x5000, 0x80008000, 0xFFFFFFFF, 0, 0},
    {"A7 index, supervisor", reach::index, 0xF010, 2, 0x2700, 0x5000, 0x00010000, 0x0000FFFF, 0, 0},
    {"A7 long index, user", reach::index, 0xF810, 2, 0x0700, 0x5000, 0x00008000, 0x00FF0000, 0, 0},
    {"A7 register, supervisor", reach::reg, 0x0010, 7, 0x2700, 0x8000, 0x12345678, 0x12345678, 0, 0},
    {"A7 register, user", reach::reg, 0x0010, 7, 0x0000, 0x7000, 0xFFFFFFFF, 0x0000FFFF, 0, 0},
    {"odd register", reach::an, 0x0010, 2, 0x2700, 0x5001, 0x00000080, 0x00000001, 0, 0},
    {"odd displacement and address", reach::ext, 0x0011, 2, 0x2700, 0x5000, 0x00000080, 0x00000001, 0, 0},
    {"trace and a request", reach::all, 0x1010, 2, 0xA300, 0x5000, 0x0F0F0F0F, 0xF0F0F0F0, 0, request},
    {"request, long index", reach::all, 0x1810, 2, 0x2300, 0x5000, 0x0F0F0F0F, 0x00000000, 0, request},
    {"pending trace", reach::all, 0x1010, 2, 0x2300, 0x5000, 0x0F0F0F0F, 0x0F0F0F0F, st_trace, request},
    // Every fetch of an instruction shares the parity of its opcode's address.
    {"odd pc", reach::all, 0x0010, 2, 0x2700, 0x5000, 0x0F0F0F0F, 0x0F0F0F0F, 0, 0, opcode_at + 1},
};

// Builds the fixtures for one row. The index must be below the size of table_rows, which is the
// count given to cut_resume_table.
cut_row cut_cases(size_t i)
{
    const pattern_row& t = table_rows[i];
    cut_row out{t.state, {}};
    for (const cut_variant& x : cut_variants) {
        if (!reaches(x.applies, t))
            continue;
        // The register in bits 9-11 is D3, distinct from index D1 and from the register 2 or 7 in
        // bits 0-2, so none of the values set below overwrites another.
        fixture f = logic_fixture(row_opcode(t.bits, t.mask, 3, x.ea_reg), x.ext);   // D3 in bits 9-11
        f.opcode_address = x.opcode_address;
        f.sr = x.sr;
        f.next_state = x.next_state;
        f.int_request = x.int_request;
        f.regs[1] = 0x20;      // the index register D1
        f.regs[3] = x.operand;
        // Register number ea_reg is filled twice, once as a data and once as an address register;
        // the mode of the row decides which of them the instruction sees.
        f.regs[x.ea_reg] = x.dn;
        // A7 has two homes: with the supervisor bit 0x2000 set it is index 16, otherwise 15. Other
        // registers sit at 8 plus their number, so A2 is index 10.
        f.regs[x.ea_reg == 7 ? (x.sr & 0x2000 ? 16 : 15) : 8 + x.ea_reg] = x.an;
        // The operand at every address the modes reach from An, the absolute words and pc.
        const uint32_t base = x.an & ~1u;
        // The offsets follow from the modes: -4 and -2 for predecrement, 0x10 for the
        // displacement, 0x30 for index 0x20 plus displacement 0x10. Extension word 0x1010 gives
        // 0x1010 as a short address and, as a long one cut to 24 bits, 0x101010. Writing at 0x1010
        // leaves the instruction intact, as the furthest fetch in table_rows is at 0x100C. An odd
        // base is rounded down, since memory is filled by words.
        for (uint32_t a : {base - 4, base - 2, base, base + 0x10, base + 0x30, 0x1010u, 0x00101010u})
            f.set_long(a, x.operand);
        out.cases.push_back({x.what, f});
    }
    return out;
}

// Split into 8 shards, with each instance handing its own number to the table runner. The work is
// large: 228 rows, each with up to twelve variants.
M68K_SHARDED_TEST(LogicCutResume, EveryStateWithIndexSizesStackPointersOddAddressesAndFlagOutcomes, 8)
{
    // The row count comes from the table itself, so rows added there are covered here without a
    // change.
    cut_resume_table(std::size(table_rows), GetParam(), shards, sample_by::state, cut_cases);
}

}  // namespace
