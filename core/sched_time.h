// Emulated time of the board: whole seconds plus attoseconds (10^18 per second).
#pragma once

#include <cstdint>

struct sched_time {
    int32_t seconds = 0;
    int64_t attoseconds = 0;
};

inline constexpr int64_t sched_attos_per_second = 1'000'000'000'000'000'000LL;
// Any time whose seconds exceed this is "never"; the canonical never is one second later.
inline constexpr int32_t sched_max_seconds = 999'999'999;
inline constexpr sched_time sched_never{1'000'000'000, 0};
inline constexpr sched_time sched_zero{0, 0};

inline constexpr bool sched_time_is_never(const sched_time& t) { return t.seconds > sched_max_seconds; }

// a / b rounded up, for non-negative a and positive b: the count of periods b that reach a.
inline constexpr int64_t sched_ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Times order by seconds, then attoseconds.
inline constexpr int sched_time_compare(const sched_time& a, const sched_time& b)
{
    if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
    if (a.attoseconds != b.attoseconds) return a.attoseconds < b.attoseconds ? -1 : 1;
    return 0;
}
inline constexpr bool operator==(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) == 0; }
inline constexpr bool operator!=(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) != 0; }
inline constexpr bool operator<(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) < 0; }
inline constexpr bool operator<=(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) <= 0; }
inline constexpr bool operator>(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) > 0; }
inline constexpr bool operator>=(const sched_time& a, const sched_time& b) { return sched_time_compare(a, b) >= 0; }

// a + b; never when either is never or the sum runs past the last representable second.
// Inline with the subtraction: the scheduler adds times at every slice and timer.
inline sched_time sched_time_add(sched_time a, sched_time b)
{
    if (sched_time_is_never(a) || sched_time_is_never(b)) return sched_never;
    int64_t attoseconds = a.attoseconds + b.attoseconds;
    int64_t carry = 0;
    if (attoseconds >= sched_attos_per_second) {
        attoseconds -= sched_attos_per_second;
        carry = 1;
    }
    const int64_t seconds = int64_t{a.seconds} + b.seconds + carry;
    if (seconds > sched_max_seconds) return sched_never;
    return {static_cast<int32_t>(seconds), attoseconds};
}
// a - b; never when a is never. The result may have negative seconds.
inline sched_time sched_time_sub(sched_time a, sched_time b)
{
    if (sched_time_is_never(a)) return sched_never;
    int64_t attoseconds = a.attoseconds - b.attoseconds;
    int64_t seconds = int64_t{a.seconds} - b.seconds;
    if (attoseconds < 0) {
        attoseconds += sched_attos_per_second;
        seconds -= 1;
    }
    return {static_cast<int32_t>(seconds), attoseconds};
}
// Duration of n ticks at the frequency; never at frequency 0. The attoseconds per tick are
// truncated once, so n ticks may come out up to n attoseconds short.
sched_time sched_time_from_ticks(uint64_t n, uint32_t frequency);
// Whole ticks in t at the frequency.
uint64_t sched_time_to_ticks(sched_time t, uint32_t frequency);
