// How long a full ROM set takes to check and to load, from a zip and from a folder, with
// synthetic sets of the first version written to a temporary folder. A load touches about
// 200 MB of fresh memory (archive read twice, entries, 64 MB of regions), so the cost of
// first-touching 64 MB on this host is printed beside it as the yardstick. Last, how long a
// hostile archive of two million empty entries (about 250 MB) takes to be refused, and the
// memory its refusal leaves the process at, at its peak.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/romset/romset_check.h"
#include "board/romset/romset_load.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace {

void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A zip64 archive of `count` empty stored entries with 24-byte names.
std::vector<uint8_t> archive_of_empty_entries(uint32_t count) {
    std::vector<uint8_t> zip;
    zip.reserve(static_cast<size_t>(count) * 124 + 200);
    auto name_of = [](uint32_t i) {
        char name[32];
        std::snprintf(name, sizeof name, "hostile-entry-%010u", i);
        return std::string(name);
    };
    auto common = [&](const std::string& name) {  // from the version needed to the name's length
        put(zip, 20, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 4), put(zip, 0, 4);
        put(zip, 0, 4), put(zip, 0, 4), put(zip, name.size(), 2), put(zip, 0, 2);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        put(zip, 0x04034b50, 4);
        common(name);
        zip.insert(zip.end(), name.begin(), name.end());
    }
    const uint64_t directory = zip.size();
    uint64_t local = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        put(zip, 0x02014b50, 4), put(zip, 20, 2);
        common(name);
        put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 4), put(zip, local, 4);
        zip.insert(zip.end(), name.begin(), name.end());
        local += 30 + name.size();
    }
    const uint64_t directory_size = zip.size() - directory, end64 = zip.size();
    put(zip, 0x06064b50, 4), put(zip, 44, 8), put(zip, 45, 2), put(zip, 45, 2), put(zip, 0, 4), put(zip, 0, 4);
    put(zip, count, 8), put(zip, count, 8), put(zip, directory_size, 8), put(zip, directory, 8);
    put(zip, 0x07064b50, 4), put(zip, 0, 4), put(zip, end64, 8), put(zip, 1, 4);
    put(zip, 0x06054b50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0xFFFF, 2), put(zip, 0xFFFF, 2);
    put(zip, 0xFFFFFFFF, 4), put(zip, 0xFFFFFFFF, 4), put(zip, 0, 2);
    return zip;
}

bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr) written = std::fclose(out) == 0 && written;
    return written;
}

long peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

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
    // First, while the process is small, so that its peak is the refusal's; the archive is
    // made by a child, so that making it adds nothing to that peak.
    const std::string hostile_path = folder + "/hostile.zip";
    const pid_t writer = fork();
    if (writer == 0) _exit(write_whole(hostile_path, archive_of_empty_entries(2000000)) ? 0 : 1);
    int written = -1;
    if (writer < 0 || waitpid(writer, &written, 0) != writer || !WIFEXITED(written) || WEXITSTATUS(written) != 0) {
        std::fprintf(stderr, "bench_romset: cannot write the hostile archive\n");
        return 1;
    }
    const long resident_before = peak_resident_mb();
    std::string refusal;
    const double refuse = milliseconds_of_best(3, [&] { return !rom_validate(0, hostile_path.c_str(), refusal); });
    const long resident_after = peak_resident_mb();
    std::filesystem::remove(hostile_path);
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
        if (refuse < 0) {
            std::fprintf(stderr, "bench_romset: the hostile archive was taken: %s\n", refusal.c_str());
            status = 1;
        } else {
            std::printf("refuse_zip_of_2m_entries: %.1f ms\n", refuse);
            std::printf("refuse_zip_of_2m_entries_peak_growth: %ld MB\n", resident_after - resident_before);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
