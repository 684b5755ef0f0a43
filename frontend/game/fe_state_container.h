// Containers of the running game: the adapter's board blob in the state file format, with the
// picture and the stamp of the version in use; written, and checked before anything loads
// them. Slots and movies both keep their states so.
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

// Destroys the thumbnail fe_state_check made for an entry, if it has one.
void fe_slot_thumbnail_free(fe_slot_cache_entry& entry);
