// SPDX-License-Identifier: MIT
// The word-at-a-time scanner: what processors without a vector unit the
// library knows get, and the fallback on every other.
#include <bit>
#include <cstdint>

#include "line_assembly.h"
#include "scanners.h"

namespace rowfetch {
namespace {

struct WordScan {
    using Word = std::uintptr_t;
    static constexpr Word ones = ~Word{0} / 0xFF;
    static constexpr Word highs = ones * 0x80;

    // The high bit of each byte of w that is below n (n <= 0x80).  A byte
    // not below n can be flagged too, but only above one that is (the
    // borrow runs upward): the lowest flag is always right.
    static Word below(Word w, unsigned char n) { return (w - ones * n) & ~w & highs; }
    static Word zeros(Word w) { return below(w, 1); }

    // Index of the first stop byte in p[0, n), or n.  May read, and ignore,
    // up to sizeof(Word) - 1 bytes past p + n, which scan_slack keeps
    // addressable.
    static_assert(sizeof(Word) - 1 <= scan_slack);
    static std::size_t find_stop(const unsigned char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i += sizeof(Word)) {
            Word w;
            std::memcpy(&w, p + i, sizeof w);
            // Text is rarely below 0x1B; one test passes such words whole.
            if (below(w, substitute + 1) == 0)
                continue;
            // LF and SUB differ only in the 0x10 bit: one test finds both.
            Word hit = zeros((w | ones * 0x10) ^ (ones * substitute)) | zeros(w ^ (ones * carriage_return)) | zeros(w);
            if (hit == 0)
                continue;
            if constexpr (std::endian::native == std::endian::little) {
                std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
                return at < n ? at : n;
            }
            // The first byte in memory is the highest: look byte by byte.
            for (; i < n; ++i)
                if (is_stop(p[i]))
                    return i;
            return n;
        }
        return n;
    }

    // The many-rows scans.  Bytes at a time: this scanner is the fallback,
    // and these run over a batch once, not once per row.
    static std::size_t find_lf(const unsigned char *p, std::size_t n)
    {
        const void *at = std::memchr(p, line_feed, n);
        return at == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char *>(at) - p);
    }

    static std::size_t find_dropped(const unsigned char *p, std::size_t n)
    {
        std::size_t i = 0;
        while (i < n && p[i] != carriage_return && p[i] != substitute)
            ++i;
        return i;
    }

    static std::size_t last_lf(const unsigned char *p, std::size_t n)
    {
        while (n > 0 && p[n - 1] != line_feed)
            --n;
        return n;
    }

    static std::size_t copy_kept(unsigned char *to, const unsigned char *from, std::size_t n, std::size_t &line_feeds)
    {
        return copy_kept_bytes(to, from, n, line_feeds);
    }

    static std::size_t squeeze(unsigned char *p, std::size_t n, std::size_t &line_feeds)
    {
        return copy_kept_bytes(p, p, n, line_feeds);
    }

    static Survey survey(const unsigned char *p, std::size_t n) { return survey_bytes(p, n, 0, 0, n, 0); }

    static std::size_t pack(unsigned char *p, std::size_t n)
    {
        std::size_t counted_already = 0;
        return copy_kept_bytes(p, p, n, counted_already);
    }

    // How many of the eight bytes of w have their top bit set, w having no
    // other bit set: the product adds the bytes up in its top byte.
    static std::size_t top_bits(std::uint64_t w)
    {
        return static_cast<std::size_t>(((w >> 7) * 0x0101010101010101ull) >> 56);
    }

    // Eight bytes a step, a continuation byte being 10xxxxxx and the lead
    // of four 11110xxx, tested bit by bit within each byte of a word.
    static std::size_t units(const unsigned char *from, std::size_t n)
    {
        constexpr std::uint64_t tops = 0x8080808080808080ull;
        std::size_t count = 0, i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, from + i, 8);
            const std::uint64_t continuing = w & ~(w << 1) & tops;
            const std::uint64_t fours = w & (w << 1) & (w << 2) & (w << 3) & tops;
            count += 8 - top_bits(continuing) + top_bits(fours);
        }
        return count + units_of_bytes(from + i, n - i);
    }

    // ASCII four units at a time; the decoder does the rest.
    static std::size_t narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                              bool big_endian, bool stop_at_cr)
    {
        const std::size_t lo = big_endian ? 1 : 0;
        std::size_t i = 0;
        for (; i + 4 <= units && i + 4 <= room; i += 4) {
            unsigned char any = 0, c[4];
            for (std::size_t k = 0; k < 4; ++k) {
                c[k] = in[2 * (i + k) + lo];
                any |= static_cast<unsigned char>(in[2 * (i + k) + 1 - lo] | (c[k] & 0x80));
                if (stop_at_cr && c[k] == carriage_return)
                    any = 0x80;
            }
            if (any != 0)
                break;
            std::memcpy(out + i, c, 4);
        }
        out += i;
        return i;
    }
};

} // namespace

const LineAssembly portable_assembly = {fetch_line<WordScan, Classic>, fetch_line<WordScan, Numbered>,
                                        fetch_many<WordScan>, WordScan::narrow, WordScan::units};

} // namespace rowfetch
