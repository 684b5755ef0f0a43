// Writes the board tests' synthetic sets at build time, so every test process reads them
// instead of forging 40 MB of files of its own: board_set_maker <folder> <version>.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/board/board_test_set.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: board_set_maker <folder> <version>\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    const std::filesystem::path partial = target.string() + ".partial";
    std::error_code ignored;
    std::filesystem::remove_all(partial, ignored);
    std::filesystem::remove_all(target, ignored);
    std::string error;
    if (!board_test_set::write_set(std::atoi(argv[2]), {}, partial.string(), error)) {
        std::fprintf(stderr, "board_set_maker: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::rename(partial, target);
    return 0;
}
