// NEG, NEGX, CLR, TST, TAS, NBCD, EXT, SWAP, EXG, ABCD, SBCD and the shifts and rotates:
// the state rows and their bus sequences, the flag rules as tables of cases, the decimal
// steps over every byte pair, the counts of the register shifts, the bus details of the
// memory forms (read before write, byte lanes, the indivisible TAS pair), the address
// errors, the interrupt sampling points, and the cut-and-resume property over fixtures
// that reach every branch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// The word at p counts as already prefetched when a run starts, which is why the sequences in the
// rows never list a read at P: the first program read is P + 2 = 0x1004. An extension word at p is
// used from the prefetch, and the read that goes with it refills the queue from the next word.
constexpr uint32_t opcode_address = 0x1000;
constexpr uint32_t p = opcode_address + 2;
// The sampling test expects next_state to hold this same value once a request has been accepted,
// and 0 when it came too late.
constexpr uint32_t request = 0x05000004;   // a level-5 interrupt request

// The opcode at 0x1000, NOPs after it, A1 = 0x3000 and A2 = 0x4000 as memory bases, D2 a
// word index and a shift count of 2; the extension words the mode's name asks for:
// d16 = 0x10, d8(A1,D2.W) = 0x10, abs.W 0x3000, abs.L 0x00003000.
fixture unary_fixture(uint16_t opcode, const std::string& name = "")
{
    // In regs the data registers are 0-7 and the address registers start at 8. Index 15 is A7 in
    // user mode and index 16 is A7 in supervisor mode, so the two stack pointers get different
    // values here and a test can tell which one an instruction used.
    fixture f;
    f.opcode_address = opcode_address;
    f.opcode = opcode;
    // Supervisor mode, interrupt mask 7, all condition codes clear. Tests that need other flags or
    // user mode overwrite sr before they build the started object.
    f.sr = 0x2700;
    f.regs[8 + 1] = 0x3000;
    f.regs[8 + 2] = 0x4000;
    f.regs[16] = 0x8000;
    f.regs[15] = 0x7000;
    // The high word is deliberately not zero. A word index must use only 0x0002, giving 0x3000 + 2
    // + 0x10 = 0x3012, and a shift count must use only the low six bits, again 2. Code that took
    // the whole register would miss both.
    f.regs[2] = 0xFFFF0002;
    // Six words, P to P + 10, cover the longest program read in the rows, P + 6 for abs.L. The NOP
    // is also the next instruction, so its opcode is what ird or the decoded state must show after
    // a finished run.
    for (uint32_t a = p; a < p + 12; a += 2)
        f.set_word(a, 0x4E71);
    // The mode is the last three characters of a row name, so callers may pass a full name such as
    // op_neg_w_di or just "_di". With no name, or one shorter than three characters, no extension
    // word is written and the NOPs stay in place.
    const std::string mode = name.size() >= 3 ? name.substr(name.size() - 3) : "";
    if (mode == "_di")
        f.set_word(p, 0x0010);
    // 0x2010 is a brief extension word: bits 15-12 select D2, bit 11 clear makes the index a
    // sign-extended word, and the low byte is the displacement 0x10.
    if (mode == "_ix")
        f.set_word(p, 0x2010);
    if (mode == "_aw")
        f.set_word(p, 0x3000);
    if (mode == "_al") {
        // The high word of an absolute long address comes first in the instruction stream, so the
        // part that matters, 0x3000, lies at P + 2.
        f.set_word(p, 0x0000);
        f.set_word(p + 2, 0x3000);
    }
    return f;
}

// ---- The state rows --------------------------------------------------------------------

struct table_row {
    // One decoded pattern and what it should do on the bus. The expected run always uses the
    // register numbers that the row test puts into the pattern, not each opcode of the row.
    uint16_t state;
    const char* name;
    // An opcode belongs to the row when its bits under the mask equal bits; the zero bits of the
    // mask are register or count fields.
    uint16_t bits, mask;
    // How many opcodes the pattern covers, which follows from the mask: 0xFFF8 leaves three free
    // bits, so 8; 0xF1F8 leaves six, so 64; 0xFFFF leaves none, so 1. Change it together with the
    // mask.
    int opcodes;
    // The accesses in order as the tables give them: rP+N a program read at P + N, rD / wD
    // (.b for bytes) operand reads and writes, iN internal cycles.
    const char* sequence;
    // Four cycles for each access plus the internal ones, so "i2,rP+2,rD,rD,rP+4,wD,wD" is 2 + 6 *
    // 4 = 26. The register shifts are the exception: their sequence names only the prefetch, while
    // the total adds the shifting time, 6 + 2n for byte and word and 8 + 2n for long.
    int cycles;   // register shifts: with a count of 2
};

// The rows are in ascending opcode order. Three shapes are worth knowing before editing: most
// forms that write memory make the final prefetch before their writes, TAS makes it after its
// write, and the two-operand decimal forms read two bytes after a single internal step. A row
// added here also changes the count given to check_rows.
const table_row table_rows[] = {
    {m68k_state::op_negx_b_dn, "op_negx_b_dn", 0x4000, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_negx_b_ai, "op_negx_b_ai", 0x4010, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_negx_b_pi, "op_negx_b_pi", 0x4018, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_negx_b_pd, "op_negx_b_pd", 0x4020, 0xFFF8, 8, "i2,rD.b,rP+2,wD.b", 14},
    {m68k_state::op_negx_b_di, "op_negx_b_di", 0x4028, 0xFFF8, 8, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_negx_b_ix, "op_negx_b_ix", 0x4030, 0xFFF8, 8, "i2,rP+2,rD.b,rP+4,wD.b", 18},
    {m68k_state::op_negx_b_aw, "op_negx_b_aw", 0x4038, 0xFFFF, 1, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_negx_b_al, "op_negx_b_al", 0x4039, 0xFFFF, 1, "rP+2,rP+4,rD.b,rP+6,wD.b", 20},
    {m68k_state::op_negx_w_dn, "op_negx_w_dn", 0x4040, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_negx_w_ai, "op_negx_w_ai", 0x4050, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_negx_w_pi, "op_negx_w_pi", 0x4058, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_negx_w_pd, "op_negx_w_pd", 0x4060, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_negx_w_di, "op_negx_w_di", 0x4068, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_negx_w_ix, "op_negx_w_ix", 0x4070, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_negx_w_aw, "op_negx_w_aw", 0x4078, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_negx_w_al, "op_negx_w_al", 0x4079, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_negx_l_dn, "op_negx_l_dn", 0x4080, 0xFFF8, 8, "rP+2,i2", 6},
    {m68k_state::op_negx_l_ai, "op_negx_l_ai", 0x4090, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_negx_l_pi, "op_negx_l_pi", 0x4098, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_negx_l_pd, "op_negx_l_pd", 0x40A0, 0xFFF8, 8, "i2,rD,rD,rP+2,wD,wD", 22},
    {m68k_state::op_negx_l_di, "op_negx_l_di", 0x40A8, 0xFFF8, 8, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_negx_l_ix, "op_negx_l_ix", 0x40B0, 0xFFF8, 8, "i2,rP+2,rD,rD,rP+4,wD,wD", 26},
    {m68k_state::op_negx_l_aw, "op_negx_l_aw", 0x40B8, 0xFFFF, 1, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_negx_l_al, "op_negx_l_al", 0x40B9, 0xFFFF, 1, "rP+2,rP+4,rD,rD,rP+6,wD,wD", 28},
    {m68k_state::op_clr_b_dn, "op_clr_b_dn", 0x4200, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_clr_b_ai, "op_clr_b_ai", 0x4210, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_clr_b_pi, "op_clr_b_pi", 0x4218, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_clr_b_pd, "op_clr_b_pd", 0x4220, 0xFFF8, 8, "i2,rD.b,rP+2,wD.b", 14},
    {m68k_state::op_clr_b_di, "op_clr_b_di", 0x4228, 0xFFF8, 8, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_clr_b_ix, "op_clr_b_ix", 0x4230, 0xFFF8, 8, "i2,rP+2,rD.b,rP+4,wD.b", 18},
    {m68k_state::op_clr_b_aw, "op_clr_b_aw", 0x4238, 0xFFFF, 1, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_clr_b_al, "op_clr_b_al", 0x4239, 0xFFFF, 1, "rP+2,rP+4,rD.b,rP+6,wD.b", 20},
    {m68k_state::op_clr_w_dn, "op_clr_w_dn", 0x4240, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_clr_w_ai, "op_clr_w_ai", 0x4250, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_clr_w_pi, "op_clr_w_pi", 0x4258, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_clr_w_pd, "op_clr_w_pd", 0x4260, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_clr_w_di, "op_clr_w_di", 0x4268, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_clr_w_ix, "op_clr_w_ix", 0x4270, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_clr_w_aw, "op_clr_w_aw", 0x4278, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_clr_w_al, "op_clr_w_al", 0x4279, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_clr_l_dn, "op_clr_l_dn", 0x4280, 0xFFF8, 8, "rP+2,i2", 6},
    {m68k_state::op_clr_l_ai, "op_clr_l_ai", 0x4290, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_clr_l_pi, "op_clr_l_pi", 0x4298, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_clr_l_pd, "op_clr_l_pd", 0x42A0, 0xFFF8, 8, "i2,rD,rD,rP+2,wD,wD", 22},
    {m68k_state::op_clr_l_di, "op_clr_l_di", 0x42A8, 0xFFF8, 8, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_clr_l_ix, "op_clr_l_ix", 0x42B0, 0xFFF8, 8, "i2,rP+2,rD,rD,rP+4,wD,wD", 26},
    {m68k_state::op_clr_l_aw, "op_clr_l_aw", 0x42B8, 0xFFFF, 1, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_clr_l_al, "op_clr_l_al", 0x42B9, 0xFFFF, 1, "rP+2,rP+4,rD,rD,rP+6,wD,wD", 28},
    {m68k_state::op_neg_b_dn, "op_neg_b_dn", 0x4400, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_neg_b_ai, "op_neg_b_ai", 0x4410, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_neg_b_pi, "op_neg_b_pi", 0x4418, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_neg_b_pd, "op_neg_b_pd", 0x4420, 0xFFF8, 8, "i2,rD.b,rP+2,wD.b", 14},
    {m68k_state::op_neg_b_di, "op_neg_b_di", 0x4428, 0xFFF8, 8, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_neg_b_ix, "op_neg_b_ix", 0x4430, 0xFFF8, 8, "i2,rP+2,rD.b,rP+4,wD.b", 18},
    {m68k_state::op_neg_b_aw, "op_neg_b_aw", 0x4438, 0xFFFF, 1, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_neg_b_al, "op_neg_b_al", 0x4439, 0xFFFF, 1, "rP+2,rP+4,rD.b,rP+6,wD.b", 20},
    {m68k_state::op_neg_w_dn, "op_neg_w_dn", 0x4440, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_neg_w_ai, "op_neg_w_ai", 0x4450, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_neg_w_pi, "op_neg_w_pi", 0x4458, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_neg_w_pd, "op_neg_w_pd", 0x4460, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_neg_w_di, "op_neg_w_di", 0x4468, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_neg_w_ix, "op_neg_w_ix", 0x4470, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_neg_w_aw, "op_neg_w_aw", 0x4478, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_neg_w_al, "op_neg_w_al", 0x4479, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_neg_l_dn, "op_neg_l_dn", 0x4480, 0xFFF8, 8, "rP+2,i2", 6},
    {m68k_state::op_neg_l_ai, "op_neg_l_ai", 0x4490, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_neg_l_pi, "op_neg_l_pi", 0x4498, 0xFFF8, 8, "rD,rD,rP+2,wD,wD", 20},
    {m68k_state::op_neg_l_pd, "op_neg_l_pd", 0x44A0, 0xFFF8, 8, "i2,rD,rD,rP+2,wD,wD", 22},
    {m68k_state::op_neg_l_di, "op_neg_l_di", 0x44A8, 0xFFF8, 8, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_neg_l_ix, "op_neg_l_ix", 0x44B0, 0xFFF8, 8, "i2,rP+2,rD,rD,rP+4,wD,wD", 26},
    {m68k_state::op_neg_l_aw, "op_neg_l_aw", 0x44B8, 0xFFFF, 1, "rP+2,rD,rD,rP+4,wD,wD", 24},
    {m68k_state::op_neg_l_al, "op_neg_l_al", 0x44B9, 0xFFFF, 1, "rP+2,rP+4,rD,rD,rP+6,wD,wD", 28},
    {m68k_state::op_nbcd_b_dn, "op_nbcd_b_dn", 0x4800, 0xFFF8, 8, "rP+2,i2", 6},
    {m68k_state::op_nbcd_b_ai, "op_nbcd_b_ai", 0x4810, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_nbcd_b_pi, "op_nbcd_b_pi", 0x4818, 0xFFF8, 8, "rD.b,rP+2,wD.b", 12},
    {m68k_state::op_nbcd_b_pd, "op_nbcd_b_pd", 0x4820, 0xFFF8, 8, "i2,rD.b,rP+2,wD.b", 14},
    {m68k_state::op_nbcd_b_di, "op_nbcd_b_di", 0x4828, 0xFFF8, 8, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_nbcd_b_ix, "op_nbcd_b_ix", 0x4830, 0xFFF8, 8, "i2,rP+2,rD.b,rP+4,wD.b", 18},
    {m68k_state::op_nbcd_b_aw, "op_nbcd_b_aw", 0x4838, 0xFFFF, 1, "rP+2,rD.b,rP+4,wD.b", 16},
    {m68k_state::op_nbcd_b_al, "op_nbcd_b_al", 0x4839, 0xFFFF, 1, "rP+2,rP+4,rD.b,rP+6,wD.b", 20},
    {m68k_state::op_swap_dn, "op_swap_dn", 0x4840, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_ext_w_dn, "op_ext_w_dn", 0x4880, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_ext_l_dn, "op_ext_l_dn", 0x48C0, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_tst_b_dn, "op_tst_b_dn", 0x4A00, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_tst_b_ai, "op_tst_b_ai", 0x4A10, 0xFFF8, 8, "rD.b,rP+2", 8},
    {m68k_state::op_tst_b_pi, "op_tst_b_pi", 0x4A18, 0xFFF8, 8, "rD.b,rP+2", 8},
    {m68k_state::op_tst_b_pd, "op_tst_b_pd", 0x4A20, 0xFFF8, 8, "i2,rD.b,rP+2", 10},
    {m68k_state::op_tst_b_di, "op_tst_b_di", 0x4A28, 0xFFF8, 8, "rP+2,rD.b,rP+4", 12},
    {m68k_state::op_tst_b_ix, "op_tst_b_ix", 0x4A30, 0xFFF8, 8, "i2,rP+2,rD.b,rP+4", 14},
    {m68k_state::op_tst_b_aw, "op_tst_b_aw", 0x4A38, 0xFFFF, 1, "rP+2,rD.b,rP+4", 12},
    {m68k_state::op_tst_b_al, "op_tst_b_al", 0x4A39, 0xFFFF, 1, "rP+2,rP+4,rD.b,rP+6", 16},
    {m68k_state::op_tst_w_dn, "op_tst_w_dn", 0x4A40, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_tst_w_ai, "op_tst_w_ai", 0x4A50, 0xFFF8, 8, "rD,rP+2", 8},
    {m68k_state::op_tst_w_pi, "op_tst_w_pi", 0x4A58, 0xFFF8, 8, "rD,rP+2", 8},
    {m68k_state::op_tst_w_pd, "op_tst_w_pd", 0x4A60, 0xFFF8, 8, "i2,rD,rP+2", 10},
    {m68k_state::op_tst_w_di, "op_tst_w_di", 0x4A68, 0xFFF8, 8, "rP+2,rD,rP+4", 12},
    {m68k_state::op_tst_w_ix, "op_tst_w_ix", 0x4A70, 0xFFF8, 8, "i2,rP+2,rD,rP+4", 14},
    {m68k_state::op_tst_w_aw, "op_tst_w_aw", 0x4A78, 0xFFFF, 1, "rP+2,rD,rP+4", 12},
    {m68k_state::op_tst_w_al, "op_tst_w_al", 0x4A79, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6", 16},
    {m68k_state::op_tst_l_dn, "op_tst_l_dn", 0x4A80, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_tst_l_ai, "op_tst_l_ai", 0x4A90, 0xFFF8, 8, "rD,rD,rP+2", 12},
    {m68k_state::op_tst_l_pi, "op_tst_l_pi", 0x4A98, 0xFFF8, 8, "rD,rD,rP+2", 12},
    {m68k_state::op_tst_l_pd, "op_tst_l_pd", 0x4AA0, 0xFFF8, 8, "i2,rD,rD,rP+2", 14},
    {m68k_state::op_tst_l_di, "op_tst_l_di", 0x4AA8, 0xFFF8, 8, "rP+2,rD,rD,rP+4", 16},
    {m68k_state::op_tst_l_ix, "op_tst_l_ix", 0x4AB0, 0xFFF8, 8, "i2,rP+2,rD,rD,rP+4", 18},
    {m68k_state::op_tst_l_aw, "op_tst_l_aw", 0x4AB8, 0xFFFF, 1, "rP+2,rD,rD,rP+4", 16},
    {m68k_state::op_tst_l_al, "op_tst_l_al", 0x4AB9, 0xFFFF, 1, "rP+2,rP+4,rD,rD,rP+6", 20},
    {m68k_state::op_tas_b_dn, "op_tas_b_dn", 0x4AC0, 0xFFF8, 8, "rP+2", 4},
    {m68k_state::op_tas_b_ai, "op_tas_b_ai", 0x4AD0, 0xFFF8, 8, "rD.b,i2,wD.b,rP+2", 14},
    {m68k_state::op_tas_b_pi, "op_tas_b_pi", 0x4AD8, 0xFFF8, 8, "rD.b,i2,wD.b,rP+2", 14},
    {m68k_state::op_tas_b_pd, "op_tas_b_pd", 0x4AE0, 0xFFF8, 8, "i2,rD.b,i2,wD.b,rP+2", 16},
    {m68k_state::op_tas_b_di, "op_tas_b_di", 0x4AE8, 0xFFF8, 8, "rP+2,rD.b,i2,wD.b,rP+4", 18},
    {m68k_state::op_tas_b_ix, "op_tas_b_ix", 0x4AF0, 0xFFF8, 8, "i2,rP+2,rD.b,i2,wD.b,rP+4", 20},
    {m68k_state::op_tas_b_aw, "op_tas_b_aw", 0x4AF8, 0xFFFF, 1, "rP+2,rD.b,i2,wD.b,rP+4", 18},
    {m68k_state::op_tas_b_al, "op_tas_b_al", 0x4AF9, 0xFFFF, 1, "rP+2,rP+4,rD.b,i2,wD.b,rP+6", 22},
    {m68k_state::op_sbcd_b_dn_dn, "op_sbcd_b_dn_dn", 0x8100, 0xF1F8, 64, "rP+2,i2", 6},
    {m68k_state::op_sbcd_pd_pd, "op_sbcd_pd_pd", 0x8108, 0xF1F8, 64, "i2,rD.b,rD.b,rP+2,wD.b", 18},
    {m68k_state::op_abcd_b_dn_dn, "op_abcd_b_dn_dn", 0xC100, 0xF1F8, 64, "rP+2,i2", 6},
    {m68k_state::op_abcd_b_pd_pd, "op_abcd_b_pd_pd", 0xC108, 0xF1F8, 64, "i2,rD.b,rD.b,rP+2,wD.b", 18},
    {m68k_state::op_exg_l_dn_dn, "op_exg_l_dn_dn", 0xC140, 0xF1F8, 64, "rP+2,i2", 6},
    {m68k_state::op_exg_l_an_an, "op_exg_l_an_an", 0xC148, 0xF1F8, 64, "rP+2,i2", 6},
    {m68k_state::op_exg_l_dn_an, "op_exg_l_dn_an", 0xC188, 0xF1F8, 64, "rP+2,i2", 6},
    {m68k_state::op_asr_b_im_dn, "op_asr_b_im_dn", 0xE000, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsr_b_im_dn, "op_lsr_b_im_dn", 0xE008, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxr_b_im_dn, "op_roxr_b_im_dn", 0xE010, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_ror_b_im_dn, "op_ror_b_im_dn", 0xE018, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asr_b_dn_dn, "op_asr_b_dn_dn", 0xE020, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsr_b_dn_dn, "op_lsr_b_dn_dn", 0xE028, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxr_b_dn_dn, "op_roxr_b_dn_dn", 0xE030, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_ror_b_dn_dn, "op_ror_b_dn_dn", 0xE038, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asr_w_im_dn, "op_asr_w_im_dn", 0xE040, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsr_w_im_dn, "op_lsr_w_im_dn", 0xE048, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxr_w_im_dn, "op_roxr_w_im_dn", 0xE050, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_ror_w_im_dn, "op_ror_w_im_dn", 0xE058, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asr_w_dn_dn, "op_asr_w_dn_dn", 0xE060, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsr_w_dn_dn, "op_lsr_w_dn_dn", 0xE068, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxr_w_dn_dn, "op_roxr_w_dn_dn", 0xE070, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_ror_w_dn_dn, "op_ror_w_dn_dn", 0xE078, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asr_l_im_dn, "op_asr_l_im_dn", 0xE080, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_lsr_l_im_dn, "op_lsr_l_im_dn", 0xE088, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_roxr_l_im_dn, "op_roxr_l_im_dn", 0xE090, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_ror_l_im_dn, "op_ror_l_im_dn", 0xE098, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_asr_l_dn_dn, "op_asr_l_dn_dn", 0xE0A0, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_lsr_l_dn_dn, "op_lsr_l_dn_dn", 0xE0A8, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_roxr_l_dn_dn, "op_roxr_l_dn_dn", 0xE0B0, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_ror_l_dn_dn, "op_ror_l_dn_dn", 0xE0B8, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_asr_w_ai, "op_asr_w_ai", 0xE0D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_asr_w_pi, "op_asr_w_pi", 0xE0D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_asr_w_pd, "op_asr_w_pd", 0xE0E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_asr_w_di, "op_asr_w_di", 0xE0E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_asr_w_ix, "op_asr_w_ix", 0xE0F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_asr_w_aw, "op_asr_w_aw", 0xE0F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_asr_w_al, "op_asr_w_al", 0xE0F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_asl_b_im_dn, "op_asl_b_im_dn", 0xE100, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsl_b_im_dn, "op_lsl_b_im_dn", 0xE108, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxl_b_im_dn, "op_roxl_b_im_dn", 0xE110, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_rol_b_im_dn, "op_rol_b_im_dn", 0xE118, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asl_b_dn_dn, "op_asl_b_dn_dn", 0xE120, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsl_b_dn_dn, "op_lsl_b_dn_dn", 0xE128, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxl_b_dn_dn, "op_roxl_b_dn_dn", 0xE130, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_rol_b_dn_dn, "op_rol_b_dn_dn", 0xE138, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asl_w_im_dn, "op_asl_w_im_dn", 0xE140, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsl_w_im_dn, "op_lsl_w_im_dn", 0xE148, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxl_w_im_dn, "op_roxl_w_im_dn", 0xE150, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_rol_w_im_dn, "op_rol_w_im_dn", 0xE158, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asl_w_dn_dn, "op_asl_w_dn_dn", 0xE160, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_lsl_w_dn_dn, "op_lsl_w_dn_dn", 0xE168, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_roxl_w_dn_dn, "op_roxl_w_dn_dn", 0xE170, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_rol_w_dn_dn, "op_rol_w_dn_dn", 0xE178, 0xF1F8, 64, "rP+2", 10},
    {m68k_state::op_asl_l_im_dn, "op_asl_l_im_dn", 0xE180, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_lsl_l_im_dn, "op_lsl_l_im_dn", 0xE188, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_roxl_l_im_dn, "op_roxl_l_im_dn", 0xE190, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_rol_l_im_dn, "op_rol_l_im_dn", 0xE198, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_asl_l_dn_dn, "op_asl_l_dn_dn", 0xE1A0, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_lsl_l_dn_dn, "op_lsl_l_dn_dn", 0xE1A8, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_roxl_l_dn_dn, "op_roxl_l_dn_dn", 0xE1B0, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_rol_l_dn_dn, "op_rol_l_dn_dn", 0xE1B8, 0xF1F8, 64, "rP+2", 12},
    {m68k_state::op_asl_w_ai, "op_asl_w_ai", 0xE1D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_asl_w_pi, "op_asl_w_pi", 0xE1D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_asl_w_pd, "op_asl_w_pd", 0xE1E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_asl_w_di, "op_asl_w_di", 0xE1E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_asl_w_ix, "op_asl_w_ix", 0xE1F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_asl_w_aw, "op_asl_w_aw", 0xE1F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_asl_w_al, "op_asl_w_al", 0xE1F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_lsr_w_ai, "op_lsr_w_ai", 0xE2D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_lsr_w_pi, "op_lsr_w_pi", 0xE2D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_lsr_w_pd, "op_lsr_w_pd", 0xE2E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_lsr_w_di, "op_lsr_w_di", 0xE2E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_lsr_w_ix, "op_lsr_w_ix", 0xE2F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_lsr_w_aw, "op_lsr_w_aw", 0xE2F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_lsr_w_al, "op_lsr_w_al", 0xE2F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_lsl_w_ai, "op_lsl_w_ai", 0xE3D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_lsl_w_pi, "op_lsl_w_pi", 0xE3D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_lsl_w_pd, "op_lsl_w_pd", 0xE3E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_lsl_w_di, "op_lsl_w_di", 0xE3E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_lsl_w_ix, "op_lsl_w_ix", 0xE3F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_lsl_w_aw, "op_lsl_w_aw", 0xE3F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_lsl_w_al, "op_lsl_w_al", 0xE3F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_roxr_w_ai, "op_roxr_w_ai", 0xE4D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_roxr_w_pi, "op_roxr_w_pi", 0xE4D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_roxr_w_pd, "op_roxr_w_pd", 0xE4E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_roxr_w_di, "op_roxr_w_di", 0xE4E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_roxr_w_ix, "op_roxr_w_ix", 0xE4F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_roxr_w_aw, "op_roxr_w_aw", 0xE4F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_roxr_w_al, "op_roxr_w_al", 0xE4F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_roxl_w_ai, "op_roxl_w_ai", 0xE5D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_roxl_w_pi, "op_roxl_w_pi", 0xE5D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_roxl_w_pd, "op_roxl_w_pd", 0xE5E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_roxl_w_di, "op_roxl_w_di", 0xE5E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_roxl_w_ix, "op_roxl_w_ix", 0xE5F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_roxl_w_aw, "op_roxl_w_aw", 0xE5F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_roxl_w_al, "op_roxl_w_al", 0xE5F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_ror_w_ai, "op_ror_w_ai", 0xE6D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_ror_w_pi, "op_ror_w_pi", 0xE6D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_ror_w_pd, "op_ror_w_pd", 0xE6E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_ror_w_di, "op_ror_w_di", 0xE6E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_ror_w_ix, "op_ror_w_ix", 0xE6F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_ror_w_aw, "op_ror_w_aw", 0xE6F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_ror_w_al, "op_ror_w_al", 0xE6F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
    {m68k_state::op_rol_w_ai, "op_rol_w_ai", 0xE7D0, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_rol_w_pi, "op_rol_w_pi", 0xE7D8, 0xFFF8, 8, "rD,rP+2,wD", 12},
    {m68k_state::op_rol_w_pd, "op_rol_w_pd", 0xE7E0, 0xFFF8, 8, "i2,rD,rP+2,wD", 14},
    {m68k_state::op_rol_w_di, "op_rol_w_di", 0xE7E8, 0xFFF8, 8, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_rol_w_ix, "op_rol_w_ix", 0xE7F0, 0xFFF8, 8, "i2,rP+2,rD,rP+4,wD", 18},
    {m68k_state::op_rol_w_aw, "op_rol_w_aw", 0xE7F8, 0xFFFF, 1, "rP+2,rD,rP+4,wD", 16},
    {m68k_state::op_rol_w_al, "op_rol_w_al", 0xE7F9, 0xFFFF, 1, "rP+2,rP+4,rD,rP+6,wD", 20},
};

// The accesses of a sequence: rP+N a program read at P + N, rD / wD with .b for a byte
// (either lane), iN internal cycles.
std::vector<bus_step> parse_sequence(const std::string& text)
{
    // Splits the text at its commas and turns each token into one expected step.
    // "i2,rD.b,rP+2,wD.b" gives two internal cycles, a byte read, a program read at 0x1004 and a
    // byte write, in that order.
    std::vector<bus_step> out;
    size_t start = 0;
    while (start <= text.size()) {
        // find returns npos after the last comma, and min turns that into the end of the text. The
        // last token is then cut correctly, and start becomes size + 1, which ends the loop.
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string token = text.substr(start, end - start);
        start = end + 1;
        // Internal cycles have no address, direction or lanes, so they are finished here and skip
        // the access fields below.
        if (token[0] == 'i') {
            out.push_back(internal_step(std::atoi(token.c_str() + 1)));
            continue;
        }
        bus_step st;
        st.site = token;
        // rfind with position 0 is a starts-with test. For "rP+4" the number is read from the
        // fourth character on, so the address is 0x1002 + 4 = 0x1006.
        if (token.rfind("rP", 0) == 0) {
            // The site name loses its offset, so all program reads share the name "rP" and are
            // told apart by address. Data tokens keep their full text as the site and set no
            // address, because the tables do not say where the operand lies.
            st.site = "rP";
            st.program = st.fetch = true;
            st.address = p + uint32_t(token.size() > 3 ? std::atoi(token.c_str() + 3) : 0);
        }
        st.write = token[0] == 'w';
        // A byte access gets mask 0 because the table does not fix a lane: it depends on whether
        // the operand address is even or odd. Word accesses must use both lanes.
        st.mem_mask = token.find(".b") != std::string::npos ? 0 : 0xFFFF;
        out.push_back(st);
    }
    return out;
}

// The indexed forms need one more thing from the row check than the others, the prefetch that
// belongs to a long index, so they are picked out by the end of their names.
bool is_index_form(const std::string& name) { return name.size() > 3 && name.substr(name.size() - 3) == "_ix"; }

// Ties the three descriptions of a state together: the opcode pattern, the access sequence and the
// cycle total. The opcode run for a row has 2 in its upper register field and 1 in its lower one,
// so ASR.B #n,Dn becomes 0xE401, a shift of D1 by 2, and the Dn,Dn form takes its count from D2,
// which also holds 2.
TEST(UnaryShiftRows, RowsDecodeAndBusSequencesMatchTheTables)
{
    // 226 is the number of rows: 122 for the unary, decimal and exchange forms, 48 register shifts
    // and 56 memory shifts (eight kinds in seven modes).
    check_rows(table_rows, 226, [](const table_row& t, const m68k_state_row& row) {
        // The sites end with the long-index prefetch of d8(An,Xn).
        expect_row_run(row, t.cycles, parse_sequence(t.sequence), is_index_form(t.name) ? 1 : 0,
                       unary_fixture(row_opcode(t.bits, t.mask, 2, 1), t.name), 0x4E71);
    });
}

// The other opcodes of the families' ranges take the illegal-instruction exception.
TEST(UnaryShiftRows, OpcodesOutsideThePatternsAreIllegal)
{
    // Gaps next to the valid patterns. Most are addressing modes these instructions do not accept:
    // an address register (0x4008, 0x4A08, 0x4AC8), PC-relative (0x403A, 0x4AFA), an immediate
    // (0x447C, 0x4A3C, 0xE1FC), and for the memory shifts also a data register (0xE0C0, 0xE4C0). A
    // mask that is one bit too wide in the table would swallow one of them.
    const uint16_t illegal[] = {0x4008, 0x403A, 0x40C8, 0x4208, 0x423A, 0x42C0, 0x42FF, 0x4408, 0x447C,
                                0x4808, 0x483A, 0x4848, 0x484F, 0x4A08, 0x4A3C, 0x4AC8, 0x4AFA, 0x4AFF,
                                0xE0C0, 0xE1FC, 0xE4C0, 0xE6C8, 0xE7FA, 0xE5FC};
    // Only the decode table is looked up; no instruction is run.
    for (uint16_t op : illegal)
        EXPECT_EQ(m68k_decode_table()[op], st_illegal) << std::hex << op;
}

// ---- Flag rules on data registers ------------------------------------------------------

struct register_outcome {
    // What a register instruction leaves behind. ccr holds X N Z V C as bits 0x10, 0x08, 0x04,
    // 0x02 and 0x01. alu_flags is a separate register of the core with the same layout, and
    // several tests expect it to differ from ccr, so neither can stand in for the other.
    uint32_t d1, d2;
    uint16_t ccr, alu_flags, alu_out;
    int32_t cycles;
};

// One instruction on D1 (and D2), with the given condition codes before it.
register_outcome run_registers(uint16_t opcode, uint32_t d1, uint32_t d2, uint16_t ccr)
{
    // D2 is overwritten even when the instruction has no second operand, so the 0xFFFF0002 of the
    // fixture does not leak into the expected values. The caller gives D2 as the second operand or
    // as the shift count.
    fixture f = unary_fixture(opcode);
    f.regs[1] = d1;
    f.regs[2] = d2;
    f.sr = uint16_t(0x2700 | ccr);
    started s(f);
    const int32_t cycles = s.run_once();
    // Everything in sr above the five condition codes must survive: the supervisor bit and the
    // interrupt mask stay 0x2700 whatever flags are written.
    EXPECT_EQ(s.cpu->sr & ~0x1F, 0x2700);
    return {s.cpu->regs[1], s.cpu->regs[2], uint16_t(s.cpu->sr & 0x1F), s.cpu->alu_flags, s.cpu->alu_out, cycles};
}

// One instruction on D1 with its whole expected effect. Values are given for the full 32 bits, so
// a byte or word operation that damages the upper part of the register fails too.
struct unary_case {
    const char* what;
    uint16_t opcode;   // on D1
    uint32_t in;
    uint16_t ccr_in;
    uint32_t out;
    uint16_t ccr_out;
    // An int rather than the uint16_t of the register, so that -1 cannot be mistaken for a flag
    // value.
    int alu_flags;     // -1: not checked
    int cycles;
};

// Runs one case and compares every field. D2 is filled with 0x11112222 and must come back
// unchanged, which catches a result written to the wrong register.
void check_unary(const unary_case& c)
{
    SCOPED_TRACE(c.what);
    const register_outcome o = run_registers(c.opcode, c.in, 0x11112222, c.ccr_in);
    EXPECT_EQ(o.d1, c.out) << std::hex << o.d1;
    EXPECT_EQ(o.ccr, c.ccr_out) << std::hex << o.ccr;
    if (c.alu_flags >= 0) {
        EXPECT_EQ(o.alu_flags, c.alu_flags) << std::hex << o.alu_flags;
    }
    EXPECT_EQ(o.cycles, c.cycles);
    EXPECT_EQ(o.d2, 0x11112222u);
}

// The low three bits select D1 and bits 6-7 hold the size, so byte, word and long differ by 0x40:
// 0x4401, 0x4441, 0x4481.
constexpr uint16_t neg_b = 0x4401, neg_w = 0x4441, neg_l = 0x4481;
constexpr uint16_t negx_b = 0x4001, negx_w = 0x4041, negx_l = 0x4081;
constexpr uint16_t clr_b = 0x4201, clr_w = 0x4241, clr_l = 0x4281;
constexpr uint16_t tst_b = 0x4A01, tst_w = 0x4A41, tst_l = 0x4A81;

// NEG is 0 - operand. X and C are set unless the operand is zero, and V is set only for the most
// negative value, which is its own negation: 0x80 gives 0x80 with flags 0x1B.
TEST(UnaryShiftFlags, NegSetsXAndCOnEveryNonZeroOperand)
{
    // Flags before the run are often set on purpose, 0x1B or 0x1F, to show that stale bits are
    // cleared. The last case splits sr from alu_flags: the low half gives 0 - 1 = 0xFFFF with a
    // borrow, the high half 0 - 0xFFFF - 1 = 0 with a borrow. The long result 0x0000FFFF is not
    // zero, so sr has 0x11, but alu_flags describes the high half alone and has 0x15.
    const unary_case cases[] = {
        {"NEG.B 0", neg_b, 0xABCDEF00, 0x1B, 0xABCDEF00, 0x04, 0x04, 4},
        {"NEG.B 0x80", neg_b, 0xABCDEF80, 0x00, 0xABCDEF80, 0x1B, 0x1B, 4},
        {"NEG.B 0x7F", neg_b, 0x0000007F, 0x00, 0x00000081, 0x19, 0x19, 4},
        {"NEG.B 0x01", neg_b, 0xFFFFFF01, 0x04, 0xFFFFFFFF, 0x19, 0x19, 4},
        {"NEG.W 0", neg_w, 0x12340000, 0x1F, 0x12340000, 0x04, 0x04, 4},
        {"NEG.W 0x8000", neg_w, 0x12348000, 0x00, 0x12348000, 0x1B, 0x1B, 4},
        {"NEG.W 1", neg_w, 0x00000001, 0x00, 0x0000FFFF, 0x19, 0x19, 4},
        {"NEG.L 0", neg_l, 0, 0x1B, 0, 0x04, 0x04, 6},
        {"NEG.L bit 31 alone", neg_l, 0x80000000, 0x00, 0x80000000, 0x1B, 0x1B, 6},
        {"NEG.L high 1, low 0", neg_l, 0x00010000, 0x04, 0xFFFF0000, 0x19, 0x19, 6},
        {"NEG.L high 0xFFFF, low 1: the high half alone is zero", neg_l, 0xFFFF0001, 0x00, 0x0000FFFF, 0x11, 0x15, 6},
    };
    for (const unary_case& c : cases)
        check_unary(c);
    // The byte result keeps the borrow above it in alu_out.
    EXPECT_EQ(run_registers(neg_b, 0x01, 0, 0).alu_out, 0xFFFF);
    // With a zero operand there is no borrow, so the upper byte of alu_out is clear; negating 0x01
    // fills it with ones.
    EXPECT_EQ(run_registers(neg_b, 0x00, 0, 0).alu_out, 0x0000);
}

// NEGX is 0 - operand - X, and a zero result leaves Z as it was while any other result clears it.
// That is what lets a number of several words be negated piece by piece: with Z set before the
// first piece, it is still set at the end only if all the pieces were zero.
TEST(UnaryShiftFlags, NegxTakesXOffAndOnlyEverClearsZ)
{
    // Many cases come in pairs that differ only in the old Z. 0xFF with X set gives 0 - 0xFF - 1 =
    // 0 with a borrow, so sr ends as 0x15 when Z was set and 0x11 when it was clear, but alu_flags
    // is 0x15 both times because it carries the plain zero test. For longs the borrow of the low
    // word takes the place of X in the high word.
    const unary_case cases[] = {
        {"NEGX.B 0, X clear, Z set", negx_b, 0x00, 0x0F, 0x00, 0x04, 0x04, 4},
        {"NEGX.B 0, X clear, Z clear", negx_b, 0x00, 0x0B, 0x00, 0x00, 0x04, 4},
        {"NEGX.B 0, X set", negx_b, 0x00, 0x14, 0xFF, 0x19, 0x19, 4},
        {"NEGX.B 0xFF, X set, Z set: zero result", negx_b, 0xFF, 0x14, 0x00, 0x15, 0x15, 4},
        {"NEGX.B 0xFF, X set, Z clear", negx_b, 0xFF, 0x10, 0x00, 0x11, 0x15, 4},
        {"NEGX.B 0x80, X clear", negx_b, 0x80, 0x00, 0x80, 0x1B, 0x1B, 4},
        {"NEGX.B 0x80, X set", negx_b, 0x80, 0x10, 0x7F, 0x11, 0x11, 4},
        {"NEGX.B 0x7F, X set", negx_b, 0xAAAAAA7F, 0x10, 0xAAAAAA80, 0x19, 0x19, 4},
        {"NEGX.W 0x8000, X clear", negx_w, 0x55558000, 0x00, 0x55558000, 0x1B, 0x1B, 4},
        {"NEGX.W 0x8000, X set", negx_w, 0x55558000, 0x10, 0x55557FFF, 0x11, 0x11, 4},
        {"NEGX.W 0xFFFF, X set, Z set", negx_w, 0xFFFF, 0x14, 0x0000, 0x15, 0x15, 4},
        {"NEGX.L 0, X set: the low half borrows into the high half", negx_l, 0, 0x10, 0xFFFFFFFF, 0x19, 0x19, 6},
        {"NEGX.L all ones, X set, Z set", negx_l, 0xFFFFFFFF, 0x14, 0, 0x15, 0x15, 6},
        {"NEGX.L all ones, X set, Z clear", negx_l, 0xFFFFFFFF, 0x10, 0, 0x11, 0x15, 6},
        {"NEGX.L high 1, low 0, X clear, Z set", negx_l, 0x00010000, 0x04, 0xFFFF0000, 0x19, 0x19, 6},
        {"NEGX.L high 0xFFFF, low 0, X set", negx_l, 0xFFFF0000, 0x10, 0x0000FFFF, 0x11, 0x15, 6},
        {"NEGX.L bit 31, X clear", negx_l, 0x80000000, 0x00, 0x80000000, 0x1B, 0x1B, 6},
        {"NEGX.L bit 31, X set", negx_l, 0x80000000, 0x10, 0x7FFFFFFF, 0x11, 0x11, 6},
        {"NEGX.L 0, X clear, Z set", negx_l, 0, 0x04, 0, 0x04, 0x04, 6},
    };
    for (const unary_case& c : cases)
        check_unary(c);
    // The 16-bit result again keeps the borrow: 0 - 0 - 1 = 0xFFFF, and 0xFF with X set gives 0 -
    // 0x100 = 0xFF00, whose low byte is the zero result.
    EXPECT_EQ(run_registers(negx_b, 0x00, 0, 0x10).alu_out, 0xFFFF);
    EXPECT_EQ(run_registers(negx_b, 0xFF, 0, 0x10).alu_out, 0xFF00);
}

// CLR always ends with Z set and N, V and C clear, and X passes through, so 0x1B becomes 0x14. TST
// never changes its operand and also keeps X, but N and Z follow the value.
TEST(UnaryShiftFlags, ClrKeepsXAndTstSetsNAndZOfTheWholeOperand)
{
    // The long tests separate the two zero tests. 0x00008000 is not zero, so sr has Z clear, yet
    // its high word is zero and alu_flags has 0x04. N comes from bit 31, so bit 15 of a long does
    // not count. TST.L takes 4 cycles on a register, CLR.L takes 6.
    const unary_case cases[] = {
        {"CLR.B", clr_b, 0xFFFFFFFF, 0x00, 0xFFFFFF00, 0x04, 0x04, 4},
        {"CLR.W", clr_w, 0xFFFFFFFF, 0x1B, 0xFFFF0000, 0x14, 0x14, 4},
        {"CLR.L", clr_l, 0xFFFFFFFF, 0x04, 0, 0x04, 0x04, 6},
        {"CLR.L with X", clr_l, 0x12345678, 0x1F, 0, 0x14, 0x14, 6},
        {"TST.B: only the low byte counts", tst_b, 0xFFFFFF00, 0x1F, 0xFFFFFF00, 0x14, 0x14, 4},
        {"TST.B negative", tst_b, 0x00000080, 0x03, 0x00000080, 0x08, 0x08, 4},
        {"TST.W 0x8000", tst_w, 0x00008000, 0x1F, 0x00008000, 0x18, 0x18, 4},
        {"TST.W 0", tst_w, 0xFFFF0000, 0x1F, 0xFFFF0000, 0x14, 0x14, 4},
        {"TST.W 1", tst_w, 0x00000001, 0x1F, 0x00000001, 0x10, 0x10, 4},
        {"TST.L bit 15 only: alu_flags of the high word", tst_l, 0x00008000, 0x00, 0x00008000, 0x00, 0x04, 4},
        {"TST.L high 1, low 0", tst_l, 0x00010000, 0x04, 0x00010000, 0x00, 0x00, 4},
        {"TST.L high 0, low 1", tst_l, 0x00000001, 0x04, 0x00000001, 0x00, 0x04, 4},
        {"TST.L 0", tst_l, 0, 0x0B, 0, 0x04, 0x04, 4},
        {"TST.L high 0xFFFF, low 0", tst_l, 0xFFFF0000, 0x00, 0xFFFF0000, 0x08, 0x08, 4},
    };
    for (const unary_case& c : cases)
        check_unary(c);
    // The operand is nonzero here so that an alu_out that merely kept the old register value would
    // be seen.
    EXPECT_EQ(run_registers(clr_w, 0x1234, 0, 0).alu_out, 0);
}

// These three share one rule, N and Z from the operand with V and C cleared and X kept, but each
// takes them from a different value: EXT from the extended result, SWAP from all 32 bits after the
// exchange, TAS from the byte before bit 7 is set.
TEST(UnaryShiftFlags, ExtSwapAndTasOnRegisters)
{
    constexpr uint16_t ext_w = 0x4881, ext_l = 0x48C1, swap = 0x4841, tas = 0x4AC1;
    // alu_flags is not uniform about X: EXT.W with X set leaves 0x08 there while sr has 0x18, but
    // EXT.L and SWAP carry the bit. SWAP of 0xFFFF0000 gives 0x0000FFFF, which is not zero, while
    // its new high half is, hence 0x00 in sr against 0x04 in alu_flags. TAS on 0x00 reports Z
    // although the register ends as 0x80.
    const unary_case cases[] = {
        {"EXT.W 0x80", ext_w, 0x12345680, 0x1F, 0x1234FF80, 0x18, 0x08, 4},
        {"EXT.W low byte 0", ext_w, 0x12345600, 0x00, 0x12340000, 0x04, 0x04, 4},
        {"EXT.L 0x8000", ext_l, 0x00008000, 0x00, 0xFFFF8000, 0x08, 0x08, 4},
        {"EXT.L low word 0", ext_l, 0x12340000, 0x1F, 0, 0x14, 0x14, 4},
        {"SWAP high 0x8000, low 1", swap, 0x80000001, 0x00, 0x00018000, 0x00, 0x00, 4},
        {"SWAP high 0, low 0x8000", swap, 0x00008000, 0x00, 0x80000000, 0x08, 0x08, 4},
        {"SWAP nonzero, bit 15 clear", swap, 0x00010000, 0x1F, 0x00000001, 0x10, 0x14, 4},
        {"SWAP 0", swap, 0, 0x00, 0, 0x04, 0x04, 4},
        {"SWAP: Z of the whole register, alu_flags of the new high half", swap, 0xFFFF0000, 0x00, 0x0000FFFF, 0x00, 0x04, 4},
        {"TAS 0", tas, 0x00001200, 0x03, 0x00001280, 0x04, 0x04, 4},
        {"TAS negative", tas, 0x000000C5, 0x13, 0x000000C5, 0x18, 0x18, 4},
    };
    for (const unary_case& c : cases)
        check_unary(c);
    // alu_out keeps the low word as it was read, without the bit 7 that TAS puts into the
    // register.
    EXPECT_EQ(run_registers(tas, 0xABCD1200, 0, 0).alu_out, 0x1200);
}

// EXG moves full 32-bit values and leaves sr and alu_flags alone. When one register is A7, it must
// be the stack pointer of the current mode, and the other stack pointer must keep its value.
TEST(UnaryShiftFlags, ExgSwapsAllBitsWithTheActiveStackPointer)
{
    // All five condition codes are set beforehand, so a single cleared one would show.
    const register_outcome dd = run_registers(0xC342, 0x11111111, 0x22222222, 0x1F);   // EXG D1,D2
    EXPECT_EQ(dd.d1, 0x22222222u);
    EXPECT_EQ(dd.d2, 0x11111111u);
    EXPECT_EQ(dd.ccr, 0x1F);
    EXPECT_EQ(dd.cycles, 6);

    struct exg_case {
        const char* what;
        uint16_t opcode;
        // Index 1 is D1 and index 9 is A1, following the layout of regs.
        unsigned first;    // regs index of the first register; the second is A7 or A2
        bool second_a7;
    };
    const exg_case cases[] = {
        {"EXG A1,A2", 0xC34A, 9, false},
        {"EXG A1,A7", 0xC34F, 9, true},
        {"EXG D1,A7", 0xC38F, 1, true},
    };
    for (const exg_case& c : cases) {
        // 0x2700 is supervisor mode and 0x0700 user mode. The cases without A7 run in both as well
        // and must give the same result.
        for (const uint16_t sr : {uint16_t(0x2700), uint16_t(0x0700)}) {
            SCOPED_TRACE(std::string(c.what) + (sr & 0x2000 ? ", supervisor" : ", user"));
            fixture f = unary_fixture(c.opcode);
            f.sr = sr;
            // A marker value: EXG computes no flags, so 0x0B has to be there afterwards. The
            // register values are likewise distinct patterns, so a half copied from the wrong side
            // is visible.
            f.alu_flags = 0x0B;
            f.regs[1] = 0xD1D1D1D1;
            f.regs[9] = 0xA1A1A1A1;
            f.regs[10] = 0xA2A2A2A2;
            // Bit 13 of sr selects the stack pointer. The inactive one is remembered too, so that
            // writing both copies of A7 would fail.
            const unsigned active = sr & 0x2000 ? 16 : 15, other = sr & 0x2000 ? 15 : 16;
            const unsigned second = c.second_a7 ? active : 10;
            started s(f);
            EXPECT_EQ(s.run_once(), 6);
            // f still holds the values from before the run, so the two comparisons are crossed:
            // each register must now have what the other one had.
            EXPECT_EQ(s.cpu->regs[c.first], f.regs[second]);
            EXPECT_EQ(s.cpu->regs[second], f.regs[c.first]);
            EXPECT_EQ(s.cpu->regs[other], f.regs[other]);
            EXPECT_EQ(s.cpu->sr, sr);
            EXPECT_EQ(s.cpu->alu_flags, 0x0B);
        }
    }
}

// ---- Decimal steps -----------------------------------------------------------------------

// The decimal steps as their description gives them, digit by digit.
struct decimal_result {
    // out is the full 16-bit result, with the carry or borrow still above the byte, as the core
    // keeps it in alu_out. In flags, Z is the plain test of the byte, without the rule that a zero
    // result keeps the old Z.
    uint16_t out, flags;
};
// d is the destination byte, s the source byte, x the X flag as 0 or 1. Operands that are not
// packed decimal are allowed and follow the same steps.
decimal_result reference_abcd(int d, int s, int x)
{
    // The low digit is corrected by 6 when the digit sum reaches 10. For 0x45 + 0x38 + 1 the
    // digits give 14, the binary sum is 0x7E and the correction makes it 0x84.
    const int lo = (s & 0x0F) + (d & 0x0F) + x;
    const int sum = s + d + x;
    int r = lo >= 10 ? sum + 6 : sum;
    // The high digit is tested after the low correction, so a carry made by the +6 counts: 0x99 +
    // 0x01 is 0x9A, becomes 0xA0, passes 0x9F and ends as 0x100, a zero byte with a carry.
    if (r > 0x9F)
        r += 0x60;
    const int byte = r & 0xFF;
    // V means that the correction itself turned bit 7 on. In the 0x45 example bit 7 is clear in
    // 0x7E and set in 0x84, so the flags are N and V, 0x0A.
    return {uint16_t(r), uint16_t((r >= 0x100 ? 0x11 : 0) | (byte & 0x80 ? 0x08 : 0) | (byte == 0 ? 0x04 : 0) |
                                  ((r & 0x80) && !(sum & 0x80) ? 0x02 : 0))};
}
// Computes d - s - x, so the order of the arguments matters here. NBCD is the same step with d =
// 0.
decimal_result reference_sbcd(int d, int s, int x)
{
    // The low digit borrows when its own difference is negative, whatever the whole bytes do.
    const int lo = (d & 0x0F) - (s & 0x0F) - x;
    const int diff = d - s - x;
    int r = lo < 0 ? diff - 6 : diff;
    // This test uses the binary difference, not the corrected one, and the two can disagree. 0x10
    // - 0x0F - 1 has a difference of 0, so the low correction gives -6 but no 0x60 is taken off,
    // and the result is 0xFFFA.
    if (diff < 0)
        r -= 0x60;
    const int byte = r & 0xFF;
    // The borrow flags look at the final value instead, so the 0xFFFA example still sets X and C.
    // V is the reverse of the addition: the correction turned bit 7 off. For 0 - 0x25 the
    // difference byte is 0xDB and the result 0x75, which gives 0x13.
    return {uint16_t(r), uint16_t((r < 0 ? 0x11 : 0) | (byte & 0x80 ? 0x08 : 0) | (byte == 0 ? 0x04 : 0) |
                                  ((diff & 0x80) && !(r & 0x80) ? 0x02 : 0))};
}
// Valid for two digits of 0-9 each: 0x45 gives 4 * 10 + 5 = 45.
int from_bcd(int b) { return (b >> 4) * 10 + (b & 0x0F); }
// The inverse, for 0 to 99; the callers take the value modulo 100 first.
int to_bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// Checks the two arithmetic steps directly on a device without a bus or a running instruction,
// over 2 * 256 * 256 operand combinations. ASSERT stops at the first mismatch, so a fault prints
// one triple rather than thousands.
TEST(UnaryShiftDecimal, EveryBytePairWithXInAddsAndSubtractsAsTheDigitStepsSay)
{
    m68000_device cpu;
    for (int x = 0; x <= 1; ++x) {
        // The steps take X from sr, and it is set once per outer pass. The loop therefore also
        // relies on alu_abcd and alu_sbcd leaving X in sr as it was; their flags are read from
        // alu_flags.
        cpu.sr = uint16_t(x ? 0x2710 : 0x2700);
        for (int d = 0; d < 256; ++d) {
            for (int s = 0; s < 256; ++s) {
                cpu.alu_abcd(uint16_t(d), uint16_t(s));
                const decimal_result a = reference_abcd(d, s, x);
                ASSERT_EQ(cpu.alu_out, a.out) << "ABCD " << d << " " << s << " " << x;
                ASSERT_EQ(cpu.alu_flags, a.flags) << "ABCD " << d << " " << s << " " << x;
                cpu.alu_sbcd(uint16_t(d), uint16_t(s));
                const decimal_result b = reference_sbcd(d, s, x);
                ASSERT_EQ(cpu.alu_out, b.out) << "SBCD " << d << " " << s << " " << x;
                ASSERT_EQ(cpu.alu_flags, b.flags) << "SBCD " << d << " " << s << " " << x;
                // Packed decimal operands give the decimal sum and difference mod 100.
                if ((d & 0x0F) < 10 && (d >> 4) < 10 && (s & 0x0F) < 10 && (s >> 4) < 10) {
                    // A second, independent check against ordinary decimal arithmetic, for bytes
                    // whose digits are all 0-9. Other bytes have no decimal meaning and are
                    // compared with the digit steps only.
                    const int u = from_bcd(d), v = from_bcd(s);
                    ASSERT_EQ(a.out & 0xFF, to_bcd((u + v + x) % 100));
                    ASSERT_EQ(a.flags & 0x11, u + v + x >= 100 ? 0x11 : 0);
                    // u - v - x can be as low as 0 - 99 - 1 = -100, and the remainder of a
                    // negative int is negative in C++. Adding 200 keeps it positive without
                    // changing it modulo 100: -100 becomes 100, which gives 0. A borrow is due
                    // exactly when the true difference is below zero.
                    ASSERT_EQ(b.out & 0xFF, to_bcd((u - v - x + 200) % 100));
                    ASSERT_EQ(b.flags & 0x11, u - v - x < 0 ? 0x11 : 0);
                }
            }
        }
    }
}

// The instructions around the same steps add two things: only the low byte of D1 is replaced, and
// a zero result leaves Z in sr as it was instead of setting it.
TEST(UnaryShiftDecimal, RegisterFormsMergeWithAStickyZ)
{
    // In abcd and sbcd the upper register field holds 1, the destination D1, and the lower field
    // 2, the source D2. NBCD uses its lower field for both operand and destination.
    constexpr uint16_t abcd = 0xC302, sbcd = 0x8302, nbcd = 0x4801;   // D2 into D1; NBCD D1
    struct decimal_case {
        const char* what;
        uint16_t opcode;
        uint32_t d1, d2;
        uint16_t ccr_in;
        uint32_t out;
        uint16_t ccr_out;
        // The 16-bit value before it is merged into the register, so it shows the carry or borrow
        // that the byte in D1 cannot.
        uint16_t alu_out;
    };
    // The invalid digits are there to pin down the exact correction order. 0xFF + 0xFF + 1 has a
    // binary sum of 0x1FF, plus 6 is 0x205, plus 0x60 is 0x265, so D1 gets 0x65. NBCD of 0x9A is
    // -0x9A - 6 - 0x60 = -0x100, a zero byte with a borrow, and Z stays as it was.
    const decimal_case cases[] = {
        {"ABCD 0x45 + 0x38 + 1", abcd, 0xFFFFFF45, 0x38, 0x14, 0xFFFFFF84, 0x0A, 0x0084},
        {"ABCD 0x99 + 0x01: zero keeps Z", abcd, 0x99, 0x01, 0x04, 0x00, 0x15, 0x0100},
        {"ABCD 0x99 + 0x01: zero keeps a clear Z", abcd, 0x99, 0x01, 0x00, 0x00, 0x11, 0x0100},
        {"ABCD 0 + 0", abcd, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x0000},
        {"ABCD 0xFF + 0xFF + 1", abcd, 0xFF, 0xFF, 0x10, 0x65, 0x11, 0x0265},
        {"SBCD 0x10 - 0x01", sbcd, 0x10, 0x01, 0x00, 0x09, 0x00, 0x0009},
        {"SBCD 0x00 - 0x01", sbcd, 0x00, 0x01, 0x04, 0x99, 0x19, 0xFF99},
        {"SBCD 0x45 - 0x45", sbcd, 0x45, 0x45, 0x04, 0x00, 0x04, 0x0000},
        {"SBCD 0x80 - 0x01", sbcd, 0x80, 0x01, 0x00, 0x79, 0x00, 0x0079},
        {"SBCD 0x10 - 0x0F - 1", sbcd, 0x10, 0x0F, 0x10, 0xFA, 0x19, 0xFFFA},
        {"NBCD 0x25", nbcd, 0x25, 0, 0x04, 0x75, 0x13, 0xFF75},
        {"NBCD 0, X clear, Z set", nbcd, 0x00, 0, 0x04, 0x00, 0x04, 0x0000},
        {"NBCD 0, X clear, Z clear", nbcd, 0x00, 0, 0x00, 0x00, 0x00, 0x0000},
        {"NBCD 0, X set", nbcd, 0xABCDEF00, 0, 0x14, 0xABCDEF99, 0x19, 0xFF99},
        {"NBCD 0x99", nbcd, 0x99, 0, 0x00, 0x01, 0x11, 0xFF01},
        {"NBCD 0x50", nbcd, 0x50, 0, 0x00, 0x50, 0x13, 0xFF50},
        {"NBCD 0x0A", nbcd, 0x0A, 0, 0x00, 0x90, 0x19, 0xFF90},
        {"NBCD 0x9A: zero keeps Z", nbcd, 0x9A, 0, 0x04, 0x00, 0x15, 0xFF00},
        {"NBCD 0xFF, X set", nbcd, 0xFF, 0, 0x10, 0x9A, 0x19, 0xFE9A},
    };
    for (const decimal_case& c : cases) {
        SCOPED_TRACE(c.what);
        const register_outcome o = run_registers(c.opcode, c.d1, c.d2, c.ccr_in);
        EXPECT_EQ(o.d1, c.out) << std::hex << o.d1;
        // The source register must not change; for NBCD the case gives 0 and D2 has to stay 0.
        EXPECT_EQ(o.d2, c.d2);
        EXPECT_EQ(o.ccr, c.ccr_out) << std::hex << o.ccr;
        EXPECT_EQ(o.alu_out, c.alu_out) << std::hex << o.alu_out;
        EXPECT_EQ(o.cycles, 6);
    }
    // ABCD D0,D0 adds the byte to itself.
    const register_outcome same = run_registers(0xC301, 0x45, 0, 0);
    // Opcode 0xC301 has D1 in both fields. The low digits give 10, so the binary sum 0x8A becomes
    // 0x90. Bit 7 was already set before the correction, so V stays clear and only N is left.
    EXPECT_EQ(same.d1, 0x90u);
    EXPECT_EQ(same.ccr, 0x08);
}

// ---- Register shifts and rotates ---------------------------------------------------------

enum shift_kind : uint16_t { as = 0, ls = 1, rox = 2, ro = 3 };
// The values are the size field of the opcode, and 8 << size is the width in bits. The kinds are
// likewise the values of the opcode's kind field, so both can be shifted straight into place.
enum shift_size : uint16_t { b = 0, w = 1, l = 2 };

// The register form on D1: an immediate count (1-8) or the count in D2.
constexpr uint16_t shift_imm(shift_kind kind, bool left, shift_size size, unsigned count)
{
    // A count of 8 is encoded as 0, which the & 7 does; a count above 8 would silently wrap. ASL.W
    // #1,D1 is 0xE001 | 0x200 | 0x100 | 0x40 = 0xE341.
    return uint16_t(0xE001 | ((count & 7) << 9) | (left ? 0x100 : 0) | (size << 6) | (kind << 3));
}
constexpr uint16_t shift_reg(shift_kind kind, bool left, shift_size size)
{
    // Bit 5, set in 0xE021, makes bits 9-11 a register number instead of a count, and the 2 there
    // names D2. LSL.B D2,D1 comes out as 0xE529.
    return uint16_t(0xE021 | (2 << 9) | (left ? 0x100 : 0) | (size << 6) | (kind << 3));
}

// Like a unary case but with D2 as an input, since it supplies the count for the register forms.
// The immediate forms ignore it, and the cases give 0.
struct shift_case {
    const char* what;
    uint16_t opcode;
    uint32_t d1, d2;
    uint16_t ccr_in;
    uint32_t out;
    uint16_t ccr_out;
    int alu_flags;   // -1: not checked
    int cycles;
};

// A shift works one bit at a time, so C and X hold the last bit pushed out and the time grows with
// the count, even when it exceeds the width. The count in a register is taken modulo 64, and a
// count of zero is a case of its own: C and V are cleared and X is kept.
TEST(UnaryShiftRegister, ShiftsCountBitByBitWithTheirFlags)
{
    // V of ASL records whether the top bit changed at any pass. 0xE000 shifted twice goes through
    // 0xC000 to 0x8000 and never changes it, but 0xC000 goes to 0x8000 and then to 0, so V is set
    // by the second pass. Past the width only zeros come out: LSR.W by 16 still pushes out bit 15,
    // by 17 it clears C and X. ASR keeps feeding the sign, so by 40 it still pushes out ones.
    const shift_case cases[] = {
        {"ASL.W #1 0x4000", shift_imm(as, true, w, 1), 0x4000, 0, 0x00, 0x8000, 0x0A, 0x0A, 8},
        {"ASL.L #1: alu_flags has V clear", shift_imm(as, true, l, 1), 0x40000000, 0, 0x00, 0x80000000, 0x0A, 0x08, 10},
        {"ASL.W #2 0x2000: V once the top bit changes", shift_imm(as, true, w, 2), 0x2000, 0, 0x00, 0x8000, 0x0A, -1, 10},
        {"ASL.W #2 0xE000: the top bit never changes, an old V goes", shift_imm(as, true, w, 2), 0xE000, 0, 0x02, 0x8000, 0x19, -1, 10},
        {"ASL.W #2 0xC000: V from the second pass", shift_imm(as, true, w, 2), 0xC000, 0, 0x00, 0x0000, 0x17, -1, 10},
        {"ASL.B #8 0x81", shift_imm(as, true, b, 8), 0x81, 0, 0x00, 0x00, 0x17, 0x17, 22},
        {"ASL.B by 9", shift_reg(as, true, b), 0x01, 9, 0x10, 0x00, 0x06, 0x06, 24},
        {"ASL.W by 63 on 0xFFFF", shift_reg(as, true, w), 0xFFFF, 63, 0x00, 0x0000, 0x06, -1, 132},
        {"ASL.B by 1 on 0x40: V from the changed bit", shift_imm(as, true, b, 1), 0xAAAAAA40, 0, 0x00, 0xAAAAAA80, 0x0A, -1, 8},
        {"LSR.L by 32", shift_reg(ls, false, l), 0x80000001, 32, 0x00, 0, 0x15, -1, 72},
        {"LSR.W by 16 keeps the high word", shift_reg(ls, false, w), 0x12348001, 16, 0x00, 0x12340000, 0x15, -1, 38},
        {"LSR.W by 17 clears X", shift_reg(ls, false, w), 0x12348001, 17, 0x10, 0x12340000, 0x04, -1, 40},
        {"LSL.W by 16", shift_reg(ls, true, w), 0x8001, 16, 0x00, 0x0000, 0x15, -1, 38},
        {"LSL.L by 33 clears X", shift_reg(ls, true, l), 0x80000001, 33, 0x10, 0, 0x04, -1, 74},
        {"ASR.B #8 0x81", shift_imm(as, false, b, 8), 0x81, 0, 0x00, 0xFF, 0x19, -1, 22},
        {"ASR.B #8 0x40 clears X", shift_imm(as, false, b, 8), 0x40, 0, 0x10, 0x00, 0x04, -1, 22},
        {"ASR.L by 40 on bit 31", shift_reg(as, false, l), 0x80000000, 40, 0x00, 0xFFFFFFFF, 0x19, -1, 88},
        {"ASR.L by 32", shift_reg(as, false, l), 0x80000000, 32, 0x00, 0xFFFFFFFF, 0x19, -1, 72},
        {"LSL.B by 64 is a zero count: C cleared, X kept", shift_reg(ls, true, b), 0xF0, 64, 0x13, 0xF0, 0x18, 0x18, 6},
        {"LSR.L by 0: C cleared, X kept", shift_reg(ls, false, l), 0x80000000, 0, 0x13, 0x80000000, 0x18, -1, 8},
        {"ASL.W by 0 clears V", shift_reg(as, true, w), 0x0000, 0, 0x1F, 0x0000, 0x14, 0x14, 6},
        {"long zero count: Z from all 32 bits", shift_reg(ls, true, l), 0x00010000, 0, 0x04, 0x00010000, 0x00, 0x00, 8},
        {"a count of 65 is 1, whatever the upper bits", shift_reg(ls, true, w), 0x0001, 0xFFFFFF41, 0x00, 0x0002, 0x00, -1, 8},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(c.what);
        const register_outcome o = run_registers(c.opcode, c.d1, c.d2, c.ccr_in);
        EXPECT_EQ(o.d1, c.out) << std::hex << o.d1;
        EXPECT_EQ(o.ccr, c.ccr_out) << std::hex << o.ccr;
        if (c.alu_flags >= 0) {
            EXPECT_EQ(o.alu_flags, c.alu_flags) << std::hex << o.alu_flags;
        }
        // The cycles prove how the count was reduced: 64 costs the same 6 as a count of 0, and 63
        // on a word costs 6 + 2 * 63 = 132.
        EXPECT_EQ(o.cycles, c.cycles);
        EXPECT_EQ(o.d2, c.d2);
    }
    // The count register is read before the shift when it is the operand too.
    EXPECT_EQ(run_registers(0xE3A9, 4, 0, 0).d1, 0x40u);   // LSL.L D1,D1
    // D1 is both count and operand: the low six bits of 0x00010003 give 3. Shifting 3 right three
    // times pushes out 1, 1 and 0, so C and X end clear, the low word is zero and the high word
    // stays.
    const register_outcome same = run_registers(0xE269, 0x00010003, 0, 0);   // LSR.W D1,D1
    EXPECT_EQ(same.d1, 0x00010000u);
    EXPECT_EQ(same.ccr, 0x04);
}

// ROL and ROR move the outgoing bit to the other end and into C, and leave X alone. ROXL and ROXR
// include X in the ring, so a full turn takes one bit more than the width: 9, 17 or 33.
TEST(UnaryShiftRegister, RotatesKeepXOrRotateThroughIt)
{
    // For ROL and ROR alu_flags shows X equal to C even though sr keeps its own X: 0x81 rotated
    // left by 1 with X clear leaves 0x01 in sr and 0x11 in alu_flags. A full turn is not a zero
    // count: ROL.W by 16 restores the value but sets C from the last bit moved, while ROR.L by 64
    // counts as zero and clears C. With a zero count ROXL and ROXR copy X into C.
    const shift_case cases[] = {
        {"ROL.B #1 0x81, X clear", shift_imm(ro, true, b, 1), 0x81, 0, 0x00, 0x03, 0x01, 0x11, 8},
        {"ROL.B #1 0x81, X set", shift_imm(ro, true, b, 1), 0x81, 0, 0x10, 0x03, 0x11, 0x11, 8},
        {"ROR.W #1 0x0001", shift_imm(ro, false, w, 1), 0x0001, 0, 0x00, 0x8000, 0x09, 0x19, 8},
        {"ROR.B #8 0x01", shift_imm(ro, false, b, 8), 0x01, 0, 0x01, 0x01, 0x00, -1, 22},
        {"ROL.W by 16", shift_reg(ro, true, w), 0x8001, 16, 0x00, 0x8001, 0x09, -1, 38},
        {"ROL.L by 32", shift_reg(ro, true, l), 0x80000001, 32, 0x00, 0x80000001, 0x09, -1, 72},
        {"ROR.L by 63", shift_reg(ro, false, l), 1, 63, 0x00, 2, 0x00, -1, 134},
        {"ROR.L by 64", shift_reg(ro, false, l), 1, 64, 0x01, 1, 0x00, -1, 8},
        {"ROXL.B #1 0x40, X set", shift_imm(rox, true, b, 1), 0x40, 0, 0x10, 0x81, 0x08, -1, 8},
        {"ROXR.W #1 0x0001, X clear", shift_imm(rox, false, w, 1), 0xABCD0001, 0, 0x00, 0xABCD0000, 0x15, -1, 8},
        {"ROXL.W by 0, X set: C from X", shift_reg(rox, true, w), 0x8001, 0, 0x10, 0x8001, 0x19, 0x19, 6},
        {"ROL.W by 0, X set", shift_reg(ro, true, w), 0x8001, 0, 0x11, 0x8001, 0x18, 0x18, 6},
        {"ROXR.L by 0 on 0, X set", shift_reg(rox, false, l), 0, 0, 0x10, 0, 0x15, 0x15, 8},
        {"ROXL.B by 9, X clear", shift_reg(rox, true, b), 0x81, 9, 0x00, 0x81, 0x08, -1, 24},
        {"ROXL.B by 9, X set", shift_reg(rox, true, b), 0x81, 9, 0x10, 0x81, 0x19, -1, 24},
        {"ROXL.W by 17", shift_reg(rox, true, w), 0x1234, 17, 0x00, 0x1234, 0x00, -1, 40},
        {"ROXR.L by 33", shift_reg(rox, false, l), 0x12345678, 33, 0x10, 0x12345678, 0x11, -1, 74},
        {"ROXL.L by 32 moves the 1 into X", shift_reg(rox, true, l), 1, 32, 0x00, 0, 0x15, -1, 72},
        {"ROXL.L #1 0x80000000, X set", shift_imm(rox, true, l, 1), 0x80000000, 0, 0x10, 1, 0x11, 0x15, 10},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(c.what);
        const register_outcome o = run_registers(c.opcode, c.d1, c.d2, c.ccr_in);
        EXPECT_EQ(o.d1, c.out) << std::hex << o.d1;
        EXPECT_EQ(o.ccr, c.ccr_out) << std::hex << o.ccr;
        if (c.alu_flags >= 0) {
            EXPECT_EQ(o.alu_flags, c.alu_flags) << std::hex << o.alu_flags;
        }
        EXPECT_EQ(o.cycles, c.cycles);
    }
}

// ROXL and ROXR by 0, 1, 33 and 63 against the rotation of the value one bit wider, X on top.
TEST(UnaryShiftRegister, RotatesThroughXByCountsAtAndBeyondTheWidth)
{
    // The expected values come from a single rotation of a wider number instead of a loop over the
    // bits, so the two ways of computing share no steps.
    for (const bool left : {true, false}) {
        for (const shift_size size : {b, w, l}) {
            const unsigned width = 8u << size;
            // Each operand has its top and bottom bits set, so a bit leaves at either end on the
            // first step in both directions.
            const uint64_t operand = size == b ? 0x81 : size == w ? 0x8001 : 0x80000001;
            for (const uint16_t x : {uint16_t(0), uint16_t(1)}) {
                // The counts hit different places in the ring. 33 is 6 modulo 9, 16 modulo 17 and
                // 0 modulo 33; 63 is 0 modulo 9, 12 modulo 17 and 30 modulo 33. So 33 is a full
                // turn for long and 63 is seven full turns for byte.
                for (const unsigned count : {0u, 1u, 33u, 63u}) {
                    SCOPED_TRACE(std::string(left ? "ROXL" : "ROXR") + " width " + std::to_string(width) + " X " +
                                 std::to_string(x) + " count " + std::to_string(count));
                    const uint64_t wide_mask = (uint64_t(1) << (width + 1)) - 1;
                    // X goes in as the bit just above the operand. The long form needs 33 bits,
                    // which is why the arithmetic is done in 64.
                    const uint64_t wide = (uint64_t(x) << width) | operand;
                    const unsigned k = count % (width + 1);
                    // For ROXL.B by 1 on 0x81 with X clear, wide is 0x081 and turns into 0x102:
                    // the low eight bits give the result 0x02 and bit 8 gives the new X, so the
                    // flags are 0x11.
                    const uint64_t turned = k == 0 ? wide
                                            : left ? ((wide << k) | (wide >> (width + 1 - k))) & wide_mask
                                                   : ((wide >> k) | (wide << (width + 1 - k))) & wide_mask;
                    const uint32_t result = uint32_t(turned & ((uint64_t(1) << width) - 1));
                    const uint16_t x_out = uint16_t((turned >> width) & 1);
                    // C always equals the new X, also for a zero count, where X has not moved. V
                    // is never set by these rotations.
                    const uint16_t ccr = uint16_t((x_out ? 0x11 : 0) | ((result >> (width - 1)) & 1 ? 0x08 : 0) |
                                                  (result == 0 ? 0x04 : 0));
                    // Bits above the operand size that the instruction must leave alone; a long
                    // has none.
                    const uint32_t keep = size == l ? 0 : size == w ? 0xABCD0000 : 0xABCDEF00;
                    const register_outcome o =
                        run_registers(shift_reg(rox, left, size), keep | uint32_t(operand), count, uint16_t(x << 4));
                    EXPECT_EQ(o.d1, keep | result) << std::hex << o.d1;
                    EXPECT_EQ(o.ccr, ccr) << std::hex << o.ccr;
                    // The time follows the count as given, not the count reduced to the ring: a
                    // byte rotated by 63 costs 132 cycles although it ends where it began.
                    EXPECT_EQ(o.cycles, int32_t((size == l ? 8 : 6) + 2 * count));
                }
            }
        }
    }
}

// The loop runs to its end without a budget test once the prefetch has passed.
TEST(UnaryShiftRegister, TheBitLoopOverrunsTheSlice)
{
    // 5 cycles is one more than the prefetch needs, so the prefetch passes with 1 left. The loop
    // then spends 2 + 2 * 63 = 128 for a byte, ending at -127, or 130 for a long, ending at -129.
    // The debt stays in cycles_left.
    for (const shift_size size : {b, l}) {
        fixture f = unary_fixture(shift_reg(as, true, size));
        f.regs[2] = 63;
        started s(f);
        s.cpu->cycles_left = 5;
        m68k_handlers_full[s.cpu->state](*s.cpu);
        EXPECT_EQ(s.cpu->cycles_left, size == l ? -129 : -127);
        // 0 means that the instruction has finished and the next one is in place, which ird
        // confirms with the NOP opcode.
        EXPECT_EQ(s.cpu->sub_state, 0);
        EXPECT_EQ(s.cpu->ird, 0x4E71);
    }
    // Stopped at the prefetch, the state holds the zero-count flags in sr and its counter.
    fixture f = unary_fixture(shift_reg(ls, true, b));
    // LSL.B by 3 on 0x80, with X, V and C set beforehand.
    f.regs[1] = 0x80;
    f.regs[2] = 3;
    f.sr = 0x2713;
    started s(f);
    // Exactly the price of the prefetch, so nothing is left and the handler has to stop before the
    // loop.
    s.cpu->cycles_left = 4;
    m68k_handlers_full[s.cpu->state](*s.cpu);
    // sub_state is twice the number of accesses already made when a handler stops after one, here
    // one prefetch. The resumed handler depends on it to know where to go on.
    EXPECT_EQ(s.cpu->sub_state, 2);
    // The flags of a count of zero are already in sr: X kept, N from the 0x80 still in D1, V and C
    // cleared. The counter in next_addr is the count less one, and D1 is untouched, so the whole
    // shift is still to come.
    EXPECT_EQ(s.cpu->sr, 0x2718);
    EXPECT_EQ(s.cpu->next_addr, 2u);
    EXPECT_EQ(s.cpu->regs[1], 0x80u);
    s.cpu->cycles_left = 100;
    // Resuming goes through the partial table. Three passes push out 1, 0 and 0, so C and X end
    // clear and Z is set, at a cost of 2 + 2 * 3 = 8 cycles without a second prefetch.
    m68k_handlers_partial[s.cpu->state](*s.cpu);
    EXPECT_EQ(s.cpu->regs[1], 0x00u);
    EXPECT_EQ(s.cpu->sr, 0x2704);
    EXPECT_EQ(s.cpu->cycles_left, 100 - 8);
}

// ---- Memory shifts and rotates -------------------------------------------------------------

TEST(UnaryShiftMemory, OneBitStepsOfTheWord)
{
    // One run on the word at 0x3000. The expected flags are given twice because the rotates
    // without X leave sr and alu_flags different.
    struct memory_case {
        const char* what;
        uint16_t opcode;   // on (A1)
        uint16_t in;
        uint16_t ccr_in;
        uint16_t out;
        uint16_t ccr_out;
        uint16_t alu_flags;
    };
    // The low byte 0xD1 is a word operand at (A1). The memory forms have no count field: they move
    // one bit, and bits 8-10 choose direction and kind.
    constexpr uint16_t asr = 0xE0D1, asl = 0xE1D1, lsr = 0xE2D1, lsl = 0xE3D1;
    constexpr uint16_t roxr = 0xE4D1, roxl = 0xE5D1, ror = 0xE6D1, rol = 0xE7D1;
    // With a single step, V of ASL is simply whether bit 15 changed: 0x4000 to 0x8000 sets it,
    // 0xC000 to 0x8000 does not. ROR of 0x8000 with X set shows the split flags: sr keeps X as
    // 0x10, while alu_flags has 0x00 because no bit came out.
    const memory_case cases[] = {
        {"ASL 0x4000", asl, 0x4000, 0x00, 0x8000, 0x0A, 0x0A},
        {"ASL 0x8000", asl, 0x8000, 0x00, 0x0000, 0x17, 0x17},
        {"ASL 0xC000 clears an old V", asl, 0xC000, 0x02, 0x8000, 0x19, 0x19},
        {"LSL 0x8000", lsl, 0x8000, 0x00, 0x0000, 0x15, 0x15},
        {"LSL 0x4000 never sets V", lsl, 0x4000, 0x00, 0x8000, 0x08, 0x08},
        {"ASR 0x8001", asr, 0x8001, 0x00, 0xC000, 0x19, 0x19},
        {"ASR 0x0001", asr, 0x0001, 0x00, 0x0000, 0x15, 0x15},
        {"LSR 0xFFFF", lsr, 0xFFFF, 0x00, 0x7FFF, 0x11, 0x11},
        {"LSR 0 clears X", lsr, 0x0000, 0x1F, 0x0000, 0x04, 0x04},
        {"ROL 0x8001, X clear", rol, 0x8001, 0x00, 0x0003, 0x01, 0x11},
        {"ROL 0x8001, X set", rol, 0x8001, 0x10, 0x0003, 0x11, 0x11},
        {"ROL 0x4000", rol, 0x4000, 0x00, 0x8000, 0x08, 0x08},
        {"ROL 0xFFFF", rol, 0xFFFF, 0x00, 0xFFFF, 0x09, 0x19},
        {"ROR 0x0001", ror, 0x0001, 0x00, 0x8000, 0x09, 0x19},
        {"ROR 0x8000, X set", ror, 0x8000, 0x10, 0x4000, 0x10, 0x00},
        {"ROL 0, X set", rol, 0x0000, 0x13, 0x0000, 0x14, 0x04},
        {"ROXL 0x8000, X clear", roxl, 0x8000, 0x00, 0x0000, 0x15, 0x15},
        {"ROXL 0x8000, X set", roxl, 0x8000, 0x10, 0x0001, 0x11, 0x11},
        {"ROXL 0, X set", roxl, 0x0000, 0x1F, 0x0001, 0x00, 0x00},
        {"ROXL 0x4000, X set", roxl, 0x4000, 0x10, 0x8001, 0x08, 0x08},
        {"ROXR 0x0001, X clear", roxr, 0x0001, 0x00, 0x0000, 0x15, 0x15},
        {"ROXR 0x0001, X set", roxr, 0x0001, 0x10, 0x8000, 0x19, 0x19},
        {"ROXR 0, X set", roxr, 0x0000, 0x10, 0x8000, 0x08, 0x08},
        {"ROXR 0x8000, X clear", roxr, 0x8000, 0x02, 0x4000, 0x00, 0x00},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = unary_fixture(c.opcode);
        f.sr = uint16_t(0x2700 | c.ccr_in);
        f.set_word(0x3000, c.in);
        started s(f);
        // One read, one prefetch and one write of four cycles each, with no extra time for the
        // shift.
        EXPECT_EQ(s.run_once(), 12);
        EXPECT_EQ(s.bus.peek(0x3000), c.out);
        EXPECT_EQ(s.cpu->sr, 0x2700 | c.ccr_out);
        EXPECT_EQ(s.cpu->alu_flags, c.alu_flags);
        EXPECT_EQ(s.cpu->alu_out, c.out);
    }
}

// ---- Bus details of the memory forms -----------------------------------------------------

TEST(UnaryShiftBus, ClrReadsBeforeItWritesAndBytesTakeTheirLane)
{
    {   // CLR.B (A1) at an odd address: the low lane, no address error.
        // The address on the bus is even and the mask picks the byte: 0x00FF is the low lane,
        // which an odd address uses. The read returns the whole word 0x1234, and only the low byte
        // is changed by the write. The stamps 0 and 8 leave room for the prefetch in between.
        fixture f = unary_fixture(0x4211);
        f.regs[9] = 0x3001;
        f.set_word(0x3000, 0x1234);
        started s(f);
        EXPECT_EQ(s.run_once(), 12);
        ASSERT_EQ(s.bus.log.size(), 3u);
        EXPECT_EQ(s.bus.log[0], (bus_record{false, 0x3000, 0x00FF, 0x1234, bc_data_read, view_kind::data, 0, false}));
        EXPECT_EQ(s.bus.log[2], (bus_record{true, 0x3000, 0x00FF, 0x0000, bc_data_write, view_kind::data, 8, false}));
        EXPECT_EQ(s.bus.peek(0x3000), 0x1200);
    }
    {   // CLR.L (A1): both words read, then the low word written before the high word.
        // CLR reads its operand although the value does not affect the result, so a device with
        // read side effects would see it. The stamps run 0, 4, 8, 12, 16, and the write order is
        // the reverse of the read order. Swapping the writes would leave memory the same, so only
        // the log can show it.
        fixture f = unary_fixture(0x4291);
        f.set_long(0x3000, 0x12340000);
        f.sr = 0x271B;
        started s(f);
        EXPECT_EQ(s.run_once(), 20);
        ASSERT_EQ(s.bus.log.size(), 5u);
        EXPECT_EQ(s.bus.log[0].address, 0x3000u);
        EXPECT_EQ(s.bus.log[1].address, 0x3002u);
        EXPECT_EQ(s.bus.log[2].address, p + 2);
        EXPECT_EQ(s.bus.log[3], (bus_record{true, 0x3002, 0xFFFF, 0x0000, bc_data_write, view_kind::data, 12, false}));
        EXPECT_EQ(s.bus.log[4], (bus_record{true, 0x3000, 0xFFFF, 0x0000, bc_data_write, view_kind::data, 16, false}));
        EXPECT_EQ(s.cpu->sr, 0x2714);
        EXPECT_EQ(s.cpu->alu_flags, 0x14);
    }
    {   // NBCD.B (A1) at an odd address: the result byte in both halves of the write.
        // 0x25 in the low lane negates to 0x75. The data bus carries that byte twice, 0x7575, but
        // the mask 0x00FF lets only the low half reach memory, so the 0xAA beside it is not
        // touched.
        fixture f = unary_fixture(0x4811);
        f.regs[9] = 0x3001;
        f.set_word(0x3000, 0xAA25);
        started s(f);
        EXPECT_EQ(s.run_once(), 12);
        EXPECT_EQ(s.bus.log[2], (bus_record{true, 0x3000, 0x00FF, 0x7575, bc_data_write, view_kind::data, 8, false}));
    }
    {   // abs.W 0x8000 is sign-extended and reaches the bus through the 24-bit mask.
        fixture f = unary_fixture(0x4478, "_aw");   // NEG.W $8000.W
        // 0x8000 extends to 0xFFFF8000, and 24 address bits leave 0xFF8000. Records 1 and 3 are
        // the operand read and write; 0 and 2 are the program reads around them.
        f.set_word(p, 0x8000);
        started s(f);
        s.run_once();
        EXPECT_EQ(s.bus.log[1].address, 0xFF8000u);
        EXPECT_EQ(s.bus.log[3].address, 0xFF8000u);
    }
    {   // A memory shift of the word the final prefetch reads: irc gets it unshifted.
        fixture f = unary_fixture(0xE1D1);   // ASL.W (A1)
        // A1 points at P + 2, which is the word the final prefetch reads. That prefetch comes
        // before the write, so the queue gets the old 0x4001 while memory ends with 0x8002.
        // Writing first would put the shifted word into the queue.
        f.regs[9] = p + 2;
        f.set_word(p + 2, 0x4001);
        started s(f);
        s.run_once();
        EXPECT_EQ(s.cpu->irc, 0x4001);
        EXPECT_EQ(s.bus.peek(p + 2), 0x8002);
    }
}

// A byte step through (An)+ or -(An) moves the register by 1, except for A7, which moves by 2.
// Word and long steps are the same for all registers, and the mixed cases check that the exception
// is applied to bytes on A7 alone.
TEST(UnaryShiftBus, ByteStepsOnA7KeepTheStackEven)
{
    struct step_case {
        const char* what;
        uint16_t opcode;
        int32_t delta;
    };
    const step_case cases[] = {
        {"NEG.B (A7)+", 0x441F, 2},  {"NEG.B -(A7)", 0x4427, -2}, {"CLR.B (A7)+", 0x421F, 2},
        {"CLR.B -(A7)", 0x4227, -2}, {"TST.B (A7)+", 0x4A1F, 2},  {"TST.B -(A7)", 0x4A27, -2},
        {"TAS (A7)+", 0x4ADF, 2},    {"TAS -(A7)", 0x4AE7, -2},   {"NBCD (A7)+", 0x481F, 2},
        {"NBCD -(A7)", 0x4827, -2},  {"NEGX.B (A7)+", 0x401F, 2}, {"TAS (A1)+", 0x4AD9, 1},
        {"CLR.B (A1)+", 0x4219, 1},  {"TST.B -(A1)", 0x4A21, -1}, {"ASL.W (A7)+", 0xE1DF, 2},
        {"ROR.W -(A7)", 0xE6E7, -2}, {"TST.L -(A7)", 0x4AA7, -4}, {"NEG.W (A1)+", 0x4459, 2},
    };
    for (const step_case& c : cases) {
        // Each case runs in both modes, because the step has to land on the stack pointer that the
        // mode selects.
        for (const uint16_t sr : {uint16_t(0x2700), uint16_t(0x0700)}) {
            SCOPED_TRACE(std::string(c.what) + (sr & 0x2000 ? ", supervisor" : ", user"));
            fixture f = unary_fixture(c.opcode);
            f.sr = sr;
            started s(f);
            s.run_once();
            const bool a7 = (c.opcode & 7) == 7;
            // The low three bits of the opcode name the address register. 7 means index 16 or 15,
            // depending on the mode; the other cases all use A1, index 9.
            const unsigned reg = a7 ? (sr & 0x2000 ? 16 : 15) : 9, other = sr & 0x2000 ? 15 : 16;
            // A negative step converted to uint32_t wraps, and the unsigned addition then
            // subtracts: 0x8000 plus 0xFFFFFFFE is 0x7FFE.
            EXPECT_EQ(s.cpu->regs[reg], f.regs[reg] + uint32_t(c.delta));
            EXPECT_EQ(s.cpu->regs[other], f.regs[other]);
        }
    }
}

// The source register is lowered and read first, then the destination register. The order shows
// when both are the same register, which then steps twice and makes the two operands neighbouring
// bytes.
TEST(UnaryShiftBus, DecimalMemoryFormsLowerBothRegistersFirst)
{
    struct pair_case {
        const char* what;
        uint16_t opcode;
        // The destination is in bits 9-11 of the opcode and the source in bits 0-2, the reverse of
        // the order in which the assembler text names them.
        unsigned ax, ay;   // regs indices of the destination and source registers
        uint32_t ax_value, ay_value;
        uint32_t source, destination;
    };
    // The middle case starts A0 at 0x2002: the source is at 0x2001, then the destination at
    // 0x2000. With A7 the steps are two bytes, so 0x8000 leads to 0x7FFE and then 0x7FFC.
    const pair_case cases[] = {
        {"ABCD -(A1),-(A0)", 0xC109, 8, 9, 0x2001, 0x3001, 0x3000, 0x2000},
        {"ABCD -(A0),-(A0)", 0xC108, 8, 8, 0x2002, 0x2002, 0x2001, 0x2000},
        {"SBCD -(A7),-(A7)", 0x8F0F, 16, 16, 0x8000, 0x8000, 0x7FFE, 0x7FFC},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = unary_fixture(c.opcode);
        f.regs[c.ax] = c.ax_value;
        f.regs[c.ay] = c.ay_value;
        // Both lanes get the same byte, so the setup does not depend on whether an address is even
        // or odd. In the same-register case on A0 both operands share one word, and the second
        // store is the one that remains.
        f.set_word(c.source & ~1u, 0x3838);
        f.set_word(c.destination & ~1u, 0x4545);
        started s(f);
        EXPECT_EQ(s.run_once(), 18);
        ASSERT_EQ(s.bus.log.size(), 4u);
        // An even address uses the high lane and an odd one the low lane, so the two reads of the
        // A0 pair fall on different lanes of one word.
        const uint16_t src_mask = c.source & 1 ? 0x00FF : 0xFF00, dst_mask = c.destination & 1 ? 0x00FF : 0xFF00;
        // The data field is compared with itself, so these two records check direction, address,
        // lane, cycle type and time but not the value. The stamps 2 and 6 follow from the one
        // internal step before the first read.
        EXPECT_EQ(s.bus.log[0], (bus_record{false, c.source & ~1u, src_mask, s.bus.log[0].data, bc_data_read, view_kind::data, 2, false}));
        EXPECT_EQ(s.bus.log[1], (bus_record{false, c.destination & ~1u, dst_mask, s.bus.log[1].data, bc_data_read, view_kind::data, 6, false}));
        EXPECT_EQ(s.bus.log[2].address, p + 2);
        EXPECT_EQ(s.bus.log[3].write, true);
        EXPECT_EQ(s.bus.log[3].address, c.destination & ~1u);
        EXPECT_EQ(s.bus.log[3].mem_mask, dst_mask);
        EXPECT_EQ(s.cpu->regs[c.ax], c.destination);
        // With a single register there is just one final value, the destination address after both
        // steps.
        EXPECT_EQ(s.cpu->regs[c.ay], c.ax == c.ay ? c.destination : c.source);
    }
    // The source read before a stop at the destination's read is still added.
    fixture f = unary_fixture(0xC109);
    // A0 ends at 0x2000 and A1 at 0x3000, both even, so the operands are the high bytes 0x45 and
    // 0x38.
    f.regs[8] = 0x2001;
    f.regs[9] = 0x3001;
    f.set_word(0x3000, 0x3800);
    f.set_word(0x2000, 0x4500);
    f.sr = 0x2710;
    started s(f);
    // 10 cycles are the internal step and both reads. The source byte must then be held in the
    // saved state, since the resumed handler does not read it again: 0x45 + 0x38 + X = 0x84,
    // written to the high lane.
    run_slice(*s.cpu, s.bus, 10);
    EXPECT_EQ(s.cpu->sub_state, 4);
    s.cpu->cycles_left = 100;
    m68k_handlers_partial[s.cpu->state](*s.cpu);
    EXPECT_EQ(s.bus.peek(0x2000), 0x8400);
}

// TAS on memory is one indivisible read, change and write. The cases check the pair on the bus,
// that a used-up budget cannot split it, and that a refused write repeats it from the read.
TEST(UnaryShiftBus, TasReadsAndWritesAsOnePair)
{
    {   // Odd and even bytes: the write sends the byte with bit 7 set in both halves.
        for (const uint32_t a : {0x3001u, 0x3000u}) {
            fixture f = unary_fixture(0x4AD1);
            f.regs[9] = a;
            f.sr = 0x2713;
            f.set_word(0x3000, 0x1234);
            started s(f);
            EXPECT_EQ(s.run_once(), 14);
            ASSERT_EQ(s.bus.log.size(), 3u);
            // 0x1234 holds 0x34 in the low lane and 0x12 in the high one, and bit 7 turns them
            // into 0xB4 and 0x92. The write starts at 6, after the read and two internal cycles,
            // and the prefetch at 10.
            const uint16_t mask = a & 1 ? 0x00FF : 0xFF00;
            EXPECT_EQ(s.bus.log[0], (bus_record{false, 0x3000, mask, 0x1234, bc_data_read, view_kind::data, 0, false}));
            EXPECT_EQ(s.bus.log[1], (bus_record{true, 0x3000, mask, uint16_t(a & 1 ? 0xB4B4 : 0x9292), bc_data_write, view_kind::data, 6, false}));
            EXPECT_EQ(s.bus.log[2].address, p + 2);
            EXPECT_EQ(s.bus.log[2].stamp, 10);
            // V and C are cleared and X is kept. N and Z stay clear because they describe the byte
            // as read, not the negative byte written.
            EXPECT_EQ(s.cpu->sr, 0x2710);
        }
    }
    {   // The budget running out at the read does not stop the state before its write.
        fixture f = unary_fixture(0x4AD1);
        started s(f);
        // 4 cycles are gone after the read, but the two internal cycles and the write still run, 6
        // more, which leaves -6. sub_state 4 stands for two accesses made, so the state stops
        // before its prefetch.
        s.cpu->cycles_left = 4;
        m68k_handlers_full[s.cpu->state](*s.cpu);
        EXPECT_EQ(s.cpu->sub_state, 4);
        EXPECT_EQ(s.cpu->cycles_left, -6);
        EXPECT_EQ(s.bus.log.size(), 2u);
    }
    {   // A refused write makes the read, the internal cycles and the write again.
        fixture f = unary_fixture(0x4AD1);
        f.set_word(0x3000, 0x0100);
        started s(f);
        // The write is refused while the read before it succeeds. sub_state 1 is the mark of a
        // retry at the first access, so the state goes back to the read instead of remembering the
        // byte.
        s.bus.refuse_type = bc_data_write;
        run_slice(*s.cpu, s.bus, 40);
        EXPECT_EQ(s.cpu->sub_state, 1);
        s.bus.refuse_type = -1;
        // 14 cycles are the full length of the instruction, because nothing of the first attempt
        // is reused. The log then holds the first read, the refused write, the second read, the
        // accepted write and the prefetch.
        run_slice(*s.cpu, s.bus, 14);
        ASSERT_GE(s.bus.log.size(), 5u);
        EXPECT_TRUE(s.bus.log[1].refused);
        EXPECT_EQ(s.bus.log[2].cycle_type, bc_data_read);
        EXPECT_FALSE(s.bus.log[2].write);
        EXPECT_TRUE(s.bus.log[3].write);
        EXPECT_EQ(s.bus.peek(0x3000), 0x8100);
        EXPECT_EQ(s.cpu->sr & 0x0F, 0x00);
    }
    {   // TAS 4(A1) stops at its extension prefetch or its final prefetch, never at its read.
        fixture f = unary_fixture(0x4AE9, "_di");
        // Every budget from 1 to the full 18 cycles is tried on a fresh start. The accesses are
        // extension prefetch, read, write, final prefetch, so stops after them would be 2, 4, 6
        // and 8. 4 is missing from the accepted values because it would lie between the read and
        // the write.
        for (int32_t budget = 1; budget <= 18; ++budget) {
            started s(f);
            s.cpu->cycles_left = budget;
            m68k_handlers_full[s.cpu->state](*s.cpu);
            EXPECT_TRUE(s.cpu->sub_state == 2 || s.cpu->sub_state == 6 || s.cpu->sub_state == 8 || s.cpu->sub_state == 0)
                << budget << ": " << s.cpu->sub_state;
        }
    }
}

// ---- Address errors ------------------------------------------------------------------------

TEST(UnaryShiftAddressError, OddWordOperandsFaultAtTheFirstRead)
{
    // One faulting operand and the register state the exception has to find: the value of pc and
    // whether A1 has already been stepped.
    struct odd_case {
        const char* what;
        uint16_t opcode;    // on A1
        const char* mode;
        int cycles;
        uint32_t pc_offset;   // from P
        int32_t a1_delta;
    };
    // The totals are the time to form the address plus 8: 0 for (A1), 2 for -(A1), 4 for d16, 6
    // for the indexed form. The differences between word and long are deliberate: (A1)+ has
    // already stepped A1 for a word but not for a long, and -(A1) leaves pc at P + 2 for a word
    // but at P for a long. A change to the address steps must keep both.
    const odd_case cases[] = {
        {"NEG.W (A1)", 0x4451, "_ai", 8, 0, 0},      {"NEG.W (A1)+", 0x4459, "_pi", 8, 0, 2},
        {"NEG.W -(A1)", 0x4461, "_pd", 10, 2, -2},   {"NEG.W d16(A1)", 0x4469, "_di", 12, 0, 0},
        {"NEG.W d8(A1,D2)", 0x4471, "_ix", 14, 0, 0}, {"NEG.W abs.W", 0x4478, "_aw", 12, 2, 0},
        {"NEG.W abs.L", 0x4479, "_al", 16, 4, 0},    {"NEG.L (A1)+", 0x4499, "_pi", 8, 0, 0},
        {"NEG.L -(A1)", 0x44A1, "_pd", 10, 0, -4},   {"NEG.L abs.W", 0x44B8, "_aw", 12, 2, 0},
        {"CLR.W (A1)+", 0x4259, "_pi", 8, 0, 2},     {"CLR.L (A1)+", 0x4299, "_pi", 8, 0, 0},
        {"NEGX.L d16(A1)", 0x40A9, "_di", 12, 0, 0},  {"TST.W -(A1)", 0x4A61, "_pd", 10, 2, -2},
        {"TST.L -(A1)", 0x4AA1, "_pd", 10, 0, -4},   {"TST.W (A1)+", 0x4A59, "_pi", 8, 0, 2},
        {"TST.L (A1)+", 0x4A99, "_pi", 8, 0, 0},     {"ASL.W -(A1)", 0xE1E1, "_pd", 10, 2, -2},
        {"ROXL.W abs.L", 0xE5F9, "_al", 16, 4, 0},    {"LSR.W d8(A1,D2)", 0xE2F1, "_ix", 14, 0, 0},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = unary_fixture(c.opcode, c.mode);
        f.regs[9] = 0x3001;
        // The index is even, so that the oddness comes from the displacement alone.
        f.regs[2] = 0x00000002;
        const std::string mode = c.mode;
        // 0x3003 stays odd after the step down: 0x3001 for a word and 0x2FFF for a long.
        if (mode == "_pd")
            f.regs[9] = 0x3003;
        // Here the base is even and the displacement odd: 0x3000 + 0x11 = 0x3011, and with the
        // index of 2 the indexed form reaches 0x3013.
        if (mode == "_di" || mode == "_ix")
            f.regs[9] = 0x3000, f.set_word(p, mode == "_di" ? 0x0011 : 0x2011);
        if (mode == "_aw")
            f.set_word(p, 0x3001);
        if (mode == "_al")
            f.set_word(p + 2, 0x3001);
        // X, Z and C are set so that any flag written before the fault would be noticed; sr has to
        // come out unchanged.
        f.sr = 0x2715;
        started s(f);
        EXPECT_EQ(s.run_once(), c.cycles);
        // The instruction hands over to the address error state at its start and does not take the
        // exception itself within this run.
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(s.cpu->sub_state, 0);
        EXPECT_EQ(s.cpu->cycle_type, bc_data_read);
        // bus_addr keeps the odd address for the exception, while the access that appears on the
        // bus has bit 0 dropped.
        EXPECT_EQ(s.cpu->bus_addr & 1, 1u);
        EXPECT_EQ(s.bus.log.back().address, s.cpu->bus_addr & ~1u);
        EXPECT_EQ(s.cpu->pc, p + c.pc_offset);
        EXPECT_EQ(s.cpu->regs[9], f.regs[9] + uint32_t(c.a1_delta));
        EXPECT_EQ(s.cpu->sr, 0x2715);
        // The fault comes at the first operand read, so memory must not have been written, not
        // even by CLR, whose result does not depend on that read.
        for (const bus_record& r : s.bus.log)
            EXPECT_FALSE(r.write);
    }
}

// ---- Interrupt sampling points -------------------------------------------------------------

TEST(UnaryShiftInterrupts, ARequestRaisedAtAStopIsTakenOnlyBeforeTheSample)
{
    // stop_after counts accesses from 1, prefetches included, so 3 for NEG.W (A1) is its write.
    struct sample_case {
        const char* what;
        uint16_t opcode;
        int stop_after;   // accesses performed when the request rises
        bool taken;
    };
    // The pattern in the cases: a request is still taken if an access or internal cycles remain
    // after the stop, and is too late if the stop was at the last step. EXT and EXG both make one
    // prefetch, but EXG has two internal cycles after it, so only EXG still sees the request.
    const sample_case cases[] = {
        {"CLR.L (A1) at its low-word write", 0x4291, 4, true},
        {"CLR.L (A1) at its high-word write", 0x4291, 5, false},
        {"NEG.W (A1) at its final prefetch", 0x4451, 2, true},
        {"NEG.W (A1) at its write", 0x4451, 3, false},
        {"TST.W (A1) at its final prefetch", 0x4A51, 2, false},
        {"EXT.W at its prefetch", 0x4881, 1, false},
        {"SWAP at its prefetch", 0x4841, 1, false},
        {"EXG at its prefetch", 0xC342, 1, true},
        {"NBCD (A1) at its final prefetch", 0x4811, 2, true},
        {"NBCD D1 at its prefetch", 0x4801, 1, true},
        {"ABCD D2,D1 at its prefetch", 0xC302, 1, true},
        {"ASL.W (A1) at its final prefetch", 0xE1D1, 2, true},
        {"ASL.W (A1) at its write", 0xE1D1, 3, false},
        {"LSL.L #2,D1 at its prefetch", shift_imm(ls, true, l, 2), 1, true},
        {"TAS D1 at its prefetch", 0x4AC1, 1, false},
        {"TAS (A1) at its final prefetch", 0x4AD1, 3, false},
    };
    for (const sample_case& c : cases) {
        SCOPED_TRACE(c.what);
        started s(unary_fixture(c.opcode));
        // A second, undisturbed run of the same instruction supplies the time of the chosen
        // access, so the cases need no cycle numbers.
        started probe(unary_fixture(c.opcode));
        probe.run_once();
        // The budget ends exactly with that access: the low-word write of CLR.L starts at 12, so
        // 16 cycles are given. One cycle more and the handler would go on to the next step.
        s.cpu->cycles_left = int32_t(probe.bus.log[size_t(c.stop_after - 1)].stamp + 4);
        m68k_handlers_full[s.cpu->state](*s.cpu);
        // Checks that the stop really is where the case says; otherwise the outcome below would be
        // about another point.
        ASSERT_EQ(s.cpu->sub_state, 2 * c.stop_after);
        // The request is put into the core directly. The fixture has interrupt mask 7 and a
        // level-5 request is still expected to be taken, so the mask plays no part at this point.
        s.cpu->int_request = request;
        s.resume();
        EXPECT_EQ(s.cpu->sub_state, 0);
        EXPECT_EQ(s.cpu->next_state, c.taken ? request : 0u);
        // A late request leaves the NOP as the next state, and a taken one replaces it with the
        // interrupt state; the instruction itself finishes in both cases.
        EXPECT_EQ(s.cpu->state, c.taken ? st_interrupt : s.cpu->decode_table[0x4E71]);
    }
}

// ---- Cut and resume over fixtures that take each branch ------------------------------------

struct cut_variant {
    // One set of operands and machine state that is combined with the rows. A single variant has
    // to suit register and memory forms alike, so it gives both a register value and a memory
    // word.
    const char* what;
    uint16_t reg;        // register field of bits 0-2
    uint16_t index;      // the index word of d8(An,Xn)
    uint32_t base;       // the address register's value (A1, or the active A7)
    uint16_t sr;
    uint32_t d, count;   // D1 (or D7) and D2, the count register and index
    uint16_t operand;    // every memory word around the bases
    bool odd;
    // What is already pending when the instruction starts, so that cuts are also made while a
    // trace or an interrupt is waiting.
    uint32_t next_state, int_request;
    bool counts_only;    // only for the register forms
};

// Index words 0x2010 and 0x2810 use D2 as a word and as a long; 0xF010 and 0xF810 do the same with
// A7. The supervisor case wraps: A7 = 0x8000 as a word index is 0xFFFF8000, and added to the base
// 0x8000 and 0x10 it gives address 0x10. In the trace case sr 0xA300 has the trace bit set, and
// mask 3 lies below the level-5 request. The counts cover the empty loop, one pass, more than the
// long width, and the maximum.
const cut_variant cut_variants[] = {
    {"zero operand, word index", 1, 0x2010, 0x3000, 0x2704, 0, 2, 0x0000, false, 0, 0, false},
    {"negative operand, long index", 1, 0x2810, 0x3000, 0x2700, 0x80808080, 2, 0x8080, false, 0, 0, false},
    {"top bit alone, X set", 1, 0x2010, 0x3000, 0x2710, 0x80008000, 2, 0x8000, false, 0, 0, false},
    {"all ones, X and Z set", 1, 0x2810, 0x3000, 0x2714, 0xFFFFFFFF, 2, 0xFFFF, false, 0, 0, false},
    {"A7, supervisor", 7, 0xF010, 0x8000, 0x2700, 0x12345678, 2, 0x0199, false, 0, 0, false},
    {"A7, user", 7, 0xF810, 0x7000, 0x0700, 0x00000001, 2, 0x4001, false, 0, 0, false},
    {"odd addresses", 1, 0x2011, 0x3001, 0x2700, 0x00010000, 2, 0x1234, true, 0, 0, false},
    {"trace and a request", 1, 0x2010, 0x3000, 0xA300, 0x7F, 2, 0x0080, false, 0, request, false},
    {"pending trace", 1, 0x2810, 0x3000, 0x2300, 0x7F, 2, 0x0080, false, st_trace, request, false},
    {"count 0", 1, 0x2010, 0x3000, 0x2710, 0x80000001, 0, 0, false, 0, 0, true},
    {"count 1", 1, 0x2010, 0x3000, 0x2710, 0x80000001, 1, 0, false, 0, 0, true},
    {"count 33", 1, 0x2010, 0x3000, 0x2700, 0xC0000001, 33, 0, false, 0, 0, true},
    {"count 63", 1, 0x2010, 0x3000, 0x2710, 0x40000003, 63, 0, false, 0, 0, true},
};

// Builds the start state for one row and one variant, or nothing when the two do not fit together.
std::optional<fixture> cut_fixture(const table_row& t, const cut_variant& v)
{
    const std::string name = t.name;
    // This matches every name ending in "_dn", so NEG, SWAP or EXT on a data register also run
    // with the count variants, not just the shifts.
    const bool register_form = name.size() > 3 && name.substr(name.size() - 3) == "_dn";
    if (v.counts_only && !register_form)
        return std::nullopt;
    fixture f = unary_fixture(row_opcode(t.bits, t.mask, 2, v.reg), t.name);
    // Drops the words that unary_fixture placed, including its extension words, so everything the
    // instruction reads at P has to be written again below.
    f.words.clear();
    // The range from 0x10 below to 0x3F above each base holds the word reached by a step down, by
    // d16 (0x3010) and by D2 as index (0x3012). 0x4000 is there for the decimal pairs, whose
    // destination register is A2.
    for (uint32_t a : {v.base & ~1u, 0x3000u, 0x4000u})
        for (uint32_t w = a - 0x10; w < a + 0x40; w += 2)
            f.set_word(w, v.operand);
    for (uint32_t a = p; a < p + 12; a += 2)
        f.set_word(a, 0x4E71);
    const std::string mode = name.substr(name.size() - 3);
    if (mode == "_di")
        f.set_word(p, v.odd ? 0x0011 : 0x0010);
    // The index word comes from the variant as it stands, since it selects both the index register
    // and its size.
    if (mode == "_ix")
        f.set_word(p, v.index);
    if (mode == "_aw")
        f.set_word(p, v.odd ? 0x3001 : 0x3000);
    if (mode == "_al") {
        f.set_word(p, 0x0000);
        f.set_word(p + 2, v.odd ? 0x3001 : 0x3000);
    }
    f.sr = v.sr;
    // For the A7 variants the register field 7 means D7 in the data register forms, so D7 gets the
    // operand as well as D1. D2 is set last because it is the count and the index for all rows.
    f.regs[v.reg] = v.d;
    f.regs[1] = v.d;
    f.regs[2] = v.count;
    // The base goes to the stack pointer that the variant's mode selects. In the other variants it
    // goes to A1, and both stack pointers keep the fixture's values.
    if (v.reg == 7)
        f.regs[v.sr & 0x2000 ? 16 : 15] = v.base;
    else
        f.regs[9] = v.base;
    f.next_state = v.next_state;
    f.int_request = v.int_request;
    // Refused writes are left out for TAS alone. Its retry starts again at the read, as the
    // refusal case in TasReadsAndWritesAsOnePair shows, so its accesses after a refusal differ
    // from those of a state that repeats only the write.
    f.refuse_writes = name.rfind("op_tas_", 0) != 0;
    return f;
}

M68K_SHARDED_TEST(UnaryShiftCutResume, EveryStateWithOperandsIndexSizesStackPointersAndOddAddresses, 8)
{
    // The work is divided into 8 shards by row index, and GetParam() gives the shard of this
    // instance. 226 rows and 13 variants make 2938 pairs before cut_fixture rejects those that do
    // not fit.
    cut_resume_variants(table_rows, cut_variants, GetParam(), shards, sample_by::row_index, cut_fixture);
}

}  // namespace
