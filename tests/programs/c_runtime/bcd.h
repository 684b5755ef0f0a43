/* Packed BCD addition and subtraction of eight digits (four bytes, most significant first)
   with the 68000's ABCD and SBCD; the carry or borrow out of the top digit goes to *flag.
   Built for the host the same functions work digit by digit in C, so a test can compute
   what the 68000 must give. */
#ifndef C_RUNTIME_BCD_H
#define C_RUNTIME_BCD_H

#include <stdint.h>

#if defined(__m68k__)
/* The 68000 is big-endian: byte 0 is the most significant. */
union bcd_bytes {
    uint32_t value;
    uint8_t bytes[4];
};

/* ABCD and SBCD take the X flag in and give it out, so the four byte steps chain from the
   lowest byte up; the predecrement form walks the bytes downwards in memory. */
#define BCD_STEPS(op)                                                                              \
    union bcd_bytes x = {a};                                                                       \
    union bcd_bytes y = {b};                                                                       \
    uint8_t* px = x.bytes + 4;                                                                     \
    uint8_t* py = y.bytes + 4;                                                                     \
    uint8_t out;                                                                                   \
    __asm__ volatile("move.w #0, %%ccr\n\t" op " -(%1), -(%0)\n\t" op " -(%1), -(%0)\n\t" op      \
                     " -(%1), -(%0)\n\t" op " -(%1), -(%0)\n\t"                                    \
                     "scs %2"                                                                      \
                     : "+a"(px), "+a"(py), "=d"(out)                                               \
                     :                                                                             \
                     : "cc", "memory");                                                            \
    *flag = out & 1;                                                                               \
    return x.value;

static inline uint32_t bcd_add(uint32_t a, uint32_t b, uint32_t* flag) { BCD_STEPS("abcd") }
static inline uint32_t bcd_subtract(uint32_t a, uint32_t b, uint32_t* flag) { BCD_STEPS("sbcd") }
#undef BCD_STEPS

#else

static inline uint32_t bcd_add(uint32_t a, uint32_t b, uint32_t* flag)
{
    uint32_t result = 0;
    uint32_t carry = 0;
    for (int digit = 0; digit < 8; ++digit) {
        uint32_t d = ((a >> (4 * digit)) & 0xF) + ((b >> (4 * digit)) & 0xF) + carry;
        carry = d > 9;
        if (carry)
            d -= 10;
        result |= d << (4 * digit);
    }
    *flag = carry;
    return result;
}

static inline uint32_t bcd_subtract(uint32_t a, uint32_t b, uint32_t* flag)
{
    uint32_t result = 0;
    uint32_t borrow = 0;
    for (int digit = 0; digit < 8; ++digit) {
        int32_t d = (int32_t)((a >> (4 * digit)) & 0xF) - (int32_t)((b >> (4 * digit)) & 0xF) - (int32_t)borrow;
        borrow = d < 0;
        if (borrow)
            d += 10;
        result |= (uint32_t)d << (4 * digit);
    }
    *flag = borrow;
    return result;
}

#endif
#endif
