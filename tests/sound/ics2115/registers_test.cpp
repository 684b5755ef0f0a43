#include <gtest/gtest.h>

#include "tests/sound/ics2115/chip_rig.h"

namespace {

TEST(Ics2115Ports, ResetStateAsTheSoundProgramSeesIt)
{
    chip_rig rig;
    EXPECT_EQ(rig.status(), 0);
    EXPECT_EQ(rig.read_lo(reg_active_voices), 31);
    EXPECT_EQ(rig.read_lo(reg_irq_source), 0x00);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);
    EXPECT_EQ(rig.read_lo(reg_revision), 1);
    EXPECT_EQ(rig.read16(0x4B), 0x80);
    ASSERT_EQ(rig.rate_log.size(), 1u);
    EXPECT_EQ(rig.rate_log[0], 33075u);
    // Reset reports no interrupt output.
    EXPECT_TRUE(rig.irq_log.empty());
    rig.select_voice(9);
    EXPECT_EQ(rig.read16(reg_pan), 0x7F00);
    EXPECT_EQ(rig.read16(reg_wave_flags), 0x0200);
    // Port 1 reads back the register selection; port 0 writes and unknown ports do nothing.
    rig.chip.write_port(1, 0x5A);
    EXPECT_EQ(rig.chip.read_port(1), 0x5A);
    rig.chip.write_port(0, 0xFF);
    EXPECT_EQ(rig.chip.read_port(4), 0);
    EXPECT_EQ(rig.chip.read_port(1), 0x5A);
}

TEST(Ics2115Ports, VoiceCountSetsTheRateAndBoundsTheVoiceSelect)
{
    chip_rig rig;
    rig.write_hi(reg_active_voices, 0x20);  // 0x20 & 0x1F = 0: one voice
    EXPECT_EQ(rig.read_lo(reg_active_voices), 0);
    EXPECT_EQ(rig.rate_log.back(), 1'058'400u);
    rig.write_lo(reg_voice_select, 0x4F);  // 0x4F % 1 = 0
    rig.write_hi(reg_pan, 0x11);
    // The same value again still reports, and a low-lane write changes nothing.
    rig.write_hi(reg_active_voices, 0x00);
    EXPECT_EQ(rig.rate_log.size(), 3u);
    rig.write_lo(reg_active_voices, 0x1F);
    EXPECT_EQ(rig.read_lo(reg_active_voices), 0);
    EXPECT_EQ(rig.rate_log.size(), 3u);

    rig.write_hi(reg_active_voices, 0x1F);
    EXPECT_EQ(rig.rate_log.back(), 33'075u);
    rig.write_hi(reg_active_voices, 0x0B);  // 12 voices
    EXPECT_EQ(rig.rate_log.back(), 33'868'800u / (12 * 32));
    rig.write_hi(reg_active_voices, 0x1F);
    rig.select_voice(0);
    EXPECT_EQ(rig.read16(reg_pan), 0x1100);
    rig.select_voice(33);  // 33 % 32
    EXPECT_EQ(rig.read16(reg_pan), 0x7F00);
    rig.write_hi(reg_pan, 0x22);
    rig.select_voice(1);
    EXPECT_EQ(rig.read16(reg_pan), 0x2200);
}

struct reg_case {
    uint8_t reg;
    uint16_t hi_then_lo;  // written high lane first, then low lane
    uint16_t read_back;
};

TEST(Ics2115Registers, VoiceRegistersKeepOnlyTheirBits)
{
    const reg_case cases[] = {
        {reg_freq, 0x1235, 0x1234},             // never odd
        {reg_freq, 0xFFFF, 0xFFFE},
        {reg_loop_start, 0xA1B2, 0xA1B2},
        {0x03, 0xC3D4, 0xC300},                 // bits 15-8 only
        {reg_loop_end, 0x1122, 0x1122},
        {0x05, 0x33FF, 0x3300},
        {reg_env_rate, 0xC1FF, 0x00C1},         // high lane only
        {reg_env_start, 0xFF5A, 0x005A},        // low lane only
        {reg_env_end, 0xFFA5, 0x00A5},
        {reg_env_level, 0xBEEF, 0xBEEF},
        {reg_wave_addr, 0x0102, 0x0102},
        {0x0B, 0x03FF, 0x03F8},                 // fraction bits 2-0 do not exist
        {reg_pan, 0x80FF, 0x8000},
        {reg_control, 0x0FFF, 0x0F00},
        {reg_bank, 0x07FF, 0x0700},
        {reg_voice_mode, 0xFFFF, 0x0000},       // write-only
        {0x13, 0xFFFF, 0x0000},
        {0x3F, 0xFFFF, 0x0000},
    };
    for (const reg_case& c : cases) {
        chip_rig rig;
        rig.select_voice(3);
        rig.write16(c.reg, c.hi_then_lo);
        EXPECT_EQ(rig.read16(c.reg), c.read_back) << "register " << int(c.reg);
        rig.select_voice(4);
        if (c.reg != reg_pan && c.reg != reg_wave_flags) {
            EXPECT_EQ(rig.read16(c.reg), 0) << "register " << int(c.reg) << " leaked to another voice";
        }
    }
}

TEST(Ics2115Registers, FlagWritesCannotSetPendingBits)
{
    chip_rig rig;
    rig.write_hi(reg_wave_flags, 0xFF);
    EXPECT_EQ(rig.read_hi(reg_wave_flags), 0x7F);
    rig.write_lo(reg_wave_flags, 0x00);
    EXPECT_EQ(rig.read_hi(reg_wave_flags), 0x7F);
    // Register 0x0D reads back only whether the envelope interrupt is enabled.
    rig.write_hi(reg_env_flags, 0x20);
    EXPECT_EQ(rig.read16(reg_env_flags), 0x8100);
    rig.write_hi(reg_env_flags, 0x00);
    EXPECT_EQ(rig.read16(reg_env_flags), 0x0100);
    rig.write_hi(reg_env_flags, 0x20);
    rig.write_hi(reg_voice_mode, 0x01);
    EXPECT_EQ(rig.read16(reg_env_flags), 0x0100);
}

TEST(Ics2115Registers, StopValueSetsStopBitsOnlyInVoiceMode0)
{
    chip_rig rig;
    rig.write_hi(reg_wave_flags, 0x00);
    rig.write_hi(reg_control, 0x0F);
    EXPECT_EQ(rig.read_hi(reg_wave_flags), 0x02);

    rig.select_voice(1);
    rig.write_hi(reg_wave_flags, 0x00);
    rig.write_hi(reg_voice_mode, 0x01);
    rig.write_hi(reg_control, 0x0F);
    EXPECT_EQ(rig.read_hi(reg_wave_flags), 0x00);
    EXPECT_EQ(rig.read_hi(reg_control), 0x0F);
}

// --- timers -------------------------------------------------------------------------------

struct timer_case {
    uint8_t scale;
    uint8_t preset;
    uint64_t period_clocks;
};

TEST(Ics2115Timers, PeriodFollowsScaleAndPreset)
{
    const timer_case cases[] = {
        {0x00, 0x00, 16},
        {0x00, 0x01, 32},
        {0x01, 0x00, 32},
        {0x1F, 0x00, 32 * 16},
        {0x20, 0x00, 32},            // one extra shift
        {0x43, 0x09, 4 * 10 << 6},
        {0xFF, 0xFF, 16'777'216},    // 32 x 256 << 11
    };
    for (const timer_case& c : cases) {
        for (uint32_t n = 0; n < 2; ++n) {
            chip_rig rig;
            rig.write_lo(n ? reg_timer1_scale : reg_timer0_scale, c.scale);
            rig.write_lo(n ? reg_timer1_preset : reg_timer0_preset, c.preset);
            const sched_time armed = rig.now();
            const sched_time period = sched_time_from_ticks(c.period_clocks, board_clock);
            EXPECT_EQ(rig.timers[n]->period, period);
            EXPECT_EQ(rig.timers[n]->expire, sched_time_add(armed, period));

            // Just short of the period nothing is pending; at it the timer's bit is.
            rig.advance_to(sched_time_sub(sched_time_add(armed, period), sched_time{0, 1}));
            EXPECT_EQ(rig.read_lo(reg_timer1_scale), 0) << int(c.scale) << "/" << int(c.preset);
            rig.advance_to(sched_time_add(armed, period));
            EXPECT_EQ(rig.read_lo(reg_timer1_scale), 1u << n) << int(c.scale) << "/" << int(c.preset);
            EXPECT_EQ(rig.timer_fires[1 - n], 0u);
        }
    }
}

TEST(Ics2115Timers, FrequencyOverOneSecondMatchesThePeriod)
{
    chip_rig rig;
    // Timer 0: 3 x 100 << 4 = 4800 clocks, 7056 Hz. Timer 1: 1 x 256 << 9 = 131072 clocks.
    rig.write_lo(reg_timer0_scale, 0x02);
    rig.write_lo(reg_timer0_preset, 99);
    rig.write_lo(reg_timer1_scale, 0xA0);
    rig.write_lo(reg_timer1_preset, 0xFF);
    rig.advance_to(sched_time{1, 0});
    EXPECT_EQ(rig.timer_fires[0], 7056u);
    EXPECT_EQ(rig.timer_fires[1], 33'868'800u / 131'072u);  // 258.4 Hz
}

TEST(Ics2115Timers, SameValueKeepsPhaseNewValueRestartsFromTheWrite)
{
    chip_rig rig;
    rig.write_lo(reg_timer0_scale, 0x00);
    rig.write_lo(reg_timer0_preset, 99);  // 1600 clocks
    const sched_time first_expiry = rig.timers[0]->expire;
    rig.advance_clocks(1000);
    rig.write_lo(reg_timer0_preset, 99);
    rig.write_lo(reg_timer0_scale, 0x00);
    EXPECT_EQ(rig.timers[0]->expire, first_expiry);

    rig.write_lo(reg_timer0_preset, 49);  // 800 clocks, counted from now
    const sched_time period = sched_time_from_ticks(800, board_clock);
    EXPECT_EQ(rig.timers[0]->expire, sched_time_add(rig.now(), period));
    EXPECT_EQ(rig.timers[0]->period, period);
    // A high-lane write to a timer register does nothing.
    rig.write_hi(reg_timer0_preset, 7);
    EXPECT_EQ(rig.timers[0]->period, period);
}

TEST(Ics2115Timers, ResetDisarmsBothTimersAndForgetsTheirPeriods)
{
    chip_rig rig;
    rig.write_lo(reg_timer0_preset, 3);
    rig.write_lo(reg_timer1_preset, 3);
    rig.chip.reset();
    for (sched_timer* t : rig.timers) {
        EXPECT_TRUE(sched_time_is_never(t->expire));
        EXPECT_TRUE(sched_time_is_never(t->period));
    }
    rig.advance_to(sched_time{1, 0});
    EXPECT_EQ(rig.timer_fires[0] + rig.timer_fires[1], 0u);
    // The same value as before the reset arms again: the stored period was cleared.
    rig.write_lo(reg_timer0_preset, 3);
    EXPECT_FALSE(sched_time_is_never(rig.timers[0]->expire));
}

// --- interrupt ----------------------------------------------------------------------------

TEST(Ics2115Interrupt, TimerInterruptNeedsItsEnableAndIsAcknowledgedByReadingThePreset)
{
    chip_rig rig;
    rig.write_lo(reg_timer1_preset, 0x2A);  // 16 x 43 clocks
    rig.advance_clocks(16 * 43);
    EXPECT_EQ(rig.read_lo(0x4A), 0x02);
    ASSERT_FALSE(rig.irq_log.empty());
    EXPECT_EQ(rig.irq_log.back(), 0u);
    EXPECT_EQ(rig.status(), 0);

    rig.irq_log.clear();
    rig.write_lo(reg_irq_enable, 0x02);
    EXPECT_EQ(rig.irq_log, std::vector<uint32_t>{1});
    EXPECT_EQ(rig.status(), 0x81);

    // A second expiry while pending reports nothing new.
    rig.advance_clocks(16 * 43);
    EXPECT_EQ(rig.irq_log.size(), 1u);

    EXPECT_EQ(rig.read_lo(reg_timer1_preset), 0x2A);
    EXPECT_EQ(rig.irq_log.back(), 0u);
    EXPECT_EQ(rig.status(), 0);
    EXPECT_EQ(rig.read_lo(0x4A), 0x00);
    // Every recomputation reports, changed or not.
    const size_t reports = rig.irq_log.size();
    rig.write_lo(reg_irq_enable, 0x02);
    EXPECT_EQ(rig.irq_log.size(), reports + 1);
    EXPECT_EQ(rig.irq_log.back(), 0u);
}

// A one-byte u-law voice whose wave and envelope reach their boundaries on the first sample.
voice_setup boundary_voice(uint8_t voice, uint8_t wave_irq, uint8_t env_irq)
{
    voice_setup v;
    v.voice = voice;
    v.wave_flags = static_cast<uint8_t>(ics_wave_ulaw | ics_wave_loop | wave_irq);
    v.loop_end = 1;
    v.env_flags = static_cast<uint8_t>(ics_env_loop | env_irq);
    v.env_rate = 0x3F;
    v.level = 0;
    v.env_start = 0;
    v.env_end = 0;
    return v;
}

TEST(Ics2115Interrupt, VoiceInterruptNeedsBothPendingBitsToRaiseTheOutput)
{
    chip_rig rig(std::vector<uint8_t>(16, 0xFF));
    rig.play(boundary_voice(5, ics_wave_irq_enable, 0));
    rig.irq_log.clear();
    rig.render(1);
    // Wave alone: the source register and status see it, the output does not.
    EXPECT_EQ(rig.irq_log, std::vector<uint32_t>{0});
    EXPECT_EQ(rig.status(), 0);
    rig.write_lo(reg_irq_enable, 0x00);  // recompute: still 0
    EXPECT_EQ(rig.irq_log.back(), 0u);
    // Rewriting the flags keeps the pending bit.
    rig.write_hi(reg_wave_flags, ics_wave_ulaw | ics_wave_loop | ics_wave_irq_enable);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0x65);  // 0xE5 with bit 7 cleared: wave pending
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);  // acknowledged
    rig.write_hi(reg_control, 0x0F);

    rig.play(boundary_voice(6, ics_wave_irq_enable, ics_env_irq_enable));
    rig.render(1);
    EXPECT_EQ(rig.irq_log.back(), 1u);
    // Status shows voices through bit 1 only while the output is up.
    EXPECT_EQ(rig.status(), 0x82);
    const size_t reports = rig.irq_log.size();
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0x26);  // both bits 7 and 6 cleared
    // The acknowledge recomputes first (still 1) and does not lower the output itself.
    EXPECT_EQ(rig.irq_log.size(), reports + 1);
    EXPECT_EQ(rig.irq_log.back(), 1u);
    EXPECT_EQ(rig.status(), 0x80);
    rig.write_lo(reg_irq_enable, 0x00);
    EXPECT_EQ(rig.irq_log.back(), 0u);
}

TEST(Ics2115Interrupt, SourceRegisterServesOnlyActiveVoicesButAllVoicesHoldTheOutput)
{
    chip_rig rig(std::vector<uint8_t>(16, 0xFF));
    rig.play(boundary_voice(2, ics_wave_irq_enable, ics_env_irq_enable));
    rig.play(boundary_voice(1, 0, ics_env_irq_enable));
    rig.render(1);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xA1);  // first pending voice, envelope only
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0x22);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);

    // The low byte of the source register is 0, but reading it is a full read: it
    // acknowledges too.
    rig.render(1);
    EXPECT_EQ(rig.read_lo(reg_irq_source), 0x00);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0x22);
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);

    rig.select_voice(1);
    rig.write_hi(reg_control, 0x0F);
    rig.render(1);  // only voice 2 raises again
    rig.write_hi(reg_active_voices, 0x01);  // voices 0 and 1 only
    EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);
    rig.write_lo(reg_irq_enable, 0x00);
    EXPECT_EQ(rig.irq_log.back(), 1u);
    EXPECT_EQ(rig.status(), 0x80);  // voice 2's wave bit is outside the active voices
}

}  // namespace
