// The Z80's memory and ports, the three sound latches between the CPUs, and the glue that
// connects the exec units, timers and chips to their devices. Every function acts on
// `pgm_board::current`: the user pointers they are registered with are ignored.
#include "board/pgm_board.h"

// A 16-bit address spans the whole 64 KB, so no mask is needed. These are the bytes main_r pairs
// into words: Z80 address 0x1234 is the upper byte of the 68000's word at 0xC11234.
uint8_t z80_ram_r_cb(void*, uint16_t address)
{
    return pgm_board::current->z80_ram[address];
}

void z80_ram_w_cb(void*, uint16_t address, uint8_t data)
{
    pgm_board::current->z80_ram[address] = data;
}

// Needs the full 16-bit port. The sound chip answers at four exact ports, while a latch answers to
// its high byte alone: 0x8200 through 0x82FF all read latches[0], but 0x8004 reads 0.
uint8_t pgm_board::z80_io_r(void*, uint16_t port)
{
    pgm_board& b = *current;
    if (port >= 0x8000 && port <= 0x8003) return b.ics.read_port(port & 3);
    switch (port >> 8) {
    // The port order is not the latch order: 0x81, 0x82 and 0x84 select indices 2, 0 and 1. The
    // write switch must keep the same pairing.
    case 0x81: return b.latches[2];
    case 0x82: return b.latches[0];
    case 0x84: return b.latches[1];
    default: return 0;
    }
}

// Both CPUs write the same three cells through the same callbacks, so a value written here
// replaces what the 68000 left. Unlike the 68000's write to latch 1, none of these pulses the NMI.
void pgm_board::z80_io_w(void*, uint16_t port, uint8_t data)
{
    pgm_board& b = *current;
    if (port >= 0x8000 && port <= 0x8003) {
        b.ics.write_port(port & 3, data);
        return;
    }
    // Latch writes land once every CPU has reached the writer's time.
    switch (port >> 8) {
    case 0x81: scheduler_post_now(&b.sched, soundlatch3_w_cb, &b, data, board_timer_latch3); break;
    case 0x82: scheduler_post_now(&b.sched, soundlatch1_w_cb, &b, data, board_timer_latch1); break;
    case 0x84: scheduler_post_now(&b.sched, soundlatch2_w_cb, &b, data, board_timer_latch2); break;
    default: break;
    }
}

void soundlatch1_w_cb(void*, uint32_t param) { pgm_board::current->latches[0] = static_cast<uint8_t>(param); }
void soundlatch2_w_cb(void*, uint32_t param) { pgm_board::current->latches[1] = static_cast<uint8_t>(param); }
void soundlatch3_w_cb(void*, uint32_t param) { pgm_board::current->latches[2] = static_cast<uint8_t>(param); }

// A saved state holds a pending latch write as its timer id, since a function pointer would mean
// nothing in another run. load_timers looks the callback up here and refuses the state on null, so
// a new kind of posted write needs its id in this switch.
sched_timer_callback sync_callback_by_id(uint32_t id, void** user_out)
{
    *user_out = pgm_board::current;
    switch (id) {
    case board_timer_latch1: return soundlatch1_w_cb;
    case board_timer_latch2: return soundlatch2_w_cb;
    case board_timer_latch3: return soundlatch3_w_cb;
    default: return nullptr;
    }
}

void m68k_run_cb(void*) { pgm_board::current->maincpu.run(); }
void m68k_set_input_cb(void*, int32_t line, int32_t asserted)
{
    pgm_board::current->maincpu.set_input_line(line, asserted);
}
void m68k_reset_cb(void*) { pgm_board::current->maincpu.reset(); }

void z80_run_cb(void*) { pgm_board::current->soundcpu.run(); }
void z80_set_input_cb(void*, int32_t line, int32_t asserted)
{
    pgm_board::current->soundcpu.set_input_line(line, asserted);
}
void z80_reset_cb(void*) { pgm_board::current->soundcpu.reset(); }

void rtc_tick_cb(void*, uint32_t) { pgm_board::current->rtc.tick_second(); }
void ics_timer0_cb(void*, uint32_t) { pgm_board::current->ics.timer_expired(0); }
void ics_timer1_cb(void*, uint32_t) { pgm_board::current->ics.timer_expired(1); }

void ics_irq_cb(void*, uint32_t state)
{
    pgm_board& b = *pgm_board::current;
    exec_unit_set_line(&b.soundcpu_unit, 0, static_cast<int32_t>(state));
}

// The new rate is only noted here, with 0 meaning no change is waiting. If the board runs at
// 33075, a report of 44100 is kept as pending, and a further report of 33075 cancels it.
void ics_rate_cb(void*, uint32_t rate)
{
    pgm_board& b = *pgm_board::current;
    b.pending_rate = rate == b.sample_rate ? 0 : rate;
}
