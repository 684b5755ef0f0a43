// What the tests over the test game share: its sets, the fixed host clock, the game run
// through the adapter as the frontend starts it, and the tone measures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "port/pgm_adapter.h"
#include "board/pgm_board.h"
#include "support/host_time.h"
#include "tests/programs/test_game/art.h"

namespace test_game {

inline const char* const set_names[2] = {"sqk9.zip", "sqkkelemc.zip"};
inline const char* const version_ids[2] = {"sqk9_kelumrin", "sqk9_ember_crest"};
inline const std::string data_subfolder = "Thornquiver/Stormquill Kel-Um-Rin";

constexpr int width = 448;
constexpr int height = 224;
constexpr double chip_rate = 33075.0;
// Samples in one period of the notes' wave.
constexpr double wave_period = art_wave_period;

// Input word bits (the adapter's input table).
constexpr uint32_t p1_button_a = 1u << 4;
constexpr uint32_t p1_up = 1u << 0;
constexpr uint32_t p2_right = 1u << 11;
constexpr uint32_t p2_button_a = 1u << 12;
constexpr uint32_t coin1 = 1u << 16;

// The clock a second before midnight, so the game's display shows the day carry.
inline std::tm before_midnight()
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

inline std::string set_path(int version)
{
    std::string path = PGM_TEST_GAME_DIR;
    return path.append("/").append(set_names[version]);
}

// The characters of a HUD line as the game wrote them, at a text cell of the player's
// vertical screen: the player's column is the tilemap's row, the player's row counts the
// tilemap's 56 visible columns from the right.
inline std::string text_row(const pgm_board& b, int row, int column, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += static_cast<char>(' ' + b.video_ram[0x2000 + 2 * ((column + i) * 64 + size_t(55 - row))]);
    return out;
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

// Sign changes of the tone give its pitch.
inline double pitch_of(const std::vector<int16_t>& mono, size_t first, size_t end, double rate)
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
inline double median_pitch_of(const std::vector<int16_t>& mono, size_t first, size_t end, double rate)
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

// Where a note starts: the first sample above -30 dBFS, which the fading tail of an earlier
// note no longer reaches.
inline size_t note_onset(const std::vector<int16_t>& mono)
{
    size_t at = 0;
    while (at < mono.size() && std::abs(int32_t{mono[at]}) < 1036) ++at;
    return at;
}

// A level in dBFS as a 16-bit sample's magnitude.
inline double full_scale_at(double dbfs) { return 32768.0 * std::pow(10.0, dbfs / 20.0); }

}  // namespace test_game
