// ROM sets and NVRAM files: the location search, the per-version status, loading with the
// NVRAM restore, the NVRAM save rule, a chosen ROM path and the switch to another version.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/game/fe_states.h"

namespace {

// The image passes through one buffer, which is also the capacity offered to get_nvram.
uint8_t nvram_buffer[fe_nvram_buffer_size];

// A null path gives an empty string, and a path longer than fe_path_max - 1 bytes is cut there.
// memmove keeps the copy right even when the two buffers overlap.
void copy_path(char* out, const char* path) {
    const size_t length = path != nullptr ? strnlen(path, fe_path_max - 1) : 0;
    if (length > 0) std::memmove(out, path, length);
    out[length] = '\0';
}

// A set's path is remembered as an absolute one, so the next start finds it from any
// working folder; one that cannot be made absolute is kept as given.
void copy_absolute_path(char* out, const char* path) {
    // A null path ends up as an empty string, which fe_load_rom takes as no set selected.
    if (path == nullptr || !fe_path_absolute(path, out, fe_path_max)) copy_path(out, path);
}

// True when the file holds exactly these bytes.
bool file_holds(const char* path, const uint8_t* data, size_t size) {
    uint64_t length = 0;
    char* content = fe_read_file_at_most(path, size, &length, nullptr);
    if (content == nullptr) return false;
    // The sizes are compared first, so memcmp never runs past the end of a shorter file.
    const bool same = length == size && std::memcmp(content, data, size) == 0;
    std::free(content);
    return same;
}

// An image of the wrong size, or one that cannot be read, is never written over: the board's
// fresh image replaces it at once while it is kept as "<name>.bad" (or a numbered one), and
// the name holds the one or the other all along. When that cannot be done, it stays as it is
// and no NVRAM is written for this set. A second program leaves it to the folder's holder.
void set_aside_nvram(fe_app_state& app, const char* path, const char* why) {
    const fe_game_adapter& adapter = *app.adapter;
    // Set before anything can fail: both early returns below leave it set, and fe_nvram_save then
    // writes nothing for this set. It is cleared only once the replacement has succeeded.
    app.nvram_kept_out = 1;
    if (!fe_data_folder_still_held(app)) {
        fe_log("NVRAM file %s ignored (%s); left to the copy of the program that holds the data folder", path, why);
        return;
    }
    // A size of 0 stands both for an adapter without get_nvram and for a board that gave nothing.
    // The file is then not touched, and errno is not consulted for the log.
    const size_t size = adapter.get_nvram != nullptr ? adapter.get_nvram(nvram_buffer, sizeof nvram_buffer) : 0;
    char kept[fe_path_max] = "";
    if (size == 0 || !fe_replace_keeping_bad(path, nvram_buffer, size, kept)) {
        fe_log("NVRAM file %s ignored (%s); no fresh image could be written in its place (%s), so it is not "
               "written over",
               path, why, size == 0 ? "the board gave none" : fe_error_text(errno));
        return;
    }
    app.nvram_kept_out = 0;
    fe_log("NVRAM file %s %s: kept as %s, a fresh image written", path, why, kept);
}

void set_title(fe_app_state& app) {
    if (app.window == nullptr) return;
    char title[fe_window_title_max];
    fe_window_title(app, title);
    SDL_SetWindowTitle(app.window, title);
}

}  // namespace

// `path` goes in as the remembered location and comes out as the one found. A remembered file or
// folder that still exists wins at once, without check_rom; otherwise `name` is looked for in the
// usual folders. When nothing fits, `path` keeps what it held.
int32_t fe_rom_locate(const fe_app_state& app, const char* name, char* path, const fe_game_adapter* version) {
    if (path[0] != '\0' && (fe_is_file(path) || fe_is_dir(path))) return 1;
    if (name == nullptr || name[0] == '\0') return 0;

    char home[fe_path_max];
    const bool has_home = fe_home_dir(home, sizeof home) != 0;
    // Six places at most: the program's folder, the data folder, its "roms", two folders under
    // home, and the bare name. A further place needs a larger array, as nothing below checks the
    // count.
    char candidates[6][fe_path_max];
    int32_t count = 0;
    auto add = [&](const char* folder, const char* sub) {
        char joined[fe_path_max];
        const char* base = folder;
        if (sub != nullptr) {
            if (!fe_path_join(joined, sizeof joined, folder, sub)) return;
            base = joined;
        }
        // The count grows only when the join fits, so a place with too long a path is skipped and
        // the next one takes its slot.
        if (fe_path_join(candidates[count], fe_path_max, base, name)) ++count;
    };
    if (app.base_dir[0] != '\0') add(app.base_dir, nullptr);
    add(app.dirs[dir_data], nullptr);
    add(app.dirs[dir_data], "roms");
    if (has_home) add(home, "Downloads");
    if (has_home) add(home, "roms");
    // The bare name comes last and is looked up in the working folder.
    std::snprintf(candidates[count++], fe_path_max, "%s", name);

    for (int32_t i = 0; i < count; ++i) {
        if (!fe_is_file(candidates[i])) continue;
        char found[fe_path_max];
        copy_absolute_path(found, candidates[i]);
        char message[fe_rom_message_max] = {};
        // A file that fails the check does not end the search, so a wrong set in an early folder
        // cannot hide a good one in a later folder. Without a version, the first file found is
        // taken unchecked.
        if (version != nullptr && version->check_rom != nullptr &&
            !version->check_rom(found, message, sizeof message)) {
            fe_log("%s at %s is not usable for %s: %s", name, found, version->title, message);
            continue;
        }
        std::memcpy(path, found, fe_path_max);
        fe_log("found %s at %s", name, path);
        return 1;
    }
    return path[0] != '\0' && (fe_is_file(path) || fe_is_dir(path));
}

// Gives each version a status: 1 for a usable set, 2 for no path configured, 3 for a path that did
// not pass check_rom. The text holds the reason and is empty for status 1.
void fe_rom_status_refresh(fe_app_state& app) {
    if (app.suite == nullptr) return;
    // The loop reads only rom_paths, so the path in use is copied to its version's entry first.
    std::memcpy(app.rom_paths[app.variant], app.rom_path, fe_path_max);
    for (int32_t i = 0; i < app.suite->count && i < fe_max_versions; ++i) {
        const fe_game_adapter& version = app.suite->adapters[i];
        char* text = app.rom_status_text[i];
        text[0] = '\0';
        if (app.rom_paths[i][0] == '\0') {
            app.rom_status[i] = 2;
            // The set now loaded has already been accepted by its board, so it is not checked
            // again.
            std::snprintf(text, fe_rom_status_text_max, "No ROM set configured (expected %s).", version.rom_name);
        } else if (i == app.variant && app.rom_loaded) {
            app.rom_status[i] = 1;
        } else if (version.check_rom != nullptr &&
                   version.check_rom(app.rom_paths[i], text, fe_rom_status_text_max)) {
            app.rom_status[i] = 1;
            // check_rom was given this buffer and may have written to it even on success.
            text[0] = '\0';
        } else {
            app.rom_status[i] = 3;
        }
    }
}

// The name carries the adapter's id and the fingerprint, so two revisions of a set do not share a
// file. The fingerprint comes from the adapter, which is why both callers ask only while a set is
// loaded. False means the path could not be built.
bool fe_nvram_path(const fe_app_state& app, char* out, size_t size) {
    const fe_game_adapter& adapter = *app.adapter;
    const uint32_t fingerprint = adapter.rom_fingerprint != nullptr ? adapter.rom_fingerprint() : 0;
    char name[160];
    std::snprintf(name, sizeof name, fe_nvram_name_format, adapter.id, fingerprint);
    return fe_path_join(out, size, app.dirs[dir_nvram], name) != 0;
}

// Drops the present set before trying the new one, so after a failure no set is loaded and no game
// runs. It then returns 0 with the reason in app.rom_message, while app.rom_path still names the
// earlier set.
int32_t fe_load_rom(fe_app_state& app, const char* path) {
    const fe_game_adapter& adapter = *app.adapter;
    char chosen[fe_path_max];
    copy_absolute_path(chosen, path);
    app.running = 0;
    // This must come before unload and before rom_loaded is cleared: the image is read from the
    // board being dropped, and fe_nvram_save does nothing without a loaded set.
    fe_nvram_save(app, true);
    fe_current_picture(app);  // the picture shown stays readable once the set is gone
    if (adapter.unload != nullptr) adapter.unload();
    app.rom_loaded = 0;

    if (chosen[0] == '\0') {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM selected.");
        return 0;
    }
    char message[fe_rom_message_max] = {};
    if (adapter.load_rom == nullptr || !adapter.load_rom(chosen, message, sizeof message)) {
        if (adapter.load_rom == nullptr) std::snprintf(message, sizeof message, "this game cannot load ROM sets");
        std::snprintf(app.rom_message, sizeof app.rom_message, "%s", message);
        fe_log("ROM %s rejected: %s", chosen, message);
        return 0;
    }
    std::memcpy(app.rom_path, chosen, fe_path_max);
    app.rom_message[0] = '\0';
    app.rom_loaded = 1;

    // The flag belonged to the previous set; left standing, it would stop this one's NVRAM from
    // being saved.
    app.nvram_kept_out = 0;
    char nvram_path[fe_path_max];
    if (adapter.set_nvram != nullptr && fe_nvram_path(app, nvram_path, sizeof nvram_path)) {
        uint64_t length = 0;
        fe_read_result read = support::read_failure::none;
        char why[96];
        if (char* image = fe_read_file_at_most(nvram_path, fe_nvram_buffer_size, &length, &read)) {
            if (adapter.set_nvram(image, static_cast<size_t>(length))) {
                fe_log("NVRAM restored from %s", nvram_path);
                std::free(image);
            } else {
                std::free(image);
                std::snprintf(why, sizeof why, "has an unexpected size (%llu bytes)",
                              static_cast<unsigned long long>(length));
                set_aside_nvram(app, nvram_path, why);
            }
        } else if (read != support::read_failure::missing) {
            std::snprintf(why, sizeof why, "was not read (%s)", fe_read_result_text(read));
            set_aside_nvram(app, nvram_path, why);
        }
    }
    // Slot folders are named after the fingerprint, so another set may have other slot files.
    app.slot_cache_dirty = 1;
    const uint32_t fingerprint = adapter.rom_fingerprint != nullptr ? adapter.rom_fingerprint() : 0;
    fe_log("ROM loaded: %s (fingerprint %08X)", app.rom_path, fingerprint);
    return 1;
}

// Returns 0 only when a save was tried and failed; having nothing to save counts as success.
// `final` marks the points where the set or the game goes away, and makes the image be compared
// with the file even when the board reports no save due.
int32_t fe_nvram_save(fe_app_state& app, bool final) {
    const fe_game_adapter& adapter = *app.adapter;
    // A second program on the folder never writes over the high scores the first one keeps.
    if (adapter.get_nvram == nullptr || !app.rom_loaded || app.nvram_kept_out || app.data_guest) return 1;
    char path[fe_path_max];
    if (!fe_nvram_path(app, path, sizeof path)) {
        fe_log("NVRAM save failed: %s", path);
        fe_note_save_failure(app, path, ENAMETOOLONG);
        return 0;
    }
    const bool exists = fe_is_file(path) != 0;
    const bool due = adapter.nvram_save_due != nullptr && adapter.nvram_save_due();
    // With a file present, nothing due and `final` false, the call ends here without fetching the
    // image. With no file yet, it goes on in every case, so the first call creates one.
    if (exists && !due && !final) return 1;
    const size_t size = adapter.get_nvram(nvram_buffer, sizeof nvram_buffer);
    if (size == 0) return 1;
    // At the points where the set goes away a file that already holds the image stays as it is.
    if (exists && !due && file_holds(path, nvram_buffer, size)) return 1;
    if (!fe_data_folder_still_held(app)) return 1;
    if (fe_write_file_atomic(path, nvram_buffer, size)) return 1;
    // errno is kept at once, because the logging that follows could change it.
    const int error = errno;
    fe_log("NVRAM save failed: %s (%s)", path, fe_error_text(error));
    fe_note_save_failure(app, path, error);
    return 0;
}

// With two versions and variant 0, a target of 1 gives true, while 0, -1 and 2 give false and mean
// the version in use.
static bool other_version_targeted(const fe_app_state& app) {
    return app.suite != nullptr && app.rom_target != app.variant && app.rom_target >= 0 &&
           app.rom_target < app.suite->count;
}

const fe_game_adapter& fe_rom_target_adapter(const fe_app_state& app) {
    return other_version_targeted(app) ? app.suite->adapters[app.rom_target] : *app.adapter;
}

// The set is checked before anything changes, so a bad choice leaves the running game and the
// stored paths alone. A good one is loaded, held until the player confirms, or only stored when it
// is for another version.
void fe_rom_chosen(fe_app_state& app, const char* path) {
    const bool other = other_version_targeted(app);
    const fe_game_adapter& target = fe_rom_target_adapter(app);
    const char* file_name = fe_path_basename(path);

    char message[fe_rom_message_max] = {};
    if (target.check_rom == nullptr || !target.check_rom(path, message, sizeof message)) {
        if (target.check_rom == nullptr) std::snprintf(message, sizeof message, "this game cannot check ROM sets");
        fe_error_dialog(app, "ROM not usable", "%s\n\n%s\n\nExpected: %s (ROM set, unmodified).", file_name, message,
                        target.rom_name);
        return;
    }
    if (!other) {
        if (app.running) {
            // The whole path waits in the dialog until the switch is confirmed.
            copy_path(app.dialog.text, path);
            fe_confirm(app, confirm_switch_rom, 0, "Switch to %s? The current game will end.", file_name);
            return;
        }
        if (!fe_load_rom(app, path)) {
            fe_error_dialog(app, "ROM not usable", "%s", app.rom_message);
            return;
        }
        fe_rom_ready(app, app.rom_path);
    } else {
        // Only the path is stored, as that version's board is not the one in use. It must be in
        // place before the settings are written and the status is read from it.
        copy_absolute_path(app.rom_paths[app.rom_target], path);
        fe_app_settings_save(app);
        fe_rom_status_refresh(app);
        fe_toast(app, "%s: %s ready", target.title, file_name);
    }
    fe_rom_browser_free(app);
    fe_menu_pop(app);
}

void fe_rom_ready(fe_app_state& app, const char* path) {
    fe_app_settings_save(app);
    // The version pages show each set's state: the one in use has one now.
    fe_rom_status_refresh(app);
    fe_toast(app, "ROM ready: %s", fe_path_basename(path));
}

// The counts are cleared along with the pointer, so nothing still refers to freed entries and a
// second call does no harm.
void fe_rom_browser_free(fe_app_state& app) {
    fe_browser_state& browser = app.browser;
    std::free(browser.entries);
    browser.entries = nullptr;
    browser.count = 0;
    browser.listed = 0;
    browser.locations = 0;
}

void fe_switch_version(fe_app_state& app, int32_t version) {
    if (app.suite == nullptr || version < 0 || version >= app.suite->count) return;
    // Saved while app.variant and the adapter are still the old ones, as the settings context is
    // built from them.
    fe_app_settings_save(app);
    fe_nvram_save(app, true);
    fe_stop_movie(app);
    fe_current_picture(app);
    // The old board must be unloaded before adapter_copy is overwritten below, since app.adapter
    // may already point to that copy.
    if (app.adapter->unload != nullptr) app.adapter->unload();
    app.rom_loaded = 0;
    app.running = 0;
    std::memcpy(app.rom_paths[app.variant], app.rom_path, fe_path_max);

    app.variant = version;
    app.adapter_copy = app.suite->adapters[version];
    app.adapter = &app.adapter_copy;
    app.profile = fe_profile{};
    fe_profile_apply(fe_app_profile_context(app), nullptr);
    fe_load_dips(fe_app_settings_context(app));
    std::memcpy(app.rom_path, app.rom_paths[version], fe_path_max);

    fe_rewind_restart(app);
    fe_release_inputs(app);
    app.release_wait = 1;
    fe_app_audio_flush(app);

    // The cached entries and thumbnails show the old version's slots.
    fe_slot_cache_free(app);
    app.rom_message[0] = '\0';
    app.slot_cache_dirty = 1;
    if (app.rom_path[0] != '\0') {
        // With rom_loaded already 0, the NVRAM save inside does nothing, so the old board's image
        // is not written under the new version's name. A failure leaves its reason in
        // app.rom_message.
        fe_load_rom(app, app.rom_path);
    } else {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM set for %s. Open ROM Configuration and pick %s.",
                      app.adapter->title, app.adapter->rom_name);
    }
    // Blackens the old version's last picture, at the new version's size and four bytes a pixel:
    // 320 by 224 would be 286,720 bytes.
    if (app.picture_xrgb != nullptr) {
        std::memset(app.picture_xrgb, 0,
                    static_cast<size_t>(app.adapter->width) * static_cast<size_t>(app.adapter->height) * 4);
        app.picture_xrgb_behind = 0;
        fe_app_upload_picture(app);
    }
    set_title(app);
    // The second save records the new variant, which the one at the top could not.
    fe_app_settings_save(app);
    fe_log("version: %s (%s)", app.adapter->title, app.adapter->id);
    fe_toast(app, "Version: %s", app.adapter->title);
}
