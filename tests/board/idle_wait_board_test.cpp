// The idle fast paths on the whole board: the test game, whose 68000 spends most of each
// frame polling the vertical-blank count and whose Z80 polls its RAM for commands, run on two
// boards, one with the fast paths of both CPUs and one without, with the same inputs. Each
// CPU's state section after every one of its slices, every access of the 68000 that reaches
// the bus and every port access and line change of the Z80 (each with its time), and every
// frame's picture, sound and whole board state (every memory) must be the same on both, and
// a state the step-by-step board saved must load into a fast board and replay alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/input_word.h"
#include "support/host_time.h"
#include "tests/board/board_rig.h"

namespace {

#ifdef PGM_IDLE_LONG_TESTS
constexpr int frames_per_version = 3000;
#else
constexpr int frames_per_version = 300;
#endif

// What the running board did in the frame, in order: each CPU's section after each of its
// slices, the 68000's accesses that reached the bus and the Z80's port accesses and line
// changes, each with the unit's time.
std::vector<std::vector<uint8_t>>* frame_log = nullptr;

void log_event(std::initializer_list<uint64_t> values, const exec_unit& unit)
{
    std::vector<uint8_t> entry;
    const sched_time at = exec_unit_local_time(&unit);
    for (uint64_t v : values)
        for (int k = 0; k < 8; ++k) entry.push_back(uint8_t(v >> (8 * k)));
    for (int k = 0; k < 8; ++k) entry.push_back(uint8_t(uint64_t(at.attoseconds) >> (8 * k)));
    entry.push_back(uint8_t(at.seconds));
    frame_log->push_back(std::move(entry));
}

void logged_main_run(void* user)
{
    m68k_run_cb(user);
    std::vector<uint8_t> section{0};
    m68000_save_state(pgm_board::current->maincpu, section);
    frame_log->push_back(std::move(section));
}

void logged_sound_run(void* user)
{
    z80_run_cb(user);
    std::vector<uint8_t> section{1};
    z80_save_state(pgm_board::current->soundcpu, section);
    frame_log->push_back(std::move(section));
}

// Only the accesses no page answers: the core may read and write a page in place or through
// the callback (a state resumed half-way goes through it), with the same result.
bool paged(uint32_t address, bool write)
{
    const m68000_device& cpu = pgm_board::current->maincpu;
    const size_t page = m68000_device::page_of(address);
    return !(address & 0x1000000) && (write ? cpu.write_pages[page] != nullptr : cpu.read_pages[page] != nullptr);
}

uint16_t logged_main_read(void* user, uint32_t address, uint16_t mask)
{
    const uint16_t word = pgm_board::main_r(user, address, mask);
    if (!paged(address, false))
        log_event({2, address, mask, word}, pgm_board::current->maincpu_unit);
    return word;
}

void logged_main_write(void* user, uint32_t address, uint16_t data, uint16_t mask)
{
    if (!paged(address, true))
        log_event({3, address, mask, data}, pgm_board::current->maincpu_unit);
    pgm_board::main_w(user, address, data, mask);
}

uint8_t logged_port_read(void* user, uint16_t port)
{
    const uint8_t value = pgm_board::z80_io_r(user, port);
    log_event({4, port, value}, pgm_board::current->soundcpu_unit);
    return value;
}

void logged_port_write(void* user, uint16_t port, uint8_t data)
{
    log_event({5, port, data}, pgm_board::current->soundcpu_unit);
    pgm_board::z80_io_w(user, port, data);
}

void logged_sound_line(void* user, int32_t line, int32_t asserted)
{
    log_event({6, uint64_t(line), uint64_t(asserted)}, pgm_board::current->soundcpu_unit);
    z80_set_input_cb(user, line, asserted);
}

// Each player's button A for four frames of every 32 (tones and scores), P1 moving left
// and right, P2 up now and then.
uint32_t inputs_of(int frame)
{
    uint32_t word = (frame % 32) < 4 ? (1u << 4 | 1u << 12) : 0;
    word |= (frame / 64) % 2 ? 1u << 2 : 1u << 3;
    if (frame % 100 > 90) word |= 1u << 8;
    return input_word::cancel_opposites(word);
}

struct logged_board {
    std::unique_ptr<pgm_board> board = std::make_unique<pgm_board>();
    std::vector<std::vector<uint8_t>> events;

    logged_board(int version, bool idle_waits)
    {
        std::string message;
        const std::string path = std::string(PGM_TEST_GAME_DIR) + (version == 0 ? "/sqk9.zip" : "/sqkkelemc.zip");
        EXPECT_TRUE(board->load_roms(version, path.c_str(), message)) << message;
        board->start(nullptr, 0);
        board->dip = 0xFF;
        board->maincpu_unit.run_cb = logged_main_run;
        board->soundcpu_unit.run_cb = logged_sound_run;
        board->soundcpu_unit.set_line_cb = logged_sound_line;
        board->maincpu.bus.read = logged_main_read;
        board->maincpu.bus.write = logged_main_write;
        board->soundcpu.io_read = logged_port_read;
        board->soundcpu.io_write = logged_port_write;
        board->maincpu.idle_waits = idle_waits ? 1 : 0;
        board->soundcpu.idle_waits = idle_waits ? 1 : 0;
    }
    void frame(uint32_t inputs)
    {
        events.clear();
        frame_log = &events;
        pgm_board::current = board.get();
        board->input_bits = inputs;
        board->run_frame();
    }
    std::vector<uint32_t> picture() const
    {
        std::vector<uint32_t> rgb(size_t(448) * 224);
        board->video.picture_xrgb(rgb.data());
        return rgb;
    }
    uint64_t passes() const { return board->maincpu.idle_passes + board->soundcpu.idle_passes; }
};

// "" when both boards ran the frame alike, else the first event where they parted.
std::string compare_frames(const logged_board& fast, const logged_board& plain)
{
    for (size_t i = 0; i < fast.events.size() && i < plain.events.size(); ++i)
        if (fast.events[i] != plain.events[i])
            return "event " + std::to_string(i) + " differs (kind " + std::to_string(plain.events[i][0]) + ")";
    if (fast.events.size() != plain.events.size())
        return std::to_string(fast.events.size()) + " events against " + std::to_string(plain.events.size());
    if (fast.board->audio_out != plain.board->audio_out)
        return "the sound differs";
    if (fast.picture() != plain.picture())
        return "the picture differs";
    if (board_rig::blob_of(*fast.board) != board_rig::blob_of(*plain.board))
        return "the board states differ";
    return "";
}

class IdleWaitBoard : public ::testing::TestWithParam<int> {};

TEST_P(IdleWaitBoard, TheTestGameRunsAsStepByStepAndAnOlderStateReplaysAlike)
{
    const int version = GetParam();
    if (std::string(PGM_TEST_GAME_DIR).empty())
        GTEST_SKIP() << "the test game needs the 68000 cross compiler";
    support::set_host_time_source(board_rig::pinned_time);
    logged_board fast(version, true), plain(version, false);
    ASSERT_TRUE(fast.board->fault.empty() && plain.board->fault.empty());

    uint64_t main_taken = 0, sound_taken = 0;
    for (int k = 0; k < frames_per_version; ++k) {
        fast.frame(inputs_of(k));
        plain.frame(inputs_of(k));
        ASSERT_EQ(compare_frames(fast, plain), "") << "frame " << k;
        // Halfway, the fast board takes up a state the step-by-step board saved, as a state
        // saved before the fast paths were there would be, and must replay it alike.
        if (k == frames_per_version / 2) {
            main_taken += fast.board->maincpu.idle_passes;
            sound_taken += fast.board->soundcpu.idle_passes;
            const std::vector<uint8_t> saved = board_rig::blob_of(*plain.board);
            fast = logged_board(version, true);
            pgm_board::current = fast.board.get();
            ASSERT_TRUE(fast.board->load_state(saved.data(), saved.size()));
        }
    }
    main_taken += fast.board->maincpu.idle_passes;
    sound_taken += fast.board->soundcpu.idle_passes;
    // The game waited most of every frame, and the fast board took those waits at once.
    EXPECT_GT(main_taken, uint64_t(frames_per_version) * 1000);
    EXPECT_GT(sound_taken, uint64_t(frames_per_version) * 1000);
    EXPECT_EQ(plain.passes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IdleWaitBoard, ::testing::Values(0, 1));

}  // namespace
