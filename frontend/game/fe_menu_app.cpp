// The menu over the game: its opening and closing, which hold the inputs and the audio, the
// error dialog that opens it, and the save failures its question before leaving names.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"

namespace {

uint64_t now(const fe_app_state& app) { return app.counter != nullptr ? app.counter() : 0; }

}  // namespace

void fe_open_menu(fe_app_state& app, int32_t page) {
    app.menu_open = 1;
    app.menu.stack[0] = page;
    app.menu.depth = 1;
    fe_menu_reset_animation(app);
    if (page == page_save_state || page == page_load_state) app.slot_cache_dirty = 1;
    fe_release_inputs(app);
    fe_app_audio_flush(app);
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
