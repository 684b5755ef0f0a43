// The state rows and the decode table built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cpu/m68000/m68000.h"
#include "m68k_harness.h"

namespace {

// Checks the 65,536-entry table that maps an opcode to a state number, and the pattern list kept
// beside it, against the state rows. The rows act as the reference: an opcode fits a row when its
// bits under mask equal the row's bits, and number is the row's own index. One test compares
// hand-picked opcodes with literal states, while the others walk the rows or the whole table. The
// walks share first_instruction as the border between the special states and the instruction rows,
// so they depend on line F staying the last special state.
const std::array<uint16_t, 65536>& table() { return m68k_decode_table(); }

// The special states come first, line F the last of them; the instruction rows follow.
constexpr size_t first_instruction = size_t(st_line_f) + 1;

TEST(Decode, OpcodesDecodeToTheirStates)
{
    namespace s = m68k_state;
    // Many entries sit on the edges of a pattern. 0x6000 and 0x6001 part the word branch from the
    // byte branch, 0x4E40 and 0x4E4F are the two ends of TRAP, and 0x7100 sets bit 8, which MOVEQ
    // needs clear, so it is illegal.
    const struct { uint16_t opcode; uint16_t state; } cases[] = {
        {0x4AFC, st_illegal},         {0x4E74, st_illegal},          {0x4E7A, st_illegal},
        {0x42C0, st_illegal},         {0x4848, st_illegal},          {0x0E00, st_illegal},
        {0x1008, st_illegal},         {0x6000, s::op_bra_w_rel},     {0x6001, s::op_bra_b_rel},
        {0x60FF, s::op_bra_b_rel},    {0x7000, s::op_moveq_im_dn},   {0x70FF, s::op_moveq_im_dn},
        {0x7100, st_illegal},         {0x4E40, s::op_trap_im},       {0x4E4F, s::op_trap_im},
        {0xA123, st_line_a},          {0xFFFF, st_line_f},           {0x0000, s::op_ori_b_im_dn},
        {0x003C, s::op_ori_b_im_ccr}, {0x007C, s::op_ori_w_im_sr},   {0x00BC, st_illegal},
        {0x4E70, s::op_reset},        {0x4E71, s::op_nop},           {0x4E72, s::op_stop_im},
        {0x4E73, s::op_rte},          {0x4E75, s::op_rts},           {0x4E76, s::op_trapv},
        {0x4E77, s::op_rtr},          {0x48E7, s::op_movem_l_an_pd}, {0x4CDF, s::op_movem_l_pi_dn},
        {0x6F00, s::op_ble_w_rel},    {0x6F01, s::op_ble_b_rel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table()[c.opcode], c.state) << std::hex << "opcode 0x" << c.opcode;
}

TEST(Decode, CountsOfTheWholeTable)
{
    // Reading with [] adds a zero entry for a missing state, which is why the special states are
    // tested with count() below.
    std::map<uint16_t, int> per_state;
    for (uint16_t s : table())
        ++per_state[s];
    // The opcodes no row's pattern takes are the illegal ones, counted from the rows alone.
    int unclaimed = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 0xFFFF and the loop
    // would not end.
    for (uint32_t op = 0; op < 0x10000; ++op)
        unclaimed += std::none_of(std::begin(m68k_state_rows), std::end(m68k_state_rows), [op](const m68k_state_row& r) {
            // A row without a pattern has mask 0. Without the first test, such a row with bits 0
            // would match all opcodes and bring unclaimed down to 0.
            return r.mask != 0 && (op & r.mask) == r.bits;
        });
    // The illegal state's own row has mask 0, so even 0x4AFC, the ILLEGAL instruction, counts as
    // unclaimed here.
    EXPECT_EQ(per_state[st_illegal], unclaimed);
    // Fixing the top four bits leaves twelve free: 0xA000 to 0xAFFF is 4096 opcodes, and line F is
    // the same size.
    EXPECT_EQ(per_state[st_line_a], 4096);
    EXPECT_EQ(per_state[st_line_f], 4096);
    // Every instruction state owns at least its lowest opcode; no special state but the three
    // exceptions an opcode raises owns one.
    for (uint16_t s : {st_reset, st_bus_error, st_address_error, st_halted, st_interrupt, st_trace, st_privilege})
        EXPECT_EQ(per_state.count(s), 0u) << m68k_state_rows[s].name;
    // A count of 0 would mean that other rows had taken all the opcodes of this one.
    for (size_t s = first_instruction; s < m68k_state_count; ++s)
        EXPECT_GT(per_state[uint16_t(s)], 0) << m68k_state_rows[s].name;
}

TEST(Decode, PatternListHoldsTheRowsPatternsWithLinesAAndFLast)
{
    // The instruction rows in their order, then the two line exceptions, each as its row has it.
    std::vector<uint16_t> order;
    for (size_t s = first_instruction; s < m68k_state_count; ++s)
        order.push_back(uint16_t(s));
    order.push_back(st_line_a);
    order.push_back(st_line_f);
    // The loop indexes the pattern list by the size of order, so a wrong count has to stop the
    // test here.
    ASSERT_EQ(m68k_decode_pattern_count, order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const m68k_state_row& r = m68k_state_rows[order[i]];
        SCOPED_TRACE(r.name);
        EXPECT_NE(r.mask, 0);
        // A pattern holds bits, mask and number in that order, while the row is read by field
        // name.
        EXPECT_EQ(m68k_decode_patterns[i][0], r.bits);
        EXPECT_EQ(m68k_decode_patterns[i][1], r.mask);
        EXPECT_EQ(m68k_decode_patterns[i][2], r.number);
    }
    // The entry just past the count ends the list with mask 0. This works as an end mark because
    // the loop above found a nonzero mask in all the real patterns.
    EXPECT_EQ(m68k_decode_patterns[m68k_decode_pattern_count][1], 0);
    // No special state but the line exceptions carries a pattern.
    for (size_t s = 0; s < first_instruction; ++s) {
        if (s != st_line_a && s != st_line_f) {
            EXPECT_EQ(m68k_state_rows[s].mask, 0) << m68k_state_rows[s].name;
        }
    }
}

TEST(Decode, StatesAreNumberedByTheirLowestOpcode)
{
    uint32_t previous = 0;
    for (size_t s = first_instruction; s < m68k_state_count; ++s) {
        const m68k_state_row& r = m68k_state_rows[s];
        ASSERT_EQ(r.number, s);
        // A byte branch has mask 0xFF00, but the opcode with a zero low byte belongs to the word
        // form. So op_bra_b_rel, with bits 0x6000, starts at 0x6001. For other rows the free bits
        // are zero in bits, which is already the lowest match.
        const uint16_t lowest = r.mask == 0xFF00 ? uint16_t(r.bits | 1) : r.bits;
        EXPECT_EQ(table()[lowest], s) << r.name;
        // The first instruction row starts at opcode 0x0000, which is not greater than the initial
        // previous of 0, so it is left out of the comparison.
        if (s > first_instruction) {
            EXPECT_GT(lowest, previous) << r.name;
        }
        previous = lowest;
    }
}

// The first state of every run of the state list, with its name and lowest opcode.
TEST(Decode, RunsOfTheStateList)
{
    namespace s = m68k_state;
    // Names and opcodes are written out rather than derived, so a constant that points at the
    // wrong row shows up even when the rows agree among themselves.
    const struct { uint16_t state; const char* name; uint16_t lowest; } runs[] = {
        {s::op_ori_b_im_dn, "op_ori_b_im_dn", 0x0000},
        {s::op_ori_b_im_ccr, "op_ori_b_im_ccr", 0x003C},
        {s::op_ori_w_im_sr, "op_ori_w_im_sr", 0x007C},
        {s::op_btst_l_dn_dn, "op_btst_l_dn_dn", 0x0100},
        {s::op_movep_w_di_dn, "op_movep_w_di_dn", 0x0108},
        {s::op_bchg_l_dn_dn, "op_bchg_l_dn_dn", 0x0140},
        {s::op_subi_b_im_dn, "op_subi_b_im_dn", 0x0400},
        {s::op_btst_l_im_dn, "op_btst_l_im_dn", 0x0800},
        {s::op_move_b_dn_dn, "op_move_b_dn_dn", 0x1000},
        {s::op_move_l_dn_dn, "op_move_l_dn_dn", 0x2000},
        {s::op_movea_l_dn_an, "op_movea_l_dn_an", 0x2040},
        {s::op_move_w_dn_dn, "op_move_w_dn_dn", 0x3000},
        {s::op_negx_b_dn, "op_negx_b_dn", 0x4000},
        {s::op_move_w_sr_dn, "op_move_w_sr_dn", 0x40C0},
        {s::op_lea_l_ai_an, "op_lea_l_ai_an", 0x41D0},
        {s::op_move_w_dn_sr, "op_move_w_dn_sr", 0x46C0},
        {s::op_swap_dn, "op_swap_dn", 0x4840},
        {s::op_trap_im, "op_trap_im", 0x4E40},
        {s::op_link_w_an_im, "op_link_w_an_im", 0x4E50},
        {s::op_nop, "op_nop", 0x4E71},
        {s::op_addq_b_im_dn, "op_addq_b_im_dn", 0x5000},
        {s::op_st_b_dn, "op_st_b_dn", 0x50C0},
        {s::op_dbt_dn_rel, "op_dbt_dn_rel", 0x50C8},
        {s::op_dbra_dn_rel, "op_dbra_dn_rel", 0x51C8},
        {s::op_bra_w_rel, "op_bra_w_rel", 0x6000},
        {s::op_bra_b_rel, "op_bra_b_rel", 0x6001},
        {s::op_moveq_im_dn, "op_moveq_im_dn", 0x7000},
        {s::op_sbcd_b_dn_dn, "op_sbcd_b_dn_dn", 0x8100},
        {s::op_sbcd_pd_pd, "op_sbcd_pd_pd", 0x8108},
        {s::op_suba_w_dn_an, "op_suba_w_dn_an", 0x90C0},
        {s::op_cmpm_b_pi_pi, "op_cmpm_b_pi_pi", 0xB108},
        {s::op_exg_l_dn_dn, "op_exg_l_dn_dn", 0xC140},
        {s::op_exg_l_dn_an, "op_exg_l_dn_an", 0xC188},
        {s::op_adda_l_dn_an, "op_adda_l_dn_an", 0xD1C0},
        {s::op_asr_b_im_dn, "op_asr_b_im_dn", 0xE000},
        {s::op_asr_w_ai, "op_asr_w_ai", 0xE0D0},
        {s::op_asl_w_ai, "op_asl_w_ai", 0xE1D0},
        {s::op_rol_w_al, "op_rol_w_al", 0xE7F9},
    };
    for (const auto& r : runs) {
        const m68k_state_row& row = m68k_state_rows[r.state];
        EXPECT_STREQ(row.name, r.name);
        // The zero-low-byte rule for byte branches applies here too: op_bra_b_rel has bits 0x6000
        // but is listed with 0x6001.
        EXPECT_EQ(row.mask == 0xFF00 ? uint16_t(row.bits | 1) : row.bits, r.lowest) << r.name;
    }
}

TEST(Decode, EveryCoreDecodesThroughTheOneTableFromItsMaking)
{
    // One device is left unstarted to show that the constructor alone sets the pointer. Comparing
    // addresses, not contents, proves that both devices share one table and that start() keeps it.
    m68000_device fresh;
    m68000_device started;
    started.start();
    EXPECT_EQ(fresh.decode_table, table().data());
    EXPECT_EQ(started.decode_table, table().data());
}

}  // namespace
