/*
 * Converts tick counts to emulated time and back, rounding down both ways, so 2 ticks at 3 Hz come
 * back as 1.
 */
#include "core/sched_time.h"

sched_time sched_time_from_ticks(uint64_t n, uint32_t frequency)
{
    if (frequency == 0) return sched_never;
    const int64_t attos_per_tick = sched_attos_per_second / frequency;
    if (n < frequency) return {0, static_cast<int64_t>(n) * attos_per_tick};
    const uint64_t seconds = n / frequency;
    // More ticks than the seconds field can hold is as good as never.
    if (seconds > static_cast<uint64_t>(sched_max_seconds)) return sched_never;
    // Only the remainder carries the truncation error; whole seconds come out exact.
    return {static_cast<int32_t>(seconds), static_cast<int64_t>(n % frequency) * attos_per_tick};
}

uint64_t sched_time_to_ticks(sched_time t, uint32_t frequency)
{
    // Just under 10^18 attoseconds times a frequency of 10 already overflows 64 signed bits.
    const __int128 whole = static_cast<__int128>(t.seconds) * frequency;
    const __int128 part = static_cast<__int128>(t.attoseconds) * frequency / sched_attos_per_second;
    return static_cast<uint64_t>(whole + part);
}
