// The slot files of the running game, the slot cache, and saving and loading a slot.
#include "frontend/game/fe_states.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "frontend/ui/fe_menu.h"

namespace {

constexpr size_t load_message_max = 200;

// The slot's file, whole, into a buffer the caller frees; null with `*read` saying why (a
// path too long for `path` reads as missing, as no file can be there).
char* read_slot_file(fe_app_state& app, int32_t slot, char* path, size_t path_size, uint64_t* size,
                     fe_read_result* read) {
    *read = support::read_failure::missing;
    return fe_state_slot_path(app, slot, path, path_size) ? fe_read_file_at_most(path, fe_state_file_max, size, read)
                                                          : nullptr;
}

}  // namespace

int32_t fe_state_slot_path(const fe_app_state& app, int32_t slot, char* out, size_t size) {
    if (slot < 0 || slot >= fe_slot_count) return 0;
    // One folder per version and ROM revision; its name is cut to 31 bytes.
    char folder_name[32];
    std::snprintf(folder_name, sizeof folder_name, "%s-%08X", app.adapter->id, fe_state_expect_of(app).fingerprint);
    char folder[fe_path_max];
    if (!fe_path_join(folder, sizeof folder, app.dirs[dir_states], folder_name)) return 0;
    fe_make_dirs(folder);
    char file_name[16];
    std::snprintf(file_name, sizeof file_name, fe_slot_name_formats[slot == 0 ? 0 : 1], slot);
    return fe_path_join(out, size, folder, file_name);
}

void fe_slot_cache_refresh(fe_app_state& app) {
    for (int32_t slot = 0; slot < fe_slot_count; ++slot) {
        fe_slot_cache_entry& entry = app.slot_cache[slot];
        entry.exists = 0;
        entry.valid = 0;
        entry.message[0] = '\0';
        char path[fe_path_max];
        uint64_t size = 0;
        fe_read_result read;
        char* data = read_slot_file(app, slot, path, sizeof path, &size, &read);
        if (data == nullptr && read != support::read_failure::missing) {
            entry.exists = 1;
            std::snprintf(entry.message, sizeof entry.message, "%s", fe_read_result_text(read));
        }
        if (data != nullptr) {
            entry.exists = 1;
            uint64_t blob_size = 0;
            entry.valid = fe_state_check(app, reinterpret_cast<const uint8_t*>(data), size, &entry, &blob_size,
                                         entry.message, sizeof entry.message) != nullptr;
            std::free(data);
        }
        // Only a usable slot shows a picture.
        if (!entry.valid) fe_slot_thumbnail_free(entry);
    }
    app.slot_cache_dirty = 0;
}

void fe_slot_cache_free(fe_app_state& app) {
    for (fe_slot_cache_entry& entry : app.slot_cache) {
        fe_slot_thumbnail_free(entry);
        entry = fe_slot_cache_entry{};
    }
}

int32_t fe_state_save_slot(fe_app_state& app, int32_t slot) {
    uint64_t size = 0;
    uint8_t* container = fe_state_write(app, &size);
    if (container == nullptr) {
        fe_toast(app, "Save failed: could not serialize the game state");
        return 0;
    }
    char path[fe_path_max] = {};
    const bool placed = fe_state_slot_path(app, slot, path, sizeof path);
    const bool written = placed && fe_write_file_atomic(path, container, static_cast<size_t>(size));
    const int error = placed ? errno : ENAMETOOLONG;
    std::free(container);
    app.slot_cache_dirty = 1;
    if (!written) {
        fe_note_save_failure(app, path, error);
        // The reason comes first, so a long path cut to fit the toast never takes it away.
        fe_toast(app, "Save failed (%s): cannot write %s", fe_error_text(error), path);
        return 0;
    }
    if (slot == 0) {
        fe_log("autosaved to %s", path);
    } else {
        fe_toast(app, "Saved to slot %d", slot);
    }
    return 1;
}

int32_t fe_state_load_slot(fe_app_state& app, int32_t slot) {
    char path[fe_path_max];
    uint64_t size = 0;
    fe_read_result read;
    char* data = read_slot_file(app, slot, path, sizeof path, &size, &read);
    if (data == nullptr && read != support::read_failure::missing) {
        fe_error_dialog(app, "Cannot load state", "%s could not be loaded:\n%s\n\nThe running game was not changed.",
                        path, fe_read_result_text(read));
        return 0;
    }
    if (data == nullptr) {
        if (slot == 0) {
            fe_toast(app, "No autosave yet");
        } else {
            fe_toast(app, "Slot %d is empty", slot);
        }
        return 0;
    }
    const fe_game_adapter& adapter = *app.adapter;
    char message[load_message_max] = {};
    uint64_t blob_size = 0;
    const uint8_t* blob =
        fe_state_check(app, reinterpret_cast<const uint8_t*>(data), size, nullptr, &blob_size, message, sizeof message);
    bool loaded = false;
    if (blob != nullptr && adapter.load_state == nullptr) {
        std::snprintf(message, sizeof message, "this game cannot load states");
    } else if (blob != nullptr) {
        loaded = adapter.load_state(blob, static_cast<size_t>(blob_size), message, sizeof message);
    }
    std::free(data);
    if (!loaded) {
        char which[16];
        if (slot == 0) {
            std::snprintf(which, sizeof which, "The autosave");
        } else {
            std::snprintf(which, sizeof which, "Slot %d", slot);
        }
        fe_error_dialog(app, "Cannot load state", "%s could not be loaded:\n%s\n\nThe running game was not changed.",
                        which, message);
        return 0;
    }
    // A load with no game running (Continue, a load from the main menu) starts the history
    // here: an older game's would step back into that game, and none at all would leave the
    // game's next start, which throws away what was loaded, as the only way to one.
    if (!app.running || app.rewind.entries == nullptr) fe_rewind_restart(app);
    app.running = 1;
    fe_release_inputs(app);
    app.release_wait = 1;
    fe_app_audio_flush(app);
    fe_picture_changed(app);
    app.accum_ms = 0;
    if (slot == 0) {
        fe_toast(app, "Continued from autosave");
    } else {
        fe_toast(app, "Loaded slot %d", slot);
    }
    // A movie would go out of step with the board from here; its stop toast is the one shown.
    fe_stop_movie(app, movie_end_load);
    return 1;
}
