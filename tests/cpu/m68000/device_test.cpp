// Construction, start, reset and the 197-byte state section.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "m68k_harness.h"

namespace {

using m68k_test::make_cpu;
using m68k_test::recording_bus;

// Checks what start and reset leave in a device, then the byte layout of its saved state and how
// loading treats good and bad sections. Devices come from make_cpu on a recording bus; saved()
// turns one into bytes, and m68000_load_state takes bytes back through a state_reader, which
// reports failure in failed and its progress in pos. Comparing two saved sections stands in for
// comparing two devices, so a field outside the section would go unnoticed. Loading derives
// a7_index from the S bit of sr, so tests that compare bytes must make the two agree or allow for
// the difference.
TEST(Device, StartClearsEverythingAndResetPicksTheUserStack)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    EXPECT_EQ(cpu->a7_index, 0u);
    EXPECT_EQ(cpu->sr, 0);
    EXPECT_EQ(cpu->state, st_reset);
    EXPECT_EQ(cpu->decode_table, m68k_decode_table().data());
    EXPECT_EQ(cpu->inputs_are_levels, 1);
    EXPECT_EQ(cpu->cpu_space_view.cpu_space, 1);
    EXPECT_EQ(cpu->program_view.cpu_space, 0);
    // Both fields get nonzero values first, so the zeros checked after reset() must come from
    // reset() itself.
    cpu->cycle_debt = 12;
    cpu->post_run = 1;
    cpu->reset();
    // Register 15 is the user stack pointer and 16 the supervisor one. The index of 0 before the
    // reset selects D0, so reset() has to run before A7 is used.
    EXPECT_EQ(cpu->a7_index, 15u);
    EXPECT_EQ(cpu->cycle_debt, 0);
    EXPECT_EQ(cpu->post_run, 0u);
}

// The vector starts empty, so an index into the result is an offset within the section.
std::vector<uint8_t> saved(const m68000_device& cpu)
{
    std::vector<uint8_t> blob;
    m68000_save_state(cpu, blob);
    return blob;
}

TEST(StateSection, FieldsSitAtTheirOffsets)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    // Registers take four bytes each from offset 0, so regs[16] starts at 64. Values are stored
    // low byte first: 0x44 lands at 64 and 0x11 at 67.
    cpu->regs[16] = 0x11223344;
    cpu->reg_index = 16;
    cpu->sr = 0x2704;
    cpu->bit_number = 0x5A;
    cpu->eclock_mark = 0x0102030405060708ull;
    cpu->retry = 1;
    cpu->state = m68k_state::op_nop;
    cpu->sub_state = 2;
    cpu->next_state = 0x07000004;
    // As 32 bits, -2 is 0xFFFFFFFE, giving 0xFE at 193 and 0xFF at 196, the last byte of the
    // section.
    cpu->stashed_cycles = -2;
    const std::vector<uint8_t> b = saved(*cpu);
    ASSERT_EQ(b.size(), m68000_state_section_size);
    EXPECT_EQ(b[64], 0x44);
    EXPECT_EQ(b[67], 0x11);
    EXPECT_EQ(b[116], 16);
    EXPECT_EQ(b[122], 0x04);
    EXPECT_EQ(b[123], 0x27);
    EXPECT_EQ(b[154], 0x5A);
    EXPECT_EQ(b[172], 0x08);
    EXPECT_EQ(b[179], 0x01);
    EXPECT_EQ(b[180], 1);
    EXPECT_EQ(b[181] | b[182] << 8, m68k_state::op_nop);
    EXPECT_EQ(b[183] | b[184] << 8, 2);
    EXPECT_EQ(b[188], 0x07);
    EXPECT_EQ(b[193], 0xFE);
    EXPECT_EQ(b[196], 0xFF);
}

TEST(StateSection, SaveLoadSaveGivesTheSameBytesAndRecomputesTheStackIndex)
{
    recording_bus bus;
    auto cpu = make_cpu(bus);
    // Register i holds the byte i four times, so registers that swap places change the saved
    // bytes.
    for (int i = 0; i < 17; ++i)
        cpu->regs[i] = uint32_t(i * 0x01010101);
    cpu->sr = 0x2000;
    cpu->a7_index = 15;   // disagrees with S
    cpu->state = m68k_state::op_nop;
    cpu->sub_state = 1;
    const std::vector<uint8_t> first = saved(*cpu);
    auto other = make_cpu(bus);
    state_reader in(first.data(), first.size());
    m68000_load_state(*other, in);
    ASSERT_FALSE(in.failed);
    EXPECT_EQ(in.pos, m68000_state_section_size);
    EXPECT_EQ(other->a7_index, 16u);
    std::vector<uint8_t> again = saved(*other);
    // Patching one byte is enough: the index went from 15 to 16, and the upper three bytes of the
    // field are zero in both sections.
    again[96] = first[96];   // a7_index was recomputed
    EXPECT_EQ(again, first);
}

// Every byte of a section goes through the reader into the device and back out through the
// writer. Bytes the reader holds to a range keep a good value; all others differ from their
// neighbours, so a field read at the wrong place or width changes a value or a byte. The
// offsets are those of the states already saved.
TEST(StateSection, EachByteOfALoadedSectionLandsInItsFieldAndIsWrittenBack)
{
    recording_bus bus;
    auto source = make_cpu(bus);
    source->sr = 0x2000;
    // The index must agree with the S bit set above. Loading recomputes it as 16, and any other
    // value here would break the byte comparison at the end.
    source->a7_index = 16;
    source->state = m68k_state::op_nop;
    std::vector<uint8_t> blob = saved(*source);
    // Each pair is an offset and a width in bytes, such as state at 181 or the four bytes of
    // next_state at 185.
    const std::pair<size_t, size_t> held[] = {
        {96, 4}, {108, 4}, {116, 4}, {122, 2}, {163, 4}, {167, 4},
        {181, 2}, {183, 2}, {185, 4}, {189, 4}, {193, 4},
    };
    for (size_t i = 0; i < blob.size(); ++i) {
        const bool kept = std::any_of(std::begin(held), std::end(held),
                                      [i](auto h) { return i >= h.first && i < h.first + h.second; });
        // The factor 37 is odd, so the pattern repeats only after 256 positions and the filled
        // bytes all differ. Offset 0 gets 11, offset 1 gets 48.
        if (!kept)
            blob[i] = uint8_t(i * 37 + 11);
    }
    auto cpu = make_cpu(bus);
    state_reader in(blob.data(), blob.size());
    m68000_load_state(*cpu, in);
    ASSERT_FALSE(in.failed);
    ASSERT_EQ(in.pos, m68000_state_section_size);

    struct placed { const char* name; size_t at; size_t width; uint64_t value; };
    // The cast on cycles_left matters because its top byte, at offset 103, is filled with 0xEE.
    // Widened as a negative signed number, it would have ones in the upper 32 bits and miss the
    // expected value.
    const placed fields[] = {
        {"D0", 0, 4, cpu->regs[0]},
        {"SSP", 64, 4, cpu->regs[16]},
        {"instr_pc", 68, 4, cpu->instr_pc},
        {"cycles_left", 100, 4, uint32_t(cpu->cycles_left)},
        {"unused_counter", 104, 4, cpu->unused_counter},
        {"alu_flags", 120, 2, cpu->alu_flags},
        {"ird", 136, 2, cpu->ird},
        {"alu_in", 144, 2, cpu->alu_in},
        {"fault_status", 152, 2, cpu->fault_status},
        {"bit_number", 154, 1, cpu->bit_number},
        {"input_bits", 155, 4, cpu->input_bits},
        {"nmi_edge", 159, 4, cpu->nmi_edge},
        {"ack_line10", 171, 1, cpu->ack_line10},
        {"eclock_mark", 172, 8, cpu->eclock_mark},
        {"retry", 180, 1, cpu->retry},
    };
    for (const placed& f : fields) {
        // Rebuilds the value from the blob, low byte first. For ird, 0xB3 at 136 and 0xD8 at 137
        // give 0xD8B3.
        uint64_t expected = 0;
        for (size_t i = 0; i < f.width; ++i)
            expected |= uint64_t(blob[f.at + i]) << (8 * i);
        EXPECT_EQ(f.value, expected) << f.name;
    }
    // Fields missing from the list above are covered here, since their bytes must also survive the
    // trip through the device.
    EXPECT_EQ(saved(*cpu), blob);
}

// Each case breaks one value of a good section; the load must fail and change nothing.
TEST(StateSection, RefusedSectionsLeaveTheDeviceAsItWas)
{
    recording_bus bus;
    auto source = make_cpu(bus);
    source->state = m68k_state::op_nop;
    const std::vector<uint8_t> good = saved(*source);
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct broken { const char* what; std::vector<uint8_t> blob; };
    std::vector<broken> cases;
    // Works on a fresh copy of the good section, so one case's damage does not carry into the
    // next.
    auto with = [&](const char* what, auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    // States are numbered from 0, so the count itself is the first number out of range.
    with("state beyond the last", [&](auto& b) { put16(b, 181, uint16_t(m68k_state_count)); });
    with("sub-state NOP does not have", [&](auto& b) { put16(b, 183, 3); });
    // st_illegal is a valid state number, so this shows that next_state is held to a narrower set
    // than state.
    with("next_state neither decode, trace nor a request", [&](auto& b) { put32(b, 185, st_illegal); });
    with("interrupt request of level 0", [&](auto& b) { put32(b, 185, m68000_device::interrupt_request(0)); });
    // The register file has indexes 0 to 16, which makes 17 the first bad one.
    with("register index beyond the file", [&](auto& b) { put32(b, 116, 17); });
    // The cut falls right after state, so the fields up to there are readable and good. A load
    // that stored fields as it read them would already have changed the device.
    with("cut 183 bytes in", [&](auto& b) { b.resize(183); });
    with("empty", [&](auto& b) { b.clear(); });
    for (const broken& c : cases) {
        auto cpu = make_cpu(bus);
        cpu->regs[3] = 0xCAFEF00D;
        // This differs from the NOP state in most of the sections, so a partly applied load would
        // show in the comparison with before.
        cpu->state = st_illegal;
        const std::vector<uint8_t> before = saved(*cpu);
        state_reader in(c.blob.data(), c.blob.size());
        m68000_load_state(*cpu, in);
        EXPECT_TRUE(in.failed) << c.what;
        EXPECT_EQ(saved(*cpu), before) << c.what;
    }
    // The largest sub-state of a state and a pending level-7 request are accepted.
    std::vector<uint8_t> edge = good;
    // The state has to change along with the sub-state, because the limit depends on it: NOP
    // already refuses 3, while the interrupt state accepts 16.
    put16(edge, 181, st_interrupt);
    put16(edge, 183, 16);
    put32(edge, 185, 0x07000004);
    auto cpu = make_cpu(bus);
    state_reader in(edge.data(), edge.size());
    m68000_load_state(*cpu, in);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(cpu->sub_state, 16);
}

}  // namespace
