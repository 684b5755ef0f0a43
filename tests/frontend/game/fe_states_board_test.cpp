// Save states and input movies over the real board running its 68000 test program from a
// synthetic set of the first version.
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
using state_files::read;

// Each test starts on a running game: SetUp writes the program set into a temporary folder,
// prepares the app over buffers_, loads the set and starts it. Tests then move forward through
// run, which fetches the picture once after its last frame, so the picture and its checksum belong
// to the last frame run. Two things decide whether moments are equal: the bytes the board
// serializes and the pixels in buffers_. Movie tests step one frame at a time, because a checksum
// is wanted for each frame.
class board_states : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(data_.path().empty());
        board_session::write_test_program_set(data_, read(PGM_MAIN_TEST_PROGRAM));
        // A fatal failure in the helper returns only from the helper, so SetUp must stop here
        // itself before it loads a set that may not exist.
        if (HasFatalFailure()) return;

        app_.reset(new fe_app_state());
        board_session::prepare(*app_, suite_, 0, data_.path(), buffers_);
        ASSERT_EQ(fe_load_rom(*app_, data_.at("sqk9.zip").c_str()), 1) << app_->rom_message;
        fe_start_game(*app_);
    }
    void TearDown() override {
        // googletest runs TearDown even when SetUp stopped early, and then app_ is still null.
        if (app_) board_session::close(*app_);
    }

    fe_app_state& app() { return *app_; }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) fe_run_frame(app());
        fe_app_fetch_picture(app());
    }
    bytes board_blob() { return state_files::game_blob(*app().adapter); }
    std::vector<uint32_t> picture() const { return buffers_.xrgb; }
    uint32_t picture_hash() const { return support::crc32(buffers_.xrgb.data(), buffers_.xrgb.size() * 4); }
    std::string slot_path(int32_t slot) { return state_files::slot_path(app(), slot); }

    const fe_game_suite suite_{"sqk9", "Stormquill Kel-Um-Rin", "", pgm_adapter_records(), pgm_adapter_record_count};
    temp_folder data_;
    std::unique_ptr<fe_app_state> app_;
    board_session::buffers buffers_;
};

TEST_F(board_states, ASlotHoldsTheBoardAndItsPictureAndLoadsBackExactly) {
    run(60);
    const std::vector<uint32_t> saved_picture = picture();
    const bytes saved = board_blob();
    ASSERT_EQ(fe_state_save_slot(app(), 1), 1);

    // The thumbnail is every other pixel of every other row of the picture, in RGB565.
    const bytes file = read(slot_path(1));
    // A 96-byte header, 50176 bytes of thumbnail, the 4-byte blob size, the blob and a 4-byte
    // checksum.
    ASSERT_EQ(file.size(), 96u + 224 * 112 * 2 + 4 + saved.size() + 4);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 112; ++y) {
        for (int32_t x = 0; x < 224; ++x) {
            const uint32_t p = saved_picture[2 * y * 448 + 2 * x];
            // Keeps the top five, six and five bits of red, green and blue: 0x8C4A21 gives 0x11,
            // 0x12 and 0x04, packed as 0x8A44.
            const uint32_t expected = (p >> 19 & 0x1F) << 11 | (p >> 10 & 0x3F) << 5 | (p >> 3 & 0x1F);
            const uint8_t* at = file.data() + 96 + 2 * (224 * y + x);
            // Mismatches are counted, so a broken conversion reports one number instead of up to
            // 25088 failures.
            wrong += (static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8) != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(bytes(file.end() - 4 - static_cast<std::ptrdiff_t>(saved.size()), file.end() - 4), saved);

    run(45);
    // The board must have moved on, or the load below could do nothing and still pass.
    EXPECT_NE(board_blob(), saved);
    ASSERT_EQ(fe_state_load_slot(app(), 1), 1) << app().dialog.text;
    // Save, load, save gives the same bytes, and the picture shown is the loaded moment's.
    EXPECT_EQ(board_blob(), saved);
    EXPECT_EQ(picture(), saved_picture);

    // The autosave at the game's end, and the main menu's Continue from it.
    run(10);
    const bytes at_end = board_blob();
    fe_end_game(app(), 1);
    fe_start_game(app());
    run(3);
    ASSERT_EQ(fe_state_load_slot(app(), 0), 1) << app().dialog.text;
    EXPECT_EQ(board_blob(), at_end);
    fe_slot_cache_refresh(app());
    EXPECT_EQ(app().slot_cache[0].valid, 1) << app().slot_cache[0].message;
    EXPECT_EQ(app().slot_cache[1].valid, 1) << app().slot_cache[1].message;
    // The count is the one at the save, 60, not the 45 frames run after it.
    EXPECT_EQ(app().slot_cache[1].frames, 60u);
}

TEST_F(board_states, AStateTheBoardRefusesLeavesItExactlyAsItWas) {
    run(20);
    const bytes blob = board_blob();
    run(20);
    // Taken 20 frames after blob, so a refused state that was partly applied would show as a
    // difference.
    const bytes before = board_blob();
    struct bad_blob {
        const char* what;
        bytes data;
    };
    bytes wrong_magic = blob;
    wrong_magic[0] ^= 0xFF;
    const bad_blob table[] = {
        {"another magic", wrong_magic},
        {"cut short", bytes(blob.begin(), blob.end() - 100)},
        {"one byte only", bytes(blob.begin(), blob.begin() + 1)},
    };
    for (const bad_blob& b : table) {
        const fe_state_stamp stamp{app().adapter->id, app().adapter->runtime_version, app().adapter->rom_fingerprint(),
                                   0, 0};
        uint64_t size = 0;
        // The container itself is sound, with the right id, fingerprint and checksum, so the
        // refusal has to come from the board.
        uint8_t* container = fe_state_build(stamp, app().picture_xrgb, 448, 224, b.data.data(), b.data.size(), &size);
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(fe_write_file_atomic(slot_path(4).c_str(), container, static_cast<size_t>(size)), 1);
        std::free(container);
        EXPECT_EQ(fe_state_load_slot(app(), 4), 0) << b.what;
        EXPECT_STREQ(app().dialog.title, "Cannot load state") << b.what;
        EXPECT_EQ(board_blob(), before) << b.what;
    }
}

TEST_F(board_states, AMovieOfSixHundredFramesPlaysBackTheSamePictureOnEveryFrame) {
    run(30);
    app().release_wait = 0;
    fe_movie_record(app());
    ASSERT_NE(app().movie_file, nullptr);
    const fe_input_desc* inputs = app().adapter->inputs;
    std::vector<uint32_t> hashes;
    for (int32_t frame = 0; frame < 600; ++frame) {
        // Inputs change every few frames, as a player's would.
        const int32_t pick = frame / 7 % (app().adapter->input_count + 1);
        hold_inputs(app(), pick < app().adapter->input_count ? inputs[pick].mask : 0);
        run(1);
        hashes.push_back(picture_hash());
    }
    // With everything let go, the inputs seen in playback can come only from the recorded words.
    hold_inputs(app(), 0);
    const bytes end = board_blob();
    fe_stop_movie(app());

    fe_movie_play(app());
    ASSERT_NE(app().movie_data, nullptr) << app().dialog.text;
    int32_t differing = 0;
    for (int32_t frame = 0; frame < 600; ++frame) {
        run(1);
        differing += picture_hash() != hashes[static_cast<size_t>(frame)];
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(board_blob(), end);
    run(1);
    EXPECT_EQ(app().movie_data, nullptr);  // the 601st frame ends the movie
}

}  // namespace
