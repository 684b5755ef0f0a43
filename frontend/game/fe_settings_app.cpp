// The state block's settings and profile: the contexts the settings store and the profile
// reader work through, the writing of settings.ini, the restoring of defaults, and the one
// path by which a changed setting gets what it must redo, whether a page, a restore or the
// command line changed it.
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
    app.settings_save_due = 0;  // whatever this save brings, it brings the set with it
    // The first program's settings are its own: this one's changes last for its run only.
    if (!fe_data_folder_still_held(app)) return 1;
    const int32_t display = fe_window_display_now(app);
    if (display >= 0) app.settings.window_display = display;
    if (fe_settings_save(fe_app_settings_context(app))) return 1;
    fe_note_save_failure(app, app.dirs[dir_settings], errno);
    return 0;
}

void fe_redo_for_settings(fe_app_state& app, uint32_t redo) {
    if (redo & fe_redo_window) fe_apply_window_mode(app);
    if (redo & fe_redo_renderer) fe_apply_vsync(app);
    if (redo & fe_redo_picture) app.picture_effects.lut_dirty = 1;
    if (redo & fe_redo_audio) fe_audio_reopen(app);
}

void fe_restore_setting_group(fe_app_state& app, fe_setting_group group) {
    // Redone whether or not a value moved: a restore also mends a window or device that has
    // drifted from its settings.
    uint32_t redo = 0;
    for (const fe_setting_row& row : fe_setting_rows()) {
        if (row.group != group) continue;
        app.settings.*row.field = fe_setting_default(row, app.adapter, app.suite != nullptr);
        redo |= row.redo;
    }
    fe_redo_for_settings(app, redo);
}

void fe_app_set_setting(fe_app_state& app, int32_t fe_settings::*field, int32_t value) {
    const fe_setting_row* row = fe_setting_row_of(field);
    if (row != nullptr) fe_redo_for_settings(app, fe_setting_assign(app.settings, *row, value));
}

void fe_reset_all_settings(fe_app_state& app) {
    fe_settings_defaults(&app.settings, app.adapter, app.suite != nullptr);
    default_bindings(app);
    uint32_t redo = 0;
    for (const fe_setting_row& row : fe_setting_rows()) redo |= row.redo;
    fe_redo_for_settings(app, redo);
    fe_app_settings_save(app);
    fe_toast(app, "All settings restored");
}

void fe_default_controls(fe_app_state& app) {
    default_bindings(app);
    fe_restore_setting_group(app, fe_setting_group::controls);
    fe_app_settings_save(app);
    fe_toast(app, "Default controls restored");
}
