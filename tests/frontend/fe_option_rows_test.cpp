// The option rows that name a setting: each sets that setting and nothing else, in the
// settings record and in settings.ini, so an option accepted and then lost on its way to the
// setting fails here.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "argv_list.h"
#include "frontend/base/fe_settings_table.h"
#include "frontend/fe_command_line.h"
#include "shell_fixture.h"

using shell_test::shell_fixture;

namespace {

// Takes each option row that names a setting through parsing, adjusting and saving, then compares
// the settings before and after. The record is checked field by field and settings.ini as a set of
// lines, which is what these two helpers are for. Every pass starts from defaults and forces the
// setting away from the wanted value, because an option that repeats the present value would
// change nothing and prove nothing. As sets ignore order and merge equal lines, only lines whose
// text changed show up in the difference.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The difference goes one way: lines of a missing from b. Calling it twice with the arguments
// swapped gives the old and the new form of a changed line.
std::vector<std::string> lines_only_in(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> only;
    for (const std::string& line : a) {
        if (b.count(line) == 0) only.push_back(line);
    }
    return only;
}

TEST_F(shell_fixture, EachOptionThatNamesASettingChangesExactlyThatSetting) {
    app().feature_on[fe_feature_rewind] = 1;  // so the rewind correction moves nothing
    int32_t named = 0;
    for (size_t r = 0; r < fe_option_row_count; ++r) {
        const fe_option_row& row = fe_option_rows[r];
        if (row.setting == nullptr) continue;
        ++named;
        ASSERT_NE(row.given, nullptr) << row.name;
        const fe_setting_row* setting = fe_setting_row_of(row.setting);
        ASSERT_NE(setting, nullptr) << row.name << " names a setting no settings row holds";

        // A value the setting does not hold yet, within its row's range, so that the change shows.
        fe_settings_defaults(&app().settings, app().adapter, true);
        std::vector<std::string> args = {row.name};
        int32_t wanted = row.flag_value;
        // An option with a value gets the top of the range, or the bottom if the setting is
        // already at the top. A flag has a fixed value, so there the setting itself is moved away
        // instead.
        if (row.value_name != nullptr) {
            wanted = app().settings.*row.setting == setting->high ? setting->low : setting->high;
            args.push_back(std::to_string(wanted));
        } else if (app().settings.*row.setting == wanted) {
            app().settings.*row.setting = wanted == setting->low ? setting->high : setting->low;
        }
        // This save puts the prepared value in the file, so the later difference comes from the
        // option alone.
        ASSERT_EQ(fe_app_settings_save(app()), 1);
        const fe_settings before = app().settings;
        const std::set<std::string> file_before = lines_of(data_.read("settings.ini"));

        argv_list argv(args);
        fe_options options;
        fe_parse_options(argv.argc(), argv.argv(), true, &options);
        EXPECT_EQ(options.mistake_count, 0) << row.name;
        fe_adjust_settings(app(), options);

        // Walks all settings, not just the named one, to catch an option that also moves a
        // neighbour.
        for (const fe_setting_row& each : fe_setting_rows()) {
            const int32_t expected = each.field == row.setting ? wanted : before.*each.field;
            EXPECT_EQ(app().settings.*each.field, expected) << row.name << " and [" << each.section << "] "
                                                             << each.key;
        }
        ASSERT_EQ(fe_app_settings_save(app()), 1);
        const std::set<std::string> file_after = lines_of(data_.read("settings.ini"));
        const std::vector<std::string> gone = lines_only_in(file_before, file_after);
        const std::vector<std::string> come = lines_only_in(file_after, file_before);
        // One changed setting means one old line gone and one new line come. Two of either would
        // mean a second setting was written differently.
        ASSERT_EQ(gone.size(), 1u) << row.name << ": " << ::testing::PrintToString(gone);
        ASSERT_EQ(come.size(), 1u) << row.name << ": " << ::testing::PrintToString(come);
        // A match at position 0 means the line starts with the key, and the added space keeps a
        // key from matching a longer one that begins the same way.
        EXPECT_EQ(come[0].rfind(std::string(setting->key) + " ", 0), 0u) << row.name << ": " << come[0];
        EXPECT_EQ(gone[0].rfind(std::string(setting->key) + " ", 0), 0u) << row.name << ": " << gone[0];
    }
    // Without this floor the test would pass on a table in which no row names a setting.
    EXPECT_GE(named, 4);  // --fullscreen, --windowed, --scale, --rotate
}

}  // namespace
