// The shell's pieces without SDL: command line, version choice, suite checks, window fitting,
// pacing, the input word, the rewind ring, the ROM location search, NVRAM files and chosen
// ROM paths, all over the stand-in game.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "argv_list.h"
#include "frontend/fe_main.h"
#include "saved_environment.h"
#include "shell_fixture.h"

using shell_test::shell_fixture;

namespace {

// ---- Command line and version choice ----

struct option_case {
    std::vector<std::string> args;
    // Goes to the parser as its third argument. With false, `--version` does not consume the word
    // after it, so in `--version fake_second game.zip` the id becomes the ROM path, and `game.zip`
    // comes too late to replace it.
    bool suite;
    std::string rom;
    // For scale, rotation and fullscreen, -1 means that the command line gave no usable value. It
    // cannot be 0 there, because `--windowed` yields fullscreen 0 and that differs from saying
    // nothing. Window size, frames and help use 0 for not given.
    int32_t window_w, window_h, scale, rotation, fullscreen, frames, help;
};

// The rows pin how options interact. `--rom` replaces a bare path given before it, while a bare
// path only fills an empty slot, so `a.zip` wins in either order. `--help` ends the reading, which
// is why `y.zip` after it leaves `x.zip` in place. Of `--fullscreen` and `--windowed` the later
// one counts, and `--rotate 5` becomes 5 mod 4 = 1.
TEST(ShellOptions, ArgumentsAreReadLeftToRightWithTheirValues) {
    // One byte of the path buffer goes to the terminator, so fe_path_max - 1 characters is the
    // longest path that fits.
    const std::string longest = std::string(fe_path_max - 1, 'r');
    // The row with the two ten-digit window sizes uses 2^32 + 320 and 2^32 + 240. Cut to 32 bits
    // they would read as a believable 320 x 240 window, so a parser that converts without a range
    // check fails here, where a plain huge number might still be thrown out by luck.
    const option_case cases[] = {
        {{"--rom"}, true, "", 0, 0, -1, -1, -1, 0, 0},  // an option without its value is ignored
        {{"--rom", "a.zip", "b.zip"}, true, "a.zip", 0, 0, -1, -1, -1, 0, 0},
        {{"b.zip", "--rom", "a.zip"}, true, "a.zip", 0, 0, -1, -1, -1, 0, 0},
        {{"--window", "1280x800"}, true, "", 1280, 800, -1, -1, -1, 0, 0},
        {{"--window", "junk"}, true, "", 0, 0, -1, -1, -1, 0, 0},
        {{"--window", "4294967616x4294967536"}, true, "", 0, 0, -1, -1, -1, 0, 0},  // past int32_t
        {{"--window", "1280x99999999999"}, true, "", 0, 0, -1, -1, -1, 0, 0},
        // A path that fits is taken whole; one byte more and none of it is (not a cut of it).
        {{"--rom", longest}, true, longest, 0, 0, -1, -1, -1, 0, 0},
        {{"--rom", longest + "r"}, true, "", 0, 0, -1, -1, -1, 0, 0},
        {{"--rom", "a.zip", "--rom", longest + "r"}, true, "a.zip", 0, 0, -1, -1, -1, 0, 0},
        {{longest + "r", "b.zip"}, true, "b.zip", 0, 0, -1, -1, -1, 0, 0},
        {{"--scale", "-2", "--rotate", "5"}, true, "", 0, 0, -1, 1, -1, 0, 0},  // kept; wrapped
        {{"--fullscreen", "--windowed"}, true, "", 0, 0, -1, -1, 0, 0, 0},
        {{"--frames", "300", "--no-menu"}, true, "", 0, 0, -1, -1, -1, 300, 0},
        {{"-hx"}, true, "", 0, 0, -1, -1, -1, 0, 0},
        {{"-h"}, true, "", 0, 0, -1, -1, -1, 0, 1},
        {{"x.zip", "--help", "--rom", "y.zip"}, true, "x.zip", 0, 0, -1, -1, -1, 0, 1},
        {{"--version", "fake_second", "game.zip"}, true, "game.zip", 0, 0, -1, -1, -1, 0, 0},
        {{"--version", "fake_second", "game.zip"}, false, "fake_second", 0, 0, -1, -1, -1, 0, 0},
        {{"--version"}, true, "", 0, 0, -1, -1, -1, 0, 0},
        {{"--frames"}, true, "", 0, 0, -1, -1, -1, 0, 0},
    };
    for (const option_case& c : cases) {
        argv_list args(c.args);
        fe_options options;
        fe_parse_options(args.argc(), args.argv(), c.suite, &options);
        // The printed argument list identifies the failing row, as the expectations below share
        // their line numbers across the whole table.
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.rom_path, c.rom) << label;
        EXPECT_EQ(options.window_width, c.window_w) << label;
        EXPECT_EQ(options.window_height, c.window_h) << label;
        EXPECT_EQ(options.scale, c.scale) << label;
        EXPECT_EQ(options.rotation, c.rotation) << label;
        EXPECT_EQ(options.fullscreen, c.fullscreen) << label;
        EXPECT_EQ(options.frames, c.frames) << label;
        EXPECT_EQ(options.help, c.help) << label;
    }
}

// These options have their own path buffers, apart from the ROM path, so the length rule is
// checked for them separately.
TEST(ShellOptions, ScreenshotStateAndProfileKeepTheirPaths) {
    argv_list args({"--screenshot", "out/s.png", "--state", "a.fest", "--profile", "p.json", "--portable"});
    fe_options options;
    fe_parse_options(args.argc(), args.argv(), true, &options);
    EXPECT_STREQ(options.screenshot, "out/s.png");
    EXPECT_STREQ(options.state_path, "a.fest");
    EXPECT_STREQ(options.profile_path, "p.json");
    EXPECT_EQ(options.portable, 1);

    // A path one byte too long for its buffer is left out whole, never cut to one that fits.
    std::string too_long(fe_path_max - 4, 'v');
    // The result has fe_path_max characters, exactly one more than fits beside the terminator.
    // With the extension at the end, a cut would turn `.png` into `.pn` and write to a file nobody
    // asked for.
    too_long.append(".png");
    argv_list longer({"--screenshot", too_long, "--state", too_long, "--profile", too_long});
    // The same options object is used again on purpose. It still holds `out/s.png`, `a.fest` and
    // `p.json`, so the empty strings expected below also show that no path of the first parse
    // survives into the second.
    fe_parse_options(longer.argc(), longer.argv(), true, &options);
    EXPECT_STREQ(options.screenshot, "");
    EXPECT_STREQ(options.state_path, "");
    EXPECT_STREQ(options.profile_path, "");
    // One mistake is counted for each refused path, so a path that was left out does not vanish
    // without a trace.
    EXPECT_EQ(options.mistake_count, 3);
}

// fe_adjust_settings lays the parsed options over the stored settings. Values that mean nothing,
// such as scale 0 or -4, leave the default of 3 standing, while a scale that is merely too large
// is brought down to fe_max_window_scale.
TEST_F(shell_fixture, TheCommandLineAdjustsTheSettingsWithinTheirRanges) {
    const struct {
        std::vector<std::string> args;
        int32_t scale, rotation, fullscreen;
    } cases[] = {
        {{}, 3, 3, 0},
        {{"--scale", "0", "--rotate", "-1"}, 3, 3, 0},
        {{"--scale", "2", "--rotate", "5", "--fullscreen"}, 2, 1, 1},
        {{"--scale", "1000000000"}, fe_max_window_scale, 3, 0},
        {{"--scale", "-4", "--windowed"}, 3, 3, 0},
    };
    for (const auto& c : cases) {
        // The app state lives on through the whole loop, so the defaults are restored for each
        // row. Otherwise the scale 2 and fullscreen 1 of the third row would still be there in the
        // fourth.
        fe_settings_defaults(&app().settings, app().adapter, true);
        // Rewind is wanted by the settings but not offered by the feature switch. The adjustment
        // has to clear the setting, or later code that looks at the setting alone would build a
        // ring.
        app().feature_on[fe_feature_rewind] = 0;
        app().settings.rewind = 1;
        // Slot 11 stands for a stored value outside the range. It has to come back as 1 whatever
        // the command line says.
        app().slot = 11;
        argv_list args(c.args);
        fe_options options;
        fe_parse_options(args.argc(), args.argv(), true, &options);
        fe_adjust_settings(app(), options);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(app().settings.window_scale, c.scale) << label;
        EXPECT_EQ(app().settings.rotation, c.rotation) << label;
        EXPECT_EQ(app().settings.fullscreen, c.fullscreen) << label;
        EXPECT_EQ(app().settings.rewind, 0) << label;  // the profile switched rewind off
        EXPECT_EQ(app().slot, 1) << label;
    }
}

// The two functions answer different questions. fe_choose_version gives the index of the last id
// that matches, so an unknown id neither selects anything nor undoes an earlier match:
// `fake_second` followed by `nothing` stays 1. fe_version_option_given reports just that the
// option is present, even with an unknown id or no id at all.
TEST(ShellVersion, TheLastMatchingVersionOptionChooses) {
    const struct {
        std::vector<std::string> args;
        int32_t variant;
        bool given;
    } cases[] = {
        {{}, 0, false},
        {{"--version", "fake_second"}, 1, true},
        {{"--version", "nothing"}, 0, true},
        {{"--version", "fake_second", "--version", "fake_first"}, 0, true},
        {{"--version", "fake_second", "--version", "nothing"}, 1, true},
        {{"x.zip", "--version"}, 0, true},
    };
    for (const auto& c : cases) {
        argv_list args(c.args);
        EXPECT_EQ(fe_choose_version(&fake::suite(), args.argc(), args.argv()), c.variant)
            << ::testing::PrintToString(c.args);
        EXPECT_EQ(fe_version_option_given(args.argc(), args.argv()), c.given);
    }
}

TEST(ShellSuite, UnusableSuitesEndWithStatusOne) {
    // With a usable suite, `--help` prints the options and returns 0 without starting anything. A
    // status of 1 here therefore comes from the suite checks, which have to run before the help.
    argv_list args({"--help"});
    EXPECT_EQ(fe_run_suite(nullptr, args.argc(), args.argv()), 1);

    // Nine real records back the largest count passed below, so a check that walks the records
    // before refusing the count still reads valid memory.
    std::vector<fe_game_adapter> records(9, fake::version(0));
    // Takes the count apart from the vector's size, which lets one set of records pose as a suite
    // of none, one, two or nine versions. It returns the status together with what was written to
    // stderr.
    auto run_with = [&](int32_t count) {
        const fe_game_suite suite{"set", "Title", "", records.data(), count};
        ::testing::internal::CaptureStderr();
        const int status = fe_run_suite(&suite, args.argc(), args.argv());
        return std::make_pair(status, ::testing::internal::GetCapturedStderr());
    };
    EXPECT_EQ(run_with(0).first, 1);
    EXPECT_EQ(run_with(9).first, 1);

    records[1] = fake::version(1);
    // The versions share one window and one set of buffers, so a second version with a height of
    // 240 has to be refused before it is ever selected. The message names the version that
    // differs, not the first one.
    records[1].height = 240;
    auto result = run_with(2);
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(result.second, "fe_run_suite: variant fake_second differs in picture size, inputs or audio buffer\n");

    // The limits hold for every version, the first included.
    const struct {
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // needs no std::function.
        void (*spoil)(fe_game_adapter&);
    } limits[] = {
        {[](fe_game_adapter& a) { a.input_count = 33; }},
        {[](fe_game_adapter& a) { a.gadget_count = 9; }},
        {[](fe_game_adapter& a) { a.dip_banks = 5; }},
    };
    for (const auto& limit : limits) {
        // Refilling the records removes both the height changed above and the field spoiled in the
        // previous round, so each refusal has a single cause.
        records.assign(9, fake::version(0));
        limit.spoil(records[0]);
        // With a count of 1 there is no second version to compare with. The refusal can only come
        // from the limits themselves, which a check that began at the second record would miss.
        result = run_with(1);
        EXPECT_EQ(result.first, 1);
        EXPECT_NE(result.second.find("variant fake_first"), std::string::npos) << result.second;
    }
}

// ---- Window and data folder ----

TEST(ShellWindow, TheWindowShrinksUntilItFitsTheDesktop) {
    // The height is 224 times the scale and the width is 4/3 of that, rounded: scale 1 gives
    // 298.67, so 299, and scale 2 gives 597.33, so 597. Rotations 1 and 3 turn the picture on its
    // side, which swaps the two numbers after the rounding.
    const struct {
        // A width of 1195 passes on a desktop of 1235, which leaves 40 pixels, and fails on 1234,
        // which leaves 39. The pair of rows fixes that boundary exactly. On the 100 x 100 desktop
        // nothing fits, and scale 1 is returned all the same, so the caller gets a usable size.
        int32_t scale, rotation, desktop_w, desktop_h;
        int32_t width, height, fitted_scale;
    } cases[] = {
        {3, 3, 1280, 800, 448, 597, 2},  // 672 x 896 does not fit: 896 >= 721
        {3, 0, 1920, 1080, 896, 672, 3},
        {2, 0, 0, 0, 597, 448, 2},      // no desktop known: no check
        {2, 1, 0, 0, 448, 597, 2},
        {1, 0, 100, 100, 299, 224, 1},  // never below scale 1
        {4, 0, 1235, 1000, 1195, 896, 4},
        {4, 0, 1234, 1000, 896, 672, 3},  // 1195 x 896 needs a width strictly below 1195
    };
    for (const auto& c : cases) {
        const fe_window_fit fit = fe_fit_window(c.scale, 224, 4.0 / 3.0, c.rotation, c.desktop_w, c.desktop_h);
        EXPECT_EQ(fit.width, c.width) << c.scale << " " << c.rotation;
        EXPECT_EQ(fit.height, c.height) << c.scale << " " << c.rotation;
        EXPECT_EQ(fit.scale, c.fitted_scale) << c.scale << " " << c.rotation;
    }
}

// A colon turns into a space and a dash, but a space already standing before it is not doubled, so
// `A: B` and `A : B` give the same folder. The eight other forbidden characters become one
// underscore each, which keeps the length of the name.
TEST(ShellDataFolder, TitlesBecomeSafeFolderNames) {
    const struct {
        std::string title, folder;
    } cases[] = {
        {"A: B", "A - B"},
        {"A : B", "A - B"},
        {"x<>\"/\\|?*y", "x________y"},
        {":start", " -start"},
        {std::string(300, 'a'), std::string(125, 'a')},
    };
    for (const auto& c : cases) {
        // The buffer size is part of the expected result: 128 bytes cut the long title at 125
        // characters. A different size here needs a different last row.
        char out[128];
        fe_sanitise_title(c.title.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.folder) << c.title;
    }
}

// Walks through the choice in order of strength: the per-user folder by default, the executable's
// folder when asked for by option or by marker file, and the per-user folder again inside an
// AppImage. The steps build on each other, since the marker file stays in place once written.
TEST_F(shell_fixture, PortableModeKeepsDataBesideTheExecutableExceptInAnAppImage) {
    saved_environment xdg("XDG_DATA_HOME");
    saved_environment appimage("APPIMAGE");
    setenv("XDG_DATA_HOME", data_.at("xdg").c_str(), 1);
    unsetenv("APPIMAGE");
    // The slash at the end matches what SDL_GetBasePath returns. In portable mode the data folder
    // is expected to be this very string, slash included.
    const std::string exe = data_.at("exe") + "/";
    ASSERT_TRUE(fe_make_dirs(exe.c_str()));
    std::snprintf(app().base_dir, fe_path_max, "%s", exe.c_str());
    const std::string per_user = data_.at("xdg") + "/Thornquiver/Fake Game/";

    fe_choose_data_folder(app(), false);
    EXPECT_EQ(std::string(app().dirs[dir_data]), per_user);
    fe_choose_data_folder(app(), true);
    EXPECT_EQ(std::string(app().dirs[dir_data]), exe);
    // The marker works by being there; its content is empty. From here on portable mode applies
    // even when the argument is false.
    data_.write("exe/portable.txt", "");
    fe_choose_data_folder(app(), false);
    EXPECT_EQ(std::string(app().dirs[dir_data]), exe);
    // An AppImage runs from a read-only mount, so nothing can be written beside the executable.
    // The variable therefore outranks both the option and the marker file, and the file it names
    // need not exist.
    setenv("APPIMAGE", "/tmp/x.AppImage", 1);
    fe_choose_data_folder(app(), true);
    EXPECT_EQ(std::string(app().dirs[dir_data]), per_user);
}

// ---- Pacing ----

TEST_F(shell_fixture, ExactPacingRunsWholeFramesAndCatchesUpAtMostFour) {
    load_and_start();
    const double period = fe_frame_period_ms(app());
    EXPECT_NEAR(period, 16.896, 1e-9);

    EXPECT_EQ(fe_pace_exact(app(), 10.0, period), 0);
    EXPECT_DOUBLE_EQ(app().accum_ms, 10.0);
    EXPECT_EQ(fe_pace_exact(app(), 10.0, period), 1);
    EXPECT_NEAR(app().accum_ms, 20.0 - period, 1e-9);

    // A stall: the accumulator is capped at four periods, the rest of the backlog is dropped.
    EXPECT_EQ(fe_pace_exact(app(), 1000.0, period), 4);
    EXPECT_NEAR(app().accum_ms, 0.0, 1e-9);
    EXPECT_EQ(app().frames_played, 5u);
    EXPECT_EQ(fake::frames_run(), 5u);

    // Five frames have been played, so a limit of 7 leaves room for two, although the capped
    // backlog would pay for four.
    app().exit_after_frames = 7;  // a catch-up never runs past "--frames"
    EXPECT_EQ(fe_pace_exact(app(), 1000.0, period), 2);
    EXPECT_EQ(app().frames_played, 7u);

    // Zero means no limit. It has to be lifted first, because with 7 of 7 frames played the next
    // call would return 0 for that reason and prove nothing about the running flag.
    app().exit_after_frames = 0;
    app().running = 0;
    EXPECT_EQ(fe_pace_exact(app(), 100.0, period), 0);
}

// Without vsync the delay is the period less the time already gathered less 1 ms, rounded down:
// 16.896 - 0 - 1 gives 15, and 16.896 - 14.5 - 1 = 1.396 gives 1. With vsync a running game gets
// 0, as the present call does the waiting. The fixed 8 ms keeps a menu responsive without a busy
// loop.
TEST(ShellPacing, TheLoopSleepsTheRestOfThePeriodLessOneMillisecond) {
    const struct {
        bool menu, running, paused, vsync;
        double accum;
        uint32_t delay;
    } cases[] = {
        {true, true, false, true, 0, 8},     {false, false, false, false, 0, 8}, {false, true, false, true, 0, 0},
        {false, true, false, false, 0, 15},  {false, true, false, false, 14.5, 1},
        {false, true, false, false, 14.9, 0},  // 0.996 ms is not worth a sleep
        // A paused game draws nothing new, so no present paces it: it sleeps as a menu does.
        {false, true, true, true, 0, 8},     {false, true, true, false, 14.9, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fe_loop_delay_ms(c.menu, c.running, c.paused, c.vsync, 16.896, c.accum), c.delay)
            << c.menu << c.running << c.paused << c.vsync << " " << c.accum;
    }
}

// Closing the menu has to move last_counter to the present and empty the accumulator. If either
// kept its old value, the first pass after the menu would take the pause for lost time and rush
// through up to four frames.
TEST_F(shell_fixture, TimeSpentInTheMenuIsNotCaughtUp) {
    load_and_start();
    fe_open_menu(app(), page_pause);
    EXPECT_EQ(app().menu_open, 1);
    app().accum_ms = 50.0;
    shell_test::clock_ticks = 7000;
    fe_close_menu(app());
    EXPECT_EQ(app().menu_open, 0);
    EXPECT_EQ(app().last_counter, 7000u);
    EXPECT_EQ(app().accum_ms, 0.0);
    EXPECT_EQ(app().release_wait, 1);
}

// ---- Input word ----

constexpr int coin1 = 16, p1_up = 0, p1_start = 7;

// A pulse input fires on the change from released to pressed and then holds its bit for five
// frames, however short or long the press is. The board gets a coin signal it can register from a
// one-frame tap, and a stuck key does not keep adding coins.
TEST_F(shell_fixture, APulseInputHoldsItsBitForFiveFramesPerPress) {
    load_and_start();
    app().release_wait = 0;
    fe_release_inputs(app());  // a key held at the release does not fire
    // Indexed by SDL scancode, and as long as SDL's own key state array, so a binding can be used
    // as an index directly.
    std::vector<uint8_t> keys(512, 0);
    const uint32_t coin = 1u << coin1;
    const int coin_key = fake::version(0).inputs[coin1].key;

    // Holds the coin key for the first held_frames of total frames and counts the frames whose
    // word has the coin bit. The pulse state lives in the app, so the calls below depend on their
    // order.
    auto frames_with_coin = [&](int held_frames, int total) {
        int set = 0;
        for (int f = 0; f < total; ++f) {
            keys[coin_key] = f < held_frames;
            if (fe_live_input_word(app(), keys.data(), 0) & coin) ++set;
        }
        return set;
    };
    keys[coin_key] = 1;
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0) & coin, 0u);  // held through the release
    // One frame with the key up is what arms the input again. Without it the next press would
    // still count as the one held through the release.
    EXPECT_EQ(frames_with_coin(0, 1), 0);
    EXPECT_EQ(frames_with_coin(1, 10), 5);    // seen for one frame
    EXPECT_EQ(frames_with_coin(120, 130), 5);  // held for two seconds: no repeat
    // The previous run went on for ten frames after the key was let go, so a pulse or a second
    // trigger left over from it would show up here.
    EXPECT_EQ(frames_with_coin(0, 10), 0);

    // A level input follows the key.
    const int up_key = fake::version(0).inputs[p1_up].key;
    keys[up_key] = 1;
    // Compares the whole word and not just the one bit, so a coin bit still set would fail this
    // line too.
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 1u << p1_up);
    keys[up_key] = 0;
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 0u);
}

// The key that closes a menu is often bound in the game as well. After the close the word stays 0
// until a frame sees the bindings released, and only a new press gets through, so Return in the
// menu does not also press start.
TEST_F(shell_fixture, AfterTheMenuInputsWaitUntilEveryBindingIsReleased) {
    load_and_start();
    std::vector<uint8_t> keys(512, 0);
    const int start_key = fake::version(0).inputs[p1_start].key;  // Return closes the menu too
    keys[start_key] = 1;
    fe_close_menu(app());
    for (int f = 0; f < 3; ++f) EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 0u);
    EXPECT_EQ(app().release_wait, 1);
    keys[start_key] = 0;
    // The frame that sees the release still delivers 0; it just clears the wait. The press in the
    // following frame is the first one to count.
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 0u);
    EXPECT_EQ(app().release_wait, 0);
    keys[start_key] = 1;
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 1u << p1_start);
}

TEST_F(shell_fixture, TheMenuCombinationBlocksInputsButPulsesRunOut) {
    load_and_start();
    app().release_wait = 0;
    std::vector<uint8_t> keys(512, 0);
    const int coin_key = fake::version(0).inputs[coin1].key;
    // A frame with the key up has to come first, since an input counts as held after the start
    // until it has been seen released.
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 0u);  // released once after the start
    keys[coin_key] = 1;
    EXPECT_EQ(fe_live_input_word(app(), keys.data(), 0), 1u << coin1);
    int set = 0;
    // The pulse began in the unblocked frame above, so four of its five frames are left. Six
    // blocked frames show those four and then two empty ones, although the key is still down.
    // Cutting the pulse short would hand the game a coin signal of uneven length.
    for (int f = 0; f < 6; ++f) set += (fe_live_input_word(app(), keys.data(), 1) >> coin1) & 1;
    EXPECT_EQ(set, 4);
}

TEST_F(shell_fixture, TheFrameHandsTheWordToTheBoardAndCountsFrames) {
    load_and_start();
    app().release_wait = 0;
    // Allocated with malloc because the shell takes the buffer over: the test does not free it,
    // and the pointer is null once the movie ends.
    app().movie_data = static_cast<uint8_t*>(std::malloc(10));
    // Each frame takes four bytes, lowest byte first. 01 00 01 00 reads as 0x00010001, which is
    // p1_up (bit 0) and coin1 (bit 16), and 80 00 00 00 is p1_start (bit 7). The two FF bytes at
    // the end would show up in the word if a partial record were padded and used.
    const uint8_t words[10] = {0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(app().movie_data, words, sizeof words);
    app().movie_size = 10;
    fe_run_frame(app());
    EXPECT_EQ(fake::last_inputs(), 0x10001u);
    fe_run_frame(app());
    EXPECT_EQ(fake::last_inputs(), 0x80u);
    fe_run_frame(app());  // two bytes left are not a word: the movie ends, the word is 0
    EXPECT_EQ(fake::last_inputs(), 0u);
    EXPECT_EQ(app().movie_data, nullptr);
    EXPECT_EQ(app().frames_played, 3u);
    EXPECT_NE(log_text().find("Playback finished"), std::string::npos);
}

// ---- Rewind ring ----

TEST_F(shell_fixture, TheRewindRingKeepsWhatFitsItsBudgetAndAlwaysTheNewest) {
    app().settings.rewind = 1;
    load_and_start();
    // A snapshot is taken at every fourth frame, so four frames give exactly one.
    for (int f = 0; f < 4; ++f) fe_run_frame(app());
    ASSERT_EQ(app().rewind.count, 1);
    // The oldest entry has to be a key, meaning a state that can be unpacked by itself. Later
    // entries may be deltas that need it.
    const fe_rewind_entry* first = app().rewind.entries[app().rewind.head];
    EXPECT_EQ(first->key, 1u);
    // The ring counts the chunk its entries lie in whole, and its index and buffers besides.
    const uint64_t one = app().rewind.bytes - app().rewind.working;
    EXPECT_EQ(one, fe_rewind_chunk_size);
    // An entry takes its header and packed bytes rounded up to a multiple of 8, so that the next
    // entry in the chunk is aligned. For example, 61 bytes become (61 + 7) / 8 * 8 = 64.
    EXPECT_EQ(app().rewind.oldest_chunk->used, (offsetof(fe_rewind_entry, packed) + first->packed_size + 7) / 8 * 8);
    EXPECT_GE(app().rewind.working, fe_rewind_capacity * sizeof(fe_rewind_entry*) + fake::state_size);

    // Room for three and a half chunks beyond the fixed part, so a fourth chunk has to push out an
    // old one. The forty frames add ten snapshots, but how many share a chunk depends on how well
    // they pack, hence the loose bound on the count.
    app().rewind.budget = app().rewind.working + 3 * one + one / 2;
    for (int f = 0; f < 40; ++f) fe_run_frame(app());
    EXPECT_GE(app().rewind.count, 1);
    EXPECT_LE(app().rewind.bytes, app().rewind.budget);

    // Half a chunk is less than the smallest amount the ring can hold. The newest snapshot stays
    // anyway, so bytes ends above the budget; code that relies on the budget as a hard limit has
    // to allow for this one case.
    app().rewind.budget = app().rewind.working + one / 2;
    for (int f = 0; f < 4; ++f) fe_run_frame(app());
    EXPECT_EQ(app().rewind.count, 1);
    EXPECT_GT(app().rewind.bytes, app().rewind.budget);
}

TEST_F(shell_fixture, SteppingBackLoadsTheNewestSnapshotsAndNeverTheOldest) {
    app().settings.rewind = 1;
    load_and_start();
    for (int f = 0; f < 14; ++f) fe_run_frame(app());  // snapshots after frames 4, 8 and 12
    ASSERT_EQ(app().rewind.count, 3);
    // A step loads the newest snapshot and removes it, so frame 12 comes first and frame 8 next.
    // The snapshot of frame 4 is the last one left and stays, which means the ring does not become
    // empty by stepping.
    EXPECT_TRUE(fe_rewind_step(app()));
    EXPECT_EQ(fake::frames_run(), 12u);
    EXPECT_TRUE(fe_rewind_step(app()));
    EXPECT_EQ(fake::frames_run(), 8u);
    EXPECT_FALSE(fe_rewind_step(app()));  // one left: nothing happens, and "<< REWIND" is not shown
    EXPECT_EQ(fake::frames_run(), 8u);
    EXPECT_EQ(app().rewind.count, 1);
    // The fake game's own frame count is part of its state and went back to 8. frames_played
    // belongs to the shell and is not rewound.
    EXPECT_EQ(app().frames_played, 14u);  // the capture cadence goes on from here
}

TEST_F(shell_fixture, AFullRingReplacesItsOldestRun) {
    app().settings.rewind = 1;
    // The memory budget has to be large enough to stay out of the way, so that the number of index
    // places is what fills up here.
    app().settings.rewind_mb = 512;
    load_and_start();
    // Captures directly, without running frames, so the cadence of four frames plays no part. The
    // last capture finds no free place and has to make room.
    for (int32_t i = 0; i < fe_rewind_capacity + 1; ++i) fe_rewind_capture(app());
    // The oldest key went with the deltas standing on it.
    EXPECT_EQ(app().rewind.count, fe_rewind_capacity + 1 - fe_rewind_key_interval);
    // The head moves on by one whole key interval. Dropping just the oldest entry would leave
    // deltas at the front without the key they are built on, and none of them could be loaded.
    EXPECT_EQ(app().rewind.head, fe_rewind_key_interval);
    EXPECT_EQ(app().rewind.entries[app().rewind.head]->key, 1u);
}

// Stepping back without a ring has to be harmless, since the caller may ask for it whatever the
// setting is.
TEST_F(shell_fixture, WithRewindOffNoRingExists) {
    app().settings.rewind = 0;
    load_and_start();
    for (int f = 0; f < 8; ++f) fe_run_frame(app());
    EXPECT_EQ(app().rewind.entries, nullptr);
    fe_rewind_step(app());
    EXPECT_EQ(fake::frames_run(), 8u);
}

// ---- ROM location ----


TEST_F(shell_fixture, TheLocationSearchTakesTheFirstPlaceInItsFixedOrder) {
    saved_environment home_saved("HOME");
    // The working folder belongs to the whole process. It is put back below so that later tests do
    // not run from inside this temporary folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string root = data_.at("search");
    // The order of this array is the order of precedence under test: beside the executable, the
    // data folder, its roms folder, the two folders in HOME, then the working folder. The first
    // one carries its slash because base_dir does.
    const std::string places[6] = {root + "/exe/", root + "/data", root + "/data/roms", root + "/home/Downloads",
                                   root + "/home/roms", root + "/cwd"};
    for (const std::string& place : places) ASSERT_TRUE(fe_make_dirs(place.c_str()));
    std::snprintf(app().base_dir, fe_path_max, "%s", places[0].c_str());
    std::snprintf(app().dirs[dir_data], fe_path_max, "%s", places[1].c_str());
    setenv("HOME", (root + "/home").c_str(), 1);
    ASSERT_EQ(chdir(places[5].c_str()), 0);
    // Found by its name alone in the working folder, the set is kept by its absolute path.
    const auto real_cwd_set = [] {
        // realpath resolves symbolic links, so the text may differ from places[5] when the
        // temporary folder is reached through one. With a null second argument it allocates the
        // result, which has to be freed here.
        char* real = realpath(".", nullptr);
        const std::string text = std::string(real != nullptr ? real : "") + "/set.zip";
        std::free(real);
        return text;
    };

    // Built after the chdir, because the last path is worked out from the current folder.
    const std::string expected[6] = {places[0] + "set.zip", places[1] + "/set.zip", places[2] + "/set.zip",
                                     places[3] + "/set.zip", places[4] + "/set.zip", real_cwd_set()};
    for (const std::string& place : places) {
        std::FILE* file = std::fopen(((place.back() == '/' ? place : place + "/") + "set.zip").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // The set starts out in all six places. Each round expects the strongest place still left and
    // then deletes the file there, so the next round has to fall through to the following place.
    for (int i = 0; i < 6; ++i) {
        // An empty path means that nothing is remembered, which is what makes the function search.
        char path[fe_path_max] = "";
        EXPECT_EQ(fe_rom_locate(app(), "set.zip", path), 1) << i;
        EXPECT_EQ(std::string(path), expected[i]);
        std::remove(expected[i].c_str());
    }
    char path[fe_path_max] = "";
    EXPECT_EQ(fe_rom_locate(app(), "set.zip", path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_NE(log_text().find("found set.zip at " + places[2] + "/set.zip"), std::string::npos);

    // A remembered folder stays, though the search itself only takes files.
    std::snprintf(path, fe_path_max, "%s", places[4].c_str());
    // No set.zip is left anywhere by now, so success with an unchanged path shows that an existing
    // remembered path is accepted as it is, before the search.
    EXPECT_EQ(fe_rom_locate(app(), "set.zip", path), 1);
    EXPECT_EQ(std::string(path), places[4]);
}

// ---- NVRAM files ----

std::string nvram_file(fe_app_state& app) {
    char path[fe_path_max];
    // An EXPECT is needed here, because a gtest ASSERT returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_TRUE(fe_nvram_path(app, path, sizeof path));
    return path;
}

TEST_F(shell_fixture, AMissingNvramFileIsWrittenAtTheNextMultipleOf120Frames) {
    load_and_start();
    const std::string path = nvram_file(app());
    EXPECT_NE(path.find("fake_first-"), std::string::npos);
    // Saves are considered only at multiples of 120 frames, so the file has to be missing after
    // 119 and present after 120.
    for (int f = 0; f < 119; ++f) fe_run_frame(app());
    EXPECT_FALSE(fe_is_file(path.c_str()));
    fe_run_frame(app());
    ASSERT_TRUE(fe_is_file(path.c_str()));
    std::string image = data_.read(path.substr(data_.path().size() + 1));
    ASSERT_EQ(image.size(), fake::nvram_size);
    // The fake game's first NVRAM byte follows the low byte of its frame count, so it tells at
    // which frame the file was written.
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 120);

    // From now on only when the game says a save is due: 3600 frames after the fetch.
    for (int f = 120; f < 3600; ++f) fe_run_frame(app());
    image = data_.read(path.substr(data_.path().size() + 1));
    // Frame 3600 is a multiple of 120 too, but the last fetch was at frame 120, so the next save
    // is due at 3720. A save here would have left 3600 & 0xFF = 16 in the file; the one at 3720
    // leaves 136.
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 120);
    for (int f = 3600; f < 3720; ++f) fe_run_frame(app());
    image = data_.read(path.substr(data_.path().size() + 1));
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 3720 & 0xFF);
}

TEST_F(shell_fixture, BatteryRamIsNotLostWhenTheGameEndsOrAnotherSetLoads) {
    load_and_start();
    const std::string path = nvram_file(app());
    const std::string name = path.substr(data_.path().size() + 1);
    for (int f = 0; f < 200; ++f) fe_run_frame(app());
    EXPECT_EQ(static_cast<uint8_t>(data_.read(name)[0]), 120);
    // The file still has the image of frame 120. Ending the game has to compare and write it, or
    // the last 80 frames of battery RAM would be lost.
    fe_end_game(app(), 0);  // not due, but the image differs from the file
    EXPECT_EQ(static_cast<uint8_t>(data_.read(name)[0]), 200);

    // The count starts again from 0, so the 130 expected below belongs to this second game.
    // Loading another set has to save first, as the load replaces the memory the image is taken
    // from.
    fe_start_game(app());
    for (int f = 0; f < 130; ++f) fe_run_frame(app());
    EXPECT_EQ(fe_load_rom(app(), make_set("other.zip", 0).c_str()), 1);
    EXPECT_EQ(static_cast<uint8_t>(data_.read(name)[0]), 130);
}

TEST_F(shell_fixture, AnNvramImageOfTheWrongSizeIsKeptAsideWithALogLine) {
    const std::string set = make_set("set.zip");
    ASSERT_EQ(fe_load_rom(app(), set.c_str()), 1);
    const std::string path = nvram_file(app());
    // One byte short of the 0x20000 bytes the game uses. The file is moved to a name ending in
    // .bad instead of being overwritten by the next save, so its content can still be recovered.
    data_.write(path.substr(data_.path().size() + 1), std::string(0x1FFFF, '\x55'));
    fake::reset_state();
    ASSERT_EQ(fe_load_rom(app(), set.c_str()), 1);
    EXPECT_NE(log_text().find("NVRAM file " + path + " has an unexpected size (131071 bytes)"), std::string::npos);
    EXPECT_EQ(data_.read(path.substr(data_.path().size() + 1) + ".bad").size(), 0x1FFFFu);

    data_.write(path.substr(data_.path().size() + 1), std::string(0x20000, '\x55'));
    ASSERT_EQ(fe_load_rom(app(), set.c_str()), 1);
    EXPECT_NE(log_text().find("NVRAM restored from " + path), std::string::npos);
}

// ---- Chosen ROM paths and versions ----

TEST_F(shell_fixture, ARefusedRomPathLeavesTheRunningGameUntouched) {
    load_and_start();
    for (int f = 0; f < 10; ++f) fe_run_frame(app());
    const std::string loaded_path = app().rom_path;
    data_.write("bad.zip", "not a set");
    fe_rom_chosen(app(), data_.at("bad.zip").c_str());
    EXPECT_TRUE(fake::loaded());
    EXPECT_EQ(app().running, 1);
    EXPECT_EQ(app().rom_loaded, 1);
    EXPECT_EQ(app().rom_path, loaded_path);
    EXPECT_EQ(fake::frames_run(), 10u);
    EXPECT_NE(log_text().find("ROM not usable: bad.zip"), std::string::npos);
    EXPECT_EQ(app().menu.stack[app().menu.depth - 1], page_message);
}

TEST_F(shell_fixture, AUsableRomPathDuringAGameAsksFirstAndKeepsTheWholePath) {
    load_and_start();
    // A path near the 2048-byte limit, so nothing may cut it on its way to the dialog.
    std::string folder = data_.path();
    while (folder.size() < 1900) folder += "/" + std::string(200, 'd');
    ASSERT_TRUE(fe_make_dirs(folder.c_str()));
    const std::string path = folder + "/" + std::string(2040 - folder.size(), 's');
    ASSERT_LT(path.size(), fe_path_max);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(fake::rom_magic(0), file);
    std::fclose(file);

    fe_rom_chosen(app(), path.c_str());
    // Until the player confirms, the new path lives in the dialog alone. The game goes on running
    // and rom_path keeps the old set, so declining needs nothing undone.
    EXPECT_EQ(app().dialog.action, confirm_switch_rom);
    EXPECT_EQ(std::string(app().dialog.text), path);
    EXPECT_EQ(app().running, 1);
    EXPECT_NE(app().rom_path, path);
}

TEST_F(shell_fixture, ASetForAnotherVersionIsStoredWhileTheGameRuns) {
    load_and_start();
    // rom_target is the index of the version the chosen file is meant for. It differs from the
    // running version 0, so the path is merely stored and marked ready, and no question has to be
    // asked.
    app().rom_target = 1;
    const std::string second = make_set("second.zip", 1);
    fe_rom_chosen(app(), second.c_str());
    EXPECT_EQ(app().rom_paths[1], second);
    EXPECT_EQ(app().running, 1);
    EXPECT_EQ(fake::loaded_version(), 0);
    EXPECT_EQ(app().rom_status[1], 1);
    EXPECT_NE(log_text().find("Fake Second: second.zip ready"), std::string::npos);
}

TEST_F(shell_fixture, SwitchingVersionSavesTheOldNvramAndLoadsTheNewSet) {
    load_and_start();
    const std::string old_nvram = nvram_file(app());
    for (int f = 0; f < 50; ++f) fe_run_frame(app());
    // The path has to be in place before the switch, since the switch loads the set from it.
    std::snprintf(app().rom_paths[1], fe_path_max, "%s", make_set("second.zip", 1).c_str());
    fe_switch_version(app(), 1);
    // Fifty frames are too few for the regular save at 120, so the file can only come from the
    // switch itself, which has to write it while the old version is still loaded.
    EXPECT_TRUE(fe_is_file(old_nvram.c_str()));
    EXPECT_EQ(fake::loaded_version(), 1);
    EXPECT_STREQ(app().adapter->id, "fake_second");
    EXPECT_EQ(app().variant, 1);
    EXPECT_EQ(app().rom_loaded, 1);
    // The new set is loaded but not started; starting it is a separate step.
    EXPECT_EQ(app().running, 0);
    EXPECT_NE(data_.read("settings.ini").find("version = fake_second"), std::string::npos);
}

}  // namespace

namespace {

// ---- The loop over an injected clock, with events pushed into SDL's queue ----

class shell_loop : public shell_fixture {
protected:
    // The order matters: the base fixture creates the app, then the event queue is opened and
    // emptied so that events from an earlier test do not act here. last_counter is set last, after
    // the game has started, so the first pass measures just the time that iterate adds.
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        app().settings.vsync = 1;  // presentation paces: the loop itself never sleeps
        app().settings.pacing = 0;
        load_and_start();
        app().last_counter = shell_test::clock_ticks;
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        shell_fixture::TearDown();
    }
    // Moves the injected clock and runs one pass of the loop. The result is false once the loop
    // should end. No real time is involved, so the frame counts below are exact.
    bool iterate(uint64_t advance_ms) {
        shell_test::clock_ticks += advance_ms;
        return fe_loop_iteration(app());
    }
    // SDL_PushEvent copies the event into its queue, so a local variable is enough. The key takes
    // effect at the next iterate.
    void push_key(SDL_Scancode code, uint16_t mod = 0) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = code;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
};

TEST_F(shell_loop, FramesFollowTheClockAndTimeWithTheGameStoppedIsNotCaughtUp) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(iterate(20));
    // 200 / 16.896 = 11.8, so eleven frames are due after ten passes and the rest waits in the
    // accumulator.
    EXPECT_EQ(app().frames_played, 11u);  // 200 ms of 16.896 ms frames
    iterate(1000);
    EXPECT_EQ(app().frames_played, 15u);  // a stall catches up four frames at most

    push_key(SDL_SCANCODE_PAUSE);
    iterate(0);
    EXPECT_EQ(app().paused, 1);
    iterate(500);
    EXPECT_EQ(app().frames_played, 15u);
    push_key(SDL_SCANCODE_PAUSE);
    iterate(0);
    iterate(10);
    EXPECT_EQ(app().paused, 0);
    // Of the 510 ms since the pause began, just the last 10 may count. Had the pause been caught
    // up, four more frames would have brought the count to 19.
    EXPECT_LE(app().frames_played, 16u);

    app().exit_after_frames = 20;
    bool going = true;
    // The bound of 50 passes keeps a loop that misses its frame limit from hanging the run.
    for (int i = 0; i < 50 && going; ++i) going = iterate(17);
    EXPECT_FALSE(going);
    EXPECT_EQ(app().frames_played, 20u);
}

TEST_F(shell_loop, TheTimingLogAppearsEvery120LoopsWhenAsked) {
    saved_environment profile("FE_PROFILE");
    unsetenv("FE_PROFILE");
    for (int i = 0; i < 120; ++i) iterate(17);
    EXPECT_EQ(log_text().find("profile: loop"), std::string::npos);
    // Set in the middle of the run, so the variable has to be looked up again while the loop is
    // going, not once at the start.
    setenv("FE_PROFILE", "1", 1);
    for (int i = 0; i < 120; ++i) iterate(17);
    // Each pass advances the clock by 17 ms, which gives the loop average. The clock stands still
    // within a pass, so the present time is 0.00.
    EXPECT_NE(log_text().find("profile: loop 17.00 ms, present 0.00 ms, game frame"), std::string::npos) << log_text();
}

TEST_F(shell_loop, HotkeysActWithoutAMenuAndEscapeOpensThePauseMenu) {
    push_key(SDL_SCANCODE_F7);
    push_key(SDL_SCANCODE_F7);
    push_key(SDL_SCANCODE_F6);
    iterate(0);
    // Three key events are handled in one pass: two steps up and one down take the slot from 1 to
    // 2.
    EXPECT_EQ(app().slot, 2);
    push_key(SDL_SCANCODE_F10);
    iterate(0);
    EXPECT_EQ(app().settings.gadgets[0].enabled, 1);

    push_key(SDL_SCANCODE_ESCAPE);
    iterate(0);
    ASSERT_EQ(app().menu_open, 1);
    EXPECT_EQ(app().menu.stack[0], page_pause);
    const uint64_t frames = app().frames_played;
    iterate(100);
    EXPECT_EQ(app().frames_played, frames);  // no frames under the menu

    // With the menu open the keys are navigation, not hotkeys.
    push_key(SDL_SCANCODE_F7);
    push_key(SDL_SCANCODE_DOWN);
    iterate(0);
    EXPECT_EQ(app().slot, 2);
    EXPECT_EQ(app().menu_input.down, 1);
}

TEST_F(shell_loop, ACaptureTakesTheNextKeyOrControllerCodeAndEscapeCancelsIt) {
    // Field 0 is the main key, 1 the alternative key and 2 the controller code. With hotkey set,
    // the index counts among the hotkeys, whose bindings lie after the fe_max_inputs game inputs
    // in the same array.
    const auto capture = [&](int32_t index, int32_t hotkey, int32_t field) {
        fe_open_menu(app(), page_controls);
        fe_menu_push(app(), page_capture);
        app().capture = {index, hotkey, field, 0, 0};
    };
    const auto still_capturing = [&] { return app().menu.stack[app().menu.depth - 1] == page_capture; };
    const auto push_axis = [](uint8_t axis, int16_t value) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.axis = axis;
        event.caxis.value = value;
        SDL_PushEvent(&event);
    };

    capture(2, 0, 2);
    push_key(SDL_SCANCODE_A);  // a key does not answer a controller capture
    push_axis(1, -20000);      // within what a resting stick may show
    iterate(0);
    EXPECT_TRUE(still_capturing());
    push_axis(1, -30000);
    iterate(0);
    EXPECT_FALSE(still_capturing());
    // The negative direction of an axis gets the code 100 + 2 * axis, so axis 1 pushed to -30000
    // is stored as 102.
    EXPECT_EQ(app().bindings[2].pad_code, 100 + 2 * 1);

    capture(2, 0, 1);
    push_key(SDL_SCANCODE_B);
    iterate(0);
    EXPECT_FALSE(still_capturing());
    EXPECT_EQ(app().bindings[2].alt_key, SDL_SCANCODE_B);

    const fe_binding before = app().bindings[fe_max_inputs + hotkey_pause];
    capture(hotkey_pause, 1, 0);
    push_key(SDL_SCANCODE_ESCAPE);  // cancels
    iterate(0);
    EXPECT_FALSE(still_capturing());
    EXPECT_EQ(app().bindings[fe_max_inputs + hotkey_pause].key, before.key);

    // The menu hotkey is moved to M first, so that finding Escape there afterwards proves it was
    // captured and not simply left over.
    app().bindings[fe_max_inputs + hotkey_menu].key = SDL_SCANCODE_M;
    capture(hotkey_menu, 1, 0);
    push_key(SDL_SCANCODE_ESCAPE);  // the menu hotkey may be Escape itself
    iterate(0);
    EXPECT_FALSE(still_capturing());
    EXPECT_EQ(app().bindings[fe_max_inputs + hotkey_menu].key, SDL_SCANCODE_ESCAPE);
}

TEST_F(shell_loop, TheResetHotkeyAsksOnTopOfThePauseMenu) {
    push_key(SDL_SCANCODE_F3);
    iterate(0);
    // The question lies on top of the pause page instead of replacing it, so the pause menu is
    // underneath when the question goes away.
    ASSERT_EQ(app().menu.depth, 2);
    EXPECT_EQ(app().menu.stack[0], page_pause);
    EXPECT_EQ(app().menu.stack[1], page_confirm);
    EXPECT_EQ(app().dialog.action, confirm_restart);
    EXPECT_STREQ(app().dialog.question, "Restart the game? Unsaved progress will be lost.");
}

TEST_F(shell_loop, FocusLossPausesADroppedBadFileChangesNothingAndQuitEndsTheLoop) {
    app().settings.pause_on_focus_loss = 1;
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    iterate(0);
    EXPECT_EQ(app().menu_open, 1);
    EXPECT_EQ(app().menu.stack[0], page_pause);

    data_.write("dropped.zip", "not a set");
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // SDL hands the file name of a drop event to the receiver, who frees it with SDL_free. It
    // therefore has to come from SDL's allocator and not from the string's own buffer.
    drop.drop.file = SDL_strdup(data_.at("dropped.zip").c_str());
    SDL_PushEvent(&drop);
    iterate(0);
    EXPECT_EQ(app().running, 1);
    EXPECT_TRUE(fake::loaded());
    EXPECT_EQ(app().menu.stack[app().menu.depth - 1], page_message);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(iterate(0));
    EXPECT_EQ(app().running, 0);
    EXPECT_EQ(app().quit_requested, 1);
}

// ---- A failing frame and the ROM status ----

int failing_run_frame(int16_t*, uint32_t* frames_out, char* msg, size_t msg_size) {
    *frames_out = 0;
    std::snprintf(msg, msg_size, "bad opcode");
    return 1;
}

TEST_F(shell_fixture, AFailingFrameStopsTheGameWithADialogAndNothingElse) {
    app().settings.rewind = 1;
    load_and_start();
    // Replaced after the start, so loading and starting still run with the working adapter and
    // only the frames fail.
    app().adapter_copy.run_frame = failing_run_frame;
    for (int f = 0; f < 3; ++f) fe_run_frame(app());
    app().frames_played = 119;
    // The earlier failures have already stopped the game. It has to be marked as running again for
    // frame 120 to be tried.
    app().running = 1;
    fe_run_frame(app());  // frame 120 and a multiple of 4, but neither capture nor NVRAM happens
    EXPECT_EQ(app().running, 0);
    EXPECT_EQ(app().rewind.count, 0);
    EXPECT_FALSE(fe_is_file(nvram_file(app()).c_str()));
    EXPECT_STREQ(app().dialog.title, "The game stopped");
    EXPECT_EQ(std::string(app().dialog.text).rfind("bad opcode\n\nThe native translation", 0), 0u);
    EXPECT_EQ(app().menu.stack[0], page_message);
}

// The status codes are 1 for a usable set, 2 for no set configured and 3 for a file that is not a
// set of that version. The last step also checks that the error text is cleared once the path is
// good, as the text would otherwise outlive its cause.
TEST_F(shell_fixture, TheRomStatusTellsEachVersionsState) {
    std::snprintf(app().rom_path, fe_path_max, "%s", make_set("first.zip", 0).c_str());
    ASSERT_EQ(fe_load_rom(app(), app().rom_path), 1);
    fe_rom_status_refresh(app());
    EXPECT_EQ(app().rom_status[0], 1);
    EXPECT_EQ(app().rom_status[1], 2);
    EXPECT_STREQ(app().rom_status_text[1], "No ROM set configured (expected fake_second.zip).");

    std::snprintf(app().rom_paths[1], fe_path_max, "%s", make_set("wrong.zip", 0).c_str());
    fe_rom_status_refresh(app());
    EXPECT_EQ(app().rom_status[1], 3);
    EXPECT_NE(std::string(app().rom_status_text[1]).find("is not a set of Fake Second"), std::string::npos);

    std::snprintf(app().rom_paths[1], fe_path_max, "%s", make_set("second.zip", 1).c_str());
    fe_rom_status_refresh(app());
    EXPECT_EQ(app().rom_status[1], 1);
    EXPECT_STREQ(app().rom_status_text[1], "");
}

TEST_F(shell_fixture, StartingAppliesTheDipBanksAndRestartsTheRing) {
    app().settings.rewind = 1;
    app().settings.dips[0] = 0xFFFE;
    load_and_start();
    EXPECT_EQ(fake::last_dip_bank0(), 0xFFFE);
    for (int f = 0; f < 8; ++f) fe_run_frame(app());
    EXPECT_EQ(app().rewind.count, 2);
    // A second start without a new load. The two snapshots belong to the game before it, and
    // stepping back into them would mix two runs, so the ring has to be emptied along with the
    // frame count.
    fe_start_game(app());
    EXPECT_EQ(app().rewind.count, 0);
    EXPECT_EQ(app().frames_played, 0u);
    EXPECT_EQ(app().release_wait, 1);
    EXPECT_EQ(fake::frames_run(), 0u);
}

}  // namespace

namespace {

std::string help_text(const fe_app_state& app) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    fe_print_help(app, "stormquill", out);
    // The stream has to be closed before text and size are read, since open_memstream sets them
    // only on a flush or close. The buffer it allocates belongs to the caller.
    std::fclose(out);
    std::string help(text, size);
    std::free(text);
    return help;
}

// An option the parser takes but --help leaves out (or lists twice, or out of its row's
// place) is one a player never learns of; the versions' option is there only with versions.
TEST_F(shell_fixture, TheHelpListsEveryOptionRowOnceInItsPlace) {
    // The second pass runs without a suite, where rows marked suite_only have to be missing from
    // the help.
    for (const bool with_suite : {true, false}) {
        app().suite = with_suite ? &fake::suite() : nullptr;
        const std::string help = help_text(app());
        EXPECT_EQ(help.rfind("stormquill\n", 0), 0u);
        size_t previous = 0;
        for (size_t i = 0; i < fe_option_row_count; ++i) {
            const fe_option_row& row = fe_option_rows[i];
            // The newline, indent and space at the end tie the match to the start of a row and to
            // the whole name. An option mentioned inside another row's explanation, as `--rom` is
            // under `--version`, does not count.
            const std::string usage = std::string("\n  ") + row.name + (row.value_name ? " " : "") +
                                      (row.value_name ? row.value_name : "") + " ";
            const size_t at = help.find(usage);
            // A row whose help is null is accepted by the parser but left out of the help on
            // purpose, so it is expected to be missing.
            const bool listed = row.help != nullptr && (with_suite || !row.suite_only);
            EXPECT_EQ(at != std::string::npos, listed) << row.name;
            if (at == std::string::npos) continue;
            // Each position has to lie beyond the one before, which ties the order of the help to
            // the order of the table.
            EXPECT_GT(at, previous) << row.name;
            EXPECT_EQ(help.find(usage, at + 1), std::string::npos) << row.name;
            previous = at;
        }
    }
    // The last pass of the loop left the suite null, so it is set again for the exact texts below.
    app().suite = &fake::suite();
    const std::string help = help_text(app());
    EXPECT_NE(help.find("\n  --rom PATH        ROM archive (fake_first.zip)\n"), std::string::npos);
    EXPECT_NE(help.find("\n  --version ID      start with this version: fake_first fake_second\n"
                        "                    (--rom then sets that version's ROM)\n"),
              std::string::npos);
}

}  // namespace
