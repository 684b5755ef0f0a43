// ICS2115 wavetable sound chip: 32 voices reading a sample ROM in place, two timers and one
// interrupt output, seen by the sound CPU through four byte-wide ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/state_io.h"

struct sched_timer;

struct ics2115_timer {
    uint8_t scale = 0;   // bits 4-0: divider minus one; bits 7-5: extra shift
    uint8_t preset = 0;  // count minus one
    sched_timer* timer = nullptr;
    uint64_t period = 0;  // chip clocks; 0 until a timer register is written after reset
};

// wave_flags bits
inline constexpr uint8_t ics_wave_ulaw = 0x01;
inline constexpr uint8_t ics_wave_stopped = 0x02;
inline constexpr uint8_t ics_wave_8bit = 0x04;
inline constexpr uint8_t ics_wave_loop = 0x08;
inline constexpr uint8_t ics_wave_bidir = 0x10;
inline constexpr uint8_t ics_wave_irq_enable = 0x20;
inline constexpr uint8_t ics_wave_decreasing = 0x40;
inline constexpr uint8_t ics_wave_irq_pending = 0x80;

// env_flags bits
inline constexpr uint8_t ics_env_done = 0x01;
inline constexpr uint8_t ics_env_stopped = 0x02;
inline constexpr uint8_t ics_env_loop = 0x08;
inline constexpr uint8_t ics_env_bidir = 0x10;
inline constexpr uint8_t ics_env_irq_enable = 0x20;
inline constexpr uint8_t ics_env_decreasing = 0x40;
inline constexpr uint8_t ics_env_irq_pending = 0x80;

struct ics2115_voice {
    int32_t wave_remaining = 0;
    uint32_t wave_addr = 0;   // bits 31-12 byte offset in the bank, bits 11-3 fraction
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint16_t freq = 0;  // applied shifted left by 2; bit 0 always clear
    uint8_t control = 0;
    uint8_t bank = 0;
    int32_t env_remaining = 0;
    uint32_t env_step = 0;
    uint32_t env_start = 0;  // register byte << 18
    uint32_t env_end = 0;    // register byte << 18
    uint32_t env_level = 0;  // bits 25-14 index the volume table
    uint16_t env_level_reg = 0;
    uint8_t env_rate = 0;  // bits 5-0 increment, bits 7-6 range
    uint8_t pan = 0;
    uint8_t env_mode = 0;
    uint8_t wave_flags = 0;
    uint8_t env_flags = 0;
    uint8_t playing = 0;
    int32_t ramp = 0;  // 0-64 fade factor
    uint16_t regs[32] = {};

    bool running() const { return playing == 1 && !(wave_flags & ics_wave_stopped); }
    void step_ramp();
    // Both return true when the step set an interrupt-pending bit.
    bool step_wave();
    bool step_envelope();
};

// The per-sample steps run in the innermost loop of rendering, so they live here where the
// renderer can inline them.
inline void ics2115_voice::step_ramp()
{
    if (running()) {
        ramp = ramp < 64 ? ramp + 1 : 64;
    } else if (ramp > 0) {
        --ramp;
    }
}

inline bool ics2115_voice::step_wave()
{
    if (wave_flags & ics_wave_stopped) return false;
    const uint32_t step = static_cast<uint32_t>(freq) << 2;
    if (wave_flags & ics_wave_decreasing) {
        wave_addr -= step;
        wave_remaining = static_cast<int32_t>(wave_addr - loop_start);
    } else {
        wave_addr += step;
        wave_remaining = static_cast<int32_t>(loop_end - wave_addr);
    }
    // Landing exactly on the boundary counts as crossing it.
    if (wave_remaining > 0) return false;

    bool raised = false;
    if (wave_flags & ics_wave_irq_enable) {
        wave_flags |= ics_wave_irq_pending;
        raised = true;
    }
    if (wave_flags & ics_wave_loop) {
        if (wave_flags & ics_wave_bidir) wave_flags ^= ics_wave_decreasing;
        // The overshoot carries into the loop.
        if (wave_flags & ics_wave_decreasing) {
            wave_addr = loop_end + static_cast<uint32_t>(wave_remaining);
            wave_remaining = static_cast<int32_t>(wave_addr - loop_start);
        } else {
            wave_addr = loop_start - static_cast<uint32_t>(wave_remaining);
            wave_remaining = static_cast<int32_t>(loop_end - wave_addr);
        }
    } else {
        wave_flags |= ics_wave_stopped;
        playing = 0;
        wave_addr = (wave_flags & ics_wave_decreasing) ? loop_start : loop_end;
    }
    return raised;
}

inline bool ics2115_voice::step_envelope()
{
    if (env_flags & (ics_env_done | ics_env_stopped)) return false;
    if (env_flags & ics_env_decreasing) {
        env_level -= env_step;
        env_remaining = static_cast<int32_t>(env_level - env_start);
    } else {
        env_level += env_step;
        env_remaining = static_cast<int32_t>(env_end - env_level);
    }
    if (env_remaining > 0) return false;

    bool raised = false;
    if (env_flags & ics_env_irq_enable) {
        env_flags |= ics_env_irq_pending;
        raised = true;
    }
    // With 8-bit samples the chip never takes the envelope's boundary action: the level
    // runs on past the boundary and reports again at every later sample.
    if (wave_flags & ics_wave_8bit) return raised;

    if (env_flags & ics_env_loop) {
        // The raw rate byte, not the step, enters the reflection; the direction is kept.
        const uint32_t rate = env_rate;
        const bool decreasing = env_flags & ics_env_decreasing;
        if (env_flags & ics_env_bidir) {
            env_level = decreasing ? 2 * env_start + rate - env_level : 2 * env_end - rate - env_level;
        } else {
            env_level = decreasing ? env_level + (env_end - env_start) - rate
                                   : env_level - (env_end - env_start) + rate;
        }
    } else {
        env_flags |= ics_env_done;
    }
    return raised;
}

class ics2115 {
public:
    using irq_fn = void (*)(void* user, uint32_t state);
    using rate_fn = void (*)(void* user, uint32_t rate_hz);

    // Set by the board before start().
    void* callback_user = nullptr;
    irq_fn irq_callback = nullptr;
    rate_fn rate_callback = nullptr;

    void start(uint32_t clock_hz, const uint8_t* rom, uint32_t rom_size, sched_timer* timer0,
               sched_timer* timer1);
    void reset();

    uint8_t read_port(uint32_t port);
    void write_port(uint32_t port, uint8_t data);

    // The register named by reg_select; lane_mask is 0x00FF or 0xFF00.
    uint16_t read_reg();
    void write_reg(uint16_t data, uint16_t lane_mask);

    void timer_expired(uint32_t index);
    void update_irq();
    void update_timer(uint32_t index);

    // Fills both buffers with count samples of the mix of voices 0..last_voice.
    void render(float* left, float* right, uint32_t count);

    // Whether the host's vector unit can mix a voice eight samples at a time; start() takes
    // it where there is one. Both ways give the same samples: tests hold them to each other
    // by switching it off.
    static bool wide_mixing_available();
    void set_wide_mixing(bool on) { wide_mixing_ = on && wide_mixing_available(); }

    // The chip's state section, field by field (core/state_io.h), defined below the class.
    template <class io, class chip_record>
    static constexpr void state_fields(io& f, chip_record& chip);

private:
    friend void ics2115_load_state(ics2115& chip, state_reader& in);
    friend bool ics2115_state_in_range(const ics2115& chip);

    // Chip clocks between two expiries, from the divider and count registers.
    static uint64_t timer_period(const ics2115_timer& timer);

    // Adds one voice into integer mix buffers in steps of 2^-15.
    bool render_voice(ics2115_voice& voice, int32_t* left, int32_t* right, uint32_t count);
    template <int Format, bool Checked>
    bool mix_voice(ics2115_voice& voice, int32_t* left, int32_t* right, uint32_t count);
    uint16_t read_interrupt_source();
    uint8_t status() const;
    void report_rate();
    void arm(ics2115_timer& timer, uint64_t period_clocks);

    uint32_t clock_ = 0;
    const uint8_t* rom_ = nullptr;
    uint32_t rom_size_ = 0;
    int32_t ulaw_table_[256] = {};  // 32-bit entries for the wide mixing's gathers
    uint16_t volume_table_[4096] = {};
    int16_t pan_table_[256] = {};
    ics2115_voice voices_[32];
    ics2115_timer timers_[2];
    uint8_t last_voice_ = 0;
    uint8_t voice_select_ = 0;
    uint8_t reg_select_ = 0;
    uint8_t irq_enable_ = 0;
    uint8_t irq_pending_ = 0;
    uint8_t irq_line_ = 0;
    uint16_t global_regs_[64] = {};
    uint8_t voice_mode_ = 0;
    bool wide_mixing_ = false;
};

// Every index, flag and count is held to what the chip's own writers can leave: the voice
// indices to the 32 voices, a pending bit to one a read clears, the fade to 0-64 samples,
// freq to an even value (the register write clears bit 0). A timer's period is checked
// against its registers at load. The rest is register data, addresses that every use masks
// to the bank, and levels and distances every step recomputes in modular arithmetic.
template <class io, class chip_record>
constexpr void ics2115::state_fields(io& f, chip_record& chip)
{
    for (auto& timer : chip.timers_) {
        f(timer.period, "timer.period");
        f(timer.scale, "timer.scale");
        f(timer.preset, "timer.preset");
    }
    f(chip.reg_select_, "reg_select");
    f(chip.voice_select_, "voice_select", 0, 31);
    f(chip.irq_enable_, "irq_enable");
    f(chip.irq_pending_, "irq_pending", 0, 3);
    f(chip.irq_line_, "irq_line", 0, 1);
    f(chip.last_voice_, "last_voice", 0, 31);
    f(chip.voice_mode_, "voice_mode");
    f.words(chip.global_regs_, 64, "global_regs");
    for (auto& v : chip.voices_) {
        f.words(v.regs, 32, "voice.regs");
        f(v.wave_flags, "voice.wave_flags");
        f(v.playing, "voice.playing", 0, 1);
        f(v.ramp, "voice.ramp", 0, 64);
        f(v.env_flags, "voice.env_flags");
        f(v.wave_remaining, "voice.wave_remaining");
        f(v.wave_addr, "voice.wave_addr");
        f(v.loop_start, "voice.loop_start");
        f(v.loop_end, "voice.loop_end");
        f(v.freq, "voice.freq", [](int64_t value) { return (value & 1) == 0; });
        f(v.control, "voice.control");
        f(v.bank, "voice.bank");
        f(v.env_remaining, "voice.env_remaining");
        f(v.env_step, "voice.env_step");
        f(v.env_start, "voice.env_start");
        f(v.env_end, "voice.env_end");
        f(v.env_level, "voice.env_level");
        f(v.env_level_reg, "voice.env_level_reg");
        f(v.env_rate, "voice.env_rate");
        f(v.pan, "voice.pan");
        f(v.env_mode, "voice.env_mode");
    }
}

// A register write as the sound program makes one through the ports: the register's number to
// port 1, then its high byte to port 3 and its low byte to port 2 (a byte register takes its
// one lane). The tests and the benchmarks drive the chip through these, as the sound CPU does.
inline void ics2115_write_high(ics2115& chip, uint8_t reg, uint8_t value)
{
    chip.write_port(1, reg);
    chip.write_port(3, value);
}
inline void ics2115_write_low(ics2115& chip, uint8_t reg, uint8_t value)
{
    chip.write_port(1, reg);
    chip.write_port(2, value);
}
inline void ics2115_write_word(ics2115& chip, uint8_t reg, uint16_t value)
{
    chip.write_port(1, reg);
    chip.write_port(3, static_cast<uint8_t>(value >> 8));
    chip.write_port(2, static_cast<uint8_t>(value));
}
// An address the chip holds in two registers: the high word in `reg`, the low in the next.
inline void ics2115_write_address(ics2115& chip, uint8_t reg, uint32_t value)
{
    ics2115_write_word(chip, reg, static_cast<uint16_t>(value >> 16));
    ics2115_write_word(chip, static_cast<uint8_t>(reg + 1), static_cast<uint16_t>(value));
}

// The chip's section of the board state blob: a fixed layout.
inline constexpr size_t ics2115_state_size =
    state_size_of<ics2115>([](auto& f, auto& chip) { ics2115::state_fields(f, chip); });
void ics2115_save_state(const ics2115& chip, std::vector<uint8_t>& blob);
// A short section, or a value the chip cannot hold, sets in.failed and leaves the chip as it was.
void ics2115_load_state(ics2115& chip, state_reader& in);
