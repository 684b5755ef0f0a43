// Where the bus owner gives the core a page, the full handlers read and write it in place;
// everywhere else they go on in the partial handler, which calls the bus. Both ways must
// give the same run: two cores on the same random memory and program, one with pages for
// all, some or a random half of the space and one with none, through the same random
// slices and interrupt-line changes, must hold the same state section after every slice
// and the same memory at the end. A page that answers other than the bus must show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/m68000/m68000.h"
#include "m68k_harness.h"

namespace {

// 2 MB of memory, repeated over the 24-bit space: small enough to copy and compare at
// once, and every page of the space has memory the bus answers with.
constexpr uint32_t memory_bytes = 0x200000;
constexpr size_t memory_words = memory_bytes / 2;
constexpr size_t page_words = m68000_device::page_words;
constexpr size_t memory_pages = memory_words / page_words;
constexpr uint32_t program_start = 0x100000;
constexpr uint32_t stack_top = 0xF00000;

// The memory answering through the bus callbacks, and the core on it.
struct machine {
    std::vector<uint16_t> words;
    m68000_device cpu;

    explicit machine(const std::vector<uint16_t>& image) : words(image)
    {
        cpu.bus.read = read;
        cpu.bus.write = write;
        cpu.bus.user = this;
        cpu.start();
        cpu.reset();
    }
    static uint16_t read(void* user, uint32_t address, uint16_t)
    {
        return static_cast<machine*>(user)->words[(address & (memory_bytes - 1)) >> 1];
    }
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
    {
        uint16_t& w = static_cast<machine*>(user)->words[(address & (memory_bytes - 1)) >> 1];
        w = uint16_t((w & ~mem_mask) | (data & mem_mask));
    }
    // The memory of page n of the space.
    uint16_t* page(size_t n) { return &words[(n % memory_pages) * page_words]; }
    std::vector<uint8_t> section() const
    {
        std::vector<uint8_t> out;
        m68000_save_state(cpu, out);
        return out;
    }
    // Reset vectors that start the program at `pc` with the stack at `sp`, and even
    // registers, so that fewer of the first accesses raise address errors.
    void restart(uint32_t sp, uint32_t pc, const uint32_t (&regs)[17])
    {
        for (size_t i = 0; i < 17; ++i)
            cpu.regs[i] = regs[i];
        words[0] = uint16_t(sp >> 16);
        words[1] = uint16_t(sp);
        words[2] = uint16_t(pc >> 16);
        words[3] = uint16_t(pc);
        cpu.reset();
    }
};

// Random program and data (m68k_test::random_program_words), starting the program at
// `program_start` with the stack at `stack_top`.
std::vector<uint16_t> random_image(uint32_t seed)
{
    std::minstd_rand random(seed);
    std::vector<uint16_t> words = m68k_test::random_program_words(random, memory_words, 0xFFFFFE);
    words[0] = uint16_t(stack_top >> 16);
    words[1] = uint16_t(stack_top);
    words[2] = uint16_t(program_start >> 16);
    words[3] = uint16_t(program_start);
    return words;
}

enum class pages { all, eighth, half, read_page_of_other_memory, write_page_of_other_memory };

struct differential_case {
    const char* what;
    pages mapping;
    uint32_t seed;
    bool differs;   // the planted page must show
};

// Runs both cores; "" when every slice ended with the same section and the memories agree,
// else where they first parted.
std::string run_side_by_side(const differential_case& c, int slices)
{
    const std::vector<uint16_t> image = random_image(c.seed);
    auto paged = std::make_unique<machine>(image);
    auto called = std::make_unique<machine>(image);
    std::mt19937 random(c.seed * 7919u + 1);
    // Reads and writes of a page drawn apart, so one instruction mixes both ways; a planted
    // page goes among pages everywhere else.
    const auto mapped = [&] {
        switch (c.mapping) {
        case pages::eighth:
            return random() % 8 == 0;
        case pages::half:
            return random() % 2 == 0;
        default:
            return true;
        }
    };
    for (size_t n = 0; n < m68000_device::page_count; ++n) {
        paged->cpu.read_pages[n] = mapped() ? paged->page(n) : nullptr;
        paged->cpu.write_pages[n] = mapped() ? paged->page(n) : nullptr;
    }
    // The program's first page read from the page after it, or the stack's page written into
    // the page after it: pages the bus would answer differently.
    constexpr uint32_t shift = m68000_device::page_shift;
    if (c.mapping == pages::read_page_of_other_memory)
        paged->cpu.read_pages[program_start >> shift] = paged->page((program_start >> shift) + 1);
    if (c.mapping == pages::write_page_of_other_memory)
        paged->cpu.write_pages[(stack_top - 2) >> shift] = paged->page(stack_top >> shift);

    for (int slice = 0; slice < slices; ++slice) {
        if (random() % 16 == 0) {
            const int32_t line = int32_t(1 + random() % 7);
            const int32_t level = int32_t(random() % 2);
            paged->cpu.set_input_line(line, level);
            called->cpu.set_input_line(line, level);
        }
        const int32_t cycles = int32_t(random() % 2 ? 1 + random() % 8 : 1 + random() % 1500);
        for (machine* m : {paged.get(), called.get()}) {
            m->cpu.cycles_left = cycles;
            m->cpu.run();
        }
        if (paged->section() != called->section())
            return "the state sections differ after slice " + std::to_string(slice) + " (state " +
                   std::to_string(paged->cpu.state) + " against " + std::to_string(called->cpu.state) + ")";
        // Random code soon settles into a tight loop (or a double fault halts it for good):
        // both start again elsewhere every few slices, with the registers the run left.
        if (slice % 16 == 15 || called->cpu.state == st_halted) {
            const uint32_t sp = random() & 0xFFFFFE, pc = random() & 0xFFFFFE;
            uint32_t regs[17];
            for (uint32_t& r : regs)
                r = random() % 2 ? random() & 0xFFFFFE : random() & 0x7E;
            paged->restart(sp, pc, regs);
            called->restart(sp, pc, regs);
        }
    }
    for (size_t i = 0; i < memory_words; ++i)
        if (paged->words[i] != called->words[i])
            return "the memories differ at " + std::to_string(2 * i);
    return "";
}

#ifdef M68K_TEST_SANITIZED
constexpr int slices_per_case = 10000;
#else
constexpr int slices_per_case = 50000;
#endif

TEST(PagedAccess, PagesGiveTheRunTheBusGivesAndAWrongPageShows)
{
    const differential_case cases[] = {
        {"pages everywhere", pages::all, 1, false},
        {"pages on one in eight, reads and writes apart", pages::eighth, 2, false},
        {"pages on a random half, reads and writes apart", pages::half, 3, false},
        {"pages on another random half", pages::half, 4, false},
        {"the program's page read from other memory", pages::read_page_of_other_memory, 5, true},
        {"the stack's page written into other memory", pages::write_page_of_other_memory, 6, true},
    };
    for (const differential_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string difference = run_side_by_side(c, slices_per_case);
        if (c.differs)
            EXPECT_NE(difference, "") << "the planted page went unnoticed";
        else
            EXPECT_EQ(difference, "");
    }
}

// The section a full handler leaves when it starts at its boundary with the pages
// `mapped` (copied from the bus's memory) and a budget that takes the copy of its steps
// with budget tests (`tested`) or its in-budget copy. The section's budget is relative to the
// start where the handler finished; a refused access zeroes it in both.
std::vector<uint8_t> section_after_full(m68k_test::started& s, bool tested, std::initializer_list<size_t> mapped)
{
    std::vector<std::vector<uint16_t>> pages;
    for (size_t n : mapped) {
        std::vector<uint16_t>& page = pages.emplace_back(page_words);
        for (size_t i = 0; i < page_words; ++i)
            page[i] = s.bus.peek(uint32_t((n * page_words + i) * 2));
        s.cpu->read_pages[n] = page.data();
        s.cpu->write_pages[n] = page.data();
    }
    const int32_t budget = tested ? std::atoi(m68k_state_rows[s.cpu->state].cycles) : 1000;
    s.cpu->cycles_left = budget;
    s.cpu->instr_pc = s.cpu->pc - 2;
    s.cpu->ir = s.cpu->ird;
    m68k_handlers_full[s.cpu->state](*s.cpu);
    if (s.bus.log.empty())
        s.cpu->cycles_left -= budget;
    std::vector<uint8_t> section;
    m68000_save_state(*s.cpu, section);
    s.cpu->clear_pages();   // the pages go with this frame
    return section;
}

struct paged_case {
    const char* what;
    uint16_t opcode;
    uint16_t ext;
};

// With more cycles than its longest path takes, a full handler runs its steps without the
// budget tests and keeps some fields aside until it leaves. Where it leaves for an address
// error (a handler called on its own returns there), the state section must be the one the
// steps with the tests leave, given no more cycles than the row's total.
TEST(PagedAccess, AnAddressErrorLeavesTheSectionTheTestedStepsLeave)
{
    const paged_case cases[] = {
        {"MOVE.L (A1),D1 from an odd address", 0x2211, 0},
        {"MOVE.L D1,(A1) to an odd address", 0x2281, 0},
        {"MOVE.L 4(A1),D1", 0x2229, 0x0004},
        {"MOVE.L D1,$0101.W", 0x21C1, 0x0101},
    };
    for (const paged_case& c : cases) {
        SCOPED_TRACE(c.what);
        m68k_test::fixture f = m68k_test::boundary_fixture(c.opcode, c.ext);
        f.regs[9] = 0x4901;   // A1
        std::vector<uint8_t> sections[2];
        for (int tested = 0; tested < 2; ++tested) {
            m68k_test::started s(f);
            sections[tested] = section_after_full(s, tested, {0});
            EXPECT_EQ(s.cpu->state, st_address_error);
            EXPECT_TRUE(s.bus.log.empty()) << "an access called out";
        }
        EXPECT_EQ(sections[0], sections[1]);
    }
}

// A full handler whose access finds no page goes on in its partial handler, which calls the
// bus; a bus that refuses the access ends the slice right there, so the section holds what
// the in-budget copy stored back on its way out. The instruction sits at each
// place before the end of a page whose successor has no page (its extension words, operand
// addresses and final prefetch miss in turn), or reads and writes an operand in a page
// without one.
TEST(PagedAccess, AMissingPageLeavesTheSectionTheTestedStepsLeave)
{
    const paged_case cases[] = {
        {"NOP", 0x4E71, 0x4E71},
        {"MOVE.L (A0)+,(A1)+", 0x22D8, 0x4E71},
        {"MOVE.L D1,$70027002.L (MOVEQ #2 next: its constant is made on the way)", 0x23C1, 0x7002},
        {"MOVE.L D1,$0202.W", 0x21C1, 0x0202},
        {"MOVEA.L 16(A0,D0.L),A2", 0x2470, 0x0810},
        {"ADD.L D3,16(A1)", 0xD7A9, 0x0010},
        {"ADDI.W #3,(A4)", 0x0654, 0x0003},
        {"LEA -4(A6),A0", 0x41EE, 0xFFFC},
    };
    // Each layout: the instruction's distance before the page without memory in place, or 0
    // for the instruction at 0x1000 with its operands in that page.
    const uint32_t layouts[] = {2, 4, 6, 8, 10, 12, 0};
    int misses = 0;
    for (const paged_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t back : layouts) {
            SCOPED_TRACE(back ? "opcode " + std::to_string(back) + " bytes before the page" : "operands in the page");
            m68k_test::fixture f = m68k_test::boundary_fixture(c.opcode, c.ext);
            if (back) {
                f.opcode_address = 0x10000 - back;
                f.words.clear();
                for (uint32_t a = f.opcode_address + 2; a < f.opcode_address + 18; a += 2)
                    f.words.push_back({a, c.ext});
            } else {
                for (int a = 8; a < 15; ++a)
                    f.regs[a] += 0x10000;
            }
            std::vector<uint8_t> sections[2];
            bool called_out = false;
            for (int tested = 0; tested < 2; ++tested) {
                m68k_test::started s(f);
                s.bus.refuse_each_once = true;
                sections[tested] = section_after_full(s, tested, {0, 2});
                called_out = !s.bus.log.empty();
            }
            // Without a miss, the tested copy's budget ends the slice at its last access.
            if (!called_out)
                continue;
            ++misses;
            EXPECT_EQ(sections[0], sections[1]);
        }
    }
    EXPECT_GE(misses, 24);
}

}  // namespace
