// ADD, SUB, ADDA, SUBA, ADDQ, SUBQ, ADDX and SUBX: the state rows against the tables, the
// flag rules per size, the quirks of the address-register and extended forms, the order of
// the long read-modify-write, address errors, and cut-and-resume over fixtures that reach
// every branch (index sizes, stack pointers, odd addresses, trace and interrupt requests).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// The code sits well below the default address registers (0x4000 to 0x5800) and the stack pointers
// (0x7000 and 0x8000), so operand writes miss the instruction words unless a case aims at them, as
// ADDX.L -(A0),-(A0) with A0 = 0x1008 does further down.
constexpr uint32_t opcode_at = 0x1000;
// This word counts as already prefetched when an instruction starts: the first program read of a
// run goes to p + 2, as the access lists of the long operand test show. Expected prefetch
// addresses and pc values are therefore written relative to p.
constexpr uint32_t p = opcode_at + 2;   // the word after the opcode

// D0-D7 distinct values, A0-A6 even addresses 0x400 apart, the stack pointers even; the
// words after the opcode are `ext` (extension words, immediates, the next opcodes).
fixture arith_fixture(uint16_t opcode, uint16_t ext = 0x3010)
{
    fixture f;
    // Upper and lower words differ in each register, so a result that touches the wrong half shows
    // up: D1 is 0x22220022 and D7 is 0x888800EE.
    for (unsigned i = 0; i < 8; ++i)
        f.regs[i] = 0x11110000u * (i + 1) + i * 0x22;
    for (unsigned i = 8; i < 15; ++i)
        f.regs[i] = 0x4000 + (i - 8) * 0x400;
    // This replaces the loop's value. The default word 0x3010, read as an index extension, means
    // D3.W with displacement 0x10, so d8(A1,D3.W) lands at 0x4400 + 0x20 + 0x10 = 0x4430, an even
    // address that word and long operands can use.
    f.regs[3] = 0x20;   // D3: the index register of the default extension word
    // Index 15 is the user stack pointer and 16 the supervisor one. They hold different values so
    // that a test can tell which of the two an A7 operand moved.
    f.regs[15] = 0x7000;
    f.regs[16] = 0x8000;
    f.opcode_address = opcode_at;
    f.opcode = opcode;
    // Four words, p to p + 6, are as far as the longest forms read: ADD.L #imm and ADD.L
    // (xxx).L,D0 prefetch p + 2, p + 4 and p + 6. Tests that need particular extension words
    // overwrite these afterwards with set_word or set_long.
    for (uint32_t a = p; a < p + 8; a += 2)
        f.words.push_back({a, ext});
    return f;
}

// ---- The state rows --------------------------------------------------------------------

// The accesses in number order; an index prefetch's extra number comes last.
const pattern_row table_rows[] = {
    {m68k_state::op_addq_b_im_dn, "op_addq_b_im_dn", 0x5000, 0xF1F8, "rP", 4},
    {m68k_state::op_addq_b_im_ai, "op_addq_b_im_ai", 0x5010, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_addq_b_im_pi, "op_addq_b_im_pi", 0x5018, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_addq_b_im_pd, "op_addq_b_im_pd", 0x5020, 0xF1F8, "rD.b,rP,wD.b", 14},
    {m68k_state::op_addq_b_im_di, "op_addq_b_im_di", 0x5028, 0xF1F8, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_addq_b_im_ix, "op_addq_b_im_ix", 0x5030, 0xF1F8, "rP,rD.b,rP,wD.b,rP", 18},
    {m68k_state::op_addq_b_im_aw, "op_addq_b_im_aw", 0x5038, 0xF1FF, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_addq_b_im_al, "op_addq_b_im_al", 0x5039, 0xF1FF, "rP,rP,rD.b,rP,wD.b", 20},
    {m68k_state::op_addq_w_im_dn, "op_addq_w_im_dn", 0x5040, 0xF1F8, "rP", 4},
    {m68k_state::op_addq_w_im_an, "op_addq_w_im_an", 0x5048, 0xF1F8, "rP", 8},
    {m68k_state::op_addq_w_im_ai, "op_addq_w_im_ai", 0x5050, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_addq_w_im_pi, "op_addq_w_im_pi", 0x5058, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_addq_w_im_pd, "op_addq_w_im_pd", 0x5060, 0xF1F8, "rD,rP,wD", 14},
    {m68k_state::op_addq_w_im_di, "op_addq_w_im_di", 0x5068, 0xF1F8, "rP,rD,rP,wD", 16},
    {m68k_state::op_addq_w_im_ix, "op_addq_w_im_ix", 0x5070, 0xF1F8, "rP,rD,rP,wD,rP", 18},
    {m68k_state::op_addq_w_im_aw, "op_addq_w_im_aw", 0x5078, 0xF1FF, "rP,rD,rP,wD", 16},
    {m68k_state::op_addq_w_im_al, "op_addq_w_im_al", 0x5079, 0xF1FF, "rP,rP,rD,rP,wD", 20},
    {m68k_state::op_addq_l_im_dn, "op_addq_l_im_dn", 0x5080, 0xF1F8, "rP", 8},
    {m68k_state::op_addq_l_im_an, "op_addq_l_im_an", 0x5088, 0xF1F8, "rP", 8},
    {m68k_state::op_addq_l_im_ai, "op_addq_l_im_ai", 0x5090, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_addq_l_im_pi, "op_addq_l_im_pi", 0x5098, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_addq_l_im_pd, "op_addq_l_im_pd", 0x50A0, 0xF1F8, "rD,rD,rP,wD,wD", 22},
    {m68k_state::op_addq_l_im_di, "op_addq_l_im_di", 0x50A8, 0xF1F8, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_addq_l_im_ix, "op_addq_l_im_ix", 0x50B0, 0xF1F8, "rP,rD,rD,rP,wD,wD,rP", 26},
    {m68k_state::op_addq_l_im_aw, "op_addq_l_im_aw", 0x50B8, 0xF1FF, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_addq_l_im_al, "op_addq_l_im_al", 0x50B9, 0xF1FF, "rP,rP,rD,rD,rP,wD,wD", 28},
    {m68k_state::op_subq_b_im_dn, "op_subq_b_im_dn", 0x5100, 0xF1F8, "rP", 4},
    {m68k_state::op_subq_b_im_ai, "op_subq_b_im_ai", 0x5110, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_subq_b_im_pi, "op_subq_b_im_pi", 0x5118, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_subq_b_im_pd, "op_subq_b_im_pd", 0x5120, 0xF1F8, "rD.b,rP,wD.b", 14},
    {m68k_state::op_subq_b_im_di, "op_subq_b_im_di", 0x5128, 0xF1F8, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_subq_b_im_ix, "op_subq_b_im_ix", 0x5130, 0xF1F8, "rP,rD.b,rP,wD.b,rP", 18},
    {m68k_state::op_subq_b_im_aw, "op_subq_b_im_aw", 0x5138, 0xF1FF, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_subq_b_im_al, "op_subq_b_im_al", 0x5139, 0xF1FF, "rP,rP,rD.b,rP,wD.b", 20},
    {m68k_state::op_subq_w_im_dn, "op_subq_w_im_dn", 0x5140, 0xF1F8, "rP", 4},
    {m68k_state::op_subq_w_im_an, "op_subq_w_im_an", 0x5148, 0xF1F8, "rP", 8},
    {m68k_state::op_subq_w_im_ai, "op_subq_w_im_ai", 0x5150, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_subq_w_im_pi, "op_subq_w_im_pi", 0x5158, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_subq_w_im_pd, "op_subq_w_im_pd", 0x5160, 0xF1F8, "rD,rP,wD", 14},
    {m68k_state::op_subq_w_im_di, "op_subq_w_im_di", 0x5168, 0xF1F8, "rP,rD,rP,wD", 16},
    {m68k_state::op_subq_w_im_ix, "op_subq_w_im_ix", 0x5170, 0xF1F8, "rP,rD,rP,wD,rP", 18},
    {m68k_state::op_subq_w_im_aw, "op_subq_w_im_aw", 0x5178, 0xF1FF, "rP,rD,rP,wD", 16},
    {m68k_state::op_subq_w_im_al, "op_subq_w_im_al", 0x5179, 0xF1FF, "rP,rP,rD,rP,wD", 20},
    {m68k_state::op_subq_l_im_dn, "op_subq_l_im_dn", 0x5180, 0xF1F8, "rP", 8},
    {m68k_state::op_subq_l_im_an, "op_subq_l_im_an", 0x5188, 0xF1F8, "rP", 8},
    {m68k_state::op_subq_l_im_ai, "op_subq_l_im_ai", 0x5190, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_subq_l_im_pi, "op_subq_l_im_pi", 0x5198, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_subq_l_im_pd, "op_subq_l_im_pd", 0x51A0, 0xF1F8, "rD,rD,rP,wD,wD", 22},
    {m68k_state::op_subq_l_im_di, "op_subq_l_im_di", 0x51A8, 0xF1F8, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_subq_l_im_ix, "op_subq_l_im_ix", 0x51B0, 0xF1F8, "rP,rD,rD,rP,wD,wD,rP", 26},
    {m68k_state::op_subq_l_im_aw, "op_subq_l_im_aw", 0x51B8, 0xF1FF, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_subq_l_im_al, "op_subq_l_im_al", 0x51B9, 0xF1FF, "rP,rP,rD,rD,rP,wD,wD", 28},
    {m68k_state::op_sub_b_dn_dn, "op_sub_b_dn_dn", 0x9000, 0xF1F8, "rP", 4},
    {m68k_state::op_sub_b_ai_dn, "op_sub_b_ai_dn", 0x9010, 0xF1F8, "rD.b,rP", 8},
    {m68k_state::op_sub_b_pi_dn, "op_sub_b_pi_dn", 0x9018, 0xF1F8, "rD.b,rP", 8},
    {m68k_state::op_sub_b_pd_dn, "op_sub_b_pd_dn", 0x9020, 0xF1F8, "rD.b,rP", 10},
    {m68k_state::op_sub_b_di_dn, "op_sub_b_di_dn", 0x9028, 0xF1F8, "rP,rD.b,rP", 12},
    {m68k_state::op_sub_b_ix_dn, "op_sub_b_ix_dn", 0x9030, 0xF1F8, "rP,rD.b,rP,rP", 14},
    {m68k_state::op_sub_b_aw_dn, "op_sub_b_aw_dn", 0x9038, 0xF1FF, "rP,rD.b,rP", 12},
    {m68k_state::op_sub_b_al_dn, "op_sub_b_al_dn", 0x9039, 0xF1FF, "rP,rP,rD.b,rP", 16},
    {m68k_state::op_sub_b_pcd_dn, "op_sub_b_pcd_dn", 0x903A, 0xF1FF, "rP,rP.b,rP", 12},
    {m68k_state::op_sub_b_pcx_dn, "op_sub_b_pcx_dn", 0x903B, 0xF1FF, "rP,rP.b,rP,rP", 14},
    {m68k_state::op_sub_b_im_dn, "op_sub_b_im_dn", 0x903C, 0xF1FF, "rP,rP", 8},
    {m68k_state::op_sub_w_dn_dn, "op_sub_w_dn_dn", 0x9040, 0xF1F8, "rP", 4},
    {m68k_state::op_sub_w_an_dn, "op_sub_w_an_dn", 0x9048, 0xF1F8, "rP", 4},
    {m68k_state::op_sub_w_ai_dn, "op_sub_w_ai_dn", 0x9050, 0xF1F8, "rD,rP", 8},
    {m68k_state::op_sub_w_pi_dn, "op_sub_w_pi_dn", 0x9058, 0xF1F8, "rD,rP", 8},
    {m68k_state::op_sub_w_pd_dn, "op_sub_w_pd_dn", 0x9060, 0xF1F8, "rD,rP", 10},
    {m68k_state::op_sub_w_di_dn, "op_sub_w_di_dn", 0x9068, 0xF1F8, "rP,rD,rP", 12},
    {m68k_state::op_sub_w_ix_dn, "op_sub_w_ix_dn", 0x9070, 0xF1F8, "rP,rD,rP,rP", 14},
    {m68k_state::op_sub_w_aw_dn, "op_sub_w_aw_dn", 0x9078, 0xF1FF, "rP,rD,rP", 12},
    {m68k_state::op_sub_w_al_dn, "op_sub_w_al_dn", 0x9079, 0xF1FF, "rP,rP,rD,rP", 16},
    {m68k_state::op_sub_w_pcd_dn, "op_sub_w_pcd_dn", 0x907A, 0xF1FF, "rP,rP,rP", 12},
    {m68k_state::op_sub_w_pcx_dn, "op_sub_w_pcx_dn", 0x907B, 0xF1FF, "rP,rP,rP,rP", 14},
    {m68k_state::op_sub_w_im_dn, "op_sub_w_im_dn", 0x907C, 0xF1FF, "rP,rP", 8},
    {m68k_state::op_sub_l_dn_dn, "op_sub_l_dn_dn", 0x9080, 0xF1F8, "rP", 8},
    {m68k_state::op_sub_l_an_dn, "op_sub_l_an_dn", 0x9088, 0xF1F8, "rP", 8},
    {m68k_state::op_sub_l_ai_dn, "op_sub_l_ai_dn", 0x9090, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_sub_l_pi_dn, "op_sub_l_pi_dn", 0x9098, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_sub_l_pd_dn, "op_sub_l_pd_dn", 0x90A0, 0xF1F8, "rD,rD,rP", 16},
    {m68k_state::op_sub_l_di_dn, "op_sub_l_di_dn", 0x90A8, 0xF1F8, "rP,rD,rD,rP", 18},
    {m68k_state::op_sub_l_ix_dn, "op_sub_l_ix_dn", 0x90B0, 0xF1F8, "rP,rD,rD,rP,rP", 20},
    {m68k_state::op_sub_l_aw_dn, "op_sub_l_aw_dn", 0x90B8, 0xF1FF, "rP,rD,rD,rP", 18},
    {m68k_state::op_sub_l_al_dn, "op_sub_l_al_dn", 0x90B9, 0xF1FF, "rP,rP,rD,rD,rP", 22},
    {m68k_state::op_sub_l_pcd_dn, "op_sub_l_pcd_dn", 0x90BA, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_sub_l_pcx_dn, "op_sub_l_pcx_dn", 0x90BB, 0xF1FF, "rP,rP,rP,rP,rP", 20},
    {m68k_state::op_sub_l_im_dn, "op_sub_l_im_dn", 0x90BC, 0xF1FF, "rP,rP,rP", 16},
    {m68k_state::op_suba_w_dn_an, "op_suba_w_dn_an", 0x90C0, 0xF1F8, "rP", 8},
    {m68k_state::op_suba_w_an_an, "op_suba_w_an_an", 0x90C8, 0xF1F8, "rP", 8},
    {m68k_state::op_suba_w_ai_an, "op_suba_w_ai_an", 0x90D0, 0xF1F8, "rD,rP", 12},
    {m68k_state::op_suba_w_pi_an, "op_suba_w_pi_an", 0x90D8, 0xF1F8, "rD,rP", 12},
    {m68k_state::op_suba_w_pd_an, "op_suba_w_pd_an", 0x90E0, 0xF1F8, "rD,rP", 14},
    {m68k_state::op_suba_w_di_an, "op_suba_w_di_an", 0x90E8, 0xF1F8, "rP,rD,rP", 16},
    {m68k_state::op_suba_w_ix_an, "op_suba_w_ix_an", 0x90F0, 0xF1F8, "rP,rD,rP,rP", 18},
    {m68k_state::op_suba_w_aw_an, "op_suba_w_aw_an", 0x90F8, 0xF1FF, "rP,rD,rP", 16},
    {m68k_state::op_suba_w_al_an, "op_suba_w_al_an", 0x90F9, 0xF1FF, "rP,rP,rD,rP", 20},
    {m68k_state::op_suba_w_pcd_an, "op_suba_w_pcd_an", 0x90FA, 0xF1FF, "rP,rP,rP", 16},
    {m68k_state::op_suba_w_pcx_an, "op_suba_w_pcx_an", 0x90FB, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_suba_w_im_an, "op_suba_w_im_an", 0x90FC, 0xF1FF, "rP,rP", 12},
    {m68k_state::op_subx_b_dn_dn, "op_subx_b_dn_dn", 0x9100, 0xF1F8, "rP", 4},
    {m68k_state::op_subx_b_pd_pd, "op_subx_b_pd_pd", 0x9108, 0xF1F8, "rD.b,rD.b,rP,wD.b", 18},
    {m68k_state::op_sub_b_dn_ai, "op_sub_b_dn_ai", 0x9110, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_sub_b_dn_pi, "op_sub_b_dn_pi", 0x9118, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_sub_b_dn_pd, "op_sub_b_dn_pd", 0x9120, 0xF1F8, "rD.b,rP,wD.b", 14},
    {m68k_state::op_sub_b_dn_di, "op_sub_b_dn_di", 0x9128, 0xF1F8, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_sub_b_dn_ix, "op_sub_b_dn_ix", 0x9130, 0xF1F8, "rP,rD.b,rP,wD.b,rP", 18},
    {m68k_state::op_sub_b_dn_aw, "op_sub_b_dn_aw", 0x9138, 0xF1FF, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_sub_b_dn_al, "op_sub_b_dn_al", 0x9139, 0xF1FF, "rP,rP,rD.b,rP,wD.b", 20},
    {m68k_state::op_subx_w_dn_dn, "op_subx_w_dn_dn", 0x9140, 0xF1F8, "rP", 4},
    {m68k_state::op_subx_w_pd_pd, "op_subx_w_pd_pd", 0x9148, 0xF1F8, "rD,rD,rP,wD", 18},
    {m68k_state::op_sub_w_dn_ai, "op_sub_w_dn_ai", 0x9150, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_sub_w_dn_pi, "op_sub_w_dn_pi", 0x9158, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_sub_w_dn_pd, "op_sub_w_dn_pd", 0x9160, 0xF1F8, "rD,rP,wD", 14},
    {m68k_state::op_sub_w_dn_di, "op_sub_w_dn_di", 0x9168, 0xF1F8, "rP,rD,rP,wD", 16},
    {m68k_state::op_sub_w_dn_ix, "op_sub_w_dn_ix", 0x9170, 0xF1F8, "rP,rD,rP,wD,rP", 18},
    {m68k_state::op_sub_w_dn_aw, "op_sub_w_dn_aw", 0x9178, 0xF1FF, "rP,rD,rP,wD", 16},
    {m68k_state::op_sub_w_dn_al, "op_sub_w_dn_al", 0x9179, 0xF1FF, "rP,rP,rD,rP,wD", 20},
    {m68k_state::op_subx_l_dn_dn, "op_subx_l_dn_dn", 0x9180, 0xF1F8, "rP", 8},
    {m68k_state::op_subx_l_pd_pd, "op_subx_l_pd_pd", 0x9188, 0xF1F8, "rD,rD,rD,rD,wD,rP,wD", 30},
    {m68k_state::op_sub_l_dn_ai, "op_sub_l_dn_ai", 0x9190, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_sub_l_dn_pi, "op_sub_l_dn_pi", 0x9198, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_sub_l_dn_pd, "op_sub_l_dn_pd", 0x91A0, 0xF1F8, "rD,rD,rP,wD,wD", 22},
    {m68k_state::op_sub_l_dn_di, "op_sub_l_dn_di", 0x91A8, 0xF1F8, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_sub_l_dn_ix, "op_sub_l_dn_ix", 0x91B0, 0xF1F8, "rP,rD,rD,rP,wD,wD,rP", 26},
    {m68k_state::op_sub_l_dn_aw, "op_sub_l_dn_aw", 0x91B8, 0xF1FF, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_sub_l_dn_al, "op_sub_l_dn_al", 0x91B9, 0xF1FF, "rP,rP,rD,rD,rP,wD,wD", 28},
    {m68k_state::op_suba_l_dn_an, "op_suba_l_dn_an", 0x91C0, 0xF1F8, "rP", 8},
    {m68k_state::op_suba_l_an_an, "op_suba_l_an_an", 0x91C8, 0xF1F8, "rP", 8},
    {m68k_state::op_suba_l_ai_an, "op_suba_l_ai_an", 0x91D0, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_suba_l_pi_an, "op_suba_l_pi_an", 0x91D8, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_suba_l_pd_an, "op_suba_l_pd_an", 0x91E0, 0xF1F8, "rD,rD,rP", 16},
    {m68k_state::op_suba_l_di_an, "op_suba_l_di_an", 0x91E8, 0xF1F8, "rP,rD,rD,rP", 18},
    {m68k_state::op_suba_l_ix_an, "op_suba_l_ix_an", 0x91F0, 0xF1F8, "rP,rD,rD,rP,rP", 20},
    {m68k_state::op_suba_l_aw_an, "op_suba_l_aw_an", 0x91F8, 0xF1FF, "rP,rD,rD,rP", 18},
    {m68k_state::op_suba_l_al_an, "op_suba_l_al_an", 0x91F9, 0xF1FF, "rP,rP,rD,rD,rP", 22},
    {m68k_state::op_suba_l_pcd_an, "op_suba_l_pcd_an", 0x91FA, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_suba_l_pcx_an, "op_suba_l_pcx_an", 0x91FB, 0xF1FF, "rP,rP,rP,rP,rP", 20},
    {m68k_state::op_suba_l_im_an, "op_suba_l_im_an", 0x91FC, 0xF1FF, "rP,rP,rP", 16},
    {m68k_state::op_add_b_dn_dn, "op_add_b_dn_dn", 0xD000, 0xF1F8, "rP", 4},
    {m68k_state::op_add_b_ai_dn, "op_add_b_ai_dn", 0xD010, 0xF1F8, "rD.b,rP", 8},
    {m68k_state::op_add_b_pi_dn, "op_add_b_pi_dn", 0xD018, 0xF1F8, "rD.b,rP", 8},
    {m68k_state::op_add_b_pd_dn, "op_add_b_pd_dn", 0xD020, 0xF1F8, "rD.b,rP", 10},
    {m68k_state::op_add_b_di_dn, "op_add_b_di_dn", 0xD028, 0xF1F8, "rP,rD.b,rP", 12},
    {m68k_state::op_add_b_ix_dn, "op_add_b_ix_dn", 0xD030, 0xF1F8, "rP,rD.b,rP,rP", 14},
    {m68k_state::op_add_b_aw_dn, "op_add_b_aw_dn", 0xD038, 0xF1FF, "rP,rD.b,rP", 12},
    {m68k_state::op_add_b_al_dn, "op_add_b_al_dn", 0xD039, 0xF1FF, "rP,rP,rD.b,rP", 16},
    {m68k_state::op_add_b_pcd_dn, "op_add_b_pcd_dn", 0xD03A, 0xF1FF, "rP,rP.b,rP", 12},
    {m68k_state::op_add_b_pcx_dn, "op_add_b_pcx_dn", 0xD03B, 0xF1FF, "rP,rP.b,rP,rP", 14},
    {m68k_state::op_add_b_im_dn, "op_add_b_im_dn", 0xD03C, 0xF1FF, "rP,rP", 8},
    {m68k_state::op_add_w_dn_dn, "op_add_w_dn_dn", 0xD040, 0xF1F8, "rP", 4},
    {m68k_state::op_add_w_an_dn, "op_add_w_an_dn", 0xD048, 0xF1F8, "rP", 4},
    {m68k_state::op_add_w_ai_dn, "op_add_w_ai_dn", 0xD050, 0xF1F8, "rD,rP", 8},
    {m68k_state::op_add_w_pi_dn, "op_add_w_pi_dn", 0xD058, 0xF1F8, "rD,rP", 8},
    {m68k_state::op_add_w_pd_dn, "op_add_w_pd_dn", 0xD060, 0xF1F8, "rD,rP", 10},
    {m68k_state::op_add_w_di_dn, "op_add_w_di_dn", 0xD068, 0xF1F8, "rP,rD,rP", 12},
    {m68k_state::op_add_w_ix_dn, "op_add_w_ix_dn", 0xD070, 0xF1F8, "rP,rD,rP,rP", 14},
    {m68k_state::op_add_w_aw_dn, "op_add_w_aw_dn", 0xD078, 0xF1FF, "rP,rD,rP", 12},
    {m68k_state::op_add_w_al_dn, "op_add_w_al_dn", 0xD079, 0xF1FF, "rP,rP,rD,rP", 16},
    {m68k_state::op_add_w_pcd_dn, "op_add_w_pcd_dn", 0xD07A, 0xF1FF, "rP,rP,rP", 12},
    {m68k_state::op_add_w_pcx_dn, "op_add_w_pcx_dn", 0xD07B, 0xF1FF, "rP,rP,rP,rP", 14},
    {m68k_state::op_add_w_im_dn, "op_add_w_im_dn", 0xD07C, 0xF1FF, "rP,rP", 8},
    {m68k_state::op_add_l_dn_dn, "op_add_l_dn_dn", 0xD080, 0xF1F8, "rP", 8},
    {m68k_state::op_add_l_an_dn, "op_add_l_an_dn", 0xD088, 0xF1F8, "rP", 8},
    {m68k_state::op_add_l_ai_dn, "op_add_l_ai_dn", 0xD090, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_add_l_pi_dn, "op_add_l_pi_dn", 0xD098, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_add_l_pd_dn, "op_add_l_pd_dn", 0xD0A0, 0xF1F8, "rD,rD,rP", 16},
    {m68k_state::op_add_l_di_dn, "op_add_l_di_dn", 0xD0A8, 0xF1F8, "rP,rD,rD,rP", 18},
    {m68k_state::op_add_l_ix_dn, "op_add_l_ix_dn", 0xD0B0, 0xF1F8, "rP,rD,rD,rP,rP", 20},
    {m68k_state::op_add_l_aw_dn, "op_add_l_aw_dn", 0xD0B8, 0xF1FF, "rP,rD,rD,rP", 18},
    {m68k_state::op_add_l_al_dn, "op_add_l_al_dn", 0xD0B9, 0xF1FF, "rP,rP,rD,rD,rP", 22},
    {m68k_state::op_add_l_pcd_dn, "op_add_l_pcd_dn", 0xD0BA, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_add_l_pcx_dn, "op_add_l_pcx_dn", 0xD0BB, 0xF1FF, "rP,rP,rP,rP,rP", 20},
    {m68k_state::op_add_l_im_dn, "op_add_l_im_dn", 0xD0BC, 0xF1FF, "rP,rP,rP", 16},
    {m68k_state::op_adda_w_dn_an, "op_adda_w_dn_an", 0xD0C0, 0xF1F8, "rP", 8},
    {m68k_state::op_adda_w_an_an, "op_adda_w_an_an", 0xD0C8, 0xF1F8, "rP", 8},
    {m68k_state::op_adda_w_ai_an, "op_adda_w_ai_an", 0xD0D0, 0xF1F8, "rD,rP", 12},
    {m68k_state::op_adda_w_pi_an, "op_adda_w_pi_an", 0xD0D8, 0xF1F8, "rD,rP", 12},
    {m68k_state::op_adda_w_pd_an, "op_adda_w_pd_an", 0xD0E0, 0xF1F8, "rD,rP", 14},
    {m68k_state::op_adda_w_di_an, "op_adda_w_di_an", 0xD0E8, 0xF1F8, "rP,rD,rP", 16},
    {m68k_state::op_adda_w_ix_an, "op_adda_w_ix_an", 0xD0F0, 0xF1F8, "rP,rD,rP,rP", 18},
    {m68k_state::op_adda_w_aw_an, "op_adda_w_aw_an", 0xD0F8, 0xF1FF, "rP,rD,rP", 16},
    {m68k_state::op_adda_w_al_an, "op_adda_w_al_an", 0xD0F9, 0xF1FF, "rP,rP,rD,rP", 20},
    {m68k_state::op_adda_w_pcd_an, "op_adda_w_pcd_an", 0xD0FA, 0xF1FF, "rP,rP,rP", 16},
    {m68k_state::op_adda_w_pcx_an, "op_adda_w_pcx_an", 0xD0FB, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_adda_w_im_an, "op_adda_w_im_an", 0xD0FC, 0xF1FF, "rP,rP", 12},
    {m68k_state::op_addx_b_dn_dn, "op_addx_b_dn_dn", 0xD100, 0xF1F8, "rP", 4},
    {m68k_state::op_addx_b_pd_pd, "op_addx_b_pd_pd", 0xD108, 0xF1F8, "rD.b,rD.b,rP,wD.b", 18},
    {m68k_state::op_add_b_dn_ai, "op_add_b_dn_ai", 0xD110, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_add_b_dn_pi, "op_add_b_dn_pi", 0xD118, 0xF1F8, "rD.b,rP,wD.b", 12},
    {m68k_state::op_add_b_dn_pd, "op_add_b_dn_pd", 0xD120, 0xF1F8, "rD.b,rP,wD.b", 14},
    {m68k_state::op_add_b_dn_di, "op_add_b_dn_di", 0xD128, 0xF1F8, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_add_b_dn_ix, "op_add_b_dn_ix", 0xD130, 0xF1F8, "rP,rD.b,rP,wD.b,rP", 18},
    {m68k_state::op_add_b_dn_aw, "op_add_b_dn_aw", 0xD138, 0xF1FF, "rP,rD.b,rP,wD.b", 16},
    {m68k_state::op_add_b_dn_al, "op_add_b_dn_al", 0xD139, 0xF1FF, "rP,rP,rD.b,rP,wD.b", 20},
    {m68k_state::op_addx_w_dn_dn, "op_addx_w_dn_dn", 0xD140, 0xF1F8, "rP", 4},
    {m68k_state::op_addx_w_pd_pd, "op_addx_w_pd_pd", 0xD148, 0xF1F8, "rD,rD,rP,wD", 18},
    {m68k_state::op_add_w_dn_ai, "op_add_w_dn_ai", 0xD150, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_add_w_dn_pi, "op_add_w_dn_pi", 0xD158, 0xF1F8, "rD,rP,wD", 12},
    {m68k_state::op_add_w_dn_pd, "op_add_w_dn_pd", 0xD160, 0xF1F8, "rD,rP,wD", 14},
    {m68k_state::op_add_w_dn_di, "op_add_w_dn_di", 0xD168, 0xF1F8, "rP,rD,rP,wD", 16},
    {m68k_state::op_add_w_dn_ix, "op_add_w_dn_ix", 0xD170, 0xF1F8, "rP,rD,rP,wD,rP", 18},
    {m68k_state::op_add_w_dn_aw, "op_add_w_dn_aw", 0xD178, 0xF1FF, "rP,rD,rP,wD", 16},
    {m68k_state::op_add_w_dn_al, "op_add_w_dn_al", 0xD179, 0xF1FF, "rP,rP,rD,rP,wD", 20},
    {m68k_state::op_addx_l_dn_dn, "op_addx_l_dn_dn", 0xD180, 0xF1F8, "rP", 8},
    {m68k_state::op_addx_l_pd_pd, "op_addx_l_pd_pd", 0xD188, 0xF1F8, "rD,rD,rD,rD,wD,rP,wD", 30},
    {m68k_state::op_add_l_dn_ai, "op_add_l_dn_ai", 0xD190, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_add_l_dn_pi, "op_add_l_dn_pi", 0xD198, 0xF1F8, "rD,rD,rP,wD,wD", 20},
    {m68k_state::op_add_l_dn_pd, "op_add_l_dn_pd", 0xD1A0, 0xF1F8, "rD,rD,rP,wD,wD", 22},
    {m68k_state::op_add_l_dn_di, "op_add_l_dn_di", 0xD1A8, 0xF1F8, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_add_l_dn_ix, "op_add_l_dn_ix", 0xD1B0, 0xF1F8, "rP,rD,rD,rP,wD,wD,rP", 26},
    {m68k_state::op_add_l_dn_aw, "op_add_l_dn_aw", 0xD1B8, 0xF1FF, "rP,rD,rD,rP,wD,wD", 24},
    {m68k_state::op_add_l_dn_al, "op_add_l_dn_al", 0xD1B9, 0xF1FF, "rP,rP,rD,rD,rP,wD,wD", 28},
    {m68k_state::op_adda_l_dn_an, "op_adda_l_dn_an", 0xD1C0, 0xF1F8, "rP", 8},
    {m68k_state::op_adda_l_an_an, "op_adda_l_an_an", 0xD1C8, 0xF1F8, "rP", 8},
    {m68k_state::op_adda_l_ai_an, "op_adda_l_ai_an", 0xD1D0, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_adda_l_pi_an, "op_adda_l_pi_an", 0xD1D8, 0xF1F8, "rD,rD,rP", 14},
    {m68k_state::op_adda_l_pd_an, "op_adda_l_pd_an", 0xD1E0, 0xF1F8, "rD,rD,rP", 16},
    {m68k_state::op_adda_l_di_an, "op_adda_l_di_an", 0xD1E8, 0xF1F8, "rP,rD,rD,rP", 18},
    {m68k_state::op_adda_l_ix_an, "op_adda_l_ix_an", 0xD1F0, 0xF1F8, "rP,rD,rD,rP,rP", 20},
    {m68k_state::op_adda_l_aw_an, "op_adda_l_aw_an", 0xD1F8, 0xF1FF, "rP,rD,rD,rP", 18},
    {m68k_state::op_adda_l_al_an, "op_adda_l_al_an", 0xD1F9, 0xF1FF, "rP,rP,rD,rD,rP", 22},
    {m68k_state::op_adda_l_pcd_an, "op_adda_l_pcd_an", 0xD1FA, 0xF1FF, "rP,rP,rP,rP", 18},
    {m68k_state::op_adda_l_pcx_an, "op_adda_l_pcx_an", 0xD1FB, 0xF1FF, "rP,rP,rP,rP,rP", 20},
    {m68k_state::op_adda_l_im_an, "op_adda_l_im_an", 0xD1FC, 0xF1FF, "rP,rP,rP", 16},
};

// Tells the indexed forms by the state's name, for the row test must treat their listed accesses
// differently. A new indexed state has to keep _ix or _pcx in its name, or its expected access
// count will be one too high.
bool has_index(const std::string& name)
{
    // The underscore matters: ADDX and SUBX states such as op_addx_b_dn_dn contain an x but
    // neither of these two pieces, so they do not count as indexed.
    return name.find("_ix") != std::string::npos || name.find("_pcx") != std::string::npos;
}

// One opcode of the row with register fields 2 (bits 9-11) and 1 (bits 0-2) where free.
uint16_t sample_opcode(const m68k_state_row& row)
{
    // With the default fixture these fields select A1 = 0x4400 and A2 = 0x4800. Both are even and
    // so are the displacements made from 0x3010, so the sampled run of each row finishes without
    // an address error, which the row test relies on.
    const uint16_t opcode = row_opcode(row, 2, 1);
    return opcode;
}

// Checks each row twice: the generated table must agree with the expected text, cycles and opcode
// count, and then one real run of a sample opcode must perform those same accesses in that order
// and take that many cycles.
TEST(ArithRows, RowsDecodeAndRunAsTheTablesSay)
{
    // 224 is the length of table_rows: 26 states each for ADDQ and SUBQ, and 86 each for the ADD
    // and SUB families with their address-register and extended forms.
    check_rows(table_rows, 224, [](const pattern_row& t, const m68k_state_row& row) {
        EXPECT_STREQ(row.accesses, t.sequence);
        EXPECT_EQ(std::string(row.cycles), std::to_string(t.cycles));
        // The clear bits of the mask are the free register fields. 0xF1F8 frees bits 9-11 and 0-2,
        // giving 8 * 8 = 64 opcodes for the state; 0xF1FF frees only bits 9-11, giving 8.
        EXPECT_EQ(opcodes_per_state()[t.state], t.mask == 0xF1F8 ? 64 : 8);

        const std::string sites = t.sequence;
        // Accesses are separated by commas, so their number is the commas plus one:
        // "rP,rD,rP,wD,rP" has four commas and lists 5.
        const size_t listed = size_t(std::count(sites.begin(), sites.end(), ',') + 1);
        // An indexed form lists its extra prefetch number, but a single run performs one access
        // fewer than listed. op_add_w_dn_ix lists 5 and logs 4.
        const size_t performed = listed - (has_index(t.name) ? 1 : 0);
        // Each listed access takes two sub-state numbers, including the extra one of the indexed
        // forms, so op_add_w_dn_ix ends at 10. The split test further down uses the same numbering
        // to find where a run was stopped.
        EXPECT_EQ(row.max_sub_state, 2 * listed);

        // One uncut run: the cycle total, the access count and kinds, and the next state.
        started s(arith_fixture(sample_opcode(row)));
        // Stops the row here if the opcode decoded to another state, since the cycle and access
        // checks below would then be about a different instruction. The size assertion after the
        // run likewise guards the comparison of kinds.
        ASSERT_EQ(s.cpu->state, t.state);
        EXPECT_EQ(s.run_once(), t.cycles);
        ASSERT_EQ(s.bus.log.size(), performed);
        std::string kinds;
        for (const bus_record& r : s.bus.log) {
            // A byte access enables one half of the 16-bit bus, so its mask is 0xFF00 or 0x00FF.
            // Both halves together mean a word, or one half of a long operand.
            const bool byte = r.mem_mask != 0xFFFF;
            // Rebuilds the table's notation from the bus log. The letter comes from the address
            // space and not from the purpose of the read, so the operand of SUB.B d16(PC),D0
            // appears as rP.b, between two ordinary prefetches.
            kinds += std::string(kinds.empty() ? "" : ",") + (r.write ? "w" : "r") +
                     (r.view == view_kind::program ? "P" : "D") + (byte ? ".b" : "");
        }
        // The number that was listed but not performed is added back at the end, where the table
        // keeps it, so that one string comparison covers indexed and plain rows alike.
        EXPECT_EQ(kinds + (has_index(t.name) ? ",rP" : ""), sites);
        EXPECT_NE(s.cpu->state, st_address_error);
        // Zero means the run stopped at an instruction boundary and not between two accesses of
        // the same instruction.
        EXPECT_EQ(s.cpu->sub_state, 0);
    });
}

// ---- Flag rules ------------------------------------------------------------------------

constexpr uint16_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// One register-to-register case, given as the full register and condition codes before and after.
// ccr_out is what reaches SR, while alu_flags is what the last ALU step left behind. For a long
// operation that step covers the high half alone, so the two may differ: 0x10000 - 1 leaves Z in
// alu_flags, as the high half became 0, but not in SR.
struct flag_case {
    const char* what;
    uint16_t opcode;     // register forms with D1 (or A1) as source and D0 (or A0) as destination
    uint32_t d, s;       // the destination and source registers before
    uint16_t ccr_in;
    uint32_t result;     // the destination register after
    uint16_t ccr_out;
    // The field is an int so that -1 can mean "not checked" without clashing with a real 16-bit
    // flag value.
    int alu_flags;       // -1: not checked
};

// Runs one instruction per case from a new fixture, so no case sees registers or flags left by an
// earlier one. address_destination selects A0 in place of D0 as the register that is loaded and
// checked; the opcodes in the table must match that choice.
void run_flag_cases(const flag_case* cases, size_t count, bool address_destination)
{
    for (size_t i = 0; i < count; ++i) {
        const flag_case& c = cases[i];
        SCOPED_TRACE(c.what);
        fixture f = arith_fixture(c.opcode);
        // 0x2700 is supervisor mode with interrupt mask 7 and trace off. SR is compared as a whole
        // after the run, so a change to the system byte fails the case just as a wrong condition
        // code does.
        f.sr = uint16_t(0x2700 | c.ccr_in);
        // The register file is one array with D0 at index 0 and A0 at index 8.
        const unsigned dst = address_destination ? 8 : 0;
        f.regs[dst] = c.d;
        // The source goes into both D1 and A1, so one table can mix opcodes that read either of
        // them, such as ADDA.W D1,A0 and ADDA.W A1,A0. The quick forms read neither.
        f.regs[1] = f.regs[9] = c.s;
        started s(f);
        s.run_once();
        EXPECT_EQ(s.cpu->regs[dst], c.result);
        EXPECT_EQ(s.cpu->sr, uint16_t(0x2700 | c.ccr_out));
        if (c.alu_flags >= 0) {
            EXPECT_EQ(s.cpu->alu_flags, uint16_t(c.alu_flags));
        }
    }
}

// ADD.x D1,D0 and SUB.x D1,D0.
TEST(ArithFlags, AddAndSubSetAllFiveCodesPerSize)
{
    // Byte and word cases carry junk above the operand to show that it survives: 0xAAAA00FF + 1 as
    // a byte gives 0xAAAA0000, with no carry into bit 8. In the long cases the carry must travel
    // between the halves: 0x8000 + 0x8000 leaves a zero low half with carry, the high half becomes
    // 0 + 0 + 1 = 1, and the final codes are all clear.
    const flag_case cases[] = {
        {"byte carry out of bit 7", 0xD001, 0xAAAA00FF, 0x01, 0, 0xAAAA0000, X | Z | C, X | Z | C},
        {"byte 0x80 + 0x80", 0xD001, 0x80, 0x80, 0, 0x00, X | Z | V | C, X | Z | V | C},
        {"byte overflow upwards", 0xD001, 0x7F, 0x01, 0, 0x80, N | V, N | V},
        {"byte 0 - 1", 0x9001, 0x1200, 0x01, 0, 0x12FF, X | N | C, X | N | C},
        {"byte 0x12 - 0x23", 0x9001, 0x12, 0x23, 0, 0xEF, X | N | C, -1},
        {"byte 0x44 - 0xD0", 0x9001, 0x44, 0xD0, 0, 0x74, X | C, -1},
        {"byte overflow downwards", 0x9001, 0x80, 0x01, 0, 0x7F, V, V},
        {"byte keeps the X given when nothing carries", 0xD001, 0x01, 0x01, 0, 0x02, 0, 0},
        {"word carry out of bit 15", 0xD041, 0x5555FFFF, 0x01, 0, 0x55550000, X | Z | C, -1},
        {"word overflow upwards", 0xD041, 0x7FFF, 0x01, 0, 0x8000, N | V, -1},
        {"word 0x8000 + 0x8000", 0xD041, 0x8000, 0x8000, 0, 0x0000, X | Z | V | C, -1},
        {"word equal operands", 0x9041, 0x1234, 0x1234, 0, 0x0000, Z, Z},
        {"word 0 - 1", 0x9041, 0x0000, 0x0001, 0, 0xFFFF, X | N | C, -1},
        {"word overflow downwards", 0x9041, 0x8000, 0x0001, 0, 0x7FFF, V, -1},
        {"word 0x7FFF - 0xFFFF", 0x9041, 0x7FFF, 0xFFFF, 0, 0x8000, X | N | V | C, -1},
        {"long low half carries, result not zero", 0xD081, 0xFFFF, 0x01, 0, 0x10000, 0, 0},
        {"long 0x8000 + 0x8000", 0xD081, 0x8000, 0x8000, 0, 0x10000, 0, 0},
        {"long zero with carry out of bit 31", 0xD081, 0x10000, 0xFFFF0000, 0, 0, X | Z | C, X | Z | C},
        {"long all ones + 1", 0xD081, 0xFFFFFFFF, 0x01, 0, 0, X | Z | C, X | Z | C},
        {"long overflow upwards", 0xD081, 0x7FFFFFFF, 0x01, 0, 0x80000000, N | V, N | V},
        {"long borrow into a zero high half", 0x9081, 0x10000, 0x01, 0, 0xFFFF, 0, Z},
        {"long overflow downwards", 0x9081, 0x80000000, 0x01, 0, 0x7FFFFFFF, V, V},
        {"long 1 - all ones", 0x9081, 0x01, 0xFFFFFFFF, 0, 0x02, X | C, X | Z | C},
        {"long 0 - 1", 0x9081, 0x00, 0x01, 0, 0xFFFFFFFF, X | N | C, X | N | C},
    };
    run_flag_cases(cases, std::size(cases), false);
}

// ADDX.x D1,D0 and SUBX.x D1,D0: X is the carry in; Z is only ever cleared.
TEST(ArithFlags, AddxAndSubxTakeXInAndNeverSetZ)
{
    // The cases come in pairs that differ in the Z given beforehand. 0xFF + 0 + X is 0x00 in both,
    // and alu_flags has Z set for a zero step, yet SR ends with Z only where it was set before.
    // This is what lets a chain of ADDX steps report zero for a number wider than one register: a
    // single non-zero part clears Z for good.
    const flag_case cases[] = {
        {"byte 0xFF + 0 + X, Z set before", 0xD101, 0xFF, 0x00, X | Z, 0x00, X | Z | C, X | Z | C},
        {"byte 0xFF + 0 + X, Z clear before", 0xD101, 0xFF, 0x00, X, 0x00, X | C, -1},
        {"byte zero result keeps Z", 0xD101, 0x00, 0x00, Z, 0x00, Z, Z},
        {"byte non-zero result clears Z", 0xD101, 0x00, 0x01, Z, 0x01, 0, 0},
        {"byte 0x7F + 0 + X overflows", 0xD101, 0x7F, 0x00, X, 0x80, N | V, N | V},
        {"byte 0 - 0 - X", 0x9101, 0x00, 0x00, X | Z, 0xFF, X | N | C, -1},
        {"word 0 - 0 - X clears Z", 0x9141, 0x0000, 0x0000, X | Z, 0xFFFF, X | N | C, X | N | C},
        {"word zero result keeps Z", 0xD141, 0x0000, 0x0000, Z, 0x0000, Z, Z},
        {"word zero result does not set Z", 0xD141, 0xFFFF, 0x0000, X, 0x0000, X | C, X | Z | C},
        {"word 1 - 1 - X borrows", 0x9141, 0x0001, 0x0001, X | Z, 0xFFFF, X | N | C, -1},
        {"long X carries into a non-zero result", 0xD181, 0x0000FFFF, 0x00, X | Z, 0x00010000, 0, 0},
        {"long zero result keeps Z", 0xD181, 0x00, 0x00, Z, 0x00, Z, Z},
        {"long zero result with carry keeps Z", 0xD181, 0xFFFFFFFF, 0x00, X | Z, 0x00, X | Z | C, X | Z | C},
        {"long zero result leaves Z clear", 0xD181, 0xFFFFFFFF, 0x00, X, 0x00, X | C, X | Z | C},
        {"long 0 - 0 - X", 0x9181, 0x00, 0x00, X | Z, 0xFFFFFFFF, X | N | C, -1},
        {"long subtract without X", 0x9181, 0x10000, 0x01, Z, 0xFFFF, 0, Z},
    };
    // The cases cover data registers only, so D0 is the destination; the memory form of ADDX is
    // checked by the A7 and access-order tests.
    run_flag_cases(cases, std::size(cases), false);
}

// ADDQ and SUBQ on D0: 8 for a zero field; the byte and word forms leave the other bits.
TEST(ArithFlags, QuickFormsAddOneToEight)
{
    // The quick value is in bits 9-11, with 0 standing for 8: 0x5040 adds 8, 0x5200 adds 1 and
    // 0x5600 adds 3. The s column stays 0 as there is no source register. X is an output here and
    // not an input: 1 + 3 with X set gives 4, and X ends clear.
    const flag_case cases[] = {
        {"ADDQ.W #8 to 0xFFF8", 0x5040, 0x0000FFF8, 0, 0, 0x00000000, X | Z | C, -1},
        {"ADDQ.B #1 to 0x7F", 0x5200, 0xABCDEF7F, 0, 0, 0xABCDEF80, N | V, -1},
        {"ADDQ.L #1 to 0xFFFF", 0x5280, 0x0000FFFF, 0, 0, 0x00010000, 0, 0},
        {"ADDQ.L #1 to all ones", 0x5280, 0xFFFFFFFF, 0, 0, 0, X | Z | C, X | Z | C},
        {"SUBQ.L #1 from 0x10000", 0x5380, 0x00010000, 0, 0, 0x0000FFFF, 0, Z},
        {"SUBQ.B #1 from 0", 0x5300, 0x12345600, 0, 0, 0x123456FF, X | N | C, -1},
        {"SUBQ.W #8 from 8", 0x5140, 0x00000008, 0, X | N, 0x00000000, Z, -1},
        {"ADDQ.B #3 keeps no X from before", 0x5600, 0x01, 0, X, 0x04, 0, 0},
    };
    run_flag_cases(cases, std::size(cases), false);
}

// ADDA, SUBA and the quick forms on A0: all 32 bits change, SR never; the high half's
// flags stay in alu_flags.
TEST(ArithFlags, AddressRegisterArithmeticLeavesSrAlone)
{
    // A word source is sign-extended before the 32-bit operation. ADDA.W takes 0xFFFF from D1 =
    // 0x0001FFFF as -1, so 0x1000 becomes 0x0FFF, and SUBA.W of 0x8000 from 0 gives 0x8000. ADDQ.W
    // also works on the whole register: 0xFFFC + 8 = 0x10004, where a 16-bit add would have lost
    // the carry. Each case expects the same codes after as before.
    const flag_case cases[] = {
        {"ADDQ.W #8,A0 crosses the low word", 0x5048, 0x0000FFFC, 0, X | Z, 0x00010004, X | Z, 0},
        {"ADDQ.W #1,A0 from 0xFFFF", 0x5248, 0x0000FFFF, 0, 0, 0x00010000, 0, 0},
        {"SUBQ.W #1,A0 from 0", 0x5348, 0x00000000, 0, N, 0xFFFFFFFF, N, X | N | C},
        {"ADDQ.L #1,A0 overflows", 0x5288, 0x7FFFFFFF, 0, 0, 0x80000000, 0, N | V},
        {"ADDA.W D1,A0 negative word", 0xD0C1, 0x00001000, 0x0001FFFF, 0, 0x00000FFF, 0, -1},
        {"ADDA.W A1,A0 positive word", 0xD0C9, 0x00001000, 0xFFFF7FFF, 0, 0x00008FFF, 0, -1},
        {"SUBA.W D1,A0 negative word adds", 0x90C1, 0x00001000, 0x0000FFFF, 0, 0x00001001, 0, -1},
        {"SUBA.W D1,A0 0x8000 adds 0x8000", 0x90C1, 0x00000000, 0x00008000, Z, 0x00008000, Z, -1},
        {"ADDA.L D1,A0 overflows", 0xD1C1, 0x7FFFFFFF, 0x01, 0, 0x80000000, 0, N | V},
        {"SUBA.L D1,A0 borrows into a zero high half", 0x91C1, 0x00010000, 0x01, 0, 0x0000FFFF, 0, Z},
        {"ADDA.L A1,A0 wraps to zero", 0xD1C9, 0xFFFFFFFE, 0x02, V, 0x00000000, V, X | Z | C},
    };
    // The last argument moves the d and result columns to A0; with false they would be written to
    // D0 and the opcodes would work on the fixture's default A0.
    run_flag_cases(cases, std::size(cases), true);
}

// Immediate sources: ADDA.W #0x8000 sign-extends, SUBA.W #0xFFFF adds 1, ADD.L #imm.
TEST(ArithFlags, ImmediateSourcesTakeTheirExtensionWords)
{
    // Differs from flag_case in that the source is placed in the instruction stream, so each case
    // also states its cycles and which register is the destination: 8 for A0 or 0 for D0.
    struct imm_case {
        const char* what;
        uint16_t opcode;
        uint32_t d, imm;
        uint32_t result;
        uint16_t ccr_out;
        unsigned reg;
        int cycles;
    } const cases[] = {
        {"ADDA.W #0x8000,A0", 0xD0FC, 0x00010000, 0x8000, 0x00008000, 0, 8, 12},
        {"SUBA.W #0xFFFF,A0", 0x90FC, 0x00001000, 0xFFFF, 0x00001001, 0, 8, 12},
        {"ADDA.L #1,A0 from all ones", 0xD1FC, 0xFFFFFFFF, 0x00000001, 0, 0, 8, 16},
        {"SUBA.L #1,A0 from 0x80000000", 0x91FC, 0x80000000, 0x00000001, 0x7FFFFFFF, 0, 8, 16},
        {"ADD.B #0x80,D0", 0xD03C, 0x00000080, 0x0080, 0x00000000, X | Z | V | C, 0, 8},
        {"SUB.W #1,D0", 0x907C, 0x00000000, 0x0001, 0x0000FFFF, X | N | C, 0, 8},
        {"ADD.L #0xFFFF0000,D0", 0xD0BC, 0x00010000, 0xFFFF0000, 0x00000000, X | Z | C, 0, 16},
        {"SUB.L #0x00010001,D0", 0x90BC, 0x00010000, 0x00010001, 0xFFFFFFFF, X | N | C, 0, 16},
    };
    for (const imm_case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x4E71 is NOP, which fills the words after the immediate, so that the prefetches which
        // follow it find a valid instruction.
        fixture f = arith_fixture(c.opcode, 0x4E71);
        // Two encodings mean long. ADD and SUB have size bits 7-6 equal to 10, as in 0xD0BC. ADDA
        // and SUBA have bits 8-6 equal to 111, as in 0xD1FC, while their word form 0xD0FC has 011
        // and matches neither test.
        const bool is_long = (c.opcode & 0x01C0) == 0x01C0 || (c.opcode & 0x00C0) == 0x0080;
        // A long immediate takes two words, high word first, and a byte or word immediate takes
        // one. A byte operand is the low half of that word, so ADD.B #0x80 is stored as 0x0080.
        if (is_long)
            f.set_long(p, c.imm);
        else
            f.set_word(p, uint16_t(c.imm));
        f.regs[c.reg] = c.d;
        started s(f);
        EXPECT_EQ(s.run_once(), c.cycles);
        EXPECT_EQ(s.cpu->regs[c.reg], c.result);
        EXPECT_EQ(s.cpu->sr, uint16_t(0x2700 | c.ccr_out));
        // pc ends at the address of the last word prefetched. A word immediate takes two
        // prefetches, p + 2 and p + 4; a long one takes a third at p + 6.
        EXPECT_EQ(s.cpu->pc, p + (is_long ? 6 : 4));
    }
}

// ---- Memory operands -------------------------------------------------------------------

// SUB with a memory destination computes memory minus register, the other way round with
// a register destination; a byte at an odd address goes through the low lane.
TEST(ArithMemory, SubtractionOrderAndByteLanes)
{
    // Each case describes both sides of the operation, because the direction bit of the opcode
    // decides which operand is subtracted from which. With 0x23 in memory and 0x12 in D0, SUB.B
    // (A1)+,D0 gives 0x12 - 0x23 = 0xEF in the register, while SUB.B D0,(A1)+ writes 0x23 - 0x12 =
    // 0x11.
    struct mem_case {
        const char* what;
        uint16_t opcode;     // with D0 and (A1) / (A1)+ / -(A1)
        uint32_t a1;
        uint32_t ea;         // the operand's address
        uint16_t word;       // the memory word there before
        uint32_t d0;
        // A byte is driven on both halves of the bus and the mask tells which half counts. Writing
        // 0x8C to the odd address 0x5001 shows as data 0x8C8C with mask 0x00FF.
        uint16_t written;    // the word written and its mask (0: nothing written)
        uint16_t mask;
        uint32_t d0_after, a1_after;
        uint16_t ccr;
    } const cases[] = {
        {"SUB.B (A1)+,D0", 0x9019, 0x5000, 0x5000, 0x2399, 0x12, 0, 0, 0xEF, 0x5001, X | N | C},
        {"SUB.B D0,(A1)+", 0x9119, 0x5000, 0x5000, 0x2399, 0x12, 0x1111, 0xFF00, 0x12, 0x5001, 0},
        {"SUB.B D0,(A1) at an odd address", 0x9111, 0x5001, 0x5001, 0x99D0, 0x44, 0x8C8C, 0x00FF, 0x44, 0x5001, N},
        {"SUB.W -(A1),D0", 0x9061, 0x5002, 0x5000, 0x0001, 0x0000, 0, 0, 0xFFFF, 0x5000, X | N | C},
        {"SUB.W D0,-(A1)", 0x9161, 0x5002, 0x5000, 0x0001, 0x0000, 0x0001, 0xFFFF, 0x0000, 0x5000, 0},
        {"ADD.B D0,-(A1)", 0xD121, 0x5002, 0x5001, 0x0001, 0x7F, 0x8080, 0x00FF, 0x7F, 0x5001, N | V},
        {"ADDQ.B #1,(A1) at an odd address", 0x5211, 0x5001, 0x5001, 0x12FF, 0, 0x0000, 0x00FF, 0, 0x5001, X | Z | C},
        {"SUBQ.B #1,-(A1)", 0x5321, 0x5001, 0x5000, 0x8012, 0, 0x7F7F, 0xFF00, 0, 0x5000, V},
    };
    for (const mem_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = arith_fixture(c.opcode, 0x4E71);
        f.regs[9] = c.a1;
        f.regs[0] = c.d0;
        // Memory is set up by whole words, so the odd bit is dropped: for the operand at 0x5001
        // the word goes to 0x5000, and its low byte is the operand. In 0x99D0 that byte is 0xD0,
        // and 0xD0 - 0x44 = 0x8C.
        f.set_word(c.ea & ~1u, c.word);
        started s(f);
        s.run_once();
        // The words after the opcode are all NOP, so being in the NOP state shows that the
        // instruction ended and took its next opcode from the prefetched words.
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[0x4E71]);
        EXPECT_EQ(s.cpu->regs[0], c.d0_after);
        EXPECT_EQ(s.cpu->regs[9], c.a1_after);
        EXPECT_EQ(s.cpu->sr & 0x1F, c.ccr);
        // The modes used here have no extension words, so the operand read comes before any
        // prefetch and is the first entry in the log. A case with a displacement or an absolute
        // address would start with a program read instead.
        const bus_record& read = s.bus.log.front();
        EXPECT_EQ(read.address, c.ea & ~1u);
        const bool byte = (c.opcode & 0x00C0) == 0;
        // The 68000 puts the byte at an even address on the upper half of the data bus and the
        // byte at an odd address on the lower half.
        EXPECT_EQ(read.mem_mask, byte ? ((c.ea & 1) ? 0x00FF : 0xFF00) : 0xFFFF);
        // A byte or word result is written after the final prefetch, so it is the last access.
        // When the destination is a register the last access is that prefetch, and a mask of 0 in
        // the table stands for this.
        const bus_record& last = s.bus.log.back();
        EXPECT_EQ(last.write, c.mask != 0);
        if (last.write) {
            EXPECT_EQ(last.address, c.ea & ~1u);
            EXPECT_EQ(last.data, c.written);
            EXPECT_EQ(last.mem_mask, c.mask);
        }
    }
}

// Byte operands through A7 move it by 2, the active one only; -(A7),-(A7) reads the source
// above the destination.
TEST(ArithMemory, ByteStackOperandsMoveA7ByTwo)
{
    // Both operands use the same register, so it moves twice: the source is read at 0x8000 - 2 =
    // 0x7FFE and the destination at 0x7FFC. A step of 1 would leave the stack pointer odd, and a
    // later word push or pop would fault.
    fixture f = arith_fixture(0xDF0F, 0x4E71);   // ADDX.B -(A7),-(A7)
    f.sr = 0x2710;                               // supervisor, X set
    f.set_word(0x7FFE, 0x0500);
    f.set_word(0x7FFC, 0x0300);
    started s(f);
    EXPECT_EQ(s.run_once(), 18);
    EXPECT_EQ(s.cpu->regs[16], 0x7FFCu);
    EXPECT_EQ(s.cpu->regs[15], 0x7000u);
    ASSERT_EQ(s.bus.log.size(), 4u);
    EXPECT_EQ(s.bus.log[0].address, 0x7FFEu);
    // Since A7 stays even, a byte on the stack sits in the upper half of its word. That is why 5
    // and 3 are stored as 0x0500 and 0x0300.
    EXPECT_EQ(s.bus.log[0].mem_mask, 0xFF00);
    EXPECT_EQ(s.bus.log[1].address, 0x7FFCu);
    EXPECT_TRUE(s.bus.log[3].write);
    EXPECT_EQ(s.bus.log[3].address, 0x7FFCu);
    EXPECT_EQ(s.bus.log[3].data, 0x0909);   // 3 + 5 + X

    // The same rule with the other stack pointer and a postincrement. With the supervisor bit
    // clear, A7 means regs[15], which goes from 0x7000 to 0x7002, and regs[16] must stay as it
    // was. Only the pointers are checked, so the byte in memory needs no set-up.
    fixture u = arith_fixture(0x5F1F, 0x4E71);   // SUBQ.B #7,(A7)+ in user mode
    u.sr = 0x0000;
    started t(u);
    t.run_once();
    EXPECT_EQ(t.cpu->regs[15], 0x7002u);
    EXPECT_EQ(t.cpu->regs[16], 0x8000u);
}

// The long read-modify-write reads high then low, prefetches, writes low then high; the
// long ADDX reads both operands low word first.
TEST(ArithMemory, LongOperandsGoWhereAndInTheOrderTheModesSay)
{
    // The expected list is the full bus log in order, with no gaps allowed. The order is visible
    // to hardware on the bus, and it decides which half is already stored if the instruction is
    // stopped midway. For ADDX.L the prefetch falls between the two writes, unlike the other long
    // forms, where both writes follow it.
    struct order_case {
        const char* what;
        uint16_t opcode;
        uint32_t a0, a1;
        std::vector<std::pair<char, uint32_t>> accesses;   // r, w or P (program) and address
        uint32_t a0_after, a1_after;
    } const cases[] = {
        {"ADD.L D0,(A1)", 0xD191, 0x6000, 0x5000,
         {{'r', 0x5000}, {'r', 0x5002}, {'P', p + 2}, {'w', 0x5002}, {'w', 0x5000}}, 0x6000, 0x5000},
        {"SUB.L D0,(A1)+", 0x9199, 0x6000, 0x5000,
         {{'r', 0x5000}, {'r', 0x5002}, {'P', p + 2}, {'w', 0x5002}, {'w', 0x5000}}, 0x6000, 0x5004},
        {"ADDQ.L #1,-(A1)", 0x52A1, 0x6000, 0x5004,
         {{'r', 0x5000}, {'r', 0x5002}, {'P', p + 2}, {'w', 0x5002}, {'w', 0x5000}}, 0x6000, 0x5000},
        {"ADDX.L -(A1),-(A0)", 0xD189, 0x6008, 0x5008,
         {{'r', 0x5006}, {'r', 0x5004}, {'r', 0x6006}, {'r', 0x6004}, {'w', 0x6006}, {'P', p + 2}, {'w', 0x6004}},
         0x6004, 0x5004},
        {"ADDX.L -(A0),-(A0)", 0xD188, 0x1008, 0x5000,
         {{'r', 0x1006}, {'r', 0x1004}, {'r', 0x1002}, {'r', 0x1000}, {'w', 0x1002}, {'P', p + 2}, {'w', 0x1000}},
         0x1000, 0x5000},
        {"ADD.L D0,(0xFFFE).W wraps to 0", 0xD1B8, 0x6000, 0x5000,
         {{'P', p + 2}, {'r', 0xFFFFFE}, {'r', 0x000000}, {'P', p + 4}, {'w', 0x000000}, {'w', 0xFFFFFE}}, 0x6000, 0x5000},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the (xxx).W case 0xFFFE is the address itself. It sign-extends to 0xFFFFFFFE, which
        // is 0xFFFFFE on the 24-bit bus, and the second half of the operand wraps round to 0. In
        // the other cases it is just a word that gets prefetched.
        fixture f = arith_fixture(c.opcode, 0xFFFE);
        f.regs[8] = c.a0;
        f.regs[9] = c.a1;
        started s(f);
        s.run_once();
        // The lengths must match before the loop, because it indexes the log with positions taken
        // from the expected list.
        ASSERT_EQ(s.bus.log.size(), c.accesses.size());
        for (size_t i = 0; i < c.accesses.size(); ++i) {
            const bus_record& r = s.bus.log[i];
            EXPECT_EQ(r.address, c.accesses[i].second) << i;
            // The three kinds are checked through two properties: w is a write, P is a program
            // read, and r is what remains, a read in data space.
            EXPECT_EQ(r.write, c.accesses[i].first == 'w') << i;
            EXPECT_EQ(r.view == view_kind::program, c.accesses[i].first == 'P') << i;
        }
        EXPECT_EQ(s.cpu->regs[8], c.a0_after);
        EXPECT_EQ(s.cpu->regs[9], c.a1_after);
    }
}

// A long operation stopped between its halves: after the final prefetch a register
// destination has its new low word and old high word with SR final; a memory destination
// has SR holding the low half's flags only. The resumed state ends as an uncut run.
TEST(ArithMemory, LongOperandStoppedBetweenItsHalves)
{
    // Describes the state seen from outside when a time slice ends right after the final prefetch,
    // and the cycles still owed. With D0 and A0 at 0x0000FFFF and a source of 1, the low half
    // becomes 0 with a carry and the high half goes from 0 to 1, so the two halves cannot be
    // confused.
    struct split_case {
        const char* what;
        uint16_t opcode;
        size_t stop_after;           // the final prefetch's number
        uint32_t reg_between;        // D0 (or A0) while stopped
        // The codes depend on how far the form has got. ADD.L D1,D0 and ADDQ.L #1,D0 still show
        // the low half's X, Z and C with 4 cycles left, while ADD.L (A1),D0 already has the codes
        // of the whole result with 2 left. The ADDA forms show 0 because they do not touch SR.
        uint16_t ccr_between;
        int32_t resume_cycles;
    } const cases[] = {
        {"ADD.L D0,(A1)", 0xD191, 3, 0x0000FFFF, X | Z | C, 8},
        {"ADD.L (A1),D0", 0xD091, 3, 0x00000000, 0, 2},
        {"ADD.L D1,D0", 0xD081, 1, 0x00000000, X | Z | C, 4},
        {"ADDQ.L #1,D0", 0x5280, 1, 0x00000000, X | Z | C, 4},
        {"ADDA.L D1,A0", 0xD1C1, 1, 0x00000000, 0, 4},
        {"ADDA.W D1,A0", 0xD0C1, 1, 0x00000000, 0, 4},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = arith_fixture(c.opcode, 0x4E71);
        // Bit 8 is left out of the mask, so this matches ADDA.W (0xD0C1) as well as ADDA.L
        // (0xD1C1). These cases have A0 as destination, the others D0 or memory.
        const bool address = (c.opcode & 0xF0C0) == 0xD0C0;
        f.regs[0] = 0x0000FFFF;
        f.regs[8] = 0x0000FFFF;
        f.regs[1] = 1;
        f.regs[9] = 0x5000;
        f.set_long(0x5000, 1);
        // The uncut run serves two purposes: its log tells when the final prefetch begins, and its
        // end state is what the interrupted run has to reach.
        started whole(f);
        whole.run_once();

        started s(f);
        // A bus access takes 4 cycles, so the slice ends exactly when the final prefetch
        // completes. The access number counts from 1 and the log from 0, hence the - 1. For ADD.L
        // D1,D0 this stops the run after 4 of its 8 cycles, which leaves the 4 in the table.
        run_slice(*s.cpu, s.bus, int32_t(whole.bus.log.at(c.stop_after - 1).stamp + 4));
        // Confirms that the stop is just behind the intended access, at two sub-states per access:
        // 6 for the third one. Without this the values checked below could belong to another point
        // of the instruction.
        ASSERT_EQ(s.cpu->sub_state, 2 * c.stop_after);
        // Bit 8 set with size bits 10 is ADD.L from a data register to memory, here 0xD191. D0 is
        // only the source then, so its value in between tells nothing about the result and is not
        // checked.
        const bool memory = (c.opcode & 0xF1C0) == 0xD180;
        const unsigned reg = address ? 8 : 0;
        if (!memory) {
            EXPECT_EQ(s.cpu->regs[reg], c.reg_between);
        }
        EXPECT_EQ(s.cpu->sr & 0x1F, c.ccr_between);
        EXPECT_EQ(s.resume(), c.resume_cycles);
        // Comparing with the uncut run shows that stopping changed nothing, but both could be
        // wrong in the same way. The fixed values below, 0x0000FFFF + 1 = 0x00010000, rule that
        // out.
        EXPECT_EQ(s.cpu->regs[reg], whole.cpu->regs[reg]);
        EXPECT_EQ(s.cpu->sr, whole.cpu->sr);
        EXPECT_EQ(s.bus.words, whole.bus.words);
        if (memory) {
            EXPECT_EQ(s.bus.peek(0x5000), 0x0001);
            EXPECT_EQ(s.bus.peek(0x5002), 0x0000);
        } else {
            EXPECT_EQ(s.cpu->regs[reg], 0x00010000u);
        }
    }
}

// ---- Address errors --------------------------------------------------------------------

TEST(ArithAddressError, OddOperandsFaultWithTheFieldsAsTheyStand)
{
    // Each case states what an address error leaves for the exception to save: pc, the faulting
    // address, the cycle type, and how far the address registers had moved. These differ by form.
    // A word (A1)+ has already stepped from 0x5001 to 0x5003 when the read faults, while a long
    // (A1)+ still holds 0x5001.
    struct fault_case {
        const char* what;
        uint16_t opcode;
        uint32_t a0, a1;     // A0 and A1 before
        uint16_t ext;
        // The time up to the fault follows the addressing steps before it. (A1) takes 8;
        // predecrement adds 2 for 10, a displacement adds one 4-cycle prefetch for 12, and an
        // index adds 6 for 14. ADDX with an odd destination has also read its source, which makes
        // 14 for a word and 18 for a long.
        int32_t cycles;
        uint32_t pc_offset;  // pc - (opcode address + 2)
        // The address is that of the first half actually read. Long ADDX starts with the low word,
        // so A1 = 0x5005 faults at 0x5003, while ADDA.L -(A1) starts with the high word and faults
        // at 0x5001. For d8(A1,D3.W) it is 0x5000 + 0x20 + 0x11 = 0x5031.
        uint32_t fault;
        uint16_t type;
        uint32_t a0_after, a1_after;
    } const cases[] = {
        {"ADD.W (A1),D0", 0xD051, 0x6000, 0x5001, 0, 8, 0, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"ADD.W (A1)+,D0 moves A1 first", 0xD059, 0x6000, 0x5001, 0, 8, 0, 0x5001, bc_data_read, 0x6000, 0x5003},
        {"ADD.L (A1)+,D0 leaves A1", 0xD099, 0x6000, 0x5001, 0, 8, 0, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"SUB.W -(A1),D0 after pc moved", 0x9061, 0x6000, 0x5003, 0, 10, 2, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"SUB.L D0,-(A1) keeps pc", 0x91A1, 0x6000, 0x5005, 0, 10, 0, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"ADD.W d16(A1),D0", 0xD069, 0x6000, 0x5000, 0x0011, 12, 0, 0x5011, bc_data_read, 0x6000, 0x5000},
        {"ADD.L d8(A1,D3.W),D0", 0xD0B1, 0x6000, 0x5000, 0x3011, 14, 0, 0x5031, bc_data_read, 0x6000, 0x5000},
        {"ADD.W (xxx).W,D0", 0xD078, 0x6000, 0x5000, 0x5011, 12, 2, 0x5011, bc_data_read, 0x6000, 0x5000},
        {"ADD.W d16(PC),D0", 0xD07A, 0x6000, 0x5000, 0x0011, 12, 0, p + 0x11, bc_program_read, 0x6000, 0x5000},
        {"ADDA.L -(A1),A0", 0xD1E1, 0x6000, 0x5005, 0, 10, 0, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"ADDA.W (A1)+,A0", 0xD0D9, 0x6000, 0x5001, 0, 8, 0, 0x5001, bc_data_read, 0x6000, 0x5003},
        {"ADDQ.W #1,-(A1)", 0x5261, 0x6000, 0x5003, 0, 10, 2, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"ADDQ.L #1,(A1)+", 0x5299, 0x6000, 0x5001, 0, 8, 0, 0x5001, bc_data_read, 0x6000, 0x5001},
        {"ADDX.W -(A1),-(A0) odd destination", 0xD149, 0x6003, 0x5002, 0, 14, 2, 0x6001, bc_data_read, 0x6001, 0x5000},
        {"ADDX.L -(A1),-(A0) odd source", 0xD189, 0x6004, 0x5005, 0, 10, 2, 0x5003, bc_data_read, 0x6004, 0x5005},
        {"ADDX.L -(A1),-(A0) odd destination", 0xD189, 0x6005, 0x5004, 0, 18, 2, 0x6003, bc_data_read, 0x6005, 0x5000},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = arith_fixture(c.opcode, c.ext);
        f.regs[8] = c.a0;
        f.regs[9] = c.a1;
        started s(f);
        EXPECT_EQ(s.run_once(), c.cycles);
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(s.cpu->pc, p + c.pc_offset);
        EXPECT_EQ(s.cpu->bus_addr, c.fault);
        EXPECT_EQ(s.cpu->cycle_type, c.type);
        EXPECT_EQ(s.cpu->regs[8], c.a0_after);
        EXPECT_EQ(s.cpu->regs[9], c.a1_after);
        // The operation itself must not have happened: D0 and SR are as the fixture set them,
        // although the address registers may have moved.
        EXPECT_EQ(s.cpu->regs[0], f.regs[0]);
        EXPECT_EQ(s.cpu->sr, f.sr);
        // The register still holds the opcode of the faulting instruction, not the next one.
        EXPECT_EQ(s.cpu->ird, c.opcode);
        for (const bus_record& r : s.bus.log)
            EXPECT_FALSE(r.write);
        // Puts the same fixture through the cut and resume check as well, so the path into the
        // fault is also tested when the run is interrupted along the way.
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// ---- Cut and resume over fixtures that take each branch --------------------------------

constexpr uint32_t cut_request = 0x03000004;

// One set of conditions that is applied to many opcodes. A value matters only to the states that
// use it: ext is an index word for one state, a displacement, an address or an immediate for
// another, and just a following opcode for the rest.
struct cut_variant {
    const char* what;
    uint16_t ext;
    unsigned src, dst;       // register fields 0-2 and 9-11
    uint16_t sr;
    uint32_t a_src, a_dst;   // the two address registers' values
    uint32_t next_state, int_request;
    // The default lets the other rows leave this out; only the odd program counter row sets it.
    uint32_t opcode_address = opcode_at;
};

// In the extension word bit 15 picks an address register, bits 14-12 its number, and bit 11 a long
// index. 0xB810 is A3.L and 0xF010 is A7.W, both with displacement 0x10. A word index is
// sign-extended, so A7.W = 0x8000 counts as -0x8000. SR 0xA300 has trace on, and the two request
// rows lower the interrupt mask from 7 to 3.
const cut_variant cut_variants[] = {
    {"word index", 0x3010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"long index, X set", 0xB810, 1, 2, 0x2711, 0x5000, 0x6000, 0, 0},
    {"A7 index and both fields, supervisor", 0xF010, 7, 7, 0x2704, 0x8000, 0x8000, 0, 0},
    {"A7 long index and both fields, user", 0xF810, 7, 7, 0x0014, 0x7000, 0x7000, 0, 0},
    {"odd source register and displacement", 0x3011, 1, 2, 0x2700, 0x5001, 0x6000, 0, 0},
    {"odd destination register", 0x0010, 1, 2, 0x2700, 0x5000, 0x6001, 0, 0},
    {"trace and a request", 0x3810, 1, 2, 0xA300, 0x5000, 0x6000, 0, cut_request},
    {"pending trace and a request", 0x0010, 1, 2, 0x2300, 0x5000, 0x6000, st_trace, cut_request},
    {"odd program counter", 0x3010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, opcode_at + 1},
};

// Builds the fixture for one pair of table row and variant, for the sharded test below to cut and
// resume. It returns a fixture for each pair, as no combination is left out.
std::optional<fixture> cut_fixture(const pattern_row& t, const cut_variant& v)
{
    // Here the register fields come from the variant. row_opcode takes the field for bits 9-11
    // first, so dst goes before src.
    fixture f = arith_fixture(row_opcode(m68k_state_rows[t.state], v.dst, v.src), v.ext);
    f.opcode_address = v.opcode_address;
    f.sr = v.sr;
    f.next_state = v.next_state;
    f.int_request = v.int_request;
    // The supervisor bit of the variant's SR decides which array entry A7 refers to while the
    // instruction runs.
    const unsigned a7 = (v.sr & 0x2000) ? 16 : 15;
    f.regs[v.src == 7 ? a7 : 8 + v.src] = v.a_src;
    // With equal fields there is just one register, and a_src has already set it. Note that dst is
    // added to 8 directly, so a dst of 7 with another src would set the user stack pointer
    // whatever the mode; the variants use 7 for both fields or for neither.
    if (v.dst != v.src)
        f.regs[8 + v.dst] = v.a_dst;
    // Operands that carry out of the low half and come to zero.
    f.set_long(v.a_src & ~1u, 0x0001FFFF);
    // 0xFFFF + 0x0001 gives a zero low half with a carry, then 0x0001 + 0xFFFE + 1 gives a zero
    // high half, so carry and zero both depend on the two halves together. Where both addresses
    // are the same, as in the A7 variants, this second value replaces the first.
    f.set_long(v.a_dst & ~1u, 0xFFFE0001);
    // This variant has even operand addresses, so a fault can come from an instruction fetch
    // alone. The extra run makes sure of that; otherwise the variant could pass while testing an
    // ordinary instruction.
    if (v.opcode_address & 1) {
        // Every program read is at an odd address then: the state faults at the first one.
        started s(f);
        s.run_once();
        EXPECT_EQ(s.cpu->state, st_address_error) << t.name;
        EXPECT_EQ(s.bus.log.back().view, view_kind::program) << t.name;
    }
    // The check above ran on its own started object, and the fixture is handed back for the cut
    // and resume runs.
    return f;
}

// 224 rows and 9 variants make up to 2016 fixtures, and each may be run many times with cuts in
// different places, so the work is divided over 8 shards. GetParam() tells which share this
// instance takes.
M68K_SHARDED_TEST(ArithCutResume, EveryStateWithIndexSizesStackPointersAndOddAddresses, 8)
{
    cut_resume_variants(table_rows, cut_variants, GetParam(), shards, sample_by::shard_position, cut_fixture);
}

}  // namespace
