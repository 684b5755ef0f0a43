// The 68000 test program on the whole board, run through the adapter as the frontend runs it:
// its interrupt counts and their place in the frame, the picture it lays out, the latch round
// trips with the Z80 program it releases, the tone that program starts, the NVRAM image of
// its RAM, and a state saved while it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "port/pgm_adapter.h"
#include "tests/board/board_rig.h"
#include "tests/video/video_reference.h"

namespace {

namespace pa = pgm_adapter;
using board_rig::run_until;
using board_rig::seconds_of;

// The program's counters in main RAM.
constexpr uint32_t vblank_count = 0x81F000;
constexpr uint32_t scanline_count = 0x81F004;
constexpr uint32_t last_answer = 0x81F008;
constexpr uint32_t commands_sent = 0x81F00C;
constexpr uint32_t idle_at_vblank = 0x81F014;
constexpr uint32_t idle_at_scanline = 0x81F018;
// The Z80 program's command count.
constexpr uint16_t z80_command_count = 0x1001;

constexpr double frame_s = 0.016896;
constexpr double scanline_irq_s = 0.00256;   // after the frame's end

uint32_t main_long(const pgm_board& b, uint32_t address)
{
    const uint32_t w = (address - 0x800000) >> 1;
    return static_cast<uint32_t>(b.main_ram[w]) << 16 | b.main_ram[w + 1];
}

std::vector<uint8_t> program_rom()
{
    std::vector<uint8_t> program = board_test_set::read_file(PGM_MAIN_TEST_PROGRAM);
    if (program.size() & 1) program.push_back(0);
    // The ROM file holds the 68000's big-endian words low byte first.
    for (size_t i = 0; i < program.size(); i += 2) std::swap(program[i], program[i + 1]);
    return program;
}

// The program's four sprites, 32 x 32 pixels of random pens (about a third transparent), the
// images 0x100 mask words apart as the program's list expects.
struct sprite_roms {
    video_test::video_rig rig;
    std::vector<video_test::sprite_image> images;
    std::vector<video_test::placed_sprite> list;
};

const sprite_roms& program_sprites()
{
    static const sprite_roms roms = [] {
        sprite_roms r;
        std::mt19937 rng(7);
        r.images.resize(4);
        for (uint32_t n = 0; n < 4; ++n) {
            video_test::sprite_image& image = r.images[n];
            image = {2, 32, std::vector<int>(32 * 32)};
            for (int& p : image.pens) p = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % 32);
            r.rig.masks.resize(0x100 * n);
            video_test::add_sprite_image(r.rig, image);
        }
        for (uint32_t n = 0; n < 4; ++n) {
            video_test::sprite_entry e;
            e.x = static_cast<int32_t>(16 + 48 * n);
            e.y = 64;
            e.width_units = 2;
            e.height = 32;
            e.color = 1;
            e.mask_addr = 0x100 * n;
            r.list.push_back({e, &r.images[n]});
        }
        return r;
    }();
    return roms;
}

// Word regions hold their files low byte first.
std::vector<uint8_t> word_file(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

// The program in the BIOS, its sprites in the sprite ROMs, and text tile 0 (all of the text
// layer but the program's line) transparent so the sprites show through.
const std::string& program_set()
{
    static const std::string folder = board_rig::custom_set_folder(
        0, {{"sqk9_bios.u37", program_rom()},
            {"pgm_t01s.rom", std::vector<uint8_t>(32, 0xFF)},
            {"mirk_a04401w064.u7", word_file(program_sprites().rig.colors)},
            {"mirk_b04401w064.u1", word_file(program_sprites().rig.masks)}});
    return folder;
}

const fe_game_adapter& adapter() { return pgm_adapter_records()[0]; }

class MainProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(board_test_set::read_file(PGM_MAIN_TEST_PROGRAM).empty());
        char msg[512] = "";
        ASSERT_TRUE(adapter().load_rom(program_set().c_str(), msg, sizeof msg)) << msg;
    }
    void TearDown() override { adapter().unload(); }

    // One frame; its audio block appended to `mono` when given. Returns the block's length.
    uint32_t frame(std::vector<int16_t>* mono = nullptr)
    {
        uint32_t frames = 0;
        EXPECT_EQ(adapter().run_frame(out.data(), &frames, nullptr, 0), 0);
        for (uint32_t i = 0; mono && i < frames; ++i) {
            EXPECT_EQ(out[2 * i], out[2 * i + 1]);
            mono->push_back(out[2 * i]);
        }
        return frames;
    }
    void run(int frames)
    {
        for (int k = 0; k < frames; ++k) frame();
    }

    std::vector<int16_t> out = std::vector<int16_t>(2 * 4096);
};

TEST_F(MainProgram, CountsOneVblankAndOneScanlineInterruptPerFrameAtTheirTimes)
{
    run(3);
    pgm_board& b = *pa::board;
    uint32_t vblanks = main_long(b, vblank_count);
    uint32_t scanlines = main_long(b, scanline_count);
    uint64_t cycles = b.maincpu_unit.total_cycles;
    for (int k = 0; k < 30; ++k) {
        const uint32_t idle_before = main_long(b, idle_at_vblank);
        frame();
        EXPECT_EQ(main_long(b, vblank_count), vblanks + 1) << k;
        EXPECT_EQ(main_long(b, scanline_count), scanlines + 1) << k;
        vblanks = main_long(b, vblank_count);
        scanlines = main_long(b, scanline_count);
        // 264 lines of 1280 cycles (a slice may overshoot by an access).
        EXPECT_NEAR(static_cast<double>(b.maincpu_unit.total_cycles - cycles), 264.0 * 1280.0, 64.0) << k;
        cycles = b.maincpu_unit.total_cycles;
        // The idle loop's count is the program's own clock: the scanline interrupt comes
        // 2.56 ms after the vertical blank the frame began with, of 16.896 ms between two.
        const double whole = main_long(b, idle_at_vblank) - idle_before;
        const double to_scanline = main_long(b, idle_at_scanline) - main_long(b, idle_at_vblank);
        ASSERT_GT(whole, 1000.0);
        EXPECT_NEAR(to_scanline / whole, scanline_irq_s / frame_s, 0.003) << k;
    }

    // Both interrupts reach the program on time: a frame's run ends at the vertical blank,
    // whose count changes first, then the scanline count 2.56 ms later.
    for (int k = 0; k < 2; ++k) {
        const uint32_t s = main_long(b, scanline_count);
        const uint32_t v = main_long(b, vblank_count);
        const sched_time limit = sched_time_add(b.sched.base_time, sched_time{1, 0});
        ASSERT_TRUE(run_until(b, limit, [&] { return main_long(b, vblank_count) != v; }));
        EXPECT_EQ(main_long(b, scanline_count), s);
        const double vblank_phase = std::fmod(seconds_of(b.maincpu_unit.local_time), frame_s);
        ASSERT_TRUE(run_until(b, limit, [&] { return main_long(b, scanline_count) != s; }));
        const double scan_phase = std::fmod(seconds_of(b.maincpu_unit.local_time), frame_s);
        // Seen at the end of the slice that took it: within the line that follows.
        EXPECT_LE(vblank_phase, 64e-6 + 1e-12) << k;
        EXPECT_GT(scan_phase, scanline_irq_s) << k;
        EXPECT_LE(scan_phase, scanline_irq_s + 64e-6 + 1e-12) << k;
        frame();
    }
}

TEST_F(MainProgram, ReleasesTheSoundProgramAndHearsItsAnswers)
{
    run(40);
    pgm_board& b = *pa::board;
    const uint32_t sent = main_long(b, commands_sent);
    EXPECT_EQ(sent, 3u);   // frames 1, 17 and 33
    EXPECT_EQ(main_long(b, last_answer), (sent + 1) & 0xFF);
    EXPECT_EQ(b.z80_ram[z80_command_count], sent);

    // The next command's round trip: latch 1 written in the vertical-blank handler, the Z80's
    // answer in latch 3 a short NMI handler later.
    const sched_time limit = sched_time_add(b.sched.base_time, sched_time{1, 0});
    ASSERT_TRUE(run_until(b, limit, [&] { return main_long(b, commands_sent) == sent + 1; }));
    const sched_time written = b.sched.base_time;
    ASSERT_TRUE(run_until(b, limit, [&] { return b.latches[2] == ((sent + 2) & 0xFF); }));
    const double delay = seconds_of(sched_time_sub(b.sched.base_time, written));
    EXPECT_GT(delay, 0.0);
    EXPECT_LT(delay, 100e-6);
    ASSERT_TRUE(run_until(b, limit, [&] { return main_long(b, last_answer) == ((sent + 2) & 0xFF); }));
    EXPECT_LT(seconds_of(sched_time_sub(b.sched.base_time, written)), 200e-6);
}

// Sign changes of the tone over the handed-out samples give its pitch.
double pitch_of(const std::vector<int16_t>& mono, size_t first, double rate)
{
    size_t last = first, changes = 0;
    for (size_t i = first + 1; i < mono.size(); ++i) {
        if (mono[i] == 0) continue;
        if ((mono[i] > 0) != (mono[last] > 0)) ++changes;
        last = i;
    }
    return changes / 2.0 / ((mono.size() - first) / rate);
}

TEST_F(MainProgram, TheFirstCommandStartsATone)
{
    std::vector<int16_t> mono;
    std::vector<size_t> blocks;
    std::vector<uint32_t> handed;
    for (int k = 0; k < 200; ++k) {
        handed.push_back(frame(&mono));
        blocks.push_back(pa::board->audio_out.size());
    }
    // Once the adapter's start gate opens, about 559 samples a frame (the rate matching draws
    // the backlog towards its target by a sample now and then).
    size_t open = 0;
    while (open < handed.size() && handed[open] == 0) ++open;
    ASSERT_LT(open + 100, handed.size());
    double sum = 0;
    for (size_t k = open + 1; k < handed.size(); ++k) sum += handed[k];
    EXPECT_NEAR(sum / static_cast<double>(handed.size() - open - 1), pa::samples_per_frame, 2.0);
    // Releasing the Z80 resets the sound chip, which first brings its output up to date:
    // the first 20 ms block comes in two parts.
    EXPECT_EQ(blocks[0] + blocks[1], 662u);
    for (size_t k = 2; k < blocks.size(); ++k)
        EXPECT_TRUE(blocks[k] == 0 || blocks[k] == 661 || blocks[k] == 662) << k << ": " << blocks[k];
    size_t first = 0;
    while (first < mono.size() && mono[first] == 0) ++first;
    ASSERT_LT(first + 33075, mono.size());
    // The looped 64-byte square wave at one byte a sample.
    EXPECT_NEAR(pitch_of(mono, first, 33075.0), 33075.0 / 64.0, 1.0);
}

TEST_F(MainProgram, PictureMatchesTheReferenceRenderers)
{
    run(4);
    pgm_board& b = *pa::board;
    // The program's palette: pairs of entries from a 32-bit value that starts at 0x00000421
    // and steps by 0x08420842.
    for (uint32_t pair = 0; pair < 2304 / 2; ++pair) {
        const uint32_t value = 0x00000421u + pair * 0x08420842u;
        ASSERT_EQ(b.palette_ram[2 * pair], uint16_t(value >> 16)) << pair;
        ASSERT_EQ(b.palette_ram[2 * pair + 1], uint16_t(value)) << pair;
    }
    EXPECT_EQ(b.video_ram[0x2000], 1);
    EXPECT_EQ(b.video_ram[0x2000 + 62], 32);
    EXPECT_EQ(b.video.sprite_count, 4u);

    // The layers from the board's memories, then the sprites over the background and the
    // text over both.
    video_test::video_rig rig;
    rig.tiles.assign(b.rom.tiles.begin(), b.rom.tiles.end());
    std::copy(std::begin(b.video_ram), std::end(b.video_ram), rig.video_ram.begin());
    std::copy(std::begin(b.video_regs), std::end(b.video_regs), rig.regs.begin());
    const std::vector<uint16_t> layers = video_test::reference_frame(rig);
    std::vector<bool> bg_opaque(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) bg_opaque[i] = layers[i] >= 1024 && layers[i] < 2048;
    std::vector<uint16_t> expected = video_test::reference_sprites(rig, program_sprites().list, layers, bg_opaque);
    int sprite_pixels = 0, text_pixels = 0, bg_pixels = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (layers[i] >= 2048) expected[i] = layers[i];
        sprite_pixels += expected[i] < 1024;
        text_pixels += expected[i] >= 2048;
        bg_pixels += expected[i] >= 1024 && expected[i] < 2048;
    }
    constexpr int W = pgm_video::screen_width;
    for (int y = 0; y < pgm_video::screen_height; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(b.video.frame.row(y)[x], expected[size_t(y) * W + x]) << x << "," << y;
    // Every source shows: the four sprites' opaque pens, the program's text line, the background.
    EXPECT_GT(sprite_pixels, 4 * 32 * 32 / 2);
    EXPECT_GT(text_pixels, 100);
    EXPECT_GT(bg_pixels, 10000);

    // What the frontend is handed: each pen's palette word as 8-bit red, green and blue, each
    // 5-bit field widened by repeating its top bits. The program's colours must show, not a
    // black screen.
    std::vector<uint32_t> picture(size_t(W) * pgm_video::screen_height);
    adapter().picture_xrgb(picture.data());
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    std::set<uint32_t> colours;
    for (size_t i = 0; i < picture.size(); ++i) {
        const uint16_t word = b.palette_ram[expected[i] % 2304];
        const uint32_t rgb = widen((word >> 10) & 0x1F) << 16 | widen((word >> 5) & 0x1F) << 8 | widen(word & 0x1F);
        ASSERT_EQ(picture[i], rgb) << i % W << "," << i / W;
        colours.insert(rgb);
    }
    EXPECT_GT(colours.size(), 16u);
}

TEST_F(MainProgram, NvramHoldsTheCountersLowByteFirst)
{
    run(20);
    std::vector<uint8_t> image(board_nvram_size);
    ASSERT_EQ(adapter().get_nvram(image.data(), image.size()), board_nvram_size);
    const pgm_board& b = *pa::board;
    const size_t w = (vblank_count - 0x800000) >> 1;
    EXPECT_EQ(image[2 * w + 3], 0);
    EXPECT_EQ(image[2 * w + 2], 19);   // the count's low word, low byte first: the 20th blank is not taken yet
    for (size_t i = 0; i < board_nvram_size / 2; ++i) {
        ASSERT_EQ(image[2 * i], b.main_ram[i] & 0xFF) << i;
        ASSERT_EQ(image[2 * i + 1], b.main_ram[i] >> 8) << i;
    }
}

TEST_F(MainProgram, StateSavedMidFrameContinuesIdentically)
{
    run(18);
    pgm_board& b = *pa::board;
    // Halfway through a frame, with a command in flight and the tone playing.
    const sched_time mid = sched_time_add(b.sched.base_time, sched_time{0, 8'000'000'000'000'000});
    ASSERT_TRUE(run_until(b, sched_time_add(mid, sched_time{1, 0}), [&] { return b.sched.base_time >= mid; }));
    uint64_t length = 0;
    void* blob = adapter().save_state(&length);
    ASSERT_NE(blob, nullptr);
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + length);
    std::free(blob);

    struct run_record {
        std::vector<uint16_t> picture;
        std::vector<int16_t> audio;
        std::vector<uint16_t> ram;
    };
    auto record = [&] {
        run_record r;
        for (int k = 0; k < 20; ++k) {
            frame(&r.audio);
            const auto& picture = pa::board->video.frame.data;
            r.picture.insert(r.picture.end(), picture.begin(), picture.end());
        }
        r.ram.assign(std::begin(pa::board->main_ram), std::end(pa::board->main_ram));
        return r;
    };
    pa::clear_audio();
    const run_record first = record();

    // A fresh board of the same set.
    adapter().unload();
    char msg[512] = "";
    ASSERT_TRUE(adapter().load_rom(program_set().c_str(), msg, sizeof msg)) << msg;
    auto blob_now = [&] {
        uint64_t n = 0;
        void* p = adapter().save_state(&n);
        std::vector<uint8_t> v(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
        std::free(p);
        return v;
    };
    // Cut short anywhere (a sample of the cuts), the blob is refused and the fresh board stays as it was.
    const std::vector<uint8_t> fresh = blob_now();
    for (size_t cut : {size_t{0}, size_t{19}, size_t{20}, saved.size() / 3, saved.size() / 2, saved.size() - 1}) {
        EXPECT_FALSE(adapter().load_state(saved.data(), cut, msg, sizeof msg)) << cut;
        ASSERT_TRUE(blob_now() == fresh) << cut;
    }
    ASSERT_TRUE(adapter().load_state(saved.data(), saved.size(), msg, sizeof msg)) << msg;
    EXPECT_TRUE(blob_now() == saved);   // save, load, save: the same blob
    pa::clear_audio();
    const run_record second = record();
    EXPECT_TRUE(first.picture == second.picture);
    EXPECT_TRUE(first.ram == second.ram);
    EXPECT_EQ(first.audio.size(), second.audio.size());
    EXPECT_TRUE(first.audio == second.audio);
    EXPECT_GT(main_long(*pa::board, commands_sent), 2u);
}

}  // namespace
