// The adapter operations and records, and the program's entry with a stand-in frontend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/pgm_adapter.h"
#include "board/pgm_board.h"
#include "board/romset/romset_catalogue.h"
#include "tests/board/board_rig.h"

namespace {

// What fe_run_program records for the tests to read back. leave_board_loaded goes the other way: a
// test sets it before the run to make the frontend load a set. The two names are kept as strings,
// so they can be compared after the entry has ended.
struct suite_seen {
    int calls = 0;
    fe_game_suite suite{};
    std::string set_name, title;
    const fe_game_adapter* adapters = nullptr;
    int argc = 0;
    bool leave_board_loaded = false;
};
suite_seen seen;

// The process's end as the stand-in frontend makes it: thrown, so the test sees the status.
struct process_end {
    int status;
};

// SDL_main is expected to end through the process_end thrown in fe_run_program, which unwinds to
// the catch here. A plain return is reported as a test failure and gives -1, which cannot be
// mistaken for the expected 7.
int run_entry(int argc, char** argv)
{
    try {
        SDL_main(argc, argv);
    } catch (const process_end& end) {
        return end.status;
    }
    ADD_FAILURE() << "the entry returned instead of ending the process";
    return -1;
}

}  // namespace

// The frontend as the entry sees it: it records what it was given and may leave a set loaded,
// hands the rest to `release` and ends the process with status 7.
void fe_run_program(const fe_game_suite* suite, int argc, char** argv, void (*release)())
{
    (void)argv;
    ++seen.calls;
    seen.suite = *suite;
    seen.set_name = suite->set_name;
    seen.title = suite->title;
    seen.adapters = suite->adapters;
    seen.argc = argc;
    // Loading through the first record puts a real board in the adapter's globals, so the release
    // call below has something to destroy.
    if (seen.leave_board_loaded) {
        char msg[256];
        if (!suite->adapters[0].load_rom(board_rig::set_folder(0).c_str(), msg, sizeof msg)) ADD_FAILURE() << msg;
    }
    if (release != nullptr) release();
    throw process_end{7};
}

namespace {

namespace pa = pgm_adapter;

// A small board put in place as a load would leave it (the loading itself is tested once).
void install_board(int32_t version)
{
    // pa::board is a plain pointer, so an earlier board must go before the pointer is overwritten.
    // The state test relies on this when it installs version 1 over version 0.
    pa::destroy_board();
    pa::board = board_rig::make_board(version).release();
    pa::version = version;
    pa::ready = 1;
    // The counter and the audio state are globals that outlive a board; without these resets a
    // test would start with what the previous one left.
    pa::frames_since_nvram = 0;
    pa::clear_audio();
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the test
// that called it.
void load_set(int32_t version)
{
    char msg[512] = "";
    ASSERT_TRUE(pgm_adapter_records()[version].load_rom(board_rig::set_folder(version).c_str(), msg, sizeof msg))
        << msg;
}

TEST(AdapterRecords, BothVersionsDescribeTheBoard)
{
    const fe_game_adapter* r = pgm_adapter_records();
    EXPECT_STREQ(r[0].id, "sqk9_kelumrin");
    EXPECT_STREQ(r[1].id, "sqk9_ember_crest");
    EXPECT_STREQ(r[0].rom_name, "sqk9.zip");
    EXPECT_STREQ(r[1].rom_name, "sqkkelemc.zip");
    for (int v = 0; v < 2; ++v) {
        const fe_game_adapter& a = r[v];
        const rom_version_info* info = rom_version_by_index(v);
        EXPECT_STREQ(a.title, info->label);
        EXPECT_STREQ(a.subtitle, info->description);
        EXPECT_STREQ(a.description, info->description);
        EXPECT_STREQ(a.profile_id, a.id);
        EXPECT_EQ(a.width, 448);
        EXPECT_EQ(a.height, 224);
        // The picture is 448 by 224, a ratio of 2 to 1, so the aspect gives the shape on the
        // screen and the pixels are not square.
        EXPECT_DOUBLE_EQ(a.aspect, 4.0 / 3.0);
        EXPECT_EQ(a.rotation, 3);
        EXPECT_DOUBLE_EQ(a.refresh_hz, 59.18560606060606);
        EXPECT_DOUBLE_EQ(a.sample_rate, 33075.0);
        // The board's frame, the rate the records announce and the share the adapter hands out
        // each frame are one set of numbers.
        EXPECT_DOUBLE_EQ(a.refresh_hz, 1e18 / 16'896'000'000'000'000.0);
        // 33075 samples a second over 59.1856 frames a second gives 558.8352 samples a frame, the
        // number the audio tests below build on.
        EXPECT_DOUBLE_EQ(pa::samples_per_frame, a.sample_rate / a.refresh_hz);
        EXPECT_EQ(a.max_audio_frames, 4096u);
        EXPECT_EQ(a.dip_banks, 1u);
        EXPECT_EQ(a.players, 2);
        ASSERT_EQ(a.input_count, 20);
        for (int i = 0; i < 20; ++i) {
            // An input's place in the list is its bit: entry 7, p1_start, has mask 0x80.
            // Reordering the list breaks this.
            EXPECT_EQ(a.inputs[i].mask, 1u << i);
            EXPECT_EQ(a.inputs[i].pulse_frames, (i == 16 || i == 17 || i == 19) ? 5 : 0) << i;
        }
        EXPECT_STREQ(a.inputs[7].name, "p1_start");
        EXPECT_EQ(a.inputs[7].alt_key, 30);
        EXPECT_EQ(a.inputs[18].player, 0);
        ASSERT_EQ(a.dip_count, 1);
        EXPECT_STREQ(a.dips[0].label, "Service Mode (SW1:1)");
        EXPECT_EQ(a.dips[0].mask, 0x0001);
        EXPECT_EQ(a.dips[0].option_count, 2);
        EXPECT_EQ(a.dips[0].options[1].value, 0u);
        EXPECT_EQ(a.dips[0].options[2].label, nullptr);
        ASSERT_EQ(a.gadget_count, 3);
        EXPECT_STREQ(a.gadgets[1].name, "score_p1");
        EXPECT_EQ(a.picture_rgb555, nullptr);
        EXPECT_NE(a.picture_xrgb, nullptr);
        EXPECT_STREQ(a.runtime_version, "0.1.0");
        // The slots have different function types; casting them to void* lets one list hold them
        // all.
        for (auto slot : {(void*)a.check_rom, (void*)a.load_rom, (void*)a.unload, (void*)a.reset,
                          (void*)a.set_dips, (void*)a.set_inputs, (void*)a.run_frame, (void*)a.save_state,
                          (void*)a.check_state, (void*)a.load_state, (void*)a.rom_fingerprint,
                          (void*)a.get_nvram, (void*)a.set_nvram, (void*)a.nvram_save_due})
            EXPECT_NE(slot, nullptr);
    }
    // load_rom takes a folder but no version, so each record needs a function of its own, while
    // run_frame works on whichever board is loaded.
    EXPECT_NE(r[0].load_rom, r[1].load_rom);
    EXPECT_EQ(r[0].run_frame, r[1].run_frame);
}

TEST(ProgramEntry, HandsTheSuiteToTheFrontendAndDestroysALeftoverBoard)
{
    seen = {};
    seen.leave_board_loaded = true;
    char name[] = "pgm";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(run_entry(1, argv), 7);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.set_name, "sqk9");
    EXPECT_EQ(seen.title, "Stormquill Kel-Um-Rin");
    EXPECT_EQ(seen.suite.count, 2);
    EXPECT_EQ(seen.adapters, pgm_adapter_records());
    EXPECT_NE(seen.suite.about, nullptr);
    EXPECT_EQ(pa::board, nullptr);
    EXPECT_EQ(pa::ready, 0);

    // A second run uses the same records, unchanged.
    const std::string id = pgm_adapter_records()[1].id;
    // seen is not cleared here, so its call count runs on. This time release is called with no
    // board loaded.
    seen.leave_board_loaded = false;
    EXPECT_EQ(run_entry(1, argv), 7);
    EXPECT_EQ(seen.adapters, pgm_adapter_records());
    EXPECT_EQ(id, pgm_adapter_records()[1].id);
}

TEST(AdapterRom, CheckAndLoadReportTheLoadersMessage)
{
    const fe_game_adapter* r = pgm_adapter_records();
    char msg[512] = "";
    EXPECT_TRUE(r[0].check_rom(board_rig::set_folder(0).c_str(), msg, sizeof msg)) << msg;
    EXPECT_FALSE(r[1].check_rom(board_rig::set_folder(0).c_str(), msg, sizeof msg));
    EXPECT_GT(std::strlen(msg), 0u);
    // A message longer than seven characters has to be cut to fit and still be terminated, which
    // the strlen check below shows.
    char tiny[8];
    EXPECT_FALSE(r[0].load_rom("/nonexistent/set", tiny, sizeof tiny));
    EXPECT_LT(std::strlen(tiny), sizeof tiny);
    // Neither the two checks nor the failed load may leave a board behind: check_rom reports on a
    // set without installing it.
    EXPECT_EQ(pa::board, nullptr);
    EXPECT_EQ(pa::ready, 0);
    EXPECT_EQ(r[0].rom_fingerprint(), 0u);

    load_set(0);
    EXPECT_EQ(pa::ready, 1);
    EXPECT_EQ(pa::version, 0);
    EXPECT_EQ(r[0].rom_fingerprint(), pa::board->rom.fingerprint);
    EXPECT_EQ(pa::board->dip, 0xFF);
    char text[64];
    ASSERT_TRUE(r[0].gadgets[0].text(text, sizeof text));
    EXPECT_STREQ(text, rom_version_by_index(0)->label);
    r[0].unload();
    EXPECT_EQ(pa::board, nullptr);
    EXPECT_FALSE(r[0].gadgets[0].text(text, sizeof text));
}

TEST(AdapterAudio, StartGateThenAbout559PerFrame)
{
    install_board(0);
    const fe_game_adapter& a = pgm_adapter_records()[0];
    std::vector<int16_t> out(2 * 4096);
    std::vector<uint32_t> counts;
    for (int k = 0; k < 400; ++k) {
        // A marker: if run_frame left the count unwritten, the search for the first nonzero count
        // would stop at frame 0 and fail.
        uint32_t frames = 12345;
        ASSERT_EQ(a.run_frame(out.data(), &frames, nullptr, 0), 0);
        counts.push_back(frames);
    }
    // Nothing until the backlog passes 2000 samples (4 blocks); then all but 700 at once.
    size_t first = 0;
    while (counts[first] == 0) ++first;
    // Three blocks make 662 + 661 + 662 = 1985, just short of the gate. The fourth brings the
    // backlog to 2646, and 2646 - 700 = 1946 samples go out in that frame.
    EXPECT_EQ(first, 4u);   // blocks land in frames 1, 2, 3, 4: 662 + 661 + 662 + 661 + ...
    EXPECT_GT(counts[first], 1299u);
    for (size_t k = first + 1; k < counts.size(); ++k) EXPECT_LE(counts[k], 600u) << k;
    uint64_t handed = 0;
    // The first 200 frames are left out so that the opening burst does not lift the average.
    for (size_t k = 200; k < 400; ++k) handed += counts[k];
    EXPECT_NEAR(static_cast<double>(handed) / 200.0, 558.8352, 2.0);
    EXPECT_NEAR(static_cast<double>(pa::backlog.size()), 700.0, 700.0);
    a.unload();
}

TEST(AdapterAudio, CarryAdjustmentCapAndConversion)
{
    std::vector<int16_t> out(2 * 4096);
    pa::clear_audio();
    pa::output_started = 1;
    pa::rate_carry = 0.9;
    std::vector<float> block(700, 0.0f);
    // The backlog is exactly 700, so no adjustment applies: 558.8352 + 0.9 = 559.7352, of which
    // 559 go out and the fraction stays as the carry.
    EXPECT_EQ(pa::hand_out_audio(block.data(), block.size(), out.data()), 559u);
    EXPECT_NEAR(pa::rate_carry, 0.7352, 1e-9);

    // The adjustment: 32 samples above 700 add one, 31 below still none, 32 below take one.
    struct adjust_case {
        size_t backlog;
        uint32_t handed;
    };
    // The distance from 700 is divided by 32 and cut toward zero: 64 adds 2 to 558, -31 changes
    // nothing and -32 takes 1. The carry starts at 0, so the fraction .8352 does not yet add a
    // sample.
    for (const adjust_case c : {adjust_case{700 + 64, 560}, {700 - 31, 558}, {700 - 32, 557}}) {
        pa::clear_audio();
        pa::output_started = 1;
        std::vector<float> b(c.backlog, 0.0f);
        EXPECT_EQ(pa::hand_out_audio(b.data(), b.size(), out.data()), c.handed) << c.backlog;
    }
    // A nearly empty backlog hands out what it has; a negative count hands out nothing.
    pa::clear_audio();
    pa::output_started = 1;
    std::vector<float> few(3, 0.0f);
    EXPECT_EQ(pa::hand_out_audio(few.data(), few.size(), out.data()), 3u);

    pa::clear_audio();
    std::vector<float> gate(5000, 0.25f);
    EXPECT_EQ(pa::hand_out_audio(gate.data(), 1999, out.data()), 0u);
    EXPECT_EQ(pa::output_started, 0);
    pa::clear_audio();
    // Opening the gate would hand out 5000 - 700 = 4300, but one call is limited to the 4096
    // announced in max_audio_frames. This first amount does not come from the per-frame rate, so
    // the carry stays 0.
    EXPECT_EQ(pa::hand_out_audio(gate.data(), gate.size(), out.data()), 4096u);   // not 4300
    EXPECT_DOUBLE_EQ(pa::rate_carry, 0.0);

    pa::clear_audio();
    pa::output_started = 1;
    std::vector<float> values = {1.0f, -1.0f, 0.5f, -0.00001f, 2.0f, -3.0f};
    values.resize(700 + 64, 0.0f);
    ASSERT_GE(pa::hand_out_audio(values.data(), values.size(), out.data()), 6u);
    // The values fit a scale of 32768 with clamping: 0.5 gives 16384, and 1.0 would give 32768 and
    // is held at 32767. The tiny negative value is about -0.33 and must become 0, not -1.
    const int16_t expected[] = {32767, -32768, 16384, 0, 32767, -32768};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[2 * i], expected[i]) << i;
        EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
    }
    pa::clear_audio();
}

TEST(AdapterInputs, OppositeDirectionsCancelAndOnlySw1Reaches)
{
    install_board(0);
    const fe_game_adapter& a = pgm_adapter_records()[0];
    struct input_case {
        uint32_t in, board;
    };
    // Bits 0 and 1, and bits 2 and 3, are player 1's opposite pairs; player 2's lie eight bits
    // higher. 0x7 loses its first pair and keeps 0x4, while 0x5 holds one direction of each pair
    // and passes unchanged.
    for (const input_case c : {input_case{0x3, 0}, {0x7, 0x4}, {0xC, 0}, {0x300, 0}, {0xC00, 0},
                               {0xF0F0F, 0xF0000}, {0x5, 0x5}})
    {
        a.set_inputs(c.in);
        EXPECT_EQ(pa::board->input_bits, c.board) << std::hex << c.in;
    }
    const uint16_t on = 0x0000, off = 0xFFFF;
    a.set_dips(&on);
    // The bank given is all zeros, yet just bit 0 is cleared; the other seven bits of the board's
    // switches stay 1.
    EXPECT_EQ(pa::board->dip, 0xFE);
    a.set_dips(&off);
    EXPECT_EQ(pa::board->dip, 0xFF);
    a.set_dips(&on);
    a.reset();   // the bank survives a reset
    EXPECT_EQ(pa::board->dip, 0xFE);
    a.set_dips(&off);
    a.unload();
    a.set_inputs(0x1);   // nothing loaded: nothing happens
}

TEST(AdapterNvram, FetchRestoreResetAndDue)
{
    install_board(0);
    const fe_game_adapter& a = pgm_adapter_records()[0];
    pa::board->main_ram[3] = 0xBEEF;
    std::vector<uint8_t> image(board_nvram_size + 1);
    EXPECT_EQ(a.get_nvram(image.data(), board_nvram_size - 1), 0u);
    std::vector<int16_t> out(2 * 4096);
    for (int k = 0; k < 5; ++k) a.run_frame(out.data(), nullptr, nullptr, 0);
    EXPECT_EQ(pa::frames_since_nvram, 5u);
    // The two runs below make 3599 and then 3600 frames, and the save falls due at 3600, about 61
    // seconds of play. Fetching the image starts the count again.
    pa::frames_since_nvram = 3598;   // skip ahead to the 3599th frame since the load
    a.run_frame(out.data(), nullptr, nullptr, 0);
    EXPECT_FALSE(a.nvram_save_due());
    a.run_frame(out.data(), nullptr, nullptr, 0);
    EXPECT_TRUE(a.nvram_save_due());
    ASSERT_EQ(a.get_nvram(image.data(), image.size()), board_nvram_size);
    EXPECT_FALSE(a.nvram_save_due());
    // Word 3 lies in bytes 6 and 7, low byte first. That is why changing byte 6 to 0x11 further
    // down turns 0xBEEF into 0xBE11.
    EXPECT_EQ(image[6], 0xEF);
    EXPECT_EQ(image[7], 0xBE);

    a.reset();   // main RAM survives a power cycle
    EXPECT_EQ(pa::board->main_ram[3], 0xBEEF);
    EXPECT_EQ(pa::board->frame_count, 0u);

    image[6] = 0x11;
    EXPECT_FALSE(a.set_nvram(image.data(), board_nvram_size - 1));
    EXPECT_EQ(pa::board->main_ram[3], 0xBEEF);
    EXPECT_TRUE(a.set_nvram(image.data(), board_nvram_size));
    EXPECT_EQ(pa::board->main_ram[3], 0xBE11);
    a.unload();
    EXPECT_EQ(a.get_nvram(image.data(), image.size()), 0u);
    EXPECT_FALSE(a.set_nvram(image.data(), board_nvram_size));
}

TEST(AdapterState, SaveCheckLoadAndTheirMessages)
{
    const fe_game_adapter& a = pgm_adapter_records()[0];
    char msg[256] = "";
    // A marker: with nothing loaded, save_state must return null and leave the length as it was.
    uint64_t len = 99;
    EXPECT_EQ(a.save_state(&len), nullptr);
    EXPECT_EQ(len, 99u);
    EXPECT_FALSE(a.check_state("DMGP", 4, msg, sizeof msg));
    EXPECT_STREQ(msg, "This state belongs to another version, ROM revision or build of the runtime.");

    install_board(0);
    std::vector<int16_t> out(2 * 4096);
    for (int k = 0; k < 10; ++k) a.run_frame(out.data(), nullptr, nullptr, 0);
    void* blob = a.save_state(&len);
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(a.check_state(blob, len, msg, sizeof msg));
    for (int k = 0; k < 3; ++k) a.run_frame(out.data(), nullptr, nullptr, 0);
    ASSERT_TRUE(a.load_state(blob, len, msg, sizeof msg));
    // Loading a state drops the queued sound and closes the start gate, so output waits for a new
    // backlog.
    EXPECT_TRUE(pa::backlog.empty());
    EXPECT_EQ(pa::output_started, 0);
    EXPECT_FALSE(a.load_state(blob, len - 1, msg, sizeof msg));
    EXPECT_STREQ(msg, "The state file is damaged or does not match this version.");

    install_board(1);
    EXPECT_FALSE(a.check_state(blob, len, msg, sizeof msg));
    // The blob belongs to the caller of save_state, who releases it with free.
    std::free(blob);
    a.unload();
}

TEST(AdapterPicture, PensThroughTheColourTable)
{
    install_board(0);
    const fe_game_adapter& a = pgm_adapter_records()[0];
    std::vector<uint32_t> picture(448 * 224, 0xDEADBEEF);
    for (uint32_t i = 0; i < 2304; ++i) {
        // main_w is given no board and works on the current one, so that must be the adapter's
        // board before each write.
        pgm_board::current = pa::board;
        pgm_board::main_w(nullptr, 0xA00000 + 2 * i, 0x03E0 | (i & 1), 0xFFFF);   // green
    }
    std::vector<int16_t> out(2 * 4096);
    a.run_frame(out.data(), nullptr, nullptr, 0);
    a.picture_xrgb(picture.data());
    for (size_t p = 0; p < picture.size(); ++p) {
        const uint16_t pen = pa::board->video.frame.pix(static_cast<int32_t>(p % 448), static_cast<int32_t>(p / 448));
        // Five-bit colours widen to eight bits: green 31 becomes 0xFF and blue 1 becomes 0x08. Odd
        // table entries carry that blue bit, so a pen looked up one entry off shows at once.
        ASSERT_EQ(picture[p], (pen % 2304) & 1 ? 0x0000FF08u : 0x0000FF00u) << p;
    }
    a.unload();
    picture.assign(picture.size(), 1);
    a.picture_xrgb(picture.data());   // nothing loaded: untouched
    EXPECT_EQ(picture[0], 1u);
}

TEST(AdapterGadgets, ScoresInBcd)
{
    install_board(0);
    struct score_case {
        uint8_t bytes[4];
        const char* text;
    };
    const score_case cases[] = {
        {{0x00, 0x12, 0x34, 0x56}, "1P 1234560"},
        {{0x00, 0x00, 0x00, 0x00}, "1P 0"},
        {{0x99, 0x99, 0x99, 0x99}, "1P 999999990"},
        {{0x00, 0x1A, 0x00, 0x00}, nullptr},
        {{0xA0, 0x00, 0x00, 0x00}, nullptr},
    };
    for (const score_case& c : cases) {
        for (uint32_t k = 0; k < 4; ++k) {
            pgm_board::current = pa::board;
            // The byte is copied into both halves of the word and the mask picks one. For k = 1
            // the address 0x81B437 is odd, so 0x12 goes out as 0x1212 to word 0x81B436 with mask
            // 0x00FF.
            pgm_board::main_w(nullptr, (0x81B436 + k) & ~1u, static_cast<uint16_t>(c.bytes[k] * 0x101),
                              ((0x81B436 + k) & 1) ? 0x00FF : 0xFF00);
        }
        char buf[32] = "";
        const bool shown = pa::gadget_score_p1(buf, sizeof buf);
        EXPECT_EQ(shown, c.text != nullptr);
        if (c.text) {
            EXPECT_STREQ(buf, c.text);
        }
    }
    // Player 2's score lies eight bytes after player 1's. Clearing it in two word writes gives the
    // gadget valid digits to show.
    for (uint32_t k = 0; k < 4; k += 2) {
        pgm_board::current = pa::board;
        pgm_board::main_w(nullptr, 0x81B43E + k, 0x0000, 0xFFFF);
    }
    char buf[32];
    EXPECT_TRUE(pa::gadget_score_p2(buf, sizeof buf));
    EXPECT_EQ(std::strncmp(buf, "2P ", 3), 0);
    pgm_adapter_records()[0].unload();
    EXPECT_FALSE(pa::gadget_score_p1(buf, sizeof buf));
}

}  // namespace
