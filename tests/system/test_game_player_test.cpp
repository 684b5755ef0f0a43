// The test game as a player meets it on its vertical screen: the joystick moves player 1's
// ship along the screen's axes; the notes, in the samples the board hands out at full
// volume (the chime at start-up and the tone of each player's button A), start loud, fade
// like a struck bell and end in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/system/test_game_run.h"

namespace {

using namespace test_game;

// The peak of each 50 ms window of the samples from `first` on.
std::vector<int32_t> window_peaks(const std::vector<int16_t>& mono, size_t first)
{
    constexpr size_t window = 1654;
    std::vector<int32_t> peaks;
    for (size_t at = first; at + window <= mono.size(); at += window) {
        int32_t peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int32_t{mono[i]}));
        peaks.push_back(peak);
    }
    return peaks;
}

class TestGamePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(PGM_TEST_GAME_DIR).empty())
            GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                            "installed, so the test game was not built";
    }
    void TearDown() override { support::set_host_time_source(nullptr); }
};

// The screen shows the board's picture turned a quarter counter-clockwise: the screen's up is
// the board's +x, its right the board's +y. Player 1's ship is sprite 0; flip bit 1 mirrors it
// across the screen, so it faces the way it last went.
TEST_F(TestGamePlayer, TheJoystickSteersAlongTheScreensAxes)
{
    const struct {
        const char* direction;
        uint32_t input;
        int dx, dy;
        uint16_t flip;
    } moves[] = {
        {"up", 1u << 0, 20, 0, 0},
        {"down", 1u << 1, -20, 0, 0},
        {"left", 1u << 2, 0, -20, 2},
        {"right", 1u << 3, 0, 20, 0},
    };
    adapter_run board(0);
    ASSERT_TRUE(board.loaded);
    board.frames(10);
    const uint16_t* ship = board.board().main_ram;
    for (const auto& m : moves) {
        const int x = ship[0] & 0x3FF, y = ship[1] & 0x1FF;
        board.frames(10, m.input);
        EXPECT_EQ((ship[0] & 0x3FF) - x, m.dx) << m.direction;
        EXPECT_EQ((ship[1] & 0x1FF) - y, m.dy) << m.direction;
        EXPECT_EQ((ship[2] >> 13) & 3, m.flip) << m.direction;
    }
}

TEST_F(TestGamePlayer, EachNoteStartsLoudFadesAndEndsInSilence)
{
    // Every note peaks above -12 dBFS, is still above -40 dBFS when it should still ring, and
    // every sample is 0 from its bound on (all in seconds from the note's start).
    const struct {
        const char* note;
        uint32_t press;
        double rings_at, silent_from;
        int frames;
    } notes[] = {
        {"the chime", 0, 0.5, 2.5, 180},
        {"player 1's button A", p1_button_a, 0.2, 1.5, 110},
        {"player 2's button A", p2_button_a, 0.2, 1.5, 110},
    };
    adapter_run board(0);
    ASSERT_TRUE(board.loaded);
    for (const auto& n : notes) {
        SCOPED_TRACE(n.note);
        std::vector<int16_t> mono;
        if (n.press != 0) board.press(n.press, &mono);
        board.frames(n.frames - (n.press != 0 ? 8 : 0), 0, &mono);
        const size_t onset = note_onset(mono);
        const size_t silent = onset + size_t(n.silent_from * chip_rate);
        ASSERT_LT(silent + size_t(chip_rate / 4), mono.size()) << "no note, or too late";

        const std::vector<int32_t> peaks = window_peaks(mono, onset);
        EXPECT_GT(peaks[0], full_scale_at(-12));
        // The envelope only falls.
        for (size_t w = 1; w < peaks.size(); ++w) EXPECT_LE(peaks[w], peaks[w - 1]) << "window " << w;
        EXPECT_GT(peaks[size_t(n.rings_at / 0.05)], full_scale_at(-40));
        const auto sounding = std::find_if(mono.begin() + std::ptrdiff_t(silent), mono.end(), [](int16_t s) { return s != 0; });
        EXPECT_TRUE(sounding == mono.end())
            << "a sample of " << *sounding << " at " << double(sounding - mono.begin() - std::ptrdiff_t(onset)) / chip_rate << " s";
    }
}

}  // namespace
