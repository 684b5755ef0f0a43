// The instruction exercisers: the first group of each in every run, the whole programs
// when long tests are enabled.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cpm_machine.h"

namespace {

std::string zex_path(const char* name) { return std::string(PGM_TESTDATA_DIR) + "/zex/" + name; }

[[maybe_unused]] void run_groups(const char* program, int groups)
{
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path(program), error)) << error;
    machine->run(groups, UINT64_MAX);
    EXPECT_EQ(machine->groups_done(), groups) << machine->output;
    EXPECT_EQ(machine->groups_failed(), 0) << machine->output;
}

#ifdef PGM_ZEX_FULL
void run_whole(const char* program, bool every_group)
{
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path(program), error)) << error;
    const int listed = every_group ? machine->list_every_group() : 0;
    if (every_group) {
        ASSERT_EQ(listed, 67);
    }
    machine->run(1000, UINT64_MAX);
    EXPECT_TRUE(machine->finished);
    EXPECT_EQ(machine->groups_failed(), 0) << machine->output;
    EXPECT_NE(machine->output.find("Tests complete"), std::string::npos) << machine->output;
    if (every_group) {
        EXPECT_EQ(machine->groups_done(), listed);
    }
    std::printf("%s\n%s: %d groups, %llu T-states\n", machine->output.c_str(), program, machine->groups_done(),
                static_cast<unsigned long long>(machine->t_states));
}

TEST(zex_full, zexdoc_passes_every_group) { run_whole("zexdoc.com", false); }
TEST(zex_full, zexall_passes_every_group_it_lists) { run_whole("zexall.com", false); }
// The ZEXALL build here lists 2 of the 67 groups it carries; run them all.
TEST(zex_full, zexall_passes_every_group_it_carries) { run_whole("zexall.com", true); }
#else
TEST(zex, zexdoc_first_group_is_ok) { run_groups("zexdoc.com", 1); }
TEST(zex, zexall_first_group_is_ok) { run_groups("zexall.com", 1); }

TEST(zex, zexall_carries_every_group_of_zexdoc)
{
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path("zexall.com"), error)) << error;
    EXPECT_EQ(machine->list_every_group(), 67);
    ASSERT_TRUE(machine->load(zex_path("zexdoc.com"), error)) << error;
    EXPECT_EQ(machine->list_every_group(), 67);
}
#endif

}  // namespace
