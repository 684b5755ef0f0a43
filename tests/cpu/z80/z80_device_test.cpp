// Run loop, interrupts, input lines, flag tables and the state section.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/exec_unit.h"
#include "core/state_io.h"
#include "cpu/z80/z80.h"

namespace {

// Checks a Z80 core by running small hand-assembled programs in a fixture of flat RAM, a logging
// read callback and a one-line interrupt source, then comparing registers, T-states and pushed
// bytes. Most tests preset registers, raise lines through the fixture and advance one run-loop
// pass at a time; a few call the interrupt check directly to see its effect before any instruction
// follows. The state tests fill a device with distinct values, save it to a byte blob, damage or
// shorten that blob, and compare sections saved before and after loading.
struct machine {
    std::array<uint8_t, 65536> ram{};
    std::vector<uint16_t> reads;
    // Signed and wider than an address, so that -1 matches none of the 65536 addresses and the
    // trigger is off by default.
    int32_t raise_irq_at = -1;   // a read of this address raises the interrupt line
    z80_device cpu;
    exec_unit unit{};

    machine()
    {
        cpu.mem_read = [](void* user, uint16_t a) {
            auto* m = static_cast<machine*>(user);
            m->reads.push_back(a);
            // Raising the line inside the read puts the change in the middle of an instruction,
            // which a test cannot do from outside the run loop.
            if (a == m->raise_irq_at) m->hold_irq(0xFF);
            return m->ram[a];
        };
        cpu.mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<machine*>(user)->ram[a] = d; };
        // The core and the exec unit keep raw pointers into this object, so a copied or moved
        // machine would go on driving the RAM and cpu of the original.
        cpu.user = this;
        cpu.exec = &unit;
        unit.user = &cpu;
        unit.set_line_cb = [](void* user, int32_t line, int32_t state) {
            static_cast<z80_device*>(user)->set_input_line(line, state);
        };
        // Runs after the wiring, so the fixture relies on init leaving the callbacks and pointers
        // as they were set.
        cpu.init();
    }

    void put(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) ram[address++] = b;
    }

    // Raises the interrupt line as the exec unit does for a line held until acknowledged.
    void hold_irq(int32_t vector)
    {
        unit.lines[0].cur_vector = vector;
        unit.lines[0].cur_state = line_hold;
        cpu.set_input_line(0, 1);
    }

    // One pass of the run loop; returns the T-states it took.
    int32_t step()
    {
        // A budget of 1 is enough for exactly one pass, because the loop finishes what it has
        // started. A NOP leaves icount at -3, giving 1 - (-3) = 4. An interrupt taken at the start
        // of the pass shares it with the instruction that follows, hence sums such as 13 + 4 in
        // the tests.
        cpu.icount = 1;
        cpu.run();
        return 1 - cpu.icount;
    }
};

// Bit 7 of R lives apart in r2, so r may count past 0x7F freely. With r = 0x80 and r2 = 0x80 the
// register reads 0x80: the count has wrapped to 0 and bit 7 is kept.
uint8_t read_r(const z80_device& c) { return static_cast<uint8_t>((c.r & 0x7F) | c.r2); }

TEST(z80_tables, telling_entries_match)
{
    z80_device cpu;
    cpu.init();
    // The one-operand tables are indexed by the result. The add and sub tables are indexed by the
    // old A times 256 plus the result, with the first subscript as the carry in: 0x7F * 256 + 0x80
    // is 0x7F + 1, which gives S, H and overflow, 0x94.
    struct { const uint8_t* table; unsigned index; uint8_t value; } cases[] = {
        {z80_inc_table, 0x00, 0x50},          {z80_inc_table, 0x80, 0x94},
        {z80_dec_table, 0x00, 0x42},          {z80_dec_table, 0x7F, 0x3E},
        {z80_dec_table, 0x80, 0x82},          {z80_bit_table, 0x00, 0x44},
        {z80_szp_table, 0xFF, 0xAC},          {z80_add_table[0], 0x7F * 256 + 0x80, 0x94},
        {z80_add_table[1], 0xFF * 256 + 0xFF, 0xB9}, {z80_sub_table[0], 0x0000, 0x42},
        {z80_sub_table[1], 0x0000, 0x53},     {z80_sub_table[0], 0x80 * 256 + 0x7F, 0x3E},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table[c.index], c.value) << "index " << c.index;
}

TEST(z80_device, init_and_reset_set_what_they_own)
{
    machine m;
    z80_device& c = m.cpu;
    // The fixture has already run init once, so these fields are spoiled first to show that a
    // second init writes them again.
    c.af.d = 0x1234;
    c.ix.d = 0;
    c.init();
    EXPECT_EQ(c.af.d, 0x0040u);
    EXPECT_EQ(c.ix.d, 0xFFFFu);
    EXPECT_EQ(c.iy.d, 0xFFFFu);

    // Reset is narrower than init: im and sp must survive it, while pc, i, both parts of R, the
    // interrupt flip-flops and halt go to zero. Each starts non-zero so that a field left
    // untouched shows.
    c.im = 2;
    c.sp.d = 0x1234;
    c.pc.d = 0x4000;
    c.i = 0x55;
    c.r = 0x12;
    c.r2 = 0x80;
    c.iff1 = c.iff2 = 1;
    c.halt = 1;
    c.reset();
    EXPECT_EQ(c.im, 2);
    EXPECT_EQ(c.sp.d, 0x1234u);
    EXPECT_EQ(c.pc.d, 0u);
    EXPECT_EQ(c.i, 0);
    EXPECT_EQ(read_r(c), 0);
    EXPECT_EQ(c.iff1 | c.iff2 | c.halt, 0);
}

TEST(z80_run, a_slice_runs_whole_instructions_and_keeps_the_overshoot)
{
    machine m;   // RAM of zeros: NOPs
    m.cpu.icount = 1;
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, -3);
    EXPECT_EQ(m.cpu.pc.d, 1u);

    m.cpu.icount = 10;   // three NOPs: 10 -> 6 -> 2 -> -2
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, -2);
    EXPECT_EQ(m.cpu.pc.d, 4u);
}

TEST(z80_run, wait_gives_up_the_slice_without_executing)
{
    machine m;
    m.cpu.set_input_line(4, 1);
    m.cpu.icount = 100;
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, 0);
    EXPECT_EQ(m.cpu.pc.d, 0u);
    // The empty read log shows that not even an opcode was fetched, which pc alone would not
    // prove.
    EXPECT_TRUE(m.reads.empty());
}

TEST(z80_run, ports_without_callbacks_read_ff_and_still_cost)
{
    machine m;
    m.put(0, {0xDB, 0x10,          // IN A,(10h)
              0xED, 0x78});        // IN A,(C)
    m.cpu.af.d = 0x0001;
    EXPECT_EQ(m.step(), 11);
    EXPECT_EQ(m.cpu.af.b.h, 0xFF);
    // A is cleared again so that the second 0xFF must come from the second IN, and carry is set so
    // that its survival shows: 0x01 OR 0xAC = 0xAD.
    m.cpu.af.d = 0x0001;
    EXPECT_EQ(m.step(), 12);
    EXPECT_EQ(m.cpu.af.b.h, 0xFF);
    EXPECT_EQ(m.cpu.af.b.l, 0xAD);   // (F AND C) OR szp(0xFF)
}

TEST(z80_lines, nmi_is_edge_triggered_and_unknown_lines_are_ignored)
{
    machine m;
    m.cpu.set_input_line(10, 1);
    m.cpu.set_input_line(10, 1);
    EXPECT_EQ(m.cpu.nmi_pending, 1);
    // Stands in for the core accepting the NMI, leaving the line itself high.
    m.cpu.nmi_pending = 0;
    m.cpu.set_input_line(10, 1);
    EXPECT_EQ(m.cpu.nmi_pending, 0);   // still high: no new edge
    m.cpu.set_input_line(10, 0);
    m.cpu.set_input_line(10, 1);
    EXPECT_EQ(m.cpu.nmi_pending, 1);

    // Comparing whole saved sections catches a change to any saved field, not just to the line
    // states.
    z80_device before = m.cpu;
    m.cpu.set_input_line(1, 1);
    m.cpu.set_input_line(33, 1);
    std::vector<uint8_t> a, b;
    z80_save_state(before, a);
    z80_save_state(m.cpu, b);
    EXPECT_EQ(a, b);
}

TEST(z80_interrupts, ei_shadow_lets_one_instruction_run_first)
{
    machine m;
    m.put(0, {0xFB, 0x00, 0x00});   // EI; NOP; NOP
    m.put(0x38, {0x00});
    m.cpu.im = 1;
    m.cpu.sp.d = 0x8000;
    // The line is up before EI runs, so only the one-instruction delay can hold the interrupt off
    // in the second step.
    m.hold_irq(0xFF);
    m.step();                      // EI
    EXPECT_EQ(m.step(), 4);        // the NOP runs, no interrupt yet
    EXPECT_EQ(m.cpu.pc.d, 2u);
    EXPECT_EQ(m.step(), 13 + 4);   // entry and the handler's first NOP
    EXPECT_EQ(m.cpu.pc.d, 0x39u);
    EXPECT_EQ(m.ram[0x7FFE], 0x02);   // return address 0x0002
    EXPECT_EQ(m.cpu.irq_state, 0);    // the acknowledge lowered a held line
    EXPECT_EQ(m.cpu.iff1 | m.cpu.iff2, 0);
}

TEST(z80_interrupts, ei_then_di_takes_no_interrupt)
{
    machine m;
    m.put(0, {0xFB, 0xF3, 0x00});   // EI; DI; NOP
    m.cpu.im = 1;
    m.hold_irq(0xFF);
    // The delay after EI covers DI, which disables interrupts again before the next check could
    // take one. The line stays raised because nothing acknowledged it.
    m.step();
    m.step();
    m.step();
    EXPECT_EQ(m.cpu.pc.d, 3u);
    EXPECT_EQ(m.cpu.irq_state, 1);
}

TEST(z80_interrupts, nmi_is_taken_with_iff1_clear_and_retn_restores_iff1)
{
    machine m;
    m.put(0x66, {0xED, 0x45});   // RETN
    m.cpu.sp.d = 0x8000;
    m.cpu.pc.d = 0x1234;
    m.cpu.iff1 = 0;
    m.cpu.iff2 = 1;
    m.cpu.set_input_line(10, 1);
    // One pass takes the NMI (11) and runs the RETN at 0x66 (14), so pc is pushed and popped again
    // within the step. IFF1 ends at 1 because RETN copies IFF2.
    EXPECT_EQ(m.step(), 11 + 14);
    EXPECT_EQ(m.cpu.pc.d, 0x1234u);
    EXPECT_EQ(m.cpu.iff1, 1);
    EXPECT_EQ(m.cpu.nmi_pending, 0);

    // Taken from IFF1 = 1: the NMI clears IFF1 only, RETN brings it back.
    m.cpu.iff1 = m.cpu.iff2 = 1;
    // The line is still high from the first NMI, so it must drop before it can make a new edge.
    m.cpu.set_input_line(10, 0);
    m.cpu.set_input_line(10, 1);
    m.cpu.icount = 1;
    // Called directly because a full step would also run the RETN and hide the cleared IFF1.
    m.cpu.check_interrupts();
    EXPECT_EQ(m.cpu.iff1, 0);
    EXPECT_EQ(m.cpu.iff2, 1);
    EXPECT_EQ(m.cpu.wz.d, 0x66u);
}

TEST(z80_interrupts, halt_waits_and_returns_past_itself)
{
    machine m;
    m.put(0x100, {0x76, 0x00});   // HALT
    m.put(0x38, {0x00});
    m.cpu.pc.d = 0x100;
    m.cpu.sp.d = 0x8000;
    m.cpu.im = 1;
    m.cpu.iff1 = m.cpu.iff2 = 1;
    EXPECT_EQ(m.step(), 4);
    EXPECT_EQ(m.cpu.halt, 1);
    // While halted, pc already points past the HALT, so the interrupt can push it unchanged and
    // the handler returns to 0x101.
    EXPECT_EQ(m.cpu.pc.d, 0x101u);
    m.cpu.icount = 40;   // ten halted fetches
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, 0);
    EXPECT_EQ(m.cpu.pc.d, 0x101u);
    // One count for the fetch of HALT itself and one for each of the ten halted fetches.
    EXPECT_EQ(read_r(m.cpu), 11);
    m.hold_irq(0xFF);
    EXPECT_EQ(m.step(), 13 + 4);
    EXPECT_EQ(m.cpu.halt, 0);
    EXPECT_EQ(m.ram[0x7FFE] | m.ram[0x7FFF] << 8, 0x101);
    EXPECT_EQ(read_r(m.cpu), 13);   // entry and the handler's fetch
}

TEST(z80_interrupts, mode_2_reads_the_vector_table_at_i_and_the_vector)
{
    machine m;
    m.put(0x1201, {0x00, 0x40});
    m.cpu.sp.d = 0x8000;
    m.cpu.im = 2;
    m.cpu.i = 0x12;
    m.cpu.iff1 = 1;
    m.hold_irq(0x01);
    EXPECT_EQ(m.step(), 19 + 4);
    EXPECT_EQ(m.cpu.pc.d, 0x4001u);
    EXPECT_EQ(m.cpu.wz.d, 0x4000u);
}

TEST(z80_interrupts, mode_0_executes_the_vector_as_an_instruction)
{
    // The low byte holds a one-byte opcode; JP and CALL sit in bits 16-23 with their target in the
    // low 16 bits. Each cost is the instruction's own plus 2, so JP is 10 + 2 and RST 11 + 2. RST
    // takes its target from bits 3-5: 0xD7 AND 0x38 = 0x10. A pushed value of 0 means the stack
    // must not move.
    struct { int32_t vector; int32_t cost; uint16_t pc; uint8_t iff1; uint16_t pushed; } cases[] = {
        {0x000000, 2, 0x0100, 0, 0},         // nothing
        {0xC31234, 12, 0x1234, 0, 0},        // JP
        {0xCD1234, 19, 0x1234, 0, 0x0100},   // CALL
        {0x0000FB, 6, 0x0100, 1, 0},         // EI
        {0x0000FF, 13, 0x0038, 0, 0x0100},   // RST 38h
        {0x0000D7, 13, 0x0010, 0, 0x0100},   // RST 10h
        {0x000042, 2, 0x0100, 0, 0},         // unusable: nothing
    };
    for (const auto& t : cases) {
        machine m;
        m.cpu.pc.d = 0x100;
        m.cpu.sp.d = 0x8000;
        m.cpu.iff1 = m.cpu.iff2 = 1;
        m.hold_irq(t.vector);
        // Starting from 0 and calling the check alone makes -icount the cost of the entry, with no
        // instruction mixed in. The mode is the 0 that init leaves.
        m.cpu.icount = 0;
        m.cpu.check_interrupts();
        EXPECT_EQ(-m.cpu.icount, t.cost) << std::hex << t.vector;
        EXPECT_EQ(m.cpu.pc.d, t.pc) << std::hex << t.vector;
        EXPECT_EQ(m.cpu.iff1, t.iff1) << std::hex << t.vector;
        if (t.pushed) {
            EXPECT_EQ(m.cpu.sp.d, 0x7FFEu);
            EXPECT_EQ(m.ram[0x7FFE] | m.ram[0x7FFF] << 8, t.pushed);
        } else {
            EXPECT_EQ(m.cpu.sp.d, 0x8000u);
        }
    }
}

TEST(z80_interrupts, ei_vector_in_mode_0_still_lets_one_instruction_run)
{
    machine m;
    m.cpu.pc.d = 0x100;
    m.cpu.iff1 = 1;
    m.hold_irq(0xFB);
    m.step();   // entry (EI) and the NOP at 0x100
    // The acknowledge in the first step lowered the held line, so it has to be raised again.
    m.hold_irq(0xFB);
    EXPECT_EQ(m.step(), 6 + 4);   // taken again only now, with its shadow lifted
    EXPECT_EQ(m.cpu.pc.d, 0x102u);
}

TEST(z80_interrupts, a_prefix_chain_is_one_instruction)
{
    machine m;
    m.put(0, {0xDD, 0xDD, 0xDD, 0x21, 0x34, 0x12});   // DD DD DD LD IX,1234h
    m.put(0x38, {0x00});
    m.cpu.sp.d = 0x8000;
    m.cpu.im = 1;
    m.cpu.iff1 = 1;
    // Address 1 holds the second DD, so the request arrives with two more opcode fetches still to
    // come.
    m.raise_irq_at = 1;   // the line rises while the chain is being fetched
    m.cpu.icount = 1;
    m.cpu.run();
    // The budget is spent after the first prefix, yet the chain runs to its end: two extra
    // prefixes at 4 each plus 14 for DD 21 nn. An interrupt taken inside it would have pushed an
    // address below 6.
    EXPECT_EQ(m.cpu.icount, 1 - 22);
    EXPECT_EQ(m.cpu.ix.d, 0x1234u);
    // Three prefixes and the opcode count in R; the two operand bytes do not.
    EXPECT_EQ(read_r(m.cpu), 4);
    EXPECT_EQ(m.step(), 13 + 4);
    EXPECT_EQ(m.ram[0x7FFE] | m.ram[0x7FFF] << 8, 6);
}

TEST(z80_prefixes, chains_cost_one_fetch_per_byte_and_the_last_one_decides)
{
    // Each superfluous prefix adds 4 T-states and one R count to the plain instruction. ED cancels
    // a DD before it, so ADC HL,BC costs 4 + 15 and leaves IX alone.
    struct { std::initializer_list<uint8_t> code; int32_t cost; uint8_t r; uint32_t ix, iy; } cases[] = {
        {{0xDD, 0x21, 0x34, 0x12}, 14, 2, 0x1234, 0xFFFF},
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, 18, 3, 0x1234, 0xFFFF},
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, 18, 3, 0xFFFF, 0x1234},
        {{0xFD, 0xDD, 0x21, 0x34, 0x12}, 18, 3, 0x1234, 0xFFFF},
        {{0xDD, 0xED, 0x4A}, 19, 3, 0xFFFF, 0xFFFF},   // ADC HL,BC
        {{0xDD, 0x76}, 8, 2, 0xFFFF, 0xFFFF},          // HALT
    };
    for (const auto& t : cases) {
        machine m;
        m.put(0, t.code);
        EXPECT_EQ(m.step(), t.cost);
        EXPECT_EQ(read_r(m.cpu), t.r);
        EXPECT_EQ(m.cpu.ix.d, t.ix);
        EXPECT_EQ(m.cpu.iy.d, t.iy);
    }
}

TEST(z80_flags, scf_sees_f_only_after_an_instruction_that_left_f_alone)
{
    machine m;
    m.put(0, {0xB7, 0x37,          // OR A; SCF
              0x00, 0x37,          // NOP; SCF
              0xDD, 0x37});        // DD SCF: the prefix fetch counts as leaving F alone
    m.cpu.af.d = 0x0028;           // A = 0: OR A leaves F = Z|P/V
    m.step();
    // OR A has just written F, so SCF must ignore these bits and take X and Y from A, which is 0.
    m.cpu.af.b.l |= 0x28;          // X and Y set behind the core's back
    m.step();
    EXPECT_EQ(m.cpu.af.b.l & 0x28, 0x00);   // from A alone
    m.step();
    m.step();
    EXPECT_EQ(m.cpu.af.b.l & 0x28, 0x00);   // F had no X/Y left after SCF
    m.cpu.af.b.l |= 0x28;
    // Clearing q leaves the DD fetch as the only thing that can make SCF look at the X and Y bits
    // just set in F.
    m.cpu.q = 0;                   // as if the last instruction wrote F
    m.step();
    EXPECT_EQ(m.cpu.af.b.l & 0x28, 0x28);
}

TEST(z80_flags, daa_adjusts_after_add_and_sub)
{
    machine m;
    // 15h + 27h = 3Ch, and the low digit C needs +6, giving 42h with a half carry. 15h - 27h = EEh
    // with borrows from both digits, so DAA subtracts 66h, giving 88h with carry kept: 15 - 27 =
    // -12, or 88 with a borrow.
    m.put(0, {0x3E, 0x15, 0xC6, 0x27, 0x27,    // LD A,15h; ADD A,27h; DAA
              0x3E, 0x15, 0xD6, 0x27, 0x27});  // LD A,15h; SUB 27h; DAA
    for (int i = 0; i < 3; ++i) m.step();
    EXPECT_EQ(m.cpu.af.b.h, 0x42);
    EXPECT_TRUE(m.cpu.af.b.l & z80_flag_h);
    for (int i = 0; i < 3; ++i) m.step();
    EXPECT_EQ(m.cpu.af.b.h, 0x88);
    EXPECT_TRUE(m.cpu.af.b.l & z80_flag_c);
}

TEST(z80_registers, ld_a_r_counts_its_own_fetches_and_keeps_bit_7)
{
    machine m;
    m.put(0, {0x3E, 0x80, 0xED, 0x4F, 0xED, 0x5F});   // LD A,80h; LD R,A; LD A,R
    for (int i = 0; i < 3; ++i) m.step();
    // LD R,A stores 0x80 after its own two fetches have been counted, and the two fetches of LD
    // A,R then bring it to 0x82.
    EXPECT_EQ(m.cpu.af.b.h, 0x82);
    m.cpu.r = 0x7F;
    m.cpu.r2 = 0x80;
    m.cpu.pc.d = 0x10;   // a NOP
    m.step();
    EXPECT_EQ(read_r(m.cpu), 0x80);   // bits 0-6 wrap, bit 7 stays
}

TEST(z80_block, ldir_repeats_through_the_prefix_one_pass_at_a_time)
{
    machine m;
    m.put(0x2800, {0xED, 0xB0});
    m.put(0x4000, {0x11, 0x22});
    // The high byte of this address has bits 5 and 3 set, so a repeating pass must copy them into
    // F. The first byte moved, 0x11 with A = 0, would set neither by the plain LDI rule.
    m.cpu.pc.d = 0x2800;
    m.cpu.hl.d = 0x4000;
    m.cpu.de.d = 0x5000;
    m.cpu.bc.d = 2;
    // A repeating pass costs 21 and winds pc back to the ED prefix, so an interrupt can come
    // between passes. The last one costs 16, moves on to 0x2802 and clears P/V because BC has
    // reached 0.
    EXPECT_EQ(m.step(), 21);
    EXPECT_EQ(m.cpu.pc.d, 0x2800u);
    EXPECT_EQ(m.cpu.af.b.l & 0x28, 0x28);   // bits 5 and 3 of 0x28
    EXPECT_EQ(m.cpu.wz.d, 0x2801u);
    EXPECT_EQ(m.step(), 16);
    EXPECT_EQ(m.cpu.pc.d, 0x2802u);
    EXPECT_FALSE(m.cpu.af.b.l & z80_flag_pv);
    EXPECT_EQ(m.ram[0x5001], 0x22);
}

// --- State section -------------------------------------------------------------------

z80_device busy_device()
{
    z80_device c;
    c.init();
    uint32_t v = 0x1111;
    // Each cell gets its own multiple of 0x1111 in list order, so a swap shows and tests can name
    // the values: pc is second, 0x2222, and hl2 fourteenth, 0xEEEE.
    for (z80_cell* cell : {&c.prepc, &c.pc, &c.sp, &c.af, &c.bc, &c.de, &c.hl, &c.ix, &c.iy, &c.wz, &c.af2,
                           &c.bc2, &c.de2, &c.hl2}) {
        cell->d = v;
        v += 0x1111;
    }
    c.r = 0x5A;
    c.r2 = 0x80;
    c.prev_q = 0x28;
    c.q = 0;
    c.iff1 = 1;
    c.iff2 = 1;
    c.halt = 1;
    c.im = 2;
    c.i = 0x3C;
    c.nmi_state = 1;
    c.nmi_pending = 1;
    c.irq_state = 0;   // levels are 0 or 1: neighbours differ, so a swap shows
    c.wait_state = 1;
    c.busreq_state = 0;
    c.after_ei = 1;
    c.after_ldair = 1;
    c.ea = 0xBEEF;
    // Negative, as a slice that overshot leaves it, so the sign has to survive the round trip.
    c.icount = -11;
    return c;
}

// Where a field lies in the section, by its name in the walk.
size_t offset_of(const char* field)
{
    // Looking the offset up in the same walk that lays out the section keeps the tests right when
    // fields move. An unknown name fails the test but does not stop it.
    const state_field_place place =
        state_field_of<z80_device>([](auto& f, auto& c) { z80_state_fields(f, c); }, field);
    EXPECT_TRUE(place.found) << field;
    return place.offset;
}

TEST(z80_state, round_trip_gives_the_same_section)
{
    const z80_device a = busy_device();
    std::vector<uint8_t> blob;
    z80_save_state(a, blob);
    // Must stop the test on a mismatch, since the next lines index into the blob.
    ASSERT_EQ(blob.size(), z80_state_size);
    EXPECT_EQ(blob[offset_of("pc")] | blob[offset_of("pc") + 1] << 8, 0x2222);
    EXPECT_EQ(blob[offset_of("im")], 2);
    EXPECT_EQ(blob[offset_of("icount")], static_cast<uint8_t>(-11));

    z80_device b;
    b.init();
    state_reader in(blob.data(), blob.size());
    z80_load_state(b, in);
    EXPECT_FALSE(in.failed);
    // The loader must consume the section exactly, or whatever follows it in a larger state would
    // be read from the wrong place.
    EXPECT_EQ(in.pos, blob.size());
    std::vector<uint8_t> again;
    z80_save_state(b, again);
    EXPECT_EQ(again, blob);
}

TEST(z80_state, every_truncation_fails_and_changes_nothing)
{
    std::vector<uint8_t> blob;
    z80_save_state(busy_device(), blob);
    z80_device fresh;
    fresh.init();
    std::vector<uint8_t> before;
    z80_save_state(fresh, before);
    // Covers every length from 0 up to one byte short. The blob's values differ from a fresh
    // device, so a load that stored some fields before running out would show in the comparison.
    for (size_t n = 0; n < blob.size(); ++n) {
        z80_device c = fresh;
        state_reader in(blob.data(), n);
        z80_load_state(c, in);
        EXPECT_TRUE(in.failed) << n;
        std::vector<uint8_t> after;
        z80_save_state(c, after);
        EXPECT_EQ(after, before) << n;
    }
}

TEST(z80_state, upper_halves_of_cells_are_dropped_on_load)
{
    std::vector<uint8_t> blob;
    z80_save_state(busy_device(), blob);
    // The upper halves of the register cells and of ea.
    const z80_device device = busy_device();
    // Walks the fields like a save or load, but gathers the offsets of bytes that loading
    // discards.
    state_dropped_bytes upper;
    z80_state_fields(upper, device);
    // Without this an empty list would let the test pass with nothing overwritten.
    ASSERT_FALSE(upper.dropped.empty());
    // A loader that kept these bytes would give pc as 0xABAB2222 instead of 0x2222.
    for (size_t at : upper.dropped) blob[at] = 0xAB;
    z80_device c;
    c.init();
    state_reader in(blob.data(), blob.size());
    z80_load_state(c, in);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(c.pc.d, 0x2222u);
    EXPECT_EQ(c.hl2.d, 0xEEEEu);
    EXPECT_EQ(c.ea, 0xBEEFu);
}

TEST(z80_state, out_of_range_values_are_refused)
{
    struct { const char* field; uint8_t value; } cases[] = {
        {"r2", 0x40},            // 0 or 0x80
        {"prev_q", 0x01},        // 0 or 0x28
        {"q", 0xFF},
        {"iff1", 2},
        {"iff2", 2},
        {"halt", 7},
        {"im", 3},
        {"nmi_state", 2},        // input levels are 0 or 1
        {"nmi_pending", 2},
        {"irq_state", 2},
        {"wait_state", 2},
        {"busreq_state", 2},
        {"after_ei", 2},
        {"after_ldair", 9},
    };
    z80_device fresh;
    fresh.init();
    std::vector<uint8_t> before;
    z80_save_state(fresh, before);
    for (const auto& t : cases) {
        std::vector<uint8_t> blob;
        z80_save_state(busy_device(), blob);
        // Only this byte differs from a section that loads, so a refusal can only come from the
        // field under test. The blob is rebuilt for each case to keep it that way.
        blob[offset_of(t.field)] = t.value;
        z80_device c = fresh;
        state_reader in(blob.data(), blob.size());
        z80_load_state(c, in);
        EXPECT_TRUE(in.failed) << t.field;
        std::vector<uint8_t> after;
        z80_save_state(c, after);
        // Fields ahead of the bad one in the walk are valid, so equality here shows that the load
        // stores nothing until all of it has passed.
        EXPECT_EQ(after, before) << t.field;
    }
}

}  // namespace
