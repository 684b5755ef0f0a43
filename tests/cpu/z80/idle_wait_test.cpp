// A wait the Z80 takes in one step must run as the step-by-step run does: two devices, one
// with the idle fast path and one without, each on its own copy of the same memory, through
// the same random slices (1 to 60,000 T-states), line changes and writes to memory between
// slices (as the 68000 makes them on the board). Every port access and every acknowledge,
// each with its T-state, the state section after every slice and the memory must be the
// same. The fast device is saved and loaded into a fresh one after every slice, or after one
// slice in eight, so that a run also goes on from where the last one left a wait. Each wait
// shape is also held to whether the fast path takes it at all: loops that only read memory
// and recompute their flags are taken; loops that store, take a port, count, touch R or let
// an interrupt in are not.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exec_unit.h"
#include "core/state_io.h"
#include "cpu/z80/z80.h"

namespace {

using memory_image = std::array<uint8_t, 65536>;

constexpr uint16_t flag = 0x8000;      // the byte the interrupt handler counts up
constexpr uint16_t rounds = 0x8010;    // the waits the program got past
constexpr uint16_t patched = 0x8020;   // holds the address whose bit 3 the NMI handler flips
constexpr uint16_t program_start = 0x0100;
constexpr uint16_t stack_top = 0xF000;
constexpr uint8_t int_port = 0x40, nmi_port = 0x41;   // each handler's first OUT

struct event {
    uint64_t at;
    uint16_t port;
    uint8_t value;
    uint8_t kind;   // 0 port read, 1 port write, 2 acknowledge
    bool operator==(const event&) const = default;
};

struct machine {
    memory_image ram;
    std::unique_ptr<z80_device> cpu;
    exec_unit unit{};
    std::vector<event> log;
    uint64_t now = 0;   // T-states run before the current run
    int32_t budget = 0;
    bool fast;

    machine(const memory_image& image, bool idle_waits) : ram(image), fast(idle_waits)
    {
        unit.user = this;
        unit.set_line_cb = [](void* user, int32_t line, int32_t state) {
            auto& m = *static_cast<machine*>(user);
            m.log.push_back({m.time_now(), static_cast<uint16_t>(line), 0, 2});
            m.cpu->set_input_line(line, state);
        };
        cpu = fresh_device();
    }
    uint64_t time_now() const { return now + static_cast<uint64_t>(budget - cpu->icount); }
    std::unique_ptr<z80_device> fresh_device()
    {
        auto c = std::make_unique<z80_device>();
        c->mem_read = [](void* user, uint16_t a) { return static_cast<machine*>(user)->ram[a]; };
        c->mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<machine*>(user)->ram[a] = d; };
        // A port read answers with a value made from its T-state: a read that slips in time
        // shows in the registers as well as in the log.
        c->io_read = [](void* user, uint16_t port) {
            auto& m = *static_cast<machine*>(user);
            const uint64_t at = m.time_now();
            const auto value = static_cast<uint8_t>((at * 0x9E3779B1u) >> 11 ^ port);
            m.log.push_back({at, port, value, 0});
            return value;
        };
        c->io_write = [](void* user, uint16_t port, uint8_t data) {
            auto& m = *static_cast<machine*>(user);
            m.log.push_back({m.time_now(), port, data, 1});
        };
        c->user = this;
        c->exec = &unit;
        c->memory = ram.data();
        c->idle_waits = fast ? 1 : 0;
        c->init();
        return c;
    }
    // INT is held until acknowledged, so that every acknowledge reaches the log.
    void raise_int(int32_t vector)
    {
        unit.lines[0].cur_state = line_hold;
        unit.lines[0].cur_vector = vector;
        cpu->set_input_line(0, 1);
    }
    void pulse_nmi()
    {
        cpu->set_input_line(10, 1);
        cpu->set_input_line(10, 0);
    }
    void slice(int32_t t_states)
    {
        budget = t_states;
        cpu->icount = t_states;
        cpu->run();
        now += static_cast<uint64_t>(budget - cpu->icount);
    }
    std::vector<uint8_t> section() const
    {
        std::vector<uint8_t> blob;
        z80_save_state(*cpu, blob);
        return blob;
    }
    // The section saved and loaded into a fresh device (the count of passes taken goes on).
    void reload()
    {
        const std::vector<uint8_t> blob = section();
        std::unique_ptr<z80_device> next = fresh_device();
        state_reader in(blob.data(), blob.size());
        z80_load_state(*next, in);
        ASSERT_FALSE(in.failed);
        next->idle_passes = cpu->idle_passes;
        cpu = std::move(next);
    }
    // Starts again at `pc` with the registers the run left; a write from outside, so it
    // clears `idle_armed` as the device asks.
    void jump(uint16_t pc)
    {
        cpu->pc.d = pc;
        cpu->halt = 0;
        cpu->idle_armed = 0;
    }
};

// Bytes placed from an address on, with relative branches aimed by address.
struct assembler {
    memory_image& ram;
    uint16_t at;

    assembler& operator()(std::initializer_list<uint8_t> list)
    {
        for (uint8_t b : list) ram[at++] = b;
        return *this;
    }
    assembler& word(uint16_t w) { return (*this)({static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}); }
    // JR cc / JR / DJNZ (`opcode`) to `target`.
    assembler& jr(uint8_t opcode, uint16_t target)
    {
        return (*this)({opcode, static_cast<uint8_t>(target - (at + 2))});
    }
};

constexpr uint8_t jr_z = 0x28, jr_nz = 0x20, jr = 0x18, djnz = 0x10;

// A loop at `head`, waiting while `flag` is 0 unless it never ends. `branch` is the offset
// from the head of the JR Z or JP Z whose bit 3 turns it into JR NZ or JP NZ, or -1.
struct wait_shape {
    const char* what;
    bool taken;
    bool ends;
    int branch;
    void (*emit)(assembler& a, uint16_t head);
};

// LD A,(flag) / OR A / JR Z,head: the tail of most near misses.
void poll_flag(assembler& a, uint16_t head)
{
    a({0x3A}).word(flag)({0xB7}).jr(jr_z, head);
}

const wait_shape shapes[] = {
    {"LD A,(nn) / LD HL,nn / CP (HL) / JR Z", true, true, 7, [](assembler& a, uint16_t head) {
         a({0x3A}).word(flag + 1)({0x21}).word(flag)({0xBE}).jr(jr_z, head);
     }},
    {"LD A,(nn) / OR A / JP Z", true, true, 4, [](assembler& a, uint16_t head) {
         a({0x3A}).word(flag)({0xB7, 0xCA}).word(head);
     }},
    {"BIT 0,(HL) / JR Z", true, true, 2, [](assembler& a, uint16_t head) { a({0xCB, 0x46}).jr(jr_z, head); }},
    {"LD A,(IX+1) / CP B / JR Z", true, true, 4, [](assembler& a, uint16_t head) {
         a({0xDD, 0x7E, 0x01, 0xB8}).jr(jr_z, head);
     }},
    {"JR onto itself", true, false, -1, [](assembler& a, uint16_t head) { a.jr(jr, head); }},
    {"LD B,2 / DJNZ", true, false, -1, [](assembler& a, uint16_t head) { a({0x06, 0x02}).jr(djnz, head); }},
    {"a store", false, true, 7, [](assembler& a, uint16_t head) {
         a({0x32}).word(flag + 8);
         poll_flag(a, head);
     }},
    {"a port read", false, true, 6, [](assembler& a, uint16_t head) {
         a({0xDB, 0x10});
         poll_flag(a, head);
     }},
    {"a count", false, true, 5, [](assembler& a, uint16_t head) {
         a({0x0C});
         poll_flag(a, head);
     }},
    {"LD A,R", false, true, 6, [](assembler& a, uint16_t head) {
         a({0xED, 0x5F});
         poll_flag(a, head);
     }},
    {"LD R,A", false, true, 8, [](assembler& a, uint16_t head) {
         a({0x3E, 0x40, 0xED, 0x4F});
         poll_flag(a, head);
     }},
    {"EI", false, true, 5, [](assembler& a, uint16_t head) {
         a({0xFB});
         poll_flag(a, head);
     }},
    {"PUSH AF / POP AF", false, true, 6, [](assembler& a, uint16_t head) {
         a({0xF5, 0xF1});
         poll_flag(a, head);
     }},
    {"a DJNZ count", false, true, -1, [](assembler& a, uint16_t head) {
         a({0x3A}).word(flag)({0xB7, 0x20, 0x02}).jr(djnz, head);
     }},
};

// The program around a wait: set up, then at each round clear the flag, wait at the head,
// count the round and go round again. The INT handler (mode 1) counts the flag up; the NMI
// handler flips bit 3 of the byte at the address `patched` holds (the loop's JR Z or JP Z
// becomes JR NZ or JP NZ, and back). Each handler starts with an OUT, which logs its entry.
memory_image shape_image(const wait_shape& s, bool interrupts, uint16_t& head_out)
{
    memory_image ram{};
    assembler irq{ram, 0x0038};
    irq({0xD3, int_port, 0xF5, 0x3A}).word(flag)({0x3C, 0x32}).word(flag)({0xF1, 0xFB, 0xED, 0x4D});
    assembler nmi{ram, 0x0066};
    // OUT; PUSH AF; PUSH HL; LD HL,(patched); LD A,(HL); XOR 8; LD (HL),A; POP HL; POP AF; RETN
    nmi({0xD3, nmi_port, 0xF5, 0xE5, 0x2A}).word(patched)({0x7E, 0xEE, 0x08, 0x77, 0xE1, 0xF1, 0xED, 0x45});

    assembler a{ram, program_start};
    // IM 1; LD SP,stack_top; LD IX,flag-1; then EI, or DI: an INT line held with IFF1 clear
    a({0xED, 0x56, 0x31}).word(stack_top)({0xDD, 0x21}).word(flag - 1)({static_cast<uint8_t>(interrupts ? 0xFB : 0xF3)});
    const uint16_t round = a.at;
    // XOR A; LD (flag),A; LD HL,flag; LD B,0
    a({0xAF, 0x32}).word(flag)({0x21}).word(flag)({0x06, 0x00});
    const uint16_t head = a.at;
    s.emit(a, head);
    // LD A,(rounds); INC A; LD (rounds),A; JP round
    a({0x3A}).word(rounds)({0x3C, 0x32}).word(rounds)({0xC3}).word(round);
    const uint16_t target = s.branch >= 0 ? static_cast<uint16_t>(head + s.branch) : static_cast<uint16_t>(flag + 12);
    ram[patched] = static_cast<uint8_t>(target);
    ram[patched + 1] = static_cast<uint8_t>(target >> 8);
    head_out = head;
    return ram;
}

// "" when both machines logged the same, hold the same section and (when asked) memory.
std::string compare(const machine& fast, const machine& plain, bool memory)
{
    if (fast.log.size() != plain.log.size())
        return std::to_string(fast.log.size()) + " events against " + std::to_string(plain.log.size());
    for (size_t n = 0; n < fast.log.size(); ++n)
        if (!(fast.log[n] == plain.log[n]))
            return "event " + std::to_string(n) + " (kind " + std::to_string(fast.log[n].kind) + ") at T" +
                   std::to_string(fast.log[n].at) + " against T" + std::to_string(plain.log[n].at);
    if (fast.section() != plain.section())
        return "the state sections differ (pc " + std::to_string(fast.cpu->pc.w.l) + " against " +
               std::to_string(plain.cpu->pc.w.l) + ", R " + std::to_string(fast.cpu->r) + " against " +
               std::to_string(plain.cpu->r) + ")";
    if (memory && fast.ram != plain.ram) return "the memories differ";
    return "";
}

// A slice of 1 to 60,000 T-states, most of them short.
int32_t slice_length(std::mt19937& random)
{
    const uint32_t pick = random() % 10;
    if (pick < 6) return static_cast<int32_t>(1 + random() % 300);
    if (pick < 9) return static_cast<int32_t>(1 + random() % 5000);
    return static_cast<int32_t>(1 + random() % 60000);
}

// Runs both machines through `slices` slices with the same changes between them: an INT
// held until taken, an NMI, and writes from outside to the flag, to the byte the loop
// compares it with, and to the loop's branch. "" or where they first parted.
std::string run_side_by_side(machine& fast, machine& plain, uint32_t seed, int slices, uint16_t code_byte,
                             bool reload_always)
{
    std::mt19937 random(seed);
    for (int slice = 0; slice < slices; ++slice) {
        const uint32_t change = random() % 64;
        for (machine* m : {&fast, &plain}) {
            if (change < 8) m->raise_int(0xFF);
            else if (change < 10) m->pulse_nmi();
            else if (change < 14) m->ram[flag] = static_cast<uint8_t>(1 + change);
            else if (change < 16) m->ram[flag + 1] ^= 1;
            else if (change < 18) m->ram[code_byte] ^= 0x08;
        }
        const int32_t t_states = slice_length(random);
        fast.slice(t_states);
        plain.slice(t_states);
        const std::string difference = compare(fast, plain, slice % 64 == 63);
        if (!difference.empty()) return "after slice " + std::to_string(slice) + ": " + difference;
        if (reload_always || random() % 8 == 0) fast.reload();
    }
    return compare(fast, plain, true);
}

#ifdef PGM_IDLE_LONG_TESTS
constexpr int slices_per_shape = 30000;
constexpr int random_rounds = 2000;
#else
constexpr int slices_per_shape = 1500;
constexpr int random_rounds = 150;
#endif

TEST(Z80IdleWait, EachShapeRunsAsStepByStepAndOnlyTheIdleOnesAreTaken)
{
    uint32_t seed = 1;
    for (const wait_shape& s : shapes) {
        for (const int run : {0, 1, 2, 3}) {
            const bool interrupts = run < 2, reload_always = run % 2 == 0;
            SCOPED_TRACE(std::string(s.what) + (interrupts ? ", interrupts on" : ", interrupts off") +
                         (reload_always ? ", reloaded after every slice" : ""));
            uint16_t head = 0;
            const memory_image image = shape_image(s, interrupts, head);
            machine fast(image, true), plain(image, false);
            fast.jump(program_start);
            plain.jump(program_start);
            const uint16_t code_byte = s.branch >= 0 ? static_cast<uint16_t>(head + s.branch) : flag + 12;
            EXPECT_EQ(run_side_by_side(fast, plain, seed++, slices_per_shape, code_byte, reload_always), "");
            // The program got past its wait many times: the interrupts and the writes reached it.
            if (s.ends) {
                EXPECT_GT(plain.ram[rounds], 0);
            }
            EXPECT_EQ(plain.cpu->idle_passes, 0u);
            if (s.taken) {
                EXPECT_GT(fast.cpu->idle_passes, uint64_t(slices_per_shape)) << "the wait was not taken at once";
            } else {
                EXPECT_EQ(fast.cpu->idle_passes, 0u) << "a loop that is no wait was taken";
            }
        }
    }
}

// Random bytes as program and data, with the taken wait shapes planted at random places and
// interrupt handlers of random bytes too; both machines start again every few slices, at a
// planted wait's head or anywhere. The random code's own loops try the proof's refusals.
memory_image random_image(uint32_t seed, std::vector<uint16_t>& heads)
{
    std::mt19937 random(seed);
    memory_image ram;
    for (uint8_t& b : ram) b = static_cast<uint8_t>(random());
    for (int k = 0; k < 48; ++k) {
        const wait_shape& s = shapes[random() % 6];
        const auto head = static_cast<uint16_t>(random());
        if (head > 0xFFE0) continue;
        assembler a{ram, head};
        s.emit(a, head);
        heads.push_back(head);
    }
    return ram;
}

TEST(Z80IdleWait, RandomProgramsWithPlantedWaitsRunAsStepByStep)
{
    uint64_t taken = 0;
    for (uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        std::vector<uint16_t> heads;
        const memory_image image = random_image(seed, heads);
        machine fast(image, true), plain(image, false);
        std::mt19937 random(seed * 31 + 7);
        std::string difference;
        for (int round = 0; round < random_rounds && difference.empty(); ++round) {
            const uint16_t pc = random() % 4 ? heads[random() % heads.size()] : static_cast<uint16_t>(random());
            const uint8_t iff = random() % 2;
            const uint8_t im = static_cast<uint8_t>(random() % 3);
            for (machine* m : {&fast, &plain}) {
                m->jump(pc);
                m->cpu->iff1 = m->cpu->iff2 = iff;
                m->cpu->im = im;
            }
            const uint16_t code_byte = static_cast<uint16_t>(pc + random() % 8);
            difference = run_side_by_side(fast, plain, static_cast<uint32_t>(random()), 16, code_byte, round % 2 == 0);
        }
        EXPECT_EQ(difference, "");
        taken += fast.cpu->idle_passes;
    }
    EXPECT_GT(taken, 10000u) << "the planted waits were hardly taken";
}

}  // namespace
