// Stand-ins for the frontend pieces the shell and the menus call but that are built later:
// save-state slots and input movies. Each does the least the callers need: no state is
// saved or loaded ("--state" is always refused), every slot shows as empty, and no movie is
// recorded or played. The files that build the real pieces
// replace the definitions in fe_stand_ins.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_app.h"

// Save-state slots.
// Checks a save-state container; on success points `blob` into `data` at the board blob.
int32_t fe_state_check(fe_app_state& app, const uint8_t* data, uint64_t size, const uint8_t** blob,
                       uint64_t* blob_size, char* msg, size_t msg_size);
int32_t fe_state_save_slot(fe_app_state& app, int32_t slot);
int32_t fe_state_load_slot(fe_app_state& app, int32_t slot);
// The file of a slot (0: the autosave); 0 when there is none.
int32_t fe_state_slot_path(const fe_app_state& app, int32_t slot, char* out, size_t size);
void fe_slot_cache_refresh(fe_app_state& app);
void fe_slot_cache_free(fe_app_state& app);

// Input movies.
void fe_movie_record(fe_app_state& app);
void fe_movie_play(fe_app_state& app);
