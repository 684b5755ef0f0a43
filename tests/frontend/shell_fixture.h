// A frontend state block over the stand-in game and a temporary data folder, with a clock
// the test moves by hand. No SDL start is needed.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_adapter.h"
#include "frontend/game/fe_app.h"
#include "temp_folder.h"

namespace shell_test {

inline uint64_t clock_ticks = 0;
inline uint64_t test_counter() { return clock_ticks; }

class shell_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_state();
        clock_ticks = 0;
        app_.reset(new fe_app_state());
        fe_app_state& a = *app_;
        a.suite = &fake::suite();
        a.variant = 0;
        a.adapter_copy = fake::version(0);
        a.adapter = &a.adapter_copy;
        std::snprintf(a.dirs[dir_data], fe_path_max, "%s", data_.path().c_str());
        std::snprintf(a.dirs[dir_settings], fe_path_max, "%s", data_.at("settings.ini").c_str());
        std::snprintf(a.dirs[dir_nvram], fe_path_max, "%s", data_.at("nvram").c_str());
        std::snprintf(a.dirs[dir_states], fe_path_max, "%s", data_.at("states").c_str());
        std::snprintf(a.dirs[dir_log], fe_path_max, "%s", data_.at("frontend.log").c_str());
        fe_make_dirs(a.dirs[dir_nvram]);
        fe_settings_load(fe_app_settings_context(a));  // defaults and default bindings
        a.slot = 1;
        a.counter = test_counter;
        a.perf_freq = 1000;
        a.picture_xrgb = picture_.data();
        a.audio_frames = audio_.data();
        fe_log_open(a.dirs[dir_log]);
    }
    void TearDown() override {
        fe_rewind_free(app_->rewind);
        fe_ini_clear(&app_->ini);
        fe_log_close();
        fake::reset_state();
    }

    // A set file the stand-in game accepts for the version, in the data folder.
    std::string make_set(const std::string& name, int version = 0) {
        data_.write(name, fake::rom_magic(version));
        return data_.at(name);
    }
    std::string log_text() { return data_.read("frontend.log"); }
    void load_and_start(int version = 0) {
        ASSERT_EQ(fe_load_rom(app(), make_set("set.zip", version).c_str()), 1);
        fe_start_game(app());
    }

    fe_app_state& app() { return *app_; }
    temp_folder data_;
    std::unique_ptr<fe_app_state> app_;
    std::vector<uint32_t> picture_ = std::vector<uint32_t>(fake::width * fake::height);
    std::vector<int16_t> audio_ = std::vector<int16_t>(2 * 4096 + 16);
};

}  // namespace shell_test
