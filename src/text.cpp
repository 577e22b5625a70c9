// SPDX-License-Identifier: MIT
// The text options of LineOpenWithEx, applied as the file is read: the
// byte-order mark, UTF-16 turned into UTF-8, and CR as a line end.  What
// comes out is bytes under the usual line rules, so the line assembly is
// the same for every reader, and a plain reader never comes here.
#include <cstring>

#include "reader_state.h"

namespace rowfetch {

namespace {

constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;
constexpr unsigned char sub = 0x1A;

bool utf16(const Text &t)
{
    return t.kind == ROWFETCH_TEXT_UTF16LE || t.kind == ROWFETCH_TEXT_UTF16BE;
}

bool cr_ends_line(const Text &t)
{
    return (t.options & ROWFETCH_CR_ENDS_LINE) != 0;
}

// The encoding a file without a mark has.
unsigned char unmarked_kind(const Text &t)
{
    if ((t.options & ROWFETCH_UTF16LE) != 0)
        return ROWFETCH_TEXT_UTF16LE;
    if ((t.options & ROWFETCH_UTF16BE) != 0)
        return ROWFETCH_TEXT_UTF16BE;
    return ROWFETCH_TEXT_BYTES;
}

struct Mark {
    unsigned char bytes[3];
    unsigned char length;
    unsigned char kind;
};
constexpr Mark marks[] = {
    {{0xEF, 0xBB, 0xBF}, 3, ROWFETCH_TEXT_UTF8},
    {{0xFF, 0xFE}, 2, ROWFETCH_TEXT_UTF16LE},
    {{0xFE, 0xFF}, 2, ROWFETCH_TEXT_UTF16BE},
};

// Whether mark may be looked for: under ROWFETCH_BOM any; else only the
// mark of the UTF-16 the options name.
bool looked_for(const Text &t, const Mark &m)
{
    return (t.options & ROWFETCH_BOM) != 0 || m.kind == unmarked_kind(t);
}

enum class Found { mark, no_mark, too_short };

// Looks at the file's first n bytes (all of them when at_end) for a mark;
// on finding one, sets t.kind and its length in skip.
Found find_mark(Text &t, const unsigned char *p, std::size_t n, bool at_end, std::size_t &skip)
{
    bool maybe = false;
    for (const Mark &m : marks) {
        if (!looked_for(t, m))
            continue;
        const std::size_t common = n < m.length ? n : m.length;
        if (std::memcmp(p, m.bytes, common) != 0)
            continue;
        if (common == m.length) {
            t.kind = m.kind;
            skip = m.length;
            return Found::mark;
        }
        maybe = !at_end;
    }
    return maybe ? Found::too_short : Found::no_mark;
}

// Bytes as they are, with a CR that no LF follows made a line end.  The
// length stays: a CR before an LF is kept for the line rules to drop, and
// an LF that a CR at the end of the last read already ended becomes a SUB,
// which they drop too.
void end_lines_at_cr(Text &t, unsigned char *p, std::size_t n)
{
    if (n == 0)
        return;
    if (t.after_cr && p[0] == lf)
        p[0] = sub;
    t.after_cr = false;
    for (auto *at = static_cast<unsigned char *>(std::memchr(p, cr, n)); at != nullptr;
         at = static_cast<unsigned char *>(std::memchr(at + 1, cr, static_cast<std::size_t>(p + n - at - 1)))) {
        if (at + 1 == p + n) {
            *at = lf;
            t.after_cr = true;
            break;
        }
        if (at[1] != lf)
            *at = lf;
    }
}

unsigned char *put_utf8(unsigned char *out, unsigned cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | cp >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | cp >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | cp >> 18);
        *out++ = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    return out;
}

constexpr unsigned replacement = 0xFFFD;

// One UTF-16 unit, after those before it.
unsigned char *put_unit(Text &t, unsigned char *out, unsigned u)
{
    if (t.high != 0) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
            const unsigned cp = 0x10000 + ((t.high - 0xD800u) << 10) + (u - 0xDC00);
            t.high = 0;
            return put_utf8(out, cp);
        }
        t.high = 0;
        out = put_utf8(out, replacement);
    }
    const bool after_cr = t.after_cr;
    t.after_cr = false;
    if (u >= 0xD800 && u <= 0xDBFF) {
        t.high = static_cast<std::uint16_t>(u);
        return out;
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
        return put_utf8(out, replacement);
    if (cr_ends_line(t)) {
        if (u == cr) {
            t.after_cr = true;
            u = lf;
        } else if (u == lf && after_cr) {
            return out;
        }
    }
    return put_utf8(out, u);
}

// Decodes the whole units of in[0, n) into out, and keeps an odd last
// byte for the next read; returns the end of what it wrote.  out may lie
// before in, as far as read_text places them apart.
unsigned char *decode_utf16(Text &t, const unsigned char *in, std::size_t n, unsigned char *out)
{
    const bool big = t.kind == ROWFETCH_TEXT_UTF16BE;
    const bool stop_at_cr = cr_ends_line(t);
    const NarrowUnits narrow = chosen_narrow.load(std::memory_order_relaxed);
    const std::size_t units = n / 2;
    std::size_t i = 0;
    while (i < units) {
        if (t.high == 0 && !t.after_cr) {
            const std::size_t done = narrow(in + 2 * i, units - i, out, big, stop_at_cr);
            out += done;
            i += done;
            if (i == units)
                break;
        }
        const unsigned first = in[2 * i], second = in[2 * i + 1];
        out = put_unit(t, out, big ? first << 8 | second : second << 8 | first);
        ++i;
    }
    if (n % 2 != 0) {
        t.held[0] = in[n - 1];
        t.held_count = 1;
    }
    return out;
}

// At the end of what the file holds: an odd byte, or a high surrogate, has
// nothing more to come; both at once are one broken character.
unsigned char *flush_utf16(Text &t, unsigned char *out)
{
    if (t.high == 0 && t.held_count == 0)
        return out;
    t.high = 0;
    t.held_count = 0;
    return put_utf8(out, replacement);
}

// How many bytes of UTF-16 a read may ask for so that their UTF-8, at most
// 3 bytes for 2, fits in room, with what a held byte and a waiting high
// surrogate add and the 16 bytes a vector store writes ahead: decoding
// starts room - asked bytes before the input and writes less than it
// reads, so it never overtakes it.
std::size_t utf16_asked(std::size_t room)
{
    return ((room - 24) * 2 / 3) & ~std::size_t{1};
}

// Turns raw[0, n), the file's next bytes with the held ones in front, into
// bytes for the lines at to; returns how many.  at_end: the file has no
// more now.
std::size_t convert(Text &t, unsigned char *raw, std::size_t n, bool at_end, unsigned char *to)
{
    if (!t.decided) {
        std::size_t skip = 0;
        switch (find_mark(t, raw, n, at_end, skip)) {
        case Found::too_short:
            std::memcpy(t.held, raw, n);
            t.held_count = static_cast<unsigned char>(n);
            return 0;
        case Found::no_mark:
            t.kind = unmarked_kind(t);
            break;
        case Found::mark:
            break;
        }
        t.decided = true;
        raw += skip;
        n -= skip;
    }
    if (utf16(t)) {
        unsigned char *end = decode_utf16(t, raw, n, to);
        if (at_end)
            end = flush_utf16(t, end);
        return static_cast<std::size_t>(end - to);
    }
    std::memmove(to, raw, n);
    if (cr_ends_line(t))
        end_lines_at_cr(t, to, n);
    return n;
}

} // namespace

long read_text(Reader &r, unsigned char *to, std::size_t room)
{
    Text &t = r.text;
    for (;;) {
        // Bytes as they are are read where they stay; anything else at the
        // end of the room, with the bytes held from the last read before.
        const bool in_place = t.decided && !utf16(t);
        const std::size_t asked = in_place ? room : utf16_asked(room) - t.held_count;
        unsigned char *raw = in_place ? to : to + room - asked;
        const long got = read_block(r, raw, asked);
        r.filled = got == static_cast<long>(asked);
        if (got < 0)
            return -1;
        raw -= t.held_count;
        std::memcpy(raw, t.held, t.held_count);
        const std::size_t n = static_cast<std::size_t>(got) + t.held_count;
        t.held_count = 0;
        const std::size_t out = convert(t, raw, n, got == 0, to);
        // Bytes that made nothing yet (a mark, half a unit, the LF of a
        // CR LF) are no end of the file: read on.
        if (out != 0 || got == 0)
            return static_cast<long>(out);
    }
}

} // namespace rowfetch
