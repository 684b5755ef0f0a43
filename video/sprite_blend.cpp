#include "video/sprite_blend.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PGM_SPRITE_BLEND_AVX2 1
#include <immintrin.h>
#endif

namespace sprite_blend {

namespace {

// Only opaque pixels claim a pixel. Branch-free, so the compiler blends many pixels at once: the
// opacity of sprite pixels is as unpredictable as their art.
void blend_line(const uint8_t* __restrict line, int32_t count, uint16_t* __restrict pens,
                uint8_t* __restrict prio_row, uint8_t blocked, uint16_t pen_base) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = line[i];
        const uint8_t p = prio_row[i];
        const uint8_t opaque = v != transparent_pen;
        const bool write = opaque && (p & blocked) == 0;
        pens[i] = write ? static_cast<uint16_t>(pen_base | v) : pens[i];
        static_assert(prio_sprite == 1);
        prio_row[i] = static_cast<uint8_t>(p | opaque);
    }
}

}  // namespace

void blend_plain(const job& j) {
    for (uint32_t r = 0; r < j.row_count; ++r) {
        const size_t y = static_cast<size_t>(j.rows[r].y);
        blend_line(j.lines + j.rows[r].line, j.width, j.pens + y * j.pens_pitch, j.prio + y * j.prio_pitch, j.blocked,
                   j.pen_base);
    }
}

#ifdef PGM_SPRITE_BLEND_AVX2

namespace {

// 32 or 16 pixels at a time, the last group of a row ending at the row's end. That group may
// cover pixels the one before has done: blending a pixel again changes nothing, since this
// sprite's own claim now keeps every pixel it was opaque at, and the others it leaves alone.
struct wide_lanes {
    __m256i transparent;
    __m256i blocked;
    __m256i claim;
    __m256i zero;
    __m256i pen_base;
};

[[gnu::target("avx2")]] inline void blend_32(const wide_lanes& k, const uint8_t* line, uint16_t* pens,
                                             uint8_t* prio) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prio));
    const __m256i clear = _mm256_cmpeq_epi8(v, k.transparent);
    const __m256i open = _mm256_cmpeq_epi8(_mm256_and_si256(p, k.blocked), k.zero);
    const __m256i write = _mm256_andnot_si256(clear, open);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prio), _mm256_or_si256(p, _mm256_andnot_si256(clear, k.claim)));
    const __m256i low = _mm256_or_si256(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)), k.pen_base);
    const __m256i high = _mm256_or_si256(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)), k.pen_base);
    const __m256i write_low = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(write));
    const __m256i write_high = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(write, 1));
    auto* out = reinterpret_cast<__m256i*>(pens);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), low, write_low));
    _mm256_storeu_si256(out + 1, _mm256_blendv_epi8(_mm256_loadu_si256(out + 1), high, write_high));
}

[[gnu::target("avx2")]] inline void blend_16(const wide_lanes& k, const uint8_t* line, uint16_t* pens,
                                             uint8_t* prio) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prio));
    const __m128i clear = _mm_cmpeq_epi8(v, _mm256_castsi256_si128(k.transparent));
    const __m128i open =
        _mm_cmpeq_epi8(_mm_and_si128(p, _mm256_castsi256_si128(k.blocked)), _mm256_castsi256_si128(k.zero));
    const __m128i write = _mm_andnot_si128(clear, open);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(prio),
                     _mm_or_si128(p, _mm_andnot_si128(clear, _mm256_castsi256_si128(k.claim))));
    const __m256i pen = _mm256_or_si256(_mm256_cvtepu8_epi16(v), k.pen_base);
    auto* out = reinterpret_cast<__m256i*>(pens);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), pen, _mm256_cvtepi8_epi16(write)));
}

}  // namespace

bool wide_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The job's fields are copied first: stores to the pictures could otherwise alias them and make
// every row read them again.
[[gnu::target("avx2")]] void blend_wide(const job& j) {
    const job c = j;
    const wide_lanes k{_mm256_set1_epi8(static_cast<char>(transparent_pen)),
                       _mm256_set1_epi8(static_cast<char>(c.blocked)), _mm256_set1_epi8(prio_sprite),
                       _mm256_setzero_si256(), _mm256_set1_epi16(static_cast<short>(c.pen_base))};
    // Whole groups, then one more ending at the row's end; one loop for each group size, so that
    // no row chooses again. No lambdas: they would not share the function's instruction set.
    const int32_t w = c.width;
    const sprite_blend::row* const end = c.rows + c.row_count;
    if (w >= 32) {
        const int32_t last = w - 32;
        for (const sprite_blend::row* r = c.rows; r != end; ++r) {
            const size_t y = static_cast<size_t>(r->y);
            const uint8_t* line = c.lines + r->line;
            uint16_t* pens = c.pens + y * c.pens_pitch;
            uint8_t* prio = c.prio + y * c.prio_pitch;
            for (int32_t i = 0; i < last; i += 32) blend_32(k, line + i, pens + i, prio + i);
            blend_32(k, line + last, pens + last, prio + last);
        }
    } else if (w >= 16) {
        const int32_t last = w - 16;
        for (const sprite_blend::row* r = c.rows; r != end; ++r) {
            const size_t y = static_cast<size_t>(r->y);
            const uint8_t* line = c.lines + r->line;
            uint16_t* pens = c.pens + y * c.pens_pitch;
            uint8_t* prio = c.prio + y * c.prio_pitch;
            blend_16(k, line, pens, prio);
            blend_16(k, line + last, pens + last, prio + last);
        }
    } else {
        blend_plain(c);
    }
}

#else

bool wide_available() { return false; }
void blend_wide(const job& j) { blend_plain(j); }

#endif

void blend(const job& j) {
    static const bool wide = wide_available();
    if (wide)
        blend_wide(j);
    else
        blend_plain(j);
}

}  // namespace sprite_blend
