#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/sound/ics2115/chip_rig.h"

namespace {

// At volume index 0xFFF and pan 0x7F the left channel is attenuated by 9 steps (volume
// 32,128) and the right by 10 (volume 32,064); a sample s then adds (volume x s) >> 20.
int32_t centre_left(int32_t s) { return (32128 * s) >> 20; }

// The chip's u-law: bit 7 set is negative, the low seven bits are the inverted segment and
// mantissa of G.711.
uint8_t ulaw_encode(int32_t value)
{
    const uint8_t sign = value < 0 ? 0x80 : 0x00;
    const int32_t magnitude = std::min(std::abs(value), 32635) + 132;
    int32_t exponent = 7;
    while (exponent > 0 && !(magnitude & (0x80 << exponent))) --exponent;
    const int32_t mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(sign | (~((exponent << 4) | mantissa) & 0x7F));
}

std::vector<uint8_t> words16(std::initializer_list<int16_t> samples, size_t pad_to = 0)
{
    std::vector<uint8_t> rom;
    for (int16_t s : samples) {
        rom.push_back(static_cast<uint8_t>(s));
        rom.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    if (rom.size() < pad_to) rom.resize(pad_to, 0);
    return rom;
}

std::vector<int32_t> left_steps(const chip_rig::output& out)
{
    std::vector<int32_t> v;
    for (float f : out.left) v.push_back(steps(f));
    return v;
}

// Positive-going zero crossings, linearly interpolated, over the whole block.
double measured_frequency(const std::vector<float>& samples, double rate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double t = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - first) / rate);
}

TEST(Ics2115Render, LoopedUlawSinePlaysAtTheRateItsFrequencyGives)
{
    // 64 bytes per cycle: at F = 1024 the voice moves one byte a sample, 33075 / 64 Hz.
    std::vector<uint8_t> rom;
    for (int i = 0; i < 64; ++i) rom.push_back(ulaw_encode(static_cast<int32_t>(30000 * std::sin(2 * std::numbers::pi * i / 64))));
    for (const uint16_t freq : {uint16_t{1024}, uint16_t{700}, uint16_t{2050}}) {
        chip_rig rig(rom);
        voice_setup v;
        v.wave_flags = ics_wave_ulaw | ics_wave_loop;
        v.loop_end = 64;
        v.freq = freq;
        rig.play(v);
        // One second in the board's 20 ms blocks.
        std::vector<float> second;
        while (second.size() < 33075) {
            const uint32_t n = std::min<uint32_t>(661, static_cast<uint32_t>(33075 - second.size()));
            const auto out = rig.render(n);
            second.insert(second.end(), out.left.begin(), out.left.end());
        }
        EXPECT_NEAR(measured_frequency(second, 33075), 33075.0 * freq / 65536.0, 0.5) << "F = " << freq;
    }
}

struct level_case {
    const char* what;
    uint8_t wave_flags;
    std::vector<uint8_t> rom;
    uint8_t pan;
    uint16_t level;
    int32_t left;
    int32_t right;
};

TEST(Ics2115Render, OneVoiceAddsAnExactNumberOfSteps)
{
    const std::vector<uint8_t> half16 = words16({0x4000, 0x4000, 0x4000});
    const std::vector<uint8_t> max16 = words16({0x7FFF, 0x7FFF, 0x7FFF});
    const level_case cases[] = {
        {"16-bit centre", 0, half16, 0x7F, 0xFFF0, 502, 501},
        {"16-bit pan 0", 0, half16, 0x00, 0xFFF0, 502, 0},
        {"16-bit pan 255", 0, half16, 0xFF, 0xFFF0, 0, 502},
        {"16-bit pan 128", 0, half16, 0x80, 0xFFF0, 501, 502},
        {"16-bit index 0x800", 0, max16, 0x7F, 0x8000, 3, 3},  // volume 125 and 125
        {"16-bit index 9 is silent on the left", 0, max16, 0x7F, 0x0090, 0, 0},
        {"u-law 0x00", ics_wave_ulaw, {0x00, 0x00}, 0x7F, 0xFFF0, 984, 982},
        {"u-law 0x80", ics_wave_ulaw, {0x80, 0x80}, 0x7F, 0xFFF0, -985, -983},
        {"u-law 0xFF", ics_wave_ulaw, {0xFF, 0xFF}, 0x7F, 0xFFF0, 0, 0},
        {"u-law wins over 8-bit", ics_wave_ulaw | ics_wave_8bit, {0x00, 0x00}, 0x7F, 0xFFF0, 984, 982},
        {"8-bit 0x80", ics_wave_8bit, {0x80, 0x80}, 0x7F, 0xFFF0, -1004, -1002},
        {"8-bit 0x7F", ics_wave_8bit, {0x7F, 0x7F}, 0x7F, 0xFFF0, 996, 994},
    };
    for (const level_case& c : cases) {
        chip_rig rig(c.rom);
        voice_setup v;
        v.wave_flags = c.wave_flags;
        v.pan = c.pan;
        v.level = c.level;
        v.freq = 0;
        v.loop_end = 0x100;
        rig.play(v);
        const auto out = rig.render(3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(steps(out.left[k]), c.left) << c.what;
            EXPECT_EQ(steps(out.right[k]), c.right) << c.what;
        }
    }
}

TEST(Ics2115Render, MixIsTheExactSumOfTheVoices)
{
    std::vector<uint8_t> rom;
    for (int i = 0; i < 256; ++i) rom.push_back(static_cast<uint8_t>(std::lround(120 * std::sin(i * 0.37))));
    auto setup = [](uint8_t n) {
        voice_setup v;
        v.voice = n;
        v.wave_flags = ics_wave_8bit | ics_wave_loop | ((n & 1) ? ics_wave_bidir : 0);
        v.start = n;
        v.loop_start = n;
        v.loop_end = 200 + n;
        v.freq = static_cast<uint16_t>(600 + 98 * n);
        v.pan = static_cast<uint8_t>(n * 8);
        v.level = static_cast<uint16_t>(0xFFF0 - n * 0x100);
        return v;
    };
    chip_rig mixed(rom);
    for (uint8_t n = 0; n < 32; ++n) mixed.play(setup(n));
    const auto all = mixed.render(500);

    std::vector<int64_t> left(500), right(500);
    for (uint8_t n = 0; n < 32; ++n) {
        chip_rig solo(rom);
        solo.play(setup(n));
        const auto one = solo.render(500);
        for (int k = 0; k < 500; ++k) {
            left[k] += steps(one.left[k]);
            right[k] += steps(one.right[k]);
        }
    }
    bool heard = false;
    for (int k = 0; k < 500; ++k) {
        ASSERT_EQ(all.left[k], left[k] / 32768.0f) << k;
        ASSERT_EQ(all.right[k], right[k] / 32768.0f) << k;
        heard = heard || left[k] != 0;
    }
    EXPECT_TRUE(heard);
}

// 32 voices over every format, loop mode and envelope kind, with slow and fast envelopes;
// loop ends up to byte 4071, so with a short ROM many voices read past its end.
voice_setup varied_voice(uint8_t n)
{
    const uint8_t formats[] = {ics_wave_ulaw, ics_wave_8bit, 0};
    const uint8_t loops[] = {ics_wave_loop, ics_wave_loop | ics_wave_bidir, ics_wave_loop | ics_wave_decreasing, 0};
    const uint8_t envelopes[] = {ics_env_done, ics_env_loop, ics_env_loop | ics_env_bidir, ics_env_decreasing, 0};
    voice_setup v;
    v.voice = n;
    v.wave_flags = static_cast<uint8_t>(formats[n % 3] | loops[(n / 3) % 4]);
    v.start = 100 + 37u * n;
    v.start_fraction = static_cast<uint16_t>((0x128 * n) & 0xFF8);
    v.loop_start = 50 + 11u * n;
    v.loop_end = 2800 + 41u * n;
    v.freq = static_cast<uint16_t>(400 + 346 * n);
    v.pan = static_cast<uint8_t>(9 * n);
    v.env_flags = envelopes[n % 5];
    v.env_rate = static_cast<uint8_t>(0x20 * (n % 8) + 5 + n);
    v.env_start = 0x30;
    v.env_end = 0xD0;
    v.level = static_cast<uint16_t>(0x8000 + 0x200 * n);
    return v;
}

std::vector<uint8_t> patterned_rom(size_t size)
{
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(i * 7 + (i >> 4) * 13);
    return rom;
}

TEST(Ics2115Render, FullBankRendersLikeAPartialOne)
{
    // A ROM that holds the voice's whole bank is read without bounds tests; padding a short
    // ROM with zeros to a full megabyte must not change a single sample.
    const std::vector<uint8_t> partial = patterned_rom(3000);
    std::vector<uint8_t> full = partial;
    full.resize(0x100000, 0);
    chip_rig short_rom(partial);
    chip_rig long_rom(full);
    for (uint8_t n = 0; n < 32; ++n) {
        short_rom.play(varied_voice(n));
        long_rom.play(varied_voice(n));
    }
    for (const uint32_t block : {1u, 17u, 661u, 1500u, 3u}) {
        const auto a = short_rom.render(block);
        const auto b = long_rom.render(block);
        ASSERT_EQ(a.left, b.left) << block;
        ASSERT_EQ(a.right, b.right) << block;
    }
    EXPECT_EQ(short_rom.save(), long_rom.save());
}

TEST(Ics2115Render, BlockSizeDoesNotChangeTheOutput)
{
    // One-sample blocks take every voice one step at a time; long blocks let quiet stretches
    // go in runs. Both must give the same samples and leave the same state.
    for (const size_t rom_size : {size_t{3000}, size_t{0x100000}}) {
        chip_rig single(patterned_rom(rom_size));
        chip_rig blocks(patterned_rom(rom_size));
        for (uint8_t n = 0; n < 32; ++n) {
            single.play(varied_voice(n));
            blocks.play(varied_voice(n));
        }
        std::vector<float> left;
        std::vector<float> right;
        for (int k = 0; k < 3000; ++k) {
            const auto one = single.render(1);
            left.push_back(one.left[0]);
            right.push_back(one.right[0]);
        }
        std::vector<float> block_left;
        std::vector<float> block_right;
        for (const uint32_t n : {1000u, 661u, 1339u}) {
            const auto part = blocks.render(n);
            block_left.insert(block_left.end(), part.left.begin(), part.left.end());
            block_right.insert(block_right.end(), part.right.begin(), part.right.end());
        }
        EXPECT_EQ(left, block_left) << rom_size;
        EXPECT_EQ(right, block_right) << rom_size;
        EXPECT_EQ(single.save(), blocks.save()) << rom_size;
    }
}

TEST(Ics2115Render, WideMixingGivesThePlainSamples)
{
    // The vector unit mixes quiet runs eight samples at a time with a volume per sample; the
    // plain way goes in spans of one volume. Every sample and the state after must agree,
    // over the varied voices and variants of them that reach the edges of each way: fast
    // envelopes, silent channels and low volumes, falling envelopes, still and fast waves,
    // starts at the bank's end, voices stopped to fade, and banks whole, partial and absent.
    if (!ics2115::wide_mixing_available()) GTEST_SKIP() << "no vector unit for wide mixing";
    struct variant {
        const char* what;
        void (*change)(voice_setup& v);
    };
    const variant variants[] = {
        {"as they are", [](voice_setup&) {}},
        {"fast envelopes", [](voice_setup& v) { v.env_rate = static_cast<uint8_t>(0x3F - v.voice); }},
        {"falling from the top", [](voice_setup& v) {
             v.env_flags = ics_env_decreasing;
             v.env_rate = static_cast<uint8_t>(0x40 + v.voice);
             v.env_start = 0;
             v.level = 0xFFF0;
         }},
        {"pans at the ends, low levels", [](voice_setup& v) {
             v.pan = (v.voice & 1) ? 0xFF : 0x00;
             v.level = static_cast<uint16_t>(0x0A00 + 0x40 * v.voice);
         }},
        {"still and fast waves", [](voice_setup& v) { v.freq = (v.voice & 1) ? 0 : static_cast<uint16_t>(0xFFFE - v.voice * 2); }},
        {"at the bank's end", [](voice_setup& v) {
             v.start = 0xFFFF0 + (v.voice & 7);
             v.loop_end = 0xFFFFF;
             v.bank = static_cast<uint8_t>(v.voice & 3);
         }},
        {"in other banks", [](voice_setup& v) { v.bank = static_cast<uint8_t>(v.voice % 3); }},
    };
    for (const size_t rom_size : {size_t{3000}, size_t{0x100000}, size_t{0x180000}}) {
        for (const variant& c : variants) {
            chip_rig wide(patterned_rom(rom_size));
            chip_rig plain(patterned_rom(rom_size));
            plain.chip.set_wide_mixing(false);
            for (uint8_t n = 0; n < 32; ++n) {
                voice_setup v = varied_voice(n);
                c.change(v);
                wide.play(v);
                plain.play(v);
            }
            int block_number = 0;
            for (const uint32_t block : {1u, 7u, 8u, 9u, 661u, 1024u, 1500u, 3u, 2000u}) {
                if (block_number++ == 5) {
                    for (chip_rig* rig : {&wide, &plain}) {
                        for (uint8_t n = 0; n < 32; n += 5) {
                            rig->select_voice(n);
                            rig->write_hi(reg_control, 0x0F);
                        }
                    }
                }
                const auto a = wide.render(block);
                const auto b = plain.render(block);
                ASSERT_EQ(a.left, b.left) << c.what << ", ROM " << rom_size << ", block " << block;
                ASSERT_EQ(a.right, b.right) << c.what << ", ROM " << rom_size << ", block " << block;
            }
            EXPECT_EQ(wide.save(), plain.save()) << c.what << ", ROM " << rom_size;
        }
    }
}

TEST(Ics2115Render, OnlyActiveVoicesAreRendered)
{
    chip_rig rig(words16({0x4000, 0x4000}));
    voice_setup v;
    v.voice = 2;
    v.freq = 0;
    v.loop_end = 0x100;
    rig.play(v);
    rig.write_hi(reg_active_voices, 0x01);
    EXPECT_EQ(steps(rig.render(1).left[0]), 0);
    rig.write_hi(reg_active_voices, 0x02);
    EXPECT_EQ(steps(rig.render(1).left[0]), 502);
}

// --- interpolation and loops ----------------------------------------------------------------

TEST(Ics2115Render, SixteenBitForwardLoopInterpolatesTowardsTheLoopStart)
{
    // Two samples in the loop, a loud one after it that a wrong fetch would pick up.
    chip_rig rig(words16({0x1000, 0x3000, 0x7000, 0x7000}));
    voice_setup v;
    v.wave_flags = ics_wave_loop;
    v.loop_end = 4;
    v.freq = 2048;  // one 16-bit sample per output sample
    rig.play(v);
    rig.write_address(reg_wave_addr, 0x400);  // a quarter of the way to the next sample
    const auto out = left_steps(rig.render(5));
    // The first fetch sees the remaining distance of before the voice moved (0), so it
    // already looks at the loop start.
    const std::vector<int32_t> expected = {centre_left(0x1000), centre_left(0x3000 - 0x800),
                                           centre_left(0x1000 + 0x800), centre_left(0x3000 - 0x800),
                                           centre_left(0x1000 + 0x800)};
    EXPECT_EQ(out, expected);
}

TEST(Ics2115Render, EightBitAndUlawLoopsInterpolateTowardsTheNextByte)
{
    chip_rig rig({0x10, 0x30, 0x70, 0x70});
    voice_setup v;
    v.wave_flags = ics_wave_8bit | ics_wave_loop;
    v.loop_end = 2;
    rig.play(v);
    rig.write_address(reg_wave_addr, 0x400);
    const auto out = left_steps(rig.render(3));
    const std::vector<int32_t> expected = {centre_left(0x1800), centre_left(0x4000), centre_left(0x1800)};
    EXPECT_EQ(out, expected);

    chip_rig ulaw({0x00, 0xFF, 0x80});
    v.wave_flags = ics_wave_ulaw | ics_wave_loop;
    v.loop_end = 1;
    ulaw.play(v);
    ulaw.write_address(reg_wave_addr, 0x800);  // half way from +32124 to 0
    EXPECT_EQ(steps(ulaw.render(1).left[0]), centre_left(16062));
}

TEST(Ics2115Render, BidirectionalLoopReflectsTheOvershootAtBothEnds)
{
    chip_rig rig(std::vector<uint8_t>(32, 0x20));
    voice_setup v;
    v.wave_flags = ics_wave_8bit | ics_wave_loop | ics_wave_bidir;
    v.loop_end = 16;
    v.freq = 3072;  // three bytes a sample
    rig.play(v);
    std::vector<uint32_t> bytes;
    for (int k = 0; k < 12; ++k) {
        rig.render(1);
        bytes.push_back(rig.wave_addr(0) >> 12);
    }
    const std::vector<uint32_t> expected = {3, 6, 9, 12, 15, 14, 11, 8, 5, 2, 1, 4};
    EXPECT_EQ(bytes, expected);
    // Bit 6 followed the direction.
    EXPECT_EQ(rig.read_hi(reg_wave_flags), ics_wave_8bit | ics_wave_loop | ics_wave_bidir);
}

TEST(Ics2115Render, NonLoopingVoiceParksAtItsBoundaryAndFadesOutIn64Samples)
{
    const std::vector<uint8_t> rom = words16({0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000});
    for (const uint8_t voice_mode : {uint8_t{0}, uint8_t{1}}) {
        chip_rig rig(rom);
        rig.write_hi(reg_voice_mode, voice_mode);
        voice_setup v;
        v.voice = 7;
        v.loop_end = 8;
        v.freq = 2048;
        rig.play(v);
        const auto out = left_steps(rig.render(80));
        EXPECT_EQ(rig.wave_addr(7), 8u << 12);
        EXPECT_EQ(rig.read_hi(reg_wave_flags), ics_wave_stopped);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], 502) << k;
        if (voice_mode == 0) {
            // The parked sample goes on under the falling ramp: 64, 63, ... 1, then silence.
            EXPECT_EQ(out[4], 502);
            EXPECT_EQ(out[5], 494);
            EXPECT_EQ(out[67], 7);
            for (int k = 68; k < 80; ++k) EXPECT_EQ(out[k], 0) << k;
            for (int k = 5; k < 68; ++k) EXPECT_LE(out[k], out[k - 1]) << k;
        } else {
            for (int k = 4; k < 80; ++k) EXPECT_EQ(out[k], 0) << k;
        }
    }

    // Going backwards the voice parks at the loop start.
    chip_rig back(rom);
    voice_setup v;
    v.wave_flags = ics_wave_decreasing;
    v.start = 10;
    v.loop_start = 3;
    v.freq = 2048;
    back.play(v);
    back.render(10);
    EXPECT_EQ(back.wave_addr(0), 3u << 12);
}

TEST(Ics2115Render, StopWriteFadesFromTheCurrentAddress)
{
    chip_rig rig(words16({0x4000, 0x4000, 0x4000, 0x4000}));
    voice_setup v;
    v.wave_flags = ics_wave_loop;
    v.loop_end = 8;
    v.freq = 2048;
    rig.play(v);
    rig.render(3);
    rig.write_hi(reg_control, 0x0F);
    const uint32_t parked = rig.wave_addr(0);
    const auto out = left_steps(rig.render(70));
    EXPECT_EQ(rig.wave_addr(0), parked);
    // The ramp falls after each sample: 64 for the first, down to 1 for the 64th.
    EXPECT_EQ(out[0], 502);
    EXPECT_EQ(out[1], 494);
    EXPECT_EQ(out[63], 7);
    EXPECT_EQ(out[64], 0);
}

// --- sample addressing ----------------------------------------------------------------------

TEST(Ics2115Render, SampleReadsStayInsideTheBankAndTheRom)
{
    // Bank 0 is a full megabyte; bank 1 holds only 3 bytes.
    std::vector<uint8_t> rom(0x100003, 0);
    rom[0x00000] = 0x50;
    rom[0xFFFFF] = 0x10;
    rom[0x100000] = 0x7F;
    rom[0x100001] = 0x00;
    rom[0x100002] = 0x40;

    struct addr_case {
        const char* what;
        uint8_t wave_flags;
        uint8_t bank;
        uint32_t wave_addr;
        int32_t left;
    };
    const addr_case cases[] = {
        {"the byte after 0xFFFFF is offset 0 of the same bank", ics_wave_8bit, 0x00, 0xFFFFF800, centre_left(0x3000)},
        {"the 16-bit word after 0xFFFFE is offset 0 of the same bank", 0, 0x00, 0xFFFFE800,
         centre_left((0x1000 + 0x0050) / 2)},
        {"bank bits above 3 are ignored", ics_wave_8bit, 0x11, 0x00002000, centre_left(0x4000)},
        {"16-bit: the next word lies beyond the ROM", 0, 0x01, 0x00001800, centre_left(0x4000 / 2)},
        {"16-bit word straddling the ROM end", 0, 0x01, 0x00002000, centre_left(0x0040)},
        {"u-law beyond the ROM expands byte 0", ics_wave_ulaw, 0x05, 0x00000000, 984},
        {"8-bit beyond the ROM is silence", ics_wave_8bit, 0x0F, 0xFFFFF000, 0},
    };
    for (const addr_case& c : cases) {
        chip_rig rig(rom);
        voice_setup v;
        v.wave_flags = c.wave_flags;
        v.bank = c.bank;
        v.freq = 0;
        v.loop_end = 0xFFFFF;
        rig.play(v);
        rig.write_address(reg_wave_addr, c.wave_addr);
        EXPECT_EQ(steps(rig.render(1).left[0]), c.left) << c.what;
    }
}

TEST(Ics2115Render, VoicePlayingOffTheRomEndReadsZeros)
{
    // 16-bit words of 0x4040 up to byte 999; the voice moves one word a sample, half way
    // between words, from byte 901. The word at 997 has its next word half outside the ROM,
    // the one at 999 is half outside itself.
    chip_rig rig(std::vector<uint8_t>(1000, 0x40));
    voice_setup v;
    v.start = 901;
    v.loop_end = 5000;
    v.freq = 2048;
    rig.play(v);
    rig.write_address(reg_wave_addr, (901u << 12) | 0x800);
    std::vector<int32_t> out = left_steps(rig.render(49));
    const auto rest = left_steps(rig.render(11));
    out.insert(out.end(), rest.begin(), rest.end());
    for (int j = 0; j < 48; ++j) EXPECT_EQ(out[j], centre_left(0x4040)) << j;
    EXPECT_EQ(out[48], centre_left((0x4040 + 0x0040) / 2));
    EXPECT_EQ(out[49], centre_left(0x0040 / 2));
    for (int j = 50; j < 60; ++j) EXPECT_EQ(out[j], 0) << j;
}

// --- envelope -------------------------------------------------------------------------------

struct envelope_case {
    const char* what;
    uint8_t env_flags;
    uint8_t wave_flags;
    uint16_t level;
    uint16_t level_after;  // register 0x09 once the boundary has been crossed
    uint8_t rate = 0x3F;
    uint32_t crossing_sample = 131;
};

TEST(Ics2115Envelope, RampReachesItsBoundaryOnTheSampleItsArithmeticGives)
{
    // Rate 0x3F moves 63 << 9 = 32,256 a sample; 0x400000 between level and boundary takes
    // 130.03 steps, so the 131st sample crosses it.
    const envelope_case cases[] = {
        {"up, stop", ics_env_irq_enable, 0, 0x1000, (0x400000 + 131 * 32256) >> 10},
        {"down, stop", ics_env_irq_enable | ics_env_decreasing, 0, 0x2000, (0x800000 - 131 * 32256) >> 10},
        {"up, loop", ics_env_irq_enable | ics_env_loop, 0, 0x1000,
         (0x400000 + 131 * 32256 - (0x800000 - 0x400000) + 0x3F) >> 10},
        {"down, loop", ics_env_irq_enable | ics_env_loop | ics_env_decreasing, 0, 0x2000,
         (0x800000 - 131 * 32256 + (0x800000 - 0x400000) - 0x3F) >> 10},
        {"up, bidirectional", ics_env_irq_enable | ics_env_loop | ics_env_bidir, 0, 0x1000,
         (2 * 0x800000 - 0x3F - (0x400000 + 131 * 32256)) >> 10},
        {"down, bidirectional", ics_env_irq_enable | ics_env_loop | ics_env_bidir | ics_env_decreasing, 0, 0x2000,
         (2 * 0x400000 + 0x3F - (0x800000 - 131 * 32256)) >> 10},
        {"8-bit samples: no boundary action", ics_env_irq_enable | ics_env_loop, ics_wave_8bit, 0x1000,
         (0x400000 + 131 * 32256) >> 10},
        // Rate 0x81 moves 1024 a sample and lands exactly on the boundary at sample 256.
        {"landing on the boundary reaches it", ics_env_irq_enable, 0, 0x1F00, 0x2000, 0x81, 256},
    };
    for (const envelope_case& c : cases) {
        chip_rig rig(std::vector<uint8_t>(64, 0));
        voice_setup v;
        v.voice = 3;
        v.wave_flags = static_cast<uint8_t>(c.wave_flags | ics_wave_loop);
        v.loop_end = 32;
        v.env_flags = c.env_flags;
        v.env_rate = c.rate;
        v.env_start = 0x10;  // 0x400000
        v.env_end = 0x20;    // 0x800000
        v.level = c.level;
        rig.play(v);
        rig.render(c.crossing_sample - 1);
        EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF) << c.what;
        rig.render(1);
        EXPECT_EQ(rig.read_hi(reg_irq_source), 0xA3) << c.what;
        rig.select_voice(3);
        EXPECT_EQ(rig.read16(reg_env_level), c.level_after) << c.what;
    }
}

TEST(Ics2115Envelope, StoppedEnvelopeHoldsWhileEightBitOneKeepsReporting)
{
    for (const uint8_t wave_format : {uint8_t{0}, ics_wave_8bit}) {
        chip_rig rig(std::vector<uint8_t>(64, 0));
        voice_setup v;
        v.wave_flags = static_cast<uint8_t>(wave_format | ics_wave_loop);
        v.loop_end = 32;
        v.env_flags = ics_env_irq_enable;
        v.env_rate = 0x3F;
        v.env_end = 0x20;
        v.level = 0x1000;
        rig.play(v);
        rig.render(131);
        EXPECT_EQ(rig.read_hi(reg_irq_source), 0xA0);
        rig.render(5);
        rig.select_voice(0);
        if (wave_format) {
            EXPECT_EQ(rig.read_hi(reg_irq_source), 0xA0);
            EXPECT_EQ(rig.read16(reg_env_level), (0x400000 + 136 * 32256) >> 10);
        } else {
            EXPECT_EQ(rig.read_hi(reg_irq_source), 0xFF);
            EXPECT_EQ(rig.read16(reg_env_level), (0x400000 + 131 * 32256) >> 10);
        }
    }
}

TEST(Ics2115Envelope, VolumeFollowsTheIndexOnTheSampleItChanges)
{
    // The envelope moves 4096 a sample (rate 0x08, one volume index every 4 samples) or 512
    // (rate 0x01, one every 32), over a 16-bit sample of 0x7FFF at pan 0x7F.
    struct sweep {
        const char* what;
        uint8_t env_flags;
        uint8_t rate;
        uint16_t level;
        int samples;
        int32_t (*left)(int j);
    };
    const sweep sweeps[] = {
        // From index 0xFFF down: d indexes down the left volume is (502 - d) x 64, which
        // adds 1003 - 2d steps; the index drops on samples 1, 5, 9 ... (1, 33, 65 ...).
        {"down fast", ics_env_decreasing, 0x08, 0xFFF0, 300, [](int j) { return 1003 - 2 * ((j + 3) / 4); }},
        {"down slow", ics_env_decreasing, 0x01, 0xFFF0, 300, [](int j) { return 1003 - 2 * ((j + 31) / 32); }},
        // From index 0xF00 up: d indexes up the left volume is (503 + d) x 32, which adds
        // 502 + d steps; the index rises on samples 4, 8, 12 ... (32, 64, 96 ...).
        {"up fast", 0, 0x08, 0xF000, 36, [](int j) { return 502 + j / 4; }},
        {"up slow", 0, 0x01, 0xF000, 280, [](int j) { return 502 + j / 32; }},
    };
    for (const sweep& w : sweeps) {
        for (const uint32_t block : {1u, 7u, 300u}) {
            std::vector<uint8_t> rom;
            for (int i = 0; i < 300; ++i) rom.insert(rom.end(), {0xFF, 0x7F});
            chip_rig rig(rom);
            voice_setup v;
            v.wave_flags = ics_wave_loop;
            v.loop_end = 512;
            v.freq = 2048;
            v.env_flags = w.env_flags;
            v.env_rate = w.rate;
            v.env_end = 0xFF;
            v.level = w.level;
            rig.play(v);
            std::vector<int32_t> out;
            while (out.size() < static_cast<size_t>(w.samples)) {
                const auto part = left_steps(rig.render(block));
                out.insert(out.end(), part.begin(), part.end());
            }
            for (int j = 0; j < w.samples; ++j) {
                EXPECT_EQ(out[j], w.left(j)) << w.what << ", sample " << j << ", blocks of " << block;
            }
        }
    }
}

TEST(Ics2115Envelope, RateByteSetsTheStepAtTheNextRender)
{
    struct rate_case {
        uint8_t rate;
        uint16_t level_gain;  // register 0x09 after 256 samples: 256 x step / 1024
    };
    const rate_case cases[] = {
        {0x01, 128}, {0x3F, 8064}, {0x41, 1}, {0x7F, 63}, {0x81, 256}, {0xC1, 256}, {0xC2, 512},
    };
    for (const rate_case& c : cases) {
        chip_rig rig(std::vector<uint8_t>(16, 0));
        voice_setup v;
        v.wave_flags = ics_wave_loop;
        v.loop_end = 8;
        v.env_flags = 0;
        v.env_rate = c.rate;
        v.env_end = 0xFF;
        v.level = 0x0100;
        rig.play(v);
        rig.render(256);
        EXPECT_EQ(rig.read16(reg_env_level), 0x0100 + c.level_gain) << int(c.rate);
    }
}

TEST(Ics2115Render, EmptyBlockOnlyRecomputesTheEnvelopeSteps)
{
    chip_rig rig(std::vector<uint8_t>(16, 0));
    voice_setup v;
    v.voice = 4;
    v.env_rate = 0x41;
    v.env_flags = 0;
    v.env_end = 0xFF;
    rig.play(v);
    const std::vector<uint8_t> before = rig.save();
    float left = 1.5f, right = -2.5f;
    const size_t reports = rig.irq_log.size();
    rig.chip.render(&left, &right, 0);
    EXPECT_EQ(left, 1.5f);
    EXPECT_EQ(right, -2.5f);
    EXPECT_EQ(rig.irq_log.size(), reports);
    const std::vector<uint8_t> after = rig.save();
    ASSERT_EQ(after.size(), before.size());
    // env_step sits 95 bytes into each 116-byte voice record after the 155-byte chip part.
    const size_t env_step = 155 + 4 * 116 + 95;
    for (size_t i = 0; i < after.size(); ++i) {
        if (i == env_step) EXPECT_EQ(after[i], 4);  // 1 << 2
        else EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
}

TEST(Ics2115Render, InterruptOutputIsReportedOncePerBlockAndOnlyWhenRaised)
{
    chip_rig rig(std::vector<uint8_t>(16, 0xFF));
    voice_setup quiet;
    quiet.voice = 0;
    quiet.wave_flags = ics_wave_loop;
    quiet.loop_end = 8;
    rig.play(quiet);
    rig.irq_log.clear();
    rig.render(200);
    EXPECT_TRUE(rig.irq_log.empty());

    // Voices 1 and 2 raise both interrupts at every sample.
    for (uint8_t n = 1; n <= 2; ++n) {
        voice_setup v;
        v.voice = n;
        v.wave_flags = ics_wave_ulaw | ics_wave_loop | ics_wave_irq_enable;
        v.loop_end = 1;
        v.env_flags = ics_env_loop | ics_env_irq_enable;
        v.env_rate = 0x3F;
        v.level = 0;
        rig.play(v);
    }
    rig.render(200);
    EXPECT_EQ(rig.irq_log, std::vector<uint32_t>{1});
}

}  // namespace
