// SPDX-License-Identifier: MIT
// The text options of LineOpenWithEx, applied as the file is read: the
// byte-order mark, UTF-16 turned into UTF-8, and CR as a line end.  What
// comes out is bytes under the usual line rules, so the line assembly is
// the same for every reader, and a plain reader never comes here.
#include <algorithm>
#include <cstdint>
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

// Looks at the file's first n bytes for a mark; on finding one, sets
// t.kind and its length in skip.  Bytes that may yet become a mark are too
// short, also at the end of the file: a file followed from its creation
// gets its mark a write later.  Only settle, which must decide, takes
// them as no mark.
Found find_mark(Text &t, const unsigned char *p, std::size_t n, bool settle, std::size_t &skip)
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
        maybe = !settle;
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
            // A byte all the same, which the line rules drop: every unit
            // leaves one, and positions in the file can be counted back.
            u = sub;
        }
    }
    return put_utf8(out, u);
}

// The most a single unit adds: a broken high surrogate's U+FFFD and a
// character of three bytes.
constexpr std::size_t widest_step = 6;

// Decodes whole units of in[0, n) into out[0, room) while they surely fit;
// returns how many bytes of in it took, and moves out past what it wrote.
std::size_t decode_utf16(Text &t, const unsigned char *in, std::size_t n, unsigned char *&out, std::size_t room)
{
    const bool big = t.kind == ROWFETCH_TEXT_UTF16BE;
    const bool stop_at_cr = cr_ends_line(t);
    const NarrowUnits narrow = chosen_narrow.load(std::memory_order_relaxed);
    unsigned char *const end = out + room;
    const std::size_t units = n / 2;
    std::size_t i = 0;
    while (i < units && static_cast<std::size_t>(end - out) >= widest_step) {
        if (t.high == 0 && !t.after_cr) {
            i += narrow(in + 2 * i, units - i, out, static_cast<std::size_t>(end - out), big, stop_at_cr);
            if (i == units || static_cast<std::size_t>(end - out) < widest_step)
                break;
        }
        const unsigned first = in[2 * i], second = in[2 * i + 1];
        out = put_unit(t, out, big ? first << 8 | second : second << 8 | first);
        ++i;
    }
    return 2 * i;
}

// At the end of what the file holds, a high surrogate is a broken
// character.  Half a unit is not: it waits for its other half, which a
// writer still at work adds; taken as broken, it would misalign every unit
// after it, and leave an odd offset.
unsigned char *flush_utf16(Text &t, unsigned char *out)
{
    if (t.high == 0)
        return out;
    t.high = 0;
    return put_utf8(out, replacement);
}

// Turns the waiting bytes raw[raw_pos, raw_end) into bytes for the lines
// at to[0, room), as many as fit; returns how many.  at_end: the file has
// no more now; finish: then a high surrogate is a broken character, not
// one that its writer has yet to finish.
std::size_t convert(Text &t, bool at_end, bool finish, unsigned char *to, std::size_t room)
{
    unsigned char *raw = t.raw + t.raw_pos;
    std::size_t n = t.raw_end - t.raw_pos;
    if (!t.decided) {
        std::size_t skip = 0;
        switch (find_mark(t, raw, n, false, skip)) {
        case Found::too_short:
            // Kept for the next read, which comes first.
            std::memcpy(t.held, raw, n);
            t.held_count = static_cast<unsigned char>(n);
            t.raw_pos = t.raw_end;
            return 0;
        case Found::no_mark:
            t.kind = unmarked_kind(t);
            break;
        case Found::mark:
            break;
        }
        t.decided = true;
        t.raw_pos += skip;
        raw += skip;
        n -= skip;
    }
    if (!utf16(t)) {
        n = std::min(n, room);
        std::memcpy(to, raw, n);
        t.raw_pos += n;
        if (cr_ends_line(t))
            end_lines_at_cr(t, to, n);
        return n;
    }
    unsigned char *out = to;
    t.raw_pos += decode_utf16(t, raw, n, out, room);
    if (t.raw_end - t.raw_pos == 1) {
        // Half a unit: its other half comes with the next read.
        t.held[0] = t.raw[t.raw_pos];
        t.held_count = 1;
        t.raw_pos = t.raw_end;
    }
    if (at_end && finish && t.raw_pos == t.raw_end && room - static_cast<std::size_t>(out - to) >= 3)
        out = flush_utf16(t, out);
    return static_cast<std::size_t>(out - to);
}

} // namespace

std::size_t settle_text(Reader &r, const unsigned char *head, std::size_t n)
{
    std::size_t skip = 0;
    if (find_mark(r.text, head, n, true, skip) != Found::mark)
        r.text.kind = unmarked_kind(r.text);
    r.text.decided = true;
    return skip;
}

bool mark_unfinished(const Reader &r, const unsigned char *head, std::size_t n)
{
    Text t = r.text;
    std::size_t skip = 0;
    return find_mark(t, head, n, false, skip) == Found::too_short;
}

int unit_bytes(const Reader &r)
{
    return utf16(r.text) ? 2 : 1;
}

unsigned unit_value(const Reader &r, unsigned char first, unsigned char last)
{
    if (!utf16(r.text))
        return last;
    const unsigned high = r.text.kind == ROWFETCH_TEXT_UTF16BE ? first : last;
    const unsigned low = r.text.kind == ROWFETCH_TEXT_UTF16BE ? last : first;
    return high << 8 | low;
}

bool ends_line(const Reader &r, unsigned u)
{
    return u == lf || (u == cr && cr_ends_line(r.text));
}

unsigned char text_kind(const Reader &r)
{
    return r.text.decided ? r.text.kind : unmarked_kind(r.text);
}

bool decodes_utf16(const Reader &r)
{
    return utf16(r.text);
}

long long pending_bytes(const Text &t)
{
    if (t.raw == nullptr)
        return 0;
    return static_cast<long long>(t.raw_end - t.raw_pos) + t.held_count + (t.high != 0 ? 2 : 0);
}

long long raw_length(const Reader &r, const unsigned char *from, std::size_t n)
{
    if (!utf16(r.text))
        return static_cast<long long>(n);
    return 2 * static_cast<long long>(chosen_units.load(std::memory_order_relaxed)(from, n));
}

long read_text(Reader &r, unsigned char *to, std::size_t room)
{
    Text &t = r.text;
    // Bytes as they are, once nothing waits in the raw buffer, are read
    // where they stay.
    if (t.raw == nullptr || (t.decided && !utf16(t) && t.raw_pos == t.raw_end)) {
        const long got = read_block(r, to, room);
        r.filled = got == static_cast<long>(room);
        if (got > 0 && cr_ends_line(t))
            end_lines_at_cr(t, to, static_cast<std::size_t>(got));
        return got;
    }
    for (;;) {
        bool at_end = false;
        if (t.raw_pos == t.raw_end) {
            // The bytes held from the last read go first.
            std::memcpy(t.raw, t.held, t.held_count);
            const std::size_t asked = raw_size - t.held_count;
            const long got = read_block(r, t.raw + t.held_count, asked);
            if (got < 0)
                return -1;
            t.raw_pos = 0;
            t.raw_end = t.held_count + static_cast<std::size_t>(got);
            t.held_count = 0;
            t.raw_filled = got == static_cast<long>(asked);
            at_end = got == 0;
        }
        const std::size_t out = convert(t, at_end, !r.whole_lines, to, room);
        r.filled = t.raw_filled || t.raw_pos < t.raw_end;
        // Bytes that made nothing yet (a mark, half a unit, the LF of a
        // CR LF) are no end of the file: read on.
        if (out != 0 || at_end)
            return static_cast<long>(out);
    }
}

} // namespace rowfetch
