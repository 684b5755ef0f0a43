/*
 * Tests how a JSON game profile is read and laid over an adapter. The parser tests feed text to
 * fe_profile_parse and check the message, the cleared fields or the values read, where -1 and 0.0
 * stand for a value that was not given. The apply tests write profile files through profile_rig,
 * run fe_profile_apply and look at the adapter, the feature states and the returned log. One apply
 * goes from finding a file, through parsing and the id check, to changing the adapter and settling
 * which features are on.
 */
#include "frontend/base/fe_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fake_adapter.h"
#include "temp_folder.h"

namespace {

int32_t parse(fe_profile& profile, const std::string& text) {
    return fe_profile_parse(&profile, text.data(), text.size());
}

TEST(FeJson, EveryErrorClassGivesItsMessageAndLine) {
    struct row { std::string text; const char* message; };
    // A line number is one more than the line feeds before the error. Unknown keys such as "other"
    // are still checked for syntax, and number spellings beyond JSON are refused: 0x10 ends after
    // its 0, so the x stands where a comma or brace was expected.
    const row table[] = {
        {"", "line 1: expected an object"},
        {"[]", "line 1: expected an object"},
        {"{\n\"title\": \"x\",\n\"players\": \"two\"\n}", "line 3: expected a number"},
        {"{\"title\": \"x\",}", "line 1: expected a string"},
        {"{\"title\" \"x\"}", "line 1: expected ':'"},
        {"{\"title\": \"x\" \"y\"}", "line 1: expected ',' or '}'"},
        {"{\n\n\"title\": \"abc", "line 3: unterminated string"},
        {"{\"title\": \"abc\\", "line 1: unterminated string"},
        {"{\"other\": ", "line 1: unexpected end"},
        {"{\"other\": [1 2]}", "line 1: expected ',' or a closing bracket"},
        {"{\"other\": {1: 2}}", "line 1: expected a string"},
        {"{\"other\": {\"a\" 2}}", "line 1: expected ':'"},
        {"{\"other\": @}", "line 1: expected a number"},
        {"{\"other\": Infinity}", "line 1: expected a number"},
        {"{\"other\": nan}", "line 1: expected a number"},
        {"{\"other\": 0x10}", "line 1: expected ',' or '}'"},
        {"{} x", "line 1: trailing data after the profile object"},
        {"{\"title\": 5}", "line 1: expected a string"},
        {"{\"year\": true}", "line 1: expected a number"},
        {"{\"display\": 3}", "line 1: expected an object"},
        {"{\"display\": {\"integer_scale\": 1}}", "line 1: expected true or false"},
        {"{\"display\": {\"aspect\": true}}", "line 1: expected a number"},
        {"{\"display\": {\"aspect\": \"0:3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"wide\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"features\": {\"rewind\": \"yes\"}}", "line 1: expected true or false"},
        {"{\"theme\": {\"accent\": 1}}", "line 1: expected a string"},
        {"{\"other\": " + std::string(40, '[') + "1" + std::string(40, ']') + "}", "line 1: nesting too deep"},
    };
    for (const row& r : table) {
        fe_profile profile;
        // The planted title shows that the parser clears old fields. A title read just before the
        // error goes too, as with {"title": "x",}.
        std::strcpy(profile.title, "stale");
        EXPECT_EQ(parse(profile, r.text), 0) << r.text;
        EXPECT_STREQ(profile.message, r.message) << r.text;
        EXPECT_EQ(profile.valid, 0);
        EXPECT_STREQ(profile.title, "") << r.text;  // nothing half-read survives
    }
}

TEST(FeJson, ChecksRefuseOutOfRangeAndNonFiniteNumbers) {
    struct row { const char* text; const char* message; };
    // 4294967297 is 2^32 + 1 and would turn into a valid 1 if it were narrowed to 32 bits before
    // the check. 1e999 overflows to infinity and is refused as out of range, in a plain number as
    // well as in an aspect text.
    const row table[] = {
        {"{\"players\": 9}", "players must be 1-8"},
        {"{\"players\": -1}", "players must be 1-8"},
        {"{\"players\": 1e300}", "players must be 1-8"},
        {"{\"players\": -1e300}", "players must be 1-8"},
        {"{\"players\": 4294967297}", "players must be 1-8"},
        {"{\"display\": {\"aspect\": 5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": -0.5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": 1e999}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"1e999:1\"}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"inf:1\"}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"nan:1\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"rotation\": 1e20}}", "display.rotation is out of range"},
        {"{\"year\": 1e30}", "year is out of range"},
    };
    for (const row& r : table) {
        fe_profile profile;
        EXPECT_EQ(parse(profile, r.text), 0) << r.text;
        EXPECT_STREQ(profile.message, r.message) << r.text;
    }
}

TEST(FeJson, ValidProfileFillsItsFields) {
    fe_profile profile;
    ASSERT_EQ(parse(profile, " {\n"
                             "  \"id\": \"fake_first\",\n"
                             "  \"title\": \"\\u0041\\u00e9\\n\\\"q\\\"\\/\\b\",\n"
                             "  \"year\": 1999.9,\n"
                             "  \"players\": 2.7,\n"
                             "  \"rom_hint\": \"" + std::string(100, 'r') + "\",\n"
                             "  \"display\": {\"aspect\": \"16:9\", \"rotation\": 180, \"integer_scale\": true,"
                             " \"extra\": [[[{\"deep\": [1, -2.5e3, true, false, null]}]]]},\n"
                             "  \"features\": {\"rewind\": false, \"widescreen\": true, \"nvram\": null, \"x\": 3},\n"
                             "  \"theme\": {\"accent\": \"Jade\"},\n"
                             "  \"unused\": {}\n"
                             "}\n"),
              1)
        << profile.message;
    EXPECT_EQ(profile.valid, 1);
    EXPECT_STREQ(profile.id, "fake_first");
    EXPECT_STREQ(profile.title, "A?\n\"q\"/b");
    EXPECT_STREQ(profile.year, "1999");
    EXPECT_EQ(profile.players, 2);
    EXPECT_EQ(std::string(profile.rom_hint), std::string(63, 'r'));
    EXPECT_DOUBLE_EQ(profile.aspect, 16.0 / 9.0);
    EXPECT_EQ(profile.rotation, 180);
    EXPECT_EQ(profile.integer_scale, 1);
    EXPECT_STREQ(profile.accent, "Jade");
    // Rewind is 0 and widescreen 1 as written. The null for nvram counts as not given, like a
    // missing key, and the unknown feature "x" is passed over.
    const int32_t features[fe_feature_count] = {-1, 0, -1, -1, -1, -1, -1, 1};
    for (int i = 0; i < fe_feature_count; ++i) EXPECT_EQ(profile.features[i], features[i]) << fe_feature_name(i);

    // The same profile is parsed into again: rotation 180 and aspect 16:9 must fall back to their
    // not-given values, or one profile's values would leak into the next.
    ASSERT_EQ(parse(profile, "{ }"), 1);
    EXPECT_EQ(profile.rotation, -1);
    EXPECT_EQ(profile.aspect, 0.0);
    EXPECT_STREQ(fe_feature_name(8), "?");
}

// A data folder, an executable folder, and the log captured for each apply.
struct profile_rig {
    // This must stay ahead of data_dir and base_dir: they are built from it, and members are
    // initialised in the order they are declared.
    temp_folder temp;
    fe_profile profile{};
    // A copy, because applying a profile writes into the adapter and the shared fake must stay as
    // it was.
    fe_game_adapter adapter = fake::version(0);
    int32_t feature_on[fe_feature_count]{};
    char summary[fe_feature_summary_max]{};
    std::string data_dir = temp.at("data");
    std::string base_dir = temp.at("opt/bin/");

    // Creates three of the searched folders without a profile in them, so a test decides by
    // writing a file which place answers.
    profile_rig() {
        fe_make_dirs(temp.at("data/profiles").c_str());
        fe_make_dirs(temp.at("opt/bin/profiles").c_str());
        fe_make_dirs(temp.at("opt/share/fakeset/profiles").c_str());
    }
    // Each opening must start the log afresh: the rotation rows share one rig, and the row for -90
    // expects no trace of the message logged for 45. A null file leaves the choice to the search.
    std::string apply(const char* file = nullptr) {
        fe_log_open(temp.at("frontend.log").c_str());
        fe_profile_apply({&profile, &adapter, &fake::suite(), data_dir.c_str(), base_dir.c_str(), feature_on, summary},
                         file);
        fe_log_close();
        return temp.read("frontend.log");
    }
};

TEST(FeProfileApply, SearchOrderAndFallback) {
    profile_rig rig;
    std::string log = rig.apply();
    EXPECT_NE(log.find("profile: none found for 'fake_first' (using adapter defaults)"), std::string::npos) << log;

    // Files are added from the weakest place to the strongest and none is removed, so each new
    // title proves that its place wins over those already filled: share, beside the executable,
    // data folder, then the given file.
    rig.temp.write("opt/share/fakeset/profiles/fake_first.json", "{\"title\": \"Share\"}");
    log = rig.apply(rig.temp.at("missing.json").c_str());  // a missing given file falls back to the search
    EXPECT_STREQ(rig.adapter.title, "Share");
    EXPECT_NE(log.find("profile: " + rig.temp.at("opt/bin/../share/fakeset/profiles/fake_first.json")),
              std::string::npos)
        << log;

    rig.temp.write("opt/bin/profiles/fake_first.json", "{\"title\": \"Beside\"}");
    rig.apply();
    EXPECT_STREQ(rig.adapter.title, "Beside");
    rig.temp.write("data/profiles/fake_first.json", "{\"title\": \"Data\"}");
    rig.apply();
    EXPECT_STREQ(rig.adapter.title, "Data");
    EXPECT_STREQ(rig.profile.path, rig.temp.at("data/profiles/fake_first.json").c_str());

    rig.temp.write("given.json", "{\"title\": \"Given\"}");
    rig.apply(rig.temp.at("given.json").c_str());
    EXPECT_STREQ(rig.adapter.title, "Given");
}

TEST(FeProfileApply, ChangesOnlyWhatTheProfileMayChange) {
    profile_rig rig;
    rig.temp.write("p.json",
                   "{\"subtitle\": \"Sub\", \"rom_hint\": \"../../elsewhere/other.zip\", \"players\": 1,"
                   " \"display\": {\"aspect\": 1.25, \"rotation\": 450}}");
    const std::string log = rig.apply(rig.temp.at("p.json").c_str());
    EXPECT_STREQ(rig.adapter.title, "Fake First");
    EXPECT_STREQ(rig.adapter.subtitle, "Sub");
    // The hint is reduced to its base name; the folders in it have no effect.
    EXPECT_STREQ(rig.adapter.rom_name, "other.zip");
    EXPECT_DOUBLE_EQ(rig.adapter.aspect, 1.25);
    // 450 degrees is 5 quarter turns, and 5 modulo 4 leaves 1.
    EXPECT_EQ(rig.adapter.rotation, 1);
    EXPECT_EQ(rig.adapter.players, 2);
    EXPECT_NE(log.find("profile asks for 1 players; the adapter defines 2 (adapter wins)"), std::string::npos) << log;

    struct row { const char* rotation; int32_t result; const char* logged; };
    // Results are in quarter turns: 180 / 90 is 2, and -90 is -1, which wraps to 3 like 270. For
    // 45 the 3 is the adapter's own value, left alone.
    const row rotations[] = {{"180", 2, nullptr}, {"45", 3, "profile rotation 45 is not a multiple of 90; ignored"},
                             {"-90", 3, nullptr}, {"270", 3, nullptr}};
    for (const row& r : rotations) {
        // Without a fresh copy the row for 45 would find the 2 left by the row for 180.
        rig.adapter = fake::version(0);
        rig.temp.write("r.json", std::string("{\"display\": {\"rotation\": ") + r.rotation + "}}");
        const std::string rotation_log = rig.apply(rig.temp.at("r.json").c_str());
        EXPECT_EQ(rig.adapter.rotation, r.result) << r.rotation;
        if (r.logged) {
            EXPECT_NE(rotation_log.find(r.logged), std::string::npos) << rotation_log;
        }
        EXPECT_EQ(rotation_log.find("not a multiple") != std::string::npos, r.logged != nullptr) << r.rotation;
    }

    rig.adapter = fake::version(0);
    // A hint ending in a slash has an empty base name, so the adapter keeps its own.
    rig.temp.write("hint.json", "{\"rom_hint\": \"folder/\"}");
    rig.apply(rig.temp.at("hint.json").c_str());
    EXPECT_STREQ(rig.adapter.rom_name, "fake_first.zip");
}

TEST(FeProfileApply, RejectedOrForeignProfilesLeaveTheAdapterAlone) {
    profile_rig rig;
    // The title is read without trouble before players fails its range check, yet it must not
    // reach the adapter: a rejected profile changes nothing.
    rig.temp.write("bad.json", "{\"title\": \"New\",\n\"players\": 9}");
    std::string log = rig.apply(rig.temp.at("bad.json").c_str());
    EXPECT_STREQ(rig.adapter.title, "Fake First");
    EXPECT_EQ(rig.profile.valid, 0);
    EXPECT_NE(log.find("profile " + rig.temp.at("bad.json") + " rejected: players must be 1-8 (using adapter defaults)"),
              std::string::npos)
        << log;

    rig.temp.write("broken.json", "{\"title\": \"New\",\n\"x\": [}");
    log = rig.apply(rig.temp.at("broken.json").c_str());
    EXPECT_NE(log.find("rejected: line 2: expected a number (using adapter defaults)"), std::string::npos) << log;

    // This profile is valid but belongs to another game, so its feature requests are dropped along
    // with its title and rewind stays on.
    rig.temp.write("other.json", "{\"id\": \"fake_second\", \"title\": \"New\", \"features\": {\"rewind\": false}}");
    log = rig.apply(rig.temp.at("other.json").c_str());
    EXPECT_STREQ(rig.adapter.title, "Fake First");
    EXPECT_EQ(rig.feature_on[fe_feature_rewind], 1);
    EXPECT_NE(log.find("profile id 'fake_second' does not match game 'fake_first'; ignoring it"), std::string::npos);

    fe_profile profile;
    EXPECT_EQ(fe_profile_load(&profile, rig.temp.at("absent.json").c_str()), 0);
    EXPECT_EQ(std::string(profile.message), "cannot read " + rig.temp.at("absent.json"));
}

TEST(FeProfileApply, NegotiationFollowsSupportAndRequest) {
    struct row { bool has_states; const char* request; int32_t on; const char* logged; };
    // A feature is on when the adapter supports it and the profile does not refuse it; no request
    // counts as consent. Without support, an explicit yes is reported as unsupported, while no or
    // silence gives n/a.
    const row table[] = {
        {true, nullptr, 1, "requested=- supported=yes -> on"},
        {true, "true", 1, "requested=yes supported=yes -> on"},
        {true, "false", 0, "requested=no supported=yes -> off"},
        {false, "true", 0, "requested=yes supported=no -> unsupported"},
        {false, "false", 0, "requested=no supported=no -> n/a"},
        {false, nullptr, 0, "requested=- supported=no -> n/a"},
    };
    for (const row& r : table) {
        profile_rig rig;
        rig.adapter = r.has_states ? fake::version(0) : fake::without_states(0);
        std::string text = "{}";
        if (r.request) text = std::string("{\"features\": {\"rewind\": ") + r.request + "}}";
        rig.temp.write("p.json", text);
        const std::string log = rig.apply(rig.temp.at("p.json").c_str());
        EXPECT_EQ(rig.feature_on[fe_feature_rewind], r.on) << text;
        EXPECT_NE(log.find(std::string("feature rewind         ") + r.logged), std::string::npos) << log;
    }

    profile_rig rig;
    rig.adapter = fake::without_nvram(0);
    rig.temp.write("p.json", "{\"features\": {\"gadgets\": false, \"widescreen\": true}}");
    rig.apply(rig.temp.at("p.json").c_str());
    // Three features are 0 for three reasons: nvram lacks support, gadgets was turned off and
    // widescreen was asked for without support. The array cannot tell them apart, but the summary
    // can.
    const int32_t expected[fe_feature_count] = {1, 1, 0, 1, 0, 1, 1, 0};
    for (int i = 0; i < fe_feature_count; ++i) EXPECT_EQ(rig.feature_on[i], expected[i]) << fe_feature_name(i);
    EXPECT_STREQ(rig.summary,
                 "save_states: on,  rewind: on,  nvram: n/a,  input_movies: on,  gadgets: off,  "
                 "input_display: on,  screenshots: on,  widescreen: unsupported");
}

}  // namespace
