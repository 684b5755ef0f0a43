/*
 * Tests how settings are stored as ini text and brought back. fe_ini holds the entries and
 * comments of a file; fe_settings_load and fe_settings_save move values between that store and the
 * settings, bindings and paths kept in settings_rig. A load falls back to defaults for what the
 * file does not give, and a save updates known keys while leaving foreign lines in place. The
 * table tests walk fe_setting_rows, so a new row is covered without a new test. Tests of refused
 * values and failed writes open the log to check its messages.
 */
#include "frontend/base/fe_settings.h"
#include "frontend/base/fe_settings_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fake_adapter.h"
#include "file_size_limit.h"
#include "settings_rig.h"
#include "temp_folder.h"

namespace {

TEST(FeIni, NumbersTakeTheirBaseAndSaturate) {
    struct row { const char* text; bool parses; int32_t value; };
    // "08" still parses: the leading 0 selects octal, 8 is not an octal digit, so the value is 0.
    // Reading stops at the first character that does not fit, as in "-7abc", and a number too
    // large for 32 bits becomes the nearest limit.
    const row table[] = {
        {"42", true, 42},          {"0x10", true, 16},       {"010", true, 8},
        {"08", true, 0},           {"  -7abc", true, -7},    {"x", false, 0},
        {"+", false, 0},           {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN},                   {"0xFFFFFFFFFFFFFFFFFF", true, INT32_MAX},
    };
    for (const row& r : table) {
        int32_t value = 0;
        EXPECT_EQ(fe_parse_int(r.text, &value), r.parses) << r.text;
        if (r.parses) {
            EXPECT_EQ(value, r.value) << r.text;
        }
    }
}

TEST(FeIni, DuplicateKeysKeepTheirFirstPlace) {
    temp_folder temp;
    temp.write("a.ini", "[s]\r\nk = 1\r\nother = x\r\nk = 2 = two\r\n");
    fe_ini ini{};
    ASSERT_EQ(fe_ini_load(&ini, temp.at("a.ini").c_str()), 1);
    // Three lines with two different keys leave two entries. The later k overwrites the value in
    // the first slot, and the split is at the first equals sign, so the rest of the line stays in
    // the value.
    ASSERT_EQ(ini.count, 2);
    EXPECT_STREQ(ini.entries[0].key, "k");
    EXPECT_STREQ(ini.entries[0].value, "2 = two");
    EXPECT_STREQ(fe_ini_get(&ini, "s", "other"), "x");
    EXPECT_EQ(fe_ini_get(&ini, "s", "missing"), nullptr);
    fe_ini_clear(&ini);
    EXPECT_EQ(fe_ini_load(&ini, temp.at("missing.ini").c_str()), 0);
    EXPECT_EQ(ini.count, 0);
}

// A section met again later in the file is written once, where it first appeared, with all its
// lines in their order; lines above the first header stay on top.
TEST(FeIni, SectionsAreWrittenTogetherWhereTheyFirstAppear) {
    temp_folder temp;
    temp.write("in.ini", "k = v\n# top comment\n[a]\nx=1\n\n[b]\n; note\n[a]\ny = 2\n[c]\n# c's\n[b]\nz=3\n");
    fe_ini ini{};
    ASSERT_EQ(fe_ini_load(&ini, temp.at("in.ini").c_str()), 1);
    std::string text;
    // The key k stood above the first header, so it comes out under [], an empty section name. The
    // blank line of the input is dropped and the writer sets one before each header itself.
    ASSERT_TRUE(fe_ini_format(&ini, text));
    EXPECT_EQ(text,
              "# Settings written by the frontend. Safe to edit while the game is closed.\n# top comment\n"
              "\n[]\nk = v\n\n[a]\nx = 1\ny = 2\n\n[b]\n; note\nz = 3\n\n[c]\n# c's\n");
    fe_ini_clear(&ini);
}

TEST(FeIni, WriteReadWriteGivesIdenticalBytes) {
    const char* inputs[] = {
        "",
        "k = v\r\n# top comment\r\n[a]\r\nx=1\r\n\r\n[b]\n; note\n[a]\ny = 2\n",
        "[a]\nk = 1\n[]\nbare = yes\n# after empty header\n",
        "[only comments]\n# one\n# two\n",
        "[s]\n= no key\n  spaced key  =  spaced value  \nk=a=b\nk=c\n[unclosed\n[x] tail\nz=1\n",
        "# Settings written by the frontend. Safe to edit while the game is closed.\n[s]\nk = v\n",
        "[s]\nbinary\x01\x7f = \xff\xfe\n",
    };
    temp_folder temp;
    // One of the inputs already begins with the banner that the writer puts on top; were it kept
    // as an ordinary comment, each save would add another. Others bring CRLF, an empty key, an
    // unclosed header and bytes outside ASCII.
    for (const char* input : inputs) {
        temp.write("in.ini", input);
        fe_ini first{};
        ASSERT_EQ(fe_ini_load(&first, temp.at("in.ini").c_str()), 1);
        ASSERT_EQ(fe_ini_save(&first, temp.at("out.ini").c_str()), 1);
        fe_ini second{};
        ASSERT_EQ(fe_ini_load(&second, temp.at("out.ini").c_str()), 1);
        std::string again;
        ASSERT_TRUE(fe_ini_format(&second, again));
        // The second pass must reproduce the first output, not the raw input, since the first pass
        // may tidy spacing and merge sections.
        EXPECT_EQ(again, temp.read("out.ini")) << input;
        EXPECT_EQ(second.count, first.count) << input;
        fe_ini_clear(&first);
        fe_ini_clear(&second);
    }
}

TEST(FeSettings, NumbersAreForcedIntoTheirRanges) {
    struct row { const char* line; int32_t fe_settings::*field; int32_t expected; };
    // Parsing comes first, clamping second: 0x10 is 16 and becomes 8, while 08 reads as 0 and
    // becomes 1. Text without a number keeps the default 3. In 1e9 only the 1 is read, so gamma
    // ends at its minimum 50. fullscreen and mute are not clamped.
    const row table[] = {
        {"[display]\nwindow_scale = 0x10", &fe_settings::window_scale, 8},
        {"[display]\nwindow_scale = 010", &fe_settings::window_scale, 8},
        {"[display]\nwindow_scale = 08", &fe_settings::window_scale, 1},
        {"[display]\nwindow_scale = x", &fe_settings::window_scale, 3},
        {"[display]\nwindow_scale =", &fe_settings::window_scale, 3},
        {"[display]\nwindow_scale = 99999999999999999999", &fe_settings::window_scale, 8},
        {"[display]\nwindow_scale = -99999999999999999999", &fe_settings::window_scale, 1},
        {"[audio]\r\nlatency_ms = 15\r\n", &fe_settings::latency_ms, 16},
        {"[ui]\nrewind_mb = 1000", &fe_settings::rewind_mb, 512},
        {"[display]\nbrightness = 10", &fe_settings::brightness, 50},
        {"[display]\ngamma = 1e9", &fe_settings::gamma, 50},
        {"[display]\nfullscreen = 7", &fe_settings::fullscreen, 7},
        {"[audio]\nmute = -3", &fe_settings::mute, -3},
        {"[input]\ndeadzone = 95", &fe_settings::deadzone, 90},
        {"[input]\np3_controller = -1", &fe_settings::p3_controller, -1},
        {"[display]\nrotation = 4", &fe_settings::rotation, 3},
        {"display]\nrotation = 1", &fe_settings::rotation, 3},  // no section: not [display]
    };
    for (const row& r : table) {
        settings_rig rig;
        ASSERT_EQ(rig.load_text(r.line), 1);
        EXPECT_EQ(rig.settings.*r.field, r.expected) << r.line;
    }
    struct slot_row { const char* line; int32_t slot; };
    // A slot out of range is not moved to the nearest limit like the numbers above: 11 gives 1,
    // not 10.
    for (const slot_row& r : {slot_row{"[ui]\nslot = 11", 1}, slot_row{"[ui]\nslot = 10", 10},
                              slot_row{"[ui]\nslot = 0", 1}, slot_row{"", 1}}) {
        settings_rig rig;
        ASSERT_EQ(rig.load_text(r.line), 1);
        EXPECT_EQ(rig.slot, r.slot) << r.line;
    }
}

TEST(FeSettings, MissingFileLeavesDefaults) {
    settings_rig rig;
    // The result 0 means that no file was read; the defaults are filled in all the same, so a
    // first start can go on with them.
    EXPECT_EQ(fe_settings_load(rig.context()), 0);
    EXPECT_EQ(rig.settings.window_scale, 3);
    EXPECT_EQ(rig.settings.rotation, 3);
    EXPECT_EQ(rig.settings.accent, 6);
    EXPECT_EQ(rig.settings.dips[0], 0xFFFF);
    EXPECT_EQ(rig.bindings[7].key, 40);
    EXPECT_EQ(rig.bindings[7].alt_key, 30);
    // Hotkeys share the bindings array with the player inputs and start at index fe_max_inputs.
    EXPECT_EQ(rig.bindings[fe_max_inputs + 8].alt_key, 19);  // pause: Pause and P
    EXPECT_EQ(rig.settings.gadgets[2].position, 3);
    EXPECT_EQ(rig.settings.gadgets[3].position, 2);
}

TEST(FeSettings, BindingsGadgetsAndDipsParseAsFarAsTheyGo) {
    settings_rig rig;
    // A binding needs all three numbers, key, second key and pad code, or the old one stays whole.
    // A gadget takes as many leading numbers as can be read and keeps its defaults for the rest.
    ASSERT_EQ(rig.load_text("[input]\n"
                            "p1_up = 1, 2,3\n"
                            "p1_down = 5,6\n"
                            "p1_left = 7 ,8,9\n"
                            "[hotkeys]\n"
                            "menu = 99,-1,104\n"
                            "[gadgets]\n"
                            "fps = 1,9\n"
                            "version = 2,4,-5,99999999999,-77777\n"
                            "frame_time = x,3\n"
                            "[gameplay.fake_first]\n"
                            "dsw1 = 0x00fe\n"
                            "[gameplay.fake_second]\n"
                            "dsw1 = 0x1234\n"),
              1);
    EXPECT_EQ(rig.bindings[0].key, 1);
    EXPECT_EQ(rig.bindings[0].alt_key, 2);
    EXPECT_EQ(rig.bindings[0].pad_code, 3);
    EXPECT_EQ(rig.bindings[1].key, 81);  // two numbers only: unchanged
    EXPECT_EQ(rig.bindings[2].key, 80);  // a blank before the comma does not match
    EXPECT_EQ(rig.bindings[fe_max_inputs].key, 99);
    EXPECT_EQ(rig.bindings[fe_max_inputs].pad_code, 104);

    const fe_gadget_place& fps = rig.settings.gadgets[0];
    EXPECT_EQ(fps.enabled, 1);
    EXPECT_EQ(fps.position, 5);  // 9 clamped
    EXPECT_EQ(fps.size, 1);      // not given: default kept
    const fe_gadget_place& version = rig.settings.gadgets[3];
    // The stored 2 counts as on and becomes 1; the other numbers are held to their limits, so -5
    // gives size 0 and the offsets stop at 400 and -300.
    EXPECT_EQ(version.enabled, 1);
    EXPECT_EQ(version.position, 4);
    EXPECT_EQ(version.size, 0);
    EXPECT_EQ(version.offset_x, 400);
    EXPECT_EQ(version.offset_y, -300);
    EXPECT_EQ(rig.settings.gadgets[1].enabled, 0);  // nothing parsed
    EXPECT_EQ(rig.settings.gadgets[1].position, 0);

    // The value comes from the section of the version in use, fake_first. The save below writes it
    // with four upper-case digits and leaves the section of fake_second as it was.
    EXPECT_EQ(rig.settings.dips[0], 0x00FE);
    ASSERT_EQ(fe_settings_save(rig.context()), 1);
    const std::string saved = rig.temp.read("settings.ini");
    EXPECT_NE(saved.find("[gameplay.fake_first]\ndsw1 = 0x00FE\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[gameplay.fake_second]\ndsw1 = 0x1234\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("version = 1,4,0,400,-300\n"), std::string::npos) << saved;
}

TEST(FeSettings, NewFileHasTheSectionsInOrder) {
    for (bool with_suite : {true, false}) {
        settings_rig rig;
        if (!with_suite) rig.suite = nullptr;
        fe_settings_load(rig.context());
        std::strcpy(rig.rom_path, "/roms/a.zip");
        ASSERT_EQ(fe_settings_save(rig.context()), 1);
        const std::string saved = rig.temp.read("settings.ini");
        EXPECT_EQ(saved.rfind("# Settings written by the frontend. Safe to edit while the game is closed.\n\n[paths]\n", 0), 0u);
        // The [ui] section stands second with a suite and fourth without one. Without a suite the
        // gameplay section also carries no version name.
        const char* with[] = {"[paths]", "[ui]", "[display]", "[audio]", "[input]", "[hotkeys]",
                              "[gameplay.fake_first]", "[gadgets]"};
        const char* without[] = {"[paths]", "[display]", "[audio]", "[ui]", "[input]", "[hotkeys]",
                                 "[gameplay]", "[gadgets]"};
        size_t last = 0;
        // Strictly growing positions prove the order. Starting at 0 is no obstacle for [paths],
        // since the banner stands before it.
        for (const char* section : with_suite ? with : without) {
            const size_t at = saved.find(section);
            ASSERT_NE(at, std::string::npos) << section;
            EXPECT_GT(at, last) << section;
            last = at;
        }
        // With a suite each version has its own ROM key, written even when its path is empty;
        // without one there is a single key.
        EXPECT_NE(saved.find(with_suite ? "rom_fake_first = /roms/a.zip\n" : "rom = /roms/a.zip\n"),
                  std::string::npos);
        EXPECT_NE(saved.find(with_suite ? "rom_fake_second = \n" : "window_scale = 3\n"), std::string::npos);
    }
}

TEST(FeSettings, RoundTripKeepsUnknownKeysCommentsAndOtherVersions) {
    settings_rig rig;
    const std::string original =
        "; written by hand\n"
        "[paths]\n"
        "rom_fake_second = /roms/second.zip\n"
        "# keep me\n"
        "[display]\n"
        "window_scale = 5\n"
        "future_option = yes\n"
        "this line is not a setting\n"
        "[broken section\n"
        "[custom]\n"
        "alpha = 1\n"
        "[gameplay.fake_second]\n"
        "dsw1 = 0x00AA\n";
    ASSERT_EQ(rig.load_text(original), 1);
    EXPECT_STREQ(rig.rom_paths[1], "/roms/second.zip");
    EXPECT_EQ(rig.settings.window_scale, 5);
    ASSERT_EQ(fe_settings_save(rig.context()), 1);
    const std::string first = rig.temp.read("settings.ini");

    // Each piece must appear unbroken, so the keys that the save adds to a section have to follow
    // the lines already there. A header without its closing bracket opens no section and stays as
    // a line of [display].
    const char* in_order[] = {"; written by hand\n", "[paths]\nrom_fake_second = /roms/second.zip\n# keep me\n",
                              "[display]\nwindow_scale = 5\nfuture_option = yes\nthis line is not a setting\n"
                              "[broken section\n",
                              "[custom]\nalpha = 1\n", "[gameplay.fake_second]\ndsw1 = 0x00AA\n"};
    size_t last = 0;
    for (const char* piece : in_order) {
        const size_t at = first.find(piece);
        ASSERT_NE(at, std::string::npos) << piece << "\nin\n" << first;
        EXPECT_GE(at, last) << piece;
        last = at;
    }

    // Write, read, write gives identical bytes.
    fe_ini again{};
    ASSERT_EQ(fe_ini_load(&again, rig.path.c_str()), 1);
    std::string second;
    ASSERT_TRUE(fe_ini_format(&again, second));
    EXPECT_EQ(second, first);
    fe_ini_clear(&again);
}

TEST(FeSettings, LineBreaksInValuesAreNotWritten) {
    settings_rig rig;
    fe_log_open(rig.temp.at("frontend.log").c_str());
    ASSERT_EQ(rig.load_text("[paths]\nbrowse_dir = /old\n"), 1);
    // Written as it stands, this value would end its line and add a window_scale line of its own.
    // The save skips it, keeps the stored /old and still reports success.
    std::strcpy(rig.browse_dir, "/new\nwindow_scale = 8");
    std::strcpy(rig.settings.device, "card\r");
    ASSERT_EQ(fe_settings_save(rig.context()), 1);
    fe_log_close();

    const std::string saved = rig.temp.read("settings.ini");
    EXPECT_NE(saved.find("browse_dir = /old\n"), std::string::npos);
    EXPECT_EQ(saved.find("/new"), std::string::npos);
    EXPECT_EQ(saved.find("device"), std::string::npos);  // never stored before, so absent
    const std::string log = rig.temp.read("frontend.log");
    EXPECT_NE(log.find("[paths] browse_dir not stored: its value holds a line break"), std::string::npos) << log;
    EXPECT_NE(log.find("[audio] device not stored"), std::string::npos) << log;
}

TEST(FeSettings, FailedWriteLogsAndKeepsTheOldFile) {
    settings_rig rig;
    fe_log_open(rig.temp.at("frontend.log").c_str());
    ASSERT_EQ(rig.load_text("[display]\nwindow_scale = 2\n"), 1);
    rig.settings.window_scale = 6;

    // The target's folder disappears, then the disk fills while the temporary is written.
    rig.path = rig.temp.at("gone/settings.ini");
    EXPECT_EQ(fe_settings_save(rig.context()), 0);
    rig.path = rig.temp.at("settings.ini");
    {
        uint64_t log_size = 0;
        ASSERT_EQ(fe_file_size(rig.temp.at("frontend.log").c_str(), &log_size), 1);
        // The limit applies to the log as well as the settings. The log already has log_size bytes
        // and 200 more suffice for its next line, while the settings text grows past that size and
        // fails.
        const file_size_limit full(log_size + 200);  // room for the log's line, not the settings
        EXPECT_EQ(fe_settings_save(rig.context()), 0);
    }
    // The old bytes survive because the text goes to a temporary first, which replaces the target
    // only after a complete write.
    EXPECT_EQ(rig.temp.read("settings.ini"), "[display]\nwindow_scale = 2\n");
    // A folder nobody can write to, not even a privileged test run.
    rig.path = "/proc/pgm_settings.ini";
    EXPECT_EQ(fe_settings_save(rig.context()), 0);
    EXPECT_EQ(fe_make_dirs("/proc/pgm_settings_folder"), 0);
    fe_log_close();

    EXPECT_EQ(rig.temp.read("settings.ini"), "[display]\nwindow_scale = 2\n");
    const std::string log = rig.temp.read("frontend.log");
    EXPECT_NE(log.find("could not write settings to " + rig.temp.at("gone/settings.ini") +
                       " (No such file or directory)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("could not write settings to " + rig.temp.at("settings.ini") + " (File too large); the file there is left as it was\n"),
              std::string::npos);
    EXPECT_NE(log.find("could not write settings to /proc/pgm_settings.ini (No such file or directory)\n"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(FeSettings, FullLengthPathsSurviveSaveAndLoad) {
    settings_rig rig;
    // With its NUL this path fills a buffer of fe_path_max bytes completely. Its line in the file
    // is longer still, by the key and the equals sign, and must be read back without a cut.
    const std::string long_path = "/" + std::string(fe_path_max - 2, 'p');
    std::memcpy(rig.rom_path, long_path.c_str(), long_path.size() + 1);
    std::memcpy(rig.browse_dir, long_path.c_str(), long_path.size() + 1);
    // The variant and the adapter must name the same version, as the path is stored under that
    // version's key and comes back in rom_paths[1].
    rig.variant = 1;
    rig.adapter = &fake::version(1);
    ASSERT_EQ(fe_settings_save(rig.context()), 1);

    settings_rig reread;
    reread.path = rig.path;
    reread.variant = 1;
    reread.adapter = &fake::version(1);
    ASSERT_EQ(fe_settings_load(reread.context()), 1);
    EXPECT_EQ(std::string(reread.rom_paths[1]), long_path);
    EXPECT_EQ(std::string(reread.rom_path), long_path);
    EXPECT_EQ(std::string(reread.browse_dir), long_path);
    EXPECT_STREQ(fe_ini_get(&reread.ini, "ui", "version"), "fake_second");
}

}  // namespace

namespace {

// The writer keeps each section's rows together and a load finds a row by its pair, so no
// two rows may share a pair or a member and a section's rows must stand side by side.
TEST(FeSettingsTable, PairsAndMembersAreUniqueAndSectionsStandTogether) {
    const std::span<const fe_setting_row> rows = fe_setting_rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The lookup must return this very row. If two rows shared a member, a search by member
        // would give the same row for both and fail here for one of them.
        EXPECT_EQ(fe_setting_row_of(rows[i].field), &rows[i]) << rows[i].key;
        for (size_t j = i + 1; j < rows.size(); ++j) {
            EXPECT_FALSE(std::strcmp(rows[i].section, rows[j].section) == 0 &&
                         std::strcmp(rows[i].key, rows[j].key) == 0)
                << rows[i].key;
            // For sections A, B, A the pair of both A rows is met with B just before the second,
            // which is the gap this check catches.
            if (j > i + 1 && std::strcmp(rows[i].section, rows[j].section) == 0) {
                EXPECT_STREQ(rows[j - 1].section, rows[i].section) << rows[j].key << " stands apart";
            }
        }
    }
}

TEST(FeSettingsTable, EveryDefaultAndEveryEditStaysInItsRowsRange) {
    for (int32_t version : {0, 1}) {
        for (bool has_suite : {true, false}) {
            fe_settings defaults{};
            fe_settings_defaults(&defaults, &fake::version(version), has_suite);
            for (const fe_setting_row& row : fe_setting_rows()) {
                EXPECT_GE(defaults.*row.field, row.low) << row.key;
                EXPECT_LE(defaults.*row.field, row.high) << row.key;
            }
        }
    }
    for (const fe_setting_row& row : fe_setting_rows()) {
        // Both ends are included, where a step may either stop or wrap; this check accepts both.
        // The upper end must lie below INT32_MAX, or the increment would overflow.
        for (int32_t value = row.low; value <= row.high; ++value) {
            for (int32_t move : {-1, 1}) {
                const int32_t edited = fe_setting_edited(row, value, move);
                EXPECT_TRUE(edited >= row.low && edited <= row.high) << row.key << " " << value << " " << move;
            }
        }
    }
}

// Each row at either end of its range comes back from the file as it was saved; one past
// either end comes back at that end where the row is clamped, as written where it is not.
TEST(FeSettingsTable, EveryRowSurvivesSaveAndLoadAndIsHeldToItsRange) {
    for (int32_t end : {0, 1}) {
        settings_rig saved;
        fe_settings_load(saved.context());
        for (const fe_setting_row& row : fe_setting_rows()) saved.settings.*row.field = end ? row.high : row.low;
        ASSERT_EQ(fe_settings_save(saved.context()), 1);
        // A separate rig makes sure that the values come from the file and not from the memory of
        // the one that saved them.
        settings_rig read;
        read.path = saved.path;
        ASSERT_EQ(fe_settings_load(read.context()), 1);
        for (const fe_setting_row& row : fe_setting_rows()) {
            EXPECT_EQ(read.settings.*row.field, end ? row.high : row.low) << row.key;
        }
    }
    for (int32_t beyond : {-1, 1}) {
        std::string text;
        for (const fe_setting_row& row : fe_setting_rows()) {
            // One step outside the range: for a row of 1 to 8 that is 0 or 9.
            const int32_t value = beyond < 0 ? row.low - 1 : row.high + 1;
            text += "[" + std::string(row.section) + "]\n" + row.key + " = " + std::to_string(value) + "\n";
        }
        settings_rig rig;
        ASSERT_EQ(rig.load_text(text), 1);
        for (const fe_setting_row& row : fe_setting_rows()) {
            const int32_t written = beyond < 0 ? row.low - 1 : row.high + 1;
            const int32_t held = beyond < 0 ? row.low : row.high;
            EXPECT_EQ(rig.settings.*row.field, row.clamped ? held : written) << row.key;
        }
    }
}

}  // namespace

// Two hotkeys under one settings.ini name would read each other's keys back; two on one key
// by default would leave one of them dead from the first start.
TEST(FeHotkeys, EachHasItsOwnNameLabelAndDefaultKey) {
    for (int i = 0; i < fe_hotkey_count; ++i) {
        const fe_hotkey_desc& mine = fe_hotkeys[i];
        // A negative number means no key. The first key is required, so each hotkey can be reached
        // from the start.
        EXPECT_GE(mine.binding.key, 0) << mine.name;
        for (int j = i + 1; j < fe_hotkey_count; ++j) {
            const fe_hotkey_desc& other = fe_hotkeys[j];
            EXPECT_STRNE(mine.name, other.name);
            EXPECT_STRNE(mine.label, other.label);
            // Negative numbers are skipped, or two hotkeys without a second key would count as a
            // clash.
            for (const int32_t key : {other.binding.key, other.binding.alt_key}) {
                EXPECT_TRUE(key < 0 || (key != mine.binding.key && key != mine.binding.alt_key))
                    << mine.name << " and " << other.name;
            }
        }
    }
}
