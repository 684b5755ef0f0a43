// The state rows and the decode table built from them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cpu/m68000/m68000.h"
#include "m68k_harness.h"

namespace {

const std::vector<uint16_t>& table() { return m68k_test::shared_decode_table(); }

TEST(Decode, OpcodesDecodeToTheirStates)
{
    const struct { uint16_t opcode; uint16_t state; } cases[] = {
        {0x4AFC, 6}, {0x4E74, 6}, {0x4E7A, 6}, {0x42C0, 6}, {0x4848, 6}, {0x0E00, 6}, {0x1008, 6},
        {0x6000, 981}, {0x6001, 982}, {0x60FF, 982}, {0x7000, 1013}, {0x70FF, 1013}, {0x7100, 6},
        {0x4E40, 759}, {0x4E4F, 759}, {0xA123, 8}, {0xFFFF, 9}, {0x0000, 10}, {0x003C, 18}, {0x007C, 27},
        {0x00BC, 6}, {0x4E70, 764}, {0x4E71, 765}, {0x4E72, 766}, {0x4E73, 767}, {0x4E75, 768},
        {0x4E76, 769}, {0x4E77, 770}, {0x48E7, 706}, {0x4CDF, 752}, {0x6F00, 1011}, {0x6F01, 1012},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table()[c.opcode], c.state) << std::hex << "opcode 0x" << c.opcode;
}

TEST(Decode, CountsOfTheWholeTable)
{
    std::map<uint16_t, int> per_state;
    for (uint16_t s : table())
        ++per_state[s];
    EXPECT_EQ(per_state[st_illegal], 11529);
    EXPECT_EQ(per_state[st_line_a], 4096);
    EXPECT_EQ(per_state[st_line_f], 4096);
    // Every instruction state owns at least its lowest opcode; none of 0-5 and 7 owns one.
    for (uint16_t s : {0, 1, 2, 3, 4, 5, 7})
        EXPECT_EQ(per_state.count(s), 0u) << s;
    for (size_t s = 10; s < m68k_state_count; ++s)
        EXPECT_GT(per_state[uint16_t(s)], 0) << m68k_state_rows[s].name;
}

TEST(Decode, PatternListHoldsOneEntryPerStateFromEight)
{
    EXPECT_EQ(m68k_decode_pattern_count, 1527u);
    EXPECT_EQ(m68k_decode_patterns[m68k_decode_pattern_count][1], 0);
    EXPECT_EQ(m68k_decode_patterns[1525][2], st_line_a);
    EXPECT_EQ(m68k_decode_patterns[1526][2], st_line_f);
    std::map<uint16_t, int> masks;
    for (size_t i = 0; i < m68k_decode_pattern_count; ++i)
        ++masks[m68k_decode_patterns[i][1]];
    const std::map<uint16_t, int> expected = {{0xF1F8, 521}, {0xFFF8, 476}, {0xF1FF, 287}, {0xFFFF, 223},
                                              {0xFF00, 16},  {0xF000, 2},   {0xFFF0, 1},   {0xF100, 1}};
    EXPECT_EQ(masks, expected);
}

TEST(Decode, StatesAreNumberedByTheirLowestOpcode)
{
    uint32_t previous = 0;
    for (size_t s = 10; s < m68k_state_count; ++s) {
        const m68k_state_row& r = m68k_state_rows[s];
        ASSERT_EQ(r.number, s);
        const uint16_t lowest = r.mask == 0xFF00 ? uint16_t(r.bits | 1) : r.bits;
        EXPECT_EQ(table()[lowest], s) << r.name;
        if (s > 10) {
            EXPECT_GT(lowest, previous) << r.name;
        }
        previous = lowest;
    }
}

// The first state of every run of the state list, with its name and lowest opcode.
TEST(Decode, RunsOfTheStateList)
{
    const struct { uint16_t state; const char* name; uint16_t lowest; } runs[] = {
        {10, "op_ori_b_im_dn", 0x0000},     {18, "op_ori_b_im_ccr", 0x003C},   {27, "op_ori_w_im_sr", 0x007C},
        {36, "op_btst_l_dn_dn", 0x0100},    {37, "op_movep_w_di_dn", 0x0108},  {48, "op_bchg_l_dn_dn", 0x0140},
        {101, "op_subi_b_im_dn", 0x0400},   {149, "op_btst_l_im_dn", 0x0800},  {233, "op_move_b_dn_dn", 0x1000},
        {321, "op_move_l_dn_dn", 0x2000},   {333, "op_movea_l_dn_an", 0x2040}, {429, "op_move_w_dn_dn", 0x3000},
        {537, "op_negx_b_dn", 0x4000},      {561, "op_move_w_sr_dn", 0x40C0},  {580, "op_lea_l_ai_an", 0x41D0},
        {670, "op_move_w_dn_sr", 0x46C0},   {689, "op_swap_dn", 0x4840},       {759, "op_trap_im", 0x4E40},
        {760, "op_link_w_an_im", 0x4E50},   {765, "op_nop", 0x4E71},           {785, "op_addq_b_im_dn", 0x5000},
        {811, "op_st_b_dn", 0x50C0},        {812, "op_dbt_dn_rel", 0x50C8},    {847, "op_dbra_dn_rel", 0x51C8},
        {981, "op_bra_w_rel", 0x6000},      {982, "op_bra_b_rel", 0x6001},     {1013, "op_moveq_im_dn", 0x7000},
        {1058, "op_sbcd_b_dn_dn", 0x8100},  {1059, "op_sbcd_pd_pd", 0x8108},   {1127, "op_suba_w_dn_an", 0x90C0},
        {1226, "op_cmpm_b_pi_pi", 0xB108},  {1317, "op_exg_l_dn_dn", 0xC140},  {1326, "op_exg_l_dn_an", 0xC188},
        {1419, "op_adda_l_dn_an", 0xD1C0},  {1431, "op_asr_b_im_dn", 0xE000},  {1455, "op_asr_w_ai", 0xE0D0},
        {1486, "op_asl_w_ai", 0xE1D0},      {1534, "op_rol_w_al", 0xE7F9},
    };
    for (const auto& r : runs) {
        const m68k_state_row& row = m68k_state_rows[r.state];
        EXPECT_STREQ(row.name, r.name);
        EXPECT_EQ(row.mask == 0xFF00 ? uint16_t(row.bits | 1) : row.bits, r.lowest) << r.name;
    }
}

TEST(Decode, RebuildKeepsEveryEntry)
{
    m68000_device cpu;
    cpu.decode_table.assign(70000, 1234);   // longer than the table, entries not the illegal state
    cpu.build_decode_table();
    ASSERT_EQ(cpu.decode_table.size(), 65536u);
    EXPECT_EQ(cpu.decode_table[0x4E71], 1234);
    cpu.decode_table.clear();
    cpu.build_decode_table();
    const std::vector<uint16_t> first = cpu.decode_table;
    cpu.build_decode_table();
    EXPECT_EQ(cpu.decode_table, first);
    EXPECT_EQ(first, table());
}

}  // namespace
