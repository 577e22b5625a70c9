// SPDX-License-Identifier: MIT
// The SSE2 scanner.  On 32-bit x86 this file alone is built with -msse2,
// and runs only where the processor has SSE2.
#include <emmintrin.h>

#include "line_assembly.h"
#include "scanners.h"

namespace rowfetch {
namespace {

struct Sse2Scan {
    // LF and SUB differ only in the 0x10 bit: one compare of byte | 0x10
    // with SUB finds both.
    static unsigned stops_in(__m128i v)
    {
        const __m128i lf_or_sub =
            _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x10)), _mm_set1_epi8(static_cast<char>(substitute)));
        const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(carriage_return)));
        const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lf_or_sub, cr), nul)));
    }

    static __m128i low_bytes(__m128i v)
    {
        const __m128i sub = _mm_set1_epi8(static_cast<char>(substitute));
        return _mm_cmpeq_epi8(_mm_max_epu8(v, sub), sub);
    }

    // The first bytes, scanned whatever n is: all of them may lie past
    // p + n, in the slack that keeps them addressable.
    static constexpr std::size_t head = 64;
    static_assert(head <= scan_slack);

    // Index of the first stop byte in p[0, n), or n.  May read, and ignore,
    // the head's bytes past p + n, at most 64.  Each step first asks
    // whether any byte is <= SUB, which rules out most text, before the
    // exact test.  Most lines are short: the head goes 16 bytes at a time,
    // without a look at n, which ends a short line's scan soonest; the rest
    // 32 at a time, which reads at most 31 bytes past p + n.
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        unsigned mask = 0;
        for (std::size_t i = 0; i < head; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            if (_mm_movemask_epi8(low_bytes(v)) != 0 && (mask = stops_in(v)) != 0)
                return found(i, mask, n);
        }
        for (std::size_t i = head; i < n; i += 32) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
            if (_mm_movemask_epi8(_mm_or_si128(low_bytes(a), low_bytes(b))) == 0)
                continue;
            if ((mask = stops_in(a) | stops_in(b) << 16) != 0)
                return found(i, mask, n);
        }
        return n;
    }

    static std::size_t found(std::size_t i, unsigned mask, std::size_t n)
    {
        std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        return at < n ? at : n;
    }
};

} // namespace

const LineAssembly sse2_assembly = {fetch_line<Sse2Scan, Classic>, fetch_line<Sse2Scan, Numbered>};

} // namespace rowfetch
