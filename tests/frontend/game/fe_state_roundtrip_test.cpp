// The board's own states as the frontend keeps them, over a long real run of the board's
// 68000 test program: every rewind snapshot and every movie's starting state loads back and
// the game runs on exactly as the run that was never cut. A board that can no longer reach a
// frame end stops the game with its message instead of hanging the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "board/pgm_board.h"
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

#ifdef PGM_STATE_ROUNDTRIP_SAMPLED
constexpr int32_t run_frames = 240;
#else
constexpr int32_t run_frames = 1000;
#endif

class state_roundtrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(data_.path().empty());
        board_session::write_test_program_set(data_, state_files::read(PGM_MAIN_TEST_PROGRAM));
        if (HasFatalFailure()) return;
        app_.reset(new fe_app_state());
        board_session::prepare(*app_, suite_, 0, data_.path(), buffers_);
        app_->settings.rewind = 1;
        ASSERT_EQ(fe_load_rom(*app_, data_.at("sqk9.zip").c_str()), 1) << app_->rom_message;
        fe_start_game(*app_);
        ASSERT_NE(app_->rewind.entries, nullptr);
    }
    void TearDown() override {
        if (app_) board_session::close(*app_);
    }

    fe_app_state& app() { return *app_; }
    // What a player holds on frame `g`: one of player 1's first inputs, changing every few frames.
    uint32_t held_on(int32_t g) const {
        const int32_t count = std::min(app_->adapter->input_count, 7);
        const int32_t pick = g / 5 % (count + 1);
        return pick < count ? app_->adapter->inputs[pick].mask : 0;
    }
    void run_frame(int32_t g) {
        app().release_wait = 0;
        hold_inputs(app(), held_on(g));
        fe_run_frame(app());
    }
    // The game's state bytes and picture after a frame, as checksums.
    struct moment {
        uint32_t state = 0;
        uint32_t picture = 0;
        bool operator==(const moment& o) const { return state == o.state && picture == o.picture; }
    };
    moment now() {
        fe_app_fetch_picture(app());
        const bytes blob = state_files::game_blob(*app().adapter);
        return {support::crc32(blob.data(), blob.size()),
                support::crc32(buffers_.xrgb.data(), buffers_.xrgb.size() * 4)};
    }

    const fe_game_suite suite_{"sqk9", "Stormquill Kel-Um-Rin", "", pgm_adapter_records(), pgm_adapter_record_count};
    temp_folder data_;
    std::unique_ptr<fe_app_state> app_;
    board_session::buffers buffers_;
};

// The run once uncut, then again from the same start with a rewind step after every few
// snapshots and a movie recorded and played back now and then: every frame of the second run,
// and the moment each snapshot or movie brings back, matches the first.
TEST_F(state_roundtrip, RewindSnapshotsAndMovieStartsLoadBackAndRunOnAsTheUncutRun) {
    const bytes start = state_files::game_blob(*app().adapter);
    std::vector<moment> uncut(static_cast<size_t>(run_frames) + 1);
    uncut[0] = now();
    for (int32_t g = 0; g < run_frames; ++g) {
        run_frame(g);
        ASSERT_EQ(app().running, 1) << app().dialog.text;
        uncut[static_cast<size_t>(g) + 1] = now();
    }

    char message[256] = "";
    ASSERT_TRUE(app().adapter->load_state(start.data(), start.size(), message, sizeof message)) << message;
    fe_rewind_restart(app());
    // The frame each snapshot in the ring was taken after, oldest first.
    std::vector<int32_t> snapshot_frames;
    int32_t g = 0;
    int32_t captures = 0, rewinds = 0, movies = 0;
    while (g < run_frames) {
        run_frame(g);
        ++g;
        ASSERT_EQ(uncut[static_cast<size_t>(g)], now()) << "frame " << g << " of the run with rewinds";
        if (app().frames_played % 4 == 0) {
            snapshot_frames.push_back(g);
            ++captures;
        }
        // The ring drops its oldest snapshots as it fills.
        while (static_cast<int32_t>(snapshot_frames.size()) > app().rewind.count)
            snapshot_frames.erase(snapshot_frames.begin());
        // Every third snapshot, two steps back: the newest, then the one before it.
        if (app().frames_played % 12 == 0 && app().rewind.count > 2) {
            for (int step = 0; step < 2; ++step) {
                fe_rewind_step(app());
                g = snapshot_frames.back();
                snapshot_frames.pop_back();
                ASSERT_EQ(uncut[static_cast<size_t>(g)], now()) << "rewound to frame " << g;
                ++rewinds;
            }
        }
        // Now and then a movie of twelve frames, played back from its starting state.
        if (g % 97 == 50 && g + 12 <= run_frames) {
            const int32_t from = g;
            fe_movie_record(app());
            ASSERT_NE(app().movie_file, nullptr);
            for (int32_t k = 0; k < 12; ++k) run_frame(g++);
            fe_stop_movie(app());
            fe_movie_play(app());
            ASSERT_NE(app().movie_data, nullptr) << app().dialog.text;
            g = from;
            ASSERT_EQ(uncut[static_cast<size_t>(g)], now()) << "the movie's start, frame " << g;
            for (int32_t k = 0; k < 12; ++k) {
                run_frame(g++);
                ASSERT_EQ(uncut[static_cast<size_t>(g)], now()) << "frame " << g << " of the movie";
            }
            fe_stop_movie(app());
            // The next movie must be the newest one: none is kept.
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(app().dirs[dir_movies], ignored))
                std::filesystem::remove(entry.path(), ignored);
            // The snapshots taken while recording lie ahead of the movie's start: the ring
            // goes on from here.
            fe_rewind_restart(app());
            snapshot_frames.clear();
            ++movies;
        }
    }
    std::printf("frontend round trips: %d frames, %d snapshots, %d rewind steps, %d movies, refusals 0\n",
                run_frames, captures, rewinds, movies);
    EXPECT_GT(rewinds, run_frames / 12);
    EXPECT_GT(movies, 0);
}

// A board on which no frame end can come stops the game with its message, at once.
TEST_F(state_roundtrip, ABoardThatCannotReachAFrameEndStopsTheGameWithItsMessage) {
    for (int32_t g = 0; g < 5; ++g) run_frame(g);
    sched_timer_enable(pgm_adapter::board->tm_frame_end, 0);
    fe_run_frame(app());
    EXPECT_EQ(app().running, 0);
    EXPECT_STREQ(app().dialog.title, "The game stopped");
    EXPECT_EQ(std::string(app().dialog.text).rfind(pgm_adapter::board->fault, 0), 0u) << app().dialog.text;
    EXPECT_FALSE(pgm_adapter::board->fault.empty());
}

}  // namespace
