// The board's main CPU: an MC68000 that runs bus access by bus access and can stop after
// any access when the slice runs out, then continue there in the next slice (also after a
// save and a load in between). Every instruction form and exception is a numbered state
// with two generated handlers, one starting it and one resuming it at `sub_state`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/idle_slot.h"
#include "core/state_io.h"
#include "cpu/m68000/generated/m68k_states.h"

struct exec_unit;

// Bus-cycle type codes, stored in `cycle_type` before each access and read back by the
// bus and address error states as the fault status.
inline constexpr uint16_t bc_data_write = 0x01;
inline constexpr uint16_t bc_data_read = 0x11;
inline constexpr uint16_t bc_program_read = 0x12;
inline constexpr uint16_t bc_exc_write = 0x09;
inline constexpr uint16_t bc_exc_read = 0x19;
inline constexpr uint16_t bc_exc_program_read = 0x1A;
inline constexpr uint16_t bc_int_ack = 0x1B;
inline constexpr uint16_t bc_group0_write = 0x29;
inline constexpr uint16_t bc_group0_read = 0x39;
inline constexpr uint16_t bc_group0_program_read = 0x3A;

// The special states lead the description's rows, the instruction forms follow; their
// numbers come from the generated header like every other state's.
using m68k_state::st_reset;
using m68k_state::st_bus_error;
using m68k_state::st_address_error;
using m68k_state::st_halted;
using m68k_state::st_interrupt;
using m68k_state::st_trace;
using m68k_state::st_illegal;
using m68k_state::st_privilege;
using m68k_state::st_line_a;
using m68k_state::st_line_f;

// The longest overshoot a slice can end with: one step that does not look at the budget
// (a divide's loop costs under 200 cycles) after the budget ran down. A debt above it cannot
// come from the run loop, and a huge one would hand the 68000 billions of cycles at once.
inline constexpr int32_t m68k_max_cycle_debt = 1024;
// How far ahead of the unit's cycle count an E-clock mark can lie: the next edge is at most
// 20 cycles past the acknowledge, which a slice's overshoot may put past the count.
inline constexpr uint64_t m68k_max_eclock_lead = 20 + m68k_max_cycle_debt;

struct m68000_bus {
    uint16_t (*read)(void* user, uint32_t address, uint16_t mem_mask) = nullptr;
    void (*write)(void* user, uint32_t address, uint16_t data, uint16_t mem_mask) = nullptr;
    void* user = nullptr;
    uint32_t reserved = 0;
};

struct m68000_bus_view {
    m68000_bus* bus = nullptr;
    uint32_t addr_mask = 0xFFFFFF;
    uint8_t cpu_space = 0;

    // The address always reaches the bus with bit 0 clear; only reads carry the CPU-space flag.
    uint16_t read_word(uint32_t address) const
    {
        return bus->read(bus->user, (address & addr_mask & ~1u) | (uint32_t(cpu_space) << 24), 0xFFFF);
    }
    void write_word(uint32_t address, uint16_t data) const
    {
        bus->write(bus->user, address & addr_mask & ~1u, data, 0xFFFF);
    }
    // The addressed byte ends up in bits 0-7; from an odd address the other lane stays above it.
    uint16_t read_byte(uint32_t address) const
    {
        const uint16_t mask = (address & 1) ? 0x00FF : 0xFF00;
        const uint16_t word = bus->read(bus->user, (address & addr_mask & ~1u) | (uint32_t(cpu_space) << 24), mask);
        return (address & 1) ? word : uint16_t(word >> 8);
    }
    // `data` holds the byte in both lanes.
    void write_byte(uint32_t address, uint16_t data) const
    {
        bus->write(bus->user, address & addr_mask & ~1u, data, (address & 1) ? 0x00FF : 0xFF00);
    }
};

// The quick constant of every opcode, by its line: 0x80 for line 4; the 3-bit count of bits
// 9-11 (0 meaning 8) for lines 5 and E; the sign-extended low byte for lines 6 and 7; 15 for
// lines 8 and C; 0 for the others.
constexpr uint16_t m68k_quick_constant(uint16_t opcode)
{
    switch (opcode >> 12) {
    case 0x4:
        return 0x80;
    case 0x5:
    case 0xE:
        return uint16_t(((opcode >> 9) & 7) ? ((opcode >> 9) & 7) : 8);
    case 0x6:
    case 0x7:
        return uint16_t(int16_t(int8_t(opcode & 0xFF)));
    case 0x8:
    case 0xC:
        return 15;
    default:
        return 0;
    }
}
extern const std::array<uint16_t, 65536> m68k_quick_data;   // m68k_quick_constant of every opcode

// The handler contract. Every state S has two generated handlers: `handler_full<S>` runs it
// from its first step, `handler_partial<S>` resumes it at `sub_state`. The run loop, the
// tests and the handlers themselves reach them through m68k_handlers_full and
// m68k_handlers_partial. A step of the description is a line of a handler, so the steps are
// held to these rules too, and so are the bus owner's callbacks (rules 7 and 8).
// 1. A full handler starts with `sub_state` 0. An instruction, and each of the four
//    exceptions that stack the instruction's address, starts after `enter_state`: `ird` and
//    `ir` hold the opcode (`state` is its decoded state), `instr_pc` its address, `pc` that
//    address + 2, `irc` the word at `pc` (already fetched), `next_addr` the address of the
//    next prefetch (`pc` + 2), and `quick_data` the opcode's quick constant; only a full
//    handler that the previous instruction's end jumped to straight away finds the field a
//    step behind, and makes it before any return (`refresh_quick`), or first where its
//    steps name it.
// 2. A partial handler starts from the device as the handler left it when it stopped, or as
//    a state load restored it: `sub_state` 2k-1 makes access k again, 2k goes on after
//    access k's cycle test, 0 runs from the top, and any other value returns at once.
// 3. Only the device's fields outlive a stop. A value that a step after an access needs is
//    in a field, never in a local; a local a step needs sits inside that step's own
//    `{ ... }`. Work that never stops between two accesses (the multiply and divide loops,
//    the register shifts) may keep its working values in locals.
// 4. Every cycle spent comes off `cycles_left`: 4 for each access, the internal counts as
//    the steps give them. A refused access costs nothing, because it is made again.
// 5. A handler returns stopped or done. Stopped: `sub_state` names where to go on and
//    `cycles_left` is 0 or below, so the run loop never starts a state from the top over a
//    half-run one. Done: `sub_state` is 0 and `state` is the state to run next; the end of
//    an instruction or exception also leaves `ird`, `irc`, `pc`, `next_addr` and
//    `quick_data` as rule 1 has them for the next instruction, and `next_state` at st_trace
//    when T is set and no interrupt comes first. An odd address is done too, with `state`
//    st_address_error.
// 6. A handler calls another only as its last act: a full handler whose in-place access
//    finds no page goes on in its own partial handler, and an instruction's end jumps to
//    the next state's full handler while `in_run` is set and cycles remain. Called on its
//    own, a handler runs its one state and returns.
// 7. A bus callback runs between an access and that access's cycle test. It may read any
//    field and change only these: lower `cycles_left` by a wait, or to 0 to end the slice
//    after this access; refuse the access by setting `retry` to 1, with `cycles_left`
//    brought to 0 or below (rule 5 needs it), so it is made again in the next slice; end
//    the state for a bus error with `abort_access(1)`; and keep the interrupt acknowledge's
//    E-clock mark in `eclock_mark`. It never calls `run` or a handler.
// 8. A page in `read_pages` or `write_pages` stands for a callback that returns or stores
//    that page's word and nothing else: no wait, no side effect, no refusal. The full
//    handlers use it in place of the callback; the partial handlers always call out.
// 9. A full handler may open with its in-budget copy: where the state's longest path has a
//    fixed cycle count and no step calls a function that charges cycles or may end the
//    slice (their rows in tools/m68k_gen/desc/calls.m68k say so), a budget above that count
//    lets no in-place access end the slice, and the copy runs the steps without their cycle
//    tests. It keeps the cycles charged and the latches its steps set in locals, and stores
//    them at every exit and before a step that names the budget or calls a function whose
//    row sees one of them, so every exit leaves the fields as the tested steps would. As it
//    never stops, its locals outlive no stop (rule 3). Its head says, in one generated
//    comment, when it runs and what it keeps.
class m68000_device;
// Handlers are plain functions so dispatch is one indirect call.
using m68k_handler = void (*)(m68000_device& cpu);

// One row per state, generated from the state description.
struct m68k_state_row {
    uint16_t number;
    const char* name;
    uint16_t bits;       // decode pattern; mask 0 when no opcode decodes to the state
    uint16_t mask;
    const char* accesses; // access sites in number order
    const char* cycles;   // total, alternatives with '|', "*" variable
    uint16_t max_sub_state;
    uint8_t built;
};

extern const m68k_state_row m68k_state_rows[m68k_state_count];
// Packed list: bits, mask, state; the instruction states in row order, then line A and
// line F, then {0, 0, 0}.
extern const uint16_t m68k_decode_patterns[][3];
extern const size_t m68k_decode_pattern_count;   // without the terminating entry
// Each opcode's first state, the same for every 68000: made from the patterns once for the
// process, on first use, so that a device neither builds nor carries a copy of its own.
const std::array<uint16_t, 65536>& m68k_decode_table();
extern const m68k_handler m68k_handlers_full[m68k_state_count];
extern const m68k_handler m68k_handlers_partial[m68k_state_count];

class m68000_device {
public:
    m68000_device();
    virtual ~m68000_device() = default;
    m68000_device(const m68000_device&) = delete;
    m68000_device& operator=(const m68000_device&) = delete;

    // Sets `a7_index` (and `reg_slot`) from S; an override calls this one.
    virtual void update_stack_pointer();

    void start();
    void reset();
    void run();
    // The constant of the opcode in `ird`, by its line: ready for the next instruction.
    // Runs once per instruction, so it is one look-up rather than a switch's jump.
    [[gnu::always_inline]] void predecode_quick() { predecode_quick(ird); }
    // The steps name the opcode, so the in-budget copy of a handler, which keeps `ird` in a
    // local, passes it.
    [[gnu::always_inline]] void predecode_quick(uint16_t opcode) { quick_data = m68k_quick_data[opcode]; }
    // The same for the instruction under way (`ir`): a full handler entered straight from the
    // end before finds the field a step behind and makes it itself (`quick_entry` in the
    // generator says where).
    [[gnu::always_inline]] void refresh_quick() { quick_data = m68k_quick_data[ir]; }
    void set_input_line(int32_t line, int32_t state_value);
    void update_interrupt_request();
    void acknowledge_interrupt();
    void vector_address();
    void abort_access(uint32_t action);
    uint32_t supervisor() const { return (sr >> 13) & 1; }
    uint32_t function_code() const { return ((sr & 0x2000) ? 4u : 0u) | (cycle_type & 3u); }
    void do_post_run();

    // The families' steps, called by name from the generated steps: what each one does, and
    // the short ones' definitions, are in m68000_alu.h; what each may touch, in its call row
    // (tools/m68k_gen/desc/calls.m68k).
    void alu_pass(uint16_t v);
    void alu_pass_byte(uint16_t v);
    template <int bits> void alu_pass_sized(uint16_t v);
    void alu_pass_carry(uint16_t v);
    void alu_pass_displacement(uint16_t v);
    void alu_add8(uint16_t d, uint16_t s);
    void alu_sub8(uint16_t d, uint16_t s);
    void alu_add8_carry(uint16_t d, uint16_t s, uint32_t c);
    void alu_sub8_borrow(uint16_t d, uint16_t s, uint32_t c);
    void alu_add_word(uint16_t d, uint16_t s);
    void alu_sub_word(uint16_t d, uint16_t s);
    void alu_add_high(uint16_t d, uint16_t s);
    void alu_sub_high(uint16_t d, uint16_t s);
    void alu_add_carry(uint16_t d, uint16_t s, uint32_t c);
    void alu_sub_borrow(uint16_t d, uint16_t s, uint32_t c);
    static uint16_t add_sub_flags(uint16_t r, bool carry, uint32_t overflow, uint16_t top);
    void alu_sub16(uint16_t a, uint16_t b);
    void alu_and16(uint16_t a, uint16_t b);
    void alu_div_shift0(uint16_t v);
    void alu_div_shift1(uint16_t v);
    void merge_sr();
    void merge_sr_high();
    void merge_sr_nzvc();
    void merge_sr_nzvc_high();
    static uint16_t logic_nz(uint16_t r, uint16_t top);
    void alu_and8(uint16_t a, uint16_t b);
    void alu_or8(uint16_t a, uint16_t b);
    void alu_eor8(uint16_t a, uint16_t b);
    void alu_not8(uint16_t v);
    void alu_or16(uint16_t a, uint16_t b);
    void alu_eor16(uint16_t a, uint16_t b);
    void alu_not16(uint16_t v);
    void alu_abcd(uint16_t d, uint16_t s);
    void alu_sbcd(uint16_t d, uint16_t s);
    enum shift_op : unsigned;
    void shift_memory_step(unsigned op, uint16_t v);
    void shift_register_loop(unsigned op, unsigned width);
    uint32_t condition_true(unsigned cc) const;
    uint32_t flow_index_address(uint32_t base, uint16_t word, uint16_t displacement);
    void movem_scan_normal();
    void movem_scan_reversed();
    uint32_t ea_step(unsigned bits) const;
    static uint32_t ea_step(unsigned bits, unsigned n);
    uint16_t word_test(uint16_t v) const;
    void merge_sr_mul();
    void mul_loop_unsigned();
    void mul_loop_signed();
    void divu_divide(uint32_t& dx);
    bool divs_divide(uint32_t dx, uint16_t quick);
    uint16_t bit_mask_byte() const;
    uint16_t bit_mask_word() const;
    void bit_test(uint16_t t, uint16_t top);

    // Generated: one specialisation of each per state, held to the handler contract above.
    template <int S> void handler_full();
    template <int S> void handler_partial();

    exec_unit* exec = nullptr;
    uint8_t inputs_are_levels = 1;
    m68000_bus bus{};
    const uint16_t* decode_table = m68k_decode_table().data();
    const m68k_handler* handlers_full = nullptr;
    const m68k_handler* handlers_partial = nullptr;
    m68000_bus_view data_view{};
    m68000_bus_view program_view{};
    m68000_bus_view cpu_space_view{};
    uint32_t regs[17] = {};
    uint32_t instr_pc = 0;
    uint32_t pc = 0;
    uint32_t next_addr = 0;
    uint32_t addr_temp = 0;
    uint32_t bus_addr = 0;
    uint32_t data_temp = 0;
    uint32_t vector_addr = 0;
    uint32_t a7_index = 0;
    int32_t cycles_left = 0;
    uint32_t unused_counter = 0;
    int32_t cycle_debt = 0;
    uint32_t branch_cond = 0;
    uint32_t reg_index = 0;
    uint16_t alu_flags = 0;
    uint16_t sr = 0;
    uint16_t pending_sr = 0;
    uint16_t read_latch = 0;
    uint16_t data_out = 0;
    uint16_t data_in = 0;
    uint16_t irc = 0;
    uint16_t irc_latch = 0;
    uint16_t ird = 0;
    uint16_t quick_data = 0;
    uint16_t alu_out = 0;
    uint16_t alu_ext = 0;
    uint16_t alu_in = 0;
    uint16_t reg_list = 0;
    uint16_t ir = 0;
    uint16_t cycle_type = 0;
    uint16_t fault_status = 0;
    uint8_t bit_number = 0;
    uint32_t input_bits = 0;
    uint32_t nmi_edge = 0;
    uint32_t int_level = 0;
    uint32_t int_request = 0;   // 0, or the state that takes the interrupt (interrupt_request)
    // The request for an interrupt of `level` (1-7): st_interrupt, with the level in the top byte.
    static constexpr uint32_t interrupt_request(uint32_t level) { return (level << 24) + st_interrupt; }
    uint8_t ack_line10 = 0;
    uint64_t eclock_mark = 0;
    uint16_t state = 0;
    uint16_t sub_state = 0;
    uint32_t next_state = 0;
    uint32_t post_run = 0;
    int32_t stashed_cycles = 0;
    uint8_t retry = 0;
    // The fields from `regs` up to here are the state section (m68000_state_fields): a field the
    // section gains goes among them, because the idle check below compares these bytes.
    uint8_t in_run = 0;   // set while `run` drives the handlers; not part of the saved state
    // Zero only while `run` drives the handlers with no request, no trace pending and T clear:
    // the one word an instruction's end tests before it takes the decoded opcode's handler,
    // and the one its interrupt sample tests before it looks at the request. Whatever may
    // make one of those true sets it (a new request, a write of sr through
    // `update_interrupt_request`, leaving the chain); `run` and the slow end make it again.
    // Not part of the saved state.
    uint32_t attention = 1;
    void refresh_attention() { attention = next_state | int_request | (sr & 0x8000u) | (in_run ^ 1u); }
    // Ends the handlers' chain at the next instruction's end.
    void leave_chain()
    {
        in_run = 0;
        attention = 1;
    }

    // Exact idle (m68000_idle.cpp). Where the core is stopped, or runs a short loop that one
    // observed pass proves changes nothing (every access a read of a page, the state section
    // the same after the pass as before), `run` takes the whole passes that fit in the slice
    // at once and steps through the rest, so cycles, accesses on the bus and the state
    // section are those of the step-by-step run. `idle_waits` is the bus owner's switch
    // (on by default; off, every pass runs step by step); the rest is bookkeeping for speed
    // alone, outside the state section like the pages.
    static constexpr uint32_t idle_loop_reach = 32;          // bytes from a loop's head to its branch
    static constexpr int idle_loop_instructions = 8;         // the longest pass an observation runs
    static constexpr size_t idle_slot_count = 8;
    // The last proven wait: the boundary's bytes (see `in_run`, `cycles_left` left out), every
    // distinct word its pass read and the pages it came from, and what the pass cost. A
    // boundary with the same bytes, whose words still read the same from the same pages,
    // would run the same pass again, so it is proven without running one.
    struct idle_proof {
        static constexpr size_t image_capacity = 256;
        static constexpr size_t read_capacity = 16;
        size_t image_length = 0;   // 0: nothing proven
        unsigned char image[image_capacity] = {};
        static constexpr size_t page_capacity = 4;
        uint32_t head = 0;
        uint32_t read_address[read_capacity] = {};
        const uint16_t* read_at[read_capacity] = {};   // where the word lies in its page
        uint16_t read_word[read_capacity] = {};
        uint8_t reads = 0;   // read_capacity + 1: more words or pages than the proof holds
        uint8_t pages = 0;
        uint8_t page_index[page_capacity] = {};
        const uint16_t* page_memory[page_capacity] = {};
        uint8_t accesses = 0;
        int32_t pass = 0;
    };
    uint8_t idle_waits = 1;
    idle_slot idle_slots[idle_slot_count] = {};
    idle_proof idle_last{};
    // Set when the slice took passes of `idle_last` at once: the slice then ended inside that
    // wait's pass, and the next one goes on from the same access without a new proof unless
    // something but `run` changed the section in between. Every entry point that can
    // (`start`, `reset`, `set_input_line`, the section's reader) clears it; code that writes
    // a field of the section itself between slices must clear it too (`cycles_left`, which
    // the exec unit fills, excepted).
    uint8_t idle_armed = 0;
    void resume_wait();
    uint64_t idle_passes = 0;   // passes taken at once so far, for tests and benchmarks
    // Called by `run` when a note below handed it the boundary.
    void wait_in_one_step();
    bool observe_pass(idle_proof& proof);
    // A taken branch back to a short loop's head (pc - 2): ends the handlers' chain so that
    // `run` may try the loop, unless the head failed its proof lately. Never while tracing.
    [[gnu::always_inline]] void note_loop_branch()
    {
        const uint32_t head = pc - 2;
        if (!idle_waits || instr_pc - head > idle_loop_reach || (sr & 0x8000))
            return;
        idle_slot& slot = idle_slots[(head >> 1) & (idle_slot_count - 1)];
        if (slot.head == head && slot.skip != 0) {
            --slot.skip;
            return;
        }
        leave_chain();
    }
    // A pass of STOP: every pass returns to `run`, which may take the rest of the wait at once.
    [[gnu::always_inline]] void note_stopped()
    {
        if (idle_waits)
            leave_chain();
    }

    // Host memory of the 64 KB pages of the 24-bit space (entry n: addresses n << 16 up), where
    // the bus owner's callback would only return or store a word of that memory: no wait, no
    // side effect, no refusal, the whole word whatever the lanes on a read and a masked store
    // on a write. Data and program accesses of the full handlers read and write such a page in
    // place; a null entry hands the access to the callback. CPU space always calls out. Like
    // the bus record this is the bus owner's configuration: not in the state section, and
    // `start`, `reset` and a state load leave it as it is.
    static constexpr uint32_t page_shift = 16;
    static constexpr size_t page_count = 256;
    static constexpr uint32_t page_words = 1u << (page_shift - 1);
    const uint16_t* read_pages[page_count] = {};
    uint16_t* write_pages[page_count] = {};
    void clear_pages();

    // Helpers the generated handlers are written with.

    // Data register n (0-7).
    uint32_t& dreg(unsigned n) { return regs[n & 7]; }
    // Address register n (0-7); A7 is the active stack pointer.
    uint32_t& areg(unsigned n) { return regs[reg_slot[8 + (n & 7)]]; }
    // Register 0-15 as an index word or a register list names it (15 = active A7).
    uint32_t& xreg(unsigned n) { return regs[reg_slot[n & 15]]; }
    // Where in `regs` register 0-15 lies: itself, but 15 at `a7_index`, which every write of
    // `a7_index` copies here (`start`, `update_stack_pointer`). A look-up, where the choice
    // took a compare and a branch at every use. Not part of the saved state.
    uint8_t reg_slot[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
    // Interrupt sampling at the end of an instruction: a pending trace keeps priority.
    // With `attention` clear, `next_state` and the request are both 0 already.
    void sample_interrupt()
    {
        if (attention && next_state != st_trace)
            next_state = int_request;
    }
    // The cycle test after an access: false while cycles remain; otherwise records where to
    // continue (a refused access is not charged and is issued again) and the handler returns.
    // The charge is undone on a refusal rather than the count kept aside, so the usual case is
    // one subtraction in memory and a branch on its flags (the compiler, left alone, loads the
    // count, subtracts, stores and tests it again).
    [[gnu::always_inline]] bool charge_access()
    {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
        bool left;
        asm("subl $4, %[count]" : [count] "+m"(cycles_left), "=@ccg"(left));
        return left;
#else
        cycles_left -= 4;
        return cycles_left > 0;
#endif
    }
    bool access_ends_slice(uint16_t redo, uint16_t done)
    {
        if (charge_access())
            return false;
        if (retry) {
            retry = 0;
            cycles_left += 4;
            sub_state = redo;
        } else {
            sub_state = done;
        }
        return true;
    }
    // The cycle test of an access that never ends the slice by itself (the read of an
    // indivisible read-and-write pair): only a refused access stops, and records `redo`.
    bool access_refused(uint16_t redo)
    {
        if (charge_access() || !retry)
            return false;
        retry = 0;
        cycles_left += 4;
        sub_state = redo;
        return true;
    }
    // A word into one half of a 32-bit latch, stored as a whole: left alone, the compiler
    // stores only the half that changed, and the whole-latch read that soon follows has to
    // wait until that narrower store has drained instead of taking its value on the way.
    static uint32_t with_high_half(uint32_t latch, uint16_t v)
    {
        asm("" : "+r"(latch));
        return (uint32_t(v) << 16) | (latch & 0xFFFF);
    }
    static uint32_t with_low_half(uint32_t latch, uint16_t v)
    {
        asm("" : "+r"(latch));
        return (latch & 0xFFFF0000u) | v;
    }
    // The in-place accesses of the full handlers, with the lanes and data the callback gives:
    // false, with nothing done, where the address has no page.
    static size_t page_of(uint32_t address) { return (address >> page_shift) & (page_count - 1); }
    static size_t word_in_page(uint32_t address) { return (address & ((1u << page_shift) - 1)) >> 1; }
    // The word of `address` in its page, reached by its byte offset: the offset is the address's
    // low bits with bit 0 cleared, one step fewer than a word index that is scaled back up.
    template <class word_t>
    static word_t& word_at(word_t* page, uint32_t address)
    {
        using byte_t = std::conditional_t<std::is_const_v<word_t>, const unsigned char, unsigned char>;
        return *reinterpret_cast<word_t*>(reinterpret_cast<byte_t*>(page) + (address & ((1u << page_shift) - 2)));
    }
    // What a read in place gives, above 0xFFFF where the address has no page. The in-budget
    // copy keeps `data_in` in a local and takes the value, rather than pass the local by
    // reference: a sanitizer's build keeps a local whose address is taken in a guarded frame,
    // and a handler with such a frame cannot end in a jump to the next one.
    [[gnu::always_inline]] uint32_t word_in_place(uint32_t address)
    {
        const uint16_t* const page = read_pages[page_of(address)];
        return page ? uint32_t(word_at(page, address)) : 0x10000u;
    }
    [[gnu::always_inline]] uint32_t byte_in_place(uint32_t address)
    {
        const uint16_t* const page = read_pages[page_of(address)];
        if (!page)
            return 0x10000u;
        const uint16_t word = word_at(page, address);
        return (address & 1) ? word : uint32_t(word >> 8);
    }
    [[gnu::always_inline]] bool read_in_place(uint32_t address)
    {
        const uint32_t word = word_in_place(address);
        if (word > 0xFFFF)
            return false;
        data_in = uint16_t(word);
        return true;
    }
    [[gnu::always_inline]] bool read_byte_in_place(uint32_t address)
    {
        const uint32_t byte = byte_in_place(address);
        if (byte > 0xFFFF)
            return false;
        data_in = uint16_t(byte);
        return true;
    }
    [[gnu::always_inline]] bool write_in_place(uint32_t address, uint16_t data)
    {
        uint16_t* const page = write_pages[page_of(address)];
        if (!page)
            return false;
        word_at(page, address) = data;
        return true;
    }
    // `data` holds the byte in both lanes; only the addressed lane changes.
    [[gnu::always_inline]] bool write_byte_in_place(uint32_t address, uint16_t data)
    {
        uint16_t* const page = write_pages[page_of(address)];
        if (!page)
            return false;
        const uint16_t lane = (address & 1) ? 0x00FF : 0xFF00;
        uint16_t& word = word_at(page, address);
        word = uint16_t((word & ~lane) | (data & lane));
        return true;
    }
    // What the run loop does before it starts a state: instructions and the four exceptions
    // that stack the instruction's address keep its address and opcode.
    [[gnu::always_inline]] void enter_state()
    {
        if (state > st_trace) {
            instr_pc = pc - 2;
            ir = ird;
        }
    }
    // The run loop's next pass, made from the end of the instruction that just finished: a
    // jump from every handler's own end predicts the next state far better than the loop's
    // one call site does. Only inside `run` (a handler called alone runs one instruction),
    // and only where the call compiles to a jump, so the stack never grows with the slice.
    [[gnu::always_inline]] void chain_next()
    {
#if defined(__OPTIMIZE__)
        if (in_run && cycles_left > 0) {
            enter_state();
            return handlers_full[state](*this);
        }
#endif
    }
    [[gnu::always_inline]] uint16_t dispatch_state() const { return next_state ? uint16_t(next_state) : decode_table[ird]; }
    // The end of an instruction, after its final prefetch: the next state (`next_state`, else
    // the decoded opcode), the trace request when T is set, and the run loop's next pass. In
    // the usual case, with no request pending and T clear, the next state is the decoded
    // opcode's, an instruction, and it starts at once with its address and opcode.
    // The next opcode's quick constant is made only where the boundary goes back: the handler
    // it goes straight on in makes it before anything can see the field.
    [[gnu::always_inline]] void end_instruction()
    {
        if (attention == 0) [[likely]] {
            state = decode_table[ird];
#if defined(__OPTIMIZE__)
            if (cycles_left > 0) {
                instr_pc = pc - 2;
                ir = ird;
                return handlers_full[state](*this);
            }
#endif
            predecode_quick();
            return;
        }
        predecode_quick();
        state = dispatch_state();
        if ((sr & 0x8000) && state != st_interrupt)
            next_state = st_trace;
        refresh_attention();
        return chain_next();
    }
};

// The 68000's section of the board state blob, in blob order (core/state_io.h). It holds the
// whole microcode state, so a device saved between slices in the middle of an instruction
// resumes at the same access after loading. The reader checks what the indices steer after
// the walk (m68000_state.cpp). Moving or resizing a field changes the bytes old states hold,
// and with them the board blob's layout tag.
template <class io, class record>
constexpr void m68000_state_fields(io& f, record& c)
{
    f.longs(c.regs, 17, "regs");   // D0-D7, A0-A6, USP, SSP
    f(c.instr_pc, "instr_pc");
    f(c.pc, "pc");
    f(c.next_addr, "next_addr");
    f(c.addr_temp, "addr_temp");
    f(c.bus_addr, "bus_addr");
    f(c.data_temp, "data_temp");
    f(c.vector_addr, "vector_addr");
    f(c.a7_index, "a7_index");   // recomputed from S on load
    f(c.cycles_left, "cycles_left");
    f(c.unused_counter, "unused_counter");
    f(c.cycle_debt, "cycle_debt");
    f(c.branch_cond, "branch_cond");
    f(c.reg_index, "reg_index");
    f(c.alu_flags, "alu_flags");
    f(c.sr, "sr");
    f(c.pending_sr, "pending_sr");
    f(c.read_latch, "read_latch");
    f(c.data_out, "data_out");
    f(c.data_in, "data_in");
    f(c.irc, "irc");
    f(c.irc_latch, "irc_latch");
    f(c.ird, "ird");
    f(c.quick_data, "quick_data");
    f(c.alu_out, "alu_out");
    f(c.alu_ext, "alu_ext");
    f(c.alu_in, "alu_in");
    f(c.reg_list, "reg_list");
    f(c.ir, "ir");
    f(c.cycle_type, "cycle_type");
    f(c.fault_status, "fault_status");
    f(c.bit_number, "bit_number");
    f(c.input_bits, "input_bits");
    f(c.nmi_edge, "nmi_edge");
    f(c.int_level, "int_level");
    f(c.int_request, "int_request");
    f(c.ack_line10, "ack_line10");
    f(c.eclock_mark, "eclock_mark");
    f(c.retry, "retry");
    f(c.state, "state");
    f(c.sub_state, "sub_state");
    f(c.next_state, "next_state");
    f(c.post_run, "post_run");
    f(c.stashed_cycles, "stashed_cycles");
}

// Counted at start-up, not as a constant: a constant walk needs a literal record, and the
// device, with its virtual table, is not one.
inline const size_t m68000_state_section_size =
    state_size_of<m68000_device>([](auto& f, auto& c) { m68000_state_fields(f, c); });

void m68000_save_state(const m68000_device& cpu, std::vector<uint8_t>& out);
// Validates the section before anything changes: on a short section or a value out of
// range the device is left as it was and `in.failed` is set.
void m68000_load_state(m68000_device& cpu, state_reader& in);

// The families' short steps, inline: they need the whole class above.
#include "cpu/m68000/m68000_alu.h"
