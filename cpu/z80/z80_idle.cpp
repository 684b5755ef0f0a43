// Exact idle: a wait the Z80 can prove changes nothing is taken in one step.
//
// A taken branch back to a short loop's head notes the head, and the run loop, at that
// boundary, runs the next pass for real, one instruction at a time through the callbacks
// form with an observer in place of the memory and port callbacks: a memory read is answered
// from `memory`, as in place, and recorded; a memory write is made and a port access goes on
// to the owner's callback as usual, and either spoils the proof. The pass proves the wait
// when it closes at the head it started from, with nothing spoiled, nothing rare waiting
// between instructions (an interrupt let in, the shadow of EI or LD A,R, HALT), R never
// loaded, and the state section but the count and R the same byte for byte. Every later pass
// then starts from the same state and reads the same bytes, so it does the same, costs the
// same T-states and fetches the same opcodes; `run` takes as many as leave at least one
// T-state, so that the step-by-step rest ends the run after the very instruction the uncut
// run ends after, and adds their fetches to R.
//
// What the proof relies on, and what must turn it off (`idle_waits` = 0) if it ever stops
// holding:
// - Inside a Z80 run nothing but the Z80 writes `memory`: the 68000, which writes it through
//   its own bus, runs between the Z80's slices, and the sound latches, the NMI and the sound
//   chip's interrupt arrive between them too. A device that wrote the RAM, or drove a line,
//   from inside the Z80's slice (a callback of some other access, a DMA) would break it.
// - The interrupt inputs change only between runs or inside a callback, which a proven pass
//   never calls; the run loop's count of rare conditions (`icount_floor`) is 0 where passes
//   are taken, so no interrupt is taken inside them.
// A proof is used again only where the bytes and the memory it read are checked once more,
// so a change between runs (a line, RAM written by the 68000 or a state load) is seen at the
// next pass. A run that ended inside the passes goes on at the next without the bytes:
// nothing but `run` changes them unless an entry point clears `idle_armed`.
#include "cpu/z80/z80.h"

#include <cstring>

namespace {

using idle_proof = z80_device::idle_proof;

// The state section's fields in their order, but the count and R, the two a proven pass
// changes; walked like the section's reader and writer (z80_state_fields).
struct image_writer {
    const z80_device& cpu;
    unsigned char* out;
    size_t length = 0;

    template <class T>
    void put(const T& v)
    {
        if (static_cast<const void*>(&v) == &cpu.icount || static_cast<const void*>(&v) == &cpu.r) return;
        if (length + sizeof v <= idle_proof::image_capacity) std::memcpy(out + length, &v, sizeof v);
        length += sizeof v;
    }
    template <class T, class... Rest>
    void operator()(const T& v, const char*, Rest&&...) { put(v); }
    template <class T, class Mask>
    void masked(const T& v, const char*, Mask) { put(v); }
};

// Keeps the section's bytes in `out`; 0 if they do not fit.
size_t take_image(const z80_device& cpu, unsigned char* out)
{
    image_writer w{cpu, out};
    z80_state_fields(w, cpu);
    return w.length <= idle_proof::image_capacity ? w.length : 0;
}

bool same_image(const z80_device& cpu, const idle_proof& proof)
{
    unsigned char now[idle_proof::image_capacity];
    const size_t length = take_image(cpu, now);
    return length != 0 && length == proof.image_length && std::memcmp(now, proof.image, length) == 0;
}

// Whether the proof's pass would read what it read when it was proven.
bool bytes_unchanged(const z80_device& cpu, const idle_proof& proof)
{
    if (proof.reads > idle_proof::read_capacity) return false;
    for (size_t i = 0; i < proof.reads; ++i)
        if (cpu.memory[proof.read_address[i]] != proof.read_value[i]) return false;
    return true;
}

// The callbacks while a pass is observed: the owner's, whether the pass made an access that
// is not a read of memory, and what it read.
struct observer {
    z80_device& cpu;
    idle_proof& proof;
    uint8_t (*owner_io_read)(void*, uint16_t);
    void (*owner_io_write)(void*, uint16_t, uint8_t);
    void* owner_user;
    uint8_t spoiled = 0;
};

uint8_t observe_read(void* user, uint16_t address)
{
    observer& o = *static_cast<observer*>(user);
    const uint8_t value = o.cpu.memory[address];
    idle_proof& p = o.proof;
    for (size_t i = 0; i < p.reads && i < idle_proof::read_capacity; ++i)
        if (p.read_address[i] == address) return value;
    if (p.reads < idle_proof::read_capacity) {
        p.read_address[p.reads] = address;
        p.read_value[p.reads] = value;
        ++p.reads;
    } else {
        p.reads = idle_proof::read_capacity + 1;
    }
    return value;
}

void observe_write(void* user, uint16_t address, uint8_t data)
{
    observer& o = *static_cast<observer*>(user);
    o.spoiled = 1;
    o.cpu.memory[address] = data;
}

uint8_t observe_io_read(void* user, uint16_t port)
{
    observer& o = *static_cast<observer*>(user);
    o.spoiled = 1;
    return o.owner_io_read ? o.owner_io_read(o.owner_user, port) : 0xFF;
}

void observe_io_write(void* user, uint16_t port, uint8_t data)
{
    observer& o = *static_cast<observer*>(user);
    o.spoiled = 1;
    if (o.owner_io_write) o.owner_io_write(o.owner_user, port, data);
}

// Whether the instruction at `address` loads R (LD R,A, behind any index prefixes): a pass
// that does would not leave R a count of its fetches.
bool loads_r(const uint8_t* memory, uint16_t address)
{
    for (int prefixes = 0; (memory[address] | 0x20) == 0xFD; ++prefixes, ++address)
        if (prefixes == 8) return true;   // a chain that long is no wait's: refused as if it did
    return memory[address] == 0xED && memory[static_cast<uint16_t>(address + 1)] == 0x4F;
}

// Takes the passes of `idle_last` that leave at least one T-state in the run.
void take_passes(z80_device& cpu)
{
    const idle_proof& p = cpu.idle_last;
    const int32_t passes = (cpu.icount - 1) / p.pass;
    cpu.icount -= passes * p.pass;
    cpu.r = static_cast<uint8_t>(cpu.r + static_cast<uint32_t>(passes) * p.fetches);
    cpu.idle_passes += static_cast<uint64_t>(passes);
    cpu.idle_armed = 1;
    // The rest of the run crosses the head with less than a pass left: nothing to try there.
    idle_slot& slot = cpu.idle_slots[p.head & (z80_device::idle_slot_count - 1)];
    slot = idle_slot{p.head, 0, 1};
}

}  // namespace

// At the head a loop's branch noted, with nothing rare waiting between instructions.
void z80_device::wait_in_one_step()
{
    idle_armed = 0;
    const uint16_t head = pc.w.l;
    if (idle_last.image_length == 0 || idle_last.head != head || !same_image(*this, idle_last) ||
        !bytes_unchanged(*this, idle_last)) {
        idle_proof trial;
        if (!observe_pass(trial)) return;
        idle_last = trial;
    }
    take_passes(*this);
}

// Runs the next pass for real with the observer in place of the callbacks; true when it
// proved the wait, with what it read, cost and fetched in `proof`.
bool z80_device::observe_pass(idle_proof& proof)
{
    const uint16_t head = pc.w.l;
    proof.image_length = take_image(*this, proof.image);
    if (proof.image_length == 0) return false;
    proof.head = head;
    const int32_t start = icount;
    const uint8_t r_start = r;

    observer watch{*this, proof, io_read, io_write, user};
    const auto owner_read = mem_read;
    const auto owner_write = mem_write;
    const uint8_t costs[3] = {m1_cycles, mem_cycles, io_cycles};
    // The costs the run loop charges in place, where the waits are taken.
    m1_cycles = z80_m1_cycles;
    mem_cycles = z80_mem_cycles;
    io_cycles = z80_io_cycles;
    mem_read = observe_read;
    mem_write = observe_write;
    io_read = observe_io_read;
    io_write = observe_io_write;
    user = &watch;
    bool closed = false;
    for (int n = 0; n < idle_loop_instructions; ++n) {
        if (loads_r(memory, pc.w.l)) {
            watch.spoiled = 1;
            break;
        }
        step_through_callbacks();
        if (watch.spoiled || icount <= 0 || icount_floor != 0) break;
        if (pc.w.l == head) {
            closed = true;
            break;
        }
    }
    mem_read = owner_read;
    mem_write = owner_write;
    io_read = watch.owner_io_read;
    io_write = watch.owner_io_write;
    user = watch.owner_user;
    m1_cycles = costs[0];
    mem_cycles = costs[1];
    io_cycles = costs[2];
    // A pass the run's end cut says nothing either way.
    if (icount <= 0) return false;

    idle_slot& slot = idle_slots[head & (idle_slot_count - 1)];
    if (slot.head != head) slot = idle_slot{head, 0, 0};
    proof.pass = start - icount;
    proof.fetches = static_cast<uint8_t>(r - r_start);
    if (!closed || watch.spoiled || icount_floor != 0 || proof.pass <= 0 || !same_image(*this, proof)) {
        slot.failed(watch.spoiled || !closed);
        return false;
    }
    return true;
}

// At the start of a run after one that ended inside a proven wait, with nothing but `run`
// having changed the section since: where the wait's bytes still read the same, the CPU is
// at the same instruction of the same pass, and the passes that leave a T-state go at once.
void z80_device::resume_wait()
{
    idle_armed = 0;
    if (!idle_waits || !memory || icount <= 0 || icount_floor != 0 || idle_last.pass <= 0 ||
        !bytes_unchanged(*this, idle_last))
        return;
    take_passes(*this);
}
