// The test game's chime, as the board hands it out, through today's converter to a 48 kHz
// device and through the libsamplerate one it replaced, in the adapter's 559-frame blocks: the
// two sound alike, frame for frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/converter_before.h"
#include "tests/system/test_game_run.h"

namespace {

using namespace test_game;
using namespace converter_test;

TEST(ResampledChime, SoundsAsTheConverterBeforeMadeIt)
{
    if (std::string(PGM_TEST_GAME_DIR).empty())
        GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                        "installed, so the test game was not built";
    std::vector<int16_t> mono;
    {
        adapter_run board(0);
        ASSERT_TRUE(board.loaded);
        board.frames(150, 0, &mono);
    }
    support::set_host_time_source(nullptr);
    const size_t onset = note_onset(mono);
    ASSERT_LT(onset + size_t(chip_rate), mono.size()) << "no chime";
    // As the frontend takes it at full volume: both channels, in floats.
    std::vector<float> in(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) in[2 * i] = in[2 * i + 1] = static_cast<float>(mono[i]) / 32768.0f;
    const double ratio = 48000.0 / chip_rate;
    const std::vector<float> now = convert_now(in, ratio, 559), before = convert_before(in, ratio, 559);
    ASSERT_GT(now.size(), 2 * size_t(double(mono.size()) * ratio) - 2 * 400);
    ASSERT_GT(before.size(), 2 * size_t(double(mono.size()) * ratio) - 2 * 400);
    // Below 9 kHz, where both are flat, the two agree within the error each may have there
    // (the targets are 100 dB below the signal at 1 kHz and 85 dB at 12 kHz).
    EXPECT_GT(signal_to_difference(below_9khz(before), below_9khz(now), 400, 400), 85.0 - sum_of_two_errors_db);
    // The square wave's harmonics reach the top of the band, where the two converters roll off
    // differently, which leaves the whole band 29 dB apart: this bound covers what the
    // low-pass hides (sound lost, repeated or late brings it far lower).
    EXPECT_GT(signal_to_difference(before, now, 100, 100), 25.0);
    EXPECT_NEAR(gain_db(before, now, 100, 100), 0.0, 0.2);
}

}  // namespace
