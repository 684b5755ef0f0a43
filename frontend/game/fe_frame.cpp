// One emulated frame and the game lifecycle around it: the input word, the hand-off to the
// adapter, the audio, the rewind ring and the periodic NVRAM check; start, end, menu open
// and close, the error dialog that opens the menu, and the saves before leaving.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/game/fe_states.h"
#include "support/compression.h"

namespace {

int32_t input_count(const fe_app_state& app) {
    const int32_t count = app.adapter->input_count;
    return count < 0 ? 0 : (count > fe_max_inputs ? fe_max_inputs : count);
}

uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

double ms_between(const fe_app_state& app, uint64_t from, uint64_t to) {
    if (app.perf_freq == 0) return 0.0;
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(app.perf_freq);
}

void drop_oldest(fe_rewind_ring& ring) {
    const int32_t index = ring.head;
    ring.bytes -= ring.sizes[index];
    std::free(ring.entries[index]);
    ring.entries[index] = nullptr;
    ring.sizes[index] = 0;
    ring.head = (ring.head + 1) % ring.capacity;
    ring.count -= 1;
}

void drop_newest(fe_rewind_ring& ring) {
    const int32_t index = (ring.head + ring.count - 1) % ring.capacity;
    ring.bytes -= ring.sizes[index];
    std::free(ring.entries[index]);
    ring.entries[index] = nullptr;
    ring.sizes[index] = 0;
    ring.count -= 1;
}

}  // namespace

uint32_t fe_live_input_word(fe_app_state& app, const uint8_t* keys, int32_t combo_held) {
    const fe_game_adapter& adapter = *app.adapter;
    const int32_t count = input_count(app);
    uint32_t word = 0;
    for (int32_t i = 0; i < count; ++i) {
        const fe_input_desc& desc = adapter.inputs[i];
        const bool pulse = desc.pulse_frames > 0;
        if (combo_held || app.release_wait) {
            // Blocked inputs read as released, but a running pulse still plays out.
            if (pulse && app.pulse_left[i] > 0) {
                --app.pulse_left[i];
                word |= desc.mask;
            }
            app.prev_held[i] = 0;
            continue;
        }
        const int32_t held = fe_binding_held(app, &app.bindings[i], desc.player, keys);
        if (!pulse) {
            if (held) word |= desc.mask;
            app.prev_held[i] = held;
        } else if (held && !app.prev_held[i]) {
            app.pulse_left[i] = desc.pulse_frames - 1;
            word |= desc.mask;
            app.prev_held[i] = 1;
        } else {
            if (app.pulse_left[i] > 0) {
                --app.pulse_left[i];
                word |= desc.mask;
            }
            app.prev_held[i] = held;
        }
    }
    if (app.release_wait) {
        bool any_held = false;
        for (int32_t i = 0; i < count && !any_held; ++i) {
            any_held = fe_binding_held(app, &app.bindings[i], adapter.inputs[i].player, keys) != 0;
        }
        if (!any_held) app.release_wait = 0;
    }
    return word;
}

void fe_run_frame(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    uint32_t word;
    if (app.movie_data != nullptr) {
        word = fe_movie_next_word(app);
    } else {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        word = fe_live_input_word(app, keys, fe_menu_combo_held(app));
    }
    if (app.movie_file != nullptr) fe_movie_append_word(app, word);
    app.last_input = word;
    if (adapter.set_inputs != nullptr) adapter.set_inputs(word);

    char message[300] = {};
    uint32_t audio_count = 0;
    const uint64_t before = now(app);
    const int result = adapter.run_frame != nullptr
                           ? adapter.run_frame(app.audio_frames, &audio_count, message, sizeof message)
                           : 0;
    const uint64_t after = now(app);

    app.frames_played += 1;
    app.fps_frames += 1;
    app.frame_ms_avg = 0.05 * ms_between(app, before, after) + 0.95 * app.frame_ms_avg;

    if (result != 0) {
        app.running = 0;
        fe_error_dialog(app, "The game stopped",
                        "%s\n\nThe native translation does not interpret instructions, so it stops instead of "
                        "guessing. Your autosave and slots are unaffected. The log has details:\n%s",
                        message, app.dirs[dir_log]);
        return;
    }
    if (audio_count > adapter.max_audio_frames) audio_count = adapter.max_audio_frames;
    fe_audio_push(app, app.audio_frames, static_cast<int32_t>(audio_count));
    if (app.rewind.entries != nullptr && app.frames_played % 4 == 0) fe_rewind_capture(app);
    if (app.frames_played % 120 == 0) fe_nvram_save(app);
}

void fe_rewind_capture(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || app.adapter->save_state == nullptr) return;
    uint64_t length = 0;
    void* blob = app.adapter->save_state(&length);
    if (blob == nullptr) return;
    fe_rewind_entry* entry = nullptr;
    try {
        std::vector<uint8_t> packed;
        if (length <= 0xFFFFFFFFu && support::compress(blob, static_cast<size_t>(length), 1, packed)) {
            entry = static_cast<fe_rewind_entry*>(std::malloc(8 + packed.size()));
            if (entry != nullptr) {
                entry->raw_size = static_cast<uint32_t>(length);
                entry->packed_size = static_cast<uint32_t>(packed.size());
                std::memcpy(entry->packed, packed.data(), packed.size());
            }
        }
    } catch (const std::exception&) {
        entry = nullptr;
    }
    std::free(blob);
    if (entry == nullptr) return;

    if (ring.count == ring.capacity) drop_oldest(ring);
    const int32_t index = (ring.head + ring.count) % ring.capacity;
    ring.entries[index] = entry;
    ring.sizes[index] = static_cast<uint64_t>(entry->packed_size) + 8;
    ring.bytes += ring.sizes[index];
    ring.count += 1;
    // The newest snapshot always stays, even when it alone is over the budget.
    while (ring.bytes > ring.budget && ring.count > 1) drop_oldest(ring);
}

bool fe_rewind_step(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || ring.count <= 1) return false;
    const fe_rewind_entry* entry = ring.entries[(ring.head + ring.count - 1) % ring.capacity];
    bool loaded = false;
    try {
        std::vector<uint8_t> blob;
        if (support::decompress(entry->packed, entry->packed_size, entry->raw_size, blob) &&
            app.adapter->load_state != nullptr) {
            char message[128];
            loaded = app.adapter->load_state(blob.data(), blob.size(), message, sizeof message);
        }
    } catch (const std::exception&) {
        loaded = false;
    }
    drop_newest(ring);
    if (loaded) {
        fe_picture_changed(app);
        fe_stop_movie(app);  // the movie would go out of step with the board
    }
    return loaded;
}

void fe_rewind_free(fe_rewind_ring& ring) {
    if (ring.entries != nullptr) {
        for (int32_t i = 0; i < ring.capacity; ++i) std::free(ring.entries[i]);
    }
    std::free(ring.entries);
    std::free(ring.sizes);
    ring = fe_rewind_ring{};
}

void fe_rewind_restart(fe_app_state& app) {
    fe_rewind_free(app.rewind);
    if (!app.settings.rewind) return;
    fe_rewind_ring& ring = app.rewind;
    ring.entries = static_cast<fe_rewind_entry**>(std::calloc(fe_rewind_capacity, sizeof(fe_rewind_entry*)));
    ring.sizes = static_cast<uint64_t*>(std::calloc(fe_rewind_capacity, sizeof(uint64_t)));
    if (ring.entries == nullptr || ring.sizes == nullptr) {
        fe_rewind_free(ring);  // rewind stays off for this game
        return;
    }
    ring.capacity = fe_rewind_capacity;
    ring.budget = static_cast<uint64_t>(app.settings.rewind_mb < 0 ? 0 : app.settings.rewind_mb) * 1048576u;
}

void fe_release_inputs(fe_app_state& app) {
    app.rewinding = 0;  // the rewind key counts as released too: nothing steps back until it is held again
    for (int32_t& left : app.pulse_left) left = 0;
    app.last_input = 0;
    for (int32_t i = 0; i < input_count(app); ++i) app.prev_held[i] = 1;
    if (app.adapter->set_inputs != nullptr && app.rom_loaded) app.adapter->set_inputs(0);
}

void fe_start_game(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    fe_stop_movie(app);
    if (adapter.set_dips != nullptr) adapter.set_dips(app.settings.dips);
    if (adapter.reset != nullptr) adapter.reset();
    app.running = 1;
    app.paused = 0;
    app.frames_played = 0;
    fe_release_inputs(app);
    app.release_wait = 1;
    fe_audio_flush(app);
    fe_rewind_restart(app);
    app.accum_ms = 0;
}

void fe_open_menu(fe_app_state& app, int32_t page) {
    app.menu_open = 1;
    app.menu.stack[0] = page;
    app.menu.depth = 1;
    fe_menu_reset_animation(app);
    if (page == page_save_state || page == page_load_state) app.slot_cache_dirty = 1;
    fe_release_inputs(app);
    fe_audio_flush(app);
    if (app.audio.device != 0) SDL_PauseAudioDevice(app.audio.device, 1);
}

void fe_error_dialog(fe_app_state& app, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fe_message_set(app, title, format, args);
    va_end(args);
    if (app.menu_open) {
        if (app.menu.depth < fe_menu_stack_max) fe_menu_push(app, page_message);
        return;
    }
    fe_open_menu(app, page_message);
}

void fe_close_menu(fe_app_state& app) {
    app.menu_open = 0;
    app.menu.depth = 0;
    fe_release_inputs(app);
    app.release_wait = 1;  // the button that closed the menu must not reach the game
    app.accum_ms = 0;
    app.last_counter = now(app);
    if (app.audio.device != 0) SDL_PauseAudioDevice(app.audio.device, 0);
}

void fe_note_save_failure(fe_app_state& app, const char* path, int error) {
    char* list = app.save_failures;
    const size_t used = std::strlen(list);
    if (used + 1 >= sizeof app.save_failures) return;
    std::snprintf(list + used, sizeof app.save_failures - used, "%s%s (%s)", used > 0 ? "\n" : "",
                  fe_path_basename(path), fe_error_text(error));
    // A cut never ends inside a character.
    list[fe_utf8_cut(list, sizeof app.save_failures - 1)] = '\0';
}

bool fe_save_before_leaving(fe_app_state& app, int32_t action, int32_t param) {
    const int32_t autosave = action == confirm_exit ? app.settings.autosave_exit : app.settings.autosave_menu;
    app.save_failures[0] = '\0';
    fe_nvram_save(app, true);
    if (app.running && autosave && app.feature_on[fe_feature_save_states]) fe_state_save_slot(app, 0);
    fe_app_settings_save(app);
    if (app.save_failures[0] == '\0') return true;
    // The player decides with the reason in front of them; the default answer stays.
    const char* leaving = action == confirm_exit        ? "Exit"
                          : action == confirm_main_menu ? "Return to the main menu"
                                                        : "Switch";
    if (!app.menu_open) fe_open_menu(app, app.running ? page_pause : page_main);
    fe_confirm(app, confirm_leave_unsaved, (action & 0xFF) | param << 8,
               "Could not save:\n%s\n%s anyway? What was not saved is lost.", app.save_failures, leaving);
    return false;
}

void fe_end_game(fe_app_state& app, int32_t autosave) {
    fe_nvram_save(app, true);
    if (app.running && autosave && app.feature_on[fe_feature_save_states]) fe_state_save_slot(app, 0);
    fe_stop_movie(app);
    app.running = 0;
    fe_release_inputs(app);
    fe_audio_flush(app);
}
