// MOVE.L in every addressing-mode combination, MOVEA.L and MOVEQ: the state rows and their
// bus sequences, the long-move flags at every access, the split end of instruction, the
// pre-decrement write order, index-word numbering, address errors, registers in several
// roles, and cut-and-resume over fixtures that take each branch.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// ---- Opcodes and fixtures ------------------------------------------------------------

using namespace m68k_test::ea;

// Size code 2 is the long form in the size field of a MOVE opcode. The source mode and register
// come first and the destination's follow, as in the assembler text, although the opcode holds the
// destination in the higher bits. A destination mode of an gives MOVEA.L, which is how the rows
// ending in A2 below are built.
uint16_t move_l(mode src, unsigned sreg, mode dst, unsigned dreg) { return move_opcode(2, src, sreg, dst, dreg); }

constexpr uint32_t opcode_at = 0x1000;
// The word at p has already been prefetched when a state starts, so the first program read of a
// sequence is at p+2. D1,-(A0), for example, has its final prefetch at 0x1004 while the next
// opcode sits at 0x1002.
constexpr uint32_t p = opcode_at + 2;   // the word after the opcode

// Registers at even addresses, A1 the source base, A2 the destination base, D3 an index;
// every extension word after the opcode is `ext` unless `words` says otherwise.
fixture move_fixture(uint16_t opcode, uint16_t ext = 0x0010) { return boundary_fixture(opcode, ext); }

// ---- The state rows --------------------------------------------------------------------

// The accesses as the tables give them, internal cycles included.
const counted_row table_rows[] = {
    {m68k_state::op_move_l_dn_dn, "op_move_l_dn_dn", 64, "rP", 4},
    {m68k_state::op_move_l_an_dn, "op_move_l_an_dn", 64, "rP", 4},
    {m68k_state::op_move_l_ai_dn, "op_move_l_ai_dn", 64, "rD rD rP", 12},
    {m68k_state::op_move_l_pi_dn, "op_move_l_pi_dn", 64, "rD rD rP", 12},
    {m68k_state::op_move_l_pd_dn, "op_move_l_pd_dn", 64, "i2 rD rD rP", 14},
    {m68k_state::op_move_l_di_dn, "op_move_l_di_dn", 64, "rP rD rD rP", 16},
    {m68k_state::op_move_l_ix_dn, "op_move_l_ix_dn", 64, "i2 rP rD rD rP", 18},
    {m68k_state::op_move_l_aw_dn, "op_move_l_aw_dn", 8, "rP rD rD rP", 16},
    {m68k_state::op_move_l_al_dn, "op_move_l_al_dn", 8, "rP rP rD rD rP", 20},
    {m68k_state::op_move_l_pcd_dn, "op_move_l_pcd_dn", 8, "rP rP rP rP", 16},
    {m68k_state::op_move_l_pcx_dn, "op_move_l_pcx_dn", 8, "i2 rP rP rP rP", 18},
    {m68k_state::op_move_l_im_dn, "op_move_l_im_dn", 8, "rP rP rP", 12},
    {m68k_state::op_movea_l_dn_an, "op_movea_l_dn_an", 64, "rP", 4},
    {m68k_state::op_movea_l_an_an, "op_movea_l_an_an", 64, "rP", 4},
    {m68k_state::op_movea_l_ai_an, "op_movea_l_ai_an", 64, "rD EA, rD EA+2, rP p+2", 12},
    {m68k_state::op_movea_l_pi_an, "op_movea_l_pi_an", 64, "rD EA, rD EA+2, rP p+2", 12},
    {m68k_state::op_movea_l_pd_an, "op_movea_l_pd_an", 64, "i2, rD EA, rD EA+2, rP p+2", 14},
    {m68k_state::op_movea_l_di_an, "op_movea_l_di_an", 64, "rP p+2, rD EA, rD EA+2, rP p+4", 16},
    {m68k_state::op_movea_l_ix_an, "op_movea_l_ix_an", 64, "i2, rP p+2, rD EA, rD EA+2, rP p+4", 18},
    {m68k_state::op_movea_l_aw_an, "op_movea_l_aw_an", 8, "rP p+2, rD EA, rD EA+2, rP p+4", 16},
    {m68k_state::op_movea_l_al_an, "op_movea_l_al_an", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6", 20},
    {m68k_state::op_movea_l_pcd_an, "op_movea_l_pcd_an", 8, "rP p+2, rP EA, rP EA+2, rP p+4", 16},
    {m68k_state::op_movea_l_pcx_an, "op_movea_l_pcx_an", 8, "i2, rP p+2, rP EA, rP EA+2, rP p+4", 18},
    {m68k_state::op_movea_l_im_an, "op_movea_l_im_an", 8, "rP p+2, rP p+4, rP p+6", 12},
    {m68k_state::op_move_l_dn_ai, "op_move_l_dn_ai", 64, "wD A, wD A+2, rP p+2", 12},
    {m68k_state::op_move_l_an_ai, "op_move_l_an_ai", 64, "wD A, wD A+2, rP p+2", 12},
    {m68k_state::op_move_l_ai_ai, "op_move_l_ai_ai", 64, "rD EA, rD EA+2, wD A, wD A+2, rP p+2", 20},
    {m68k_state::op_move_l_pi_ai, "op_move_l_pi_ai", 64, "rD EA, rD EA+2, wD A, wD A+2, rP p+2", 20},
    {m68k_state::op_move_l_pd_ai, "op_move_l_pd_ai", 64, "i2, rD EA, rD EA+2, wD A, wD A+2, rP p+2", 22},
    {m68k_state::op_move_l_di_ai, "op_move_l_di_ai", 64, "rP p+2, rD EA, rD EA+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_ix_ai, "op_move_l_ix_ai", 64, "i2, rP p+2, rD EA, rD EA+2, wD A, wD A+2, rP p+4", 26},
    {m68k_state::op_move_l_aw_ai, "op_move_l_aw_ai", 8, "rP p+2, rD EA, rD EA+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_al_ai, "op_move_l_al_ai", 8, "rP p+2, rP p+4, rD EA, rD EA+2, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_pcd_ai, "op_move_l_pcd_ai", 8, "rP p+2, rP EA, rP EA+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_pcx_ai, "op_move_l_pcx_ai", 8, "i2, rP p+2, rP EA, rP EA+2, wD A, wD A+2, rP p+4", 26},
    {m68k_state::op_move_l_im_ai, "op_move_l_im_ai", 8, "rP p+2, rP p+4, wD A, wD A+2, rP p+6", 20},
    {m68k_state::op_move_l_dn_pi, "op_move_l_dn_pi", 64, "wD An, wD An+2, rP p+2", 12},
    {m68k_state::op_move_l_an_pi, "op_move_l_an_pi", 64, "wD An, wD An+2, rP p+2", 12},
    {m68k_state::op_move_l_ai_pi, "op_move_l_ai_pi", 64, "rD EA, rD EA+2, wD An, wD An+2, rP p+2", 20},
    {m68k_state::op_move_l_pi_pi, "op_move_l_pi_pi", 64, "rD EA, rD EA+2, wD An, wD An+2, rP p+2", 20},
    {m68k_state::op_move_l_pd_pi, "op_move_l_pd_pi", 64, "i2, rD EA, rD EA+2, wD An, wD An+2, rP p+2", 22},
    {m68k_state::op_move_l_di_pi, "op_move_l_di_pi", 64, "rP p+2, rD EA, rD EA+2, wD An, wD An+2, rP p+4", 24},
    {m68k_state::op_move_l_ix_pi, "op_move_l_ix_pi", 64, "i2, rP p+2, rD EA, rD EA+2, wD An, wD An+2, rP p+4", 26},
    {m68k_state::op_move_l_aw_pi, "op_move_l_aw_pi", 8, "rP p+2, rD EA, rD EA+2, wD An, wD An+2, rP p+4", 24},
    {m68k_state::op_move_l_al_pi, "op_move_l_al_pi", 8, "rP p+2, rP p+4, rD EA, rD EA+2, wD An, wD An+2, rP p+6", 28},
    {m68k_state::op_move_l_pcd_pi, "op_move_l_pcd_pi", 8, "rP p+2, rP EA, rP EA+2, wD An, wD An+2, rP p+4", 24},
    {m68k_state::op_move_l_pcx_pi, "op_move_l_pcx_pi", 8, "i2, rP p+2, rP EA, rP EA+2, wD An, wD An+2, rP p+4", 26},
    {m68k_state::op_move_l_im_pi, "op_move_l_im_pi", 8, "rP p+2, rP p+4, wD An, wD An+2, rP p+6", 20},
    {m68k_state::op_move_l_dn_pd, "op_move_l_dn_pd", 64, "rP p+2, wD A-2, wD A-4", 12},
    {m68k_state::op_move_l_an_pd, "op_move_l_an_pd", 64, "rP p+2, wD A-2, wD A-4", 12},
    {m68k_state::op_move_l_ai_pd, "op_move_l_ai_pd", 64, "rD EA, rD EA+2, rP p+2, wD A-2, wD A-4", 20},
    {m68k_state::op_move_l_pi_pd, "op_move_l_pi_pd", 64, "rD EA, rD EA+2, rP p+2, wD A-2, wD A-4", 20},
    {m68k_state::op_move_l_pd_pd, "op_move_l_pd_pd", 64, "i2, rD EA, rD EA+2, rP p+2, wD A-2, wD A-4", 22},
    {m68k_state::op_move_l_di_pd, "op_move_l_di_pd", 64, "rP p+2, rD EA, rD EA+2, rP p+4, wD A-2, wD A-4", 24},
    {m68k_state::op_move_l_ix_pd, "op_move_l_ix_pd", 64, "i2, rP p+2, rD EA, rD EA+2, rP p+4, wD A-2, wD A-4", 26},
    {m68k_state::op_move_l_aw_pd, "op_move_l_aw_pd", 8, "rP p+2, rD EA, rD EA+2, rP p+4, wD A-2, wD A-4", 24},
    {m68k_state::op_move_l_al_pd, "op_move_l_al_pd", 8, "rP p+2, rP p+4, rD EA, rD EA+2, rP p+6, wD A-2, wD A-4", 28},
    {m68k_state::op_move_l_pcd_pd, "op_move_l_pcd_pd", 8, "rP p+2, rP EA, rP EA+2, rP p+4, wD A-2, wD A-4", 24},
    {m68k_state::op_move_l_pcx_pd, "op_move_l_pcx_pd", 8, "i2, rP p+2, rP EA, rP EA+2, rP p+4, wD A-2, wD A-4", 26},
    {m68k_state::op_move_l_im_pd, "op_move_l_im_pd", 8, "rP p+2, rP p+4, rP p+6, wD A-2, wD A-4", 20},
    {m68k_state::op_move_l_dn_di, "op_move_l_dn_di", 64, "rP p+2, wD A, wD A+2, rP p+4", 16},
    {m68k_state::op_move_l_an_di, "op_move_l_an_di", 64, "rP p+2, wD A, wD A+2, rP p+4", 16},
    {m68k_state::op_move_l_ai_di, "op_move_l_ai_di", 64, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_pi_di, "op_move_l_pi_di", 64, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_pd_di, "op_move_l_pd_di", 64, "i2, rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 26},
    {m68k_state::op_move_l_di_di, "op_move_l_di_di", 64, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_ix_di, "op_move_l_ix_di", 64, "i2, rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 30},
    {m68k_state::op_move_l_aw_di, "op_move_l_aw_di", 8, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_al_di, "op_move_l_al_di", 8, "rP p+2, rP p+4, rD S, rD S+2, rP p+6, wD A, wD A+2, rP p+8", 32},
    {m68k_state::op_move_l_pcd_di, "op_move_l_pcd_di", 8, "rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_pcx_di, "op_move_l_pcx_di", 8, "i2, rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6", 30},
    {m68k_state::op_move_l_im_di, "op_move_l_im_di", 8, "rP p+2, rP p+4, rP p+6, wD A, wD A+2, rP p+8", 24},
    {m68k_state::op_move_l_dn_ix, "op_move_l_dn_ix", 64, "i2, rP p+2, wD EA, wD EA+2, rP p+4", 18},
    {m68k_state::op_move_l_an_ix, "op_move_l_an_ix", 64, "i2, rP p+2, wD EA, wD EA+2, rP p+4", 18},
    {m68k_state::op_move_l_ai_ix, "op_move_l_ai_ix", 64, "rD S, rD S+2, i2, rP p+2, wD EA, wD EA+2, rP p+4", 26},
    {m68k_state::op_move_l_pi_ix, "op_move_l_pi_ix", 64, "rD S, rD S+2, i2, rP p+2, wD EA, wD EA+2, rP p+4", 26},
    {m68k_state::op_move_l_pd_ix, "op_move_l_pd_ix", 64, "i2, rD S, rD S+2, i2, rP p+2, wD EA, wD EA+2, rP p+4", 28},
    {m68k_state::op_move_l_di_ix, "op_move_l_di_ix", 64, "rP p+2, rD S, rD S+2, i2, rP p+4, wD EA, wD EA+2, rP p+6", 30},
    {m68k_state::op_move_l_ix_ix, "op_move_l_ix_ix", 64, "i2, rP p+2, rD S, rD S+2, i2, rP p+4, wD EA, wD EA+2, rP p+6", 32},
    {m68k_state::op_move_l_aw_ix, "op_move_l_aw_ix", 8, "rP p+2, rD S, rD S+2, i2, rP p+4, wD EA, wD EA+2, rP p+6", 30},
    {m68k_state::op_move_l_al_ix, "op_move_l_al_ix", 8, "rP p+2, rP p+4, rD S, rD S+2, i2, rP p+6, wD EA, wD EA+2, rP p+8", 34},
    {m68k_state::op_move_l_pcd_ix, "op_move_l_pcd_ix", 8, "rP p+2, rP S, rP S+2, i2, rP p+4, wD EA, wD EA+2, rP p+6", 30},
    {m68k_state::op_move_l_pcx_ix, "op_move_l_pcx_ix", 8, "i2, rP p+2, rP S, rP S+2, i2, rP p+4, wD EA, wD EA+2, rP p+6", 32},
    {m68k_state::op_move_l_im_ix, "op_move_l_im_ix", 8, "rP p+2, rP p+4, i2, rP p+6, wD EA, wD EA+2, rP p+8", 26},
    {m68k_state::op_move_l_dn_aw, "op_move_l_dn_aw", 8, "rP p+2, wD A, wD A+2, rP p+4", 16},
    {m68k_state::op_move_l_an_aw, "op_move_l_an_aw", 8, "rP p+2, wD A, wD A+2, rP p+4", 16},
    {m68k_state::op_move_l_ai_aw, "op_move_l_ai_aw", 8, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_pi_aw, "op_move_l_pi_aw", 8, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 24},
    {m68k_state::op_move_l_pd_aw, "op_move_l_pd_aw", 8, "i2, rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4", 26},
    {m68k_state::op_move_l_di_aw, "op_move_l_di_aw", 8, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_ix_aw, "op_move_l_ix_aw", 8, "i2, rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 30},
    {m68k_state::op_move_l_aw_aw, "op_move_l_aw_aw", 1, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_al_aw, "op_move_l_al_aw", 1, "rP p+2, rP p+4, rD S, rD S+2, rP p+6, wD A, wD A+2, rP p+8", 32},
    {m68k_state::op_move_l_pcd_aw, "op_move_l_pcd_aw", 1, "rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6", 28},
    {m68k_state::op_move_l_pcx_aw, "op_move_l_pcx_aw", 1, "i2, rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6", 30},
    {m68k_state::op_move_l_im_aw, "op_move_l_im_aw", 1, "rP p+2, rP p+4, rP p+6, wD A, wD A+2, rP p+8", 24},
    {m68k_state::op_move_l_dn_al, "op_move_l_dn_al", 8, "rP p+2, rP p+4, wD A, wD A+2, rP p+6", 20},
    {m68k_state::op_move_l_an_al, "op_move_l_an_al", 8, "rP p+2, rP p+4, wD A, wD A+2, rP p+6", 20},
    {m68k_state::op_move_l_ai_al, "op_move_l_ai_al", 8, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4, rP p+6", 28},
    {m68k_state::op_move_l_pi_al, "op_move_l_pi_al", 8, "rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4, rP p+6", 28},
    {m68k_state::op_move_l_pd_al, "op_move_l_pd_al", 8, "i2, rD S, rD S+2, rP p+2, wD A, wD A+2, rP p+4, rP p+6", 30},
    {m68k_state::op_move_l_di_al, "op_move_l_di_al", 8, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6, rP p+8", 32},
    {m68k_state::op_move_l_ix_al, "op_move_l_ix_al", 8, "i2, rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6, rP p+8", 34},
    {m68k_state::op_move_l_aw_al, "op_move_l_aw_al", 1, "rP p+2, rD S, rD S+2, rP p+4, wD A, wD A+2, rP p+6, rP p+8", 32},
    {m68k_state::op_move_l_al_al, "op_move_l_al_al", 1, "rP p+2, rP p+4, rD S, rD S+2, rP p+6, wD A, wD A+2, rP p+8, rP p+10", 36},
    {m68k_state::op_move_l_pcd_al, "op_move_l_pcd_al", 1, "rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6, rP p+8", 32},
    {m68k_state::op_move_l_pcx_al, "op_move_l_pcx_al", 1, "i2, rP p+2, rP S, rP S+2, rP p+4, wD A, wD A+2, rP p+6, rP p+8", 34},
    {m68k_state::op_move_l_im_al, "op_move_l_im_al", 1, "rP p+2, rP p+4, rP p+6, rP p+8, wD A, wD A+2, rP p+10", 28},
    {m68k_state::op_moveq_im_dn, "op_moveq_im_dn", 2048, "rP", 4},
};

// The accesses of a sequence; "p+N" gives a program read's address from the word after the
// opcode.
std::vector<bus_step> parse_sequence(const std::string& text)
{
    // Turns one sequence text into steps, word by word. Only three kinds of word count: "iN" for N
    // internal cycles, the access names rP, rD and wD, and a "p" address, which belongs to the
    // access before it. Words such as EA, S+2 or A-4 match no branch and are dropped, so data
    // addresses in the tables serve the reader and aren't compared through these steps.
    std::vector<bus_step> out;
    for (const std::string& w : sequence_words(text)) {
        // The digit test keeps this branch to words such as "i2"; atoi then reads the count from
        // the second character and stops at the first character that isn't a digit.
        if (w[0] == 'i' && w.size() > 1 && isdigit(w[1])) {
            out.push_back(internal_step(std::atoi(w.c_str() + 1)));
        } else if (w == "rP" || w == "rD" || w == "wD") {
            // The step is pushed at once, without waiting for an address, because the short rows
            // such as "rD rD rP" give none. The word itself becomes the site name, and the two
            // flags tell a write from a read and program space from data space.
            bus_step st;
            st.site = w;
            st.write = w == "wD";
            st.program = w == "rP";
            out.push_back(st);
        } else if (!out.empty() && (w == "p" || w.rfind("p+", 0) == 0)) {
            // Patches the step pushed last. "rP p+4" gives a program read at 0x1002 + 4 = 0x1006,
            // and a bare "p" would give 0x1002. The check on an empty list in the condition above
            // keeps back() from being called before there is an access.
            out.back().address = p + uint32_t(w == "p" ? 0 : std::atoi(w.c_str() + 2));
        }
    }
    return out;
}

TEST(MoveLRows, RowsDecodeAndBusSequencesMatchTheTables)
{
    // The expected row count is 12 source modes times 9 destination modes, plus MOVEQ: 109. The
    // number after each name in the table is how many opcodes share the state: 64 when both
    // register fields vary, 8 when one does, 1 when neither does, and 2048 for MOVEQ with 8
    // registers and 256 data bytes. A new row needs this total changed as well.
    check_rows(table_rows, 109, [](const counted_row& t, const m68k_state_row& row) {
        // The generated row holds its cycle count as text, so the number from the table is
        // converted before the two are compared.
        EXPECT_EQ(std::string(row.cycles), std::to_string(t.cycles));
        // The sites (one more prefetch per index word), then one uncut run: kinds, views,
        // cycle types, the stamps where internal cycles fall, the program addresses, and the
        // dispatch of the next opcode.
        expect_row_run(row, t.cycles, parse_sequence(t.sequence), index_words(t.name),
                       move_fixture(row_opcode(row, 2, 1)), 0x0010);
    });
}

// ---- Long-move flags at every access ---------------------------------------------------

// What SR holds at an access: o as the instruction found it, i after the low pass,
// f the long-move flags, h after a high pass on the high word alone.
uint16_t expected_sr(char kind, uint16_t old, uint32_t v)
{
    // The long value is split because the flags are made in passes over 16 bits, and a core
    // stopped between two passes shows the result of only one of them.
    const uint16_t lo = uint16_t(v), hi = uint16_t(v >> 16);
    switch (kind) {
    case 'i':
        // The low word alone sets N and Z while V and C are cleared; X and the system byte stay.
        // With SR 0x2700 and the value 0x80000000 the low word is 0, so SR reads 0x2704 here
        // although the whole value is not zero.
        return uint16_t((old & ~0x0F) | (lo == 0 ? 4 : 0) | ((lo & 0x8000) ? 8 : 0));
    case 'f':
        // N now comes from bit 31 and Z needs all 32 bits to be zero. The value 0x80000000 that
        // gave 0x2704 after the low pass ends as 0x2708.
        return uint16_t((old & ~0x0F) | (v == 0 ? 4 : 0) | ((v & 0x80000000u) ? 8 : 0));
    case 'h':
        // Only N and Z are replaced, so V and C still hold what the instruction found. Z can
        // survive but can't be set: it stays only if it was set before and the high word is zero.
        // From 0x2707, the value 0 leaves 0x2707 and the value 0x80000000 gives 0x270B.
        return uint16_t((old & ~0x0C) | ((hi & 0x8000) ? 8 : 0) | (((old & 4) && hi == 0) ? 4 : 0));
    default:
        return old;
    }
}

// Where the moved value has to be planted before the run: in D0, in memory at the address in A1,
// or in the two extension words after the opcode.
enum source_kind { from_d0, from_a1, from_imm };

// One instruction form with the SR expected at each of its stops. The letters are the kinds that
// expected_sr takes, and the string's length is also the number of accesses the test stops at, so
// a letter too few would leave the last stop unchecked.
struct flags_case {
    const char* what;
    uint16_t opcode;
    source_kind source;
    const char* at_access;   // SR at each access in order
    char after;              // SR when the state has ended
};

// Read a string beside the bus sequence of its row. (A1),(A2) makes two reads, two writes and a
// prefetch: "ooiff" says that SR is untouched through both reads, shows the low pass at the first
// write and has its final flags from the second write on. The MOVEA.L forms are all 'o', as MOVEA
// leaves the condition codes alone.
const flags_case flags_cases[] = {
    {"D0,D2", move_l(dn, 0, dn, 2), from_d0, "f", 'f'},
    {"(A1),D2", move_l(ai, 1, dn, 2), from_a1, "oof", 'f'},
    {"#imm,D2", move_l(im, 0, dn, 2), from_imm, "oof", 'f'},
    {"D0,A2", move_l(dn, 0, an, 2), from_d0, "o", 'o'},
    {"(A1),A2", move_l(ai, 1, an, 2), from_a1, "ooo", 'o'},
    {"D0,(A2)", move_l(dn, 0, ai, 2), from_d0, "oif", 'f'},
    {"(A1),(A2)", move_l(ai, 1, ai, 2), from_a1, "ooiff", 'f'},
    {"#imm,(A2)", move_l(im, 0, ai, 2), from_imm, "oooif", 'f'},
    {"D0,(A2)+", move_l(dn, 0, pi, 2), from_d0, "oif", 'f'},
    {"(A1),(A2)+", move_l(ai, 1, pi, 2), from_a1, "ooiff", 'f'},
    {"#imm,(A2)+", move_l(im, 0, pi, 2), from_imm, "oooif", 'f'},
    {"D0,-(A2)", move_l(dn, 0, pd, 2), from_d0, "iff", 'f'},
    {"(A1),-(A2)", move_l(ai, 1, pd, 2), from_a1, "ooiff", 'f'},
    {"#imm,-(A2)", move_l(im, 0, pd, 2), from_imm, "ooiff", 'f'},
    {"D0,d16(A2)", move_l(dn, 0, di, 2), from_d0, "ohif", 'f'},
    {"(A1),d16(A2)", move_l(ai, 1, di, 2), from_a1, "ooifff", 'f'},
    {"#imm,d16(A2)", move_l(im, 0, di, 2), from_imm, "ooohif", 'f'},
    {"D0,d8(A2,D3)", move_l(dn, 0, ix, 2), from_d0, "ohif", 'f'},
    {"(A1),d8(A2,D3)", move_l(ai, 1, ix, 2), from_a1, "ooifff", 'f'},
    {"#imm,d8(A2,D3)", move_l(im, 0, ix, 2), from_imm, "ooohif", 'f'},
    {"D0,abs.W", move_l(dn, 0, aw, 0), from_d0, "ifff", 'f'},
    {"(A1),abs.W", move_l(ai, 1, aw, 0), from_a1, "ooifff", 'f'},
    {"#imm,abs.W", move_l(im, 0, aw, 0), from_imm, "ooifff", 'f'},
    {"D0,abs.L", move_l(dn, 0, al, 0), from_d0, "oifff", 'f'},
    {"(A1),abs.L", move_l(ai, 1, al, 0), from_a1, "oooifff", 'f'},
    {"#imm,abs.L", move_l(im, 0, al, 0), from_imm, "oooifff", 'f'},
};

fixture flags_fixture(const flags_case& c, uint32_t value, uint16_t sr)
{
    // Index word D3.W with displacement 0x10: also an even displacement and absolute word.
    fixture f = move_fixture(c.opcode, 0x3010);
    f.sr = sr;
    // The value goes only where this source form reads it. An immediate takes the words at p and
    // p+2, so the destination's own extension words begin at p+4 and still hold 0x3010.
    if (c.source == from_d0)
        f.regs[0] = value;
    else if (c.source == from_a1)
        f.set_long(f.regs[9], value);
    else
        f.set_long(p, value);
    return f;
}

// Each case is stopped after every access and saved and loaded: SR between the two flag
// passes is what the stopped core holds, and finishing the state gives the final flags.
TEST(MoveLFlags, SrAtEveryStopFollowsTheTwoPasses)
{
    // The values make the low pass and the full result disagree in different ways. 0x00008000
    // shows N after the low pass and no flag at the end, 0x00010000 shows Z and then nothing, and
    // 0x80000000 shows Z and then N. Only 0 gives the same flags in both, so a pass that was
    // skipped or done too early shows up with one of the others.
    const uint32_t values[] = {0x80000000u, 0x00008000u, 0x00010000u, 0, 0x0000FFFFu, 0x7FFF0000u};
    // Z, V and C set before the move; X set with the system byte clear.
    const uint16_t srs[] = {0x2700, 0x2707, 0x0010};
    for (const flags_case& c : flags_cases) {
        for (uint32_t v : values) {
            for (uint16_t sr : srs) {
                SCOPED_TRACE(std::string(c.what) + " value " + std::to_string(v) + " sr " + std::to_string(sr));
                const fixture f = flags_fixture(c, v, sr);
                // One stop for each letter, so the loop covers each access of the instruction, the
                // last one included.
                const size_t n = std::string(c.at_access).size();
                for (size_t k = 1; k <= n; ++k) {
                    // A new core is run from the start for each stop, so a stop doesn't inherit
                    // anything from the one before. Stops are counted from 1, hence the index k -
                    // 1 into the letters.
                    stopped_after stop(f, k);
                    EXPECT_EQ(stop.cpu->sr, expected_sr(c.at_access[k - 1], sr, v)) << "at access " << k;
                    stop.resume();
                    // Sub-state 0 means that the state ran to its end after the resume and isn't
                    // waiting in the middle of its accesses.
                    EXPECT_EQ(stop.cpu->sub_state, 0);
                    EXPECT_EQ(stop.cpu->sr, expected_sr(c.after, sr, v));
                    // All words after the instruction hold 0x3010, so that word becomes the next
                    // opcode, whatever the number of extension words the form has used.
                    EXPECT_EQ(stop.cpu->state, stop.cpu->decode_table[0x3010]);
                }
            }
        }
    }
}

TEST(MoveLFlags, MoveqSignExtendsTheByteAndSetsItsFlags)
{
    // The run starts from SR 0x2713, with X, V and C set. The byte 0x80 becomes 0xFFFFFF80 and SR
    // 0x2718: N is set, V and C are cleared and X is kept. 0x7F stays positive and leaves 0x2710.
    const struct { uint8_t byte; uint32_t value; uint16_t sr; } cases[] = {
        {0xFF, 0xFFFFFFFFu, 0x2718}, {0x00, 0, 0x2714}, {0x7F, 0x7F, 0x2710}, {0x80, 0xFFFFFF80u, 0x2718},
    };
    for (const auto& c : cases) {
        // 0x7400 is MOVEQ with D2 as its register, and the data byte fills the low eight bits of
        // the opcode.
        started s(move_fixture(uint16_t(0x7400 | c.byte)));
        s.cpu->sr = 0x2713;
        EXPECT_EQ(s.run_once(), 4);
        EXPECT_EQ(s.cpu->regs[2], c.value);
        EXPECT_EQ(s.cpu->sr, c.sr);
    }
}

// ---- Split end: two interrupt samples and the trace test ------------------------------

constexpr uint32_t request = 0x05000004;   // level 5, st_interrupt

// Gives the number of accesses up to and including the second write, counted from 1 as
// stopped_after expects. For (A1),d16(A2) the log is two reads, a prefetch, two writes and a
// prefetch, so the answer is 5. It returns 0 when there are fewer than two writes, which the
// caller has to test for.
size_t second_write(const std::vector<bus_record>& log)
{
    // The counter moves only on writes, because the && doesn't evaluate its right side for a read.
    size_t writes = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].write && ++writes == 2)
            return i + 1;
    return 0;
}

// States stopped after their second write, with the request changed before resuming.
TEST(MoveLSplitEnd, TheSecondInterruptSampleReplacesTheFirst)
{
    // The split column marks the forms that have already sampled the interrupt request once by the
    // time their second write is done. The other two sample only after it, so there is no earlier
    // result to look at when they are stopped there.
    const struct { const char* what; uint16_t opcode; bool split; } cases[] = {
        {"(A1),d16(A2)", move_l(ai, 1, di, 2), true},   {"(A1),d8(A2,D3)", move_l(ai, 1, ix, 2), true},
        {"D0,abs.W", move_l(dn, 0, aw, 0), true},       {"(A1),abs.W", move_l(ai, 1, aw, 0), true},
        {"D0,abs.L", move_l(dn, 0, al, 0), true},       {"D0,d16(A2)", move_l(dn, 0, di, 2), false},
        {"(A1),abs.L", move_l(ai, 1, al, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both directions are needed. A request withdrawn during the stop must leave no trace of
        // the first sample, and one raised during the stop must be taken although the first sample
        // saw none.
        for (const bool raised_while_stopped : {false, true}) {
            fixture f = move_fixture(c.opcode, 0x3010);
            // Interrupt mask 3 lets the level 5 request through; with mask 7 it would be held back
            // and both directions would end alike.
            f.sr = 0x2300;
            f.int_request = raised_while_stopped ? 0 : request;
            // An uncut run first finds which access is the second write, since that position
            // differs between the forms: 3 for D0,abs.W and 5 for (A1),abs.W.
            started probe(f);
            probe.run_once();
            const size_t w2 = second_write(probe.bus.log);
            ASSERT_NE(w2, 0u);
            stopped_after stop(f, w2);
            if (c.split) {
                // The first sample has been taken, with this instruction's opcode in ird.
                EXPECT_EQ(stop.cpu->next_state, raised_while_stopped ? 0 : request);
                EXPECT_EQ(stop.cpu->ird, c.opcode);
            }
            // The request is reversed while the core is stopped, so the outcome shows which of the
            // two samples decided.
            stop.cpu->int_request = raised_while_stopped ? request : 0;
            stop.resume();
            // Every one of these states samples again after its second write.
            EXPECT_EQ(stop.cpu->state, raised_while_stopped ? st_interrupt : stop.cpu->decode_table[0x3010]);
            // next_state must agree with the dispatch: the whole request word when the interrupt
            // is taken, and 0 when it was withdrawn, even if the first sample had stored the
            // request there.
            EXPECT_EQ(stop.cpu->next_state, raised_while_stopped ? request : 0);
        }
    }
}

// The last sample comes before the final prefetch. A request that appears only once that prefetch
// has been made is therefore too late for this instruction, and the next opcode is dispatched with
// nothing noted in next_state.
TEST(MoveLSplitEnd, RequestRaisedAtTheFinalPrefetchWaitsForTheNextInstruction)
{
    for (const uint16_t opcode : {move_l(dn, 0, ai, 2), move_l(ai, 1, di, 2), move_l(dn, 0, al, 0)}) {
        fixture f = move_fixture(opcode, 0x3010);
        f.sr = 0x2300;
        started probe(f);
        probe.run_once();
        // The size of the uncut log is the number of the last access, which is the final prefetch
        // in all three forms. A pre-decrement destination would not fit in this list, because its
        // last access is a write.
        stopped_after stop(f, probe.bus.log.size());
        stop.cpu->int_request = request;
        stop.resume();
        EXPECT_EQ(stop.cpu->state, stop.cpu->decode_table[0x3010]) << std::hex << opcode;
        EXPECT_EQ(stop.cpu->next_state, 0u);
    }
}

// With T set and no trace pending at the start, a state with the split end traces itself;
// the others leave the trace request for the instruction after them. An interrupt request
// is dispatched before a trace that the end of this instruction only asks for.
TEST(MoveLSplitEnd, TraceAfterASplitEnd)
{
    // The traced column goes with the form and not with the destination mode alone: D0,abs.L and
    // #imm,abs.L trace themselves, while (A1),abs.L, with the same destination, does not.
    const struct { const char* what; uint16_t opcode; bool traced; } cases[] = {
        {"(A1),d16(A2)", move_l(ai, 1, di, 2), true},   {"D0,d16(A2)", move_l(dn, 0, di, 2), false},
        {"(A1),d8(A2,D3)", move_l(ai, 1, ix, 2), true}, {"D0,d8(A2,D3)", move_l(dn, 0, ix, 2), false},
        {"D0,abs.W", move_l(dn, 0, aw, 0), true},       {"(A1)+,abs.W", move_l(pi, 1, aw, 0), true},
        {"#imm,abs.W", move_l(im, 0, aw, 0), true},     {"D0,abs.L", move_l(dn, 0, al, 0), true},
        {"#imm,abs.L", move_l(im, 0, al, 0), true},     {"(A1),abs.L", move_l(ai, 1, al, 0), false},
        {"D0,(A2)", move_l(dn, 0, ai, 2), false},       {"(A1),-(A2)", move_l(ai, 1, pd, 2), false},
        {"D0,D2", move_l(dn, 0, dn, 2), false},
    };
    for (const auto& c : cases) {
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pending ? " with a request" : ""));
            fixture f = move_fixture(c.opcode, 0x3010);
            // Both values have T and the supervisor bit set. The mask is 3 in the run with a
            // request, so that level 5 can be taken, and 7 in the run without one.
            f.sr = pending ? 0xA300 : 0xA700;
            f.int_request = pending ? request : 0;
            started s(f);
            s.run_once();
            // Three outcomes are possible. A split form enters the trace whether or not an
            // interrupt is requested. Any other form gives way to the request if there is one, and
            // with no request it starts the next opcode and leaves st_trace in next_state for the
            // end of that instruction.
            if (c.traced) {
                EXPECT_EQ(s.cpu->state, st_trace);
                EXPECT_EQ(s.cpu->next_state, st_trace);
            } else if (pending) {
                EXPECT_EQ(s.cpu->state, st_interrupt);
                EXPECT_EQ(s.cpu->next_state, request);
            } else {
                EXPECT_EQ(s.cpu->state, s.cpu->decode_table[0x3010]);
                EXPECT_EQ(s.cpu->next_state, st_trace);
            }
            // The next opcode has moved into ird in all three outcomes, even when a trace or an
            // interrupt is dispatched in place of it.
            EXPECT_EQ(s.cpu->ird, 0x3010);
        }
    }
}

// A pending trace stays ahead of an interrupt request in every form.
TEST(MoveLSplitEnd, PendingTraceWinsOverARequest)
{
    for (const uint16_t opcode : {move_l(dn, 0, di, 2), move_l(ai, 1, di, 2), move_l(dn, 0, pd, 2), move_l(ai, 1, al, 0)}) {
        fixture f = move_fixture(opcode, 0x3010);
        // T is clear in 0x2300, so the trace seen at the end can only come from the st_trace
        // placed in next_state before the start. Mask 3 would let the level 5 request through,
        // which makes this a real choice between the two.
        f.sr = 0x2300;
        f.next_state = st_trace;
        f.int_request = request;
        started s(f);
        s.run_once();
        EXPECT_EQ(s.cpu->state, st_trace) << std::hex << opcode;
    }
}

// ---- Writes, registers in several roles, A7 -----------------------------------------

struct write_case {
    const char* what;
    uint16_t opcode;
    // Fills the extension words. For a mode that has none it is simply the next opcode, as with
    // the zeros in the first rows of the table.
    uint16_t ext;
    std::vector<std::pair<uint32_t, uint16_t>> writes;   // in bus order
    // A0 after the whole instruction, with the steps of both operands applied. For (A0)+,-(A0) the
    // two cancel out and leave 0x3000.
    uint32_t a0_after;
};

// A0 = 0x3000; the long word 0x11112222 at 0x3000 and 0x33334444 at 0x2FFC; D1 = 0x12345678.
const write_case write_cases[] = {
    {"D1,-(A0): low word first, below", move_l(dn, 1, pd, 0), 0, {{0x2FFE, 0x5678}, {0x2FFC, 0x1234}}, 0x2FFC},
    {"A0,-(A0) stores the old value", move_l(an, 0, pd, 0), 0, {{0x2FFE, 0x3000}, {0x2FFC, 0x0000}}, 0x2FFC},
    {"(A0)+,-(A0)", move_l(pi, 0, pd, 0), 0, {{0x3002, 0x2222}, {0x3000, 0x1111}}, 0x3000},
    {"-(A0),-(A0)", move_l(pd, 0, pd, 0), 0, {{0x2FFA, 0x4444}, {0x2FF8, 0x3333}}, 0x2FF8},
    {"(A0)+,(A0)+", move_l(pi, 0, pi, 0), 0, {{0x3004, 0x1111}, {0x3006, 0x2222}}, 0x3008},
    {"-(A0),(A0)+", move_l(pd, 0, pi, 0), 0, {{0x2FFC, 0x3333}, {0x2FFE, 0x4444}}, 0x3000},
    {"A0,(A0)+ stores the old value", move_l(an, 0, pi, 0), 0, {{0x3000, 0x0000}, {0x3002, 0x3000}}, 0x3004},
    {"(A0)+,(A0)", move_l(pi, 0, ai, 0), 0, {{0x3004, 0x1111}, {0x3006, 0x2222}}, 0x3004},
    {"-(A0),(A0) in place", move_l(pd, 0, ai, 0), 0, {{0x2FFC, 0x3333}, {0x2FFE, 0x4444}}, 0x2FFC},
    {"(A0)+,2(A0)", move_l(pi, 0, di, 0), 2, {{0x3006, 0x1111}, {0x3008, 0x2222}}, 0x3004},
    {"-(A0),2(A0)", move_l(pd, 0, di, 0), 2, {{0x2FFE, 0x3333}, {0x3000, 0x4444}}, 0x2FFC},
    {"A0,-4(A0)", move_l(an, 0, di, 0), 0xFFFC, {{0x2FFC, 0x0000}, {0x2FFE, 0x3000}}, 0x3000},
    {"(A0)+,0(A0,A0.L)", move_l(pi, 0, ix, 0), 0x8800, {{0x6008, 0x1111}, {0x600A, 0x2222}}, 0x3004},
    {"-(A0),0(A0,D1.W)", move_l(pd, 0, ix, 0), 0x1000, {{0x2FFC + 0x5678, 0x3333}, {0x2FFE + 0x5678, 0x4444}}, 0x2FFC},
    {"-(A0),0(A1,A0.W)", move_l(pd, 0, ix, 1), 0x8000, {{0x3000 + 0x2FFC, 0x3333}, {0x3000 + 0x2FFE, 0x4444}}, 0x2FFC},
    {"D1,-128(A0,D1.L)", move_l(dn, 1, ix, 0), 0x1880, {{0x12345678u + 0x3000 - 128, 0x1234}, {0x12345678u + 0x3000 - 126, 0x5678}}, 0x3000},
    {"D1,$8000.W", move_l(dn, 1, aw, 0), 0x8000, {{0xFF8000, 0x1234}, {0xFF8002, 0x5678}}, 0x3000},
    {"D1,$FFFE.W wraps", move_l(dn, 1, aw, 0), 0xFFFE, {{0xFFFFFE, 0x1234}, {0x000000, 0x5678}}, 0x3000},
    {"(A0)+,abs.L", move_l(pi, 0, al, 0), 0x0040, {{0x400040, 0x1111}, {0x400042, 0x2222}}, 0x3004},
};

// The table turns on when a register changes. A source step is in force before the destination
// address is formed: -(A0),-(A0) reads 0x33334444 at 0x2FFC, then writes 0x4444 at 0x2FFA and
// 0x3333 at 0x2FF8. A destination step doesn't affect the value stored, so A0,-(A0) writes the old
// 0x3000 and not 0x2FFC.
TEST(MoveLWrites, WordsGoWhereAndInTheOrderTheModesSay)
{
    for (const write_case& c : write_cases) {
        SCOPED_TRACE(c.what);
        fixture f = move_fixture(c.opcode, c.ext);
        f.regs[8] = 0x3000;
        // A1 gets the same base as A0, for the row that indexes from A1 with the A0 that its
        // source has just decremented: 0x3000 + 0x2FFC.
        f.regs[9] = 0x3000;
        f.regs[1] = 0x12345678;
        f.set_long(0x3000, 0x11112222);
        f.set_long(0x2FFC, 0x33334444);
        started s(f);
        s.run_once();
        std::vector<std::pair<uint32_t, uint16_t>> writes;
        for (const bus_record& r : s.bus.log)
            if (r.write)
                writes.push_back({r.address, r.data});
        // A fatal check, since the loop below indexes both lists by the same i.
        ASSERT_EQ(writes.size(), c.writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            // The table gives full sums and the bus carries 24 bits, so the expectation is cut to
            // an even 24-bit address. D1,-128(A0,D1.L) adds up to 0x123485F8 and is seen on the
            // bus at 0x3485F8. The $FFFE.W row is sign-extended, and its second word wraps round
            // to address 0.
            EXPECT_EQ(writes[i].first, c.writes[i].first & 0xFFFFFE) << "write " << i;
            EXPECT_EQ(writes[i].second, c.writes[i].second) << "write " << i;
        }
        EXPECT_EQ(s.cpu->regs[8], c.a0_after);
        // At the end of a state pc addresses the word prefetched after the next opcode, so that
        // opcode is at pc - 2. Reading it from memory makes the check hold for every row, whatever
        // its number of extension words.
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[s.bus.peek(s.cpu->pc - 2)]);
    }
}

// -(An): the final prefetch is made before either write, and the register and ird change
// only between the two writes.
TEST(MoveLWrites, PreDecrementWritesFollowTheFinalPrefetch)
{
    fixture f = move_fixture(move_l(dn, 1, pd, 0), 0x3010);
    f.regs[8] = 0x3000;
    started probe(f);
    probe.run_once();
    // The three accesses are the prefetch, the low word and the high word. The loop below relies
    // on this count, with k = 3 standing for the high word.
    ASSERT_EQ(probe.bus.log.size(), 3u);
    EXPECT_EQ(probe.bus.log[0].address, p + 2);
    EXPECT_FALSE(probe.bus.log[0].write);
    for (size_t k = 1; k <= 3; ++k) {
        stopped_after stop(f, k);
        // After the prefetch and after the low word a stopped core still shows the old A0 and the
        // old opcode; after the high word it shows both new values. An address error on the first
        // write therefore finds the register unchanged.
        EXPECT_EQ(stop.cpu->regs[8], k < 3 ? 0x3000u : 0x2FFCu) << k;
        EXPECT_EQ(stop.cpu->ird, k < 3 ? f.opcode : 0x3010) << k;
        // pc is the same at all three stops because the only prefetch comes first.
        EXPECT_EQ(stop.cpu->pc, p + 2);
    }
}

TEST(MoveLWrites, A7IsTheActiveStackPointerInEveryRole)
{
    for (const uint16_t sr : {uint16_t(0x2700), uint16_t(0x0700)}) {
        // regs[16] is the supervisor stack pointer and regs[15] the user one, and bit 0x2000 of SR
        // chooses between them. Each block below looks at both where a pointer moves, so a step
        // applied to the wrong one is noticed.
        const unsigned active = sr & 0x2000 ? 16 : 15, other = sr & 0x2000 ? 15 : 16;
        SCOPED_TRACE(sr);
        {
            fixture f = move_fixture(move_l(dn, 1, pd, 7));
            f.sr = sr;
            started s(f);
            s.run_once();
            EXPECT_EQ(s.cpu->regs[active], f.regs[active] - 4);
            EXPECT_EQ(s.cpu->regs[other], f.regs[other]);
            // The last access of a pre-decrement store is the high word, which lands on the new
            // top of the stack.
            EXPECT_EQ(s.bus.log.back().address, f.regs[active] - 4);
        }
        {
            fixture f = move_fixture(move_l(pi, 7, pi, 7));
            f.sr = sr;
            started s(f);
            s.run_once();
            // Source and destination each add 4 to the same register, so the second step has to
            // start from the result of the first.
            EXPECT_EQ(s.cpu->regs[active], f.regs[active] + 8);
            EXPECT_EQ(s.cpu->regs[other], f.regs[other]);
        }
        {
            fixture f = move_fixture(move_l(an, 7, dn, 0));
            f.sr = sr;
            started s(f);
            s.run_once();
            EXPECT_EQ(s.cpu->regs[0], f.regs[active]);
        }
        {
            // MOVEA.L (A7)+,A7 loads the active stack pointer from the long word it points at.
            fixture f = move_fixture(uint16_t(0x2E5F));
            f.sr = sr;
            // The value is planted where the active pointer points before the move. It is odd,
            // which does no harm here because nothing is accessed through the new pointer.
            f.set_long(f.regs[active], 0x00ABCDEF);
            started s(f);
            s.run_once();
            // The loaded value replaces the incremented pointer, so the result is 0x00ABCDEF with
            // no 4 added to it.
            EXPECT_EQ(s.cpu->regs[active], 0x00ABCDEFu);
            EXPECT_EQ(s.cpu->regs[other], f.regs[other]);
        }
        {
            // Index word 0xF000: the active A7's low word as the index.
            fixture f = move_fixture(move_l(dn, 1, ix, 2), 0xF000);
            f.sr = sr;
            started s(f);
            s.run_once();
            // Entry 0 of the log is the prefetch that replaces the index word, and entry 1 is the
            // first write. The index is the low 16 bits of A7, sign-extended, so a low word of
            // 0x8000 or more is subtracted from the base; the displacement byte is 0.
            EXPECT_EQ(s.bus.log[1].address, (f.regs[10] + uint32_t(int32_t(int16_t(f.regs[active])))) & 0xFFFFFE);
        }
    }
}

// ---- Index-word numbering ---------------------------------------------------------------

struct numbering_case {
    const char* what;
    uint16_t opcode;
    uint16_t first_ext, second_ext;   // the words at p + 2 (or p) and after
    // Counted from 1 in the order the accesses happen on the bus, which for these prefetches can
    // differ from their number in the sub-state.
    size_t access;                    // performed order
    uint16_t done;                    // sub-state when stopped after it; redo is one less
};

// An access numbered n has sub-state 2n - 1 for its redo and 2n when done. A word index keeps its
// place in the order; a long index takes a number after the last ordinary access. d8(A1,Xn),D2
// makes four accesses, so its index prefetch is 2 with D0.W and 10 with D0.L. With two index words
// there are seven accesses: the destination's long form takes 16 and the source's 18.
const numbering_case numbering_cases[] = {
    {"d8(A1,D0.L),D2", move_l(ix, 1, dn, 2), 0x0810, 0, 1, 10},
    {"d8(A1,D0.W),D2", move_l(ix, 1, dn, 2), 0x0010, 0, 1, 2},
    {"d8(PC,D0.L),D2", move_l(pcx, 0, dn, 2), 0x0810, 0, 1, 10},
    {"d8(A1,D0.L),A2", move_l(ix, 1, an, 2), 0x0810, 0, 1, 10},
    {"d8(A1,D0.L),(A2)", move_l(ix, 1, ai, 2), 0x0810, 0, 1, 14},
    {"d8(A1,D0.L),(A2)+", move_l(ix, 1, pi, 2), 0x0810, 0, 1, 14},
    {"d8(A1,D0.L),-(A2)", move_l(ix, 1, pd, 2), 0x0810, 0, 1, 14},
    {"d8(A1,D0.L),d16(A2)", move_l(ix, 1, di, 2), 0x0810, 0x0010, 1, 16},
    {"d8(A1,D0.L),abs.W", move_l(ix, 1, aw, 0), 0x0810, 0x0010, 1, 16},
    {"d8(A1,D0.L),abs.L", move_l(ix, 1, al, 0), 0x0810, 0x0010, 1, 18},
    {"D1,d8(A2,D0.L)", move_l(dn, 1, ix, 2), 0x0810, 0, 1, 10},
    {"D1,d8(A2,D0.W)", move_l(dn, 1, ix, 2), 0x0010, 0, 1, 2},
    {"(A1),d8(A2,D0.L)", move_l(ai, 1, ix, 2), 0x0810, 0, 3, 14},
    {"d16(A1),d8(A2,D0.L)", move_l(di, 1, ix, 2), 0x0010, 0x0810, 4, 16},
    {"abs.L,d8(A2,D0.L)", move_l(al, 0, ix, 2), 0x0010, 0x0810, 5, 18},
    {"#imm,d8(A2,D0.L)", move_l(im, 0, ix, 2), 0x0010, 0x0810, 3, 14},
    {"d8.L,d8.L: source", move_l(ix, 1, ix, 2), 0x0810, 0x0810, 1, 18},
    {"d8.L,d8.L: destination", move_l(ix, 1, ix, 2), 0x0810, 0x0810, 4, 16},
    {"d8.W,d8.L: destination", move_l(ix, 1, ix, 2), 0x0010, 0x0810, 4, 16},
    {"d8.L,d8.W: source", move_l(ix, 1, ix, 2), 0x0810, 0x0010, 1, 18},
    {"d8.L,d8.W: destination", move_l(ix, 1, ix, 2), 0x0810, 0x0010, 4, 8},
    {"d8(PC).L,d8.L: source", move_l(pcx, 0, ix, 2), 0x0810, 0x0810, 1, 18},
};

fixture numbering_fixture(const numbering_case& c)
{
    // Each extension word starts as first_ext. That is enough for the rows whose second_ext is 0,
    // because they use just one extension word that matters.
    fixture f = move_fixture(c.opcode, c.first_ext);
    // The second index word follows the source's own extension words.
    const uint32_t second = (c.opcode & 0x3F) == 071 || (c.opcode & 0x3F) == 074 ? p + 4 : p + 2;
    // Zero stands for "no second word" and not for an extension word of 0. The fill runs on past
    // the instruction, so the opcode that follows it is second_ext as well.
    if (c.second_ext)
        for (uint32_t a = second; a < p + 16; a += 2)
            f.set_word(a, c.second_ext);
    // In octal, 071 is an absolute long source and 074 an immediate one. Both take two words, here
    // 0x00005000: an even address for the first and just a value for the second.
    if ((c.opcode & 0x3F) == 071 || (c.opcode & 0x3F) == 074) {
        f.set_word(p, 0x0000);
        f.set_word(p + 2, 0x5000);
    }
    return f;
}

TEST(MoveLNumbering, IndexPrefetchesTakeTheExtraNumbers)
{
    for (const numbering_case& c : numbering_cases) {
        SCOPED_TRACE(c.what);
        const fixture f = numbering_fixture(c);
        // The number is checked first, and then the same fixture is cut and resumed. An empty text
        // from check_cut_resume means that it found no difference.
        expect_access_numbers(f, c.access, c.done);
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// ---- Address errors ----------------------------------------------------------------------

struct odd_case {
    const char* what;
    uint16_t opcode;
    // Starting values of A1 and A2. At least one address formed from them or from ext is odd, and
    // the first odd one in bus order is the one that faults.
    uint32_t a1, a2;
    uint16_t ext;
    int32_t cycles;       // to the fault, the 4 of the error included
    uint32_t pc_offset;   // pc at the fault, from p
    char sr;              // o i f h as in the flags test
    int32_t a1_step;      // A1 at the fault, from its start
    // The full 32-bit address as it was computed, with its odd bit and the upper byte still in
    // place.
    uint32_t fault;       // bus_addr
    uint16_t type;
};

constexpr uint32_t even1 = 0x5000, odd1 = 0x5001, even2 = 0x6000, odd2 = 0x6001;

// The cycles add up from the row's sequence. D0,-(A2) with A2 = 0x6001 has a prefetch, the
// faulting write and the error, 4 each, for 12 in all. The write that faults is the low word's, so
// the address is 0x6001 - 2 = 0x5FFF and not 0x5FFD. When source and destination are both odd, the
// source faults first.
const odd_case odd_cases[] = {
    {"(A1),D2", move_l(ai, 1, dn, 2), odd1, even2, 0x10, 8, 0, 'o', 0, odd1, bc_data_read},
    {"(A1)+,D2", move_l(pi, 1, dn, 2), odd1, even2, 0x10, 8, 0, 'o', 0, odd1, bc_data_read},
    {"-(A1),D2", move_l(pd, 1, dn, 2), odd1, even2, 0x10, 10, 0, 'o', -4, odd1 - 4, bc_data_read},
    {"d16(A1),D2", move_l(di, 1, dn, 2), even1, even2, 0x11, 12, 0, 'o', 0, even1 + 0x11, bc_data_read},
    {"d8(A1,D0),D2", move_l(ix, 1, dn, 2), even1, even2, 0x11, 14, 0, 'o', 0, even1 + 0x11, bc_data_read},
    {"abs.W,D2", move_l(aw, 0, dn, 2), even1, even2, 0x1235, 12, 2, 'o', 0, 0x1235, bc_data_read},
    {"abs.L,D2", move_l(al, 0, dn, 2), even1, even2, 0x1235, 16, 4, 'o', 0, 0x12351235, bc_data_read},
    {"d16(PC),D2", move_l(pcd, 0, dn, 2), even1, even2, 0x0003, 12, 0, 'o', 0, p + 3, bc_program_read},
    {"d8(PC,D0),D2", move_l(pcx, 0, dn, 2), even1, even2, 0x0003, 14, 0, 'o', 0, p + 3, bc_program_read},
    {"(A1),A2", move_l(ai, 1, an, 2), odd1, even2, 0x10, 8, 0, 'o', 0, odd1, bc_data_read},
    {"-(A1),A2", move_l(pd, 1, an, 2), odd1, even2, 0x10, 10, 0, 'o', -4, odd1 - 4, bc_data_read},
    {"(A1)+,(A2) odd A1", move_l(pi, 1, ai, 2), odd1, odd2, 0x10, 8, 0, 'o', 0, odd1, bc_data_read},
    {"D0,(A2)", move_l(dn, 0, ai, 2), even1, odd2, 0x10, 8, 2, 'o', 0, odd2, bc_data_write},
    {"(A1)+,(A2)", move_l(pi, 1, ai, 2), even1, odd2, 0x10, 16, 2, 'i', 4, odd2, bc_data_write},
    {"#imm,(A2)", move_l(im, 0, ai, 2), even1, odd2, 0x10, 16, 6, 'o', 0, odd2, bc_data_write},
    {"D0,(A2)+", move_l(dn, 0, pi, 2), even1, odd2, 0x10, 8, 2, 'o', 0, odd2, bc_data_write},
    {"(A1),(A2)+", move_l(ai, 1, pi, 2), even1, odd2, 0x10, 16, 2, 'i', 0, odd2, bc_data_write},
    {"abs.L,(A2)+", move_l(al, 0, pi, 2), even1, odd2, 0x0010, 24, 6, 'i', 0, odd2, bc_data_write},
    {"(A1)+,-(A2) odd A1", move_l(pi, 1, pd, 2), odd1, odd2, 0x10, 8, 0, 'o', 0, odd1, bc_data_read},
    {"D0,-(A2)", move_l(dn, 0, pd, 2), even1, odd2, 0x10, 12, 2, 'f', 0, odd2 - 2, bc_data_write},
    {"(A1)+,-(A2)", move_l(pi, 1, pd, 2), even1, odd2, 0x10, 20, 2, 'f', 4, odd2 - 2, bc_data_write},
    {"#imm,-(A2)", move_l(im, 0, pd, 2), even1, odd2, 0x10, 20, 6, 'f', 0, odd2 - 2, bc_data_write},
    {"D0,1(A2)", move_l(dn, 0, di, 2), even1, even2, 0x0001, 12, 2, 'h', 0, even2 + 1, bc_data_write},
    {"(A1),1(A2)", move_l(ai, 1, di, 2), even1, even2, 0x0001, 20, 2, 'f', 0, even2 + 1, bc_data_write},
    {"-(A1),1(A2)", move_l(pd, 1, di, 2), even1, even2, 0x0001, 22, 2, 'f', -4, even2 + 1, bc_data_write},
    {"abs.L,1(A2)", move_l(al, 0, di, 2), even1, even2, 0x0001, 28, 6, 'f', 0, even2 + 1, bc_data_write},
    {"#imm,1(A2)", move_l(im, 0, di, 2), even1, even2, 0x0001, 20, 6, 'h', 0, even2 + 1, bc_data_write},
    {"D0,1(A2,D3.W)", move_l(dn, 0, ix, 2), even1, even2, 0x3001, 14, 2, 'h', 0, even2 + 0x4301, bc_data_write},
    {"(A1),1(A2,D3.W)", move_l(ai, 1, ix, 2), even1, even2, 0x3001, 22, 2, 'f', 0, even2 + 0x4301, bc_data_write},
    {"#imm,1(A2,D3.W)", move_l(im, 0, ix, 2), even1, even2, 0x3001, 22, 6, 'h', 0, even2 + 0x4301, bc_data_write},
    {"d8(A1,D3),1(A2,D3.W)", move_l(ix, 1, ix, 2), even1, even2, 0x3001, 28, 4, 'f', 0, even2 + 0x4301, bc_data_write},
    {"D0,$1235.W", move_l(dn, 0, aw, 0), even1, even2, 0x1235, 12, 2, 'f', 0, 0x1235, bc_data_write},
    {"(A1),$1235.W", move_l(ai, 1, aw, 0), even1, even2, 0x1235, 20, 2, 'f', 0, 0x1235, bc_data_write},
    {"abs.L,$1235.W", move_l(al, 0, aw, 0), 0, 0, 0x1234, 28, 6, 'f', 0, 0x1235, bc_data_write},
    {"D0,abs.L", move_l(dn, 0, al, 0), even1, even2, 0x1235, 16, 4, 'f', 0, 0x12351235, bc_data_write},
    {"(A1)+,abs.L", move_l(pi, 1, al, 0), even1, even2, 0x1235, 20, 2, 'i', 4, 0x12351235, bc_data_write},
    {"abs.L,abs.L", move_l(al, 0, al, 0), even1, even2, 0x1235, 28, 6, 'i', 0, 0x12351235, bc_data_write},
    {"#imm,abs.L", move_l(im, 0, al, 0), even1, even2, 0x1235, 24, 8, 'f', 0, 0x12351235, bc_data_write},
};

// The value moved: D0, the long word at every source address the cases form, or the
// immediate words.
constexpr uint32_t moved = 0x80000000u;

TEST(MoveLAddressError, OddSourceAndDestinationFaultWithTheFieldsAsTheyStand)
{
    for (const odd_case& c : odd_cases) {
        SCOPED_TRACE(c.what);
        fixture f = move_fixture(c.opcode, c.ext);
        f.regs[9] = c.a1;
        f.regs[10] = c.a2;
        // The low word of this value is 0, so D0.W adds nothing when it serves as the index:
        // d8(A1,D0) with displacement 0x11 faults at exactly 0x5011.
        f.regs[0] = moved;
        // From 0x2707 the four kinds of SR all differ for this value: o is 0x2707, i is 0x2704, f
        // is 0x2708 and h is 0x270B. A flag pass made too early or too late can't pass for
        // another.
        f.sr = 0x2707;
        f.int_request = request;   // never sampled before the fault
        if ((c.opcode & 0x3F) == 074)
            f.set_long(p, moved);
        // Plants the value at each source address that the cases can form: A1 itself, A1 - 4 for
        // pre-decrement, A1 + 0x10 for a displacement, A1 + 0x4300 for the D3 index, and the
        // absolute addresses. Odd ones are rounded down to the word below. A new case with another
        // source address needs an entry here, or the flags won't match.
        for (uint32_t a : {c.a1, c.a1 - 4, c.a1 + 0x10, c.a1 + 0x4300, uint32_t(0x1234), uint32_t(0x12351234)})
            f.set_long(a & 0xFFFFFE, moved);
        // One repeated extension word can't give an even source and an odd destination together,
        // so the cases named here and below get separate words. The names are compared as text, so
        // renaming one of them in the table would quietly drop its setup.
        if (c.what == std::string("abs.L,$1235.W")) {
            // Source address 0x00001234 from the two words at p, destination word 0x1235 after.
            f.set_word(p, 0x0000);
            f.set_word(p + 2, 0x1234);
            for (uint32_t a = p + 4; a < p + 16; a += 2)
                f.set_word(a, 0x1235);
        }
        if (c.what == std::string("d8(A1,D3),1(A2,D3.W)"))
            f.set_word(p, 0x3000);   // an even source, an odd destination
        // The source becomes 0x00001234. The words from p+4 on keep c.ext, which supplies the odd
        // absolute address or the displacement of 1; the (A2)+ case is odd through A2 itself.
        if (c.what == std::string("abs.L,abs.L") || c.what == std::string("abs.L,(A2)+") ||
            c.what == std::string("abs.L,1(A2)")) {
            f.set_word(p, 0x0000);
            f.set_word(p + 2, 0x1234);
        }
        started s(f);
        const int32_t used = s.run_once();
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(used, c.cycles);
        EXPECT_EQ(s.cpu->pc, p + c.pc_offset);
        EXPECT_EQ(s.cpu->sr, expected_sr(c.sr, 0x2707, moved));
        // A pre-decremented source keeps its new value after the fault, a post-incremented one
        // moves only once its read has succeeded: 0 when A1 is odd, 4 when the destination faults.
        // The cast wraps -4 so that the sum comes out right in 32 bits.
        EXPECT_EQ(s.cpu->regs[9], c.a1 + uint32_t(c.a1_step));
        // The destination register isn't stepped in any of these cases, not even for (A2)+ and
        // -(A2), because the fault comes before that change.
        EXPECT_EQ(s.cpu->regs[10], c.a2);
        EXPECT_EQ(s.cpu->regs[2], f.regs[2]);
        EXPECT_EQ(s.cpu->ird, c.opcode);
        EXPECT_EQ(s.cpu->next_state, 0u);
        EXPECT_EQ(s.cpu->bus_addr, c.fault);
        EXPECT_EQ(s.cpu->cycle_type, c.type);
        // The faulting access itself was made, at the even address below.
        ASSERT_FALSE(s.bus.log.empty());
        const bus_record& last = s.bus.log.back();
        // bus_addr keeps the odd address while the bus sees the even one: 0x12351235 is logged as
        // 0x351234.
        EXPECT_EQ(last.address, c.fault & 0xFFFFFE);
        EXPECT_EQ(last.write, c.type == bc_data_write);
        if (last.write) {
            // The mask picks out the destination mode field, and 0x0100 is pre-decrement. That
            // form writes the low word first, here 0x0000, and the others begin with the high
            // word, 0x8000.
            EXPECT_EQ(last.data, (c.opcode & 0x01C0) == 0x0100 ? uint16_t(moved) : uint16_t(moved >> 16));
        }
        int writes = 0;
        for (const bus_record& r : s.bus.log)
            writes += r.write;
        // A fault on the first write stops the instruction, so the second word isn't written; a
        // fault on a read leaves no write at all.
        EXPECT_EQ(writes, last.write ? 1 : 0);
        // The faulting run must also give the same result when it is cut at its accesses and
        // resumed.
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// ---- Cut and resume over fixtures that take each branch --------------------------------

const move_variant cut_variants[] = {
    {"word index", 0x0010, 0x0010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"long index", 0x0810, 0x0810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"long then word index", 0x0810, 0x3010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"word then long index", 0x3010, 0x0810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"A7 index, supervisor", 0xF010, 0xF810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0},
    {"A7 index, user", 0xF810, 0xF010, 1, 2, 0x0700, 0x5000, 0x6000, 0, 0},
    {"A7 both sides, supervisor", 0x0010, 0x0010, 7, 7, 0x2700, 0x8000, 0x8000, 0, 0},
    {"A7 both sides, user", 0x0010, 0x0010, 7, 7, 0x0000, 0x7000, 0x7000, 0, 0},
    {"odd source", 0x0011, 0x0010, 1, 2, 0x2700, 0x5001, 0x6000, 0, 0},
    {"odd destination", 0x0010, 0x0011, 1, 2, 0x2700, 0x5000, 0x6001, 0, 0},
    {"trace and a request", 0x0010, 0x0010, 1, 2, 0xA300, 0x5000, 0x6000, 0, request},
    {"request", 0x0810, 0x0010, 1, 2, 0x2300, 0x5000, 0x6000, 0, request},
    {"pending trace", 0x0010, 0x0810, 1, 2, 0x2300, 0x5000, 0x6000, st_trace, request},
};

std::optional<fixture> cut_fixture(const counted_row& t, const move_variant& v)
{
    // The destination register is passed before the source one, the same order as in the row test
    // above. The fixture starts with later_ext in all its extension words, and with_move_variant
    // then applies the rest of the variant to it.
    return with_move_variant(move_fixture(row_opcode(m68k_state_rows[t.state], v.dreg, v.sreg), v.later_ext), v);
}

// The 109 rows and 13 variants make up to 1417 pairs, spread over 8 shards; GetParam() tells each
// instance which shard is its own.
M68K_SHARDED_TEST(MoveLCutResume, EveryStateWithIndexSizesStackPointersAndOddAddresses, 8)
{
    cut_resume_variants(table_rows, cut_variants, GetParam(), shards, sample_by::state, cut_fixture);
}

}  // namespace
