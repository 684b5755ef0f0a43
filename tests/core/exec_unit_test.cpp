/*
 * Checks how execution units take line changes, suspension and time, using two scripted cores
 * attached to one scheduler. A call to exec_unit_set_line only queues an event on that line and
 * posts a timer; firing the timers drains the queue into the core's callback, or into the unit's
 * suspend state for the reset and halt lines. No test runs a slice: each sets unit fields by hand,
 * fires the timers with deliver() and compares the calls the core recorded.
 */
#include "core/exec_unit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/core/scripted_core.h"

namespace {

using line_calls = std::vector<std::pair<int32_t, int32_t>>;

// A fresh scheduler for each test, with main registered before sound; the tests of registration
// and list order rely on that order. The scheduler keeps pointers to the units inside the cores,
// so these members must stay where they are once attached.
class ExecUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler_init(&sched);
        sched.quantum = sched_board_quantum;
        main.attach(&sched, "maincpu", 20'000'000);
        sound.attach(&sched, "soundcpu", 8'467'200);
    }

    // Delivers every queued line event, as the slice does when the timers fall due.
    void deliver() { scheduler_fire_timers(&sched); }

    // Counts what is still on the active list. A timer that has fired leaves it, so zero after
    // deliver() means no event is left waiting.
    size_t pending_timers() const
    {
        size_t n = 0;
        for (const sched_timer* t = sched.active; t; t = t->next) ++n;
        return n;
    }

    scheduler sched;
    scripted_core main;
    scripted_core sound;
};

TEST_F(ExecUnits, RegistrationDerivesTheSliceDivisors)
{
    // Attoseconds per cycle is 10^18 over the clock, rounded down: 20 MHz gives 50'000'000'000.
    // The divisor is that value shifted right by divshift until it fits 31 bits: a shift of 4
    // leaves 3'125'000'000, too large, and 5 leaves 1'562'500'000.
    struct {
        const scripted_core& core;
        int64_t attos_per_cycle;
        uint8_t divshift;
        uint32_t divisor;
    } const cases[] = {
        {main, 50'000'000'000, 5, 1'562'500'000},
        {sound, 118'102'796'674, 6, 1'845'356'198},
    };
    for (const auto& c : cases) {
        const exec_unit& u = c.core.unit;
        EXPECT_EQ(u.attos_per_cycle, c.attos_per_cycle) << u.name;
        EXPECT_EQ(u.divshift, c.divshift) << u.name;
        EXPECT_EQ(u.divisor, c.divisor) << u.name;
        EXPECT_EQ(u.cycles_per_second, u.clock) << u.name;
        EXPECT_EQ(u.suspend, suspend_reset) << u.name;
        EXPECT_EQ(u.lines[exec_line_halt].number, exec_line_halt) << u.name;
    }
    ASSERT_EQ(sched.units.size(), 2u);
    EXPECT_EQ(sched.units[0], &main.unit);
    EXPECT_EQ(sched.exec_list, nullptr);   // not rebuilt by registration
}

TEST_F(ExecUnits, ExecuteListPutsRunnableUnitsFirst)
{
    // The third unit shows that runnable units keep their registration order among themselves,
    // while main, registered first but halted, moves behind both.
    scripted_core third;
    third.attach(&sched, "third", 1'000'000);
    main.unit.suspend = suspend_halt;
    sound.unit.suspend = 0;
    third.unit.suspend = 0;
    scheduler_rebuild_exec_list(&sched);
    std::vector<const exec_unit*> order;
    for (const exec_unit* u = sched.exec_list; u; u = u->next) order.push_back(u);
    EXPECT_EQ(order, (std::vector<const exec_unit*>{&sound.unit, &third.unit, &main.unit}));
}

TEST_F(ExecUnits, HeldLineIsClearedOnlyByAcknowledge)
{
    exec_unit_set_line(&main.unit, 6, line_hold);
    EXPECT_TRUE(main.line_calls.empty());   // nothing reaches the CPU before the timer fires
    deliver();
    EXPECT_EQ(main.line_calls, (line_calls{{6, 1}}));
    deliver();   // nothing else pending
    EXPECT_EQ(main.line_calls.size(), 1u);

    // The acknowledge drops a held line at once: the core sees {6, 0} without another deliver().
    EXPECT_EQ(exec_unit_acknowledge(&main.unit, 6), 0);
    EXPECT_EQ(main.line_calls, (line_calls{{6, 1}, {6, 0}}));
    EXPECT_EQ(main.unit.lines[6].cur_state, line_clear);
    exec_unit_acknowledge(&main.unit, 6);   // already clear: nothing more
    EXPECT_EQ(main.line_calls.size(), 2u);
}

TEST_F(ExecUnits, AcknowledgeLeavesAnAssertedLineAsserted)
{
    // The acknowledge returns the line's vector, here the stored 0x1C, and the line stays up until
    // its driver clears it.
    main.unit.lines[4].stored_vector = 0x1C;
    exec_unit_set_line(&main.unit, 4, line_assert);
    deliver();
    EXPECT_EQ(exec_unit_acknowledge(&main.unit, 4), 0x1C);
    EXPECT_EQ(main.line_calls, (line_calls{{4, 1}}));
    EXPECT_EQ(main.unit.lines[4].cur_state, line_assert);
}

TEST_F(ExecUnits, PulseInOneAccessQueuesTwoEventsOnOneTimer)
{
    // Only the first event put into an empty queue posts a timer. The second joins it, so both
    // levels arrive in order at 30 microseconds and the pulse is not merged away.
    sched.base_time = micros(30);
    exec_unit_set_line(&sound.unit, 10, 1);
    exec_unit_set_line(&sound.unit, 10, 0);
    EXPECT_EQ(sound.unit.lines[10].qindex, 2);
    EXPECT_EQ(pending_timers(), 1u);
    EXPECT_EQ(sched.active->id, sched_timer_id_input_line);
    EXPECT_EQ(sched.active->param, 10u);
    deliver();
    EXPECT_EQ(sound.line_calls, (line_calls{{10, 1}, {10, 0}}));
    EXPECT_EQ(sound.line_call_times, (std::vector<sched_time>{micros(30), micros(30)}));
    EXPECT_EQ(sound.unit.lines[10].qindex, 0);
}

TEST_F(ExecUnits, FullQueueIsForcedThroughInsteadOfDropping)
{
    // Fills the queue exactly: 32 alternating events, the last (i = 31) asserting the line, all
    // waiting on one timer.
    for (int i = 0; i < 32; ++i) exec_unit_set_line(&sound.unit, 0, i & 1);
    EXPECT_EQ(pending_timers(), 1u);
    EXPECT_TRUE(sound.line_calls.empty());
    exec_unit_set_line(&sound.unit, 0, 1);   // the 33rd
    EXPECT_EQ(sound.line_calls.size(), 32u);
    EXPECT_EQ(sound.line_calls.back(), (std::pair<int32_t, int32_t>{0, 1}));
    EXPECT_EQ(sound.unit.lines[0].qindex, 1);
    EXPECT_EQ(pending_timers(), 2u);   // the emptied queue posted a timer of its own
    deliver();
    EXPECT_EQ(sound.line_calls.size(), 33u);   // the first timer drained the 33rd...
    EXPECT_EQ(sound.unit.lines[0].qindex, 0);  // ...and the second found nothing
    EXPECT_EQ(pending_timers(), 0u);
}

// A core that answers a line change by driving the same line again (re-entry while the
// queue drains) must neither lose nor repeat events.
TEST_F(ExecUnits, EventQueuedWhileTheLineDrainsIsDeliveredOnce)
{
    // The lambda captures nothing, so it reaches the core through this static. It takes the place
    // of the core's own callback and must therefore record the calls itself.
    static scripted_core* self;
    self = &sound;
    sound.unit.set_line_cb = [](void*, int32_t line, int32_t asserted) {
        self->line_calls.emplace_back(line, asserted);
        // Re-enters on the 32nd call, the last event queued beforehand, when the drain is about to
        // finish. The added event clears the line, so it cannot re-enter again.
        if (asserted && self->line_calls.size() == 32) exec_unit_set_line(&self->unit, line, 0);
    };
    for (int i = 0; i < 32; ++i) exec_unit_set_line(&sound.unit, 0, 1);
    deliver();
    ASSERT_EQ(sound.line_calls.size(), 33u);
    EXPECT_EQ(sound.line_calls.back(), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(sound.unit.lines[0].qindex, 0);
    EXPECT_EQ(pending_timers(), 0u);
}

TEST_F(ExecUnits, StatesBeyondTwoReachNoCpuLine)
{
    // The state is still stored in cur_state; only the call to the core is left out.
    exec_unit_set_line(&main.unit, 3, 7);
    deliver();
    EXPECT_TRUE(main.line_calls.empty());
    EXPECT_EQ(main.unit.lines[3].cur_state, 7);
}

TEST_F(ExecUnits, LinesOutsideTheUnitAreIgnored)
{
    // Setting, draining and acknowledging must each check the number before indexing the lines: no
    // timer is posted and the acknowledge returns 0.
    for (int32_t line : {-1, 35, 1000}) {
        exec_unit_set_line(&main.unit, line, 1);
        exec_unit_drain_line_queue(&main.unit, line);
        EXPECT_EQ(exec_unit_acknowledge(&main.unit, line), 0);
    }
    EXPECT_EQ(pending_timers(), 0u);
    EXPECT_TRUE(main.line_calls.empty());
}

TEST_F(ExecUnits, ReleasingResetThatWasNeverAssertedDoesNothing)
{
    // A reset would zero the cycle total and drop the halt bit, so these values surviving proves
    // that none took place.
    sound.unit.next_suspend = suspend_halt;
    sound.unit.total_cycles = 99;
    sched.suspend_changed = 0;
    exec_unit_set_line(&sound.unit, exec_line_reset, 0);
    deliver();
    EXPECT_EQ(sound.resets, 0);
    EXPECT_EQ(sound.unit.next_suspend, suspend_halt);
    EXPECT_EQ(sound.unit.total_cycles, 99u);
    EXPECT_EQ(sched.suspend_changed, 0);
}

TEST_F(ExecUnits, HaltReleaseAndResetPulseLetTheCpuRunAfresh)
{
    // Starts from a halted unit with stale cycles and a stale vector. The halt release and the
    // reset pulse sit in the queues of two different lines, and one deliver() drains both.
    sound.unit.next_suspend = suspend_halt;
    sound.unit.next_eat_cycles = 1;
    sound.unit.total_cycles = 1234;
    sound.unit.lines[0].cur_vector = 0x55;
    exec_unit_set_line(&sound.unit, exec_line_halt, 0);
    exec_unit_set_line(&sound.unit, exec_line_reset, 1);
    exec_unit_set_line(&sound.unit, exec_line_reset, 0);
    deliver();
    EXPECT_EQ(sound.resets, 1);
    EXPECT_EQ(sound.unit.next_suspend, 0u);
    EXPECT_EQ(sound.unit.total_cycles, 0u);
    EXPECT_EQ(sound.unit.lines[0].cur_vector, 0);
    EXPECT_EQ(sched.suspend_changed, 1);
}

TEST_F(ExecUnits, HaltLineSetsAndClearsItsBitOnly)
{
    // An unrelated suspend reason is set first, to show that the halt line leaves other bits
    // alone.
    sound.unit.next_suspend = suspend_one_slice;
    exec_unit_set_line(&sound.unit, exec_line_halt, 1);
    deliver();
    EXPECT_EQ(sound.unit.next_suspend, suspend_one_slice | suspend_halt);
    EXPECT_EQ(sound.unit.next_eat_cycles, 1);
    // State 2 counts as asserted here; it is state 0 that lifts the halt.
    exec_unit_set_line(&sound.unit, exec_line_halt, 2);
    deliver();
    EXPECT_EQ(sound.unit.next_suspend, suspend_one_slice | suspend_halt);
    exec_unit_set_line(&sound.unit, exec_line_halt, 0);
    deliver();
    EXPECT_EQ(sound.unit.next_suspend, suspend_one_slice);
    EXPECT_TRUE(sound.line_calls.empty());   // reset and halt never reach the CPU's lines
}

TEST_F(ExecUnits, ResetOfADisabledUnitKeepsItParked)
{
    main.unit.disabled = 1;
    main.unit.next_suspend = suspend_halt;
    exec_unit_reset(&main.unit);
    EXPECT_EQ(main.unit.next_suspend, suspend_halt | suspend_disabled);
    EXPECT_EQ(main.unit.next_eat_cycles, 1);
    EXPECT_EQ(main.resets, 0);   // the board resets its CPUs itself

    // An enabled unit loses every suspend reason, halt included, and its cycle count starts again
    // from zero.
    sound.unit.next_suspend = suspend_halt | suspend_reset;
    sound.unit.total_cycles = 5;
    exec_unit_reset(&sound.unit);
    EXPECT_EQ(sound.unit.next_suspend, 0u);
    EXPECT_EQ(sound.unit.total_cycles, 0u);
}

TEST_F(ExecUnits, ClearLinesResetsVectorsOnly)
{
    // The level and the queue count are set too, because clearing them would lose a line's state
    // or an event still waiting for its timer.
    main.unit.lines[2].stored_vector = 3;
    main.unit.lines[2].cur_vector = 4;
    main.unit.lines[2].cur_state = 1;
    main.unit.lines[2].qindex = 1;
    exec_unit_clear_lines(&main.unit);
    EXPECT_EQ(main.unit.lines[2].stored_vector, 0);
    EXPECT_EQ(main.unit.lines[2].cur_vector, 0);
    EXPECT_EQ(main.unit.lines[2].cur_state, 1);
    EXPECT_EQ(main.unit.lines[2].qindex, 1);
}

TEST_F(ExecUnits, SuspendAndResumeTouchOnlyTheNextSlice)
{
    sched.suspend_changed = 0;
    // Registration leaves the unit suspended for reset, so the current value is cleared first; it
    // must then stay 0 while next_suspend changes.
    main.unit.suspend = 0;
    exec_unit_suspend(&main.unit, suspend_one_slice, 1);
    EXPECT_EQ(main.unit.suspend, 0u);
    EXPECT_EQ(main.unit.next_suspend, suspend_one_slice);
    EXPECT_EQ(main.unit.next_eat_cycles, 1);
    EXPECT_EQ(sched.suspend_changed, 1);
    exec_unit_resume(&main.unit, suspend_one_slice);
    EXPECT_EQ(main.unit.next_suspend, 0u);
}

TEST_F(ExecUnits, LocalTimeCountsCyclesRunSoFarOnlyWhileExecuting)
{
    // The counter holds the cycles left: 1280 granted less 1240 left is 40 run, and 40 cycles of
    // 50 ns make 2 microseconds. They count only while the scheduler names this unit as executing.
    main.unit.local_time = micros(100);
    main.unit.cycles_running = 1280;
    main.counter = 1280 - 40;
    EXPECT_EQ(exec_unit_local_time(&main.unit), micros(100));
    sched.executing = &main.unit;
    EXPECT_EQ(exec_unit_local_time(&main.unit), micros(102));
    EXPECT_EQ(scheduler_now(&sched), micros(102));

    exec_unit_abort_timeslice(&sound.unit);   // not executing: untouched
    // The 1240 cycles left are taken from both the counter and cycles_running and noted as stolen.
    // The difference stays 40 - 0 = 40, which is why local time holds at 102 microseconds.
    exec_unit_abort_timeslice(&main.unit);
    EXPECT_EQ(main.counter, 0);
    EXPECT_EQ(main.unit.cycles_running, 40);
    EXPECT_EQ(main.unit.cycles_stolen, 1240);
    EXPECT_EQ(exec_unit_local_time(&main.unit), micros(102));   // the cut does not move time
    sched.executing = nullptr;
}

}  // namespace
