// Out-of-line steps of the system-control family: the ALU passes its operand address steps
// make.
#include "cpu/m68000/m68000.h"

void m68000_device::alu_pass_carry(uint16_t v)
{
    alu_out = v;
    alu_flags = uint16_t(((sr & 0x10) ? 0x11 : 0) | (v == 0 ? 0x04 : 0) | ((v & 0x8000) ? 0x08 : 0));
}

void m68000_device::alu_pass_displacement(uint16_t v)
{
    const uint8_t displacement = uint8_t(v);
    alu_out = uint16_t(int16_t(int8_t(displacement)));
    alu_flags = uint16_t((displacement & 0x80) ? 0x08 : displacement == 0 ? 0x04 : 0);
}
