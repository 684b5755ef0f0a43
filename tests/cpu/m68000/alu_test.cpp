// The shared add and subtract steps and their merges into sr, on the cases that tell a
// wrong carry, overflow or long-result Z apart.
#include <gtest/gtest.h>

#include "cpu/m68000/m68000.h"

namespace {

enum class step { add8, sub8, add_word, sub_word };

struct single_case {
    step op;
    uint16_t d, s;
    uint16_t out, flags;
};

TEST(AluSteps, ByteAndWordStepsGiveResultAndFlags)
{
    const single_case cases[] = {
        {step::add8, 0x80, 0x80, 0x100, 0x17},     // carry out of bit 7, overflow, zero
        {step::add8, 0x7F, 0x01, 0x80, 0x0A},      // overflow into the sign
        {step::add8, 0x12FF, 0x3401, 0x100, 0x15}, // high bytes take no part
        {step::sub8, 0x00, 0x01, 0xFFFF, 0x19},    // borrow fills bits 8-15
        {step::sub8, 0x80, 0x01, 0x7F, 0x02},      // overflow out of the sign
        {step::sub8, 0x05, 0x05, 0x00, 0x04},
        {step::add_word, 0xFFFF, 0x0001, 0x0000, 0x15},
        {step::add_word, 0x7FFF, 0x0001, 0x8000, 0x0A},
        {step::sub_word, 0x1234, 0x1234, 0x0000, 0x04},
        {step::sub_word, 0x8000, 0x0001, 0x7FFF, 0x02},
        {step::sub_word, 0x0000, 0x8000, 0x8000, 0x1B},
    };
    for (const single_case& c : cases) {
        m68000_device cpu;
        cpu.sr = 0x2710;   // X set beforehand: no step keeps it
        switch (c.op) {
        case step::add8: cpu.alu_add8(c.d, c.s); break;
        case step::sub8: cpu.alu_sub8(c.d, c.s); break;
        case step::add_word: cpu.alu_add_word(c.d, c.s); break;
        case step::sub_word: cpu.alu_sub_word(c.d, c.s); break;
        }
        EXPECT_EQ(cpu.alu_out, c.out) << std::hex << c.d << " " << c.s;
        EXPECT_EQ(cpu.alu_flags, c.flags) << std::hex << c.d << " " << c.s;
    }
}

struct long_case {
    bool subtract;
    uint32_t d, s;
    uint32_t result;
    uint16_t sr_codes, high_flags;
};

TEST(AluSteps, LongOperandsRunAsTwoHalvesWithZOfTheWhole)
{
    const long_case cases[] = {
        {false, 0x0000FFFF, 0x00000001, 0x00010000, 0x00, 0x00},
        {false, 0x00010000, 0xFFFF0000, 0x00000000, 0x15, 0x15},
        {true, 0x00010000, 0x00000001, 0x0000FFFF, 0x00, 0x04},   // high half zero, whole not
        {true, 0x00000000, 0x00000001, 0xFFFFFFFF, 0x19, 0x19},
        {true, 0x80000000, 0x00000001, 0x7FFFFFFF, 0x02, 0x02},
    };
    for (const long_case& c : cases) {
        m68000_device cpu;
        cpu.sr = 0x2700;
        if (c.subtract)
            cpu.alu_sub_word(uint16_t(c.d), uint16_t(c.s));
        else
            cpu.alu_add_word(uint16_t(c.d), uint16_t(c.s));
        cpu.merge_sr();
        const uint16_t low = cpu.alu_out;
        if (c.subtract)
            cpu.alu_sub_high(uint16_t(c.d >> 16), uint16_t(c.s >> 16));
        else
            cpu.alu_add_high(uint16_t(c.d >> 16), uint16_t(c.s >> 16));
        cpu.merge_sr_high();
        EXPECT_EQ((uint32_t(cpu.alu_out) << 16) | low, c.result) << std::hex << c.d << " " << c.s;
        EXPECT_EQ(cpu.sr, 0x2700 | c.sr_codes) << std::hex << c.d << " " << c.s;
        EXPECT_EQ(cpu.alu_flags, c.high_flags) << std::hex << c.d << " " << c.s;
    }
}

}  // namespace
