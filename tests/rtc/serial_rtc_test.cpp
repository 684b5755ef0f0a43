/*
 * Checks a model of a serial clock chip in four parts: how its calendar carries, how its
 * bit-serial port behaves, how a scheduler timer drives it, and how its state is saved and loaded.
 * The helpers set and read the binary calendar fields or shift bits through the port. A transfer
 * is four address bits and then, for a register, eight data bits; addresses 14 and 15 act as
 * commands at once. Bit count and data phase live in the clock between calls, so a helper has to
 * finish its byte before the next address is sent.
 */
#include "rtc/serial_rtc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/scheduler.h"
#include "support/host_time.h"

namespace {

// Seven members of one type leave no padding between them, which the comparison by memcmp depends
// on. The tables fill it by position: year, month, day, weekday, hour, minute, second.
struct calendar {
    int32_t year, month, day, weekday, hour, minute, second;
};

void set(serial_rtc& c, const calendar& t)
{
    c.set_time(t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second);
}

// Takes the binary fields only. The BCD copies and the week byte are not compared through this, so
// tests that care about them check them separately.
calendar read(const serial_rtc& c)
{
    return {c.year, c.month, c.day, c.weekday, c.hour, c.minute, c.second};
}

// Compares raw bytes, so a member of another size could bring in padding and make equal calendars
// differ.
bool operator==(const calendar& a, const calendar& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest picks this up to print both calendars when an expectation fails, instead of a byte
// dump.
std::ostream& operator<<(std::ostream& os, const calendar& t)
{
    return os << t.year << "-" << t.month << "-" << t.day << " wd" << t.weekday << " " << t.hour << ":"
              << t.minute << ":" << t.second;
}

// The port sends the address least significant bit first, then eight data bits alike.
void send_address(serial_rtc& c, uint8_t address)
{
    for (int i = 0; i < 4; ++i) c.write_bit((address >> i) & 1);
}

// Needs a data phase opened by send_address; without one the same write_bit calls would be taken
// as address bits.
void send_byte(serial_rtc& c, uint8_t value)
{
    for (int i = 0; i < 8; ++i) c.write_bit((value >> i) & 1);
}

// Reading clocks the chip too: the eighth read ends the data phase and stores into a writable
// register, so a read there destroys its old value.
uint8_t receive_byte(serial_rtc& c)
{
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint8_t>(c.read_bit() << i);
    return value;
}

TEST(SerialRtc, OneTickRollsTheCalendarOver)
{
    // The rows with odd values fix the kind of test behind each carry. Second 60 becomes 61, so
    // only reaching 60 exactly carries; hour 24 carries although the minute only moves from 5 to
    // 6, so the hour is checked at every minute step; month 13 becomes 14 with the year unchanged,
    // so only the step from 12 starts a new year.
    struct {
        const char* what;
        calendar before, after;
    } const cases[] = {
        {"plain second", {24, 6, 15, 3, 10, 20, 30}, {24, 6, 15, 3, 10, 20, 31}},
        {"minute", {24, 6, 15, 3, 10, 20, 59}, {24, 6, 15, 3, 10, 21, 0}},
        {"hour", {24, 6, 15, 3, 10, 59, 59}, {24, 6, 15, 3, 11, 0, 0}},
        {"day and weekday", {24, 6, 15, 3, 23, 59, 59}, {24, 6, 16, 4, 0, 0, 0}},
        {"weekday 7 wraps to 1", {24, 6, 15, 7, 23, 59, 59}, {24, 6, 16, 1, 0, 0, 0}},
        {"30-day month", {24, 4, 30, 2, 23, 59, 59}, {24, 5, 1, 3, 0, 0, 0}},
        {"31-day month keeps its 31st", {24, 1, 30, 2, 23, 59, 59}, {24, 1, 31, 3, 0, 0, 0}},
        {"February never has a 29th", {24, 2, 28, 4, 23, 59, 59}, {24, 3, 1, 5, 0, 0, 0}},
        {"February of a common year", {23, 2, 28, 3, 23, 59, 59}, {23, 3, 1, 4, 0, 0, 0}},
        {"new year", {23, 12, 31, 1, 23, 59, 59}, {24, 1, 1, 2, 0, 0, 0}},
        {"century wraps to year 0", {99, 12, 31, 7, 23, 59, 59}, {0, 1, 1, 1, 0, 0, 0}},
        // Values that only the registers can bring in are taken as they are.
        {"second 60 never carries", {24, 6, 15, 3, 10, 20, 60}, {24, 6, 15, 3, 10, 20, 61}},
        {"hour 24 carries at the next minute", {24, 6, 15, 3, 24, 5, 59}, {24, 6, 16, 4, 0, 6, 0}},
        {"month 0 never carries", {24, 0, 31, 3, 23, 59, 59}, {24, 0, 32, 4, 0, 0, 0}},
        {"month 13 counts 31 days", {24, 13, 30, 3, 23, 59, 59}, {24, 13, 31, 4, 0, 0, 0}},
        {"month 13 past its 31st", {24, 13, 31, 3, 23, 59, 59}, {24, 14, 1, 4, 0, 0, 0}},
        {"month 99", {24, 99, 31, 3, 23, 59, 59}, {24, 100, 1, 4, 0, 0, 0}},
        {"negative month", {24, -5, 31, 3, 23, 59, 59}, {24, -5, 32, 4, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A new clock for each row, so that no row inherits fields from the one before.
        serial_rtc clock;
        set(clock, c.before);
        clock.month = c.before.month;   // set_time stores the month as given
        clock.tick_second();
        EXPECT_EQ(read(clock), c.after) << c.what;
    }
}

TEST(SerialRtc, BcdBytesAndWeekByteFollowEveryChange)
{
    serial_rtc clock;
    clock.set_time(2024, 12, 31, 7, 23, 59, 58);
    // Only the last two digits of the year are kept: 2024 becomes 24.
    EXPECT_EQ(clock.year, 24);
    const uint8_t bcd[] = {clock.bcd_second, clock.bcd_minute, clock.bcd_hour, clock.bcd_day,
                           clock.bcd_weekday, clock.bcd_month, clock.bcd_year};
    const uint8_t expected[] = {0x58, 0x59, 0x23, 0x31, 0x07, 0x12, 0x24};
    EXPECT_EQ(std::memcmp(bcd, expected, sizeof bcd), 0);
    // The week byte comes from the day of the month, not the weekday: 31 % 7 + 1 is 4 while the
    // weekday is 7.
    EXPECT_EQ(clock.week_byte, 31 % 7 + 1);

    clock.tick_second();
    clock.tick_second();   // 1 January of year 25
    EXPECT_EQ(clock.bcd_year, 0x25);
    EXPECT_EQ(clock.bcd_month, 0x01);
    EXPECT_EQ(clock.bcd_weekday, 0x01);
    EXPECT_EQ(clock.bcd_second, 0x00);

    struct {
        int32_t day;
        uint8_t week_byte;
    } const weeks[] = {{1, 2}, {6, 7}, {7, 1}, {8, 2}, {31, 4}};
    // The weekday stays 1 throughout, so only the day can move the week byte; day 6 gives 7 and
    // day 7 wraps to 1.
    for (const auto& w : weeks) {
        clock.set_time(2024, 5, w.day, 1, 0, 0, 0);
        EXPECT_EQ(clock.week_byte, w.week_byte) << "day " << w.day;
    }
}

TEST(SerialRtc, SetsItselfFromThePinnedHostTime)
{
    support::set_host_time_source([] {
        std::tm t{};
        t.tm_year = 125;   // 2025
        t.tm_mon = 1;      // February
        t.tm_mday = 28;
        t.tm_wday = 5;     // Friday
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 59;
        return t;
    });
    serial_rtc clock;
    clock.set_from_host();
    // Drops the pinned source before the test ends, so that later tests in the same process do not
    // get this date.
    support::set_host_time_source(nullptr);
    // The tm fields are rebased: years since 1900 make 125 into 25, months from 0 make 1 into 2,
    // and weekdays from Sunday as 0 make 5 into 6.
    EXPECT_EQ(read(clock), (calendar{25, 2, 28, 6, 23, 59, 59}));
    EXPECT_EQ(clock.bcd_year, 0x25);
}

class SerialRtcPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time is copied into the registers first and reset comes last, so each test starts
        // with regs[1] at 0 and the serial state idle, while the time registers keep the copy.
        clock.set_time(2024, 6, 15, 3, 10, 20, 35);
        clock.clock_to_regs();
        clock.reset();
    }
    serial_rtc clock;
};

TEST_F(SerialRtcPort, ReadDeliversRegisterLeastSignificantBitFirst)
{
    send_address(clock, 2);   // bits 0, 1, 0, 0
    EXPECT_EQ(clock.data_phase, 1);
    std::vector<uint8_t> bits;
    for (int i = 0; i < 8; ++i) bits.push_back(clock.read_bit());
    EXPECT_EQ(bits, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1, 0, 0}));   // 0x35
    // The eighth read completes the byte, storing eight copies of the last bit written.
    EXPECT_EQ(clock.regs[2], 0x00);
    EXPECT_EQ(clock.data_phase, 0);
    EXPECT_EQ(clock.bit_count, 0);

    // Address 9 is 1001 in binary, so the data input is left at 1 and the read fills the register
    // with ones; address 2 ended on a 0 and left zeros.
    send_address(clock, 9);   // last address bit 1
    EXPECT_EQ(receive_byte(clock), clock.week_byte);
    EXPECT_EQ(clock.regs[9], 0xFF);
}

TEST_F(SerialRtcPort, WriteStoresOnlyWritableRegisters)
{
    struct {
        uint8_t address;
        bool stored;
    } const cases[] = {{0, true}, {1, false}, {3, true}, {8, true}, {9, true}, {10, false}, {13, false}};
    for (const auto& c : cases) {
        const uint8_t before = clock.regs[c.address];
        send_address(clock, c.address);
        send_byte(clock, 0xA6);   // asymmetric, so a reversed bit order shows
        EXPECT_EQ(clock.regs[c.address], c.stored ? 0xA6 : before) << "register " << int(c.address);
        // A refused write still uses up its eight bits and ends the data phase, so the next
        // address starts in step.
        EXPECT_EQ(clock.data_phase, 0);
    }
}

TEST_F(SerialRtcPort, CommandFifteenCopiesTheClockAndFlagsChanges)
{
    EXPECT_EQ(clock.regs[1], 0);   // cleared by reset
    clock.tick_second();           // only the seconds differ from the registers now
    send_address(clock, 15);
    // Bit 0 flags the seconds, register 2; below, the unchanged hours, register 4, leave bit 2
    // clear.
    EXPECT_EQ(clock.regs[1], 0x01);
    EXPECT_EQ(clock.regs[2], 0x36);
    EXPECT_EQ(clock.data_phase, 0);   // no data phase follows a command

    serial_rtc fresh;   // registers all zero: every non-zero clock byte is a change
    fresh.set_time(2024, 6, 15, 3, 0, 20, 35);
    send_address(fresh, 15);
    EXPECT_EQ(fresh.regs[1], 0xFB);   // hours are 0x00, unchanged
    EXPECT_EQ(fresh.regs[3], 0x20);
    EXPECT_EQ(fresh.regs[9], fresh.week_byte);
}

TEST_F(SerialRtcPort, CommandFourteenLoadsTheClockUnlessHeld)
{
    // In register order: second, minute, hour, day, month, year, weekday. The weekday comes last,
    // unlike in calendar.
    const uint8_t values[] = {0x45, 0x30, 0x08, 0x21, 0x11, 0x98, 0x05};   // regs 2-8
    for (int i = 0; i < 7; ++i) {
        send_address(clock, static_cast<uint8_t>(2 + i));
        send_byte(clock, values[i]);
    }
    // Set directly because the port refuses writes to register 1. The value is a marker: a held
    // command leaves it alone, a completed one clears it.
    clock.regs[1] = 0x7F;

    send_address(clock, 0);
    // Bit 4 of register 0 is the hold: command 14 then leaves the clock as it was.
    send_byte(clock, 0x10);
    send_address(clock, 14);
    EXPECT_EQ(read(clock), (calendar{24, 6, 15, 3, 10, 20, 35}));   // held
    EXPECT_EQ(clock.regs[1], 0x7F);

    send_address(clock, 0);
    send_byte(clock, 0x00);
    send_address(clock, 14);
    EXPECT_EQ(read(clock), (calendar{98, 11, 21, 5, 8, 30, 45}));
    // Worked out afresh from the new day, giving 1; register 9 still holds 2 from the 15th.
    EXPECT_EQ(clock.week_byte, 21 % 7 + 1);
    EXPECT_EQ(clock.regs[1], 0);
    EXPECT_EQ(clock.data_phase, 0);
}

TEST_F(SerialRtcPort, RegisterDigitsAreTakenWithoutChecks)
{
    clock.regs[2] = 0x7F;   // "7" and "15"
    clock.regs[6] = 0x99;   // month 99 reaches the clock
    clock.regs[7] = 0xFF;   // 15 * 10 + 15 = 165, year 65
    clock.regs_to_clock();
    // Each nibble counts as a digit even above 9: 7 * 10 + 15 is 85.
    EXPECT_EQ(clock.second, 85);
    EXPECT_EQ(clock.month, 99);
    EXPECT_EQ(clock.year, 65);
    // The last second of a 31st makes the single tick below carry all the way into the month.
    clock.day = 31;
    clock.hour = 23;
    clock.minute = 59;
    clock.second = 59;
    clock.tick_second();   // the month table is never indexed by 99
    EXPECT_EQ(clock.month, 100);
    EXPECT_EQ(clock.day, 1);
}

TEST_F(SerialRtcPort, ClockLineClocksOnRisingEdgesOnly)
{
    // Sets the input by hand, because write_bit would also pulse the clock line.
    clock.data_in = 1;
    clock.set_clock_line(1);
    EXPECT_EQ(clock.bit_count, 1);
    clock.set_clock_line(1);   // same level: no edge
    EXPECT_EQ(clock.bit_count, 1);
    clock.set_clock_line(0);
    EXPECT_EQ(clock.bit_count, 1);
    clock.set_clock_line(1);
    EXPECT_EQ(clock.bit_count, 2);
    // Bits enter at bit 3 and move down: the first one gives 1000, the second 1100. After four
    // bits the first one sent is in bit 0.
    EXPECT_EQ(clock.address, 0x0C);   // two ones shifted in from the top
    // A pulse while the line is held high does not clock the chip.
    clock.write_bit(0);
    EXPECT_EQ(clock.bit_count, 2);
    // The pulse ends low, so the next write_bit makes a rising edge again.
    EXPECT_EQ(clock.clock_level, 0);
}

TEST_F(SerialRtcPort, ResetClearsTheSerialStateOnly)
{
    send_address(clock, 0);
    send_byte(clock, 0x10);
    send_address(clock, 3);
    // Stopping one bit into the data phase leaves bit count, data phase, address and data input
    // non-zero, so the checks below can tell that reset cleared them.
    clock.write_bit(1);
    clock.regs[1] = 0x55;
    clock.reset();
    EXPECT_EQ(clock.regs[0], 0);
    EXPECT_EQ(clock.regs[1], 0);
    EXPECT_EQ(clock.bit_count, 0);
    EXPECT_EQ(clock.data_phase, 0);
    EXPECT_EQ(clock.address, 0);
    EXPECT_EQ(clock.shift, 0);
    EXPECT_EQ(clock.data_in, 0);
    EXPECT_EQ(clock.regs[2], 0x35);
    EXPECT_EQ(read(clock), (calendar{24, 6, 15, 3, 10, 20, 35}));
}

TEST(SerialRtc, MinuteAndDayStepsCarryLikeTheTick)
{
    serial_rtc clock;
    clock.set_time(2024, 2, 28, 7, 23, 59, 12);
    clock.advance_minute();
    // The seconds stay at 12: a minute step carries upwards only.
    EXPECT_EQ(read(clock), (calendar{24, 3, 1, 1, 0, 0, 12}));
    // A non-zero hour shows that the day step leaves the time of day alone.
    clock.hour = 5;
    clock.advance_day();
    EXPECT_EQ(read(clock), (calendar{24, 3, 2, 2, 5, 0, 12}));
    EXPECT_EQ(clock.bcd_day, 0x02);
}

// The board drives the chip from a one-second periodic timer in emulated time.
TEST(SerialRtc, SecondTimerAdvancesTheClockInEmulatedSeconds)
{
    scheduler sched;
    scheduler_init(&sched);
    sched.quantum = sched_board_quantum;
    serial_rtc clock;
    clock.set_time(2024, 12, 31, 7, 23, 59, 0);
    // The lambda captures nothing and reaches the clock through the user pointer, so the clock has
    // to outlive the timer's last firing.
    sched_timer* tick = scheduler_alloc_timer(&sched, [](void* user, uint32_t) {
        static_cast<serial_rtc*>(user)->tick_second();
    }, &clock, 12);
    const sched_time second{1, 0};
    sched_timer_adjust(tick, &second, 0, &second);
    while (sched.base_time < sched_time{61, 0}) scheduler_run_slice(&sched);
    // Ticks fall at seconds 1 to 61: the sixtieth reaches midnight and the last gives 00:00:01,
    // with the next one due at 62.
    EXPECT_EQ(read(clock), (calendar{25, 1, 1, 1, 0, 0, 1}));
    EXPECT_EQ(tick->expire, (sched_time{62, 0}));
}

// Fields are written directly, past any range check, with values chosen to expose swapped fields,
// byte order and sign. Some, such as a bit count of 0x90, cannot arise in use, so load tests that
// must succeed start from loadable_clock.
serial_rtc distinct_clock()
{
    serial_rtc c;
    c.second = 0x01020304;
    c.minute = -2;
    c.hour = 23;
    c.weekday = 4;
    c.day = 29;
    c.month = 11;
    c.year = 98;
    c.clock_level = 1;
    c.data_in = 1;
    c.address = 0x0B;
    c.shift = 0xC3;
    for (int i = 0; i < 16; ++i) c.regs[i] = static_cast<uint8_t>(0x40 + i);
    // Listed in saved order, so each byte tells its place: reserved is seventh and holds 0x96,
    // bcd_year is last and holds 0x9A.
    uint8_t* tail[] = {&c.bit_count, &c.data_phase, &c.bcd_second, &c.bcd_minute, &c.bcd_hour, &c.bcd_day,
                       &c.reserved, &c.bcd_weekday, &c.week_byte, &c.bcd_month, &c.bcd_year};
    for (int i = 0; i < 11; ++i) *tail[i] = static_cast<uint8_t>(0x90 + i);
    return c;
}

TEST(SerialRtcState, SectionIsFiftyNineBytesInFieldOrder)
{
    std::vector<uint8_t> out = {0xEE};   // appended after what is there
    serial_rtc_save_state(distinct_clock(), out);
    // Seven 4-byte calendar fields, four single bytes, 16 registers and 11 tail bytes make 28 + 4
    // + 16 + 11 = 59. It asserts because the checks below read at offsets into the section.
    ASSERT_EQ(out.size(), 1 + serial_rtc_state_size);
    const uint8_t* s = out.data() + 1;
    // Finds a field's offset by name in the clock's own field list, so the checks need no
    // hard-coded positions.
    const auto at = [](const char* field) {
        const state_field_place place =
            state_field_of<serial_rtc>([](auto& f, auto& c) { serial_rtc_state_fields(f, c); }, field);
        EXPECT_TRUE(place.found) << field;
        return place.offset;
    };
    EXPECT_EQ(s[at("second")], 0x04);   // little-endian
    EXPECT_EQ(s[at("second") + 3], 0x01);
    EXPECT_EQ(s[at("minute")], 0xFE);   // -2
    EXPECT_EQ(s[at("minute") + 3], 0xFF);
    EXPECT_EQ(s[at("year")], 98);
    EXPECT_EQ(s[at("clock_level")], 1);
    EXPECT_EQ(s[at("address")], 0x0B);
    EXPECT_EQ(s[at("shift")], 0xC3);
    EXPECT_EQ(s[at("regs")], 0x40);
    EXPECT_EQ(s[at("regs") + 15], 0x4F);
    EXPECT_EQ(s[at("bit_count")], 0x90);
    EXPECT_EQ(s[at("reserved")], 0x96);
    EXPECT_EQ(s[at("bcd_year")], 0x9A);
}

// The distinct clock with every field inside the range its writer can produce.
serial_rtc loadable_clock()
{
    serial_rtc c = distinct_clock();
    // The most two unchecked digits can give, 15 * 10 + 15; the load has to accept it unclamped.
    c.minute = 165;
    // The highest count that can be left standing, as the eighth bit completes the byte.
    c.bit_count = 7;
    c.data_phase = 1;
    return c;
}

TEST(SerialRtcState, RoundTripGivesIdenticalBytes)
{
    std::vector<uint8_t> first;
    serial_rtc_save_state(loadable_clock(), first);
    serial_rtc loaded;
    state_reader in(first.data(), first.size());
    serial_rtc_load_state(loaded, in);
    EXPECT_EQ(in.failed, 0);
    // The load has to consume the section exactly, or whatever follows it in a larger state would
    // be read out of step.
    EXPECT_EQ(in.pos, serial_rtc_state_size);
    std::vector<uint8_t> second;
    serial_rtc_save_state(loaded, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(loaded.minute, 165);
}

TEST(SerialRtcState, ShortSectionFailsAndChangesNothing)
{
    std::vector<uint8_t> full;
    serial_rtc_save_state(loadable_clock(), full);
    // The target starts with contents unlike the full section, so even a partly applied load would
    // show.
    std::vector<uint8_t> before;
    serial_rtc_save_state(distinct_clock(), before);
    // Cuts at nothing, one byte short of the 28 calendar bytes, inside the registers, and one byte
    // short of the end.
    for (size_t length : {size_t{0}, size_t{27}, size_t{40}, serial_rtc_state_size - 1}) {
        serial_rtc loaded = distinct_clock();
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        state_reader in(cut.data(), cut.size());
        serial_rtc_load_state(loaded, in);
        EXPECT_EQ(in.failed, 1) << length;
        EXPECT_LE(in.pos, length) << length;
        std::vector<uint8_t> after;
        serial_rtc_save_state(loaded, after);
        EXPECT_EQ(after, before) << length;
    }
}

}  // namespace
