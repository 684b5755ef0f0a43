// The rewind ring: packed snapshots of the board taken as the game runs, the newest stepped
// back to while the rewind key is held, within a budget of memory.
//
// Between two snapshots a few kilobytes of the board's few hundred change, so most entries
// hold only the blocks that changed since the entry before, XOR'd with what they were: the
// same bytes bring the next blob from the one before and the one before back from the next.
// The ring keeps the newest blob whole, so a capture compares against it and a step back
// loads it and undoes the newest delta on it. Every `fe_rewind_key_interval` entries a key
// holds a whole blob; the oldest entry is always a key, and dropping one drops the deltas
// that stand on it, so no entry is ever left without its base.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frontend/game/fe_app.h"
#include "support/compression.h"

namespace {

size_t block_count(size_t blob_size) { return (blob_size + fe_rewind_block - 1) / fe_rewind_block; }
size_t bitmap_size(size_t blob_size) { return (block_count(blob_size) + 7) / 8; }

fe_rewind_entry*& entry_at(fe_rewind_ring& ring, int32_t age_from_oldest) {
    return ring.entries[(ring.head + age_from_oldest) % ring.capacity];
}

void count_working(fe_rewind_ring& ring) {
    const uint64_t before = ring.working;
    ring.working = uint64_t{sizeof(fe_rewind_entry*)} * static_cast<uint64_t>(ring.capacity) + ring.newest_room +
                   ring.work_room + ring.packed_room + (ring.deflater != nullptr ? ring.deflater->memory() : 0);
    ring.bytes = ring.bytes - before + ring.working;
}

// Grows `buffer` to hold `size` bytes; false, with the buffer as it was, when that fails.
bool make_room(uint8_t*& buffer, size_t& room, size_t size) {
    if (room >= size) return true;
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer, size));
    if (grown == nullptr) return false;
    buffer = grown;
    room = size;
    return true;
}

size_t entry_span(size_t packed_size) {
    return (offsetof(fe_rewind_entry, packed) + packed_size + 7) & ~size_t{7};
}

uint8_t* chunk_start(fe_rewind_chunk* chunk) { return reinterpret_cast<uint8_t*>(chunk) + sizeof(fe_rewind_chunk); }

void release_chunk(fe_rewind_ring& ring, fe_rewind_chunk* chunk) {
    (chunk->older != nullptr ? chunk->older->newer : ring.oldest_chunk) = chunk->newer;
    (chunk->newer != nullptr ? chunk->newer->older : ring.newest_chunk) = chunk->older;
    ring.bytes -= chunk->size;
    std::free(chunk);
}

// Room for an entry of `packed_size` bytes after the newest entry; null when memory runs out.
fe_rewind_entry* carve_entry(fe_rewind_ring& ring, size_t packed_size) {
    const size_t span = entry_span(packed_size);
    fe_rewind_chunk* chunk = ring.newest_chunk;
    if (chunk == nullptr || chunk->size - sizeof(fe_rewind_chunk) - chunk->used < span) {
        const size_t size = std::max(ring.chunk_size, sizeof(fe_rewind_chunk) + span);
        auto* grown = static_cast<fe_rewind_chunk*>(std::malloc(size));
        if (grown == nullptr) return nullptr;
        *grown = fe_rewind_chunk{ring.newest_chunk, nullptr, size, 0, 0};
        (ring.newest_chunk != nullptr ? ring.newest_chunk->newer : ring.oldest_chunk) = grown;
        ring.newest_chunk = grown;
        ring.bytes += size;
        // An empty chunk too small for this entry would stay empty.
        if (chunk != nullptr && chunk->live == 0) release_chunk(ring, chunk);
        chunk = grown;
    }
    auto* entry = reinterpret_cast<fe_rewind_entry*>(chunk_start(chunk) + chunk->used);
    chunk->used += span;
    chunk->live += 1;
    return entry;
}

// The oldest entries lie in the oldest chunk and the newest in the newest; the last chunk
// stays, emptied, for the next entry.
void release_oldest_entry(fe_rewind_ring& ring) {
    fe_rewind_chunk* chunk = ring.oldest_chunk;
    chunk->live -= 1;
    if (chunk->live > 0) return;
    if (chunk == ring.newest_chunk) {
        chunk->used = 0;
    } else {
        release_chunk(ring, chunk);
    }
}

void release_newest_entry(fe_rewind_ring& ring, const fe_rewind_entry* entry) {
    fe_rewind_chunk* chunk = ring.newest_chunk;
    const size_t span = entry_span(entry->packed_size);
    if (reinterpret_cast<const uint8_t*>(entry) + span == chunk_start(chunk) + chunk->used) chunk->used -= span;
    chunk->live -= 1;
    if (chunk->live > 0) return;
    if (chunk == ring.oldest_chunk) {
        chunk->used = 0;
    } else {
        release_chunk(ring, chunk);
    }
}

void drop_oldest(fe_rewind_ring& ring) {
    fe_rewind_entry*& entry = entry_at(ring, 0);
    release_oldest_entry(ring);
    entry = nullptr;
    ring.head = (ring.head + 1) % ring.capacity;
    ring.count -= 1;
}

// The oldest key and every delta standing on it; never the run the newest entry belongs to.
bool drop_oldest_run(fe_rewind_ring& ring) {
    if (ring.count - 1 - ring.since_key <= 0) return false;
    drop_oldest(ring);
    while (entry_at(ring, 0)->key == 0) drop_oldest(ring);
    return true;
}

void drop_newest(fe_rewind_ring& ring) {
    fe_rewind_entry*& entry = entry_at(ring, ring.count - 1);
    release_newest_entry(ring, entry);
    entry = nullptr;
    ring.count -= 1;
}

void drop_all(fe_rewind_ring& ring) {
    while (ring.count > 0) drop_newest(ring);
    ring.head = 0;
    ring.since_key = 0;
    ring.newest_size = 0;
}

// XORs the delta in `ring.work` (its stream unpacked, `raw_size` bytes) onto the newest blob.
bool apply_delta(fe_rewind_ring& ring, size_t raw_size) {
    const size_t blocks = block_count(ring.newest_size);
    const size_t map = bitmap_size(ring.newest_size);
    if (raw_size < map) return false;
    const uint8_t* changed = ring.work + map;
    const uint8_t* end = ring.work + raw_size;
    for (size_t b = 0; b < blocks; ++b) {
        if ((ring.work[b / 8] >> (b % 8) & 1) == 0) continue;
        const size_t at = b * fe_rewind_block;
        const size_t length = ring.newest_size - at < fe_rewind_block ? ring.newest_size - at : fe_rewind_block;
        if (static_cast<size_t>(end - changed) < length) return false;
        uint8_t* into = ring.newest + at;
        for (size_t i = 0; i < length; ++i) into[i] ^= changed[i];
        changed += length;
    }
    return changed == end;
}

bool unpack_delta_onto_newest(fe_rewind_ring& ring, const fe_rewind_entry* entry) {
    return entry->key == 0 && entry->raw_size <= ring.work_room &&
           support::decompress_into(entry->packed, entry->packed_size, ring.work, entry->raw_size) &&
           apply_delta(ring, entry->raw_size);
}

// Makes the newest blob the one of the entry `age` (from the oldest): its key unpacked, then
// each delta after it up to that entry.
bool rebuild_newest(fe_rewind_ring& ring, int32_t age) {
    int32_t key_age = age;
    while (key_age > 0 && entry_at(ring, key_age)->key == 0) --key_age;
    const fe_rewind_entry* key = entry_at(ring, key_age);
    if (key->key == 0 || !make_room(ring.newest, ring.newest_room, key->raw_size) ||
        !support::decompress_into(key->packed, key->packed_size, ring.newest, key->raw_size))
        return false;
    ring.newest_size = key->raw_size;
    for (int32_t a = key_age + 1; a <= age; ++a) {
        if (!unpack_delta_onto_newest(ring, entry_at(ring, a))) return false;
    }
    ring.since_key = age - key_age;
    return true;
}

// Packs `size` bytes from `data` into `ring.packed`; false when that fails.
bool pack(fe_rewind_ring& ring, const uint8_t* data, size_t size, size_t* packed_size) {
    return size <= 0xFFFFFFFFu && ring.deflater->compress(data, size, ring.packed, ring.packed_room, packed_size);
}

// An entry of what `ring.packed` holds, after the newest; null when memory runs out.
fe_rewind_entry* make_entry(fe_rewind_ring& ring, size_t raw_size, size_t packed_size, uint32_t key) {
    fe_rewind_entry* entry = carve_entry(ring, packed_size);
    if (entry == nullptr) return nullptr;
    entry->raw_size = static_cast<uint32_t>(raw_size);
    entry->packed_size = static_cast<uint32_t>(packed_size);
    entry->key = key;
    std::memcpy(entry->packed, ring.packed, packed_size);
    return entry;
}

// The delta from the newest blob to `blob` into `ring.work`; returns its length.
size_t make_delta(fe_rewind_ring& ring, const uint8_t* blob) {
    const size_t size = ring.newest_size;
    const size_t map = bitmap_size(size);
    std::memset(ring.work, 0, map);
    uint8_t* changed = ring.work + map;
    for (size_t at = 0, b = 0; at < size; at += fe_rewind_block, ++b) {
        const size_t length = size - at < fe_rewind_block ? size - at : fe_rewind_block;
        if (std::memcmp(blob + at, ring.newest + at, length) == 0) continue;
        ring.work[b / 8] = static_cast<uint8_t>(ring.work[b / 8] | 1u << (b % 8));
        for (size_t i = 0; i < length; ++i) changed[i] = static_cast<uint8_t>(blob[at + i] ^ ring.newest[at + i]);
        changed += length;
    }
    return static_cast<size_t>(changed - ring.work);
}

void add_newest(fe_rewind_ring& ring, fe_rewind_entry* entry) {
    entry_at(ring, ring.count) = entry;
    ring.count += 1;
    ring.since_key = entry->key != 0 ? 0 : ring.since_key + 1;
}

// Over the budget with only the newest run left: the newest blob becomes a key of its own
// and the rest goes. When that cannot be packed the run stays, over the budget.
void rekey_newest(fe_rewind_ring& ring) {
    size_t packed_size = 0;
    if (!pack(ring, ring.newest, ring.newest_size, &packed_size)) return;
    const size_t kept = ring.newest_size;
    drop_all(ring);
    ring.newest_size = kept;
    fe_rewind_entry* key = make_entry(ring, kept, packed_size, 1);
    if (key == nullptr) {
        ring.newest_size = 0;  // the ring is empty: the next capture makes a key
        return;
    }
    add_newest(ring, key);
}

}  // namespace

void fe_rewind_capture(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || app.adapter->save_state == nullptr) return;
    uint64_t length = 0;
    auto* blob = static_cast<uint8_t*>(app.adapter->save_state(&length));
    if (blob == nullptr) return;
    const size_t size = static_cast<size_t>(length);
    const bool rooms = length <= 0xFFFFFFFFu && make_room(ring.work, ring.work_room, size + bitmap_size(size)) &&
                       make_room(ring.packed, ring.packed_room, support::compress_bound(size + bitmap_size(size)));
    count_working(ring);
    const bool key = ring.count == 0 || ring.newest_size != size || ring.since_key + 1 >= fe_rewind_key_interval;
    const size_t raw_size = !rooms ? 0 : key ? size : make_delta(ring, blob);
    size_t packed_size = 0;
    fe_rewind_entry* entry = nullptr;
    if (rooms && pack(ring, key ? blob : ring.work, raw_size, &packed_size))
        entry = make_entry(ring, raw_size, packed_size, key ? 1 : 0);
    if (entry == nullptr) {
        std::free(blob);
        return;
    }
    // The index is full: the oldest run goes, never the newest, as a full index holds many.
    static_assert(fe_rewind_capacity > fe_rewind_key_interval);
    if (ring.count == ring.capacity) drop_oldest_run(ring);
    add_newest(ring, entry);
    // The board's blob becomes the newest, and the one before goes: the heap then hands the
    // next capture the same memory again instead of fresh pages.
    std::free(ring.newest);
    ring.newest = blob;
    ring.newest_size = size;
    ring.newest_room = size;
    count_working(ring);

    while (ring.bytes > ring.budget && drop_oldest_run(ring)) {
    }
    // The newest snapshot always stays, even when it alone is over the budget.
    if (ring.bytes > ring.budget && ring.count > 1) rekey_newest(ring);
}

bool fe_rewind_step_back(fe_app_state& app) {
    fe_rewind_ring& ring = app.rewind;
    if (ring.entries == nullptr || ring.count <= 1) return false;
    bool loaded = false;
    if (app.adapter->load_state != nullptr) {
        char message[128];
        loaded = app.adapter->load_state(ring.newest, ring.newest_size, message, sizeof message);
    }
    const fe_rewind_entry* newest = entry_at(ring, ring.count - 1);
    const bool rebuilt = newest->key == 0 ? unpack_delta_onto_newest(ring, newest) : rebuild_newest(ring, ring.count - 2);
    if (newest->key == 0 && rebuilt) ring.since_key -= 1;
    drop_newest(ring);
    count_working(ring);  // an older run's blob may have needed more room
    // Only a fault of this program could leave the blob unknown; the history then goes
    // rather than hand out a wrong one.
    if (!rebuilt) drop_all(ring);
    return loaded;
}

void fe_rewind_free(fe_rewind_ring& ring) {
    while (ring.oldest_chunk != nullptr) release_chunk(ring, ring.oldest_chunk);
    std::free(ring.entries);
    std::free(ring.newest);
    std::free(ring.work);
    std::free(ring.packed);
    delete ring.deflater;
    ring = fe_rewind_ring{};
}

void fe_rewind_restart(fe_app_state& app) {
    fe_rewind_free(app.rewind);
    if (!app.settings.rewind) return;
    fe_rewind_ring& ring = app.rewind;
    ring.entries = static_cast<fe_rewind_entry**>(std::calloc(fe_rewind_capacity, sizeof(fe_rewind_entry*)));
    ring.deflater = new (std::nothrow) support::deflater(1);
    if (ring.entries == nullptr || ring.deflater == nullptr || !ring.deflater->ready()) {
        fe_rewind_free(ring);  // rewind stays off for this game
        return;
    }
    ring.capacity = fe_rewind_capacity;
    ring.chunk_size = fe_rewind_chunk_size;
    ring.budget = static_cast<uint64_t>(app.settings.rewind_mb < 0 ? 0 : app.settings.rewind_mb) * 1048576u;
    count_working(ring);
}
