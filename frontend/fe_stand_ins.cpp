#include "frontend/fe_stand_ins.h"

#include <cstdio>

#include "frontend/fe_menu.h"

int32_t fe_state_check(fe_app_state&, const uint8_t*, uint64_t, const uint8_t**, uint64_t*, char* msg,
                       size_t msg_size) {
    std::snprintf(msg, msg_size, "save states are not available in this build");
    return 0;
}

int32_t fe_state_save_slot(fe_app_state&, int32_t) { return 0; }
int32_t fe_state_load_slot(fe_app_state&, int32_t) { return 0; }
int32_t fe_state_slot_path(const fe_app_state&, int32_t, char*, size_t) { return 0; }

void fe_slot_cache_refresh(fe_app_state& app) {
    for (fe_slot_cache_entry& entry : app.slot_cache) entry = fe_slot_cache_entry{};
    app.slot_cache_dirty = 0;
}

void fe_slot_cache_free(fe_app_state& app) {
    for (fe_slot_cache_entry& entry : app.slot_cache) entry = fe_slot_cache_entry{};
}

void fe_movie_record(fe_app_state&) {}
void fe_movie_play(fe_app_state&) {}

void fe_page_rom_browser(fe_app_state& app) {
    char header[160];
    if (app.suite != nullptr) {
        const bool other = app.rom_target >= 0 && app.rom_target < app.suite->count;
        std::snprintf(header, sizeof header, "ROM: %s",
                      other ? app.suite->adapters[app.rom_target].title : app.adapter->title);
    } else {
        std::snprintf(header, sizeof header, "ROM Selection");
    }
    fe_menu_header(app, header, nullptr);
    fe_menu_footer(app);
    if (app.menu_input.back) fe_menu_pop(app);
}

void fe_rom_browser_free(fe_app_state&) {}
