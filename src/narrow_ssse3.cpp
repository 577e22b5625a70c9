// SPDX-License-Identifier: MIT
// UTF-16 narrowed to UTF-8 with byte shuffles (SSSE3): each unit's UTF-8
// is made in a lane of its own, and one shuffle a group packs the lanes at
// their lengths, where SSE2 writes them one after another.  This file
// alone is built with -mssse3, and runs only where the processor has
// SSSE3; it uses nothing of the headers' inline code, whose copies the
// linker could otherwise pick for the rest of the library.
#include <tmmintrin.h>

#include <cstddef>

#include "scanners.h"

namespace rowfetch {
namespace {

// A shuffle that packs the bytes a mask keeps, and how many it keeps.
struct Packing {
    unsigned char index[16];
    unsigned char length;
};

// Eight units below U+0800 in 16-bit lanes, first byte lowest: bit k
// of the mask says that unit k has two bytes, else it has one.
constexpr Packing pair_packing(unsigned mask)
{
    Packing p{};
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) {
        p.index[n++] = static_cast<unsigned char>(2 * k);
        if ((mask >> k & 1) != 0)
            p.index[n++] = static_cast<unsigned char>(2 * k + 1);
    }
    p.length = static_cast<unsigned char>(n);
    for (; n < 16; ++n)
        p.index[n] = 0x80;
    return p;
}

// Four units in 32-bit lanes, first byte lowest: bit k of the mask
// says unit k has two bytes or more, bit k + 4 that it has three.
constexpr Packing quad_packing(unsigned mask)
{
    Packing p{};
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned length = 1 + (mask >> k & 1) + (mask >> (k + 4) & 1);
        for (unsigned b = 0; b < length; ++b)
            p.index[n++] = static_cast<unsigned char>(4 * k + b);
    }
    p.length = static_cast<unsigned char>(n);
    for (; n < 16; ++n)
        p.index[n] = 0x80;
    return p;
}

// Each mask's shuffle, the shuffles 16-byte aligned, apart from the
// lengths.
template <Packing (*make)(unsigned)> struct Table {
    alignas(16) unsigned char index[256][16];
    unsigned char length[256];
    constexpr Table()
        : index{}, length{}
    {
        for (unsigned m = 0; m < 256; ++m) {
            const Packing p = make(m);
            for (unsigned b = 0; b < 16; ++b)
                index[m][b] = p.index[b];
            length[m] = p.length;
        }
    }
};
constexpr Table<pair_packing> pairs{};
constexpr Table<quad_packing> quads{};

struct Ssse3Narrow {
    static __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

    // Puts the bytes of v that the table's entry for mask keeps at out,
    // one store, and moves out past them; the store reaches 16 bytes from
    // out whatever it keeps.
    template <class T> static void put_packed(unsigned char *&out, __m128i v, const T &table, unsigned mask)
    {
        store(out, _mm_shuffle_epi8(v, load(table.index[mask])));
        out += table.length[mask];
    }

    // All ones in the lanes of u below limit, a power of two: those with
    // no bit at or above it.
    static __m128i below(__m128i u, unsigned short limit)
    {
        return _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(-limit))), _mm_setzero_si128());
    }

    // The UTF-8 of eight units below U+0800 in 16-bit lanes, the lead byte
    // low and the last high, and the last alone.
    static __m128i one_or_two(__m128i u, __m128i ascii, __m128i &last)
    {
        last = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
        const __m128i lead = _mm_or_si128(_mm_and_si128(ascii, u), _mm_andnot_si128(ascii, lead2));
        return _mm_or_si128(lead, _mm_slli_epi16(last, 8));
    }

    // Eight units of the Basic Multilingual Plane, surrogates and (where
    // stop_at_cr) CR aside, written as UTF-8: false, writing nothing, for
    // any other.  Writes at most 24 bytes, and its stores reach at most 28
    // from out.
    template <bool stop_at_cr> static bool put_bmp(unsigned char *&out, __m128i u)
    {
        const __m128i high5 = _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800)));
        __m128i refused = _mm_cmpeq_epi16(high5, _mm_set1_epi16(static_cast<short>(0xD800)));
        if constexpr (stop_at_cr)
            refused = _mm_or_si128(refused, _mm_cmpeq_epi16(u, _mm_set1_epi16(0x0D)));
        if (_mm_movemask_epi8(refused) != 0)
            return false;
        const __m128i ascii = below(u, 0x80);
        const __m128i below_800 = _mm_cmpeq_epi16(high5, _mm_setzero_si128());
        // A bit a unit: the low eight for those of more than one byte, the
        // high eight for those of three.
        const unsigned longer = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, below_800))) & 0xFFFF;
        __m128i last;
        const __m128i short_forms = one_or_two(u, ascii, last);
        if ((longer >> 8) == 0) {
            put_packed(out, short_forms, pairs, longer);
            return true;
        }
        const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(0xE0));
        const __m128i mid3 =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        // Bytes 0 and 1 of each unit's lane, then byte 2: widened to 32
        // bits, four units a register.
        const __m128i first_two = _mm_or_si128(_mm_and_si128(below_800, short_forms),
                                               _mm_andnot_si128(below_800, _mm_or_si128(lead3, _mm_slli_epi16(mid3, 8))));
        put_packed(out, _mm_unpacklo_epi16(first_two, last), quads, (longer & 0x0F) | (longer >> 4 & 0xF0));
        put_packed(out, _mm_unpackhi_epi16(first_two, last), quads, (longer >> 4 & 0x0F) | (longer >> 8 & 0xF0));
        return true;
    }

    // The room a step of narrow needs: the last of its four groups of four
    // units starts after twelve characters of up to three bytes, and its
    // store is a whole register wide.
    static constexpr std::size_t step_units = 16, group_units = 4, widest_char = 3;
    static constexpr std::ptrdiff_t step_room = (step_units - group_units) * widest_char + sizeof(__m128i);

    // Sixteen units a step: ASCII packed into sixteen bytes at once, units
    // below U+0800 (Latin, Greek, Cyrillic, Hebrew, Arabic) eight at a time
    // with a shuffle each, other characters of the Basic Multilingual
    // Plane four at a time.  Stops short of a surrogate, a CR where
    // stop_at_cr, fewer than 16 units, or less room than a step may write;
    // the decoder does those.
    template <bool big_endian, bool stop_at_cr>
    static std::size_t narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room)
    {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        unsigned char *o = out;
        unsigned char *const end = out + room;
        std::size_t i = 0;
        for (; i + step_units <= units && end - o >= step_room; i += step_units) {
            __m128i a = load(in + 2 * i), b = load(in + 2 * i + 16);
            if constexpr (big_endian) {
                a = _mm_shuffle_epi8(a, swap);
                b = _mm_shuffle_epi8(b, swap);
            }
            bool has_cr = false;
            if constexpr (stop_at_cr) {
                const __m128i cr = _mm_set1_epi16(0x0D);
                has_cr = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr))) != 0;
            }
            const __m128i either = _mm_or_si128(a, b);
            if (!has_cr && _mm_movemask_epi8(below(either, 0x80)) == 0xFFFF) {
                store(o, _mm_packus_epi16(a, b));
                o += 16;
                continue;
            }
            if (!has_cr && _mm_movemask_epi8(below(either, 0x800)) == 0xFFFF) {
                const __m128i ascii_a = below(a, 0x80), ascii_b = below(b, 0x80);
                const unsigned longer =
                    ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_a, ascii_b))) & 0xFFFF;
                __m128i last;
                put_packed(o, one_or_two(a, ascii_a, last), pairs, longer & 0xFF);
                put_packed(o, one_or_two(b, ascii_b, last), pairs, longer >> 8);
                continue;
            }
            if (!put_bmp<stop_at_cr>(o, a))
                break;
            if (!put_bmp<stop_at_cr>(o, b)) {
                i += 8;
                break;
            }
        }
        out = o;
        return i;
    }
};

// The first eight units write at most 24 bytes, and the second's last
// store then reaches 28 further.
static_assert(Ssse3Narrow::step_room >= 24 + 28);

} // namespace

std::size_t narrow_ssse3(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                         bool big_endian, bool stop_at_cr)
{
    if (big_endian)
        return stop_at_cr ? Ssse3Narrow::narrow<true, true>(in, units, out, room)
                          : Ssse3Narrow::narrow<true, false>(in, units, out, room);
    return stop_at_cr ? Ssse3Narrow::narrow<false, true>(in, units, out, room)
                      : Ssse3Narrow::narrow<false, false>(in, units, out, room);
}

} // namespace rowfetch
