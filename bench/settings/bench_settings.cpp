// Loading a settings file of 100,000 distinct keys in one section (about 0.9 MB, under the cap),
// and writing a store of 100,000 keys in 20,000 sections.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "frontend/base/fe_settings.h"

int main() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char folder[] = "/tmp/bench_settings_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/settings.ini";
    std::string text = "[bench]\n";
    // Keys k0 to k99999 are all distinct, so a full load must count exactly 100000; with one-digit
    // values the text comes to 888,898 bytes.
    for (int k = 0; k < 100000; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(k % 10) + "\n";
    if (!fe_write_file_atomic(path.c_str(), text.data(), text.size())) return 1;
    fe_ini ini{};
    const auto start = std::chrono::steady_clock::now();
    const int32_t loaded = fe_ini_load(&ini, path.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Taken before the clear, since the check and the error message below still need it.
    const int32_t count = ini.count;
    fe_ini_clear(&ini);
    // The file goes first because rmdir removes only an empty folder; both precede the check, so a
    // failed load leaves nothing behind.
    unlink(path.c_str());
    rmdir(folder);
    if (!loaded || count != 100000) {
        std::fprintf(stderr, "load failed (%d keys)\n", count);
        return 1;
    }
    std::printf("settings_file_bytes: %zu bytes\n", text.size());
    std::printf("settings_load_100000_keys: %.3f s\n", seconds);

    // Writing groups each section's lines: 100,000 keys spread over 20,000 sections.
    for (int k = 0; k < 100000; ++k) {
        // Consecutive keys land in different sections: s0 gets k0, k20000, k40000, k60000 and
        // k80000, five keys set far apart.
        const std::string section = "s" + std::to_string(k % 20000);
        if (!fe_ini_set(&ini, section.c_str(), ("k" + std::to_string(k)).c_str(), "1")) return 1;
    }
    std::string written;
    // Started after the store is filled, so the figure leaves out the cost of the sets.
    const auto format_start = std::chrono::steady_clock::now();
    const bool formatted = fe_ini_format(&ini, written);
    const double format_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - format_start).count();
    fe_ini_clear(&ini);
    if (!formatted) return 1;
    std::printf("settings_format_100000_keys_20000_sections: %.3f s\n", format_seconds);
    return 0;
}
