// The sound CPU: a Z80 executed instruction by instruction, each bus access charging its
// T-states against a cycle counter that the scheduler fills through the exec unit.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/idle_slot.h"
#include "core/state_io.h"

struct exec_unit;

static_assert(std::endian::native == std::endian::little,
              "register cells overlay their bytes in little-endian order");

// A 32-bit register cell holding one 16-bit pair in its low half (upper half always zero).
// b.l is the second register of the pair (F, C, E, L), b.h the first (A, B, D, H).
union z80_cell {
    uint32_t d;
    struct { uint16_t l, h; } w;
    struct { uint8_t l, h, h2, h3; } b;
};

// Flag bits.
inline constexpr uint8_t z80_flag_s = 0x80;
inline constexpr uint8_t z80_flag_z = 0x40;
inline constexpr uint8_t z80_flag_y = 0x20;
inline constexpr uint8_t z80_flag_h = 0x10;
inline constexpr uint8_t z80_flag_x = 0x08;
inline constexpr uint8_t z80_flag_pv = 0x04;
inline constexpr uint8_t z80_flag_n = 0x02;
inline constexpr uint8_t z80_flag_c = 0x01;

// Flag tables shared by every device of the process; built by the first init.
extern uint8_t z80_sz_table[256];
extern uint8_t z80_szp_table[256];
extern uint8_t z80_bit_table[256];
extern uint8_t z80_inc_table[256];
extern uint8_t z80_dec_table[256];
extern uint8_t z80_add_table[2][65536];   // [carry in][old A * 256 + result]
extern uint8_t z80_sub_table[2][65536];

// T-states of an opcode fetch, of a memory read or write, and of a port read or write.
inline constexpr uint8_t z80_m1_cycles = 4;
inline constexpr uint8_t z80_mem_cycles = 3;
inline constexpr uint8_t z80_io_cycles = 4;

// A chain of prefixes that has gone once round the whole address space without ending.
inline constexpr uint32_t z80_endless_chain = 0x10000;
// The most T-states a run can end past its budget (with the constructor's access costs): the
// budget is tested between instructions only, so with one T-state left an interrupt's
// acceptance (at most 19: mode 2, or a CALL in mode 0) and one instruction can follow. The
// longest instruction is a chain of prefixes: under `z80_endless_chain` prefix fetches of 4
// T-states before it ends in an opcode (at most 23 T-states with its own prefix, as in
// DD CB d op or EX (SP),IX), or, made of prefixes alone, stops once the budget is spent.
inline constexpr int32_t z80_max_overrun = 19 + static_cast<int32_t>(z80_endless_chain) * 4 + 23;

class z80_device {
public:
    uint8_t (*mem_read)(void* user, uint16_t address) = nullptr;
    void (*mem_write)(void* user, uint16_t address, uint8_t data) = nullptr;
    uint8_t (*io_read)(void* user, uint16_t port) = nullptr;    // null: ports read 0xFF
    void (*io_write)(void* user, uint16_t port, uint8_t data) = nullptr;   // null: dropped
    void* user = nullptr;
    // Plain memory, when set: the 64 KiB every memory access reads and writes directly in
    // place of `mem_read` and `mem_write`, for a map that is RAM from end to end.
    uint8_t* memory = nullptr;
    exec_unit* exec = nullptr;   // only used to acknowledge interrupts

    z80_cell prepc{}, pc{}, sp{}, af{}, bc{}, de{}, hl{}, ix{}, iy{}, wz{};
    z80_cell af2{}, bc2{}, de2{}, hl2{};
    uint8_t q = 0;        // 0x28 after an opcode fetch, 0 once the instruction writes F
    uint8_t prev_q = 0;   // the previous instruction's q, read by SCF and CCF
    uint8_t r = 0;        // bits 0-6 count opcode fetches
    uint8_t r2 = 0;       // bit 7 of R as last written by LD R,A
    uint8_t iff1 = 0, iff2 = 0, halt = 0, im = 0, i = 0;
    uint8_t nmi_state = 0, nmi_pending = 0, irq_state = 0;
    int32_t wait_state = 0;
    int32_t busreq_state = 0;
    uint8_t after_ei = 0;
    uint8_t after_ldair = 0;
    uint32_t ea = 0;
    int32_t icount = 0;
    // The access costs the callbacks are charged; memory in place charges the constants.
    uint8_t m1_cycles = z80_m1_cycles;
    uint8_t mem_cycles = z80_mem_cycles;
    uint8_t io_cycles = z80_io_cycles;
    // The count the run loop runs instructions down to without looking at anything else: 0, or
    // INT32_MAX while it has more to do between instructions than fetch the next (WAIT, an NMI,
    // an interrupt IFF1 lets in, HALT, or the one-instruction shadow of EI or LD A,I / LD A,R),
    // so that one test per instruction covers the budget and every rare condition. Worked out
    // from those fields at every change the device makes and at the start of every run: code
    // outside the device changes them between runs or through `set_input_line`. Not part of
    // the state section.
    int32_t icount_floor = 0;

    // Exact idle (z80_idle.cpp). Where a short loop that one observed pass proves changes
    // nothing (every access a read of `memory`, no port, the state section the same after the
    // pass but for the count and R) is reached, `run` takes the whole passes that fit in the
    // slice at once and steps through the rest, so T-states, R, port accesses, acknowledges
    // and the state section are those of the step-by-step run. Only with `memory` set.
    // `idle_waits` is the owner's switch (on by default; off, every pass runs step by step);
    // the rest is bookkeeping for speed alone, outside the state section.
    static constexpr uint16_t idle_loop_reach = 128;   // bytes from a loop's head to its branch's end
    static constexpr int idle_loop_instructions = 16;  // the longest pass an observation runs
    static constexpr size_t idle_slot_count = 8;
    // The last proven wait: the section's bytes at its head (the count and R left out), every
    // distinct byte its pass read (code and data), and what one pass costs and fetches.
    struct idle_proof {
        static constexpr size_t image_capacity = 128;
        static constexpr size_t read_capacity = 32;
        size_t image_length = 0;   // 0: nothing proven
        unsigned char image[image_capacity] = {};
        uint32_t head = 0xFFFFFFFF;
        uint16_t read_address[read_capacity] = {};
        uint8_t read_value[read_capacity] = {};
        uint8_t reads = 0;      // read_capacity + 1: more bytes than the proof holds
        uint8_t fetches = 0;    // R's advance over a pass
        int32_t pass = 0;       // T-states
    };
    uint8_t idle_waits = 1;
    idle_slot idle_slots[idle_slot_count] = {};
    idle_proof idle_last{};
    // Set when the run took passes of `idle_last` at once: it then ended inside that wait, and
    // the next run goes on from the same instruction of the same pass, unless something but
    // `run` changed the section in between. Every entry point that can (`init`, `reset`,
    // `set_input_line`, the section's reader) clears it; code that writes a field of the
    // section itself between runs must clear it too (`icount`, the budget, excepted).
    uint8_t idle_armed = 0;
    // The head a taken backward branch noted for the run loop to try, or none.
    static constexpr uint32_t idle_no_note = 0xFFFFFFFF;
    uint32_t idle_note = idle_no_note;
    uint64_t idle_passes = 0;   // passes taken at once so far, for tests and benchmarks

    z80_device() = default;

    // Power-on: builds the flag tables once, then sets the register file.
    void init();
    void reset();
    // Executes until icount is 0 or below after an instruction, or WAIT is asserted.
    void run();
    void set_input_line(int32_t line, int32_t state);

    void check_interrupts();
    void take_nmi();
    void take_interrupt();

private:
    void wait_in_one_step();
    bool observe_pass(idle_proof& proof);
    void resume_wait();
    // One instruction through the callbacks, as the run loop runs it between its rare checks.
    void step_through_callbacks();
    // A taken branch from `end` (the address after it) back to a short loop's head: ends the
    // run loop's chain so that the loop may be tried, unless the head failed its proof
    // lately. In place only; the callbacks form never takes a wait at once.
    template <bool in_place> void note_loop_branch(uint16_t end, uint16_t head);

    // Every operation that reaches memory comes in two forms, chosen once per run: memory in
    // place (`in_place`, the costs as constants) and the callbacks.
    template <bool in_place> void run_on();
    template <bool in_place> void check_interrupts_on();
    template <bool in_place> void take_nmi_on();
    template <bool in_place> void take_interrupt_on();
    void update_icount_floor();
    void raise_icount_floor() { icount_floor = INT32_MAX; }

    // What every instruction moves: the address of the next byte, the count and R. In place the
    // run loop keeps them in a copy of its own that the compiler can hold in host registers
    // (nothing else can reach it, not even a store through `memory`), and writes them back
    // before anything outside the loop may look: a port access, the end of the loop. Through
    // the callbacks, which may read the count at any access, they are the fields themselves.
    template <bool in_place> struct live;
    template <bool in_place> live<in_place> open_live();
    template <bool in_place> void close_live(const live<in_place>& l);
    template <bool in_place> static void eat_cycles(live<in_place>& l, int32_t n) { l.icount -= n; }
    // Runs an instruction kept out of line (the prefixed ones) on a copy of `l`, which alone has
    // its address taken, so that the loop's own copy can stay in host registers.
    template <bool in_place> void apart(live<in_place>& l, void (z80_device::*body)(live<in_place>&));

    template <bool in_place> uint8_t mem_get(live<in_place>& l, uint16_t address);
    template <bool in_place> uint8_t fetch_opcode(live<in_place>& l);
    template <bool in_place> uint8_t fetch_arg(live<in_place>& l);
    template <bool in_place> uint16_t fetch_arg16(live<in_place>& l);
    template <bool in_place> uint8_t read_byte(live<in_place>& l, uint16_t address);
    template <bool in_place> void write_byte(live<in_place>& l, uint16_t address, uint8_t data);
    template <bool in_place> uint8_t port_in(live<in_place>& l, uint16_t port);
    template <bool in_place> void port_out(live<in_place>& l, uint16_t port, uint8_t data);
    template <bool in_place> void push_word(live<in_place>& l, uint16_t value);
    template <bool in_place> uint16_t pop_word(live<in_place>& l);
    template <bool in_place> void read_word(live<in_place>& l, uint16_t address, z80_cell& p);
    template <bool in_place> void op_ret(live<in_place>& l);

    template <bool in_place> void execute_op(live<in_place>& l, uint8_t op);
    template <bool in_place> void execute_cb(live<in_place>& l);
    template <bool in_place> void execute_ed(live<in_place>& l);
    template <bool in_place> void execute_dd(live<in_place>& l);
    template <bool in_place> void execute_fd(live<in_place>& l);
    template <bool in_place> void execute_index(live<in_place>& l, z80_cell* xy);
    template <bool in_place> void execute_ddcb(live<in_place>& l);
    template <bool in_place> void execute_fdcb(live<in_place>& l);
    template <bool in_place> void execute_indexed_bit(live<in_place>& l, uint16_t index);

    // One instance per opcode, so register, mask and operation are fixed at compile time.
    template <bool in_place, int op> void ld_case(live<in_place>& l);
    template <bool in_place, int op> void alu_case(live<in_place>& l);
    template <bool in_place, int op> void branch_case(live<in_place>& l);
    template <bool in_place, int op> void inc_dec_hl_case(live<in_place>& l);
    template <bool in_place, int op> void rst_case(live<in_place>& l);
    template <bool in_place, int op> void cb_case(live<in_place>& l);
    template <bool in_place, int op> void indexed_bit_case(live<in_place>& l, uint16_t address);

    uint8_t& reg8(int index);
    bool condition(int cc) const;
    void alu(int op, uint8_t v);
    uint8_t rotate_shift(int kind, uint8_t v);
    template <bool in_place> void add16(live<in_place>& l, z80_cell& d, uint16_t s);
    template <bool in_place> void adc16(live<in_place>& l, uint16_t s);
    template <bool in_place> void sbc16(live<in_place>& l, uint16_t s);
    template <bool in_place> void jp_cond(live<in_place>& l, bool taken);
    template <bool in_place> void block_repeat(live<in_place>& l);
    template <bool in_place> void block_io_flags(live<in_place>& l, uint8_t v, uint16_t k, bool repeating);
};

// q after an opcode fetch, until the instruction writes F.
inline constexpr uint8_t z80_q_untouched = 0x28;

// The Z80's state section, field by field (core/state_io.h). A register cell keeps only its
// low half (the upper half is always zero), `ea` likewise; every flag is 0 or 1 and every
// input level the exec unit drives is 0 or 1.
template <class io, class cpu_record>
constexpr void z80_state_fields(io& f, cpu_record& c)
{
    const auto flag = [](int64_t v) { return v == 0 || v == 1; };
    const auto q_mask = [](int64_t v) { return v == 0 || v == z80_q_untouched; };
    f.masked(c.prepc.d, "prepc", 0xFFFF);
    f.masked(c.pc.d, "pc", 0xFFFF);
    f.masked(c.sp.d, "sp", 0xFFFF);
    f.masked(c.af.d, "af", 0xFFFF);
    f.masked(c.bc.d, "bc", 0xFFFF);
    f.masked(c.de.d, "de", 0xFFFF);
    f.masked(c.hl.d, "hl", 0xFFFF);
    f.masked(c.ix.d, "ix", 0xFFFF);
    f.masked(c.iy.d, "iy", 0xFFFF);
    f.masked(c.wz.d, "wz", 0xFFFF);
    f.masked(c.af2.d, "af2", 0xFFFF);
    f.masked(c.bc2.d, "bc2", 0xFFFF);
    f.masked(c.de2.d, "de2", 0xFFFF);
    f.masked(c.hl2.d, "hl2", 0xFFFF);
    f(c.r, "r");
    f(c.r2, "r2", [](int64_t v) { return v == 0 || v == 0x80; });
    f(c.prev_q, "prev_q", q_mask);
    f(c.q, "q", q_mask);
    f(c.iff1, "iff1", flag);
    f(c.iff2, "iff2", flag);
    f(c.halt, "halt", flag);
    f(c.im, "im", 0, 2);
    f(c.i, "i");
    f(c.nmi_state, "nmi_state", flag);
    f(c.nmi_pending, "nmi_pending", flag);
    f(c.irq_state, "irq_state", flag);
    f(c.wait_state, "wait_state", flag);
    f(c.busreq_state, "busreq_state", flag);
    f(c.after_ei, "after_ei", flag);
    f(c.after_ldair, "after_ldair", flag);
    f.masked(c.ea, "ea", 0xFFFF);
    f(c.icount, "icount");
}

// Size of the device's section of the board state blob.
inline constexpr size_t z80_state_size =
    state_size_of<z80_device>([](auto& f, auto& c) { z80_state_fields(f, c); });

void z80_save_state(const z80_device& cpu, std::vector<uint8_t>& out);
// Reads the section through the blob's cursor. The device changes only when the whole
// section was present and every value is in range; otherwise the reader is marked failed.
void z80_load_state(z80_device& cpu, state_reader& in);
