// MOVE.W, MOVEA.W and MOVE.B in every addressing-mode combination: the state rows and their
// bus sequences, byte lanes, the move flags and where they reach SR, the interrupt sample
// point of each destination, registers in several roles, address errors on word accesses
// only, index-word numbering, and cut-and-resume over fixtures that take each branch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "m68k_harness.h"

namespace {

using namespace m68k_test;

// ---- Opcodes and fixtures ------------------------------------------------------------

using namespace m68k_test::ea;
// The values are the size field of the MOVE encoding itself, bits 13 and 12: 01 for a byte and 11
// for a word. They go to move_opcode unchanged, so renumbering them would build different
// instructions.
enum size { byte_size = 1, word_size = 3 };

// MOVE.W, MOVE.B, and MOVEA.W with an An destination.
uint16_t move(size sz, mode src, unsigned sreg, mode dst, unsigned dreg) { return move_opcode(sz, src, sreg, dst, dreg); }
// With an An destination this builds MOVEA.W, because the two instructions differ only in the
// destination mode field. Tests that expect flags must therefore treat destination mode 001
// separately.
uint16_t move_w(mode src, unsigned sreg, mode dst, unsigned dreg) { return move(word_size, src, sreg, dst, dreg); }
// There is no byte form with An on either side, so callers must pass neither an as the source nor
// an as the destination. The byte rows of the table leave both out as well.
uint16_t move_b(mode src, unsigned sreg, mode dst, unsigned dreg) { return move(byte_size, src, sreg, dst, dreg); }

constexpr uint32_t opcode_at = 0x1000;
// The tables' pc is this address, not that of the opcode: the word here is already in the prefetch
// queue when a state begins. F(pc+2) therefore reads 0x1004, and a PC-relative operand is counted
// from 0x1002.
constexpr uint32_t p = opcode_at + 2;   // the word after the opcode
constexpr uint32_t request = 0x05000004;   // level 5, st_interrupt

// The k-th word after the opcode (k = 1 at p) in the default fixture: all even, so they
// serve as displacements, absolute words and index words (D0.W, d8 = the low byte).
uint16_t ext(int k) { return uint16_t(0x0010 + 2 * (k - 1)); }

// Registers at even addresses (A1 = 0x4900 the source base, A2 = 0x4A00 the destination
// base, D0 = 0x20 the index); the words after the opcode from ext(), unless `same` gives one
// word for all of them.
fixture move_fixture(uint16_t opcode, int32_t same = -1)
{
    // Without `same` the value passed here is 0xFFFF, the low half of -1, and the loop below
    // replaces it in the eight words from p to p+14. The longest row, abs.L to abs.L, prefetches
    // up to p+10, so no row runs past the words set there.
    fixture f = boundary_fixture(opcode, uint16_t(same));
    // A negative `same` means not given; 0 and every other 16-bit word stay usable as a fill. The
    // loop gives 0x0010 at 0x1002, 0x0012 at 0x1004 and so on, so that a word fetched from the
    // wrong place shows up as a wrong address or value.
    if (same < 0)
        for (int k = 1; k <= 8; ++k)
            f.set_word(p + uint32_t(2 * (k - 1)), ext(k));
    return f;
}

// Takes the source mode from the middle part of a state name. The table of strings must stay in
// the order of the mode enumeration, since the index found is cast straight to a mode.
mode source_of(const std::string& name)
{
    static const char* names[] = {"dn", "an", "ai", "pi", "pd", "di", "ix", "aw", "al", "pcd", "pcx", "im"};
    // The search starts at index 3 to step over the underscore of "op_". In op_move_w_dn_ai it
    // finds index 7 and the mode starts at 10; in op_movea_w_dn_an it finds 8 and the mode starts
    // at 11.
    const size_t start = name.find('_', 3) + 3;   // after op_move_w_, op_movea_w_ or op_move_b_
    const std::string s = name.substr(start, name.rfind('_') - start);
    for (int m = 0; m < 12; ++m)
        if (s == names[m])
            return mode(m);
    // ASSERT macros need a void function, so an unknown name is recorded as a failure and a valid
    // mode is returned, which lets the remaining rows run.
    ADD_FAILURE() << "no source mode in " << name;
    return dn;
}

// Takes the destination mode from whatever follows the last underscore. The list stops at al
// because PC-relative and immediate operands cannot be written to; its order must match the mode
// enumeration as in source_of.
mode destination_of(const std::string& name)
{
    static const char* names[] = {"dn", "an", "ai", "pi", "pd", "di", "ix", "aw", "al"};
    const std::string s = name.substr(name.rfind('_') + 1);
    for (int m = 0; m < 9; ++m)
        if (s == names[m])
            return mode(m);
    ADD_FAILURE() << "no destination mode in " << name;
    return dn;
}

// Extension words the source takes.
int source_words(mode m)
{
    // An immediate counts as one word for both sizes used here, as a byte immediate also occupies
    // a full word. The destination's extension words start at number source_words + 1, which is
    // what table_address relies on.
    return m == al ? 2 : (m == di || m == ix || m == aw || m == pcd || m == pcx || m == im) ? 1 : 0;
}

// ---- The state rows --------------------------------------------------------------------

// The accesses as the tables give them: F R Rp W with their addresses, and iN.
const counted_row table_rows[] = {
    {m68k_state::op_move_b_dn_dn, "op_move_b_dn_dn", 64, "F(pc+2)", 4},
    {m68k_state::op_move_b_ai_dn, "op_move_b_ai_dn", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_move_b_pi_dn, "op_move_b_pi_dn", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_move_b_pd_dn, "op_move_b_pd_dn", 64, "i2 R(An-1) F(pc+2)", 10},
    {m68k_state::op_move_b_di_dn, "op_move_b_di_dn", 64, "F(pc+2) R(d16+An) F(pc+4)", 12},
    {m68k_state::op_move_b_ix_dn, "op_move_b_ix_dn", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4)", 14},
    {m68k_state::op_move_b_aw_dn, "op_move_b_aw_dn", 8, "F(pc+2) R(abs.W) F(pc+4)", 12},
    {m68k_state::op_move_b_al_dn, "op_move_b_al_dn", 8, "F(pc+2) F(pc+4) R(abs.L) F(pc+6)", 16},
    {m68k_state::op_move_b_pcd_dn, "op_move_b_pcd_dn", 8, "F(pc+2) Rp(pc+d16) F(pc+4)", 12},
    {m68k_state::op_move_b_pcx_dn, "op_move_b_pcx_dn", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4)", 14},
    {m68k_state::op_move_b_im_dn, "op_move_b_im_dn", 8, "F(pc+2) F(pc+4)", 8},
    {m68k_state::op_move_b_dn_ai, "op_move_b_dn_ai", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_b_ai_ai, "op_move_b_ai_ai", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_b_pi_ai, "op_move_b_pi_ai", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_b_pd_ai, "op_move_b_pd_ai", 64, "i2 R(An-1) W(Ax) F(pc+2)", 14},
    {m68k_state::op_move_b_di_ai, "op_move_b_di_ai", 64, "F(pc+2) R(d16+An) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_ix_ai, "op_move_b_ix_ai", 64, "i2 F(pc+2) R(d8+An+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_b_aw_ai, "op_move_b_aw_ai", 8, "F(pc+2) R(abs.W) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_al_ai, "op_move_b_al_ai", 8, "F(pc+2) F(pc+4) R(abs.L) W(Ax) F(pc+6)", 20},
    {m68k_state::op_move_b_pcd_ai, "op_move_b_pcd_ai", 8, "F(pc+2) Rp(pc+d16) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_pcx_ai, "op_move_b_pcx_ai", 8, "i2 F(pc+2) Rp(pc+d8+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_b_im_ai, "op_move_b_im_ai", 8, "F(pc+2) W(Ax) F(pc+4)", 12},
    {m68k_state::op_move_b_dn_pi, "op_move_b_dn_pi", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_b_ai_pi, "op_move_b_ai_pi", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_b_pi_pi, "op_move_b_pi_pi", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_b_pd_pi, "op_move_b_pd_pi", 64, "i2 R(An-1) W(Ax) F(pc+2)", 14},
    {m68k_state::op_move_b_di_pi, "op_move_b_di_pi", 64, "F(pc+2) R(d16+An) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_ix_pi, "op_move_b_ix_pi", 64, "i2 F(pc+2) R(d8+An+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_b_aw_pi, "op_move_b_aw_pi", 8, "F(pc+2) R(abs.W) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_al_pi, "op_move_b_al_pi", 8, "F(pc+2) F(pc+4) R(abs.L) W(Ax) F(pc+6)", 20},
    {m68k_state::op_move_b_pcd_pi, "op_move_b_pcd_pi", 8, "F(pc+2) Rp(pc+d16) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_b_pcx_pi, "op_move_b_pcx_pi", 8, "i2 F(pc+2) Rp(pc+d8+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_b_im_pi, "op_move_b_im_pi", 8, "F(pc+2) W(Ax) F(pc+4)", 12},
    {m68k_state::op_move_b_dn_pd, "op_move_b_dn_pd", 64, "F(pc+2) W(Ax-1)", 8},
    {m68k_state::op_move_b_ai_pd, "op_move_b_ai_pd", 64, "R(An) F(pc+2) W(Ax-1)", 12},
    {m68k_state::op_move_b_pi_pd, "op_move_b_pi_pd", 64, "R(An) F(pc+2) W(Ax-1)", 12},
    {m68k_state::op_move_b_pd_pd, "op_move_b_pd_pd", 64, "i2 R(An-1) F(pc+2) W(Ax-1)", 14},
    {m68k_state::op_move_b_di_pd, "op_move_b_di_pd", 64, "F(pc+2) R(d16+An) F(pc+4) W(Ax-1)", 16},
    {m68k_state::op_move_b_ix_pd, "op_move_b_ix_pd", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(Ax-1)", 18},
    {m68k_state::op_move_b_aw_pd, "op_move_b_aw_pd", 8, "F(pc+2) R(abs) F(pc+4) W(Ax-1)", 16},
    {m68k_state::op_move_b_al_pd, "op_move_b_al_pd", 8, "F(pc+2) F(pc+4) R(abs) F(pc+6) W(Ax-1)", 20},
    {m68k_state::op_move_b_pcd_pd, "op_move_b_pcd_pd", 8, "F(pc+2) Rp(pc+d16) F(pc+4) W(Ax-1)", 16},
    {m68k_state::op_move_b_pcx_pd, "op_move_b_pcx_pd", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(Ax-1)", 18},
    {m68k_state::op_move_b_im_pd, "op_move_b_im_pd", 8, "F(pc+2) F(pc+4) W(Ax-1)", 12},
    {m68k_state::op_move_b_dn_di, "op_move_b_dn_di", 64, "F(pc+2) W(EA) F(pc+4)", 12},
    {m68k_state::op_move_b_ai_di, "op_move_b_ai_di", 64, "R(An) F(pc+2) W(EA) F(pc+4)", 16},
    {m68k_state::op_move_b_pi_di, "op_move_b_pi_di", 64, "R(An) F(pc+2) W(EA) F(pc+4)", 16},
    {m68k_state::op_move_b_pd_di, "op_move_b_pd_di", 64, "i2 R(An-1) F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_b_di_di, "op_move_b_di_di", 64, "F(pc+2) R(d16+An) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_b_ix_di, "op_move_b_ix_di", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_b_aw_di, "op_move_b_aw_di", 8, "F(pc+2) R(abs) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_b_al_di, "op_move_b_al_di", 8, "F(pc+2) F(pc+4) R(abs) F(pc+6) W(EA) F(pc+8)", 24},
    {m68k_state::op_move_b_pcd_di, "op_move_b_pcd_di", 8, "F(pc+2) Rp(pc+d16) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_b_pcx_di, "op_move_b_pcx_di", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_b_im_di, "op_move_b_im_di", 8, "F(pc+2) F(pc+4) W(EA) F(pc+6)", 16},
    {m68k_state::op_move_b_dn_ix, "op_move_b_dn_ix", 64, "i2 F(pc+2) W(EA) F(pc+4)", 14},
    {m68k_state::op_move_b_ai_ix, "op_move_b_ai_ix", 64, "R(An) i2 F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_b_pi_ix, "op_move_b_pi_ix", 64, "R(An) i2 F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_b_pd_ix, "op_move_b_pd_ix", 64, "i2 R(An-1) i2 F(pc+2) W(EA) F(pc+4)", 20},
    {m68k_state::op_move_b_di_ix, "op_move_b_di_ix", 64, "F(pc+2) R(d16+An) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_b_ix_ix, "op_move_b_ix_ix", 64, "i2 F(pc+2) R(d8+An+Xi) i2 F(pc+4) W(EA) F(pc+6)", 24},
    {m68k_state::op_move_b_aw_ix, "op_move_b_aw_ix", 8, "F(pc+2) R(abs) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_b_al_ix, "op_move_b_al_ix", 8, "F(pc+2) F(pc+4) R(abs) i2 F(pc+6) W(EA) F(pc+8)", 26},
    {m68k_state::op_move_b_pcd_ix, "op_move_b_pcd_ix", 8, "F(pc+2) Rp(pc+d16) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_b_pcx_ix, "op_move_b_pcx_ix", 8, "i2 F(pc+2) Rp(pc+d8+Xi) i2 F(pc+4) W(EA) F(pc+6)", 24},
    {m68k_state::op_move_b_im_ix, "op_move_b_im_ix", 8, "F(pc+2) i2 F(pc+4) W(EA) F(pc+6)", 18},
    {m68k_state::op_move_b_dn_aw, "op_move_b_dn_aw", 8, "F(pc+2) W(sext16(ext1)) F(pc+4)", 12},
    {m68k_state::op_move_b_ai_aw, "op_move_b_ai_aw", 8, "R(An) F(pc+2) W(sext16(ext1)) F(pc+4)", 16},
    {m68k_state::op_move_b_pi_aw, "op_move_b_pi_aw", 8, "R(An) F(pc+2) W(sext16(ext1)) F(pc+4)", 16},
    {m68k_state::op_move_b_pd_aw, "op_move_b_pd_aw", 8, "i2 R(An-1) F(pc+2) W(sext16(ext1)) F(pc+4)", 18},
    {m68k_state::op_move_b_di_aw, "op_move_b_di_aw", 8, "F(pc+2) R(d16+An) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_b_ix_aw, "op_move_b_ix_aw", 8, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(sext16(ext2)) F(pc+6)", 22},
    {m68k_state::op_move_b_aw_aw, "op_move_b_aw_aw", 1, "F(pc+2) R(sext16(ext1)) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_b_al_aw, "op_move_b_al_aw", 1, "F(pc+2) F(pc+4) R(ext1:ext2) F(pc+6) W(sext16(ext3)) F(pc+8)", 24},
    {m68k_state::op_move_b_pcd_aw, "op_move_b_pcd_aw", 1, "F(pc+2) Rp(pc+d16) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_b_pcx_aw, "op_move_b_pcx_aw", 1, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(sext16(ext2)) F(pc+6)", 22},
    {m68k_state::op_move_b_im_aw, "op_move_b_im_aw", 1, "F(pc+2) F(pc+4) W(sext16(ext2)) F(pc+6)", 16},
    {m68k_state::op_move_b_dn_al, "op_move_b_dn_al", 8, "F(pc+2) F(pc+4) W(ext1:ext2) F(pc+6)", 16},
    {m68k_state::op_move_b_ai_al, "op_move_b_ai_al", 8, "R(An) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 20},
    {m68k_state::op_move_b_pi_al, "op_move_b_pi_al", 8, "R(An) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 20},
    {m68k_state::op_move_b_pd_al, "op_move_b_pd_al", 8, "i2 R(An-1) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 22},
    {m68k_state::op_move_b_di_al, "op_move_b_di_al", 8, "F(pc+2) R(d16+An) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_b_ix_al, "op_move_b_ix_al", 8, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 26},
    {m68k_state::op_move_b_aw_al, "op_move_b_aw_al", 1, "F(pc+2) R(sext16(ext1)) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_b_al_al, "op_move_b_al_al", 1, "F(pc+2) F(pc+4) R(ext1:ext2) F(pc+6) W(ext3:ext4) F(pc+8) F(pc+10)", 28},
    {m68k_state::op_move_b_pcd_al, "op_move_b_pcd_al", 1, "F(pc+2) Rp(pc+d16) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_b_pcx_al, "op_move_b_pcx_al", 1, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 26},
    {m68k_state::op_move_b_im_al, "op_move_b_im_al", 1, "F(pc+2) F(pc+4) F(pc+6) W(ext2:ext3) F(pc+8)", 20},
    {m68k_state::op_move_w_dn_dn, "op_move_w_dn_dn", 64, "F(pc+2)", 4},
    {m68k_state::op_move_w_an_dn, "op_move_w_an_dn", 64, "F(pc+2)", 4},
    {m68k_state::op_move_w_ai_dn, "op_move_w_ai_dn", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_move_w_pi_dn, "op_move_w_pi_dn", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_move_w_pd_dn, "op_move_w_pd_dn", 64, "i2 R(An-2) F(pc+2)", 10},
    {m68k_state::op_move_w_di_dn, "op_move_w_di_dn", 64, "F(pc+2) R(d16+An) F(pc+4)", 12},
    {m68k_state::op_move_w_ix_dn, "op_move_w_ix_dn", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4)", 14},
    {m68k_state::op_move_w_aw_dn, "op_move_w_aw_dn", 8, "F(pc+2) R(abs.W) F(pc+4)", 12},
    {m68k_state::op_move_w_al_dn, "op_move_w_al_dn", 8, "F(pc+2) F(pc+4) R(abs.L) F(pc+6)", 16},
    {m68k_state::op_move_w_pcd_dn, "op_move_w_pcd_dn", 8, "F(pc+2) Rp(pc+d16) F(pc+4)", 12},
    {m68k_state::op_move_w_pcx_dn, "op_move_w_pcx_dn", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4)", 14},
    {m68k_state::op_move_w_im_dn, "op_move_w_im_dn", 8, "F(pc+2) F(pc+4)", 8},
    {m68k_state::op_movea_w_dn_an, "op_movea_w_dn_an", 64, "F(pc+2)", 4},
    {m68k_state::op_movea_w_an_an, "op_movea_w_an_an", 64, "F(pc+2)", 4},
    {m68k_state::op_movea_w_ai_an, "op_movea_w_ai_an", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_movea_w_pi_an, "op_movea_w_pi_an", 64, "R(An) F(pc+2)", 8},
    {m68k_state::op_movea_w_pd_an, "op_movea_w_pd_an", 64, "i2 R(An-2) F(pc+2)", 10},
    {m68k_state::op_movea_w_di_an, "op_movea_w_di_an", 64, "F(pc+2) R(d16+An) F(pc+4)", 12},
    {m68k_state::op_movea_w_ix_an, "op_movea_w_ix_an", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4)", 14},
    {m68k_state::op_movea_w_aw_an, "op_movea_w_aw_an", 8, "F(pc+2) R(abs.W) F(pc+4)", 12},
    {m68k_state::op_movea_w_al_an, "op_movea_w_al_an", 8, "F(pc+2) F(pc+4) R(abs.L) F(pc+6)", 16},
    {m68k_state::op_movea_w_pcd_an, "op_movea_w_pcd_an", 8, "F(pc+2) Rp(pc+d16) F(pc+4)", 12},
    {m68k_state::op_movea_w_pcx_an, "op_movea_w_pcx_an", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4)", 14},
    {m68k_state::op_movea_w_im_an, "op_movea_w_im_an", 8, "F(pc+2) F(pc+4)", 8},
    {m68k_state::op_move_w_dn_ai, "op_move_w_dn_ai", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_w_an_ai, "op_move_w_an_ai", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_w_ai_ai, "op_move_w_ai_ai", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_w_pi_ai, "op_move_w_pi_ai", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_w_pd_ai, "op_move_w_pd_ai", 64, "i2 R(An-2) W(Ax) F(pc+2)", 14},
    {m68k_state::op_move_w_di_ai, "op_move_w_di_ai", 64, "F(pc+2) R(d16+An) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_ix_ai, "op_move_w_ix_ai", 64, "i2 F(pc+2) R(d8+An+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_w_aw_ai, "op_move_w_aw_ai", 8, "F(pc+2) R(abs.W) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_al_ai, "op_move_w_al_ai", 8, "F(pc+2) F(pc+4) R(abs.L) W(Ax) F(pc+6)", 20},
    {m68k_state::op_move_w_pcd_ai, "op_move_w_pcd_ai", 8, "F(pc+2) Rp(pc+d16) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_pcx_ai, "op_move_w_pcx_ai", 8, "i2 F(pc+2) Rp(pc+d8+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_w_im_ai, "op_move_w_im_ai", 8, "F(pc+2) W(Ax) F(pc+4)", 12},
    {m68k_state::op_move_w_dn_pi, "op_move_w_dn_pi", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_w_an_pi, "op_move_w_an_pi", 64, "W(Ax) F(pc+2)", 8},
    {m68k_state::op_move_w_ai_pi, "op_move_w_ai_pi", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_w_pi_pi, "op_move_w_pi_pi", 64, "R(An) W(Ax) F(pc+2)", 12},
    {m68k_state::op_move_w_pd_pi, "op_move_w_pd_pi", 64, "i2 R(An-2) W(Ax) F(pc+2)", 14},
    {m68k_state::op_move_w_di_pi, "op_move_w_di_pi", 64, "F(pc+2) R(d16+An) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_ix_pi, "op_move_w_ix_pi", 64, "i2 F(pc+2) R(d8+An+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_w_aw_pi, "op_move_w_aw_pi", 8, "F(pc+2) R(abs.W) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_al_pi, "op_move_w_al_pi", 8, "F(pc+2) F(pc+4) R(abs.L) W(Ax) F(pc+6)", 20},
    {m68k_state::op_move_w_pcd_pi, "op_move_w_pcd_pi", 8, "F(pc+2) Rp(pc+d16) W(Ax) F(pc+4)", 16},
    {m68k_state::op_move_w_pcx_pi, "op_move_w_pcx_pi", 8, "i2 F(pc+2) Rp(pc+d8+Xi) W(Ax) F(pc+4)", 18},
    {m68k_state::op_move_w_im_pi, "op_move_w_im_pi", 8, "F(pc+2) W(Ax) F(pc+4)", 12},
    {m68k_state::op_move_w_dn_pd, "op_move_w_dn_pd", 64, "F(pc+2) W(Ax-2)", 8},
    {m68k_state::op_move_w_an_pd, "op_move_w_an_pd", 64, "F(pc+2) W(Ax-2)", 8},
    {m68k_state::op_move_w_ai_pd, "op_move_w_ai_pd", 64, "R(An) F(pc+2) W(Ax-2)", 12},
    {m68k_state::op_move_w_pi_pd, "op_move_w_pi_pd", 64, "R(An) F(pc+2) W(Ax-2)", 12},
    {m68k_state::op_move_w_pd_pd, "op_move_w_pd_pd", 64, "i2 R(An-2) F(pc+2) W(Ax-2)", 14},
    {m68k_state::op_move_w_di_pd, "op_move_w_di_pd", 64, "F(pc+2) R(d16+An) F(pc+4) W(Ax-2)", 16},
    {m68k_state::op_move_w_ix_pd, "op_move_w_ix_pd", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(Ax-2)", 18},
    {m68k_state::op_move_w_aw_pd, "op_move_w_aw_pd", 8, "F(pc+2) R(abs) F(pc+4) W(Ax-2)", 16},
    {m68k_state::op_move_w_al_pd, "op_move_w_al_pd", 8, "F(pc+2) F(pc+4) R(abs) F(pc+6) W(Ax-2)", 20},
    {m68k_state::op_move_w_pcd_pd, "op_move_w_pcd_pd", 8, "F(pc+2) Rp(pc+d16) F(pc+4) W(Ax-2)", 16},
    {m68k_state::op_move_w_pcx_pd, "op_move_w_pcx_pd", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(Ax-2)", 18},
    {m68k_state::op_move_w_im_pd, "op_move_w_im_pd", 8, "F(pc+2) F(pc+4) W(Ax-2)", 12},
    {m68k_state::op_move_w_dn_di, "op_move_w_dn_di", 64, "F(pc+2) W(EA) F(pc+4)", 12},
    {m68k_state::op_move_w_an_di, "op_move_w_an_di", 64, "F(pc+2) W(EA) F(pc+4)", 12},
    {m68k_state::op_move_w_ai_di, "op_move_w_ai_di", 64, "R(An) F(pc+2) W(EA) F(pc+4)", 16},
    {m68k_state::op_move_w_pi_di, "op_move_w_pi_di", 64, "R(An) F(pc+2) W(EA) F(pc+4)", 16},
    {m68k_state::op_move_w_pd_di, "op_move_w_pd_di", 64, "i2 R(An-2) F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_w_di_di, "op_move_w_di_di", 64, "F(pc+2) R(d16+An) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_w_ix_di, "op_move_w_ix_di", 64, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_w_aw_di, "op_move_w_aw_di", 8, "F(pc+2) R(abs) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_w_al_di, "op_move_w_al_di", 8, "F(pc+2) F(pc+4) R(abs) F(pc+6) W(EA) F(pc+8)", 24},
    {m68k_state::op_move_w_pcd_di, "op_move_w_pcd_di", 8, "F(pc+2) Rp(pc+d16) F(pc+4) W(EA) F(pc+6)", 20},
    {m68k_state::op_move_w_pcx_di, "op_move_w_pcx_di", 8, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_w_im_di, "op_move_w_im_di", 8, "F(pc+2) F(pc+4) W(EA) F(pc+6)", 16},
    {m68k_state::op_move_w_dn_ix, "op_move_w_dn_ix", 64, "i2 F(pc+2) W(EA) F(pc+4)", 14},
    {m68k_state::op_move_w_an_ix, "op_move_w_an_ix", 64, "i2 F(pc+2) W(EA) F(pc+4)", 14},
    {m68k_state::op_move_w_ai_ix, "op_move_w_ai_ix", 64, "R(An) i2 F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_w_pi_ix, "op_move_w_pi_ix", 64, "R(An) i2 F(pc+2) W(EA) F(pc+4)", 18},
    {m68k_state::op_move_w_pd_ix, "op_move_w_pd_ix", 64, "i2 R(An-2) i2 F(pc+2) W(EA) F(pc+4)", 20},
    {m68k_state::op_move_w_di_ix, "op_move_w_di_ix", 64, "F(pc+2) R(d16+An) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_w_ix_ix, "op_move_w_ix_ix", 64, "i2 F(pc+2) R(d8+An+Xi) i2 F(pc+4) W(EA) F(pc+6)", 24},
    {m68k_state::op_move_w_aw_ix, "op_move_w_aw_ix", 8, "F(pc+2) R(abs.W) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_w_al_ix, "op_move_w_al_ix", 8, "F(pc+2) F(pc+4) R(abs.L) i2 F(pc+6) W(EA) F(pc+8)", 26},
    {m68k_state::op_move_w_pcd_ix, "op_move_w_pcd_ix", 8, "F(pc+2) Rp(pc+d16) i2 F(pc+4) W(EA) F(pc+6)", 22},
    {m68k_state::op_move_w_pcx_ix, "op_move_w_pcx_ix", 8, "i2 F(pc+2) Rp(pc+d8+Xi) i2 F(pc+4) W(EA) F(pc+6)", 24},
    {m68k_state::op_move_w_im_ix, "op_move_w_im_ix", 8, "F(pc+2) i2 F(pc+4) W(EA) F(pc+6)", 18},
    {m68k_state::op_move_w_dn_aw, "op_move_w_dn_aw", 8, "F(pc+2) W(sext16(ext1)) F(pc+4)", 12},
    {m68k_state::op_move_w_an_aw, "op_move_w_an_aw", 8, "F(pc+2) W(sext16(ext1)) F(pc+4)", 12},
    {m68k_state::op_move_w_ai_aw, "op_move_w_ai_aw", 8, "R(An) F(pc+2) W(sext16(ext1)) F(pc+4)", 16},
    {m68k_state::op_move_w_pi_aw, "op_move_w_pi_aw", 8, "R(An) F(pc+2) W(sext16(ext1)) F(pc+4)", 16},
    {m68k_state::op_move_w_pd_aw, "op_move_w_pd_aw", 8, "i2 R(An-2) F(pc+2) W(sext16(ext1)) F(pc+4)", 18},
    {m68k_state::op_move_w_di_aw, "op_move_w_di_aw", 8, "F(pc+2) R(d16+An) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_w_ix_aw, "op_move_w_ix_aw", 8, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(sext16(ext2)) F(pc+6)", 22},
    {m68k_state::op_move_w_aw_aw, "op_move_w_aw_aw", 1, "F(pc+2) R(sext16(ext1)) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_w_al_aw, "op_move_w_al_aw", 1, "F(pc+2) F(pc+4) R(ext1:ext2) F(pc+6) W(sext16(ext3)) F(pc+8)", 24},
    {m68k_state::op_move_w_pcd_aw, "op_move_w_pcd_aw", 1, "F(pc+2) Rp(pc+d16) F(pc+4) W(sext16(ext2)) F(pc+6)", 20},
    {m68k_state::op_move_w_pcx_aw, "op_move_w_pcx_aw", 1, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(sext16(ext2)) F(pc+6)", 22},
    {m68k_state::op_move_w_im_aw, "op_move_w_im_aw", 1, "F(pc+2) F(pc+4) W(sext16(ext2)) F(pc+6)", 16},
    {m68k_state::op_move_w_dn_al, "op_move_w_dn_al", 8, "F(pc+2) F(pc+4) W(ext1:ext2) F(pc+6)", 16},
    {m68k_state::op_move_w_an_al, "op_move_w_an_al", 8, "F(pc+2) F(pc+4) W(ext1:ext2) F(pc+6)", 16},
    {m68k_state::op_move_w_ai_al, "op_move_w_ai_al", 8, "R(An) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 20},
    {m68k_state::op_move_w_pi_al, "op_move_w_pi_al", 8, "R(An) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 20},
    {m68k_state::op_move_w_pd_al, "op_move_w_pd_al", 8, "i2 R(An-2) F(pc+2) W(ext1:ext2) F(pc+4) F(pc+6)", 22},
    {m68k_state::op_move_w_di_al, "op_move_w_di_al", 8, "F(pc+2) R(d16+An) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_w_ix_al, "op_move_w_ix_al", 8, "i2 F(pc+2) R(d8+An+Xi) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 26},
    {m68k_state::op_move_w_aw_al, "op_move_w_aw_al", 1, "F(pc+2) R(sext16(ext1)) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_w_al_al, "op_move_w_al_al", 1, "F(pc+2) F(pc+4) R(ext1:ext2) F(pc+6) W(ext3:ext4) F(pc+8) F(pc+10)", 28},
    {m68k_state::op_move_w_pcd_al, "op_move_w_pcd_al", 1, "F(pc+2) Rp(pc+d16) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 24},
    {m68k_state::op_move_w_pcx_al, "op_move_w_pcx_al", 1, "i2 F(pc+2) Rp(pc+d8+Xi) F(pc+4) W(ext2:ext3) F(pc+6) F(pc+8)", 26},
    {m68k_state::op_move_w_im_al, "op_move_w_im_al", 1, "F(pc+2) F(pc+4) F(pc+6) W(ext2:ext3) F(pc+8)", 20},
};

// One token of a row's sequence text, split into what happens and where. The order in the vector
// is bus order, internal cycles included.
struct access_step {
    std::string kind;      // F R Rp W, or iN
    std::string address;   // as written between the brackets
};

// Splits on white space, so a token must not contain a blank. "i2 R(An-1) F(pc+2)" gives {i2, ""},
// {R, An-1} and {F, pc+2}.
std::vector<access_step> parse_accesses(const std::string& text)
{
    std::istringstream in(text);
    std::vector<access_step> out;
    for (std::string w; in >> w;) {
        // Only the first opening bracket splits the token, and the length given to substr below
        // drops just the last character. W(sext16(ext1)) therefore keeps its inner brackets and
        // yields the address "sext16(ext1)".
        const size_t open = w.find('(');
        if (open == std::string::npos)
            out.push_back({w, ""});
        else
            out.push_back({w.substr(0, open), w.substr(open + 1, w.size() - open - 2)});
    }
    return out;
}

// The address an access of the tables names, for the default fixture with the source
// register 1 and the destination register 2.
uint32_t table_address(const std::string& a, mode src, mode dst)
{
    // These repeat what the default fixture holds in A1, A2 and D0. If the fixture's registers
    // change, these must change with them, or the expected addresses of the rows go wrong.
    const uint32_t an_reg = 0x4900, ax = 0x4A00, xi = 0x20;
    const int n = source_words(src);
    // Builds an absolute address from the k-th extension word. The long form puts word k in the
    // upper half: k = 1 gives 0x00100012. The short form sign-extends, which changes nothing for
    // the small positive words of ext() but keeps the rule of the addressing mode.
    auto absolute = [](int k, bool is_long) {
        return is_long ? (uint32_t(ext(k)) << 16) | ext(k + 1) : uint32_t(int32_t(int16_t(ext(k))));
    };
    // This test must come before the one for "pc+", which would match the same text and then
    // convert "d16" to 0. With ext(1) = 0x10 the operand is at 0x1012, or at 0x1032 when the index
    // of 0x20 is added.
    if (a.rfind("pc+d", 0) == 0)
        return p + ext(1) + (a == "pc+d8+Xi" ? xi : 0);
    // A prefetch address: the digits after "pc+" are a decimal offset from p, so pc+10 is 0x100C.
    if (a.rfind("pc+", 0) == 0)
        return p + uint32_t(std::atoi(a.c_str() + 3));
    // The digit at index 3 is the predecrement, 1 for a byte and 2 for a word. An-1 gives 0x48FF,
    // an odd address that only a byte row may name.
    if (a == "An" || a == "An-1" || a == "An-2")
        return an_reg - uint32_t(a.size() > 2 ? a[3] - '0' : 0);
    if (a == "Ax" || a == "Ax-1" || a == "Ax-2")
        return ax - uint32_t(a.size() > 2 ? a[3] - '0' : 0);
    if (a == "d16+An")
        return an_reg + ext(1);
    // The default index word has a zero upper byte, so its low byte is the whole word and ext(1)
    // can be added as it stands: 0x4900 + 0x10 + 0x20 = 0x4930.
    if (a == "d8+An+Xi")
        return an_reg + ext(1) + xi;
    // Plain "abs" is used in rows where the text does not say which form is meant, so the length
    // comes from the source mode and not from the spelling.
    if (a == "abs.W" || a == "abs.L" || a == "abs")
        return absolute(1, src == al);
    // The destination's own word follows those of the source. For d16(A1) to d16(A2) n is 1, so
    // ext(2) = 0x12 gives 0x4A12; for abs.L to d8(A2,D0) n is 2, and ext(3) = 0x14 plus the index
    // gives 0x4A34.
    if (a == "EA")
        return ax + ext(n + 1) + (dst == ix ? xi : 0);
    // The prefix is ten characters long, so index 10 is the number of the extension word. The row
    // itself names that number here, unlike "EA", where it is worked out from the source mode.
    if (a.rfind("sext16(ext", 0) == 0)
        return absolute(a[10] - '0', false);
    // Only the first number is read, as the second is one more by definition: ext2:ext3 is
    // 0x00120014.
    if (a.rfind("ext", 0) == 0)
        return absolute(a[3] - '0', true);
    ADD_FAILURE() << "unknown address " << a;
    return 0;
}

// A row's accesses in the harness's terms: F a prefetch, R and Rp operand reads in data and
// program space, W the write; only the operands of a byte move take one lane.
std::vector<bus_step> bus_steps(const std::vector<access_step>& accesses, bool bytes, mode src, mode dst)
{
    // Each access yields exactly one step, internal cycles included, so both vectors share their
    // indices. The row test below depends on that when it looks up accesses[i] for step i.
    std::vector<bus_step> out;
    for (const access_step& a : accesses) {
        // Internal cycles have no address or lane, so they are handled before table_address, which
        // would report an empty address as unknown.
        if (a.kind[0] == 'i') {
            out.push_back(internal_step(std::atoi(a.kind.c_str() + 1)));
            continue;
        }
        // An immediate operand arrives through a prefetch and appears as F in the tables. It
        // therefore counts as no operand here and is fetched as a full word even in a byte move.
        const bool operand = a.kind != "F";
        const uint32_t address = table_address(a.address, src, dst);
        bus_step st;
        // The site name joins direction and space: rP for prefetches and PC-relative reads, rD for
        // data reads, wD for the write. A byte operand adds ".b".
        st.site = std::string(!operand || a.kind == "Rp" ? "rP" : a.kind == "R" ? "rD" : "wD") +
                  (bytes && operand ? ".b" : "");
        st.write = a.kind == "W";
        st.program = !operand || a.kind == "Rp";
        // The 68000 puts an even byte on the upper half of the bus and an odd one on the lower
        // half. W(Ax-1) is 0x49FF and takes 0x00FF, while W(Ax) is 0x4A00 and takes 0xFF00.
        st.mem_mask = !bytes || !operand ? 0xFFFF : (address & 1) ? 0x00FF : 0xFF00;
        st.address = address;
        // Prefetches and Rp share the site and program space, so this field is what tells an
        // instruction word from a PC-relative operand.
        st.fetch = !operand;
        out.push_back(st);
    }
    return out;
}

TEST(MoveWbRows, RowsDecodeAndBusSequencesMatchTheTables)
{
    // The count follows from the modes. Bytes have 11 sources (no An) and 8 destinations, which
    // makes 88; words have 12 sources and 9 destinations, MOVEA.W included, which makes 108;
    // together 196.
    check_rows(table_rows, 196, [](const counted_row& t, const m68k_state_row& row) {
        const std::string name = t.name;
        // The size is taken from the state name, since the sequence text does not carry it. The
        // names of the word rows hold "_w_" in that place.
        const bool bytes = name.find("_b_") != std::string::npos;
        const mode src = source_of(name), dst = destination_of(name);
        EXPECT_EQ(std::string(row.cycles), std::to_string(t.cycles));

        // The row's sites: the accesses in order, then one more prefetch per index word.
        const std::vector<access_step> accesses = parse_accesses(t.sequence);
        const std::vector<bus_step> steps = bus_steps(accesses, bytes, src, dst);
        // The number of index words is passed along because the row holds more sites than one run
        // performs: a long index fetches its next word at a site of its own. A row with d8(An,Xi)
        // on both sides needs two extra sites.
        expect_sites(row, steps, index_words(name));

        // One uncut run: kinds, views, cycle types, lanes, the stamps where internal cycles
        // fall, every address, the value written, and the dispatch of the next opcode.
        started s(move_fixture(row_opcode(row, 2, 1)));
        // The value that should reach the write. For a register it is the low word that the
        // fixture leaves in D1 or A1, for an immediate it is the word at p, and for a memory
        // source this start value is replaced when the read is seen.
        uint16_t moved = src == dn ? 0x4100 : src == an ? 0x4900 : ext(1);
        const uint32_t last_fetch = expect_bus_sequence(s, t.state, t.cycles, steps, [&](size_t i, const bus_record& r) {
            const std::string& kind = accesses[i].kind;
            const uint32_t address = *steps[i].address;
            // The moved byte is taken from the lane the address selects, so it ends up in bits 7
            // to 0 whichever half of the bus carried it. The write check needs it in that place.
            if (kind == "R" || kind == "Rp")
                moved = bytes ? uint16_t((address & 1) ? r.data & 0xFF : r.data >> 8) : r.data;
            if (kind == "W") {
                // A byte write drives the same byte on both halves of the bus, and the mask picks
                // one. For #imm the word 0x0010 gives the byte 0x10 and the bus value 0x1010.
                EXPECT_EQ(r.data, bytes ? uint16_t((moved & 0xFF) * 0x0101) : moved);
            }
        });
        // At the end the prefetch queue is one word ahead of the opcode about to run. For D1 to D2
        // the last fetch is at 0x1004, so the next opcode must be the word at 0x1002 and irc must
        // hold the word at 0x1004.
        expect_next_dispatched(s, s.bus.peek(last_fetch - 2), last_fetch);
        EXPECT_EQ(s.cpu->irc, s.bus.peek(last_fetch));
        // The read latch must still hold the last prefetch. In rows with a -(An) destination the
        // write comes after that prefetch, so this also shows that a write leaves the latch alone.
        EXPECT_EQ(s.cpu->read_latch, s.cpu->irc);
        // The latch beside ird must hold the opcode that was just dispatched, not the word after
        // it.
        EXPECT_EQ(s.cpu->irc_latch, s.cpu->ird);
    });
}

// ---- The move flags ---------------------------------------------------------------------

// Where the default fixture's memory sources read (source register 1).
uint32_t source_address(mode src)
{
    // Must agree with table_address for the same fixture; here the address is needed to place a
    // chosen value before the run, there to check where the bus went.
    switch (src) {
    case ai:
    case pi:
        return 0x4900;
    case pd:
        // This is the word form, 0x4900 - 2. A byte read through -(A1) would use 0x48FF, the lower
        // half of this word, while valued_fixture places bytes in the upper half; the flag tests
        // use no -(An) source.
        return 0x48FE;
    case di:
        return 0x4900 + ext(1);
    case ix:
        return 0x4900 + ext(1) + 0x20;
    case aw:
        return ext(1);
    case al:
        return (uint32_t(ext(1)) << 16) | ext(2);
    case pcd:
        // ext() fills 0x1002 to 0x1010, so 0x1012 is the first word behind it. A value placed
        // there, or at 0x1032 for the indexed form, does not disturb the instruction's own words.
        return p + ext(1);
    case pcx:
        return p + ext(1) + 0x20;
    default:
        // Registers and immediates have no source address. valued_fixture handles those modes
        // before it would call this function.
        return 0;
    }
}

// The value moved: D1, the word at the source address (a byte at an even address stands
// in the high lane), or the immediate word.
fixture valued_fixture(size sz, mode src, mode dst, uint32_t value)
{
    // Register 1 is the source and register 2 the destination throughout, which is what the
    // addresses in source_address assume.
    fixture f = move_fixture(move(sz, src, 1, dst, 2));
    // D1 gets the full 32 bits, so that the unused upper part can hold something misleading:
    // 0xFFFF0000 must count as a zero word.
    f.regs[1] = value;
    if (src == im)
        f.set_word(p, uint16_t(value));
    else if (src != dn && src != an)
        f.set_word(source_address(src), sz == byte_size ? uint16_t(((value & 0xFF) << 8) | 0xA5) : uint16_t(value));
    return f;
}

// The move flag rule: N from the top bit of the byte or word, Z when it is zero
// (only the low 8 or 16 bits count), V and C cleared, X and the system byte kept.
TEST(MoveWbFlags, NAndZOfTheOperandVAndCClearedXKept)
{
    // Each case starts from flags that must change and flags that must stay. In the first, 0x2711
    // has X and C set; a zero word clears C, sets Z and keeps X, giving 0x2714. The cases with a
    // zero system byte show that user mode is preserved too.
    const struct { size sz; uint32_t value; uint16_t sr_in, sr_out; } cases[] = {
        {word_size, 0x00000000, 0x2711, 0x2714}, {word_size, 0xFFFF0000, 0x2700, 0x2704},
        {word_size, 0x00008000, 0x271F, 0x2718}, {word_size, 0x00008000, 0x0006, 0x0008},
        {word_size, 0x00007FFF, 0x270F, 0x2700}, {word_size, 0x1234FFFF, 0x2714, 0x2718},
        {byte_size, 0x00000080, 0x2700, 0x2708}, {byte_size, 0x00001200, 0x2711, 0x2714},
        {byte_size, 0x000000FF, 0x2713, 0x2718}, {byte_size, 0x0000007F, 0x271F, 0x2710},
        {byte_size, 0x00000000, 0x0000, 0x0004}, {byte_size, 0xFFFFFF00, 0x2708, 0x2704},
    };
    // A selection and not the full product: it has register, memory, PC-relative and immediate
    // sources and each kind of writable destination apart from An, whose rule is tested on its own
    // below.
    const struct { mode src, dst; } pairs[] = {
        {dn, dn}, {ai, ai}, {im, pd}, {di, al}, {pi, ix}, {aw, aw}, {pcd, pi}, {al, di}, {ix, dn}, {dn, ix}, {im, al},
    };
    for (const auto& c : cases) {
        for (const auto& m : pairs) {
            SCOPED_TRACE(std::to_string(c.sz) + " " + std::to_string(c.value) + " modes " + std::to_string(m.src) + "," +
                         std::to_string(m.dst));
            fixture f = valued_fixture(c.sz, m.src, m.dst, c.value);
            f.sr = c.sr_in;
            // The pattern makes partial register writes visible. A byte move to D2 must keep
            // 0xAAAA55 above the new byte, and a word move must keep 0xAAAA above the new word.
            f.regs[2] = 0xAAAA5555;
            started s(f);
            s.run_once();
            EXPECT_EQ(s.cpu->sr, c.sr_out);
            // Bits 1 and 0 are V and C. They are checked in alu_flags as well as in sr, because
            // both places hold a copy that later code could read.
            EXPECT_EQ(s.cpu->alu_flags & 0x03, 0);
            const uint16_t moved = c.sz == byte_size ? uint16_t(c.value & 0xFF) : uint16_t(c.value);
            if (m.dst == dn) {
                EXPECT_EQ(s.cpu->regs[2], c.sz == byte_size ? 0xAAAA5500u | moved : 0xAAAA0000u | moved);
            } else {
                // A MOVE makes one write, so the first write in the log is the operand. Its
                // position differs by mode, with prefetches before or after it, hence the search.
                const bus_record& w = *std::find_if(s.bus.log.begin(), s.bus.log.end(), [](const bus_record& r) { return r.write; });
                EXPECT_EQ(w.data, c.sz == byte_size ? uint16_t(moved * 0x0101) : moved);
            }
        }
    }
}

// MOVEA.W sign-extends the word into the whole register and leaves sr alone; of alu_flags
// only V and C are defined, and they are clear.
TEST(MoveWbFlags, MoveaSignExtendsAndSetsNoFlags)
{
    // The words lie on both sides of the sign bit: 0x7FFF must clear the upper half of the
    // register and 0x8000 must fill it with ones.
    const struct { uint16_t word; uint32_t value; } cases[] = {
        {0x8000, 0xFFFF8000u}, {0x8001, 0xFFFF8001u}, {0xFFFF, 0xFFFFFFFFu}, {0x0000, 0}, {0x7FFF, 0x7FFF},
    };
    for (const auto& c : cases) {
        for (const mode src : {dn, an, ai, im, al, pcx}) {
            for (const uint16_t sr : {uint16_t(0x2700), uint16_t(0x271F), uint16_t(0x2704), uint16_t(0x2008)}) {
                SCOPED_TRACE(std::to_string(c.word) + " from " + std::to_string(src) + " sr " + std::to_string(sr));
                // The upper half 0x1234 is neither sign extension of a word, so a register source
                // copied as a full long would be noticed.
                fixture f = valued_fixture(word_size, src, an, 0x12340000u | c.word);
                // valued_fixture writes the value to D1 only. Address registers follow the eight
                // data registers in regs, so A1 is entry 9 and the destination A2 is entry 10.
                if (src == an)
                    f.regs[9] = 0x12340000u | c.word;
                f.sr = sr;
                // V and C are set beforehand, so finding them clear afterwards proves that the
                // instruction cleared them.
                f.alu_flags = 0x13;
                started s(f);
                s.run_once();
                EXPECT_EQ(s.cpu->regs[10], c.value);
                EXPECT_EQ(s.cpu->sr, sr);
                EXPECT_EQ(s.cpu->alu_flags & 0x03, 0);
            }
        }
    }
}

// What sr holds when the state is stopped after each access ('o' as the instruction found
// it, 'f' with the move's flags), saved and loaded; finishing the state always gives the
// move's flags. With a memory source the first stop falls between the source read and the
// destination's first access.
TEST(MoveWbFlags, SrAtEveryStop)
{
    // The string has one letter for each bus access of the instruction, so its length must equal
    // the number of F, R and W entries in the matching table row. #imm to d16(A2) has two
    // prefetches, the write and a last prefetch: "ooff".
    const struct { const char* what; uint16_t opcode; const char* at_access; } cases[] = {
        {"W D1,D2", move_w(dn, 1, dn, 2), "f"},           {"W (A1),D2", move_w(ai, 1, dn, 2), "of"},
        {"W (A1),A2", move_w(ai, 1, an, 2), "oo"},        {"W D1,(A2)", move_w(dn, 1, ai, 2), "ff"},
        {"W (A1),(A2)", move_w(ai, 1, ai, 2), "off"},     {"W (A1)+,(A2)+", move_w(pi, 1, pi, 2), "off"},
        {"W D1,-(A2)", move_w(dn, 1, pd, 2), "ff"},       {"W -(A1),-(A2)", move_w(pd, 1, pd, 2), "off"},
        {"W D1,d16(A2)", move_w(dn, 1, di, 2), "off"},    {"W (A1),d16(A2)", move_w(ai, 1, di, 2), "offf"},
        {"W #imm,d16(A2)", move_w(im, 0, di, 2), "ooff"}, {"W D1,d8(A2,D0)", move_w(dn, 1, ix, 2), "off"},
        {"W (A1),d8(A2,D0)", move_w(ai, 1, ix, 2), "offf"}, {"W #imm,d8(A2,D0)", move_w(im, 0, ix, 2), "ooff"},
        {"W D1,abs.W", move_w(dn, 1, aw, 0), "fff"},      {"W (A1),abs.W", move_w(ai, 1, aw, 0), "offf"},
        {"W D1,abs.L", move_w(dn, 1, al, 0), "offf"},     {"W (A1),abs.L", move_w(ai, 1, al, 0), "offff"},
        {"W #imm,abs.L", move_w(im, 0, al, 0), "oofff"},  {"W d16(A1),abs.L", move_w(di, 1, al, 0), "ooffff"},
        {"B D1,d8(A2,D0)", move_b(dn, 1, ix, 2), "off"},  {"B #imm,d8(A2,D0)", move_b(im, 0, ix, 2), "ooff"},
        {"B (A1),d8(A2,D0)", move_b(ai, 1, ix, 2), "offf"}, {"B d16(A1),d16(A2)", move_b(di, 1, di, 2), "oofff"},
        {"B D1,abs.L", move_b(dn, 1, al, 0), "offf"},     {"B #imm,abs.L", move_b(im, 0, al, 0), "oofff"},
        {"B (A1),abs.L", move_b(ai, 1, al, 0), "offff"},  {"B (A1)+,(A2)+", move_b(pi, 1, pi, 2), "off"},
        {"B -(A1),-(A2)", move_b(pd, 1, pd, 2), "off"},   {"B abs.L,D2", move_b(al, 0, dn, 2), "ooof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = move_fixture(c.opcode);
        // 0x8080 is negative as a word and as a byte from either half, so every source in the list
        // leads to the same final flags and one expected value serves both sizes.
        f.regs[1] = 0x8080;
        // These four writes cover (A1), -(A1), d16(A1) and abs.L, the memory sources of the cases.
        // Another source mode in the list needs its address added here.
        f.set_word(0x4900, 0x8080);
        f.set_word(0x48FE, 0x8080);
        f.set_word(0x4900 + ext(1), 0x8080);
        f.set_word((uint32_t(ext(1)) << 16) | ext(2), 0x8080);
        // Octal 074 is source mode 7 with register 4, the immediate. Then the word at p is the
        // operand itself and must be 0x8080; in the other cases it is a displacement, an index
        // word or an address and has to stay 0x0010.
        f.set_word(p, (c.opcode & 0x3F) == 074 ? 0x8080 : ext(1));
        // Before the move Z, V and C are set and N is clear; afterwards it is the reverse. All
        // four flags change, so no partly updated sr can pass for either state.
        f.sr = 0x2707;
        const uint16_t final_sr = 0x2708;
        for (size_t k = 1; k <= std::string(c.at_access).size(); ++k) {
            // A new run is stopped for each k, since the object cannot be moved to another stop
            // once resumed. k counts accesses from 1, so it can never exceed the length of the
            // string.
            stopped_after stop(f, k);
            // Bits 8 to 6 are the destination mode, and 001 means MOVEA. That instruction leaves
            // sr alone, so its expected value stays 0x2707 at every stop and at the end.
            const bool moved = c.at_access[k - 1] == 'f' && (c.opcode & 0x01C0) != 0x0040;
            EXPECT_EQ(stop.cpu->sr, moved ? final_sr : 0x2707) << "at access " << k;
            stop.resume();
            // A finished state must leave no resume position behind, or the next instruction would
            // start in its middle.
            EXPECT_EQ(stop.cpu->sub_state, 0);
            EXPECT_EQ(stop.cpu->sr, (c.opcode & 0x01C0) == 0x0040 ? 0x2707 : final_sr);
            EXPECT_EQ(stop.cpu->state, stop.cpu->decode_table[stop.cpu->ird]);
        }
    }
}

// ---- The end of instruction --------------------------------------------------------------

// A request raised while the state is stopped after each access is taken at its end when
// the state samples after that access ('t'), and waits for the next instruction when it
// sampled before it ('n'): Dn and An sample before the final prefetch, -(An) after it,
// the other memory destinations after the write.
TEST(MoveWbEnd, TheInterruptSamplePointOfEachDestination)
{
    // One letter for each access, as in the table of stops above. (A1) to (A2)+ reads, writes and
    // prefetches: a request after the read or the write is still in time, and one after the last
    // prefetch is not, which gives "ttn".
    const struct { const char* what; uint16_t opcode; const char* taken; } cases[] = {
        {"W D1,D2", move_w(dn, 1, dn, 2), "n"},          {"W (A1),D2", move_w(ai, 1, dn, 2), "tn"},
        {"W (A1),A2", move_w(ai, 1, an, 2), "tn"},       {"W D1,(A2)", move_w(dn, 1, ai, 2), "tn"},
        {"W (A1),(A2)+", move_w(ai, 1, pi, 2), "ttn"},   {"W D1,-(A2)", move_w(dn, 1, pd, 2), "tn"},
        {"W (A1),-(A2)", move_w(ai, 1, pd, 2), "ttn"},   {"W D1,d16(A2)", move_w(dn, 1, di, 2), "ttn"},
        {"W (A1),d8(A2,D0)", move_w(ai, 1, ix, 2), "tttn"}, {"W D1,abs.W", move_w(dn, 1, aw, 0), "ttn"},
        {"W D1,abs.L", move_w(dn, 1, al, 0), "tttn"},    {"W (A1),abs.L", move_w(ai, 1, al, 0), "ttttn"},
        {"B D1,-(A2)", move_b(dn, 1, pd, 2), "tn"},      {"B (A1),abs.L", move_b(ai, 1, al, 0), "ttttn"},
        {"B #imm,abs.L", move_b(im, 0, al, 0), "ttttn"}, {"B D1,d8(A2,D0)", move_b(dn, 1, ix, 2), "ttn"},
        {"B (A1),D2", move_b(ai, 1, dn, 2), "tn"},       {"B d8(A1,D0),(A2)", move_b(ix, 1, ai, 2), "tttn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = move_fixture(c.opcode);
        // T is clear, so no trace takes part in the outcome, and the mask of 3 is below the
        // request's level of 5.
        f.sr = 0x2300;
        for (size_t k = 1; k <= std::string(c.taken).size(); ++k) {
            stopped_after stop(f, k);
            // The request is put in between stop and resume. This imitates a device raising its
            // line just after access k, and the resumed part must sample it afresh, not rely on
            // what was there at the start.
            stop.cpu->int_request = request;
            stop.resume();
            const bool taken = c.taken[k - 1] == 't';
            // A request that was missed must leave no mark: the state is that of the next opcode
            // and next_state is 0. One that was taken stays in next_state for the interrupt state
            // to use.
            EXPECT_EQ(stop.cpu->state, taken ? st_interrupt : stop.cpu->decode_table[stop.cpu->ird]) << "stop " << k;
            EXPECT_EQ(stop.cpu->next_state, taken ? request : 0u) << "stop " << k;
        }
        // T set traces the next instruction unless the end dispatches to the interrupt; a
        // pending trace keeps priority over a request.
        const struct { uint16_t sr; uint32_t next_state, int_request; int state; uint32_t after; } ends[] = {
            {0xA700, 0, 0, -1, st_trace},
            {0xA300, 0, request, st_interrupt, request},
            {0x2300, st_trace, request, st_trace, st_trace},
        };
        // These runs are not cut, and the request is present from the start, so every sample point
        // sees it. What is compared is only the priority between trace, interrupt and next opcode.
        for (const auto& e : ends) {
            fixture g = f;
            g.sr = e.sr;
            // In the last case the trace is already pending when the instruction starts. It is
            // then taken at the end, and next_state keeps st_trace instead of being replaced by
            // the request.
            g.next_state = e.next_state;
            g.int_request = e.int_request;
            started s(g);
            s.run_once();
            // A state of -1 stands for the state of the next opcode, which depends on the
            // fixture's words and so cannot be written as a constant. With T set and no request
            // that state comes next, while st_trace waits in next_state.
            EXPECT_EQ(s.cpu->state, e.state < 0 ? s.cpu->decode_table[s.cpu->ird] : uint16_t(e.state)) << std::hex << e.sr;
            EXPECT_EQ(s.cpu->next_state, e.after) << std::hex << e.sr;
        }
    }
}

// ---- Registers in several roles, byte lanes, wrapping addresses -------------------------

struct operand_access {
    // One expected operand access. The address is written as the instruction computes it, in full
    // 32 bits, which keeps odd and wrapped addresses readable in the table.
    bool write;
    uint32_t address;   // the byte or word address; the bus sees it with bit 0 clear
    // For a byte this mask alone shows which of the two bytes was meant, since the bus address has
    // lost bit 0.
    uint16_t mem_mask;
    uint16_t data;      // writes only
};

// One instruction with its starting registers and every trace it leaves: operand accesses in order
// and one final register. To check two registers the same instruction is listed twice, as with
// (A7)+,(A7)+, once for the supervisor stack pointer and once for USP.
struct roles_case {
    const char* what;
    uint16_t opcode;
    std::vector<uint16_t> words;                      // from p on; 0x0010 after them
    // Entries 0 to 7 are D0 to D7 and 8 to 14 are A0 to A6. A7 has two: 15 is the user stack
    // pointer and 16 the supervisor one, chosen by the S bit of sr.
    std::vector<std::pair<unsigned, uint32_t>> regs;  // set before the state
    uint16_t sr;
    std::vector<operand_access> accesses;             // every data-view access in order
    // Usually the register used on both sides or stepped. Where nothing should change, the check
    // shows exactly that, for example that an index register keeps its value.
    unsigned reg;                                     // a register to check after it
    uint32_t value;
};

// Lane masks: a whole word, the upper half for an even byte address and the lower half for an odd
// one.
constexpr uint16_t W = 0xFFFF, H = 0xFF00, L = 0x00FF;

// Memory holds 0x1111 at 0x3000, 0x2222 at 0x2FFE, 0x1280 at 0x5000, 0x2000 and 0x1FFE
// and 0x8000 at 0x1100 (the bus pattern elsewhere); D2 = 0x00012220.
const roles_case roles_cases[] = {
    {"W (A2)+,(A2)+", move_w(pi, 2, pi, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x3002, W, 0x1111}}, 10, 0x3004},
    {"W (A2)+,(A2)", move_w(pi, 2, ai, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x3002, W, 0x1111}}, 10, 0x3002},
    {"W -(A2),(A2)+", move_w(pd, 2, pi, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFE, W, 0}, {1, 0x2FFE, W, 0x2222}}, 10, 0x3000},
    {"W -(A2),(A2)", move_w(pd, 2, ai, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFE, W, 0}, {1, 0x2FFE, W, 0x2222}}, 10, 0x2FFE},
    {"W A2,(A2)+ stores the old value", move_w(an, 2, pi, 2), {}, {{10, 0x3000}}, 0x2700, {{1, 0x3000, W, 0x3000}}, 10, 0x3002},
    {"W A2,-(A2) stores the old value", move_w(an, 2, pd, 2), {}, {{10, 0x3000}}, 0x2700, {{1, 0x2FFE, W, 0x3000}}, 10, 0x2FFE},
    {"W (A2)+,-(A2)", move_w(pi, 2, pd, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x3000, W, 0x1111}}, 10, 0x3000},
    {"W -(A2),-(A2)", move_w(pd, 2, pd, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFE, W, 0}, {1, 0x2FFC, W, 0x2222}}, 10, 0x2FFC},
    {"W (A2)+,-16(A2)", move_w(pi, 2, di, 2), {0xFFF0}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x2FF2, W, 0x1111}}, 10, 0x3002},
    {"W -(A2),16(A2)", move_w(pd, 2, di, 2), {0x0010}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFE, W, 0}, {1, 0x300E, W, 0x2222}}, 10, 0x2FFE},
    {"W (A2)+,8(A2,A2.L)", move_w(pi, 2, ix, 2), {0xA808}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x600C, W, 0x1111}}, 10, 0x3002},
    {"W -(A2),8(A5,A2.L)", move_w(pd, 2, ix, 5), {0xA808}, {{10, 0x3000}, {13, 0x1000}}, 0x2700, {{0, 0x2FFE, W, 0}, {1, 0x4006, W, 0x2222}}, 10, 0x2FFE},
    {"W D2,(A5)+ wraps", move_w(dn, 2, pi, 5), {}, {{13, 0xFFFFFFFE}}, 0x2700, {{1, 0xFFFFFE, W, 0x2220}}, 13, 0},
    {"W D2,-(A5) from 0", move_w(dn, 2, pd, 5), {}, {{13, 0}}, 0x2700, {{1, 0xFFFFFE, W, 0x2220}}, 13, 0xFFFFFFFE},
    {"W D2,$FF02.W", move_w(dn, 2, aw, 0), {0xFF02}, {}, 0x2700, {{1, 0xFFFF02, W, 0x2220}}, 13, 0x4D00},
    {"W D2,$FF123456.L", move_w(dn, 2, al, 0), {0xFF12, 0x3456}, {}, 0x2700, {{1, 0x123456, W, 0x2220}}, 13, 0x4D00},
    {"W D2,-8(A5) wraps", move_w(dn, 2, di, 5), {0xFFF8}, {{13, 4}}, 0x2700, {{1, 0xFFFFFC, W, 0x2220}}, 13, 4},
    {"W -(A7),D0 user", move_w(pd, 7, dn, 0), {}, {{15, 0x3000}}, 0x0000, {{0, 0x2FFE, W, 0}}, 15, 0x2FFE},
    {"W (A7)+,(A7)+ supervisor", move_w(pi, 7, pi, 7), {}, {{16, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x3002, W, 0x1111}}, 16, 0x3004},
    {"W (A7)+,(A7)+ leaves USP", move_w(pi, 7, pi, 7), {}, {{16, 0x3000}}, 0x2700, {{0, 0x3000, W, 0}, {1, 0x3002, W, 0x1111}}, 15, 0x7000},
    {"W 0(A2,D3.L),D0", move_w(ix, 2, dn, 0), {0x3800}, {{3, 0x00018000}, {10, 0x3000}}, 0x2700, {{0, 0x1B000, W, 0}}, 3, 0x18000},
    {"W 0(A2,D3.W)", move_w(ix, 2, dn, 0), {0x3000}, {{3, 0x00018000}, {10, 0x3000}}, 0x2700, {{0, 0xFFFFB000, W, 0}}, 3, 0x18000},
    {"W -2(A2,A7.L) supervisor", move_w(ix, 2, dn, 0), {0xF8FE}, {{10, 0x3000}, {16, 0x8000}}, 0x2700, {{0, 0xAFFE, W, 0}}, 16, 0x8000},
    {"W -128(A2,D3.W)", move_w(ix, 2, dn, 0), {0x3080}, {{3, 0xFFFF8000}, {10, 0x3000}}, 0x2700, {{0, 0xFFFFAF80, W, 0}}, 3, 0xFFFF8000},
    {"MOVEA.W #$8001,A5", move_w(im, 0, an, 5), {0x8001}, {}, 0x2700, {}, 13, 0xFFFF8001},
    {"MOVEA.W A2,A2", move_w(an, 2, an, 2), {}, {{10, 0x1234FFFF}}, 0x2700, {}, 10, 0xFFFFFFFF},
    {"MOVEA.W (A2)+,A2 loses the step", move_w(pi, 2, an, 2), {}, {{10, 0x1100}}, 0x2700, {{0, 0x1100, W, 0}}, 10, 0xFFFF8000},
    {"MOVEA.W -(A2),A2 loses the step", move_w(pd, 2, an, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFE, W, 0}}, 10, 0x2222},
    {"MOVEA.W D2,A7 supervisor", move_w(dn, 2, an, 7), {}, {{2, 0x00018000}}, 0x2700, {}, 16, 0xFFFF8000},
    {"MOVEA.W D2,A7 user", move_w(dn, 2, an, 7), {}, {{2, 0x00018000}}, 0x0000, {}, 15, 0xFFFF8000},
    {"B (A0)+,D1 odd A0", move_b(pi, 0, dn, 1), {}, {{8, 0x5001}, {1, 0xAAAAAAAA}}, 0x2700, {{0, 0x5001, L, 0}}, 1, 0xAAAAAA80},
    {"B (A0)+,D1 steps to even", move_b(pi, 0, dn, 1), {}, {{8, 0x5001}}, 0x2700, {{0, 0x5001, L, 0}}, 8, 0x5002},
    {"B (A0),D1 even A0", move_b(ai, 0, dn, 1), {}, {{8, 0x5000}, {1, 0xAAAAAAAA}}, 0x2700, {{0, 0x5000, H, 0}}, 1, 0xAAAAAA12},
    {"B (A7)+,D1 supervisor", move_b(pi, 7, dn, 1), {}, {{16, 0x2000}}, 0x2700, {{0, 0x2000, H, 0}}, 16, 0x2002},
    {"B -(A7),D1 user", move_b(pd, 7, dn, 1), {}, {{15, 0x2002}}, 0x0000, {{0, 0x2000, H, 0}}, 15, 0x2000},
    {"B (A2)+,(A2)", move_b(pi, 2, ai, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x3001, L, 0x1111}}, 10, 0x3001},
    {"B (A7)+,(A7)", move_b(pi, 7, ai, 7), {}, {{16, 0x3000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x3002, H, 0x1111}}, 16, 0x3002},
    {"B -(A2),(A2)", move_b(pd, 2, ai, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFF, L, 0}, {1, 0x2FFF, L, 0x2222}}, 10, 0x2FFF},
    {"B (A2)+,-(A2)", move_b(pi, 2, pd, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x3000, H, 0x1111}}, 10, 0x3000},
    {"B (A7)+,-(A7)", move_b(pi, 7, pd, 7), {}, {{16, 0x3000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x3000, H, 0x1111}}, 16, 0x3000},
    {"B -(A2),-(A2)", move_b(pd, 2, pd, 2), {}, {{10, 0x3000}}, 0x2700, {{0, 0x2FFF, L, 0}, {1, 0x2FFE, H, 0x2222}}, 10, 0x2FFE},
    {"B (A2)+,(A2)+", move_b(pi, 2, pi, 2), {}, {{10, 0x2000}}, 0x2700, {{0, 0x2000, H, 0}, {1, 0x2001, L, 0x1212}}, 10, 0x2002},
    {"B -(A2),(A2)+", move_b(pd, 2, pi, 2), {}, {{10, 0x2000}}, 0x2700, {{0, 0x1FFF, L, 0}, {1, 0x1FFF, L, 0x8080}}, 10, 0x2000},
    {"B (A7)+,(A7)+", move_b(pi, 7, pi, 7), {}, {{16, 0x2000}}, 0x2700, {{0, 0x2000, H, 0}, {1, 0x2002, H, 0x1212}}, 16, 0x2004},
    {"B -(A7),(A7)+", move_b(pd, 7, pi, 7), {}, {{16, 0x2000}}, 0x2700, {{0, 0x1FFE, H, 0}, {1, 0x1FFE, H, 0x1212}}, 16, 0x2000},
    {"B D2,-(A7) odd SSP", move_b(dn, 2, pd, 7), {}, {{16, 0x2001}}, 0x2700, {{1, 0x1FFF, L, 0x2020}}, 16, 0x1FFF},
    {"B D2,-(A5)", move_b(dn, 2, pd, 5), {}, {{13, 0x1000}}, 0x2700, {{1, 0x0FFF, L, 0x2020}}, 13, 0x0FFF},
    {"B D2,-(A5) from 0", move_b(dn, 2, pd, 5), {}, {{13, 0}}, 0x2700, {{1, 0xFFFFFFFF, L, 0x2020}}, 13, 0xFFFFFFFF},
    {"B D2,(A5)+ odd", move_b(dn, 2, pi, 5), {}, {{13, 0x5001}}, 0x2700, {{1, 0x5001, L, 0x2020}}, 13, 0x5002},
    {"B (A2)+,0(A2)", move_b(pi, 2, di, 2), {0x0000}, {{10, 0x3000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x3001, L, 0x1111}}, 10, 0x3001},
    {"B (A7)+,0(A7)", move_b(pi, 7, di, 7), {0x0000}, {{16, 0x2000}}, 0x2700, {{0, 0x2000, H, 0}, {1, 0x2002, H, 0x1212}}, 16, 0x2002},
    {"B (A2)+,0(A5,A2.L)", move_b(pi, 2, ix, 5), {0xA800}, {{10, 0x3000}, {13, 0x1000}}, 0x2700, {{0, 0x3000, H, 0}, {1, 0x4001, L, 0x1111}}, 10, 0x3001},
    {"B -(A2),-2(A5,A2.L)", move_b(pd, 2, ix, 5), {0xA8FE}, {{10, 0x3000}, {13, 0x1000}}, 0x2700, {{0, 0x2FFF, L, 0}, {1, 0x3FFD, L, 0x2222}}, 10, 0x2FFF},
    {"B D2,-128(A5,A7.L)", move_b(dn, 2, ix, 5), {0xF880}, {{13, 0x1000}, {16, 0x2000}}, 0x2700, {{1, 0x2F80, H, 0x2020}}, 13, 0x1000},
    {"B D2,$11(A5)", move_b(dn, 2, di, 5), {0x0011}, {{13, 0x5000}}, 0x2700, {{1, 0x5011, L, 0x2020}}, 13, 0x5000},
    {"B D2,-32768(A5)", move_b(dn, 2, di, 5), {0x8000}, {{13, 0x1000}}, 0x2700, {{1, 0xFFFF9000, H, 0x2020}}, 13, 0x1000},
    {"B D2,$8001.W", move_b(dn, 2, aw, 0), {0x8001}, {}, 0x2700, {{1, 0xFFFF8001, L, 0x2020}}, 2, 0x00012220},
    {"B D2,$2401.W", move_b(dn, 2, aw, 0), {0x2401}, {}, 0x2700, {{1, 0x2401, L, 0x2020}}, 2, 0x00012220},
    {"B #$12C3,-(A5)", move_b(im, 0, pd, 5), {0x12C3}, {{13, 0x1000}}, 0x2700, {{1, 0x0FFF, L, 0xC3C3}}, 13, 0x0FFF},
    {"B D2,$FF123457.L", move_b(dn, 2, al, 0), {0xFF12, 0x3457}, {}, 0x2700, {{1, 0xFF123457, L, 0x2020}}, 2, 0x00012220},
    {"B D2,$00128001.L", move_b(dn, 2, al, 0), {0x0012, 0x8001}, {}, 0x2700, {{1, 0x128001, L, 0x2020}}, 2, 0x00012220},
    {"B (A2),$2400.W odd A2", move_b(ai, 2, aw, 0), {0x2400}, {{10, 0x5001}}, 0x2700, {{0, 0x5001, L, 0}, {1, 0x2400, H, 0x8080}}, 10, 0x5001},
    {"B (A2)+,$1100.L", move_b(pi, 2, al, 0), {0x0000, 0x1100}, {{10, 0x2000}}, 0x2700, {{0, 0x2000, H, 0}, {1, 0x1100, H, 0x1212}}, 10, 0x2001},
};

// Order of effects is what this test pins down. For the word move (A2)+,(A2)+ with A2 = 0x3000,
// the read uses 0x3000, the step gives 0x3002, the write goes there and the second step gives
// 0x3004. A step applied late would move the write address or the final value.
TEST(MoveWbWrites, OperandsGoWhereTheModesSay)
{
    for (const roles_case& c : roles_cases) {
        SCOPED_TRACE(c.what);
        // Filling with 0x0010 first gives the words behind the listed ones a known value; the loop
        // then replaces as many as the case lists, possibly none.
        fixture f = move_fixture(c.opcode, 0x0010);
        for (size_t i = 0; i < c.words.size(); ++i)
            f.set_word(p + uint32_t(2 * i), c.words[i]);
        // D2 is set before the case's own registers, so a case can replace it. The two moves to A7
        // do this, with 0x00018000.
        f.regs[2] = 0x00012220;
        for (const auto& [reg, value] : c.regs)
            f.regs[reg] = value;
        // The S bit here decides which A7 the instruction uses. With 0x2700 a move through A7
        // changes entry 16, with 0x0000 entry 15.
        f.sr = c.sr;
        // The words differ at 0x3000 and 0x2FFE, so the value written tells which was read. 0x1280
        // has different halves, so a byte shows its lane: 0x12 from the even address and 0x80 from
        // the odd one.
        for (const auto& [address, word] : std::vector<std::pair<uint32_t, uint16_t>>{
                 {0x3000, 0x1111}, {0x2FFE, 0x2222}, {0x5000, 0x1280}, {0x2000, 0x1280}, {0x1FFE, 0x1280}, {0x1100, 0x8000}})
            f.set_word(address, word);
        started s(f);
        s.run_once();
        std::vector<bus_record> operands;
        for (const bus_record& r : s.bus.log)
            if (r.view == view_kind::data)
                operands.push_back(r);
        // A fatal check, because the loop below indexes both lists with one counter.
        ASSERT_EQ(operands.size(), c.accesses.size());
        for (size_t i = 0; i < operands.size(); ++i) {
            SCOPED_TRACE("operand access " + std::to_string(i));
            EXPECT_EQ(operands[i].write, c.accesses[i].write);
            // The bus has 24 address lines and no bit 0. With D3 = 0x00018000, 0(A2,D3.W)
            // sign-extends the index and computes 0xFFFFB000, seen on the bus as 0xFFB000; the .L
            // form computes 0x1B000.
            EXPECT_EQ(operands[i].address, c.accesses[i].address & 0xFFFFFE);
            EXPECT_EQ(operands[i].mem_mask, c.accesses[i].mem_mask);
            // For reads the table holds a placeholder of 0. Their value is proved indirectly, by
            // the data written afterwards or by the register at the end.
            if (c.accesses[i].write) {
                EXPECT_EQ(operands[i].data, c.accesses[i].data);
            }
        }
        // A byte step on A7 is 2 so that the stack stays even: (A7)+,(A7)+ from 0x2000 writes at
        // 0x2002 and ends at 0x2004, while the same move on A2 writes at 0x2001 and ends at
        // 0x2002.
        EXPECT_EQ(s.cpu->regs[c.reg], c.value);
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[s.cpu->ird]);
    }
}

// ---- Address errors: word operands only ------------------------------------------------

constexpr uint16_t next_opcode = 0x4E71;

// The processor's visible fields at the moment of the fault. Each depends on how far the
// instruction had come, which the addressing mode and the order of its accesses decide.
struct odd_case {
    const char* what;
    uint16_t opcode;
    // Starting values of A1 and A2. They are odd where the register supplies the faulting address
    // directly, and even where a displacement, an index or an absolute word makes it odd.
    uint32_t a1, a2;
    uint16_t ext;         // every extension word of the instruction
    int32_t cycles;       // to the fault, its 4 extra cycles included
    // Differs between modes that seem alike: (A1) faults with pc still at p, but -(A1) with pc at
    // p+2, although neither has prefetched anything yet.
    uint32_t pc_offset;   // pc at the fault, from p
    // False for every read fault, since the operand has not arrived. True for every write fault:
    // the flags are set before the access that fails.
    bool flags;           // sr holds the move's flags
    // A source step is in the register even when its own read faults. For the destination, -(A2)
    // has been decremented, but (A2)+ has not been incremented.
    int32_t a1_step, a2_step;
    uint32_t fault;       // bus_addr
    uint16_t type;
    char ird, latch;      // o this opcode, n the next opcode, u the extension word
    // Set only for -(An) destinations. Their last prefetch and the sample come before the write,
    // so a fault in the write finds ird already holding the next opcode and the request already in
    // next_state.
    bool sampled;         // next_state took the request
};

constexpr uint32_t even1 = 0x5000, odd1 = 0x5001, even2 = 0x6000, odd2 = 0x6001;

// The cycles are those up to and including the bad access plus 4. (A1) to D2: one read, 4 + 4 = 8.
// -(A1) adds two internal cycles for 10. D1 to -(A2) prefetches, then writes, so 4 + 4 + 4 = 12.
// The indexed cases use D3.W, which holds 0x4300 in the fixture: with a displacement of 1 the
// address is A2 + 0x4301.
const odd_case odd_cases[] = {
    {"(A1),D2", move_w(ai, 1, dn, 2), odd1, even2, 0x10, 8, 0, false, 0, 0, odd1, bc_data_read, 'o', 'o', false},
    {"(A1)+,D2", move_w(pi, 1, dn, 2), odd1, even2, 0x10, 8, 0, false, 2, 0, odd1, bc_data_read, 'o', 'o', false},
    {"-(A1),D2", move_w(pd, 1, dn, 2), odd1, even2, 0x10, 10, 2, false, -2, 0, odd1 - 2, bc_data_read, 'o', 'o', false},
    {"d16(A1),D2", move_w(di, 1, dn, 2), even1, even2, 0x11, 12, 0, false, 0, 0, even1 + 0x11, bc_data_read, 'o', 'o', false},
    {"d8(A1,D0),D2", move_w(ix, 1, dn, 2), even1, even2, 0x11, 14, 0, false, 0, 0, even1 + 0x31, bc_data_read, 'o', 'o', false},
    {"abs.W,D2", move_w(aw, 0, dn, 2), even1, even2, 0x1235, 12, 2, false, 0, 0, 0x1235, bc_data_read, 'o', 'o', false},
    {"abs.L,D2", move_w(al, 0, dn, 2), even1, even2, 0x1235, 16, 4, false, 0, 0, 0x12351235, bc_data_read, 'o', 'o', false},
    {"d16(PC),D2", move_w(pcd, 0, dn, 2), even1, even2, 0x0003, 12, 0, false, 0, 0, p + 3, bc_program_read, 'o', 'o', false},
    {"d8(PC,D0),D2", move_w(pcx, 0, dn, 2), even1, even2, 0x0003, 14, 0, false, 0, 0, p + 0x23, bc_program_read, 'o', 'o', false},
    {"MOVEA.W (A1),A2", move_w(ai, 1, an, 2), odd1, even2, 0x10, 8, 0, false, 0, 0, odd1, bc_data_read, 'o', 'o', false},
    {"MOVEA.W -(A1),A2", move_w(pd, 1, an, 2), odd1, even2, 0x10, 10, 2, false, -2, 0, odd1 - 2, bc_data_read, 'o', 'o', false},
    {"(A1)+,(A2)+ odd A1", move_w(pi, 1, pi, 2), odd1, odd2, 0x10, 8, 0, false, 2, 0, odd1, bc_data_read, 'o', 'o', false},
    {"-(A1),-(A2) odd A1", move_w(pd, 1, pd, 2), odd1, odd2, 0x10, 10, 2, false, -2, 0, odd1 - 2, bc_data_read, 'o', 'o', false},
    {"(A1),abs.L odd A1", move_w(ai, 1, al, 0), odd1, even2, 0x10, 8, 0, false, 0, 0, odd1, bc_data_read, 'o', 'o', false},
    {"D1,(A2)", move_w(dn, 1, ai, 2), even1, odd2, 0x10, 8, 2, true, 0, 0, odd2, bc_data_write, 'o', 'n', false},
    {"(A1),(A2)", move_w(ai, 1, ai, 2), even1, odd2, 0x10, 12, 2, true, 0, 0, odd2, bc_data_write, 'o', 'o', false},
    {"#imm,(A2)", move_w(im, 0, ai, 2), even1, odd2, 0x8000, 12, 4, true, 0, 0, odd2, bc_data_write, 'o', 'n', false},
    {"D1,(A2)+", move_w(dn, 1, pi, 2), even1, odd2, 0x10, 8, 2, true, 0, 0, odd2, bc_data_write, 'o', 'n', false},
    {"(A1)+,(A2)+", move_w(pi, 1, pi, 2), even1, odd2, 0x10, 12, 2, true, 2, 0, odd2, bc_data_write, 'o', 'n', false},
    {"D1,-(A2)", move_w(dn, 1, pd, 2), even1, odd2, 0x10, 12, 2, true, 0, -2, odd2 - 2, bc_data_write, 'n', 'n', true},
    {"(A1)+,-(A2)", move_w(pi, 1, pd, 2), even1, odd2, 0x10, 16, 2, true, 2, -2, odd2 - 2, bc_data_write, 'n', 'n', true},
    {"D1,1(A2)", move_w(dn, 1, di, 2), even1, even2, 0x0001, 12, 2, true, 0, 0, even2 + 1, bc_data_write, 'o', 'n', false},
    {"(A1),1(A2)", move_w(ai, 1, di, 2), even1, even2, 0x0001, 16, 2, true, 0, 0, even2 + 1, bc_data_write, 'o', 'o', false},
    {"-(A1),1(A2)", move_w(pd, 1, di, 2), even1, even2, 0x0001, 18, 2, true, -2, 0, even2 + 1, bc_data_write, 'o', 'o', false},
    {"D1,1(A2,D3.W)", move_w(dn, 1, ix, 2), even1, even2, 0x3001, 14, 2, true, 0, 0, even2 + 0x4301, bc_data_write, 'o', 'n', false},
    {"(A1),1(A2,D3.W)", move_w(ai, 1, ix, 2), even1, even2, 0x3001, 18, 2, true, 0, 0, even2 + 0x4301, bc_data_write, 'o', 'o', false},
    {"#imm,1(A2,D3.W)", move_w(im, 0, ix, 2), even1, even2, 0x3001, 18, 4, true, 0, 0, even2 + 0x4301, bc_data_write, 'o', 'n', false},
    {"D1,$1235.W", move_w(dn, 1, aw, 0), even1, even2, 0x1235, 12, 2, true, 0, 0, 0x1235, bc_data_write, 'o', 'o', false},
    {"(A1),$1235.W", move_w(ai, 1, aw, 0), even1, even2, 0x1235, 16, 2, true, 0, 0, 0x1235, bc_data_write, 'o', 'o', false},
    {"D1,$12351235.L", move_w(dn, 1, al, 0), even1, even2, 0x1235, 16, 4, true, 0, 0, 0x12351235, bc_data_write, 'o', 'o', false},
    {"#imm,$12351235.L", move_w(im, 0, al, 0), even1, even2, 0x1235, 20, 6, true, 0, 0, 0x12351235, bc_data_write, 'o', 'o', false},
    {"(A1),$12351235.L", move_w(ai, 1, al, 0), even1, even2, 0x1235, 16, 2, true, 0, 0, 0x12351235, bc_data_write, 'o', 'u', false},
    {"(A1)+,$12351235.L", move_w(pi, 1, al, 0), even1, even2, 0x1235, 16, 2, true, 2, 0, 0x12351235, bc_data_write, 'o', 'u', false},
};

// Counts from the opcode bits and not from a mode name, as these cases carry only the opcode. The
// result tells where the next instruction begins.
int extension_words(uint16_t opcode)
{
    // Modes 5 and 6 have one word. In mode 7 the register field picks the form: 1 is abs.L with
    // two words, and the others used here have one, the immediate included because the size is a
    // byte or word.
    const auto words_of = [](unsigned m, unsigned r) {
        if (m == 5 || m == 6)
            return 1;
        if (m != 7)
            return 0;
        return r == 1 ? 2 : 1;
    };
    // The destination fields are stored in the opposite order to the source: mode in bits 8 to 6
    // and register in bits 11 to 9. d16(A1) to abs.L gives 1 + 2 = 3.
    return words_of((opcode >> 3) & 7, opcode & 7) + (((opcode >> 6) & 7) == 1 ? 0 : words_of((opcode >> 6) & 7, (opcode >> 9) & 7));
}

// An odd word address faults after the access, with the fields as the access left them;
// the moved value is 0x8000 everywhere it can come from.
TEST(MoveWbAddressError, OddWordOperandsFaultWithTheFieldsAsTheyStand)
{
    for (const odd_case& c : odd_cases) {
        SCOPED_TRACE(c.what);
        // All extension words are equal, so an absolute long is the same word twice: 0x1235 gives
        // 0x12351235, which is odd like the short form.
        fixture f = move_fixture(c.opcode, c.ext);
        const int n = extension_words(c.opcode);
        // Placed behind the last extension word, overwriting the fill. With its own value there,
        // ird and the latch can be told apart as holding the old opcode, the next one or an
        // extension word.
        f.set_word(p + uint32_t(2 * n), next_opcode);
        f.regs[9] = c.a1;
        f.regs[10] = c.a2;
        f.regs[1] = 0x8000;
        f.sr = 0x2707;
        // The request is present all the time but must be taken over only where the sample comes
        // before the fault. The mask of 7 in sr does not hold it back: the -(A2) cases still
        // expect it in next_state.
        f.int_request = request;
        // Covers (A1), -(A1), a displacement of 0x10 and the absolute long. The mask brings each
        // address to the even 24-bit word that the bus reads, so 0x12351234 becomes 0x351234.
        for (uint32_t a : {c.a1, c.a1 - 2, c.a1 + 0x10, uint32_t(0x12351234)})
            f.set_word(a & 0xFFFFFE, 0x8000);
        started s(f);
        const int32_t used = s.run_once();
        EXPECT_EQ(s.cpu->state, st_address_error);
        EXPECT_EQ(used, c.cycles);
        EXPECT_EQ(s.cpu->pc, p + c.pc_offset);
        // For an immediate the operand is the extension word, and it can be positive: 0x3001 leads
        // to 0x2700, and 0x8000 to 0x2708. No case moves zero, so Z is expected clear.
        const uint16_t moved = (c.opcode & 0x3F) == 074 ? c.ext : 0x8000;
        EXPECT_EQ(s.cpu->sr, !c.flags ? 0x2707 : (moved & 0x8000) ? 0x2708 : 0x2700);
        EXPECT_EQ(s.cpu->regs[9], c.a1 + uint32_t(c.a1_step));
        EXPECT_EQ(s.cpu->regs[10], c.a2 + uint32_t(c.a2_step));
        // After a faulting read D2 must be untouched. In the other cases it is not a destination
        // at all.
        EXPECT_EQ(s.cpu->regs[2], f.regs[2]);
        // The full 32-bit address with bit 0 still set must be kept, although the bus saw only its
        // even 24-bit part. The exception frame is built from this value.
        EXPECT_EQ(s.cpu->bus_addr, c.fault);
        EXPECT_EQ(s.cpu->cycle_type, c.type);
        // Turns the table's letter into a word of this case. The return types agree as all three
        // are 16-bit words.
        const auto word_of = [&](char k) { return k == 'o' ? c.opcode : k == 'n' ? next_opcode : c.ext; };
        EXPECT_EQ(s.cpu->ird, word_of(c.ird));
        EXPECT_EQ(s.cpu->irc_latch, word_of(c.latch));
        EXPECT_EQ(s.cpu->next_state, c.sampled ? request : 0u);
        // The faulting access itself was made, at the even address below.
        ASSERT_FALSE(s.bus.log.empty());
        const bus_record& last = s.bus.log.back();
        EXPECT_EQ(last.address, c.fault & 0xFFFFFE);
        // Together with the address check this shows that the bad access is the last one in the
        // log: nothing may follow it, no further prefetch and no write.
        EXPECT_EQ(last.write, c.type == bc_data_write);
        if (last.write) {
            EXPECT_EQ(last.data, moved);
        }
        // One write for a write fault and none for a read fault. The case with both registers odd
        // depends on this: after the source read faults, the destination must not be reached.
        int writes = 0;
        for (const bus_record& r : s.bus.log)
            writes += r.write;
        EXPECT_EQ(writes, last.write ? 1 : 0);
        // The same fixture is also cut at its stops and resumed, so the way into the fault has to
        // survive that as well as the normal end does.
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// The same addresses as byte operands: read and written in their lanes, no fault.
TEST(MoveWbAddressError, ByteOperandsNeverFault)
{
    // The same kinds of odd address as above, on either or both sides. (A1)+,-(A2) reads at 0x5001
    // and writes at 0x6000, as the predecrement by 1 makes the odd A2 even.
    const struct { const char* what; uint16_t opcode; uint32_t a1, a2; uint16_t ext; } cases[] = {
        {"(A1)+,-(A2)", move_b(pi, 1, pd, 2), odd1, odd2, 0x10},   {"d16(A1),1(A2)", move_b(di, 1, di, 2), even1, even2, 0x11},
        {"d8(PC,D0),(A2)+", move_b(pcx, 0, pi, 2), even1, odd2, 0x03}, {"abs.W,$1235.W", move_b(aw, 0, aw, 0), even1, even2, 0x1235},
        {"(A1),$12351235.L", move_b(ai, 1, al, 0), odd1, even2, 0x1235}, {"-(A1),1(A2,D3.W)", move_b(pd, 1, ix, 2), odd1, even2, 0x3001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f = move_fixture(c.opcode, c.ext);
        f.regs[9] = c.a1;
        f.regs[10] = c.a2;
        started s(f);
        s.run_once();
        // The state is that of the next opcode, so the instruction ran to its normal end and no
        // address error was entered.
        EXPECT_EQ(s.cpu->state, s.cpu->decode_table[s.cpu->ird]);
        int low_lane = 0;
        for (const bus_record& r : s.bus.log) {
            // Only data accesses are held to one lane, since prefetches carry whole words in byte
            // moves too. A PC-relative operand is in program space and is not checked here, but it
            // does count for the low lane below.
            if (r.view == view_kind::data) {
                EXPECT_NE(r.mem_mask, 0xFFFF);
            }
            low_lane += r.mem_mask == 0x00FF;
        }
        // Proof that the case does use an odd address. Without it a case whose operands were all
        // even would pass and show nothing.
        EXPECT_GT(low_lane, 0);
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// ---- Index-word numbering ---------------------------------------------------------------

struct numbering_case {
    // Places one access of an instruction in the numbering that a saved, interrupted state uses to
    // find its way back.
    const char* what;
    uint16_t opcode;
    std::vector<uint16_t> words;   // from p on
    // Counted from 1 over the accesses as they happen, whatever their numbers are. For the index
    // word of a (A1) source and indexed destination this is 2, as the read comes first.
    size_t access;                 // performed order
    uint16_t done;                 // sub-state when stopped after it; redo is one less
};

// An ordinary access k is numbered 2k, so a word index as access 1 gives 2. A long index takes the
// next number behind the row's ordinary accesses: d8(A1,D0.L) to D2 has three, so it gets 8. With
// an index on both sides there are five: the destination's long fetch gets 12 and the source's 14.
const numbering_case numbering_cases[] = {
    {"B d8(A1,D0.L),D2", move_b(ix, 1, dn, 2), {0x0810}, 1, 8},
    {"B d8(A1,D0.W),D2", move_b(ix, 1, dn, 2), {0x0010}, 1, 2},
    {"B d8(PC,D0.L),D2", move_b(pcx, 0, dn, 2), {0x0810}, 1, 8},
    {"B d8.L,(A2)", move_b(ix, 1, ai, 2), {0x0810}, 1, 10},
    {"B d8.L,(A2)+", move_b(ix, 1, pi, 2), {0x0810}, 1, 10},
    {"B d8.L,-(A2)", move_b(ix, 1, pd, 2), {0x0810}, 1, 10},
    {"B d8.L,d16(A2)", move_b(ix, 1, di, 2), {0x0810}, 1, 12},
    {"B d8(PC).L,d16(A2)", move_b(pcx, 0, di, 2), {0x0810}, 1, 12},
    {"B d8.L,abs.W", move_b(ix, 1, aw, 0), {0x0810}, 1, 12},
    {"B d8.L,abs.L", move_b(ix, 1, al, 0), {0x0810}, 1, 14},
    {"B d8(PC).L,abs.L", move_b(pcx, 0, al, 0), {0x0810}, 1, 14},
    {"B D1,d8(A2,D0.L)", move_b(dn, 1, ix, 2), {0x0810}, 1, 8},
    {"B D1,d8(A2,D0.W)", move_b(dn, 1, ix, 2), {0x0010}, 1, 2},
    {"B (A1),d8.L", move_b(ai, 1, ix, 2), {0x0810}, 2, 10},
    {"B (A1)+,d8.L", move_b(pi, 1, ix, 2), {0x0810}, 2, 10},
    {"B -(A1),d8.L", move_b(pd, 1, ix, 2), {0x0810}, 2, 10},
    {"B d16(A1),d8.L", move_b(di, 1, ix, 2), {0x0010, 0x0810}, 3, 12},
    {"B abs.W,d8.L", move_b(aw, 0, ix, 2), {0x0010, 0x0810}, 3, 12},
    {"B d16(PC),d8.L", move_b(pcd, 0, ix, 2), {0x0010, 0x0810}, 3, 12},
    {"B abs.L,d8.L", move_b(al, 0, ix, 2), {0x0000, 0x5000, 0x0810}, 4, 14},
    {"B #imm,d8.L", move_b(im, 0, ix, 2), {0x0010, 0x0810}, 2, 10},
    {"B d8.L,d8.L: source", move_b(ix, 1, ix, 2), {0x0810, 0x0810}, 1, 14},
    {"B d8.L,d8.L: destination", move_b(ix, 1, ix, 2), {0x0810, 0x0810}, 3, 12},
    {"B d8.W,d8.L: destination", move_b(ix, 1, ix, 2), {0x0010, 0x0810}, 3, 12},
    {"B d8.L,d8.W: destination", move_b(ix, 1, ix, 2), {0x0810, 0x0010}, 3, 6},
    {"B d8(PC).L,d8.L: source", move_b(pcx, 0, ix, 2), {0x0810, 0x0810}, 1, 14},
    {"W d8(A1,D0.L),D2", move_w(ix, 1, dn, 2), {0x0810}, 1, 8},
    {"MOVEA.W d8(PC,D0.L),A2", move_w(pcx, 0, an, 2), {0x0810}, 1, 8},
    {"W d8.L,-(A2)", move_w(ix, 1, pd, 2), {0x0810}, 1, 10},
    {"W D1,d8(A2,D0.L)", move_w(dn, 1, ix, 2), {0x0810}, 1, 8},
    {"W (A1),d8.L", move_w(ai, 1, ix, 2), {0x0810}, 2, 10},
    {"W #imm,d8.L", move_w(im, 0, ix, 2), {0x0010, 0x0810}, 2, 10},
    {"W abs.L,d8.L", move_w(al, 0, ix, 2), {0x0000, 0x5000, 0x0810}, 4, 14},
    {"W d8.L,d8.L: source", move_w(ix, 1, ix, 2), {0x0810, 0x0810}, 1, 14},
    {"W d8.L,d8.L: destination", move_w(ix, 1, ix, 2), {0x0810, 0x0810}, 3, 12},
    {"W d8.L,d8.W: destination", move_w(ix, 1, ix, 2), {0x0810, 0x0010}, 3, 6},
    {"W d8.L,abs.L", move_w(ix, 1, al, 0), {0x0810}, 1, 14},
};

TEST(MoveWbNumbering, LongIndexFetchesTakeTheExtraNumbers)
{
    for (const numbering_case& c : numbering_cases) {
        SCOPED_TRACE(c.what);
        // 0x0010 is also a valid index word, D0.W with a displacement of 16, so an index word that
        // a case does not list counts as a word index. 0x0810 differs from it only in bit 11,
        // which selects the long index.
        fixture f = move_fixture(c.opcode, 0x0010);
        for (size_t i = 0; i < c.words.size(); ++i)
            f.set_word(p + uint32_t(2 * i), c.words[i]);
        // Checks the number only at the access named; the call below then goes through the
        // fixture's cuts, where a number shared by two fetches would resume at the wrong one.
        expect_access_numbers(f, c.access, c.done);
        EXPECT_EQ(check_cut_resume(f), "");
    }
}

// ---- Cut and resume over fixtures that take each branch --------------------------------

const move_variant cut_variants[] = {
    {"word index", 0x0010, 0x0010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, -1},
    {"long index", 0x0810, 0x0810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, -1},
    {"long then word index", 0x0810, 0x3010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, -1},
    {"word then long index", 0x3010, 0x0810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, -1},
    {"A7 index, supervisor", 0xF010, 0xF810, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, -1},
    {"A7 index, user", 0xF810, 0xF010, 1, 2, 0x0700, 0x5000, 0x6000, 0, 0, -1},
    {"A7 both sides, supervisor", 0x0010, 0x0010, 7, 7, 0x2700, 0x8000, 0x8000, 0, 0, -1},
    {"A7 both sides, user", 0x0010, 0x0010, 7, 7, 0x0000, 0x7000, 0x7000, 0, 0, -1},
    {"same register", 0x0010, 0x0010, 3, 3, 0x2700, 0x5000, 0x5000, 0, 0, -1},
    {"odd source", 0x0011, 0x0010, 1, 2, 0x2700, 0x5001, 0x6000, 0, 0, -1},
    {"odd destination", 0x0010, 0x0011, 1, 2, 0x2700, 0x5000, 0x6001, 0, 0, -1},
    {"zero operand", 0x0010, 0x0010, 1, 2, 0x271F, 0x5000, 0x6000, 0, 0, 0x0000},
    {"negative operand", 0x0080, 0x0010, 1, 2, 0x2700, 0x5000, 0x6000, 0, 0, 0x8080},
    {"trace and a request", 0x0010, 0x0010, 1, 2, 0xA300, 0x5000, 0x6000, 0, request, -1},
    {"request", 0x0810, 0x0010, 1, 2, 0x2300, 0x5000, 0x6000, 0, request, -1},
    {"pending trace", 0x0010, 0x0810, 1, 2, 0x2300, 0x5000, 0x6000, st_trace, request, -1},
};

// Builds the fixture for one row and one variant. Called by cut_resume_variants for the rows and
// variants it picks, so it must depend on nothing but its two arguments.
std::optional<fixture> cut_fixture(const counted_row& t, const move_variant& v)
{
    // The destination register comes first in row_opcode, as in the row test. The words from p on
    // first all get the variant's later_ext, and with_move_variant then applies the rest on top,
    // so the order of the two calls matters.
    return with_move_variant(move_fixture(row_opcode(m68k_state_rows[t.state], v.dreg, v.sreg), v.later_ext), v);
}

// There are 196 rows and 16 variants, 3136 combinations, each of them cut in several places. Eight
// shards let the test runner spread that work over separate test instances.
M68K_SHARDED_TEST(MoveWbCutResume, EveryStateWithIndexSizesStackPointersOddAddressesAndFlagOutcomes, 8)
{
    // GetParam() is the number of this shard. Every shard gets the same tables and differs only in
    // the part it works on, so a failure can be repeated by running that one instance.
    cut_resume_variants(table_rows, cut_variants, GetParam(), shards, sample_by::state, cut_fixture);
}

}  // namespace
