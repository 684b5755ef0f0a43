// The settings store and everything settings.ini holds, laid out as the application keeps it.
#pragma once

#include <string>

#include "frontend/base/fe_settings.h"
#include "fake_adapter.h"
#include "temp_folder.h"

// Bundles an ini store with the variables it loads into, and hands them to the settings code as
// one context of pointers. The context points into the rig, so the rig must outlive its use.
struct settings_rig {
    temp_folder temp;
    fe_ini ini{};
    fe_settings settings{};
    fe_binding bindings[fe_binding_count]{};
    int32_t slot = 0;
    char rom_paths[fe_max_versions][fe_path_max]{};
    char rom_path[fe_path_max]{};
    char browse_dir[fe_path_max]{};
    // Built from temp, so temp has to stay declared above it.
    std::string path = temp.at("settings.ini");
    const fe_game_suite* suite = &fake::suite();
    const fe_game_adapter* adapter = &fake::version(0);
    int32_t variant = 0;

    ~settings_rig() { fe_ini_clear(&ini); }
    fe_settings_context context() {
        return {&ini, &settings, bindings, &slot, rom_paths, rom_path, browse_dir, suite, adapter, variant,
                path.c_str()};
    }
    int32_t load_text(const std::string& text) {
        temp.write("settings.ini", text);
        return fe_settings_load(context());
    }
};
