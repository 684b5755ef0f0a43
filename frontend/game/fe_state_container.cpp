// Containers of the running game: written from the board, checked against the version in use.
#include "frontend/game/fe_state_container.h"

#include <cstdlib>
#include <ctime>

#include "frontend/game/fe_devices_app.h"

namespace {

// A 0 may just mean that the adapter has no fingerprint, so fe_state_expect_of passes on
// separately whether it has one.
uint32_t fingerprint_of(const fe_game_adapter& adapter) {
    return adapter.rom_fingerprint != nullptr ? adapter.rom_fingerprint() : 0;
}

// The texture of a checked container's thumbnail, or null when none can be made (the
// container stays usable without one).
SDL_Texture* make_thumbnail(SDL_Renderer* renderer, const fe_state_view& view) {
    const int32_t w = view.header.thumb_width, h = view.header.thumb_height;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC, w, h);
    if (texture == nullptr) return nullptr;
    // The file keeps its words low byte first, which is this host's order for the format.
    if (SDL_UpdateTexture(texture, nullptr, view.thumbnail, 2 * w) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

}  // namespace

// Packs the board's blob with the current picture and a stamp of id, runtime version, fingerprint,
// time and frames played. `size` is handed only to fe_state_build, so it is not set when the
// adapter gives no blob.
uint8_t* fe_state_write(fe_app_state& app, uint64_t* size) {
    const fe_game_adapter& adapter = *app.adapter;
    if (adapter.save_state == nullptr) return nullptr;
    uint64_t blob_size = 0;
    void* blob = adapter.save_state(&blob_size);
    if (blob == nullptr) return nullptr;
    const fe_state_stamp stamp{adapter.id, adapter.runtime_version, fingerprint_of(adapter),
                               static_cast<int64_t>(std::time(nullptr)), static_cast<uint32_t>(app.frames_played)};
    uint8_t* container = fe_state_build(stamp, fe_current_picture(app), adapter.width, adapter.height, blob, blob_size, size);
    // The blob belongs to this function once save_state returns, and it must come from malloc to
    // be freed here.
    std::free(blob);
    return container;
}

fe_state_expect fe_state_expect_of(const fe_app_state& app) {
    const fe_game_adapter& adapter = *app.adapter;
    return fe_state_expect{adapter.id, adapter.rom_fingerprint != nullptr, fingerprint_of(adapter), app.suite};
}

// The address returned points into `data`, so the caller must keep that buffer until the blob has
// been used. `blob_size` is set only on success.
const uint8_t* fe_state_check(fe_app_state& app, const uint8_t* data, uint64_t size, fe_slot_cache_entry* entry,
                              uint64_t* blob_size, char* msg, size_t msg_size) {
    fe_state_view view;
    const bool parsed = fe_state_parse(data, size, fe_state_expect_of(app), &view, msg, msg_size);
    // Copied before the verdict, so a container that is refused after its header was read can
    // still show its date and frame count.
    if (entry != nullptr && view.header_read) {
        entry->saved_at = view.header.saved_at;
        entry->frames = view.header.frames;
        entry->thumb_width = view.header.thumb_width;
        entry->thumb_height = view.header.thumb_height;
    }
    if (!parsed) return nullptr;
    if (entry != nullptr && app.renderer != nullptr) {
        // The entry may hold a texture from an earlier refresh, which would leak if it were just
        // replaced.
        fe_slot_thumbnail_free(*entry);
        entry->thumbnail = make_thumbnail(app.renderer, view);
    }
    const fe_game_adapter& adapter = *app.adapter;
    // The thumbnail is already made by now, so a blob refused here leaves one in the entry;
    // fe_slot_cache_refresh frees it for a slot that is not valid. An adapter without check_state
    // accepts the blob as parsed.
    if (adapter.check_state != nullptr &&
        !adapter.check_state(view.blob, static_cast<size_t>(view.blob_size), msg, msg_size)) {
        return nullptr;
    }
    *blob_size = view.blob_size;
    return view.blob;
}

void fe_slot_thumbnail_free(fe_slot_cache_entry& entry) {
    if (entry.thumbnail != nullptr) SDL_DestroyTexture(entry.thumbnail);
    // Cleared so that a repeated call does not destroy the same texture twice.
    entry.thumbnail = nullptr;
}
