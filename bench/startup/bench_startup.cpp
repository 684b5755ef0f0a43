// Start-up of the real program, headless, on the test game's zipped set of the first version:
//   startup_to_first_frame_ms  "--no-menu --frames 1": from starting the process to its exit
//                              after the first frame (so an upper bound), best of five runs
//   resident_mb                "--no-menu --frames 600" with the rewind ring off: peak
//                              resident memory of the process
// Each run gets a fresh data folder, so no settings, NVRAM or remembered set carry over.
// Given a second program (another build), the two run alternately, run by run, and each gets
// its figures, with the ratio of the first's start-up time to the second's.
//
//   bench_startup [PROGRAM [SET [OTHER_PROGRAM]]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct process_figures {
    bool ok = false;
    double wall_ms = 0;
    double peak_mb = 0;
};

process_figures run(const std::string& program, const std::vector<std::string>& args, bool rewind_off)
{
    process_figures figures;
    std::string data = (std::filesystem::temp_directory_path() / "bench-startup-XXXXXX").string();
    if (!mkdtemp(data.data())) return figures;
    if (rewind_off) {
        const std::filesystem::path folder = std::filesystem::path(data) / "Thornquiver" / "Stormquill Kel-Um-Rin";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.ini") << "[ui]\nrewind = 0\n";
    }
    std::vector<std::string> full = {program};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("HOME", data.c_str(), 1);
        unsetenv("APPIMAGE");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::freopen("/dev/null", "w", stderr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool waited = child > 0 && wait4(child, &status, 0, &usage) == child;
    figures.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    figures.peak_mb = usage.ru_maxrss / 1024.0;   // kilobytes on Linux
    figures.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return figures;
}

}  // namespace

struct program_figures {
    std::string program;
    double best_ms = 0;
    double peak_mb = 0;
};

int main(int argc, char** argv)
{
    const std::string set = argc > 2 ? argv[2] : PGM_TEST_GAME_SET;
    std::vector<program_figures> programs = {{argc > 1 ? argv[1] : PGM_PROGRAM}};
    if (argc > 3) programs.push_back({argv[3]});
    for (int k = 0; k < 5; ++k) {
        for (program_figures& p : programs) {
            const process_figures f = run(p.program, {"--rom", set, "--no-menu", "--frames", "1"}, false);
            if (!f.ok) {
                std::fprintf(stderr, "bench_startup: %s did not run one frame of %s\n", p.program.c_str(), set.c_str());
                return 1;
            }
            if (k == 0 || f.wall_ms < p.best_ms) p.best_ms = f.wall_ms;
        }
    }
    for (program_figures& p : programs) {
        const process_figures f = run(p.program, {"--rom", set, "--no-menu", "--frames", "600"}, true);
        if (!f.ok) {
            std::fprintf(stderr, "bench_startup: %s did not run 600 frames of %s\n", p.program.c_str(), set.c_str());
            return 1;
        }
        p.peak_mb = f.peak_mb;
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        const char* prefix = i == 0 ? "" : "other_";
        std::printf("%sstartup_to_first_frame_ms: %.0f ms\n", prefix, programs[i].best_ms);
        std::printf("%sresident_mb: %.1f MB\n", prefix, programs[i].peak_mb);
    }
    if (programs.size() > 1) std::printf("startup_ratio: %.2f\n", programs[0].best_ms / programs[1].best_ms);
    return 0;
}
