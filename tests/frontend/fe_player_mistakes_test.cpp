// What a player is told when something did not go as asked: a command-line argument not
// taken as given, a start state refused, a data folder that had to move, a save that failed,
// and a set found by the search that does not pass the check.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "argv_list.h"
#include "fake_adapter.h"
#include "file_size_limit.h"
#include "frontend/devices/fe_window_system.h"
#include "frontend/fe_main.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_states.h"
#include "pages_fixture.h"
#include "saved_environment.h"
#include "shell_run_fixture.h"
#include "temp_folder.h"
#include "working_folder.h"

namespace {

// ---- The command line ----

TEST_F(shell_run, EachCommandLineMistakeIsSaidOnceAndTheProgramStillStarts) {
    // Nothing is ever written under this name, so the profile case meets a path that is well
    // formed but leads to no file.
    const std::string missing = folder_.at("missing.json");
    // One byte past what a path buffer holds; its line quotes the start of it.
    const std::string too_long = "/" + std::string(fe_path_max - 1, 'p');
    // Holds the slash and the first 119 letters. The expected lines break off there, so a message
    // that quoted the whole argument, or a shorter piece of it, would not match.
    const std::string quoted = too_long.substr(0, 120);
    const struct {
        std::vector<std::string> args;  // after "--frames 1", which ends every run
        std::string line;               // empty: no mistake to tell
    } cases[] = {
        {{}, ""},
        {{"--scale", "3", "--window", "1280x800", "--rotate", "1"}, ""},
        {{"--bogus"}, "command line: --bogus is not an option; ignored"},
        {{"-hx"}, "command line: -hx is not an option; ignored"},
        {{"--version"},
         "command line: --version needs an ID (known: fake_first fake_second); starting Fake First (fake_first)"},
        {{"--version", "nothing"},
         "command line: --version nothing names no version (known: fake_first fake_second); starting Fake First "
         "(fake_first)"},
        {{"--scale", "99"}, "command line: --scale 99 is not a scale of 1-8; using 8"},
        {{"--scale", "0"}, "command line: --scale 0 is not a scale of 1-8; the window scale from the settings is kept"},
        {{"--rom"}, "command line: --rom needs a PATH after it; ignored"},
        {{"a.zip", "b.zip"}, "command line: b.zip ignored: the ROM set is already given"},
        {{"--window", "abc"},
         "command line: --window abc is not a size of at least 320x240 (WIDTHxHEIGHT); the window size follows the "
         "scale"},
        {{"--window", "200x900"},
         "command line: --window 200x900 is not a size of at least 320x240 (WIDTHxHEIGHT); the window size follows "
         "the scale"},
        {{"--rotate", "left"},
         "command line: --rotate left is not a number of quarter turns; using 0"},
        {{"--rotate", "5"}, "command line: --rotate 5 is not a number of quarter turns of 0-3; using 1"},
        {{"--rotate", "-1"},
         "command line: --rotate -1 is not a number of quarter turns of 0-3; the rotation from the settings is kept"},
        // "%dx%d" would wrap these into 320x240.
        {{"--window", "4294967616x4294967536"},
         "command line: --window 4294967616x4294967536 is not a size of at least 320x240 (WIDTHxHEIGHT); the window "
         "size follows the scale"},
        {{"--rom", too_long}, "command line: --rom " + quoted + " is longer than 2047 bytes; ignored"},
        {{too_long}, "command line: " + quoted + " is longer than 2047 bytes; ignored"},
        {{"--state", too_long}, "command line: --state " + quoted + " is longer than 2047 bytes; ignored"},
        {{"--screenshot", too_long}, "command line: --screenshot " + quoted + " is longer than 2047 bytes; ignored"},
        {{"--profile", too_long}, "command line: --profile " + quoted + " is longer than 2047 bytes; ignored"},
        {{"--frames", "abc", "--frames", "1"},
         "command line: --frames abc is not a count of frames; the program runs until it is closed"},
        {{"--profile", missing},
         "command line: --profile " + missing + " is not a file; the profile is looked for in the usual places "
         "instead"},
    };
    // Each case is a whole run of the program, and the log is read after each one. The checks
    // below allow at most one "command line: " in it, so they also need every run to begin its log
    // anew instead of adding to that of the case before.
    for (const auto& c : cases) {
        // The frame limit goes in front so that a case can override it. The case with "--frames
        // abc" does so, which alone would leave the program running until closed, and therefore
        // ends with a second "--frames 1" of its own.
        std::vector<std::string> args{"--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        argv_list run(args);
        const std::string label = ::testing::PrintToString(c.args);
        ::testing::internal::CaptureStderr();
        // No set is there, so no game runs: the one iteration ends the run with status 1.
        EXPECT_EQ(fe_run_suite(&fake::suite(), run.argc(), run.argv()), 1) << label;
        // Ends the capture before the early continue below. Google Test allows only one capture of
        // stderr at a time, so a pass that left it open would stop the next one.
        const std::string errors = ::testing::internal::GetCapturedStderr();
        const std::string log = data_file("frontend.log");
        // The first version is started in every case, also where "--version" came without an ID or
        // with an unknown one.
        EXPECT_NE(log.find("version: Fake First (fake_first)"), std::string::npos) << label << log;
        if (c.line.empty()) {
            EXPECT_EQ(log.find("command line: "), std::string::npos) << label << log;
            continue;
        }
        // The bracket closes the prefix the log puts before a message, and the newline ends the
        // line. With both in the search, a message with words added at either end does not pass.
        const std::string line = "] " + c.line + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << label << log;
        // The first and the last occurrence are at the same place only when there is just one. Two
        // failed searches would be equal as well, which is why the line's presence is checked
        // first.
        EXPECT_EQ(log.find(line), log.rfind(line)) << label << "said once";
        // Counts by the common prefix, so a second complaint with other words about the same
        // arguments fails here although the check above passes.
        EXPECT_EQ(log.find("command line: "), log.rfind("command line: ")) << label << "one mistake, one line";
        EXPECT_NE(errors.find(line), std::string::npos) << label << errors;
    }
}

// Calls the parser directly, without a run. The last listed line names --bogus7, so the list holds
// 8: the 11 arguments --bogus0 to --bogus10 fill it with the first 8, and the remaining 3 are only
// counted. The earliest mistakes are the ones kept, and later ones never overwrite them.
TEST(command_line_mistakes, PastTheListedLinesTheRestAreCounted) {
    std::vector<std::string> args;
    for (int i = 0; i < fe_option_mistakes_max + 3; ++i) args.push_back("--bogus" + std::to_string(i));
    argv_list run(args);
    fe_options options;
    fe_parse_options(run.argc(), run.argv(), true, &options);
    EXPECT_EQ(options.mistake_count, fe_option_mistakes_max);
    EXPECT_EQ(options.mistakes_unlisted, 3);
    EXPECT_STREQ(options.mistakes[fe_option_mistakes_max - 1], "command line: --bogus7 is not an option; ignored");
}

// ---- A refused start state ----

TEST_F(shell_run, ARefusedStartStateIsShownInTheWindowWithItsReason) {
    // A usable set for the first version, so that the state is the only thing wrong and a game can
    // start where the case asks for one.
    folder_.write("set.zip", fake::rom_magic(0));
    // The file exists and can be read but its content is no state, which gives another reason than
    // the file that is missing in the last case.
    folder_.write("bad.fest", std::string(100, 'x'));
    const std::string state = folder_.at("bad.fest");
    const struct {
        std::vector<std::string> args;
        int exit_status;
        std::string shown;  // the dialog's title and text, or the toast, as the log has it
    } cases[] = {
        // The main menu comes up with the message over it.
        {{}, 1, "Cannot load state: bad.fest could not be loaded:\nnot a save state"},
        // A game started at once keeps running: a toast.
        {{"--no-menu"}, 0, "State bad.fest not loaded: not a save state"},
        {{"--state", folder_.at("gone.fest")}, 1,
         "Cannot load state: gone.fest could not be loaded:\ncannot read file: it does not exist"},
    };
    for (const auto& c : cases) {
        // The case's own arguments follow these. In the last case "--state" therefore appears
        // twice, and the expected text names gone.fest: the later one replaces the earlier.
        std::vector<std::string> args{"--rom", folder_.at("set.zip"), "--state", state, "--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        argv_list run(args);
        const std::string label = ::testing::PrintToString(c.args);
        // The status tells which way the run went: 0 when the game kept running under the toast, 1
        // when only the menu with its dialog was up.
        EXPECT_EQ(fe_run_suite(&fake::suite(), run.argc(), run.argv()), c.exit_status) << label;
        const std::string log = data_file("frontend.log");
        EXPECT_NE(log.find("] " + c.shown), std::string::npos) << label << log;
    }
}

// ---- No display ----


// Allocations made while one exists are left out of the leak check (of a sanitized build).
struct leaks_unchecked {
#if defined(__SANITIZE_ADDRESS__)
    // The two calls must be paired. Leaving that to the constructor and destructor keeps them so
    // when the test returns early, as a skip or a failed assertion makes it do. In other builds
    // the struct is empty, hence the maybe_unused where it is created.
    leaks_unchecked() { __lsan_disable(); }
    ~leaks_unchecked() { __lsan_enable(); }
#endif
};

// Started with no display to be had, the program ends at once with one line that says so,
// and touches nothing of the data folder (a boot script trying again keeps the last log);
// a driver asked for by name still runs.
TEST_F(shell_run, WithoutADisplayTheProgramSaysSoAndEndsUnlessADriverWasAsked) {
    // SDL looking for a display that is not there loads display libraries that keep what
    // they allocated when they are unloaded again: theirs, not the program's.
    [[maybe_unused]] const leaks_unchecked display_libraries;
    const saved_environment display("DISPLAY", nullptr);
    const saved_environment wayland("WAYLAND_DISPLAY", nullptr);
    {
        // Lets SDL choose a driver by itself for the probe. The inner scope ends this setting
        // before the cases below apply their own.
        const saved_environment none("SDL_VIDEODRIVER", nullptr);
        // The test goes on only if SDL starts some video driver and that driver shows no window.
        // When SDL finds no driver at all, the first half is false and the test is skipped too.
        const bool windowless = SDL_VideoInit(nullptr) == 0 && !fe_window_system_shows(nullptr, 0);
        // Comes before the skip, which returns from the test, so the probe's video system is
        // closed on both ways out and each run below starts SDL afresh.
        SDL_VideoQuit();
        if (!windowless) GTEST_SKIP() << "this machine has a display without DISPLAY (a console's), or no driver at all";
    }
    folder_.write("set.zip", fake::rom_magic(0));
    const struct {
        const char* driver;  // null: not set
        int exit_status;
    } cases[] = {{nullptr, 1}, {"", 1}, {"offscreen", 0}, {"dummy", 0}};
    for (const auto& c : cases) {
        const saved_environment driver("SDL_VIDEODRIVER", c.driver);
        // A std::string must not be built from a null pointer, so the unset case gets a word of
        // its own.
        const std::string label = c.driver == nullptr ? "unset" : std::string("\"") + c.driver + "\"";
        argv_list run({"--rom", folder_.at("set.zip"), "--no-menu", "--frames", "2"});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fe_run_suite(&fake::suite(), run.argc(), run.argv()), c.exit_status) << label;
        const std::string said = ::testing::internal::GetCapturedStderr();
        // A driver asked for by name counts as a wish to run without a window: there is no
        // complaint, and the log shows that both requested frames were run.
        if (c.exit_status == 0) {
            EXPECT_EQ(said.find("no display"), std::string::npos) << label << said;
            EXPECT_NE(data_file("frontend.log").find("exit: 2 frames"), std::string::npos) << label;
            continue;
        }
        // This is the text data_file gives for a file that is not there, so no log was begun. The
        // table has the refused starts first, before the runs that do write one.
        EXPECT_EQ(data_file("frontend.log"), "<missing>") << label;
        // Only the program's own lines count: a display library may say something of its own.
        int lines = 0;
        // Visits the start of each line. In "[a]\nb\n" it stops at 0 and 4, counts the first, and
        // ends at 6, the size.
        for (size_t at = 0; at < said.size(); at = said.find('\n', at) + 1) {
            if (said.compare(at, 1, "[") == 0) ++lines;
            // Needed for a last line without a newline: find would give npos, adding one would
            // wrap to 0, and the loop would start over without end.
            if (said.find('\n', at) == std::string::npos) break;
        }
        EXPECT_EQ(lines, 1) << label << said;
        // The match stops after the first driver's name because the rest of the list depends on
        // how SDL was built.
        EXPECT_NE(said.find("] no display: SDL found none to show a window on (it tried x11"), std::string::npos)
            << label << said;
        EXPECT_NE(said.find(" with DISPLAY unset and WAYLAND_DISPLAY unset); SDL_VIDEODRIVER=offscreen runs without one\n"),
                  std::string::npos)
            << label << said;
    }
}

// ---- The data folder ----

class data_folder : public shell_test::shell_fixture {};

// Checks the folder chosen and the returned flag separately, since the same folder can be a choice
// in one case and a fallback in another.
TEST_F(data_folder, AFolderThatHadToMoveBesideTheProgramIsTold) {
    ASSERT_TRUE(fe_make_dirs(data_.at("base").c_str()));
    // A regular file in the place of a parent folder: nothing can be created below "file/xdg",
    // whatever the user's rights. Taking away write permission would not stop a test run as root.
    data_.write("file", "x");
    const std::string base = data_.at("base") + "/";
    const std::string per_user = data_.at("xdg") + "/Thornquiver/Fake Game/";
    const struct {
        const char* what;
        bool portable;
        const char* appimage;
        std::string xdg, base, data;
        // The third and fourth cases differ only in APPIMAGE. Both end in the program's folder,
        // but only with APPIMAGE set does that count as a move the player must be told of.
        bool moved;
    } cases[] = {
        {"per-user folder", false, nullptr, data_.at("xdg"), base, per_user, false},
        {"home not writable", false, nullptr, data_.at("file/xdg"), base, base, true},
        {"portable by choice", true, nullptr, data_.at("file/xdg"), base, base, false},
        {"AppImage, home not writable", true, "x", data_.at("file/xdg"), base, base, true},
        {"no program folder either", false, nullptr, data_.at("file/xdg"), "", "", true},
    };
    const char* xdg_before = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv calls below may invalidate what getenv returned. The old pointer
    // is used afterwards only to tell a variable that was set from one that was not.
    const std::string xdg_saved = xdg_before != nullptr ? xdg_before : "";
    for (const auto& c : cases) {
        setenv("XDG_DATA_HOME", c.xdg.c_str(), 1);
        if (c.appimage != nullptr) setenv("APPIMAGE", c.appimage, 1);
        std::snprintf(app().base_dir, fe_path_max, "%s", c.base.c_str());
        // Three cases in a row expect the same folder. Emptied first, the field can only match if
        // this very call filled it in.
        app().dirs[dir_data][0] = '\0';
        EXPECT_EQ(fe_choose_data_folder(app(), c.portable), c.moved) << c.what;
        EXPECT_EQ(std::string(app().dirs[dir_data]), c.data) << c.what;
        // The last case follows one that sets APPIMAGE and must not inherit it.
        unsetenv("APPIMAGE");
    }
    if (xdg_before != nullptr) {
        setenv("XDG_DATA_HOME", xdg_saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// ---- Failed saves ----

class failed_saves : public shell_test::shell_fixture {
protected:
    // Asks the frontend for the name instead of building it here. The result depends on the states
    // folder set at that moment, so each case sets its folders before calling this. The check
    // inside is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::string slot_path(int32_t slot) {
        char path[fe_path_max];
        EXPECT_TRUE(fe_state_slot_path(app(), slot, path, sizeof path));
        return path;
    }
    // Bytes the PNG writer cannot squeeze below a few hundred kilobytes.
    void noisy_picture() {
        // The fixed seed gives the same picture on every run.
        uint32_t seed = 12345;
        for (uint32_t& pixel : picture_) {
            seed = seed * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few steps, the very lowest after
            // two, and would compress well. The shift drops the lowest eight and leaves the top
            // byte of the pixel zero.
            pixel = seed >> 8;
        }
    }
    uint64_t log_size() {
        uint64_t size = 0;
        EXPECT_EQ(fe_file_size(data_.at("frontend.log").c_str(), &size), 1);
        return size;
    }
};

TEST_F(failed_saves, AFailedSaveSaysTheSystemsReasonInTheToastAndTheLog) {
    load_and_start();
    noisy_picture();
    enum what { state, screenshot, settings };
    // The full disk is imitated by a limit on file size, so the system's reason is EFBIG and not
    // the one a really full disk gives. The other two causes are real obstacles in the file
    // system.
    enum cause { disk_full, folder_is_a_file, name_is_a_folder };
    const struct {
        const char* label;
        what save;
        cause why;
        int error;
    } cases[] = {
        {"state, disk full", state, disk_full, EFBIG},
        {"state, folder is a file", state, folder_is_a_file, ENOTDIR},
        {"state, slot is a folder", state, name_is_a_folder, EISDIR},
        {"screenshot, disk full", screenshot, disk_full, EFBIG},
        {"screenshot, folder is a file", screenshot, folder_is_a_file, ENOTDIR},
        {"settings, disk full", settings, disk_full, EFBIG},
        {"settings, folder is a file", settings, folder_is_a_file, ENOTDIR},
        {"settings, file is a folder", settings, name_is_a_folder, EISDIR},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case in folders of its own, so no case leaves anything for the next.
        const std::string root = data_.at("case" + std::to_string(n++));
        ASSERT_TRUE(fe_make_dirs(root.c_str()));
        const std::string folder = c.why == folder_is_a_file ? root + "/file" : root;
        // The helper takes a path relative to the data folder, so that folder's path and the slash
        // after it are cut off: for the second case "case1/file" remains.
        if (c.why == folder_is_a_file) data_.write(folder.substr(data_.path().size() + 1), "x");
        std::snprintf(app().dirs[dir_states], fe_path_max, "%s", folder.c_str());
        std::snprintf(app().dirs[dir_screenshots], fe_path_max, "%s", folder.c_str());
        // Unlike the two entries above, this one names the settings file itself and not the folder
        // it lies in.
        std::snprintf(app().dirs[dir_settings], fe_path_max, "%s/settings.ini", folder.c_str());
        if (c.why == name_is_a_folder) {
            // A folder under the exact name of the file to be written makes opening it fail with
            // EISDIR. This has to follow the lines that set the folders, from which the slot's
            // path is made.
            ASSERT_TRUE(fe_make_dirs(c.save == state ? slot_path(1).c_str() : app().dirs[dir_settings]));
        }
        const std::string reason = std::strerror(c.error);
        // Some cases expect nearly the same words, so a toast left from the case before must not
        // be there to be mistaken for this one's.
        app().toast = fe_toast_state{};
        std::string expected;
        {
            // Room for the log's lines, not for the file being saved.
            std::unique_ptr<file_size_limit> full;
            // The limit holds for the log as well as for the saved file, so it is measured from
            // the log's present size. With a log of 1000 bytes every file stops at 1400: the
            // failure still fits in the log, while the save fails only if it needs more than 1400
            // bytes, hence the noisy picture.
            if (c.why == disk_full) full.reset(new file_size_limit(log_size() + 400));
            switch (c.save) {
            case state:
                EXPECT_EQ(fe_state_save_slot(app(), 1), 0) << c.label;
                expected = "Save failed (" + reason + "): cannot write " + slot_path(1);
                EXPECT_EQ(std::string(app().toast.text), expected) << c.label;
                break;
            case screenshot: {
                fe_screenshot(app());
                const std::string text = app().toast.text;
                expected = "Screenshot failed (" + reason + "): " + folder + "/";
                // A search backwards from position 0 can only match at the very start. The file's
                // own name is not known here, so the text is compared up to the slash after the
                // folder.
                EXPECT_EQ(text.rfind(expected, 0), 0u) << c.label << ": " << text;
                break;
            }
            case settings:
                EXPECT_EQ(fe_app_settings_save(app()), 0) << c.label;
                // Only the return value and the log are checked for settings; no toast is looked
                // for.
                expected = "could not write settings to " + std::string(app().dirs[dir_settings]) + " (" + reason + ")";
                break;
            }
        }
        EXPECT_NE(log_text().find("] " + expected), std::string::npos) << c.label << log_text();
    }
}

// ---- Sets found by the search ----

TEST_F(shell_run, TheSearchKeepsOnlyASetThatPassesTheCheck) {
    const std::string data = "Thornquiver/Fake Game";
    ASSERT_TRUE(fe_make_dirs(folder_.at(data + "/roms").c_str()));
    ASSERT_TRUE(fe_make_dirs(folder_.at("cwd").c_str()));
    // The stored path is compared letter by letter, and the system reports the current folder with
    // symbolic links resolved. The temporary folder may lie behind such a link, so the expected
    // path is resolved in the same way.
    char* real = realpath(folder_.at("cwd").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string cwd = real;
    std::free(real);
    const std::string in_roms = folder_.at(data + "/roms/fake_second.zip");
    const std::string in_cwd = cwd + "/fake_second.zip";
    const struct {
        const char* what;
        int roms_holds, cwd_holds;  // the version whose set the file is; -1 none
        std::string stored;         // rom_fake_second afterwards
        std::string refused;        // the path the log refuses, if any
    } cases[] = {
        {"first version's set under the second's name", -1, 0, "", in_cwd},
        {"the second version's own set", -1, 1, in_cwd, ""},
        {"the search goes on past a set that fails", 0, 1, in_cwd, in_roms},
    };
    // The last case shows the order of the search. The roms folder holds the first version's set
    // under the second's name and is tried first; it is refused, and the right set in the working
    // folder is stored.
    for (const auto& c : cases) {
        std::remove(in_roms.c_str());
        std::remove(in_cwd.c_str());
        // The settings go too, or the path remembered in one case would be there at the start of
        // the next. On the first pass there is nothing to remove, and the failed calls do no harm.
        std::remove(folder_.at(data + "/settings.ini").c_str());
        if (c.roms_holds >= 0) folder_.write(data + "/roms/fake_second.zip", fake::rom_magic(c.roms_holds));
        if (c.cwd_holds >= 0) folder_.write("cwd/fake_second.zip", fake::rom_magic(c.cwd_holds));
        working_folder in(cwd);
        argv_list run({"--frames", "1"});
        fe_run_suite(&fake::suite(), run.argc(), run.argv());
        const std::string settings = data_file("settings.ini");
        const std::string log = data_file("frontend.log");
        // The newline ends the value, so a longer path that merely begins with the expected one
        // does not pass.
        EXPECT_NE(settings.find("rom_fake_second = " + c.stored + "\n"), std::string::npos) << c.what << settings;
        if (!c.refused.empty()) {
            EXPECT_NE(log.find("fake_second.zip at " + c.refused + " is not usable for Fake Second: " + c.refused +
                               " is not a set of Fake Second"),
                      std::string::npos)
                << c.what << log;
        }
    }
}

TEST_F(shell_run, TheChosenVersionsSetThatFailsIsNotRememberedAndTheMenuSaysWhy) {
    ASSERT_TRUE(fe_make_dirs(folder_.at("cwd").c_str()));
    // With no "--version" given the first version is the chosen one, and its usual file name here
    // holds the second version's set.
    folder_.write("cwd/fake_first.zip", fake::rom_magic(1));
    working_folder in(folder_.at("cwd"));
    argv_list run({"--frames", "1"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), run.argc(), run.argv()), 1);
    const std::string settings = data_file("settings.ini");
    // The newline directly after the equals sign shows that the entry is written but holds no
    // path: the refused file was not remembered.
    EXPECT_NE(settings.find("rom_fake_first = \n"), std::string::npos) << settings;
    EXPECT_NE(data_file("frontend.log").find("is not a set of Fake First"), std::string::npos);
}

class select_version : public pages_test::pages {};

TEST_F(select_version, ChoosingAVersionWhoseSetIsNotUsableSaysWhy) {
    const std::string wrong = make_set("wrong.zip", 0);  // the first version's set
    std::snprintf(app().rom_paths[1], fe_path_max, "%s", wrong.c_str());
    open(page_main);
    // Works out the status from the path set above, so it has to come after that and before the
    // row is accepted.
    fe_rom_status_refresh(app());
    fe_menu_push(app(), page_select_version);
    frame();
    // Confirms the starting point, so that a failure here points to the check of the set and not
    // to the menu.
    ASSERT_EQ(app().rom_status[1], 3);
    on_row(1, key(&fe_menu_input::accept));
    ASSERT_EQ(top(), page_message);
    EXPECT_STREQ(app().dialog.title, "ROM not usable");
    EXPECT_EQ(std::string(app().dialog.text),
              "wrong.zip\n\n" + wrong + " is not a set of Fake Second\n\nPick the ROM set for Fake Second "
              "(fake_second.zip).");
    // The message lies over the ROM browser. Closing it puts the player where a set can be picked,
    // with the target already on the version that was chosen.
    fe_menu_pop(app());
    EXPECT_EQ(top(), page_rom_browser);
    EXPECT_EQ(app().rom_target, 1);
}

}  // namespace
