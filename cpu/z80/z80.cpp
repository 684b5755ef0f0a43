/*
 * Interprets Z80 instructions against a cycle budget, from two instantiations of the same
 * templates: one indexes a flat memory array directly, the other goes through the device's
 * callbacks, and run chooses by whether `memory` is set. run_on fetches and executes until the
 * count is no longer above icount_floor; raising that floor is how interrupts, HALT, a wait line,
 * EI or a noted idle loop pull it out of its inner loop. PC, R and the count travel in a `live`
 * object meanwhile, so it must be closed into the device before anything else reads them. Most
 * flag bytes are looked up in tables that init builds, so init comes before the first instruction.
 * The other register pairs are changed in the device itself.
 */
#include "cpu/z80/z80.h"

#include "core/exec_unit.h"
#include "core/state_io.h"

#include <utility>

// These five are indexed by the result byte. None of them holds C: an instruction that keeps the
// carry, such as INC or DEC, has to OR the old one in, and one that clears it needs do nothing.
uint8_t z80_sz_table[256];
uint8_t z80_szp_table[256];
uint8_t z80_bit_table[256];
uint8_t z80_inc_table[256];
uint8_t z80_dec_table[256];
// The first index is the carry going in, the second the old A in the high byte and the result in
// the low byte. 0x0F + 1 without carry is therefore looked up at [0][0x0F10].
uint8_t z80_add_table[2][65536];
uint8_t z80_sub_table[2][65536];

namespace {

// From here on these letters are flag bits, not registers: `C` is the carry flag, while register C
// is bc.b.l, and `H` is the half carry, while register H is hl.b.h.
constexpr uint8_t S = z80_flag_s, Z = z80_flag_z, Y = z80_flag_y, H = z80_flag_h;
constexpr uint8_t X = z80_flag_x, PV = z80_flag_pv, N = z80_flag_n, C = z80_flag_c;
constexpr uint8_t YX = Y | X;
// Used as a mask over F. fetch_opcode puts it in q, an operation that computes new flags puts 0
// there, and SCF and CCF AND the previous instruction's value with F.
constexpr uint8_t q_untouched = z80_q_untouched;

// Shared by all devices, as the tables are: the first init builds them and later ones skip the
// work.
bool tables_built = false;

// Zero gives Z alone. Any other byte gives its own bit 7 as S and its own bits 5 and 3 as Y and X,
// so 0x80 gives S and 0x28 gives Y and X.
uint8_t sz_of(unsigned n)
{
    return static_cast<uint8_t>((n == 0 ? Z : (n & S)) | (n & YX));
}

// No bits set counts as even, so a zero result sets PV in the parity table.
bool even_parity(unsigned n)
{
    return (std::popcount(n & 0xFFu) & 1) == 0;
}

// Old A, result and incoming carry between them fix the operand, so 2 x 65536 entries per
// direction cover each 8-bit add and subtract, and the lookup needs no operand.
void build_tables()
{
    for (unsigned c = 0; c < 2; ++c) {
        for (unsigned old_a = 0; old_a < 256; ++old_a) {
            for (unsigned res = 0; res < 256; ++res) {
                // The same number as `a << 8 | res`, the form alu uses; the two must stay in step.
                const unsigned index = old_a * 256 + res;
                // The operand that turns old_a into res, for the overflow rule.
                unsigned v = (res - old_a - c) & 0xFF;
                uint8_t f = sz_of(res);
                // Without a carry in, the low digit overflowed exactly when it came out smaller.
                // With one, an equal digit means overflow too: 0x05 + 0x0F + 1 = 0x15 leaves the
                // digit at 5 and must set H. The carry test on the next line applies the same
                // reasoning to the whole byte.
                if (c == 0 ? (res & 0x0F) < (old_a & 0x0F) : (res & 0x0F) <= (old_a & 0x0F)) f |= H;
                if (c == 0 ? res < old_a : res <= old_a) f |= C;
                // Overflow needs operands of one sign and a result of the other. For 0x7F + 0x01 =
                // 0x80 the two factors are 0xFE and 0x81; both have bit 7, so PV is set.
                if (((v ^ old_a ^ 0x80) & (v ^ res)) & 0x80) f |= PV;
                z80_add_table[c][index] = f;

                // The operand again, now the one that old_a loses to become res.
                v = (old_a - res - c) & 0xFF;
                f = static_cast<uint8_t>(N | sz_of(res));
                // The mirror of the add rule: a digit that grew has borrowed. 0x10 - 0x01 = 0x0F
                // takes the low digit from 0 to 15 and sets H, while the whole byte shrank, so C
                // stays clear.
                if (c == 0 ? (res & 0x0F) > (old_a & 0x0F) : (res & 0x0F) >= (old_a & 0x0F)) f |= H;
                if (c == 0 ? res > old_a : res >= old_a) f |= C;
                // A subtract overflows when the operands differ in sign and the result leaves the
                // sign of the old A, as in 0x80 - 0x01 = 0x7F.
                if (((v ^ old_a) & (old_a ^ res)) & 0x80) f |= PV;
                z80_sub_table[c][index] = f;
            }
        }
    }
    for (unsigned n = 0; n < 256; ++n) {
        z80_sz_table[n] = sz_of(n);
        z80_szp_table[n] = static_cast<uint8_t>(sz_of(n) | (even_parity(n) ? PV : 0));
        // Meant for a value already masked to the tested bit, so S can appear only for bit 7. A
        // clear bit sets Z and PV together.
        z80_bit_table[n] = static_cast<uint8_t>(n == 0 ? (Z | PV) : (n & (S | YX)));
        // Indexed by the value after the step. A low digit of 0 has just wrapped from 15, and 0x80
        // can only have come from 0x7F, the one signed overflow.
        z80_inc_table[n] = static_cast<uint8_t>(sz_of(n) | ((n & 0x0F) == 0 ? H : 0) | (n == 0x80 ? PV : 0));
        // Also indexed by the value after the step: a low digit of 15 has borrowed, and 0x7F can
        // only have come from 0x80.
        z80_dec_table[n] =
            static_cast<uint8_t>(sz_of(n) | N | ((n & 0x0F) == 0x0F ? H : 0) | (n == 0x7F ? PV : 0));
    }
    tables_built = true;
}

// Register of a 3-bit field: B C D E H L (HL) A; 6 has no register.
template <int n>
[[gnu::always_inline]] inline uint8_t& reg(z80_device& c)
{
    // Field 6 means the byte at (HL), which costs a memory access, so callers branch on it first.
    // Forgetting that fails to compile instead of naming a wrong register.
    static_assert(n >= 0 && n <= 7 && n != 6);
    if constexpr (n == 0) return c.bc.b.h;
    else if constexpr (n == 1) return c.bc.b.l;
    else if constexpr (n == 2) return c.de.b.h;
    else if constexpr (n == 3) return c.de.b.l;
    else if constexpr (n == 4) return c.hl.b.h;
    else if constexpr (n == 5) return c.hl.b.l;
    else return c.af.b.h;
}

// The displacement is signed and the sum wraps within 64K: base 0x1000 with d = 0xFE gives 0x0FFE,
// and base 0x0000 gives 0xFFFE.
uint16_t displaced(uint16_t base, uint8_t d)
{
    return static_cast<uint16_t>(base + static_cast<int8_t>(d));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Access operations: the callback first, its cost after it returns. In place no callback
// sees the count during a memory access, so each is charged where that spares the compiler
// work, always before the next port access, acknowledge or test of the count: those see the
// same count as through the callbacks.

template <>
struct z80_device::live<true> {
    // Copies that can stay in host registers through the loop. While one is open the device's own
    // pc, icount and r are out of date, and a change made to them directly is lost when close_live
    // writes these back, unless it is read in again as the port operations do for the count.
    uint16_t pc;
    int32_t icount;
    uint8_t r;
    uint8_t* ram;
};

template <>
struct z80_device::live<false> {
    // References, so each change reaches the device at once and a callback sees the current values
    // during an access.
    uint16_t& pc;
    int32_t& icount;
    uint8_t& r;
};

// For the in-place form this takes a snapshot, so changes to the device's pc, r or icount have to
// be made before it. The interrupt entries step `r` first for that reason.
template <bool in_place>
[[gnu::always_inline]] inline z80_device::live<in_place> z80_device::open_live()
{
    if constexpr (in_place) return {pc.w.l, icount, r, memory};
    else return {pc.w.l, icount, r};
}

// Does nothing for the callback form, whose members are the device's fields. The in-place copy
// stays usable afterwards.
template <bool in_place>
[[gnu::always_inline]] inline void z80_device::close_live(const live<in_place>& l)
{
    if constexpr (in_place) {
        pc.w.l = l.pc;
        icount = l.icount;
        r = l.r;
    }
}


// Runs a prefix body, an ordinary function that takes the live object by reference. Handing it a
// copy keeps the address of the loop's own object from escaping, so the loop can hold those fields
// in registers across its other instructions.
template <bool in_place>
[[gnu::always_inline]] inline void z80_device::apart(live<in_place>& l, void (z80_device::*body)(live<in_place>&))
{
    if constexpr (in_place) {
        live<in_place> copy = l;
        (this->*body)(copy);
        // Brings back the PC, R and cycles the body used; without this the prefixed instruction
        // would be fetched again.
        l = copy;
    } else {
        (this->*body)(l);
    }
}

// The bare access: it charges nothing and moves neither PC nor R, which is left to the callers. A
// 16-bit address can reach any of 65536 bytes, so the in-place array has to span them all.
template <bool in_place>
[[gnu::always_inline]] inline uint8_t z80_device::mem_get(live<in_place>& l, uint16_t address)
{
    if constexpr (in_place) return l.ram[address];
    else return mem_read(user, address);
}

template <bool in_place>
[[gnu::always_inline]] inline uint8_t z80_device::fetch_opcode(live<in_place>& l)
{
    const uint8_t op = mem_get<in_place>(l, l.pc);
    l.pc++;
    // Counts through all eight bits. LD A,R takes the low seven and supplies bit 7 from r2, so the
    // overflow into bit 7 never shows.
    l.r++;
    l.icount -= in_place ? z80_m1_cycles : m1_cycles;
    // What the instruction just finished left in q moves to prev_q. The new one starts as having
    // left F alone and clears q if it computes flags.
    prev_q = q;
    q = q_untouched;
    return op;
}

// An operand fetch, not an opcode fetch: R and q do not move.
template <bool in_place>
[[gnu::always_inline]] inline uint8_t z80_device::fetch_arg(live<in_place>& l)
{
    const uint8_t v = mem_get<in_place>(l, l.pc);
    l.pc++;
    l.icount -= in_place ? z80_mem_cycles : mem_cycles;
    return v;
}

template <bool in_place>
[[gnu::always_inline]] inline uint16_t z80_device::fetch_arg16(live<in_place>& l)
{
    if constexpr (in_place) {   // both reads, then both charges
        const uint16_t at = l.pc;
        const uint8_t lo = l.ram[at];
        // The cast makes an operand that straddles the top of memory wrap: with its low byte at
        // 0xFFFF the high byte comes from 0x0000, and PC goes on at 0x0001.
        const uint8_t hi = l.ram[static_cast<uint16_t>(at + 1)];
        l.pc = static_cast<uint16_t>(at + 2);
        l.icount -= 2 * z80_mem_cycles;
        return static_cast<uint16_t>(hi << 8 | lo);
    } else {
        const uint8_t lo = fetch_arg<in_place>(l);
        const uint8_t hi = fetch_arg<in_place>(l);
        return static_cast<uint16_t>(hi << 8 | lo);
    }
}

template <bool in_place>
[[gnu::always_inline]] inline uint8_t z80_device::read_byte(live<in_place>& l, uint16_t address)
{
    const uint8_t v = mem_get<in_place>(l, address);
    l.icount -= in_place ? z80_mem_cycles : mem_cycles;
    return v;
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::write_byte(live<in_place>& l, uint16_t address, uint8_t data)
{
    if constexpr (in_place) {   // charged first: the count need not be read back after the store
        l.icount -= z80_mem_cycles;
        l.ram[address] = data;
    } else {
        mem_write(user, address, data);
        l.icount -= mem_cycles;
    }
}

template <bool in_place>
[[gnu::always_inline]] inline uint8_t z80_device::port_in(live<in_place>& l, uint16_t port)
{
    close_live<in_place>(l);   // the callback may read the count, end the run or raise a line
    // With no input callback the port reads as 0xFF.
    const uint8_t v = io_read ? io_read(user, port) : 0xFF;
    // The count is taken from the device again, not from `l`, because the callback may have
    // changed it, for example to end the run. PC and R are not reloaded: the values in `l` stand.
    l.icount = icount - (in_place ? z80_io_cycles : io_cycles);
    return v;
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::port_out(live<in_place>& l, uint16_t port, uint8_t data)
{
    close_live<in_place>(l);
    // Without an output callback the byte is dropped, but the access is still charged.
    if (io_write) io_write(user, port, data);
    l.icount = icount - (in_place ? z80_io_cycles : io_cycles);
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::push_word(live<in_place>& l, uint16_t value)
{
    if constexpr (in_place) {
        // High byte first, with both charges and every register read before the stores.
        const uint16_t low = static_cast<uint16_t>(sp.w.l - 2);
        // SP wraps in 16 bits: from 0x0000 it becomes 0xFFFE, with the high byte stored at 0xFFFF
        // and the low byte at 0xFFFE.
        sp.w.l = low;
        l.icount -= 2 * z80_mem_cycles;
        // A store through a byte pointer may alias any object, the device included, so whatever is
        // read after it might have to be loaded again.
        uint8_t* const ram = l.ram;
        ram[static_cast<uint16_t>(low + 1)] = static_cast<uint8_t>(value >> 8);
        ram[low] = static_cast<uint8_t>(value);
    } else {
        // Here SP steps before each write, so a callback sees it pointing at the byte being
        // written.
        sp.w.l--;
        write_byte<in_place>(l, sp.w.l, static_cast<uint8_t>(value >> 8));
        sp.w.l--;
        write_byte<in_place>(l, sp.w.l, static_cast<uint8_t>(value));
    }
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::read_word(live<in_place>& l, uint16_t address, z80_cell& p)
{
    if constexpr (in_place) {   // as fetch_arg16
        const uint8_t lo = l.ram[address];
        const uint8_t hi = l.ram[static_cast<uint16_t>(address + 1)];
        l.icount -= 2 * z80_mem_cycles;
        // The cell is filled after both reads, and `address` is a copy, so the destination may be
        // the pair that supplied the address, as in LD HL,(nn) or a load of SP.
        p.w.l = static_cast<uint16_t>(hi << 8 | lo);
    } else {
        p.b.l = read_byte<in_place>(l, address);
        p.b.h = read_byte<in_place>(l, static_cast<uint16_t>(address + 1));
    }
}

template <bool in_place>
[[gnu::always_inline]] inline uint16_t z80_device::pop_word(live<in_place>& l)
{
    z80_cell v{};
    read_word<in_place>(l, sp.w.l, v);
    // SP moves after both bytes are read, and wraps past 0xFFFF like any 16-bit sum.
    sp.w.l += 2;
    return v.w.l;
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::op_ret(live<in_place>& l)
{
    l.pc = pop_word<in_place>(l);
    wz.w.l = l.pc;
}

// The run-time counterpart of reg<n>. A field of 6 would quietly fall through to A here, so
// callers deal with (HL) and the two ED port forms without a register beforehand.
inline uint8_t& z80_device::reg8(int index)
{
    switch (index) {
    case 0: return bc.b.h;
    case 1: return bc.b.l;
    case 2: return de.b.h;
    case 3: return de.b.l;
    case 4: return hl.b.h;
    case 5: return hl.b.l;
    default: return af.b.h;
    }
}

// Conditions come in pairs, the odd number being the plain flag and the even one before it its
// negation: Z, C, PV, S. JR can name just the first four.
[[gnu::always_inline]] inline bool z80_device::condition(int cc) const
{
    const uint8_t f = af.b.l;
    switch (cc) {
    case 0: return !(f & Z);
    case 1: return f & Z;
    case 2: return !(f & C);
    case 3: return f & C;
    case 4: return !(f & PV);
    case 5: return f & PV;
    case 6: return !(f & S);
    default: return f & S;
    }
}

// ---------------------------------------------------------------------------------------
// Shared operations.

[[gnu::always_inline]] inline void z80_device::alu(int op, uint8_t v)
{
    // `op` is bits 3-5 of the opcode. A and the carry are read before F is overwritten, since ADC
    // and SBC need the old carry both in the sum and to choose the table.
    const uint8_t a = af.b.h;
    const unsigned carry = af.b.l & C;
    uint8_t res;
    switch (op) {
    case 0:   // ADD
        res = static_cast<uint8_t>(a + v);
        // For A = 0x7F and v = 1 the entry is 0x7F80, which holds S, H and PV.
        af.b.l = z80_add_table[0][a << 8 | res];
        af.b.h = res;
        break;
    case 1:   // ADC
        res = static_cast<uint8_t>(a + v + carry);
        // The table must match the carry in: 0x05 + 0xFF + 1 gives 0x05 again, which table 0 reads
        // as adding nothing and table 1 as a full carry.
        af.b.l = z80_add_table[carry][a << 8 | res];
        af.b.h = res;
        break;
    case 2:   // SUB
        res = static_cast<uint8_t>(a - v);
        af.b.l = z80_sub_table[0][a << 8 | res];
        af.b.h = res;
        break;
    case 3:   // SBC
        res = static_cast<uint8_t>(a - v - carry);
        af.b.l = z80_sub_table[carry][a << 8 | res];
        af.b.h = res;
        break;
    case 4:   // AND
        res = a & v;
        // AND sets H, unlike XOR and OR. All three clear C and N, because the parity table has
        // neither.
        af.b.l = z80_szp_table[res] | H;
        af.b.h = res;
        break;
    case 5:   // XOR
        res = a ^ v;
        af.b.l = z80_szp_table[res];
        af.b.h = res;
        break;
    case 6:   // OR
        res = a | v;
        af.b.l = z80_szp_table[res];
        af.b.h = res;
        break;
    default:  // CP: X and Y come from the operand, not the difference
        res = static_cast<uint8_t>(a - v);
        // With A = 0x30 and v = 0x08 the difference 0x28 would set both Y and X; the operand sets
        // X alone. A keeps its value.
        af.b.l = static_cast<uint8_t>((z80_sub_table[0][a << 8 | res] & ~YX) | (v & YX));
        break;
    }
    // Each case above wrote F, so a following SCF or CCF must take Y and X from A alone.
    q = 0;
}

[[gnu::always_inline]] inline uint8_t z80_device::rotate_shift(int kind, uint8_t v)
{
    // `res` may carry bits above the byte, which the narrowing below drops, and `out` is the lost
    // bit, already in the position of C. RL of 0x80 with the carry set gives res = 0x101, so the
    // result is 0x01 and out is 1.
    unsigned res, out;
    switch (kind) {
    case 0: res = (v << 1) | (v >> 7); out = v >> 7; break;              // RLC
    case 1: res = (v >> 1) | (v << 7); out = v & 1; break;               // RRC
    case 2: res = (v << 1) | (af.b.l & C); out = v >> 7; break;          // RL
    case 3: res = (v >> 1) | ((af.b.l & C) << 7); out = v & 1; break;    // RR
    case 4: res = v << 1; out = v >> 7; break;                           // SLA
    case 5: res = (v >> 1) | (v & 0x80); out = v & 1; break;             // SRA
    case 6: res = (v << 1) | 1; out = v >> 7; break;                     // SLL
    default: res = v >> 1; out = v & 1; break;                           // SRL
    }
    const uint8_t r8 = static_cast<uint8_t>(res);
    af.b.l = static_cast<uint8_t>(z80_szp_table[r8] | out);
    q = 0;
    return r8;
}

// Serves ADD for HL and for the index registers. S, Z and PV survive. `s` is passed by value, so
// adding a pair to itself works.
template <bool in_place>
[[gnu::always_inline]] inline void z80_device::add16(live<in_place>& l, z80_cell& d, uint16_t s)
{
    eat_cycles(l, 7);
    const uint32_t old = d.w.l;
    const uint32_t sum = old + s;
    wz.w.l = static_cast<uint16_t>(old + 1);
    // The XOR of both operands and the sum leaves the carry that entered each bit. Bit 12 of it,
    // moved down 8, lands on H: 0x0FFF + 0x0001 gives 0x1FFE, then 0x1F, and H is set.
    af.b.l = static_cast<uint8_t>((af.b.l & (S | Z | PV)) | ((sum >> 16) & C) | ((sum >> 8) & YX) |
                                  (((old ^ s ^ sum) >> 8) & H));
    d.w.l = static_cast<uint16_t>(sum);
    q = 0;
}

// Unlike add16 this sets the whole of F, with Z judged on all 16 bits and S taken from bit 15.
template <bool in_place>
void z80_device::adc16(live<in_place>& l, uint16_t s)
{
    eat_cycles(l, 7);
    const uint32_t old = hl.w.l;
    const uint32_t res = old + s + (af.b.l & C);
    wz.w.l = static_cast<uint16_t>(old + 1);
    const uint16_t r16 = static_cast<uint16_t>(res);
    // PV needs operands of equal sign and a result of the other, as in 0x7FFF + 1 = 0x8000.
    af.b.l = static_cast<uint8_t>(((res >> 16) & C) | ((r16 >> 8) & (S | YX)) | (r16 == 0 ? Z : 0) |
                                  (((old ^ s ^ res) >> 8) & H) |
                                  ((~(old ^ s) & (old ^ res) & 0x8000) ? PV : 0));
    hl.w.l = r16;
    q = 0;
}

template <bool in_place>
void z80_device::sbc16(live<in_place>& l, uint16_t s)
{
    eat_cycles(l, 7);
    const uint32_t old = hl.w.l;
    // The 32-bit difference wraps below zero, which leaves the borrow in bit 16: 0 - 1 is
    // 0xFFFFFFFF, so C is set below.
    const uint32_t res = old - s - (af.b.l & C);
    wz.w.l = static_cast<uint16_t>(old + 1);
    const uint16_t r16 = static_cast<uint16_t>(res);
    af.b.l = static_cast<uint8_t>(N | ((res >> 16) & C) | ((r16 >> 8) & (S | YX)) | (r16 == 0 ? Z : 0) |
                                  (((old ^ s ^ res) >> 8) & H) |
                                  (((old ^ s) & (old ^ res) & 0x8000) ? PV : 0));
    hl.w.l = r16;
    q = 0;
}

// Reports a taken branch that may close a short waiting loop: `end` is the address after the
// branch, `head` its target. It works in the in-place form only and changes no register; run_on
// decides what to do with the note.
template <bool in_place>
[[gnu::always_inline]] inline void z80_device::note_loop_branch(uint16_t end, uint16_t head)
{
    if constexpr (in_place) {
        // Measures how far back the branch goes, in unsigned 16 bits. From end 0x1005 to head
        // 0x1000 it is 4; forward to 0x1010 it wraps to 0xFFF4, and a branch to the next
        // instruction gives 0xFFFF.
        if (static_cast<uint16_t>(end - head - 1) >= idle_loop_reach || !idle_waits) return;
        // One slot per group of heads that share their low bits. The mask needs a slot count that
        // is a power of two, and slot.head tells whether the entry belongs to this loop or to
        // another in the same group.
        idle_slot& slot = idle_slots[head & (idle_slot_count - 1)];
        // A head with a skip count of 3 lets three more of its branches pass unnoted, so the loop
        // is not examined on each turn.
        if (slot.head == head && slot.skip != 0) {
            --slot.skip;
            return;
        }
        // The note tells run_on which loop to look at, and the raised floor makes the inner loop
        // end after this instruction so that it does.
        idle_note = head;
        raise_icount_floor();
    }
}

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::jp_cond(live<in_place>& l, bool taken)
{
    // The target is read, and WZ loaded with it, whether or not the jump is taken; both outcomes
    // cost the same.
    const uint16_t nn = fetch_arg16<in_place>(l);
    wz.w.l = nn;
    if (taken) {
        // Comes before PC changes, as l.pc is still the end of the instruction here.
        note_loop_branch<in_place>(l.pc, nn);
        l.pc = nn;
    }
}

// ---------------------------------------------------------------------------------------
// Device operations.

void z80_device::init()
{
    // Sets the power-on register state. The count, the memory pointer and the callbacks are not
    // touched.
    if (!tables_built) build_tables();
    prepc.d = pc.d = sp.d = bc.d = de.d = hl.d = wz.d = 0;
    af2.d = bc2.d = de2.d = hl2.d = 0;
    // A is 0 and F holds just Z.
    af.d = 0x0040;
    ix.d = iy.d = 0xFFFF;
    q = 0;
    r = r2 = iff1 = iff2 = halt = im = i = 0;
    nmi_state = nmi_pending = irq_state = 0;
    wait_state = busreq_state = 0;
    after_ei = after_ldair = 0;
    ea = 0;
    icount_floor = 0;
    idle_armed = 0;
}

// A, F, the general pairs, SP and the index registers keep their values, and so do the input
// lines. A pending NMI is dropped.
void z80_device::reset()
{
    halt = 0;
    i = 0;
    pc.d = 0;
    nmi_pending = 0;
    after_ei = after_ldair = 0;
    r = r2 = 0;
    iff1 = iff2 = 0;
    wz.d = 0;
    idle_armed = 0;
    // An interrupt or wait line still held across the reset has to count against the cleared IFF1,
    // so the floor is worked out last.
    update_icount_floor();
}

// The inner loop asks just whether the count is above the floor. No count exceeds INT32_MAX, so
// that value ends the loop after each instruction; 0 lets it run the budget down. Code that makes
// one of these conditions true must call this or raise the floor, or the loop will not notice
// until its budget is gone.
void z80_device::update_icount_floor()
{
    const bool rare =
        (wait_state != 0) | nmi_pending | (irq_state != 0 && iff1) | halt | after_ei | after_ldair;
    icount_floor = rare ? INT32_MAX : 0;
}

void z80_device::set_input_line(int32_t line, int32_t state)
{
    // A changed line may be what the program is waiting for, so a prepared idle wait is no longer
    // good.
    idle_armed = 0;
    switch (line) {
    case 0: irq_state = static_cast<uint8_t>(state); break;
    case 4: wait_state = state; break;
    case 6: busreq_state = state; break;
    case exec_line_nmi:
        // Edge-triggered: only a rise from 0 raises an NMI.
        if (nmi_state == 0 && state != 0) nmi_pending = 1;
        // Stored after the edge test, which needs the old level: 0, 1, 1 raises one NMI, and the
        // line must return to 0 before it can raise another.
        nmi_state = static_cast<uint8_t>(state);
        break;
    default: break;
    }
    update_icount_floor();
}

template <bool in_place>
void z80_device::take_nmi_on()
{
    // During HALT, PC already points past the instruction, so the address pushed below resumes the
    // program after it.
    halt = 0;
    iff1 = 0;   // iff2 keeps the old state for RETN
    // The acknowledge counts as a refresh. It has to precede open_live, whose in-place copy would
    // otherwise overwrite it on closing.
    r++;
    live<in_place> l = open_live<in_place>();
    // With memory accesses at 3 cycles, these 5 and the two pushes make 11.
    eat_cycles(l, 5);
    push_word<in_place>(l, l.pc);
    nmi_pending = 0;
    l.pc = wz.w.l = 0x0066;
    close_live<in_place>(l);
}

template <bool in_place>
void z80_device::take_interrupt_on()
{
    halt = 0;
    r++;
    // Both flip-flops go, unlike in an NMI, so the handler has to execute EI itself before it can
    // be interrupted again.
    iff1 = iff2 = 0;
    // Called before the snapshot is opened, so whatever the acknowledge changes in the device's
    // count is picked up by it.
    const int32_t vector = exec_unit_acknowledge(exec, 0);
    live<in_place> l = open_live<in_place>();
    eat_cycles(l, 2);
    if (im == 2) {
        // Mode 2 fetches the handler's address from a table: I = 0x80 and vector 0x10 read it from
        // 0x8010 and 0x8011. The vector is cut to its low byte.
        eat_cycles(l, 5);
        push_word<in_place>(l, l.pc);
        const uint16_t address = static_cast<uint16_t>(i << 8 | (vector & 0xFF));
        z80_cell target{};
        read_word<in_place>(l, address, target);
        l.pc = wz.w.l = target.w.l;
    } else if (im == 1) {
        // A fixed handler; the vector is ignored. With accesses at 3 cycles the entry costs 2 + 5
        // + 6 = 13.
        eat_cycles(l, 5);
        push_word<in_place>(l, l.pc);
        l.pc = wz.w.l = 0x0038;
    } else {
        // Mode 0: the vector stands for the instruction the device put on the bus.
        const uint32_t opcode = (static_cast<uint32_t>(vector) >> 16) & 0xFF;
        // A three-byte instruction is packed with its opcode in bits 16-23 and its address below:
        // 0xCD1234 is CALL 0x1234. One-byte instructions stand in the low byte, so 0xFF is RST
        // 0x38.
        const uint16_t address = static_cast<uint16_t>(vector);
        // A vector of 0 is NOP: execution simply goes on, with the interrupts now disabled.
        if (vector == 0) {
            wz.w.l = l.pc;
        } else if (opcode == 0xC3) {
            l.pc = wz.w.l = address;
            eat_cycles(l, 10);
        } else if (opcode == 0xCD) {
            eat_cycles(l, 11);
            push_word<in_place>(l, l.pc);
            l.pc = wz.w.l = address;
        } else if (vector == 0xFB) {
            eat_cycles(l, 4);
            iff1 = iff2 = 1;
            after_ei = 1;
            wz.w.l = l.pc;
        } else if ((vector & 0xC7) == 0xC7) {
            // RST has the bits 11ppp111. The test above checks the fixed ones, and bits 3-5 are
            // the target itself: 0xD7 gives 0x10.
            eat_cycles(l, 5);
            push_word<in_place>(l, l.pc);
            l.pc = wz.w.l = static_cast<uint16_t>(vector & 0x38);
        } else {
            wz.w.l = l.pc;
        }
    }
    close_live<in_place>(l);
}

template <bool in_place>
void z80_device::check_interrupts_on()
{
    // At most one entry per call, NMI first. That entry clears IFF1, so a maskable request that is
    // also waiting stays until it is enabled again.
    if (nmi_pending) take_nmi_on<in_place>();
    else if (irq_state && iff1 && !after_ei) take_interrupt_on<in_place>();
}

// This and the two functions after it are the entry points from outside the run loop, where the
// form has to be chosen anew for each call.
void z80_device::take_nmi()
{
    if (memory) take_nmi_on<true>();
    else take_nmi_on<false>();
}

void z80_device::take_interrupt()
{
    if (memory) take_interrupt_on<true>();
    else take_interrupt_on<false>();
}

void z80_device::check_interrupts()
{
    if (memory) check_interrupts_on<true>();
    else check_interrupts_on<false>();
}

// Executes one instruction, prefixes included, through the callbacks even when `memory` is set. It
// takes no interrupt, does not test the count and leaves the EI delay standing.
void z80_device::step_through_callbacks()
{
    live<false> l = open_live<false>();
    prepc.w.l = l.pc;
    execute_op<false>(l, fetch_opcode<false>(l));
}

void z80_device::run()
{
    update_icount_floor();   // the fields may have been set from outside since the last run
    // A note from an earlier run must not be matched against this run's PC.
    idle_note = idle_no_note;
    // An idle wait armed earlier is taken up before the first instruction.
    if (idle_armed) resume_wait();
    if (memory) run_on<true>();
    else run_on<false>();
}

// The inner loop tests one thing per instruction, the count against `icount_floor`; the
// outer one looks at the rare conditions whenever the floor is raised. The inner loop is one
// block of code per opcode (`op_00` ... `op_FF`, the opcode's case of `execute_op` with the
// switch folded away), each ending in a dispatch of its own, so that the host predicts each
// jump from the opcode before it rather than from one shared jump. Unoptimised builds (the
// sanitizer runs) keep one dispatch.
#define Z80_HEX_ROW(m, h)                                                                     \
    m(h, 0) m(h, 1) m(h, 2) m(h, 3) m(h, 4) m(h, 5) m(h, 6) m(h, 7) m(h, 8) m(h, 9) m(h, A) m(h, B) \
    m(h, C) m(h, D) m(h, E) m(h, F)
// Expands m for the 256 digit pairs in order from 00 to FF. The order matters: the table of labels
// built from it is indexed by opcode.
#define Z80_HEX_ALL(m)                                                                        \
    Z80_HEX_ROW(m, 0) Z80_HEX_ROW(m, 1) Z80_HEX_ROW(m, 2) Z80_HEX_ROW(m, 3) Z80_HEX_ROW(m, 4)       \
    Z80_HEX_ROW(m, 5) Z80_HEX_ROW(m, 6) Z80_HEX_ROW(m, 7) Z80_HEX_ROW(m, 8) Z80_HEX_ROW(m, 9)       \
    Z80_HEX_ROW(m, A) Z80_HEX_ROW(m, B) Z80_HEX_ROW(m, C) Z80_HEX_ROW(m, D) Z80_HEX_ROW(m, E)       \
    Z80_HEX_ROW(m, F)
// Takes the address of a label, a GNU extension that the computed goto below depends on.
#define Z80_LABEL_ADDRESS(h, l_) &&op_##h##l_,
// Notes the start before the fetch moves PC. It does not test the count, so the first use in a
// pass runs at least one instruction.
#define Z80_DISPATCH()                                                                        \
    do {                                                                                      \
        start = l.pc;                                                                         \
        goto* handlers[fetch_opcode<in_place>(l)];                                            \
    } while (0)
// The opcode is a constant here, which lets execute_op shrink to a single case. The floor is read
// from the device each time, so an instruction or port callback that raises it ends the chain at
// once.
#define Z80_HANDLER(h, l_)                                                                    \
    op_##h##l_ : execute_op<in_place>(l, 0x##h##l_);                                          \
    if (l.icount > icount_floor) Z80_DISPATCH();                                              \
    goto pass_end;

template <bool in_place>
void z80_device::run_on()
{
    for (;;) {
        // A floor of 0 means none of the rare conditions holds, so an ordinary pass skips the
        // whole block.
        if (icount_floor != 0) {
            // A held wait line uses up the rest of the budget with no instruction executed.
            if (wait_state) {
                icount = 0;
                return;
            }
            // Must precede the clearing of after_ei. After EI the loop stops: this pass finds
            // after_ei set, takes nothing and clears it; the raised request keeps the floor up, so
            // one instruction runs; the next pass takes the interrupt. RET after EI thus completes
            // first.
            if (nmi_pending || (irq_state && iff1 && !after_ei)) check_interrupts_on<in_place>();
            after_ei = after_ldair = 0;
            update_icount_floor();   // after an entry too, which changes IFF1 and HALT
            if (idle_note != idle_no_note) {
                // A loop's branch stopped the chain at its head (unless an entry moved on).
                const uint32_t head = idle_note;
                // Cleared before use, so a note is acted on once even when the conditions below
                // turn it down.
                idle_note = idle_no_note;
                if (head == pc.w.l && icount_floor == 0 && !halt) {
                    wait_in_one_step();
                    // The wait may have consumed the budget. If cycles remain, the loop starts
                    // over, as the floor may have changed too.
                    if (icount <= 0) return;
                    continue;
                }
            }
            if (halt) {
                // A halted CPU keeps re-reading the byte after HALT.
                live<in_place> l = open_live<in_place>();
                prepc.w.l = l.pc;
                // Fetched for its side effects: the cycles, the step of R and the read itself. PC
                // is then put back, so it goes on pointing after HALT.
                fetch_opcode<in_place>(l);
                l.pc--;
                close_live<in_place>(l);
                if (icount <= 0) return;
                continue;
            }
        }
        // Opened afresh on each pass, since an interrupt entry or a wait above may have moved PC,
        // R and the count.
        live<in_place> l = open_live<in_place>();
        // Nothing reads the start of an instruction while the loop runs: it is kept where the
        // loop ends instead of at every instruction.
        uint16_t start;
#ifdef __OPTIMIZE__
        static const void* const handlers[256] = {Z80_HEX_ALL(Z80_LABEL_ADDRESS)};
        Z80_DISPATCH();
        Z80_HEX_ALL(Z80_HANDLER)
#else
        // Unoptimised, each block would hold the whole of execute_op: one shared dispatch.
        do {
            start = l.pc;
            execute_op<in_place>(l, fetch_opcode<in_place>(l));
        } while (l.icount > icount_floor);
        goto pass_end;
#endif
    pass_end:
        // The count tested below is the device's, so the copies have to be written back first.
        close_live<in_place>(l);
        // The low half alone (the upper half of a cell is always zero).
        prepc.w.l = start;
        // The chain may also have ended because the floor was raised with budget left; then the
        // next pass deals with the reason. The last instruction can take the count below 0, and
        // the excess stays in icount.
        if (icount <= 0) return;
    }
}

#undef Z80_HANDLER
#undef Z80_DISPATCH
#undef Z80_LABEL_ADDRESS
#undef Z80_HEX_ALL
#undef Z80_HEX_ROW

// ---------------------------------------------------------------------------------------
// Unprefixed instructions.

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::ld_case(live<in_place>& l)
{
    // Decoded at compile time: 0x7E has dst 7 and src 6, so A is loaded from (HL). 0x76 would put
    // 6 in both fields, but that is HALT and is not sent here. A register loaded from itself
    // leaves nothing to do.
    constexpr int dst = (op >> 3) & 7, src = op & 7;
    if constexpr (src == 6) reg<dst>(*this) = read_byte<in_place>(l, hl.w.l);
    else if constexpr (dst == 6) write_byte<in_place>(l, hl.w.l, reg<src>(*this));
    else if constexpr (dst != src) reg<dst>(*this) = reg<src>(*this);
}

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::alu_case(live<in_place>& l)
{
    // Bits 3-5 choose the operation in the numbering of alu: 0x96 is kind 2 on (HL), a SUB.
    constexpr int kind = (op >> 3) & 7, src = op & 7;
    if constexpr (src == 6) alu(kind, read_byte<in_place>(l, hl.w.l));
    else alu(kind, reg<src>(*this));
}

// The conditional JR, RET, JP and CALL: the condition fixed by the opcode.
template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::branch_case(live<in_place>& l)
{
    if constexpr (op < 0x40) {   // JR cc,d
        // The displacement is read either way; a taken branch costs 5 more, that is 12 cycles
        // against 7 with a 4-cycle opcode fetch and 3-cycle reads.
        const uint8_t d = fetch_arg<in_place>(l);
        if (condition((op >> 3) & 3)) {
            eat_cycles(l, 5);
            // The displacement counts from the instruction after the branch, and that address is
            // also what note_loop_branch measures from.
            const uint16_t end = l.pc;
            l.pc = displaced(l.pc, d);
            wz.w.l = l.pc;
            note_loop_branch<in_place>(end, l.pc);
        }
    } else if constexpr ((op & 7) == 0) {   // RET cc
        // Charged whether or not the return happens, so an untaken RET cc costs one cycle more
        // than its fetch.
        eat_cycles(l, 1);
        if (condition((op >> 3) & 7)) op_ret<in_place>(l);
    } else if constexpr ((op & 7) == 2) {   // JP cc,nn
        jp_cond<in_place>(l, condition((op >> 3) & 7));
    } else {   // CALL cc,nn
        const uint16_t nn = fetch_arg16<in_place>(l);
        wz.w.l = nn;
        if (condition((op >> 3) & 7)) {
            // The extra cycle and the pushes belong to the taken call alone; an untaken one costs
            // just its three fetches.
            eat_cycles(l, 1);
            ea = nn;
            push_word<in_place>(l, l.pc);
            l.pc = nn;
        }
    }
}

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::inc_dec_hl_case(live<in_place>& l)
{
    uint8_t v = read_byte<in_place>(l, hl.w.l);
    eat_cycles(l, 1);
    // The step happens inside the index, so the table sees the new value and `v` holds it for the
    // write below. The old carry is ORed back because the tables have none.
    if constexpr (op == 0x34) af.b.l = (af.b.l & C) | z80_inc_table[++v];
    else af.b.l = (af.b.l & C) | z80_dec_table[--v];
    q = 0;
    write_byte<in_place>(l, hl.w.l, v);
}

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::rst_case(live<in_place>& l)
{
    eat_cycles(l, 1);
    push_word<in_place>(l, l.pc);
    // The target is in the opcode: 0xEF gives 0x28.
    l.pc = wz.w.l = static_cast<uint16_t>(op & 0x38);
}

// `n` becomes a template argument, so it must be a constant. Extra arguments follow `l` in the
// call, and __VA_OPT__ drops the comma when there are none, which lets the CB and the indexed CB
// tables share these macros.
#define Z80_CASE1(n, body, ...) case n: body<in_place, n>(l __VA_OPT__(,) __VA_ARGS__); break;
#define Z80_CASE8(base, body, ...)                                                       \
    Z80_CASE1(base + 0, body, __VA_ARGS__) Z80_CASE1(base + 1, body, __VA_ARGS__)        \
    Z80_CASE1(base + 2, body, __VA_ARGS__) Z80_CASE1(base + 3, body, __VA_ARGS__)        \
    Z80_CASE1(base + 4, body, __VA_ARGS__) Z80_CASE1(base + 5, body, __VA_ARGS__)        \
    Z80_CASE1(base + 6, body, __VA_ARGS__) Z80_CASE1(base + 7, body, __VA_ARGS__)
#define Z80_CASE32(base, body, ...)                                                      \
    Z80_CASE8(base, body, __VA_ARGS__) Z80_CASE8(base + 8, body, __VA_ARGS__)            \
    Z80_CASE8(base + 16, body, __VA_ARGS__) Z80_CASE8(base + 24, body, __VA_ARGS__)
#define Z80_CASE64(base, body, ...)                                                      \
    Z80_CASE32(base, body, __VA_ARGS__) Z80_CASE32(base + 32, body, __VA_ARGS__)
// Eight opcodes 8 apart, one for each value of bits 3-5.
#define Z80_CASE_COLUMN(base, body)                                                      \
    Z80_CASE1(base + 0x00, body) Z80_CASE1(base + 0x08, body) Z80_CASE1(base + 0x10, body)   \
    Z80_CASE1(base + 0x18, body) Z80_CASE1(base + 0x20, body) Z80_CASE1(base + 0x28, body)   \
    Z80_CASE1(base + 0x30, body) Z80_CASE1(base + 0x38, body)

template <bool in_place>
[[gnu::always_inline]] inline void z80_device::execute_op(live<in_place>& l, uint8_t op)
{
    uint8_t& f = af.b.l;
    uint8_t& a = af.b.h;
    switch (op) {
    case 0x00: break;
    case 0x01: bc.w.l = fetch_arg16<in_place>(l); break;
    case 0x11: de.w.l = fetch_arg16<in_place>(l); break;
    case 0x21: hl.w.l = fetch_arg16<in_place>(l); break;
    case 0x31: sp.w.l = fetch_arg16<in_place>(l); break;
    case 0x02:
        write_byte<in_place>(l, bc.w.l, a);
        // The low byte is that of BC + 1 without a carry into the high byte, which takes A: BC =
        // 0x12FF with A = 0x34 leaves 0x3400.
        wz.w.l = static_cast<uint16_t>(((bc.w.l + 1) & 0xFF) | a << 8);
        break;
    case 0x12:
        write_byte<in_place>(l, de.w.l, a);
        wz.w.l = static_cast<uint16_t>(((de.w.l + 1) & 0xFF) | a << 8);
        break;
    case 0x0A: a = read_byte<in_place>(l, bc.w.l); wz.w.l = static_cast<uint16_t>(bc.w.l + 1); break;
    case 0x1A: a = read_byte<in_place>(l, de.w.l); wz.w.l = static_cast<uint16_t>(de.w.l + 1); break;
    case 0x03: eat_cycles(l, 2); bc.w.l++; break;
    case 0x13: eat_cycles(l, 2); de.w.l++; break;
    case 0x23: eat_cycles(l, 2); hl.w.l++; break;
    case 0x33: eat_cycles(l, 2); sp.w.l++; break;
    case 0x0B: eat_cycles(l, 2); bc.w.l--; break;
    case 0x1B: eat_cycles(l, 2); de.w.l--; break;
    case 0x2B: eat_cycles(l, 2); hl.w.l--; break;
    case 0x3B: eat_cycles(l, 2); sp.w.l--; break;

// Steps the register first, then looks up the flags of its new value, keeping the old carry.
#define Z80_INC_DEC(inc_op, dec_op, n)                                                   \
    case inc_op: ++reg<n>(*this); f = (f & C) | z80_inc_table[reg<n>(*this)]; q = 0; break; \
    case dec_op: --reg<n>(*this); f = (f & C) | z80_dec_table[reg<n>(*this)]; q = 0; break;
    Z80_INC_DEC(0x04, 0x05, 0)
    Z80_INC_DEC(0x0C, 0x0D, 1)
    Z80_INC_DEC(0x14, 0x15, 2)
    Z80_INC_DEC(0x1C, 0x1D, 3)
    Z80_INC_DEC(0x24, 0x25, 4)
    Z80_INC_DEC(0x2C, 0x2D, 5)
    Z80_INC_DEC(0x3C, 0x3D, 7)
#undef Z80_INC_DEC

    case 0x06: bc.b.h = fetch_arg<in_place>(l); break;
    case 0x0E: bc.b.l = fetch_arg<in_place>(l); break;
    case 0x16: de.b.h = fetch_arg<in_place>(l); break;
    case 0x1E: de.b.l = fetch_arg<in_place>(l); break;
    case 0x26: hl.b.h = fetch_arg<in_place>(l); break;
    case 0x2E: hl.b.l = fetch_arg<in_place>(l); break;
    case 0x3E: a = fetch_arg<in_place>(l); break;

    case 0x07: {   // RLCA
        a = static_cast<uint8_t>(a << 1 | a >> 7);
        // The bit that left the top is now bit 0 of A, the place of C, so it can be picked up
        // together with Y and X.
        f = static_cast<uint8_t>((f & (S | Z | PV)) | (a & (YX | C)));
        q = 0;
        break;
    }
    case 0x0F: {   // RRCA
        // Saved first, since the rotation moves this bit to the top. RRA and RLA do the same
        // because the old carry takes its place.
        const uint8_t out = a & 1;
        a = static_cast<uint8_t>(a >> 1 | a << 7);
        f = static_cast<uint8_t>((f & (S | Z | PV)) | (a & YX) | out);
        q = 0;
        break;
    }
    case 0x17: {   // RLA
        const uint8_t out = a >> 7;
        a = static_cast<uint8_t>(a << 1 | (f & C));
        f = static_cast<uint8_t>((f & (S | Z | PV)) | (a & YX) | out);
        q = 0;
        break;
    }
    case 0x1F: {   // RRA
        const uint8_t out = a & 1;
        a = static_cast<uint8_t>(a >> 1 | (f & C) << 7);
        f = static_cast<uint8_t>((f & (S | Z | PV)) | (a & YX) | out);
        q = 0;
        break;
    }
    case 0x08: std::swap(af.d, af2.d); break;
    case 0x09: add16<in_place>(l, hl, bc.w.l); break;
    case 0x19: add16<in_place>(l, hl, de.w.l); break;
    case 0x29: add16<in_place>(l, hl, hl.w.l); break;
    case 0x39: add16<in_place>(l, hl, sp.w.l); break;

    case 0x10: {   // DJNZ
        eat_cycles(l, 1);
        const uint8_t d = fetch_arg<in_place>(l);
        // Decrements before testing, so B = 0 on entry wraps to 255 and gives 256 turns. F is not
        // changed.
        if (--bc.b.h) {
            eat_cycles(l, 5);
            const uint16_t end = l.pc;
            l.pc = displaced(l.pc, d);
            wz.w.l = l.pc;
            note_loop_branch<in_place>(end, l.pc);
        }
        break;
    }
    case 0x18: {
        const uint8_t d = fetch_arg<in_place>(l);
        eat_cycles(l, 5);
        const uint16_t end = l.pc;
        l.pc = displaced(l.pc, d);
        wz.w.l = l.pc;
        // A JR to itself has a head two bytes below its end, for a measured distance of 1, the
        // shortest a two-byte branch can loop.
        note_loop_branch<in_place>(end, l.pc);
        break;
    }
    case 0x22: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        write_byte<in_place>(l, nn, hl.b.l);
        write_byte<in_place>(l, static_cast<uint16_t>(nn + 1), hl.b.h);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x2A: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        read_word<in_place>(l, nn, hl);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x27: {   // DAA
        // Both tests use A before any adjustment. 0x9A without H or C needs both: adding 0x66
        // gives 0x00 with C set, as 99 + 1 in decimal should.
        const bool low = (a & 0x0F) > 9 || (f & H);
        const bool high = a > 0x99 || (f & C);
        const unsigned adjust = (low ? 0x06u : 0u) + (high ? 0x60u : 0u);
        // After a subtraction the adjustment is taken away: 0x10 - 0x01 leaves 0x0F with H set,
        // and removing 6 gives 0x09.
        const uint8_t res = static_cast<uint8_t>((f & N) ? a - adjust : a + adjust);
        // H is whether bit 4 changed. C is set by a high adjustment and otherwise stays clear; a
        // carry already set forces that adjustment, so it is never lost.
        f = static_cast<uint8_t>(z80_szp_table[res] | ((a ^ res) & H) | (f & N) | (high ? C : 0));
        a = res;
        q = 0;
        break;
    }
    case 0x2F:
        a = static_cast<uint8_t>(~a);
        f = static_cast<uint8_t>((f & (S | Z | PV | C)) | H | N | (a & YX));
        q = 0;
        break;
    case 0x32: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        write_byte<in_place>(l, nn, a);
        wz.w.l = static_cast<uint16_t>(((nn + 1) & 0xFF) | a << 8);
        break;
    }
    case 0x3A: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        a = read_byte<in_place>(l, nn);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    Z80_CASE1(0x34, inc_dec_hl_case)
    Z80_CASE1(0x35, inc_dec_hl_case)
    case 0x36: write_byte<in_place>(l, hl.w.l, fetch_arg<in_place>(l)); break;
    case 0x37:   // SCF: X and Y see F only when the previous instruction left F alone
        f = static_cast<uint8_t>((f & (S | Z | PV)) | C | ((a | (f & prev_q)) & YX));
        q = 0;
        break;
    case 0x3F:
        // The old carry moves into H while C is inverted; Y and X follow the rule of SCF.
        f = static_cast<uint8_t>((f & (S | Z | PV)) | ((f & C) ? H : C) | ((a | (f & prev_q)) & YX));
        q = 0;
        break;

    // PC is already past the instruction. The raised floor hands control to run_on, which idles
    // there until an interrupt entry clears `halt`. This opcode is why the loads of the 0x70 row
    // below are listed singly.
    case 0x76: halt = 1; raise_icount_floor(); break;
    Z80_CASE1(0x20, branch_case)
    Z80_CASE1(0x28, branch_case)
    Z80_CASE1(0x30, branch_case)
    Z80_CASE1(0x38, branch_case)
    Z80_CASE_COLUMN(0xC0, branch_case)
    Z80_CASE_COLUMN(0xC2, branch_case)
    Z80_CASE_COLUMN(0xC4, branch_case)
    Z80_CASE8(0x40, ld_case)
    Z80_CASE8(0x48, ld_case)
    Z80_CASE8(0x50, ld_case)
    Z80_CASE8(0x58, ld_case)
    Z80_CASE8(0x60, ld_case)
    Z80_CASE8(0x68, ld_case)
    Z80_CASE1(0x70, ld_case)
    Z80_CASE1(0x71, ld_case)
    Z80_CASE1(0x72, ld_case)
    Z80_CASE1(0x73, ld_case)
    Z80_CASE1(0x74, ld_case)
    Z80_CASE1(0x75, ld_case)
    Z80_CASE1(0x77, ld_case)
    Z80_CASE8(0x78, ld_case)
    Z80_CASE64(0x80, alu_case)

    case 0xC9: op_ret<in_place>(l); break;
    case 0xC1: bc.w.l = pop_word<in_place>(l); break;
    case 0xD1: de.w.l = pop_word<in_place>(l); break;
    case 0xE1: hl.w.l = pop_word<in_place>(l); break;
    case 0xF1: af.w.l = pop_word<in_place>(l); break;
    case 0xC5: eat_cycles(l, 1); push_word<in_place>(l, bc.w.l); break;
    case 0xD5: eat_cycles(l, 1); push_word<in_place>(l, de.w.l); break;
    case 0xE5: eat_cycles(l, 1); push_word<in_place>(l, hl.w.l); break;
    case 0xF5: eat_cycles(l, 1); push_word<in_place>(l, af.w.l); break;
    case 0xC3: jp_cond<in_place>(l, true); break;
    case 0xCD: {
        const uint8_t lo = fetch_arg<in_place>(l);
        const uint8_t hi = fetch_arg<in_place>(l);
        eat_cycles(l, 1);
        const uint16_t nn = static_cast<uint16_t>(hi << 8 | lo);
        wz.w.l = nn;
        // PC has passed both operand bytes by now, so the push below stores the address of the
        // instruction after the CALL.
        ea = nn;
        push_word<in_place>(l, l.pc);
        l.pc = nn;
        break;
    }
    case 0xC6: alu(0, fetch_arg<in_place>(l)); break;
    case 0xCE: alu(1, fetch_arg<in_place>(l)); break;
    case 0xD6: alu(2, fetch_arg<in_place>(l)); break;
    case 0xDE: alu(3, fetch_arg<in_place>(l)); break;
    case 0xE6: alu(4, fetch_arg<in_place>(l)); break;
    case 0xEE: alu(5, fetch_arg<in_place>(l)); break;
    case 0xF6: alu(6, fetch_arg<in_place>(l)); break;
    case 0xFE: alu(7, fetch_arg<in_place>(l)); break;
    Z80_CASE_COLUMN(0xC7, rst_case)
    case 0xD3: {
        const uint8_t n = fetch_arg<in_place>(l);
        // A supplies the upper half of the port address as well as the data.
        port_out<in_place>(l, static_cast<uint16_t>(a << 8 | n), a);
        wz.w.l = static_cast<uint16_t>(((n + 1) & 0xFF) | a << 8);
        break;
    }
    case 0xDB: {
        // The port is formed from the old A, before the input replaces it. F is left alone, unlike
        // in the ED forms of IN.
        const uint16_t port = static_cast<uint16_t>(a << 8 | fetch_arg<in_place>(l));
        a = port_in<in_place>(l, port);
        wz.w.l = static_cast<uint16_t>(port + 1);
        break;
    }
    case 0xD9:
        std::swap(bc.d, bc2.d);
        std::swap(de.d, de2.d);
        std::swap(hl.d, hl2.d);
        break;
    case 0xE3: {
        z80_cell v{};
        // Exchanges without moving SP. Both old bytes are read before either is overwritten, and
        // HL takes them last because its own bytes are still to be stored.
        v.b.l = read_byte<in_place>(l, sp.w.l);
        v.b.h = read_byte<in_place>(l, static_cast<uint16_t>(sp.w.l + 1));
        eat_cycles(l, 1);
        write_byte<in_place>(l, static_cast<uint16_t>(sp.w.l + 1), hl.b.h);
        write_byte<in_place>(l, sp.w.l, hl.b.l);
        eat_cycles(l, 2);
        hl.w.l = v.w.l;
        wz.w.l = v.w.l;
        break;
    }
    // Jumps to HL itself: despite the usual notation JP (HL), no memory is read.
    case 0xE9: l.pc = hl.w.l; break;
    case 0xEB: std::swap(de.d, hl.d); break;
    // Needs no floor update: it can only remove a reason for a raised floor, and if one stays up
    // run_on works it out again after this instruction.
    case 0xF3: iff1 = iff2 = 0; break;
    case 0xF9: eat_cycles(l, 2); sp.w.l = hl.w.l; break;
    // The raised floor gives run_on the chance to see after_ei and hold interrupts off for one
    // more instruction.
    case 0xFB: iff1 = iff2 = after_ei = 1; raise_icount_floor(); break;
    case 0xCB: apart<in_place>(l, &z80_device::execute_cb<in_place>); break;
    case 0xDD: apart<in_place>(l, &z80_device::execute_dd<in_place>); break;
    case 0xED: apart<in_place>(l, &z80_device::execute_ed<in_place>); break;
    case 0xFD: apart<in_place>(l, &z80_device::execute_fd<in_place>); break;
    }
}

// ---------------------------------------------------------------------------------------
// CB prefix.

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::cb_case(live<in_place>& l)
{
    // Top bits choose the group: 0 shifts, 1 BIT, 2 RES, 3 SET. 0x7E is BIT 7 on (HL). For shifts
    // the middle field is the kind of shift, not a bit number.
    constexpr int kind = op >> 6, bit = (op >> 3) & 7, operand = op & 7;
    constexpr uint8_t mask = static_cast<uint8_t>(1u << bit);
    uint8_t v;
    if constexpr (operand == 6) {
        v = read_byte<in_place>(l, hl.w.l);
        // The extra cycle between read and write; BIT pays it too although it writes nothing.
        eat_cycles(l, 1);
    } else {
        v = reg<operand>(*this);
    }
    if constexpr (kind == 1) {
        // X and Y come from the register, or for (HL) from the hidden WZ register.
        const uint8_t source = operand == 6 ? wz.b.h : v;
        // The table's own Y and X describe the masked value and are replaced by those of `source`.
        // The carry survives and H is set.
        af.b.l = static_cast<uint8_t>((af.b.l & C) | (source & YX) | (z80_bit_table[v & mask] & ~YX) | H);
        q = 0;
        return;
    }
    uint8_t res;
    // Just this group changes F, through rotate_shift; RES and SET leave F and q as they were.
    if constexpr (kind == 0) res = rotate_shift(bit, v);
    else if constexpr (kind == 2) res = v & static_cast<uint8_t>(~mask);
    else res = v | mask;
    if constexpr (operand == 6) write_byte<in_place>(l, hl.w.l, res);
    else reg<operand>(*this) = res;
}

template <bool in_place>
void z80_device::execute_cb(live<in_place>& l)
{
    // The second byte is fetched as an opcode, so R advances twice for a CB instruction.
    switch (fetch_opcode<in_place>(l)) {
    Z80_CASE64(0x00, cb_case)
    Z80_CASE64(0x40, cb_case)
    Z80_CASE64(0x80, cb_case)
    Z80_CASE64(0xC0, cb_case)
    }
}

// ---------------------------------------------------------------------------------------
// DD CB and FD CB: the operation on (index + d), with a copy into a register for z != 6.

template <bool in_place, int op>
[[gnu::always_inline]] inline void z80_device::indexed_bit_case(live<in_place>& l, uint16_t address)
{
    constexpr int kind = op >> 6, bit = (op >> 3) & 7, operand = op & 7;
    constexpr uint8_t mask = static_cast<uint8_t>(1u << bit);
    const uint8_t v = read_byte<in_place>(l, address);
    eat_cycles(l, 1);
    if constexpr (kind == 1) {
        // Y and X come from the high byte of the computed address, whatever register field the
        // opcode names.
        af.b.l = static_cast<uint8_t>((af.b.l & C) | ((address >> 8) & YX) |
                                      (z80_bit_table[v & mask] & ~YX) | H);
        q = 0;
        return;
    }
    uint8_t res;
    if constexpr (kind == 0) res = rotate_shift(bit, v);
    else if constexpr (kind == 2) res = v & static_cast<uint8_t>(~mask);
    else res = v | mask;
    // These are the real registers: field 4 is H, not the upper half of the index, even behind a
    // DD or FD prefix.
    if constexpr (operand != 6) reg<operand>(*this) = res;
    write_byte<in_place>(l, address, res);
}

template <bool in_place>
void z80_device::execute_indexed_bit(live<in_place>& l, uint16_t index)
{
    // The displacement comes before the operation byte, so the address is complete before the
    // operation is known.
    const uint8_t d = fetch_arg<in_place>(l);
    const uint16_t address = displaced(index, d);
    ea = address;
    wz.w.l = address;
    // The last opcode byte is a plain read, not an M1 cycle: R and Q stay.
    const uint8_t op = mem_get<in_place>(l, l.pc);
    l.pc++;
    // The two extra cycles complete the address step. With opcode fetches at 4 and accesses at 3,
    // a shift or SET then totals 4 + 4 + 3 + 5 + 4 + 3 = 23.
    l.icount -= (in_place ? z80_mem_cycles : mem_cycles) + 2;
    switch (op) {
    Z80_CASE64(0x00, indexed_bit_case, address)
    Z80_CASE64(0x40, indexed_bit_case, address)
    Z80_CASE64(0x80, indexed_bit_case, address)
    Z80_CASE64(0xC0, indexed_bit_case, address)
    }
}

template <bool in_place>
void z80_device::execute_ddcb(live<in_place>& l) { execute_indexed_bit<in_place>(l, ix.w.l); }
template <bool in_place>
void z80_device::execute_fdcb(live<in_place>& l) { execute_indexed_bit<in_place>(l, iy.w.l); }

// ---------------------------------------------------------------------------------------
// ED prefix.

// Ends one pass of a repeating block instruction: back to the prefix, to run it again.
template <bool in_place>
inline void z80_device::block_repeat(live<in_place>& l)
{
    eat_cycles(l, 5);
    // Each pass is a complete instruction that jumps back to itself, so an interrupt can be taken
    // between passes and the pushed address resumes the transfer.
    l.pc -= 2;
    wz.w.l = static_cast<uint16_t>(l.pc + 1);
    // Y and X now come from the high byte of the instruction's own address: a repeat at 0x2800
    // sets both. The flags computed by the caller must therefore be in F before this runs.
    af.b.l = static_cast<uint8_t>((af.b.l & ~YX) | ((l.pc >> 8) & YX));
}

// Flags of INI/IND/OUTI/OUTD and their repeating forms; k is the 9-bit sum of the
// transferred byte and the adjusted C (input) or L (output).
template <bool in_place>
inline void z80_device::block_io_flags(live<in_place>& l, uint8_t v, uint16_t k, bool repeating)
{
    // Callers have already decremented B, so this is the count still to go.
    const uint8_t b = bc.b.h;
    // N is bit 7 of the byte, and H and C are set together when the sum passes 255: INI of 0xFF
    // with C = 0x01 gives k = 0x101.
    uint8_t f = static_cast<uint8_t>(z80_sz_table[b] | ((v & 0x80) ? N : 0) | (k > 255 ? (H | C) : 0) |
                                     (z80_szp_table[(k & 7) ^ b] & PV));
    af.b.l = f;
    q = 0;
    if (!repeating) return;
    block_repeat<in_place>(l);
    // Read again because block_repeat has changed Y and X in F.
    f = af.b.l;
    if (f & C) {
        // H is worked out anew for a repeating pass, as if B were stepped once more: down for a
        // byte with bit 7, up otherwise. With B = 0x10 and v = 0x80, the low digit 0 would borrow,
        // so H is set, and (B - 1) & 7 = 7 has odd parity, so PV flips.
        f &= static_cast<uint8_t>(~H);
        if (v & 0x80) {
            if (!even_parity((b - 1) & 7)) f ^= PV;
            if ((b & 0x0F) == 0x00) f |= H;
        } else {
            if (!even_parity((b + 1) & 7)) f ^= PV;
            if ((b & 0x0F) == 0x0F) f |= H;
        }
    } else if (!even_parity(b & 7)) {
        f ^= PV;
    }
    af.b.l = f;
}

template <bool in_place>
void z80_device::execute_ed(live<in_place>& l)
{
    const uint8_t op = fetch_opcode<in_place>(l);
    uint8_t& f = af.b.l;
    uint8_t& a = af.b.h;
    switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x70: case 0x78: {
        const uint8_t v = port_in<in_place>(l, bc.w.l);
        // 0x70 reads the port for its flags and discards the value. The whole of BC is the port
        // address.
        if (op != 0x70) reg8((op >> 3) & 7) = v;
        f = static_cast<uint8_t>((f & C) | z80_szp_table[v]);
        q = 0;
        wz.w.l = static_cast<uint16_t>(bc.w.l + 1);   // the BC that holds the new value
        break;
    }
    case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x71: case 0x79:
        // 0x71 has no register to send and outputs 0.
        port_out<in_place>(l, bc.w.l, op == 0x71 ? 0 : reg8((op >> 3) & 7));
        wz.w.l = static_cast<uint16_t>(bc.w.l + 1);
        break;
    case 0x42: sbc16<in_place>(l, bc.w.l); break;
    case 0x52: sbc16<in_place>(l, de.w.l); break;
    case 0x62: sbc16<in_place>(l, hl.w.l); break;
    case 0x72: sbc16<in_place>(l, sp.w.l); break;
    case 0x4A: adc16<in_place>(l, bc.w.l); break;
    case 0x5A: adc16<in_place>(l, de.w.l); break;
    case 0x6A: adc16<in_place>(l, hl.w.l); break;
    case 0x7A: adc16<in_place>(l, sp.w.l); break;
    case 0x43: case 0x53: case 0x63: case 0x73: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        ea = nn;
        const z80_cell& p = op == 0x43 ? bc : op == 0x53 ? de : op == 0x63 ? hl : sp;
        write_byte<in_place>(l, nn, p.b.l);
        write_byte<in_place>(l, static_cast<uint16_t>(nn + 1), p.b.h);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        ea = nn;
        read_word<in_place>(l, nn, op == 0x4B ? bc : op == 0x5B ? de : op == 0x6B ? hl : sp);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C:
        a = static_cast<uint8_t>(0 - a);
        // The old accumulator of this subtraction is 0, so the index is the result alone. A = 0x80
        // stays 0x80 and sets S, PV, N and C.
        f = z80_sub_table[0][a];
        q = 0;
        break;
    case 0x45: case 0x4D: case 0x55: case 0x5D: case 0x65: case 0x6D: case 0x75: case 0x7D:
        op_ret<in_place>(l);
        // Restores what an NMI entry saved by clearing IFF1 alone. That can enable a request
        // already waiting, hence the new floor.
        iff1 = iff2;
        update_icount_floor();
        break;
    case 0x46: case 0x4E: case 0x66: case 0x6E: im = 0; break;
    case 0x56: case 0x76: im = 1; break;
    case 0x5E: case 0x7E: im = 2; break;
    case 0x47: eat_cycles(l, 1); i = a; break;
    // Bit 7 is kept apart in r2, as the running count would otherwise carry into it.
    case 0x4F: eat_cycles(l, 1); l.r = a; r2 = a & 0x80; break;
    case 0x57: case 0x5F:
        eat_cycles(l, 1);
        // After LD R,A with 0xFF, the two fetches of LD A,R bring the counter to 0x01, and bit 7
        // from r2 makes the result 0x81.
        a = op == 0x57 ? i : static_cast<uint8_t>((l.r & 0x7F) | r2);
        // PV shows IFF2, which is how a program can tell whether interrupts were enabled.
        f = static_cast<uint8_t>((f & C) | (iff2 ? PV : 0) | z80_sz_table[a]);
        q = 0;
        after_ldair = 1;
        // Makes run_on start a new pass, which clears after_ldair before the next instruction.
        raise_icount_floor();
        break;
    case 0x67: case 0x6F: {
        const uint8_t m = read_byte<in_place>(l, hl.w.l);
        eat_cycles(l, 4);
        wz.w.l = static_cast<uint16_t>(hl.w.l + 1);
        uint8_t out;
        if (op == 0x67) {   // RRD
            // Three digits rotate through A's low digit and the byte. With A = 0x12 and (HL) =
            // 0x34, RRD stores 0x23 and leaves A = 0x14; RLD stores 0x42 and leaves 0x13. `out`
            // must be formed before A changes.
            out = static_cast<uint8_t>(a << 4 | m >> 4);
            a = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
        } else {            // RLD
            out = static_cast<uint8_t>(m << 4 | (a & 0x0F));
            a = static_cast<uint8_t>((a & 0xF0) | m >> 4);
        }
        f = static_cast<uint8_t>((f & C) | z80_szp_table[a]);
        q = 0;
        write_byte<in_place>(l, hl.w.l, out);
        break;
    }
    case 0xA0: case 0xA8: case 0xB0: case 0xB8: {   // LDI LDD LDIR LDDR
        const uint8_t v = read_byte<in_place>(l, hl.w.l);
        write_byte<in_place>(l, de.w.l, v);
        eat_cycles(l, 2);
        // Adding 0xFFFF in 16 bits steps down by one.
        const uint16_t step = (op & 0x08) ? 0xFFFF : 1;
        hl.w.l += step;
        de.w.l += step;
        bc.w.l--;
        // Y and X come from bits 1 and 3 of the byte plus A: a sum of 0x02 sets Y, 0x08 sets X. On
        // a repeating pass block_repeat replaces them.
        const unsigned n = (v + a) & 0xFF;
        f = static_cast<uint8_t>((f & (S | Z | C)) | ((n << 4) & Y) | (n & X) | (bc.w.l ? PV : 0));
        q = 0;
        // BC is tested after its decrement, so BC = 0 on entry wraps to 0xFFFF and the repeating
        // forms move 65536 bytes.
        if ((op & 0x10) && bc.w.l) block_repeat<in_place>(l);
        break;
    }
    case 0xA1: case 0xA9: case 0xB1: case 0xB9: {   // CPI CPD CPIR CPDR
        const uint8_t v = read_byte<in_place>(l, hl.w.l);
        eat_cycles(l, 5);
        const uint16_t step = (op & 0x08) ? 0xFFFF : 1;
        wz.w.l += step;
        hl.w.l += step;
        const uint8_t t = static_cast<uint8_t>(a - v);
        bc.w.l--;
        // C is kept from before, since this compare does not report a borrow. PV tells whether BC
        // still has a count.
        uint8_t flags = static_cast<uint8_t>((f & C) | (z80_sz_table[t] & ~YX) | ((a ^ v ^ t) & H) | N |
                                             (bc.w.l ? PV : 0));
        // Y and X come from the difference less the half borrow. A = 0x10 against 0x01 gives 0x0F
        // with H set, so n is 0x0E, and its bits 1 and 3 set both.
        const unsigned n = (flags & H) ? static_cast<uint8_t>(t - 1) : t;
        flags |= static_cast<uint8_t>(((n << 4) & Y) | (n & X));
        f = flags;
        q = 0;
        // Repeats until a match or the end of the count. Z afterwards tells which, as a match on
        // the last byte sets Z with PV clear.
        if ((op & 0x10) && bc.w.l && !(f & Z)) block_repeat<in_place>(l);
        break;
    }
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: {   // INI IND INIR INDR
        eat_cycles(l, 1);
        const bool down = op & 0x08;
        // Input uses B as the port's high byte before its decrement; the output forms below
        // decrement first. WZ follows the same BC as the port in both.
        const uint8_t v = port_in<in_place>(l, bc.w.l);
        wz.w.l = static_cast<uint16_t>(bc.w.l + (down ? -1 : 1));
        bc.b.h--;
        write_byte<in_place>(l, hl.w.l, v);
        hl.w.l += down ? 0xFFFF : 1;
        // The adjusted C wraps within a byte before the addition, so k is at most 0x1FE.
        const uint16_t k = static_cast<uint16_t>(v + static_cast<uint8_t>(bc.b.l + (down ? -1 : 1)));
        block_io_flags<in_place>(l, v, k, (op & 0x10) && bc.b.h);
        break;
    }
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: {   // OUTI OUTD OTIR OTDR
        eat_cycles(l, 1);
        const bool down = op & 0x08;
        const uint8_t v = read_byte<in_place>(l, hl.w.l);
        bc.b.h--;
        wz.w.l = static_cast<uint16_t>(bc.w.l + (down ? -1 : 1));
        port_out<in_place>(l, bc.w.l, v);
        hl.w.l += down ? 0xFFFF : 1;
        // L is used after HL has stepped, so the pointer update has to stay above this line.
        const uint16_t k = static_cast<uint16_t>(v + hl.b.l);
        block_io_flags<in_place>(l, v, k, (op & 0x10) && bc.b.h);
        break;
    }
    default: break;   // the undefined opcodes do nothing beyond their two fetches
    }
}

// ---------------------------------------------------------------------------------------
// DD and FD prefixes: HL, H, L and (HL) become the index register, its halves and (xy+d).

template <bool in_place>
void z80_device::execute_dd(live<in_place>& l) { execute_index<in_place>(l, &ix); }
template <bool in_place>
void z80_device::execute_fd(live<in_place>& l) { execute_index<in_place>(l, &iy); }

template <bool in_place>
void z80_device::execute_index(live<in_place>& l, z80_cell* xy)
{
    // In a chain of prefixes the last one decides; each costs an opcode fetch. A chain that has
    // fetched a whole address space of prefixes holds nothing else and would never end: once
    // the budget is spent it stops there, to go on at the next run, so that a Z80 lost in one
    // still gives the rest of the board its turn.
    const auto is_index_prefix = [](uint8_t v) { return (v | 0x20) == 0xFD; };   // DD or FD
    uint8_t op = fetch_opcode<in_place>(l);
    if (is_index_prefix(op)) [[unlikely]] {
        uint32_t fetched = 1;
        do {
            // Follows the latest prefix: DD FD 21 loads IY, and the DD costs its fetch and nothing
            // more.
            xy = op == 0xDD ? &ix : &iy;
            if (fetched >= z80_endless_chain && l.icount <= 0) return;
            ++fetched;
            op = fetch_opcode<in_place>(l);
        } while (is_index_prefix(op));
    }
    // The byte register of a field, with H and L standing for the index halves.
    auto half = [&](int n) -> uint8_t& {
        // For instructions with no memory operand. Field 6 must not come here, since reg8 would
        // return A.
        if (n == 4) return xy->b.h;
        if (n == 5) return xy->b.l;
        return reg8(n);
    };
    auto indexed_address = [&]() -> uint16_t {
        // Consumes the displacement byte, so it is called exactly once per instruction and before
        // any later operand is fetched.
        const uint16_t address = displaced(xy->w.l, fetch_arg<in_place>(l));
        ea = address;
        wz.w.l = address;
        return address;
    };
    uint8_t& f = af.b.l;
    switch (op) {
    case 0x09: add16<in_place>(l, *xy, bc.w.l); break;
    case 0x19: add16<in_place>(l, *xy, de.w.l); break;
    case 0x29: add16<in_place>(l, *xy, xy->w.l); break;
    case 0x39: add16<in_place>(l, *xy, sp.w.l); break;
    case 0x21: xy->w.l = fetch_arg16<in_place>(l); break;
    case 0x22: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        ea = nn;
        write_byte<in_place>(l, nn, xy->b.l);
        write_byte<in_place>(l, static_cast<uint16_t>(nn + 1), xy->b.h);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x2A: {
        const uint16_t nn = fetch_arg16<in_place>(l);
        ea = nn;
        read_word<in_place>(l, nn, *xy);
        wz.w.l = static_cast<uint16_t>(nn + 1);
        break;
    }
    case 0x23: eat_cycles(l, 2); xy->w.l++; break;
    case 0x2B: eat_cycles(l, 2); xy->w.l--; break;
    case 0x24: case 0x2C: {
        uint8_t& v = half((op >> 3) & 7);
        f = (f & C) | z80_inc_table[++v];
        q = 0;
        break;
    }
    case 0x25: case 0x2D: {
        uint8_t& v = half((op >> 3) & 7);
        f = (f & C) | z80_dec_table[--v];
        q = 0;
        break;
    }
    case 0x26: xy->b.h = fetch_arg<in_place>(l); break;
    case 0x2E: xy->b.l = fetch_arg<in_place>(l); break;
    case 0x34: case 0x35: {
        const uint16_t address = indexed_address();
        // The time of the address addition. INC (IX+d) then totals 4 + 4 + 3 + 5 + 3 + 1 + 3 = 23
        // with 4-cycle opcode fetches and 3-cycle accesses.
        eat_cycles(l, 5);
        uint8_t v = read_byte<in_place>(l, address);
        eat_cycles(l, 1);
        if (op == 0x34) f = (f & C) | z80_inc_table[++v];
        else f = (f & C) | z80_dec_table[--v];
        q = 0;
        write_byte<in_place>(l, address, v);
        break;
    }
    case 0x36: {
        const uint16_t address = indexed_address();
        const uint8_t n = fetch_arg<in_place>(l);
        // Two cycles instead of five: the address addition overlaps the fetch of the immediate
        // byte.
        eat_cycles(l, 2);
        write_byte<in_place>(l, address, n);
        break;
    }
    case 0xE1: read_word<in_place>(l, sp.w.l, *xy); sp.w.l += 2; break;
    case 0xE3: {
        z80_cell v{};
        v.b.l = read_byte<in_place>(l, sp.w.l);
        v.b.h = read_byte<in_place>(l, static_cast<uint16_t>(sp.w.l + 1));
        eat_cycles(l, 1);
        write_byte<in_place>(l, static_cast<uint16_t>(sp.w.l + 1), xy->b.h);
        write_byte<in_place>(l, sp.w.l, xy->b.l);
        eat_cycles(l, 2);
        xy->w.l = v.w.l;
        wz.w.l = v.w.l;
        break;
    }
    case 0xE5: eat_cycles(l, 1); push_word<in_place>(l, xy->w.l); break;
    case 0xE9: l.pc = xy->w.l; break;
    case 0xF9: eat_cycles(l, 2); sp.w.l = xy->w.l; break;
    case 0xCB:
        if (xy == &ix) execute_ddcb<in_place>(l);
        else execute_fdcb<in_place>(l);
        break;
    case 0xED: execute_ed<in_place>(l); break;
    default:
        if (op >= 0x40 && op <= 0x7F && op != 0x76) {
            const int dst = (op >> 3) & 7, src = op & 7;
            if (src == 6) {
                const uint16_t address = indexed_address();
                eat_cycles(l, 5);
                // With a memory operand, H and L mean the real registers, so LD H,(IX+d) loads H.
                // The store below likewise uses reg8 and not `half`.
                reg8(dst) = read_byte<in_place>(l, address);
            } else if (dst == 6) {
                const uint16_t address = indexed_address();
                eat_cycles(l, 5);
                write_byte<in_place>(l, address, reg8(src));
            } else {
                // Without a memory operand both fields are redirected: LD H,L behind DD copies the
                // low half of IX to its high half.
                half(dst) = half(src);
            }
        } else if (op >= 0x80 && op <= 0xBF) {
            const int src = op & 7;
            if (src == 6) {
                const uint16_t address = indexed_address();
                eat_cycles(l, 5);
                alu((op >> 3) & 7, read_byte<in_place>(l, address));
            } else {
                alu((op >> 3) & 7, half(src));
            }
        } else {
            // Takes in HALT, EX DE,HL, EXX and the rest that ignore the prefix. It cannot come
            // back here through another prefix, as DD and FD were consumed above.
            execute_op<in_place>(l, op);   // the prefix changes nothing else
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------
// State section.

void z80_save_state(const z80_device& cpu, std::vector<uint8_t>& out)
{
    // z80_state_fields drives both writer and reader, so one list fixes the order of the fields in
    // both directions.
    state_saver f(out);
    z80_state_fields(f, cpu);
}

void z80_load_state(z80_device& cpu, state_reader& in)
{
    // Read into a copy so that a short or damaged section leaves the device untouched.
    z80_device next = cpu;
    state_loader f(in);
    z80_state_fields(f, next);
    if (in.failed) return;
    // The copy began as this device, so members that the section does not set keep their present
    // values.
    cpu = next;
    // A prepared idle wait belongs to the state just replaced. The floor needs no care here, as
    // run works it out before executing.
    cpu.idle_armed = 0;
}
