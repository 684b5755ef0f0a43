/*
 * Carries input-line events and suspend requests to a CPU's unit, and keeps its time right when a
 * slice is cut short. A line change is queued with its vector, and a timer posted for the current
 * time drains the queue into the reset logic, the halt logic or the core's line callback. Suspend
 * changes go into `next_suspend`, flag the scheduler and end the running slice, so that they can
 * take effect at the next one.
 */
#include "core/exec_unit.h"

#include <algorithm>

namespace {

bool is_executing(const exec_unit* unit)
{
    return unit->owner && unit->owner->executing == unit;
}

bool valid_line(int32_t line)
{
    return line >= 0 && line < exec_line_count;
}

void note_suspend_change(exec_unit* unit)
{
    if (unit->owner) unit->owner->suspend_changed = 1;
    exec_unit_abort_timeslice(unit);
}

void clear_vectors(exec_unit* unit)
{
    for (input_line& l : unit->lines) {
        l.stored_vector = 0;
        l.cur_vector = 0;
    }
}

// What a reset (line release or board reset) does to the suspend state: a disabled unit
// stays parked, eating its cycles; any other unit runs again, halt included.
void resume_after_reset(exec_unit* unit)
{
    unit->total_cycles = 0;
    if (unit->disabled) {
        unit->next_suspend |= suspend_disabled;
        unit->next_eat_cycles = 1;
    } else if (unit->clock != 0) {
        // A unit with a zero clock skips this and keeps its pending bits.
        unit->next_suspend = 0;
    }
    note_suspend_change(unit);
}

// Every state but line_assert counts as a release here, line_hold too; the halt line is released
// by line_clear alone.
void apply_reset_event(exec_unit* unit, int32_t state)
{
    if (state == line_assert) {
        unit->next_suspend |= suspend_reset;
        unit->next_eat_cycles = 1;
        note_suspend_change(unit);
        return;
    }
    // A release without a preceding assertion does nothing.
    if (!(unit->next_suspend & suspend_reset)) return;
    resume_after_reset(unit);
    if (unit->reset_cb) unit->reset_cb(unit->user);
    clear_vectors(unit);
    // resume_after_reset has dropped this bit only for an enabled unit with a clock. A disabled
    // one would otherwise come out of reset with 0x12 pending instead of 0x10.
    unit->next_suspend &= ~suspend_reset;
    note_suspend_change(unit);
}

void apply_halt_event(exec_unit* unit, int32_t state)
{
    if (state == line_assert) {
        unit->next_suspend |= suspend_halt;
        unit->next_eat_cycles = 1;
        note_suspend_change(unit);
    } else if (state == line_clear) {
        unit->next_suspend &= ~suspend_halt;
        note_suspend_change(unit);
    }
}

}  // namespace

void scheduler_add_exec_unit(exec_unit* unit, scheduler* s, const char* name, uint32_t clock)
{
    unit->owner = s;
    unit->name = name;
    unit->clock = clock;
    unit->cycles_per_second = clock;
    // A unit without a clock cannot run; the slice skips it on its zero divisor.
    unit->attos_per_cycle = clock ? sched_attos_per_second / clock : 0;
    // Finds the smallest shift that brings the divisor below 2^31. A cycle of 50,000,000,000 attos
    // needs 5: shifted by 4 it is still 3,125,000,000, by 5 it is 1,562,500,000.
    uint8_t shift = 0;
    while ((unit->attos_per_cycle >> shift) >= (int64_t{1} << 31)) ++shift;
    unit->divshift = shift;
    unit->divisor = static_cast<uint32_t>(unit->attos_per_cycle >> shift);
    unit->suspend = suspend_reset;
    for (int32_t i = 0; i < exec_line_count; ++i) unit->lines[i].number = i;
    s->units.push_back(unit);
}

void scheduler_rebuild_exec_list(scheduler* s)
{
    exec_unit* head = nullptr;
    // `tail` is the address of the link to fill next, so the first unit needs no special case and
    // old `next` values are overwritten as the list grows.
    exec_unit** tail = &head;
    for (int pass = 0; pass < 2; ++pass) {
        const bool runnable = pass == 0;
        for (exec_unit* unit : s->units) {
            if ((unit->suspend == 0) != runnable) continue;
            *tail = unit;
            tail = &unit->next;
        }
    }
    *tail = nullptr;
    s->exec_list = head;
}

sched_time exec_unit_local_time(const exec_unit* unit)
{
    if (!is_executing(unit) || !unit->cycle_counter) return unit->local_time;
    // With 1000 cycles given and 300 left, 700 have run; a counter at -4 gives 1004.
    const int64_t elapsed = int64_t{unit->cycles_running} - *unit->cycle_counter;
    const uint64_t cycles_run = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
    const sched_time run = sched_time_from_ticks(cycles_run, unit->clock);
    return sched_time_add(unit->local_time, run);
}

void exec_unit_abort_timeslice(exec_unit* unit)
{
    if (!is_executing(unit) || !unit->cycle_counter) return;
    const int32_t left = *unit->cycle_counter;
    // Taking the unspent cycles off here keeps the local time unchanged by the cut: 1000 given
    // with 300 left becomes 700 given with 0 left, still 700 run.
    unit->cycles_running -= left;
    unit->cycles_stolen += left;
    *unit->cycle_counter = 0;
}

void exec_unit_set_line(exec_unit* unit, int32_t line, int32_t state)
{
    if (!valid_line(line)) return;
    input_line& l = unit->lines[line];
    // A full queue is forced through now rather than losing the new event.
    if (l.qindex >= exec_line_queue_size) exec_unit_drain_line_queue(unit, line);
    // Judged after the forced drain, which empties the queue. Only the first event of a batch
    // posts a timer; later ones are drained with it.
    const bool first = l.qindex == 0;
    // The vector is captured now, so a later change to it leaves queued events alone. Vector 0x40
    // with line_hold is stored as 0x4002; only the vector's low 24 bits fit.
    l.queue[l.qindex++] = static_cast<int32_t>(static_cast<uint32_t>(l.stored_vector) << 8) | (state & 0xFF);
    if (first && unit->owner)
        scheduler_post_now(unit->owner, input_line_event_cb, unit, static_cast<uint32_t>(line),
                           sched_timer_id_input_line);
}

void exec_unit_drain_line_queue(exec_unit* unit, int32_t line)
{
    if (!valid_line(line)) return;
    input_line& l = unit->lines[line];
    // Take the batch first: an event that a callback queues on this line while the batch
    // is processed starts a batch (and a timer) of its own instead of being lost.
    int32_t batch[exec_line_queue_size];
    const int32_t count = std::clamp(l.qindex, 0, exec_line_queue_size);
    for (int32_t i = 0; i < count; ++i) batch[i] = l.queue[i];
    l.qindex = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t event = batch[i];
        const int32_t state = event & 0xFF;
        // State and vector are set before the callback, so a core that acknowledges from inside it
        // gets this event's values.
        l.cur_state = static_cast<uint8_t>(state);
        l.cur_vector = event >> 8;
        if (line == exec_line_reset) {
            apply_reset_event(unit, state);
        } else if (line == exec_line_halt) {
            apply_halt_event(unit, state);
        } else if (unit->set_line_cb && (state == line_clear || state == line_assert || state == line_hold)) {
            // Hold and assert look the same to the core; they differ only when it acknowledges.
            unit->set_line_cb(unit->user, line, state == line_clear ? 0 : 1);
        }
    }
}

void input_line_event_cb(void* user, uint32_t param)
{
    exec_unit_drain_line_queue(static_cast<exec_unit*>(user), static_cast<int32_t>(param));
}

int32_t exec_unit_acknowledge(exec_unit* unit, int32_t line)
{
    if (!valid_line(line)) return 0;
    input_line& l = unit->lines[line];
    const int32_t vector = l.cur_vector;
    // An asserted line stays up after the acknowledge; only a held one is dropped, at once and
    // without going through the queue.
    if (l.cur_state == line_hold) {
        if (unit->set_line_cb) unit->set_line_cb(unit->user, line, 0);
        l.cur_state = line_clear;
    }
    return vector;
}

void exec_unit_reset(exec_unit* unit)
{
    resume_after_reset(unit);
}

void exec_unit_clear_lines(exec_unit* unit)
{
    clear_vectors(unit);
}

void exec_unit_suspend(exec_unit* unit, uint32_t bits, uint8_t eat)
{
    // Bits accumulate, but the eat setting is one per unit: the latest call decides it for all the
    // bits.
    unit->next_suspend |= bits;
    unit->next_eat_cycles = eat;
    note_suspend_change(unit);
}

void exec_unit_resume(exec_unit* unit, uint32_t bits)
{
    // The unit stays parked while any other bit remains: clearing halt from 0x03 leaves reset,
    // 0x02.
    unit->next_suspend &= ~bits;
    note_suspend_change(unit);
}
