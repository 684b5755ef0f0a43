// Save states and input movies of the running game: containers of the adapter's board blob,
// the ten slots and the autosave of each version and ROM revision, the slot cache the slot
// pages show, and the recording and playback of input movies. A load that fails for any
// reason leaves the running game exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/game/fe_app.h"
#include "frontend/base/fe_state_file.h"

// A container of the running board (malloc'd, the caller frees it); null when the adapter
// gives no blob or memory runs out.
uint8_t* fe_state_write(fe_app_state& app, uint64_t* size);

// What the version in use requires of a container.
fe_state_expect fe_state_expect_of(const fe_app_state& app);

// Checks a container against the version in use, then lets the adapter check its blob; the
// blob's address inside `data` with `blob_size`, or null with the reason in `msg`. With an
// entry, fills its copies of the header and, when a renderer exists, its thumbnail.
const uint8_t* fe_state_check(fe_app_state& app, const uint8_t* data, uint64_t size, fe_slot_cache_entry* entry,
                              uint64_t* blob_size, char* msg, size_t msg_size);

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
// Loads a slot into the running board; 1 on success.
int32_t fe_state_load_slot(fe_app_state& app, int32_t slot);

// ---- Input movies ----

// Starts recording the running game from this moment into a new movie file.
void fe_movie_record(fe_app_state& app);
// Starts playing the newest movie of the version in use.
void fe_movie_play(fe_app_state& app);
// The file name of the newest movie of the version in use; false, with the player told there
// is none, when there is none.
bool fe_movie_latest(fe_app_state& app, char* name, size_t size);
// The frame's word from the playing movie; when it is used up the movie stops and the word
// is 0.
uint32_t fe_movie_next_word(fe_app_state& app);
// Appends the frame's word to the recording.
void fe_movie_append_word(fe_app_state& app, uint32_t word);
