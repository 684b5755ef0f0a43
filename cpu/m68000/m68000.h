// The board's main CPU: an MC68000 that runs bus access by bus access and can stop after
// any access when the slice runs out, then continue there in the next slice (also after a
// save and a load in between). Every instruction form and exception is a numbered state
// with two generated handlers, one starting it and one resuming it at `sub_state`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The special states; instruction forms are 10-1534.
inline constexpr uint16_t st_reset = 0;
inline constexpr uint16_t st_bus_error = 1;
inline constexpr uint16_t st_address_error = 2;
inline constexpr uint16_t st_halted = 3;
inline constexpr uint16_t st_interrupt = 4;
inline constexpr uint16_t st_trace = 5;
inline constexpr uint16_t st_illegal = 6;
inline constexpr uint16_t st_privilege = 7;
inline constexpr uint16_t st_line_a = 8;
inline constexpr uint16_t st_line_f = 9;

inline constexpr size_t m68000_state_section_size = 197;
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
// Packed list: bits, mask, state; states 10-1534, then line A and line F, then {0, 0, 0}.
extern const uint16_t m68k_decode_patterns[][3];
extern const size_t m68k_decode_pattern_count;   // without the terminating entry
extern const m68k_handler m68k_handlers_full[m68k_state_count];
extern const m68k_handler m68k_handlers_partial[m68k_state_count];

class m68000_device {
public:
    m68000_device();
    virtual ~m68000_device() = default;
    m68000_device(const m68000_device&) = delete;
    m68000_device& operator=(const m68000_device&) = delete;

    virtual void update_stack_pointer();

    void start();
    void reset();
    void run();
    void build_decode_table();
    // The constant of the opcode in `ird`, by its line: ready for the next instruction.
    // Runs once per instruction, so it is one look-up rather than a switch's jump.
    [[gnu::always_inline]] void predecode_quick() { quick_data = m68k_quick_data[ird]; }
    void set_input_line(int32_t line, int32_t state_value);
    void update_interrupt_request();
    void acknowledge_interrupt();
    void vector_address();
    void abort_access(uint32_t action);
    uint32_t supervisor() const { return (sr >> 13) & 1; }
    uint32_t function_code() const { return ((sr & 0x2000) ? 4u : 0u) | (cycle_type & 3u); }
    void do_post_run();

    void alu_and16(uint16_t a, uint16_t b);
    void alu_sub16(uint16_t a, uint16_t b);
    void alu_div_shift0(uint16_t v);
    void alu_div_shift1(uint16_t v);

    // System-control family (TRAP, TRAPV, CHK, RTE, STOP, the moves and logic immediates to
    // and from SR, CCR and USP): the passes of its address steps, in m68000_system.cpp.
    // Word pass with carry: C and X both from X of sr, N and Z of the word.
    void alu_pass_carry(uint16_t v);
    // Index displacement pass: the low byte sign-extended, its own N and Z, X not kept.
    void alu_pass_displacement(uint16_t v);

    // Add and subtract steps, shared by every family that adds or subtracts (ADD, SUB,
    // ADDI, SUBI, ADDQ, SUBQ, ADDX, SUBX, CMP, NEG, NEGX, ...). d is the first operand, s
    // the second; a subtract computes d - s. Each replaces `alu_flags` entirely (X and C
    // together on a carry or borrow; Z on a zero result, else N from the top bit; V on a
    // signed overflow) and leaves the result in `alu_out`. A long operand runs as a low half
    // (the word step) and then a high half, which takes its carry or borrow from bit 0 of
    // `alu_flags` as the low half left it, so a slice end between the halves is harmless.
    void alu_add8(uint16_t d, uint16_t s) { alu_add8_carry(d, s, 0); }
    void alu_sub8(uint16_t d, uint16_t s) { alu_sub8_borrow(d, s, 0); }
    void alu_add8_carry(uint16_t d, uint16_t s, uint32_t c)
    {
        const uint32_t sum = uint32_t(d & 0xFF) + (s & 0xFF) + c;
        alu_out = uint16_t(sum);   // the carry stays in bit 8
        alu_flags = add_sub_flags(uint8_t(sum), sum > 0xFF, ((d ^ sum) & (s ^ sum)) & 0x80, 0x80);
    }
    void alu_sub8_borrow(uint16_t d, uint16_t s, uint32_t c)
    {
        const uint32_t diff = uint32_t(d & 0xFF) - (s & 0xFF) - c;
        alu_out = uint16_t(diff);   // bits 8-15 all set after a borrow
        alu_flags = add_sub_flags(uint8_t(diff), uint32_t(d & 0xFF) < uint32_t(s & 0xFF) + c, ((d ^ s) & (d ^ diff)) & 0x80, 0x80);
    }
    void alu_add_word(uint16_t d, uint16_t s) { alu_add_carry(d, s, 0); }
    void alu_sub_word(uint16_t d, uint16_t s) { alu_sub_borrow(d, s, 0); }
    void alu_add_high(uint16_t d, uint16_t s) { alu_add_carry(d, s, alu_flags & 1); }
    void alu_sub_high(uint16_t d, uint16_t s) { alu_sub_borrow(d, s, alu_flags & 1); }
    void alu_add_carry(uint16_t d, uint16_t s, uint32_t c)
    {
        const uint32_t sum = uint32_t(d) + s + c;
        alu_out = uint16_t(sum);
        alu_flags = add_sub_flags(alu_out, sum > 0xFFFF, ((d ^ sum) & (s ^ sum)) & 0x8000, 0x8000);
    }
    void alu_sub_borrow(uint16_t d, uint16_t s, uint32_t c)
    {
        const uint32_t diff = uint32_t(d) - s - c;
        alu_out = uint16_t(diff);
        alu_flags = add_sub_flags(alu_out, uint32_t(d) < uint32_t(s) + c, ((d ^ s) & (d ^ diff)) & 0x8000, 0x8000);
    }
    static uint16_t add_sub_flags(uint16_t r, bool carry, uint32_t overflow, uint16_t top)
    {
        return uint16_t((carry ? 0x11 : 0) | (r == 0 ? 0x04 : (r & top) ? 0x08 : 0) | (overflow ? 0x02 : 0));
    }
    // The merges into `sr`: all five codes after a byte, word or low-half step; after a high
    // half, Z stays only when the low half's merge set it and the high result is zero too.
    void merge_sr() { sr = uint16_t((sr & ~0x1F) | (alu_flags & 0x1F)); }
    void merge_sr_high() { sr = uint16_t((sr & ~0x1F) | (alu_flags & 0x1B) | (sr & alu_flags & 0x04)); }

    // Single-operand, decimal, shift and rotate instructions (NEG, NEGX, CLR, TST, TAS, NBCD,
    // EXT, SWAP, EXG, ABCD, SBCD, ASL ... ROXR), in m68000_unary_shift.cpp.
    // Decimal d + s + X and d - s - X of the low bytes (NBCD is 0 - s - X). alu_out keeps
    // the adjusted sum or difference with its carry or borrow above the byte; alu_flags has
    // X and C on a carry or borrow, N and Z of the byte, V as the decimal adjust leaves it.
    void alu_abcd(uint16_t d, uint16_t s);
    void alu_sbcd(uint16_t d, uint16_t s);
    // Shift and rotate operations numbered as the opcodes hold them: direction << 2 | kind.
    enum shift_op : unsigned {
        shift_asr = 0, shift_lsr = 1, shift_roxr = 2, shift_ror = 3,
        shift_asl = 4, shift_lsl = 5, shift_roxl = 6, shift_rol = 7
    };
    // The one-bit step of a memory shift or rotate on the word v: result in alu_out, flags
    // in alu_flags, merged into sr (X kept by ROL and ROR).
    void shift_memory_step(unsigned op, uint16_t v);
    // The bit loop of a register shift or rotate on the operand in alu_out (and alu_ext for
    // 32 bits), (next_addr & 63) + 1 passes of 2 cycles each, with no budget test.
    void shift_register_loop(unsigned op, unsigned width);

    // Program flow (branches, DBcc, jumps, LEA/PEA, MOVEM).
    // The condition cc (0-15) of Bcc, DBcc and Scc on the flags in `sr`: non-zero when it
    // holds; the single-bit tests C, V, Z, N that hold on a set bit return the bit itself.
    uint32_t condition_true(unsigned cc) const;
    // base + d8 + index of the index word (register and size from `irc`, displacement from
    // `read_latch`); leaves the long-index flag in `branch_cond` and the displacement's
    // ALU pass in `alu_out` and `alu_flags`.
    uint32_t flow_index_address(uint32_t base);
    // The register-list scan: takes the lowest bit of `reg_list` into `reg_index`, in the
    // normal order (bit 0 = D0) or the reversed order of the predecrement form (bit 0 = A7).
    // The index modes of other families also run the normal scan once on whatever list a
    // MOVEM left; only those two fields change.
    void movem_scan_normal();
    void movem_scan_reversed();

    // Immediate arithmetic and compares (ADDI, SUBI, CMPI, CMP, CMPA, CMPM). A compare is a
    // subtract step whose flags reach sr without X: N Z V C after a byte, word or low-half
    // step; after a high half, N V C and Z kept only when the low half's merge set it and
    // the high result is zero too.
    void merge_sr_nzvc() { sr = uint16_t((sr & ~0x0F) | (alu_flags & 0x0F)); }
    void merge_sr_nzvc_high() { sr = uint16_t((sr & ~0x0F) | (alu_flags & 0x0B) | (sr & alu_flags & 0x04)); }
    // ALU pass of a byte operand: the whole word to `alu_out`, N and Z of its low byte, X kept.
    void alu_pass_byte(uint16_t v)
    {
        alu_out = v;
        alu_flags = uint16_t((sr & 0x10) | ((v & 0xFF) == 0 ? 0x04 : 0) | ((v & 0x80) ? 0x08 : 0));
    }

    // Logic (AND, OR, EOR, ANDI, ORI, EORI, NOT): one step per operation and size, the
    // result in `alu_out` and N and Z of it in `alu_flags` beside X of `sr` (NOT leaves X
    // out); V and C are always clear, so TRAPV never traps after a logic instruction. The
    // byte AND keeps the whole 16-bit AND of its inputs in `alu_out` (the ALU works on words
    // and only its low byte is the result); OR, EOR and NOT keep the result byte alone. The
    // word AND is `alu_and16`.
    static uint16_t logic_nz(uint16_t r, uint16_t top) { return uint16_t(r == 0 ? 0x04 : (r & top) ? 0x08 : 0); }
    void alu_and8(uint16_t a, uint16_t b)
    {
        alu_out = uint16_t(a & b);
        alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out & 0xFF, 0x80));
    }
    void alu_or8(uint16_t a, uint16_t b)
    {
        alu_out = uint16_t((a | b) & 0xFF);
        alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x80));
    }
    void alu_eor8(uint16_t a, uint16_t b)
    {
        alu_out = uint16_t((a ^ b) & 0xFF);
        alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x80));
    }
    void alu_not8(uint16_t v)
    {
        alu_out = uint16_t(~v & 0xFF);
        alu_flags = logic_nz(alu_out, 0x80);
    }
    void alu_or16(uint16_t a, uint16_t b)
    {
        alu_out = uint16_t(a | b);
        alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x8000));
    }
    void alu_eor16(uint16_t a, uint16_t b)
    {
        alu_out = uint16_t(a ^ b);
        alu_flags = uint16_t((sr & 0x10) | logic_nz(alu_out, 0x8000));
    }
    void alu_not16(uint16_t v)
    {
        alu_out = uint16_t(~v);
        alu_flags = logic_nz(alu_out, 0x8000);
    }
    // The byte or word pass of an operand on its way, by its size in bits. The logic steps
    // reach sr through merge_sr_nzvc and merge_sr_nzvc_high.
    template <int bits> void alu_pass_sized(uint16_t v)
    {
        if constexpr (bits == 8)
            alu_pass_byte(v);
        else
            alu_pass(v);
    }
    // What (An)+ and -(An) move An by for an operand of `bits`: a byte moves A7 by 2 to keep
    // the stack pointer even. The register is the one in bits 0-2 of ir, or n (a move's
    // destination, bits 9-11).
    uint32_t ea_step(unsigned bits) const { return ea_step(bits, ir); }
    static uint32_t ea_step(unsigned bits, unsigned n) { return bits == 8 ? ((n & 7) == 7 ? 2u : 1u) : bits / 8; }

    // Multiply and divide (MULU, MULS, DIVU, DIVS), in m68000_muldiv.cpp.
    // The test of a word: X of sr, Z when the word is 0, else N from its bit 15.
    uint16_t word_test(uint16_t v) const
    {
        return uint16_t((sr & 0x10) | (v == 0 ? 0x04 : (v & 0x8000) ? 0x08 : 0));
    }
    // The multiplies' merge: N, V and C from alu_flags; Z stays set only where both sr and
    // alu_flags have it, so one non-zero step clears it for good; X is kept.
    void merge_sr_mul() { sr = uint16_t((sr & ~0x0B & (alu_flags | ~0x04)) | (alu_flags & 0x0B)); }
    // The multiply loops: one shift per multiplier bit with add (and, for MULS, subtract)
    // steps between, each 2 cycles; on entry alu_in holds the multiplicand, alu_ext the
    // multiplier, alu_out 0, next_addr the step counter and branch_cond multiplier bit 0.
    void mul_loop_unsigned();
    void mul_loop_signed();
    // DIVU's sixteen steps and its result: remainder and quotient into `dx`, the quotient's
    // flags into sr. Needs H < Y (alu_in the divisor, addr_temp's low half H, alu_ext Lo).
    void divu_divide(uint32_t& dx);
    // DIVS from the divisor's sign to the sign case: true for an overflow (found before or
    // after the loop), else the result waits in addr_temp with its flags merged.
    bool divs_divide(uint32_t dx);

    // Bit operations (BTST, BCHG, BCLR, BSET). A memory operand is a byte, so its bit
    // number counts modulo 8; a data register is worked on a word at a time, modulo 16
    // within the word that bit 4 of the number chose.
    uint16_t bit_mask_byte() const { return uint16_t(1u << (bit_number & 7)); }
    uint16_t bit_mask_word() const { return uint16_t(1u << (bit_number & 15)); }
    // The bit test on t, the operand ANDed with the mask: X kept, Z when t is 0, else N
    // from the operand's top bit (0x80 for a byte, 0x8000 for a word); only Z reaches sr.
    void bit_test(uint16_t t, uint16_t top)
    {
        alu_out = t;
        alu_flags = uint16_t((sr & 0x10) | logic_nz(t, top));
        sr = uint16_t((sr & ~0x04) | (alu_flags & 0x04));
    }

    // Generated: one specialisation of each per state.
    template <int S> void handler_full();
    template <int S> void handler_partial();

    exec_unit* exec = nullptr;
    uint8_t inputs_are_levels = 1;
    m68000_bus bus{};
    std::vector<uint16_t> decode_table;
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
    uint32_t int_request = 0;
    uint8_t ack_line10 = 0;
    uint64_t eclock_mark = 0;
    uint16_t state = 0;
    uint16_t sub_state = 0;
    uint32_t next_state = 0;
    uint32_t post_run = 0;
    int32_t stashed_cycles = 0;
    uint8_t retry = 0;
    uint8_t in_run = 0;   // set while `run` drives the handlers; not part of the saved state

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
    uint32_t& areg(unsigned n) { n &= 7; return regs[n == 7 ? a7_index : 8 + n]; }
    // Register 0-15 as an index word or a register list names it (15 = active A7).
    uint32_t& xreg(unsigned n) { n &= 15; return regs[n == 15 ? a7_index : n]; }
    // Interrupt sampling at the end of an instruction: a pending trace keeps priority.
    void sample_interrupt() { if (next_state != st_trace) next_state = int_request; }
    // The cycle test after an access: false while cycles remain; otherwise records where to
    // continue (a refused access is not charged and is issued again) and the handler returns.
    bool access_ends_slice(uint16_t redo, uint16_t done)
    {
        const int32_t n = cycles_left;
        cycles_left = n - 4;
        if (cycles_left > 0)
            return false;
        if (retry) {
            retry = 0;
            cycles_left = n;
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
        const int32_t n = cycles_left;
        cycles_left = n - 4;
        if (cycles_left > 0 || !retry)
            return false;
        retry = 0;
        cycles_left = n;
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
    [[gnu::always_inline]] bool read_in_place(uint32_t address)
    {
        const uint16_t* const page = read_pages[page_of(address)];
        if (!page)
            return false;
        data_in = page[word_in_page(address)];
        return true;
    }
    [[gnu::always_inline]] bool read_byte_in_place(uint32_t address)
    {
        const uint16_t* const page = read_pages[page_of(address)];
        if (!page)
            return false;
        const uint16_t word = page[word_in_page(address)];
        data_in = (address & 1) ? word : uint16_t(word >> 8);
        return true;
    }
    [[gnu::always_inline]] bool write_in_place(uint32_t address, uint16_t data)
    {
        uint16_t* const page = write_pages[page_of(address)];
        if (!page)
            return false;
        page[word_in_page(address)] = data;
        return true;
    }
    // `data` holds the byte in both lanes; only the addressed lane changes.
    [[gnu::always_inline]] bool write_byte_in_place(uint32_t address, uint16_t data)
    {
        uint16_t* const page = write_pages[page_of(address)];
        if (!page)
            return false;
        const uint16_t lane = (address & 1) ? 0x00FF : 0xFF00;
        uint16_t& word = page[word_in_page(address)];
        word = uint16_t((word & ~lane) | (data & lane));
        return true;
    }
    // Plain ALU pass of a word: X kept, N and Z of the word, V and C clear.
    void alu_pass(uint16_t v)
    {
        alu_out = v;
        alu_flags = uint16_t((sr & 0x10) | (v == 0 ? 0x04 : 0) | ((v & 0x8000) ? 0x08 : 0));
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
    [[gnu::always_inline]] void end_instruction()
    {
        if ((next_state | (sr & 0x8000u)) == 0) {
            state = decode_table[ird];
#if defined(__OPTIMIZE__)
            if (in_run && cycles_left > 0) {
                instr_pc = pc - 2;
                ir = ird;
                return handlers_full[state](*this);
            }
#endif
            return;
        }
        state = dispatch_state();
        if ((sr & 0x8000) && state != st_interrupt)
            next_state = st_trace;
        return chain_next();
    }
};

void m68000_save_state(const m68000_device& cpu, std::vector<uint8_t>& out);
// Validates the section before anything changes: on a short section or a value out of
// range the device is left as it was and `in.failed` is set.
void m68000_load_state(m68000_device& cpu, state_reader& in);
