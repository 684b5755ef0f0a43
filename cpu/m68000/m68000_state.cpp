// The 68000's section of the board state blob: 197 bytes, field by field, little-endian.
// It holds the whole microcode state, so a device saved between slices in the middle of
// an instruction resumes at the same access after loading.
//
// The section is `section_fields` below, one row per field in blob order: the writer, the
// reader and the commit all walk it, so a field is added, moved or dropped in one place.
// Moving or resizing a field changes the bytes old states hold, and with them the board
// blob's layout tag.
#include "cpu/m68000/m68000.h"

#include <type_traits>

namespace {

// One field of the section: where it starts, its width (of one element: `regs` is a run of
// 17), and how to take it from and put it into a device. The value travels as its unsigned
// bit pattern, so a signed field comes back as it went.
struct section_field {
    uint16_t offset;
    uint8_t width;
    uint8_t count;
    const char* name;
    uint64_t (*get)(const m68000_device& cpu, size_t element);
    void (*put)(m68000_device& cpu, size_t element, uint64_t value);
};

template <auto member>
constexpr section_field field(uint16_t offset, const char* name)
{
    using stored = std::remove_cvref_t<decltype(std::declval<m68000_device&>().*member)>;
    if constexpr (std::is_array_v<stored>) {
        using element_type = std::remove_extent_t<stored>;
        using bits = std::make_unsigned_t<element_type>;
        return {offset, uint8_t(sizeof(element_type)), uint8_t(std::extent_v<stored>), name,
                [](const m68000_device& cpu, size_t i) { return uint64_t(bits((cpu.*member)[i])); },
                [](m68000_device& cpu, size_t i, uint64_t v) { (cpu.*member)[i] = element_type(bits(v)); }};
    } else {
        using bits = std::make_unsigned_t<stored>;
        return {offset, uint8_t(sizeof(stored)), 1, name,
                [](const m68000_device& cpu, size_t) { return uint64_t(bits(cpu.*member)); },
                [](m68000_device& cpu, size_t, uint64_t v) { cpu.*member = stored(bits(v)); }};
    }
}

// The section in blob order, each field at its offset from the section's start.
constexpr section_field section_fields[] = {
    field<&m68000_device::regs>(0, "regs"),   // D0-D7, A0-A6, USP, SSP
    field<&m68000_device::instr_pc>(68, "instr_pc"),
    field<&m68000_device::pc>(72, "pc"),
    field<&m68000_device::next_addr>(76, "next_addr"),
    field<&m68000_device::addr_temp>(80, "addr_temp"),
    field<&m68000_device::bus_addr>(84, "bus_addr"),
    field<&m68000_device::data_temp>(88, "data_temp"),
    field<&m68000_device::vector_addr>(92, "vector_addr"),
    field<&m68000_device::a7_index>(96, "a7_index"),   // recomputed from S on load
    field<&m68000_device::cycles_left>(100, "cycles_left"),
    field<&m68000_device::unused_counter>(104, "unused_counter"),
    field<&m68000_device::cycle_debt>(108, "cycle_debt"),
    field<&m68000_device::branch_cond>(112, "branch_cond"),
    field<&m68000_device::reg_index>(116, "reg_index"),
    field<&m68000_device::alu_flags>(120, "alu_flags"),
    field<&m68000_device::sr>(122, "sr"),
    field<&m68000_device::pending_sr>(124, "pending_sr"),
    field<&m68000_device::read_latch>(126, "read_latch"),
    field<&m68000_device::data_out>(128, "data_out"),
    field<&m68000_device::data_in>(130, "data_in"),
    field<&m68000_device::irc>(132, "irc"),
    field<&m68000_device::irc_latch>(134, "irc_latch"),
    field<&m68000_device::ird>(136, "ird"),
    field<&m68000_device::quick_data>(138, "quick_data"),
    field<&m68000_device::alu_out>(140, "alu_out"),
    field<&m68000_device::alu_ext>(142, "alu_ext"),
    field<&m68000_device::alu_in>(144, "alu_in"),
    field<&m68000_device::reg_list>(146, "reg_list"),
    field<&m68000_device::ir>(148, "ir"),
    field<&m68000_device::cycle_type>(150, "cycle_type"),
    field<&m68000_device::fault_status>(152, "fault_status"),
    field<&m68000_device::bit_number>(154, "bit_number"),
    field<&m68000_device::input_bits>(155, "input_bits"),
    field<&m68000_device::nmi_edge>(159, "nmi_edge"),
    field<&m68000_device::int_level>(163, "int_level"),
    field<&m68000_device::int_request>(167, "int_request"),
    field<&m68000_device::ack_line10>(171, "ack_line10"),
    field<&m68000_device::eclock_mark>(172, "eclock_mark"),
    field<&m68000_device::retry>(180, "retry"),
    field<&m68000_device::state>(181, "state"),
    field<&m68000_device::sub_state>(183, "sub_state"),
    field<&m68000_device::next_state>(185, "next_state"),
    field<&m68000_device::post_run>(189, "post_run"),
    field<&m68000_device::stashed_cycles>(193, "stashed_cycles"),
};

// The offset column is the map a reader holds the blob against; the fields must tile the
// section exactly, in that order.
constexpr bool fields_tile_the_section()
{
    size_t at = 0;
    for (const section_field& f : section_fields) {
        if (f.offset != at)
            return false;
        at += size_t(f.width) * f.count;
    }
    return at == m68000_state_section_size;
}
static_assert(fields_tile_the_section());

uint64_t read_field(state_reader& in, uint8_t width)
{
    switch (width) {
    case 1: return in.u8();
    case 2: return in.u16();
    case 4: return in.u32();
    default: return in.u64();
    }
}

void put_field(std::vector<uint8_t>& out, uint8_t width, uint64_t v)
{
    switch (width) {
    case 1: state_put_u8(out, uint8_t(v)); break;
    case 2: state_put_u16(out, uint16_t(v)); break;
    case 4: state_put_u32(out, uint32_t(v)); break;
    default: state_put_u64(out, v); break;
    }
}

// An interrupt request of level 1-7 for st_interrupt.
bool valid_request(uint32_t v)
{
    const uint32_t level = v >> 24;
    return v == m68000_device::interrupt_request(level) && level >= 1 && level <= 7;
}

// 0 decode, 5 trace, or an interrupt request.
bool valid_next_state(uint32_t v)
{
    return v == 0 || v == st_trace || valid_request(v);
}

}  // namespace

void m68000_save_state(const m68000_device& c, std::vector<uint8_t>& out)
{
    for (const section_field& f : section_fields)
        for (size_t i = 0; i < f.count; ++i)
            put_field(out, f.width, f.get(c, i));
}

void m68000_load_state(m68000_device& c, state_reader& in)
{
    c.idle_armed = 0;
    const uint8_t failed_before = in.failed;
    in.failed = 0;
    // The staging copy: a device of its own, so the checks below read the section's fields
    // by their names before the real device sees any of them.
    m68000_device s;
    for (const section_field& f : section_fields)
        for (size_t i = 0; i < f.count; ++i)
            f.put(s, i, read_field(in, f.width));

    // The indices steer the handler tables and the register file: refuse any that does not exist.
    bool valid = true;
    if (s.state >= m68k_state_count || s.sub_state > m68k_state_rows[s.state].max_sub_state)
        valid = false;
    if (!valid_next_state(s.next_state) || s.reg_index > 16)
        valid = false;
    // The request becomes next_state at the next sample; a level above 7 can never be masked.
    if ((s.int_request != 0 && !valid_request(s.int_request)) || s.int_level > 7)
        valid = false;
    if (s.cycle_debt < 0 || s.cycle_debt > m68k_max_cycle_debt)
        valid = false;
    // The writer saves between slices, where no post-run action is pending.
    if (s.post_run != 0 || s.stashed_cycles != 0)
        valid = false;
    const uint8_t truncated = in.failed;
    in.failed = uint8_t(failed_before | truncated);
    if (!valid)
        in.reject();
    // A range refusal the board's own snapshot overrides still commits; a short section never.
    if (truncated || (!valid && in.failed))
        return;

    for (const section_field& f : section_fields)
        for (size_t i = 0; i < f.count; ++i)
            f.put(c, i, f.get(s, i));
    c.update_stack_pointer();
}

void m68000_state_layout(state_layout& layout)
{
    for (const section_field& f : section_fields)
        layout.add(f.name, f.width, f.count);
}
