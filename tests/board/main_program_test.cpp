// The 68000 test program on the whole board. It needs the 68000's program-flow, move,
// quick-arithmetic, immediate and clear families; until they are built the executable is
// made only on request (target board_main_program_tests) and is not part of the test run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "board/pgm_adapter.h"
#include "tests/board/board_rig.h"

namespace {

namespace pa = pgm_adapter;

uint32_t main_long(const pgm_board& b, uint32_t address)
{
    const uint32_t w = (address - 0x800000) >> 1;
    return static_cast<uint32_t>(b.main_ram[w]) << 16 | b.main_ram[w + 1];
}

class MainProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(PGM_MAIN_TEST_PROGRAM, std::ios::binary);
        std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(program.empty());
        if (program.size() & 1) program.push_back(0);
        // The ROM file holds the 68000's big-endian words low byte first.
        for (size_t i = 0; i < program.size(); i += 2) std::swap(program[i], program[i + 1]);
        const std::string folder = board_rig::custom_set_folder(0, {{"sqk9_bios.u37", program}});
        char msg[512] = "";
        ASSERT_TRUE(pgm_adapter_records()[0].load_rom(folder.c_str(), msg, sizeof msg)) << msg;
    }
    void TearDown() override { pgm_adapter_records()[0].unload(); }

    void run(int frames)
    {
        std::vector<int16_t> out(2 * 4096);
        for (int k = 0; k < frames; ++k) pgm_adapter_records()[0].run_frame(out.data(), nullptr, nullptr, 0);
    }
};

TEST_F(MainProgram, CountsOneVblankAndOneScanlineInterruptPerFrame)
{
    run(60);
    EXPECT_NEAR(main_long(*pa::board, 0x81F000), 60, 1);
    EXPECT_NEAR(main_long(*pa::board, 0x81F004), 60, 1);
}

TEST_F(MainProgram, ReleasesTheSoundProgramAndHearsItsAnswers)
{
    run(40);
    const uint16_t sent = pa::board->main_ram[(0x81F00A - 0x800000) >> 1];
    EXPECT_GE(sent, 2);
    EXPECT_EQ(pa::board->main_ram[(0x81F008 - 0x800000) >> 1] & 0xFF, (sent + 1) & 0xFF);
    EXPECT_EQ(pa::board->z80_ram[0x1001], sent);
}

TEST_F(MainProgram, LaysOutPaletteTextAndSprites)
{
    run(3);
    EXPECT_EQ(pa::board->palette_ram[1], 0x0421);
    EXPECT_EQ(pa::board->video_ram[0x2000], 1);
    EXPECT_EQ(pa::board->video.sprite_count, 4u);
}

}  // namespace
