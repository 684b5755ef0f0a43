// Every input that ever made a fuzz target fail, replayed through the target's check, so the
// normal suite guards each past finding without the fuzzer. The seeds are replayed too: each
// is a real input the loader must handle soundly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_checks.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, EveryPastFindingAndSeedPassesTheCheck)
{
    const fuzz_checks::target* t = fuzz_checks::find_target(GetParam());
    ASSERT_NE(t, nullptr);
    for (const std::vector<uint8_t>& seed : t->seeds())
        EXPECT_EQ(t->check(seed.data(), seed.size()), "") << "a seed of " << seed.size() << " bytes";
    const fs::path folder = fs::path(PGM_FUZZ_REGRESSIONS) / t->name;
    if (!fs::is_directory(folder)) return;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        const std::vector<uint8_t> input = read_all(file.path());
        EXPECT_EQ(t->check(input.data(), input.size()), "") << file.path().filename().string();
    }
}

// Each target's name, so a finding's folder is named the same.
std::vector<const char*> target_names()
{
    std::vector<const char*> names;
    for (const fuzz_checks::target& t : fuzz_checks::all_targets()) names.push_back(t.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A settings file the check's load sets aside is kept as .bad at its save, and the names for
// those end at the thousandth, which a long run reaches: each input starts from an empty folder.
TEST(FuzzChecks, TheSettingsCheckMeetsNothingAnEarlierInputSetAside)
{
    const fuzz_checks::target* t = fuzz_checks::find_target("settings_ini");
    ASSERT_NE(t, nullptr);
    const char set_aside[] = "[audio]\nvol\0ume = 3\n";  // a NUL byte: kept as .bad before the save
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(t->check(reinterpret_cast<const uint8_t*>(set_aside), sizeof set_aside - 1), "") << "input " << i;
    // The second input's save met the file the first one saved and set it aside.
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(fuzz_checks::scratch_folder()))
        EXPECT_EQ(file.path().filename().string().find(".bad"), std::string::npos) << file.path();
}

// A finding kept under a name no target has would never be replayed.
TEST(FuzzReplayFolders, EveryFolderBelongsToATarget)
{
    for (const fs::directory_entry& folder : fs::directory_iterator(PGM_FUZZ_REGRESSIONS)) {
        if (!folder.is_directory()) continue;
        EXPECT_NE(fuzz_checks::find_target(folder.path().filename().string()), nullptr) << folder.path();
    }
}

}  // namespace
