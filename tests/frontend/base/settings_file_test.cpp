// Damaged or huge settings files: the store stays proportional to what the file holds, and a
// file over the cap is never read but kept aside when the next save writes a fresh one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/base/fe_settings.h"
#include "fake_adapter.h"
#include "settings_rig.h"
#include "temp_folder.h"

namespace {

// A volume setting padded with comment lines to the given size.
std::string padded_file(size_t size) {
    std::string text = "[audio]\nvolume = 7\n";
    const std::string comment = "# " + std::string(61, 'c') + "\n";
    while (text.size() + comment.size() <= size) text += comment;
    text += std::string(size - text.size(), '#');
    return text;
}

TEST(SettingsFile, AFileOverOneMebibyteIsSetAsideAndTheDefaultsApply) {
    for (size_t size : {size_t{fe_ini_file_max}, size_t{fe_ini_file_max + 1}}) {
        settings_rig rig;
        const std::string text = padded_file(size);
        ASSERT_EQ(text.size(), size);
        rig.temp.write("settings.ini", text);
        const bool over = size > fe_ini_file_max;
        EXPECT_EQ(fe_settings_load(rig.context()), over ? 0 : 1) << size;
        EXPECT_EQ(rig.settings.volume, over ? 80 : 7) << size;
        ASSERT_EQ(fe_settings_save(rig.context()), 1) << size;
        if (over) {
            EXPECT_EQ(rig.temp.read("settings.ini.bad"), text);
            EXPECT_NE(rig.temp.read("settings.ini").find("volume = 80"), std::string::npos);
            // Only the first save moves the file aside: the fresh one stays where it is.
            ASSERT_EQ(fe_settings_save(rig.context()), 1);
            EXPECT_EQ(rig.temp.read("settings.ini.bad"), text);
        } else {
            // Read whole; its save with the program's own lines would pass the cap, so comment
            // lines from its end give way and the file as it was is kept aside.
            EXPECT_LE(rig.temp.read("settings.ini").size(), fe_ini_file_max);
            EXPECT_EQ(rig.temp.read("settings.ini.bad"), text);
        }
    }
}

// Many distinct keys and comment lines keep their order and each line costs about its length.
TEST(SettingsFile, ManyKeysAndCommentsKeepTheirPlacesAndValues) {
    temp_folder temp;
    std::string text = "[many]\n";
    for (int i = 0; i < 20000; ++i) {
        text += "key" + std::to_string(i) + " = " + std::to_string(i * 3) + "\n";
        if (i % 100 == 0) text += "# note " + std::to_string(i) + "\n";
    }
    temp.write("a.ini", text);
    fe_ini ini{};
    ASSERT_EQ(fe_ini_load(&ini, temp.at("a.ini").c_str()), 1);
    EXPECT_EQ(ini.count, 20200);
    EXPECT_STREQ(fe_ini_get(&ini, "many", "key19999"), "59997");
    EXPECT_STREQ(ini.entries[1].value, "# note 0");
    size_t stored = 0;
    for (int32_t i = 0; i < ini.count; ++i) stored += std::strlen(ini.entries[i].value) + 1;
    EXPECT_LT(stored, text.size());
    ASSERT_EQ(fe_ini_set(&ini, "many", "key5", "a longer value than before"), 1);
    EXPECT_STREQ(fe_ini_get(&ini, "many", "key5"), "a longer value than before");
    std::string again;
    ASSERT_TRUE(fe_ini_format(&ini, again));
    EXPECT_NE(again.find("key19999 = 59997\n"), std::string::npos);
    fe_ini_clear(&ini);
}

}  // namespace
