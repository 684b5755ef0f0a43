// The state block's settings and profile: the contexts the settings store and the profile
// reader work through, the writing of settings.ini, and the restoring of defaults.
#include <cerrno>

#include "frontend/game/fe_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/game/fe_devices_app.h"

namespace {

void default_bindings(fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    const int32_t count = adapter.input_count < fe_max_inputs ? adapter.input_count : fe_max_inputs;
    for (int32_t i = 0; i < count; ++i) {
        app.bindings[i] = {adapter.inputs[i].key, adapter.inputs[i].alt_key, adapter.inputs[i].pad_button};
    }
    for (int32_t i = 0; i < fe_hotkey_count; ++i) app.bindings[fe_max_inputs + i] = fe_hotkeys[i].binding;
}

}  // namespace

fe_settings_context fe_app_settings_context(fe_app_state& app) {
    return fe_settings_context{&app.ini,       &app.settings, app.bindings, &app.slot,  app.rom_paths,
                               app.rom_path,   app.browser.folder, app.suite,   app.adapter, app.variant,
                               app.dirs[dir_settings]};
}

fe_profile_context fe_app_profile_context(fe_app_state& app) {
    return fe_profile_context{&app.profile,     app.adapter,     app.suite,        app.dirs[dir_data],
                              app.base_dir[0] ? app.base_dir : nullptr, app.feature_on, app.feature_summary};
}

int32_t fe_app_settings_save(fe_app_state& app) {
    // The first program's settings are its own: this one's changes last for its run only.
    if (app.data_guest) return 1;
    if (fe_settings_save(fe_app_settings_context(app))) return 1;
    fe_note_save_failure(app, app.dirs[dir_settings], errno);
    return 0;
}

void fe_reset_all_settings(fe_app_state& app) {
    fe_settings_defaults(&app.settings, app.adapter, app.suite != nullptr);
    default_bindings(app);
    app.picture_effects.lut_dirty = 1;
    fe_apply_display_settings(app);
    fe_audio_reopen(app);
    fe_app_settings_save(app);
    fe_toast(app, "All settings restored");
}

void fe_default_controls(fe_app_state& app) {
    default_bindings(app);
    app.settings.deadzone = 30;
    app.settings.menu_combo = 0;
    fe_app_settings_save(app);
    fe_toast(app, "Default controls restored");
}
