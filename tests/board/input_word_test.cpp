// The input word's table against the numbers the records, the adapter and the main memory map
// carried before it, on every word of inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "board/input_word.h"
#include "port/pgm_adapter.h"

namespace {

// The numbers as they stood in each of the three places.
constexpr int old_p1p2_sources[16] = {7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14};

uint16_t old_p1p2(uint32_t input_bits)
{
    uint16_t word = 0xFFFF;
    for (int bit = 0; bit < 16; ++bit)
        if (input_bits & (1u << old_p1p2_sources[bit])) word = static_cast<uint16_t>(word & ~(1u << bit));
    return word;
}

uint16_t old_system(uint32_t input_bits)
{
    uint16_t word = 0xFFFF;
    if (input_bits & (1u << 16)) word &= ~0x0001;
    if (input_bits & (1u << 17)) word &= ~0x0002;
    if (input_bits & (1u << 18)) word &= ~0x0010;
    if (input_bits & (1u << 19)) word &= ~0x0020;
    return word;
}

uint32_t old_cancel(uint32_t bits)
{
    for (uint32_t pair : {0x3u, 0xCu, 0x300u, 0xC00u})
        if ((bits & pair) == pair) bits &= ~pair;
    return bits;
}

constexpr const char* old_row_ids[20] = {
    "p1_up", "p1_down", "p1_left", "p1_right", "p1_b1", "p1_b2", "p1_b3", "p1_start",
    "p2_up", "p2_down", "p2_left", "p2_right", "p2_b1", "p2_b2", "p2_b3", "p2_start",
    "coin1", "coin2", "test", "service",
};

}  // namespace

TEST(InputWord, PortsAndCancellingAsBeforeOnEveryWord)
{
    // Every combination of the twenty inputs, alone and with every bit above them set.
    for (uint32_t low = 0; low < (1u << input_word::count); ++low) {
        for (uint32_t bits : {low, low | ~((1u << input_word::count) - 1)}) {
            ASSERT_EQ(input_word::p1p2_word(bits), old_p1p2(bits)) << std::hex << bits;
            ASSERT_EQ(input_word::system_word(bits), old_system(bits)) << std::hex << bits;
            ASSERT_EQ(input_word::cancel_opposites(bits), old_cancel(bits)) << std::hex << bits;
        }
    }
}

TEST(InputWord, RecordsGiveEachInputItsOldBit)
{
    for (int32_t v = 0; v < pgm_adapter_record_count; ++v) {
        const fe_game_adapter& r = pgm_adapter_records()[v];
        ASSERT_EQ(r.input_count, 20);
        for (int32_t i = 0; i < r.input_count; ++i) {
            EXPECT_STREQ(r.inputs[i].name, old_row_ids[i]);
            EXPECT_EQ(r.inputs[i].mask, 1u << i) << r.inputs[i].name;
        }
    }
}

// Movies hold input words: a recorded bit keeps its input for good. New inputs go after the
// last of these, so only an insertion or a move fails here.
TEST(InputWord, EveryRecordedBitKeepsItsInput)
{
    using namespace input_word;
    constexpr struct {
        input in;
        int bit;
    } recorded[] = {
        {p1_up, 0},   {p1_down, 1},  {p1_left, 2},  {p1_right, 3},  {p1_a, 4},    {p1_b, 5},   {p1_c, 6},
        {p1_start, 7}, {p2_up, 8},   {p2_down, 9},  {p2_left, 10},  {p2_right, 11}, {p2_a, 12}, {p2_b, 13},
        {p2_c, 14},   {p2_start, 15}, {coin1, 16},  {coin2, 17},    {test, 18},   {service, 19},
    };
    for (const auto& r : recorded) EXPECT_EQ(int(r.in), r.bit);
    EXPECT_GE(int(count), int(std::size(recorded)));
}
