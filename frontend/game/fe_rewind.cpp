// The rewind ring: packed snapshots of the board taken as the game runs, the newest stepped
// back to while the rewind key is held, within a budget of memory.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "support/compression.h"

namespace {

void drop_oldest(fe_rewind_ring& ring) {
    const int32_t index = ring.head;
    ring.bytes -= ring.sizes[index];
    std::free(ring.entries[index]);
    ring.entries[index] = nullptr;
    ring.sizes[index] = 0;
    ring.head = (ring.head + 1) % ring.capacity;
    ring.count -= 1;
}

void drop_newest(fe_rewind_ring& ring) {
    const int32_t index = (ring.head + ring.count - 1) % ring.capacity;
    ring.bytes -= ring.sizes[index];
    std::free(ring.entries[index]);
    ring.entries[index] = nullptr;
    ring.sizes[index] = 0;
    ring.count -= 1;
}

}  // namespace

void fe_rewind_capture(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || app.adapter->save_state == nullptr) return;
    uint64_t length = 0;
    void* blob = app.adapter->save_state(&length);
    if (blob == nullptr) return;
    fe_rewind_entry* entry = nullptr;
    try {
        std::vector<uint8_t> packed;
        if (length <= 0xFFFFFFFFu && support::compress(blob, static_cast<size_t>(length), 1, packed)) {
            entry = static_cast<fe_rewind_entry*>(std::malloc(8 + packed.size()));
            if (entry != nullptr) {
                entry->raw_size = static_cast<uint32_t>(length);
                entry->packed_size = static_cast<uint32_t>(packed.size());
                std::memcpy(entry->packed, packed.data(), packed.size());
            }
        }
    } catch (const std::exception&) {
        entry = nullptr;
    }
    std::free(blob);
    if (entry == nullptr) return;

    if (ring.count == ring.capacity) drop_oldest(ring);
    const int32_t index = (ring.head + ring.count) % ring.capacity;
    ring.entries[index] = entry;
    ring.sizes[index] = static_cast<uint64_t>(entry->packed_size) + 8;
    ring.bytes += ring.sizes[index];
    ring.count += 1;
    // The newest snapshot always stays, even when it alone is over the budget.
    while (ring.bytes > ring.budget && ring.count > 1) drop_oldest(ring);
}

bool fe_rewind_step(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || ring.count <= 1) return false;
    const fe_rewind_entry* entry = ring.entries[(ring.head + ring.count - 1) % ring.capacity];
    bool loaded = false;
    try {
        std::vector<uint8_t> blob;
        if (support::decompress(entry->packed, entry->packed_size, entry->raw_size, blob) &&
            app.adapter->load_state != nullptr) {
            char message[128];
            loaded = app.adapter->load_state(blob.data(), blob.size(), message, sizeof message);
        }
    } catch (const std::exception&) {
        loaded = false;
    }
    drop_newest(ring);
    if (loaded) {
        fe_picture_changed(app);
        fe_stop_movie(app);  // the movie would go out of step with the board
    }
    return loaded;
}

void fe_rewind_free(fe_rewind_ring& ring) {
    if (ring.entries != nullptr) {
        for (int32_t i = 0; i < ring.capacity; ++i) std::free(ring.entries[i]);
    }
    std::free(ring.entries);
    std::free(ring.sizes);
    ring = fe_rewind_ring{};
}

void fe_rewind_restart(fe_app_state& app) {
    fe_rewind_free(app.rewind);
    if (!app.settings.rewind) return;
    fe_rewind_ring& ring = app.rewind;
    ring.entries = static_cast<fe_rewind_entry**>(std::calloc(fe_rewind_capacity, sizeof(fe_rewind_entry*)));
    ring.sizes = static_cast<uint64_t*>(std::calloc(fe_rewind_capacity, sizeof(uint64_t)));
    if (ring.entries == nullptr || ring.sizes == nullptr) {
        fe_rewind_free(ring);  // rewind stays off for this game
        return;
    }
    ring.capacity = fe_rewind_capacity;
    ring.budget = static_cast<uint64_t>(app.settings.rewind_mb < 0 ? 0 : app.settings.rewind_mb) * 1048576u;
}
