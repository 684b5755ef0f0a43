// Exec units: the scheduler's record of one CPU, with its clock, its place in emulated time
// and 35 input lines. The scheduler reaches a CPU core only through the unit's cycle counter
// and callbacks, and the core reaches the unit only to acknowledge interrupts.
//
// The CPU-core contract:
// 1. `cycle_counter` points at the core's signed count of cycles left. Before `run_cb` the
//    scheduler stores the slice's cycles there; the core subtracts what it spends and
//    returns once the count is 0 or below. Overshoot (ending below 0) counts as cycles run.
//    A cut (exec_unit_abort_timeslice) sets the count to 0; the core returns at its next check.
// 2. `run_cb` (user): execute until the count is 0 or below.
// 3. `set_line_cb` (user, line, asserted): device line 0-32 driven to 0 or 1.
// 4. `reset_cb` (user): reset the CPU; called when the unit's reset line is released.
// 5. The core keeps a pointer to its unit and calls exec_unit_acknowledge (unit, line) when
//    it takes an interrupt; the result is the line's vector.
#pragma once

#include <cstdint>

#include "core/sched_time.h"
#include "core/scheduler.h"
#include "core/state_io.h"

inline constexpr int32_t exec_line_count = 35;
inline constexpr int32_t exec_device_lines = 33;   // 0-32 belong to the CPU
// The CPU's non-maskable input, among the CPU's own lines.
inline constexpr int32_t exec_line_nmi = 10;
inline constexpr int32_t exec_line_reset = 33;
inline constexpr int32_t exec_line_halt = 34;
inline constexpr int32_t exec_line_queue_size = 32;

// Line states.
inline constexpr int32_t line_clear = 0;
inline constexpr int32_t line_assert = 1;
inline constexpr int32_t line_hold = 2;   // asserted until the CPU acknowledges it

// Suspend bits.
inline constexpr uint32_t suspend_halt = 0x01;
inline constexpr uint32_t suspend_reset = 0x02;
inline constexpr uint32_t suspend_disabled = 0x10;
inline constexpr uint32_t suspend_one_slice = 0x20;

struct input_line {
    int32_t number = 0;
    int32_t stored_vector = 0;
    int32_t cur_vector = 0;
    uint8_t cur_state = 0;
    int32_t qindex = 0;   // queued events, 0-32
    int32_t queue[exec_line_queue_size] = {};   // (stored_vector << 8) | state
};

struct exec_unit {
    scheduler* owner = nullptr;
    exec_unit* next = nullptr;        // execute list
    const char* name = nullptr;
    uint32_t clock = 0;
    uint32_t suspend = 0;             // in force for the current slice
    uint32_t next_suspend = 0;        // takes effect at the next slice
    uint8_t eat_cycles = 0;           // while suspended, time still advances with the others
    uint8_t next_eat_cycles = 0;
    int32_t* cycle_counter = nullptr;
    int32_t cycles_running = 0;
    int32_t cycles_stolen = 0;
    uint64_t total_cycles = 0;
    sched_time local_time{};
    uint32_t divisor = 0;             // attos_per_cycle >> divshift, below 2^31
    uint8_t divshift = 0;
    uint32_t cycles_per_second = 0;
    int64_t attos_per_cycle = 0;
    uint8_t disabled = 0;
    input_line lines[exec_line_count] = {};
    void (*run_cb)(void* user) = nullptr;
    void (*set_line_cb)(void* user, int32_t line, int32_t asserted) = nullptr;
    void (*reset_cb)(void* user) = nullptr;
    void* user = nullptr;
};

// Registers a cleared unit; the caller sets `cycle_counter` and the callbacks afterwards.
void scheduler_add_exec_unit(exec_unit* unit, scheduler* s, const char* name, uint32_t clock);
// Runnable units first, then the rest, each group in registration order.
void scheduler_rebuild_exec_list(scheduler* s);
// The unit's exact time, counting the cycles its CPU has run so far while it executes.
sched_time exec_unit_local_time(const exec_unit* unit);
// Ends the unit's slice now if it is executing.
void exec_unit_abort_timeslice(exec_unit* unit);
// Queues an input-line event; it reaches the CPU at the current emulated time.
void exec_unit_set_line(exec_unit* unit, int32_t line, int32_t state);
void exec_unit_drain_line_queue(exec_unit* unit, int32_t line);
// Callback of the line-event timers (id 1): user is the unit, param the line.
void input_line_event_cb(void* user, uint32_t param);
// Called by a core taking the interrupt of a line; clears a held line. Returns its vector.
int32_t exec_unit_acknowledge(exec_unit* unit, int32_t line);
// A board reset of the unit's suspend state; does not call `reset_cb`.
void exec_unit_reset(exec_unit* unit);
void exec_unit_clear_lines(exec_unit* unit);
void exec_unit_suspend(exec_unit* unit, uint32_t bits, uint8_t eat);
void exec_unit_resume(exec_unit* unit, uint32_t bits);

// A unit's state section, field by field (core/state_io.h): its suspension, its count and
// time, and each input line with its queue. A suspend bit no call sets is one no call clears
// (the unit would stay parked for good), so only the known bits are taken; the line state
// and the queue fill are held to what the calls can leave.
template <class io, class unit_record>
constexpr void exec_unit_state_fields(io& f, unit_record& u)
{
    constexpr uint32_t known_bits = suspend_halt | suspend_reset | suspend_disabled | suspend_one_slice;
    const auto known = [](int64_t v) { return (uint64_t(v) & ~uint64_t(known_bits)) == 0; };
    f(u.suspend, "suspend", known);
    f(u.next_suspend, "next_suspend", known);
    f(u.eat_cycles, "eat_cycles", 0, 1);
    f(u.next_eat_cycles, "next_eat_cycles", 0, 1);
    f(u.total_cycles, "total_cycles");
    f(u.local_time, "local_time");
    f(u.cycles_running, "cycles_running");
    f(u.cycles_stolen, "cycles_stolen");
    for (auto& l : u.lines) {
        f(l.stored_vector, "line.stored_vector");
        f(l.cur_vector, "line.cur_vector");
        f(l.cur_state, "line.cur_state", 0, line_hold);
        f(l.qindex, "line.qindex", 0, exec_line_queue_size);
        for (auto& q : l.queue) f(q, "line.queue");
    }
}
