#include "rtc/serial_rtc.h"

#include "support/host_time.h"

namespace {

// February never has a 29th: the chip keeps no leap-year rule.
constexpr int32_t rtc_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Register numbers of the file the protocol reaches.
constexpr uint8_t reg_control = 0;
constexpr uint8_t reg_change_flags = 1;
constexpr uint8_t reg_seconds = 2;
constexpr uint8_t reg_last_clock = 9;
constexpr uint8_t cmd_regs_to_clock = 14;
constexpr uint8_t cmd_clock_to_regs = 15;
constexpr uint8_t control_hold = 0x10;

// A month that only the registers could bring in (outside 1-12) counts as 31 days.
int32_t days_in_month(int32_t month)
{
    return month >= 1 && month <= 12 ? rtc_month_days[month - 1] : 31;
}

// Only the low byte is kept; 64 bits hold the product for any count.
uint8_t to_bcd(int32_t v)
{
    const int64_t w = v;
    return static_cast<uint8_t>((w / 10) * 16 + w % 10);
}

int32_t from_bcd(uint8_t b)
{
    return (b / 16) * 10 + (b % 16);
}

}  // namespace

void serial_rtc::set_time(int32_t year_, int32_t month_, int32_t day_, int32_t weekday_, int32_t hour_,
                          int32_t minute_, int32_t second_)
{
    year = (year_ % 100 + 100) % 100;
    month = month_;
    day = day_;
    weekday = weekday_;
    hour = hour_;
    minute = minute_;
    second = second_;
    update_bcd();
}

void serial_rtc::set_from_host()
{
    const std::tm now = support::host_local_now();
    set_time(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_wday + 1, now.tm_hour, now.tm_min,
             now.tm_sec);
}

void serial_rtc::update_bcd()
{
    bcd_second = to_bcd(second);
    bcd_minute = to_bcd(minute);
    bcd_hour = to_bcd(hour);
    bcd_day = to_bcd(day);
    bcd_weekday = to_bcd(weekday);
    bcd_month = to_bcd(month);
    bcd_year = to_bcd(year);
    week_byte = static_cast<uint8_t>(day % 7 + 1);
}

void serial_rtc::day_carry()
{
    day += 1;
    weekday = weekday == 7 ? 1 : weekday + 1;
    if (month <= 0) return;
    if (day > days_in_month(month)) {
        day = 1;
        month += 1;
        if (month == 13) {
            month = 1;
            year = year == 99 ? 0 : year + 1;
        }
    }
}

// Values written through the registers are taken as they are: a second of 60 or more
// never carries, and an hour of 24 carries at the next minute change.
void serial_rtc::tick_second()
{
    second += 1;
    if (second == 60) {
        second = 0;
        if (minute == 59) {
            minute = 0;
            hour += 1;
        } else {
            minute += 1;
        }
        if (hour == 24) {
            hour = 0;
            day_carry();
        }
    }
    update_bcd();
}

void serial_rtc::advance_minute()
{
    minute += 1;
    if (minute == 60) {
        minute = 0;
        hour += 1;
    }
    if (hour == 24) {
        hour = 0;
        day_carry();
    }
    update_bcd();
}

void serial_rtc::advance_day()
{
    day_carry();
    update_bcd();
}

void serial_rtc::reset()
{
    clock_level = 0;
    data_in = 0;
    address = 0;
    shift = 0;
    regs[reg_control] = 0;
    regs[reg_change_flags] = 0;
    bit_count = 0;
    data_phase = 0;
}

void serial_rtc::shift_step(uint8_t d)
{
    d &= 1;
    bit_count += 1;
    if (data_phase == 0) {
        // The first of the four address bits ends in bit 0.
        address = static_cast<uint8_t>(((d << 3) | (address >> 1)) & 0xF);
        if (bit_count < 4) return;
        bit_count = 0;
        if (address == cmd_regs_to_clock) {
            if (!(regs[reg_control] & control_hold)) regs_to_clock();
        } else if (address == cmd_clock_to_regs) {
            clock_to_regs();
        } else {
            shift = regs[address];
            data_phase = 1;
        }
        return;
    }
    shift = static_cast<uint8_t>((d << 7) | (shift >> 1));
    if (bit_count < 8) return;
    // The change flags and everything past the week byte are read-only to the port.
    if (address != reg_change_flags && address <= reg_last_clock) regs[address] = shift;
    bit_count = 0;
    data_phase = 0;
}

void serial_rtc::write_bit(uint8_t data)
{
    data_in = data & 1;
    if (clock_level == 0) {
        clock_level = 1;
        shift_step(data_in);
    }
    clock_level = 0;
}

// Reading also clocks the chip: the bit shifted in is the last one written.
uint8_t serial_rtc::read_bit()
{
    const uint8_t bit = shift & 1;
    if (clock_level == 0) {
        clock_level = 1;
        shift_step(data_in);
    }
    clock_level = 0;
    return bit;
}

void serial_rtc::set_clock_line(uint8_t level)
{
    if (level == clock_level) return;
    clock_level = level;
    if (level) shift_step(data_in);
}

void serial_rtc::clock_to_regs()
{
    const uint8_t clock_bytes[8] = {bcd_second, bcd_minute, bcd_hour, bcd_day,
                                    bcd_month,  bcd_year,   bcd_weekday, week_byte};
    regs[reg_change_flags] = 0;
    for (int n = 0; n < 8; ++n) {
        if (regs[reg_seconds + n] != clock_bytes[n]) regs[reg_change_flags] |= static_cast<uint8_t>(1u << n);
    }
    for (int n = 0; n < 8; ++n) regs[reg_seconds + n] = clock_bytes[n];
}

void serial_rtc::regs_to_clock()
{
    regs[reg_change_flags] = 0;
    second = from_bcd(regs[2]);
    minute = from_bcd(regs[3]);
    hour = from_bcd(regs[4]);
    day = from_bcd(regs[5]);
    month = from_bcd(regs[6]);
    year = from_bcd(regs[7]) % 100;
    weekday = from_bcd(regs[8]);
    update_bcd();
}

void serial_rtc_save_state(const serial_rtc& clock, std::vector<uint8_t>& out)
{
    state_saver f(out);
    serial_rtc_state_fields(f, clock);
}

void serial_rtc_load_state(serial_rtc& clock, state_reader& in)
{
    serial_rtc s;
    state_loader f(in);
    serial_rtc_state_fields(f, s);
    if (in.failed) return;
    // The bit count never passes a full byte, nor the address's four bits before it.
    if (s.bit_count >= (s.data_phase ? 8 : 4)) in.reject();
    if (in.failed) return;
    clock = s;
}
