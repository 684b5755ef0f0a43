// The board's serial calendar clock: a running clock, 16 byte registers and the one-bit
// protocol the 68000 drives (a 4-bit address, then 8 data bits, least significant first).
#pragma once

#include <cstdint>
#include <vector>

#include "core/state_io.h"

struct serial_rtc {
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t weekday = 0;   // 1-7, 1 = Sunday when set from the host
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;      // within the century
    uint8_t clock_level = 0;
    uint8_t data_in = 0;
    uint8_t address = 0;
    uint8_t shift = 0;
    uint8_t regs[16] = {};
    uint8_t bit_count = 0;
    uint8_t data_phase = 0;   // 0 address, 1 data
    uint8_t bcd_second = 0;
    uint8_t bcd_minute = 0;
    uint8_t bcd_hour = 0;
    uint8_t bcd_day = 0;
    uint8_t reserved = 0;
    uint8_t bcd_weekday = 0;
    uint8_t week_byte = 0;
    uint8_t bcd_month = 0;
    uint8_t bcd_year = 0;

    void set_time(int32_t year, int32_t month, int32_t day, int32_t weekday, int32_t hour,
                  int32_t minute, int32_t second);
    // Sets the clock from the host's local time (through the host-time seam).
    void set_from_host();
    void tick_second();
    void reset();
    void write_bit(uint8_t data);
    uint8_t read_bit();
    void clock_to_regs();
    void regs_to_clock();
    void update_bcd();
    void set_clock_line(uint8_t level);
    void advance_minute();
    void advance_day();
    void shift_step(uint8_t d);

private:
    void day_carry();
};

// The registers set a count to at most 165; past a value the carries skip it grows by one a
// second at most, so a count above 2^30 needs 34 years of emulated time. The cap keeps every
// increment in range.
inline constexpr int32_t serial_rtc_max_count = 1 << 30;

// The clock's state section, field by field (core/state_io.h). Every field is held to what
// the chip's own steps can leave: the counts to what a tick can carry, the year to the
// century, the lines to a level, the address to the register file. The bit count is checked
// against the phase at load.
template <class io, class clock_record>
constexpr void serial_rtc_state_fields(io& f, clock_record& c)
{
    f(c.second, "second", 0, serial_rtc_max_count);
    f(c.minute, "minute", 0, serial_rtc_max_count);
    f(c.hour, "hour", 0, serial_rtc_max_count);
    f(c.weekday, "weekday", 0, serial_rtc_max_count);
    f(c.day, "day", 0, serial_rtc_max_count);
    f(c.month, "month", 0, serial_rtc_max_count);
    f(c.year, "year", 0, 99);
    f(c.clock_level, "clock_level", 0, 1);
    f(c.data_in, "data_in", 0, 1);
    f(c.address, "address", 0, 15);
    f(c.shift, "shift");
    f.bytes(c.regs, sizeof c.regs, "regs");
    f(c.bit_count, "bit_count", 0, 7);
    f(c.data_phase, "data_phase", 0, 1);
    f(c.bcd_second, "bcd_second");
    f(c.bcd_minute, "bcd_minute");
    f(c.bcd_hour, "bcd_hour");
    f(c.bcd_day, "bcd_day");
    f(c.reserved, "reserved");
    f(c.bcd_weekday, "bcd_weekday");
    f(c.week_byte, "week_byte");
    f(c.bcd_month, "bcd_month");
    f(c.bcd_year, "bcd_year");
}

inline constexpr size_t serial_rtc_state_size =
    state_size_of<serial_rtc>([](auto& f, auto& c) { serial_rtc_state_fields(f, c); });

void serial_rtc_save_state(const serial_rtc& clock, std::vector<uint8_t>& out);
void serial_rtc_load_state(serial_rtc& clock, state_reader& in);
