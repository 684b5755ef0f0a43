// What "Yes" does for each confirm action: the menu framework's confirm dialog is handed
// fe_confirm_run by the overlay that runs it, and the pages that ask call it straight away
// when nothing needs asking.
#include <cstdio>
#include <cstring>

#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/game/fe_states.h"

namespace {

void close_if_pause_on_top(fe_app_state& app) {
    if (app.menu_open && fe_menu_top(app) == page_pause) fe_close_menu(app);
}

// The step of an exit, a game end or a switch once its saves are done (or given up).
void leave(fe_app_state& app, int32_t action, int32_t param) {
    switch (action) {
    case confirm_exit:
        fe_end_game(app, 0);
        app.quit_requested = 1;
        break;
    case confirm_main_menu:
        fe_end_game(app, 0);
        fe_menu_set_main(app);
        break;
    case confirm_switch_rom: {
        char path[fe_path_max];
        std::memcpy(path, app.dialog.text, fe_path_max);
        path[fe_path_max - 1] = '\0';
        fe_end_game(app, 0);
        if (fe_load_rom(app, path)) {
            fe_rom_ready(app, path);
            fe_rom_browser_free(app);
            fe_menu_set_main(app);
        } else {
            fe_error_dialog(app, "ROM not usable", "%s", app.rom_message);
        }
        break;
    }
    case confirm_switch_version:
        fe_end_game(app, 0);
        fe_switch_version(app, param);
        fe_menu_set_main(app);
        break;
    default: break;
    }
}

}  // namespace

void fe_confirm_run(fe_app_state& app, int32_t action, int32_t param) {
    switch (action) {
    case confirm_play_movie:
        if (param != 99) break;
        fe_movie_play(app);
        if (app.movie_data != nullptr) fe_close_menu(app);
        break;
    case confirm_exit:
    case confirm_main_menu:
    case confirm_switch_rom:
    case confirm_switch_version:
        // A save that fails asks first; the answer comes back as confirm_leave_unsaved.
        if (fe_save_before_leaving(app, action, param)) leave(app, action, param);
        break;
    case confirm_leave_unsaved: leave(app, param & 0xFF, param >> 8); break;
    case confirm_restart:
    case confirm_new_game:
        if (app.rom_loaded) fe_start_game(app);
        fe_close_menu(app);
        break;
    case confirm_load_slot:
        if (!fe_state_load_slot(app, param)) break;
        if (param != 0) app.slot = param;
        fe_close_menu(app);
        break;
    case confirm_overwrite_slot:
        fe_state_save_slot(app, param);
        app.slot = param;
        fe_slot_cache_refresh(app);
        fe_menu_pop(app);
        close_if_pause_on_top(app);
        break;
    case confirm_reset_all: fe_reset_all_settings(app); break;
    case confirm_default_controls: fe_default_controls(app); break;
    case confirm_delete_slot: {
        char path[fe_path_max];
        if (fe_state_slot_path(app, param, path, sizeof path) && std::remove(path) != 0) {
            fe_log("cannot delete %s", path);
        }
        app.slot_cache_dirty = 1;
        break;
    }
    default: break;
    }
}
