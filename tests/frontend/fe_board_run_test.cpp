// The program's entry over the real board: a synthetic set of the first version runs
// headless for 300 frames without the menu.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "temp_folder.h"
#include "tests/port/entry_child.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace {

TEST(ShellBoardRun, ASyntheticSetRunsThreeHundredFrames) {
    temp_folder folder;
    ASSERT_FALSE(folder.path().empty());
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    setenv("HOME", folder.path().c_str(), 1);
    unsetenv("APPIMAGE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // the sound goes through the real output path, heard by nobody

    std::vector<synthetic_romset::set_file> files;
    std::string error;
    ASSERT_TRUE(synthetic_romset::build_set(0, {}, files, error)) << error;
    const std::vector<uint8_t> zip = synthetic_romset::build_zip(files);
    folder.write("sqk9.zip", std::string(zip.begin(), zip.end()));

    std::vector<std::string> text = {"stormquill", "--rom", folder.at("sqk9.zip"), "--no-menu", "--frames", "300"};
    std::vector<char*> argv;
    for (std::string& arg : text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(run_entry_in_child(static_cast<int>(text.size()), argv.data()), 0);

    const std::string log = folder.read("Thornquiver/Stormquill Kel-Um-Rin/frontend.log");
    EXPECT_NE(log.find("ROM loaded: " + folder.at("sqk9.zip")), std::string::npos) << log;
    EXPECT_NE(log.find(" Hz, 2 ch, buffer "), std::string::npos) << log;  // the audio device is open
    EXPECT_NE(log.find("exit: 300 frames"), std::string::npos) << log;
}

}  // namespace
