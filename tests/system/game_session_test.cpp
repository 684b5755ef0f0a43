// The test game in the frontend's own session, driven as a player would through SDL's
// keyboard state: a save state and a rewind taken mid-game, with tones playing and scores
// changing, continue exactly as the first run did; a recorded movie plays back the same
// picture on every frame; switching the version mid-game runs the other version as a start on
// it would.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "port/pgm_adapter.h"
#include "board/pgm_board.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_states.h"
#include "support/compression.h"
#include "tests/frontend/board_session.h"
#include "tests/frontend/held_inputs.h"
#include "tests/frontend/state_files.h"
#include "tests/frontend/temp_folder.h"

namespace {

using bytes = std::vector<uint8_t>;

// A player's inputs at a frame of the game: both players' button A tapped now and then
// (each a tone and a score), P1 moving left and right, P2 up and down.
uint32_t player_inputs(int frame)
{
    uint32_t word = 0;
    if (frame % 20 < 3) word |= 1u << 4;
    if (frame % 25 < 2) word |= 1u << 12;
    word |= (frame / 30) % 2 ? 1u << 3 : 1u << 2;
    word |= (frame / 40) % 2 ? 1u << 8 : 1u << 9;
    return word;
}

class GameSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(PGM_TEST_GAME_DIR).empty())
            GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                            "installed, so the test game was not built";
        open_session(0, data_);
    }
    void TearDown() override { close_session(); }

    static std::string set_path(int32_t version)
    {
        return std::string(PGM_TEST_GAME_DIR) + (version == 0 ? "/sqk9.zip" : "/sqkkelemc.zip");
    }
    // The frontend as it stands after loading the version's set from its data folder and
    // starting a game.
    void open_session(int32_t version, const temp_folder& data)
    {
        ASSERT_FALSE(data.path().empty());
        app_.reset(new fe_app_state());
        fe_app_state& a = *app_;
        board_session::prepare(a, suite_, version, data.path(), buffers_);
        a.settings.rewind = 1;
        ASSERT_EQ(fe_load_rom(a, set_path(version).c_str()), 1) << a.rom_message;
        fe_start_game(a);
        a.release_wait = 0;
    }
    void close_session()
    {
        if (!app_) return;
        hold_inputs(*app_, 0);
        board_session::close(*app_);
        app_.reset();
    }

    fe_app_state& app() { return *app_; }
    // Frames `from` to `to` - 1 of the player's inputs; the picture hash of each, and the
    // board blob after each when `blobs` is given.
    std::vector<uint32_t> play(int from, int to, std::vector<bytes>* blobs = nullptr)
    {
        std::vector<uint32_t> hashes;
        for (int frame = from; frame < to; ++frame) {
            hold_inputs(app(), player_inputs(frame));
            fe_run_frame(app());
            fe_app_fetch_picture(app());
            hashes.push_back(picture_hash());
            if (blobs != nullptr) blobs->push_back(board_blob());
        }
        hold_inputs(app(), 0);
        return hashes;
    }
    bytes board_blob() { return state_files::game_blob(*app().adapter); }
    uint32_t picture_hash() const { return support::crc32(buffers_.xrgb.data(), buffers_.xrgb.size() * 4); }
    // Player 1's score, BCD tens at 0x81B436.
    uint32_t score_p1() const
    {
        const pgm_board& b = *pgm_adapter::board;
        return uint32_t{b.main_ram[0xDA1B]} << 16 | b.main_ram[0xDA1C];
    }

    const fe_game_suite suite_{"sqk9", "Stormquill Kel-Um-Rin", "", pgm_adapter_records(), pgm_adapter_record_count};
    temp_folder data_;
    std::unique_ptr<fe_app_state> app_;
    board_session::buffers buffers_;
};

TEST_F(GameSession, ASaveStateAndARewindMidGameContinueIdentically)
{
    play(0, 90);
    const uint32_t score_then = score_p1();
    EXPECT_GT(score_then, 0u);   // the presses reached the game
    const bytes saved = board_blob();
    ASSERT_EQ(fe_state_save_slot(app(), 1), 1);
    const std::vector<uint32_t> first = play(90, 150);
    const bytes end = board_blob();
    EXPECT_NE(score_p1(), score_then);

    ASSERT_EQ(fe_state_load_slot(app(), 1), 1) << app().dialog.text;
    EXPECT_EQ(board_blob(), saved);
    // A load waits for every held key to be let go before inputs reach the game again; the
    // player here lets go at once.
    app().release_wait = 0;
    std::vector<bytes> blobs;
    EXPECT_EQ(play(90, 150, &blobs), first);
    EXPECT_EQ(board_blob(), end);

    // Each rewind step loads the newest snapshot and drops it, so two steps go back to the
    // board as it was after one of the frames above, at least four before the last; from
    // there the same inputs give the same frames again.
    fe_rewind_step(app());
    fe_rewind_step(app());
    const bytes rewound = board_blob();
    size_t at = blobs.size();
    for (size_t k = 0; k < blobs.size(); ++k)
        if (blobs[k] == rewound) at = k;
    ASSERT_LT(at + 1, blobs.size()) << "the rewound board is none of the last frames'";
    const std::vector<uint32_t> again = play(90 + int(at) + 1, 150);
    EXPECT_EQ(again, std::vector<uint32_t>(first.begin() + std::ptrdiff_t(at) + 1, first.end()));
    EXPECT_EQ(board_blob(), end);
}

TEST_F(GameSession, AMovieReplaysTheSamePictureOnEveryFrame)
{
    play(0, 30);
    fe_movie_record(app());
    ASSERT_NE(app().movie_file, nullptr);
    const std::vector<uint32_t> recorded = play(30, 330);
    const bytes end = board_blob();
    fe_stop_movie(app());

    fe_movie_play(app());
    ASSERT_NE(app().movie_data, nullptr) << app().dialog.text;
    int differing = 0;
    for (size_t k = 0; k < recorded.size(); ++k) {
        fe_run_frame(app());
        fe_app_fetch_picture(app());
        differing += picture_hash() != recorded[k];
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(board_blob(), end);
}

// Select Version's switch ends the game, loads the other version's set from its remembered
// path and powers that version on: the next game shows, frame for frame, what a session
// started on that version shows, and not what the first version shows.
TEST_F(GameSession, TheVersionSwitchRunsTheOtherVersionAsAStartOnItWould)
{
    const std::vector<uint32_t> first_version = play(0, 120);
    std::snprintf(app().rom_paths[1], fe_path_max, "%s", set_path(1).c_str());
    fe_switch_version(app(), 1);
    ASSERT_EQ(app().rom_loaded, 1) << app().rom_message;
    EXPECT_EQ(app().variant, 1);
    EXPECT_STREQ(app().adapter->id, "sqk9_ember_crest");
    EXPECT_EQ(pgm_adapter::board->rom.version, 1u);
    fe_start_game(app());
    app().release_wait = 0;   // the switch waits for held keys to be let go; none are held
    const std::vector<uint32_t> switched = play(0, 120);
    EXPECT_NE(switched.back(), first_version.back());

    close_session();
    temp_folder fresh_data;
    open_session(1, fresh_data);
    EXPECT_EQ(play(0, 120), switched);
}

}  // namespace
