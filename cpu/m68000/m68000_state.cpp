// The 68000's section of the board state blob: 197 bytes, field by field, little-endian.
// It holds the whole microcode state, so a device saved between slices in the middle of
// an instruction resumes at the same access after loading.
#include "cpu/m68000/m68000.h"

namespace {

// Every field of the section, so the reader can check a whole section before the device
// sees any of it.
struct m68000_section {
    uint32_t regs[17];
    uint32_t instr_pc, pc, next_addr, addr_temp, bus_addr, data_temp, vector_addr, a7_index;
    int32_t cycles_left;
    uint32_t unused_counter;
    int32_t cycle_debt;
    uint32_t branch_cond, reg_index;
    uint16_t alu_flags, sr, pending_sr, read_latch, data_out, data_in, irc, irc_latch, ird;
    uint16_t quick_data, alu_out, alu_ext, alu_in, reg_list, ir, cycle_type, fault_status;
    uint8_t bit_number;
    uint32_t input_bits, nmi_edge, int_level, int_request;
    uint8_t ack_line10;
    uint64_t eclock_mark;
    uint8_t retry;
    uint16_t state, sub_state;
    uint32_t next_state, post_run;
    int32_t stashed_cycles;
};

// An interrupt request of level 1-7 for state 4.
bool valid_request(uint32_t v)
{
    const uint32_t level = v >> 24;
    return (v & 0x00FFFFFF) == st_interrupt && level >= 1 && level <= 7;
}

// 0 decode, 5 trace, or an interrupt request.
bool valid_next_state(uint32_t v)
{
    return v == 0 || v == st_trace || valid_request(v);
}

}  // namespace

void m68000_save_state(const m68000_device& c, std::vector<uint8_t>& out)
{
    for (uint32_t r : c.regs)
        state_put_u32(out, r);
    state_put_u32(out, c.instr_pc);
    state_put_u32(out, c.pc);
    state_put_u32(out, c.next_addr);
    state_put_u32(out, c.addr_temp);
    state_put_u32(out, c.bus_addr);
    state_put_u32(out, c.data_temp);
    state_put_u32(out, c.vector_addr);
    state_put_u32(out, c.a7_index);
    state_put_i32(out, c.cycles_left);
    state_put_u32(out, c.unused_counter);
    state_put_i32(out, c.cycle_debt);
    state_put_u32(out, c.branch_cond);
    state_put_u32(out, c.reg_index);
    state_put_u16(out, c.alu_flags);
    state_put_u16(out, c.sr);
    state_put_u16(out, c.pending_sr);
    state_put_u16(out, c.read_latch);
    state_put_u16(out, c.data_out);
    state_put_u16(out, c.data_in);
    state_put_u16(out, c.irc);
    state_put_u16(out, c.irc_latch);
    state_put_u16(out, c.ird);
    state_put_u16(out, c.quick_data);
    state_put_u16(out, c.alu_out);
    state_put_u16(out, c.alu_ext);
    state_put_u16(out, c.alu_in);
    state_put_u16(out, c.reg_list);
    state_put_u16(out, c.ir);
    state_put_u16(out, c.cycle_type);
    state_put_u16(out, c.fault_status);
    state_put_u8(out, c.bit_number);
    state_put_u32(out, c.input_bits);
    state_put_u32(out, c.nmi_edge);
    state_put_u32(out, c.int_level);
    state_put_u32(out, c.int_request);
    state_put_u8(out, c.ack_line10);
    state_put_u64(out, c.eclock_mark);
    state_put_u8(out, c.retry);
    state_put_u16(out, c.state);
    state_put_u16(out, c.sub_state);
    state_put_u32(out, c.next_state);
    state_put_u32(out, c.post_run);
    state_put_i32(out, c.stashed_cycles);
}

void m68000_load_state(m68000_device& c, state_reader& in)
{
    const uint8_t failed_before = in.failed;
    in.failed = 0;
    m68000_section s{};
    for (uint32_t& r : s.regs)
        r = in.u32();
    s.instr_pc = in.u32();
    s.pc = in.u32();
    s.next_addr = in.u32();
    s.addr_temp = in.u32();
    s.bus_addr = in.u32();
    s.data_temp = in.u32();
    s.vector_addr = in.u32();
    s.a7_index = in.u32();
    s.cycles_left = in.i32();
    s.unused_counter = in.u32();
    s.cycle_debt = in.i32();
    s.branch_cond = in.u32();
    s.reg_index = in.u32();
    s.alu_flags = in.u16();
    s.sr = in.u16();
    s.pending_sr = in.u16();
    s.read_latch = in.u16();
    s.data_out = in.u16();
    s.data_in = in.u16();
    s.irc = in.u16();
    s.irc_latch = in.u16();
    s.ird = in.u16();
    s.quick_data = in.u16();
    s.alu_out = in.u16();
    s.alu_ext = in.u16();
    s.alu_in = in.u16();
    s.reg_list = in.u16();
    s.ir = in.u16();
    s.cycle_type = in.u16();
    s.fault_status = in.u16();
    s.bit_number = in.u8();
    s.input_bits = in.u32();
    s.nmi_edge = in.u32();
    s.int_level = in.u32();
    s.int_request = in.u32();
    s.ack_line10 = in.u8();
    s.eclock_mark = in.u64();
    s.retry = in.u8();
    s.state = in.u16();
    s.sub_state = in.u16();
    s.next_state = in.u32();
    s.post_run = in.u32();
    s.stashed_cycles = in.i32();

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

    for (int i = 0; i < 17; ++i)
        c.regs[i] = s.regs[i];
    c.instr_pc = s.instr_pc;
    c.pc = s.pc;
    c.next_addr = s.next_addr;
    c.addr_temp = s.addr_temp;
    c.bus_addr = s.bus_addr;
    c.data_temp = s.data_temp;
    c.vector_addr = s.vector_addr;
    c.a7_index = s.a7_index;
    c.cycles_left = s.cycles_left;
    c.unused_counter = s.unused_counter;
    c.cycle_debt = s.cycle_debt;
    c.branch_cond = s.branch_cond;
    c.reg_index = s.reg_index;
    c.alu_flags = s.alu_flags;
    c.sr = s.sr;
    c.pending_sr = s.pending_sr;
    c.read_latch = s.read_latch;
    c.data_out = s.data_out;
    c.data_in = s.data_in;
    c.irc = s.irc;
    c.irc_latch = s.irc_latch;
    c.ird = s.ird;
    c.quick_data = s.quick_data;
    c.alu_out = s.alu_out;
    c.alu_ext = s.alu_ext;
    c.alu_in = s.alu_in;
    c.reg_list = s.reg_list;
    c.ir = s.ir;
    c.cycle_type = s.cycle_type;
    c.fault_status = s.fault_status;
    c.bit_number = s.bit_number;
    c.input_bits = s.input_bits;
    c.nmi_edge = s.nmi_edge;
    c.int_level = s.int_level;
    c.int_request = s.int_request;
    c.ack_line10 = s.ack_line10;
    c.eclock_mark = s.eclock_mark;
    c.retry = s.retry;
    c.state = s.state;
    c.sub_state = s.sub_state;
    c.next_state = s.next_state;
    c.post_run = s.post_run;
    c.stashed_cycles = s.stashed_cycles;
    c.update_stack_pointer();
}
