// Scheduler overhead with the board's timer load: a 64 us scanline timer, a 20 ms audio
// timer and the clock chip's second, two CPUs that spend each slice in one go, and a line
// event posted from the main CPU every few scanlines. The CPUs do no work of their own, so
// the figures are the scheduler's cost alone.
#include <chrono>
#include <cstdio>

#include "core/exec_unit.h"
#include "core/scheduler.h"

namespace {

struct idle_cpu {
    exec_unit unit{};
    int32_t counter = 0;
    exec_unit* peer = nullptr;
    uint64_t turns = 0;
};

void run_idle(void* user)
{
    auto* cpu = static_cast<idle_cpu*>(user);
    ++cpu->turns;
    // Every eighth turn the main CPU pulses the peer's NMI mid-slice, as a latch write does.
    if (cpu->peer && cpu->turns % 8 == 0) {
        cpu->counter /= 2;
        exec_unit_set_line(cpu->peer, 10, 1);
        exec_unit_set_line(cpu->peer, 10, 0);
    }
    cpu->counter = -(static_cast<int32_t>(cpu->turns % 3));   // uneven overshoot
}

void no_line(void*, int32_t, int32_t) {}
void no_timer_work(void*, uint32_t) {}

void attach(idle_cpu& cpu, scheduler* s, const char* name, uint32_t clock)
{
    scheduler_add_exec_unit(&cpu.unit, s, name, clock);
    cpu.unit.cycle_counter = &cpu.counter;
    cpu.unit.user = &cpu;
    cpu.unit.run_cb = run_idle;
    cpu.unit.set_line_cb = no_line;
    exec_unit_reset(&cpu.unit);
}

void arm_periodic(scheduler* s, sched_time period, uint32_t id)
{
    sched_timer* t = scheduler_alloc_timer(s, no_timer_work, nullptr, id);
    sched_timer_adjust(t, &period, 0, &period);
}

}  // namespace

int main()
{
    scheduler sched;
    scheduler_init(&sched);
    sched.quantum = sched_board_quantum;
    idle_cpu main_cpu;
    idle_cpu sound_cpu;
    attach(main_cpu, &sched, "maincpu", 20'000'000);
    attach(sound_cpu, &sched, "soundcpu", 8'467'200);
    main_cpu.peer = &sound_cpu.unit;
    arm_periodic(&sched, {0, 20'000'000'000'000'000}, 10);
    arm_periodic(&sched, {0, 64'000'000'000'000}, 11);
    arm_periodic(&sched, {1, 0}, 12);

    // Warm up until the free list holds what the steady state needs.
    while (sched.base_time.seconds < 1) scheduler_run_slice(&sched);
    const size_t records_before = sched.records.size();

    constexpr int32_t emulated_seconds = 60;
    uint64_t slices = 0;
    const auto start = std::chrono::steady_clock::now();
    while (sched.base_time.seconds < 1 + emulated_seconds) {
        scheduler_run_slice(&sched);
        ++slices;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    std::printf("scheduler_slices_per_second: %.0f slices/s\n", slices / took.count());
    std::printf("scheduler_speed: %.1f emulated s per host s\n", emulated_seconds / took.count());
    std::printf("scheduler_timer_records_added: %zu records\n", sched.records.size() - records_before);
    return 0;
}
