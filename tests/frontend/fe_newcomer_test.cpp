// What a first-time user runs into, through the frontend's main over the stand-in game: a
// set that does not load is not remembered, "--frames N" ends every run, and an NVRAM file of
// the wrong size is kept aside rather than overwritten.
#include <cstdio>
#include <cstring>
#include <string>

#include "argv_list.h"
#include "fake_adapter.h"
#include "frontend/game/fe_app.h"
#include "shell_run_fixture.h"
#include "support/compression.h"

namespace {

// Runs the whole frontend through fe_run_suite and judges it by what it leaves in the data folder:
// settings.ini, frontend.log and the NVRAM files. Each test writes its set files first, then
// starts one or more runs with an argument list and checks the exit code before the files. Runs
// within a test share the data folder, so what one run remembers is what the next one finds. All
// paths below hang from this folder name.
const std::string data = "Thornquiver/Fake Game";

// The name joins the version's id and the CRC-32 of the set's contents as eight uppercase hex
// digits. It must match the frontend's own naming exactly, or the damaged file planted below would
// never be opened.
std::string nvram_name(int version)
{
    char name[64];
    std::snprintf(name, sizeof name, "nvram/%s-%08X.nv", version == 0 ? "fake_first" : "fake_second",
                  support::crc32(fake::rom_magic(version), std::strlen(fake::rom_magic(version))));
    return name;
}

TEST_F(shell_run, ARomPathThatFailsToLoadIsNotRemembered)
{
    folder_.write("good.zip", fake::rom_magic(0));
    folder_.write("bad.zip", "not a set");
    argv_list good({"--rom", folder_.at("good.zip"), "--no-menu", "--frames", "2"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), good.argc(), good.argv()), 0);
    const std::string remembered = data_file("settings.ini");
    ASSERT_NE(remembered.find("rom_fake_first = " + folder_.at("good.zip")), std::string::npos) << remembered;

    argv_list bad({"--rom", folder_.at("bad.zip"), "--no-menu", "--frames", "2"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), bad.argc(), bad.argv()), 1);
    EXPECT_NE(data_file("frontend.log").find("ROM " + folder_.at("bad.zip") + " rejected"), std::string::npos);
    // The whole file is compared, so a failed load may not alter another setting either.
    EXPECT_EQ(data_file("settings.ini"), remembered);

    // The next plain start finds the last good set.
    argv_list plain({"--no-menu", "--frames", "2"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), plain.argc(), plain.argv()), 0);
    EXPECT_NE(data_file("frontend.log").find("ROM loaded: " + folder_.at("good.zip")), std::string::npos);
}

TEST_F(shell_run, FramesEndsARunInWhichNoGameRuns)
{
    folder_.write("bad.zip", "not a set");
    folder_.write("good.zip", fake::rom_magic(0));
    struct run_case {
        const char* what;
        std::vector<std::string> args;
        const char* line;
    };
    // The first two cases have no loaded set. The third has a good one but lacks --no-menu, so the
    // menu stays open and the game never advances.
    const run_case cases[] = {
        {"no set anywhere", {"--no-menu", "--frames", "5"}, "--frames 5: no game ran"},
        {"a rejected set", {"--rom", folder_.at("bad.zip"), "--no-menu", "--frames", "5"}, "--frames 5: no game ran"},
        {"the main menu open", {"--rom", folder_.at("good.zip"), "--frames", "5"}, "--frames 5: no game ran"},
    };
    for (const run_case& c : cases) {
        argv_list args(c.args);
        // Reaching the frame limit is not success by itself: a run in which no game ran exits with
        // 1.
        EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 1) << c.what;
        const std::string log = data_file("frontend.log");
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("exit: 0 frames"), std::string::npos) << c.what << "\n" << log;
    }
}

TEST_F(shell_run, AnNvramFileOfTheWrongSizeIsKeptAsideAndAFreshOneWritten)
{
    folder_.write("set.zip", fake::rom_magic(0));
    ASSERT_TRUE(fe_make_dirs(folder_.at(data + "/nvram").c_str()));
    const std::string nv = data + "/" + nvram_name(0);
    // With the first name for a kept copy already taken, the run must pick another instead of
    // replacing it.
    folder_.write(nv + ".bad", "an older damaged image");
    folder_.write(nv, "sixteen bytes!!!");

    argv_list args({"--rom", folder_.at("set.zip"), "--no-menu", "--frames", "2"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
    // The older copy stays; the new one takes the next number.
    EXPECT_EQ(folder_.read(nv + ".bad"), "an older damaged image");
    EXPECT_EQ(folder_.read(nv + ".bad-2"), "sixteen bytes!!!");
    // The file is back at its usual name in full size, so the next run can load it.
    EXPECT_EQ(folder_.read(nv).size(), fake::nvram_size);
    const std::string log = data_file("frontend.log");
    EXPECT_NE(log.find("has an unexpected size (16 bytes): kept as "), std::string::npos) << log;
}

}  // namespace
