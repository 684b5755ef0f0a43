// The test game on the whole system: the real program run headless on the zipped sets the
// build makes, against the same frames run through the adapter and drawn by the reference
// renderer; the tones the sound program plays; inputs, DIP switches and the clock on screen;
// the high score through the NVRAM file across restarts; both versions through the version
// switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "port/pgm_adapter.h"
#include "board/pgm_board.h"
#include "support/compression.h"
#include "support/host_time.h"
#include "tests/frontend/png_reader.h"
#include "tests/frontend/temp_folder.h"
#include "tests/port/entry_child.h"
#include "tests/programs/test_game/art.h"
#include "tests/system/test_game_run.h"
#include "tests/video/video_reference.h"

#define GAME_VERSION 0
#include "tests/programs/test_game/game_layout.h"

namespace {

using namespace test_game;

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t main_long(const pgm_board& b, uint32_t address)
{
    const uint32_t w = (address - 0x800000) >> 1;
    return uint32_t{b.main_ram[w]} << 16 | b.main_ram[w + 1];
}

uint32_t picture_hash(const std::vector<uint32_t>& rgb)
{
    return support::crc32(rgb.data(), rgb.size() * sizeof rgb[0]);
}

// The sprite list as the game left it in main RAM, with each entry's image from the art.
struct sprite_list {
    std::vector<video_test::placed_sprite> placed;
    std::vector<video_test::sprite_image> images;
};

sprite_list sprites_in(const std::vector<uint16_t>& words)
{
    sprite_list list;
    list.images.resize(art_sprite_images);
    for (int n = 0; n < art_sprite_images; ++n) {
        video_test::sprite_image& image = list.images[size_t(n)];
        image.width_units = art_sprites[n].width_units;
        image.height = art_sprites[n].height;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < 16 * image.width_units; ++x)
                image.pens.push_back(art_sprite_pen(n, int(x), int(y)));
    }
    for (size_t i = 0; i + 5 <= words.size() && words[i + 4] != 0; i += 5) {
        video_test::sprite_entry e;
        e.x = (words[i] & 0x3FF) - (words[i] & 0x400);
        e.y = (words[i + 1] & 0x1FF) - (words[i + 1] & 0x200);
        e.grow_x = words[i] >> 15;
        e.grow_y = words[i + 1] >> 15;
        e.zoom_field_x = (words[i] >> 11) & 0xF;
        e.zoom_field_y = (words[i + 1] >> 11) & 0xF;
        e.flip = static_cast<uint8_t>((words[i + 2] >> 13) & 3);
        e.color = (words[i + 2] >> 8) & 0x1F;
        e.behind = (words[i + 2] >> 7) & 1;
        e.mask_addr = uint32_t(words[i + 2] & 0x7F) << 16 | words[i + 3];
        e.width_units = (words[i + 4] >> 9) & 0x3F;
        e.height = words[i + 4] & 0x1FF;
        const uint32_t image = e.mask_addr / art_mask_slot;
        EXPECT_LT(image, uint32_t(art_sprite_images));
        EXPECT_EQ(e.width_units, art_sprites[image % art_sprite_images].width_units);
        list.placed.push_back({e, &list.images[image % art_sprite_images]});
    }
    return list;
}

// The picture the reference renderer draws from the board's memories: the layers, the
// sprites of the list drawn this frame over the background, the text over both, each pen
// through its palette word.
std::vector<uint32_t> reference_picture(const pgm_board& b, const std::vector<uint16_t>& drawn_list)
{
    video_test::video_rig rig;
    rig.tiles.assign(b.rom.tiles.begin(), b.rom.tiles.end());
    std::copy(std::begin(b.video_ram), std::end(b.video_ram), rig.video_ram.begin());
    std::copy(std::begin(b.video_regs), std::end(b.video_regs), rig.regs.begin());
    const std::vector<uint16_t> layers = video_test::reference_frame(rig);
    std::vector<bool> bg_opaque(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) bg_opaque[i] = layers[i] >= 1024 && layers[i] < 2048;
    const sprite_list list = sprites_in(drawn_list);
    std::vector<uint16_t> pens = video_test::reference_sprites(rig, list.placed, layers, bg_opaque);
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    std::vector<uint32_t> rgb(pens.size());
    for (size_t i = 0; i < pens.size(); ++i) {
        const uint16_t pen = layers[i] >= 2048 ? layers[i] : pens[i];
        const uint16_t word = b.palette_ram[pen % 2304];
        rgb[i] = widen((word >> 10) & 0x1F) << 16 | widen((word >> 5) & 0x1F) << 8 | widen(word & 0x1F);
    }
    return rgb;
}

// The real program, headless, on a data folder of its own.
struct frontend_run {
    int status = -1;
    std::string log;
    std::vector<uint32_t> picture;
};

frontend_run run_program(const temp_folder& data, std::vector<std::string> args, const std::string& audio_file = "")
{
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("HOME", data.path().c_str(), 1);
    unsetenv("APPIMAGE");
    if (audio_file.empty()) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    } else {
        // SDL's disk driver writes what the device is handed to a file.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
    }
    support::set_host_time_source(before_midnight);
    const std::string shot = data.at("exit.png");
    std::remove(shot.c_str());
    args.insert(args.begin(), "stormquill");
    for (const char* extra : {"--no-menu", "--screenshot"}) args.push_back(extra);
    args.push_back(shot);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    frontend_run run;
    run.status = run_entry_in_child(static_cast<int>(args.size()), argv.data());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    run.log = data.read(data_subfolder + "/frontend.log");
    png_image image;
    std::string error;
    if (read_png(read_text(shot), image, error) && image.width == width && image.height == height)
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            run.picture.push_back(uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2]);
    return run;
}

size_t differing(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y)
{
    if (x.size() != y.size()) return std::max(x.size(), y.size());
    size_t n = 0;
    for (size_t i = 0; i < x.size(); ++i) n += x[i] != y[i];
    return n;
}

class TestGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(PGM_TEST_GAME_DIR).empty())
            GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                            "installed, so the test game was not built";
        ASSERT_FALSE(data.path().empty());
    }
    void TearDown() override { support::set_host_time_source(nullptr); }

    temp_folder data;
};

// Each version through the version switch: the program's last picture is the adapter's
// picture of the same frame, hash for hash, and that is the reference renderer's.
TEST_F(TestGame, EachVersionsPictureMatchesTheReferenceRenderer)
{
    const struct { int version; int frames; } cases[] = {{0, 75}, {1, 40}};
    uint32_t hashes[2] = {};
    for (const auto& c : cases) {
        adapter_run board(c.version);
        ASSERT_TRUE(board.loaded);
        board.frames(c.frames);
        const std::vector<uint32_t> expected = reference_picture(board.board(), board.drawn_list);
        const std::vector<uint32_t> picture = board.picture();
        EXPECT_EQ(picture_hash(picture), picture_hash(expected))
            << "version " << c.version << ": " << differing(picture, expected) << " pixels differ";
        hashes[c.version] = picture_hash(expected);
        // The frame shows what it should: the title, the sprites' list, the frame counter.
        const std::string title = c.version ? "EMBER CREST TEST" : "KEL-UM-RIN TEST";
        EXPECT_EQ(text_row(board.board(), 1, 2, 10), "STORMQUILL");
        EXPECT_EQ(text_row(board.board(), 2, 2, title.size()), title);
        EXPECT_EQ(sprites_in(board.drawn_list).placed.size(), 7u);
        board.a.unload();

        const frontend_run run = run_program(
            data, {"--rom", set_path(c.version), "--version", version_ids[c.version], "--frames", std::to_string(c.frames)});
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("ROM loaded: " + set_path(c.version)), std::string::npos) << run.log;
        ASSERT_FALSE(run.picture.empty()) << run.log;
        EXPECT_EQ(picture_hash(run.picture), picture_hash(expected))
            << "version " << c.version << ": " << differing(run.picture, expected) << " pixels differ";
    }
    EXPECT_NE(hashes[0], hashes[1]);
}

// Frames run through the adapter match the reference at several points, with the players
// moving, so every sprite form and scroll value changes between them.
TEST_F(TestGame, PicturesAtChosenFramesMatchTheReferenceRenderer)
{
    adapter_run board(0);
    ASSERT_TRUE(board.loaded);
    int at = 0;
    for (int frame : {1, 33, 97, 160}) {
        board.frames(frame - at, frame > 60 ? p1_up | p2_right : 0);
        at = frame;
        const std::vector<uint32_t> expected = reference_picture(board.board(), board.drawn_list);
        const std::vector<uint32_t> picture = board.picture();
        EXPECT_EQ(picture_hash(picture), picture_hash(expected))
            << "frame " << frame << ": " << differing(picture, expected) << " pixels differ";
    }
}

// The chime when the sound CPU is ready, then each player's button: the 64-sample wave at
// one, two and one and a half samples per output sample, from the note's start on (each note
// fades out).
TEST_F(TestGame, TheSoundProgramPlaysEachToneAtItsPitch)
{
    adapter_run board(0);
    ASSERT_TRUE(board.loaded);
    const struct { uint32_t press; double pitch; uint8_t answer; } steps[] = {
        {0, chip_rate / wave_period, 0x81},
        {p1_button_a, 2 * chip_rate / wave_period, 0x82},
        {p2_button_a, 1.5 * chip_rate / wave_period, 0x83},
    };
    for (const auto& s : steps) {
        std::vector<int16_t> mono;
        if (s.press != 0) board.press(s.press, &mono);
        board.frames(60, 0, &mono);
        EXPECT_EQ(board.board().latches[2], s.answer);
        // A third of a second from the note's start, while it is still loud.
        const size_t onset = note_onset(mono);
        ASSERT_LT(onset + 12000, mono.size()) << "answer " << int(s.answer);
        EXPECT_NEAR(pitch_of(mono, onset, onset + 12000, chip_rate), s.pitch, s.pitch * 0.005)
            << "answer " << int(s.answer);
    }
}

// The chime as the real program hands it to the audio device, resampled to the device rate.
TEST_F(TestGame, TheProgramsAudioCarriesTheChime)
{
    const std::string raw = data.at("audio.raw");
    const frontend_run run = run_program(data, {"--rom", set_path(0), "--frames", "100"}, raw);
    ASSERT_EQ(run.status, 0) << run.log;
    const size_t at = run.log.find("audio: ");
    ASSERT_NE(at, std::string::npos) << run.log;
    const double device_rate = std::atof(run.log.c_str() + at + 7);
    ASSERT_GT(device_rate, 8000.0) << run.log;
    const std::string bytes = read_text(raw);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        left.push_back(static_cast<int16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    size_t end = left.size();
    while (end > first && left[end - 1] == 0) --end;
    ASSERT_GT(end - first, size_t(device_rate / 2)) << "no tone in " << left.size() << " samples";
    // The frontend steers its resampling towards its latency target, which moves the pitch a
    // little from the chip's.
    const double expected = chip_rate / wave_period;
    EXPECT_NEAR(median_pitch_of(left, first, end, device_rate), expected, expected * 0.03);
    // Loud enough to hear at the default volume of 80 %: above -12 dBFS at full volume.
    const int16_t peak = *std::max_element(left.begin(), left.end());
    EXPECT_GT(peak, 0.8 * full_scale_at(-12)) << "peak " << peak;
}

// Both players' inputs, a coin, the DIP switches and the clock chip's time, as the game shows
// them on its text layer.
TEST_F(TestGame, ShowsInputsDipSwitchesAndTheClock)
{
    adapter_run board(1, {}, 0x0000);
    ASSERT_TRUE(board.loaded);
    board.frames(10);
    board.frames(2, p1_up | p2_right | coin1);
    pgm_board& b = board.board();
    // P1 Up is port bit 1, P2 Right port bit 12; Coin 1 is system bit 0.
    EXPECT_EQ(text_row(b, 8, 2, 23), "IN 1002  SYS 01  DIP FE");
    EXPECT_EQ(text_row(b, 10, 12, 9), "CREDIT 01");
    EXPECT_EQ(text_row(b, 52, 2, 12), "SERVICE MODE");
    EXPECT_EQ(text_row(b, 9, 2, 13), "TIME 23:59:58");
    // Read again every 30 frames: two seconds on, past midnight.
    board.frames(125);
    EXPECT_EQ(text_row(b, 9, 2, 13), "TIME 00:00:00");
}

// Scores go where the version's score gadgets look; the high score is kept in the part of
// main RAM the NVRAM file holds, and comes back through the program's NVRAM file at each
// start, on screen as the reference draws it.
TEST_F(TestGame, TheHighScoreSurvivesRestartsThroughTheNvramFile)
{
    std::vector<uint8_t> nvram(board_nvram_size);
    {
        adapter_run board(0);
        ASSERT_TRUE(board.loaded);
        board.frames(5);
        for (int k = 0; k < 3; ++k) board.press(p1_button_a);
        board.press(p2_button_a);
        const pgm_board& b = board.board();
        EXPECT_EQ(main_long(b, game_score_p1), 0x30u);   // in tens
        EXPECT_EQ(main_long(b, game_score_p2), 0x10u);
        EXPECT_EQ(main_long(b, game_high_block), game_high_magic);
        EXPECT_EQ(main_long(b, game_high_block + 4), 0x30u);
        char gadget[64] = "";
        ASSERT_TRUE(board.a.gadgets[1].text(gadget, sizeof gadget));
        EXPECT_STREQ(gadget, "1P 300");
        ASSERT_EQ(board.a.get_nvram(nvram.data(), nvram.size()), board_nvram_size);
    }
    const fe_game_adapter& a = pgm_adapter_records()[0];
    const std::string folder = data.at(data_subfolder + "/nvram");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%08X.nv", a.id, 0x50474D02u);
    const std::string file = folder + name;
    data.write(data_subfolder + "/nvram" + name, std::string(nvram.begin(), nvram.end()));

    adapter_run reference(0, nvram);
    ASSERT_TRUE(reference.loaded);
    reference.frames(30);
    EXPECT_EQ(text_row(reference.board(), 6, 2, 12), "HI 000000300");
    EXPECT_EQ(text_row(reference.board(), 4, 2, 12), "1P 000000000");
    const uint32_t expected = picture_hash(reference_picture(reference.board(), reference.drawn_list));
    reference.a.unload();
    for (int start = 0; start < 2; ++start) {
        const frontend_run run = run_program(data, {"--rom", set_path(0), "--frames", "30"});
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("NVRAM restored from " + file), std::string::npos) << run.log;
        EXPECT_EQ(picture_hash(run.picture), expected) << "start " << start;
        const std::string kept = read_text(file);
        ASSERT_EQ(kept.size(), board_nvram_size);
        // Word 0xF806 of main RAM (0x81F00C), low byte first: the high score's low half.
        EXPECT_EQ(uint8_t(kept[2 * 0xF807]), 0x30) << "start " << start;
    }
}

}  // namespace
