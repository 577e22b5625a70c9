// The SSE2 scanner, 32 bytes a step.  On 32-bit x86 this file alone is
// built with -msse2, and runs only where the processor has it.
#include <emmintrin.h>

#include "line_assembly.h"
#include "scanners.h"

namespace rowfetch {
namespace {

struct Sse2Scan {
    static unsigned stops_in(__m128i v)
    {
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
        const __m128i sub = _mm_set1_epi8(static_cast<char>(substitute));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }

    // Index of the first stop byte in p[0, n), or n.  May read, and ignore,
    // up to 31 bytes past p + n, which scan_slack keeps addressable.
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        const __m128i sub = _mm_set1_epi8(static_cast<char>(substitute));
        for (std::size_t i = 0; i < n; i += 32) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
            // max(x, SUB) == SUB exactly when x <= SUB: rules out most text
            // before the exact test.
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
};

} // namespace

int fetch_line_sse2(char *buffer, std::size_t size)
{
    return fetch_line<Sse2Scan>(buffer, size);
}

} // namespace rowfetch
