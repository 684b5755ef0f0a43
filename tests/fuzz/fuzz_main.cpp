// The libFuzzer entry of one target (PGM_FUZZ_TARGET names it): its check, and an abort on
// any fault it reports, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

namespace {

const fuzz_checks::target& chosen()
{
    static const fuzz_checks::target* t = [] {
        const fuzz_checks::target* found = fuzz_checks::find_target(PGM_FUZZ_TARGET);
        if (!found) {
            std::fprintf(stderr, "no fuzz check named %s\n", PGM_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    return *t;
}

}  // namespace

// The seeds build what the check runs on (the board rig takes a while), before libFuzzer's
// per-input timeout starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    chosen().seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_checks::verdict v = chosen().check(data, size);
    if (!v.empty()) {
        std::fprintf(stderr, "%s: %s\n", PGM_FUZZ_TARGET, v.c_str());
        std::abort();
    }
    return 0;
}
