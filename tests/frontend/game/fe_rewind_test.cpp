// The rewind ring over a stand-in board whose state is a blob made from the capture's number:
// blocks that change at different paces, a last block cut short and, now and then, a blob of
// another length. Every step back must hand the board exactly the blob its capture took,
// whatever the budget dropped, wherever the index wrapped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell_test::shell_fixture;

// Each block of the blob changes every `pace` captures (0: never), so deltas carry a few
// blocks, keys all of them.
constexpr uint32_t paces[] = {1, 0, 3, 0, 0, 7, 0, 50, 0, 2, 0, 0, 0};
constexpr size_t blob_length = 12 * fe_rewind_block + 37;

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// The blob of generation `g`: its length changes every 500 generations.
std::vector<uint8_t> blob_of(uint32_t g) {
    std::vector<uint8_t> blob(blob_length + (g / 500 % 2) * 300);
    for (size_t at = 0; at < blob.size(); ++at) {
        const size_t block = at / fe_rewind_block;
        const uint32_t pace = paces[block % std::size(paces)];
        const uint32_t epoch = pace == 0 ? 0 : g / pace;
        // A few bytes of each block vary; the rest stays as a packer likes it.
        blob[at] = at % 61 == 0 ? static_cast<uint8_t>(mix(static_cast<uint32_t>(block) * 40503u + epoch))
                                : static_cast<uint8_t>(block);
    }
    return blob;
}

// The stand-in board: what its state is now, and what each load handed it.
uint32_t generation = 0;
std::vector<uint8_t> last_load;
int32_t load_count = 0;

void* save_blob(uint64_t* length) {
    const std::vector<uint8_t> blob = blob_of(generation);
    void* copy = std::malloc(blob.size());
    std::memcpy(copy, blob.data(), blob.size());
    *length = blob.size();
    return copy;
}

bool load_blob(const void* data, size_t size, char*, size_t) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    last_load.assign(bytes, bytes + size);
    ++load_count;
    return true;
}

class rewind_ring : public shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        generation = 0;
        last_load.clear();
        load_count = 0;
        app().adapter_copy.save_state = save_blob;
        app().adapter_copy.load_state = load_blob;
        app().settings.rewind = 1;
        app().settings.rewind_mb = 512;
        restart();
        ASSERT_NE(ring().entries, nullptr);
    }

    // Small chunks, so that the ring goes past their ends often.
    void restart() {
        fe_rewind_restart(app());
        ring().chunk_size = 2048;
    }

    fe_rewind_ring& ring() { return app().rewind; }
    const fe_rewind_entry* entry(int32_t age) { return ring().entries[(ring().head + age) % ring().capacity]; }

    // One capture of the board as it is, then the board moves on; `held` mirrors the ring:
    // the generation each entry was taken at, oldest first.
    // Walking the whole ring after each of tens of thousands of captures would take minutes:
    // `check` false leaves that out.
    void capture(bool check = true) {
        fe_rewind_capture(app());
        held.push_back(generation++);
        ASSERT_LE(ring().count, static_cast<int32_t>(held.size()));
        held.erase(held.begin(), held.end() - ring().count);
        if (check) expect_well_formed();
    }

    // The oldest entry is a key, no run is longer than the interval, the counted bytes are
    // exactly what the ring holds and its entries fit in them.
    void expect_well_formed() {
        if (ring().count == 0) return;
        ASSERT_EQ(entry(0)->key, 1u) << "a delta without its base";
        uint64_t entries = 0;
        int32_t run = 0;
        for (int32_t age = 0; age < ring().count; ++age) {
            run = entry(age)->key != 0 ? 1 : run + 1;
            ASSERT_LE(run, fe_rewind_key_interval);
            entries += fe_rewind_entry_bytes(entry(age));
        }
        EXPECT_EQ(ring().since_key, run - 1);
        uint64_t chunks = 0, used = 0;
        for (const fe_rewind_chunk* c = ring().oldest_chunk; c != nullptr; c = c->newer) {
            chunks += c->size;
            used += c->used;
            EXPECT_LE(c->used + sizeof(fe_rewind_chunk), c->size);
        }
        EXPECT_EQ(ring().bytes, ring().working + chunks);
        EXPECT_LE(entries, used);
        EXPECT_GE(ring().working, fe_rewind_capacity * sizeof(fe_rewind_entry*) + blob_of(held.back()).size());
    }

    // One step back: the board gets the newest entry's blob, byte for byte.
    void step_back(bool check = true) {
        const uint32_t expected = held.back();
        const int32_t before = load_count;
        ASSERT_TRUE(fe_rewind_step(app()));
        ASSERT_EQ(load_count, before + 1);
        ASSERT_EQ(last_load, blob_of(expected)) << "the blob of generation " << expected;
        held.pop_back();
        ASSERT_EQ(ring().count, static_cast<int32_t>(held.size()));
        if (check) expect_well_formed();
        // The board goes on from there: the next capture is of what it was then.
        generation = expected + 1;
    }

    // Back through the whole ring; the oldest entry stays, its blob the ring's newest.
    void step_back_to_the_oldest() {
        while (ring().count > 1) {
            step_back(ring().count < 2000 || ring().count % 4096 == 0);
            if (HasFatalFailure()) return;
        }
        EXPECT_FALSE(fe_rewind_step(app()));
        ASSERT_EQ(ring().newest_size, blob_of(held.back()).size());
        EXPECT_EQ(std::memcmp(ring().newest, blob_of(held.back()).data(), ring().newest_size), 0);
    }

    std::deque<uint32_t> held;
};

TEST_F(rewind_ring, EveryStepBackLoadsTheBlobItsCaptureTookAcrossRunsLengthsAndTheWrap) {
    const struct {
        const char* name;
        int32_t captures;
    } cases[] = {
        {"within the first run", fe_rewind_key_interval - 3},
        {"over many runs and a change of length", 1100},
        {"past the end of the index", fe_rewind_capacity + 3 * fe_rewind_key_interval + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        held.clear();
        generation = 0;
        for (int32_t i = 0; i < c.captures; ++i) {
            capture(ring().count < 2000 || i % 4096 == 0 || i + 1 == c.captures);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(static_cast<int32_t>(held.size()), ring().count);
        if (c.captures > fe_rewind_capacity) {
            // A full index drops its oldest run whole.
            EXPECT_GT(ring().count, fe_rewind_capacity - fe_rewind_key_interval);
            EXPECT_GT(ring().head + ring().count, ring().capacity) << "the index never wrapped";
        } else {
            EXPECT_EQ(ring().count, c.captures);
        }
        step_back_to_the_oldest();
        if (HasFatalFailure()) return;
    }
}

// Stepping back part of the way and playing on makes a new branch: later steps back walk it,
// then what came before it, across keys.
TEST_F(rewind_ring, StepsBackBetweenCapturesFollowTheBranchThePlayerTook) {
    uint32_t dice = 1;
    for (int32_t round = 0; round < 60; ++round) {
        dice = mix(dice + static_cast<uint32_t>(round));
        const int32_t captures = 1 + static_cast<int32_t>(dice % 45);
        for (int32_t i = 0; i < captures; ++i) capture();
        const int32_t steps = static_cast<int32_t>(dice / 45 % 40);
        for (int32_t i = 0; i < steps && ring().count > 1; ++i) {
            step_back();
            if (HasFatalFailure()) return;
        }
    }
    step_back_to_the_oldest();
}

// A budget drops the oldest runs, each key with the deltas that stand on it, and keeps the
// ring within it; a budget only the newest blob fits makes that a key of its own.
TEST_F(rewind_ring, ABudgetDropsTheOldestKeyFirstWithTheDeltasStandingOnIt) {
    for (int32_t i = 0; i < 2 * fe_rewind_key_interval + 10; ++i) capture();
    ASSERT_EQ(ring().count, 2 * fe_rewind_key_interval + 10);
    // A byte short of what the ring holds: the oldest runs go, whole, until a chunk does.
    ring().budget = ring().bytes - 1;
    const int32_t count_before = ring().count;
    const uint32_t oldest_before = held.front();
    capture();
    const int32_t dropped = count_before + 1 - ring().count;
    EXPECT_GE(dropped, fe_rewind_key_interval);
    EXPECT_EQ(dropped % fe_rewind_key_interval, 0);
    EXPECT_EQ(held.front(), oldest_before + static_cast<uint32_t>(dropped));
    EXPECT_LE(ring().bytes, ring().budget);

    // The ring stays within the budget as it goes on, a run at a time.
    for (int32_t i = 0; i < 300; ++i) {
        capture();
        ASSERT_LE(ring().bytes, ring().budget);
    }
    step_back_to_the_oldest();
    if (HasFatalFailure()) return;

    // Room for little more than the buffers: the newest alone, as a key.
    for (int32_t i = 0; i < 5; ++i) capture();
    ring().budget = ring().working + 1;
    capture();
    ASSERT_EQ(ring().count, 1);
    EXPECT_EQ(entry(0)->key, 1u);
    EXPECT_GT(ring().bytes, ring().budget);
    capture();
    capture();
    ASSERT_EQ(ring().count, 1);
    EXPECT_FALSE(fe_rewind_step(app()));
    EXPECT_EQ(std::memcmp(ring().newest, blob_of(held.back()).data(), ring().newest_size), 0);
}

}  // namespace
