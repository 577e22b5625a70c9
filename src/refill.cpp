// SPDX-License-Identifier: MIT
// Reading the open file into the block, through a seam that builds for
// fault tests can replace.
#include <algorithm>
#include <cstring>

#include "reader_state.h"

namespace rowfetch {

namespace {

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: fault tests replace the block reads of one reader: the
// classic one (0) or a numbered one.  The hook returns the number of bytes
// it placed, or -1 for a read error.
using ReadFn = long (*)(void *, std::size_t);
ReadFn read_hook = nullptr;
std::uint32_t hooked_reader = 0;
#endif

long counted(Reader &r, long n)
{
    if (n > 0)
        r.file_pos += n;
    return n;
}

} // namespace

long read_whole(Reader &r, void *into, std::size_t size)
{
#ifdef ROWFETCH_TEST_SEAM
    // The classic reader's number is 0, a numbered reader's never.
    if (read_hook != nullptr && r.number == hooked_reader)
        return counted(r, read_hook(into, size));
#endif
    return counted(r, read_file(r.file, into, size));
}

namespace {

void keep_tail(Range &g, const unsigned char *p, long n)
{
    if (n >= 2) {
        g.tail[0] = p[n - 2];
    } else {
        g.tail[0] = g.tail[1];
    }
    g.tail[1] = p[n - 1];
}

// The end of the line that goes on at p[0, n), read from offset at of the
// file: the count of bytes up to and with its line end, or -1 where none
// is there.  A CR that ends lines takes the LF right after it along; one
// that is the last unit read waits for the next unit.
long line_end_in(Reader &r, const unsigned char *p, long n, long long at)
{
    Range &g = r.range;
    const int unit = unit_bytes(r);
    if (unit == 1 && !g.cr_pending && (r.text.options & ROWFETCH_CR_ENDS_LINE) == 0) {
        const void *lf = std::memchr(p, 0x0A, static_cast<std::size_t>(n));
        return lf == nullptr ? -1 : static_cast<long>(static_cast<const unsigned char *>(lf) - p) + 1;
    }
    for (long i = 0; i < n; ++i) {
        if (unit == 2 && ((at + i) & 1) == 0)
            continue; // a unit's first byte
        const unsigned u = unit_value(r, i > 0 ? p[i - 1] : g.tail[1], p[i]);
        if (g.cr_pending) {
            g.cr_pending = false;
            return u == 0x0A ? i + 1 : (i + 1 >= unit ? i + 1 - unit : 0);
        }
        if (u == 0x0A)
            return i + 1;
        g.cr_pending = ends_line(r, u);
    }
    return -1;
}

// Reads the file's first bytes for its mark: 1 once they settle it and
// the range is placed, 0 while they may yet become a mark (nothing is
// taken), -1 on a failure.
int settle_range(Reader &r)
{
    unsigned char head[3];
    std::size_t n = 0;
    if (!read_head(r, head, n))
        return -1;
    if (mark_unfinished(r, head, n))
        return seek_file(r.file, 0) ? 0 : -1;
    const long long from = range_from(r, settle_text(r, head, n));
    if (!seek_file(r.file, from))
        return -1;
    begin_range(r, from);
    return 1;
}

void skipped_to_cr(Reader &r)
{
    r.range.cr_pending = false;
    r.text.after_cr = true;
}

// A read of a reader with a range, as the range lets it read.
long read_in_range(Reader &r, unsigned char *into, std::size_t size)
{
    Range &g = r.range;
    for (;;) {
        if (g.span == Span::unsettled) {
            const int settled = settle_range(r);
            if (settled <= 0)
                return settled;
        }
        if (g.span == Span::inside && r.file_pos >= g.end)
            reach_end(r);
        if (g.span == Span::past)
            return 0;
        std::size_t asked = size;
        if (g.span != Span::finishing && r.file_pos < g.end)
            asked = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(size), g.end - r.file_pos));
        const long long at = r.file_pos;
        const long got = read_whole(r, into, asked);
        // A CR that the file ends with for now ends its line, and an LF
        // that comes later is that CR's, as for a reader without a range.
        const bool at_end = got >= 0 && static_cast<std::size_t>(got) < asked;
        if (got == 0 && g.span == Span::skipping && g.cr_pending) {
            skipped_to_cr(r);
            g.span = r.file_pos >= g.end ? Span::past : Span::inside;
            return 0;
        }
        if (got <= 0)
            return got;
        long cut = g.span == Span::inside ? -1 : line_end_in(r, into, got, at);
        keep_tail(g, into, got);
        if (g.span == Span::skipping && cut < 0 && g.cr_pending && at_end) {
            skipped_to_cr(r);
            cut = got - static_cast<long>((at + got) % unit_bytes(r)); // half a unit after the CR waits
        }
        if (g.span == Span::inside || (g.span == Span::finishing && cut < 0))
            return got;
        if (g.span == Span::finishing) {
            // What comes after the line's end is no part of the range.
            r.file_pos = at + cut;
            g.span = Span::past;
            return cut;
        }
        if (cut < 0)
            continue; // all of it passed over
        if (at + cut >= g.end) {
            r.file_pos = at + cut;
            g.span = Span::past;
            return 0;
        }
        g.span = Span::inside;
        std::memmove(into, into + cut, static_cast<std::size_t>(got - cut));
        if (got > cut)
            return got - cut;
    }
}

} // namespace

bool read_head(Reader &r, unsigned char (&head)[3], std::size_t &n)
{
    // A look, not a read: where the reader stands stays, for a refusal
    // that puts the file back there.
    const long long stood = r.file_pos;
    n = 0;
    bool read = seek_file(r.file, 0);
    while (read && n < sizeof head) {
        const long got = read_whole(r, head + n, sizeof head - n);
        read = got >= 0;
        if (got <= 0)
            break;
        n += static_cast<std::size_t>(got);
    }
    r.file_pos = stood;
    return read;
}

long long range_from(const Reader &r, std::size_t mark)
{
    const long long start = r.range.start;
    return start == 0 ? static_cast<long long>(mark) : unit_start(start, unit_bytes(r)) - unit_bytes(r);
}

void begin_range(Reader &r, long long from)
{
    Range &g = r.range;
    if (g.end != no_end)
        g.end = unit_start(g.end, unit_bytes(r));
    r.file_pos = from;
    if (g.start != 0)
        g.span = Span::skipping;
    else
        g.span = g.end == 0 ? Span::past : from >= g.end ? Span::finishing : Span::inside;
}

long long first_line_start(Reader &r, long long at)
{
    const int unit = unit_bytes(r);
    if (at < unit)
        return 0;
    const Range kept = r.range;
    r.range.cr_pending = false;
    long long found = -1;
    long long pos = at - unit;
    if (seek_file(r.file, pos)) {
        for (long got; found < 0 && (got = read_file(r.file, r.block(), block_size)) > 0; pos += got) {
            const long cut = line_end_in(r, r.block(), got, pos);
            keep_tail(r.range, r.block(), got);
            if (cut >= 0)
                found = pos + cut;
        }
    }
    r.range = kept;
    return found;
}

bool pass_lf_after_range(Reader &r)
{
    const int unit = unit_bytes(r);
    unsigned char u[2] = {0, 0};
    long got = 0;
    if (!seek_file(r.file, r.file_pos))
        return false;
    for (long n; got < unit && (n = read_file(r.file, u + got, static_cast<std::size_t>(unit - got))) > 0;)
        got += n;
    if (got < 0)
        return false;
    if (got < unit)
        return true; // the unit after the CR has not come yet
    r.text.after_cr = false;
    if (unit_value(r, u[0], u[unit - 1]) == 0x0A)
        r.file_pos += unit;
    return true;
}

void reach_end(Reader &r)
{
    Range &g = r.range;
    const unsigned last = unit_value(r, g.tail[0], g.tail[1]);
    if (last == 0x0A) {
        g.span = Span::past;
        return;
    }
    // The line that end fell in goes on; a CR may yet take an LF along.
    g.cr_pending = ends_line(r, last);
    g.span = Span::finishing;
}

long read_block(Reader &r, void *into, std::size_t size)
{
    if (r.range.span == Span::whole)
        return read_whole(r, into, size);
    return read_in_range(r, static_cast<unsigned char *>(into), size);
}

long read_rest(Reader &r, int from, int end)
{
    if (r.error_held) {
        r.error_held = false;
        r.filled = false;
        set_system_error(r.held_error);
        return -1;
    }
    if (r.text.options != 0)
        return read_text(r, r.area + from, static_cast<std::size_t>(end - from));
    const long n = read_block(r, r.area + from, static_cast<std::size_t>(end - from));
    r.filled = n == end - from;
    return n;
}

void hold_error(Reader &r)
{
    r.held_error = system_error();
    r.error_held = true;
}

int refill(Reader &r)
{
    long n = read_rest(r, 0, block_size);
    // Whatever came, the bytes before were all taken: what a batch dropped
    // from them is no part of the offset any more.
    r.region_end = 0;
    r.dropped = 0;
    r.count = n > 0 ? static_cast<int>(n) : 0;
    if (n <= 0)
        return n < 0 ? -1 : 0;
    r.position = 0;
    r.clean = 0;
    return 1;
}

std::size_t dropped_lead(const Reader &r, const unsigned char *p, std::size_t n)
{
    // Not a CR that ends lines: one still here is that of a CR LF, and a
    // row never starts at the LF of a CR LF.
    const unsigned char cr = (r.text.options & ROWFETCH_CR_ENDS_LINE) != 0 ? 0x1A : 0x0D;
    std::size_t i = 0;
    while (i < n && (p[i] == cr || p[i] == 0x1A))
        ++i;
    return i;
}

long long offset_at(const Reader &r, int at)
{
    const unsigned char *block = r.block();
    const int end = r.count > 0 ? r.count : 0;
    int from = at < end ? at : end;
    if (from >= r.region_end)
        from += static_cast<int>(dropped_lead(r, block + from, static_cast<std::size_t>(end - from)));
    long long offset = r.file_pos - pending_bytes(r.text) - unread_length(r, from, static_cast<std::size_t>(end - from));
    // A piece of decoded text that ended inside a character: the next row
    // comes from that character's first byte in the file.  A compacted
    // row's bytes already stand for the whole of it.
    if (from < end && from >= r.region_end && (block[from] & 0xC0) == 0x80 && decodes_utf16(r)) {
        int lead = from;
        while (lead > 0 && from - lead < 3 && (block[lead] & 0xC0) == 0x80)
            --lead;
        offset -= block[lead] >= 0xF0 ? 4 : 2;
    }
    return offset;
}

long long unread_length(const Reader &r, int at, std::size_t n)
{
    return raw_length(r, r.block() + at, n) + (at < r.region_end ? r.dropped : 0);
}

void compacted(Reader &r, int at, std::size_t kept, long long file_bytes)
{
    r.dropped = file_bytes - raw_length(r, r.block() + at, kept);
    r.region_end = at + static_cast<int>(kept);
    r.region_bytes = file_bytes;
}

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
extern "C" ROWFETCH_API void ROWFETCH_CALL RowFetchTestSetRead(rowfetch::ReadFn fn, int reader)
{
    rowfetch::read_hook = fn;
    rowfetch::hooked_reader = static_cast<std::uint32_t>(reader);
}
#endif
