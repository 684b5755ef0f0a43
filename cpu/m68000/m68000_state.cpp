// The 68000's state section: its fields are `m68000_state_fields` (m68000.h); this is what
// the writer and the reader do around them. The reader stages the section in a device of its
// own, so the checks read the fields by their names before the real device sees any of them.
#include "cpu/m68000/m68000.h"

namespace {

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
    state_saver f(out);
    m68000_state_fields(f, c);
}

void m68000_load_state(m68000_device& c, state_reader& in)
{
    c.idle_armed = 0;
    const uint8_t failed_before = in.failed;
    in.failed = 0;
    const size_t start = in.pos;
    m68000_device s;
    state_loader f(in);
    m68000_state_fields(f, s);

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

    // The commit reads the same bytes again, into the device: the walk has no range of its
    // own to refuse, and the section fits, so this read cannot fail.
    const size_t end = in.pos;
    in.pos = start;
    m68000_state_fields(f, c);
    in.pos = end;
    c.update_stack_pointer();
}
