/*
 * Pins the arithmetic on scheduler times, which are held as whole seconds plus attoseconds from
 * zero to just under one second. Tables of cases feed addition, subtraction and tick conversion,
 * and both fields are compared, so a right sum in the wrong form still fails. Differences may have
 * negative seconds, and a time of 1,000,000,000 seconds or more counts as never. The last test
 * chains conversion in both directions with addition to bound the rounding error.
 */
#include "core/sched_time.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t S = sched_attos_per_second;

struct time_case {
    const char* what;
    sched_time a, b, expected;
};

// Two attosecond parts sum to less than two seconds, so one carry is enough: {0, S - 1} plus {0,
// 2} gives {1, 1}. The limit applies after the carry, which is why one attosecond on top of
// {999'999'999, S - 1} yields never. A never input comes out as sched_never itself:
// {2'000'000'000, 5} does not keep its own fields.
TEST(SchedTime, AddCarriesAndSaturatesAtNever)
{
    const time_case cases[] = {
        {"plain", {1, 200}, {2, 300}, {3, 500}},
        {"carry into seconds", {0, S - 1}, {0, 2}, {1, 1}},
        {"carry of exactly one second", {5, S / 2}, {0, S / 2}, {6, 0}},
        {"one atto past the last second", {999'999'999, S - 1}, {0, 1}, sched_never},
        {"seconds past the last", {999'999'999, 0}, {1, 0}, sched_never},
        {"last representable", {999'999'998, S - 1}, {1, 0}, {999'999'999, S - 1}},
        {"never plus zero", sched_never, {0, 0}, sched_never},
        {"zero plus a non-canonical never", {0, 0}, {2'000'000'000, 5}, sched_never},
        {"negative difference plus time", {-1, 700'000'000'000'000'000}, {2, 0}, {1, 700'000'000'000'000'000}},
    };
    for (const auto& c : cases) {
        const sched_time r = sched_time_add(c.a, c.b);
        EXPECT_EQ(r.seconds, c.expected.seconds) << c.what;
        EXPECT_EQ(r.attoseconds, c.expected.attoseconds) << c.what;
    }
}

// A borrow keeps the attoseconds non-negative and leaves the sign to the seconds: 0.9 s - 1.2 s is
// stored as -1 s plus 0.7 s. Never is sticky on the left only; on the right it is subtracted as a
// plain 1,000,000,000 s, so 3 s minus never is -999'999'997 s.
TEST(SchedTime, SubtractBorrowsAndKeepsNever)
{
    const time_case cases[] = {
        {"1.2 s - 0.9 s", {1, 2 * S / 10}, {0, 9 * S / 10}, {0, 300'000'000'000'000'000}},
        {"0.9 s - 1.2 s", {0, 9 * S / 10}, {1, 2 * S / 10}, {-1, 700'000'000'000'000'000}},
        {"equal", {7, 123}, {7, 123}, {0, 0}},
        {"never minus anything", sched_never, {5, 0}, sched_never},
        {"time minus never", {3, 0}, sched_never, {-999'999'997, 0}},
    };
    for (const auto& c : cases) {
        const sched_time r = sched_time_sub(c.a, c.b);
        EXPECT_EQ(r.seconds, c.expected.seconds) << c.what;
        EXPECT_EQ(r.attoseconds, c.expected.attoseconds) << c.what;
    }
}

TEST(SchedTime, ComparesBySecondsThenAttoseconds)
{
    EXPECT_LT((sched_time{1, S - 1}), (sched_time{2, 0}));
    EXPECT_LT((sched_time{-1, 5}), (sched_time{0, 0}));
    EXPECT_LT((sched_time{3, 1}), (sched_time{3, 2}));
    EXPECT_EQ((sched_time{3, 2}), (sched_time{3, 2}));
    EXPECT_TRUE(sched_time_is_never(sched_never));
    EXPECT_TRUE(sched_time_is_never(sched_time{1'500'000'000, 0}));
    EXPECT_FALSE(sched_time_is_never(sched_time{999'999'999, S - 1}));
}

// The leftover ticks are multiplied by an already truncated tick: 541 ticks at 8,467,200 Hz give
// 541 times 118'102'796'674, about 121 attoseconds short of the exact quotient. A frequency of
// zero gives never.
TEST(SchedTime, FromTicksSplitsWholeSecondsAndTruncatesPerTick)
{
    struct {
        uint64_t n;
        uint32_t f;
        sched_time expected;
    } const cases[] = {
        {3, 3, {1, 0}},
        {2, 3, {0, 666'666'666'666'666'666}},
        {1280, 20'000'000, {0, 64'000'000'000'000}},
        {20'000'001, 20'000'000, {1, 50'000'000'000}},
        {541, 8'467'200, {0, 541 * 118'102'796'674LL}},
        {8'467'200ULL * 3600 + 1, 8'467'200, {3600, 118'102'796'674LL}},
        {0, 8'467'200, {0, 0}},
        {5, 0, sched_never},
        // More seconds than the field holds cannot wrap into a small time.
        {~0ULL, 1, sched_never},
        {1'000'000'000ULL * 20'000'000, 20'000'000, sched_never},
        {999'999'999ULL * 20'000'000, 20'000'000, {999'999'999, 0}},
    };
    for (const auto& c : cases) {
        const sched_time r = sched_time_from_ticks(c.n, c.f);
        EXPECT_EQ(r.seconds, c.expected.seconds) << c.n << " at " << c.f;
        EXPECT_EQ(r.attoseconds, c.expected.attoseconds) << c.n << " at " << c.f;
    }
}

TEST(SchedTime, ToTicksUses128BitProducts)
{
    EXPECT_EQ(sched_time_to_ticks({1, 0}, 20'000'000), 20'000'000u);
    EXPECT_EQ(sched_time_to_ticks({0, 64'000'000'000'000}, 20'000'000), 1280u);
    // 0.999... s at 8,467,200 Hz: the product far exceeds 64 bits.
    EXPECT_EQ(sched_time_to_ticks({0, S - 1}, 8'467'200), 8'467'199u);
    EXPECT_EQ(sched_time_to_ticks({100'000, S / 2}, 8'467'200), 846'720'000'000ULL + 4'233'600);
    EXPECT_EQ(sched_time_to_ticks({0, 0}, 0), 0u);
}

// Whole seconds are split off before the truncated per-tick duration is applied, so the
// error of a conversion stays below one tick however long the run.
TEST(SchedTime, TickConversionsDoNotDriftOverLongRuns)
{
    for (const uint32_t f : {20'000'000u, 8'467'200u}) {
        // 20 MHz divides evenly into 50'000'000'000 attoseconds, while 8,467,200 Hz leaves a
        // remainder, so only the second clock loses time in the conversion.
        const int64_t attos_per_tick = S / f;
        const uint64_t lengths[] = {1, 60, 3600, 86'400 * 30, 500'000'000};   // seconds
        for (const uint64_t seconds : lengths) {
            // The loss grows with the ticks past the last whole second, so f - 1 is the worst
            // case.
            for (const uint64_t extra : {uint64_t{0}, uint64_t{1}, uint64_t{f} / 2, uint64_t{f} - 1}) {
                const uint64_t n = seconds * f + extra;
                const sched_time t = sched_time_from_ticks(n, f);
                EXPECT_EQ(static_cast<uint64_t>(t.seconds), seconds);
                // Short of the exact duration by less than one tick.
                const __int128 exact_attos = static_cast<__int128>(extra) * S / f;
                EXPECT_LE(exact_attos - t.attoseconds, attos_per_tick) << n << " at " << f;
                EXPECT_GE(exact_attos - t.attoseconds, 0) << n << " at " << f;
                // And back: never more than the one tick lost to the truncation.
                const uint64_t back = sched_time_to_ticks(t, f);
                EXPECT_TRUE(back == n || back + 1 == n) << n << " at " << f << " came back as " << back;
                // Adding one whole tick's duration always recovers the count.
                EXPECT_GE(sched_time_to_ticks(sched_time_add(t, {0, attos_per_tick}), f), n);
            }
        }
    }
}

}  // namespace
