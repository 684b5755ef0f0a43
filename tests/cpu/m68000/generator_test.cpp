// The handler generator refuses a description whose rows and steps disagree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A generated source without the description line each step carries at its end.
std::string handler_code(const fs::path& p)
{
    std::istringstream in(read_text(p));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const size_t origin = line.rfind("  // ");
        if (origin != std::string::npos && line.find(".m68k:", origin) != std::string::npos)
            line.erase(origin);
        out += line + "\n";
    }
    return out;
}

struct generator : ::testing::Test {
    fs::path dir;
    std::string rows = read_text(fs::path(M68K_DESC_DIR) / "states.m68k");
    std::string output;
    // Call rows the next runs add to the description's own.
    std::string extra_calls;
    const std::string probe_row = "op_stop_im";
    // The probe row's real build line, for runs that do not build it themselves.
    const std::string probe_build = "build op_stop_im - 4 sys_stop\n";

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("m68k_gen_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the generator over the given rows and the real sequences plus `extra`, writing
    // into the test's folder unless `mode` asks for something else.
    int run(const std::string& states, const std::string& extra, const std::string& mode = "")
    {
        std::ofstream(dir / "states.m68k") << states;
        std::ofstream(dir / "extra.m68k") << extra;
        std::string command = std::string(M68K_GEN_PATH) + " " + (mode.empty() ? "--out " + dir.string() : mode) + " " +
                              (dir / "states.m68k").string();
        // The probe row stays free for the cases even once a family builds it: the family
        // files are read from copies without their build line for it.
        for (const auto& entry : fs::directory_iterator(M68K_DESC_DIR)) {
            if (entry.path().filename() == "states.m68k")
                continue;
            std::istringstream in(read_text(entry.path()));
            std::ofstream copy(dir / ("family_" + entry.path().filename().string()));
            for (std::string line; std::getline(in, line);)
                if (!builds(line, probe_row))
                    copy << line << "\n";
            if (entry.path().filename() == "calls.m68k")
                copy << extra_calls;
            command += " " + (dir / ("family_" + entry.path().filename().string())).string();
        }
        command += " " + (dir / "extra.m68k").string() + " > " + (dir / "log").string() + " 2>&1";
        const int status = std::system(command.c_str());
        output = read_text(dir / "log");
        return status;
    }

    static bool builds(const std::string& line, const std::string& name) { return line.rfind("build " + name + " ", 0) == 0; }

    // The rows with the row of state `name` replaced by `row`.
    std::string replace_row(const std::string& name, const std::string& row) const { return replace_row_in(rows, name, row); }
    static std::string replace_row_in(const std::string& text, const std::string& name, const std::string& row)
    {
        const size_t at = text.find("\n" + name + " ");
        EXPECT_NE(at, std::string::npos) << name;
        const size_t end = text.find('\n', at + 1);
        return text.substr(0, at + 1) + row + text.substr(end);
    }
    std::string row_of(const std::string& name) const
    {
        const size_t at = rows.find("\n" + name + " ") + 1;
        return rows.substr(at, rows.find('\n', at) - at);
    }
    // The full handler of the probe row from the last run, without the description lines.
    std::string probe_full_handler() const
    {
        std::string all;
        for (int unit = 0; unit < 8; ++unit)
            all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
        const size_t begin = all.find("m68000_device::handler_full<" + number_of(probe_row) + ">");
        EXPECT_NE(begin, std::string::npos);
        if (begin == std::string::npos)
            return "";
        return all.substr(begin, all.find("void m68k_full_", begin) - begin);
    }
    // The number the last run into the test's folder gave state `name`, as its header names it.
    std::string number_of(const std::string& name) const
    {
        const std::string header = read_text(dir / "m68k_states.h");
        const std::string key = "inline constexpr uint16_t " + name + " = ";
        const size_t at = header.find(key);
        EXPECT_NE(at, std::string::npos) << name;
        if (at == std::string::npos)
            return "?";
        return header.substr(at + key.size(), header.find(';', at) - at - key.size());
    }
};

// Every state owns an entry in both handler tables, so a state left without steps is refused.
TEST_F(generator, TheDescriptionBuildsOnlyWithEveryStateGivenItsSteps)
{
    ASSERT_EQ(run(rows, probe_build), 0) << output;
    const std::string tables = read_text(dir / "m68k_tables.cpp");
    const std::string number = number_of(probe_row);
    EXPECT_NE(tables.find("    m68k_full_" + number + ",\n"), std::string::npos);
    EXPECT_NE(tables.find("    m68k_partial_" + number + ",\n"), std::string::npos);
    EXPECT_NE(run(rows, ""), 0);
    EXPECT_NE(output.find("op_stop_im: no row body or build line gives this state its steps"), std::string::npos)
        << output;
}

TEST_F(generator, RowsThatDisagreeWithTheirStepsAreRefused)
{
    const struct { const char* what; std::string states; const char* message; } cases[] = {
        {"cycles", replace_row("op_nop", "op_nop 4E71 FFFF rP 6 nop"), "the row gives 6 cycles, the steps take 4"},
        {"accesses", replace_row("op_nop", "op_nop 4E71 FFFF rD 4 nop"), "the row lists accesses rD, the steps make rP"},
        {"unknown sequence", replace_row("op_nop", "op_nop 4E71 FFFF rP 4 nope"), "no sequence named nope"},
        {"numbered row", replace_row("op_nop", "765 op_nop 4E71 FFFF rP 4 nop"), "a row starts with its state's name"},
        {"opcode order", replace_row("op_stop_im", "op_stop_im 4E70 FFFF ? ?"), "lowest opcodes must rise"},
        {"unbuilt row with figures", replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP 4"), "gives '?'"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(c.states, probe_build), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

// A family fills its rows from its own file with build lines instead of editing the row file.
TEST_F(generator, BuildLinesFillUnbuiltRowsFromAFamilyFile)
{
    ASSERT_EQ(run(rows, "build op_stop_im rP 4 nop\n"), 0) << output;
    EXPECT_NE(read_text(dir / "m68k_tables.cpp").find("\"op_stop_im\", 0x4E72, 0xFFFF, \"rP\", \"4\""), std::string::npos);

    const struct { const char* what; const char* extra; const char* message; } cases[] = {
        {"numbered", "build 766 op_stop_im rP 4 nop\n", "a build line names its state, not its number"},
        {"unknown name", "build op_x rP 4 nop\n", "no state row named op_x"},
        {"built already", "build op_nop rP 4 nop\n", "is built already"},
        {"built twice", "build op_stop_im rP 4 nop\nbuild op_stop_im rP 4 nop\n", "is built already"},
        {"steps disagree", "build op_stop_im rP 6 nop\n", "the row gives 6 cycles, the steps take 4"},
        {"short line", "build op_stop_im rP 4\n", "a build line has 4 columns"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(rows, c.extra), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

// A family's sequences serve its own file alone, so one family's steps cannot change another
// family's states; the shared file's serve every family, and a hook a family hands to a
// shared sequence stays that family's own.
TEST_F(generator, AFamilyUsesOnlyItsOwnAndTheSharedSequences)
{
    const std::string own_hook =
        "seq probe_hook:\n"
        "    bit_number = 0;\n"
        "endseq\n"
        "seq probe:\n"
        "    use ea_long_src_aw_hooked(probe_hook)\n"
        "    use final_prefetch\n"
        "endseq\n"
        "build op_stop_im rP,rD,rD,rP 16 probe\n";
    ASSERT_EQ(run(rows, own_hook), 0) << output;

    const std::string extra = (dir / "extra.m68k").string();
    const std::string system = "a sequence private to " + (dir / "family_system.m68k").string();
    const struct { const char* what; std::string extra; std::string message; } cases[] = {
        {"use step", "seq probe:\n    use nop\nendseq\nbuild op_stop_im rP 4 probe\n",
         extra + ":2: uses nop, " + system},
        {"build body", "seq probe:\n    rP\n    finish\nendseq\nbuild op_stop_im rP 4 nop\n",
         extra + ":5: uses nop, " + system},
        {"name from a parameter", "seq probe(s):\n    use $s\nendseq\nbuild op_stop_im rP 4 probe(nop)\n",
         extra + ":2: uses nop, " + system + " (passed from " + extra + ":4)"},
        {"hook through a shared sequence",
         "seq probe:\n    use ea_long_src_aw_hooked(nop)\nendseq\nbuild op_stop_im rP 4 probe\n",
         "uses nop, " + system + " (passed from " + extra + ":2)"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(rows, c.extra), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

// A state's number is its row's place: the header names each state by it, and its digest of
// the order changes when two rows trade places, as every saved state number would.
TEST_F(generator, StatesAreNumberedInRowOrderAndTheDigestFollowsTheOrder)
{
    ASSERT_EQ(run(rows, probe_build), 0) << output;
    const std::string header = read_text(dir / "m68k_states.h");
    size_t row_count = 0;
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);)
        row_count += !line.empty() && line[0] != '#';
    EXPECT_NE(header.find("inline constexpr size_t m68k_state_count = " + std::to_string(row_count) + ";"),
              std::string::npos);
    EXPECT_NE(header.find("inline constexpr uint16_t st_trace = 5;\ninline constexpr uint16_t st_illegal = 6;\n"),
              std::string::npos);
    const size_t digest_at = header.find("m68k_state_order_digest = ");
    ASSERT_NE(digest_at, std::string::npos);
    const std::string digest = header.substr(digest_at, header.find(';', digest_at) - digest_at);

    std::string swapped = replace_row("st_trace", "marker ");
    swapped = replace_row_in(swapped, "st_illegal", row_of("st_trace"));
    swapped = replace_row_in(swapped, "marker", row_of("st_illegal"));
    ASSERT_EQ(run(swapped, probe_build), 0) << output;
    const std::string swapped_header = read_text(dir / "m68k_states.h");
    EXPECT_NE(swapped_header.find("inline constexpr uint16_t st_illegal = 5;\ninline constexpr uint16_t st_trace = 6;\n"),
              std::string::npos);
    EXPECT_NE(read_text(dir / "m68k_tables.cpp").find("    {5, \"st_illegal\", "), std::string::npos);
    EXPECT_EQ(swapped_header.find(digest), std::string::npos) << digest;
}

// Every step names the description line it came from, a step of a used sequence its line
// there; the print mode lists the same origins beside the steps as written.
TEST_F(generator, StepsCarryTheirDescriptionLinesIntoTheCodeAndThePrintMode)
{
    const std::string extra =
        "seq probe_inner:\n"            // line 1
        "    alu_out = 7;\n"            // line 2
        "endseq\n"                      // line 3
        "seq probe(count):\n"           // line 4
        "    i $count\n"                // line 5
        "    use probe_inner\n"         // line 6
        "    rD\n"                      // line 7
        "    rP\n"                      // line 8
        "    finish\n"                  // line 9
        "endseq\n";
    const std::string row = "op_stop_im 4E72 FFFF rD,rP 10 probe(2)";
    ASSERT_EQ(run(replace_row("op_stop_im", row), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += read_text(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    const std::string number = number_of(probe_row);
    const size_t full = all.find("m68000_device::handler_full<" + number + ">");
    ASSERT_NE(full, std::string::npos);
    // Both copies of the full handler: the in-budget copy, then the tested steps.
    const size_t in_budget = all.find("        charged += 2;  // extra.m68k:5\n"
                                     "        alu_out = 7;  // extra.m68k:2\n"
                                     "        shadow_cycle_type = bc_data_read;  // extra.m68k:7\n",
                                     full);
    EXPECT_LT(in_budget, all.find("m68000_device::handler_partial<" + number + ">"));
    EXPECT_NE(all.find("    cycles_left -= 2;  // extra.m68k:5\n"
                       "    alu_out = 7;  // extra.m68k:2\n"
                       "    cycle_type = bc_data_read;  // extra.m68k:7\n",
                       in_budget),
              std::string::npos);
    const size_t partial = all.find("m68000_device::handler_partial<" + number + ">");
    EXPECT_NE(all.find("    alu_out = 7;  // extra.m68k:2\n", partial), std::string::npos);
    EXPECT_NE(all.find("    sub_state = 0;  // extra.m68k:9\n    return end_instruction();\n", partial), std::string::npos);

    ASSERT_EQ(run(replace_row("op_stop_im", row), extra, "--print-state op_stop_im"), 0) << output;
    const auto step = [](const std::string& origin, const std::string& text) {
        return "  " + origin + std::string(21 - origin.size(), ' ') + text + "\n";
    };
    EXPECT_EQ(output.substr(output.find('\n') + 1), step("extra.m68k:5", "i 2") + step("extra.m68k:2", "alu_out = 7;") +
                                                      step("extra.m68k:7", "rD   [access 1]") +
                                                      step("extra.m68k:8", "rP   [access 2]") +
                                                      step("extra.m68k:9", "finish"));
    EXPECT_EQ(output.rfind("op_stop_im: state " + number + ", accesses rD,rP, cycles 10, body probe(2) (", 0), 0u) << output;
    EXPECT_NE(run(rows, probe_build, "--print-state op_nothing"), 0);
    EXPECT_NE(output.find("op_nothing: no state of that name"), std::string::npos) << output;
}

// A long index numbers its prefetch after the highest access; both numbers resume there.
TEST_F(generator, AlternativeSitesTakeTheNumbersAfterTheHighest)
{
    const std::string extra =
        "seq probe:\n"
        "    i 2\n"
        "    rP alt=branch_cond\n"
        "    rD\n"
        "    rP\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP,rD,rP,rP 14 probe"), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    EXPECT_NE(all.find("access_ends_slice((branch_cond ? 7 : 1), (branch_cond ? 8 : 2))"), std::string::npos);
    EXPECT_NE(all.find("case 7:\n        goto access_1_call;"), std::string::npos);
    const std::string tables = read_text(dir / "m68k_tables.cpp");
    EXPECT_NE(tables.find("\"op_stop_im\", 0x4E72, 0xFFFF, \"rP,rD,rP,rP\", \"14\", 8, 1"), std::string::npos);
}

// k=N fixes an access's number, so a family can number its accesses independently of the
// order a path meets them; the others fill the numbers left, in code order.
TEST_F(generator, ExplicitAccessNumbersOverrideTheCodeOrder)
{
    const std::string extra =
        "seq probe:\n"
        "    if (branch_cond) {\n"
        "        rD k=3\n"
        "    }\n"
        "    wD\n"
        "    rP k=1\n"
        "    finish\n"
        "endseq\n"
        "seq probe_out_of_range:\n"
        "    rP k=2\n"
        "    finish\n"
        "endseq\n"
        "seq probe_twice:\n"
        "    rP k=1\n"
        "    rP k=1\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP,wD,rD 8|12 probe"), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    EXPECT_NE(all.find("data_in = data_view.read_word(bus_addr);\n        if (access_ends_slice(5, 6))"), std::string::npos);
    EXPECT_NE(all.find("data_view.write_word(bus_addr, data_out);\n    if (access_ends_slice(3, 4))"), std::string::npos);
    EXPECT_NE(all.find("data_in = program_view.read_word(bus_addr);\n    if (access_ends_slice(1, 2))"), std::string::npos);

    EXPECT_NE(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP 4 probe_out_of_range"), extra), 0);
    EXPECT_NE(output.find("k=2 is out of range or repeated"), std::string::npos) << output;
    EXPECT_NE(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP,rP 8 probe_twice"), extra), 0);
    EXPECT_NE(output.find("k=1 is out of range or repeated"), std::string::npos) << output;
}

// A PC-relative byte operand is a byte read through the program view: program cycle type,
// byte lanes and no odd-address test, in place where the address has a page and otherwise
// through the partial handler, which makes it through the program view.
TEST_F(generator, ProgramByteReadsGoThroughTheProgramViewWithoutAnOddTest)
{
    const std::string extra =
        "seq probe:\n"
        "    rP.b\n"
        "    rP\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rP.b,rP 8 probe"), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    EXPECT_NE(all.find("cycle_type = bc_program_read;\n    if (!read_byte_in_place(bus_addr)) {\n"
                       "        sub_state = 1;\n        refresh_quick();\n        return m68k_partial_" +
                       number_of(probe_row) + "(*this);\n    }\n"
                       "    if (access_ends_slice(1, 2)) {\n        refresh_quick();\n        return;\n    }\n    cycle_type"),
              std::string::npos);
    EXPECT_NE(all.find("cycle_type = bc_program_read;\naccess_1_call:\n    data_in = program_view.read_byte(bus_addr);\n"
                       "    if (access_ends_slice(1, 2))\n        return;\naccess_1_done:\n    ;\n    cycle_type"),
              std::string::npos);
    EXPECT_NE(read_text(dir / "m68k_tables.cpp").find("\"rP.b,rP\", \"8\""), std::string::npos);
}

// A full handler makes its data and program accesses in place only; where an address has no
// page it goes on in the partial handler at that access's call. CPU space always calls out.
TEST_F(generator, FullHandlersReachMemoryInPlaceAndCallOutOnlyForCpuSpace)
{
    const std::string extra =
        "seq probe:\n"
        "    rS\n"
        "    rD\n"
        "    wD.b\n"
        "    rP.b\n"
        "    wD\n"
        "    rP\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rS,rD,wD.b,rP.b,wD,rP 24 probe"), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    const std::string number = number_of(probe_row);
    const size_t begin = all.find("m68000_device::handler_full<" + number + ">");
    const size_t end = all.find("void m68k_full_" + number + "(", begin);
    ASSERT_NE(begin, std::string::npos);
    const std::string full = all.substr(begin, end - begin);
    EXPECT_NE(full.find("data_in = cpu_space_view.read_word(bus_addr);"), std::string::npos);
    EXPECT_EQ(full.find("data_view."), std::string::npos) << full;
    EXPECT_EQ(full.find("program_view."), std::string::npos) << full;
    const char* in_place[] = {"read_in_place(bus_addr)", "write_byte_in_place(bus_addr, data_out)",
                              "read_byte_in_place(bus_addr)", "write_in_place(bus_addr, data_out)",
                              "read_in_place(bus_addr)"};
    size_t at = 0;
    for (int k = 2; k <= 6; ++k) {
        const std::string jump = std::string("if (!") + in_place[k - 2] + ") {\n        sub_state = " +
                                 std::to_string(2 * k - 1) + ";\n        refresh_quick();\n        return m68k_partial_" +
                                 number + "(*this);\n    }\n";
        at = full.find(jump, at);
        EXPECT_NE(at, std::string::npos) << jump;
    }
}

// A branch under a literal true or false is reached only by resuming a sub-state another
// state of the family records: it has its resume points but no share in the cycle total.
TEST_F(generator, ConstantBranchesKeepTheirAccessesButNotTheirCycles)
{
    const std::string extra =
        "seq probe(cond):\n"
        "    if ($cond) {\n"
        "        i 2\n"
        "    } else {\n"
        "        rD\n"
        "    }\n"
        "    rP\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rD,rP 6 probe(true)"), extra), 0) << output;
    EXPECT_NE(read_text(dir / "m68k_tables.cpp").find("\"rD,rP\", \"6\", 4, 1"), std::string::npos);
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rD,rP 8 probe(false)"), extra), 0) << output;
    EXPECT_NE(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rD,rP 6|8 probe(true)"), extra), 0);
    EXPECT_NE(output.find("the row gives 6|8 cycles, the steps take 6"), std::string::npos) << output;
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rD,rP 6|8 probe(branch_cond)"), extra), 0) << output;
}

// An indivisible read-and-write pair: the read stops only when refused, the write records
// the read's sub-state when refused, and the read's resume point stores its cycle type.
TEST_F(generator, AnIndivisiblePairStopsOnlyAfterItsWrite)
{
    const std::string extra =
        "seq probe:\n"
        "    rD.b nostop\n"
        "    wD.b redo=1\n"
        "    rP\n"
        "    finish\n"
        "endseq\n";
    ASSERT_EQ(run(replace_row("op_stop_im", "op_stop_im 4E72 FFFF rD.b,wD.b,rP 12 probe"), extra), 0) << output;
    std::string all;
    for (int unit = 0; unit < 8; ++unit)
        all += handler_code(dir / ("m68k_handlers_" + std::to_string(unit) + ".cpp"));
    EXPECT_NE(all.find("data_in = data_view.read_byte(bus_addr);\n    if (access_refused(1))\n        return;"),
              std::string::npos);
    EXPECT_NE(all.find("if (access_ends_slice(1, 4))"), std::string::npos);
    EXPECT_NE(all.find("access_1_call:\n    cycle_type = bc_data_read;"), std::string::npos);
}

// A step may call only what a call row declares: the generator cannot tell what anything
// else may see or spend. The refusal names the function and the file of the rows.
TEST_F(generator, ACallWithoutItsRowIsRefusedByName)
{
    const std::string extra = "seq probe:\n    probe_helper(alu_out);\n    rP\n    finish\nendseq\n"
                              "build op_stop_im rP 4 probe\n";
    EXPECT_NE(run(rows, extra), 0);
    EXPECT_NE(output.find((dir / "extra.m68k").string() + ":2: calls probe_helper, which no call row declares: declare it in " +
                          (dir / "family_calls.m68k").string()),
              std::string::npos)
        << output;
    extra_calls = "call probe_helper - -\n";
    EXPECT_EQ(run(rows, extra), 0) << output;

    const struct { const char* what; std::string calls; std::string extra; const char* message; } cases[] = {
        {"template call", "", "seq probe:\n    probe_sized<8>(alu_out);\n    rP\n    finish\nendseq\n"
                              "build op_stop_im rP 4 probe\n", "calls probe_sized, which no call row declares"},
        {"twice", "call dreg - -\n", probe_build, "dreg is declared already"},
        {"outside the file of rows", "", "call probe_helper - -\n" + probe_build, "the call rows are in "},
        {"short row", "call probe_helper -\n", probe_build, "a call row has 3 columns"},
        {"unknown field", "call probe_helper alu_out -\n", probe_build,
         "alu_out is neither a field the in-budget copy keeps in a local nor cycles_left"},
        {"unknown effect", "call probe_helper - waits\n", probe_build, "an effect is charges, ends or -, not waits"},
    };
    for (const auto& c : cases) {
        extra_calls = c.calls;
        EXPECT_NE(run(rows, c.extra), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

// The in-budget copy keeps the latches in locals: a call whose row says it sees
// one comes after the locals are stored and before they are taken again; a call that sees
// none runs on the locals' values as they are.
TEST_F(generator, ACallThatSeesAKeptFieldComesAfterItsStore)
{
    const std::string extra = "seq probe:\n    rP\n    irc = data_in;\n    probe_helper();\n    rP\n    finish\nendseq\n"
                              "build op_stop_im rP,rP 8 probe\n";
    const struct { const char* row; bool stored; } cases[] = {
        {"call probe_helper irc -\n", true},
        {"call probe_helper * -\n", true},
        {"call probe_helper cycles_left -\n", true},
        {"call probe_helper - -\n", false},
    };
    for (const auto& c : cases) {
        extra_calls = c.row;
        ASSERT_EQ(run(rows, extra), 0) << c.row << output;
        const std::string full = probe_full_handler();
        const size_t copy = full.find("if (cycles_left > 8) [[likely]] {");
        ASSERT_NE(copy, std::string::npos) << c.row << full;
        const size_t call = full.find("probe_helper();", copy);
        ASSERT_NE(call, std::string::npos) << c.row << full;
        const std::string before = full.substr(copy, call - copy);
        ASSERT_NE(before.find("shadow_irc = shadow_data_in;"), std::string::npos) << c.row << before;
        const bool stored = before.find("        cycles_left -= charged;\n        cycle_type = shadow_cycle_type;\n") !=
                                std::string::npos &&
                            before.find("        irc = shadow_irc;\n        ") != std::string::npos;
        EXPECT_EQ(stored, c.stored) << c.row << before;
        const std::string after = full.substr(call, full.find("shadow_cycle_type = bc_program_read;", call) - call);
        EXPECT_EQ(after.find("shadow_irc = irc;") != std::string::npos, c.stored) << c.row << after;
    }
    // A control line has no place for the store around its call.
    extra_calls = "call probe_helper irc -\n";
    EXPECT_NE(run(rows, "seq probe:\n    rP\n    if (probe_helper()) {\n        alu_out = 0;\n    }\n    rP\n    finish\n"
                        "endseq\nbuild op_stop_im rP,rP 8 probe\n"),
              0);
    EXPECT_NE(output.find("extra.m68k:3: a control line of a state with an in-budget copy calls a function that may see"),
              std::string::npos)
        << output;
}

// A call that charges cycles itself, or may end the slice, keeps its state out of the in-budget
// copy: that copy counts on the state's longest path.
TEST_F(generator, ACallThatChargesOrEndsKeepsItsStateOutOfTheCopy)
{
    const std::string in_code = "seq probe:\n    rP\n    probe_helper();\n    rP\n    finish\nendseq\n";
    const std::string in_control =
        "seq probe:\n    rP\n    if (probe_helper()) {\n        alu_out = 0;\n    }\n    rP\n    finish\nendseq\n";
    const struct { const char* row; const std::string& steps; bool copied; } cases[] = {
        {"call probe_helper - charges\n", in_code, false},
        {"call probe_helper cycles_left ends\n", in_code, false},
        {"call probe_helper - charges,ends\n", in_code, false},
        {"call probe_helper - ends\n", in_control, false},
        {"call probe_helper - -\n", in_code, true},
        {"call probe_helper irc -\n", in_code, true},
        {"call probe_helper - -\n", in_control, true},
    };
    for (const auto& c : cases) {
        extra_calls = c.row;
        ASSERT_EQ(run(rows, c.steps + "build op_stop_im rP,rP 8 probe\n"), 0) << c.row << output;
        const std::string full = probe_full_handler();
        EXPECT_EQ(full.find("if (cycles_left > 8) [[likely]] {") != std::string::npos, c.copied) << c.row << full;
        EXPECT_NE(full.find("probe_helper()"), std::string::npos) << c.row << full;
    }
}

// The in-budget copy opens with one line saying when it runs and what it keeps in locals,
// and ends where its steps return; only steps that could run off their end get a return
// of their own, after the locals are stored.
TEST_F(generator, TheInBudgetCopySaysWhatItIsAndEndsWhereItsStepsReturn)
{
    const std::string extra = "seq probe_end:\n    rD\n    rP\n    finish\nendseq\n"
                              "seq probe_arms:\n    rD\n    if (branch_cond) {\n        rP\n        finish\n    } else {\n"
                              "        rP\n        dispatch\n    }\nendseq\n"
                              "seq probe_open:\n    rD\n    irc = data_in;\n    rP\nendseq\n";
    const struct { const char* row; const char* keeps; const char* end; } cases[] = {
        {"rD,rP 8 probe_end", "cycle_type and data_in", "        return end_instruction();\n    }\n"},
        {"rD,rP,rP 8 probe_arms", "cycle_type and data_in", "            return;\n        }\n    }\n"},
        {"rD,rP 8 probe_open", "cycle_type, data_in and irc",
         "            return;\n        }\n        cycles_left -= charged;\n        cycle_type = shadow_cycle_type;\n"
         "        data_in = shadow_data_in;\n        irc = shadow_irc;\n        return;\n    }\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(rows, extra + "build op_stop_im " + c.row + "\n"), 0) << c.row << output;
        const std::string full = probe_full_handler();
        const std::string head = std::string("    // In-budget copy: runs with more than 8 cycles left, where no access can end "
                                             "the slice; keeps the cycles charged, ") +
                                 c.keeps + " in locals.\n    if (cycles_left > 8) [[likely]] {\n";
        const size_t copy = full.find(head);
        ASSERT_NE(copy, std::string::npos) << c.row << full;
        EXPECT_EQ(full.find("In-budget copy", copy + head.size()), std::string::npos) << c.row;
        // The tested steps start where the copy's block closes.
        const size_t tested = full.find("\n    cycle_type = bc_data_read;\n", copy);
        ASSERT_NE(tested, std::string::npos) << c.row << full;
        const std::string copy_text = full.substr(copy, tested + 1 - copy);
        EXPECT_EQ(copy_text.substr(copy_text.size() - std::string(c.end).size()), c.end) << c.row << copy_text;
    }
}

}  // namespace
