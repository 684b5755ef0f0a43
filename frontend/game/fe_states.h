// The save states the player keeps: the ten slots and the autosave of each version and ROM
// revision, the slot cache the slot pages show, and saving and loading a slot. A load that
// fails for any reason leaves the running game exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/game/fe_app.h"
// Loading a slot ends a movie, so the slots stand above the movies, and both on the
// containers; a caller of saved states finds all three through this header.
#include "frontend/game/fe_movie.h"
#include "frontend/game/fe_state_container.h"

// The names of a slot's file in its version's folder under states/: the autosave's, then that
// of slot N (1-10).
constexpr const char* fe_slot_name_formats[2] = {"autosave.fest", "slot%02d.fest"};

// The file of a slot (0: the autosave, 1-10), its folder created when missing; 0 when the
// slot is out of range or the path does not fit.
int32_t fe_state_slot_path(const fe_app_state& app, int32_t slot, char* out, size_t size);

// Rereads all eleven slot files into the cache and clears the dirty flag.
void fe_slot_cache_refresh(fe_app_state& app);
// Destroys every thumbnail and zeroes every entry.
void fe_slot_cache_free(fe_app_state& app);

// Saves the running game into a slot (0: the autosave); 1 when the file was written.
int32_t fe_state_save_slot(fe_app_state& app, int32_t slot);
// Loads a slot into the running board, ending a movie; 1 on success.
int32_t fe_state_load_slot(fe_app_state& app, int32_t slot);
