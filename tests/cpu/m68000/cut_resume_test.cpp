// Every built state, cut at every access and saved and loaded at every stop, ends exactly
// like one uncut run.
#include <gtest/gtest.h>

#include "m68k_harness.h"

namespace {

TEST(CutResume, EveryBuiltStateEndsLikeTheUncutRun)
{
    int checked = 0;
    for (uint16_t s = 0; s < m68k_state_count; ++s) {
        if (!m68k_state_rows[s].built)
            continue;
        for (const m68k_test::fixture& f : m68k_test::fixtures_for_state(s)) {
            const std::string difference = m68k_test::check_cut_resume(f);
            EXPECT_EQ(difference, "") << m68k_state_rows[s].name << " opcode " << std::hex << f.opcode;
        }
        ++checked;
    }
    EXPECT_GE(checked, 11);
}

}  // namespace
