// The game's pages: main menu, pause menu, the save and load slot pages, version selection,
// ROM configuration, Extras and About.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/base/fe_settings_table.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_ui.h"

namespace {

// Builds the game's menu pages as functions that draw and react in one pass: a header, then rows
// whose true result is acted on at once, then the footer and the back key. Activating a row pushes
// another page, asks through fe_confirm with an action and parameter, or performs the action
// directly when no running game would be lost. State passes between pages through the app: callers
// refresh the ROM status or set rom_target before pushing the page that reads it, and a dirty flag
// makes the slot pages reload their cache. Sizes are hundredths of ui_unit, multiplied before
// dividing so that small units keep their precision.
int32_t pct(const fe_app_state& app, int32_t n) { return app.ui_unit * n / 100; }

// A null suite means a single game. The version pages index app.suite->adapters, so they test this
// first and pop themselves when it is false.
bool has_suite(const fe_app_state& app) { return app.suite != nullptr; }
// Gates the rows that save, load or continue from a state. With the feature off those rows are not
// issued at all, rather than shown disabled.
bool save_states_on(const fe_app_state& app) { return app.feature_on[fe_feature_save_states] != 0; }

// The picture's aspect as the box holds it: turned for odd rotations.
double box_aspect(const fe_app_state& app) {
    // A missing or negative aspect falls back to 4:3, which also keeps the divisions by the aspect
    // here and in the callers away from zero.
    const double aspect = app.adapter->aspect > 0 ? app.adapter->aspect : 4.0 / 3.0;
    // Rotations 1 and 3 stand the picture on its side, so 4:3 becomes 3:4, or 0.75. The callers
    // can then size their box without looking at the rotation again.
    return (app.settings.rotation & 1) ? 1.0 / aspect : aspect;
}

// Where the right-hand side of a page begins: at its share of the width, and never over the
// list, which a narrow output widens past it.
int32_t side_left(const fe_app_state& app, int32_t share) {
    // With a ui_unit of 100, a list at 40 that is 500 wide ends its margin at 556. A share of 640
    // is then kept, while a share of 480 is moved out to 556.
    const int32_t past_list = app.layout.list_left + app.layout.list_width + pct(app, 16);
    return share > past_list ? share : past_list;
}

// Use this rather than a bare fe_menu_push for the slot pages: the dirty flag makes fe_page_slots
// refresh the cache before it draws, so files changed since the last visit show up.
void push_slot_page(fe_app_state& app, int32_t page) {
    fe_menu_push(app, page);
    app.slot_cache_dirty = 1;
}

}  // namespace

void fe_draw_slot_thumbnail(fe_app_state& app, SDL_Texture* texture, int32_t turned, int32_t x, int32_t y, int32_t w,
                            int32_t h) {
    // Without a texture or a renderer there is nothing to draw, and the caller's background stays
    // as it is.
    if (texture == nullptr || app.renderer == nullptr) return;
    const double a = app.adapter->aspect > 0 ? app.adapter->aspect : 4.0 / 3.0;
    const int32_t r = app.settings.rotation & 3;
    int32_t rw = 0, rh = 0;
    // The upright case fills the width and falls back to the height. A 4:3 picture in a 400 x 200
    // box first gets 400 x 300, is too tall, and ends as 266 x 200.
    if ((r & 1) == 0) {
        rw = w;
        rh = static_cast<int32_t>(w / a);
        if (rh > h) {
            rh = h;
            rw = static_cast<int32_t>(h * a);
        }
    } else {
        // Drawn in its own orientation, then turned: its footprint is rh wide and rw high.
        rw = static_cast<int32_t>(w * a);
        rh = w;
        if (rw > h) {
            rw = h;
            rh = static_cast<int32_t>(h / a);
        }
    }
    // The quarter turns the texture's picture does not hold yet are the renderer's.
    const int32_t left = (r - turned) & 3;
    // SDL takes the target before rotation and turns it about its centre. The parity of r ^ left
    // is that of the turns already held: even means the texture is still in its own orientation
    // and takes rw x rh, odd means its sides are already exchanged and it takes rh x rw. Both
    // centre on the box, so the turned result stays inside it.
    const SDL_Rect target = ((r ^ left) & 1) == 0 ? SDL_Rect{x + w / 2 - rw / 2, y + h / 2 - rh / 2, rw, rh}
                                                  : SDL_Rect{x + w / 2 - rh / 2, y + h / 2 - rw / 2, rh, rw};
    SDL_RenderCopyEx(app.renderer, texture, nullptr, &target, left * 90.0, nullptr, SDL_FLIP_NONE);
}

// ---- Main menu ----

void fe_page_main(fe_app_state& app) {
    // This has to come before the Continue row, which reads slot 0 of the cache to decide whether
    // an autosave exists.
    if (app.slot_cache_dirty) fe_slot_cache_refresh(app);
    const bool running = app.running != 0;
    const bool loaded = app.rom_loaded != 0;
    char subtitle[160];
    if (has_suite(app)) {
        std::snprintf(subtitle, sizeof subtitle, "Version: %s", app.adapter->title);
    } else {
        // The subtitle may be null, and passing null to %s is undefined, so an empty string stands
        // in.
        std::snprintf(subtitle, sizeof subtitle, "%s", app.adapter->subtitle != nullptr ? app.adapter->subtitle : "");
    }
    fe_menu_header(app, "Main Menu", subtitle);
    const char* title = app.adapter->title;

    // The test on running comes first, so without a game the row is never issued and takes no
    // place in the list.
    if (running && fe_menu_row(app, "Resume", nullptr, nullptr, "Return to the game in progress.")) fe_close_menu(app);
    if (fe_menu_row_enabled(app, running ? "Start New Game" : "Start Game", has_suite(app) ? title : nullptr, loaded,
                            nullptr,
                            loaded ? "Power on the board and start from the beginning." : "Select a ROM set first.")) {
        // Only a running game has progress to lose, so only then is the question asked. Otherwise
        // the game starts and the menu closes at once.
        if (running) {
            fe_confirm(app, confirm_new_game, 0, "Start a new game? Unsaved progress in the current game will be lost.");
        } else {
            if (loaded) fe_start_game(app);
            fe_close_menu(app);
        }
    }
    if (has_suite(app) &&
        fe_menu_row(app, "Select Version", title, nullptr, "Choose which version Start Game and Continue use.")) {
        // The version page shows rom_status without refreshing it, so the statuses are brought up
        // to date before it is pushed.
        fe_rom_status_refresh(app);
        fe_menu_push(app, page_select_version);
    }
    if (save_states_on(app)) {
        // Slot 0 is the autosave. It must be valid, not merely present, and a ROM must be loaded
        // before Continue can be chosen.
        const bool autosave = app.slot_cache[0].valid != 0;
        const char* value = !autosave ? "none" : has_suite(app) ? title : "Autosave";
        if (fe_menu_row_enabled(app, "Continue", value, autosave && loaded, nullptr,
                                "Resume from the automatic save made when you last left a game.")) {
            if (running) {
                fe_confirm(app, confirm_load_slot, 0, "Continue from the autosave? Unsaved progress will be lost.");
            } else if (fe_state_load_slot(app, 0)) {
                fe_close_menu(app);
            }
        }
        if (fe_menu_row_enabled(app, "Load State", nullptr, loaded, nullptr, "Pick one of the save-state slots.")) {
            push_slot_page(app, page_load_state);
        }
        if (running && fe_menu_row(app, "Save State", nullptr, nullptr, "Save the current game to a slot.")) {
            push_slot_page(app, page_save_state);
        }
    }
    if (!has_suite(app)) {
        if (fe_menu_row(app, "ROM Selection", loaded ? fe_path_basename(app.rom_path) : "not set", nullptr,
                        loaded ? app.rom_path : "Choose the ROM archive to play.")) {
            // The ROM browser is shared by several pages, and rom_target says which version the
            // picked set is for. It is set before the push, here to the current variant.
            app.rom_target = app.variant;
            fe_menu_push(app, page_rom_browser);
        }
    } else if (fe_menu_row(app, "ROM Configuration", nullptr, nullptr, "Choose the ROM set of each version.")) {
        fe_rom_status_refresh(app);
        fe_menu_push(app, page_rom_config);
    }
    struct plain_row {
        const char* label;
        const char* help;
        int32_t page;
    };
    static const plain_row rows[] = {
        {"Display Settings", "Scaling, filtering, CRT effects, colour and borders.", page_display},
        {"Audio Settings", "Volume, output device and latency.", page_audio},
        {"Controller Settings", "Keyboard and controller mappings for both players.", page_controls},
        {"Gameplay Settings", "Cabinet DIP switches: difficulty, coinage and cabinet options.", page_gameplay},
        {"Gadgets", "On-screen panels: score, FPS, frame time, input display.", page_gadgets},
        {"Extras", "Rewind, input movies, screenshots and folders.", page_extras},
        {"About", "Version, credits and licences.", page_about},
    };
    // The table's order is the order on screen. These rows do nothing but push their page, so
    // adding a plain page takes one more entry.
    for (const plain_row& row : rows) {
        if (fe_menu_row(app, row.label, nullptr, nullptr, row.help)) fe_menu_push(app, row.page);
    }
    if (fe_menu_row(app, "Exit", nullptr, nullptr, "Quit to the desktop.")) {
        if (running) {
            fe_confirm(app, confirm_exit, 0,
                       app.settings.autosave_exit ? "Exit the game? Progress will be autosaved."
                                                  : "Exit the game? Unsaved progress will be lost.");
        } else {
            // With no game running there is nothing to warn about, so the action runs directly, as
            // if Yes had been chosen.
            fe_confirm_run(app, confirm_exit, 0);
        }
    }
    fe_menu_footer(app);

    // The preview on the right half.
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    // The preview and the ROM message below share this left edge, so both keep clear of a list
    // that has grown past the middle.
    const int32_t side = side_left(app, W / 2);
    int32_t x = side, w = W - side - pct(app, 48);
    int32_t y = pct(app, 140), h_max = H - y - pct(app, 110);
    // The preview is dropped when the room is too small to be useful, or when there is neither a
    // loaded ROM nor a running game to show.
    if (w >= pct(app, 200) && h_max >= pct(app, 150) && (loaded || running)) {
        const double a = box_aspect(app);
        // Fit to the width first, then centre along the spare direction. With a ui_unit of 100 and
        // a 1280 x 720 output, w is 592 and h_max 470: at 4:3, h is 444 and y moves down 13. On
        // its side, h would be 789, so it is cut to 470, w becomes 352 and x moves right 120.
        int32_t h = static_cast<int32_t>(w / a);
        if (h <= h_max) {
            y += (h_max - h) / 2;
        } else {
            h = h_max;
            const auto fitted = static_cast<int32_t>(h * a);
            x += (w - fitted) / 2;
            w = fitted;
        }
        fe_fill_round_rect(r, x - pct(app, 6), y - pct(app, 6), w + pct(app, 12), h + pct(app, 12), pct(app, 10),
                           0xFF2E221E);
        if (running && app.game_texture != nullptr) {
            // SDL keeps a colour modulation on the texture until it is set again, so it is put
            // back to full white and the preview shows the picture's own colours.
            SDL_SetTextureColorMod(app.game_texture, 255, 255, 255);
            // The game texture may already hold some quarter turns from the picture effects, so
            // their number is passed on and only the rest are added.
            fe_draw_slot_thumbnail(app, app.game_texture, app.picture_effects.texture_turns, x, y, w, h);
        } else {
            fe_fill_rect(r, x, y, w, h, 0xFF120C0A);
            fe_draw_text_fit(r, "Ready", x + w / 2, y + h / 2 - pct(app, 20), pct(app, 30), 0xFFD6CCC8, align_centre,
                             w - pct(app, 16));
            fe_draw_text_fit(r, fe_path_basename(app.rom_path), x + w / 2, y + h / 2 + pct(app, 20), pct(app, 18),
                             0xFF968882, align_centre, w - pct(app, 16));
        }
    }
    if (!loaded && app.rom_message[0] != '\0') {
        // The message wraps in the right-hand side, down to where the list ends.
        const int32_t width = W - side - pct(app, 48);
        const int32_t size = pct(app, 18);
        const int32_t step = fe_text_line_height(size);
        const int32_t top = pct(app, 190);
        // Whole lines that fit between the message's top and the list's bottom: 420 pixels at a
        // step of 24 give 17. The test on step avoids a division by zero, and at least one line is
        // asked for below.
        const int32_t lines = step > 0 ? (app.layout.list_bottom - top) / step : 0;
        fe_draw_text_fit(r, "ROM not ready", side, pct(app, 150), pct(app, 26), 0xFF78A0FF, align_left, width);
        fe_draw_text_wrapped(r, app.rom_message, side, top, size, 0xFFD2C8C8, align_left, width, step,
                             lines > 1 ? lines : 1);
    }
    // Back returns to a running game. Without one there is nothing behind the main menu, so the
    // key is ignored here.
    if (app.menu_input.back && running) fe_close_menu(app);
}

// ---- Pause menu ----

void fe_page_pause(fe_app_state& app) {
    fe_menu_header(app, "Paused", app.movie_label);
    if (fe_menu_row(app, "Resume", nullptr, nullptr, "Return to the game.")) fe_close_menu(app);
    if (fe_menu_row(app, has_suite(app) ? "Restart Current Version" : "Restart Game", nullptr, nullptr,
                    "Reset the board. Unsaved progress is lost.")) {
        fe_confirm(app, confirm_restart, 0, "Restart the game? Unsaved progress will be lost.");
    }
    if (save_states_on(app)) {
        char slot[32];
        // Both rows show the current slot, but activating either opens the slot page, where a
        // different one can be picked.
        std::snprintf(slot, sizeof slot, "Slot %d", app.slot);
        if (fe_menu_row(app, "Save State", slot, nullptr, "Choose a slot to save to.")) {
            push_slot_page(app, page_save_state);
        }
        if (fe_menu_row(app, "Load State", slot, nullptr, "Choose a slot to load.")) push_slot_page(app, page_load_state);
    }
    struct plain_row {
        const char* label;
        const char* help;
        int32_t page;
    };
    static const plain_row rows[] = {
        {"Display Settings", nullptr, page_display},
        {"Audio Settings", nullptr, page_audio},
        {"Controller Configuration", nullptr, page_controls},
        {"Gadgets", nullptr, page_gadgets},
        {"Extras", "Rewind, input movie recording, screenshots.", page_extras},
    };
    for (const plain_row& row : rows) {
        if (fe_menu_row(app, row.label, nullptr, nullptr, row.help)) fe_menu_push(app, row.page);
    }
    if (has_suite(app) &&
        fe_menu_row(app, "Switch Version", app.adapter->title, nullptr, "End this game and play another version.")) {
        fe_rom_status_refresh(app);
        fe_menu_push(app, page_select_version);
    }
    // Leaving for the main menu follows autosave_menu, while exiting to the desktop follows
    // autosave_exit. The help and the question read the same flag, so they cannot contradict each
    // other.
    const bool autosave_menu = app.settings.autosave_menu != 0;
    if (fe_menu_row(app, "Return to Main Menu", nullptr, nullptr,
                    autosave_menu ? "Leaves the game; it is autosaved first." : "Leaves the game without saving.")) {
        fe_confirm(app, confirm_main_menu, 0,
                   autosave_menu ? "Return to the main menu? The game will be autosaved."
                                 : "Return to the main menu? Unsaved progress will be lost.");
    }
    if (fe_menu_row(app, "Exit", nullptr, nullptr, nullptr)) {
        fe_confirm(app, confirm_exit, 0,
                   app.settings.autosave_exit ? "Exit to the desktop? The game will be autosaved."
                                              : "Exit to the desktop? Unsaved progress will be lost.");
    }
    fe_menu_footer(app);
    if (app.menu_input.back) fe_close_menu(app);
}

// ---- Slot pages ----

void fe_page_slots(fe_app_state& app, bool save) {
    if (app.slot_cache_dirty) fe_slot_cache_refresh(app);
    const int32_t page = save ? page_save_state : page_load_state;
    fe_menu_header(app, save ? "Save State" : "Load State", "Thumbnails show the moment each slot was saved");
    // Taken before the rows are run, so that one fixed row counts as selected for the whole pass.
    const int32_t cursor = app.menu.cursor[page];
    // Saving starts at slot 1, which keeps the autosave from being picked as a target by hand.
    // Loading offers it as the first row.
    const int32_t first = save ? 1 : 0;
    SDL_Renderer* r = app.renderer;
    const int32_t W = app.ui_width, H = app.ui_height;
    for (int32_t slot = first; slot < fe_slot_count; ++slot) {
        const fe_slot_cache_entry& entry = app.slot_cache[slot];
        // The cursor counts rows, not slots. On the save page slot 1 is row 0, while on the load
        // page it is row 1.
        const int32_t row = slot - first;
        // The row marks the current slot; the questions name the slot alone.
        char name[16], label[32];
        if (slot == 0) {
            std::snprintf(name, sizeof name, "Autosave");
        } else {
            std::snprintf(name, sizeof name, "Slot %d", slot);
        }
        std::snprintf(label, sizeof label, "%s%s", name, slot != 0 && slot == app.slot ? "  *" : "");
        char value[64];
        if (entry.valid) {
            const auto when = static_cast<std::time_t>(entry.saved_at);
            std::tm local{};
            // The text is settled only when both calls succeed: localtime_r can reject a time, and
            // strftime returns 0 with the buffer's contents undefined. Either failure shows a
            // question mark instead.
            if (localtime_r(&when, &local) == nullptr || std::strftime(value, sizeof value, "%Y-%m-%d %H:%M", &local) == 0) {
                std::snprintf(value, sizeof value, "?");
            }
        } else {
            std::snprintf(value, sizeof value, "%s", entry.exists ? "Unusable" : "Empty");
        }
        // Any listed slot can be saved to, even one whose file is unusable. Loading needs a valid
        // entry.
        const bool enabled = save || entry.valid;
        const char* help = entry.exists && !entry.valid ? entry.message : nullptr;
        const bool was_selected = row == cursor;
        if (fe_menu_row_enabled(app, label, value, enabled, nullptr, help)) {
            // The branches go from most to least to lose: overwriting a file asks, saving to an
            // empty slot does not, loading over a running game asks, and loading with no game
            // running goes straight ahead.
            if (save && entry.exists) {
                // An unusable file has no date to name.
                if (entry.valid) {
                    fe_confirm(app, confirm_overwrite_slot, slot, "Overwrite slot %d (saved %s)?", slot, value);
                } else {
                    fe_confirm(app, confirm_overwrite_slot, slot, "Overwrite slot %d (its file is unusable)?", slot);
                }
            } else if (save) {
                fe_state_save_slot(app, slot);
                app.slot = slot;
                fe_slot_cache_refresh(app);
                // Pop first, so that fe_menu_top reports the page this one was opened from. From
                // the pause menu the whole menu closes and play goes on; from the main menu or the
                // version page the player returns there to continue.
                fe_menu_pop(app);
                if (app.menu_open && fe_menu_top(app) == page_pause) fe_close_menu(app);
            } else if (app.running) {
                fe_confirm(app, confirm_load_slot, slot, "Load %s? Unsaved progress will be lost.", name);
            } else if (fe_state_load_slot(app, slot)) {
                // Loading the autosave leaves the current slot alone, so slot 0 does not become
                // the slot marked in the list.
                if (slot != 0) app.slot = slot;
                fe_close_menu(app);
            }
        }
        // What follows belongs to the selected row alone: the delete key and the picture on the
        // right. Other rows end their pass here.
        if (!was_selected) continue;
        // There must be a file to delete, valid or not. The autosave is excluded: slot 0 appears
        // only on the load page, where the last test rejects it.
        if (app.menu_input.action == 2 && entry.exists && (save || slot != 0)) {
            fe_confirm(app, confirm_delete_slot, slot, "Delete slot %d?", slot);
        }
        // The picture box on the right.
        const int32_t x = side_left(app, W * 52 / 100), y = pct(app, 150);
        int32_t w = W - x - pct(app, 60);
        const int32_t h_max = H - y - pct(app, 160);
        const double a = box_aspect(app);
        // The box takes the full width unless that makes it too tall, and then takes its width
        // from the height. Its left edge stays put, so the text below lines up with it.
        int32_t h = static_cast<int32_t>(w / a);
        if (h > h_max) {
            h = h_max;
            w = static_cast<int32_t>(h * a);
        }
        if (w <= 0 || h <= 0) continue;  // no room beside the list
        fe_fill_round_rect(r, x - pct(app, 8), y - pct(app, 8), w + pct(app, 16), h + pct(app, 16), pct(app, 10),
                           0xFF2E221E);
        if (entry.valid && entry.thumbnail != nullptr) {
            // Saved thumbnails are passed as holding no turns, so the current rotation setting is
            // applied in full whatever it was when the state was saved.
            fe_draw_slot_thumbnail(app, entry.thumbnail, 0, x, y, w, h);
        } else {
            fe_fill_rect(r, x, y, w, h, 0xFF120C0A);
            fe_draw_text_fit(r, entry.exists ? "Unusable" : "Empty", x + w / 2, y + h / 2 - pct(app, 16),
                             pct(app, 28), 0xFF8C7E78, align_centre, w);
        }
        // The line under the box keeps to the box's column, above the footer.
        const int32_t width = W - x - pct(app, 60);
        if (entry.valid) {
            char line[128];
            std::snprintf(line, sizeof line, "%s   -   %u frames played", value, entry.frames);
            fe_draw_text_fit(r, line, x, y + h + pct(app, 20), pct(app, 20), 0xFFCEC2BE, align_left, width);
        } else if (entry.exists) {
            const int32_t size = pct(app, 18);
            const int32_t step = fe_text_line_height(size);
            // The reason may wrap from just under the box to the list's bottom. When the box
            // leaves no room the count is zero or negative, and one line is still drawn.
            const int32_t lines = step > 0 ? (app.layout.list_bottom - (y + h + pct(app, 20))) / step : 0;
            fe_draw_text_wrapped(r, entry.message, x, y + h + pct(app, 20), size, 0xFF78A0FF, align_left, width, step,
                                 lines > 1 ? lines : 1);
        }
    }
    fe_menu_footer(app);
    if (app.menu_input.back) fe_menu_pop(app);
}

// ---- Versions ----

void fe_page_select_version(fe_app_state& app) {
    // The loop below reads app.suite, so without one the page removes itself before drawing
    // anything.
    if (!has_suite(app)) {
        fe_menu_pop(app);
        return;
    }
    const bool running = app.running != 0;
    fe_menu_header(app, "Select Version",
                   running ? "Switching ends the game in progress" : "Start Game and Continue use the selected version");
    for (int32_t v = 0; v < app.suite->count; ++v) {
        const fe_game_adapter& version = app.suite->adapters[v];
        const int32_t status = app.rom_status[v];
        const char* value = nullptr;
        if (v == app.variant) {
            value = app.rom_loaded ? "selected" : "selected - no ROM";
        } else {
            // Status 1 is ready and 2 is not set; other values read as not usable. The current
            // version is labelled from rom_loaded instead, because that tells whether its ROM is
            // actually in use.
            value = status == 1 ? "ready" : status == 2 ? "ROM not set" : "ROM not usable";
        }
        const char* help = status == 1 ? app.rom_paths[v] : app.rom_status_text[v];
        // The current version's path is taken from app.rom_path, not from the per-version table,
        // just as on the ROM configuration page.
        if (v == app.variant && status == 1) help = app.rom_path;
        if (!fe_menu_row(app, version.title, value, nullptr, help)) continue;
        // Choosing the version already selected changes nothing and only leaves the page, so a
        // running game is not ended.
        if (v == app.variant) {
            fe_menu_pop(app);
        } else if (status != 1) {
            // A version without a usable ROM is not switched to. The browser opens with rom_target
            // naming that version, so the pick is stored for it and not for the current one.
            app.rom_target = v;
            fe_menu_push(app, page_rom_browser);
            if (status == 3) {
                // Over the browser, so the reason is read before another set is picked.
                fe_error_dialog(app, "ROM not usable", "%s\n\n%s\n\nPick the ROM set for %s (%s).",
                                fe_path_basename(app.rom_paths[v]), app.rom_status_text[v], version.title,
                                version.rom_name);
            } else {
                fe_toast(app, "Pick the ROM set for %s", version.title);
            }
        } else if (running) {
            fe_confirm(app, confirm_switch_version, v,
                       app.settings.autosave_menu ? "Switch to %s? This game ends and is autosaved first."
                                                  : "Switch to %s? Unsaved progress in this game will be lost.",
                       version.title);
        } else {
            fe_confirm_run(app, confirm_switch_version, v);
        }
    }
    // Offered only when there is a game to keep. After saving, the slot page pops back to this one
    // and leaves the menu open, so the switch can still be made.
    if (running && save_states_on(app) &&
        fe_menu_row(app, "Save State First", nullptr, nullptr, "Save this game to a slot before switching.")) {
        push_slot_page(app, page_save_state);
    }
    fe_menu_footer(app);
    if (app.menu_input.back) fe_menu_pop(app);
}

void fe_page_rom_config(fe_app_state& app) {
    if (!has_suite(app)) {
        fe_menu_pop(app);
        return;
    }
    fe_menu_header(app, "ROM Configuration", "Each version needs its own ROM set; any configured version runs on its own");
    for (int32_t v = 0; v < app.suite->count; ++v) {
        const char* path = v == app.variant ? app.rom_path : app.rom_paths[v];
        const int32_t status = app.rom_status[v];
        char value[fe_path_max];
        std::snprintf(value, sizeof value, "%s%s", path[0] != '\0' ? fe_path_basename(path) : "not set",
                      status == 3 ? "  (not usable)" : "");
        // A ready version shows its full path as help, since the row itself has room for the file
        // name only; otherwise the status text gives the reason.
        const char* full_help = status == 1 ? path : app.rom_status_text[v];
        char help[400];
        // The help is cut to at most 399 bytes on a character boundary, so a long path cannot end
        // in half a UTF-8 sequence. The byte kept back holds the terminator, which memcpy does not
        // add.
        const size_t help_length = fe_utf8_cut(full_help, sizeof help - 1);
        std::memcpy(help, full_help, help_length);
        help[help_length] = '\0';
        if (fe_menu_row(app, app.suite->adapters[v].title, value, nullptr, help)) {
            app.rom_target = v;
            fe_menu_push(app, page_rom_browser);
        }
    }
    fe_menu_footer(app);
    if (app.menu_input.back) fe_menu_pop(app);
}

// ---- Extras ----

void fe_page_extras(fe_app_state& app) {
    fe_menu_header(app, "Extras", nullptr);
    fe_settings& s = app.settings;
    const fe_menu_input& in = app.menu_input;

    // The hint names what the player has bound to the hotkey now.
    char held[128], rewind_help[256];
    // Hotkey bindings follow the game inputs in the same array, hence the offset of fe_max_inputs.
    // An empty name means that nothing is bound, and the hint then says where to set it.
    fe_binding_names(app.bindings[fe_max_inputs + hotkey_rewind], held, sizeof held);
    if (held[0] != '\0') {
        std::snprintf(rewind_help, sizeof rewind_help, "Hold the Rewind hotkey (%s) to step back in time.", held);
    } else {
        std::snprintf(rewind_help, sizeof rewind_help,
                      "No key or button is bound to the Rewind hotkey: set one under Controls > Hotkeys.");
    }
    if (app.feature_on[fe_feature_rewind] != 0) {
        // A change to the setting restarts rewind at once only while a game is running; with none
        // there is no history to rebuild.
        if (fe_page_setting(app, &fe_settings::rewind, rewind_help) && app.running) fe_rewind_restart(app);
    } else {
        // The label comes from the settings table, so the disabled row reads the same as the one
        // it replaces.
        fe_menu_row_enabled(app, fe_setting_row_of(&fe_settings::rewind)->label, "Unsupported", false, nullptr,
                            rewind_help);
    }
    if (fe_page_setting(app, &fe_settings::rewind_mb) && app.rewind.entries != nullptr) {
        // The new limit reaches the existing history without a restart. The cast comes before the
        // multiplication because 4096 MB is already 2^32 bytes and would not fit in 32 bits.
        app.rewind.budget = static_cast<uint64_t>(s.rewind_mb) * 1048576u;
    }
    char text[fe_path_max];
    if (app.rewind.entries != nullptr) {
        const double hz = app.adapter->refresh_hz > 0 ? app.adapter->refresh_hz : 60.0;
        // Each history entry counts as four frames: 900 entries are 3600 frames, or 60.0 seconds
        // at 60 Hz. The fallback rate above avoids dividing by zero.
        std::snprintf(text, sizeof text, "%.1f s, %.1f MB", app.rewind.count * 4 / hz,
                      static_cast<double>(app.rewind.bytes) / 1048576.0);
        // A disabled row serves as a read-only line here, so its result is ignored.
        fe_menu_row_enabled(app, "Rewind History", text, false, nullptr, nullptr);
    }
    fe_page_setting(app, &fe_settings::autosave_exit);
    fe_page_setting(app, &fe_settings::autosave_menu);
    fe_page_setting(app, &fe_settings::pause_on_focus_loss);

    const bool recording = app.movie_file != nullptr;
    if (!recording) {
        if (fe_menu_row_enabled(app, "Record Input Movie", nullptr,
                                app.running && app.feature_on[fe_feature_input_movies] != 0, nullptr,
                                "Records your inputs from the current moment; replays exactly.")) {
            fe_movie_record(app);
            fe_close_menu(app);
        }
    } else if (fe_menu_row(app, "Stop Recording", nullptr, nullptr, app.movie_label)) {
        fe_stop_movie(app);  // toasts "Recording saved" and, for loaded playback data, "Playback finished"
        // The pause page shows this label as its subtitle, so it is emptied once the recording has
        // stopped.
        app.movie_label[0] = '\0';
    }
    if (fe_menu_row_enabled(app, "Play Latest Movie", nullptr, app.rom_loaded && !recording, nullptr,
                            "Loads the movie's starting point and replays its inputs.")) {
        char newest[fe_dir_name_max];
        if (!app.running) {
            fe_movie_play(app);
            // Loaded movie data is the sign that playback began. Without it the menu stays open.
            if (app.movie_data != nullptr) fe_close_menu(app);
        } else if (fe_movie_latest(app, newest, sizeof newest)) {
            // Only once there is one to play is the game asked to be given up for it.
            fe_confirm(app, confirm_play_movie, 99, "Play the latest movie? Unsaved progress will be lost.");
        }
    }
    if (fe_menu_row_enabled(app, "Take Screenshot", nullptr, app.running != 0, nullptr, app.dirs[dir_screenshots])) {
        fe_screenshot(app);
    }
    fe_menu_row_enabled(app, "Data Folder", app.dirs[dir_data], false, nullptr,
                        "Settings, save states, screenshots, movies and the log live here.");
    if (fe_menu_row(app, "Reset All Settings", nullptr, nullptr,
                    "Restores every setting and mapping. Save states are kept.")) {
        fe_confirm(app, confirm_reset_all, 0, "Reset all settings and controls to defaults? Save states are kept.");
    }
    fe_menu_footer(app);
    if (in.back) {
        // Leaving with back is where this page writes the settings out, before it is popped.
        fe_app_settings_save(app);
        fe_menu_pop(app);
    }
}

// ---- About ----

void fe_page_about(fe_app_state& app) {
    fe_menu_header(app, "About", nullptr);
    fe_menu_footer(app);
    SDL_Renderer* r = app.renderer;
    const int32_t x = pct(app, 40);
    int32_t y = pct(app, 160);
    const int32_t W = app.ui_width, H = app.ui_height;
    const int32_t width = W - 2 * x;
    // The texts wrap in the page's width and stop short of the room the four lines below need.
    const int32_t text_bottom = H - pct(app, 130);
    // The lambda holds y by reference and moves it past each block, so the blocks stack and the
    // lines below follow them. With y at 160, a bottom of 590 and a step of 30 there is room for
    // 14 lines; a text of 3 lines moves y to 260 with the gap. Null or empty text takes no space.
    const auto draw_text_block = [&](const char* text) {
        if (text == nullptr || text[0] == '\0') return;
        const int32_t step = pct(app, 30);
        const int32_t room = step > 0 ? (text_bottom - y) / step : 0;
        const int32_t lines = fe_draw_text_wrapped(r, text, x, y, pct(app, 21), 0xFFDCD2CE, align_left, width, step,
                                                   room > 1 ? room : 1);
        y += lines * step + pct(app, 10);
    };
    if (has_suite(app)) draw_text_block(app.suite->about);
    draw_text_block(app.adapter->description);

    char line[fe_path_max + 32];
    std::snprintf(line, sizeof line, "Data folder: %s", app.dirs[dir_data]);
    fe_draw_text_fit(r, line, x, y + pct(app, 16), pct(app, 18), 0xFFA0928C, align_left, width);
    SDL_version linked;
    // Asks the SDL library loaded at run time, which can differ from the version whose headers
    // were compiled in.
    SDL_GetVersion(&linked);
    SDL_RendererInfo info;
    // info is filled only when SDL returns 0, so its name is read in that case alone and a general
    // name is used otherwise.
    const char* renderer_name = r != nullptr && SDL_GetRendererInfo(r, &info) == 0 ? info.name : "SDL_Renderer";
    std::snprintf(line, sizeof line, "SDL %d.%d.%d   Renderer: %s", linked.major, linked.minor, linked.patch,
                  renderer_name);
    fe_draw_text_fit(r, line, x, y + pct(app, 44), pct(app, 18), 0xFFA0928C, align_left, width);
    std::snprintf(line, sizeof line, "Profile: %s", app.profile.valid ? app.profile.path : "none (adapter defaults)");
    fe_draw_text_fit(r, line, x, y + pct(app, 72), pct(app, 18), 0xFFA0928C, align_left, width);
    fe_draw_text_fit(r, app.feature_summary, x, y + pct(app, 100), pct(app, 16), 0xFFA0928C, align_left, width);
    // The page has no rows to take the accept key, so accept leaves it just as back does.
    if (app.menu_input.accept || app.menu_input.back) fe_menu_pop(app);
}
