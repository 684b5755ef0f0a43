// The input word the frontend hands the board, one bit per input: which bit each input takes,
// which bit of which port the 68000 reads it through (both ports are active low), and the
// opposite directions that cancel each other. The version records, the adapter and the main
// memory map all take their numbers from here.
#pragma once

#include <cstdint>

namespace input_word {

// The bit of each input in the word. The word is a file format: movies record it frame by
// frame and replay it through these numbers, so an input is only ever added at the end
// (before `count`); one inserted or moved before it would make every recorded movie press
// other inputs than it did (tests/board/input_word_test.cpp pins each bit).
enum input : uint8_t {
    p1_up, p1_down, p1_left, p1_right, p1_a, p1_b, p1_c, p1_start,
    p2_up, p2_down, p2_left, p2_right, p2_a, p2_b, p2_c, p2_start,
    coin1, coin2, test, service,
    count
};

constexpr uint32_t mask(input i) { return 1u << i; }

// The P1/P2 port: the input behind each of its bits, bit 0 first.
inline constexpr input p1p2_port[16] = {
    p1_start, p1_up, p1_down, p1_left, p1_right, p1_a, p1_b, p1_c,
    p2_start, p2_up, p2_down, p2_left, p2_right, p2_a, p2_b, p2_c,
};

// The system port: the inputs it carries and the bit each pulls low; the other bits stay high.
struct port_bit {
    input from;
    uint16_t bit;
};
inline constexpr port_bit system_port[4] = {
    {coin1, 0x0001}, {coin2, 0x0002}, {test, 0x0010}, {service, 0x0020},
};

// A stick cannot point both ways at once: pressed together, the two directions cancel.
inline constexpr uint32_t opposite_pairs[4] = {
    mask(p1_up) | mask(p1_down), mask(p1_left) | mask(p1_right),
    mask(p2_up) | mask(p2_down), mask(p2_left) | mask(p2_right),
};

constexpr uint32_t cancel_opposites(uint32_t bits)
{
    for (uint32_t pair : opposite_pairs)
        if ((bits & pair) == pair) bits &= ~pair;
    return bits;
}

constexpr uint16_t p1p2_word(uint32_t bits)
{
    uint16_t word = 0xFFFF;
    for (int bit = 0; bit < 16; ++bit)
        if (bits & mask(p1p2_port[bit])) word = static_cast<uint16_t>(word & ~(1u << bit));
    return word;
}

constexpr uint16_t system_word(uint32_t bits)
{
    uint16_t word = 0xFFFF;
    for (const port_bit& p : system_port)
        if (bits & mask(p.from)) word = static_cast<uint16_t>(word & ~p.bit);
    return word;
}

}  // namespace input_word
