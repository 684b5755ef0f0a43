// The loops of the word multiplies and divides. They run between two bus accesses, so they
// finish within one handler call, charge their internal cycles without a test (the run loop
// carries an overshoot as debt) and may keep their working values in locals.
#include "cpu/m68000/m68000.h"

namespace {

// The flags of a - b on 16 bits, as the subtract steps form them.
uint16_t sub_flags(uint16_t a, uint16_t b)
{
    const uint16_t r = uint16_t(a - b);
    return m68000_device::add_sub_flags(r, a < b, ((a ^ b) & (a ^ r)) & 0x8000, 0x8000);
}

// The multiply loops' working values, kept in locals while the loop runs (it never stops
// between two accesses) and stored once at its end: what each step leaves is what the step
// after it reads, and only the last step's values, and the Z that every merge ANDs, stay.
struct mul_accumulator {
    uint32_t out, ext, in, flags, count;
    int32_t cycles;
    uint32_t z = 0x04;   // Z of every step's flags, ANDed as merge_sr_mul keeps it

    explicit mul_accumulator(const m68000_device& cpu)
        : out(cpu.alu_out), ext(cpu.alu_ext), in(cpu.alu_in), flags(cpu.alu_flags), count(cpu.next_addr),
          cycles(cpu.cycles_left)
    {
    }
    // The add and subtract steps (alu_add_word, alu_sub_word), 2 cycles each.
    void add()
    {
        const uint32_t sum = out + in;
        const uint16_t r = uint16_t(sum);
        flags = m68000_device::add_sub_flags(r, sum > 0xFFFF, ((out ^ sum) & (in ^ sum)) & 0x8000, 0x8000);
        out = r;
        step();
    }
    void subtract()
    {
        const uint32_t diff = out - in;
        const uint16_t r = uint16_t(diff);
        flags = m68000_device::add_sub_flags(r, out < in, ((out ^ in) & (out ^ diff)) & 0x8000, 0x8000);
        out = r;
        step();
    }
    // The accumulator out:ext moves right one place with `bit` entering at the top: one
    // product bit leaves out for bit 15 of ext (and X), one multiplier bit drops out of
    // ext's bottom. N and Z are those of the new high word.
    void shift(uint32_t bit)
    {
        const uint32_t v = (bit << 31) | (out << 15) | (ext >> 1);
        flags = ((out & 1) << 4) | ((v & 0x80000000u) ? 0x08 : (v >> 16) == 0 ? 0x04 : 0);
        out = v >> 16;
        ext = v & 0xFFFF;
        count -= 1;
        step();
    }
    void step()
    {
        cycles -= 2;
        z &= flags;
    }
    // The merges of every step at once: N, V and C of the last, Z only where all had it.
    void store(m68000_device& cpu) const
    {
        cpu.alu_out = uint16_t(out);
        cpu.alu_ext = uint16_t(ext);
        cpu.alu_flags = uint16_t(flags);
        cpu.next_addr = count;
        cpu.cycles_left = cycles;
        cpu.sr = uint16_t((cpu.sr & ~0x0F) | (cpu.sr & z & 0x04) | (flags & 0x0B));
    }
};

}  // namespace

// Bit 1 of alu_ext before a shift is the multiplier bit that the shift brings to bit 0, so
// one add step follows for each 1 bit; the loop ends after the shift that finds the counter 0.
void m68000_device::mul_loop_unsigned()
{
    mul_accumulator m(*this);
    if (branch_cond)
        m.add();
    for (;;) {
        const uint32_t count = m.count & 0x3F;
        const uint32_t next_bit = m.ext & 2;
        m.shift(m.flags & 1);
        if (count == 0)
            break;
        if (next_bit)
            m.add();
    }
    m.store(*this);
}

// Booth recoding with a 0 below bit 0: going up the multiplier, a change from 0 to 1
// subtracts the multiplicand, a change from 1 to 0 adds it. The bit shifted in is the true
// sign of the last add or subtract (N xor V), which a plain shift leaves as it found it.
void m68000_device::mul_loop_signed()
{
    mul_accumulator m(*this);
    if (branch_cond)
        m.subtract();
    for (;;) {
        const uint32_t count = m.count & 0x3F;
        const uint32_t pair = m.ext & 3;
        m.shift(((m.flags >> 3) ^ (m.flags >> 1)) & 1);
        if (count == 0)
            break;
        if (pair == 1)
            m.add();
        else if (pair == 2)
            m.subtract();
    }
    m.store(*this);
}

// R:L is the partial remainder over the dividend's low word, shifted left once per step;
// c is the bit that left R's top, which makes R certainly at least the divisor. A step
// costs 4 with that carry, 6 when it subtracts, 8 when it does not; the sixteenth
// comparison costs nothing of its own.
void m68000_device::divu_divide(uint32_t& dx)
{
    const uint16_t low = uint16_t(dx);
    const uint16_t divisor = alu_in;
    uint16_t r = uint16_t(addr_temp);
    uint16_t l = alu_ext;
    bool carry = r & 0x8000;
    r = uint16_t((r << 1) | (l >> 15));
    l = uint16_t(l << 1);
    next_addr -= 1;
    cycles_left -= 2;
    uint16_t d = 0;
    uint16_t q = 0;
    // Every step's compare merges its flags into sr, and each merge replaces the one before:
    // only the last compare's flags are left to store.
    uint32_t steps = next_addr;
    int32_t cycles = cycles_left;
    for (;;) {
        int32_t cost = 6;
        if (carry || r >= divisor) {
            cost = carry ? 2 : 4;
            d = uint16_t(r - divisor);
            q = 1;
        } else {
            d = r;
            q = 0;
        }
        if (steps == 0)
            break;
        cycles -= cost + 2;
        carry = d & 0x8000;
        r = uint16_t((d << 1) | (l >> 15));
        l = uint16_t((l << 1) | q);
        steps -= 1;
    }
    next_addr = steps;
    cycles_left = cycles;
    alu_flags = sub_flags(r, divisor);
    merge_sr_nzvc();
    // The remainder reaches the register's high word before the quotient its low word.
    dx = (uint32_t(d) << 16) | low;
    alu_and16(alu_out, 0);
    cycles_left -= 4;
    bus_addr = pc;
    irc_latch = irc;
    alu_in = 0;
    next_addr = bus_addr + 2;
    alu_ext = l;
    if (q)
        alu_div_shift1(alu_out);
    else
        alu_div_shift0(alu_out);
    dx = (dx & 0xFFFF0000u) | alu_ext;
    alu_sub16(alu_in, alu_ext);
    merge_sr_nzvc();
}

// On entry the divisor Y is in alu_in and addr_temp's high half, 0 - Y in alu_out, the
// dividend's low word in alu_ext, and branch_cond is 1 when Y is negative. The magnitudes
// are divided as unsigned numbers (the high word of |Dx| below |Y| <= 0x8000 keeps every
// partial remainder within 16 bits); the signs are then applied by the four sign cases.
bool m68000_device::divs_divide(uint32_t dx, uint16_t quick)
{
    const uint16_t h = uint16_t(dx >> 16);
    const uint16_t lo = uint16_t(dx);
    const bool dividend_negative = dx & 0x80000000u;

    cycles_left -= 2;
    if (branch_cond == 1)
        alu_in = alu_out;
    addr_temp = (addr_temp & 0xFFFF0000u) | h;
    next_addr = quick + 1u;
    alu_flags = word_test(h);
    merge_sr_nzvc();
    branch_cond = dividend_negative ? 8 : 0;

    // The dividend's magnitude: 0 - Lo, then 0 - H less its borrow (0x80000000 stays).
    cycles_left -= 2;
    alu_sub16(lo, 0);
    uint16_t high = h;
    if (dividend_negative) {
        cycles_left -= 4;
        alu_ext = alu_out;
        high = uint16_t(0 - h - (alu_flags & 1));
        addr_temp = (addr_temp & 0xFFFF0000u) | high;
    } else {
        cycles_left -= 2;
    }
    alu_flags = sub_flags(high, alu_in);
    merge_sr_nzvc();

    // A high word of |Dx| at |Y| or above cannot give a 16-bit quotient.
    cycles_left -= 2;
    branch_cond = alu_flags & 1;
    alu_pass(high);
    merge_sr_nzvc();
    if (branch_cond == 0)
        return true;

    cycles_left -= 2;
    uint32_t pair = ((uint32_t(high) << 16) | alu_ext) << 1;
    next_addr -= 1;
    // Each step's compare (and, without a borrow, its test of the partial remainder) merges
    // flags that the compare after the loop replaces, and sets branch_cond, which it replaces
    // too: the loop keeps only the pair, the counter and the cycles.
    {
        const uint16_t divisor = alu_in;
        uint32_t steps = next_addr;
        int32_t cycles = cycles_left;
        while (steps & 0x3F) {
            const uint16_t top = uint16_t(pair >> 16);
            if (top >= divisor) {
                pair = (((uint32_t(uint16_t(top - divisor)) << 16) | (pair & 0xFFFF)) << 1) | 1;
                cycles -= 6;
            } else {
                pair <<= 1;
                cycles -= 8;
            }
            steps -= 1;
        }
        next_addr = steps;
        cycles_left = cycles;
    }

    cycles_left -= 4;
    const uint16_t top = uint16_t(pair >> 16);
    alu_sub16(alu_in, top);
    merge_sr_nzvc();
    branch_cond = alu_flags & 1;
    addr_temp = (addr_temp & 0xFFFF0000u) | top;
    alu_ext = uint16_t(pair);

    cycles_left -= 2;
    if (branch_cond == 0) {
        addr_temp = (addr_temp & 0xFFFF0000u) | alu_out;
        alu_ext = uint16_t((alu_ext << 1) | 1);
    } else {
        alu_ext = uint16_t(alu_ext << 1);
    }
    const uint16_t quotient = alu_ext;
    const uint16_t remainder = uint16_t(addr_temp);

    cycles_left -= 4;
    const bool divisor_negative = addr_temp & 0x80000000u;
    alu_flags = word_test(uint16_t(addr_temp >> 16));
    merge_sr_nzvc();
    alu_in = quotient;
    alu_pass(h);
    merge_sr_nzvc();

    cycles_left -= 2;
    addr_temp = (uint32_t(remainder) << 16) | remainder;
    alu_pass(quotient);
    merge_sr_nzvc();
    if (!divisor_negative)
        branch_cond = dividend_negative ? 8 : 0;

    // A positive quotient must stay below 0x8000; a negative one may reach -0x8000.
    if (!divisor_negative && !dividend_negative) {
        bus_addr = pc;
        irc_latch = irc;
        branch_cond = quotient >= 0x8000 ? 8 : 0;
        addr_temp = (addr_temp & 0xFFFF0000u) | quotient;
        next_addr = pc + 2;
        alu_flags = uint16_t((sr & 0x10) | (quotient == 0 ? 0x04 : 0));
        merge_sr_nzvc();
        return branch_cond != 0;
    }
    if (!dividend_negative) {
        cycles_left -= 2;
        irc_latch = irc;
        alu_sub16(quotient, 0);
        bus_addr = pc;
        branch_cond = (alu_flags & 0x0C) ? 1 : 0;
        addr_temp = (addr_temp & 0xFFFF0000u) | alu_out;
        next_addr = pc + 2;
        alu_flags = word_test(alu_out);
        merge_sr_nzvc();
        return branch_cond == 0;
    }
    bool overflow;
    if (!divisor_negative) {
        cycles_left -= 4;
        alu_sub16(quotient, 0);
        merge_sr_nzvc();
        branch_cond = (alu_flags & 0x0C) ? 1 : 0;
        alu_in = alu_out;
        addr_temp = (addr_temp & 0xFFFF0000u) | alu_out;
        overflow = branch_cond == 0;
    } else {
        cycles_left -= 2;
        branch_cond = quotient >= 0x8000 ? 8 : 0;
        addr_temp = (addr_temp & 0xFFFF0000u) | quotient;
        overflow = branch_cond != 0;
    }
    // The remainder takes the dividend's sign.
    alu_sub16(remainder, 0);
    bus_addr = pc;
    irc_latch = irc;
    if (overflow) {
        next_addr = pc + 2;
        return true;
    }
    addr_temp = (uint32_t(alu_out) << 16) | (addr_temp & 0xFFFF);
    alu_pass(alu_in);
    merge_sr_nzvc();
    return false;
}
