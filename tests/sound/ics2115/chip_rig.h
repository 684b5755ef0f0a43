// A chip wired as the board wires it: a real scheduler with the two chip timers, the
// interrupt and rate callbacks recorded, and a sample ROM the test builds. Tests reach the
// chip only through its ports, as the sound CPU does.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sched_time.h"
#include "core/scheduler.h"
#include "sound/ics2115/ics2115.h"

inline constexpr uint32_t board_clock = 33'868'800;

// Register numbers the sound program uses.
enum ics_reg : uint8_t {
    reg_wave_flags = 0x00,
    reg_freq = 0x01,
    reg_loop_start = 0x02,  // 0x03 holds bits 15-8
    reg_loop_end = 0x04,    // 0x05 holds bits 15-8
    reg_env_rate = 0x06,
    reg_env_start = 0x07,
    reg_env_end = 0x08,
    reg_env_level = 0x09,
    reg_wave_addr = 0x0A,  // 0x0B holds bits 15-0
    reg_pan = 0x0C,
    reg_env_flags = 0x0D,
    reg_active_voices = 0x0E,
    reg_irq_source = 0x0F,
    reg_control = 0x10,
    reg_bank = 0x11,
    reg_voice_mode = 0x12,
    reg_timer0_preset = 0x40,
    reg_timer1_preset = 0x41,
    reg_timer0_scale = 0x42,
    reg_timer1_scale = 0x43,
    reg_irq_enable = 0x4A,
    reg_revision = 0x4C,
    reg_voice_select = 0x4F,
};

// One voice as the sound program sets it up; addresses are byte offsets in the bank.
struct voice_setup {
    uint8_t voice = 0;
    uint8_t wave_flags = 0;  // format, loop and direction bits; bit 1 clear to play
    uint32_t start = 0;
    uint16_t start_fraction = 0;  // wave address bits 11-3 of the start
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint16_t freq = 1024;     // 1024 moves one byte per sample
    uint16_t level = 0xFFF0;  // register 0x09: volume index 0xFFF
    uint8_t pan = 0x7F;
    uint8_t bank = 0;
    uint8_t env_flags = ics_env_done;
    uint8_t env_rate = 0;
    uint8_t env_start = 0;
    uint8_t env_end = 0;
};

struct chip_rig {
    std::vector<uint8_t> rom;
    scheduler sched;
    sched_timer* timers[2] = {};
    ics2115 chip;
    std::vector<uint32_t> irq_log;
    std::vector<uint32_t> rate_log;
    uint32_t timer_fires[2] = {};

    explicit chip_rig(std::vector<uint8_t> sample_rom = {}) : rom(std::move(sample_rom))
    {
        scheduler_init(&sched);
        timers[0] = scheduler_alloc_timer(&sched, &chip_rig::timer0_cb, this, 16);
        timers[1] = scheduler_alloc_timer(&sched, &chip_rig::timer1_cb, this, 17);
        chip.callback_user = this;
        chip.irq_callback = [](void* user, uint32_t state) { static_cast<chip_rig*>(user)->irq_log.push_back(state); };
        chip.rate_callback = [](void* user, uint32_t rate) { static_cast<chip_rig*>(user)->rate_log.push_back(rate); };
        chip.start(board_clock, rom.data(), static_cast<uint32_t>(rom.size()), timers[0], timers[1]);
        chip.reset();
    }
    chip_rig(const chip_rig&) = delete;
    chip_rig& operator=(const chip_rig&) = delete;

    static void timer0_cb(void* user, uint32_t) { static_cast<chip_rig*>(user)->fire(0); }
    static void timer1_cb(void* user, uint32_t) { static_cast<chip_rig*>(user)->fire(1); }
    void fire(uint32_t n)
    {
        ++timer_fires[n];
        chip.timer_expired(n);
    }

    // Emulated time runs with no CPU: every timer due on the way fires at its own time.
    void advance_to(sched_time t)
    {
        while (sched.active && sched.active->expire <= t) {
            sched.base_time = sched.active->expire;
            scheduler_fire_timers(&sched);
        }
        sched.base_time = t;
    }
    void advance_clocks(uint64_t clocks)
    {
        advance_to(sched_time_add(sched.base_time, sched_time_from_ticks(clocks, board_clock)));
    }
    sched_time now() const { return sched.base_time; }

    void write_lo(uint8_t reg, uint8_t value) { ics2115_write_low(chip, reg, value); }
    void write_hi(uint8_t reg, uint8_t value) { ics2115_write_high(chip, reg, value); }
    void write16(uint8_t reg, uint16_t value) { ics2115_write_word(chip, reg, value); }
    uint8_t read_lo(uint8_t reg)
    {
        chip.write_port(1, reg);
        return chip.read_port(2);
    }
    uint8_t read_hi(uint8_t reg)
    {
        chip.write_port(1, reg);
        return chip.read_port(3);
    }
    // Two port reads: only for registers whose reads have no side effects.
    uint16_t read16(uint8_t reg) { return static_cast<uint16_t>(read_hi(reg) << 8 | read_lo(reg)); }
    uint8_t status() { return chip.read_port(0); }

    void select_voice(uint8_t n) { write_lo(reg_voice_select, n); }

    // A 32-bit wave-format address through its register pair: bits 31-24, 23-16, 15-8.
    void write_address(uint8_t reg, uint32_t value)
    {
        write_hi(reg, static_cast<uint8_t>(value >> 24));
        write_lo(reg, static_cast<uint8_t>(value >> 16));
        write_hi(static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value >> 8));
        if (reg == reg_wave_addr) write_lo(static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value));
    }
    uint32_t wave_addr(uint8_t voice)
    {
        select_voice(voice);
        return static_cast<uint32_t>(read16(reg_wave_addr)) << 16 | read16(0x0B);
    }

    void play(const voice_setup& v)
    {
        select_voice(v.voice);
        write16(reg_freq, v.freq);
        write_address(reg_loop_start, v.loop_start << 12);
        write_address(reg_loop_end, v.loop_end << 12);
        write_address(reg_wave_addr, v.start << 12 | v.start_fraction);
        write16(reg_env_level, v.level);
        write_hi(reg_env_rate, v.env_rate);
        write_lo(reg_env_start, v.env_start);
        write_lo(reg_env_end, v.env_end);
        write_hi(reg_pan, v.pan);
        write_hi(reg_bank, v.bank);
        write_hi(reg_env_flags, v.env_flags);
        write_hi(reg_wave_flags, v.wave_flags);
        write_hi(reg_control, 0x00);
    }

    struct output {
        std::vector<float> left;
        std::vector<float> right;
    };
    output render(uint32_t count)
    {
        output out{std::vector<float>(count), std::vector<float>(count)};
        chip.render(out.left.data(), out.right.data(), count);
        return out;
    }

    std::vector<uint8_t> save() const
    {
        std::vector<uint8_t> blob;
        ics2115_save_state(chip, blob);
        return blob;
    }
};

// Output in whole steps of 2^-15, the unit every voice contributes in.
inline int32_t steps(float sample) { return static_cast<int32_t>(sample * 32768.0f); }
