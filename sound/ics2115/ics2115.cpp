// The chip as the sound CPU sees it: four byte ports, and behind ports 2-3 the 16-bit register
// that port 1 selects (port 2 its low byte, port 3 its high byte). Registers below 0x20 are the
// selected voice's (register 0x4F selects it), 0x40 and up the chip's. A write lands in one
// byte lane; "high" and "low" say which lane a register takes, and a write to the other does
// nothing but the image kept for the state.
//
// | port | read                         | write                                   |
// |------|------------------------------|-----------------------------------------|
// | 0    | status: bit 7 while the      | ignored                                 |
// |      | interrupt output is high,    |                                         |
// |      | with bit 0 for a timer and   |                                         |
// |      | bit 1 for a voice            |                                         |
// | 1    | the selected register number | selects the register                    |
// | 2    | the register's low byte      | the register's low byte                 |
// | 3    | the register's high byte     | the register's high byte                |
//
// | reg  | name                | read                                 | write, and what it sets going                                |
// |------|---------------------|--------------------------------------|--------------------------------------------------------------|
// | 00   | wave flags          | flags << 8                           | high: bits 6-0 (bit 7, the interrupt pending, stays)         |
// | 01   | frequency           | the 16-bit increment                 | both lanes; bit 0 is always 0                                |
// | 02   | loop start, high    | bits 31-16                           | high: bits 31-24, low: bits 23-16                            |
// | 03   | loop start, low     | bits 15-8                            | high: bits 15-8                                              |
// | 04   | loop end, high      | bits 31-16                           | high: bits 31-24, low: bits 23-16                            |
// | 05   | loop end, low       | bits 15-8                            | high: bits 15-8                                              |
// | 06   | envelope rate       | the rate                             | high                                                         |
// | 07   | envelope start      | start >> 18                          | low: start = byte << 18                                      |
// | 08   | envelope end        | end >> 18                            | low: end = byte << 18                                        |
// | 09   | envelope level      | level >> 10                          | both lanes; level = register << 10                           |
// | 0A   | wave address, high  | bits 31-16                           | high: bits 31-24, low: bits 23-16                            |
// | 0B   | wave address, low   | bits 15-3                            | high: bits 15-8, low: bits 7-3                               |
// | 0C   | pan                 | pan << 8                             | high                                                         |
// | 0D   | envelope flags      | 0x8100 with its interrupt enabled,   | high: bits 6-0 (bit 7, the interrupt pending, stays)         |
// |      |                     | else 0x0100 (always in voice mode)   |                                                              |
// | 0E   | active voices       | the last active voice                | high: last voice (0-31); the output rate follows             |
// | 0F   | interrupt source    | the first voice with an interrupt,   | ignored                                                      |
// |      |                     | acknowledged; 0xFF00 when none       |                                                              |
// | 10   | voice control       | control << 8                         | high: 0 starts the voice; 0x0F stops it (not in voice mode)  |
// | 11   | bank                | bank << 8                            | high                                                         |
// | 12   | voice mode          | 0                                    | high                                                         |
// | 40   | timer 0 preset      | the preset; acknowledges timer 0     | low: re-arms timer 0                                         |
// | 41   | timer 1 preset      | the preset; acknowledges timer 1     | low: re-arms timer 1                                         |
// | 42   | timer 0 scale       | 0                                    | low: re-arms timer 0                                         |
// | 43   | timer 1 scale       | the timers' pending bits             | low: re-arms timer 1                                         |
// | 4A   | interrupt enable    | the pending bits                     | low: the enable mask; the output follows                     |
// | 4B   | -                   | 0x80                                 | ignored                                                      |
// | 4C   | chip revision       | 1                                    | ignored                                                      |
// | 4F   | voice select        | 0                                    | low: the voice, modulo the active voices                     |
// Any other register reads 0; a write to it is kept only in the image (voice registers below
// 0x20, chip registers 0x40-0x7F) or nowhere.
#include "sound/ics2115/ics2115.h"

#include <algorithm>

#include "core/sched_time.h"
#include "core/state_io.h"
#include "core/scheduler.h"
#include "sound/ics2115/ics2115_wide_mix.h"

namespace {

// Segment bases of G.711 u-law: (132 << e) - 132.
constexpr int32_t ulaw_segment_base[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// env_step = increment << shift, by the rate's range bits 7-6. The shift is 10 - (1 << 3r)
// taken modulo 32, which is how the chip's rate scaler wraps for the two slow ranges.
constexpr uint32_t env_step_shift[4] = {9, 2, 10, 10};

constexpr uint8_t lane_high(uint16_t data) { return static_cast<uint8_t>(data >> 8); }
constexpr uint8_t lane_low(uint16_t data) { return static_cast<uint8_t>(data & 0xFF); }

constexpr uint32_t with_byte(uint32_t value, uint32_t shift, uint8_t byte)
{
    return (value & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

}  // namespace

// --- lifecycle -----------------------------------------------------------------------------

void ics2115::start(uint32_t clock_hz, const uint8_t* rom, uint32_t rom_size, sched_timer* timer0,
                    sched_timer* timer1)
{
    clock_ = clock_hz;
    wide_mixing_ = wide_mixing_available();
    rom_ = rom;
    rom_size_ = rom ? rom_size : 0;
    timers_[0] = ics2115_timer{};
    timers_[1] = ics2115_timer{};
    timers_[0].timer = timer0;
    timers_[1].timer = timer1;
    voice_mode_ = 0;
    std::fill(std::begin(global_regs_), std::end(global_regs_), uint16_t{0});
    std::fill(std::begin(voices_), std::end(voices_), ics2115_voice{});
    last_voice_ = voice_select_ = reg_select_ = 0;
    irq_enable_ = irq_pending_ = irq_line_ = 0;

    for (uint32_t i = 0; i < 4096; ++i) {
        volume_table_[i] = static_cast<uint16_t>(((0x100u | (i & 0xFF)) << 6) >> (15 - (i >> 8)));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t n = i ^ 0xFF;
        const uint32_t exponent = (n >> 4) & 7;
        const int32_t magnitude = ulaw_segment_base[exponent] + static_cast<int32_t>((n & 0x0F) << (exponent + 3));
        ulaw_table_[i] = (i & 0x80) ? -magnitude : magnitude;
    }
    pan_table_[0] = 4095;
    for (uint32_t i = 1; i < 256; ++i) {
        int32_t log2 = 0;
        while ((i >> (log2 + 1)) != 0) ++log2;
        pan_table_[i] = static_cast<int16_t>(16 - log2);
    }
}

void ics2115::reset()
{
    irq_enable_ = irq_pending_ = 0;
    last_voice_ = 31;
    report_rate();  // clock / 1024 with all 32 voices
    voice_select_ = reg_select_ = voice_mode_ = irq_line_ = 0;
    std::fill(std::begin(voices_), std::end(voices_), ics2115_voice{});
    for (ics2115_timer& timer : timers_) {
        if (timer.timer) sched_timer_adjust(timer.timer, &sched_never, 0, &sched_never);
        timer.period = 0;
        timer.scale = 0;
        timer.preset = 0;
    }
    for (ics2115_voice& voice : voices_) {
        voice.pan = 0x7F;
        voice.wave_flags = ics_wave_stopped;
        voice.env_flags = ics_env_done;
    }
}

// One output sample per voice slot of 32 clocks.
void ics2115::report_rate()
{
    if (rate_callback) rate_callback(callback_user, clock_ / ((static_cast<uint32_t>(last_voice_) + 1) * 32));
}

// --- ports and registers -------------------------------------------------------------------

uint8_t ics2115::status() const
{
    if (!irq_line_) return 0;
    uint8_t value = 0x80;
    if (irq_enable_ && (irq_pending_ & 3)) value |= 0x01;
    for (uint32_t n = 0; n <= last_voice_; ++n) {
        if (voices_[n].wave_flags & ics_wave_irq_pending) {
            value |= 0x02;
            break;
        }
    }
    return value;
}

uint8_t ics2115::read_port(uint32_t port)
{
    switch (port) {
    case 0: return status();
    case 1: return reg_select_;
    case 2: return lane_low(read_reg());
    case 3: return lane_high(read_reg());
    default: return 0;
    }
}

void ics2115::write_port(uint32_t port, uint8_t data)
{
    switch (port) {
    case 1: reg_select_ = data; break;
    case 2: write_reg(data, 0x00FF); break;
    case 3: write_reg(static_cast<uint16_t>(data << 8), 0xFF00); break;
    default: break;
    }
}

uint16_t ics2115::read_interrupt_source()
{
    for (uint32_t n = 0; n <= last_voice_; ++n) {
        ics2115_voice& voice = voices_[n];
        if (!((voice.wave_flags | voice.env_flags) & 0x80)) continue;
        uint8_t source = static_cast<uint8_t>(n | 0xE0);
        if (voice.env_flags & ics_env_irq_pending) source &= static_cast<uint8_t>(~0x40);
        if (voice.wave_flags & ics_wave_irq_pending) source &= static_cast<uint8_t>(~0x80);
        // The output is recomputed before the acknowledge and not after it: it drops only
        // at the next recomputation.
        update_irq();
        voice.wave_flags &= static_cast<uint8_t>(~ics_wave_irq_pending);
        voice.env_flags &= static_cast<uint8_t>(~ics_env_irq_pending);
        return static_cast<uint16_t>(source << 8);
    }
    return 0xFF00;
}

uint16_t ics2115::read_reg()
{
    const ics2115_voice& sel = voices_[voice_select_];
    switch (reg_select_) {
    case 0x00: return static_cast<uint16_t>(sel.wave_flags << 8);
    case 0x01: return sel.freq;
    case 0x02: return static_cast<uint16_t>(sel.loop_start >> 16);
    case 0x03: return static_cast<uint16_t>(sel.loop_start & 0xFF00);
    case 0x04: return static_cast<uint16_t>(sel.loop_end >> 16);
    case 0x05: return static_cast<uint16_t>(sel.loop_end & 0xFF00);
    case 0x06: return sel.env_rate;
    case 0x07: return static_cast<uint16_t>(sel.env_start >> 18);
    case 0x08: return static_cast<uint16_t>(sel.env_end >> 18);
    case 0x09: return static_cast<uint16_t>(sel.env_level >> 10);
    case 0x0A: return static_cast<uint16_t>(sel.wave_addr >> 16);
    case 0x0B: return static_cast<uint16_t>(sel.wave_addr & 0xFFF8);
    case 0x0C: return static_cast<uint16_t>(sel.pan << 8);
    case 0x0D:
        if (voice_mode_) return 0x0100;
        return (sel.env_flags & ics_env_irq_enable) ? 0x8100 : 0x0100;
    case 0x0E: return last_voice_;
    case 0x0F: return read_interrupt_source();
    case 0x10: return static_cast<uint16_t>(sel.control << 8);
    case 0x11: return static_cast<uint16_t>(sel.bank << 8);
    case 0x40:
    case 0x41: {
        const uint32_t n = reg_select_ & 1;
        const uint16_t preset = timers_[n].preset;
        irq_pending_ &= static_cast<uint8_t>(~(1u << n));
        update_irq();
        return preset;
    }
    case 0x43: return irq_pending_ & 3;
    case 0x4A: return irq_pending_;
    case 0x4B: return 0x80;
    case 0x4C: return 1;  // chip revision
    default: return 0;
    }
}

void ics2115::write_reg(uint16_t data, uint16_t lane_mask)
{
    const uint8_t reg = reg_select_;
    ics2115_voice& sel = voices_[voice_select_];
    if (reg < 0x20) {
        sel.regs[reg] = static_cast<uint16_t>((sel.regs[reg] & ~lane_mask) | (data & lane_mask));
    } else if (reg >= 0x40 && reg < 0x80) {
        uint16_t& image = global_regs_[reg - 0x40];
        image = static_cast<uint16_t>((image & ~lane_mask) | (data & lane_mask));
    }

    const bool high = lane_mask == 0xFF00;
    const bool low = lane_mask == 0x00FF;
    const uint8_t hi = lane_high(data);
    const uint8_t lo = lane_low(data);
    switch (reg) {
    case 0x00:
        if (high) sel.wave_flags = static_cast<uint8_t>((sel.wave_flags & 0x80) | (hi & 0x7F));
        break;
    case 0x01:
        if (high) sel.freq = static_cast<uint16_t>((sel.freq & 0x00FE) | (data & 0xFF00));
        if (low) sel.freq = static_cast<uint16_t>((sel.freq & 0xFF00) | (lo & 0xFE));
        break;
    case 0x02:
        if (high) sel.loop_start = with_byte(sel.loop_start, 24, hi);
        if (low) sel.loop_start = with_byte(sel.loop_start, 16, lo);
        break;
    case 0x03:
        if (high) sel.loop_start = with_byte(sel.loop_start, 8, hi);
        break;
    case 0x04:
        if (high) sel.loop_end = with_byte(sel.loop_end, 24, hi);
        if (low) sel.loop_end = with_byte(sel.loop_end, 16, lo);
        break;
    case 0x05:
        if (high) sel.loop_end = with_byte(sel.loop_end, 8, hi);
        break;
    case 0x06:
        if (high) sel.env_rate = hi;
        break;
    case 0x07:
        if (low) sel.env_start = static_cast<uint32_t>(lo) << 18;
        break;
    case 0x08:
        if (low) sel.env_end = static_cast<uint32_t>(lo) << 18;
        break;
    case 0x09:
        if (high) sel.env_level_reg = static_cast<uint16_t>((sel.env_level_reg & 0x00FF) | (hi << 8));
        if (low) sel.env_level_reg = static_cast<uint16_t>((sel.env_level_reg & 0xFF00) | lo);
        if (high || low) sel.env_level = static_cast<uint32_t>(sel.env_level_reg) << 10;
        break;
    case 0x0A:
        if (high) sel.wave_addr = with_byte(sel.wave_addr, 24, hi);
        if (low) sel.wave_addr = with_byte(sel.wave_addr, 16, lo);
        break;
    case 0x0B:
        if (high) sel.wave_addr = with_byte(sel.wave_addr, 8, hi);
        if (low) sel.wave_addr = with_byte(sel.wave_addr, 0, static_cast<uint8_t>(lo & 0xF8));
        break;
    case 0x0C:
        if (high) sel.pan = hi;
        break;
    case 0x0D:
        if (high) sel.env_flags = static_cast<uint8_t>((sel.env_flags & 0x80) | (hi & 0x7F));
        break;
    case 0x0E:
        if (high) {
            // voice_select is deliberately not re-clamped here.
            last_voice_ = hi & 0x1F;
            report_rate();
        }
        break;
    case 0x10:
        if (high) {
            sel.control = hi;
            sel.playing = hi == 0 ? 1 : 0;
            if (hi == 0) sel.ramp = 64;
            if (hi == 0x0F && voice_mode_ == 0) {
                sel.wave_flags |= ics_wave_stopped;
                sel.env_flags |= ics_env_stopped;
            }
        }
        break;
    case 0x11:
        if (high) sel.bank = hi;
        break;
    case 0x12:
        if (high) voice_mode_ = hi;
        break;
    case 0x40:
    case 0x41:
        if (low) {
            timers_[reg & 1].preset = lo;
            update_timer(reg & 1);
        }
        break;
    case 0x42:
    case 0x43:
        if (low) {
            timers_[reg & 1].scale = lo;
            update_timer(reg & 1);
        }
        break;
    case 0x4A:
        if (low) {
            irq_enable_ = lo;
            update_irq();
        }
        break;
    case 0x4F:
        if (low) voice_select_ = static_cast<uint8_t>(lo % (last_voice_ + 1u));
        break;
    default: break;
    }
}

// --- timers and interrupt -------------------------------------------------------------------

void ics2115::update_irq()
{
    uint8_t line = (irq_pending_ & irq_enable_) ? 1 : 0;
    // Every voice counts here, active or not, but only with both of its interrupts pending.
    for (uint32_t n = 0; !line && n < 32; ++n) {
        if (voices_[n].wave_flags & voices_[n].env_flags & 0x80) line = 1;
    }
    irq_line_ = line;
    if (irq_callback) irq_callback(callback_user, line);
}

uint64_t ics2115::timer_period(const ics2115_timer& timer)
{
    return (static_cast<uint64_t>(timer.scale & 0x1F) + 1) * (timer.preset + 1u) << ((timer.scale >> 5) + 4);
}

void ics2115::update_timer(uint32_t index)
{
    ics2115_timer& timer = timers_[index & 1];
    const uint64_t period = timer_period(timer);
    // Rewriting a register with the same value keeps the timer's phase.
    if (period == timer.period) return;
    timer.period = period;
    arm(timer, period);
}

void ics2115::arm(ics2115_timer& timer, uint64_t period_clocks)
{
    if (!timer.timer) return;
    const sched_time period = sched_time_from_ticks(period_clocks, clock_);
    sched_timer_adjust(timer.timer, &period, 0, &period);
}

void ics2115::timer_expired(uint32_t index)
{
    const uint8_t bit = static_cast<uint8_t>(1u << (index & 1));
    if (irq_pending_ & bit) return;
    irq_pending_ |= bit;
    update_irq();
}

// --- rendering ------------------------------------------------------------------------------

namespace {

using ics2115_wide::sample_format;

// Sample fetch for one voice over one block. Neither the format bits nor the bank can change
// inside a render call, so both are fixed per block; when the voice's whole bank lies inside
// the ROM the per-byte bounds test is left out.
template <sample_format Format, bool Checked>
struct sample_source {
    const uint8_t* rom;
    uint32_t rom_size;
    uint32_t bank_base;
    const int32_t* ulaw_table;

    uint8_t byte(uint32_t offset) const
    {
        // Offsets wrap within the 1 MB bank.
        const uint32_t address = bank_base | (offset & 0xFFFFF);
        if constexpr (Checked) {
            return address < rom_size ? rom[address] : 0;
        } else {
            return rom[address];
        }
    }

    // The interpolated sample at a wave address; towards_loop_start is the 16-bit forward-loop
    // case where the next sample is the one at the loop start.
    int32_t fetch(uint32_t wave_addr, bool towards_loop_start, uint32_t loop_start) const
    {
        const uint32_t a = wave_addr >> 12;  // always below 0x100000
        const int32_t fraction = static_cast<int32_t>((wave_addr >> 3) & 0x1FF);
        int32_t s1;
        int32_t s2;
        if constexpr (!Checked) {
            if (a < 0xFFFFD && !towards_loop_start) return fetch_consecutive(wave_addr);
        }
        if constexpr (Format == sample_format::ulaw) {
            s1 = ulaw_table[byte(a)];
            s2 = ulaw_table[byte(a + 1)];
        } else if constexpr (Format == sample_format::pcm8) {
            s1 = static_cast<int8_t>(byte(a)) * 256;
            s2 = static_cast<int8_t>(byte(a + 1)) * 256;
        } else {
            const uint32_t next = towards_loop_start ? loop_start >> 12 : a + 2;
            s1 = static_cast<int16_t>(byte(a) | (byte(a + 1) << 8));
            s2 = static_cast<int16_t>(byte(next) | (byte(next + 1) << 8));
        }
        return (s1 * 512 + (s2 - s1) * fraction) >> 9;
    }

    // The bytes from the one at the address on lie one after another in the ROM: the caller
    // has made sure that they do not run past the bank's end or the ROM's.
    int32_t fetch_consecutive(uint32_t wave_addr) const
    {
        const uint8_t* p = rom + bank_base + (wave_addr >> 12);
        const int32_t fraction = static_cast<int32_t>((wave_addr >> 3) & 0x1FF);
        int32_t s1;
        int32_t s2;
        if constexpr (Format == sample_format::ulaw) {
            s1 = ulaw_table[p[0]];
            s2 = ulaw_table[p[1]];
        } else if constexpr (Format == sample_format::pcm8) {
            s1 = static_cast<int8_t>(p[0]) * 256;
            s2 = static_cast<int8_t>(p[1]) * 256;
        } else {
            s1 = static_cast<int16_t>(p[0] | (p[1] << 8));
            s2 = static_cast<int16_t>(p[2] | (p[3] << 8));
        }
        return (s1 * 512 + (s2 - s1) * fraction) >> 9;
    }

    // Whether every fetch at wave addresses from `first` moving by `step` (two's complement
    // for decreasing addresses) for `count` samples reads only consecutive bytes: the 20-bit
    // offset does not wrap and the last byte read (offset + 3) lies inside the bank and ROM.
    bool consecutive(uint32_t first, uint32_t step, bool decreasing, uint32_t count) const
    {
        if (count == 0) return true;
        const uint64_t travel = static_cast<uint64_t>(count - 1) * (decreasing ? 0u - step : step);
        const uint64_t last = decreasing ? static_cast<uint64_t>(first) - travel : first + travel;
        if (last > 0xFFFFFFFFu) return false;  // wrapped past either end of the address space
        const uint32_t highest = static_cast<uint32_t>(decreasing ? first : last) >> 12;
        return highest < 0xFFFFD && static_cast<uint64_t>(bank_base) + highest + 3 < rom_size;
    }

    int32_t fetch(const ics2115_voice& voice) const
    {
        return fetch(voice.wave_addr, forward_loop(voice) && voice.wave_remaining < wave_step(voice), voice.loop_start);
    }

    // Only 16-bit samples look across a forward loop's end to the loop start; the 8-bit forms
    // always interpolate towards the following byte.
    static bool forward_loop(const ics2115_voice& voice)
    {
        return Format == sample_format::pcm16 && voice.playing == 1 &&
               (voice.wave_flags & (ics_wave_loop | ics_wave_bidir)) == ics_wave_loop;
    }
    static int32_t wave_step(const ics2115_voice& voice) { return static_cast<int32_t>(static_cast<uint32_t>(voice.freq) << 2); }
};

// How many samples from now a running voice at full ramp can render with no boundary
// action: every step in that run leaves both distances above 0. Zero when a step may
// reach a boundary (or the distance is already past it).
uint32_t quiet_run_length(const ics2115_voice& voice, uint32_t limit)
{
    if (voice.ramp != 64) return 0;
    const uint32_t step = static_cast<uint32_t>(voice.freq) << 2;
    const int32_t wave_distance = static_cast<int32_t>((voice.wave_flags & ics_wave_decreasing)
                                                           ? voice.wave_addr - voice.loop_start
                                                           : voice.loop_end - voice.wave_addr);
    if (wave_distance <= 0) return 0;
    uint32_t run = limit;
    if (step != 0) run = std::min<uint32_t>(run, static_cast<uint32_t>(wave_distance - 1) / step);
    if (!(voice.env_flags & (ics_env_done | ics_env_stopped))) {
        const int32_t env_distance = static_cast<int32_t>((voice.env_flags & ics_env_decreasing)
                                                              ? voice.env_level - voice.env_start
                                                              : voice.env_end - voice.env_level);
        if (env_distance <= 0) return 0;
        if (voice.env_step != 0) run = std::min<uint32_t>(run, static_cast<uint32_t>(env_distance - 1) / voice.env_step);
    }
    return run;
}

// Rendering works in chunks of this many samples on integer mix buffers on the stack.
constexpr uint32_t mix_chunk = 1024;

// Every contribution is a whole number of 2^-15 steps, and a chip in any state it can reach
// adds at most 1,022 steps per voice, so integer sums converted once equal the float sums
// sample by sample. Only a ramp outside 0-64, which only a damaged state can hold, gives
// larger values; those are limited so that 32 of them cannot overflow the sum.
inline int32_t contribution(int64_t volume, int64_t sample)
{
    constexpr int64_t limit = int64_t{1} << 25;
    return static_cast<int32_t>(std::clamp((volume * sample) >> 20, -limit, limit));
}

constexpr float output_unit = 1.0f / 32768.0f;

// One channel at a time, which the compiler vectorises: the two output blocks may overlap
// for all it knows, the mix and one block may not.
void to_output(const int32_t* __restrict mix, float* __restrict out, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) out[k] = static_cast<float>(mix[k]) * output_unit;
}

}  // namespace

bool ics2115::wide_mixing_available()
{
    static const bool available = ics2115_wide::host_has_wide_mixing();
    return available;
}

template <int Format, bool Checked>
bool ics2115::mix_voice(ics2115_voice& voice, int32_t* left, int32_t* right, uint32_t count)
{
    const sample_source<static_cast<sample_format>(Format), Checked> source{
        rom_, rom_size_, (static_cast<uint32_t>(voice.bank) << 20) & 0xFFFFFF, ulaw_table_};
    const int32_t left_atten = pan_table_[255 - voice.pan];
    const int32_t right_atten = pan_table_[voice.pan];

    // The output volumes depend only on the envelope index and the ramp, which change far
    // less often than once a sample.
    int32_t cached_index = -1;
    int32_t cached_ramp = 0;
    int64_t lv = 0;
    int64_t rv = 0;
    auto volumes = [&](int32_t index, int32_t ramp) {
        if (index == cached_index && ramp == cached_ramp) return;
        cached_index = index;
        cached_ramp = ramp;
        const int32_t li = index - left_atten;
        const int32_t ri = index - right_atten;
        lv = li > 0 ? (static_cast<int64_t>(volume_table_[li]) * ramp) >> 6 : 0;
        rv = ri > 0 ? (static_cast<int64_t>(volume_table_[ri]) * ramp) >> 6 : 0;
    };
    auto add = [&](uint32_t k, int64_t s) {
        left[k] += contribution(lv, s);
        right[k] += contribution(rv, s);
    };

    bool raised = false;
    uint32_t k = 0;
    while (k < count && voice.running()) {
        uint32_t run = quiet_run_length(voice, count - k);
        if (run == 0) {
            // A sample that may reach a boundary, or ramps up: the full steps.
            volumes(static_cast<int32_t>((voice.env_level >> 14) & 0xFFF), voice.ramp);
            add(k, source.fetch(voice));
            voice.step_ramp();
            const bool wave_raised = voice.step_wave();
            const bool env_raised = voice.step_envelope();
            raised = raised || wave_raised || env_raised;
            ++k;
            continue;
        }
        // The steps of a run where nothing but the wave address and the envelope level moves
        // (the ramp stays at 64 and no distance reaches 0), kept in registers.
        const bool decreasing = voice.wave_flags & ics_wave_decreasing;
        const uint32_t step = static_cast<uint32_t>(voice.freq) << 2;
        const uint32_t addr_step = decreasing ? 0u - step : step;
        const bool env_moves = !(voice.env_flags & (ics_env_done | ics_env_stopped));
        const uint32_t env_step = env_moves ? voice.env_step : 0;
        const uint32_t level_step = (voice.env_flags & ics_env_decreasing) ? 0u - env_step : env_step;
        const bool forward_loop = source.forward_loop(voice);
        const int32_t wave_step = static_cast<int32_t>(step);
        const uint32_t loop_start = voice.loop_start;
        uint32_t addr = voice.wave_addr;
        int32_t remaining = voice.wave_remaining;
        int32_t distance = static_cast<int32_t>(decreasing ? addr - voice.loop_start : voice.loop_end - addr);
        uint32_t level = voice.env_level;
        int32_t env_distance = static_cast<int32_t>((voice.env_flags & ics_env_decreasing) ? level - voice.env_start
                                                                                             : voice.env_end - level);
        // With the vector unit, a run whose bytes all lie consecutively goes whole, each
        // sample with its own volume (only a stale distance from before the run can make its
        // first fetch look across a forward loop's end).
        if (wide_mixing_ && !(forward_loop && remaining < wave_step) &&
            source.consecutive(addr, addr_step, decreasing, run)) {
            ics2115_wide::mix_quiet_run_wide<static_cast<sample_format>(Format)>(
                {rom_ + source.bank_base, ulaw_table_, volume_table_, left_atten, right_atten, addr, addr_step, level,
                 level_step, run, left + k, right + k});
            addr += addr_step * run;
            distance -= static_cast<int32_t>(step * run);
            remaining = distance;
            level += level_step * run;
            env_distance -= static_cast<int32_t>(env_step * run);
            k += run;
            run = 0;
        }
        // An envelope that changes the volume index every few samples (a quarter index a
        // step or more) goes sample by sample. At ramp 64 every product fits in 32 bits.
        for (; env_step >= 0x1000 && run > 0; ++k, --run) {
            volumes(static_cast<int32_t>((level >> 14) & 0xFFF), 64);
            const int32_t sample = source.fetch(addr, forward_loop && remaining < wave_step, loop_start);
            left[k] += (static_cast<int32_t>(lv) * sample) >> 20;
            right[k] += (static_cast<int32_t>(rv) * sample) >> 20;
            addr += addr_step;
            distance -= wave_step;
            remaining = distance;
            level += level_step;
            env_distance -= static_cast<int32_t>(env_step);
        }
        // Otherwise the run goes in spans over which the volume index, and so both volumes,
        // hold: fetch first, then scale in a loop the compiler can vectorise.
        while (run > 0) {
            uint32_t span = run;
            if (env_moves && env_step != 0) {
                // Level bits 13-0 say how far the index is from changing.
                const uint32_t below = level & 0x3FFF;
                const uint32_t same_index = (voice.env_flags & ics_env_decreasing)
                                                ? below / env_step + 1
                                                : (0x4000 - below + env_step - 1) / env_step;
                span = std::min(span, same_index);
            }
            volumes(static_cast<int32_t>((level >> 14) & 0xFFF), 64);
            // At ramp 64 both volumes and every interpolated sample fit in 16 bits, which lets
            // the scaling loop use 16 x 16-bit multiplies.
            const int16_t left_volume = static_cast<int16_t>(lv);
            const int16_t right_volume = static_cast<int16_t>(rv);
            // Inside a run only its first fetch can see a distance below one step (one left
            // from before the run); every later one is followed by a step that stays clear.
            int16_t samples[mix_chunk];
            samples[0] = static_cast<int16_t>(source.fetch(addr, forward_loop && remaining < wave_step, loop_start));
            addr += addr_step;
            distance -= wave_step;
            if (source.consecutive(addr, addr_step, decreasing, span - 1)) {
                for (uint32_t j = 1; j < span; ++j) {
                    samples[j] = static_cast<int16_t>(source.fetch_consecutive(addr));
                    addr += addr_step;
                }
            } else {
                for (uint32_t j = 1; j < span; ++j) {
                    samples[j] = static_cast<int16_t>(source.fetch(addr, false, loop_start));
                    addr += addr_step;
                }
            }
            distance -= static_cast<int32_t>(step * (span - 1));
            remaining = distance;
            int32_t* out_left = left + k;
            int32_t* out_right = right + k;
            for (uint32_t j = 0; j < span; ++j) {
                out_left[j] += (int32_t{left_volume} * samples[j]) >> 20;
                out_right[j] += (int32_t{right_volume} * samples[j]) >> 20;
            }
            level += level_step * span;
            env_distance -= static_cast<int32_t>(env_step * span);
            k += span;
            run -= span;
        }
        voice.wave_addr = addr;
        voice.wave_remaining = remaining;
        voice.env_level = level;
        if (env_moves) voice.env_remaining = env_distance;
    }
    // Once a voice is not running its wave and envelope stand still, so the fetched sample
    // and the volume index are fixed; only the ramp falls. At ramp 0 nothing changes again.
    if (k < count) {
        const int64_t s = source.fetch(voice);
        const int32_t index = static_cast<int32_t>((voice.env_level >> 14) & 0xFFF);
        for (; k < count && voice.ramp != 0; ++k) {
            // With voice_mode set a stopped voice is cut at once instead of fading.
            if (voice_mode_ == 0) {
                volumes(index, voice.ramp);
                add(k, s);
            }
            voice.step_ramp();
        }
    }
    return raised;
}

bool ics2115::render_voice(ics2115_voice& voice, int32_t* left, int32_t* right, uint32_t count)
{
    voice.env_step = static_cast<uint32_t>(voice.env_rate & 0x3F) << env_step_shift[voice.env_rate >> 6];
    // A voice that has stopped and faded out adds nothing and changes nothing.
    if (count == 0 || (!voice.running() && voice.ramp == 0)) return false;

    const uint32_t bank_base = (static_cast<uint32_t>(voice.bank) << 20) & 0xFFFFFF;
    const bool whole_bank = rom_size_ >= bank_base + 0x100000;
    constexpr int pcm16 = static_cast<int>(sample_format::pcm16);
    constexpr int ulaw = static_cast<int>(sample_format::ulaw);
    constexpr int pcm8 = static_cast<int>(sample_format::pcm8);
    if (voice.wave_flags & ics_wave_ulaw) {
        return whole_bank ? mix_voice<ulaw, false>(voice, left, right, count)
                          : mix_voice<ulaw, true>(voice, left, right, count);
    }
    if (voice.wave_flags & ics_wave_8bit) {
        return whole_bank ? mix_voice<pcm8, false>(voice, left, right, count)
                          : mix_voice<pcm8, true>(voice, left, right, count);
    }
    return whole_bank ? mix_voice<pcm16, false>(voice, left, right, count)
                      : mix_voice<pcm16, true>(voice, left, right, count);
}

void ics2115::render(float* left, float* right, uint32_t count)
{
    bool raised = false;
    if (count == 0) {
        // An empty block still recomputes every voice's envelope step.
        for (uint32_t n = 0; n <= last_voice_; ++n) render_voice(voices_[n], nullptr, nullptr, 0);
        return;
    }
    // Voices do not affect each other inside a block, so rendering them chunk by chunk gives
    // the same samples as rendering each over the whole block.
    int32_t mix_left[mix_chunk];
    int32_t mix_right[mix_chunk];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n_samples = std::min(count - done, mix_chunk);
        std::fill(mix_left, mix_left + n_samples, 0);
        std::fill(mix_right, mix_right + n_samples, 0);
        for (uint32_t n = 0; n <= last_voice_; ++n) {
            if (render_voice(voices_[n], mix_left, mix_right, n_samples)) raised = true;
        }
        to_output(mix_left, left + done, n_samples);
        to_output(mix_right, right + done, n_samples);
        done += n_samples;
    }
    // The output changes at most once per block, after every voice has moved.
    if (raised) update_irq();
}

// --- state section --------------------------------------------------------------------------

void ics2115_save_state(const ics2115& chip, std::vector<uint8_t>& blob)
{
    state_saver f(blob);
    ics2115::state_fields(f, chip);
}

// What spans fields: a timer's period is 0 after reset, else always the one its two
// registers give (it is compared to keep a phase).
bool ics2115_state_in_range(const ics2115& chip)
{
    for (const ics2115_timer& timer : chip.timers_) {
        if (timer.period != 0 && timer.period != ics2115::timer_period(timer)) return false;
    }
    return true;
}

void ics2115_load_state(ics2115& chip, state_reader& in)
{
    // Read into a copy so that a short section never leaves a half-loaded chip behind,
    // whatever the caller does with the failure.
    ics2115 loaded = chip;
    state_loader f(in);
    ics2115::state_fields(f, loaded);
    if (!ics2115_state_in_range(loaded)) in.reject();
    if (in.failed) return;
    chip = loaded;
}
