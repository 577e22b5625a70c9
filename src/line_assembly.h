// SPDX-License-Identifier: MIT
// Assembling the next line from the file's blocks and handing it to the
// host, written once for every scanner.  Each scanner's file includes this
// with its own compiler flags and instantiates fetch_line<Scan>; all of it
// has internal linkage, so no code built for one processor feature can
// stand in for another file's copy.
#ifndef ROWFETCH_LINE_ASSEMBLY_H
#define ROWFETCH_LINE_ASSEMBLY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reader_state.h"

namespace rowfetch {
namespace {

constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char substitute = 0x1A;

// The bytes that stop a bulk run: the three with a rule of their own, and
// NUL, which is kept but ends what the host sees of a line.  All are at
// most SUB, which lets a scanner rule out most bytes with one test.
inline bool is_stop(unsigned char c)
{
    return c == line_feed || c == carriage_return || c == substitute || c == 0;
}

inline std::size_t least(std::size_t a, std::size_t b)
{
    return a < b ? a : b;
}

// Copies the bytes of from[0, n) that are not CR or SUB to to, one at a
// time; returns how many, and adds the line feeds among them to
// line_feeds.  to may be from or lie before it.
inline std::size_t copy_kept_bytes(unsigned char *to, const unsigned char *from, std::size_t n, std::size_t &line_feeds)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        line_feeds += from[i] == line_feed;
        if (from[i] != carriage_return && from[i] != substitute)
            to[out++] = from[i];
    }
    return out;
}

// The UTF-16 units the UTF-8 characters of from[0, n) came from, a byte
// at a time: one for each byte that is no continuation (10xxxxxx), and
// one more for the lead of four (11110xxx).
inline std::size_t units_of_bytes(const unsigned char *from, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += (from[i] & 0xC0) != 0x80 ? 1 + (from[i] >= 0xF0) : 0;
    return count;
}

// How a call on each kind of reader ends its use of the reader: nothing for
// the classic one; a numbered reader's call gives back the claim that its
// caller took.
struct Classic {
    static void done(Reader &) {}
};
struct Numbered {
    static void done(Reader &r) { r.claim->store(r.number, std::memory_order_release); }
};

// Copies as strncpy(buffer, line, size) would, given the line's visible
// bytes (those before its first NUL): at most size of them, then NUL bytes
// up to size.  The call ends after the padding too: until it returns, the
// host's buffer is still being written, and another call on the reader is
// refused.
template <class Kind>
void deliver(Reader &r, const unsigned char *bytes, std::size_t visible, char *buffer, std::size_t size)
{
    std::size_t n = least(visible, size);
    if (n != 0)
        std::memcpy(buffer, bytes, n);
    if (size > n)
        std::memset(buffer + n, 0, size - n);
    Kind::done(r);
}

// Ends a call that the uncommon path below has finished.
template <class Kind> int finish(Reader &r, int rc)
{
    Kind::done(r);
    return rc;
}

// The line of the current call: its bytes gathered so far, and where its
// first NUL is.  They are gathered where the line starts, in the window,
// which a batch may have run on into the line's own room with rows still
// unread: no byte is written there that has not been read.  Only a refill,
// once the window is all read, moves them to the line's room.
struct Line {
    static constexpr std::size_t no_nul = block_size;
    unsigned char *bytes;
    std::size_t kept = 0;
    std::size_t first_nul = no_nul;

    explicit Line(unsigned char *start) : bytes(start) {}
    std::size_t visible(std::size_t len) const { return least(len, first_nul); }
    // run lies at or past bytes + kept: every byte read is kept or dropped.
    void gather(const unsigned char *run, std::size_t len)
    {
        std::memmove(bytes + kept, run, len);
        kept += len;
    }
    void move_to(unsigned char *room)
    {
        if (bytes != room)
            std::memmove(room, bytes, kept);
        bytes = room;
    }
    // A piece was taken up to at, where its reader now stands, in a block
    // that holds before at the used bytes of its window (used): its last
    // bytes go back before at, where a gather that dropped bytes moved them
    // from, since offset_at finds there the first bytes of a character that
    // the piece ends inside.
    void end_at(unsigned char *at, std::size_t used) const
    {
        const std::size_t tail = least(least(kept, 3), used);
        if (bytes + kept != at)
            std::memmove(at - tail, bytes + kept - tail, tail);
    }
};

// Length of the run of kept bytes at the start of window[0, span): up to
// the first LF, CR or SUB, given stop, the first stop byte (or span).  NUL
// bytes are kept; the first is noted.  Past it the host sees no more of
// the line, so the rest is scanned for the line's end alone: a stop at
// every NUL made a run of them cost a loop turn a byte.
template <class Scan>
std::size_t kept_run(const unsigned char *window, std::size_t span, std::size_t stop, Line &line)
{
    if (stop >= span || window[stop] != 0)
        return stop;
    if (line.first_nul == Line::no_nul)
        line.first_nul = line.kept + stop;
    const std::size_t from = stop + 1;
    return from + Scan::find_dropped(window + from, Scan::find_lf(window + from, span - from));
}

struct Step {
    std::size_t used; // bytes of the window consumed
    bool complete;    // the line is done
    bool line_end;    // by its line feed, not as a piece
};

// What follows a run of run bytes in a window of avail bytes, when the line
// has room for room more: a piece of full length ends without a look at the
// next byte; a line feed ends the line; a CR or SUB is dropped, and so is
// the line feed right after one, ending the line in the same step.
inline Step after_run(const unsigned char *window, std::size_t run, std::size_t avail, std::size_t room)
{
    if (run == room)
        return {run, true, false};
    if (run == avail)
        return {run, false, false};
    if (window[run] == line_feed)
        return {run + 1, true, true};
    if (run + 1 < avail && window[run + 1] == line_feed)
        return {run + 2, true, true};
    return {run + 1, false, false};
}

inline constexpr std::size_t not_scanned = ~std::size_t{0};

// ROWFETCH_WHOLE_LINES at the end of the file: the kept bytes of the
// unfinished line, which began at offset start of the file, go back into
// the block, where the next call finds them as unread, known to hold no
// line end.
inline int hold_line(Reader &r, const Line &line, long long start)
{
    std::memmove(r.block(), line.bytes, line.kept);
    r.position = 0;
    r.count = static_cast<int>(line.kept);
    r.clean = r.count;
    compacted(r, 0, line.kept, r.file_pos - pending_bytes(r.text) - start);
    return ROWFETCH_END;
}

// Every case: lines split by a refill, dropped bytes inside a line, NUL
// bytes, pieces of a long line, the end of the file and read errors.
// first_stop is what fetch_line found in the block's window, so that a
// long line's bytes are not scanned twice, or not_scanned.  One copy for
// both kinds of reader: the caller ends the call.
template <class Scan> [[gnu::noinline]] int fetch_any_line(Reader &r, char *buffer, std::size_t size, std::size_t first_stop)
{
    Line line(r.position < r.count ? r.block() + r.position : r.line());
    long long start = r.whole_lines ? offset_at(r, r.position) : 0;
    for (;;) {
        if (r.position >= r.count) {
            line.move_to(r.line());
            int got = refill(r);
            if (got < 0)
                return ROWFETCH_ERROR;
            // A line that begins with this read begins after what it
            // passed over first: a mark, say.
            if (got > 0 && line.kept == 0 && r.whole_lines)
                start = offset_at(r, r.position);
            if (got == 0) {
                if (line.kept == 0)
                    return ROWFETCH_END;
                if (r.whole_lines)
                    return hold_line(r, line, start);
                deliver<Classic>(r, line.bytes, line.visible(line.kept), buffer, size);
                return ROWFETCH_OK;
            }
            first_stop = not_scanned;
        }
        const unsigned char *window = r.block() + r.position;
        const auto avail = static_cast<std::size_t>(r.count - r.position);
        const std::size_t room = line_limit - line.kept;
        const std::size_t span = least(avail, room);
        const std::size_t stop = first_stop != not_scanned ? first_stop : Scan::find_stop(window, span);
        first_stop = not_scanned;
        const std::size_t run = kept_run<Scan>(window, span, stop, line);
        const Step step = after_run(window, run, avail, room);
        r.position += static_cast<int>(step.used);
        r.lines += step.line_end;
        if (step.complete && line.kept == 0) {
            // The whole line lies in the block: no need to gather it first.
            deliver<Classic>(r, window, line.visible(run), buffer, size);
            return ROWFETCH_OK;
        }
        line.gather(window, run);
        if (step.complete) {
            deliver<Classic>(r, line.bytes, line.visible(line.kept), buffer, size);
            if (!step.line_end)
                line.end_at(r.block() + r.position, static_cast<std::size_t>(r.position));
            return ROWFETCH_OK;
        }
    }
}

// The common case first: a line that lies wholly in the block and ends in
// LF or CR LF, with nothing to drop or note inside it.
template <class Scan, class Kind> int fetch_line(Reader &r, char *buffer, std::size_t size)
{
    const int position = r.position;
    if (position >= r.count)
        return finish<Kind>(r, fetch_any_line<Scan>(r, buffer, size, not_scanned));
    const unsigned char *window = r.block() + position;
    const auto avail = static_cast<std::size_t>(r.count - position);
    const std::size_t run = Scan::find_stop(window, least(avail, line_limit));
    std::size_t end = run;
    if (run + 1 < avail && window[run] == carriage_return)
        ++end;
    if (end < avail && window[end] == line_feed && run < line_limit) {
        r.position = position + static_cast<int>(end + 1);
        ++r.lines;
        deliver<Kind>(r, window, run, buffer, size);
        return ROWFETCH_OK;
    }
    return finish<Kind>(r, fetch_any_line<Scan>(r, buffer, size, run));
}

// RowFetchManyEx: as many whole rows as fit in the host's buffer, each
// followed by one line feed, every kept byte included.  Rows are taken
// in bulk, up to the last line feed in the next line_limit + 1 bytes: no
// row there but the first can reach line_limit kept bytes, so only the
// first is looked at alone.  A batch reads up to many_window bytes at
// once, four times what a single row's refill reads.

// The host's buffer and how much of it rows fill so far.
struct Batch {
    unsigned char *out;
    std::size_t size;
    std::size_t used = 0;
    std::size_t line_ends = 0; // of the file, among the rows' line feeds
    std::size_t room() const { return size - used; }
    template <class Scan> void put_kept(const unsigned char *bytes, std::size_t n)
    {
        used += Scan::copy_kept(out + used, bytes, n, line_ends);
    }
    void put_line_feed() { out[used++] = line_feed; }
};

// How many bytes of r's block are still unread: none before the first
// refill, when position lies past count.
inline std::size_t unread(const Reader &r)
{
    return r.position < r.count ? static_cast<std::size_t>(r.count - r.position) : 0;
}

// Drops the CR and SUB bytes of the row at r's position where they lie, up
// to its line_limit-th kept byte or its line feed, and moves the rest of
// the window down: the rows stay the same, and the row's kept bytes become
// its bytes.  Only this row's bytes are dropped, so that where the next
// rows start in the file stays known.
template <class Scan> void compact(Reader &r)
{
    unsigned char *window = r.block() + r.position;
    const std::size_t avail = unread(r);
    const std::size_t row = Scan::find_lf(window, avail);
    std::size_t span = 0, kept = 0;
    while (span < row && kept < static_cast<std::size_t>(line_limit)) {
        const std::size_t run = least(Scan::find_dropped(window + span, row - span), line_limit - kept);
        span += run;
        kept += run;
        if (kept < static_cast<std::size_t>(line_limit) && span < row)
            ++span; // a CR or SUB
    }
    // The row's offset, taken while the bytes before it are still there to
    // tell where a character that a piece cut began.
    const long long file_bytes =
        r.file_pos - pending_bytes(r.text) - unread_length(r, r.position + static_cast<int>(span), avail - span) -
        offset_at(r, r.position);
    std::size_t none = 0; // the row's bytes hold no line feed
    Scan::copy_kept(window, window, span, none);
    std::memmove(window + kept, window + span, avail - span);
    r.count -= static_cast<int>(span - kept);
    r.clean = r.position + static_cast<int>(kept);
    compacted(r, r.position, kept, file_bytes);
}

// How many of window[0, n) are CR or SUB.
template <class Scan> std::size_t dropped_in(const unsigned char *window, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t at = Scan::find_dropped(window, n); at < n; at += 1 + Scan::find_dropped(window + at + 1, n - at - 1))
        ++count;
    return count;
}

enum class Taken {
    all,  // every row in the window; what is left begins a line
    full, // the next row does not fit, or a piece came, which comes alone
};

// How many bytes at the start of r's unread bytes are known to hold no LF,
// CR or SUB: the kept bytes of a line that a top-up kept.
inline std::size_t known_clean(const Reader &r)
{
    return r.clean > r.position ? static_cast<std::size_t>(r.clean - r.position) : 0;
}

// Moves the rows that lie wholly in r's window into b while they fit.
template <class Scan> Taken take_rows(Reader &r, Batch &b)
{
    for (;;) {
        const unsigned char *window = r.block() + r.position;
        const std::size_t avail = unread(r);
        const std::size_t probe = least(avail, line_limit);
        const std::size_t known = least(known_clean(r), probe);
        // One scan for any byte with a rule of its own: a long line most
        // often has none, and is a piece without another look.
        const std::size_t stop = known + Scan::find_stop(window + known, probe - known);
        const bool clean = stop == probe;
        if (clean || (window[stop] != line_feed && stop + Scan::find_lf(window + stop, probe - stop) == probe)) {
            // A line with no line feed in its first line_limit bytes: a
            // piece if so many of them are kept, else the unfinished line.
            if (avail < line_limit)
                return Taken::all;
            if (!clean && stop + Scan::find_dropped(window + stop, line_limit - stop) < line_limit) {
                compact<Scan>(r);
                continue;
            }
            // A piece comes alone: the offset before the call is where
            // its line began, unless pieces of it came before.
            r.long_lines = true;
            if (b.used != 0)
                return Taken::full;
            if (clean) {
                std::memcpy(b.out, window, line_limit);
                b.used = line_limit;
            } else {
                b.put_kept<Scan>(window, line_limit);
            }
            b.put_line_feed();
            r.position += line_limit;
            return Taken::full;
        }
        // Past the first row, a row inside these bytes is a short one.
        const std::size_t span = least(least(avail, b.room()), line_limit + 1);
        const std::size_t end = Scan::last_lf(window, span);
        if (end != 0) {
            b.put_kept<Scan>(window, end);
            r.position += static_cast<int>(end);
            // All that is left then begins a line, too short for a piece.
            if (span == avail && avail - end < line_limit)
                return Taken::all;
            continue;
        }
        // Its bytes (up to a line feed within probe) overflow the room
        // left; its kept bytes may not.
        const std::size_t lf = Scan::find_lf(window, avail);
        if (lf - dropped_in<Scan>(window, lf) >= b.room())
            return Taken::full;
        b.put_kept<Scan>(window, lf + 1);
        r.position += static_cast<int>(lf + 1);
    }
}

// Moves the kept bytes of the line r's window ends with to the block's
// front, where they stay unread and are known to be clean: how many bytes
// of the file they came from.  Where a batch left them so, nothing is
// done, and counting the characters that decoded text came from again
// is spared.
template <class Scan> long long keep_unfinished(Reader &r)
{
    if (r.position == 0 && r.count == r.region_end && r.clean == r.count)
        return r.count == 0 ? 0 : r.region_bytes;
    const std::size_t avail = unread(r);
    const long long file_bytes = r.file_pos - pending_bytes(r.text) - offset_at(r, r.position);
    std::size_t kept = 0, none = 0; // an unfinished line holds no line feed
    if (r.position != 0) {
        kept = Scan::copy_kept(r.block(), r.block() + r.position, avail, none);
    } else {
        kept = known_clean(r);
        kept += Scan::squeeze(r.block() + kept, avail - kept, none);
    }
    r.position = 0;
    r.count = static_cast<int>(kept);
    r.clean = r.count;
    compacted(r, 0, kept, file_bytes);
    return file_bytes;
}

// Keeps the unfinished line, and fills the rest of the reader's window
// with one read: the bytes read, 0 or -1.  The kept bytes
// stay unread whatever the read gives.
template <class Scan> long top_up(Reader &r)
{
    keep_unfinished<Scan>(r);
    const long got = read_rest(r, r.count, many_window);
    if (got > 0)
        r.count += static_cast<int>(got);
    return got;
}

// Whether a batch that has rows reads again: only from a file that no
// read waits on, whose last read filled all it asked for, into a buffer
// with room for a whole read, and never once a failure waits for the next
// call.  From a pipe the rows that have arrived go out at once, however
// much its writer sent.
inline bool reads_on(const Reader &r, const Batch &b)
{
    return !r.may_wait && r.filled && !r.error_held && b.room() >= static_cast<std::size_t>(many_window);
}

// Whether the next read of a batch may go straight into the host's
// buffer: no failure waits to be reported, which read_rest gives first.
inline bool reads_direct(const Reader &r)
{
    return !r.error_held;
}

// One read of a batch into to[0, size): the file's bytes, or what the
// reader's options make of them, as read_rest reads into the block.  A
// decoder that holds the rest of its last read decodes that alone, which
// may make a few bytes only: where a file has more, it reads on, so that
// the read fills what it asked as the file's own bytes would, and gives
// whole rows rather than the start of one.  It stops with less room left
// than any character may need with the decoder's vector steps, which then
// might make nothing.  A failure waits for the next read, as it does after
// a batch's rows.
inline long read_rows_into(Reader &r, unsigned char *to, std::size_t size)
{
    if (r.text.options == 0) {
        const long got = read_block(r, to, size);
        r.filled = got == static_cast<long>(size);
        return got;
    }
    constexpr std::size_t least_room = 64;
    long got = read_text(r, to, size);
    while (got > 0 && size - static_cast<std::size_t>(got) >= least_room && r.filled && !r.may_wait) {
        const long more = read_text(r, to + got, size - static_cast<std::size_t>(got));
        if (more < 0)
            hold_error(r);
        if (more <= 0)
            break;
        got += more;
    }
    return got;
}

// The start of the row after the last line feed of a step of 64 bytes at
// i, last being that line feed's place in the step, where feeds (the
// step's line feeds) is not 0; else start.  No branch: a step of short
// lines holds one about every other time, which no predictor foresees.
inline std::size_t row_start_after(std::uint64_t feeds, std::size_t last, std::size_t i, std::size_t start)
{
    const std::size_t has = std::size_t{0} - static_cast<std::size_t>(feeds != 0);
    return ((i + last + 1) & has) | (start & ~has);
}

// survey's steps past the bulk of the bytes, one byte at a time from i on,
// where start is the first row's start and dropped the first CR or SUB
// seen, or n.
inline Survey survey_bytes(const unsigned char *p, std::size_t n, std::size_t i, std::size_t start,
                           std::size_t dropped, std::size_t line_feeds)
{
    for (; i < n; ++i) {
        if (p[i] == line_feed) {
            if (i - start >= static_cast<std::size_t>(line_limit))
                return {start, least(dropped, start), line_feeds, true};
            start = i + 1;
            ++line_feeds;
        } else if ((p[i] == carriage_return || p[i] == substitute) && dropped == n) {
            dropped = i;
        }
    }
    return {start, dropped, line_feeds, n - start >= static_cast<std::size_t>(line_limit)};
}

// Leaves the n bytes at from, the start of a line, as the block's unread
// bytes, nothing of them compacted.
inline void keep_in_block(Reader &r, const unsigned char *from, std::size_t n)
{
    std::memmove(r.block(), from, n);
    r.position = 0;
    r.count = static_cast<int>(n);
    r.clean = 0;
    r.region_end = 0;
    r.dropped = 0;
}

// Leaves the kept bytes at from of the start of a line, which came from
// file_bytes bytes of the file, as the block's unread bytes, known to be
// clean, as keep_unfinished leaves them.
inline void keep_kept(Reader &r, const unsigned char *from, std::size_t kept, long long file_bytes)
{
    std::memmove(r.block(), from, kept);
    r.position = 0;
    r.count = static_cast<int>(kept);
    r.clean = r.count;
    compacted(r, 0, kept, file_bytes);
}

// The reads of a batch whose window holds at most the start of a line,
// while the host's buffer has room for a whole read after it: the file's
// bytes, decoded where the reader decodes, go straight into that buffer,
// behind the line's kept bytes, and
// the rows they finish are squeezed in place where they lie.  The start
// of a line that a read ends with is squeezed too and stays there for the
// next read; what is left at the end goes back to the block.  Each read
// asks for what the reader's window would hold after the kept bytes,
// which is where its bytes go when they finish no row.  As top_up:
// the bytes of the last read, 0 or -1, and what the line kept stays
// unread whatever the read gives.
template <class Scan> long read_into_batch(Reader &r, Batch &b)
{
    long long file_bytes = keep_unfinished<Scan>(r);
    auto kept = static_cast<std::size_t>(r.count);
    bool moved = false; // kept bytes lie after the rows, not in the block
    for (;;) {
        unsigned char *line = b.out + b.used;
        const long got = read_rows_into(r, line + kept, many_window - kept);
        if (got <= 0) {
            if (moved)
                keep_kept(r, line, kept, file_bytes);
            return got;
        }
        if (!moved)
            std::memcpy(line, r.block(), kept);
        moved = true;
        const std::size_t n = kept + static_cast<std::size_t>(got);
        const Survey s = Scan::survey(line, n);
        const std::size_t rows = s.whole;
        if (rows == 0) {
            r.long_lines = true;
            keep_kept(r, line, kept, file_bytes);
            std::memcpy(r.block() + kept, line + kept, static_cast<std::size_t>(got));
            r.count += static_cast<int>(got);
            return got;
        }
        // LF text has no byte to drop: nothing is written.
        const std::size_t clean = least(s.dropped, rows);
        b.used += clean + Scan::pack(line + clean, rows - clean);
        b.line_ends += s.line_feeds;
        const std::size_t rest = n - rows;
        if (s.long_row) {
            // A row that may come in pieces: the block cuts them.
            r.long_lines = true;
            keep_in_block(r, line + rows, rest);
            return got;
        }
        std::size_t none = 0; // the rest of a line holds no line feed
        const std::size_t lead = dropped_lead(r, line + rows, rest);
        file_bytes = raw_length(r, line + rows + lead, rest - lead);
        kept = s.dropped < n ? Scan::squeeze(line + rows, rest, none) : rest;
        if (!reads_on(r, b)) {
            keep_kept(r, line + rows, kept, file_bytes);
            return got;
        }
        if (b.out + b.used != line + rows)
            std::memmove(b.out + b.used, line + rows, kept);
    }
}

// Reads from the system only while the batch has no row yet, or while the
// last read filled all it asked for and the host's buffer has room for
// another: a pipe's rows come out as soon as they have arrived, and a
// file's bytes are read where their rows go.
template <class Scan> int fetch_many(Reader &r, char *buffer, std::size_t size)
{
    Batch b{reinterpret_cast<unsigned char *>(buffer), size};
    bool topped_up = false;
    for (;;) {
        const bool long_before = r.long_lines;
        if (take_rows<Scan>(r, b) != Taken::all)
            break;
        // A read into the block whose rows all came whole: long lines
        // are past, and reads go straight into the host's buffer again.
        if (topped_up && long_before == r.long_lines)
            r.long_lines = false;
        if (b.used != 0 && !reads_on(r, b))
            break;
        topped_up = !reads_direct(r) || r.long_lines || b.room() < many_window;
        const long got = topped_up ? top_up<Scan>(r) : read_into_batch<Scan>(r, b);
        if (got > 0)
            continue;
        if (got < 0) {
            if (b.used == 0)
                return finish<Numbered>(r, ROWFETCH_ERROR);
            hold_error(r);
            break;
        }
        // No more now: the unfinished line comes out as a last line,
        // unless it waits for its line feed.
        const auto avail = static_cast<std::size_t>(r.count);
        if (avail != 0 && avail < b.room() && !r.whole_lines) {
            b.put_kept<Scan>(r.block(), avail);
            b.put_line_feed();
            r.position = r.count;
        }
        break;
    }
    r.lines += static_cast<long long>(b.line_ends);
    return finish<Numbered>(r, static_cast<int>(b.used));
}

} // namespace
} // namespace rowfetch

#endif
