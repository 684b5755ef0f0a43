// A settings row with a label is one a page draws from the table: every such row must be
// reachable on some settings page, where an arrow on it changes its value. A row whose label
// no page lists is a setting the player can never see.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/base/fe_settings_table.h"
#include "pages_fixture.h"

namespace {

using pages_test::pages;

// The pages that draw settings; the rest are dialogs, browsers and lists of actions.
constexpr int32_t setting_pages[] = {page_display, page_audio,    page_controls, page_players,
                                     page_hotkeys, page_gameplay, page_gadgets,  page_extras};

TEST_F(pages, EveryLabelledSettingRowIsOnAPage) {
    app().feature_on[fe_feature_rewind] = 1;
    const auto rows_of_table = fe_setting_rows();
    std::vector<uint8_t> reached(rows_of_table.size(), 0);
    for (int32_t page : setting_pages) {
        open(page);
        const int32_t count = rows();
        for (int32_t row = 0; row < count; ++row) {
            for (auto press : {&fe_menu_input::left, &fe_menu_input::right}) {
                // Every row that can be disabled is enabled, and each value is off its ends.
                fe_settings& s = app().settings;
                s.fullscreen = 0;
                s.mask = 1;
                s.rewind = 1;
                for (const fe_setting_row& r : rows_of_table) {
                    if (r.label != nullptr && r.field != &fe_settings::fullscreen && r.field != &fe_settings::mask &&
                        r.field != &fe_settings::rewind)
                        s.*r.field = r.low + (r.high - r.low) / 2;
                }
                const fe_settings before = s;
                open(page);
                on_row(row, key(press));
                for (size_t i = 0; i < rows_of_table.size(); ++i)
                    if (app().settings.*rows_of_table[i].field != before.*rows_of_table[i].field) reached[i] = 1;
            }
        }
    }
    for (size_t i = 0; i < rows_of_table.size(); ++i) {
        if (rows_of_table[i].label == nullptr) continue;
        EXPECT_TRUE(reached[i]) << "no settings page lists \"" << rows_of_table[i].label << "\" ("
                                << rows_of_table[i].section << "." << rows_of_table[i].key << ")";
    }
}

}  // namespace
