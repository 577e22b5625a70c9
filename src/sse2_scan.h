// SPDX-License-Identifier: MIT
// The SSE2 scanner, for each file that builds a line assembly on it: the
// SSE2 one, and wider ones that replace some of its steps.  All of it has
// internal linkage, so each file's copy is built with that file's flags.
#ifndef ROWFETCH_SSE2_SCAN_H
#define ROWFETCH_SSE2_SCAN_H

#include <emmintrin.h>

#include <cstdint>

#include "line_assembly.h"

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
    // 64 at a time, asking that of the least of the four vectors, which
    // reads at most 63 bytes past p + n.
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        unsigned mask = 0;
        for (std::size_t i = 0; i < head; i += 16) {
            __m128i v = load(p + i);
            if (_mm_movemask_epi8(low_bytes(v)) != 0 && (mask = stops_in(v)) != 0)
                return found(i, mask, n);
        }
        for (std::size_t i = head; i < n; i += 64) {
            const __m128i a = load(p + i), b = load(p + i + 16), c = load(p + i + 32), d = load(p + i + 48);
            if (_mm_movemask_epi8(low_bytes(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d)))) == 0)
                continue;
            if ((mask = stops_in(a) | stops_in(b) << 16) != 0)
                return found(i, mask, n);
            if ((mask = stops_in(c) | stops_in(d) << 16) != 0)
                return found(i + 32, mask, n);
        }
        return n;
    }

    static std::size_t found(std::size_t i, unsigned mask, std::size_t n)
    {
        std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        return at < n ? at : n;
    }

    static unsigned line_feeds_in(__m128i v)
    {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(line_feed)))));
    }

    static unsigned dropped_in(__m128i v)
    {
        const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(carriage_return)));
        const __m128i sub = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(substitute)));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(cr, sub)));
    }

    static __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

    // Index of the first LF in p[0, n), or n; find_dropped, of the first CR
    // or SUB.  May read, and ignore, up to 15 bytes past p + n.
    static std::size_t find_lf(const unsigned char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i += 16)
            if (unsigned mask = line_feeds_in(load(p + i)))
                return found(i, mask, n);
        return n;
    }

    static std::size_t find_dropped(const unsigned char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i += 16)
            if (unsigned mask = dropped_in(load(p + i)))
                return found(i, mask, n);
        return n;
    }

    // One past the last LF in p[0, n), or 0.  Reads nothing outside it.
    static std::size_t last_lf(const unsigned char *p, std::size_t n)
    {
        std::size_t i = n;
        for (; i >= 16; i -= 16)
            if (unsigned mask = line_feeds_in(load(p + i - 16)))
                return i - 16 + 32 - static_cast<std::size_t>(__builtin_clz(mask));
        while (i > 0)
            if (p[--i] == line_feed)
                return i + 1;
        return 0;
    }

    // copy_kept's step for the 16 bytes v loaded from from: the count of
    // kept bytes written.  With one byte to drop, as in most CR LF text,
    // the bytes after it move down one in a register; the sixteenth byte
    // then written is not kept, so this is done only where a byte follows
    // that will be written over it.
    static std::size_t copy_half(unsigned char *to, const unsigned char *from, __m128i v, bool followed)
    {
        const unsigned dropped = dropped_in(v);
        if (dropped == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
            return 16;
        }
        if (!followed || (dropped & (dropped - 1)) != 0) {
            std::size_t counted = 0; // the caller counted these line feeds
            return copy_kept_bytes(to, from, 16, counted);
        }
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i before = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(__builtin_ctz(dropped))), index);
        const __m128i packed = _mm_or_si128(_mm_and_si128(before, v), _mm_andnot_si128(before, _mm_srli_si128(v, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), packed);
        return 15;
    }

    // Copies the bytes of from[0, n) that are not CR or SUB to to; returns
    // how many, and adds the line feeds among them to line_feeds, which
    // comes at the price of two instructions a step, not another pass.
    // Reads nothing outside from[0, n), and writes nothing
    // outside to[0, n); past the bytes it returns it writes nothing when
    // from[n - 1] is kept (a line feed ends every run of rows), and at
    // most one byte otherwise.  to may be from, or lie before it: each
    // byte is read before anything is written over it.  Out of line: one
    // copy of the loop serves every caller.
    [[gnu::noinline]] static std::size_t copy_kept(unsigned char *to, const unsigned char *from, std::size_t n,
                                                   std::size_t &line_feeds)
    {
        // Line feeds are counted in a byte of a register per lane, two
        // steps of 16 a time, and added up before any byte could pass 255.
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        __m128i counted = _mm_setzero_si128();
        std::size_t out = 0, i = 0;
        for (int steps = 0; i + 32 <= n; i += 32) {
            const __m128i a = load(from + i), b = load(from + i + 16);
            counted = _mm_sub_epi8(_mm_sub_epi8(counted, _mm_cmpeq_epi8(a, lf)), _mm_cmpeq_epi8(b, lf));
            if (++steps == 127) {
                line_feeds += sum_bytes(counted);
                counted = _mm_setzero_si128();
                steps = 0;
            }
            if ((dropped_in(a) | dropped_in(b)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + out), a);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + out + 16), b);
                out += 32;
                continue;
            }
            out += copy_half(to + out, from + i, a, true);
            out += copy_half(to + out, from + i + 16, b, i + 32 < n);
        }
        line_feeds += sum_bytes(counted);
        return out + copy_kept_bytes(to + out, from + i, n - i, line_feeds);
    }

    // Drops the CR and SUB bytes of p[0, n) where they lie: the bytes kept,
    // and the line feeds among them added to line_feeds.  Writes nothing
    // up to the first byte dropped, which in LF text is none, and reads
    // and writes nothing outside p[0, n).
    [[gnu::noinline]] static std::size_t squeeze(unsigned char *p, std::size_t n, std::size_t &line_feeds)
    {
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        __m128i counted = _mm_setzero_si128();
        std::size_t i = 0;
        for (int steps = 0; i + 32 <= n; i += 32) {
            const __m128i a = load(p + i), b = load(p + i + 16);
            if ((dropped_in(a) | dropped_in(b)) != 0)
                break;
            counted = _mm_sub_epi8(_mm_sub_epi8(counted, _mm_cmpeq_epi8(a, lf)), _mm_cmpeq_epi8(b, lf));
            if (++steps == 127) {
                line_feeds += sum_bytes(counted);
                counted = _mm_setzero_si128();
                steps = 0;
            }
        }
        line_feeds += sum_bytes(counted);
        return i + pack_kept<true>(p + i, n - i, line_feeds);
    }

    // The line feeds of 64 bytes, a bit each, the first byte lowest.
    static std::uint64_t line_feed_bits(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(a) | _mm_movemask_epi8(b) << 16);
        const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(c) | _mm_movemask_epi8(d) << 16);
        return static_cast<std::uint64_t>(high) << 32 | low;
    }

    // Each byte less CR: at most SUB - CR for the bytes from CR to SUB,
    // which hold both bytes to drop and otherwise only control bytes that
    // text hardly has.  The pass gathers the least of these, two
    // instructions a vector, and looks for the bytes themselves only where
    // that least is so near.
    static __m128i above_carriage_return(__m128i v)
    {
        return _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(carriage_return)));
    }

    static bool may_drop(__m128i near)
    {
        const __m128i limit = _mm_set1_epi8(static_cast<char>(substitute - carriage_return));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(near, limit), near)) != 0;
    }

    // The first CR or SUB of p[0, n), or none.  Reads nothing outside it.
    static std::size_t first_dropped(const unsigned char *p, std::size_t n, std::size_t none)
    {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            if (unsigned mask = dropped_in(load(p + i)))
                return i + static_cast<std::size_t>(__builtin_ctz(mask));
        for (; i < n; ++i)
            if (p[i] == carriage_return || p[i] == substitute)
                return i;
        return none;
    }

    // One exact step of the pass over the 64 bytes at p + i: false where
    // the row from start has no line feed in its first line_limit bytes.
    // A step with no line feed counts as one at its last byte, which rules
    // out only rows that have none there either.
    static bool step(const unsigned char *p, std::size_t i, std::size_t &start, std::size_t &line_feeds,
                     __m128i &near)
    {
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        const __m128i a = load(p + i), b = load(p + i + 16), c = load(p + i + 32), d = load(p + i + 48);
        near = _mm_min_epu8(near, _mm_min_epu8(_mm_min_epu8(above_carriage_return(a), above_carriage_return(b)),
                                               _mm_min_epu8(above_carriage_return(c), above_carriage_return(d))));
        const __m128i fa = _mm_cmpeq_epi8(a, lf), fb = _mm_cmpeq_epi8(b, lf), fc = _mm_cmpeq_epi8(c, lf),
                      fd = _mm_cmpeq_epi8(d, lf);
        const std::uint64_t feeds = line_feed_bits(fa, fb, fc, fd);
        constexpr std::uint64_t last_byte = std::uint64_t{1} << 63;
        const auto first = static_cast<std::size_t>(__builtin_ctzll(feeds | last_byte));
        if (i + first - start >= static_cast<std::size_t>(line_limit))
            return false;
        start = row_start_after(feeds, 63 - static_cast<std::size_t>(__builtin_clzll(feeds | 1)), i, start);
        line_feeds += sum_bytes(_mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(_mm_add_epi8(fa, fb), _mm_add_epi8(fc, fd))));
        return true;
    }

    // The pass of a batch over what a read brought.  Chunks of 256 bytes,
    // where no row can reach line_limit within them, need not know where
    // the rows start: the start of the last chunk with a line feed is a
    // bound below it, and the exact start is found only where a row may
    // reach the limit, and at the end.  So the chunks depend on one
    // another through that bound alone.  Reads nothing outside p[0, n).
    static Survey survey(const unsigned char *p, std::size_t n)
    {
        constexpr std::size_t chunk = 256;
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        __m128i near = _mm_set1_epi8(-1), counted = _mm_setzero_si128();
        std::size_t start = 0, line_feeds = 0, i = 0;
        bool exact = true; // start is the row's start, not a bound below it
        bool whole = true;
        // Sixteen compares a chunk add at most 16 to a lane: 15 chunks fit a byte.
        for (int chunks = 0; whole && i + chunk <= n; i += chunk) {
            if (i + chunk - start >= static_cast<std::size_t>(line_limit)) {
                if (!exact)
                    start += last_lf(p + start, i - start);
                exact = true;
                for (std::size_t j = i; whole && j < i + chunk; j += 64)
                    whole = step(p, j, start, line_feeds, near);
                continue;
            }
            __m128i feeds = _mm_setzero_si128();
            for (std::size_t j = i; j < i + chunk; j += 16) {
                const __m128i v = load(p + j);
                near = _mm_min_epu8(near, above_carriage_return(v));
                const __m128i f = _mm_cmpeq_epi8(v, lf);
                counted = _mm_sub_epi8(counted, f);
                feeds = _mm_or_si128(feeds, f);
            }
            const bool any = _mm_movemask_epi8(feeds) != 0;
            start = any ? i : start;
            exact = exact && !any;
            if (++chunks == 15) {
                line_feeds += sum_bytes(counted);
                counted = _mm_setzero_si128();
                chunks = 0;
            }
        }
        line_feeds += sum_bytes(counted);
        if (whole && !exact)
            start += last_lf(p + start, i - start);
        for (; whole && i + 64 <= n; i += 64)
            whole = step(p, i, start, line_feeds, near);
        if (!whole)
            return {start, may_drop(near) ? first_dropped(p, start, start) : start, line_feeds, true};
        return survey_bytes(p, n, i, start, may_drop(near) ? first_dropped(p, i, n) : n, line_feeds);
    }

    // squeeze without counting line feeds, for rows a survey counted.
    static std::size_t pack(unsigned char *p, std::size_t n)
    {
        std::size_t none = 0;
        return pack_kept<false>(p, n, none);
    }

    // squeeze from its first dropped byte on: 16 bytes a step, the one
    // byte to drop in most steps of CR LF text moved out in a register
    // with no branch on where it lies, or whether there is one, which in
    // such text no predictor foresees.  A step writes 16 bytes and keeps
    // 15 or 16 of them: the byte past the last it keeps is written over by
    // the next step, or is past the bytes returned.
    template <bool counting> static std::size_t pack_kept(unsigned char *p, std::size_t n, std::size_t &line_feeds)
    {
        // 16 bytes from ones + 16 - k: k bytes of all ones, then zeros.
        alignas(16) static constexpr unsigned char ones[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
        __m128i counted = _mm_setzero_si128();
        std::size_t out = 0, i = 0;
        for (int steps = 0; i + 16 <= n; i += 16) {
            const __m128i v = load(p + i);
            if constexpr (counting) {
                counted = _mm_sub_epi8(counted, _mm_cmpeq_epi8(v, lf));
                if (++steps == 255) {
                    line_feeds += sum_bytes(counted);
                    counted = _mm_setzero_si128();
                    steps = 0;
                }
            }
            const unsigned dropped = dropped_in(v);
            if ((dropped & (dropped - 1)) != 0) {
                std::size_t counted_already = 0;
                out += copy_kept_bytes(p + out, p + i, 16, counted_already);
                continue;
            }
            const unsigned at = static_cast<unsigned>(__builtin_ctz(dropped | 0x10000));
            const __m128i before = load(ones + 16 - at);
            const __m128i packed = _mm_or_si128(_mm_and_si128(before, v), _mm_andnot_si128(before, _mm_srli_si128(v, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + out), packed);
            out += 16 - (dropped != 0);
        }
        if constexpr (counting) {
            line_feeds += sum_bytes(counted);
            return out + copy_kept_bytes(p + out, p + i, n - i, line_feeds);
        }
        std::size_t counted_already = 0;
        return out + copy_kept_bytes(p + out, p + i, n - i, counted_already);
    }

    static std::size_t sum_bytes(__m128i v)
    {
        const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }

    static __m128i swap_bytes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

    // The UTF-8 of four units below U+D800, or from U+E000 on, one to a
    // 32-bit lane with its first byte lowest, and each one's length less
    // one, two bits a lane (as movemask_epi8 gives them, per byte).
    static __m128i utf8_of(__m128i u, unsigned &longer, unsigned &longest)
    {
        const __m128i low6 = _mm_set1_epi32(0x3F), cont = _mm_set1_epi32(0x80);
        const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)),
                                         _mm_slli_epi32(_mm_or_si128(_mm_and_si128(u, low6), cont), 8));
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                         _mm_or_si128(_mm_slli_epi32(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6), cont), 8),
                                      _mm_slli_epi32(_mm_or_si128(_mm_and_si128(u, low6), cont), 16)));
        const __m128i is_two = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
        const __m128i is_three = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
        longer = static_cast<unsigned>(_mm_movemask_epi8(is_two));
        longest = static_cast<unsigned>(_mm_movemask_epi8(is_three));
        const __m128i one_or_two = _mm_or_si128(_mm_and_si128(is_two, two), _mm_andnot_si128(is_two, u));
        return _mm_or_si128(_mm_and_si128(is_three, three), _mm_andnot_si128(is_three, one_or_two));
    }

    // Writes the four lanes of utf8, each four bytes wide, to out one after
    // another at their lengths; the bytes past the last are not kept.
    static void put_lanes(unsigned char *&out, __m128i utf8, unsigned longer, unsigned longest)
    {
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), utf8);
        for (int k = 0; k < 4; ++k) {
            std::memcpy(out, &lanes[k], 4);
            out += 1 + (longer >> (4 * k) & 1) + (longest >> (4 * k) & 1);
        }
    }

    // Eight units below U+0800, ASCII or of two UTF-8 bytes: a word a unit,
    // written at its length.  Text in Latin, Greek or Cyrillic letters
    // stays here.
    static void put_short(unsigned char *&out, __m128i u)
    {
        const __m128i is_two = _mm_cmpgt_epi16(u, _mm_set1_epi16(0x7F));
        const __m128i two = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0)),
            _mm_slli_epi16(_mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8));
        const __m128i words = _mm_or_si128(_mm_and_si128(is_two, two), _mm_andnot_si128(is_two, u));
        const auto longer = static_cast<unsigned>(_mm_movemask_epi8(is_two));
        if (longer == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), words);
            out += 16;
            return;
        }
        alignas(16) std::uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), words);
        for (int k = 0; k < 8; ++k) {
            std::memcpy(out, &lanes[k], 2);
            out += 1 + (longer >> (2 * k) & 1);
        }
    }

    // Eight units of the Basic Multilingual Plane, surrogates and (where
    // stop_at_cr) CR aside, written as UTF-8: false, writing nothing, for
    // any other.
    static bool put_bmp(unsigned char *&out, __m128i u, __m128i cr)
    {
        const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800))),
                                                  _mm_set1_epi16(static_cast<short>(0xD800)));
        if (_mm_movemask_epi8(_mm_or_si128(surrogate, _mm_cmpeq_epi16(u, cr))) != 0)
            return false;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800))),
                                              _mm_setzero_si128())) == 0xFFFF) {
            put_short(out, u);
            return true;
        }
        unsigned longer, longest;
        const __m128i first = utf8_of(_mm_unpacklo_epi16(u, _mm_setzero_si128()), longer, longest);
        put_lanes(out, first, longer, longest);
        const __m128i second = utf8_of(_mm_unpackhi_epi16(u, _mm_setzero_si128()), longer, longest);
        put_lanes(out, second, longer, longest);
        return true;
    }

    // Counts as units_of_bytes does, 16 bytes a step in byte counters,
    // which take at most 2 a step: added up every 127 steps.  As a signed
    // byte, a continuation byte is below -64.
    static std::size_t units(const unsigned char *from, std::size_t n)
    {
        std::size_t count = 0, i = 0;
        while (i + 16 <= n) {
            const std::size_t end = i + least((n - i) / 16, 127) * 16;
            __m128i counted = _mm_setzero_si128();
            for (; i < end; i += 16) {
                const __m128i v = load(from + i);
                const __m128i starts = _mm_cmpgt_epi8(v, _mm_set1_epi8(-65));
                const __m128i fours = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(-16)), v);
                counted = _mm_sub_epi8(_mm_sub_epi8(counted, starts), fours);
            }
            count += sum_bytes(counted);
        }
        return count + units_of_bytes(from + i, n - i);
    }

    // The room a step of narrow needs: sixteen characters of up to three
    // bytes, each put with a store of a whole lane, so the last store
    // reaches one byte past the last character.
    static constexpr std::size_t step_units = 16, widest_char = 3, lane_bytes = 4;
    static constexpr std::ptrdiff_t step_room = (step_units - 1) * widest_char + lane_bytes;
    static_assert(step_room >= static_cast<std::ptrdiff_t>(sizeof(__m128i)), "the packed ASCII store");

    // Sixteen units a step: ASCII packed into sixteen bytes at once, other
    // characters of the Basic Multilingual Plane eight units at a time.
    // Stops short of a surrogate, a CR where stop_at_cr, fewer than 16
    // units, or less room than a step may write; the decoder does those.
    static std::size_t narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                              bool big_endian, bool stop_at_cr)
    {
        const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
        // 0x0100 is a unit that the ASCII test fails anyway.
        const __m128i cr = _mm_set1_epi16(stop_at_cr ? carriage_return : 0x100);
        unsigned char *o = out;
        unsigned char *const end = out + room;
        std::size_t i = 0;
        for (; i + step_units <= units && end - o >= step_room; i += step_units) {
            __m128i a = load(in + 2 * i), b = load(in + 2 * i + 16);
            if (big_endian) {
                a = swap_bytes(a);
                b = swap_bytes(b);
            }
            const __m128i wide = _mm_and_si128(_mm_or_si128(a, b), high_bits);
            const __m128i crs = _mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr));
            if (_mm_movemask_epi8(_mm_andnot_si128(crs, _mm_cmpeq_epi16(wide, _mm_setzero_si128()))) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(a, b));
                o += 16;
                continue;
            }
            if (!put_bmp(o, a, cr))
                break;
            if (!put_bmp(o, b, cr)) {
                i += 8;
                break;
            }
        }
        out = o;
        return i;
    }
};

} // namespace
} // namespace rowfetch

#endif
