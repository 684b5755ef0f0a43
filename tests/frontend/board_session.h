// The frontend over the real board as the program stands after start-up with a data folder:
// the folders under it, the log, the settings, the picture and audio buffers and a fixed host
// time. The caller loads a set and starts a game; `close` undoes it all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "board/romset/romset_catalogue.h"
#include "frontend/fe_main.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_states.h"
#include "support/host_time.h"
#include "temp_folder.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace board_session {

// The first version's set with the 68000 test program as its program ROM, written as
// sqk9.zip into the data folder.
inline void write_test_program_set(const temp_folder& data, const std::vector<uint8_t>& program_file) {
    std::vector<uint8_t> program = program_file;
    ASSERT_FALSE(program.empty());
    if (program.size() & 1) program.push_back(0);
    // The ROM file holds the 68000's big-endian words low byte first.
    for (size_t i = 0; i < program.size(); i += 2) std::swap(program[i], program[i + 1]);
    std::vector<synthetic_romset::set_file> files;
    std::string error;
    ASSERT_TRUE(synthetic_romset::build_set(0, {{rom_file_table_for(0).rows[0].name, program}}, files, error))
        << error;
    const std::vector<uint8_t> zip = synthetic_romset::build_zip(files);
    data.write("sqk9.zip", std::string(zip.begin(), zip.end()));
}

// 16 December 2026, 04:00: the clock chip starts from the same time on every run.
inline std::tm fixed_time() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 4;
    return t;
}

struct buffers {
    std::vector<uint32_t> xrgb = std::vector<uint32_t>(448 * 224);
    std::vector<uint32_t> display = std::vector<uint32_t>(448 * 224);
    std::vector<uint16_t> rgb555 = std::vector<uint16_t>(448 * 224);
    std::vector<int16_t> audio = std::vector<int16_t>(2 * 4096 + 16);
};

// `a` fresh, on the suite's version `version`, with its files under `data_path`; slot 1
// chosen and save states on.
inline void prepare(fe_app_state& a, const fe_game_suite& suite, int32_t version, const std::string& data_path,
                    buffers& b) {
    a.suite = &suite;
    a.variant = version;
    a.adapter_copy = suite.adapters[version];
    a.adapter = &a.adapter_copy;
    std::snprintf(a.dirs[dir_data], fe_path_max, "%s/", data_path.c_str());
    fe_build_paths(a);
    fe_log_open(a.dirs[dir_log]);
    fe_settings_load(fe_app_settings_context(a));
    a.slot = 1;
    a.perf_freq = 1000;
    a.feature_on[fe_feature_save_states] = 1;
    a.picture_xrgb = b.xrgb.data();
    a.picture_rgb555 = b.rgb555.data();
    a.picture_display = b.display.data();
    a.audio_frames = b.audio.data();
    support::set_host_time_source(fixed_time);
}

// Stops any movie, frees the slot cache and the rewind ring, unloads the set and closes the log.
inline void close(fe_app_state& a) {
    fe_stop_movie(a);
    fe_slot_cache_free(a);
    fe_rewind_free(a.rewind);
    if (a.adapter->unload != nullptr) a.adapter->unload();
    pgm_adapter::destroy_board();
    fe_ini_clear(&a.ini);
    fe_log_close();
    support::set_host_time_source(nullptr);
}

}  // namespace board_session
