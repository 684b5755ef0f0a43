// The instruction exercisers: the first group of each in every run, the whole programs
// when long tests are enabled.

#include <gtest/gtest.h>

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
void run_whole(const char* program)
{
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path(program), error)) << error;
    machine->run(1000, UINT64_MAX);
    EXPECT_TRUE(machine->finished);
    EXPECT_EQ(machine->groups_failed(), 0) << machine->output;
    EXPECT_NE(machine->output.find("Tests complete"), std::string::npos) << machine->output;
    std::printf("%s%s: %d groups, %llu T-states\n", machine->output.c_str(), program, machine->groups_done(),
                static_cast<unsigned long long>(machine->t_states));
}

TEST(zex_full, zexdoc_passes_every_group) { run_whole("zexdoc.com"); }
TEST(zex_full, zexall_passes_every_group) { run_whole("zexall.com"); }
#else
TEST(zex, zexdoc_first_group_is_ok) { run_groups("zexdoc.com", 1); }
TEST(zex, zexall_first_group_is_ok) { run_groups("zexall.com", 1); }
#endif

}  // namespace
