// A wait the core takes in one step must run as the step-by-step run does: two cores on the
// same memory, one with the idle fast paths and one without, through the same random slices,
// interrupt-line changes and writes of the polled word between slices, hold the same state
// section after every slice and the same memory at the end. Each wait shape is also held to
// whether the fast path takes it at all: the loops that only read a page and recompute their
// flags are taken, as is STOP; loops that store, read outside the pages, count or are traced
// are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/m68000/m68000.h"
#include "m68k_harness.h"

namespace {

// 2 MB of memory repeated over the 24-bit space, with pages for all of it but one 64 KB
// page, which only the bus callbacks answer.
constexpr uint32_t memory_bytes = 0x200000;
constexpr size_t memory_words = memory_bytes / 2;
constexpr uint32_t unpaged = 0x1F0000;
constexpr uint32_t program_start = 0x1000;
constexpr uint32_t interrupt_handler = 0x3000;
constexpr uint32_t trace_handler = 0x3100;
constexpr uint32_t flag = 0x4000;    // the word the level-4 interrupt counts up
constexpr uint32_t rounds = 0x4010;  // the waits the program got past
constexpr uint32_t device_writes = 0x4020;

struct machine {
    std::vector<uint16_t> words;
    std::unique_ptr<m68000_device> cpu;
    bool idle;

    machine(const std::vector<uint16_t>& image, bool idle_waits) : words(image), idle(idle_waits)
    {
        cpu = fresh_core();
        cpu->start();
        cpu->reset();
    }
    std::unique_ptr<m68000_device> fresh_core()
    {
        auto c = std::make_unique<m68000_device>();
        c->bus.read = read;
        c->bus.write = write;
        c->bus.user = this;
        c->idle_waits = idle ? 1 : 0;
        constexpr size_t page_words = m68000_device::page_words;
        for (size_t n = 0; n < m68000_device::page_count; ++n) {
            if ((n << m68000_device::page_shift) % memory_bytes == unpaged)
                continue;
            uint16_t* const page = &words[(n * page_words) % memory_words];
            c->read_pages[n] = page;
            c->write_pages[n] = page;
        }
        return c;
    }
    static uint16_t read(void* user, uint32_t address, uint16_t)
    {
        // The interrupt acknowledge answers with the autovector of the level.
        if (address & 0x1000000)
            return uint16_t(0x18 | ((address >> 1) & 7));
        return static_cast<machine*>(user)->words[(address & (memory_bytes - 1)) >> 1];
    }
    // The page without pages behaves as a device: it counts the writes it gets.
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
    {
        machine& m = *static_cast<machine*>(user);
        uint16_t& w = m.words[(address & (memory_bytes - 1)) >> 1];
        w = uint16_t((w & ~mem_mask) | (data & mem_mask));
        if ((address & (memory_bytes - 1) & ~0xFFFFu) == unpaged)
            ++m.words[device_writes >> 1];
    }
    std::vector<uint8_t> section() const
    {
        std::vector<uint8_t> out;
        m68000_save_state(*cpu, out);
        return out;
    }
    // The section saved and loaded into a fresh core on the same bus and pages (the count of
    // passes taken at once goes on).
    void reload()
    {
        const std::vector<uint8_t> blob = section();
        auto c = fresh_core();
        state_reader in{blob.data(), blob.size()};
        m68000_load_state(*c, in);
        ASSERT_FALSE(in.failed);
        c->idle_passes = cpu->idle_passes;
        cpu = std::move(c);
    }
    uint16_t word(uint32_t address) const { return words[(address & (memory_bytes - 1)) >> 1]; }
};

// Words placed from an address on, with branches aimed by address.
struct assembler {
    std::vector<uint16_t>& words;
    uint32_t at;

    assembler& operator()(std::initializer_list<uint16_t> list)
    {
        for (uint16_t w : list) {
            words[at >> 1] = w;
            at += 2;
        }
        return *this;
    }
    // A Bcc.B (0x6000 | cc << 8), or a DBcc (0x50C8 | cc << 8 | reg) and its word, to `target`.
    assembler& branch_b(uint16_t opcode, uint32_t target)
    {
        return (*this)({uint16_t(opcode | ((target - (at + 2)) & 0xFF))});
    }
    assembler& dbcc(uint16_t opcode, uint32_t target)
    {
        const uint16_t displacement = uint16_t(target - (at + 2));
        return (*this)({opcode, displacement});
    }
};

constexpr uint16_t beq = 0x6700, bne = 0x6600, bra = 0x6000;

// The program around a wait: set up, the wait at its head, then count the round, reset the
// flag and go round again. The level-4 handler counts the flag up; the trace handler returns.
struct wait_shape {
    const char* what;
    bool taken;
    bool ends;   // the flag ends it (a branch onto itself waits for good)
    void (*emit)(assembler& a, uint32_t head);
};

const wait_shape shapes[] = {
    {"TST.W abs.L / BEQ", true, true, [](assembler& a, uint32_t head) {
         a({0x4A79, 0, flag}).branch_b(beq, head);
     }},
    {"BTST #0,abs.L / BNE, waiting while the bit is set", true, true, [](assembler& a, uint32_t head) {
         a({0x0839, 0, 0, flag + 1}).branch_b(bne, head);
     }},
    {"CMP.W (A0),D0 / BEQ", true, true, [](assembler& a, uint32_t head) {
         a({0xB050}).branch_b(beq, head);
     }},
    {"MOVE.L abs.L,D0 / CMP.L D0,D1 / BEQ", true, true, [](assembler& a, uint32_t head) {
         a({0x2039, 0, flag, 0xB280}).branch_b(beq, head);
     }},
    {"BRA.B onto itself", true, false, [](assembler& a, uint32_t head) {
         a.branch_b(bra, head);
     }},
    {"STOP #$2000", true, true, [](assembler& a, uint32_t) { a({0x4E72, 0x2000}); }},
    {"a store to a page", false, true, [](assembler& a, uint32_t head) {
         a({0x33C2, 0, flag + 8, 0x4A79, 0, flag}).branch_b(beq, head);   // MOVE.W D2,abs.L
     }},
    {"a store outside the pages", false, true, [](assembler& a, uint32_t head) {
         a({0x33C2, unpaged >> 16, 0x0200, 0x4A79, 0, flag}).branch_b(beq, head);
     }},
    {"a read without a page", false, true, [](assembler& a, uint32_t head) {
         a({0x4A79, unpaged >> 16, 0x0100, 0x4A79, 0, flag}).branch_b(beq, head);
     }},
    {"a DBNE count", false, true, [](assembler& a, uint32_t head) {
         a({0x4A79, 0, flag}).dbcc(0x56CB, head);   // TST.W abs.L / DBNE D3
     }},
    {"traced", false, true, [](assembler& a, uint32_t head) {
         a({0x4A79, 0, flag}).branch_b(beq, head);
     }},
};

std::vector<uint16_t> shape_image(const wait_shape& s, bool traced)
{
    std::vector<uint16_t> words(memory_words);
    const auto vector = [&](uint32_t number, uint32_t target) {
        words[2 * number] = uint16_t(target >> 16);
        words[2 * number + 1] = uint16_t(target);
    };
    vector(0, 0xF000);
    vector(1, program_start);
    vector(9, trace_handler);
    vector(28, interrupt_handler);
    assembler handler{words, interrupt_handler};
    handler({0x5279, 0, flag, 0x4E73});   // ADDQ.W #1,abs.L / RTE
    assembler trace{words, trace_handler};
    trace({0x4E73});

    assembler a{words, program_start};
    // MOVE.W #$2000 or #$A000 (traced),SR; LEA flag,A0; MOVEQ #0,D0; MOVE.W #$7FFF,D3
    a({0x46FC, uint16_t(traced ? 0xA000 : 0x2000), 0x41F9, 0, flag, 0x7000, 0x363C, 0x7FFF});
    const uint32_t round = a.at;
    // CLR.W flag; MOVE.L flag,D1; then a flag of 1 for the bit wait (set until counted up).
    a({0x4279, 0, flag, 0x2239, 0, flag});
    if (s.emit == shapes[1].emit)
        a({0x33FC, 1, 0, flag});
    const uint32_t head = a.at;
    s.emit(a, head);
    // ADDQ.W #1,rounds; BRA round (a long way back, and a store: never a wait)
    a({0x5279, 0, rounds, 0x6000, uint16_t(round - (a.at + 2 + 6))});
    return words;
}

// Runs a fast and a plain machine side by side; "" when every slice ended with the same
// section and the memories agree at the end, else where they first parted.
std::string run_side_by_side(machine& fast, machine& plain, uint32_t seed, int slices, bool reload)
{
    std::mt19937 random(seed);
    bool line = false;
    for (int slice = 0; slice < slices; ++slice) {
        // The level-4 line held for a slice now and then.
        const bool raise = !line && random() % 6 == 0;
        if (raise != line) {
            line = raise;
            fast.cpu->set_input_line(4, line ? 1 : 0);
            plain.cpu->set_input_line(4, line ? 1 : 0);
        }
        // Now and then the flag changes between slices, as another device's write would.
        if (random() % 12 == 0)
            for (machine* m : {&fast, &plain})
                m->words[flag >> 1] ^= 1;
        const int32_t cycles = int32_t(random() % 4 ? 1 + random() % 1500 : 1 + random() % 12);
        for (machine* m : {&fast, &plain}) {
            m->cpu->cycles_left = cycles;
            m->cpu->run();
        }
        if (fast.section() != plain.section())
            return "the state sections differ after slice " + std::to_string(slice) + " (pc " +
                   std::to_string(fast.cpu->pc) + " against " + std::to_string(plain.cpu->pc) + ")";
        if (reload && random() % 8 == 0)
            fast.reload();
    }
    for (size_t i = 0; i < memory_words; ++i)
        if (fast.words[i] != plain.words[i])
            return "the memories differ at " + std::to_string(2 * i);
    return "";
}

#ifdef M68K_TEST_SANITIZED
constexpr int slices_per_shape = 1500;
constexpr int random_slices = 8000;
#else
constexpr int slices_per_shape = 6000;
constexpr int random_slices = 20000;
#endif

TEST(IdleWait, EachShapeRunsAsStepByStepAndOnlyTheIdleOnesAreTaken)
{
    uint32_t seed = 1;
    for (const wait_shape& s : shapes) {
        SCOPED_TRACE(s.what);
        const bool traced = std::string(s.what) == "traced";
        const std::vector<uint16_t> image = shape_image(s, traced);
        machine fast(image, true), plain(image, false);
        EXPECT_EQ(run_side_by_side(fast, plain, seed++, slices_per_shape, true), "");
        // The program got past its wait many times: the interrupts reached it.
        if (s.ends) {
            EXPECT_GT(plain.word(rounds), 20);
        }
        EXPECT_EQ(plain.cpu->idle_passes, 0u);
        if (s.taken) {
            EXPECT_GT(fast.cpu->idle_passes, uint64_t(slices_per_shape)) << "the wait was not taken at once";
        } else {
            EXPECT_EQ(fast.cpu->idle_passes, 0u) << "a loop that is no wait was taken";
        }
    }
}

// Random words as program and data (m68k_test::random_program_words), with the taken
// wait shapes planted at random places; both cores start again every few slices, at a
// planted wait's head or anywhere. The random code's own loops (stores, unpaged reads,
// exceptions inside the pass) try the proof's refusals on the way.
std::vector<uint16_t> random_image(uint32_t seed, std::vector<uint32_t>& heads)
{
    std::minstd_rand random(seed);
    std::vector<uint16_t> words = m68k_test::random_program_words(random, memory_words, 0x1FFFFE);
    for (int k = 0; k < 64; ++k) {
        const wait_shape& s = shapes[random() % 6];
        const uint32_t head = 0x10000 + (random() % 0x1E0000 & ~1u);
        if ((head & 0x1F0000) == unpaged)
            continue;
        assembler a{words, head};
        s.emit(a, head);
        heads.push_back(head);
    }
    return words;
}

TEST(IdleWait, RandomProgramsWithPlantedWaitsRunAsStepByStep)
{
    uint64_t taken = 0;
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::vector<uint32_t> heads;
        const std::vector<uint16_t> image = random_image(seed, heads);
        machine fast(image, true), plain(image, false);
        std::mt19937 random(seed * 31 + 7);
        std::string difference;
        for (int round = 0; round < random_slices / 16 && difference.empty(); ++round) {
            difference = run_side_by_side(fast, plain, uint32_t(random()), 16, round % 4 == 0);
            // Start again with the registers the run left, at a wait or anywhere.
            const uint32_t pc = random() % 2 ? heads[random() % heads.size()] : random() & 0x1FFFFE;
            const uint32_t sp = random() & 0x1FFFFE;
            for (machine* m : {&fast, &plain}) {
                m->words[0] = uint16_t(sp >> 16);
                m->words[1] = uint16_t(sp);
                m->words[2] = uint16_t(pc >> 16);
                m->words[3] = uint16_t(pc);
                m->cpu->reset();
            }
        }
        EXPECT_EQ(difference, "");
        taken += fast.cpu->idle_passes;
    }
    EXPECT_GT(taken, 1000u) << "the planted waits were hardly taken";
}

}  // namespace
