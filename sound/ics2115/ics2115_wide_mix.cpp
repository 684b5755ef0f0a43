#include "sound/ics2115/ics2115_wide_mix.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PGM_ICS2115_WIDE 1
#include <immintrin.h>
#endif

namespace ics2115_wide {

#ifdef PGM_ICS2115_WIDE

bool host_has_wide_mixing() { return __builtin_cpu_supports("avx2"); }

namespace {

// The volume is the table entry at index - attenuation when that is above 0, else 0. The
// gather reads the 32 bits at the entry before it, whose high half is the entry itself, so
// that it never reads outside the table; a lane whose entry would be 0 or below reads
// nothing and stays 0.
[[gnu::target("avx2")]] inline __m256i wide_volume(const uint16_t* table, __m256i index, int32_t atten)
{
    const __m256i entry_before = _mm256_sub_epi32(index, _mm256_set1_epi32(atten + 1));
    const __m256i audible = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(atten));
    return _mm256_srli_epi32(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(table),
                                                         entry_before, audible, 2),
                             16);
}

// Eight samples from j on, at the lanes' wave addresses and levels, in the same 32-bit
// arithmetic as the mixer's fetch_consecutive() (ics2115.cpp) and the run's scaling. Only the
// lanes of in_run are read and added to; a masked lane of a gather reads nothing.
template <sample_format Format, bool Masked>
[[gnu::target("avx2")]] inline void mix_eight_wide(const quiet_run& r, uint32_t j, __m256i in_run, __m256i addr,
                                                   __m256i level)
{
    const __m256i byte_mask = _mm256_set1_epi32(0xFF);
    const __m256i offset = _mm256_srli_epi32(addr, 12);
    const __m256i fraction = _mm256_and_si256(_mm256_srli_epi32(addr, 3), _mm256_set1_epi32(0x1FF));
    // Bytes offset to offset + 3: the caller has made sure all four lie in the ROM.
    const __m256i raw =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(r.bank), offset, in_run, 1);
    __m256i s1;
    __m256i s2;
    if constexpr (Format == sample_format::ulaw) {
        s1 = _mm256_i32gather_epi32(r.ulaw_table, _mm256_and_si256(raw, byte_mask), 4);
        s2 = _mm256_i32gather_epi32(r.ulaw_table, _mm256_and_si256(_mm256_srli_epi32(raw, 8), byte_mask), 4);
    } else if constexpr (Format == sample_format::pcm8) {
        s1 = _mm256_srai_epi32(_mm256_slli_epi32(raw, 24), 16);
        s2 = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 24), 8);
    } else {
        s1 = _mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16);
        s2 = _mm256_srai_epi32(raw, 16);
    }
    const __m256i sample = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(s1, 9), _mm256_mullo_epi32(_mm256_sub_epi32(s2, s1), fraction)), 9);
    const __m256i index = _mm256_and_si256(_mm256_srli_epi32(level, 14), _mm256_set1_epi32(0xFFF));
    const __m256i to_left =
        _mm256_srai_epi32(_mm256_mullo_epi32(wide_volume(r.volume_table, index, r.left_atten), sample), 20);
    const __m256i to_right =
        _mm256_srai_epi32(_mm256_mullo_epi32(wide_volume(r.volume_table, index, r.right_atten), sample), 20);
    int32_t* left = r.left + j;
    int32_t* right = r.right + j;
    if constexpr (Masked) {
        _mm256_maskstore_epi32(left, in_run, _mm256_add_epi32(_mm256_maskload_epi32(left, in_run), to_left));
        _mm256_maskstore_epi32(right, in_run, _mm256_add_epi32(_mm256_maskload_epi32(right, in_run), to_right));
    } else {
        auto* left_lanes = reinterpret_cast<__m256i*>(left);
        auto* right_lanes = reinterpret_cast<__m256i*>(right);
        _mm256_storeu_si256(left_lanes, _mm256_add_epi32(_mm256_loadu_si256(left_lanes), to_left));
        _mm256_storeu_si256(right_lanes, _mm256_add_epi32(_mm256_loadu_si256(right_lanes), to_right));
    }
}

[[gnu::target("avx2")]] inline __m256i wide_spread(uint32_t first, uint32_t step)
{
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(first)),
                            _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_epi32(static_cast<int32_t>(step))));
}

// The bytes, u-law entries and volume entries of eight samples are gathered at once; the last
// group masks off the samples past the run's end.
template <sample_format Format>
[[gnu::target("avx2")]] void mix_run(const quiet_run& run)
{
    // A copy of its own, which the stores into the mix cannot reach, so that the loop keeps
    // the run's fields in registers.
    const quiet_run r = run;
    __m256i addr = wide_spread(r.addr, r.addr_step);
    __m256i level = wide_spread(r.level, r.level_step);
    const __m256i addr_advance = _mm256_set1_epi32(static_cast<int32_t>(r.addr_step * 8));
    const __m256i level_advance = _mm256_set1_epi32(static_cast<int32_t>(r.level_step * 8));
    uint32_t j = 0;
    for (; r.count - j >= 8; j += 8) {
        mix_eight_wide<Format, false>(r, j, _mm256_set1_epi32(-1), addr, level);
        addr = _mm256_add_epi32(addr, addr_advance);
        level = _mm256_add_epi32(level, level_advance);
    }
    if (j < r.count) {
        const __m256i in_run = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(r.count - j)),
                                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        mix_eight_wide<Format, true>(r, j, in_run, addr, level);
    }
}

}  // namespace

// The entry point takes the header's declaration as it is; the vector code stays behind it.
template <sample_format Format>
void mix_quiet_run_wide(const quiet_run& run)
{
    mix_run<Format>(run);
}

#else

bool host_has_wide_mixing() { return false; }

// Never called: wide mixing is never switched on without a vector unit.
template <sample_format Format>
void mix_quiet_run_wide(const quiet_run&)
{
}

#endif

template void mix_quiet_run_wide<sample_format::pcm16>(const quiet_run&);
template void mix_quiet_run_wide<sample_format::ulaw>(const quiet_run&);
template void mix_quiet_run_wide<sample_format::pcm8>(const quiet_run&);

}  // namespace ics2115_wide
