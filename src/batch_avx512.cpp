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

    // Each byte less CR: at most SUB - CR for the bytes from CR to SUB,
    // which hold both bytes to drop and otherwise only control bytes that
    // text hardly has.  A pass gathers the least of these with one
    // instruction a vector and looks for the bytes themselves only where
    // that least is so near.
    static __m512i above_carriage_return(__m512i v)
    {
        return _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(carriage_return)));
    }

    static bool may_drop(__m512i near)
    {
        return _mm512_cmple_epu8_mask(near, _mm512_set1_epi8(static_cast<char>(substitute - carriage_return))) != 0;
    }

    static __mmask64 first_bytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

    // One step of survey over v, the bytes at p + i that bytes marks; false
    // where the row from start has no line feed in its first line_limit
    // bytes.  A step with no line feed counts as one past its last byte,
    // which rules out only rows that have none there either.
    static bool step(__m512i v, std::size_t i, std::uint64_t bytes, std::size_t &start, std::size_t &line_feeds,
                     __m512i &near)
    {
        const std::uint64_t feeds = equal(v, line_feed) & bytes;
        near = _mm512_min_epu8(near, above_carriage_return(v));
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

    // The start of the row after the last line feed of p[from, to), or
    // from where there is none.
    static std::size_t start_after_last_feed(const unsigned char *p, std::size_t from, std::size_t to)
    {
        while (to > from) {
            const std::size_t n = to - from < 64 ? to - from : 64;
            const std::uint64_t feeds = equal(_mm512_maskz_loadu_epi8(first_bytes(n), p + to - n), line_feed);
            if (feeds != 0)
                return to - n + 64 - static_cast<std::size_t>(_lzcnt_u64(feeds));
            to -= n;
        }
        return from;
    }

    // The line feeds counted a byte each in counts.
    static std::size_t sum_bytes(__m512i counts)
    {
        const __m512i sums = _mm512_sad_epu8(counts, _mm512_setzero_si512());
        const __m256i half = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xFF, sums, 0), _mm512_maskz_extracti64x4_epi64(0xFF, sums, 1));
        const __m128i quarter = _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        return static_cast<std::size_t>(_mm_cvtsi128_si64(quarter) + _mm_extract_epi64(quarter, 1));
    }

    // Four steps at a time, where no row can reach line_limit within them,
    // need not know where the rows start: the start of the last four with
    // a line feed is a bound below it, and the exact start is found only
    // where a row may reach the limit, and at the end.  So the chunks
    // depend on one another through that bound alone, and line feeds are
    // counted a byte each in a vector.
    static Survey survey(const unsigned char *p, std::size_t n)
    {
        constexpr std::size_t chunk = 256;
        std::size_t start = 0, line_feeds = 0, i = 0;
        bool exact = true; // start is the row's start, not a bound below it
        __m512i near = _mm512_set1_epi8(-1), counts = _mm512_setzero_si512();
        const __m512i one = _mm512_set1_epi8(1);
        bool whole = true;
        // Four a chunk: 63 chunks fit a byte.
        for (int chunks = 0; whole && i + chunk <= n; i += chunk) {
            const __m512i a = _mm512_loadu_si512(p + i), b = _mm512_loadu_si512(p + i + 64),
                          c = _mm512_loadu_si512(p + i + 128), d = _mm512_loadu_si512(p + i + 192);
            if (i + chunk - start >= static_cast<std::size_t>(line_limit)) {
                if (!exact)
                    start = start_after_last_feed(p, start, i);
                exact = true;
                constexpr std::uint64_t all = ~std::uint64_t{0};
                whole = step(a, i, all, start, line_feeds, near) && step(b, i + 64, all, start, line_feeds, near) &&
                        step(c, i + 128, all, start, line_feeds, near) &&
                        step(d, i + 192, all, start, line_feeds, near);
                continue;
            }
            near = _mm512_min_epu8(near, _mm512_min_epu8(_mm512_min_epu8(above_carriage_return(a), above_carriage_return(b)),
                                                         _mm512_min_epu8(above_carriage_return(c), above_carriage_return(d))));
            const __mmask64 fa = equal(a, line_feed), fb = equal(b, line_feed), fc = equal(c, line_feed),
                            fd = equal(d, line_feed);
            counts = _mm512_mask_add_epi8(counts, fa, counts, one);
            counts = _mm512_mask_add_epi8(counts, fb, counts, one);
            counts = _mm512_mask_add_epi8(counts, fc, counts, one);
            counts = _mm512_mask_add_epi8(counts, fd, counts, one);
            const bool any = !_kortestz_mask64_u8(_kor_mask64(fa, fb), _kor_mask64(fc, fd));
            start = any ? i : start;
            exact = exact && !any;
            if (++chunks == 63) {
                line_feeds += sum_bytes(counts);
                counts = _mm512_setzero_si512();
                chunks = 0;
            }
        }
        line_feeds += sum_bytes(counts);
        if (whole && !exact)
            start = start_after_last_feed(p, start, i);
        for (; whole && i + 64 <= n; i += 64)
            whole = step(_mm512_loadu_si512(p + i), i, ~std::uint64_t{0}, start, line_feeds, near);
        // The bytes past n load as 0, far from CR.
        if (whole && i < n)
            whole = step(_mm512_maskz_loadu_epi8(first_bytes(n - i), p + i), i, first_bytes(n - i), start, line_feeds,
                         near);
        const bool long_row = !whole || n - start >= static_cast<std::size_t>(line_limit);
        return {start, may_drop(near) ? find_dropped(p, whole ? n : start) : n, line_feeds, long_row};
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
