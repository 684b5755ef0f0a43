// The board object: construction, power-on, configuration of the scheduler and devices, the
// frame loop with its timers, the sound blocks and the NVRAM image.
#include "board/pgm_board.h"

#include <cstring>
#include <new>

pgm_board* pgm_board::current = nullptr;

namespace {

constexpr int64_t pixel_attos = 100'000'000'000LL;
constexpr int64_t vblank_attos = 2'560'000'000'000'000LL;
constexpr int32_t first_visible_line = 224;   // frame time 0 is the start of this scanline
constexpr int32_t blank_lines = 40;

constexpr sched_time after(int64_t attos) { return sched_time{0, attos}; }

uint16_t word_from_image(const uint8_t* image, size_t i)
{
    return static_cast<uint16_t>(image[2 * i] | (image[2 * i + 1] << 8));
}

}  // namespace

pgm_board::pgm_board()
{
    scheduler_init(&sched);
    current = this;
}

pgm_board::~pgm_board()
{
    if (current == this) current = nullptr;
    // The scheduler owns every timer record; its destruction releases them.
}

bool pgm_board::load_roms(int32_t version, const char* path, std::string& message)
{
    return rom_load_set(version, path, rom, message);
}

void pgm_board::start(const void* image, size_t length)
{
    std::memset(main_ram, 0, sizeof main_ram);
    std::memset(video_ram, 0, sizeof video_ram);
    std::memset(palette_ram, 0, sizeof palette_ram);
    std::memset(video_regs, 0, sizeof video_regs);
    std::memset(z80_ram, 0, sizeof z80_ram);
    std::memset(latches, 0, sizeof latches);
    frame_count = 0;

    const uint8_t* source = nullptr;
    if (image && length == board_nvram_size)
        source = static_cast<const uint8_t*>(image);
    else if (rom.nvram_defaults.size() == board_nvram_size)
        source = rom.nvram_defaults.data();
    if (source)
        for (size_t i = 0; i < 65536; ++i) main_ram[i] = word_from_image(source, i);

    rtc.set_from_host();

    // The chip's tilemaps point into the object, so it is rebuilt in place.
    video.~pgm_video();
    new (&video) pgm_video();
    video.start(rom.tiles.data(), static_cast<uint32_t>(rom.tiles.size()), rom.sprcol.data(), 0x1000000,
                static_cast<uint32_t>(rom.sprcol.size()), rom.sprmask.data(), 0x800000,
                static_cast<uint32_t>(rom.sprmask.size()), main_ram, video_ram, video_regs, palette_ram);

    configure();
    reset();
}

void pgm_board::configure()
{
    current = this;
    fault.clear();
    scheduler_init(&sched);
    timers.clear();

    tm_audio = scheduler_alloc_timer(&sched, audio_timer, this, board_timer_audio);
    timers.push_back(tm_audio);
    sched_timer_adjust(tm_audio, &board_audio_period, 0, &board_audio_period);

    maincpu_unit = exec_unit{};
    scheduler_add_exec_unit(&maincpu_unit, &sched, "maincpu", board_main_clock);
    maincpu_unit.cycle_counter = &maincpu.cycles_left;
    maincpu_unit.run_cb = m68k_run_cb;
    maincpu_unit.set_line_cb = m68k_set_input_cb;
    maincpu_unit.reset_cb = m68k_reset_cb;
    maincpu.exec = &maincpu_unit;
    maincpu.bus.read = main_r;
    maincpu.bus.write = main_w;
    maincpu.bus.user = nullptr;
    map_main_pages();
    maincpu.start();

    tm_scanline = scheduler_alloc_timer(&sched, scanline_timer, this, board_timer_scanline);
    timers.push_back(tm_scanline);

    soundcpu_unit = exec_unit{};
    scheduler_add_exec_unit(&soundcpu_unit, &sched, "soundcpu", board_sound_clock);
    soundcpu_unit.cycle_counter = &soundcpu.icount;
    soundcpu_unit.run_cb = z80_run_cb;
    soundcpu_unit.set_line_cb = z80_set_input_cb;
    soundcpu_unit.reset_cb = z80_reset_cb;
    soundcpu.exec = &soundcpu_unit;
    soundcpu.mem_read = z80_ram_r_cb;
    soundcpu.mem_write = z80_ram_w_cb;
    // The Z80's idle fast path reads this RAM in place and takes its waits in one step: it
    // holds because nothing but the Z80 writes the RAM while its slice runs (the 68000 writes
    // it through its window, and the latches, the NMI and the sound chip's interrupt arrive,
    // between the Z80's slices). A device that ever writes it, or drives one of the Z80's
    // lines, from inside that slice (other than in answer to a port access of the Z80, which
    // a wait taken at once never makes) must set `soundcpu.idle_waits` to 0.
    soundcpu.memory = z80_ram;
    soundcpu.io_read = z80_io_r;
    soundcpu.io_write = z80_io_w;
    soundcpu.user = nullptr;
    soundcpu.init();

    tm_rtc = scheduler_alloc_timer(&sched, rtc_tick_cb, this, board_timer_rtc);
    timers.push_back(tm_rtc);
    sched_timer_adjust(tm_rtc, &board_rtc_period, 0, &board_rtc_period);
    rtc.clock_to_regs();

    frame_period = board_frame_attos;
    line_period = board_line_attos;
    pixel_period = pixel_attos;
    vblank_period = vblank_attos;

    tm_frame_end = scheduler_alloc_timer(&sched, frame_end_cb, this, board_timer_frame_end);
    timers.push_back(tm_frame_end);
    tm_vblank_end = scheduler_alloc_timer(&sched, vblank_end_cb, this, board_timer_vblank_end);
    timers.push_back(tm_vblank_end);
    tm_line40 = scheduler_alloc_timer(&sched, line40_timer, this, board_timer_line40);
    timers.push_back(tm_line40);

    frame_start = sched_zero;
    vblank_end_time = after(vblank_period);

    const sched_time to_frame_end = delay_until(0, 0);
    sched_timer_adjust(tm_frame_end, &to_frame_end, 0, &sched_never);
    const sched_time to_line40 = delay_until(blank_lines, 0);
    sched_timer_adjust(tm_line40, &to_line40, 0, &sched_never);

    tm_ics0 = scheduler_alloc_timer(&sched, ics_timer0_cb, this, board_timer_ics0);
    timers.push_back(tm_ics0);
    tm_ics1 = scheduler_alloc_timer(&sched, ics_timer1_cb, this, board_timer_ics1);
    timers.push_back(tm_ics1);

    ics.callback_user = this;
    ics.irq_callback = ics_irq_cb;
    ics.rate_callback = ics_rate_cb;
    ics.start(board_ics_clock, rom.ics.data(), static_cast<uint32_t>(rom.ics.size()), tm_ics0, tm_ics1);

    sample_rate = board_sample_rate;
    sample_period = board_sample_period(sample_rate);
    sample_cursor = {};
    samples_total = 0;
    pending_rate = 0;

    scheduler_rebuild_exec_list(&sched);
    sched.quantum = sched_board_quantum;
}

void pgm_board::reset()
{
    exec_unit_reset(&maincpu_unit);
    maincpu.reset();
    first_line = 1;
    sched_timer_adjust(tm_scanline, &sched_zero, 0, &sched_never);
    exec_unit_reset(&soundcpu_unit);
    soundcpu.reset();
    rtc.reset();
    ics.reset();
    exec_unit_clear_lines(&maincpu_unit);
    exec_unit_clear_lines(&soundcpu_unit);
    // The Z80 waits until the 68000 releases it.
    exec_unit_set_line(&soundcpu_unit, exec_line_halt, line_assert);
}

void pgm_board::run_frame()
{
    current = this;
    frame_done = 0;
    audio_out.clear();
    // Only the frame-end timer ends the loop. While it is armed, at most a frame ahead (it is
    // re-armed a frame after the last one, and a loaded state is held to that), every slice
    // moves time on or fires a timer, so the loop ends within one frame of emulated time.
    // Without it no frame end could ever come.
    while (!frame_done) {
        if (!fault.empty()) return;
        const sched_timer* t = tm_frame_end;
        if (!t || !t->enabled || !t->on_active || sched_time_is_never(t->expire)) {
            fault = "The board stopped: its frame timer is not running, so no further frame can come.";
            return;
        }
        scheduler_run_slice(&sched);
    }
}

sched_time pgm_board::delay_until(int32_t line, int32_t pixel) const
{
    const sched_time elapsed = sched_time_sub(scheduler_now(&sched), frame_start);
    int64_t delta;
    if (elapsed.seconds == 0)
        delta = elapsed.attoseconds;
    else if (elapsed.seconds == -1)
        delta = elapsed.attoseconds - sched_attos_per_second;
    else
        delta = elapsed.seconds > 0 ? sched_attos_per_second : -sched_attos_per_second;

    int64_t target = pixel * pixel_period + line * line_period;
    if (delta + pixel_period / 2 >= target) target += frame_period;
    while (delta >= target) target += frame_period;
    return after(target - delta);
}

int32_t pgm_board::vpos_at(sched_time t) const
{
    sched_time elapsed = sched_time_sub(t, frame_start);
    // Only the position within a frame matters; keep the product in range.
    if (elapsed.seconds > 1) elapsed = {1, 0};
    if (elapsed.seconds < -1) elapsed = {-1, 0};
    const int64_t attos = elapsed.seconds * sched_attos_per_second + elapsed.attoseconds;
    int64_t line = (attos + pixel_period / 2) / line_period;
    line = (line + first_visible_line) % board_frame_lines;
    if (line < 0) line += board_frame_lines;
    return static_cast<int32_t>(line);
}

void pgm_board::frame_end()
{
    frame_start = scheduler_now(&sched);
    vblank_end_time = sched_time_add(frame_start, after(vblank_period));
    ++frame_count;
    if (render_enabled) video.render_frame();
    if (frame_hook) frame_hook(this, frame_hook_user);
    video.vblank();
    exec_unit_set_line(&maincpu_unit, 6, line_hold);
    const sched_time to_next = delay_until(0, 0);
    sched_timer_adjust(tm_frame_end, &to_next, 0, &sched_never);
    const sched_time to_vblank_end = sched_time_sub(vblank_end_time, scheduler_now(&sched));
    sched_timer_adjust(tm_vblank_end, &to_vblank_end, 0, &sched_never);
    frame_done = 1;
}

void pgm_board::frame_end_cb(void*, uint32_t)
{
    current->frame_end();
}

void scanline_timer(void*, uint32_t)
{
    pgm_board& b = *pgm_board::current;
    int32_t next_line = blank_lines;
    if (!b.first_line) {
        const int32_t vpos = b.vpos_at(scheduler_now(&b.sched));
        if (vpos == 0) exec_unit_set_line(&b.maincpu_unit, 4, line_hold);
        next_line = (vpos + blank_lines + 1) % board_frame_lines;
    }
    b.first_line = 0;
    const sched_time delay = b.delay_until(next_line, 0);
    sched_timer_adjust(b.tm_scanline, &delay, 0, &sched_never);
}

void line40_timer(void*, uint32_t)
{
    pgm_board& b = *pgm_board::current;
    const sched_time delay = b.delay_until(blank_lines, 0);
    sched_timer_adjust(b.tm_line40, &delay, 0, &sched_never);
}

void vblank_end_cb(void*, uint32_t) {}

void pgm_board::sync_audio()
{
    const sched_time now = scheduler_now(&sched);
    if (now.seconds < sample_cursor.seconds) return;
    if (now.seconds == sample_cursor.seconds &&
        now.attoseconds <= static_cast<int64_t>(sample_cursor.index) * sample_period)
        return;
    uint32_t index = static_cast<uint32_t>(sched_ceil_div(now.attoseconds, sample_period));
    if (now.seconds == sample_cursor.seconds && sample_cursor.index >= index) return;

    const uint64_t old_position =
        static_cast<uint64_t>(sample_cursor.seconds) * sample_rate + sample_cursor.index;
    int32_t seconds = now.seconds;
    if (index >= sample_rate) {
        index -= sample_rate;
        ++seconds;
    }
    sample_cursor = {seconds, index};
    const uint64_t new_position = static_cast<uint64_t>(seconds) * sample_rate + index;
    samples_total += new_position - old_position;
    const uint32_t n = static_cast<uint32_t>(new_position - old_position);
    if (n == 0) return;

    if (render_left.size() < n) {
        render_left.resize(n);
        render_right.resize(n);
    }
    ics.render(render_left.data(), render_right.data(), n);
    const size_t base = audio_out.size();
    audio_out.resize(base + n);
    for (uint32_t i = 0; i < n; ++i) audio_out[base + i] = render_left[i] + render_right[i];
}

void audio_timer(void*, uint32_t)
{
    pgm_board& b = *pgm_board::current;
    b.sync_audio();
    if (b.pending_rate == 0) return;
    if (b.pending_rate != b.sample_rate) {
        const int64_t old_period = b.sample_period;
        b.sample_rate = b.pending_rate;
        b.sample_period = board_sample_period(b.sample_rate);
        b.sample_cursor.index = static_cast<uint32_t>(static_cast<uint64_t>(b.sample_cursor.index) *
                                                      static_cast<uint64_t>(old_period) /
                                                      static_cast<uint64_t>(b.sample_period));
    }
    b.pending_rate = 0;
}

void pgm_board::save_nvram(std::vector<uint8_t>* out) const
{
    out->resize(board_nvram_size);
    uint8_t* p = out->data();
    for (size_t i = 0; i < 65536; ++i) {
        p[2 * i] = static_cast<uint8_t>(main_ram[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(main_ram[i] >> 8);
    }
}
