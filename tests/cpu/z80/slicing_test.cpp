// A run cut into random slices, with the device saved and loaded into a fresh one after each,
// against the same run cut only where an input line changes: random programs under random
// INT, NMI and WAIT changes, with memory in place and through the callbacks. Every port
// access is logged with the T-state it happens at, and a port read returns a value made from
// that T-state, so an access or a line change that slips in time shows in the registers as
// well as in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exec_unit.h"
#include "core/state_io.h"
#include "cpu/z80/z80.h"

namespace {

#ifdef PGM_Z80_LONG
constexpr int program_count = 2000;
constexpr uint64_t program_t_states = 200'000;
#else
constexpr int program_count = 32;
constexpr uint64_t program_t_states = 20'000;
#endif

struct line_change {
    uint64_t at;
    int32_t line;    // 0 INT, 4 WAIT, 10 NMI
    int32_t state;   // for INT: line_clear, line_assert or line_hold
    int32_t vector;
};

struct port_access {
    uint64_t at;
    uint16_t port;
    uint8_t value;
    bool write;
    bool operator==(const port_access&) const = default;
};

// One program: its memory, the registers it starts with and the line changes it runs under.
struct program {
    std::array<uint8_t, 65536> ram{};
    uint8_t im = 0, iff = 0, i = 0;
    uint16_t sp = 0, pc = 0;
    std::vector<line_change> changes;

    explicit program(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (uint8_t& b : ram) b = static_cast<uint8_t>(rng());
        // Random bytes seldom hold what changes the interrupt state: sow some, and handlers
        // that return.
        static const std::vector<uint8_t> sown[] = {
            {0xFB},         {0xF3},         {0x76},         {0xED, 0x57}, {0xED, 0x5F}, {0xED, 0x45},
            {0xED, 0x4D},   {0xED, 0x46},   {0xED, 0x56},   {0xED, 0x5E}, {0xD3, 0x0A}, {0xD3, 0x05},
            {0xFB, 0xC9},   {0xDD, 0xDD, 0xFD, 0x21}, {0xED, 0xB0}, {0xDB, 0x10},
        };
        for (int n = 0; n < 4000; ++n) {
            const std::vector<uint8_t>& code = sown[rng() % std::size(sown)];
            const auto at = static_cast<uint16_t>(rng());
            for (size_t k = 0; k < code.size(); ++k) ram[static_cast<uint16_t>(at + k)] = code[k];
        }
        if (rng() & 1) {
            ram[0x0038] = 0xFB;   // EI; RETI
            ram[0x0039] = 0xED;
            ram[0x003A] = 0x4D;
            ram[0x0066] = 0xED;   // RETN
            ram[0x0067] = 0x45;
        }
        im = static_cast<uint8_t>(rng() % 3);
        iff = static_cast<uint8_t>(rng() & 1);
        i = static_cast<uint8_t>(rng());
        sp = static_cast<uint16_t>(rng());
        pc = static_cast<uint16_t>(rng());
        uint64_t at = 0;
        uint8_t nmi = 0, wait = 0;
        for (;;) {
            at += 1 + rng() % 700;
            if (at >= program_t_states) break;
            const uint32_t pick = rng() % 8;
            if (pick < 5) {
                // Mode 0 takes the vector as an instruction: RST, CALL or JP, or nothing.
                static constexpr int32_t mode_0_vectors[] = {0xFF, 0xC7, 0xCD1234, 0xC30100, 0xFB, 0};
                const int32_t vector = rng() & 1 ? static_cast<int32_t>(rng() & 0xFF) : mode_0_vectors[rng() % 6];
                const int32_t states[] = {line_clear, line_assert, line_hold};
                changes.push_back({at, 0, states[rng() % 3], vector});
            } else if (pick < 7) {
                nmi ^= 1;
                changes.push_back({at, 10, nmi, 0});
            } else {
                wait ^= 1;
                changes.push_back({at, 4, wait, 0});
                if (wait) {   // WAIT is held briefly: a stopped CPU shows nothing else
                    at += 1 + rng() % 40;
                    wait = 0;
                    changes.push_back({at, 4, 0, 0});
                }
            }
        }
    }
};

class rig {
public:
    std::array<uint8_t, 65536> ram;
    std::unique_ptr<z80_device> cpu;
    std::vector<port_access> ports;
    uint64_t now = 0;            // T-states run before the current run
    uint64_t acknowledged = 0;   // held interrupts taken, which lowered the line
    uint64_t lines_driven = 0;   // line changes made by the program through a port

    static constexpr uint8_t nmi_port = 0x0A;
    static constexpr uint8_t int_port = 0x05;

    rig(const program& p, bool in_place) : ram(p.ram), in_place_(in_place)
    {
        unit_.user = this;
        unit_.set_line_cb = [](void* user, int32_t line, int32_t state) {
            auto* r = static_cast<rig*>(user);
            ++r->acknowledged;
            r->cpu->set_input_line(line, state);
        };
        cpu = fresh_device();
        cpu->im = p.im;
        cpu->iff1 = cpu->iff2 = p.iff;
        cpu->i = p.i;
        cpu->sp.d = p.sp;
        cpu->pc.d = p.pc;
    }

    // Runs the program to its end: in one run from each line change to the next, or, with a
    // generator of cuts, in slices of up to `longest_slice` T-states with the device saved
    // and loaded into a fresh one after every slice.
    void run(const program& p, std::mt19937* cuts, uint32_t longest_slice)
    {
        size_t next = 0;
        while (now < program_t_states) {
            for (; next < p.changes.size() && p.changes[next].at <= now; ++next) apply(p.changes[next]);
            uint64_t target = next < p.changes.size() ? p.changes[next].at : program_t_states;
            if (cuts) target = std::min<uint64_t>(target, now + 1 + (*cuts)() % longest_slice);
            budget_ = static_cast<int32_t>(target - now);
            cpu->icount = budget_;
            cpu->run();
            now += static_cast<uint64_t>(budget_ - cpu->icount);
            if (cuts) reload();
        }
    }

    std::vector<uint8_t> section() const
    {
        std::vector<uint8_t> blob;
        z80_save_state(*cpu, blob);
        return blob;
    }

    // The section without the count the last slice left, which depends on where it was cut.
    std::vector<uint8_t> section_but_count() const
    {
        std::vector<uint8_t> blob = section();
        blob.resize(blob.size() - sizeof(int32_t));
        return blob;
    }

private:
    bool in_place_;
    exec_unit unit_{};
    int32_t budget_ = 0;

    uint64_t time_now() const { return now + static_cast<uint64_t>(budget_ - cpu->icount); }

    std::unique_ptr<z80_device> fresh_device()
    {
        auto c = std::make_unique<z80_device>();
        c->mem_read = [](void* user, uint16_t a) { return static_cast<rig*>(user)->ram[a]; };
        c->mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<rig*>(user)->ram[a] = d; };
        c->io_read = [](void* user, uint16_t port) {
            auto* r = static_cast<rig*>(user);
            const uint64_t at = r->time_now();
            const auto value = static_cast<uint8_t>((at * 0x9E3779B1u) >> 11 ^ port);
            r->ports.push_back({at, port, value, false});
            return value;
        };
        c->io_write = [](void* user, uint16_t port, uint8_t data) {
            auto* r = static_cast<rig*>(user);
            r->ports.push_back({r->time_now(), port, data, true});
            // Two ports in sixteen drive the lines, which then change in the middle of a run.
            if ((port & 0x0F) == nmi_port) {
                r->cpu->set_input_line(10, data & 1);
                ++r->lines_driven;
            } else if ((port & 0x0F) == int_port) {
                r->apply({0, 0, data & 1 ? line_assert : line_clear, data});
                ++r->lines_driven;
            }
        };
        c->user = this;
        c->exec = &unit_;
        if (in_place_) c->memory = ram.data();
        c->init();
        return c;
    }

    void apply(const line_change& c)
    {
        if (c.line == 0) {
            unit_.lines[0].cur_state = static_cast<uint8_t>(c.state);
            unit_.lines[0].cur_vector = c.vector;
            cpu->set_input_line(0, c.state != line_clear);
        } else {
            cpu->set_input_line(c.line, c.state);
        }
    }

    void reload()
    {
        const std::vector<uint8_t> blob = section();
        std::unique_ptr<z80_device> next = fresh_device();
        state_reader in(blob.data(), blob.size());
        z80_load_state(*next, in);
        ASSERT_FALSE(in.failed);
        cpu = std::move(next);
    }
};

// The first difference between two runs of one program, or an empty string.
std::string difference(const rig& a, const rig& b)
{
    const std::vector<uint8_t> sa = a.section_but_count(), sb = b.section_but_count();
    for (size_t n = 0; n < sa.size(); ++n)
        if (sa[n] != sb[n]) return "the device's state section at byte " + std::to_string(n);
    if (a.ram != b.ram) return "memory";
    if (a.now != b.now) return "T-states run: " + std::to_string(a.now) + " against " + std::to_string(b.now);
    if (a.ports.size() != b.ports.size())
        return "port accesses: " + std::to_string(a.ports.size()) + " against " + std::to_string(b.ports.size());
    for (size_t n = 0; n < a.ports.size(); ++n)
        if (!(a.ports[n] == b.ports[n]))
            return "port access " + std::to_string(n) + ": at T" + std::to_string(a.ports[n].at) + " against T" +
                   std::to_string(b.ports[n].at);
    return {};
}

TEST(z80_slicing, sliced_runs_with_a_reload_after_every_slice_match_the_unsliced_run)
{
    int failures = 0;
    uint64_t port_accesses = 0, interrupts_taken = 0, lines_driven = 0;
    for (int n = 0; n < program_count && failures < 5; ++n) {
        const uint32_t seed = 0x5EED0000u + static_cast<uint32_t>(n);
        const program p(seed);
        // The reference: in place (the board's configuration), cut only at the line changes.
        rig reference(p, true);
        reference.run(p, nullptr, 0);
        port_accesses += reference.ports.size();
        interrupts_taken += reference.acknowledged;
        lines_driven += reference.lines_driven;

        std::mt19937 cuts(seed);
        struct { const char* name; bool in_place; bool sliced; uint32_t longest_slice; } runs[] = {
            {"through the callbacks", false, false, 0},
            {"in place, in slices of up to 8", true, true, 8},
            {"in place, in slices of up to 300", true, true, 300},
            {"through the callbacks, in slices of up to 40", false, true, 40},
        };
        for (const auto& r : runs) {
            rig other(p, r.in_place);
            other.run(p, r.sliced ? &cuts : nullptr, r.longest_slice);
            const std::string diff = difference(reference, other);
            if (!diff.empty()) {
                ADD_FAILURE() << "program " << seed << " " << r.name << ": " << diff;
                ++failures;
            }
        }
    }
    // The programs did reach the ports, drive the lines and take interrupts.
    EXPECT_GT(port_accesses, static_cast<uint64_t>(program_count));
    EXPECT_GT(lines_driven, 0u);
    EXPECT_GT(interrupts_taken, static_cast<uint64_t>(program_count) / 4);
    std::printf("%d programs: %llu port accesses, %llu line changes through a port, %llu held interrupts taken\n",
                program_count, static_cast<unsigned long long>(port_accesses),
                static_cast<unsigned long long>(lines_driven), static_cast<unsigned long long>(interrupts_taken));
}

}  // namespace
