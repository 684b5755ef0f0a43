// Test harness for the 68000 core, shared by every instruction family's tests: a bus that
// records every access, fixtures that put the core at an instruction boundary, and the
// cut-and-resume property every state must satisfy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A started core (decode table built) on the given bus.
std::unique_ptr<m68000_device> make_cpu(recording_bus& bus);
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

// The decode table every core builds, built once.
const std::vector<uint16_t>& shared_decode_table();

// A state row as a family's instruction tables give it.
struct row_case {
    uint16_t number;
    std::string name;
    uint16_t bits, mask;
    std::string accesses, cycles;
};
// Every row that differs from its generated row (or is unbuilt), one line each; "" when
// all agree.
std::string row_differences(const std::vector<row_case>& rows);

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

}  // namespace m68k_test
