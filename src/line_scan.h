// Finding the bytes that end or interrupt a run of kept bytes.
#ifndef ROWFETCH_LINE_SCAN_H
#define ROWFETCH_LINE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(ROWFETCH_PORTABLE_SCAN)
#define ROWFETCH_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace rowfetch {

inline constexpr unsigned char line_feed = 0x0A;
inline constexpr unsigned char carriage_return = 0x0D;
inline constexpr unsigned char substitute = 0x1A;

// The bytes that stop a bulk run: the three with a rule of their own, and
// NUL, which is kept but ends what the host sees of a line.
inline bool is_stop(unsigned char c)
{
    return c == line_feed || c == carriage_return || c == substitute || c == 0;
}

#ifdef ROWFETCH_SSE2_SCAN

inline unsigned stops_in(__m128i v)
{
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(substitute));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// Index of the first stop byte in p[0, n), or n.  May read, and ignore,
// up to scan_slack - 1 bytes past p + n; the caller guarantees they are
// addressable.
inline std::size_t find_stop(const unsigned char *p, std::size_t n)
{
    const __m128i sub = _mm_set1_epi8(static_cast<char>(substitute));
    for (std::size_t i = 0; i < n; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
        // Every stop byte is at most SUB (0x1A): one test rules out the
        // common case before the exact one.
        __m128i low = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, sub), sub),
                                   _mm_cmpeq_epi8(_mm_max_epu8(b, sub), sub));
        if (_mm_movemask_epi8(low) == 0)
            continue;
        unsigned mask = stops_in(a) | stops_in(b) << 16;
        if (mask != 0) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            return at < n ? at : n;
        }
    }
    return n;
}

#else

// Word-at-a-time search for targets without SSE2 (any 32-bit x86 among
// them): a word has a byte equal to c when (w ^ c...c) has a zero byte.
// The lowest flagged byte is always a true match, which is all we need.
inline std::size_t find_stop(const unsigned char *p, std::size_t n)
{
    using Word = std::size_t;
    constexpr Word ones = ~Word{0} / 0xFF;
    constexpr Word highs = ones * 0x80;
    auto zero_bytes = [](Word w) { return (w - ones) & ~w & highs; };
    std::size_t i = 0;
    for (; i + sizeof(Word) <= n; i += sizeof(Word)) {
        Word w;
        std::memcpy(&w, p + i, sizeof w);
        Word hit = zero_bytes(w ^ (ones * line_feed)) | zero_bytes(w ^ (ones * carriage_return)) |
                   zero_bytes(w ^ (ones * substitute)) | zero_bytes(w);
        if (hit != 0) {
            for (;; ++i)
                if (is_stop(p[i]))
                    return i;
        }
    }
    for (; i < n; ++i)
        if (is_stop(p[i]))
            return i;
    return n;
}

#endif

} // namespace rowfetch

#endif
