// The ALU steps too long to be inline: the word AND of the logic steps, the subtract whose
// flags the divides and CHK use, and the divide's one-place shifts.
#include "cpu/m68000/m68000.h"

void m68000_device::alu_and16(uint16_t a, uint16_t b)
{
    const uint16_t r = a & b;
    alu_out = r;
    alu_flags = uint16_t((sr & 0x10) | (r == 0 ? 0x04 : ((r & 0x8000) ? 0x08 : 0)));
}

void m68000_device::alu_sub16(uint16_t a, uint16_t b)
{
    const uint32_t diff = uint32_t(b) - uint32_t(a);
    const uint16_t r = uint16_t(diff);
    uint16_t f = r == 0 ? 0x04 : ((r & 0x8000) ? 0x08 : 0);
    if (diff & 0x10000)
        f |= 0x11;
    if (((b & ~a & ~r) | (~b & a & r)) & 0x8000)
        f |= 0x02;
    alu_out = r;
    alu_flags = f;
}

void m68000_device::alu_div_shift0(uint16_t v)
{
    const uint32_t pair = ((uint32_t(v) << 16) | alu_ext) << 1;
    alu_ext = uint16_t(pair);
    alu_out = uint16_t(pair >> 16);
    alu_flags = uint16_t((sr & 0x10) | (pair == 0 ? 0x04 : ((pair & 0x80000000u) ? 0x08 : 0)) |
                         ((v & 0x8000) ? 0x01 : 0));
}

void m68000_device::alu_div_shift1(uint16_t v)
{
    const uint32_t pair = (((uint32_t(v) << 16) | alu_ext) << 1) | 1;
    alu_ext = uint16_t(pair);
    alu_out = uint16_t(pair >> 16);
    alu_flags = uint16_t((sr & 0x10) | ((pair & 0x80000000u) ? 0x08 : 0) | ((v & 0x8000) ? 0x01 : 0));
}
