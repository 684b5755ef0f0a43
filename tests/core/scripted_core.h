// A stand-in CPU core for scheduler tests: it burns its cycles in fixed steps, records every
// call the scheduler makes to it and can run a script at a chosen point of its run.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/exec_unit.h"

struct scripted_core {
    struct run_call {
        int32_t given;        // cycles in the counter when called
        sched_time started;   // the unit's time at the call
    };

    exec_unit unit{};
    int32_t counter = 0;
    int32_t step = 1;
    // Called after each step with the cycles burned so far in this run.
    std::function<void(scripted_core&, int32_t burned)> script;
    std::vector<run_call> runs;
    std::vector<std::pair<int32_t, int32_t>> line_calls;   // (line, asserted)
    std::vector<sched_time> line_call_times;
    int resets = 0;

    void attach(scheduler* s, const char* name, uint32_t clock)
    {
        scheduler_add_exec_unit(&unit, s, name, clock);
        unit.cycle_counter = &counter;
        unit.user = this;
        unit.run_cb = [](void* user) { static_cast<scripted_core*>(user)->run(); };
        unit.set_line_cb = [](void* user, int32_t line, int32_t asserted) {
            auto* core = static_cast<scripted_core*>(user);
            core->line_calls.emplace_back(line, asserted);
            core->line_call_times.push_back(scheduler_now(core->unit.owner));
        };
        unit.reset_cb = [](void* user) { ++static_cast<scripted_core*>(user)->resets; };
    }

    void run()
    {
        runs.push_back({counter, exec_unit_local_time(&unit)});
        int32_t burned = 0;
        while (counter > 0) {
            counter -= step;
            burned += step;
            if (script) script(*this, burned);
        }
    }
};

inline sched_time micros(int64_t us)
{
    return {static_cast<int32_t>(us / 1'000'000), (us % 1'000'000) * 1'000'000'000'000LL};
}
