/*
 * Drives single states of an emulated 68000 core against a recording bus and checks that stopping
 * and resuming a run changes nothing observable. A fixture holds registers, opcode and memory
 * words; apply loads it into a core, and the bus answers the core's accesses and logs them with
 * cycle stamps. Stamps depend on slice_start and charged_base matching the core's cycle counter,
 * so runs go through helpers that set these first. check_cut_resume compares an uncut run with
 * runs that are sliced or refused and reloaded at their stops. The other helpers build fixtures
 * and opcodes, or compare a run with an expected access list.
 */
#include "m68k_harness.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace m68k_test {

namespace {

// The property builds and frees a core with a 128 KB decode table at every stop. Left to
// its defaults, glibc maps and unmaps or trims that memory each time, and in a process that
// runs one test the page faults then cost many times the runs themselves.
const bool allocator_keeps_memory = [] {
    // One megabyte lies above the 128 KB table, so the table comes from the heap instead of a
    // mapping of its own; the 64 MB trim limit then keeps freed heap in the process.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
}();

// Both multipliers are odd and the shifts are xored in, so every step can be inverted: different
// inputs give different outputs. Zero stays zero.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

view_kind view_of(uint16_t cycle_type)
{
    switch (cycle_type & 3) {
    case 2:
        return view_kind::program;
    case 3:
        return view_kind::cpu_space;
    default:
        return view_kind::data;
    }
}

}  // namespace

// An unknown name gives m68k_state_count, one past the last valid number, which row_differences
// tests for before it indexes the table.
uint16_t state_named(const std::string& name)
{
    static const std::map<std::string, uint16_t> by_name = [] {
        std::map<std::string, uint16_t> out;
        for (const m68k_state_row& r : m68k_state_rows)
            out[r.name] = r.number;
        return out;
    }();
    const auto it = by_name.find(name);
    return it == by_name.end() ? uint16_t(m68k_state_count) : it->second;
}

// An empty result means that the rows agree. A wrong row count is reported, but the rows given are
// still compared, so one call shows all the differences.
std::string row_differences(const std::vector<row_case>& rows, size_t count)
{
    std::string out;
    if (rows.size() != count)
        out += std::to_string(rows.size()) + " rows, not " + std::to_string(count) + "\n";
    for (const row_case& c : rows) {
        const uint16_t number = state_named(c.name);
        if (number == m68k_state_count) {
            out += "no state named " + c.name + "\n";
            continue;
        }
        const m68k_state_row& r = m68k_state_rows[number];
        if (r.name != c.name || r.bits != c.bits || r.mask != c.mask || r.accesses != c.accesses || r.cycles != c.cycles ||
            !r.built) {
            // snprintf cuts a line that would pass 255 characters instead of overrunning the
            // buffer.
            char text[256];
            std::snprintf(text, sizeof text, "%u: %s %04X %04X %s %s%s; the tables say %s %04X %04X %s %s\n", number,
                          r.name, r.bits, r.mask, r.accesses, r.cycles, r.built ? "" : " (unbuilt)", c.name.c_str(),
                          c.bits, c.mask, c.accesses.c_str(), c.cycles.c_str());
            out += text;
        }
    }
    return out;
}

// Memory, log and cycle counts are left alone, so a run can move to a fresh core halfway and carry
// on with the same bus. The core keeps a raw pointer to the bus, which must therefore stay at its
// address while the core runs.
void recording_bus::attach(m68000_device& c)
{
    cpu = &c;
    c.bus.read = read_cb;
    c.bus.write = write_cb;
    c.bus.user = this;
}

uint16_t recording_bus::peek(uint32_t address) const
{
    // Drops bit 0 and the bits above 23, so both bytes of a word find the same entry.
    address &= 0xFFFFFE;
    const auto it = words.find(address);
    if (it != words.end())
        return it->second;
    // A word that was not stored gets its value from address and seed alone. It reads the same
    // each time, and two buses with equal seeds agree on it, which the comparison of separate runs
    // relies on.
    return uint16_t(mix(address ^ (seed * 0x9E3779B9u)));
}

bus_record recording_bus::record(uint32_t address, uint16_t mem_mask) const
{
    bus_record r;
    r.address = address;
    r.mem_mask = mem_mask;
    r.cycle_type = cpu->cycle_type;
    r.view = view_of(r.cycle_type);
    // Cycles charged in earlier slices plus those used so far in this one. With charged_base 12,
    // slice_start 8 and cycles_left 4 the stamp is 16. It marks the start of the access, since the
    // callbacks run this before they take off wait cycles.
    r.stamp = charged_base + (slice_start - cpu->cycles_left);
    return r;
}

// Decides whether the access is turned away, and if so ends the slice and asks the core to retry.
// The caller must have set r.write, and must not touch memory or log the access again after a true
// result.
bool recording_bus::refuse(bus_record& r)
{
    if (!refuse_each_once && int32_t(r.cycle_type) != refuse_type)
        return false;
    if (r.write && !refuse_writes)
        return false;
    // The access that follows a refusal is let through, so a retried access succeeds the second
    // time and the run can advance.
    if (refused_last) {
        refused_last = false;
        return false;
    }
    refused_last = true;
    r.refused = true;
    // The unused rest of the slice is noted before it is zeroed; run_slice subtracts it, because
    // those cycles were never executed.
    dropped += cpu->cycles_left;
    cpu->cycles_left = 0;
    cpu->retry = 1;
    log.push_back(r);
    return true;
}

uint16_t recording_bus::read_cb(void* user, uint32_t address, uint16_t mem_mask)
{
    auto& b = *static_cast<recording_bus*>(user);
    bus_record r = b.record(address, mem_mask);
    if (b.refuse(r))
        return 0;
    // Taken off after the stamp was recorded, so wait cycles move the later accesses and not this
    // one.
    b.cpu->cycles_left -= b.wait_cycles;
    r.data = b.peek(address);
    b.log.push_back(r);
    return r.data;
}

void recording_bus::write_cb(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
{
    auto& b = *static_cast<recording_bus*>(user);
    bus_record r = b.record(address, mem_mask);
    // Set before refuse, which looks at it to honour refuse_writes.
    r.write = true;
    r.data = data;
    if (b.refuse(r))
        return;
    b.cpu->cycles_left -= b.wait_cycles;
    const uint16_t old = b.peek(address);
    // Replaces just the byte lanes in the mask: old 1234, data ABAB and mask FF00 store AB34.
    b.poke(address, uint16_t((old & ~mem_mask) | (data & mem_mask)));
    b.log.push_back(r);
}

// The bus must outlive the returned core, which calls back into it.
std::unique_ptr<m68000_device> make_cpu(recording_bus& bus)
{
    auto cpu = std::make_unique<m68000_device>();
    bus.attach(*cpu);
    cpu->start();
    return cpu;
}

// Gives the core an execution unit with one line in the hold state and counts the unit's line
// callbacks in releases. Both unit.user and cpu->exec point into this object, so it must not be
// moved or copied once built.
held_line_core::held_line_core(int line)
{
    unit.user = &releases;
    unit.set_line_cb = [](void* user, int32_t, int32_t) { ++*static_cast<int*>(user); };
    unit.lines[line].cur_state = line_hold;
    cpu->exec = &unit;
}

// Puts the core at the start of an instruction whose opcode and following word are already
// fetched. With the opcode at 1000, pc is 1002, irc holds the word at 1002 and next_addr is 1004.
// The bus is filled first, because irc is read back from it.
void apply(const fixture& f, m68000_device& cpu, recording_bus& bus)
{
    bus.seed = f.pattern_seed;
    bus.poke(f.opcode_address, f.opcode);
    uint32_t a = f.opcode_address + 2;
    // Stored after the opcode, so a fixture word at the opcode's address wins in memory, while ird
    // still takes f.opcode.
    for (const auto& [address, word] : f.words)
        bus.poke(address, word);
    std::copy(std::begin(f.regs), std::end(f.regs), std::begin(cpu.regs));
    cpu.sr = f.sr;
    cpu.update_stack_pointer();
    cpu.ird = cpu.irc_latch = cpu.ir = f.opcode;
    cpu.pc = a;
    cpu.irc = cpu.read_latch = bus.peek(a);
    cpu.next_addr = a + 2;
    cpu.predecode_quick();
    cpu.next_state = f.next_state;
    cpu.int_request = f.int_request;
    cpu.alu_flags = f.alu_flags;
    // A negative f.state means that the opcode chooses the state through the decode table;
    // otherwise the given state is entered directly.
    cpu.state = f.state >= 0 ? uint16_t(f.state) : cpu.decode_table[f.opcode];
    cpu.sub_state = 0;
}

// Keeps one entry per address by overwriting an existing one. Addresses are compared as given,
// without the masking that peek does.
void fixture::set_word(uint32_t address, uint16_t word)
{
    for (auto& w : words)
        if (w.first == address) {
            w.second = word;
            return;
        }
    words.push_back({address, word});
}

// The high word goes to the lower address, in the 68000's big-endian order: 12345678 at 2000 puts
// 1234 there and 5678 at 2002.
void fixture::set_long(uint32_t address, uint32_t value)
{
    set_word(address, uint16_t(value >> 16));
    set_word(address + 2, uint16_t(value));
}

// Calls the full handler directly instead of cpu.run(), so it sets instr_pc and ir itself. Stamps
// start at zero here, and the result is the number of cycles taken off the counter.
int32_t run_full_once(m68000_device& cpu, recording_bus& bus)
{
    constexpr int32_t plenty = 1 << 20;
    bus.slice_start = plenty;
    bus.charged_base = 0;
    cpu.cycles_left = plenty;
    cpu.instr_pc = cpu.pc - 2;
    cpu.ir = cpu.ird;
    m68k_handlers_full[cpu.state](cpu);
    return plenty - cpu.cycles_left;
}

// Returns null if the section does not load. The new core is attached to the same bus, so from
// here on the bus takes its stamps and cycle types from the new core, and the old one should not
// be run any more.
std::unique_ptr<m68000_device> save_and_reload(const m68000_device& cpu, recording_bus& bus)
{
    std::vector<uint8_t> blob;
    m68000_save_state(cpu, blob);
    auto fresh = make_cpu(bus);
    state_reader in(blob.data(), blob.size());
    m68000_load_state(*fresh, in);
    if (in.failed)
        return nullptr;
    return fresh;
}

// Runs for the given cycles and adds what was really executed to charged_base. A slice of 5 that
// makes two four-cycle accesses ends with a debt of 3, and 5 - 0 + 3 charges 8. A next slice of 4
// has 3 of its cycles already spent, so slice_start is 1.
void run_slice(m68000_device& cpu, recording_bus& bus, int32_t cycles)
{
    const int32_t debt_before = cpu.cycle_debt;
    bus.slice_start = cycles - debt_before;
    bus.dropped = 0;
    cpu.cycles_left = cycles;
    cpu.run();
    bus.charged_base += int64_t(cycles) - debt_before + cpu.cycle_debt - bus.dropped;
}

one_run::one_run(const fixture& f)
{
    cpu = make_cpu(bus);
    apply(f, *cpu, bus);
    cycles = run_full_once(*cpu, bus);
}

// Formats an access as, for example, "rP 001002". Anything other than a program read is marked D.
std::vector<std::string> one_run::trace() const
{
    std::vector<std::string> out;
    for (const bus_record& r : bus.log) {
        char text[32];
        std::snprintf(text, sizeof text, "%c%c %06X", r.write ? 'w' : 'r', r.cycle_type == bc_program_read ? 'P' : 'D',
                      r.address & 0xFFFFFF);
        out.push_back(text);
    }
    return out;
}

// Evaluates the sixteen 68000 condition codes from the C, V, Z and N bits of sr. With sr 2709, N
// and C are set and V is clear, so 13 (less than) holds and 12 does not.
bool condition_holds(unsigned cc, uint16_t sr)
{
    const bool c = sr & 1, v = sr & 2, z = sr & 4, n = sr & 8;
    switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    default: return z || n != v;
    }
}

// Nonzero exactly when the condition holds. Conditions that ask for one set flag give that flag's
// own bit, such as 4 for code 7 with Z set; the others give 1. The table has sixteen entries, so
// cc must be below 16.
uint32_t condition_value(unsigned cc, uint16_t sr)
{
    static const uint32_t flag_itself[16] = {0, 0, 0, 0, 0, 1, 0, 4, 0, 2, 0, 8, 0, 0, 0, 0};
    if (!condition_holds(cc, sr))
        return 0;
    return flag_itself[cc] ? flag_itself[cc] : 1;
}

// Builds six repeatable fixtures for a state. Variant 0 is the plain supervisor case; 1 allows odd
// addresses, 2 clears sr and so runs in user mode, 3 sets trace and all five condition flags, 4
// adds an interrupt request under a lower mask, and 5 has a next state already pending.
std::vector<fixture> fixtures_for_state(uint16_t state)
{
    const m68k_state_row& row = m68k_state_rows[state];
    std::vector<fixture> out;
    for (uint32_t variant = 0; variant < 6; ++variant) {
        fixture f;
        f.pattern_seed = variant * 7 + state;
        uint32_t r = mix(state * 131u + variant);
        for (uint32_t& reg : f.regs) {
            r = mix(r);
            reg = variant == 1 ? r : (r & 0x00FFFFFE);   // variant 1 lets addresses be odd
        }
        // Both stack pointers are kept even, also in variant 1, where the other registers may be
        // odd.
        f.regs[15] &= ~1u;
        f.regs[16] &= ~1u;
        f.opcode_address = (mix(r) & 0x00FFFFFE);
        if (row.mask != 0) {
            r = mix(r);
            // Mask bits are the ones the row fixes; the rest of the opcode is filled from the
            // generator.
            f.opcode = uint16_t(row.bits | (r & ~row.mask));
            // In a 68000 short branch a zero low byte means that the displacement is in the next
            // word, which is a different instruction form. Setting bit 0 keeps the opcode out of
            // it: 6000 becomes 6001.
            if (row.mask == 0xFF00 && (f.opcode & 0xFF) == 0)
                f.opcode |= 1;
        } else {
            // A row without a mask has no opcode pattern of its own, so the ILLEGAL instruction
            // stands in ird while the state is forced below where needed.
            f.opcode = 0x4AFC;
        }
        // TAS reads and writes in one indivisible bus cycle on the 68000, so its write is not
        // refused separately from its read.
        f.refuse_writes = std::strncmp(row.name, "op_tas_", 7) != 0;
        if (m68k_decode_table()[f.opcode] != state)
            f.state = state;   // the exception states are entered directly
        f.sr = variant == 2 ? 0x0000 : variant == 3 ? 0xA71F : 0x2700;
        if (variant == 4) {
            f.sr = 0x2300;
            f.int_request = 0x05000004;
        }
        if (variant == 5)
            f.next_state = state == st_interrupt ? 0x05000004 : st_trace;
        // The interrupt state gets a nonzero next_state in every variant; variant 5 has set its
        // own by now.
        if (state == st_interrupt && f.next_state == 0)
            f.next_state = 0x06000004;
        out.push_back(f);
    }
    return out;
}

namespace {

// What must be equal between an uncut and a cut run: the accesses, the saved core state and the
// words stored in memory.
struct run_outcome {
    std::vector<bus_record> log;
    std::vector<uint8_t> section;
    std::map<uint32_t, uint16_t> memory;
};

// Refused attempts are dropped because the core repeats them; what remains can be matched one to
// one with an uncut log.
std::vector<bus_record> accepted(const std::vector<bus_record>& log)
{
    std::vector<bus_record> out;
    for (const bus_record& r : log)
        if (!r.refused)
            out.push_back(r);
    return out;
}

}  // namespace

std::string accepted_accesses(const std::vector<bus_record>& log, const char* separator,
                              const std::function<std::string(const bus_record&)>& text)
{
    std::string out;
    for (const bus_record& r : accepted(log))
        out += (out.empty() ? "" : separator) + text(r);
    return out;
}

namespace {

std::string describe(const bus_record& r)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s %06X mask %04X data %04X type %02X stamp %lld", r.write ? "write" : "read",
                  r.address, r.mem_mask, r.data, r.cycle_type, static_cast<long long>(r.stamp));
    return text;
}

// Returns the first difference, or an empty string. Accesses come first, since a wrong access
// usually explains the state or memory that differs after it. Both sections must have the same
// length, as the loop runs over the uncut one.
std::string compare(const run_outcome& uncut, const run_outcome& cut, const std::string& how)
{
    const std::vector<bus_record> a = accepted(uncut.log), b = accepted(cut.log);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || !(a[i] == b[i]))
            return how + ": access " + std::to_string(i + 1) + " differs: uncut " +
                   (i < a.size() ? describe(a[i]) : "none") + ", cut " + (i < b.size() ? describe(b[i]) : "none");
    }
    for (size_t i = 0; i < uncut.section.size(); ++i)
        if (uncut.section[i] != cut.section[i])
            return how + ": state section byte " + std::to_string(i) + " differs";
    if (uncut.memory != cut.memory)
        return how + ": memory differs";
    return "";
}

}  // namespace

// Returns an empty string if the fixture's state gives the same accesses, stamps, saved section
// and memory however it is cut. Otherwise the text names the way of cutting and the first
// mismatch.
std::string check_cut_resume(const fixture& f)
{
    // Discovery: the state's full handler with cycles to spare gives its total.
    int64_t total = 0;
    {
        recording_bus bus;
        auto cpu = make_cpu(bus);
        apply(f, *cpu, bus);
        constexpr int32_t plenty = 1 << 20;
        cpu->cycles_left = plenty;
        // Calling the handler directly skips cpu.run(), so the instruction start is set here for
        // the states numbered above st_trace.
        if (cpu->state > st_trace) {
            cpu->instr_pc = cpu->pc - 2;
            cpu->ir = cpu->ird;
        }
        m68k_handlers_full[cpu->state](*cpu);
        total = plenty - cpu->cycles_left;
        if (total <= 0)
            return "";   // handed over without a cycle (privilege test): nothing to cut
        if (total > plenty / 2)
            total = 64;   // a state that consumes whole slices (halted)
    }

    // Adding the debt leaves one usable cycle: with a debt of 3 the slice is 4.
    auto finish = [](m68000_device& cpu, recording_bus& bus) {
        // One more cycle completes the steps that cost nothing after the last access and
        // starts the next state, in every run alike.
        run_slice(cpu, bus, 1 + cpu.cycle_debt);
    };

    run_outcome uncut;
    {
        recording_bus bus;
        auto cpu = make_cpu(bus);
        apply(f, *cpu, bus);
        run_slice(*cpu, bus, int32_t(total));
        finish(*cpu, bus);
        uncut.log = bus.log;
        m68000_save_state(*cpu, uncut.section);
        uncut.memory = bus.words;
    }

    // Variant 0 refuses accesses and gives the core all the cycles it needs; variants 1 to 8 cut
    // the run into slices of that many cycles.
    for (int variant = 0; variant <= 8; ++variant) {
        const bool refusing = variant == 0;
        const std::string how = refusing ? "refusing every access once" : "slices of " + std::to_string(variant);
        recording_bus bus;
        auto cpu = make_cpu(bus);
        apply(f, *cpu, bus);
        bus.refuse_each_once = refusing;
        bus.refuse_writes = f.refuse_writes;
        int guard = 0;
        while (bus.charged_base < total) {
            // A slice can pass without progress: 1 cycle against a debt of 3 merely lowers the
            // debt to 2 and charges nothing. Hence the limit counts slices and is generous.
            if (++guard > 100000)
                return how + ": the state never completes";
            const int64_t need = total - bus.charged_base;
            // The debt is paid out of the slice before new work, so 4 missing cycles with a debt
            // of 3 need 7. Limiting the slice to this sum stops the run at the same total as the
            // uncut one.
            const int64_t slice = refusing ? need + cpu->cycle_debt : std::min<int64_t>(variant, need + cpu->cycle_debt);
            run_slice(*cpu, bus, int32_t(slice));
            // Save and load into a fresh core at every stop.
            std::vector<uint8_t> blob;
            m68000_save_state(*cpu, blob);
            if (blob.size() != m68000_state_section_size)
                return how + ": the state section is " + std::to_string(blob.size()) + " bytes";
            // start() is not called on this core, so what the resumed run needs has to come from
            // construction, attach and the loaded section.
            auto fresh = std::make_unique<m68000_device>();
            bus.attach(*fresh);
            state_reader in(blob.data(), blob.size());
            m68000_load_state(*fresh, in);
            if (in.failed)
                return how + ": a saved section does not load (state " + std::to_string(cpu->state) + ", sub-state " +
                       std::to_string(cpu->sub_state) + ")";
            cpu = std::move(fresh);
        }
        // Refusals end here, so the closing cycle runs as it did in the uncut reference.
        bus.refuse_each_once = false;
        finish(*cpu, bus);
        run_outcome cut;
        cut.log = bus.log;
        m68000_save_state(*cpu, cut.section);
        cut.memory = bus.words;
        const std::string difference = compare(uncut, cut, how);
        if (!difference.empty())
            return difference;
    }
    return "";
}

// Modes below aw combine mode and register, so mode 2 with register 3 is octal 023. From aw on,
// the mode bits are 7 and the register bits select the form, so the enumerators must follow the
// order of this table.
uint16_t ea_field(ea::mode m, unsigned reg)
{
    static const uint16_t special[] = {070, 071, 072, 073, 074};
    return m < ea::aw ? uint16_t((unsigned(m) << 3) | (reg & 7)) : special[m - ea::aw];
}

// MOVE stores its destination with register and mode swapped. Size field 2, source field 001 and
// destination field 023 give 2000 + 600 + 80 + 1 = 2681. The size field is MOVE's own encoding: 1
// byte, 3 word, 2 long.
uint16_t move_opcode(unsigned size_field, ea::mode src, unsigned sreg, ea::mode dst, unsigned dreg)
{
    const uint16_t d = ea_field(dst, dreg);
    return uint16_t((size_field << 12) | ((d & 7) << 9) | ((d >> 3) << 6) | ea_field(src, sreg));
}

// Fills a register field where the mask leaves all three of its bits free. Bits D040 with mask
// F1F8, high 2 and low 3 give D443. Both numbers must be 0 to 7, as they are not masked here.
uint16_t row_opcode(uint16_t bits, uint16_t mask, unsigned high, unsigned low)
{
    uint16_t opcode = bits;
    if ((mask & 0x0E00) == 0)
        opcode |= uint16_t(high << 9);
    if ((mask & 7) == 0)
        opcode |= uint16_t(low);
    return opcode;
}

// Counts how many of the 65536 opcodes decode to each state; states that no opcode reaches keep 0.
// Built on the first call.
const std::vector<int>& opcodes_per_state()
{
    static const std::vector<int> counts = [] {
        std::vector<int> out(m68k_state_count, 0);
        for (const uint16_t state : m68k_decode_table())
            ++out[state];
        return out;
    }();
    return counts;
}

// Spaces the registers 100 hex apart so that an address shows which register it came from, and
// repeats ext in the count words after the opcode. Register 0 is small because it also serves as
// an index.
fixture boundary_fixture(uint16_t opcode, uint16_t ext, unsigned count)
{
    fixture f;
    for (unsigned i = 0; i < 15; ++i)
        f.regs[i] = 0x4000 + i * 0x100;
    f.regs[0] = 0x20;
    f.regs[15] = 0x7000;
    f.regs[16] = 0x8000;
    f.opcode_address = 0x1000;
    f.opcode = opcode;
    for (uint32_t a = f.opcode_address + 2; a < f.opcode_address + 2 + 2 * count; a += 2)
        f.words.push_back({a, ext});
    return f;
}

fixture program_fixture(uint16_t opcode, const std::vector<uint16_t>& program, uint16_t sr)
{
    fixture f;
    f.opcode = opcode;
    f.opcode_address = 0x1000;
    f.sr = sr;
    f.regs[15] = 0x3000;
    f.regs[16] = 0x4000;
    for (size_t i = 0; i < program.size(); ++i)
        f.words.push_back({uint32_t(0x1002 + 2 * i), program[i]});
    return f;
}

// Sets up the core without running it, so a test can still change bus or core before the run.
started::started(const fixture& f) : cpu(std::make_unique<m68000_device>())
{
    bus.attach(*cpu);
    apply(f, *cpu, bus);
}

// Continues from the saved sub-state with the partial handler, and returns the cycles used.
// charged_base is kept, so stamps go on from where the stop left them.
int32_t resume(m68000_device& cpu, recording_bus& bus)
{
    constexpr int32_t plenty = 1 << 20;
    cpu.cycles_left = plenty;
    bus.slice_start = plenty;
    m68k_handlers_partial[cpu.state](cpu);
    return plenty - cpu.cycles_left;
}

namespace {

// The cycle stamp right after access k of the fixture's uncut run (1 = the first).
int32_t after_access(const fixture& f, size_t k)
{
    started probe(f);
    probe.run_once();
    if (k == 0 || probe.bus.log.size() < k) {
        ADD_FAILURE() << "the uncut run makes " << probe.bus.log.size() << " accesses, not " << k;
        return 0;
    }
    return int32_t(probe.bus.log[k - 1].stamp + 4);
}

}  // namespace

void stopped_run::reload()
{
    cpu = save_and_reload(*run.cpu, run.bus);
    if (!cpu)
        ADD_FAILURE() << "the section saved at the stop does not load";
}

// The slice is exactly as long as the uncut run up to the end of access k, so the core stops
// before it starts the next one.
stopped_after::stopped_after(const fixture& f, size_t k) : stopped_run(f)
{
    run_slice(*run.cpu, run.bus, after_access(f, k));
    reload();
}

refused_at::refused_at(const fixture& f, size_t k) : stopped_run(f)
{
    // Stopping after access k - 1 makes access k the next one to be attempted. For the first
    // access there is nothing to run beforehand.
    if (k > 1)
        run_slice(*run.cpu, run.bus, after_access(f, k - 1));
    // The refusal zeroes the remaining cycles, so the slice of 1000 ends at that one access.
    // Turning refusals off again lets the reloaded core repeat it.
    run.bus.refuse_each_once = true;
    run_slice(*run.cpu, run.bus, 1000);
    run.bus.refuse_each_once = false;
    reload();
}

const m68k_state_row& generated_row(uint16_t state, const char* name)
{
    const m68k_state_row& row = m68k_state_rows[state];
    EXPECT_STREQ(row.name, name);
    EXPECT_TRUE(row.built);
    return row;
}

// A name ending in "_ix_ix" counts twice, once for the inner "_ix_" and once for the ending, which
// has no underscore after it.
int index_words(const std::string& name)
{
    int n = 0;
    for (const char* m : {"_ix_", "_pcx_"})
        if (name.find(m) != std::string::npos)
            ++n;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "_ix") == 0)
        ++n;
    return n;
}

// Checks the sub-state numbering around access k: completed leaves done, refused leaves done - 1.
// The last record of the refused run must also carry the address that the uncut run uses for that
// access.
void expect_access_numbers(const fixture& f, size_t k, uint16_t done)
{
    stopped_after stop(f, k);
    EXPECT_EQ(stop.cpu->sub_state, done) << "stopped after access " << k;
    refused_at refused(f, k);
    started probe(f);
    probe.run_once();
    EXPECT_EQ(refused.cpu->sub_state, done - 1) << "refused at access " << k;
    ASSERT_GE(probe.bus.log.size(), k);
    EXPECT_EQ(refused.bus.log.back().address, probe.bus.log[k - 1].address) << "refused at access " << k;
}

// Splits at commas and whitespace; empty pieces vanish, so "rP,,wD" gives two words.
std::vector<std::string> sequence_words(const std::string& text)
{
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Compares the row's access list with the steps, leaving out internal ones. index_prefetches
// counts further program reads listed at the row's end. Two sub-states belong to an access, so two
// accesses and one such prefetch require a maximum of 6.
void expect_sites(const m68k_state_row& row, const std::vector<bus_step>& steps, int index_prefetches)
{
    std::string sites;
    int accesses = 0;
    for (const bus_step& st : steps)
        if (st.internal == 0) {
            sites += (sites.empty() ? "" : ",") + st.site;
            ++accesses;
        }
    for (int i = 0; i < index_prefetches; ++i)
        sites += ",rP";
    EXPECT_EQ(std::string(row.accesses), sites);
    EXPECT_EQ(row.max_sub_state, 2 * (accesses + index_prefetches));
}

// Runs the state once and checks each access against its step. An access, 2 internal cycles and
// another access must be stamped 0 and 6. The callback receives the step's index, which also
// counts internal steps. Returns the address of the last fetch step, or 0 if there is none.
uint32_t expect_bus_sequence(started& s, uint16_t state, int cycles, const std::vector<bus_step>& steps,
                             const std::function<void(size_t, const bus_record&)>& each)
{
    size_t accesses = 0;
    for (const bus_step& st : steps)
        accesses += st.internal == 0;
    EXPECT_EQ(s.cpu->state, state);
    if (s.cpu->state != state)
        return 0;
    EXPECT_EQ(s.run_once(), cycles);
    EXPECT_EQ(s.bus.log.size(), accesses);
    // Without equal counts the walk below could read past the end of the log.
    if (s.bus.log.size() != accesses)
        return 0;
    int64_t stamp = 0;
    size_t k = 0;
    uint32_t last_fetch = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const bus_step& st = steps[i];
        if (st.internal != 0) {
            stamp += st.internal;
            continue;
        }
        const bus_record& r = s.bus.log[k++];
        SCOPED_TRACE("access " + std::to_string(k));
        EXPECT_EQ(r.write, st.write);
        EXPECT_EQ(r.view, st.program ? view_kind::program : view_kind::data);
        EXPECT_EQ(r.cycle_type, st.program ? bc_program_read : st.write ? bc_data_write : bc_data_read);
        // A zero mask in the step accepts either single byte lane, for accesses whose lane depends
        // on the address.
        if (st.mem_mask == 0) {
            EXPECT_TRUE(r.mem_mask == 0xFF00 || r.mem_mask == 0x00FF) << std::hex << r.mem_mask;
        } else {
            EXPECT_EQ(r.mem_mask, st.mem_mask);
        }
        EXPECT_EQ(r.stamp, stamp);
        if (st.address) {
            EXPECT_EQ(r.address, *st.address & 0xFFFFFE);
        }
        if (st.fetch)
            last_fetch = st.address.value_or(r.address);
        if (each)
            each(i, r);
        stamp += 4;
    }
    return last_fetch;
}

// Checks that the run ended in the same prefetched form that apply sets up, ready for the next
// opcode. Without last_fetch the value of pc is not checked.
void expect_next_dispatched(const started& s, uint16_t next, std::optional<uint32_t> last_fetch)
{
    EXPECT_EQ(s.cpu->ird, next);
    EXPECT_EQ(s.cpu->state, s.cpu->decode_table[next]);
    EXPECT_EQ(s.cpu->sub_state, 0);
    if (last_fetch) {
        EXPECT_EQ(s.cpu->pc, *last_fetch);
    }
    EXPECT_EQ(s.cpu->next_addr, s.cpu->pc + 2);
}

void expect_row_run(const m68k_state_row& row, int cycles, const std::vector<bus_step>& steps, int index_prefetches,
                    const fixture& f, uint16_t next)
{
    expect_sites(row, steps, index_prefetches);
    started s(f);
    // The state number is the row's position in the table, so row must refer to the table's own
    // entry and not to a copy.
    const uint32_t last_fetch = expect_bus_sequence(s, uint16_t(&row - m68k_state_rows), cycles, steps);
    // Separates a run without fetch steps from one whose last fetch was at address 0, as both
    // return 0.
    const bool addressed = std::any_of(steps.begin(), steps.end(), [](const bus_step& st) { return st.fetch; });
    expect_next_dispatched(s, next, addressed ? std::optional<uint32_t>(last_fetch) : std::nullopt);
}

// Splits the rows among shards and tests a sample of their cases. Shard 1 of 4 takes rows 1, 5, 9
// and so on. With a stride of 4, sampling by state would test cases 2, 6 and 10 for state 6, so
// different states start at different cases.
void cut_resume_table(size_t row_count, int shard, int shards, sample_by sample,
                      const std::function<cut_row(size_t)>& row_at)
{
    size_t position = 0;   // over the shard's cases in a row
    for (size_t i = size_t(shard); i < row_count; i += size_t(shards)) {
        const cut_row row = row_at(i);
        const size_t first = sample == sample_by::row_index ? i : sample == sample_by::state ? row.state : 0;
        // position also counts the cases passed over, so sampling by shard position keeps its
        // spacing across row ends.
        for (size_t k = 0; k < row.cases.size(); ++k, ++position) {
            const size_t place = sample == sample_by::shard_position ? position : k;
            if (place % cut_resume_stride != first % cut_resume_stride)
                continue;
            const cut_case& c = row.cases[k];
            if (!c.f)
                continue;
            EXPECT_EQ(check_cut_resume(*c.f), "") << m68k_state_rows[row.state].name << ", " << c.what;
        }
    }
}

fixture with_move_variant(fixture f, const move_variant& v)
{
    const uint32_t p = f.opcode_address + 2;
    f.set_word(p, v.first_ext);
    f.sr = v.sr;
    f.next_state = v.next_state;
    f.int_request = v.int_request;
    // Source register 7 is the active stack pointer, chosen by the supervisor bit of the variant's
    // sr; a_dst is not used then.
    if (v.sreg == 7) {
        f.regs[v.sr & 0x2000 ? 16 : 15] = v.a_src;
    } else {
        f.regs[8 + v.sreg] = v.a_src;
        f.regs[8 + v.dreg] = v.a_dst;
    }
    if (v.operand >= 0) {
        // Written before x is read: if the source register is 0, the index is the operand itself.
        f.regs[v.sreg] = uint32_t(v.operand);
        const uint32_t a = v.a_src, x = f.regs[0];
        // Plants the operand wherever a source mode may look for it: predecrement, plain,
        // displaced, indexed, absolute short and long, and PC-relative, which counts from the
        // extension word at p. One variant thus serves all these modes.
        for (uint32_t at : {a - 2, a, a + v.first_ext, a + v.first_ext + x, uint32_t(v.first_ext),
                            (uint32_t(v.first_ext) << 16) | v.later_ext, p + v.first_ext, p + v.first_ext + x})
            f.set_word(at & 0xFFFFFE, uint16_t(v.operand));
    }
    return f;
}

// Draws opcodes again until they avoid the illegal, line A and line F states and those of STOP,
// RESET and TRAP. The same generator state gives the same program.
std::vector<uint16_t> random_program_words(std::minstd_rand& random, size_t count, uint32_t vector_mask)
{
    const std::array<uint16_t, 65536>& decode = m68k_decode_table();
    const uint16_t stop = decode[0x4E72], reset = decode[0x4E70], trap = decode[0x4E40];
    std::vector<uint16_t> words(count);
    for (uint16_t& w : words) {
        for (;;) {
            w = uint16_t(random());
            const uint16_t s = decode[w];
            if (s != st_illegal && s != st_line_a && s != st_line_f && s != stop && s != reset && s != trap)
                break;
        }
    }
    // The first 512 words become the 256 long exception vectors, high word first, so count must be
    // at least 512. A vector_mask with bit 0 clear keeps the targets even.
    for (size_t v = 0; v < 256; ++v) {
        const uint32_t target = random() & vector_mask;
        words[2 * v] = uint16_t(target >> 16);
        words[2 * v + 1] = uint16_t(target);
    }
    return words;
}

}  // namespace m68k_test
