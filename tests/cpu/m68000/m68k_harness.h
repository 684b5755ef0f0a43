// Test harness for the 68000 core, shared by every instruction family's tests: a bus that
// records every access, fixtures that put the core at an instruction boundary, and the
// cut-and-resume property every state must satisfy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec_unit.h"
#include "cpu/m68000/m68000.h"

namespace m68k_test {

// Families' cut-and-resume fixtures: the normal build runs every one; the sanitizer build,
// many times slower, runs every `cut_resume_stride`-th of each family's list (a fixed
// sample, the same on every run).
#ifdef M68K_TEST_SANITIZED
inline constexpr size_t cut_resume_stride = 4;
#else
inline constexpr size_t cut_resume_stride = 1;
#endif

enum class view_kind : uint8_t { program, data, cpu_space };

struct bus_record {
    bool write = false;
    uint32_t address = 0;     // as the callback received it (bit 0 clear, bit 24 = CPU space)
    uint16_t mem_mask = 0;
    uint16_t data = 0;        // word read or written
    uint16_t cycle_type = 0;
    view_kind view = view_kind::data;
    int64_t stamp = 0;        // cycles the core had charged before this access
    bool refused = false;     // the bus set `retry`; the core issues the access again
    bool operator==(const bus_record&) const = default;
};

// A flat 24-bit bus. Words never written read as a fixed pseudo-random pattern of the
// address, so a fixture needs to store only the words it cares about.
class recording_bus {
public:
    explicit recording_bus(uint32_t pattern_seed = 1) : seed(pattern_seed) {}

    void attach(m68000_device& cpu);
    uint16_t peek(uint32_t address) const;
    void poke(uint32_t address, uint16_t word) { words[address & 0xFFFFFE] = word; }
    void poke_long(uint32_t address, uint32_t value)
    {
        poke(address, uint16_t(value >> 16));
        poke(address + 2, uint16_t(value));
    }

    std::vector<bus_record> log;
    std::map<uint32_t, uint16_t> words;   // every word stored so far
    uint32_t seed;
    // Refuse every access once before accepting it (each refusal ends the slice).
    bool refuse_each_once = false;
    // Writes too (the board never refuses one; the property refuses them all the same,
    // except for a state whose refused write makes its read again, which no uncut run does).
    bool refuse_writes = true;
    // Refuse once every access of this cycle type (-1: none), as the board's autovector
    // acknowledge does while it waits for the E clock.
    int32_t refuse_type = -1;
    // Wait cycles charged on every access, and a per-address override for tests.
    int32_t wait_cycles = 0;
    // Cycle stamps: charged cycles before the current slice, the slice's start value.
    int64_t charged_base = 0;
    int32_t slice_start = 0;
    // Cycles the slice still had when a refusal zeroed the count; they are not charged.
    int64_t dropped = 0;

private:
    static uint16_t read_cb(void* user, uint32_t address, uint16_t mem_mask);
    static void write_cb(void* user, uint32_t address, uint16_t data, uint16_t mem_mask);
    // The access as the core issues it, before the bus answers.
    bus_record record(uint32_t address, uint16_t mem_mask) const;
    bool refuse(bus_record& r);
    m68000_device* cpu = nullptr;
    bool refused_last = false;
};

// Registers, prefetch and memory for one start of a state.
struct fixture {
    uint32_t regs[17] = {};
    uint16_t sr = 0x2700;
    uint32_t opcode_address = 0x1000;
    uint16_t opcode = 0x4E71;
    int32_t state = -1;              // -1: the decode table's state of the opcode
    uint32_t next_state = 0;
    uint32_t int_request = 0;
    uint16_t alu_flags = 0;          // the flags of the previous instruction's last ALU step
    uint32_t pattern_seed = 1;
    bool refuse_writes = true;       // false for TAS, whose refused write repeats the read
    std::vector<std::pair<uint32_t, uint16_t>> words;   // memory words (after the opcode)

    // Replaces the word at `address` in `words`, or adds it; a long is two words, high first.
    void set_word(uint32_t address, uint16_t word);
    void set_long(uint32_t address, uint32_t value);
};

// A log's accesses the bus accepted, each as `text` writes it, joined by `separator`.
std::string accepted_accesses(const std::vector<bus_record>& log, const char* separator,
                              const std::function<std::string(const bus_record&)>& text);

// A started core (decode table built) on the given bus.
std::unique_ptr<m68000_device> make_cpu(recording_bus& bus);
// A started core on its own bus.
struct core_on_bus {
    recording_bus bus;
    std::unique_ptr<m68000_device> cpu = make_cpu(bus);
};

// The same with an execution unit whose interrupt line `line` is held until acknowledged;
// `releases` counts the times the acknowledge releases it.
struct held_line_core : core_on_bus {
    exec_unit unit{};
    int releases = 0;
    explicit held_line_core(int line);
};

// Puts the fixture into memory and the core at the instruction boundary of its opcode.
void apply(const fixture& f, m68000_device& cpu, recording_bus& bus);

// A few fixtures for a state, from its row: register values even and odd, user and
// supervisor mode, trace set, a pending interrupt.
std::vector<fixture> fixtures_for_state(uint16_t state);

// Runs the fixture's state once uncut and then cut at every access, by slices of 1-8
// cycles and by refusing every access once, saving the section at every stop and loading
// it into a fresh core. Returns "" when every run ends with the uncut run's bus log,
// section and memory; otherwise what differed.
std::string check_cut_resume(const fixture& f);

// One slice of `cycles` through run(), keeping the bus's cycle stamps in step.
void run_slice(m68000_device& cpu, recording_bus& bus, int32_t cycles);

// The full handler of the core's state once, with cycles to spare and `instr_pc` and `ir`
// set as the run loop starts an instruction; returns the cycles it used.
int32_t run_full_once(m68000_device& cpu, recording_bus& bus);

// The core's state section saved and loaded into a fresh core on the same bus, as a stop
// between slices may be; null when the section does not load.
std::unique_ptr<m68000_device> save_and_reload(const m68000_device& cpu, recording_bus& bus);

// The state whose row has this name; m68k_state_count when there is none. For names a test
// builds at run time; a name written out is m68k_state::name.
uint16_t state_named(const std::string& name);

// A state row as a family's instruction tables give it, found by its name.
struct row_case {
    std::string name;
    uint16_t bits, mask;
    std::string accesses, cycles;
};
// Every row that differs from its generated row (or is unbuilt or missing), one line each, after a line
// that says so when the family's list is not `count` rows long; "" when all agree.
std::string row_differences(const std::vector<row_case>& rows, size_t count);

// One instruction through its full handler with cycles to spare; nothing after it runs.
struct one_run {
    recording_bus bus;
    std::unique_ptr<m68000_device> cpu;
    int32_t cycles = 0;

    explicit one_run(const fixture& f);
    // Accesses as "rP 001002" (read or write, program or data cycle type, bus address).
    std::vector<std::string> trace() const;
};

// The sixteen conditions of Bcc, DBcc and Scc (cc 0-15: T, F, HI, LS, CC, CS, NE, EQ, VC,
// VS, PL, MI, GE, LT, GT, LE) as the instruction tables state them, for the tests of every
// family that branches or sets on a condition: whether cc holds on the flags of `sr`, and
// the value the test leaves in `branch_cond` (the flag itself for CS, EQ, VS and MI).
bool condition_holds(unsigned cc, uint16_t sr);
uint32_t condition_value(unsigned cc, uint16_t sr);

// ---- What every family's tests build on ------------------------------------------------

// The effective-address modes, in the order of the mode field and the special modes after.
namespace ea {
enum mode { dn, an, ai, pi, pd, di, ix, aw, al, pcd, pcx, im };
}
// Mode and register as the 6-bit effective-address field (register in the low bits).
uint16_t ea_field(ea::mode m, unsigned reg);
// MOVE with its size field (1 byte, 3 word, 2 long); an An destination makes MOVEA.
uint16_t move_opcode(unsigned size_field, ea::mode src, unsigned sreg, ea::mode dst, unsigned dreg);
// An opcode of the row with the register fields it leaves free set: bits 9-11 to `high`,
// bits 0-2 to `low`.
uint16_t row_opcode(uint16_t bits, uint16_t mask, unsigned high, unsigned low);
inline uint16_t row_opcode(const m68k_state_row& row, unsigned high, unsigned low)
{
    return row_opcode(row.bits, row.mask, high, low);
}
// How many opcodes the decode table gives each state.
const std::vector<int>& opcodes_per_state();

// The instruction at 0x1000 with registers at even addresses (Dn and An 0x4000 + 0x100 n,
// D0 = 0x20 the index, USP 0x7000, SSP 0x8000) and the `count` words after the opcode all
// `ext`: extension words, immediates, the next opcodes.
fixture boundary_fixture(uint16_t opcode, uint16_t ext, unsigned count = 8);

// The opcode at 0x1000 with `program`'s words after it, USP 0x3000, SSP 0x4000 and every
// other register zero.
fixture program_fixture(uint16_t opcode, const std::vector<uint16_t>& program = {}, uint16_t sr = 0x2700);

// A core on its own bus, put at the fixture's instruction boundary. The core is the one
// make_cpu gives, with the decode table copied rather than built: the tables of cases start
// thousands of cores.
struct started {
    recording_bus bus;
    std::unique_ptr<m68000_device> cpu;
    explicit started(const fixture& f);
    // The full handler once, as the run loop starts it; the cycles it used.
    int32_t run_once() { return run_full_once(*cpu, bus); }
    // Finishes a stopped state (see resume below).
    int32_t resume();
};

// Finishes a stopped state in a second slice through its partial handler alone, with
// cycles to spare; the cycles that took.
int32_t resume(m68000_device& cpu, recording_bus& bus);
inline int32_t started::resume() { return m68k_test::resume(*cpu, bus); }

// A fresh run of a fixture stopped inside its state, then saved and loaded into `cpu` on
// the run's bus, as a stop between slices may be.
struct stopped_run {
    started run;
    std::unique_ptr<m68000_device> cpu;
    recording_bus& bus = run.bus;
    int32_t resume() { return m68k_test::resume(*cpu, bus); }

protected:
    explicit stopped_run(const fixture& f) : run(f) {}
    void reload();
};

// Stopped by the cycle count right after access k (1 = the first performed).
struct stopped_after : stopped_run {
    stopped_after(const fixture& f, size_t k);
};

// Stopped by refusing access k once instead: the stop records the access's redo number,
// and resuming issues it again.
struct refused_at : stopped_run {
    refused_at(const fixture& f, size_t k);
};

// The generated row of `state`, checked to be built under the name the tables give it.
const m68k_state_row& generated_row(uint16_t state, const char* name);
// Index words an instruction of this state reads: one per d8(An,Xn) or d8(PC,Xn) operand.
int index_words(const std::string& name);

// Stopped right after access k (1 = the first performed) the state holds sub-state `done`;
// refused at it instead, the redo number done - 1, and resuming issues the same access again.
void expect_access_numbers(const fixture& f, size_t k, uint16_t done);

// The words of a bus sequence as the instruction tables write it, commas and spaces alike.
std::vector<std::string> sequence_words(const std::string& text);

// ---- A family's state rows and their bus sequences ------------------------------------

// A family's table of state rows: the state and its name, the opcodes that decode to it
// (by count or by pattern), the bus sequence in the family's own format, and the cycles.
struct counted_row {
    uint16_t state;
    const char* name;
    int opcodes;
    const char* sequence;
    int cycles;
};
struct pattern_row {
    uint16_t state;
    const char* name;
    uint16_t bits, mask;
    const char* sequence;
    int cycles;
};

// One step of a row's bus sequence, read from the family's format: internal cycles, or one
// access with what its record must show.
struct bus_step {
    int internal = 0;                  // internal cycles before the next access; no access
    std::string site;                  // the access as the row's site list names it ("rP", "wD.b")
    bool write = false;
    bool program = false;              // a program-space read
    uint16_t mem_mask = 0xFFFF;        // 0: either byte lane
    std::optional<uint32_t> address;   // where the format gives it; bit 0 only picks the lane
    bool fetch = false;                // a prefetch at the program counter
};
inline bus_step internal_step(int cycles)
{
    bus_step s;
    s.internal = cycles;
    return s;
}

// The row's site list (the steps' accesses, then one prefetch per index word, which a long
// index gives its own number) and its sub-state count, two per number.
void expect_sites(const m68k_state_row& row, const std::vector<bus_step>& steps, int index_prefetches);

// A started fixture of the row's state run once uncut: its cycles, then every access against
// its step: kind, view, cycle type, lane, address, and the stamp where the internal cycles
// fall. `each` sees every access with its step's index, for what only the family checks.
// Returns the address of the last prefetch.
uint32_t expect_bus_sequence(started& s, uint16_t state, int cycles, const std::vector<bus_step>& steps,
                             const std::function<void(size_t, const bus_record&)>& each = {});

// After the run: the next opcode `next` dispatched, with the prefetch queue running on from
// `last_fetch` where the family's format gives the prefetches' addresses.
void expect_next_dispatched(const started& s, uint16_t next, std::optional<uint32_t> last_fetch);

// The three checks above for one row: its sites, then one uncut run of `f` against the
// steps and the dispatch of `next` after it, from the last prefetch where the steps give
// its address.
void expect_row_run(const m68k_state_row& row, int cycles, const std::vector<bus_step>& steps, int index_prefetches,
                    const fixture& f, uint16_t next);

// The rows of a family's table, `count` of them, each against its generated row: built under
// its name, with the opcodes the table gives it (a count, a pattern or both); then `check`
// with the table's row and the generated one.
template <class Row, size_t row_count, class Check>
void check_rows(const Row (&rows)[row_count], size_t count, Check check)
{
    ASSERT_EQ(row_count, count);
    for (const Row& t : rows) {
        SCOPED_TRACE(t.name);
        const m68k_state_row& row = generated_row(t.state, t.name);
        if constexpr (requires { t.opcodes; }) {
            EXPECT_EQ(opcodes_per_state()[t.state], t.opcodes);
        }
        if constexpr (requires { t.mask; }) {
            EXPECT_EQ(row.bits, t.bits);
            EXPECT_EQ(row.mask, t.mask);
        }
        check(t, row);
    }
}

// ---- A family's cut-and-resume table -------------------------------------------------

// One variant of the table at one row: what it is, and its fixture, or none where the
// variant cannot reach the row (it keeps its place in the sanitizer build's sample).
struct cut_case {
    std::string what;
    std::optional<fixture> f;
};

// Where the sanitizer build's sample of every cut_resume_stride-th case starts: at a
// row's index in the table, at its state number, or over the shard's cases in a row.
enum class sample_by { row_index, state, shard_position };

// The cases of one row of the table, and the row's state.
struct cut_row {
    uint16_t state;
    std::vector<cut_case> cases;
};

// The cut-and-resume property over the rows of a family's table that fall to `shard` of
// `shards` (row i to shard i % shards, so CTest runs them in parallel); `row_at(i)` gives
// row i's cases. In the sanitizer build every cut_resume_stride-th case of the sample runs.
void cut_resume_table(size_t row_count, int shard, int shards, sample_by sample,
                      const std::function<cut_row(size_t)>& row_at);

// The same over a table of rows (each with its `state`) and a table of variants (each with
// its `what`): `fixture_of(row, variant)` gives a case's fixture, or none where the variant
// cannot reach the row.
template <class Row, size_t row_count, class Variant, size_t variant_count, class FixtureOf>
void cut_resume_variants(const Row (&rows)[row_count], const Variant (&variants)[variant_count], int shard,
                         int shards, sample_by sample, FixtureOf fixture_of)
{
    cut_resume_table(row_count, shard, shards, sample, [&](size_t i) {
        cut_row out{rows[i].state, {}};
        for (const Variant& v : variants)
            out.cases.push_back({v.what, fixture_of(rows[i], v)});
        return out;
    });
}

// A variant of the moves' cut-and-resume tables: the first extension word and every later
// one, the source and destination register fields, sr, the base registers' values, a
// pending state and request, and a word every source reads (-1: the bus pattern).
struct move_variant {
    const char* what;
    uint16_t first_ext, later_ext;
    unsigned sreg, dreg;
    uint16_t sr;
    uint32_t a_src, a_dst;
    uint32_t next_state, int_request;
    int32_t operand = -1;
};

// A move fixture (extension words all `later_ext`) with the variant put into it: the first
// extension word, sr, the pending state and request, the base registers (a register field
// of 7 is the active stack pointer) and the operand at every address a source may read.
fixture with_move_variant(fixture f, const move_variant& v);

// `count` random words as program and data, with every word that would stop the run or
// leave it to the exception vectors at once drawn again (the illegal and unassigned
// opcodes, lines A and F, STOP, RESET and TRAP), and the 256 vectors pointing at even
// addresses within `vector_mask`. `random` goes on from where the words left it.
std::vector<uint16_t> random_program_words(std::minstd_rand& random, size_t count, uint32_t vector_mask);

}  // namespace m68k_test

// A test run once per shard (GetParam(), 0 to `shards` - 1), so CTest runs the shards of a
// long property in parallel: `M68K_SHARDED_TEST(Suite, Name, 8) { ... GetParam(), shards ... }`.
#define M68K_SHARDED_TEST(suite, name, shard_count)                              \
    class suite : public ::testing::TestWithParam<int> {                         \
    public:                                                                      \
        static constexpr int shards = shard_count;                               \
    };                                                                           \
    INSTANTIATE_TEST_SUITE_P(Shards, suite, ::testing::Range(0, suite::shards)); \
    TEST_P(suite, name)
