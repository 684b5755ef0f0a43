// TRAP, TRAPV, CHK, RTE, RESET, STOP, the status-register moves and the logic immediates:
// bus order, frames and cycle totals, privilege, interrupt and trace priority, STOP.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/exec_unit.h"
#include "m68k_harness.h"

namespace {

using namespace m68k_test;

constexpr uint32_t opcode_at = 0x1000;
constexpr uint32_t ssp = 0x8000;
constexpr uint32_t usp = 0x4000;
constexpr uint32_t a0 = 0x2000;

// Every vector v leads to its own handler at 0x3000 + 16v, so a frame shows which was read.
uint32_t handler_of(uint32_t vector) { return 0x3000 + vector * 16; }

struct reg_value {
    int index;
    uint32_t value;
};

struct system_case {
    const char* name;
    uint16_t opcode;
    std::vector<uint16_t> ext;        // the words after the opcode
    uint16_t sr;
    std::vector<reg_value> regs;      // beyond SSP, USP and A0
    std::vector<std::pair<uint32_t, uint16_t>> memory;
    uint16_t alu_flags;
    int cycles;
    const char* accesses;             // P program read, R data read, W data write=data
    int32_t sr_after;                 // -1: not checked
    std::vector<reg_value> regs_after;
};

fixture fixture_of(const system_case& c)
{
    fixture f;
    f.opcode_address = opcode_at;
    f.opcode = c.opcode;
    f.sr = c.sr;
    f.alu_flags = c.alu_flags;
    f.regs[16] = ssp;
    f.regs[15] = usp;
    f.regs[8] = a0;
    for (const reg_value& r : c.regs)
        f.regs[r.index] = r.value;
    uint32_t at = opcode_at + 2;
    for (uint16_t w : c.ext) {
        f.words.push_back({at, w});
        at += 2;
    }
    for (uint32_t vector = 0x08; vector <= 0xBC; vector += 4) {
        f.words.push_back({vector, uint16_t(handler_of(vector) >> 16)});
        f.words.push_back({vector + 2, uint16_t(handler_of(vector))});
    }
    for (const auto& m : c.memory)
        f.words.push_back(m);
    return f;
}

std::string format_log(const std::vector<bus_record>& log)
{
    return accepted_accesses(log, " ", [](const bus_record& r) {
        char text[32];
        const uint32_t address = r.address & 0xFFFFFF;
        if (r.write && r.cycle_type == bc_data_write)
            std::snprintf(text, sizeof text, "W:%06X=%04X", address, r.data);
        else if (!r.write && r.cycle_type == bc_program_read)
            std::snprintf(text, sizeof text, "P:%06X", address);
        else if (!r.write && r.cycle_type == bc_data_read)
            std::snprintf(text, sizeof text, "R:%06X", address);
        else
            std::snprintf(text, sizeof text, "%c%02X:%06X", r.write ? 'w' : 'r', r.cycle_type, address);
        return std::string(text);
    });
}

// Runs the current state once from its start with cycles to spare, as run() starts it, and
// returns the cycles it took.
int run_state(m68000_device& cpu)
{
    constexpr int32_t plenty = 1 << 20;
    cpu.cycles_left = plenty;
    if (cpu.state > st_trace) {
        cpu.instr_pc = cpu.pc - 2;
        cpu.ir = cpu.ird;
    }
    cpu.handlers_full[cpu.state](cpu);
    const int used = plenty - cpu.cycles_left;
    cpu.cycles_left = 0;
    return used;
}

// Handler words used below: TRAP's vector 0x8C leads to 0x38C0, CHK's 0x18 to 0x3180,
// TRAPV's 0x1C to 0x31C0. Bounds and operands live at 0x2000 (A0) and around it.
const std::vector<system_case> system_cases = {
    // TRAP, TRAPV
    {"TRAP #3 from user mode", 0x4E43, {}, 0x0004, {}, {}, 0, 34,
     "W:007FFE=1002 W:007FFA=0004 W:007FFC=0000 R:00008C R:00008E P:0038C0 P:0038C2", 0x2004, {{15, usp}}},
    {"TRAP #15", 0x4E4F, {}, 0x2700, {}, {}, 0, 34,
     "W:007FFE=1002 W:007FFA=2700 W:007FFC=0000 R:0000BC R:0000BE P:003BC0 P:003BC2", 0x2700, {{16, ssp - 6}}},
    {"TRAPV after an overflow in the ALU flags", 0x4E76, {}, 0x8700, {}, {}, 0x02, 34,
     "P:001004 W:007FFE=1002 W:007FFA=8700 W:007FFC=0000 R:00001C R:00001E P:0031C0 P:0031C2", 0x2700, {}},
    {"TRAPV with V only in sr", 0x4E76, {}, 0x2702, {}, {}, 0, 4, "P:001004", 0x2702, {}},
    // CHK D0,D1 and its two bounds
    {"CHK Dy within the bound", 0x4380, {}, 0x2700, {{0, 5}, {1, 3}}, {}, 0, 10, "P:001004", 0x2700, {}},
    {"CHK Dy zero against zero", 0x4380, {}, 0x271F, {{0, 0}, {1, 0}}, {}, 0, 10, "P:001004", 0x2714, {}},
    {"CHK Dy above the bound", 0x4380, {}, 0x2700, {{0, 5}, {1, 6}}, {}, 0, 38,
     "W:007FFE=1002 W:007FFA=2700 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2700, {}},
    {"CHK Dy negative, second test", 0x4380, {}, 0x2700, {{0, 5}, {1, 0xFFFF}}, {}, 0, 40,
     "W:007FFE=1002 W:007FFA=2708 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2708, {}},
    {"CHK Dy 0x8000 against 0x7FFF overflows at the first test", 0x4380, {}, 0x2700, {{0, 0x7FFF}, {1, 0x8000}}, {},
     0, 38, "W:007FFE=1002 W:007FFA=2708 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2708, {}},
    {"CHK Dy equal negative bound, second test", 0x4380, {}, 0x2700, {{0, 0xFFFF}, {1, 0xFFFF}}, {}, 0, 40,
     "W:007FFE=1002 W:007FFA=2708 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2708, {}},
    {"CHK negative bound against 1", 0x4380, {}, 0x2700, {{0, 0x8000}, {1, 1}}, {}, 0, 38,
     "W:007FFE=1002 W:007FFA=2700 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2700, {}},
    // CHK <ea>,D1 in every memory mode, bound 5
    {"CHK (A0)", 0x4390, {}, 0x2700, {{1, 3}}, {{0x2000, 5}}, 0, 14, "R:002000 P:001004", 0x2700, {}},
    {"CHK (A0)+", 0x4398, {}, 0x2700, {{1, 3}}, {{0x2000, 5}}, 0, 14, "R:002000 P:001004", 0x2700, {{8, a0 + 2}}},
    {"CHK -(A0)", 0x43A0, {}, 0x2700, {{1, 3}, {8, a0 + 2}}, {{0x2000, 5}}, 0, 16, "R:002000 P:001004", 0x2700,
     {{8, a0}}},
    {"CHK (A0) negative, second test", 0x4390, {}, 0x2700, {{1, 0xFFFE}}, {{0x2000, 5}}, 0, 44,
     "R:002000 W:007FFE=1002 W:007FFA=2708 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", 0x2708, {}},
    {"CHK d16(A0)", 0x43A8, {0x0010}, 0x2700, {{1, 3}}, {{0x2010, 5}}, 0, 18, "P:001004 R:002010 P:001006", -1, {}},
    {"CHK d8(A0,D2.W)", 0x43B0, {0x2020}, 0x2700, {{1, 3}, {2, 0xFFFF0010}}, {{0x2030, 5}}, 0, 20,
     "P:001004 R:002030 P:001006", -1, {}},
    {"CHK d8(A0,D2.L)", 0x43B0, {0x2820}, 0x2700, {{1, 3}, {2, 0x00010010}}, {{0x12030, 5}}, 0, 20,
     "P:001004 R:012030 P:001006", -1, {}},
    {"CHK abs.W", 0x43B8, {0x2000}, 0x2700, {{1, 3}}, {{0x2000, 5}}, 0, 18, "P:001004 R:002000 P:001006", -1, {}},
    {"CHK abs.L", 0x43B9, {0x0000, 0x2000}, 0x2700, {{1, 3}}, {{0x2000, 5}}, 0, 22,
     "P:001004 P:001006 R:002000 P:001008", -1, {}},
    {"CHK abs.L above the bound", 0x43B9, {0x0000, 0x2000}, 0x2700, {{1, 6}}, {{0x2000, 5}}, 0, 50,
     "P:001004 P:001006 R:002000 W:007FFE=1006 W:007FFA=2700 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182",
     0x2700, {}},
    {"CHK d16(PC)", 0x43BA, {0x0FFE}, 0x2700, {{1, 3}}, {{0x2000, 5}}, 0, 18, "P:001004 P:002000 P:001006", -1, {}},
    {"CHK d8(PC,D2.W)", 0x43BB, {0x20FE}, 0x2700, {{1, 3}, {2, 0x10}}, {{0x1010, 5}}, 0, 20,
     "P:001004 P:001010 P:001006", -1, {}},
    {"CHK #imm", 0x43BC, {0x0005}, 0x2700, {{1, 3}}, {}, 0, 14, "P:001004 P:001006", -1, {}},
    {"CHK #imm above the bound", 0x43BC, {0x0005}, 0x2700, {{1, 9}}, {}, 0, 42,
     "P:001004 W:007FFE=1004 W:007FFA=2700 W:007FFC=0000 R:000018 R:00001A P:003180 P:003182", -1, {}},
    // RTE, RESET, STOP; the frame at SSP holds sr, PC high, PC low
    {"RTE to user mode", 0x4E73, {}, 0x2700, {}, {{0x8000, 0x0015}, {0x8002, 0x0000}, {0x8004, 0x5000}}, 0, 20,
     "R:008000 R:008002 R:008004 P:005000 P:005002", 0x0015, {{16, ssp + 6}}},
    {"RTE popping 0xFFFF", 0x4E73, {}, 0x2700, {}, {{0x8000, 0xFFFF}, {0x8002, 0x0000}, {0x8004, 0x5000}}, 0, 20,
     "R:008000 R:008002 R:008004 P:005000 P:005002", 0xA71F, {}},
    {"RESET", 0x4E70, {}, 0x2703, {}, {}, 0x02, 132, "P:001004", 0x2703, {{16, ssp}}},
    {"STOP #0x2000", 0x4E72, {0x2000}, 0x2700, {}, {}, 0, 4, "", 0x2000, {}},
    {"STOP #0xFFFF", 0x4E72, {0xFFFF}, 0x2700, {}, {}, 0, 4, "", 0xA71F, {}},
    // MOVE from SR, sr 0x2713
    {"MOVE SR,D3", 0x40C3, {}, 0x2713, {{3, 0x12345678}}, {}, 0, 6, "P:001004", 0x2713, {{3, 0x12342713}}},
    {"MOVE SR,(A0)", 0x40D0, {}, 0x2713, {}, {}, 0, 12, "R:002000 P:001004 W:002000=2713", 0x2713, {}},
    {"MOVE SR,(A0) in user mode", 0x40D0, {}, 0x0013, {}, {}, 0, 12, "R:002000 P:001004 W:002000=0013", 0x0013, {}},
    {"MOVE SR,(A0)+", 0x40D8, {}, 0x2713, {}, {}, 0, 12, "R:002000 P:001004 W:002000=2713", -1, {{8, a0 + 2}}},
    {"MOVE SR,-(A7)", 0x40E7, {}, 0x2713, {}, {}, 0, 14, "R:007FFE P:001004 W:007FFE=2713", -1, {{16, ssp - 2}}},
    {"MOVE SR,d16(A0)", 0x40E8, {0x0010}, 0x2713, {}, {}, 0, 16, "P:001004 R:002010 P:001006 W:002010=2713", -1, {}},
    {"MOVE SR,d8(A0,D2.W)", 0x40F0, {0x2020}, 0x2713, {{2, 0x10}}, {}, 0, 18,
     "P:001004 R:002030 P:001006 W:002030=2713", -1, {}},
    {"MOVE SR,abs.W", 0x40F8, {0x2000}, 0x2713, {}, {}, 0, 16, "P:001004 R:002000 P:001006 W:002000=2713", -1, {}},
    {"MOVE SR,abs.L", 0x40F9, {0x0000, 0x2000}, 0x2713, {}, {}, 0, 20,
     "P:001004 P:001006 R:002000 P:001008 W:002000=2713", -1, {}},
    // MOVE to CCR: the next opcode and the word after it are read again
    {"MOVE D3,CCR", 0x44C3, {}, 0x2700, {{3, 0xFFFF}}, {}, 0, 12, "P:001002 P:001004", 0x271F, {}},
    {"MOVE D3,CCR in user mode", 0x44C3, {}, 0x0000, {{3, 0x0015}}, {}, 0, 12, "P:001002 P:001004", 0x0015, {}},
    {"MOVE (A0),CCR", 0x44D0, {}, 0x2700, {}, {{0x2000, 0x0015}}, 0, 16, "R:002000 P:001002 P:001004", 0x2715, {}},
    {"MOVE (A7)+,CCR", 0x44DF, {}, 0x2700, {}, {{0x8000, 0x0015}}, 0, 16, "R:008000 P:001002 P:001004", 0x2715,
     {{16, ssp + 2}}},
    {"MOVE -(A0),CCR", 0x44E0, {}, 0x2700, {{8, a0 + 2}}, {{0x2000, 0x0015}}, 0, 18, "R:002000 P:001002 P:001004",
     0x2715, {{8, a0}}},
    {"MOVE d16(A0),CCR", 0x44E8, {0x0010}, 0x2700, {}, {{0x2010, 0x0015}}, 0, 20,
     "P:001004 R:002010 P:001004 P:001006", 0x2715, {}},
    {"MOVE d8(A0,D2.W),CCR", 0x44F0, {0x2020}, 0x2700, {{2, 0x10}}, {{0x2030, 0x0015}}, 0, 22,
     "P:001004 R:002030 P:001004 P:001006", 0x2715, {}},
    {"MOVE abs.W,CCR", 0x44F8, {0x2000}, 0x2700, {}, {{0x2000, 0x0015}}, 0, 20, "P:001004 R:002000 P:001004 P:001006",
     0x2715, {}},
    {"MOVE abs.L,CCR", 0x44F9, {0x0000, 0x2000}, 0x2700, {}, {{0x2000, 0x0015}}, 0, 24,
     "P:001004 P:001006 R:002000 P:001006 P:001008", 0x2715, {}},
    {"MOVE d16(PC),CCR", 0x44FA, {0x0FFE}, 0x2700, {}, {{0x2000, 0x0015}}, 0, 20,
     "P:001004 P:002000 P:001004 P:001006", 0x2715, {}},
    {"MOVE d8(PC,D2.L),CCR", 0x44FB, {0x28FE}, 0x2700, {{2, 0x10}}, {{0x1010, 0x0015}}, 0, 22,
     "P:001004 P:001010 P:001004 P:001006", 0x2715, {}},
    {"MOVE #0xFFFF,CCR", 0x44FC, {0xFFFF}, 0x2700, {}, {}, 0, 16, "P:001004 P:001004 P:001006", 0x271F, {}},
    // MOVE to SR
    {"MOVE D3,SR", 0x46C3, {}, 0x2700, {{3, 0xFFFF}}, {}, 0, 12, "P:001002 P:001004", 0xA71F, {}},
    {"MOVE (A0),SR clearing S", 0x46D0, {}, 0x2700, {}, {{0x2000, 0x0315}}, 0, 16, "R:002000 P:001002 P:001004",
     0x0315, {}},
    {"MOVE (A0)+,SR", 0x46D8, {}, 0x2700, {}, {{0x2000, 0x2015}}, 0, 16, "R:002000 P:001002 P:001004", 0x2015,
     {{8, a0 + 2}}},
    {"MOVE -(A0),SR", 0x46E0, {}, 0x2700, {{8, a0 + 2}}, {{0x2000, 0x2015}}, 0, 18, "R:002000 P:001002 P:001004",
     0x2015, {{8, a0}}},
    {"MOVE d16(A0),SR", 0x46E8, {0x0010}, 0x2700, {}, {{0x2010, 0x2015}}, 0, 20,
     "P:001004 R:002010 P:001004 P:001006", 0x2015, {}},
    {"MOVE d8(A0,D2.L),SR", 0x46F0, {0x2820}, 0x2700, {{2, 0x10}}, {{0x2030, 0x2015}}, 0, 22,
     "P:001004 R:002030 P:001004 P:001006", 0x2015, {}},
    {"MOVE abs.W,SR", 0x46F8, {0x2000}, 0x2700, {}, {{0x2000, 0x2015}}, 0, 20, "P:001004 R:002000 P:001004 P:001006",
     0x2015, {}},
    {"MOVE abs.L,SR", 0x46F9, {0x0000, 0x2000}, 0x2700, {}, {{0x2000, 0x2015}}, 0, 24,
     "P:001004 P:001006 R:002000 P:001006 P:001008", 0x2015, {}},
    {"MOVE d16(PC),SR", 0x46FA, {0x0FFE}, 0x2700, {}, {{0x2000, 0x2015}}, 0, 20,
     "P:001004 P:002000 P:001004 P:001006", 0x2015, {}},
    {"MOVE d8(PC,D2.W),SR", 0x46FB, {0x20FE}, 0x2700, {{2, 0x10}}, {{0x1010, 0x2015}}, 0, 22,
     "P:001004 P:001010 P:001004 P:001006", 0x2015, {}},
    {"MOVE #0xFFFF,SR", 0x46FC, {0xFFFF}, 0x2700, {}, {}, 0, 16, "P:001004 P:001004 P:001006", 0xA71F, {}},
    // MOVE USP; A7 in it is the supervisor stack pointer
    {"MOVE A0,USP", 0x4E60, {}, 0x2700, {}, {}, 0, 4, "P:001004", 0x2700, {{15, a0}}},
    {"MOVE A7,USP", 0x4E67, {}, 0x2700, {}, {}, 0, 4, "P:001004", 0x2700, {{15, ssp}}},
    {"MOVE USP,A1", 0x4E69, {}, 0x2700, {}, {}, 0, 4, "P:001004", 0x2700, {{9, usp}}},
    {"MOVE USP,A7", 0x4E6F, {}, 0x2700, {}, {}, 0, 4, "P:001004", 0x2700, {{16, usp}, {15, usp}}},
    // ORI, ANDI, EORI to CCR and SR
    {"ORI #0xFF,CCR", 0x003C, {0x00FF}, 0x2700, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x271F, {}},
    {"ORI #0xFF00,CCR", 0x003C, {0xFF00}, 0x2715, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x2715, {}},
    {"ANDI #0,CCR", 0x023C, {0x0000}, 0xA71F, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0xA700, {}},
    {"ANDI #0xFF00,CCR in user mode", 0x023C, {0xFF00}, 0x0015, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x0000,
     {}},
    {"EORI #0x1F,CCR", 0x0A3C, {0x001F}, 0x2715, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x270A, {}},
    {"EORI #0xFF00,CCR", 0x0A3C, {0xFF00}, 0x2715, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x2715, {}},
    {"ORI #0xFFFF,SR", 0x007C, {0xFFFF}, 0x2000, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0xA71F, {}},
    {"ANDI #0xF8FF,SR", 0x027C, {0xF8FF}, 0x2715, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x2015, {}},
    {"EORI #0x2000,SR", 0x0A7C, {0x2000}, 0x2700, {}, {}, 0, 20, "P:001004 P:001004 P:001006", 0x0700, {}},
};

TEST(SystemStates, BusOrderFramesAndCycleTotals)
{
    for (const system_case& c : system_cases) {
        SCOPED_TRACE(c.name);
        recording_bus bus;
        auto cpu = make_cpu(bus);
        apply(fixture_of(c), *cpu, bus);
        const uint16_t state = cpu->state;
        EXPECT_EQ(run_state(*cpu), c.cycles);
        EXPECT_EQ(format_log(bus.log), c.accesses);
        EXPECT_NE(cpu->state, st_address_error);
        if (c.sr_after >= 0) {
            EXPECT_EQ(cpu->sr, uint16_t(c.sr_after));
        }
        EXPECT_EQ(cpu->a7_index, (cpu->sr & 0x2000) ? 16u : 15u);
        for (const reg_value& r : c.regs_after)
            EXPECT_EQ(cpu->regs[r.index], r.value) << "register " << r.index;
        // STOP stays in its own state; everything else went on to the next one.
        if (c.opcode != 0x4E72) {
            EXPECT_NE(cpu->state, state);
        }
        EXPECT_EQ(cpu->sub_state, 0);
    }
}

// Every case above, cut at every access and saved and loaded at every stop.
TEST(SystemStates, EveryPathEndsLikeTheUncutRunWhenCut)
{
    for (const system_case& c : system_cases)
        EXPECT_EQ(check_cut_resume(fixture_of(c)), "") << c.name;
}

TEST(SystemStates, EveryStateOfTheFamilyIsBuilt)
{
    namespace s = m68k_state;
    const std::vector<uint16_t> states = {
        st_reset,           st_bus_error,       st_address_error,   st_halted,        st_interrupt,
        st_trace,           st_illegal,         st_privilege,       st_line_a,        st_line_f,
        s::op_ori_b_im_ccr, s::op_ori_w_im_sr,  s::op_andi_b_im_ccr, s::op_andi_w_im_sr, s::op_eori_b_im_ccr,
        s::op_eori_w_im_sr, s::op_trap_im,      s::op_move_an_usp,  s::op_move_usp_an, s::op_reset,
        s::op_nop,          s::op_stop_im,      s::op_rte,          s::op_trapv};
    for (uint16_t state : states)
        EXPECT_TRUE(m68k_state_rows[state].built) << m68k_state_rows[state].name;
    const std::pair<uint16_t, uint16_t> runs[] = {{s::op_move_w_sr_dn, s::op_chk_w_im_dn},
                                                  {s::op_move_w_dn_ccr, s::op_move_w_im_ccr},
                                                  {s::op_move_w_dn_sr, s::op_move_w_im_sr}};
    for (const auto& [first, last] : runs)
        for (uint16_t state = first; state <= last; ++state)
            EXPECT_TRUE(m68k_state_rows[state].built) << m68k_state_rows[state].name;
}

// The privileged forms in user mode hand over to the privilege state with no access and no
// cycle; the privilege frame then stacks the opcode's own address.
TEST(SystemStates, PrivilegedFormsInUserModeTakeThePrivilegeException)
{
    const uint16_t privileged[] = {0x007C, 0x027C, 0x0A7C, 0x46C0, 0x46D0, 0x46D8, 0x46E0, 0x46E8, 0x46F0, 0x46F8,
                                   0x46F9, 0x46FA, 0x46FB, 0x46FC, 0x4E60, 0x4E68, 0x4E70, 0x4E72, 0x4E73};
    for (uint16_t opcode : privileged) {
        SCOPED_TRACE(opcode);
        recording_bus bus;
        auto cpu = make_cpu(bus);
        fixture f = fixture_of({"", opcode, {0xFFFF}, 0x0015, {}, {}, 0, 0, "", -1, {}});
        apply(f, *cpu, bus);
        EXPECT_EQ(run_state(*cpu), 0);
        EXPECT_EQ(cpu->state, st_privilege);
        EXPECT_EQ(cpu->sub_state, 0);
        EXPECT_TRUE(bus.log.empty());
        EXPECT_EQ(cpu->sr, 0x0015);
        EXPECT_EQ(cpu->regs[15], usp);
        EXPECT_EQ(run_state(*cpu), 34);
        EXPECT_EQ(bus.peek(ssp - 2), uint16_t(opcode_at));
        EXPECT_EQ(bus.peek(ssp - 6), 0x0015);
        EXPECT_EQ(bus.log[3].address, 0x20u);
    }
}

// The index word of d8(An,Xn) and d8(PC,Xn) is access 1 with a word index and takes the
// number after the state's highest with a long one; a stop at it records that pair.
TEST(SystemStates, IndexWordReadTakesTheExtraNumberWithALongIndex)
{
    struct numbering_case {
        uint16_t opcode;
        uint16_t index_word;
        uint16_t done;   // sub-state after the read; the refused read records one less
    };
    const numbering_case cases[] = {
        {0x44FB, 0x2000, 2}, {0x44FB, 0x2800, 10},   // MOVE d8(PC,D2),CCR
        {0x46F0, 0x2000, 2}, {0x46F0, 0x2800, 10},   // MOVE d8(A0,D2),SR
        {0x40F0, 0x2000, 2}, {0x40F0, 0x2800, 10},   // MOVE SR,d8(A0,D2)
        {0x43B0, 0x2000, 2}, {0x43B0, 0x2800, 20},   // CHK d8(A0,D2),D1
        {0x43BB, 0x2000, 2}, {0x43BB, 0x2800, 20},   // CHK d8(PC,D2),D1
    };
    for (const numbering_case& c : cases) {
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::to_string(c.opcode) + (refused ? " refused" : ""));
            recording_bus bus;
            auto cpu = make_cpu(bus);
            apply(fixture_of({"", c.opcode, {c.index_word}, 0x2700, {}, {}, 0, 0, "", -1, {}}), *cpu, bus);
            bus.refuse_each_once = refused;
            run_slice(*cpu, bus, 2 + 4);   // 2 internal cycles, then the index word
            EXPECT_EQ(cpu->sub_state, refused ? c.done - 1 : c.done);
            EXPECT_EQ(bus.log.back().address, opcode_at + 4);
        }
    }
}

// A trap's frame stacks the next instruction; with a trace pending, the trace exception
// follows at once and stacks the trap handler's address and the supervisor status.
TEST(SystemStates, TrapWithTraceSetIsFollowedByTheTraceOfTheHandlersAddress)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    fixture f = fixture_of({"", 0x4E40, {}, 0x8000, {}, {}, 0, 0, "", -1, {}});
    f.next_state = st_trace;
    apply(f, *cpu, bus);
    EXPECT_EQ(run_state(*cpu), 34);
    EXPECT_EQ(cpu->state, st_trace);
    EXPECT_EQ(bus.peek(ssp - 6), 0x8000);
    EXPECT_EQ(bus.peek(ssp - 2), 0x1002);
    EXPECT_EQ(run_state(*cpu), 34);
    EXPECT_EQ(bus.peek(ssp - 12), 0x2000);
    EXPECT_EQ(bus.peek(ssp - 10), uint16_t(handler_of(0x80) >> 16));
    EXPECT_EQ(bus.peek(ssp - 8), uint16_t(handler_of(0x80)));
    EXPECT_EQ(cpu->pc, handler_of(0x24) + 2);
}

TEST(SystemStates, OddAddressesFaultWithThePcOfTheAccess)
{
    struct fault_case {
        const char* name;
        uint16_t opcode;
        std::vector<uint16_t> ext;
        std::vector<reg_value> regs;
        std::vector<std::pair<uint32_t, uint16_t>> memory;
        uint32_t fault_address;
        uint16_t fault_type;
        uint32_t stacked_pc;
        std::vector<reg_value> regs_after;
        size_t accesses;   // before the fault, the faulting one included
    };
    const fault_case cases[] = {
        {"CHK -(A0) with A0 odd", 0x43A0, {}, {{8, 0x2003}}, {}, 0x2001, bc_data_read, 0x1004, {{8, 0x2001}}, 1},
        {"MOVE SR,(A0) with A0 odd writes nothing", 0x40D0, {}, {{8, 0x2001}}, {}, 0x2001, bc_data_read, 0x1002, {}, 1},
        {"RTE with an odd stack", 0x4E73, {}, {{16, 0x8001}}, {}, 0x8001, bc_data_read, 0x1002, {}, 1},
        {"RTE to an odd return address", 0x4E73, {}, {}, {{0x8000, 0x2700}, {0x8002, 0}, {0x8004, 0x5001}}, 0x5001,
         bc_program_read, 0x1002, {{16, ssp + 6}}, 4},
        {"TRAP to an odd handler", 0x4E40, {}, {}, {{0x80, 0}, {0x82, 0x5001}}, 0x5001, bc_program_read, 0x80,
         {{16, ssp - 6}}, 6},
        {"MOVE d16(PC),CCR at an odd address", 0x44FA, {0x0001}, {}, {}, 0x1003, bc_program_read, 0x1002, {}, 2},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_bus bus;
        auto cpu = make_cpu(bus);
        system_case sc{"", c.opcode, c.ext, 0x2700, c.regs, c.memory, 0, 0, "", -1, {}};
        apply(fixture_of(sc), *cpu, bus);
        run_state(*cpu);
        ASSERT_EQ(cpu->state, st_address_error);
        EXPECT_EQ(bus.log.size(), c.accesses);
        EXPECT_FALSE(bus.log.back().write);
        for (const reg_value& r : c.regs_after)
            EXPECT_EQ(cpu->regs[r.index], r.value) << "register " << r.index;
        const uint32_t sp = cpu->regs[16];
        if (sp & 1)
            continue;   // the frame itself faults: the double fault has its own test
        EXPECT_EQ(run_state(*cpu), 50);
        const uint32_t frame = sp - 14;
        EXPECT_EQ(bus.peek(frame), uint16_t((c.opcode & 0xFFE0) | c.fault_type | 4));
        EXPECT_EQ(bus.peek(frame + 2), uint16_t(c.fault_address >> 16));
        EXPECT_EQ(bus.peek(frame + 4), uint16_t(c.fault_address));
        EXPECT_EQ(bus.peek(frame + 6), c.opcode);
        EXPECT_EQ(bus.peek(frame + 10), uint16_t(c.stacked_pc >> 16));
        EXPECT_EQ(bus.peek(frame + 12), uint16_t(c.stacked_pc));
    }
}

// A fault during group-0 processing has bit 5 in its fault status; the stacked status word
// takes only bits 0-4 of it.
TEST(SystemStates, GroupZeroStatusWordKeepsBitFiveOfTheInstructionWord)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    bus.poke_long(0, 0x00008000);
    bus.poke_long(4, 0x00000401);
    bus.poke_long(0x0C, 0x00006000);
    cpu->irc_latch = 0x4E40;   // ird after the reset's first step: bit 5 clear
    cpu->reset();
    run_state(*cpu);
    ASSERT_EQ(cpu->state, st_address_error);
    run_state(*cpu);
    EXPECT_EQ(cpu->fault_status, bc_group0_program_read | 4);
    const uint32_t frame = cpu->regs[16];
    EXPECT_EQ(bus.peek(frame), 0x4E5E);   // 0x4E40 with the status 0x3E less its bit 5
    EXPECT_EQ(bus.peek(frame + 4), 0x0401);
}

// Interrupt and trace at the ends of instructions: a program runs state by state, lines
// change after given states, and the states entered are compared.
TEST(SystemStates, InterruptAndTracePriority)
{
    struct line_change {
        size_t after;   // states run before the change
        int32_t line;
        int32_t value;
    };
    struct priority_case {
        const char* name;
        uint16_t sr;
        uint32_t next_state;
        std::vector<std::pair<uint32_t, uint16_t>> program;
        std::vector<line_change> lines;
        std::vector<uint16_t> states;
    };
    constexpr uint16_t nop = 0x4E71;
    // Level 3 autovector 0x6C leads to 0x36C0, level 7's 0x7C to 0x37C0; both hold RTE. The
    // trace handler is at 0x3240.
    const std::vector<std::pair<uint32_t, uint16_t>> handlers = {
        {0xFFFFF6, 0x001B}, {0xFFFFFE, 0x001F}, {0x6C, 0}, {0x6E, 0x36C0}, {0x7C, 0}, {0x7E, 0x37C0}, {0x24, 0}, {0x26, 0x3240},
        {0x36C0, 0x4E73},   {0x37C0, 0x4E73}};
    const priority_case cases[] = {
        {"ORI setting T traces the instruction after it", 0x2700, 0,
         {{0x1000, 0x007C}, {0x1002, 0x8000}, {0x1004, nop}, {0x1006, nop}}, {}, {m68k_state::op_ori_w_im_sr, m68k_state::op_nop, st_trace}},
        {"a pending trace wins over an interrupt; the interrupt follows the trace exception", 0x2000, 0,
         {{0x1000, 0x007C}, {0x1002, 0x8000}, {0x1004, nop}, {0x1006, nop}}, {{1, 3, 1}},
         {m68k_state::op_ori_w_im_sr, m68k_state::op_nop, st_trace, st_interrupt}},
        {"setting T with an interrupt pending: the interrupt, then RTE restores T and traces", 0x2000, 0,
         {{0x1000, 0x007C}, {0x1002, 0x8000}, {0x1004, nop}, {0x1006, nop}}, {{0, 3, 1}, {2, 3, 0}},
         {m68k_state::op_ori_w_im_sr, st_interrupt, m68k_state::op_rte, m68k_state::op_nop, st_trace}},
        {"MOVE to SR clearing T with a trace pending is traced", 0xA700, st_trace,
         {{0x1000, 0x46FC}, {0x1002, 0x2700}, {0x1004, nop}}, {}, {m68k_state::op_move_w_im_sr, st_trace}},
        {"ANDI lowering the mask below a pending level takes it at once", 0x2700, 0,
         {{0x1000, 0x027C}, {0x1002, 0xF8FF}, {0x1004, nop}}, {{0, 3, 1}}, {m68k_state::op_andi_w_im_sr, st_interrupt}},
        {"ORI raising the mask removes a pending level 3", 0x2000, 0,
         {{0x1000, 0x007C}, {0x1002, 0x0700}, {0x1004, nop}, {0x1006, nop}}, {{0, 3, 1}},
         {m68k_state::op_ori_w_im_sr, m68k_state::op_nop, m68k_state::op_nop}},
        {"ORI raising the mask keeps an unacknowledged level-7 edge", 0x2000, 0,
         {{0x1000, 0x007C}, {0x1002, 0x0700}, {0x1004, nop}}, {{0, 7, 1}, {2, 7, 0}},
         {m68k_state::op_ori_w_im_sr, st_interrupt, m68k_state::op_rte, m68k_state::op_nop}},
        {"RTE popping a mask below an asserted level takes it before the return address", 0x2700, 0,
         {{0x1000, 0x4E73}, {0x8000, 0x2000}, {0x8002, 0x0000}, {0x8004, 0x5000}}, {{0, 3, 1}}, {m68k_state::op_rte, st_interrupt}},
        {"RTE popping T runs one instruction, then the trace", 0x2700, 0,
         {{0x1000, 0x4E73}, {0x8000, 0xA700}, {0x8002, 0x0000}, {0x8004, 0x5000}, {0x5000, nop}, {0x5002, nop}}, {},
         {m68k_state::op_rte, m68k_state::op_nop, st_trace}},
        {"STOP with a trace pending makes one pass", 0x2700, st_trace, {{0x1000, 0x4E72}, {0x1002, 0x2700}}, {},
         {m68k_state::op_stop_im, st_trace}},
        {"STOP loading T requests no trace while it waits", 0x2700, 0, {{0x1000, 0x4E72}, {0x1002, 0xA700}}, {},
         {m68k_state::op_stop_im, m68k_state::op_stop_im, m68k_state::op_stop_im}},
    };
    for (const priority_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_bus bus;
        auto cpu = make_cpu(bus);
        fixture f;
        f.opcode = c.program.front().second;
        f.sr = c.sr;
        f.next_state = c.next_state;
        f.regs[16] = ssp;
        f.words = c.program;
        f.words.insert(f.words.end(), handlers.begin(), handlers.end());
        apply(f, *cpu, bus);
        std::vector<uint16_t> seen;
        for (size_t n = 0; n < c.states.size(); ++n) {
            for (const line_change& l : c.lines)
                if (l.after == n)
                    cpu->set_input_line(l.line, l.value);
            seen.push_back(cpu->state);
            run_state(*cpu);
        }
        EXPECT_EQ(seen, c.states);
    }
}

// STOP repeats every 4 cycles without a bus cycle; the interrupt that ends it stacks the
// instruction after STOP and the status word STOP loaded.
TEST(SystemStates, StopWaitsWithoutBusCyclesUntilAnInterrupt)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    fixture f = fixture_of({"", 0x4E72, {0x2000}, 0x2700, {}, {{0xFFFFF2, 0x0019}}, 0, 0, "", -1, {}});
    apply(f, *cpu, bus);
    run_slice(*cpu, bus, 40);
    EXPECT_EQ(cpu->state, m68k_state::op_stop_im);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(cpu->pc, opcode_at + 6);
    EXPECT_EQ(cpu->next_addr, opcode_at + 4);
    cpu->set_input_line(1, 1);
    run_slice(*cpu, bus, 4);
    EXPECT_EQ(cpu->state, st_interrupt);
    EXPECT_TRUE(bus.log.empty());
    run_slice(*cpu, bus, 44);
    EXPECT_EQ(bus.peek(ssp - 2), 0x1004);
    EXPECT_EQ(bus.peek(ssp - 6), 0x2000);
    EXPECT_EQ(cpu->pc, handler_of(0x64) + 2);
    EXPECT_EQ((cpu->sr >> 8) & 7, 1);
}

TEST(SystemStates, StopAtMaskSevenEndsOnlyOnTheLevelSevenEdge)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    apply(fixture_of({"", 0x4E72, {0x2700}, 0x2700, {}, {}, 0, 0, "", -1, {}}), *cpu, bus);
    cpu->set_input_line(6, 1);
    run_slice(*cpu, bus, 40);
    EXPECT_EQ(cpu->state, m68k_state::op_stop_im);
    cpu->set_input_line(7, 1);
    run_slice(*cpu, bus, 4);
    EXPECT_EQ(cpu->state, st_interrupt);
    EXPECT_EQ(cpu->next_state, 0x07000004u);
}

// The request was computed under the mask before STOP; STOP's first pass takes it although
// its own mask would block it, and stacks STOP's status word.
TEST(SystemStates, StopsFirstPassTakesARequestItsNewMaskBlocks)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    apply(fixture_of({"", 0x4E72, {0x2700}, 0x2000, {}, {}, 0, 0, "", -1, {}}), *cpu, bus);
    cpu->set_input_line(3, 1);
    EXPECT_EQ(run_state(*cpu), 4);
    EXPECT_EQ(cpu->state, st_interrupt);
    EXPECT_EQ(cpu->int_request, 0u);   // recomputed under STOP's mask
    run_state(*cpu);
    EXPECT_EQ(bus.peek(ssp - 6), 0x2700);
    EXPECT_EQ(bus.peek(ssp - 2), 0x1004);
}

// The board refuses the acknowledge read while it waits for the E clock: the interrupt out
// of STOP keeps its one stack write, repeats only the read, and acknowledges once.
TEST(SystemStates, InterruptOutOfStopRetriesOnlyTheAcknowledgeRead)
{
    held_line_core core(4);
    recording_bus& bus = core.bus;
    auto& cpu = core.cpu;
    const int& releases = core.releases;
    apply(fixture_of({"", 0x4E72, {0x2000}, 0x2700, {}, {{0xFFFFF8, 0x001C}}, 0, 0, "", -1, {}}), *cpu, bus);
    run_slice(*cpu, bus, 8);
    cpu->set_input_line(4, 1);
    bus.refuse_type = bc_int_ack;
    run_slice(*cpu, bus, 4 + 6 + 4 + 1);   // the pass, the entry, the first write, the refused read
    EXPECT_EQ(cpu->state, st_interrupt);
    EXPECT_EQ(cpu->sub_state, 3);
    EXPECT_EQ(releases, 1);
    for (int slice = 0; slice < 3; ++slice)
        run_slice(*cpu, bus, 1);
    EXPECT_EQ(releases, 1);
    run_slice(*cpu, bus, 60);
    int acknowledge_reads = 0, stack_writes = 0;
    for (const bus_record& r : bus.log) {
        acknowledge_reads += r.cycle_type == bc_int_ack && !r.refused;
        stack_writes += r.write && r.address == ssp - 2 && !r.refused;
    }
    EXPECT_EQ(acknowledge_reads, 1);
    EXPECT_EQ(stack_writes, 1);
    EXPECT_EQ(cpu->vector_addr, 0x70u);
    EXPECT_EQ(bus.peek(ssp - 2), 0x1004);
}

// MOVE SR,Dn charges its last 2 cycles after the final prefetch: a slice that ends at the
// prefetch leaves them to the resumption.
TEST(SystemStates, MoveFromSrToDnChargesItsLastCyclesOnResumption)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    apply(fixture_of({"", 0x40C3, {0x4E71}, 0x2713, {{3, 0x12345678}}, {}, 0, 0, "", -1, {}}), *cpu, bus);
    run_slice(*cpu, bus, 4);
    EXPECT_EQ(cpu->sub_state, 2);
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(cpu->regs[3], 0x12342713u);
    run_slice(*cpu, bus, 1);
    EXPECT_EQ(cpu->state, m68k_state::op_nop);
    EXPECT_EQ(cpu->cycle_debt, 1);
}

// RESET leaves overflow clear in the ALU flags, so a TRAPV after it does not trap even with V
// set in sr.
TEST(SystemStates, TrapvAfterResetFollowsTheAluFlags)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    apply(fixture_of({"", 0x4E70, {0x4E76}, 0x2702, {}, {}, 0x02, 0, "", -1, {}}), *cpu, bus);
    EXPECT_EQ(run_state(*cpu), 132);
    EXPECT_EQ(cpu->state, m68k_state::op_trapv);
    EXPECT_EQ(cpu->alu_flags, 0x04);
    EXPECT_EQ(run_state(*cpu), 4);
    EXPECT_EQ(cpu->sr, 0x2702);
    EXPECT_EQ(cpu->pc, 0x1006u);
}

// RTE stopped between its last stack read and the read's completion keeps the popped word
// in pending_sr; the resumed handler applies it.
TEST(SystemStates, RteStoppedAtItsLastStackReadAppliesThePoppedStatusOnResumption)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    apply(fixture_of({"", 0x4E73, {}, 0x2700, {}, {{0x8000, 0x0015}, {0x8002, 0}, {0x8004, 0x5000}}, 0, 0, "", -1,
                      {}}),
          *cpu, bus);
    run_slice(*cpu, bus, 12);
    EXPECT_EQ(cpu->sub_state, 6);
    EXPECT_EQ(cpu->sr, 0x2700);
    EXPECT_EQ(cpu->pending_sr, 0x0015);
    EXPECT_EQ(cpu->regs[16], ssp + 6);
    std::vector<uint8_t> blob;
    m68000_save_state(*cpu, blob);
    auto fresh = make_cpu(bus);
    state_reader in(blob.data(), blob.size());
    m68000_load_state(*fresh, in);
    ASSERT_FALSE(in.failed);
    run_slice(*fresh, bus, 8);
    EXPECT_EQ(fresh->sr, 0x0015);
    EXPECT_EQ(fresh->a7_index, 15u);
    EXPECT_EQ(fresh->pc, 0x5002u);
}

}  // namespace
