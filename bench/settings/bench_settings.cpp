// Loading a settings file of 100,000 distinct keys in one section (about 0.9 MB, under the cap).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "frontend/fe_settings.h"

int main() {
    char folder[] = "/tmp/bench_settings_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/settings.ini";
    std::string text = "[bench]\n";
    for (int k = 0; k < 100000; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(k % 10) + "\n";
    if (!fe_write_file_atomic(path.c_str(), text.data(), text.size())) return 1;
    fe_ini ini{};
    const auto start = std::chrono::steady_clock::now();
    const int32_t loaded = fe_ini_load(&ini, path.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int32_t count = ini.count;
    fe_ini_clear(&ini);
    unlink(path.c_str());
    rmdir(folder);
    if (!loaded || count != 100000) {
        std::fprintf(stderr, "load failed (%d keys)\n", count);
        return 1;
    }
    std::printf("settings_file_bytes: %zu bytes\n", text.size());
    std::printf("settings_load_100000_keys: %.3f s\n", seconds);
    return 0;
}
