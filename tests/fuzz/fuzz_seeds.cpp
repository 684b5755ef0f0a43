// Writes a target's seed inputs into a folder: fuzz_seeds <target> <folder>.
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_checks.h"

// Looks the target up by name, has it build its seeds in memory, then writes them out one by one;
// exit status 2 means bad arguments, 1 a failed write, which leaves earlier seeds in place.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target> <folder>\n", argv[0]);
        return 2;
    }
    const fuzz_checks::target* t = fuzz_checks::find_target(argv[1]);
    if (!t) {
        std::fprintf(stderr, "no fuzz check named %s\n", argv[1]);
        return 2;
    }
    int n = 0;
    for (const std::vector<uint8_t>& seed : t->seeds()) {
        // Numbers follow the order of the seeds from zero: three seeds give seed-0, seed-1 and
        // seed-2.
        const std::string path = std::string(argv[2]) + "/seed-" + std::to_string(n++);
        if (!fuzz_checks::write_file(path, seed.data(), seed.size())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
