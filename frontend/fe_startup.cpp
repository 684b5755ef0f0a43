// Start-up and the orderly exit: SDL, the data folder, settings and profile, the window and
// its buffers, the devices, the ROM set and the first state or menu; and on the way out the
// saves, then everything start-up made, undone in the reverse order.
#include "frontend/fe_startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define FE_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define FE_LEAK_CHECKER 1
#endif
#endif
#ifdef FE_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

#include "frontend/devices/fe_png.h"
#include "frontend/devices/fe_present.h"
#include "frontend/devices/fe_screenshot.h"
#include "frontend/devices/fe_window_system.h"
#include "frontend/fe_events.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "frontend/game/fe_states.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/ui/fe_menu.h"

const char* fe_app_title(const fe_app_state& app) {
    return app.suite != nullptr ? app.suite->title : app.adapter->title;
}

void fe_choose_adapter(fe_app_state& app, int32_t variant) {
    app.variant = variant;
    app.adapter_copy = app.suite->adapters[variant];
    app.adapter = &app.adapter_copy;
}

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
    fe_sanitise_title(fe_app_title(app), name, sizeof name);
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

namespace {

uint64_t sdl_counter() { return SDL_GetPerformanceCounter(); }

void version_from_settings(fe_app_state& app, int argc, char** argv) {
    if (app.suite == nullptr || fe_version_option_given(argc, argv)) return;
    fe_ini ini{};
    if (fe_ini_load(&ini, app.dirs[dir_settings])) {
        if (const char* id = fe_ini_get(&ini, "ui", "version")) {
            for (int32_t i = 0; i < app.suite->count; ++i) {
                if (std::strcmp(app.suite->adapters[i].id, id) == 0) fe_choose_adapter(app, i);
            }
        }
    }
    fe_ini_clear(&ini);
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
    // Shown only once it has its renderer: an OpenGL renderer makes the window anew, and one
    // shown before would flash up and be replaced by another under a new id.
    uint32_t window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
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
    // Placed only now, among the displays the windowing system tells apart, and on the
    // window the renderer left: centred on one display, never across two.
    fe_place_new_window(app, options.window_width, options.window_height);
    SDL_ShowWindow(app.window);
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(app.renderer, &info) == 0) fe_log("renderer: %s", info.name);
    fe_window_check_soon(app);  // a fullscreen asked for at creation may not be granted
    if (!fe_app_font_init(app)) fe_log("font atlas failed to initialise");

    app.game_texture =
        fe_create_game_texture(app.renderer, app.adapter->width, app.adapter->height, app.settings.rotation);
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
            // Saved by the main loop once the first frame is up (or by any save before):
            // the save's disk flush does not hold back the first picture.
            app.settings_save_due = 1;
        } else {
            // Only a set that loads is remembered, whether it came from the command line or
            // the search: the next plain start finds the last good one.
            std::memcpy(app.rom_path, remembered, fe_path_max);
        }
    } else if (app.suite != nullptr) {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM set for %s. Open ROM Configuration and pick %s.",
                      app.adapter->title, app.adapter->rom_name);
    } else {
        std::snprintf(app.rom_message, sizeof app.rom_message, "No ROM selected. Choose ROM Selection and pick %s.",
                      app.adapter->rom_name);
    }
}

void start_state(fe_app_state& app, const fe_options& options) {
    bool refused = false;
    char refusal[200] = "";
    if (options.state_path[0] != '\0' && app.rom_loaded) {
        uint64_t size = 0;
        fe_read_result read = support::read_failure::none;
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
            fe_rewind_restart(app);  // the history begins at the state, as at a slot's load
            fe_picture_changed(app);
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
    fe_rotate_to_rgb(fe_current_picture(app), app.adapter->width, app.adapter->height, 0, rgb);
    if (!fe_write_png(app.exit_screenshot, rgb, app.adapter->width, app.adapter->height)) {
        fe_log("screenshot %s could not be written (%s)", app.exit_screenshot, fe_error_text(errno));
    }
    std::free(rgb);
}

constexpr Uint32 sdl_subsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;

// The run the display's loss ends: Xlib's call comes with nothing of the program's.
fe_app_state* run_without_display = nullptr;

// The exit's saves that need no display, then the end: nothing else may be asked of SDL.
[[noreturn]] void end_without_display() {
    fe_app_state& app = *run_without_display;
    fe_log("the display is gone: saving what needs no display before the program ends");
    // The saves below go as in a run without a window: the settings' save would otherwise ask
    // the gone display which screen the window is on.
    app.window = nullptr;
    app.renderer = nullptr;
    app.save_failures[0] = '\0';
    fe_nvram_save(app, true);
    if (app.running && app.settings.autosave_exit && app.feature_on[fe_feature_save_states]) {
        fe_state_save_slot(app, 0);
    }
    fe_app_settings_save(app);
    fe_stop_movie(app);
    if (app.save_failures[0] != '\0') fe_log("not saved before the end: %s", app.save_failures);
    fe_log("exit without a display: %llu frames", static_cast<unsigned long long>(app.frames_played));
    fe_log_close();
    fe_end_process(1);
}

// Undoes what start-up made, as far as it went. The textures, the font's and the effects'
// among them, go before their renderer so that nothing is left pointing at one that is gone.
// An audio device still closing beside it is waited for before SDL goes; one left to the
// process's end keeps SDL's sound open, and only the rest of SDL goes.
void undo_start_up(fe_app_state& app, std::thread* audio_closing = nullptr,
                   fe_audio_exit audio = fe_audio_exit::close) {
    // The saves are behind: a display lost while SDL takes its window down costs nothing.
    fe_window_system_when_lost(app.window, nullptr);
    run_without_display = nullptr;
    fe_app_font_free(app);
    fe_overlay_free(app);
    fe_app_destroy_effect_textures(app);
    if (app.game_texture != nullptr) SDL_DestroyTexture(app.game_texture);
    if (app.renderer != nullptr) SDL_DestroyRenderer(app.renderer);
    if (app.window != nullptr) SDL_DestroyWindow(app.window);
    app.game_texture = nullptr;
    app.renderer = nullptr;
    app.window = nullptr;
    free_buffers(app);
    fe_ini_clear(&app.ini);
    fe_hangups_give_back();
    fe_log_close();
    fe_data_folder_unlock();
    if (audio_closing != nullptr && audio_closing->joinable()) audio_closing->join();
    if (audio == fe_audio_exit::leave_to_process_end) {
        SDL_QuitSubSystem(sdl_subsystems & ~SDL_INIT_AUDIO);
    } else {
        SDL_Quit();
    }
}

}  // namespace

bool fe_start_up(fe_app_state& app, int argc, char** argv, fe_options& options) {
    app.exit_after_frames = options.frames;
    std::snprintf(app.exit_screenshot, fe_path_max, "%s", options.screenshot);

    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "0");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "0");
    SDL_SetHint("SDL_APP_NAME", fe_app_title(app));
    fe_hangups_take();
    if (SDL_Init(sdl_subsystems) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        fe_hangups_give_back();
        return false;
    }
    // Before the data folder is touched: a boot script that starts ahead of its display and
    // tries again keeps the last real session's log.
    char no_display[512];
    if (!fe_window_system_shows(no_display, sizeof no_display)) {
        fe_log("%s", no_display);
        SDL_Quit();
        fe_hangups_give_back();
        return false;
    }
    if (char* base = SDL_GetBasePath()) {
        std::snprintf(app.base_dir, fe_path_max, "%s", base);
        SDL_free(base);
    }
    const bool data_folder_moved = fe_choose_data_folder(app, options.portable != 0);
    fe_build_paths(app);
    fe_claim_data_folder(app);
    version_from_settings(app, argc, argv);
    fe_log("%s starting; data folder %s", fe_app_title(app), app.dirs[dir_data]);
    if (app.suite != nullptr) fe_log("version: %s (%s)", app.adapter->title, app.adapter->id);
    fe_report_command_line(app, argc, argv, options);

    fe_profile_apply(fe_app_profile_context(app), options.profile_path[0] ? options.profile_path : nullptr);
    fe_settings_load(fe_app_settings_context(app));
    fe_adjust_settings(app, options);
    app.counter = sdl_counter;
    app.perf_freq = SDL_GetPerformanceFrequency();
    fe_report_binding_clashes(app);
    app.picture_effects.lut_dirty = 1;

    if (!open_video(app, options)) {
        undo_start_up(app);
        return false;
    }
    run_without_display = &app;
    fe_window_system_when_lost(app.window, end_without_display);
    fe_tidy_data_folder(app);
    fe_app_open_controllers(app);
    fe_app_audio_open(app);
    locate_and_load(app, options);
    fe_app_upload_picture(app);
    // Said once the window is up, after the slow steps, so the toast is still there to read.
    if (data_folder_moved) {
        fe_toast(app, "The per-user data folder cannot be made: settings and saves go to %s",
                 app.dirs[dir_data][0] != '\0' ? app.dirs[dir_data] : "the working folder");
    }
    start_state(app, options);
    return true;
}

void fe_shut_down(fe_app_state& app, fe_audio_exit audio) {
    // SDL's close waits for its audio thread to play out two buffers (some 40 ms) and nothing
    // else at exit touches the device, so that wait runs beside the saves and the teardown.
    std::thread audio_closing;
    if (audio == fe_audio_exit::leave_to_process_end) {
        fe_app_audio_leave(app);
    } else {
        try {
            audio_closing = std::thread([&app] { fe_app_audio_close(app); });
        } catch (const std::system_error&) {
            fe_app_audio_close(app);  // no thread to be had: the wait comes first, the saves still follow
        }
    }
    write_exit_screenshot(app);
    fe_log("exit: %llu frames, %u audio underruns, %u drops", static_cast<unsigned long long>(app.frames_played),
           app.audio.underruns, app.audio.drops);
    fe_app_settings_save(app);
    fe_nvram_save(app, true);
    fe_stop_movie(app);
    fe_rewind_free(app.rewind);
    fe_slot_cache_free(app);
    fe_app_close_controllers(app);
    if (app.adapter->unload != nullptr) app.adapter->unload();
    app.rom_loaded = 0;
    fe_rom_browser_free(app);
    undo_start_up(app, &audio_closing, audio);
}

void fe_end_process(int status) {
    std::fflush(nullptr);
#ifdef FE_LEAK_CHECKER
    __lsan_do_leak_check();
#endif
    _exit(status);
}
