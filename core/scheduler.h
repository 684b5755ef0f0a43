// The board's scheduler: timers in emulated time and the slices that interleave the CPUs.
// Everything runs on one thread; the only re-entry is a CPU callback (memory access, input
// line) arming or posting a timer while its unit executes, which cuts that unit's slice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/sched_time.h"

struct exec_unit;
struct scheduler;

using sched_timer_callback = void (*)(void* user, uint32_t param);

// Timer ids recorded by the board state blob.
inline constexpr uint32_t sched_timer_id_input_line = 1;

struct sched_timer {
    scheduler* owner = nullptr;
    sched_timer* next = nullptr;
    sched_timer* prev = nullptr;
    sched_timer_callback callback = nullptr;
    void* user = nullptr;
    uint32_t param = 0;
    uint8_t enabled = 0;
    uint8_t temporary = 0;   // released to the free list after it fires once
    uint8_t on_active = 0;   // 1 in the active list, 0 in the inactive list
    sched_time period{};     // zero or never: one-shot
    sched_time start{};      // when it was last armed
    sched_time expire{};     // never: not due
    uint32_t id = 0;
};

struct scheduler {
    sched_time base_time{};              // every unit has reached it; timers due by then fire
    sched_timer* active = nullptr;       // timers that will fire, in expiry order
    sched_timer* inactive = nullptr;     // disabled timers and timers that never expire
    sched_timer* firing = nullptr;
    uint8_t firing_rearmed = 0;          // the firing timer was armed from its own callback
    sched_time firing_expire{};
    uint8_t suspend_changed = 0;         // re-evaluate the execute list at the next slice
    exec_unit* exec_list = nullptr;
    exec_unit* executing = nullptr;
    std::vector<exec_unit*> units;       // registration order
    int64_t quantum = 0;                 // attoseconds, the longest slice
    std::vector<sched_timer*> free_timers;  // reused last-released first

    // Every timer record this scheduler handed out. Records live as long as the scheduler
    // (or until scheduler_init or scheduler_free_timer); callers keep plain pointers and
    // never delete them.
    std::vector<std::unique_ptr<sched_timer>> records;
};

// The longest slice the board configures: 1/60 s, truncated.
inline constexpr int64_t sched_board_quantum = 16'666'666'666'666'666LL;

// Clears every field and frees every timer record; `suspend_changed` starts at 1.
void scheduler_init(scheduler* s);
// The executing unit's exact position while a CPU runs, else `base_time`.
sched_time scheduler_now(const scheduler* s);

// A new permanent timer, disabled and in the inactive list until armed.
sched_timer* scheduler_alloc_timer(scheduler* s, sched_timer_callback callback, void* user, uint32_t id);
// A temporary timer due now; it goes after every timer due at the same time or earlier and
// returns to the free list once fired.
void scheduler_post_now(scheduler* s, sched_timer_callback callback, void* user, uint32_t param, uint32_t id);
// Puts an unlinked timer into the list its state asks for.
void scheduler_insert_timer(scheduler* s, sched_timer* t);
// Takes a timer out of whichever list holds it; a timer in no list is left alone.
void scheduler_unlink_timer(scheduler* s, sched_timer* t);

// Arms a timer `delay` from now (a negative delay counts as zero) with the given period.
void sched_timer_adjust(sched_timer* t, const sched_time* delay, uint32_t param, const sched_time* period);
// Returns the previous `enabled`; never cuts a slice.
uint8_t sched_timer_enable(sched_timer* t, uint8_t enable);
// Zero when already due, never when never due.
sched_time sched_timer_remaining(const sched_timer* t);

// Runs the units up to the next timer (or one quantum) until at least one timer has fired.
// With no timer at all it runs one quantum and returns; with no quantum set it runs to the
// next timer (or returns at once when there is none), so a call always ends.
void scheduler_run_slice(scheduler* s);
// Fires every active timer due at or before `base_time`.
void scheduler_fire_timers(scheduler* s);

// Record management for the state-blob reader, which rebuilds the lists itself.
// A fresh record owned by `s`, in no list: fields zero, `period` and `expire` never.
sched_timer* scheduler_new_timer_record(scheduler* s);
// Frees a record of `s` that is in no list (and not on `free_timers`).
void scheduler_free_timer(scheduler* s, sched_timer* t);
// Frees every temporary timer on the active list, walking the links as they stand now, so
// it must run before anyone clears the permanent timers' links. Both lists keep whatever
// permanent timers they held, relinked without the temporaries.
void scheduler_release_active_temporaries(scheduler* s);
