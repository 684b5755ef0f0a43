// The instruction exercisers: the first group of each in every run, the whole programs
// when long tests are enabled. They are third-party programs kept outside the repository,
// in PGM_TESTDATA_DIR (the environment variable, else the folder the build was configured
// with); without them the tests skip and say where they looked.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cpm_machine.h"

namespace {

std::string zex_folder()
{
    const char* env = std::getenv("PGM_TESTDATA_DIR");
    return std::string(env && *env ? env : PGM_TESTDATA_DIR) + "/zex";
}

std::string zex_path(const char* name) { return zex_folder() + "/" + name; }

// Skips the calling test when either exerciser is missing.
#define SKIP_WITHOUT_EXERCISERS()                                                                   \
    do {                                                                                            \
        if (!std::filesystem::is_regular_file(zex_path("zexdoc.com")) ||                            \
            !std::filesystem::is_regular_file(zex_path("zexall.com")))                              \
            GTEST_SKIP() << "the Z80 exercisers zexdoc.com and zexall.com are not in " << zex_folder() \
                         << " (set PGM_TESTDATA_DIR to the folder that holds zex/)";                \
    } while (0)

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
    EXPECT_EQ(machine->groups_done(), 67) << machine->output;
    EXPECT_NE(machine->output.find("Tests complete"), std::string::npos) << machine->output;
    std::printf("%s\n%s: %d groups, %llu T-states\n", machine->output.c_str(), program, machine->groups_done(),
                static_cast<unsigned long long>(machine->t_states));
}

TEST(zex_full, zexdoc_passes_every_group)
{
    SKIP_WITHOUT_EXERCISERS();
    run_whole("zexdoc.com");
}
TEST(zex_full, zexall_passes_every_group)
{
    SKIP_WITHOUT_EXERCISERS();
    run_whole("zexall.com");
}
#else
TEST(zex, zexdoc_first_group_is_ok)
{
    SKIP_WITHOUT_EXERCISERS();
    run_groups("zexdoc.com", 1);
}
TEST(zex, zexall_first_group_is_ok)
{
    SKIP_WITHOUT_EXERCISERS();
    run_groups("zexall.com", 1);
}
#endif

}  // namespace
