#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "tests/core/scripted_core.h"

namespace {

constexpr int64_t S = sched_attos_per_second;

class TimeSlice : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler_init(&sched);
        sched.quantum = sched_board_quantum;
        main.attach(&sched, "maincpu", 20'000'000);
        sound.attach(&sched, "soundcpu", 8'467'200);
        // Both units run from the first slice, as after the board's reset.
        exec_unit_reset(&main.unit);
        exec_unit_reset(&sound.unit);
        scheduler_rebuild_exec_list(&sched);
    }

    struct probe {
        TimeSlice* fixture;
        std::vector<sched_time> fired_at;
        sched_time main_time_seen{};
        sched_time sound_time_seen{};
    };

    static void note(void* user, uint32_t)
    {
        auto* p = static_cast<probe*>(user);
        p->fired_at.push_back(scheduler_now(&p->fixture->sched));
        p->main_time_seen = p->fixture->main.unit.local_time;
        p->sound_time_seen = p->fixture->sound.unit.local_time;
    }

    sched_timer* timer_at(sched_time when, sched_time period = sched_zero)
    {
        sched_timer* t = scheduler_alloc_timer(&sched, note, &events, 11);
        sched_timer_adjust(t, &when, 0, &period);
        return t;
    }

    scheduler sched;
    scripted_core main;
    scripted_core sound;
    probe events{this, {}, {}, {}};
};

TEST_F(TimeSlice, UnitsRunToTheNextTimerThenItFires)
{
    timer_at(micros(64));
    scheduler_run_slice(&sched);
    ASSERT_EQ(main.runs.size(), 1u);
    ASSERT_EQ(sound.runs.size(), 1u);
    EXPECT_EQ(main.runs[0].given, 1280);
    EXPECT_EQ(sound.runs[0].given, 541);   // 541.9 truncated
    EXPECT_EQ(main.unit.total_cycles, 1280u);
    EXPECT_EQ(sound.unit.total_cycles, 541u);
    EXPECT_EQ(sched.base_time, micros(64));
    ASSERT_EQ(events.fired_at.size(), 1u);
    EXPECT_EQ(events.fired_at[0], micros(64));
    EXPECT_EQ(sched.executing, nullptr);
}

TEST_F(TimeSlice, QuantumBoundsASliceWithoutNearerTimers)
{
    timer_at({0, S / 20});   // 50 ms: three quanta of 1/60 s come first
    scheduler_run_slice(&sched);
    ASSERT_EQ(main.runs.size(), 4u);
    EXPECT_EQ(main.runs[0].given, 333'333);
    EXPECT_EQ(events.fired_at.size(), 1u);
    EXPECT_EQ(sched.base_time, (sched_time{0, S / 20}));
    EXPECT_EQ(main.unit.total_cycles, 1'000'000u);
}

TEST_F(TimeSlice, TimerArmedDuringARunCutsTheSliceThere)
{
    timer_at(micros(64));
    sched_timer* event = scheduler_alloc_timer(&sched, note, &events, 20);
    main.script = [&](scripted_core& core, int32_t burned) {
        if (burned == 300 && core.runs.size() == 1) {
            sched_timer_adjust(event, &sched_zero, 0, &sched_zero);
            core.counter -= 6;   // the access in progress finishes past the cut
        }
    };
    scheduler_run_slice(&sched);
    EXPECT_EQ(main.unit.total_cycles, 306u);
    EXPECT_EQ(main.unit.local_time, sched_time_from_ticks(306, 20'000'000));
    // The sound CPU runs only up to the cut, and the event fires with both there.
    ASSERT_EQ(sound.runs.size(), 1u);
    EXPECT_EQ(sound.runs[0].given, 129);   // 15.3 us at 8,467,200 Hz
    EXPECT_EQ(event->start, micros(15));   // armed at cycle 300: the CPU's exact time
    // The sound CPU's whole cycles end just short of the cut, and time stops there; the
    // event, due at 15 us, fires with both CPUs past it.
    const sched_time sound_end = sched_time_from_ticks(129, 8'467'200);
    ASSERT_EQ(events.fired_at.size(), 1u);
    EXPECT_EQ(events.fired_at[0], sound_end);
    EXPECT_EQ(sched.base_time, sound_end);
    EXPECT_EQ(events.sound_time_seen, sound_end);
    EXPECT_EQ(events.main_time_seen, sched_time_from_ticks(306, 20'000'000));

    // The overshoot is carried: the next slice starts from 306 cycles, not from 300.
    scheduler_run_slice(&sched);
    ASSERT_EQ(main.runs.size(), 2u);
    EXPECT_EQ(main.runs[1].started, sched_time_from_ticks(306, 20'000'000));
    EXPECT_EQ(main.runs[1].given, 1280 - 306);
    ASSERT_EQ(sound.runs.size(), 2u);
    EXPECT_EQ(sound.runs[1].started, sound_end);
    EXPECT_EQ(main.unit.total_cycles, 1280u);
    EXPECT_EQ(sched.base_time, micros(64));
}

TEST_F(TimeSlice, TimerArmedBehindTheNextOneDoesNotCut)
{
    timer_at(micros(64));
    sched_timer* later = scheduler_alloc_timer(&sched, note, &events, 20);
    main.script = [&](scripted_core&, int32_t burned) {
        if (burned == 300) {
            const sched_time delay = micros(100);
            sched_timer_adjust(later, &delay, 0, &sched_zero);
        }
    };
    scheduler_run_slice(&sched);
    EXPECT_EQ(main.unit.total_cycles, 1280u);
    EXPECT_EQ(sound.runs[0].given, 541);
    EXPECT_EQ(later->expire, micros(115));   // measured from the CPU's exact time
}

TEST_F(TimeSlice, LineEventFromACpuReachesTheOtherAtTheWritersTime)
{
    timer_at(micros(64));
    main.script = [&](scripted_core&, int32_t burned) {
        if (burned == 400) {
            exec_unit_set_line(&sound.unit, 10, 1);
            exec_unit_set_line(&sound.unit, 10, 0);
        }
    };
    scheduler_run_slice(&sched);
    EXPECT_EQ(main.unit.total_cycles, 400u);
    EXPECT_EQ(sound.line_calls, (std::vector<std::pair<int32_t, int32_t>>{{10, 1}, {10, 0}}));
    EXPECT_EQ(sound.line_call_times, (std::vector<sched_time>{micros(20), micros(20)}));
    EXPECT_TRUE(events.fired_at.empty());   // the scanline-like timer is still ahead
}

TEST_F(TimeSlice, HaltedUnitEatsItsCyclesAndKeepsPace)
{
    timer_at(micros(64), micros(64));
    exec_unit_set_line(&sound.unit, exec_line_halt, 1);
    for (int i = 0; i < 5; ++i) scheduler_run_slice(&sched);
    EXPECT_TRUE(sound.runs.empty());
    EXPECT_EQ(sound.unit.suspend, suspend_halt);
    EXPECT_EQ(sound.unit.eat_cycles, 1);
    EXPECT_EQ(main.unit.total_cycles, 4u * 1280);
    EXPECT_GE(sound.unit.total_cycles, 4u * 541);
    EXPECT_LE(sched_time_sub(micros(256), sound.unit.local_time), sched_time_from_ticks(1, 8'467'200));

    exec_unit_set_line(&sound.unit, exec_line_halt, 0);
    scheduler_run_slice(&sched);   // the release is delivered at 256 us
    scheduler_run_slice(&sched);   // and takes effect here
    EXPECT_EQ(sound.runs.size(), 1u);
    EXPECT_EQ(sound.unit.suspend, 0u);
}

TEST_F(TimeSlice, SuspendedUnitWithoutEatingStandsStill)
{
    timer_at(micros(64), micros(64));
    exec_unit_suspend(&sound.unit, suspend_disabled, 0);
    for (int i = 0; i < 3; ++i) scheduler_run_slice(&sched);
    EXPECT_TRUE(sound.runs.empty());
    EXPECT_EQ(sound.unit.local_time, sched_zero);
    EXPECT_EQ(sound.unit.total_cycles, 0u);
    // The suspended unit sorts after the runnable one.
    EXPECT_EQ(sched.exec_list, &main.unit);
}

TEST_F(TimeSlice, OneSliceSuspensionLastsOneSlice)
{
    timer_at(micros(64), micros(64));
    // The sound CPU's truncated turn would pull the target back and start a second turn
    // within the call, so keep it out of the way.
    exec_unit_suspend(&sound.unit, suspend_disabled, 0);
    exec_unit_suspend(&main.unit, suspend_one_slice, 1);
    scheduler_run_slice(&sched);
    EXPECT_TRUE(main.runs.empty());
    EXPECT_EQ(main.unit.total_cycles, 1280u);   // eaten
    scheduler_run_slice(&sched);
    EXPECT_EQ(main.runs.size(), 1u);
}

TEST_F(TimeSlice, UnitAheadOfTheTargetIsSkipped)
{
    timer_at(micros(64));
    main.unit.local_time = micros(80);
    scheduler_run_slice(&sched);
    EXPECT_TRUE(main.runs.empty());
    EXPECT_EQ(sound.runs.size(), 1u);
}

TEST_F(TimeSlice, ReturnsEvenWithoutTimersOrQuantum)
{
    scheduler_run_slice(&sched);   // no timer: one quantum, then back
    EXPECT_EQ(main.unit.total_cycles, 333'333u);
    EXPECT_EQ(sched.base_time.seconds, 0);

    scheduler_init(&sched);   // an unconfigured quantum: bounded by the next timer alone
    scripted_core cpu;
    cpu.attach(&sched, "maincpu", 20'000'000);
    exec_unit_reset(&cpu.unit);
    timer_at(micros(500));
    scheduler_run_slice(&sched);
    EXPECT_EQ(cpu.unit.total_cycles, 10'000u);
    EXPECT_EQ(events.fired_at.size(), 1u);
    scheduler_run_slice(&sched);   // nothing left: returns at once
    EXPECT_EQ(cpu.unit.total_cycles, 10'000u);
}

TEST_F(TimeSlice, DueTimerFiresWithoutRunningAnyUnit)
{
    timer_at(sched_zero);
    scheduler_run_slice(&sched);
    EXPECT_EQ(events.fired_at.size(), 1u);
    EXPECT_TRUE(main.runs.empty());
}

// Hours of slices against a 20 ms timer: cycles counted, local times and the base time stay
// in step with the clocks, and neither unit drifts from the other.
TEST_F(TimeSlice, LongRunKeepsCycleCountsInStepWithTime)
{
    timer_at({0, S / 50}, {0, S / 50});
    timer_at(micros(64), micros(64));
    int32_t jitter = 0;
    // Instructions of uneven length, so counters overshoot by varying amounts.
    main.script = [&](scripted_core& core, int32_t) { core.counter -= (++jitter % 7); };
    sound.step = 4;
    const int seconds = 20;
    while (sched.base_time.seconds < seconds) scheduler_run_slice(&sched);
    ASSERT_EQ(sched.base_time, (sched_time{seconds, 0}));
    for (const scripted_core* core : {&main, &sound}) {
        const exec_unit& u = core->unit;
        const uint64_t expected = uint64_t{u.clock} * seconds;
        // A unit may stand up to one (overshot) turn ahead of the base time, never behind.
        EXPECT_GE(u.total_cycles + 1, expected) << u.name;
        EXPECT_LE(u.total_cycles, expected + 8) << u.name;
        EXPECT_GE(u.local_time, sched_time_sub(sched.base_time, sched_time_from_ticks(1, u.clock))) << u.name;
        EXPECT_GE(sched_time_to_ticks(u.local_time, u.clock) + 1, u.total_cycles) << u.name;
    }
}

}  // namespace
