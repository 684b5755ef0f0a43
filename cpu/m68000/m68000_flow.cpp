// Helpers of the program-flow states: condition tests, the index address and the MOVEM
// register-list scan.
#include "cpu/m68000/m68000.h"

uint32_t m68000_device::condition_true(unsigned cc) const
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

uint32_t m68000_device::flow_index_address(uint32_t base)
{
    const uint16_t word = irc;
    const uint32_t reg = xreg(word >> 12);
    const uint32_t index = (word & 0x800) ? reg : uint32_t(int32_t(int16_t(reg)));
    branch_cond = word & 0x800;
    alu_pass_displacement(read_latch);
    return base + uint32_t(int32_t(int16_t(alu_out))) + index;
}

void m68000_device::movem_scan_normal()
{
    if (reg_list == 0) {
        reg_index = 0;
        return;
    }
    const unsigned bit = unsigned(__builtin_ctz(reg_list));
    reg_index = bit == 15 ? a7_index : bit;
    reg_list = uint16_t(reg_list & (reg_list - 1));
}

void m68000_device::movem_scan_reversed()
{
    if (reg_list == 0) {
        reg_index = a7_index;
        return;
    }
    const unsigned bit = unsigned(__builtin_ctz(reg_list));
    reg_index = bit == 0 ? a7_index : 15 - bit;
    reg_list = uint16_t(reg_list & (reg_list - 1));
}
