// Exact idle: a wait the core can prove changes nothing is taken in one step.
//
// At a boundary a note handed to `run` (a short loop's backward branch, a pass of STOP), the
// core runs the next pass for real, one instruction per handler call through the partial
// handlers, so that every access goes through an observer on the bus record: a read of a
// page is answered from the page, as the full handler would, and anything else (a write, a
// read without a page, CPU space) goes on to the bus owner's callback as usual and spoils
// the proof. The pass proves the wait when it closes at the boundary it started from, with
// no access spoiled, no exception, no stop, and the state section (cycles aside) the same
// byte for byte. Every later pass then starts from the same state and reads the same words,
// so it does the same and costs the same, and `run` takes as many as the slice holds at
// once: with accesses, the passes that leave at least one cycle, so that the step-by-step
// rest stops at the very access the uncut run stops at; without (STOP), all of them, with
// the same overshoot the run loop leaves.
//
// What the proof relies on, and what must turn it off (`idle_waits` = 0) or end the slice
// (the unit's cut) if it ever stops holding:
// - Inside a 68000 slice nothing but the 68000 writes the memory behind its pages (main RAM;
//   the program ROM never changes): the other devices run between its slices, and its own
//   callbacks, which might, are never called in a proven pass.
// - The interrupt inputs change only between slices (the scheduler's timers and the other
//   CPU run between them), so `int_request`, which is in the section, holds for the slice.
// - The pages stay where they are for the slice: they change only from the bus owner's
//   side, between slices.
// A proof is used again only where the bytes and the words it read are checked once more,
// so a change between slices (a line raised, RAM written by a state load or the frontend)
// is seen at the next pass. A slice that ended inside the wait's passes goes on without the
// bytes: nothing but `run` changes them unless an entry point (a line, a reset, a state
// load) clears `idle_armed`, so only the words are read again, which costs a few tens of
// host instructions where a copy and a compare of the section cost hundreds.
#include "cpu/m68000/m68000.h"

#include <cstring>

namespace {

using idle_proof = m68000_device::idle_proof;

// The bus record while a pass is observed: the owner's record, whether the pass made an
// access the pages do not answer, and the words the pages answered.
struct observer {
    m68000_device* cpu;
    m68000_bus owner;
    idle_proof& proof;
    uint8_t spoiled = 0;
};

// A word the pass read, once however often the pass reads it (the prefetch reads the loop's
// code words again and again), and its page, once for all its words.
void record_word(idle_proof& proof, uint32_t address, const uint16_t* page, uint16_t word)
{
    address &= ~1u;
    for (size_t i = 0; i < proof.reads && i < idle_proof::read_capacity; ++i)
        if (proof.read_address[i] == address)
            return;
    if (proof.reads >= idle_proof::read_capacity) {
        proof.reads = idle_proof::read_capacity + 1;
        return;
    }
    const auto index = uint8_t(m68000_device::page_of(address));
    size_t p = 0;
    while (p < proof.pages && proof.page_index[p] != index)
        ++p;
    if (p == proof.pages) {
        if (p == idle_proof::page_capacity) {
            proof.reads = idle_proof::read_capacity + 1;
            return;
        }
        proof.page_index[p] = index;
        proof.page_memory[p] = page;
        ++proof.pages;
    }
    proof.read_address[proof.reads] = address;
    proof.read_at[proof.reads] = page + m68000_device::word_in_page(address);
    proof.read_word[proof.reads] = word;
    ++proof.reads;
}

uint16_t observe_read(void* user, uint32_t address, uint16_t mem_mask)
{
    observer& o = *static_cast<observer*>(user);
    o.proof.accesses = 1;
    if (!(address & 0x1000000)) {
        const uint16_t* const page = o.cpu->read_pages[m68000_device::page_of(address)];
        if (page) {
            const uint16_t word = page[m68000_device::word_in_page(address)];
            record_word(o.proof, address, page, word);
            return word;
        }
    }
    o.spoiled = 1;
    return o.owner.read(o.owner.user, address, mem_mask);
}

void observe_write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
{
    observer& o = *static_cast<observer*>(user);
    o.proof.accesses = 1;
    o.spoiled = 1;
    uint16_t* const page = o.cpu->write_pages[m68000_device::page_of(address)];
    if (page) {
        uint16_t& word = page[m68000_device::word_in_page(address)];
        word = uint16_t((word & ~mem_mask) | (data & mem_mask));
        return;
    }
    o.owner.write(o.owner.user, address, data, mem_mask);
}

// The state section's fields (`regs` up to `in_run`, see m68000.h) but the cycle count, the
// one field a proven pass changes: the bytes before it and the bytes after it.
struct section_span {
    const unsigned char* begin;
    size_t before;   // bytes up to `cycles_left`
    size_t after;    // bytes from past `cycles_left` up to `in_run`
};

section_span span_of(const m68000_device& cpu)
{
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(cpu.regs);
    const unsigned char* const cycles = reinterpret_cast<const unsigned char*>(&cpu.cycles_left);
    const unsigned char* const end = reinterpret_cast<const unsigned char*>(&cpu.in_run);
    return {begin, size_t(cycles - begin), size_t(end - cycles) - sizeof cpu.cycles_left};
}

// Keeps the section's bytes in the proof; false if they do not fit.
bool take_image(const m68000_device& cpu, idle_proof& proof)
{
    const section_span s = span_of(cpu);
    if (s.before + s.after > idle_proof::image_capacity)
        return false;
    std::memcpy(proof.image, s.begin, s.before);
    std::memcpy(proof.image + s.before, s.begin + s.before + sizeof cpu.cycles_left, s.after);
    proof.image_length = s.before + s.after;
    return true;
}

// Whether the core holds the bytes the proof kept, read in place.
bool same_image(const m68000_device& cpu, const idle_proof& proof)
{
    const section_span s = span_of(cpu);
    return proof.image_length == s.before + s.after && std::memcmp(proof.image, s.begin, s.before) == 0 &&
           std::memcmp(proof.image + s.before, s.begin + s.before + sizeof cpu.cycles_left, s.after) == 0;
}

// Whether the proof's pass would read what it read when it was proven: the same pages
// where it read them, holding the same words.
bool words_unchanged(const m68000_device& cpu, const idle_proof& proof)
{
    if (proof.reads > idle_proof::read_capacity)
        return false;
    for (size_t p = 0; p < proof.pages; ++p)
        if (cpu.read_pages[proof.page_index[p]] != proof.page_memory[p])
            return false;
    for (size_t i = 0; i < proof.reads; ++i)
        if (*proof.read_at[i] != proof.read_word[i])
            return false;
    return true;
}

}  // namespace

void m68000_device::wait_in_one_step()
{
    // A boundary where the next pass would take an interrupt or a trace, or where an
    // exception comes next, is left to the step-by-step run.
    if (sub_state != 0 || post_run != 0 || state <= st_line_f || (next_state | int_request) != 0 ||
        (sr & 0x8000))
        return;
    const uint32_t head = pc - 2;
    idle_armed = 0;
    if (idle_last.image_length == 0 || idle_last.head != head || !same_image(*this, idle_last) ||
        !words_unchanged(*this, idle_last)) {
        idle_proof trial;
        if (!observe_pass(trial))
            return;
        idle_last = trial;
    }
    // Without an access a pass has no cycle test and the run loop runs it until the count is
    // spent; with one, the rest of the slice is stepped through from a count still above 0.
    const int32_t pass = idle_last.pass;
    const int32_t passes = idle_last.accesses ? (cycles_left - 1) / pass : (cycles_left + pass - 1) / pass;
    cycles_left -= passes * pass;
    idle_passes += uint64_t(passes);
    idle_armed = 1;
    // The rest of the slice reaches this head again without a whole pass left to take.
    idle_slot& slot = idle_slots[(head >> 1) & (idle_slot_count - 1)];
    slot = idle_slot{head, 0, 1};
}

// Runs the next pass for real with the observer on the bus; true when it proved the wait,
// with what it read and cost in `proof`.
bool m68000_device::observe_pass(idle_proof& proof)
{
    const uint32_t head = pc - 2;
    if (!take_image(*this, proof))
        return false;
    proof.head = head;
    const int32_t start = cycles_left;

    observer watch{this, bus, proof};
    bus.read = observe_read;
    bus.write = observe_write;
    bus.user = &watch;
    leave_chain();
    bool closed = false;
    for (int n = 0; n < idle_loop_instructions; ++n) {
        enter_state();
        handlers_partial[state](*this);
        if (watch.spoiled || sub_state != 0 || post_run != 0 || cycles_left <= 0 || state <= st_line_f)
            break;
        if (pc - 2 == head) {
            closed = true;
            break;
        }
    }
    bus = watch.owner;
    in_run = 1;
    // A pass the slice's end or a refused access cut says nothing either way.
    if (sub_state != 0 || cycles_left <= 0)
        return false;

    idle_slot& slot = idle_slots[(head >> 1) & (idle_slot_count - 1)];
    if (slot.head != head)
        slot = idle_slot{head, 0, 0};
    proof.pass = start - cycles_left;
    if (!closed || watch.spoiled || proof.pass <= 0 || !same_image(*this, proof)) {
        slot.failed(watch.spoiled || !closed);
        return false;
    }
    return true;
}

// At the start of a slice after one that ended inside a proven wait, with nothing but `run`
// having changed the section since (`idle_armed` still set): where the wait's words still
// read the same from the same pages, the core is at the same access of the same pass, and
// the passes of the slice that leave a cycle go at once; the rest is stepped through as
// ever. A request taken at the next boundary would end the wait whatever set it.
void m68000_device::resume_wait()
{
    idle_armed = 0;
    if (!idle_waits || cycles_left <= 0 || post_run != 0 || idle_last.pass <= 0 || int_request != 0 ||
        !words_unchanged(*this, idle_last))
        return;
    const int32_t passes = (cycles_left - 1) / idle_last.pass;
    cycles_left -= passes * idle_last.pass;
    idle_passes += uint64_t(passes);
    // Less than a pass is left: this slice too ends inside the wait, and the head it crosses
    // on the way has nothing to prove.
    idle_armed = 1;
    const uint32_t head = idle_last.head;
    idle_slot& slot = idle_slots[(head >> 1) & (idle_slot_count - 1)];
    slot = idle_slot{head, 0, 1};
}
