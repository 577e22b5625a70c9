// SPDX-License-Identifier: MIT
// The AVX-512 line assembly: the SSE2 one, with a row's stop found 32
// and then 64 bytes a step, a batch's passes over whole reads a byte of
// 64 a mask bit and CR and SUB dropped with one byte compression (VBMI2)
// a step, UTF-16 narrowed to UTF-8 32 units a step, packed by byte
// compression, and the units of UTF-8 counted 64 bytes a step.
// This file alone is built with those instructions, and runs only where
// the processor has them and the system saves their registers.

// GCC 12's intrinsics start many results from a vector left undefined on
// purpose, and then warn that it may be used uninitialized (GCC bug
// 105593): the warning is silenced for their header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <cstdint>

#include "scanners.h"
#include "sse2_scan.h"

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
        const __m256i half = _mm256_add_epi64(_mm512_castsi512_si256(sums), _mm512_extracti64x4_epi64(sums, 1));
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

// UTF-16 narrowed to UTF-8 32 units a step: each unit's UTF-8 made in a
// lane of its own, and the lanes packed at their lengths by one byte
// compression (VBMI2) for each 64 bytes of lanes.
struct Avx512Narrow {
    static __m512i set16(unsigned short v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static __m512i set32(unsigned v) { return _mm512_set1_epi32(static_cast<int>(v)); }

    // Stores the bytes of lanes that the bytes of keep mark at out, with
    // one store of 64 bytes, and moves out past them.
    static void put_kept(unsigned char *&out, __m512i lanes, __m512i keep)
    {
        const __mmask64 kept = _mm512_test_epi8_mask(keep, keep);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, lanes));
        out += _mm_popcnt_u64(kept);
    }

    // Thirty-two units below U+0800, in 16-bit lanes: the lead byte low,
    // the last high, kept where the unit is not ASCII.
    static void put_one_or_two(unsigned char *&out, __m512i u, __mmask32 not_ascii)
    {
        const __m512i last = _mm512_or_si512(_mm512_and_si512(u, set16(0x3F)), set16(0x80));
        const __m512i lead = _mm512_mask_blend_epi16(not_ascii, u, _mm512_or_si512(_mm512_srli_epi16(u, 6), set16(0xC0)));
        put_kept(out, _mm512_or_si512(lead, _mm512_slli_epi16(last, 8)),
                 _mm512_mask_blend_epi16(not_ascii, set16(0x00FF), set16(0xFFFF)));
    }

    // Sixteen units of the Basic Multilingual Plane, surrogates aside, in
    // 32-bit lanes of one to three bytes.
    static void put_up_to_three(unsigned char *&out, __m256i units)
    {
        const __m512i u = _mm512_cvtepu16_epi32(units);
        const __mmask16 two = _mm512_cmpge_epu32_mask(u, set32(0x80)), three = _mm512_cmpge_epu32_mask(u, set32(0x800));
        const __m512i last = _mm512_or_si512(_mm512_and_si512(u, set32(0x3F)), set32(0x80));
        const __m512i middle = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), set32(0x3F)), set32(0x80));
        const __m512i of_two = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 6), set32(0xC0)), _mm512_slli_epi32(last, 8));
        const __m512i of_three = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 12), set32(0xE0)),
                                                 _mm512_or_si512(_mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16)));
        const __m512i lanes = _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(two, u, of_two), of_three);
        const __m512i keep =
            _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(two, set32(0xFF), set32(0xFFFF)), set32(0xFFFFFF));
        put_kept(out, lanes, keep);
    }

    // The room a step needs: the first half of a step of characters of
    // three bytes writes at most 48, and the second's store is 64 wide.
    static constexpr std::size_t step_units = 32;
    static constexpr std::ptrdiff_t step_room = 16 * 3 + 64;

    // ASCII 32 units to one store, other units below U+0800 (Latin, Greek,
    // Cyrillic, Hebrew, Arabic) with one compression, the rest of the
    // Basic Multilingual Plane with two.  A step that holds a surrogate, a
    // CR where stop_at_cr, or fewer than 32 units, or less room than a step
    // may write, goes to the SSSE3 narrowing, which stops in turn where the
    // decoder must go on.
    template <bool big_endian, bool stop_at_cr>
    static std::size_t narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room)
    {
        const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        unsigned char *o = out;
        unsigned char *const end = out + room;
        std::size_t i = 0;
        for (; i + step_units <= units && end - o >= step_room; i += step_units) {
            __m512i u = _mm512_loadu_si512(in + 2 * i);
            if constexpr (big_endian)
                u = _mm512_shuffle_epi8(u, swap);
            const __mmask32 not_ascii = _mm512_cmpge_epu16_mask(u, set16(0x80));
            const __m512i high5 = _mm512_and_si512(u, set16(0xF800));
            __mmask32 refused = _mm512_cmpeq_epi16_mask(high5, set16(0xD800));
            if constexpr (stop_at_cr)
                refused |= _mm512_cmpeq_epi16_mask(u, set16(0x0D));
            if (refused != 0)
                break;
            if (not_ascii == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_cvtepi16_epi8(u));
                o += 32;
            } else if (_mm512_test_epi16_mask(high5, high5) == 0) {
                put_one_or_two(o, u, not_ascii);
            } else {
                put_up_to_three(o, _mm512_castsi512_si256(u));
                put_up_to_three(o, _mm512_extracti64x4_epi64(u, 1));
            }
        }
        out = o;
        return i + narrow_ssse3(in + 2 * i, units - i, out, static_cast<std::size_t>(end - o), big_endian, stop_at_cr);
    }
};

std::size_t narrow_avx512(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                          bool big_endian, bool stop_at_cr)
{
    if (big_endian)
        return stop_at_cr ? Avx512Narrow::narrow<true, true>(in, units, out, room)
                          : Avx512Narrow::narrow<true, false>(in, units, out, room);
    return stop_at_cr ? Avx512Narrow::narrow<false, true>(in, units, out, room)
                      : Avx512Narrow::narrow<false, false>(in, units, out, room);
}

struct Avx512Scan : Sse2Scan {
    // LF and SUB differ only in the 0x10 bit: one compare of byte | 0x10
    // with SUB finds both.
    static __mmask64 stops_in(__m512i v)
    {
        const __m512i sub = _mm512_set1_epi8(static_cast<char>(substitute));
        return _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(0x10)), sub) |
               Avx512Pass::equal(v, carriage_return) | _mm512_testn_epi8_mask(v, v);
    }

    static unsigned stops_in(__m256i v)
    {
        const __m256i lf_or_sub = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x10)),
                                                    _mm256_set1_epi8(static_cast<char>(substitute)));
        const __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(carriage_return)));
        const __m256i nul = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(lf_or_sub, cr), nul)));
    }

    // Index of the first stop byte in p[0, n), or n.  The first 64 bytes
    // are looked at whatever n is, and all may lie past p + n, in the
    // slack that keeps them addressable: most lines end there.  They go 32
    // at a time, which ends a short line's scan soonest (64 at once made
    // lines of 0 to 160 bytes 3 % slower); the rest 64 a step, the exact
    // test only where a byte is at most SUB.  Reads at most 63 bytes past
    // p + n.
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        static_assert(64 <= scan_slack);
        for (std::size_t i = 0; i < 64; i += 32)
            if (const unsigned stops = stops_in(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i))))
                return least(i + _tzcnt_u32(stops), n);
        __mmask64 stops = 0;
        std::size_t i = 0;
        while (stops == 0) {
            if ((i += 64) >= n)
                return n;
            const __m512i v = _mm512_loadu_si512(p + i);
            if (_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(substitute))) != 0)
                stops = stops_in(v);
        }
        return least(i + _tzcnt_u64(stops), n);
    }

    // Counts as units_of_bytes does, 64 bytes a step; as a signed byte, a
    // continuation byte is below -64.
    static std::size_t units(const unsigned char *from, std::size_t n)
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; i += 64) {
            const __mmask64 bytes = Avx512Pass::first_bytes(n - i);
            const __m512i v = _mm512_maskz_loadu_epi8(bytes, from + i);
            const __mmask64 starts = _mm512_mask_cmpgt_epi8_mask(bytes, v, _mm512_set1_epi8(-65));
            const __mmask64 fours = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(-16));
            count += static_cast<std::size_t>(_mm_popcnt_u64(starts) + _mm_popcnt_u64(fours));
        }
        return count;
    }

    static Survey survey(const unsigned char *p, std::size_t n) { return Avx512Pass::survey(p, n); }
    static std::size_t pack(unsigned char *p, std::size_t n) { return Avx512Pass::pack(p, n); }
};

} // namespace

const LineAssembly avx512_assembly = {fetch_line<Avx512Scan, Classic>, fetch_line<Avx512Scan, Numbered>,
                                      fetch_many<Avx512Scan>, narrow_avx512, Avx512Scan::units};

} // namespace rowfetch
