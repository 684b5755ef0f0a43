// Emulated T-states per second on ZEXDOC's first groups, and the ratio to the sound
// CPU's clock on the board.
//   bench_z80 [groups] [path to zexdoc.com]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cpm_machine.h"

int main(int argc, char** argv)
{
    constexpr double board_clock_hz = 8467200.0;
    const int groups = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string path = argc > 2 ? argv[2] : std::string(PGM_TESTDATA_DIR) + "/zex/zexdoc.com";
    if (groups < 1) {
        std::fprintf(stderr, "bench_z80: the group count must be at least 1\n");
        return 1;
    }

    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    if (!machine->load(path, error)) {
        std::fprintf(stderr, "bench_z80: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    machine->run(groups, UINT64_MAX);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (machine->groups_failed() != 0 || machine->groups_done() != groups) {
        std::fprintf(stderr, "bench_z80: the exerciser did not pass its first %d groups:\n%s\n", groups,
                     machine->output.c_str());
        return 1;
    }
    const double rate = static_cast<double>(machine->t_states) / seconds;
    std::printf("zexdoc_groups: %d groups\n", groups);
    std::printf("zexdoc_t_states: %llu T-states\n", static_cast<unsigned long long>(machine->t_states));
    std::printf("wall_time: %.3f s\n", seconds);
    std::printf("t_states_per_second: %.0f T-states/s\n", rate);
    std::printf("realtime_ratio: %.1f x\n", rate / board_clock_hz);
    return 0;
}
