/*
 * Exercises the scheduler's timers without running a CPU: the tests set the base time by hand and
 * call scheduler_fire_timers, which runs the callbacks that are due by then. A timer in use sits
 * either on the active list, sorted by expiry, or on the inactive list, and the tests check that
 * placement as well as the firing order. Callbacks get a user pointer and a number, which fire_log
 * turns into a string of letters. Temporary timers go back to a pool after firing, or leave the
 * records altogether when they are released while still active.
 */
#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exec_unit.h"
#include "tests/core/scripted_core.h"

namespace {

constexpr int64_t S = sched_attos_per_second;

// Records the order in which timers fire, and the scheduler time each one saw.
struct fire_log {
    // Must be set before a timer fires, because record reads the time through it.
    scheduler* sched = nullptr;
    std::string order;
    std::vector<sched_time> times;

    static void record(void* user, uint32_t param)
    {
        auto* log = static_cast<fire_log*>(user);
        // The timer's parameter is its letter, so an order of "DAB" means D fired first.
        log->order += static_cast<char>(param);
        log->times.push_back(scheduler_now(log->sched));
    }
};

class SchedulerTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler_init(&sched);
        // scheduler_init resets the quantum to zero, so this has to come after it.
        sched.quantum = sched_board_quantum;
        log.sched = &sched;
    }

    // The delay counts from the current base time, and the default period of zero makes a
    // one-shot. The timer is permanent: after firing it goes to the inactive list, not to the
    // pool.
    sched_timer* arm(char name, sched_time delay, sched_time period = sched_zero)
    {
        sched_timer* t = scheduler_alloc_timer(&sched, fire_log::record, &log, 10);
        sched_timer_adjust(t, &delay, static_cast<uint32_t>(name), &period);
        return t;
    }

    // Moves the base time on as the slice does when no unit runs.
    void advance_to(sched_time t)
    {
        // Time moves first and in one jump, so a callback sees t even if its timer was due
        // earlier.
        sched.base_time = t;
        scheduler_fire_timers(&sched);
    }

    std::vector<const sched_timer*> active_list() const
    {
        std::vector<const sched_timer*> out;
        for (const sched_timer* t = sched.active; t; t = t->next) out.push_back(t);
        return out;
    }

    bool in_list(const sched_timer* head, const sched_timer* wanted) const
    {
        for (const sched_timer* t = head; t; t = t->next)
            if (t == wanted) return true;
        return false;
    }

    scheduler sched;
    fire_log log;
};

TEST_F(SchedulerTimers, InitClearsEverythingButSuspendChanged)
{
    // Leaves a timer and a non-zero time behind, so the checks below prove a real reset and not
    // just fresh fields.
    arm('A', micros(5));
    sched.base_time = {3, 4};
    scheduler_init(&sched);
    EXPECT_EQ(sched.base_time, sched_zero);
    EXPECT_EQ(sched.active, nullptr);
    EXPECT_EQ(sched.inactive, nullptr);
    EXPECT_EQ(sched.quantum, 0);
    EXPECT_EQ(sched.suspend_changed, 1);
    EXPECT_TRUE(sched.records.empty());
}

TEST_F(SchedulerTimers, NewTimerIsDisabledAndInactive)
{
    sched.base_time = {2, 5};
    sched_timer* t = scheduler_alloc_timer(&sched, fire_log::record, &log, 13);
    EXPECT_EQ(t->enabled, 0);
    EXPECT_EQ(t->on_active, 0);
    EXPECT_EQ(t->id, 13u);
    EXPECT_EQ(t->start, (sched_time{2, 5}));
    EXPECT_TRUE(sched_time_is_never(t->expire));
    EXPECT_TRUE(sched_time_is_never(t->period));
    EXPECT_EQ(sched.inactive, t);
}

// Insertion goes behind timers of equal expiry. D is armed fourth but is due at 4 us and leads; A,
// B, C and E tie at 10 us and keep their arming order.
TEST_F(SchedulerTimers, SameExpiryFiresInArmingOrderAndEarlierFirst)
{
    arm('A', micros(10));
    arm('B', micros(10));
    arm('C', micros(10));
    arm('D', micros(4));
    arm('E', micros(10));
    advance_to(micros(10));
    EXPECT_EQ(log.order, "DABCE");
    EXPECT_EQ(sched.active, nullptr);
}

TEST_F(SchedulerTimers, ActiveListStaysSortedWithLinksBothWays)
{
    // Unsorted, with two ties and a new head late on, so inserts hit the front, middle and end:
    // the list becomes 0, 10, 10, 30, 30, 50, 70.
    const int64_t delays[] = {50, 10, 30, 10, 70, 0, 30};
    for (int64_t d : delays) arm('x', micros(d));
    const auto list = active_list();
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(list[i - 1]->expire, list[i]->expire);
        }
        EXPECT_EQ(list[i]->prev, i ? list[i - 1] : nullptr);
        EXPECT_EQ(list[i]->on_active, 1);
    }
}

TEST_F(SchedulerTimers, RearmingMovesTimerAndNeverParksItEnabled)
{
    sched_timer* a = arm('A', micros(10));
    arm('B', micros(20));
    const sched_time later = micros(30);
    sched_timer_adjust(a, &later, 'A', &sched_zero);
    EXPECT_EQ(active_list().back(), a);

    // An enabled timer that never expires is parked on the inactive list, so the enabled flag
    // alone does not tell which list a timer is on.
    sched_timer_adjust(a, &sched_never, 'A', &sched_zero);
    EXPECT_EQ(a->enabled, 1);
    EXPECT_EQ(a->on_active, 0);
    EXPECT_TRUE(in_list(sched.inactive, a));
    EXPECT_FALSE(in_list(sched.active, a));
    advance_to({5, 0});
    EXPECT_EQ(log.order, "B");
}

TEST_F(SchedulerTimers, NegativeDelayArmsForNow)
{
    sched.base_time = micros(100);
    // The negative delay is raised to zero; added as it stands, it would put the expiry before the
    // current time.
    sched_timer* t = arm('A', {-1, 0});
    EXPECT_EQ(t->expire, micros(100));
    EXPECT_EQ(t->start, micros(100));
    scheduler_fire_timers(&sched);
    EXPECT_EQ(log.order, "A");
}

TEST_F(SchedulerTimers, ArmingPastTheLastSecondGivesNever)
{
    sched.base_time = {999'999'999, S / 2};
    // Half a second on top of 999'999'999.5 s reaches the never limit, so the timer is kept off
    // the active list.
    sched_timer* t = arm('A', {0, S / 2});
    EXPECT_TRUE(sched_time_is_never(t->expire));
    EXPECT_EQ(t->on_active, 0);
}

TEST_F(SchedulerTimers, RemainingIsZeroWhenDueAndNeverWhenNever)
{
    sched_timer* t = arm('A', micros(40));
    // Sets the time directly, without firing, so that the timer can still be pending at 90 us, 50
    // us overdue.
    sched.base_time = micros(15);
    EXPECT_EQ(sched_timer_remaining(t), micros(25));
    sched.base_time = micros(90);
    EXPECT_EQ(sched_timer_remaining(t), sched_zero);
    sched_timer_adjust(t, &sched_never, 0, &sched_zero);
    EXPECT_TRUE(sched_time_is_never(sched_timer_remaining(t)));
}

TEST_F(SchedulerTimers, EnableMovesBetweenListsAndKeepsTieOrder)
{
    sched_timer* a = arm('A', micros(10));
    arm('B', micros(10));
    // The return value is the previous state, not the new one: 1 here, then 0 for both calls that
    // find the timer disabled.
    EXPECT_EQ(sched_timer_enable(a, 0), 1);
    EXPECT_TRUE(in_list(sched.inactive, a));
    EXPECT_EQ(sched_timer_enable(a, 0), 0);   // no change, no move
    EXPECT_EQ(sched_timer_enable(a, 1), 0);
    EXPECT_EQ(active_list().back(), a);       // re-enabled: after B, due at the same time
    advance_to(micros(10));
    EXPECT_EQ(log.order, "BA");
}

TEST_F(SchedulerTimers, PeriodicTimerKeepsItsCadence)
{
    const sched_time period{0, 20 * (S / 1000)};
    sched_timer* t = arm('P', period, period);
    // One call fires both: after the 20 ms expiry the timer is put back for 40 ms, which is also
    // due by 45 ms.
    advance_to({0, 45 * (S / 1000)});   // fires at 20 ms and 40 ms, late
    EXPECT_EQ(log.order, "PP");
    // Both callbacks ran at 45 ms, yet the next expiry follows the period from 40 ms.
    EXPECT_EQ(log.times[1], (sched_time{0, 45 * (S / 1000)}));
    EXPECT_EQ(t->start, (sched_time{0, 40 * (S / 1000)}));
    EXPECT_EQ(t->expire, (sched_time{0, 60 * (S / 1000)}));
    EXPECT_EQ(t->enabled, 1);
    EXPECT_EQ(sched.active, t);
}

TEST_F(SchedulerTimers, OneShotEndsDisabledInInactiveList)
{
    sched_timer* t = arm('A', micros(3));
    advance_to(micros(3));
    EXPECT_EQ(t->enabled, 0);
    EXPECT_EQ(t->on_active, 0);
    EXPECT_EQ(sched.inactive, t);
    EXPECT_EQ(sched.active, nullptr);
    EXPECT_EQ(sched.firing, nullptr);
}

// Callback arming: same expiry as ones already due, and itself again.
struct rearm_probe {
    scheduler* sched;
    // Filled in after allocation, because the callback needs the timer that it belongs to; it
    // stays null where the callback only posts.
    sched_timer* self = nullptr;
    fire_log* log;
    int fired = 0;
};

TEST_F(SchedulerTimers, TimerArmedInCallbackForNowFiresAfterThoseAlreadyDue)
{
    rearm_probe probe{&sched, nullptr, &log};
    sched_timer* t = scheduler_alloc_timer(&sched, [](void* user, uint32_t) {
        auto* p = static_cast<rearm_probe*>(user);
        p->log->order += 'R';
        // Posts N for 8 us while B, also due at 8 us, is still waiting. N is queued behind B but
        // is due by now, so the same firing pass reaches it.
        scheduler_post_now(p->sched, fire_log::record, p->log, 'N', 20);
    }, &probe, 10);
    const sched_time at = micros(8);
    sched_timer_adjust(t, &at, 0, &sched_zero);
    arm('B', micros(8));
    advance_to(micros(8));
    EXPECT_EQ(log.order, "RBN");
    EXPECT_EQ(log.times.back(), micros(8));
}

TEST_F(SchedulerTimers, TimerRearmedFromItsOwnCallbackStaysWhereArmed)
{
    rearm_probe probe{&sched, nullptr, &log};
    probe.self = scheduler_alloc_timer(&sched, [](void* user, uint32_t) {
        auto* p = static_cast<rearm_probe*>(user);
        ++p->fired;
        const sched_time again = micros(5);
        // A one-shot normally ends disabled on the inactive list. Arming it here must survive that
        // clean-up, and since 5 us + 5 us is 10 us, it does not fire again in this pass.
        sched_timer_adjust(p->self, &again, 0, &sched_zero);
    }, &probe, 10);
    const sched_time at = micros(5);
    sched_timer_adjust(probe.self, &at, 0, &sched_zero);
    advance_to(micros(5));
    EXPECT_EQ(probe.fired, 1);
    EXPECT_EQ(probe.self->expire, micros(10));
    advance_to(micros(10));
    EXPECT_EQ(probe.fired, 2);
    EXPECT_EQ(probe.self->expire, micros(15));
    EXPECT_EQ(probe.self->enabled, 1);
    EXPECT_EQ(sched.active, probe.self);
}

TEST_F(SchedulerTimers, DisabledTimerFiresNothingButIsCleared)
{
    sched_timer* t = arm('A', micros(5));
    t->enabled = 0;   // as a loaded state may leave it: on the active list but disabled
    // The callback is skipped, but the timer must still leave the active list, where it would
    // otherwise stay due.
    advance_to(micros(5));
    EXPECT_EQ(log.order, "");
    EXPECT_TRUE(in_list(sched.inactive, t));
}

TEST_F(SchedulerTimers, TemporariesAreRecycledLastReleasedFirst)
{
    scheduler_post_now(&sched, fire_log::record, &log, 'a', 20);
    scheduler_post_now(&sched, fire_log::record, &log, 'b', 21);
    const sched_timer* first = sched.active;
    const sched_timer* second = first->next;
    EXPECT_EQ(first->temporary, 1);
    EXPECT_TRUE(sched_time_is_never(first->period));
    scheduler_fire_timers(&sched);
    EXPECT_EQ(log.order, "ab");
    ASSERT_EQ(sched.free_timers.size(), 2u);
    // The pool is used from the back: b was released last, so its record is the next one handed
    // out.
    EXPECT_EQ(sched.free_timers.back(), second);
    EXPECT_EQ(second->callback, nullptr);
    EXPECT_EQ(second->next, nullptr);

    const size_t records = sched.records.size();
    for (int i = 0; i < 100; ++i) {
        scheduler_post_now(&sched, fire_log::record, &log, 'c', 22);
        if (i == 0) {
            // Checked in the first round only, to show that the new timer reuses b's record.
            EXPECT_EQ(sched.active, second);
        }
        scheduler_fire_timers(&sched);
    }
    EXPECT_EQ(sched.records.size(), records);   // steady state allocates nothing
    EXPECT_EQ(sched.free_timers.size(), 2u);
}

TEST_F(SchedulerTimers, PostedTimerGoesAfterEveryTimerDueByNow)
{
    arm('A', micros(0));
    sched.base_time = micros(0);
    // Lands behind A, which is already due now, while B is armed later for the same time and goes
    // behind T.
    scheduler_post_now(&sched, fire_log::record, &log, 'T', 1);
    arm('B', micros(0));
    scheduler_fire_timers(&sched);
    EXPECT_EQ(log.order, "ATB");
}

// The state reader drops the old temporaries before it rebuilds the lists; walking the
// active list first is what keeps them from leaking.
TEST_F(SchedulerTimers, ReleasingActiveTemporariesFreesThemAndKeepsPermanentLinks)
{
    // The active list starts as A, t, u, B: the posted timers are due at 0 and go ahead of B at 7
    // us.
    sched_timer* p1 = arm('A', micros(0));
    scheduler_post_now(&sched, fire_log::record, &log, 't', 1);
    sched_timer* p2 = arm('B', micros(7));
    scheduler_post_now(&sched, fire_log::record, &log, 'u', 20);
    sched_timer* idle = scheduler_alloc_timer(&sched, fire_log::record, &log, 12);
    ASSERT_EQ(sched.records.size(), 5u);

    for (int round = 0; round < 50; ++round) {
        scheduler_release_active_temporaries(&sched);
        // Released temporaries leave the records, unlike fired ones, which stay there for reuse.
        // The permanent A, B and idle remain.
        ASSERT_EQ(sched.records.size(), 3u);
        const auto list = active_list();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], p1);
        EXPECT_EQ(list[1], p2);
        EXPECT_EQ(p2->prev, p1);
        EXPECT_TRUE(in_list(sched.inactive, idle));
        // A loaded state brings fresh temporaries of its own.
        sched_timer* t = scheduler_new_timer_record(&sched);
        EXPECT_TRUE(sched_time_is_never(t->expire));
        EXPECT_EQ(t->owner, &sched);
        t->temporary = 1;
        t->enabled = 1;
        // Set before the insert, which sorts by it. 3 us falls between A and B, and 9 us below
        // goes to the tail, so the next round unlinks from both the middle and the end.
        t->expire = micros(3);
        scheduler_insert_timer(&sched, t);
        sched_timer* u = scheduler_new_timer_record(&sched);
        u->temporary = 1;
        u->enabled = 1;
        u->expire = micros(9);
        scheduler_insert_timer(&sched, u);
    }
    scheduler_release_active_temporaries(&sched);
    EXPECT_EQ(sched.records.size(), 3u);
}

}  // namespace
