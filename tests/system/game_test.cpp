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

#include "board/pgm_adapter.h"
#include "board/pgm_board.h"
#include "support/compression.h"
#include "support/host_time.h"
#include "tests/frontend/png_reader.h"
#include "tests/frontend/temp_folder.h"
#include "tests/programs/test_game/art.h"
#include "tests/video/video_reference.h"

#define GAME_VERSION 0
#include "tests/programs/test_game/game_layout.h"

namespace {

const char* const set_names[2] = {"sqk9.zip", "sqkkelemc.zip"};
const char* const version_ids[2] = {"sqk9_kelumrin", "sqk9_ember_crest"};
const std::string data_subfolder = "Thornquiver/Stormquill Kel-Um-Rin";

constexpr int width = 448;
constexpr int height = 224;
constexpr double chip_rate = 33075.0;
constexpr double wave_bytes = art_wave_bytes;

// Input word bits (the adapter's input table).
constexpr uint32_t p1_button_a = 1u << 4;
constexpr uint32_t p1_up = 1u << 0;
constexpr uint32_t p2_right = 1u << 11;
constexpr uint32_t p2_button_a = 1u << 12;
constexpr uint32_t coin1 = 1u << 16;

// The clock a second before midnight, so the game's display shows the day carry.
std::tm before_midnight()
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_wday = 4;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    return t;
}

std::string set_path(int version) { return std::string(PGM_TEST_GAME_DIR) + "/" + set_names[version]; }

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

// The characters of a text-layer row as the game wrote them.
std::string text_row(const pgm_board& b, int row, int column, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) out += static_cast<char>(' ' + b.video_ram[0x2000 + 2 * (row * 64 + column + i)]);
    return out;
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

// The game run through the adapter as the frontend starts it: set loaded, the NVRAM image
// (if any) given, the default DIP switches set, the board reset, then one input word a frame.
class adapter_run {
public:
    explicit adapter_run(int version, const std::vector<uint8_t>& nvram = {}, uint16_t dips = 0x0001)
        : a(pgm_adapter_records()[version])
    {
        support::set_host_time_source(before_midnight);
        char message[512] = "";
        loaded = a.load_rom(set_path(version).c_str(), message, sizeof message);
        EXPECT_TRUE(loaded) << message;
        if (!loaded) return;
        if (!nvram.empty()) {
            EXPECT_TRUE(a.set_nvram(nvram.data(), nvram.size()));
        }
        a.set_dips(&dips);
        a.reset();
    }
    ~adapter_run() { a.unload(); }

    // Runs frames; the sprite list the next frame draws is the one in RAM before this frame.
    void frames(int count, uint32_t inputs = 0, std::vector<int16_t>* mono = nullptr)
    {
        for (int k = 0; k < count; ++k) {
            drawn_list.assign(board().main_ram, board().main_ram + 5 * 16);
            a.set_inputs(inputs);
            uint32_t handed = 0;
            ASSERT_EQ(a.run_frame(audio.data(), &handed, nullptr, 0), 0);
            for (uint32_t i = 0; mono && i < handed; ++i) mono->push_back(audio[2 * i]);
        }
    }
    // A press held for four frames, then released for four.
    void press(uint32_t inputs, std::vector<int16_t>* mono = nullptr)
    {
        frames(4, inputs, mono);
        frames(4, 0, mono);
    }
    std::vector<uint32_t> picture()
    {
        std::vector<uint32_t> rgb(size_t(width) * height);
        a.picture_xrgb(rgb.data());
        return rgb;
    }
    pgm_board& board() { return *pgm_adapter::board; }

    const fe_game_adapter& a;
    bool loaded = false;
    std::vector<uint16_t> drawn_list;
    std::vector<int16_t> audio = std::vector<int16_t>(2 * 4096);
};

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
    run.status = SDL_main(static_cast<int>(args.size()), argv.data());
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

// Sign changes of the tone give its pitch.
double pitch_of(const std::vector<int16_t>& mono, size_t first, size_t end, double rate)
{
    size_t last = first, changes = 0;
    for (size_t i = first + 1; i < end; ++i) {
        if (mono[i] == 0) continue;
        if ((mono[i] > 0) != (mono[last] > 0)) ++changes;
        last = i;
    }
    return changes / 2.0 / ((end - first) / rate);
}

// The same from the median distance between sign changes, which a gap or a repeated block
// in the stream (a late or early queue on a loaded machine) cannot move.
double median_pitch_of(const std::vector<int16_t>& mono, size_t first, size_t end, double rate)
{
    std::vector<size_t> halves;
    size_t last_change = 0;
    size_t last = first;
    for (size_t i = first + 1; i < end; ++i) {
        if (mono[i] == 0) continue;
        if ((mono[i] > 0) != (mono[last] > 0)) {
            if (last_change != 0) halves.push_back(i - last_change);
            last_change = i;
        }
        last = i;
    }
    if (halves.empty()) return 0;
    std::sort(halves.begin(), halves.end());
    double sum = 0;
    // The middle half, since the resampled edges fall between samples.
    const size_t from = halves.size() / 4, to = halves.size() * 3 / 4;
    for (size_t i = from; i < to; ++i) sum += double(halves[i]);
    return rate / (2.0 * sum / double(to - from));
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
        const std::string title = c.version ? "STORMQUILL EMBER CREST TEST" : "STORMQUILL KEL-UM-RIN TEST";
        EXPECT_EQ(text_row(board.board(), 1, 2, title.size()), title);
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

// The chime when the sound CPU is ready, then each player's button: the looped 64-byte wave
// at one, two and one and a half sample bytes per output sample.
TEST_F(TestGame, TheSoundProgramPlaysEachToneAtItsPitch)
{
    adapter_run board(0);
    ASSERT_TRUE(board.loaded);
    const struct { uint32_t press; double pitch; uint8_t answer; } steps[] = {
        {0, chip_rate / wave_bytes, 0x81},
        {p1_button_a, 2 * chip_rate / wave_bytes, 0x82},
        {p2_button_a, 1.5 * chip_rate / wave_bytes, 0x83},
    };
    for (const auto& s : steps) {
        std::vector<int16_t> mono;
        if (s.press != 0) board.press(s.press, &mono);
        board.frames(60, 0, &mono);
        EXPECT_EQ(board.board().latches[2], s.answer);
        // The last half second, well after the command.
        ASSERT_GT(mono.size(), 20000u);
        EXPECT_NEAR(pitch_of(mono, mono.size() - 16000, mono.size(), chip_rate), s.pitch, s.pitch * 0.005)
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
    const double expected = chip_rate / wave_bytes;
    EXPECT_NEAR(median_pitch_of(left, first, end, device_rate), expected, expected * 0.03);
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
    EXPECT_EQ(text_row(b, 5, 2, 23), "IN 1002  SYS 01  DIP FE");
    EXPECT_EQ(text_row(b, 7, 12, 9), "CREDIT 01");
    EXPECT_EQ(text_row(b, 26, 2, 12), "SERVICE MODE");
    EXPECT_EQ(text_row(b, 6, 2, 13), "TIME 23:59:58");
    // Read again every 30 frames: two seconds on, past midnight.
    board.frames(125);
    EXPECT_EQ(text_row(b, 6, 2, 13), "TIME 00:00:00");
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
    EXPECT_EQ(text_row(reference.board(), 4, 2, 12), "HI 000000300");
    EXPECT_EQ(text_row(reference.board(), 3, 2, 12), "1P 000000000");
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
