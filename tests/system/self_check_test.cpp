// The 68000 self-check program on the board: integer kernels compiled from C for the 68000
// give, result for result, what the same source gives on the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/pgm_adapter.h"
#include "tests/board/board_rig.h"
#include "tests/programs/self_check/self_check.h"

namespace {

// The C runtime's kept block: the crash marker and PC, then the program's report.
constexpr uint32_t crash_marker = 0x81F000;
constexpr uint32_t crash_pc = 0x81F004;
constexpr uint32_t report_done = 0x81F008;
constexpr uint32_t report_results = 0x81F00C;
constexpr uint32_t done_value = 0x600D600D;

uint32_t main_long(const pgm_board& b, uint32_t address)
{
    const uint32_t w = (address - 0x800000) >> 1;
    return uint32_t{b.main_ram[w]} << 16 | b.main_ram[w + 1];
}

TEST(SelfCheck, The68000GivesEveryResultTheHostGives)
{
    if (std::string(PGM_SELF_CHECK_BIOS).empty())
        GTEST_SKIP() << "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not "
                        "installed, so the self-check program was not built";
    const std::vector<uint8_t> bios = board_test_set::read_file(PGM_SELF_CHECK_BIOS);
    const std::vector<uint8_t> program = board_test_set::read_file(PGM_SELF_CHECK_PROGRAM);
    ASSERT_FALSE(bios.empty()) << PGM_SELF_CHECK_BIOS;
    ASSERT_FALSE(program.empty()) << PGM_SELF_CHECK_PROGRAM;
    const std::string folder =
        board_rig::custom_set_folder(0, {{"sqk9_bios.u37", bios}, {"sqk9_v101_16m.u36", program}});
    ASSERT_FALSE(folder.empty());

    const fe_game_adapter& a = pgm_adapter_records()[0];
    char message[512] = "";
    ASSERT_TRUE(a.load_rom(folder.c_str(), message, sizeof message)) << message;
    std::vector<int16_t> audio(2 * 4096);
    uint32_t handed = 0;
    const pgm_board& b = *pgm_adapter::board;
    int frames = 0;
    // The kernels take a few frames of 68000 time; a stop or a fault ends the wait early.
    while (frames < 120 && main_long(b, report_done) != done_value && main_long(b, crash_marker) == 0) {
        ASSERT_EQ(a.run_frame(audio.data(), &handed, nullptr, 0), 0);
        ++frames;
    }
    ASSERT_EQ(main_long(b, crash_marker), 0u) << "unexpected exception, stacked PC " << std::hex
                                              << main_long(b, crash_pc);
    ASSERT_EQ(main_long(b, report_done), done_value) << "not done after " << frames << " frames";

    uint32_t expected[self_check_count] = {};
    self_check_run(expected);
    // The host's own values are the known ones where a kernel has a known answer.
    EXPECT_EQ(expected[check_crc_known], 0xCBF43926u);
    EXPECT_EQ(expected[check_sort_order], 1u);
    EXPECT_EQ(expected[check_recursion_tree], 21u << 16 | 61u);
    EXPECT_EQ(expected[check_bcd_add], 0x00000007u);
    EXPECT_EQ(expected[check_bcd_add_small], 0x00010000u);
    EXPECT_EQ(expected[check_bcd_add_carry], 2u);
    EXPECT_EQ(expected[check_bcd_subtract], 0x09999999u);
    EXPECT_EQ(expected[check_bcd_subtract_below], 0x99999850u);
    EXPECT_EQ(expected[check_bcd_subtract_borrow], 1u);
    for (int i = 0; i < self_check_count; ++i)
        EXPECT_EQ(main_long(b, report_results + 4 * uint32_t(i)), expected[i]) << "result " << i;
    a.unload();
}

}  // namespace
