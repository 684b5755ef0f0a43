/*
 * Keeps timers in two doubly linked lists, one sorted by expiry and one for those that cannot
 * fire. Arming works out an expiry from the current time, unlinks the timer, inserts it again and,
 * if it lands at the head, cuts the executing unit's slice. An insert overwrites the links, so a
 * timer must be in no list when it gets there. The lists and `free_timers` hold plain pointers;
 * `records` alone owns the memory.
 */
#include "core/scheduler.h"

#include <algorithm>

#include "core/exec_unit.h"

void scheduler_unlink_timer(scheduler* s, sched_timer* t)
{
    // Without a `prev` the timer is either a list's head or in no list, and comparing it with both
    // heads tells which. `on_active` is not consulted, and keeps its old value until the next
    // insert.
    if (t->prev) {
        t->prev->next = t->next;
    } else if (s->active == t) {
        s->active = t->next;
    } else if (s->inactive == t) {
        s->inactive = t->next;
    }
    if (t->next) t->next->prev = t->prev;
    // Cleared links make a second unlink harmless.
    t->next = nullptr;
    t->prev = nullptr;
}

namespace {

void push_inactive(scheduler* s, sched_timer* t)
{
    t->on_active = 0;
    t->prev = nullptr;
    t->next = s->inactive;
    if (s->inactive) s->inactive->prev = t;
    s->inactive = t;
}

// A newly armed timer that became the earliest one must be handled at the CPU's current
// position, so the running CPU stops there.
void cut_slice_if_head(scheduler* s, const sched_timer* t)
{
    if (s->executing && s->active == t) exec_unit_abort_timeslice(s->executing);
}

sched_timer* make_record(scheduler* s)
{
    s->records.push_back(std::make_unique<sched_timer>());
    return s->records.back().get();
}

}  // namespace

void scheduler_init(scheduler* s)
{
    *s = scheduler{};
    s->suspend_changed = 1;
}

sched_time scheduler_now(const scheduler* s)
{
    return s->executing ? exec_unit_local_time(s->executing) : s->base_time;
}

void scheduler_insert_timer(scheduler* s, sched_timer* t)
{
    if (sched_time_is_never(t->expire) || !t->enabled) {
        push_inactive(s, t);
        return;
    }
    t->on_active = 1;
    sched_timer* before = nullptr;
    sched_timer* at = s->active;
    // Equal expiries keep arming order: a new timer goes after every one due at its time.
    while (at && at->expire <= t->expire) {
        before = at;
        at = at->next;
    }
    t->prev = before;
    t->next = at;
    if (before) {
        before->next = t;
    } else {
        s->active = t;
    }
    if (at) at->prev = t;
}

sched_timer* scheduler_alloc_timer(scheduler* s, sched_timer_callback callback, void* user, uint32_t id)
{
    sched_timer* t = make_record(s);
    t->period = sched_never;
    t->expire = sched_never;
    t->owner = s;
    t->callback = callback;
    t->user = user;
    t->id = id;
    t->start = scheduler_now(s);
    push_inactive(s, t);
    return t;
}

void scheduler_post_now(scheduler* s, sched_timer_callback callback, void* user, uint32_t param, uint32_t id)
{
    sched_timer* t;
    if (!s->free_timers.empty()) {
        // The record never left `records`, so only the pointer moves here; the reset wipes what
        // its last use left.
        t = s->free_timers.back();
        s->free_timers.pop_back();
        *t = sched_timer{};
    } else {
        t = make_record(s);
    }
    t->owner = s;
    t->callback = callback;
    t->user = user;
    t->param = param;
    t->id = id;
    t->temporary = 1;
    t->period = sched_never;
    t->start = t->expire = scheduler_now(s);
    t->enabled = sched_time_is_never(t->expire) ? 0 : 1;
    scheduler_insert_timer(s, t);
    cut_slice_if_head(s, t);
}

void sched_timer_adjust(sched_timer* t, const sched_time* delay, uint32_t param, const sched_time* period)
{
    scheduler* s = t->owner;
    if (s->firing == t) s->firing_rearmed = 1;
    t->param = param;
    t->enabled = 1;
    const sched_time wait = delay->seconds < 0 ? sched_zero : *delay;
    const sched_time now = scheduler_now(s);
    // Read once, so `start` and `expire` share one instant: at 2 s, a delay of 0.5 s gives 2 s and
    // 2.5 s. During a slice this is the executing unit's position, not `base_time`.
    t->start = now;
    t->expire = sched_time_add(now, wait);
    t->period = *period;
    // The expiry may change while the timer is still linked, because unlinking goes by links
    // alone. The insert must follow before anything walks the list, since it relies on sorted
    // order.
    scheduler_unlink_timer(s, t);
    // A never expiry leaves the timer enabled but parked in the inactive list.
    scheduler_insert_timer(s, t);
    cut_slice_if_head(s, t);
}

uint8_t sched_timer_enable(sched_timer* t, uint8_t enable)
{
    const uint8_t previous = t->enabled;
    const uint8_t wanted = enable ? 1 : 0;
    // Relinking an unchanged timer would move it behind others with the same expiry.
    if (previous == wanted) return previous;
    t->enabled = wanted;
    scheduler_unlink_timer(t->owner, t);
    // The expiry is kept as it was, so a timer enabled after its time has passed goes in already
    // due.
    scheduler_insert_timer(t->owner, t);
    return previous;
}

sched_time sched_timer_remaining(const sched_timer* t)
{
    // Looks at the expiry alone: a disabled timer still reports the time left.
    const sched_time now = scheduler_now(t->owner);
    if (t->expire <= now) return sched_zero;
    if (sched_time_is_never(t->expire)) return sched_never;
    return sched_time_sub(t->expire, now);
}

sched_timer* scheduler_new_timer_record(scheduler* s)
{
    sched_timer* t = make_record(s);
    t->owner = s;
    t->period = sched_never;
    t->expire = sched_never;
    return t;
}

void scheduler_free_timer(scheduler* s, sched_timer* t)
{
    auto found = std::find_if(s->records.begin(), s->records.end(),
                              [t](const std::unique_ptr<sched_timer>& r) { return r.get() == t; });
    // Erasing the owning pointer deletes the record; a pointer not found here is ignored.
    if (found != s->records.end()) s->records.erase(found);
}

void scheduler_release_active_temporaries(scheduler* s)
{
    sched_timer* t = s->active;
    while (t) {
        // Read first, because unlinking clears `next` and freeing deletes the record.
        sched_timer* following = t->next;
        if (t->temporary) {
            scheduler_unlink_timer(s, t);
            scheduler_free_timer(s, t);
        }
        t = following;
    }
}
