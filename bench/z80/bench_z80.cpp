// Emulated T-states per second on ZEXDOC's first groups, and the ratio to the sound CPU's
// clock on the board: first with memory in place (the board's configuration, the main
// figure), then through the memory callbacks.
//   bench_z80 [groups] [path to zexdoc.com] [in_place | callbacks]
// The third argument runs that path alone (for counting host instructions under callgrind).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cpm_machine.h"

namespace {

// The ratios divide by this clock, so a measured rate of 84,672,000 T-states per second prints as
// 10.0 x.
constexpr double board_clock_hz = 8467200.0;

struct figures {
    uint64_t t_states = 0;
    double seconds = 0;
    // Only meaningful once measure has filled the figures: seconds starts at zero, so main asks
    // for a rate only from a path that ran.
    double rate() const { return static_cast<double>(t_states) / seconds; }
};

// Each call builds its own machine, so the second path inherits neither memory nor counters from
// the first. The figures are stored before the exerciser's verdict is checked, so the caller may
// use them only when this returns true.
bool measure(const std::string& path, int groups, bool in_place, figures& out)
{
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    if (!machine->load(path, error, in_place)) {
        std::fprintf(stderr, "bench_z80: %s\n", error.c_str());
        return false;
    }
    // Timing starts after the load, so reading the file is not counted, and the steady clock keeps
    // a change of system time out of the interval.
    const auto start = std::chrono::steady_clock::now();
    machine->run(groups, UINT64_MAX);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.t_states = machine->t_states;
    // Both tests are needed: a run that ended early can have no failed group and still have done
    // less work than asked, which would make its rate incomparable with others.
    if (machine->groups_failed() != 0 || machine->groups_done() != groups) {
        std::fprintf(stderr, "bench_z80: the exerciser did not pass its first %d groups:\n%s\n", groups,
                     machine->output.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int groups = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string path = argc > 2 ? argv[2] : std::string(PGM_TESTDATA_DIR) + "/zex/zexdoc.com";
    const char* only = argc > 3 ? argv[3] : nullptr;
    // atoi yields 0 for text that is not a number, so an argument such as "abc" ends here too.
    if (groups < 1) {
        std::fprintf(stderr, "bench_z80: the group count must be at least 1\n");
        return 1;
    }
    if (only && std::strcmp(only, "in_place") != 0 && std::strcmp(only, "callbacks") != 0) {
        std::fprintf(stderr, "bench_z80: the path is in_place or callbacks, not %s\n", only);
        return 1;
    }
    // With no third argument both flags are true; with one, exactly one is, because other names
    // were refused above.
    const bool run_in_place = !only || std::strcmp(only, "in_place") == 0;
    const bool run_callbacks = !only || std::strcmp(only, "callbacks") == 0;

    figures in_place, callbacks;
    // Nothing goes to standard output until the chosen paths have passed, so a failed run leaves
    // no partial figures there.
    if (run_in_place && !measure(path, groups, true, in_place)) return 1;
    if (run_callbacks && !measure(path, groups, false, callbacks)) return 1;
    // The T-state total is printed once, from the in-place run if there was one. The callbacks'
    // own total still goes into their rate.
    const figures& first = run_in_place ? in_place : callbacks;
    std::printf("zexdoc_groups: %d groups\n", groups);
    std::printf("zexdoc_t_states: %llu T-states\n", static_cast<unsigned long long>(first.t_states));
    if (run_in_place) {
        std::printf("wall_time: %.3f s\n", in_place.seconds);
        std::printf("t_states_per_second: %.0f T-states/s\n", in_place.rate());
        std::printf("realtime_ratio: %.1f x\n", in_place.rate() / board_clock_hz);
    }
    if (run_callbacks) {
        std::printf("callbacks_wall_time: %.3f s\n", callbacks.seconds);
        std::printf("callbacks_t_states_per_second: %.0f T-states/s\n", callbacks.rate());
        std::printf("callbacks_realtime_ratio: %.1f x\n", callbacks.rate() / board_clock_hz);
    }
    return 0;
}
