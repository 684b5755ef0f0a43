// The 68000's idle fast paths on the whole board: the test game, which spends most of each
// frame polling the vertical-blank count, run on two boards, one with the fast paths and one
// without, with the same inputs. The 68000's state section must be the same after every one
// of its slices, the whole board state (every memory) the same at every check, and a state
// the step-by-step board saved must load into a fast board and replay to the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/input_word.h"
#include "support/host_time.h"
#include "tests/board/board_rig.h"

namespace {

#ifdef PGM_IDLE_LONG_TESTS
constexpr int frames_per_version = 3000;
#else
constexpr int frames_per_version = 300;
#endif
constexpr int blob_check_every = 25;

// The 68000's section after each of its slices, for the board that is running.
std::vector<std::vector<uint8_t>>* slice_log = nullptr;

void logged_run(void* user)
{
    m68k_run_cb(user);
    std::vector<uint8_t> section;
    m68000_save_state(pgm_board::current->maincpu, section);
    slice_log->push_back(std::move(section));
}

// Each player's button A for four frames of every 32 (tones and scores), P1 moving left
// and right, P2 up now and then.
uint32_t inputs_of(int frame)
{
    uint32_t word = (frame % 32) < 4 ? (1u << 4 | 1u << 12) : 0;
    word |= (frame / 64) % 2 ? 1u << 2 : 1u << 3;
    if (frame % 100 > 90) word |= 1u << 8;
    return input_word::cancel_opposites(word);
}

struct logged_board {
    std::unique_ptr<pgm_board> board = std::make_unique<pgm_board>();
    std::vector<std::vector<uint8_t>> slices;

    logged_board(int version, bool idle_waits)
    {
        std::string message;
        const std::string path = std::string(PGM_TEST_GAME_DIR) + (version == 0 ? "/sqk9.zip" : "/sqkkelemc.zip");
        EXPECT_TRUE(board->load_roms(version, path.c_str(), message)) << message;
        board->start(nullptr, 0);
        board->dip = 0xFF;
        board->maincpu_unit.run_cb = logged_run;
        board->maincpu.idle_waits = idle_waits ? 1 : 0;
    }
    void frame(uint32_t inputs)
    {
        slices.clear();
        slice_log = &slices;
        pgm_board::current = board.get();
        board->input_bits = inputs;
        board->run_frame();
    }
    std::vector<uint32_t> picture() const
    {
        std::vector<uint32_t> rgb(size_t(448) * 224);
        board->video.picture_xrgb(rgb.data());
        return rgb;
    }
};

// "" when both boards ran the frame alike, else the first slice where they parted.
std::string compare_slices(const logged_board& fast, const logged_board& plain)
{
    if (fast.slices.size() != plain.slices.size())
        return std::to_string(fast.slices.size()) + " slices against " + std::to_string(plain.slices.size());
    for (size_t i = 0; i < fast.slices.size(); ++i)
        if (fast.slices[i] != plain.slices[i])
            return "the 68000 sections differ after slice " + std::to_string(i);
    return "";
}

class IdleWaitBoard : public ::testing::TestWithParam<int> {};

TEST_P(IdleWaitBoard, TheTestGameRunsAsStepByStepAndAnOlderStateReplaysAlike)
{
    const int version = GetParam();
    if (std::string(PGM_TEST_GAME_DIR).empty())
        GTEST_SKIP() << "the test game needs the 68000 cross compiler";
    support::set_host_time_source(board_rig::pinned_time);
    logged_board fast(version, true), plain(version, false);
    ASSERT_TRUE(fast.board->fault.empty() && plain.board->fault.empty());

    uint64_t taken = 0;
    for (int k = 0; k < frames_per_version; ++k) {
        fast.frame(inputs_of(k));
        plain.frame(inputs_of(k));
        ASSERT_EQ(compare_slices(fast, plain), "") << "frame " << k;
        if (k % blob_check_every == blob_check_every - 1) {
            ASSERT_EQ(board_rig::blob_of(*fast.board), board_rig::blob_of(*plain.board)) << "frame " << k;
        }
        // Halfway, the fast board takes up a state the step-by-step board saved, as a state
        // saved before the fast paths were there would be, and must replay it alike.
        if (k == frames_per_version / 2) {
            taken += fast.board->maincpu.idle_passes;
            const std::vector<uint8_t> saved = board_rig::blob_of(*plain.board);
            fast = logged_board(version, true);
            pgm_board::current = fast.board.get();
            ASSERT_TRUE(fast.board->load_state(saved.data(), saved.size()));
        }
    }
    EXPECT_EQ(board_rig::blob_of(*fast.board), board_rig::blob_of(*plain.board));
    EXPECT_EQ(fast.picture(), plain.picture());
    taken += fast.board->maincpu.idle_passes;
    // The game waited most of every frame, and the fast board took those waits at once.
    EXPECT_GT(taken, uint64_t(frames_per_version) * 1000);
    EXPECT_EQ(plain.board->maincpu.idle_passes, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IdleWaitBoard, ::testing::Values(0, 1));

}  // namespace
