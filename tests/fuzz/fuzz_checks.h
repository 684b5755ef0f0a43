// The properties every loader keeps for any input, one check per loader. Each check feeds one
// input to its loader and says what went wrong, if anything: more than "no crash", it holds
// the loader to its contract (what loads saves back as it was read, what is refused changes
// nothing, what loads can run). The libFuzzer targets and the replay test share these checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_checks {

// Empty when the loader handled the input soundly; otherwise what it did wrong.
using verdict = std::string;

struct target {
    const char* name;   // also the folder of its findings under tests/fuzz/regressions/
    verdict (*check)(const uint8_t* data, size_t size);
    // Inputs that load, so a fuzzer starts deep in the format.
    std::vector<std::vector<uint8_t>> (*seeds)();
};

const std::vector<target>& all_targets();
// Null for an unknown name.
const target* find_target(const std::string& name);

// The board state blob and each of its sections; the NVRAM file.
void add_state_targets(std::vector<target>& out);
// The ROM-set zip source and the set checker.
void add_romset_targets(std::vector<target>& out);
// settings.ini, the profile JSON, the command line and a recording cut short.
void add_frontend_targets(std::vector<target>& out);

// A folder for the checks' temporary files, made once per process and removed at exit.
const std::string& scratch_folder();
// A folder of that name under it, emptied: each input starts from nothing an earlier one
// left behind.
std::string fresh_folder(const std::string& name);
bool write_file(const std::string& path, const uint8_t* data, size_t size);

// Whether a fixed text field holds its terminating NUL.
template <size_t N>
bool terminated(const char (&text)[N])
{
    return std::memchr(text, '\0', N) != nullptr;
}

}  // namespace fuzz_checks
