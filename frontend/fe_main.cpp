// The frontend's shell: the entry operations, the command line, start-up, the main loop
// with its events, hotkeys and frame pacing, and the orderly exit.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frontend/fe_main.h"

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/devices/fe_input.h"
#include "frontend/devices/fe_png.h"
#include "frontend/devices/fe_screenshot.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/game/fe_states.h"

namespace {

uint64_t sdl_counter() { return SDL_GetPerformanceCounter(); }

const char* app_title(const fe_app_state& app) {
    return app.suite != nullptr ? app.suite->title : app.adapter->title;
}

void choose_adapter(fe_app_state& app, int32_t variant) {
    app.variant = variant;
    app.adapter_copy = app.suite->adapters[variant];
    app.adapter = &app.adapter_copy;
}

// The options that take a value, in the order they are tried, with what the value is.
enum option_kind { opt_rom, opt_scale, opt_window, opt_profile, opt_state, opt_rotate, opt_frames, opt_screenshot };
struct value_option {
    const char* name;
    option_kind kind;
    const char* value_name;
};
const value_option value_options[] = {
    {"--rom", opt_rom, "PATH"},         {"--scale", opt_scale, "N"},   {"--window", opt_window, "WxH"},
    {"--profile", opt_profile, "FILE"}, {"--state", opt_state, "FILE"}, {"--rotate", opt_rotate, "N"},
    {"--frames", opt_frames, "N"},      {"--screenshot", opt_screenshot, "FILE"},
};

// Arguments are quoted cut to this many bytes, so the line still says what was done instead.
constexpr int quoted_max = 120;

void note_mistake(fe_options* options, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note_mistake(fe_options* options, const char* format, ...) {
    if (options->mistake_count >= fe_option_mistakes_max) {
        ++options->mistakes_unlisted;
        return;
    }
    char* line = options->mistakes[options->mistake_count++];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, fe_option_mistake_max, format, args);
    va_end(args);
    line[fe_utf8_cut(line, fe_option_mistake_max - 1)] = '\0';
}

// The number at the start of the text, as atoi reads it but held to the range of int32_t;
// true when the whole text is that number.
bool leading_number(const char* text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    *value = number < INT32_MIN ? INT32_MIN : number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    return end != text && *end == '\0' && errno == 0;
}

void apply_value(fe_options* options, option_kind kind, const char* value) {
    int32_t number = 0;
    const bool whole = leading_number(value, &number);
    switch (kind) {
    case opt_rom: std::snprintf(options->rom_path, fe_path_max, "%s", value); break;
    case opt_scale:
        options->scale = number;
        if (whole && number >= 1 && number <= fe_max_window_scale) break;
        if (number < 1) {
            note_mistake(options, "command line: --scale %.*s is not a scale of 1-%d; the window scale from the "
                         "settings is kept", quoted_max, value, fe_max_window_scale);
        } else {
            note_mistake(options, "command line: --scale %.*s is not a scale of 1-%d; using %d", quoted_max, value,
                         fe_max_window_scale, number < fe_max_window_scale ? number : fe_max_window_scale);
        }
        break;
    case opt_window:
        if (std::sscanf(value, "%dx%d", &options->window_width, &options->window_height) != 2) {
            options->window_width = 0;
            options->window_height = 0;
        }
        if (options->window_width < 320 || options->window_height < 240) {
            note_mistake(options, "command line: --window %.*s is not a size of at least 320x240 (WIDTHxHEIGHT); "
                         "the window size follows the scale", quoted_max, value);
        }
        break;
    case opt_profile: std::snprintf(options->profile_path, fe_path_max, "%s", value); break;
    case opt_state: std::snprintf(options->state_path, fe_path_max, "%s", value); break;
    case opt_rotate:
        options->rotation = number;
        if (whole) break;
        if (number < 0) {
            note_mistake(options, "command line: --rotate %.*s is not a number of quarter turns; the rotation from "
                         "the settings is kept", quoted_max, value);
        } else {
            note_mistake(options, "command line: --rotate %.*s is not a number of quarter turns; using %d",
                         quoted_max, value, number & 3);
        }
        break;
    case opt_frames:
        options->frames = number;
        if (whole && number >= 1) break;
        if (number < 1) {
            note_mistake(options, "command line: --frames %.*s is not a count of frames; the program runs until it "
                         "is closed", quoted_max, value);
        } else {
            note_mistake(options, "command line: --frames %.*s is not a count of frames; using %d", quoted_max, value,
                         number);
        }
        break;
    case opt_screenshot: std::snprintf(options->screenshot, fe_path_max, "%s", value); break;
    }
}

}  // namespace

// "--portable" or portable.txt beside the executable, unless packaged as an AppImage.
bool fe_choose_data_folder(fe_app_state& app, bool portable_option) {
    char* data = app.dirs[dir_data];
    char marker[fe_path_max];
    const bool portable_asked = portable_option ||
                                (fe_path_join(marker, sizeof marker, app.base_dir, "portable.txt") && fe_is_file(marker));
    if (portable_asked && app.base_dir[0] != '\0' && std::getenv("APPIMAGE") == nullptr) {
        std::snprintf(data, fe_path_max, "%s", app.base_dir);
        return false;
    }
    char name[128];
    fe_sanitise_title(app_title(app), name, sizeof name);
    if (char* pref = SDL_GetPrefPath("Thornquiver", name)) {
        std::snprintf(data, fe_path_max, "%s", pref);
        SDL_free(pref);
    }
    if (data[0] != '\0') return false;
    // The per-user folder cannot be made (a home folder that cannot be written).
    std::snprintf(data, fe_path_max, "%s", app.base_dir);
    return true;
}

void fe_build_paths(fe_app_state& app) {
    static const char* const names[dir_count] = {nullptr,   "settings.ini", "states",      "nvram",
                                                 "screenshots", "movies",  "frontend.log"};
    for (int32_t i = 1; i < dir_count; ++i) fe_path_join(app.dirs[i], fe_path_max, app.dirs[dir_data], names[i]);
    if (app.dirs[dir_data][0] != '\0') fe_make_dirs(app.dirs[dir_data]);
    fe_make_dirs(app.dirs[dir_states]);
    fe_make_dirs(app.dirs[dir_screenshots]);
    fe_make_dirs(app.dirs[dir_movies]);
    if (app.adapter->get_nvram != nullptr) fe_make_dirs(app.dirs[dir_nvram]);
}

namespace {

void version_from_settings(fe_app_state& app, int argc, char** argv) {
    if (app.suite == nullptr || fe_version_option_given(argc, argv)) return;
    fe_ini ini{};
    if (fe_ini_load(&ini, app.dirs[dir_settings])) {
        if (const char* id = fe_ini_get(&ini, "ui", "version")) {
            for (int32_t i = 0; i < app.suite->count; ++i) {
                if (std::strcmp(app.suite->adapters[i].id, id) == 0) choose_adapter(app, i);
            }
        }
    }
    fe_ini_clear(&ini);
}

// Each argument not taken as given gets its line, once the log can keep it.
void report_command_line(const fe_app_state& app, int argc, char** argv, fe_options& options) {
    fe_note_version_mistakes(app.suite, argc, argv, *app.adapter, &options);
    if (options.profile_path[0] != '\0' && !fe_is_file(options.profile_path)) {
        note_mistake(&options, "command line: --profile %.*s is not a file; the profile is looked for in the usual "
                     "places instead", quoted_max, options.profile_path);
    }
    for (int32_t i = 0; i < options.mistake_count; ++i) fe_log("%s", options.mistakes[i]);
    if (options.mistakes_unlisted > 0) {
        fe_log("command line: %d more arguments not taken as given", options.mistakes_unlisted);
    }
}

void toggle_fullscreen(fe_app_state& app) {
    app.settings.fullscreen = !app.settings.fullscreen;
    fe_apply_window_mode(app);
}

bool allocate_buffers(fe_app_state& app) {
    const size_t pixels = static_cast<size_t>(app.adapter->width) * static_cast<size_t>(app.adapter->height);
    app.picture_xrgb = static_cast<uint32_t*>(std::calloc(pixels, 4));
    app.picture_rgb555 = static_cast<uint16_t*>(std::calloc(pixels, 2));
    app.picture_display = static_cast<uint32_t*>(std::calloc(pixels, 4));
    app.audio_frames = static_cast<int16_t*>(std::calloc(2 * static_cast<size_t>(app.adapter->max_audio_frames) + 16, 2));
    return app.picture_xrgb && app.picture_rgb555 && app.picture_display && app.audio_frames;
}

void free_buffers(fe_app_state& app) {
    std::free(app.picture_xrgb);
    std::free(app.picture_rgb555);
    std::free(app.picture_display);
    std::free(app.audio_frames);
    app.picture_xrgb = nullptr;
    app.picture_rgb555 = nullptr;
    app.picture_display = nullptr;
    app.audio_frames = nullptr;
}

void start_state(fe_app_state& app, const fe_options& options) {
    bool refused = false;
    char refusal[200] = "";
    if (options.state_path[0] != '\0' && app.rom_loaded) {
        uint64_t size = 0;
        fe_read_result read = fe_read_ok;
        // A file larger than any state is refused before a byte of it is read.
        char* data = fe_read_file_at_most(options.state_path, fe_state_file_max, &size, &read);
        char message[200] = {};
        bool loaded = false;
        if (data == nullptr) {
            std::snprintf(message, sizeof message, "cannot read file: %s", fe_read_result_text(read));
        } else {
            uint64_t blob_size = 0;
            const uint8_t* blob = fe_state_check(app, reinterpret_cast<const uint8_t*>(data), size, nullptr,
                                                 &blob_size, message, sizeof message);
            if (blob != nullptr && app.adapter->load_state == nullptr) {
                std::snprintf(message, sizeof message, "this game cannot load states");
            } else if (blob != nullptr) {
                loaded = app.adapter->load_state(blob, static_cast<size_t>(blob_size), message, sizeof message);
            }
        }
        std::free(data);
        if (loaded) {
            app.running = 1;
            fe_fetch_picture(app);
            fe_upload_picture(app);
            fe_slot_cache_refresh(app);
            return;
        }
        fe_log("--state %s rejected: %s", options.state_path, message);
        refused = true;
        std::snprintf(refusal, sizeof refusal, "%s", message);
    }
    if (options.no_menu && app.rom_loaded) fe_start_game(app);
    if (!app.running) fe_open_menu(app, page_main);
    if (app.rom_loaded) fe_slot_cache_refresh(app);
    if (!refused) return;
    // Shown as a refused slot is; a game started by "--no-menu" keeps running (automated runs
    // go on), so there it is a toast.
    const char* file_name = fe_path_basename(options.state_path);
    if (app.running) {
        fe_toast(app, "State %s not loaded: %s", file_name, refusal);
    } else {
        fe_error_dialog(app, "Cannot load state", "%s could not be loaded:\n%s\n\nThe program starts as without it.",
                        file_name, refusal);
    }
}

void write_exit_screenshot(fe_app_state& app) {
    if (app.exit_screenshot[0] == '\0' || app.picture_xrgb == nullptr) return;
    const size_t pixels = static_cast<size_t>(app.adapter->width) * static_cast<size_t>(app.adapter->height);
    auto* rgb = static_cast<uint8_t*>(std::malloc(pixels * 3));
    if (rgb == nullptr) return;
    // The native orientation, whatever the rotation setting.
    fe_rotate_to_rgb(app.picture_xrgb, app.adapter->width, app.adapter->height, 0, rgb);
    if (!fe_write_png(app.exit_screenshot, rgb, app.adapter->width, app.adapter->height)) {
        fe_log("screenshot %s could not be written", app.exit_screenshot);
    }
    std::free(rgb);
}

// Undoes what start-up made, as far as it went. The textures, the font's and the effects'
// among them, go before their renderer so that nothing is left pointing at one that is gone.
void undo_start_up(fe_app_state& app) {
    fe_font_free(app);
    fe_overlay_free(app);
    fe_destroy_effect_textures(app);
    if (app.game_texture != nullptr) SDL_DestroyTexture(app.game_texture);
    if (app.renderer != nullptr) SDL_DestroyRenderer(app.renderer);
    if (app.window != nullptr) SDL_DestroyWindow(app.window);
    app.game_texture = nullptr;
    app.renderer = nullptr;
    app.window = nullptr;
    free_buffers(app);
    fe_ini_clear(&app.ini);
    fe_log_close();
    fe_data_folder_unlock();
    SDL_Quit();
}

void shut_down(fe_app_state& app) {
    write_exit_screenshot(app);
    fe_log("exit: %llu frames, %u audio underruns, %u drops", static_cast<unsigned long long>(app.frames_played),
           app.audio.underruns, app.audio.drops);
    fe_app_settings_save(app);
    fe_nvram_save(app, true);
    fe_stop_movie(app);
    fe_rewind_free(app.rewind);
    fe_slot_cache_free(app);
    fe_audio_close(app);
    fe_close_controllers(app);
    if (app.adapter->unload != nullptr) app.adapter->unload();
    app.rom_loaded = 0;
    fe_rom_browser_free(app);
    undo_start_up(app);
}

// Failure after SDL started: the start-up is undone as far as it went.
int fail_start(fe_app_state& app) {
    undo_start_up(app);
    return 1;
}

// ---- Events ----

struct loop_private {
    int32_t stick_direction;
    uint64_t stick_repeat_at;
    int32_t last_motion_x, last_motion_y;
    bool motion_seen;
    bool combo_was_held;
    double loop_ms_sum, draw_ms_sum;
    int32_t loop_count;
    uint64_t previous_draw;
};
loop_private loop_state;

bool key_matches(const fe_binding& binding, int32_t scancode) {
    return (binding.key >= 0 && binding.key == scancode) || (binding.alt_key >= 0 && binding.alt_key == scancode);
}

bool button_matches(const fe_binding& binding, int32_t button) {
    return binding.pad_code >= 0 && binding.pad_code <= 99 && binding.pad_code == button;
}

void run_hotkey(fe_app_state& app, int32_t hotkey) {
    switch (hotkey) {
    case hotkey_menu: fe_open_menu(app, page_pause); break;
    case hotkey_quick_save:
    case hotkey_quick_load:
        if (!app.feature_on[fe_feature_save_states]) {
            fe_toast(app, "Save states are not available for this game");
        } else if (hotkey == hotkey_quick_save) {
            fe_state_save_slot(app, app.slot);
        } else {
            fe_state_load_slot(app, app.slot);
        }
        break;
    case hotkey_slot_prev:
        app.slot = app.slot <= 1 ? 10 : app.slot - 1;
        fe_toast(app, "Slot %d", app.slot);
        break;
    case hotkey_slot_next:
        app.slot = app.slot >= 10 ? 1 : app.slot + 1;
        fe_toast(app, "Slot %d", app.slot);
        break;
    case hotkey_screenshot: fe_screenshot(app); break;
    case hotkey_fullscreen:
        toggle_fullscreen(app);
        fe_app_settings_save(app);
        break;
    case hotkey_pause:
        app.paused = !app.paused;
        fe_release_inputs(app);
        fe_audio_flush(app);
        break;
    case hotkey_toggle_fps:
        app.settings.gadgets[0].enabled = !app.settings.gadgets[0].enabled;
        if (!app.feature_on[fe_feature_gadgets]) fe_toast(app, "Gadgets are not available for this game");
        break;
    case hotkey_reset:
        fe_open_menu(app, page_pause);
        fe_confirm(app, confirm_restart, 0, "Restart the game? Unsaved progress will be lost.");
        break;
    default: break;
    }
}

// The rewind hotkey is tested as a held binding while stepping, never as an event.
const int32_t event_hotkeys[] = {hotkey_menu,       hotkey_quick_save, hotkey_quick_load, hotkey_slot_prev,
                                 hotkey_slot_next,  hotkey_screenshot, hotkey_fullscreen, hotkey_pause,
                                 hotkey_toggle_fps, hotkey_reset};

// A press of the rewind binding while there is nothing to step back through says why.
void rewind_unavailable(fe_app_state& app) {
    if (app.rewind.entries != nullptr) return;
    if (!app.feature_on[fe_feature_rewind]) {
        fe_toast(app, "Rewind is not available for this game");
    } else if (!app.settings.rewind) {
        fe_toast(app, "Rewind is off: turn it on under Extras > Rewind");
    } else {
        fe_toast(app, "Rewind keeps no history yet: it starts when the game is next started");
    }
}

void game_hotkeys(fe_app_state& app, const SDL_Event& event) {
    const bool key = event.type == SDL_KEYDOWN && !event.key.repeat;
    const bool button = event.type == SDL_CONTROLLERBUTTONDOWN;
    if (!key && !button) return;
    if (key && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        run_hotkey(app, hotkey_menu);
        return;
    }
    const int32_t field = key ? 0 : 2;
    const int32_t code = key ? static_cast<int32_t>(event.key.keysym.scancode) : event.cbutton.button;
    for (int32_t hotkey : event_hotkeys) {
        const fe_binding& binding = app.bindings[fe_max_inputs + hotkey];
        if ((key && key_matches(binding, code)) || (button && button_matches(binding, code))) {
            // A game input's press never writes over a slot or the game in progress.
            const int32_t input = fe_hotkey_held_back(app, hotkey, field, code);
            if (input >= 0) {
                char name[64];
                fe_binding_code_text(field, code, name, sizeof name);
                fe_toast(app, "%s is also %s: %s stays off for it. Change it under Controls", name,
                         fe_binding_label(app, input), fe_hotkey_labels[hotkey]);
                return;
            }
            run_hotkey(app, hotkey);
            return;
        }
    }
    const fe_binding& rewind = app.bindings[fe_max_inputs + hotkey_rewind];
    if ((key && key_matches(rewind, code)) || (button && button_matches(rewind, code))) rewind_unavailable(app);
}

void menu_inputs(fe_app_state& app, const SDL_Event& event) {
    fe_menu_input& in = app.menu_input;
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Scancode code = event.key.keysym.scancode;
        const bool fresh = !event.key.repeat;
        if (fresh && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_SPACE || code == SDL_SCANCODE_KP_ENTER)) {
            in.accept = 1;
        } else if (fresh && (code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_BACKSPACE)) {
            in.back = 1;
        } else if (fresh && code == SDL_SCANCODE_TAB) {
            in.action = 1;
        } else if (fresh && code == SDL_SCANCODE_DELETE) {
            in.action = 2;
        } else if (code == SDL_SCANCODE_PAGEUP) {
            in.page_up = 1;
        } else if (code == SDL_SCANCODE_PAGEDOWN) {
            in.page_down = 1;
        } else if (code == SDL_SCANCODE_UP) {
            in.up = 1;
        } else if (code == SDL_SCANCODE_DOWN) {
            in.down = 1;
        } else if (code == SDL_SCANCODE_LEFT) {
            in.left = 1;
        } else if (code == SDL_SCANCODE_RIGHT) {
            in.right = 1;
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: in.accept = 1; break;
        case SDL_CONTROLLER_BUTTON_B: in.back = 1; break;
        case SDL_CONTROLLER_BUTTON_Y: in.action = 1; break;
        case SDL_CONTROLLER_BUTTON_X: in.action = 2; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: in.page_up = 1; break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: in.page_down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: in.up = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: in.down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: in.left = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: in.right = 1; break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION:
        in.mouse_x = event.motion.x;
        in.mouse_y = event.motion.y;
        fe_window_to_pixels(app, &in.mouse_x, &in.mouse_y);
        // The first motion counts too: SDL reports a pointer that enters the window and stops
        // with that one event, and the row under it must follow.
        if (!loop_state.motion_seen || event.motion.x != loop_state.last_motion_x ||
            event.motion.y != loop_state.last_motion_y) {
            in.mouse_moved = 1;
        }
        loop_state.motion_seen = true;
        loop_state.last_motion_x = event.motion.x;
        loop_state.last_motion_y = event.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        in.mouse_x = event.button.x;
        in.mouse_y = event.button.y;
        fe_window_to_pixels(app, &in.mouse_x, &in.mouse_y);
        if (event.button.button == SDL_BUTTON_LEFT) in.mouse_clicked = 1;
        if (event.button.button == SDL_BUTTON_RIGHT) in.back = 1;
        break;
    case SDL_MOUSEWHEEL:
        // A flipped wheel (natural scrolling) reports its steps the other way round.
        in.mouse_wheel += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        break;
    default: break;
    }
}

void capture_binding(fe_app_state& app, const SDL_Event& event) {
    const fe_capture_state& capture = app.capture;
    const int32_t place = fe_binding_place(capture.index, capture.hotkey);
    if (place < 0 || place >= fe_binding_count) return;
    if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        const int32_t code = event.key.keysym.scancode;
        // Escape is a key the menu hotkey may take; a controller capture has no use for it.
        const bool escape_is_answer = capture.hotkey && capture.index == hotkey_menu && capture.field != 2;
        if (code == SDL_SCANCODE_ESCAPE && !escape_is_answer) {
            fe_menu_pop(app);
            return;
        }
        if (capture.field == 2) return;
        fe_capture_take(app, code);
    } else if (capture.field == 2) {
        const int32_t code = fe_capture_pad_code(event);
        if (code < 0) return;
        fe_capture_take(app, code);
    }
}

void handle_event(fe_app_state& app, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // A second close while the player is asked whether to leave unsaved means yes.
        if (app.menu_open && app.menu.depth > 0 && app.menu.stack[app.menu.depth - 1] == page_confirm &&
            app.dialog.action == confirm_leave_unsaved) {
            fe_menu_pop(app);
            fe_confirm_run(app, confirm_leave_unsaved, app.dialog.param);
            return;
        }
        fe_confirm_run(app, confirm_exit, 0);
        return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        fe_open_controllers(app);
        fe_release_inputs(app);
        fe_toast(app, event.type == SDL_CONTROLLERDEVICEADDED ? "Controller connected" : "Controller disconnected");
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            fe_release_inputs(app);
            if (app.running && !app.menu_open && app.settings.pause_on_focus_loss) fe_open_menu(app, page_pause);
        }
        return;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            app.rom_target = app.variant;
            // During play the menu is closed: the question or the message a dropped set
            // brings must show at once, over the pause menu, not wait on a closed stack.
            if (!app.menu_open) fe_open_menu(app, app.running ? page_pause : page_main);
            if (app.menu.depth < fe_menu_stack_max) app.menu.stack[app.menu.depth++] = page_rom_browser;
            fe_menu_reset_animation(app);
            fe_rom_chosen(app, event.drop.file);
            SDL_free(event.drop.file);
        }
        return;
    default: break;
    }

    const bool capturing = app.menu_open && app.menu.depth > 0 && app.menu.stack[app.menu.depth - 1] == page_capture;
    if (capturing && app.clash.waiting) {
        menu_inputs(app, event);  // the prompt asks what to do with a code already in use
    } else if (capturing) {
        capture_binding(app, event);
    } else if (app.menu_open) {
        menu_inputs(app, event);
    } else {
        game_hotkeys(app, event);
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RETURN &&
        (event.key.keysym.mod & KMOD_ALT)) {
        toggle_fullscreen(app);
    }
}

void menu_stick_repeat(fe_app_state& app) {
    int32_t direction = 0;
    for (int32_t i = 0; i < app.controller_count && direction == 0; ++i) {
        SDL_GameController* controller = app.controllers[i];
        if (controller == nullptr) continue;
        const int32_t x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
        const int32_t y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
        if (y < -20000) direction = 1;
        else if (y > 20000) direction = 2;
        else if (x < -20000) direction = 3;
        else if (x > 20000) direction = 4;
    }
    const uint64_t now = app.counter();
    bool fire = false;
    if (direction != loop_state.stick_direction) {
        fire = direction != 0;
        loop_state.stick_repeat_at = now + app.perf_freq * 350 / 1000;
    } else if (direction != 0 && now >= loop_state.stick_repeat_at) {
        fire = true;
        loop_state.stick_repeat_at = now + app.perf_freq * 110 / 1000;
    }
    if (fire) {
        fe_menu_input& in = app.menu_input;
        int32_t* flags[5] = {nullptr, &in.up, &in.down, &in.left, &in.right};
        *flags[direction] = 1;
    }
    loop_state.stick_direction = direction;
}

// Display sync runs one frame per presented frame, but only where the display's rate is
// close enough to the game's.
bool display_sync_usable(fe_app_state& app) {
    if (app.settings.pacing != 1 || !app.settings.vsync || app.window == nullptr) return false;
    int index = SDL_GetWindowDisplayIndex(app.window);
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return false;
    return mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
}

void step_frames(fe_app_state& app, double elapsed_ms, const uint8_t* keys) {
    if (app.rewind.entries != nullptr &&
        fe_binding_held(app, &app.bindings[fe_max_inputs + hotkey_rewind], 0, keys)) {
        app.rewinding = fe_rewind_step(app) ? 1 : 0;
        fe_audio_flush(app);
        app.accum_ms = 0;
        return;
    }
    app.rewinding = 0;
    if (display_sync_usable(app)) {
        fe_run_frame(app);
    } else {
        fe_pace_exact(app, elapsed_ms, fe_frame_period_ms(app));
    }
    if (app.running) {
        fe_fetch_picture(app);
        fe_upload_picture(app);
    }
}

void profile_timing(fe_app_state& app, uint64_t draw_start, uint64_t draw_end) {
    const double freq = static_cast<double>(app.perf_freq);
    loop_state.draw_ms_sum += static_cast<double>(draw_end - draw_start) * 1000.0 / freq;
    if (loop_state.previous_draw != 0) {
        loop_state.loop_ms_sum += static_cast<double>(draw_start - loop_state.previous_draw) * 1000.0 / freq;
    }
    loop_state.previous_draw = draw_start;
    if (++loop_state.loop_count < 120) return;
    if (std::getenv("FE_PROFILE") != nullptr) {
        fe_log("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f", loop_state.loop_ms_sum / 120.0,
               loop_state.draw_ms_sum / 120.0, app.frame_ms_avg, app.game_fps);
    }
    loop_state.loop_ms_sum = 0;
    loop_state.draw_ms_sum = 0;
    loop_state.loop_count = 0;
}

}  // namespace

// ---- Suite and version ----

int fe_check_suite(const fe_game_suite* suite) {
    if (suite == nullptr || suite->adapters == nullptr || suite->count < 1 || suite->count > fe_max_versions) return 1;
    const fe_game_adapter& first = suite->adapters[0];
    for (int32_t i = 0; i < suite->count; ++i) {
        const fe_game_adapter& version = suite->adapters[i];
        if (i > 0 && (version.width != first.width || version.height != first.height ||
                      version.input_count != first.input_count || version.max_audio_frames != first.max_audio_frames)) {
            std::fprintf(stderr, "fe_run_suite: variant %s differs in picture size, inputs or audio buffer\n",
                         version.id);
            return 1;
        }
        // The input word has 32 bits; the settings hold 8 adapter gadgets and 4 DIP banks.
        if (version.input_count < 0 || version.input_count > 32 || version.gadget_count < 0 ||
            version.gadget_count > fe_max_gadgets || version.dip_banks > fe_max_dip_banks) {
            std::fprintf(stderr, "fe_run_suite: variant %s has more inputs, gadgets or DIP banks than the frontend holds\n",
                         version.id);
            return 1;
        }
    }
    return 0;
}

int32_t fe_choose_version(const fe_game_suite* suite, int argc, char** argv) {
    int32_t variant = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--version") != 0) continue;
        for (int32_t v = 0; v < suite->count; ++v) {
            if (std::strcmp(argv[i + 1], suite->adapters[v].id) == 0) variant = v;
        }
    }
    return variant;
}

bool fe_version_option_given(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

int fe_run_suite(const fe_game_suite* suite, int argc, char** argv) {
    if (fe_check_suite(suite) != 0) return 1;
    std::unique_ptr<fe_app_state> app(new (std::nothrow) fe_app_state());
    if (!app) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    app->suite = suite;
    choose_adapter(*app, fe_choose_version(suite, argc, argv));
    return fe_main(*app, argc, argv);
}

int fe_run_adapter(const fe_game_adapter* adapter, int argc, char** argv) {
    if (adapter == nullptr) return 1;
    const fe_game_suite lone{"", adapter->title, "", adapter, 1};
    if (fe_check_suite(&lone) != 0) return 1;
    std::unique_ptr<fe_app_state> app(new (std::nothrow) fe_app_state());
    if (!app) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    app->adapter_copy = *adapter;
    app->adapter = &app->adapter_copy;
    return fe_main(*app, argc, argv);
}

// ---- Command line ----

void fe_parse_options(int argc, char** argv, bool has_suite, fe_options* options) {
    *options = fe_options{};
    options->fullscreen = -1;
    options->rotation = -1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        const value_option* taken = nullptr;
        for (const value_option& option : value_options) {
            if (std::strcmp(arg, option.name) == 0) taken = &option;
        }
        if (taken != nullptr && has_value) {
            apply_value(options, taken->kind, argv[++i]);
        } else if (taken != nullptr) {
            note_mistake(options, "command line: %s needs a %s after it; ignored", arg, taken->value_name);
        } else if (std::strcmp(arg, "--fullscreen") == 0) {
            options->fullscreen = 1;
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options->fullscreen = 0;
        } else if (std::strcmp(arg, "--portable") == 0) {
            options->portable = 1;
        } else if (std::strcmp(arg, "--no-menu") == 0) {
            options->no_menu = 1;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = 1;
            return;
        } else if (std::strcmp(arg, "--version") == 0) {
            if (!has_value) return;  // judged with the suite
            if (has_suite) ++i;  // its ID was used to choose the version
        } else if (arg[0] == '-') {
            note_mistake(options, "command line: %.*s is not an option; ignored", quoted_max, arg);
        } else if (options->rom_path[0] == '\0') {
            std::snprintf(options->rom_path, fe_path_max, "%s", arg);
        } else {
            note_mistake(options, "command line: %.*s ignored: the ROM set is already given", quoted_max, arg);
        }
    }
}

void fe_note_version_mistakes(const fe_game_suite* suite, int argc, char** argv, const fe_game_adapter& starting,
                              fe_options* options) {
    if (suite == nullptr) return;
    char known[fe_option_mistake_max] = "";
    for (int32_t v = 0; v < suite->count; ++v) {
        const size_t used = std::strlen(known);
        std::snprintf(known + used, sizeof known - used, "%s%s", v > 0 ? " " : "", suite->adapters[v].id);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") != 0) continue;
        if (i + 1 >= argc) {
            note_mistake(options, "command line: --version needs an ID (known: %s); starting %s (%s)", known,
                         starting.title, starting.id);
            continue;
        }
        const char* id = argv[++i];
        bool named = false;
        for (int32_t v = 0; v < suite->count; ++v) named = named || std::strcmp(id, suite->adapters[v].id) == 0;
        if (!named) {
            note_mistake(options, "command line: --version %.*s names no version (known: %s); starting %s (%s)",
                         quoted_max, id, known, starting.title, starting.id);
        }
    }
}

void fe_print_help(const fe_app_state& app, const char* program, FILE* out) {
    std::fprintf(out, "%s\n", program);
    std::fprintf(out, "  --rom PATH        ROM archive (%s)\n", app.adapter->rom_name);
    std::fprintf(out, "  --fullscreen      start fullscreen\n");
    std::fprintf(out, "  --windowed        start in a window\n");
    std::fprintf(out, "  --scale N         window size multiple\n");
    std::fprintf(out, "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n");
    std::fprintf(out, "  --portable        keep settings and saves beside the executable\n");
    std::fprintf(out, "  --state FILE      load a save-state file at start\n");
    std::fprintf(out, "  --no-menu         start the game immediately\n");
    std::fprintf(out, "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n");
    std::fprintf(out, "  --frames N        quit after N frames (automated checks)\n");
    std::fprintf(out, "  --screenshot FILE write a PNG of the last frame at exit\n");
    std::fprintf(out, "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n");
    if (app.suite != nullptr) {
        std::fprintf(out, "  --version ID      start with this version:");
        for (int32_t i = 0; i < app.suite->count; ++i) std::fprintf(out, " %s", app.suite->adapters[i].id);
        std::fprintf(out, "\n                    (--rom then sets that version's ROM)\n");
    }
}

void fe_sanitise_title(const char* title, char* out, size_t size) {
    size_t n = 0;
    for (const char* c = title; *c != '\0'; ++c) {
        if (c != title && n >= 125) break;
        if (n + 3 > size) break;
        if (*c == ':') {
            if (n > 0 && out[n - 1] == ' ') --n;
            out[n++] = ' ';
            out[n++] = '-';
        } else if (std::strchr("<>\"/\\|?*", *c) != nullptr) {
            out[n++] = '_';
        } else {
            out[n++] = *c;
        }
    }
    out[n] = '\0';
}

void fe_adjust_settings(fe_app_state& app, const fe_options& options) {
    if (!app.feature_on[fe_feature_rewind]) fe_app_set_setting(app, &fe_settings::rewind, 0);
    if (options.rotation >= 0) fe_app_set_setting(app, &fe_settings::rotation, options.rotation & 3);
    if (app.slot < 1 || app.slot > 10) app.slot = 1;
    if (options.fullscreen >= 0) fe_app_set_setting(app, &fe_settings::fullscreen, options.fullscreen);
    // A huge "--scale" is held to the setting's own range before any window arithmetic.
    if (options.scale > 0) fe_app_set_setting(app, &fe_settings::window_scale, options.scale);
}

// ---- Pacing ----

double fe_frame_period_ms(const fe_app_state& app) {
    const double hz = app.adapter->refresh_hz;
    return hz > 0 ? 1000.0 / hz : 1000.0 / 60.0;
}

int32_t fe_pace_exact(fe_app_state& app, double elapsed_ms, double period_ms) {
    const double cap = 4.0 * period_ms;
    app.accum_ms = app.accum_ms + elapsed_ms < cap ? app.accum_ms + elapsed_ms : cap;
    int32_t ran = 0;
    // "--frames N" stops at exactly N, even when a late iteration would catch up past it.
    while (app.accum_ms >= period_ms && ran < 4 && app.running &&
           (app.exit_after_frames <= 0 || app.frames_played < static_cast<uint64_t>(app.exit_after_frames))) {
        fe_run_frame(app);
        ++ran;
        app.accum_ms -= period_ms;
    }
    return ran;
}

uint32_t fe_loop_delay_ms(bool menu_open, bool running, bool vsync, double period_ms, double accum_ms) {
    if (menu_open || !running) return 8;
    if (vsync) return 0;
    const double rest = period_ms - accum_ms - 1.0;
    return rest > 1.0 ? static_cast<uint32_t>(rest) : 0;
}

// ---- Main loop ----

namespace {

// "--frames N" ends every run: after N iterations in a row in which no frame could run, the
// run ends with status 1, saying why.
void end_idle_frames_run(fe_app_state& app) {
    if (app.exit_after_frames <= 0 || app.quit_requested) return;
    const bool stepping = app.running && !app.paused && !app.menu_open;
    app.idle_iterations = stepping ? 0 : app.idle_iterations + 1;
    if (app.idle_iterations < app.exit_after_frames) return;
    if (app.frames_played == 0) {
        fe_log("--frames %d: no game ran", app.exit_after_frames);
    } else {
        fe_log("--frames %d: the game stopped after %llu frames", app.exit_after_frames,
               static_cast<unsigned long long>(app.frames_played));
    }
    app.exit_status = 1;
    app.quit_requested = 1;
}

}  // namespace

bool fe_loop_iteration(fe_app_state& app) {
    app.menu_input = fe_menu_input{};
    SDL_GetMouseState(&app.menu_input.mouse_x, &app.menu_input.mouse_y);
    fe_window_to_pixels(app, &app.menu_input.mouse_x, &app.menu_input.mouse_y);
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(app, event);
    if (app.menu_open) menu_stick_repeat(app);

    const int32_t combo = fe_menu_combo_held(app);
    if (combo && app.running && !loop_state.combo_was_held && !app.menu_open) fe_open_menu(app, page_pause);
    loop_state.combo_was_held = combo != 0;

    const uint64_t now = app.counter();
    const double elapsed_ms = static_cast<double>(now - app.last_counter) * 1000.0 / static_cast<double>(app.perf_freq);
    app.last_counter = now;
    if (app.running && !app.paused && !app.menu_open) step_frames(app, elapsed_ms, SDL_GetKeyboardState(nullptr));

    const double since_fps = static_cast<double>(now - app.fps_since) * 1000.0 / static_cast<double>(app.perf_freq);
    if (since_fps >= 1000.0) {
        app.game_fps = static_cast<double>(app.fps_frames) * 1000.0 / since_fps;
        app.present_fps = static_cast<double>(app.fps_draws) * 1000.0 / since_fps;
        app.fps_frames = 0;
        app.fps_draws = 0;
        app.fps_since = now;
    }

    const uint64_t draw_start = app.counter();
    fe_draw_frame(app);
    profile_timing(app, draw_start, app.counter());

    const uint32_t delay = fe_loop_delay_ms(app.menu_open, app.running, app.settings.vsync, fe_frame_period_ms(app),
                                            app.accum_ms);
    if (delay > 0) SDL_Delay(delay);
    if (app.exit_after_frames != 0 && app.frames_played >= static_cast<uint64_t>(app.exit_after_frames)) {
        app.quit_requested = 1;
    }
    end_idle_frames_run(app);
    return !app.quit_requested;
}

// ---- Start-up and exit ----

namespace {

// Window, renderer, game texture and the picture and audio buffers; false (logged) when the
// program cannot go on.
bool open_video(fe_app_state& app, const fe_options& options) {
    fe_window_fit fit = fe_window_fit_display(app);
    if (options.window_width >= 320 && options.window_height >= 240) {
        fit.width = options.window_width;
        fit.height = options.window_height;
        fe_hold_window_to_display(app, fit);
    }
    char title[fe_window_title_max];
    fe_window_title(app, title);
    uint32_t window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (app.settings.fullscreen) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    app.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, fit.width, fit.height,
                                  window_flags);
    if (app.window == nullptr) {
        fe_log("SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(app.window, 320, 240);

    uint32_t renderer_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (app.settings.vsync) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
    app.renderer = SDL_CreateRenderer(app.window, -1, renderer_flags);
    if (app.renderer == nullptr) app.renderer = SDL_CreateRenderer(app.window, -1, SDL_RENDERER_SOFTWARE);
    if (app.renderer == nullptr) {
        fe_log("SDL_CreateRenderer failed: %s", SDL_GetError());
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(app.renderer, &info) == 0) fe_log("renderer: %s", info.name);
    if (!fe_font_init(app)) fe_log("font atlas failed to initialise");

    app.game_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         app.adapter->width, app.adapter->height);
    if (app.game_texture == nullptr || !allocate_buffers(app)) {
        fe_log("out of memory");
        return false;
    }
    return true;
}

// The command line's set replaces the remembered one once it loads; every version's set is
// searched for where its path is gone, and the chosen version's set is loaded.
void locate_and_load(fe_app_state& app, const fe_options& options) {
    char remembered[fe_path_max];
    std::memcpy(remembered, app.rom_path, fe_path_max);
    if (options.rom_path[0] != '\0') std::memcpy(app.rom_path, options.rom_path, fe_path_max);
    if (app.suite != nullptr) {
        for (int32_t i = 0; i < app.suite->count; ++i) {
            const fe_game_adapter& version = app.suite->adapters[i];
            if (i != app.variant) fe_rom_locate(app, version.rom_name, app.rom_paths[i], &version);
        }
    }
    // The chosen version's set is checked by loading it, which keeps the reason for the menus.
    fe_rom_locate(app, app.adapter->rom_name, app.rom_path);
    if (app.rom_path[0] != '\0') {
        if (fe_load_rom(app, app.rom_path)) {
            fe_app_settings_save(app);
        } else {
            // Only a set that loads is remembered, whether it came from the command line or
            // the search: the next plain start finds the last good one.
            std::memcpy(app.rom_path, remembered, fe_path_max);
        }
    } else if (app.suite != nullptr) {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM set for %s. Open ROM Configuration and pick %s.",
                      app.adapter->title, app.adapter->rom_name);
    } else {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM selected. Choose ROM Selection and pick %s.%s",
                      app.adapter->rom_name, "");
    }
}

}  // namespace

int fe_main(fe_app_state& app, int argc, char** argv) {
    fe_options options;
    fe_parse_options(argc, argv, app.suite != nullptr, &options);
    if (options.help) {
        fe_print_help(app, argc > 0 ? argv[0] : "", stdout);
        return 0;
    }
    app.exit_after_frames = options.frames;
    std::snprintf(app.exit_screenshot, fe_path_max, "%s", options.screenshot);

    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "0");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "0");
    SDL_SetHint("SDL_APP_NAME", app_title(app));
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    if (char* base = SDL_GetBasePath()) {
        std::snprintf(app.base_dir, fe_path_max, "%s", base);
        SDL_free(base);
    }
    const bool data_folder_moved = fe_choose_data_folder(app, options.portable != 0);
    fe_build_paths(app);
    fe_claim_data_folder(app);
    version_from_settings(app, argc, argv);
    fe_log("%s starting; data folder %s", app_title(app), app.dirs[dir_data]);
    if (app.suite != nullptr) fe_log("version: %s (%s)", app.adapter->title, app.adapter->id);
    report_command_line(app, argc, argv, options);

    fe_profile_apply(fe_app_profile_context(app), options.profile_path[0] ? options.profile_path : nullptr);
    fe_settings_load(fe_app_settings_context(app));
    fe_adjust_settings(app, options);
    app.counter = sdl_counter;
    app.perf_freq = SDL_GetPerformanceFrequency();
    fe_report_binding_clashes(app);
    app.picture_effects.lut_dirty = 1;

    if (!open_video(app, options)) return fail_start(app);
    fe_tidy_data_folder(app);
    fe_open_controllers(app);
    fe_audio_open(app);
    locate_and_load(app, options);
    fe_upload_picture(app);
    // Said once the window is up, after the slow steps, so the toast is still there to read.
    if (data_folder_moved) {
        fe_toast(app, "The per-user data folder cannot be made: settings and saves go to %s",
                 app.dirs[dir_data][0] != '\0' ? app.dirs[dir_data] : "the working folder");
    }
    start_state(app, options);

    app.last_counter = app.counter();
    app.fps_since = app.last_counter;
    loop_state = loop_private{};
    if (!app.quit_requested) {
        while (fe_loop_iteration(app)) {
        }
    }
    shut_down(app);
    return app.exit_status;
}
