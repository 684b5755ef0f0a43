// Whole runs of the frontend over the stand-in game, headless on SDL's dummy drivers, with
// the data folder in a temporary folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "argv_list.h"
#include "fake_adapter.h"
#include "frontend/game/fe_app.h"
#include "png_reader.h"
#include "support/compression.h"
#include "shell_run_fixture.h"
#include "temp_folder.h"

namespace {

TEST_F(shell_run, HelpPrintsTheOptionsAndEndsWithStatusZero) {
    argv_list args({"--help"});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.rfind("stormquill\n  --rom PATH        ROM archive (fake_first.zip)\n", 0), 0u) << text;
    EXPECT_NE(text.find("  --version ID      start with this version: fake_first fake_second\n"
                        "                    (--rom then sets that version's ROM)\n"),
              std::string::npos);
    EXPECT_EQ(data_file("frontend.log"), "<missing>");  // nothing started
}

TEST_F(shell_run, ASetRunsTheGivenFramesWithoutTheMenuAndLeavesAScreenshot) {
    folder_.write("set.zip", fake::rom_magic(1));
    const std::string shot = folder_.at("shot.png");
    argv_list args({"--version", "fake_second", "--rom", folder_.at("set.zip"), "--no-menu", "--frames", "300",
                    "--screenshot", shot});
    ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);

    const std::string log = data_file("frontend.log");
    EXPECT_NE(log.find("version: Fake Second (fake_second)"), std::string::npos) << log;
    EXPECT_NE(log.find(" Hz, 2 ch, buffer "), std::string::npos) << log;  // the audio device is open
    // The dummy driver drains the queue in whole device buffers on its own thread at the real
    // rate, and the stand-in game sends one frame's sound a frame with no backlog, so the queue
    // hovers near empty and host scheduling leaves some underruns: a few on an idle host, up to
    // about forty with sanitizers and eight runs at once. A shell that sent half of each
    // frame's sound finds the queue empty at more than half of the 180 pushes past the grace
    // frames. The queue reaches its limit (168 ms here) only when the host starves the
    // driver's thread for that long, which leaves a handful of drops with sanitizers on two
    // cores; a shell that sent each frame's sound twice fills it within a dozen frames and
    // then drops at every other push, well over a hundred times.
    const size_t exit_line = log.find("exit: 300 frames, ");
    ASSERT_NE(exit_line, std::string::npos) << log;
    unsigned underruns = 0, drops = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + exit_line, "exit: 300 frames, %u audio underruns, %u drops", &underruns,
                          &drops),
              2)
        << log;
    EXPECT_LT(underruns, 75u) << log;
    EXPECT_LT(drops, 20u) << log;
    EXPECT_FALSE(fake::loaded());  // unloaded at exit
    EXPECT_EQ(data_file("nvram/fake_second-" + [&] {
                  char name[16];
                  std::snprintf(name, sizeof name, "%08X", support::crc32(fake::rom_magic(1), std::strlen(fake::rom_magic(1))));
                  return std::string(name);
              }() + ".nv").size(),
              fake::nvram_size);
    EXPECT_NE(data_file("settings.ini").find("fake_second"), std::string::npos);

    png_image image;
    std::string error;
    ASSERT_TRUE(read_png(folder_.read("shot.png"), image, error)) << error;
    EXPECT_EQ(image.width, 448u);
    EXPECT_EQ(image.height, 224u);
    for (uint32_t y = 0; y < image.height; y += 37) {
        for (uint32_t x = 0; x < image.width; x += 53) {
            const uint32_t expected = fake::picture_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), 300);
            EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(shell_run, AnUnreadableStartStateIsLoggedAndTheGameStartsAsWithout) {
    folder_.write("set.zip", fake::rom_magic(0));
    const std::string state = folder_.at("missing.fest");
    argv_list args({"--rom", folder_.at("set.zip"), "--state", state, "--no-menu", "--frames", "2"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
    const std::string log = data_file("frontend.log");
    EXPECT_NE(log.find("--state " + state + " rejected: cannot read file"), std::string::npos) << log;
    EXPECT_NE(log.find("exit: 2 frames"), std::string::npos) << log;
}

TEST_F(shell_run, TheRememberedVersionStartsUnlessTheCommandLineNamesOne) {
    const std::string data = "Thornquiver/Fake Game";
    ASSERT_TRUE(fe_make_dirs(folder_.at(data + "/roms").c_str()));
    folder_.write("second.zip", fake::rom_magic(1));
    folder_.write(data + "/roms/fake_first.zip", fake::rom_magic(0));
    folder_.write(data + "/settings.ini",
                  "[ui]\nversion = fake_second\n[paths]\nrom_fake_second = " + folder_.at("second.zip") + "\n");

    argv_list remembered({"--no-menu", "--frames", "1"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), remembered.argc(), remembered.argv()), 0);
    std::string log = data_file("frontend.log");
    EXPECT_NE(log.find("version: Fake Second (fake_second)"), std::string::npos) << log;
    EXPECT_NE(log.find("ROM loaded: " + folder_.at("second.zip")), std::string::npos) << log;
    // The other version's set is searched for too, and found in the data folder's roms folder.
    const std::string found = folder_.at(data + "/roms/fake_first.zip");
    EXPECT_NE(log.find("found fake_first.zip at " + found), std::string::npos) << log;
    EXPECT_NE(data_file("settings.ini").find("rom_fake_first = " + found), std::string::npos);

    // An id that names no version still turns the remembered choice off: version 0 starts.
    argv_list named({"--version", "nothing", "--no-menu", "--frames", "1"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), named.argc(), named.argv()), 0);
    log = data_file("frontend.log");
    EXPECT_NE(log.find("version: Fake First (fake_first)"), std::string::npos) << log;
    EXPECT_NE(log.find("ROM loaded: " + found), std::string::npos) << log;
}

// The set given at start is written to settings.ini after the first frame is on the screen,
// not before it, and well before the exit: a start is not held back by a disk flush, and a
// run cut short after its first frames still remembers the set. The first pass that runs
// the game may run up to four frames to catch up (a slow start); the pass after it saves.
TEST_F(shell_run, TheLoadedSetIsRememberedOnceTheFirstFrameIsUp) {
    folder_.write("set.zip", fake::rom_magic(0));
    static std::string settings_path;
    static std::vector<std::string> seen;
    settings_path = folder_.at("Thornquiver/Fake Game/settings.ini");
    seen.clear();
    fake::on_frame([](uint64_t) {
        std::FILE* file = std::fopen(settings_path.c_str(), "rb");
        std::string text;
        if (file != nullptr) {
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
            std::fclose(file);
        }
        seen.push_back(text);
    });
    argv_list args({"--rom", folder_.at("set.zip"), "--no-menu", "--frames", "12"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
    fake::on_frame(nullptr);

    const std::string remembered = "rom_fake_first = " + folder_.at("set.zip");
    ASSERT_EQ(seen.size(), 12u);
    size_t first_seen = 0;
    while (first_seen < seen.size() && seen[first_seen].find(remembered) == std::string::npos) ++first_seen;
    EXPECT_GE(first_seen, 1u) << "remembered before the first frame was shown";
    EXPECT_LE(first_seen, 4u) << "not remembered in the pass after the first frame was shown";
    for (size_t frame = first_seen; frame < seen.size(); ++frame) {
        EXPECT_NE(seen[frame].find(remembered), std::string::npos) << frame << ": " << seen[frame];
    }
    EXPECT_NE(data_file("settings.ini").find(remembered), std::string::npos);
}

}  // namespace
