// SPDX-License-Identifier: MIT
// A batch's passes over whole reads with AVX-512: a byte of 64 a mask bit,
// and CR and SUB dropped with one byte compression (VBMI2) a step.  This
// file alone is built with those instructions, and runs only where the
// processor has them and the system saves their registers.
#include <immintrin.h>

#include <cstdint>

#include "line_assembly.h"
#include "scanners.h"

namespace rowfetch {
namespace {

struct Avx512Pass {
    static __mmask64 equal(__m512i v, unsigned char c)
    {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(c)));
    }

    static __mmask64 dropped_in(__m512i v) { return equal(v, carriage_return) | equal(v, substitute); }

    // 0 in each byte that is CR or SUB, without leaving the vector unit.
    static __m512i distance_to_dropped(__m512i v)
    {
        return _mm512_min_epu8(_mm512_xor_si512(v, _mm512_set1_epi8(static_cast<char>(carriage_return))),
                               _mm512_xor_si512(v, _mm512_set1_epi8(static_cast<char>(substitute))));
    }

    static __mmask64 first_bytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

    // One step of survey over v, the bytes at p + i that bytes marks; false
    // where the row from start has no line feed in its first line_limit
    // bytes.  A step with no line feed counts as one past its last byte,
    // which rules out only rows that have none there either.  Bytes to
    // drop are only gathered into drops, for the caller to look for once.
    static bool step(__m512i v, std::size_t i, std::uint64_t bytes, std::size_t &start, std::size_t &line_feeds,
                     __m512i &drops)
    {
        const std::uint64_t feeds = equal(v, line_feed) & bytes;
        drops = _mm512_min_epu8(drops, distance_to_dropped(v));
        if (i + static_cast<std::size_t>(_tzcnt_u64(feeds | ~bytes)) - start >= static_cast<std::size_t>(line_limit))
            return false;
        start = row_start_after(feeds, 63 - static_cast<std::size_t>(_lzcnt_u64(feeds)), i, start);
        line_feeds += static_cast<std::size_t>(_mm_popcnt_u64(feeds));
        return true;
    }

    // The first CR or SUB of p[0, n), or n.
    static std::size_t find_dropped(const unsigned char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i += 64) {
            const __mmask64 bytes = first_bytes(n - i);
            if (const std::uint64_t d = dropped_in(_mm512_maskz_loadu_epi8(bytes, p + i)) & bytes)
                return i + static_cast<std::size_t>(_tzcnt_u64(d));
        }
        return n;
    }

    static Survey survey(const unsigned char *p, std::size_t n)
    {
        std::size_t start = 0, line_feeds = 0, i = 0;
        __m512i drops = _mm512_set1_epi8(1);
        bool whole = true;
        for (; whole && i + 64 <= n; i += 64)
            whole = step(_mm512_loadu_si512(p + i), i, ~std::uint64_t{0}, start, line_feeds, drops);
        // The bytes past n load as 0, which is no byte to drop.
        if (whole && i < n)
            whole = step(_mm512_maskz_loadu_epi8(first_bytes(n - i), p + i), i, first_bytes(n - i), start, line_feeds,
                         drops);
        const bool long_row = !whole || n - start >= static_cast<std::size_t>(line_limit);
        const bool any_dropped = _mm512_cmpeq_epi8_mask(drops, _mm512_setzero_si512()) != 0;
        return {start, any_dropped ? find_dropped(p, start) : start, line_feeds, long_row};
    }

    // Each step writes its kept bytes at once, over bytes already read:
    // the output never passes the input.  A whole step stores all 64
    // bytes, those past its kept ones to be written over by the next.
    static std::size_t pack(unsigned char *p, std::size_t n)
    {
        std::size_t out = 0, i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m512i v = _mm512_loadu_si512(p + i);
            const __mmask64 kept = _knot_mask64(dropped_in(v));
            _mm512_storeu_si512(p + out, _mm512_maskz_compress_epi8(kept, v));
            out += static_cast<std::size_t>(_mm_popcnt_u64(_cvtmask64_u64(kept)));
        }
        if (i < n) {
            const __mmask64 bytes = first_bytes(n - i);
            const __m512i v = _mm512_maskz_loadu_epi8(bytes, p + i);
            const __mmask64 kept = bytes & ~dropped_in(v);
            const auto count = static_cast<std::size_t>(_mm_popcnt_u64(kept));
            _mm512_mask_storeu_epi8(p + out, first_bytes(count), _mm512_maskz_compress_epi8(kept, v));
            out += count;
        }
        return out;
    }
};

} // namespace

const BatchPass avx512_batch_pass = {Avx512Pass::survey, Avx512Pass::pack};

} // namespace rowfetch
