// What the save-state and movie tests read back: whole files, the game's state blob and the
// slot files of the version in use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/game/fe_states.h"

namespace state_files {

using bytes = std::vector<uint8_t>;

// A whole file; empty when it cannot be read.
inline bytes read(const std::string& path) {
    uint64_t size = 0;
    char* data = fe_read_file(path.c_str(), &size);
    bytes out(data, data + (data != nullptr ? size : 0));
    std::free(data);
    return out;
}

// The game's whole state, as the adapter's blob.
inline bytes game_blob(const fe_game_adapter& adapter) {
    uint64_t size = 0;
    void* blob = adapter.save_state(&size);
    bytes out(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
    std::free(blob);
    return out;
}

inline std::string slot_path(const fe_app_state& app, int32_t slot) {
    char path[fe_path_max];
    EXPECT_EQ(fe_state_slot_path(app, slot, path, sizeof path), 1);
    return path;
}

}  // namespace state_files
