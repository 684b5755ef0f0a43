// The core under the board scheduler: slices through the exec unit's cycle counter, an
// interrupt raised on a held line and lowered by the core's acknowledge, and a reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "cpu/z80/z80.h"

namespace {

struct sound_board {
    std::array<uint8_t, 65536> ram{};
    scheduler sched;
    exec_unit unit{};
    z80_device cpu;

    sound_board()
    {
        scheduler_init(&sched);
        sched.quantum = sched_board_quantum;
        scheduler_add_exec_unit(&unit, &sched, "soundcpu", 8467200);
        unit.cycle_counter = &cpu.icount;
        unit.user = &cpu;
        unit.run_cb = [](void* user) { static_cast<z80_device*>(user)->run(); };
        unit.set_line_cb = [](void* user, int32_t line, int32_t state) {
            static_cast<z80_device*>(user)->set_input_line(line, state);
        };
        unit.reset_cb = [](void* user) { static_cast<z80_device*>(user)->reset(); };
        cpu.mem_read = [](void* user, uint16_t a) { return static_cast<sound_board*>(user)->ram[a]; };
        cpu.mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<sound_board*>(user)->ram[a] = d; };
        cpu.user = this;
        cpu.exec = &unit;
        cpu.init();
        scheduler_rebuild_exec_list(&sched);
    }
};

TEST(z80_glue, a_held_interrupt_is_taken_in_the_next_slice_and_lowered_by_the_acknowledge)
{
    auto b = std::make_unique<sound_board>();
    // 0000: IM 1; EI; loop: JR loop      0038: INC A; EI; RETI
    const uint8_t program[] = {0xED, 0x56, 0xFB, 0x18, 0xFE};
    const uint8_t handler[] = {0x3C, 0xFB, 0xED, 0x4D};
    std::copy(std::begin(program), std::end(program), b->ram.begin());
    std::copy(std::begin(handler), std::end(handler), b->ram.begin() + 0x38);
    b->cpu.sp.d = 0x8000;

    scheduler_run_slice(&b->sched);
    EXPECT_EQ(b->cpu.im, 1);
    EXPECT_EQ(b->cpu.pc.d, 3u);   // spinning on the JR
    EXPECT_GT(b->unit.total_cycles, 0u);

    b->unit.lines[0].stored_vector = 0xFF;
    exec_unit_set_line(&b->unit, 0, line_hold);
    for (int i = 0; i < 4; ++i) scheduler_run_slice(&b->sched);
    EXPECT_EQ(b->cpu.af.b.h, 1);         // the handler ran once
    EXPECT_EQ(b->cpu.irq_state, 0);      // held line lowered by the acknowledge
    EXPECT_EQ(b->cpu.pc.d, 3u);          // and returned to the loop
}

TEST(z80_glue, a_pulsed_reset_line_resets_the_core)
{
    auto b = std::make_unique<sound_board>();
    b->ram[0] = 0x18;   // JR 0040h
    b->ram[1] = 0x3E;
    b->ram[0x40] = 0x18;
    b->ram[0x41] = 0xFE;
    b->cpu.im = 2;
    scheduler_run_slice(&b->sched);
    EXPECT_EQ(b->cpu.pc.d, 0x40u);
    b->cpu.i = 0x55;
    b->cpu.iff1 = b->cpu.iff2 = 1;
    exec_unit_set_line(&b->unit, exec_line_reset, line_assert);
    exec_unit_set_line(&b->unit, exec_line_reset, line_clear);
    scheduler_run_slice(&b->sched);
    scheduler_run_slice(&b->sched);
    EXPECT_EQ(b->cpu.i, 0);
    EXPECT_EQ(b->cpu.iff1, 0);
    EXPECT_EQ(b->cpu.im, 2);   // a reset keeps the interrupt mode
    EXPECT_EQ(b->cpu.pc.d, 0x40u);   // ran again from 0000 into the loop
}

}  // namespace
