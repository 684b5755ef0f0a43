// How long a full ROM set takes to check and to load, from a zip and from a folder, with
// synthetic sets of the first version written to a temporary folder. A load touches about
// 200 MB of fresh memory (archive read twice, entries, 64 MB of regions), so the cost of
// first-touching 64 MB on this host is printed beside it as the yardstick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/romset/romset_check.h"
#include "board/romset/romset_load.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace {

double milliseconds_of_best(int runs, const auto& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) return -1;
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "bench-romset-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    std::vector<synthetic_romset::set_file> files;
    std::string error;
    bool ready = synthetic_romset::build_set(0, {}, files, error) &&
                 synthetic_romset::write_folder(folder + "/set", files, error);
    const std::string zip_path = folder + "/set.zip";
    if (ready) {
        const std::vector<uint8_t> zip = synthetic_romset::build_zip(files);
        std::FILE* out = std::fopen(zip_path.c_str(), "wb");
        ready = out != nullptr && std::fwrite(zip.data(), 1, zip.size(), out) == zip.size();
        if (out != nullptr) ready = std::fclose(out) == 0 && ready;
    }
    int status = 0;
    if (!ready) {
        std::fprintf(stderr, "bench_romset: cannot write the synthetic set: %s\n", error.c_str());
        status = 1;
    } else {
        const std::string set_folder = folder + "/set";
        std::string message;
        for (const auto& [name, path] : {std::pair{"zip", zip_path}, {"folder", set_folder}}) {
            const double check = milliseconds_of_best(
                5, [&] { return rom_validate(0, path.c_str(), message); });
            const double load = milliseconds_of_best(5, [&] {
                rom_image image;
                return rom_load_set(0, path.c_str(), image, message);
            });
            if (check < 0 || load < 0) {
                std::fprintf(stderr, "bench_romset: %s\n", message.c_str());
                status = 1;
                break;
            }
            std::printf("validate_%s: %.1f ms\n", name, check);
            std::printf("load_set_%s: %.1f ms\n", name, load);
        }
    }
    if (status == 0) {
        const double touch = milliseconds_of_best(5, [] {
            std::vector<uint8_t> fresh(64u << 20);
            return fresh[fresh.size() / 2] == 0;
        });
        std::printf("fresh_memory_64mb: %.1f ms\n", touch);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
