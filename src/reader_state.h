// SPDX-License-Identifier: MIT
// The state of a reader: one open file and the bytes read from it.  The
// classic functions keep one in a process-wide record; each numbered reader
// has its own, taken at open.
#ifndef ROWFETCH_READER_STATE_H
#define ROWFETCH_READER_STATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "file_io.h"
#include "rowfetch.h"

namespace rowfetch {

inline constexpr int block_size = ROWFETCH_BLOCK_SIZE;
inline constexpr int line_limit = ROWFETCH_LINE_LIMIT;
inline constexpr int name_max = ROWFETCH_NAME_MAX;
inline constexpr int many_min = ROWFETCH_MANY_MIN;
// A scanner may load this many bytes past the window it searches; the
// reader's area carries that much slack so that its loads stay inside it.
inline constexpr int scan_slack = 64;
// The most a batch reads at once, and holds in the reader: the block, the
// line's room and as much again, so that a batch makes one call of the
// system for as many bytes as a host's own 64 KiB reads would.
inline constexpr int many_window = 4 * block_size;
// The options of LineOpenWithEx that change what is read, not how the
// file is opened.
inline constexpr int text_options = ROWFETCH_BOM | ROWFETCH_UTF16LE | ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE;
// The options that may make a reader decode, and the bytes it then takes
// beside its area for what it reads: twice a batch's read in UTF-16 for
// its worth of ASCII, so that a batch makes as few calls of the system as
// it does from a UTF-8 file.
inline constexpr int decoding_options = ROWFETCH_BOM | ROWFETCH_UTF16LE | ROWFETCH_UTF16BE;
inline constexpr std::size_t raw_size = 2 * many_window;

// How a reader turns what it reads into the bytes its lines are cut from,
// for the options of LineOpenWithEx; all zero for plain bytes.
struct Text {
    unsigned char options;  // the ROWFETCH_* options that change the bytes
    unsigned char kind;     // a ROWFETCH_TEXT_* value, once decided
    bool decided;           // the start of the file has been looked at
    bool after_cr;          // the last character turned a CR into a line end
    unsigned char held[3];  // bytes of a mark or of a UTF-16 unit not yet whole
    unsigned char held_count;
    std::uint16_t high;     // a high surrogate waiting for its low one, or 0
    bool raw_filled;        // the last read into raw filled what it asked for
    // Where bytes that need work before the line rules are read: raw_size
    // bytes after the reader, for a reader that may decode UTF-16; null
    // for one that never does.  raw[raw_pos, raw_end) still wait.
    unsigned char *raw;
    std::size_t raw_pos, raw_end;
};

// LineRangeEx: the lines that begin in [start, end) of the file, each to
// its end.  The range cuts the reads, so the line assembly and the
// decoder never know of it.
enum class Span : unsigned char {
    whole,     // no range: the file as it is
    unsettled, // the file's start may yet become a mark: not placed yet
    skipping,  // passing over the rest of the line that start fell in
    inside,    // lines that begin before end: reads stop at end
    finishing, // the line that end fell in: reads stop after its line end
    past,      // the range is read: reads give nothing
};

struct Range {
    Span span;
    bool cr_pending;       // the last unit read was a CR that ends lines
    unsigned char tail[2]; // the last two bytes read, the last one second
    long long start;       // as LineRangeEx was given it
    long long end;         // a unit's start in the file
};

inline constexpr long long no_end = 0x7fffffffffffffffLL;

struct Reader {
    FileHandle file;
    int count;    // valid bytes in block
    int position; // next byte of block to consume; >= count: refill
    // A numbered reader's slot word, set back to number to end a call.
    std::atomic<std::uint32_t> *claim;
    std::uint32_t number;
    int clean;        // block[position, clean) holds no LF, CR or SUB
    bool filled;      // the last read filled what it asked for
    bool error_held;  // a read failed after a batch had its rows
    int held_error;   // the system's code for that failure
    Text text;
    bool whole_lines; // ROWFETCH_WHOLE_LINES: a last line waits for its LF
    bool may_wait;    // a read may wait for a writer: see may_wait
    // A batch met a line long enough for pieces lately: its reads go to
    // the block, which cuts them, until a read brings none.
    bool long_lines;
    Range range;
    // Where the reader stands in the file.  file_pos: the offset after the
    // last byte read.  A batch drops CR and SUB bytes of the next row where
    // they lie; dropped says how many bytes of the file that was, all of
    // them in block[position, region_end) while position < region_end.
    long long file_pos;
    long long dropped;
    int region_end;
    long long region_bytes; // of the file, that block[.., region_end) came from
    long long lines;  // line ends passed since the open or the last seek
    // A numbered reader's memory: its size, and the name it was opened by,
    // taken as open_file took it with how.
    std::size_t memory;
    const char *name;
    int how;
    // The block, where refills read, and then the room for a line gathered
    // across refills; a batch reads into these and the rest of the area at
    // once (see many_window), and a scanner may load scan_slack bytes past
    // any of it.
    unsigned char area[many_window + scan_slack];

    unsigned char *block() { return area; }
    const unsigned char *block() const { return area; }
    unsigned char *line() { return area + block_size; }
};

// Starts r on a freshly opened file: the first fetch refills.
inline void start_reader(Reader &r, FileHandle file, int options = 0)
{
    r.file = file;
    r.may_wait = may_wait(file);
    r.text = Text{};
    r.range = Range{};
    r.whole_lines = (options & ROWFETCH_WHOLE_LINES) != 0;
    r.long_lines = false;
    r.file_pos = 0;
    r.dropped = 0;
    r.region_end = 0;
    r.region_bytes = 0;
    r.lines = 0;
    r.text.options = static_cast<unsigned char>(options & text_options);
    r.text.decided = (options & decoding_options) == 0;
    r.count = 0;
    r.position = block_size;
    r.clean = 0;
    r.filled = false;
    r.error_held = false;
}

// Assembles r's next line and delivers it into buffer, size bytes; the
// caller has checked its arguments and that r is open.  The numbered
// readers' kind also ends the caller's claim on r.
using FetchLine = int (*)(Reader &r, char *buffer, std::size_t size);

// The line assembly for this processor, one for each kind of reader:
// chosen on the first fetch, by whichever reader comes first, never at
// load.
extern std::atomic<FetchLine> chosen_fetch_line;
extern std::atomic<FetchLine> chosen_fetch_numbered;
// The same for RowFetchManyEx: fills buffer with rows and returns how many
// bytes they took, 0 or -1; size is at least many_min.
extern std::atomic<FetchLine> chosen_fetch_many;

// Decodes the leading units of in[0, 2 * units), UTF-16 in that byte
// order, into out[0, room) while it can do so in whole vector steps,
// moving out past what it wrote; returns how many units it took.  It
// leaves surrogates, and U+000D where stop_at_cr, to the decoder, and may
// write bytes past its output, inside room.
using NarrowUnits = std::size_t (*)(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                                    bool big_endian, bool stop_at_cr);
extern std::atomic<NarrowUnits> chosen_narrow;

// How many UTF-16 units the UTF-8 in from[0, n), whole characters, was
// decoded from: one for each byte that starts a character, two for a
// character of four bytes.
using CountUnits = std::size_t (*)(const unsigned char *from, std::size_t n);
extern std::atomic<CountUnits> chosen_units;

// What one pass over the bytes of a read tells a batch, for p[0, n), which
// begins a line: where the rows that stay whole end (one past a line feed,
// or 0), the first CR or SUB (or n where there is none), and the line
// feeds of the whole rows.  A row that may reach line_limit kept bytes,
// which the block cuts into pieces, stops the pass (long_row), and then
// dropped is at most whole; so does the rest after the last line feed
// being that long.  A row is taken for such only by its bytes: one with
// line_limit bytes before its line feed of which some are dropped goes to
// the block too, which is slower, never wrong.
struct Survey {
    std::size_t whole;
    std::size_t dropped;
    std::size_t line_feeds;
    bool long_row;
};

inline int fetch(Reader &r, char *buffer, std::size_t size)
{
    return chosen_fetch_line.load(std::memory_order_relaxed)(r, buffer, size);
}

inline int fetch_numbered(Reader &r, char *buffer, std::size_t size)
{
    return chosen_fetch_numbered.load(std::memory_order_relaxed)(r, buffer, size);
}

inline int fetch_many(Reader &r, char *buffer, std::size_t size)
{
    return chosen_fetch_many.load(std::memory_order_relaxed)(r, buffer, size);
}

// Refills r.block with one read of the file: 1 with bytes, 0 when the file
// has none now, -1 on a read error (the system's code left in place).
// position is reset only when bytes came in.
int refill(Reader &r);

// One read of the file into r.area[from, end): the bytes read, 0 or -1,
// as refill.  A failure that a batch held back comes out here first,
// without a read.
long read_rest(Reader &r, int from, int end);

// One read of the file into into, as far as r's range lets it read: the
// bytes read, 0 or -1.  read_whole reads whatever the range.
long read_block(Reader &r, void *into, std::size_t size);
long read_whole(Reader &r, void *into, std::size_t size);

// The range's end is passed: past it or not, by the unit the file ends
// in before end.
void reach_end(Reader &r);

// A range read to its end by a CR that ends lines, which the file ended
// with: once the next unit has come, an LF there is that CR's, and r's
// offset passes over it.  False, with the system's reason, when reading
// fails.
bool pass_lf_after_range(Reader &r);

// The offset of the unit at or after offset in UTF-16, where a unit
// begins.
inline long long unit_start(long long offset, int unit)
{
    return unit == 2 ? offset + (offset & 1) : offset;
}

// Reads the file's first bytes, up to a mark's length, from its start:
// false, with the system's reason, on a failure.
bool read_head(Reader &r, unsigned char (&head)[3], std::size_t &n);
// Where r, its text settled, reads from for its range, after a mark of
// mark bytes; and r started on its range there, the file at from.
long long range_from(const Reader &r, std::size_t mark);
void begin_range(Reader &r, long long from);

// Where the first line at or past offset at of r's file begins, read from
// the file through r's block, which must be free: -1 when the file has no
// line end there yet, or on a read error.  The file is left anywhere.
long long first_line_start(Reader &r, long long at);

// One read for a reader with text options: what the file gave, turned
// into bytes for its lines, at most room of them at to; the count, 0 when
// the file has no more now, or -1.  Sets r.filled by what the file gave.
long read_text(Reader &r, unsigned char *to, std::size_t room);

// The offset in the file of the byte at block[at] (at <= count), for a
// position that is a row's first byte or lies past the compacted row.
long long offset_at(const Reader &r, int at);

// How many bytes at the start of a row's bytes p[0, n) the row does not
// begin with: CR and SUB bytes, which are dropped from it, or the LF of a
// CR LF that a CR already ended.  The row comes from the byte after them.
std::size_t dropped_lead(const Reader &r, const unsigned char *p, std::size_t n);

// How many bytes of the file block[at, at + n) stand for, where at is
// position: what compaction dropped from them included.
long long unread_length(const Reader &r, int at, std::size_t n);

// Notes that block[at, at + kept) now holds the kept bytes of a row's
// start, which came from file_bytes bytes of the file.
void compacted(Reader &r, int at, std::size_t kept, long long file_bytes);

// Bytes read from the file that are not in the block yet: a decoder's.
long long pending_bytes(const Text &t);

// How many bytes of the file block[from, from + n) came from: n, or for
// decoded UTF-16 two for each character (four for one past U+FFFF).
long long raw_length(const Reader &r, const unsigned char *from, std::size_t n);

// Looks at the first n bytes of the file (all it has) for the mark that
// r's options look for, and settles what r takes the file to be; returns
// the mark's length, or 0.
std::size_t settle_text(Reader &r, const unsigned char *head, std::size_t n);
// The bytes of one unit of r's file: 2 in UTF-16, else 1.
int unit_bytes(const Reader &r);
// The unit that ends with the byte last and begins with first.
unsigned unit_value(const Reader &r, unsigned char first, unsigned char last);
// Whether unit u ends a line under r's options.
bool ends_line(const Reader &r, unsigned u);
// Whether the first n bytes of the file may yet become the mark that r's
// options look for.
bool mark_unfinished(const Reader &r, const unsigned char *head, std::size_t n);
// What r takes its file to be, a ROWFETCH_TEXT_* value: until the start
// of the file has come, what a file without a mark is.
unsigned char text_kind(const Reader &r);
// Whether r decodes UTF-16.
bool decodes_utf16(const Reader &r);

// Keeps the system's code of the failure that just happened, for the next
// read of r to report.
void hold_error(Reader &r);

// Leaves the reason for the host and fails the call.
inline int refuse(Refusal why)
{
    set_error(why);
    return ROWFETCH_ERROR;
}

// The checks every fetch makes of the host's arguments.
inline bool bad_buffer(const char *buffer, int size)
{
    return size < 0 || (buffer == nullptr && size > 0);
}

// The checks every open makes of a name: false, with the reason left for
// the host, for NULL or a name longer than name_max bytes.  A longer name
// is refused rather than cut: the cut name could be another file.
inline bool name_ok(const char *name)
{
    if (name == nullptr) {
        set_error(Refusal::invalid_argument);
        return false;
    }
    if (strnlen(name, name_max + 1) > name_max) {
        set_error(Refusal::name_too_long);
        return false;
    }
    return true;
}

} // namespace rowfetch

#endif
