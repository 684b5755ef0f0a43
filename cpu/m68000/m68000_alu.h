// The steps of the instruction families that the generated handlers call by name: the ALU
// operations and passes, the merges of their flags into `sr`, and the families' other
// helpers (condition tests, the index address, the register-list scan, the multiply and
// divide loops, the bit masks). They are members of the device, because a step of the
// description is a line of C++ in the device's member context; the class declares them in
// one block and this file says what each one does. The short ones are defined here, inline,
// where the handlers see them; the longer ones in m68000_alu.cpp or their family's
// m68000_<family>.cpp. Each one a step calls also has its row in
// tools/m68k_gen/desc/calls.m68k (which latches it reads or changes, whether it charges
// cycles or may end the slice): the generator refuses a call without one, and a change to
// what a helper touches changes its row.
//
// The flag word `alu_flags` holds the codes in sr's order: C 0x01, V 0x02, Z 0x04, N 0x08,
// X 0x10. A step writes `alu_out` and `alu_flags`; only the merge_sr* steps (and bit_test,
// shift_memory_step) change `sr`.
#pragma once

#include "cpu/m68000/m68000.h"

// Plain ALU pass of a word: X kept, N and Z of the word, V and C clear.
inline void m68000_device::alu_pass(uint16_t v)
{
    alu_out = v;
    alu_flags = uint16_t((sr & 0x10) | (v == 0 ? 0x04 : 0) | ((v & 0x8000) ? 0x08 : 0));
}

// ALU pass of a byte operand: the whole word to `alu_out`, N and Z of its low byte, X kept.
inline void m68000_device::alu_pass_byte(uint16_t v)
{
    alu_out = v;
    alu_flags = uint16_t((sr & 0x10) | ((v & 0xFF) == 0 ? 0x04 : 0) | ((v & 0x80) ? 0x08 : 0));
}

// The byte or word pass of an operand on its way, by its size in bits. The logic steps
// reach sr through merge_sr_nzvc and merge_sr_nzvc_high.
template <int bits>
inline void m68000_device::alu_pass_sized(uint16_t v)
{
    if constexpr (bits == 8)
        alu_pass_byte(v);
    else
        alu_pass(v);
}

// System-control family (TRAP, TRAPV, CHK, RTE, STOP, the moves and logic immediates to and
// from SR, CCR and USP), in m68000_system.cpp: the passes of its address steps.
// alu_pass_carry: word pass with carry: C and X both from X of sr, N and Z of the word.
// alu_pass_displacement: index displacement pass: the low byte sign-extended, its own N
// and Z, X not kept.

// Add and subtract steps, shared by every family that adds or subtracts (ADD, SUB, ADDI,
// SUBI, ADDQ, SUBQ, ADDX, SUBX, CMP, NEG, NEGX, ...). d is the first operand, s the second;
// a subtract computes d - s. Each replaces `alu_flags` entirely (X and C together on a carry
// or borrow; Z on a zero result, else N from the top bit; V on a signed overflow) and leaves
// the result in `alu_out`. A long operand runs as a low half (the word step) and then a high
// half, which takes its carry or borrow from bit 0 of `alu_flags` as the low half left it,
// so a slice end between the halves is harmless.
inline void m68000_device::alu_add8(uint16_t d, uint16_t s) { alu_add8_carry(d, s, 0); }
inline void m68000_device::alu_sub8(uint16_t d, uint16_t s) { alu_sub8_borrow(d, s, 0); }
inline void m68000_device::alu_add8_carry(uint16_t d, uint16_t s, uint32_t c)
{
    const uint32_t sum = uint32_t(d & 0xFF) + (s & 0xFF) + c;
    alu_out = uint16_t(sum);   // the carry stays in bit 8
    alu_flags = add_sub_flags(uint8_t(sum), sum > 0xFF, ((d ^ sum) & (s ^ sum)) & 0x80, 0x80);
}
inline void m68000_device::alu_sub8_borrow(uint16_t d, uint16_t s, uint32_t c)
{
    const uint32_t diff = uint32_t(d & 0xFF) - (s & 0xFF) - c;
    alu_out = uint16_t(diff);   // bits 8-15 all set after a borrow
    alu_flags = add_sub_flags(uint8_t(diff), uint32_t(d & 0xFF) < uint32_t(s & 0xFF) + c, ((d ^ s) & (d ^ diff)) & 0x80, 0x80);
}
inline void m68000_device::alu_add_word(uint16_t d, uint16_t s) { alu_add_carry(d, s, 0); }
inline void m68000_device::alu_sub_word(uint16_t d, uint16_t s) { alu_sub_borrow(d, s, 0); }
inline void m68000_device::alu_add_high(uint16_t d, uint16_t s) { alu_add_carry(d, s, alu_flags & 1); }
inline void m68000_device::alu_sub_high(uint16_t d, uint16_t s) { alu_sub_borrow(d, s, alu_flags & 1); }
inline void m68000_device::alu_add_carry(uint16_t d, uint16_t s, uint32_t c)
{
    const uint32_t sum = uint32_t(d) + s + c;
    alu_out = uint16_t(sum);
    alu_flags = add_sub_flags(alu_out, sum > 0xFFFF, ((d ^ sum) & (s ^ sum)) & 0x8000, 0x8000);
}
inline void m68000_device::alu_sub_borrow(uint16_t d, uint16_t s, uint32_t c)
{
    const uint32_t diff = uint32_t(d) - s - c;
    alu_out = uint16_t(diff);
    alu_flags = add_sub_flags(alu_out, uint32_t(d) < uint32_t(s) + c, ((d ^ s) & (d ^ diff)) & 0x8000, 0x8000);
}
inline uint16_t m68000_device::add_sub_flags(uint16_t r, bool carry, uint32_t overflow, uint16_t top)
{
    return uint16_t((carry ? 0x11 : 0) | (r == 0 ? 0x04 : (r & top) ? 0x08 : 0) | (overflow ? 0x02 : 0));
}
// In m68000_alu.cpp: alu_sub16(a, b) is b - a with the subtract steps' flags, alu_and16
// the word AND of the logic steps below, alu_div_shift0 and alu_div_shift1 the divide's
// shift of v:alu_ext left by one with 0 or 1 entering at the bottom.

// The merges into `sr`: all five codes after a byte, word or low-half step; after a high
// half, Z stays only when the low half's merge set it and the high result is zero too.
inline void m68000_device::merge_sr() { sr = uint16_t((sr & ~0x1F) | (alu_flags & 0x1F)); }
inline void m68000_device::merge_sr_high() { sr = uint16_t((sr & ~0x1F) | (alu_flags & 0x1B) | (sr & alu_flags & 0x04)); }

// Immediate arithmetic and compares (ADDI, SUBI, CMPI, CMP, CMPA, CMPM). A compare is a
// subtract step whose flags reach sr without X: N Z V C after a byte, word or low-half step;
// after a high half, N V C and Z kept only when the low half's merge set it and the high
// result is zero too.
inline void m68000_device::merge_sr_nzvc() { sr = uint16_t((sr & ~0x0F) | (alu_flags & 0x0F)); }
inline void m68000_device::merge_sr_nzvc_high() { sr = uint16_t((sr & ~0x0F) | (alu_flags & 0x0B) | (sr & alu_flags & 0x04)); }

// Logic (AND, OR, EOR, ANDI, ORI, EORI, NOT): one step per operation and size, the result in
// `alu_out` and N and Z of it in `alu_flags` beside X of `sr` (NOT leaves X out); V and C
// are always clear, so TRAPV never traps after a logic instruction. The byte AND keeps the
// whole 16-bit AND of its inputs in `alu_out` (the ALU works on words and only its low byte
// is the result); OR, EOR and NOT keep the result byte alone. The word AND is `alu_and16`.
inline uint16_t m68000_device::logic_nz(uint16_t r, uint16_t top) { return uint16_t(r == 0 ? 0x04 : (r & top) ? 0x08 : 0); }
inline void m68000_device::alu_and8(uint16_t a, uint16_t b)
{
    alu_out = uint16_t(a & b);
    alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out & 0xFF, 0x80));
}
inline void m68000_device::alu_or8(uint16_t a, uint16_t b)
{
    alu_out = uint16_t((a | b) & 0xFF);
    alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x80));
}
inline void m68000_device::alu_eor8(uint16_t a, uint16_t b)
{
    alu_out = uint16_t((a ^ b) & 0xFF);
    alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x80));
}
inline void m68000_device::alu_not8(uint16_t v)
{
    alu_out = uint16_t(~v & 0xFF);
    alu_flags = logic_nz(alu_out, 0x80);
}
inline void m68000_device::alu_or16(uint16_t a, uint16_t b)
{
    alu_out = uint16_t(a | b);
    alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x8000));
}
inline void m68000_device::alu_eor16(uint16_t a, uint16_t b)
{
    alu_out = uint16_t(a ^ b);
    alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x8000));
}
inline void m68000_device::alu_not16(uint16_t v)
{
    alu_out = uint16_t(~v);
    alu_flags = logic_nz(alu_out, 0x8000);
}

// Single-operand, decimal, shift and rotate instructions (NEG, NEGX, CLR, TST, TAS, NBCD,
// EXT, SWAP, EXG, ABCD, SBCD, ASL ... ROXR), in m68000_unary_shift.cpp.
// alu_abcd, alu_sbcd: decimal d + s + X and d - s - X of the low bytes (NBCD is 0 - s - X).
// alu_out keeps the adjusted sum or difference with its carry or borrow above the byte;
// alu_flags has X and C on a carry or borrow, N and Z of the byte, V as the decimal adjust
// leaves it.
// shift_memory_step(op, v): the one-bit step of a memory shift or rotate on the word v:
// result in alu_out, flags in alu_flags, merged into sr (X kept by ROL and ROR).
// shift_register_loop(op, width): the bit loop of a register shift or rotate on the operand
// in alu_out (and alu_ext for 32 bits), (next_addr & 63) + 1 passes of 2 cycles each, with
// no budget test.

// Shift and rotate operations numbered as the opcodes hold them: direction << 2 | kind.
enum m68000_device::shift_op : unsigned {
    shift_asr = 0, shift_lsr = 1, shift_roxr = 2, shift_ror = 3,
    shift_asl = 4, shift_lsl = 5, shift_roxl = 6, shift_rol = 7
};

// Program flow (branches, DBcc, jumps, LEA/PEA, MOVEM), in m68000_flow.cpp but for the
// condition test.
// condition_true(cc): the condition cc (0-15) of Bcc, DBcc and Scc on the flags in `sr`:
// non-zero when it holds; the single-bit tests C, V, Z, N that hold on a set bit return the
// bit itself. Inline, because every state names its condition as a constant: the test folds
// to the one case, and the handler needs no call (nor the frame a call costs it).
// flow_index_address(base, word, displacement): base + d8 + index of the index word (the
// steps pass `irc`, whose register and size it takes, and `read_latch`, the displacement);
// leaves the long-index flag in `branch_cond` and the
// displacement's ALU pass in `alu_out` and `alu_flags`.
// movem_scan_normal, movem_scan_reversed: the register-list scan: takes the lowest bit of
// `reg_list` into `reg_index`, in the normal order (bit 0 = D0) or the reversed order of the
// predecrement form (bit 0 = A7). The index modes of other families also run the normal
// scan once on whatever list a MOVEM left; only those two fields change.

inline uint32_t m68000_device::condition_true(unsigned cc) const
{
    // Flags: C 1, V 2, Z 4, N 8. GE/LT/GT look up the N and V (and Z) bits in a constant
    // whose set bits are the flag combinations that pass.
    const unsigned f = sr & 0x0F;
    switch (cc & 15) {
    case 0: return 1;
    case 1: return 0;
    case 2: return (f & 5) == 0;
    case 3: return (f & 5) != 0;
    case 4: return (f & 1) == 0;
    case 5: return f & 1;
    case 6: return (f & 4) == 0;
    case 7: return f & 4;
    case 8: return (f & 2) == 0;
    case 9: return f & 2;
    case 10: return (f & 8) == 0;
    case 11: return f & 8;
    case 12: return (0x401u >> (f & 0xA)) & 1;
    case 13: return (0x104u >> (f & 0xA)) & 1;
    case 14: return (0x401u >> (f & 0xE)) & 1;
    default: return (f & 4) ? 1 : (0x104u >> (f & 0xA)) & 1;
    }
}

// What (An)+ and -(An) move An by for an operand of `bits`: a byte moves A7 by 2 to keep the
// stack pointer even. The register is the one in bits 0-2 of ir, or n (a move's destination,
// bits 9-11).
inline uint32_t m68000_device::ea_step(unsigned bits) const { return ea_step(bits, ir); }
inline uint32_t m68000_device::ea_step(unsigned bits, unsigned n) { return bits == 8 ? ((n & 7) == 7 ? 2u : 1u) : bits / 8; }

// Multiply and divide (MULU, MULS, DIVU, DIVS), in m68000_muldiv.cpp.
// The test of a word: X of sr, Z when the word is 0, else N from its bit 15.
inline uint16_t m68000_device::word_test(uint16_t v) const
{
    return uint16_t((sr & 0x10) | (v == 0 ? 0x04 : (v & 0x8000) ? 0x08 : 0));
}
// The multiplies' merge: N, V and C from alu_flags; Z stays set only where both sr and
// alu_flags have it, so one non-zero step clears it for good; X is kept.
inline void m68000_device::merge_sr_mul() { sr = uint16_t((sr & ~0x0B & (alu_flags | ~0x04)) | (alu_flags & 0x0B)); }
// mul_loop_unsigned, mul_loop_signed: one shift per multiplier bit with add (and, for MULS,
// subtract) steps between, each 2 cycles; on entry alu_in holds the multiplicand, alu_ext
// the multiplier, alu_out 0, next_addr the step counter and branch_cond multiplier bit 0.
// divu_divide(dx): DIVU's sixteen steps and its result: remainder and quotient into `dx`,
// the quotient's flags into sr. Needs H < Y (alu_in the divisor, addr_temp's low half H,
// alu_ext Lo).
// divs_divide(dx, quick): DIVS from the divisor's sign to the sign case: true for an
// overflow (found before or after the loop), else the result waits in addr_temp with its
// flags merged. `quick` is the opcode's quick constant, its step count less one; a step
// names the field it comes from, so the generator sees which states read it.

// Bit operations (BTST, BCHG, BCLR, BSET). A memory operand is a byte, so its bit number
// counts modulo 8; a data register is worked on a word at a time, modulo 16 within the word
// that bit 4 of the number chose.
inline uint16_t m68000_device::bit_mask_byte() const { return uint16_t(1u << (bit_number & 7)); }
inline uint16_t m68000_device::bit_mask_word() const { return uint16_t(1u << (bit_number & 15)); }
// The bit test on t, the operand ANDed with the mask: X kept, Z when t is 0, else N from the
// operand's top bit (0x80 for a byte, 0x8000 for a word); only Z reaches sr.
inline void m68000_device::bit_test(uint16_t t, uint16_t top)
{
    alu_out = t;
    alu_flags = uint16_t((sr & 0x10) | logic_nz(t, top));
    sr = uint16_t((sr & ~0x04) | (alu_flags & 0x04));
}
