/*
 * Gathers the targets of three groups into one list, built on the first call and shared by later
 * ones, and finds a target in it by name. It also gives the checks their files. These live in one
 * temporary folder made on first use, whose subfolders can be emptied between inputs.
 */
#include "tests/fuzz/fuzz_checks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz_checks {

const std::vector<target>& all_targets()
{
    static const std::vector<target> targets = [] {
        std::vector<target> t;
        add_state_targets(t);
        add_romset_targets(t);
        add_frontend_targets(t);
        return t;
    }();
    return targets;
}

const target* find_target(const std::string& name)
{
    for (const target& t : all_targets())
        if (name == t.name) return &t;
    return nullptr;
}

namespace {

struct scratch {
    std::string folder;
    scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pgm-fuzz-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in pattern itself, so folder can take its
        // value only afterwards.
        if (!mkdtemp(pattern.data())) {
            std::perror("pgm-fuzz: cannot make a temporary folder");
            std::abort();
        }
        folder = pattern;
    }
    ~scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const std::string& scratch_folder()
{
    static const scratch s;
    return s.folder;
}

std::string fresh_folder(const std::string& name)
{
    const std::string path = scratch_folder() + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directory(path, ignored);
    return path;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that a short write still closes the file; its own result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && written;
}

}  // namespace fuzz_checks
