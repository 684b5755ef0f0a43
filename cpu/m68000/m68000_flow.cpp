// Helpers of the program-flow states: the index address and the MOVEM register-list scan
// (the condition test is inline in m68000_alu.h).
#include "cpu/m68000/m68000.h"

uint32_t m68000_device::flow_index_address(uint32_t base, uint16_t word, uint16_t displacement)
{
    const uint32_t reg = xreg(word >> 12);
    const uint32_t index = (word & 0x800) ? reg : uint32_t(int32_t(int16_t(reg)));
    branch_cond = word & 0x800;
    alu_pass_displacement(displacement);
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
