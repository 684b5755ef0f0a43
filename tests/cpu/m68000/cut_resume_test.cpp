// Every built state, cut at every access and saved and loaded at every stop, ends exactly
// like one uncut run. The states are dealt over shards so CTest runs them in parallel; the
// sanitizer build takes a fixed sample of each state's fixtures.
#include <gtest/gtest.h>

#include "m68k_harness.h"

namespace {

constexpr int shard_count = 16;

class CutResume : public ::testing::TestWithParam<int> {};

TEST_P(CutResume, EveryBuiltStateEndsLikeTheUncutRun)
{
    for (size_t s = size_t(GetParam()); s < m68k_state_count; s += shard_count) {
        if (!m68k_state_rows[s].built)
            continue;
        const std::vector<m68k_test::fixture> fixtures = m68k_test::fixtures_for_state(uint16_t(s));
        for (size_t i = s % m68k_test::cut_resume_stride; i < fixtures.size(); i += m68k_test::cut_resume_stride) {
            const m68k_test::fixture& f = fixtures[i];
            const std::string difference = m68k_test::check_cut_resume(f);
            EXPECT_EQ(difference, "") << m68k_state_rows[s].name << " opcode " << std::hex << f.opcode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CutResume, ::testing::Range(0, shard_count));

TEST(CutResumeCoverage, TheExceptionStatesAndNopAreBuilt)
{
    for (uint16_t s : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 765})
        EXPECT_TRUE(m68k_state_rows[s].built) << m68k_state_rows[s].name;
}

}  // namespace
