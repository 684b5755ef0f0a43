// A game's start and end, and the saves before leaving it.
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_menu.h"

// Begins a new game on the loaded board. The DIP settings are handed over before the reset, so the
// board starts up with them in place.
void fe_start_game(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    fe_stop_movie(app, movie_end_reset);
    if (adapter.set_dips != nullptr) adapter.set_dips(app.settings.dips);
    if (adapter.reset != nullptr) adapter.reset();
    app.running = 1;
    app.paused = 0;
    app.frames_played = 0;
    fe_release_inputs(app);
    app.release_wait = 1;
    fe_app_audio_flush(app);
    fe_rewind_restart(app);
    app.accum_ms = 0;
}

// Returns true when leaving may go on at once. Otherwise a dialog takes over, and the caller must
// not leave yet.
bool fe_save_before_leaving(fe_app_state& app, int32_t action, int32_t param) {
    const int32_t autosave = action == confirm_exit ? app.settings.autosave_exit : app.settings.autosave_menu;
    // Emptied first, so that what it holds afterwards comes from the three saves below; their
    // return values are not needed.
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
    // Both values travel in one number, the action in the low eight bits: action 3 with param 2
    // becomes 3 + 512 = 515.
    fe_confirm(app, confirm_leave_unsaved, (action & 0xFF) | param << 8,
               "Could not save:\n%s\n%s anyway? What was not saved is lost.", app.save_failures, leaving);
    return false;
}

void fe_end_game(fe_app_state& app, int32_t autosave) {
    // The saves come first, as the autosave to slot 0 is made only while app.running is set.
    fe_nvram_save(app, true);
    if (app.running && autosave && app.feature_on[fe_feature_save_states]) fe_state_save_slot(app, 0);
    fe_stop_movie(app);
    app.running = 0;
    fe_release_inputs(app);
    fe_app_audio_flush(app);
}
