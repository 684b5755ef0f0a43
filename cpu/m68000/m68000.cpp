#include "cpu/m68000/m68000.h"

#include <utility>

#include "core/exec_unit.h"

namespace {

// One line's constants, each line a constant evaluation of its own: the whole table in one
// would take clang past its default limit on the steps of an evaluation.
template <uint32_t line>
constexpr std::array<uint16_t, 4096> line_quick_constants = [] {
    std::array<uint16_t, 4096> constants{};
    uint16_t* out = constants.data();
    for (uint32_t low = 0; low < 4096; ++low)
        *out++ = m68k_quick_constant(uint16_t(line << 12 | low));
    return constants;
}();

// The lines joined through plain pointers: a step each, where the array's operator[] costs a call.
template <uint32_t... lines>
constexpr std::array<uint16_t, 65536> quick_constants(std::integer_sequence<uint32_t, lines...>)
{
    std::array<uint16_t, 65536> table{};
    uint16_t* out = table.data();
    for (const uint16_t* line : {line_quick_constants<lines>.data()...})
        for (const uint16_t* in = line; in != line + 4096; ++in)
            *out++ = *in;
    return table;
}

}  // namespace

// Built by the compiler, so no start-up order can find it empty.
constexpr std::array<uint16_t, 65536> m68k_quick_data = quick_constants(std::make_integer_sequence<uint32_t, 16>{});

m68000_device::m68000_device()
{
    handlers_full = m68k_handlers_full;
    handlers_partial = m68k_handlers_partial;
    data_view = m68000_bus_view{&bus, 0xFFFFFF, 0};
    program_view = m68000_bus_view{&bus, 0xFFFFFF, 0};
    cpu_space_view = m68000_bus_view{&bus, 0xFFFFFF, 1};
}

void m68000_device::clear_pages()
{
    for (size_t n = 0; n < page_count; ++n) {
        read_pages[n] = nullptr;
        write_pages[n] = nullptr;
    }
}

void m68000_device::update_stack_pointer()
{
    a7_index = (sr & 0x2000) ? 16 : 15;
    reg_slot[15] = uint8_t(a7_index);
}

void m68000_device::start()
{
    for (uint32_t& r : regs)
        r = 0;
    instr_pc = pc = next_addr = addr_temp = bus_addr = data_temp = vector_addr = 0;
    a7_index = 0;
    reg_slot[15] = 0;
    cycles_left = 0;
    unused_counter = 0;
    cycle_debt = 0;
    branch_cond = reg_index = 0;
    alu_flags = sr = pending_sr = read_latch = data_out = data_in = irc = irc_latch = 0;
    ird = quick_data = alu_out = alu_ext = alu_in = reg_list = ir = cycle_type = 0;
    fault_status = 0;
    bit_number = 0;
    input_bits = nmi_edge = int_level = int_request = 0;
    ack_line10 = 0;
    eclock_mark = 0;
    state = sub_state = 0;
    next_state = post_run = 0;
    stashed_cycles = 0;
    idle_armed = 0;
}

void m68000_device::reset()
{
    state = st_reset;
    sub_state = 0;
    post_run = 0;
    stashed_cycles = 0;
    cycle_debt = 0;
    eclock_mark = 0;
    idle_armed = 0;
    update_stack_pointer();
}

const std::array<uint16_t, 65536>& m68k_decode_table()
{
    static const std::array<uint16_t, 65536> table = [] {
        std::array<uint16_t, 65536> built;
        built.fill(st_illegal);
        // The first pattern that claims an opcode keeps it.
        for (size_t i = 0; m68k_decode_patterns[i][1] != 0; ++i) {
            const uint16_t bits = m68k_decode_patterns[i][0];
            const uint16_t mask = m68k_decode_patterns[i][1];
            const uint16_t free_bits = uint16_t(~mask);
            uint16_t x = 0;
            for (;;) {
                uint16_t& entry = built[uint16_t(bits | x)];
                if (entry == st_illegal)
                    entry = m68k_decode_patterns[i][2];
                if (x == free_bits)
                    break;
                x = uint16_t(((x | mask) + 1) & free_bits);   // next combination of the free bits
            }
        }
        return built;
    }();
    return table;
}

void m68000_device::run()
{
    const int32_t paid = cycles_left - cycle_debt;
    if (paid < 0) {
        cycles_left = 0;
        cycle_debt = -paid;
    } else {
        cycles_left = paid;
        cycle_debt = 0;
    }
    in_run = 1;
    if (idle_armed)
        resume_wait();
    for (;;) {
        if (cycles_left > 0 && sub_state != 0) {
            refresh_attention();
            handlers_partial[state](*this);
        }
        while (cycles_left > 0) {
            // A note (a loop's branch, a pass of STOP) cleared the flag to stop the chain here.
            if (!in_run) {
                in_run = 1;
                wait_in_one_step();
                continue;
            }
            enter_state();
            refresh_attention();
            handlers_full[state](*this);
        }
        if (post_run == 0)
            break;
        do_post_run();
    }
    leave_chain();
    if (cycles_left != 0) {
        cycle_debt = -cycles_left;
        cycles_left = 0;
    }
}

void m68000_device::do_post_run()
{
    if (post_run == 0)
        return;
    cycles_left = stashed_cycles;
    stashed_cycles = 0;
    if (post_run == 1) {
        state = st_bus_error;
        sub_state = 0;
        cycles_left -= 10;
    }
    post_run = 0;
}

void m68000_device::abort_access(uint32_t action)
{
    post_run = action;
    stashed_cycles = cycles_left;
    cycles_left = 0;
}

// Interrupt inputs.

void m68000_device::set_input_line(int32_t line, int32_t state_value)
{
    idle_armed = 0;
    attention = 1;
    uint32_t bit;
    // Level 7 has two inputs: its own line and the NMI line, whose acknowledge goes back to the
    // line that raised it.
    if (line == exec_line_nmi || line == 7) {
        ack_line10 = line == exec_line_nmi ? 1 : 0;
        if (!inputs_are_levels)
            return;
        bit = 1u << 7;
    } else {
        if (line < 0 || line > (inputs_are_levels ? 7 : 2))
            return;
        bit = 1u << line;
    }
    if (state_value == 1)
        input_bits |= bit;
    else
        input_bits &= ~bit;
    const bool was_seven = int_level == 7;
    uint32_t level = 0;
    if (inputs_are_levels) {
        for (uint32_t l = 7; l >= 1; --l) {
            if (input_bits & (1u << l)) {
                level = l;
                break;
            }
        }
    } else {
        level = input_bits & 7;
    }
    int_level = level;
    if (level == 7 && !was_seven) {
        nmi_edge = 1;
        int_request = interrupt_request(7);
        return;
    }
    update_interrupt_request();
}

void m68000_device::update_interrupt_request()
{
    if (nmi_edge)
        int_request = interrupt_request(7);
    else if (((sr >> 8) & 7) < int_level)
        int_request = interrupt_request(int_level);
    else
        int_request = 0;
    refresh_attention();
}

void m68000_device::acknowledge_interrupt()
{
    const uint32_t level = (next_state >> 24) & 0xFF;
    // A core driven without a board (tests, benchmark) has no exec unit whose lines to release.
    if (exec && inputs_are_levels) {
        exec_unit_acknowledge(exec, level == 7 ? (ack_line10 ? exec_line_nmi : 7) : int32_t(level));
    } else if (exec) {
        for (int32_t pin = 0; pin < 3; ++pin)
            if (level & (1u << pin))
                exec_unit_acknowledge(exec, pin);
    }
    if (level == 7) {
        nmi_edge = 0;
        update_interrupt_request();
    }
}

void m68000_device::vector_address()
{
    vector_addr = (uint32_t(data_in) * 4) & 0x3FC;
    int_request = 0;
}
