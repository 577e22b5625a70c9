// The AVX2 scanner, 64 bytes a step, for x86-64 processors that have it.
// This file alone is built with -mavx2.
#include <immintrin.h>

#include "line_assembly.h"
#include "scanners.h"

namespace rowfetch {
namespace {

struct Avx2Scan {
    static std::uint64_t stops_in(__m256i v)
    {
        const __m256i lf = _mm256_set1_epi8(static_cast<char>(line_feed));
        const __m256i cr = _mm256_set1_epi8(static_cast<char>(carriage_return));
        const __m256i sub = _mm256_set1_epi8(static_cast<char>(substitute));
        const __m256i hit =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(v, sub), _mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    }

    // As the SSE2 scanner, twice as wide: may read up to 63 bytes past p + n.
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        const __m256i sub = _mm256_set1_epi8(static_cast<char>(substitute));
        for (std::size_t i = 0; i < n; i += 64) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
            __m256i low = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(a, sub), sub),
                                          _mm256_cmpeq_epi8(_mm256_max_epu8(b, sub), sub));
            if (_mm256_testz_si256(low, low))
                continue;
            std::uint64_t mask = stops_in(a) | stops_in(b) << 32;
            if (mask != 0) {
                std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
                return at < n ? at : n;
            }
        }
        return n;
    }
};

} // namespace

int fetch_line_avx2(char *buffer, std::size_t size)
{
    return fetch_line<Avx2Scan>(buffer, size);
}

} // namespace rowfetch
