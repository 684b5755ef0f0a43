// Out-of-line steps of the single-operand, decimal, shift and rotate instructions.
#include "cpu/m68000/m68000.h"

namespace {

uint16_t decimal_flags(int32_t r, bool carry, bool overflow)
{
    const uint8_t byte = uint8_t(r);
    return uint16_t((carry ? 0x11 : 0) | ((byte & 0x80) ? 0x08 : 0) | (byte == 0 ? 0x04 : 0) | (overflow ? 0x02 : 0));
}

}  // namespace

// The adjust steps run on the binary sum as the chip's decimal adder does, so digits above
// 9 give the chip's results rather than being refused.
void m68000_device::alu_abcd(uint16_t d, uint16_t s)
{
    const int32_t x = (sr >> 4) & 1;
    const int32_t low = (s & 0x0F) + (d & 0x0F) + x;
    const int32_t sum = (s & 0xFF) + (d & 0xFF) + x;
    int32_t r = low >= 10 ? sum + 6 : sum;
    if (r > 0x9F)
        r += 0x60;
    alu_out = uint16_t(r);
    alu_flags = decimal_flags(r, r >= 0x100, (r & 0x80) && !(sum & 0x80));
}

// The borrow is that of the adjusted difference: a low-digit adjust alone can make it
// negative (0x10 - 0x0F - 1).
void m68000_device::alu_sbcd(uint16_t d, uint16_t s)
{
    const int32_t x = (sr >> 4) & 1;
    const int32_t low = (d & 0x0F) - (s & 0x0F) - x;
    const int32_t diff = (d & 0xFF) - (s & 0xFF) - x;
    int32_t r = low < 0 ? diff - 6 : diff;
    if (diff < 0)
        r -= 0x60;
    alu_out = uint16_t(r);
    alu_flags = decimal_flags(r, r < 0, (diff & 0x80) && !(r & 0x80));
}

namespace {

struct shift_result {
    uint32_t value;
    uint16_t flags;
};

// One pass of a shift or rotate on the low `width` bits of v. `x` is the X bit the pass
// finds in sr, `v_in` the V that ASL carries over from earlier passes.
inline shift_result shift_one(unsigned op, uint32_t v, unsigned width, uint16_t x, uint16_t v_in)
{
    const uint32_t top = uint32_t(1) << (width - 1);
    const uint32_t mask = top | (top - 1);
    uint32_t r = 0;
    bool carry = false;
    uint16_t overflow = 0;
    switch (op) {
    case m68000_device::shift_asr:
        carry = v & 1;
        r = (v >> 1) | (v & top);
        break;
    case m68000_device::shift_lsr:
        carry = v & 1;
        r = v >> 1;
        break;
    case m68000_device::shift_roxr:
        carry = v & 1;
        r = (v >> 1) | (x ? top : 0);
        break;
    case m68000_device::shift_ror:
        carry = v & 1;
        r = (v >> 1) | (carry ? top : 0);
        break;
    case m68000_device::shift_asl:
        carry = v & top;
        r = (v << 1) & mask;
        overflow = uint16_t(v_in | (((r ^ v) & top) ? 0x02 : 0));
        break;
    case m68000_device::shift_lsl:
        carry = v & top;
        r = (v << 1) & mask;
        break;
    case m68000_device::shift_roxl:
        carry = v & top;
        r = ((v << 1) & mask) | (x ? 1 : 0);
        break;
    default:   // rol
        carry = v & top;
        r = ((v << 1) & mask) | (carry ? 1 : 0);
        break;
    }
    return {r, uint16_t((carry ? 0x11 : 0) | ((r & top) ? 0x08 : 0) | (r == 0 ? 0x04 : 0) | overflow)};
}

// ROL and ROR leave X alone; every other shift and rotate sets it with C.
inline uint16_t shift_sr_mask(unsigned op)
{
    return (op == m68000_device::shift_ror || op == m68000_device::shift_rol) ? 0x0F : 0x1F;
}

}  // namespace

void m68000_device::shift_memory_step(unsigned op, uint16_t v)
{
    const shift_result step = shift_one(op, v, 16, sr & 0x10, 0);
    alu_out = uint16_t(step.value);
    alu_flags = step.flags;
    const uint16_t mask = shift_sr_mask(op);
    sr = uint16_t((sr & ~mask) | (alu_flags & mask));
}

void m68000_device::shift_register_loop(unsigned op, unsigned width)
{
    uint32_t value = width == 32 ? (uint32_t(alu_ext) << 16) | alu_out : alu_out & ((1u << width) - 1);
    const uint32_t passes = (next_addr & 63) + 1;
    const uint16_t mask = shift_sr_mask(op);
    uint16_t status = sr;
    uint16_t flags = alu_flags;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        const shift_result step = shift_one(op, value, width, status & 0x10, status & 0x02);
        value = step.value;
        flags = step.flags;
        status = uint16_t((status & ~mask) | (flags & mask));
    }
    sr = status;
    alu_flags = flags;
    alu_out = uint16_t(value);
    if (width == 32)
        alu_ext = uint16_t(value >> 16);
    cycles_left -= int32_t(2 * passes);
}
