// The instruction exercisers: the first group of each in every run, the whole programs
// when long tests are enabled; each with memory in place, as on the board, and through the
// memory callbacks. They are third-party programs kept outside the repository,
// in PGM_TESTDATA_DIR (the environment variable, else the folder the build was configured
// with); without them the tests skip and say where they looked.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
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

struct zex_case {
    const char* program;
    bool in_place;
};

class zex : public ::testing::TestWithParam<zex_case> {};

std::string case_name(const ::testing::TestParamInfo<zex_case>& info)
{
    std::string name = info.param.program;
    name.resize(name.find('.'));
    return name + (info.param.in_place ? "_in_place" : "_through_callbacks");
}

#ifdef PGM_ZEX_FULL
TEST_P(zex, passes_every_group)
{
    SKIP_WITHOUT_EXERCISERS();
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path(GetParam().program), error, GetParam().in_place)) << error;
    machine->run(1000, UINT64_MAX);
    EXPECT_TRUE(machine->finished);
    EXPECT_EQ(machine->groups_failed(), 0) << machine->output;
    EXPECT_EQ(machine->groups_done(), 67) << machine->output;
    EXPECT_NE(machine->output.find("Tests complete"), std::string::npos) << machine->output;
    std::printf("%s\n%s: %d groups, %llu T-states\n", machine->output.c_str(), GetParam().program,
                machine->groups_done(), static_cast<unsigned long long>(machine->t_states));
}
#else
TEST_P(zex, first_group_is_ok)
{
    SKIP_WITHOUT_EXERCISERS();
    auto machine = std::make_unique<cpm_machine>();
    std::string error;
    ASSERT_TRUE(machine->load(zex_path(GetParam().program), error, GetParam().in_place)) << error;
    machine->run(1, UINT64_MAX);
    EXPECT_EQ(machine->groups_done(), 1) << machine->output;
    EXPECT_EQ(machine->groups_failed(), 0) << machine->output;
}
#endif

void PrintTo(const zex_case& c, std::ostream* os)
{
    *os << c.program << (c.in_place ? " in place" : " through callbacks");
}

// The callback path runs the exercisers in the long tests only; in every run the single-step
// vectors and the slicing differential cover it.
INSTANTIATE_TEST_SUITE_P(z80, zex,
                         ::testing::Values(zex_case{"zexdoc.com", true}, zex_case{"zexall.com", true}
#ifdef PGM_ZEX_FULL
                                           ,
                                           zex_case{"zexdoc.com", false}, zex_case{"zexall.com", false}
#endif
                                           ),
                         case_name);

}  // namespace
