// The board state blob: the whole running board as one little-endian byte stream. Loading is a
// transaction: a snapshot of the live board is taken first and read back on any failure, so
// a damaged or crafted blob never leaves the board half-loaded. Every index, count and time
// is checked before anything uses it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "board/board_state.h"
#include "board/pgm_board.h"

namespace {

// The rates the sound chip reports: one sample per 32 clocks of each of 1 to 32 active voices.
bool is_chip_rate(uint32_t rate)
{
    for (uint32_t voices = 1; voices <= 32; ++voices)
        if (rate == board_ics_clock / (voices * 32)) return true;
    return false;
}

void load_exec(exec_unit& unit, state_reader& in)
{
    exec_unit next = unit;
    state_loader f(in);
    exec_unit_state_fields(f, next);
    // The unit counts the cycles it has run since its reset, so its time has moved on by at
    // least that many cycles of rounded-down attoseconds: the count is at most a hair above the
    // seconds' worth, and one second of slack covers that.
    if (next.cycles_per_second != 0 &&
        next.total_cycles / next.cycles_per_second > static_cast<uint64_t>(next.local_time.seconds) + 1)
        in.reject();
    if (in.failed) return;
    unit = next;
}

}  // namespace

bool state_probe(const pgm_board* board, const void* data, size_t length)
{
    if (!data || length < board_state_header_size) return false;
    state_reader in(static_cast<const uint8_t*>(data), length);
    return in.u32() == board_state_magic && in.u32() == board_state_version &&
           board_state_tag_accepted(in.u32()) && in.u32() == board->rom.version &&
           in.u32() == board->rom.fingerprint;
}

namespace {

void save_timers(const pgm_board& b, std::vector<uint8_t>& out)
{
    state_saver f(out);
    uint32_t count = static_cast<uint32_t>(b.timers.size());
    f(count, "timer_count");
    for (const sched_timer* t : b.timers) board_timer_fields(f, *t);

    uint32_t walked = 0;
    for (const sched_timer* t = b.sched.active; t; t = t->next) ++walked;
    f(walked, "active_count");
    for (const sched_timer* t = b.sched.active; t; t = t->next) {
        const auto found = std::find(b.timers.begin(), b.timers.end(), t);
        int32_t index = found != b.timers.end() ? static_cast<int32_t>(found - b.timers.begin()) : -1;
        f(index, "active.index");
        if (index >= 0) continue;
        board_temporary_timer entry{t->id, -1, t->param, t->start, t->expire, t->enabled};
        if (t->user == &b.maincpu_unit) entry.unit = 0;
        if (t->user == &b.soundcpu_unit) entry.unit = 1;
        board_temporary_timer_fields(f, entry);
    }
}

// Periods are the configuration's: a crafted short period would fire without end.
bool period_fits(const pgm_board& b, const sched_timer* t)
{
    const sched_time p = t->period;
    const bool one_shot = p == sched_zero || sched_time_is_never(p);
    if (t == b.tm_audio) return p == board_audio_period;
    if (t == b.tm_rtc) return p == board_rtc_period;
    if (t == b.tm_ics0 || t == b.tm_ics1) return one_shot || p >= sched_time_from_ticks(1, board_ics_clock);
    return one_shot;
}

// The permanent timers and the active list, linked as written. False for a structural fault
// (a count, an index, an id), after which nothing more is read; temporaries made here and
// not yet linked are in `unlinked` for the caller to free.
bool load_timers(pgm_board& b, state_reader& in, std::vector<sched_timer*>& unlinked)
{
    state_loader f(in);
    uint32_t count = 0;
    f(count, "timer_count");
    if (in.failed || count != b.timers.size()) return false;

    // Old temporaries go before the permanent timers' links are cleared, so none is lost.
    scheduler_release_active_temporaries(&b.sched);
    for (sched_timer* t : b.timers) {
        board_timer_fields(f, *t);
        t->next = t->prev = nullptr;
        t->on_active = 0;
    }
    b.sched.active = nullptr;
    b.sched.inactive = nullptr;
    for (const sched_timer* t : b.timers)
        if (!period_fits(b, t)) in.reject();

    uint32_t active_count = 0;
    f(active_count, "active_count");
    if (in.failed || active_count > board_state_max_active) return false;

    std::vector<sched_timer*> list;
    list.reserve(active_count);
    std::vector<uint8_t> appears(b.timers.size(), 0);
    for (uint32_t e = 0; e < active_count && !in.failed; ++e) {
        int32_t index = 0;
        f(index, "active.index");
        if (in.failed) break;
        if (index >= 0) {
            if (static_cast<size_t>(index) >= b.timers.size() || appears[index]) return false;
            appears[index] = 1;
            list.push_back(b.timers[index]);
            continue;
        }
        board_temporary_timer entry;
        board_temporary_timer_fields(f, entry);
        if (in.failed) break;
        sched_timer* t = scheduler_new_timer_record(&b.sched);
        unlinked.push_back(t);
        t->id = entry.id;
        t->param = entry.param;
        t->start = entry.start;
        t->expire = entry.expire;
        t->enabled = entry.enabled;
        t->temporary = 1;
        t->owner = &b.sched;
        if (t->id == sched_timer_id_input_line) {
            if (entry.unit == -1 || t->param >= static_cast<uint32_t>(exec_line_count)) return false;
            t->callback = input_line_event_cb;
            t->user = entry.unit == 0 ? &b.maincpu_unit : &b.soundcpu_unit;
        } else {
            t->callback = sync_callback_by_id(t->id, &t->user);
            if (!t->callback || entry.unit != -1) return false;
        }
        list.push_back(t);
    }
    if (in.failed) return false;

    // The active list is kept as written, so it must already be what the scheduler would
    // have built: enabled timers that expire, in expiry order, the frame end among them.
    const size_t frame_end_index =
        static_cast<size_t>(std::find(b.timers.begin(), b.timers.end(), b.tm_frame_end) - b.timers.begin());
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
    const sched_time next_frame{0, b.frame_period + b.line_period};
    const sched_time z80_time = std::max(b.sched.base_time, b.soundcpu_unit.local_time);
    for (const sched_timer* t : list) {
        if (t->expire < b.sched.base_time) in.reject();
        if (t->temporary || t == b.tm_frame_end) continue;
        const bool periodic = t->period != sched_zero && !sched_time_is_never(t->period);
        const bool chip_timer = t == b.tm_ics0 || t == b.tm_ics1;
        const sched_time armed_by = chip_timer ? z80_time : b.sched.base_time;
        if (t->expire > sched_time_add(armed_by, periodic ? t->period : next_frame)) in.reject();
    }

    for (size_t i = 0; i < b.timers.size(); ++i) {
        if (appears[i]) continue;
        sched_timer* t = b.timers[i];
        t->on_active = 0;
        t->prev = nullptr;
        t->next = b.sched.inactive;
        if (b.sched.inactive) b.sched.inactive->prev = t;
        b.sched.inactive = t;
    }
    sched_timer* tail = nullptr;
    for (sched_timer* t : list) {
        t->on_active = 1;
        t->prev = tail;
        t->next = nullptr;
        if (tail)
            tail->next = t;
        else
            b.sched.active = t;
        tail = t;
    }
    unlinked.clear();
    return true;
}

// The units' times, once both are read. A turn ends within a cycle of the slice's end, or
// past it by the CPU's overrun (the 68000's longest cycle debt, the Z80's longest run past its
// budget), and the slice is at most a quantum ahead of the base time. A unit a second or more
// behind would never catch up: a slice adds only the fraction of a second to it.
void check_unit_times(const pgm_board& b, state_reader& in)
{
    const std::pair<const exec_unit*, int64_t> overruns[] = {{&b.maincpu_unit, m68k_max_cycle_debt},
                                                             {&b.soundcpu_unit, z80_max_overrun}};
    for (const auto& [unit, overrun] : overruns) {
        const sched_time earliest = sched_time_sub(b.sched.base_time, {0, unit->attos_per_cycle});
        const sched_time latest =
            sched_time_add(b.sched.base_time, {0, sched_board_quantum + overrun * unit->attos_per_cycle});
        if (unit->local_time < earliest || unit->local_time > latest) in.reject();
    }
}

// The timing, read into the board and checked against the scheduler's time: a refusal puts
// the whole board back, so nothing is staged.
void load_timing(pgm_board& b, state_reader& in)
{
    state_loader f(in);
    board_timing_fields(f, b);
    // The cursor never strays far from now: a blob cannot make one sync render hours of sound.
    const sched_time now = b.sched.base_time;
    const bool cursor_near = b.sample_cursor.seconds >= now.seconds - 1 && b.sample_cursor.seconds <= now.seconds + 1;
    if (!is_chip_rate(b.sample_rate) || b.sample_period != board_sample_period(b.sample_rate) || !cursor_near ||
        b.sample_cursor.index >= b.sample_rate || (b.pending_rate != 0 && !is_chip_rate(b.pending_rate)))
        in.reject();
    // The frame began at the last frame end, at most a frame ago; the frame-end timer and the
    // end of the vertical blank are measured from it. A frame end far ahead made one frame
    // run for as long.
    const sched_time frame_ago = sched_time_sub(now, {0, b.frame_period});
    if (b.frame_start > now || b.frame_start < frame_ago ||
        b.tm_frame_end->expire != sched_time_add(b.frame_start, {0, b.frame_period}) ||
        b.vblank_end_time != sched_time_add(b.frame_start, {0, b.vblank_period}))
        in.reject();
}

// The timers section as the layout and the field lookup see it: the count, every permanent
// timer, the active list's count and one entry of the list, a temporary timer (a permanent
// timer's entry is its index alone). The layout digest takes one permanent timer.
template <class io>
void timers_shape(const pgm_board& b, io& f)
{
    uint32_t count = 0;
    f(count, "timer_count");
    for (size_t i = 0; i < f.entries(b.timers.size()); ++i) board_timer_fields(f, *b.timers[i]);
    f(count, "active_count");
    int32_t index = -1;
    f(index, "active.index");
    board_temporary_timer entry;
    board_temporary_timer_fields(f, entry);
}

// Passes over the timers section as its counts say, judging no value.
void skip_timers(const pgm_board&, state_reader& in)
{
    state_loader f(in);
    uint32_t count = 0;
    f(count, "timer_count");
    sched_timer timer;
    for (uint32_t i = 0; i < count && !in.failed; ++i) board_timer_fields(f, timer);
    uint32_t active_count = 0;
    f(active_count, "active_count");
    for (uint32_t e = 0; e < active_count && !in.failed; ++e) {
        int32_t index = 0;
        f(index, "active.index");
        board_temporary_timer entry;
        if (index < 0) board_temporary_timer_fields(f, entry);
    }
}

// A section's own fields, written, laid out, located or passed over through one walk.
template <auto walk>
void save_with(const pgm_board& b, std::vector<uint8_t>& out)
{
    state_saver f(out);
    walk(f, b);
}
template <auto walk, class io>
void shape_with(const pgm_board& b, io& f)
{
    walk(f, b);
}
// A fixed section: as many bytes as its walk counts.
template <auto walk>
void skip_with(const pgm_board& b, state_reader& in)
{
    state_sizer f;
    walk(f, b);
    if (f.size > in.remaining())
        in.failed = 1;
    else
        in.pos += f.size;
}

// One section of the blob: its name in the layout digest, its writer and reader, its shape
// for the layout digest and for finding a field, and how to pass over it in a blob. A reader
// returns false for a structural fault (a count, an index, an id), after which nothing more
// is read; temporaries made and not yet linked are in `unlinked` for the caller to free. A
// reader also checks what ties its section to those before it.
struct board_section {
    const char* name;
    void (*save)(const pgm_board& b, std::vector<uint8_t>& out);
    bool (*load)(pgm_board& b, state_reader& in, std::vector<sched_timer*>& unlinked);
    void (*layout)(const pgm_board& b, state_layout& f);
    void (*locate)(const pgm_board& b, state_locator& f);
    void (*skip)(const pgm_board& b, state_reader& in);
};

constexpr auto scheduler_walk = [](auto& f, auto& b) { board_scheduler_fields(f, b.sched); };
constexpr auto maincpu_unit_walk = [](auto& f, auto& b) { exec_unit_state_fields(f, b.maincpu_unit); };
constexpr auto soundcpu_unit_walk = [](auto& f, auto& b) { exec_unit_state_fields(f, b.soundcpu_unit); };
constexpr auto m68000_walk = [](auto& f, auto& b) { m68000_state_fields(f, b.maincpu); };
constexpr auto z80_walk = [](auto& f, auto& b) { z80_state_fields(f, b.soundcpu); };
constexpr auto ics2115_walk = [](auto& f, auto& b) { ics2115::state_fields(f, b.ics); };
constexpr auto rtc_walk = [](auto& f, auto& b) { serial_rtc_state_fields(f, b.rtc); };
constexpr auto memory_walk = [](auto& f, auto& b) { board_memory_fields(f, b); };
constexpr auto timing_walk = [](auto& f, auto& b) { board_timing_fields(f, b); };
constexpr auto video_walk = [](auto& f, auto& b) { pgm_video_state_fields(f, b.video); };

// The video section's sprite list is as long as its count: passed over by reading it.
void skip_video(const pgm_board&, state_reader& in)
{
    auto staged = std::make_unique<pgm_video_state>();
    state_loader f(in);
    pgm_video_state_fields(f, *staged);
}

template <auto walk>
constexpr board_section fixed_section(const char* name, bool (*load)(pgm_board&, state_reader&, std::vector<sched_timer*>&),
                                      void (*save)(const pgm_board&, std::vector<uint8_t>&) = save_with<walk>)
{
    return {name, save, load, shape_with<walk, state_layout>, shape_with<walk, state_locator>, skip_with<walk>};
}

// The blob's sections after the header, in blob order.
constexpr board_section board_sections[] = {
    fixed_section<scheduler_walk>("scheduler",
                                  [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
                                      state_loader f(in);
                                      board_scheduler_fields(f, b.sched);
                                      if (b.sched.base_time.seconds > board_state_max_seconds) in.reject();
                                      return true;
                                  }),
    fixed_section<maincpu_unit_walk>("exec_unit",
                                     [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
                                         load_exec(b.maincpu_unit, in);
                                         return true;
                                     }),
    fixed_section<soundcpu_unit_walk>("exec_unit",
                                      [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
                                          load_exec(b.soundcpu_unit, in);
                                          check_unit_times(b, in);
                                          return true;
                                      }),
    {"timers", save_timers, load_timers, timers_shape<state_layout>, timers_shape<state_locator>, skip_timers},
    fixed_section<m68000_walk>(
        "m68000",
        [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
            m68000_load_state(b.maincpu, in);
            // A mark far ahead of the 68000's count makes every acknowledge wait and retry without end.
            if (b.maincpu.eclock_mark > b.maincpu_unit.total_cycles &&
                b.maincpu.eclock_mark - b.maincpu_unit.total_cycles > m68k_max_eclock_lead)
                in.reject();
            return true;
        },
        [](const pgm_board& b, std::vector<uint8_t>& out) { m68000_save_state(b.maincpu, out); }),
    fixed_section<z80_walk>(
        "z80",
        [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
            z80_load_state(b.soundcpu, in);
            return true;
        },
        [](const pgm_board& b, std::vector<uint8_t>& out) { z80_save_state(b.soundcpu, out); }),
    fixed_section<ics2115_walk>(
        "ics2115",
        [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
            ics2115_load_state(b.ics, in);
            return true;
        },
        [](const pgm_board& b, std::vector<uint8_t>& out) { ics2115_save_state(b.ics, out); }),
    fixed_section<rtc_walk>(
        "rtc",
        [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
            serial_rtc_load_state(b.rtc, in);
            return true;
        },
        [](const pgm_board& b, std::vector<uint8_t>& out) { serial_rtc_save_state(b.rtc, out); }),
    fixed_section<memory_walk>("memory",
                               [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
                                   state_loader f(in);
                                   board_memory_fields(f, b);
                                   return true;
                               }),
    fixed_section<timing_walk>("timing",
                               [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
                                   load_timing(b, in);
                                   return true;
                               }),
    {"video", [](const pgm_board& b, std::vector<uint8_t>& out) { pgm_video_save_state(b.video, out); },
     [](pgm_board& b, state_reader& in, std::vector<sched_timer*>&) {
         pgm_video_load_state(b.video, in);
         return true;
     },
     shape_with<video_walk, state_layout>, shape_with<video_walk, state_locator>, skip_video},
};

}  // namespace

std::vector<board_state_span> board_state_spans(const pgm_board& b, const uint8_t* data, size_t length)
{
    std::vector<board_state_span> spans;
    if (!data || length < board_state_header_size) return spans;
    spans.push_back({"header", 0, board_state_header_size});
    state_reader in(data, length);
    in.pos = board_state_header_size;
    // Positions only: no value is judged, so a crafted blob is laid out as it stands.
    in.own_snapshot = 1;
    for (const board_section& section : board_sections) {
        const size_t begin = in.pos;
        section.skip(b, in);
        if (in.failed) break;
        spans.push_back({section.name, begin, in.pos});
    }
    return spans;
}

state_field_place board_state_field(const pgm_board& b, const char* section, const char* field, size_t occurrence)
{
    for (const board_section& s : board_sections) {
        if (std::strcmp(s.name, section) != 0) continue;
        state_locator f(field, occurrence);
        s.locate(b, f);
        return f.place;
    }
    return {};
}

std::vector<board_state_section_digest> board_state_section_digests(const pgm_board& b)
{
    std::vector<board_state_section_digest> digests;
    for (const board_section& s : board_sections) {
        state_layout f;
        f.section(s.name);
        s.layout(b, f);
        digests.push_back({s.name, f.digest});
    }
    return digests;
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
    for (const board_section& section : board_sections) section.save(*this, blob);
    *out = std::move(blob);
}

uint32_t pgm_board::state_layout_digest() const
{
    state_layout f;
    for (const board_section& section : board_sections) {
        f.section(section.name);
        section.layout(*this, f);
    }
    return f.digest;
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

    for (const board_section& section : board_sections)
        if (!section.load(*this, in, unlinked)) return fail();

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
