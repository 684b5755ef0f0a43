#include "core/exec_unit.h"
#include "core/scheduler.h"

namespace {

// Takes the pending suspend state of every unit; returns whether any unit's changed.
bool apply_pending_suspends(scheduler* s)
{
    bool changed = false;
    for (exec_unit* unit = s->exec_list; unit; unit = unit->next) {
        const uint32_t before = unit->suspend;
        unit->eat_cycles = unit->next_eat_cycles;
        unit->suspend = unit->next_suspend;
        unit->next_suspend &= ~suspend_one_slice;
        if (unit->suspend != before) changed = true;
    }
    return changed;
}

void advance_local_time(exec_unit* unit, int64_t ran)
{
    sched_time step{};
    if (ran >= unit->cycles_per_second) {
        step.seconds = static_cast<int32_t>(ran / unit->cycles_per_second);
        step.attoseconds = (ran % unit->cycles_per_second) * unit->attos_per_cycle;
    } else {
        step.attoseconds = ran * unit->attos_per_cycle;
    }
    unit->local_time = sched_time_add(unit->local_time, step);
}

// Gives one unit its turn up to `target`; returns the cycles it is charged.
int64_t run_unit(scheduler* s, exec_unit* unit, uint32_t cycles)
{
    unit->cycles_running = static_cast<int32_t>(cycles);
    // A suspended unit that eats its cycles keeps pace without running its CPU.
    if (unit->suspend != 0 || !unit->run_cb || !unit->cycle_counter) return cycles;
    unit->cycles_stolen = 0;
    s->executing = unit;
    *unit->cycle_counter = static_cast<int32_t>(cycles);
    unit->run_cb(unit->user);
    s->executing = nullptr;
    // Overshoot counts as cycles run; cycles taken back by a cut do not.
    const int64_t ran = int64_t{cycles} - *unit->cycle_counter - unit->cycles_stolen;
    return ran > 0 ? ran : 0;
}

}  // namespace

void scheduler_run_slice(scheduler* s)
{
    if (!s->exec_list) scheduler_rebuild_exec_list(s);
    for (;;) {
        const sched_timer* first = s->active;
        if (first && first->expire <= s->base_time) {
            scheduler_fire_timers(s);
            return;
        }
        sched_time target;
        if (s->quantum > 0) {
            const sched_time quantum{static_cast<int32_t>(s->quantum / sched_attos_per_second),
                                     s->quantum % sched_attos_per_second};
            target = sched_time_add(s->base_time, quantum);
        } else if (first) {
            // Before the board sets a quantum only the next timer bounds the slice; a zero
            // quantum would otherwise never move time on.
            target = first->expire;
        } else {
            return;
        }
        if (first && first->expire < target) target = first->expire;

        if (s->suspend_changed) {
            if (apply_pending_suspends(s)) {
                scheduler_rebuild_exec_list(s);
            } else {
                s->suspend_changed = 0;
            }
            if (!s->exec_list) s->suspend_changed = 0;
        }

        for (exec_unit* unit = s->exec_list; unit; unit = unit->next) {
            if (unit->suspend != 0 && !unit->eat_cycles) continue;
            if (unit->local_time.seconds > target.seconds) continue;
            // A slice is shorter than a second, so only the fraction matters.
            int64_t delta = target.attoseconds - unit->local_time.attoseconds;
            if (unit->local_time.seconds < target.seconds && delta < 0) delta += sched_attos_per_second;
            if (unit->divisor == 0 || unit->attos_per_cycle > delta) continue;
            const uint32_t cycles =
                static_cast<uint32_t>((static_cast<uint64_t>(delta) >> unit->divshift) / unit->divisor);
            const int64_t ran = run_unit(s, unit, cycles);
            unit->total_cycles += static_cast<uint64_t>(ran);
            advance_local_time(unit, ran);
            // A cut turn pulls the target back: the units after it run only to its time.
            if (unit->local_time < target)
                target = unit->local_time < s->base_time ? s->base_time : unit->local_time;
        }
        s->executing = nullptr;
        s->base_time = target;
        // Without any timer nothing could end the call; one quantum is all it runs.
        if (!first && !s->active) return;
    }
}

void scheduler_fire_timers(scheduler* s)
{
    for (;;) {
        sched_timer* t = s->active;
        if (!t || t->expire > s->base_time) break;
        const uint8_t was_enabled = t->enabled;
        const bool one_shot = t->period == sched_zero || sched_time_is_never(t->period);
        if (one_shot) t->enabled = 0;
        s->firing_expire = t->expire;
        s->firing_rearmed = 0;
        s->firing = t;
        if (was_enabled && t->callback) {
            t->callback(t->user, t->param);
            if (s->firing_rearmed) continue;
        }
        // The callback may have moved it (enabled or disabled it), so unlink from either list.
        scheduler_unlink_timer(s, t);
        if (t->temporary) {
            t->callback = nullptr;
            s->free_timers.push_back(t);
            continue;
        }
        t->start = t->expire;
        if (t->period != sched_zero) t->expire = sched_time_add(t->expire, t->period);
        scheduler_insert_timer(s, t);
    }
    s->firing = nullptr;
}
