/*
 * Answers the save-slot and movie calls without touching a file: the state functions return 0 and
 * the slot cache is only reset to default entries.
 */
#include "frontend/fe_stand_ins.h"

#include <cstdio>

int32_t fe_state_check(fe_app_state&, const uint8_t*, uint64_t, const uint8_t**, uint64_t*, char* msg,
                       size_t msg_size) {
    // Only the message is written, cut to its buffer; the blob outputs keep the caller's values.
    std::snprintf(msg, msg_size, "save states are not available in this build");
    return 0;
}

int32_t fe_state_save_slot(fe_app_state&, int32_t) { return 0; }
int32_t fe_state_load_slot(fe_app_state&, int32_t) { return 0; }
// The path buffer stays unwritten, so a caller must test the result before reading it.
int32_t fe_state_slot_path(const fe_app_state&, int32_t, char*, size_t) { return 0; }

void fe_slot_cache_refresh(fe_app_state& app) {
    for (fe_slot_cache_entry& entry : app.slot_cache) entry = fe_slot_cache_entry{};
    // Resetting is the whole refresh, so nothing is left pending.
    app.slot_cache_dirty = 0;
}

void fe_slot_cache_free(fe_app_state& app) {
    for (fe_slot_cache_entry& entry : app.slot_cache) entry = fe_slot_cache_entry{};
}

void fe_movie_record(fe_app_state&) {}
void fe_movie_play(fe_app_state&) {}
