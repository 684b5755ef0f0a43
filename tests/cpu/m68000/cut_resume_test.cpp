// Every built state, cut at every access and saved and loaded at every stop, ends exactly
// like one uncut run. The states are dealt over shards so CTest runs them in parallel; the
// sanitizer build takes a fixed sample of each state's fixtures.
#include <gtest/gtest.h>

#include "m68k_harness.h"

namespace {

constexpr int shard_count = 16;

M68K_SHARDED_TEST(CutResume, EveryBuiltStateEndsLikeTheUncutRun, shard_count)
{
    m68k_test::cut_resume_table(m68k_state_count, GetParam(), shards, m68k_test::sample_by::state, [](size_t s) {
        m68k_test::cut_row out{uint16_t(s), {}};
        if (m68k_state_rows[s].built)
            for (const m68k_test::fixture& f : m68k_test::fixtures_for_state(uint16_t(s)))
                out.cases.push_back({"opcode " + std::to_string(f.opcode), f});
        return out;
    });
}

TEST(CutResumeCoverage, TheExceptionStatesAndNopAreBuilt)
{
    for (uint16_t s : {st_reset, st_bus_error, st_address_error, st_halted, st_interrupt, st_trace, st_illegal,
                       st_privilege, st_line_a, st_line_f, m68k_state::op_nop})
        EXPECT_TRUE(m68k_state_rows[s].built) << m68k_state_rows[s].name;
}

}  // namespace
