// The board state blob: the whole running board as one little-endian byte stream. Loading is a
// transaction: a snapshot of the live board is taken first and read back on any failure, so
// a damaged or crafted blob never leaves the board half-loaded. Every index, count and time
// is checked before anything uses it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "board/pgm_board.h"

namespace {

void put_time(std::vector<uint8_t>& out, const sched_time& t)
{
    state_put_i32(out, t.seconds);
    state_put_i64(out, t.attoseconds);
}

// A time as the scheduler keeps it: attoseconds within the second, never at the latest.
sched_time read_time(state_reader& in)
{
    sched_time t;
    t.seconds = in.i32();
    t.attoseconds = in.i64();
    if (t.seconds < 0 || t.seconds > sched_never.seconds || t.attoseconds < 0 ||
        t.attoseconds >= sched_attos_per_second)
        in.reject();
    return t;
}

void put_memory_words(std::vector<uint8_t>& out, const uint16_t* words, size_t count)
{
    const size_t base = out.size();
    out.resize(base + count * 2);
    uint8_t* p = out.data() + base;
    for (size_t i = 0; i < count; ++i) {
        p[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void read_memory_words(state_reader& in, uint16_t* words, size_t count)
{
    std::vector<uint8_t> bytes(count * 2);
    in.block(bytes.data(), bytes.size());
    for (size_t i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The rates the sound chip reports: one sample per 32 clocks of each of 1 to 32 active voices.
bool is_chip_rate(uint32_t rate)
{
    for (uint32_t voices = 1; voices <= 32; ++voices)
        if (rate == board_ics_clock / (voices * 32)) return true;
    return false;
}

int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

constexpr sched_time twenty_ms{0, 20'000'000'000'000'000LL};
constexpr sched_time one_second{1, 0};

}  // namespace

void state_write_exec(const exec_unit& unit, std::vector<uint8_t>& out)
{
    state_put_u32(out, unit.suspend);
    state_put_u32(out, unit.next_suspend);
    state_put_u8(out, unit.eat_cycles);
    state_put_u8(out, unit.next_eat_cycles);
    state_put_u64(out, unit.total_cycles);
    put_time(out, unit.local_time);
    state_put_i32(out, unit.cycles_running);
    state_put_i32(out, unit.cycles_stolen);
    for (const input_line& l : unit.lines) {
        state_put_i32(out, l.stored_vector);
        state_put_i32(out, l.cur_vector);
        state_put_u8(out, l.cur_state);
        state_put_i32(out, l.qindex);
        for (int32_t q : l.queue) state_put_i32(out, q);
    }
}

void state_read_exec(exec_unit& unit, state_reader& in)
{
    exec_unit next = unit;
    next.suspend = in.u32();
    next.next_suspend = in.u32();
    next.eat_cycles = in.u8();
    next.next_eat_cycles = in.u8();
    next.total_cycles = in.u64();
    next.local_time = read_time(in);
    next.cycles_running = in.i32();
    next.cycles_stolen = in.i32();
    for (input_line& l : next.lines) {
        l.stored_vector = in.i32();
        l.cur_vector = in.i32();
        l.cur_state = in.u8();
        if (l.cur_state > line_hold) in.reject();
        l.qindex = in.i32();
        if (l.qindex < 0 || l.qindex > exec_line_queue_size) in.reject();
        for (int32_t& q : l.queue) q = in.i32();
    }
    // A bit no call sets is one no call clears: the unit would stay parked for good.
    constexpr uint32_t known_bits = suspend_halt | suspend_reset | suspend_disabled | suspend_one_slice;
    if ((next.suspend & ~known_bits) || (next.next_suspend & ~known_bits) || next.eat_cycles > 1 ||
        next.next_eat_cycles > 1)
        in.reject();
    // The unit counts the cycles it has run since its reset, so its time has moved on by at
    // least that many cycles of rounded-down attoseconds: the count is at most a hair above the
    // seconds' worth, and one second of slack covers that.
    if (next.cycles_per_second != 0 &&
        next.total_cycles / next.cycles_per_second > static_cast<uint64_t>(next.local_time.seconds) + 1)
        in.reject();
    if (in.failed) return;
    unit = next;
}

bool state_probe(const pgm_board* board, const void* data, size_t length)
{
    if (!data || length < board_state_header_size) return false;
    state_reader in(static_cast<const uint8_t*>(data), length);
    return in.u32() == board_state_magic && in.u32() == board_state_version &&
           in.u32() == board_state_layout_tag && in.u32() == board->rom.version &&
           in.u32() == board->rom.fingerprint;
}

void pgm_board::save_state(std::vector<uint8_t>* out) const
{
    std::vector<uint8_t> blob;
    blob.reserve(330'000);
    state_put_u32(blob, board_state_magic);
    state_put_u32(blob, board_state_version);
    state_put_u32(blob, board_state_layout_tag);
    state_put_u32(blob, rom.version);
    state_put_u32(blob, rom.fingerprint);

    put_time(blob, sched.base_time);
    state_put_u8(blob, sched.suspend_changed);
    state_put_i64(blob, sched.quantum);

    state_write_exec(maincpu_unit, blob);
    state_write_exec(soundcpu_unit, blob);

    state_put_u32(blob, static_cast<uint32_t>(timers.size()));
    for (const sched_timer* t : timers) {
        state_put_u8(blob, t->enabled);
        state_put_u32(blob, t->param);
        put_time(blob, t->period);
        put_time(blob, t->start);
        put_time(blob, t->expire);
    }

    uint32_t walked = 0;
    for (const sched_timer* t = sched.active; t; t = t->next) ++walked;
    state_put_u32(blob, walked);
    for (const sched_timer* t = sched.active; t; t = t->next) {
        const auto found = std::find(timers.begin(), timers.end(), t);
        if (found != timers.end()) {
            state_put_i32(blob, static_cast<int32_t>(found - timers.begin()));
            continue;
        }
        state_put_i32(blob, -1);
        state_put_u32(blob, t->id);
        int32_t unit = -1;
        if (t->user == &maincpu_unit) unit = 0;
        if (t->user == &soundcpu_unit) unit = 1;
        state_put_i32(blob, unit);
        state_put_u32(blob, t->param);
        put_time(blob, t->start);
        put_time(blob, t->expire);
        state_put_u8(blob, t->enabled);
    }

    m68000_save_state(maincpu, blob);
    z80_save_state(soundcpu, blob);
    ics2115_save_state(ics, blob);
    serial_rtc_save_state(rtc, blob);

    put_memory_words(blob, main_ram, 65536);
    put_memory_words(blob, video_ram, 16384);
    put_memory_words(blob, palette_ram, 2304);
    put_memory_words(blob, video_regs, 32768);
    state_put_block(blob, z80_ram, sizeof z80_ram);
    for (uint8_t l : latches) state_put_u8(blob, l);
    state_put_u8(blob, dip);

    state_put_u32(blob, sample_rate);
    state_put_i64(blob, sample_period);
    state_put_i32(blob, sample_cursor.seconds);
    state_put_u32(blob, sample_cursor.index);
    state_put_u64(blob, samples_total);
    state_put_u32(blob, pending_rate);
    put_time(blob, frame_start);
    put_time(blob, vblank_end_time);
    state_put_u64(blob, frame_count);
    state_put_u8(blob, first_line);

    pgm_video_save_state(video, blob);
    *out = std::move(blob);
}

bool pgm_board::load_state(const void* data, size_t length)
{
    if (!state_probe(this, data, length)) return false;

    std::vector<uint8_t> snapshot;
    if (!restoring) save_state(&snapshot);

    state_reader in(static_cast<const uint8_t*>(data), length);
    in.pos = board_state_header_size;
    // The snapshot is the board's own: its range checks are not applied (they could only refuse
    // a value the board already runs with), so reading it back always ends where the board was.
    // The structural checks that still return early (counts, indices, ids) cannot fail on it:
    // its writer derives every one of them from the board's own lists.
    in.own_snapshot = restoring;
    // Temporary timers made by this load and not yet linked into a list.
    std::vector<sched_timer*> unlinked;

    const auto fail = [&]() {
        for (sched_timer* t : unlinked) scheduler_free_timer(&sched, t);
        unlinked.clear();
        if (restoring) return false;
        restoring = 1;
        // Cannot fail (see above); should it ever, the board stops rather than run half-restored.
        if (!load_state(snapshot.data(), snapshot.size()))
            fault = "The board could not return to its state after refusing a damaged one.";
        restoring = 0;
        return false;
    };

    sched.base_time = read_time(in);
    sched.suspend_changed = in.u8();
    sched.quantum = in.i64();
    // The quantum is the configuration's: a short one made a frame take billions of slices.
    if (sched.quantum != sched_board_quantum || sched.suspend_changed > 1 ||
        sched.base_time.seconds > board_state_max_seconds)
        in.reject();

    state_read_exec(maincpu_unit, in);
    state_read_exec(soundcpu_unit, in);
    // A turn ends within a cycle of the slice's end, or past it by the CPU's overrun (the
    // 68000's longest cycle debt, the Z80's longest run past its budget), and the slice is at
    // most a quantum ahead of the base time. A unit a second or more behind would never catch
    // up: a slice adds only the fraction of a second to it.
    const std::pair<const exec_unit*, int64_t> overruns[] = {{&maincpu_unit, m68k_max_cycle_debt},
                                                             {&soundcpu_unit, z80_max_overrun}};
    for (const auto& [unit, overrun] : overruns) {
        const sched_time earliest = sched_time_sub(sched.base_time, {0, unit->attos_per_cycle});
        const sched_time latest =
            sched_time_add(sched.base_time, {0, sched_board_quantum + overrun * unit->attos_per_cycle});
        if (unit->local_time < earliest || unit->local_time > latest) in.reject();
    }

    const uint32_t count = in.u32();
    if (in.failed || count != timers.size()) return fail();

    // Old temporaries go before the permanent timers' links are cleared, so none is lost.
    scheduler_release_active_temporaries(&sched);
    for (sched_timer* t : timers) {
        t->enabled = in.u8();
        if (t->enabled > 1) in.reject();
        t->param = in.u32();
        t->period = read_time(in);
        t->start = read_time(in);
        t->expire = read_time(in);
        t->next = t->prev = nullptr;
        t->on_active = 0;
    }
    sched.active = nullptr;
    sched.inactive = nullptr;
    // Periods are the configuration's: a crafted short period would fire without end.
    const sched_time min_chip_period = sched_time_from_ticks(1, board_ics_clock);
    for (size_t i = 0; i < timers.size(); ++i) {
        const sched_time p = timers[i]->period;
        const bool one_shot = p == sched_zero || sched_time_is_never(p);
        bool fits;
        if (timers[i] == tm_audio)
            fits = p == twenty_ms;
        else if (timers[i] == tm_rtc)
            fits = p == one_second;
        else if (timers[i] == tm_ics0 || timers[i] == tm_ics1)
            fits = one_shot || p >= min_chip_period;
        else
            fits = one_shot;
        if (!fits) in.reject();
    }

    const uint32_t active_count = in.u32();
    if (in.failed || active_count > board_state_max_active) return fail();

    std::vector<sched_timer*> list;
    list.reserve(active_count);
    std::vector<uint8_t> appears(timers.size(), 0);
    for (uint32_t e = 0; e < active_count && !in.failed; ++e) {
        const int32_t index = in.i32();
        if (in.failed) break;
        if (index >= 0) {
            if (static_cast<size_t>(index) >= timers.size() || appears[index]) return fail();
            appears[index] = 1;
            list.push_back(timers[index]);
            continue;
        }
        sched_timer* t = scheduler_new_timer_record(&sched);
        unlinked.push_back(t);
        t->id = in.u32();
        const int32_t unit = in.i32();
        t->param = in.u32();
        t->start = read_time(in);
        t->expire = read_time(in);
        t->enabled = in.u8();
        t->temporary = 1;
        t->owner = &sched;
        if (in.failed) break;
        if (t->id == sched_timer_id_input_line) {
            if ((unit != 0 && unit != 1) || t->param >= static_cast<uint32_t>(exec_line_count)) return fail();
            t->callback = input_line_event_cb;
            t->user = unit == 0 ? &maincpu_unit : &soundcpu_unit;
        } else {
            t->callback = sync_callback_by_id(t->id, &t->user);
            if (!t->callback || unit != -1) return fail();
        }
        list.push_back(t);
    }
    if (in.failed) return fail();

    // The active list is kept as written, so it must already be what the scheduler would
    // have built: enabled timers that expire, in expiry order, the frame end among them.
    const size_t frame_end_index = static_cast<size_t>(std::find(timers.begin(), timers.end(), tm_frame_end) -
                                                       timers.begin());
    if (!appears[frame_end_index]) in.reject();
    for (size_t i = 0; i < list.size(); ++i) {
        const sched_timer* t = list[i];
        if (!t->enabled || sched_time_is_never(t->expire)) in.reject();
        if (i > 0 && t->expire < list[i - 1]->expire) in.reject();
    }
    // Every timer already due has fired before a blob is written. A periodic timer re-arms a
    // period after its expiry: one far behind would fire its way through every period it
    // missed. A video timer is armed, from a timer's callback at the base time, for a place
    // in the next frame at the latest; the frame end is checked with the frame's start below.
    // The sound chip's timers are also armed by the Z80's port writes, at the Z80's own time:
    // that runs ahead of the base time by the Z80's overrun of its last slice (a write inside
    // the instruction that crossed the slice's end) and never goes back, so the Z80's time as
    // saved bounds every moment such a timer was armed.
    const sched_time next_frame{0, frame_period + line_period};
    const sched_time z80_time = std::max(sched.base_time, soundcpu_unit.local_time);
    for (const sched_timer* t : list) {
        if (t->expire < sched.base_time) in.reject();
        if (t->temporary || t == tm_frame_end) continue;
        const bool periodic = t->period != sched_zero && !sched_time_is_never(t->period);
        const bool chip_timer = t == tm_ics0 || t == tm_ics1;
        const sched_time armed_by = chip_timer ? z80_time : sched.base_time;
        if (t->expire > sched_time_add(armed_by, periodic ? t->period : next_frame)) in.reject();
    }

    for (size_t i = 0; i < timers.size(); ++i) {
        if (appears[i]) continue;
        sched_timer* t = timers[i];
        t->on_active = 0;
        t->prev = nullptr;
        t->next = sched.inactive;
        if (sched.inactive) sched.inactive->prev = t;
        sched.inactive = t;
    }
    sched_timer* tail = nullptr;
    for (sched_timer* t : list) {
        t->on_active = 1;
        t->prev = tail;
        t->next = nullptr;
        if (tail)
            tail->next = t;
        else
            sched.active = t;
        tail = t;
    }
    unlinked.clear();

    m68000_load_state(maincpu, in);
    // A mark far ahead of the 68000's count makes every acknowledge wait and retry without end.
    if (maincpu.eclock_mark > maincpu_unit.total_cycles &&
        maincpu.eclock_mark - maincpu_unit.total_cycles > m68k_max_eclock_lead)
        in.reject();
    z80_load_state(soundcpu, in);
    ics2115_load_state(ics, in);
    serial_rtc_load_state(rtc, in);

    read_memory_words(in, main_ram, 65536);
    read_memory_words(in, video_ram, 16384);
    read_memory_words(in, palette_ram, 2304);
    read_memory_words(in, video_regs, 32768);
    in.block(z80_ram, sizeof z80_ram);
    for (uint8_t& l : latches) l = in.u8();
    dip = in.u8();

    sample_rate = in.u32();
    sample_period = in.i64();
    sample_cursor.seconds = in.i32();
    sample_cursor.index = in.u32();
    samples_total = in.u64();
    pending_rate = in.u32();
    frame_start = read_time(in);
    vblank_end_time = read_time(in);
    frame_count = in.u64();
    first_line = in.u8();
    // The cursor never strays far from now: a blob cannot make one sync render hours of sound.
    const bool cursor_near = sample_cursor.seconds >= sched.base_time.seconds - 1 &&
                             sample_cursor.seconds <= sched.base_time.seconds + 1;
    if (!is_chip_rate(sample_rate) || sample_period != ceil_div(sched_attos_per_second, sample_rate) ||
        !cursor_near || sample_cursor.index >= sample_rate || (pending_rate != 0 && !is_chip_rate(pending_rate)) ||
        first_line > 1)
        in.reject();
    // The frame began at the last frame end, at most a frame ago; the frame-end timer and the
    // end of the vertical blank are measured from it. A frame end far ahead made one frame
    // run for as long.
    const sched_time frame_ago = sched_time_sub(sched.base_time, {0, frame_period});
    if (frame_start > sched.base_time || frame_start < frame_ago ||
        tm_frame_end->expire != sched_time_add(frame_start, {0, frame_period}) ||
        vblank_end_time != sched_time_add(frame_start, {0, vblank_period}))
        in.reject();

    pgm_video_load_state(video, in);

    sched.exec_list = nullptr;
    scheduler_rebuild_exec_list(&sched);
    sched.executing = nullptr;
    sched.firing = nullptr;
    if (in.failed || in.pos != length) return fail();
    if (restoring) return true;
    // The picture shown is the loaded state's, drawn without touching any saved field.
    video.redraw_frame();
    fault.clear();
    return true;
}
