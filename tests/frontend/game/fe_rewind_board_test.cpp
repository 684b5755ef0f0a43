// The rewind ring over a long run of the test game with players pressing and moving, under a
// budget small enough that the oldest runs go while it plays: every step back, now a few,
// now across keys, at the end through the whole ring, hands the board exactly the blob its
// capture took, and the game plays on from each as a board does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_states.h"
#include "board_session.h"
#include "held_inputs.h"
#include "state_files.h"
#include "support/compression.h"
#include "temp_folder.h"

namespace {

using state_files::bytes;

#ifdef PGM_REWIND_BOARD_SAMPLED
constexpr int32_t run_frames = 600;
#else
constexpr int32_t run_frames = 3000;
#endif

// What each load handed the board, and the board's own load behind it.
std::vector<bytes> loads;
bool (*board_load)(const void*, size_t, char*, size_t) = nullptr;

bool recording_load(const void* data, size_t size, char* message, size_t message_size) {
    const auto* first = static_cast<const uint8_t*>(data);
    loads.emplace_back(first, first + size);
    return board_load(data, size, message, message_size);
}

class rewind_board : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(PGM_TEST_GAME_SET).empty())
            GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                            "installed, so the test game was not built";
        ASSERT_FALSE(data_.path().empty());
        app_.reset(new fe_app_state());
        board_session::prepare(*app_, suite_, 0, data_.path(), buffers_);
        app_->settings.rewind = 1;
        ASSERT_EQ(fe_load_rom(*app_, PGM_TEST_GAME_SET), 1) << app_->rom_message;
        fe_start_game(*app_);
        ASSERT_NE(app_->rewind.entries, nullptr);
        app_->rewind.chunk_size = 8192;  // small, so that budget drops come often
        board_load = app_->adapter_copy.load_state;
        app_->adapter_copy.load_state = recording_load;
        loads.clear();
    }
    void TearDown() override {
        if (app_) board_session::close(*app_);
    }

    fe_app_state& app() { return *app_; }
    fe_rewind_ring& ring() { return app_->rewind; }

    // Player 1 moves left and right and both players press button A now and then.
    uint32_t held_on(int32_t g) const {
        const fe_input_desc* inputs = app_->adapter->inputs;
        const int32_t count = app_->adapter->input_count;
        uint32_t word = 0;
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = inputs[i].name;
            const bool pressed = ((name == "p1_b1" || name == "p2_b1") && g % 32 < 4) ||
                                 name == (g / 64 % 2 ? "p1_left" : "p1_right");
            if (pressed) word |= inputs[i].mask;
        }
        return word;
    }
    // One frame; when it took a snapshot, the blob it took, packed to keep the test small.
    void run_frame(int32_t g) {
        app().release_wait = 0;
        hold_inputs(app(), held_on(g));
        const int32_t count = ring().count;
        const uint64_t played = app().frames_played;
        fe_run_frame(app());
        ASSERT_EQ(app().running, 1) << app().dialog.text;
        if (app().frames_played % 4 != 0) return;
        ASSERT_EQ(app().frames_played, played + 1);
        const bytes blob = state_files::game_blob(*app().adapter);
        bytes packed;
        ASSERT_TRUE(support::compress(blob.data(), blob.size(), 1, packed));
        held.push_back({blob.size(), packed});
        ASSERT_LE(ring().count, count + 1);
        held.erase(held.begin(), held.end() - ring().count);
    }
    void step_back() {
        const size_t before = loads.size();
        ASSERT_TRUE(fe_rewind_step(app()));
        ASSERT_EQ(loads.size(), before + 1);
        bytes expected;
        ASSERT_TRUE(support::decompress(held.back().packed.data(), held.back().packed.size(), held.back().size,
                                        expected));
        ASSERT_TRUE(loads.back() == expected) << "a step back loaded another blob than its capture took";
        // The board took it as it was saved: what it saves now is that blob again.
        ASSERT_TRUE(state_files::game_blob(*app().adapter) == expected);
        held.pop_back();
        ASSERT_EQ(ring().count, static_cast<int32_t>(held.size()));
        ++steps;
    }

    struct capture {
        size_t size;
        bytes packed;
    };
    std::vector<capture> held;  // the blob of each entry the ring holds, oldest first
    int32_t steps = 0;

    const fe_game_suite suite_{"sqk9", "Stormquill Kel-Um-Rin", "", pgm_adapter_records(), pgm_adapter_record_count};
    temp_folder data_;
    std::unique_ptr<fe_app_state> app_;
    board_session::buffers buffers_;
};

TEST_F(rewind_board, EveryStepBackOfALongRunLoadsTheBlobItsCaptureTook) {
    // A budget of about forty snapshots beyond the buffers: runs go as it plays.
    for (int32_t g = 0; g < 4 * fe_rewind_key_interval; ++g) run_frame(g);
    uint64_t entries = 0;
    for (int32_t age = 0; age < ring().count; ++age)
        entries += fe_rewind_entry_bytes(ring().entries[(ring().head + age) % ring().capacity]);
    ring().budget = ring().working + 40 * entries / static_cast<uint64_t>(ring().count) + 2 * ring().chunk_size;
    int32_t dropped_runs = 0;
    uint32_t dice = 7;
    for (int32_t g = 4 * fe_rewind_key_interval; g < run_frames; ++g) {
        const int32_t count = ring().count;
        run_frame(g);
        if (HasFatalFailure()) return;
        // The budget holds from each capture on.
        if (app().frames_played % 4 == 0) {
            ASSERT_LE(ring().bytes, ring().budget);
        }
        if (ring().count < count) ++dropped_runs;
        // Every two hundred frames or so, back a few snapshots or across a key, then on.
        if (g % 197 == 196) {
            dice = dice * 1103515245u + 12345u;
            const int32_t back = 1 + static_cast<int32_t>(dice >> 16) % (fe_rewind_key_interval + 8);
            for (int32_t i = 0; i < back && ring().count > 1; ++i) {
                step_back();
                if (HasFatalFailure()) return;
            }
        }
    }
    while (ring().count > 1) {
        step_back();
        if (HasFatalFailure()) return;
    }
    std::printf("rewind over the test game: %d frames, %d steps back, %d runs dropped\n", run_frames, steps,
                dropped_runs);
    EXPECT_GT(dropped_runs, 0);
    EXPECT_GT(steps, run_frames / 16);
}

}  // namespace
