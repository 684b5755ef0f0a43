// The board object: power-on, the permanent timers, the frame loop and its interrupts, the
// sound blocks and the NVRAM image.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

constexpr double frame_s = 0.016896;
constexpr double blank_s = 0.00256;

TEST(BoardPowerOn, MainRamComesFromTheImageOrTheSetDefaults)
{
    auto b = make_board(0);
    EXPECT_EQ(b->main_ram[0], nvram_marker);

    std::vector<uint8_t> image(board_nvram_size, 0);
    image[0] = 0xCD;
    image[1] = 0xAB;
    image[board_nvram_size - 1] = 0x77;
    b->start(image.data(), image.size());
    EXPECT_EQ(b->main_ram[0], 0xABCD);
    EXPECT_EQ(b->main_ram[65535], 0x7700);

    // A short image is not an image: the defaults serve.
    b->start(image.data(), image.size() - 1);
    EXPECT_EQ(b->main_ram[0], nvram_marker);

    b->rom.nvram_defaults.clear();
    b->start(image.data(), image.size() - 1);
    EXPECT_EQ(b->main_ram[0], 0);
}

TEST(BoardPowerOn, KeepsInputsAndDipsAndClearsTheRest)
{
    auto b = make_board(0);
    b->input_bits = 0x81;
    b->dip = 0xFE;
    b->video_ram[5] = 1;
    b->z80_ram[7] = 2;
    b->latches[1] = 3;
    b->run_frame();
    b->start(nullptr, 0);
    EXPECT_EQ(b->input_bits, 0x81u);
    EXPECT_EQ(b->dip, 0xFE);
    EXPECT_EQ(b->video_ram[5], 0);
    EXPECT_EQ(b->z80_ram[7], 0);
    EXPECT_EQ(b->latches[1], 0);
    EXPECT_EQ(b->frame_count, 0u);
    EXPECT_EQ(b->sched.base_time, sched_zero);
    // The Z80 waits, halted, for the 68000.
    EXPECT_TRUE(b->soundcpu_unit.suspend & suspend_halt || b->soundcpu_unit.next_suspend & suspend_halt ||
                b->soundcpu_unit.lines[exec_line_halt].qindex > 0);
}

TEST(BoardPowerOn, EightPermanentTimersInCreationOrder)
{
    auto b = make_board(0);
    ASSERT_EQ(b->timers.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b->timers[i]->id, 10 + i);
    EXPECT_EQ(b->timers[0], b->tm_audio);
    EXPECT_EQ(b->timers[1], b->tm_scanline);
    EXPECT_EQ(b->timers[3], b->tm_frame_end);
    EXPECT_EQ(b->tm_frame_end->expire, (sched_time{0, 16'896'000'000'000'000LL}));
    EXPECT_EQ(b->tm_line40->expire, (sched_time{0, 2'560'000'000'000'000LL}));
    EXPECT_EQ(b->tm_audio->expire, (sched_time{0, 20'000'000'000'000'000LL}));
    EXPECT_EQ(b->tm_rtc->expire, (sched_time{1, 0}));
    EXPECT_EQ(b->tm_scanline->expire, sched_zero);
    EXPECT_EQ(b->sample_period, 30'234'315'948'602LL);
    // Powering on again replaces them; the board owns one set at a time.
    const size_t records = b->sched.records.size();
    b->start(nullptr, 0);
    EXPECT_EQ(b->sched.records.size(), records);
}

// Records every change of the 68000's interrupt lines 4 and 6 and acknowledges it, as the
// CPU would with its mask open; also counts the scanline timer's firings.
struct irq_watch {
    std::vector<double> irq4, irq6, scanlines;
    std::vector<uint64_t> frame_cycles;
};
irq_watch* watch = nullptr;

void counting_scanline(void* user, uint32_t param)
{
    watch->scanlines.push_back(seconds_of(scheduler_now(&pgm_board::current->sched)));
    scanline_timer(user, param);
}

TEST(BoardFrame, InterruptsAndScanlinesArriveOnTime)
{
    auto b = make_board(0);
    irq_watch w;
    watch = &w;
    b->tm_scanline->callback = counting_scanline;
    const int frames = 4;
    ASSERT_TRUE(run_until(*b, sched_time{1, 0}, [&] {
        for (int line : {4, 6}) {
            input_line& l = b->maincpu_unit.lines[line];
            if (l.cur_state == line_hold) {
                (line == 4 ? w.irq4 : w.irq6).push_back(seconds_of(b->sched.base_time));
                if (line == 6) w.frame_cycles.push_back(b->maincpu_unit.total_cycles);
                exec_unit_acknowledge(&b->maincpu_unit, line);
            }
        }
        return w.irq6.size() == frames;
    }));
    watch = nullptr;
    ASSERT_EQ(w.irq4.size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        EXPECT_NEAR(w.irq4[k], blank_s + k * frame_s, 1e-12) << k;
        EXPECT_NEAR(w.irq6[k], (k + 1) * frame_s, 1e-12) << k;
    }
    // After the first frame the timer visits every one of the 264 lines, 64 us apart.
    int in_second_frame = 0;
    for (double t : w.scanlines) in_second_frame += t >= frame_s - 1e-12 && t < 2 * frame_s - 1e-12;
    EXPECT_EQ(in_second_frame, 264);
    for (size_t i = 2; i < w.scanlines.size(); ++i) EXPECT_NEAR(w.scanlines[i] - w.scanlines[i - 1], 64e-6, 1e-12);
    // 1280 68000 cycles a line, 264 lines a frame (the slice may overshoot by an access).
    for (size_t k = 1; k < w.frame_cycles.size(); ++k)
        EXPECT_NEAR(static_cast<double>(w.frame_cycles[k] - w.frame_cycles[k - 1]), 264.0 * 1280.0, 64.0);
}

TEST(BoardFrame, RunFrameEndsExactlyOneFrame)
{
    auto b = make_board(0);
    for (uint64_t k = 1; k <= 3; ++k) {
        b->run_frame();
        EXPECT_EQ(b->frame_count, k);
        EXPECT_EQ(b->frame_start, (sched_time{0, static_cast<int64_t>(k) * 16'896'000'000'000'000LL}));
        EXPECT_EQ(b->frame_done, 1);
    }
}

TEST(BoardFrame, FrameHookSeesEveryFrameEnd)
{
    auto b = make_board(0);
    int calls = 0;
    b->frame_hook = [](pgm_board*, void* user) { ++*static_cast<int*>(user); };
    b->frame_hook_user = &calls;
    for (int k = 0; k < 3; ++k) b->run_frame();
    EXPECT_EQ(calls, 3);
}

TEST(BoardAudio, BlocksOf662Then661Every20ms)
{
    auto b = make_board(0);
    std::vector<size_t> sizes;
    for (int k = 0; k < 120; ++k) {
        b->run_frame();
        sizes.push_back(b->audio_out.size());
    }
    EXPECT_EQ(sizes[0], 0u);   // the first audio timer is at 20 ms
    EXPECT_EQ(sizes[1], 662u);
    EXPECT_EQ(sizes[2], 661u);
    size_t total = 0;
    for (size_t s : sizes) {
        EXPECT_TRUE(s == 0 || s == 661 || s == 662) << s;
        total += s;
    }
    // Every sample up to the last 20 ms point before the end of frame 120.
    const uint64_t ticks = static_cast<uint64_t>(120 * 16.896 / 20.0);
    const int64_t attos = static_cast<int64_t>(ticks) * 20'000'000'000'000'000LL;
    const int64_t seconds = attos / sched_attos_per_second;
    const int64_t rest = attos % sched_attos_per_second;
    const uint64_t expected = seconds * 33075 + (rest + b->sample_period - 1) / b->sample_period;
    EXPECT_EQ(total, expected);
    EXPECT_EQ(b->samples_total, expected);
}

TEST(BoardAudio, SyncAtTheSameTimeMakesNothing)
{
    auto b = make_board(0);
    b->run_frame();
    b->run_frame();
    const uint64_t before = b->samples_total;
    b->audio_out.clear();
    b->sync_audio();   // the audio timer has just rendered up to 20 ms... and time has moved on
    const size_t first = b->audio_out.size();
    b->sync_audio();
    EXPECT_EQ(b->audio_out.size(), first);
    EXPECT_EQ(b->samples_total, before + first);
}

TEST(BoardAudio, RateChangeWaitsForTheNextAudioTimer)
{
    auto b = make_board(0);
    pgm_board::current = b.get();
    ics_rate_cb(nullptr, 33075);
    EXPECT_EQ(b->pending_rate, 0u);
    b->run_frame();   // 16.9 ms: no audio timer yet
    ics_rate_cb(nullptr, 66150);
    EXPECT_EQ(b->pending_rate, 66150u);
    EXPECT_EQ(b->sample_rate, 33075u);
    b->run_frame();   // the timer at 20 ms renders at the old rate, then switches
    EXPECT_EQ(b->audio_out.size(), 662u);
    EXPECT_EQ(b->sample_rate, 66150u);
    EXPECT_EQ(b->sample_period, 15'117'157'974'301LL);
    EXPECT_EQ(b->pending_rate, 0u);
    EXPECT_EQ(b->sample_cursor.index, static_cast<uint32_t>(662ull * 30'234'315'948'602ull / 15'117'157'974'301ull));
    b->run_frame();
    // 40 ms at the new rate is sample ceil(2645.99...) = 2646; the rescaled cursor is 1324.
    EXPECT_EQ(b->audio_out.size(), 1322u);
}

TEST(BoardNvram, WordsLowByteFirst)
{
    auto b = make_board(0);
    b->main_ram[0] = 0x1234;
    b->main_ram[65535] = 0xBEEF;
    std::vector<uint8_t> image{1, 2, 3};
    b->save_nvram(&image);
    ASSERT_EQ(image.size(), board_nvram_size);
    EXPECT_EQ(image[0], 0x34);
    EXPECT_EQ(image[1], 0x12);
    EXPECT_EQ(image[board_nvram_size - 2], 0xEF);
    EXPECT_EQ(image[board_nvram_size - 1], 0xBE);
    // And back.
    b->start(image.data(), image.size());
    EXPECT_EQ(b->main_ram[65535], 0xBEEF);
}

TEST(BoardObject, CurrentFollowsTheBoardThatRuns)
{
    auto a = make_board(0);
    auto b = make_board(0);
    EXPECT_EQ(pgm_board::current, b.get());
    a->run_frame();
    EXPECT_EQ(pgm_board::current, a.get());
    b.reset();
    EXPECT_EQ(pgm_board::current, a.get());
    a.reset();
    EXPECT_EQ(pgm_board::current, nullptr);
}

}  // namespace
