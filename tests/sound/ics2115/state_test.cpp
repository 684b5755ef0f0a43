/*
 * Checks that an ICS2115's state can be saved to a byte blob and loaded again. The tests build a
 * chip in a rig, save it, and then compare the blob with known field offsets, load it into a
 * second chip, or damage it first. Offsets come from the same field walk that describes the
 * section, so the tests follow a change of layout instead of repeating numbers. A load either
 * takes the whole section or sets the reader's failed flag and leaves the chip as it was. That is
 * checked by saving the target before and after.
 */
#include <climits>

#include <gtest/gtest.h>

#include "core/state_io.h"
#include "tests/sound/ics2115/chip_rig.h"

namespace {

// Where a field lies in the section, by its name in the walk; of a voice's or a timer's
// fields, `occurrence` is the voice's or the timer's number.
size_t at(const char* field, size_t occurrence = 0)
{
    // The walk is generic over its field visitor, so the lambda lets state_field_of run it with a
    // visitor that looks for a name.
    const state_field_place place =
        state_field_of<ics2115>([](auto& f, auto& chip) { ics2115::state_fields(f, chip); }, field, occurrence);
    // An ASSERT cannot stand here because it returns without a value, and this function returns an
    // offset. A misspelt name is reported and the test goes on.
    EXPECT_TRUE(place.found) << field << " " << occurrence;
    return place.offset;
}

std::vector<uint8_t> busy_rom()
{
    // The contents depend on the index alone, so two rigs built separately hold the same samples.
    // Without the i >> 3 term the bytes would repeat every 256; with it byte 0 is 0 and byte 256
    // is 32.
    std::vector<uint8_t> rom(4096);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    return rom;
}

// Voices mid-sample in every format and loop mode, envelopes moving, timers armed.
void make_busy(chip_rig& rig)
{
    const uint8_t formats[] = {ics_wave_ulaw, ics_wave_8bit, 0};
    // Twelve voices give every format both loop modes: voices 4 to 7 are bidirectional and take
    // formats 1, 2, 0, 1, while the other eight loop forward through all three.
    for (uint8_t n = 0; n < 12; ++n) {
        voice_setup v;
        v.voice = n;
        v.wave_flags = static_cast<uint8_t>(formats[n % 3] | ics_wave_loop | ((n & 4) ? ics_wave_bidir : 0) |
                                            ics_wave_irq_enable);
        v.start = 10u * n;
        v.loop_start = 10u * n;
        v.loop_end = 300u + 50u * n;
        // The step is even, so every frequency is too: voice 5 gets 1000 + 334 * 5 = 2670. An odd
        // frequency is a value that loading refuses.
        v.freq = static_cast<uint16_t>(1000 + 334 * n);
        v.pan = static_cast<uint8_t>(20 * n);
        v.env_flags = static_cast<uint8_t>(ics_env_loop | ((n & 1) ? ics_env_bidir : 0) | ics_env_irq_enable);
        v.env_rate = static_cast<uint8_t>(0x30 + n);
        v.env_start = 0x40;
        v.env_end = 0xC0;
        v.level = 0x4000;
        rig.play(v);
    }
    rig.write_lo(reg_timer0_scale, 0x21);
    rig.write_lo(reg_timer0_preset, 0x33);
    rig.write_lo(reg_timer1_preset, 0x05);
    rig.write_lo(reg_irq_enable, 0x03);
    rig.render(777);  // ends between samples' fractions, with ramps and pending bits set
    rig.advance_clocks(5000);
    // Done last, so that the saved voice and register selections are values chosen here and not
    // what playing the voices left.
    rig.select_voice(7);
    rig.chip.write_port(1, reg_pan);
}

TEST(Ics2115State, SectionHasItsFixedSizeAndLayout)
{
    chip_rig rig;
    rig.write_lo(reg_timer0_scale, 0x42);
    rig.write_lo(reg_timer0_preset, 0x17);
    rig.select_voice(1);
    rig.write_hi(reg_pan, 0x55);
    rig.write16(reg_wave_addr, 0x1234);
    rig.chip.write_port(1, 0x6B);
    const std::vector<uint8_t> blob = rig.save();
    // An ASSERT, since the lines below index the blob and must not run on one of the wrong size.
    ASSERT_EQ(blob.size(), ics2115_state_size);
    // The chip's own fields, then the 32 voices' records.
    EXPECT_EQ(blob.size(), at("voice.regs") + 32 * (at("voice.regs", 1) - at("voice.regs")));

    // Multiplication comes before the shift: 3 * 24 = 72, and 72 << 6 = 4608 = 0x1200. Stored low
    // byte first in eight bytes, that is 0x00, 0x12 and six zeros.
    const uint64_t period = (2 + 1) * (0x17 + 1) << (2 + 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(blob[at("timer.period") + i], static_cast<uint8_t>(period >> (8 * i))) << i;
    EXPECT_EQ(blob[at("timer.scale")], 0x42);
    EXPECT_EQ(blob[at("timer.preset")], 0x17);
    EXPECT_EQ(blob[at("reg_select")], 0x6B);
    EXPECT_EQ(blob[at("voice_select")], 1);
    EXPECT_EQ(blob[at("last_voice")], 31);
    // The global images start at register 0x40 and take two bytes each, so 0x42 lies 4 bytes in
    // and 0x4F lies 30 bytes in. The expected 0x42 is the value written above, which happens to
    // equal the register's number.
    EXPECT_EQ(blob[at("global_regs") + 2 * (0x42 - 0x40)], 0x42);  // global image of register 0x42
    EXPECT_EQ(blob[at("global_regs") + 2 * (0x4F - 0x40)], 1);     // and of the voice select

    EXPECT_EQ(blob[at("voice.regs", 1) + 2 * reg_pan + 1], 0x55);  // register image, high byte
    EXPECT_EQ(blob[at("voice.wave_flags", 1)], ics_wave_stopped);
    EXPECT_EQ(blob[at("voice.env_flags", 1)], ics_env_done);
    // The 16-bit write of 0x1234 lands in the upper half of the 32-bit address. With the low byte
    // first, byte 2 is 0x34 and byte 3 is 0x12.
    EXPECT_EQ(blob[at("voice.wave_addr", 1) + 2], 0x34);  // wave_addr bits 23-16
    EXPECT_EQ(blob[at("voice.wave_addr", 1) + 3], 0x12);
    EXPECT_EQ(blob[at("voice.pan", 1)], 0x55);
}

TEST(Ics2115State, SaveLoadSaveIsIdenticalAndPlaybackContinuesBitExactly)
{
    chip_rig original(busy_rom());
    make_busy(original);
    const std::vector<uint8_t> blob = original.save();

    chip_rig restored(busy_rom());
    // Both values are taken before the load, because building the rig may already have logged
    // reports or set the timer.
    const size_t reports = restored.irq_log.size();
    const sched_time timer0_expiry = restored.timers[0]->expire;
    state_reader in(blob.data(), blob.size());
    ics2115_load_state(restored.chip, in);
    EXPECT_EQ(in.failed, 0);
    EXPECT_EQ(in.pos, blob.size());
    EXPECT_EQ(restored.save(), blob);
    // Loading calls no callback and arms no timer.
    EXPECT_EQ(restored.irq_log.size(), reports);
    EXPECT_EQ(restored.timers[0]->expire, timer0_expiry);

    // Comparing block by block with ASSERT stops at the first block that differs and names it,
    // which tells roughly how long the two chips agreed.
    for (int block = 0; block < 4; ++block) {
        const auto a = original.render(333);
        const auto b = restored.render(333);
        ASSERT_EQ(a.left, b.left) << block;
        ASSERT_EQ(a.right, b.right) << block;
    }
    // Equal sound does not prove equal state, so the saves are compared too. The register reads
    // follow, so that nothing a read might change can enter this comparison.
    EXPECT_EQ(original.save(), restored.save());
    EXPECT_EQ(original.status(), restored.status());
    EXPECT_EQ(original.read_hi(reg_irq_source), restored.read_hi(reg_irq_source));
}

TEST(Ics2115State, EveryTruncationFailsAndLeavesTheChipUnchanged)
{
    chip_rig source(busy_rom());
    make_busy(source);
    const std::vector<uint8_t> blob = source.save();

    chip_rig target(busy_rom());
    // The target gets settings unlike the source's, so that even a partly applied load would show
    // in its save.
    target.write_hi(reg_active_voices, 0x03);
    target.play(voice_setup{});
    target.render(10);
    const std::vector<uint8_t> before = target.save();
    // One target serves every length from 0 to one byte short of the whole, so a change made by
    // any failed load would still be there to be seen. Loading must therefore not touch the chip
    // before the last byte has been read.
    for (size_t len = 0; len < blob.size(); ++len) {
        state_reader in(blob.data(), len);
        ics2115_load_state(target.chip, in);
        ASSERT_EQ(in.failed, 1) << len;
        ASSERT_EQ(target.save(), before) << len;
    }
    EXPECT_EQ(target.read_lo(reg_active_voices), 3);
}

// Values that no register write or step leaves behind are refused whole: the chip keeps
// what it had.
TEST(Ics2115State, ValuesTheChipCannotHoldAreRefused)
{
    chip_rig source(busy_rom());
    make_busy(source);
    const std::vector<uint8_t> blob = source.save();
    const size_t period0 = at("timer.period");
    ASSERT_NE(blob[period0] | blob[period0 + 1] << 8, 0) << "timer 0 is armed";
    const size_t freq5 = at("voice.freq", 5);
    // Each case overwrites `width` bytes at one offset. Several sit just past a limit: voice 31 is
    // the last, so last_voice 32 fails, and a ramp of 64 loads in the next test while 65 does not.
    // The timer 0 case replaces the low four bytes of the period with its old low byte plus one,
    // which no longer agrees with the saved scale and preset.
    struct { const char* what; size_t at; size_t width; uint32_t value; } cases[] = {
        {"last_voice 32", at("last_voice"), 1, 32},
        {"last_voice 0xFF", at("last_voice"), 1, 0xFF},
        {"voice_select 0x25", at("voice_select"), 1, 0x25},
        {"irq_pending bit 2", at("irq_pending"), 1, 4},
        {"irq_line 2", at("irq_line"), 1, 2},
        {"timer 0 period off its registers", period0, 4, blob[period0] + 1u},
        {"timer 1 period off its registers", at("timer.period", 1), 1, 1},
        {"playing 2", at("voice.playing", 5), 1, 2},
        {"ramp 65", at("voice.ramp", 5), 4, 65},
        {"ramp -1", at("voice.ramp", 5), 4, 0xFFFFFFFF},
        {"ramp at the top", at("voice.ramp", 31), 4, INT32_MAX},
        {"freq odd", freq5, 1, blob[freq5] | 1u},
    };
    chip_rig target(busy_rom());
    target.write_hi(reg_active_voices, 0x03);
    target.render(10);
    const std::vector<uint8_t> before = target.save();
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one wrong field alone must cause the refusal.
        std::vector<uint8_t> bad = blob;
        // Bytes go in low first, as the section stores them: INT32_MAX becomes FF FF FF 7F, and -1
        // becomes four bytes of FF.
        for (size_t i = 0; i < c.width; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        state_reader in(bad.data(), bad.size());
        ics2115_load_state(target.chip, in);
        EXPECT_EQ(in.failed, 1) << c.what;
        EXPECT_EQ(target.save(), before) << c.what;
    }
}

// The accepting side of the limits: voice_select 31 is valid even when last_voice is 2, and 64 is
// the highest ramp. The second save must equal the edited blob, so the load may not clamp either
// value.
TEST(Ics2115State, VoiceSelectAboveTheVoiceCountAndFullRampsLoadAsStored)
{
    chip_rig rig;
    std::vector<uint8_t> blob = rig.save();
    blob[at("last_voice")] = 0x02;
    blob[at("voice_select")] = 0x1F;
    blob[at("voice.ramp")] = 64;
    chip_rig target;
    state_reader in(blob.data(), blob.size());
    ics2115_load_state(target.chip, in);
    EXPECT_EQ(in.failed, 0);
    EXPECT_EQ(target.save(), blob);
}

TEST(Ics2115State, ResetStateLoadedIntoARunningChipSilencesIt)
{
    chip_rig fresh(busy_rom());
    const std::vector<uint8_t> blob = fresh.save();

    chip_rig running(busy_rom());
    make_busy(running);
    state_reader in(blob.data(), blob.size());
    ics2115_load_state(running.chip, in);
    EXPECT_EQ(in.failed, 0);
    EXPECT_EQ(running.read_lo(reg_active_voices), 31);
    EXPECT_EQ(running.read16(0x0F) & 0xFF00, 0xFF00);
    // All 32 voices are checked, including the 20 that make_busy never plays.
    for (uint8_t n = 0; n < 32; ++n) {
        running.select_voice(n);
        // The cast makes the message show a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(running.read_hi(reg_pan), 0x7F) << int(n);
        EXPECT_EQ(running.read_hi(reg_wave_flags), ics_wave_stopped) << int(n);
    }
    const auto out = running.render(100);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(out.left[k] + out.right[k], 0.0f) << k;
}

}  // namespace
