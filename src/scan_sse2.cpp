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
        if (!followed || (dropped & (dropped - 1)) != 0)
            return copy_kept_bytes(to, from, 16);
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i before = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(__builtin_ctz(dropped))), index);
        const __m128i packed = _mm_or_si128(_mm_and_si128(before, v), _mm_andnot_si128(before, _mm_srli_si128(v, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), packed);
        return 15;
    }

    // Copies the bytes of from[0, n) that are not CR or SUB to to; returns
    // how many.  Reads nothing outside from[0, n), and writes nothing
    // outside to[0, n); past the bytes it returns it writes nothing when
    // from[n - 1] is kept (a line feed ends every run of rows), and at
    // most one byte otherwise.  to may be from, or lie before it: each
    // byte is read before anything is written over it.  Out of line: one
    // copy of the loop serves every caller.
    [[gnu::noinline]] static std::size_t copy_kept(unsigned char *to, const unsigned char *from, std::size_t n)
    {
        std::size_t out = 0, i = 0;
        for (; i + 32 <= n; i += 32) {
            const __m128i a = load(from + i), b = load(from + i + 16);
            if ((dropped_in(a) | dropped_in(b)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + out), a);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + out + 16), b);
                out += 32;
                continue;
            }
            out += copy_half(to + out, from + i, a, true);
            out += copy_half(to + out, from + i + 16, b, i + 32 < n);
        }
        return out + copy_kept_bytes(to + out, from + i, n - i);
    }

    // Sixteen units a step, packed into sixteen bytes.  Stores only what it
    // returns: out may lie a little before in.
    static std::size_t narrow(const unsigned char *in, std::size_t units, unsigned char *out, bool big_endian,
                              bool stop_at_cr)
    {
        const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i cr = _mm_set1_epi16(stop_at_cr ? carriage_return : 0x100);
        std::size_t i = 0;
        for (; i + 16 <= units; i += 16) {
            __m128i a = load(in + 2 * i), b = load(in + 2 * i + 16);
            if (big_endian) {
                a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
                b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
            }
            const __m128i wide = _mm_and_si128(_mm_or_si128(a, b), high_bits);
            const __m128i crs = _mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi16(wide, _mm_setzero_si128()),
                                                             _mm_set1_epi8(-1)),
                                               crs)) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
        }
        return i;
    }
};

} // namespace

const LineAssembly sse2_assembly = {fetch_line<Sse2Scan, Classic>, fetch_line<Sse2Scan, Numbered>, fetch_many<Sse2Scan>,
                                    Sse2Scan::narrow};

} // namespace rowfetch
