// SPDX-License-Identifier: MIT
// LineOpenEx, RowFetchEx and LineCloseEx: readers of their own, any number
// at once, each named by a number and usable from any thread.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "reader_state.h"
#include "threads.h"

using namespace rowfetch;

namespace {

// A reader's number is the count of numbers handed out so far, from 1 to
// 2^31 - 1 and round again; its low bits are its slot.  Each open takes
// the next number whose slot is free, so a closed number comes back only
// once every other number has been handed out or passed over for a slot
// still in use: with k readers open at a time, after at least
// 2^31 - 2 - 131072 k further opens.  Readers opened one after another sit
// in neighbouring slots, and a slot given back is taken again last.
constexpr unsigned slot_bits = 14;
constexpr std::uint32_t slot_count = 1u << slot_bits;
constexpr std::uint32_t slot_mask = slot_count - 1;
constexpr std::uint32_t last_number = 0x7fffffffu; // numbers stay positive
// Marks a slot's word while one call works on its reader.
constexpr std::uint32_t in_use = 0x80000000u;

// One to a cache line: readers used on different threads at once do not
// slow each other down.
struct alignas(64) Slot {
    // The number of the reader open here, with in_use while a call works
    // on it; 0 while the slot is free.  Whoever sets in_use owns reader
    // until it clears it.
    std::atomic<std::uint32_t> word;
    Reader *reader;
    // A seek in UTF-16 past the end found only the first byte of the unit
    // before its offset: what that unit is, a CR whose LF is at the offset
    // or not, shows once its other half has come (see unit_before_shown).
    // Only the call that owns the reader touches it.
    bool unit_before_waits;
};

// All zero: nothing of this runs or takes room in the file before the first
// open.  No lock: every call may be made from a signal handler, which a
// lock held by the code it interrupted would stop for good.
constinit Slot slots[slot_count]{};
constinit std::atomic<std::uint32_t> last_issued{0};
// Readers open, and opens under way that have counted themselves in.
constinit std::atomic<std::uint32_t> open_count{0};

std::uint32_t next_number()
{
    std::uint32_t seen = last_issued.load(std::memory_order_relaxed), number;
    do
        number = seen % last_number + 1;
    while (!last_issued.compare_exchange_weak(seen, number, std::memory_order_relaxed));
    return number;
}

// Puts r in the next free slot: its number, or 0 when every slot is taken.
// An open that counts itself in below the table's size has a slot free for
// it, though another open may take the first it finds.
std::uint32_t take_slot(Reader *r)
{
    if (open_count.fetch_add(1, std::memory_order_relaxed) >= slot_count) {
        open_count.fetch_sub(1, std::memory_order_relaxed);
        return 0;
    }
    for (;;) {
        const std::uint32_t number = next_number();
        Slot &s = slots[number & slot_mask];
        if (swap_if(s.word, 0, number | in_use) != 0)
            continue;
        r->claim = &s.word;
        r->number = number;
        s.reader = r;
        s.unit_before_waits = false;
        s.word.store(number, std::memory_order_release);
        return number;
    }
}

void give_back(Slot &s)
{
    s.word.store(0, std::memory_order_release);
    open_count.fetch_sub(1, std::memory_order_relaxed);
}

void close_reader(Reader *r)
{
    close_file(r->file);
    give_memory_back(r, r->memory);
}

// Fails a claim of number, given what its slot's word held, with the
// reason left for the host.  Out of line, as is refuse_buffer, so that the
// call that goes on needs no frame for them.
[[gnu::noinline]] int refuse_claim(std::uint32_t number, std::uint32_t seen)
{
    return refuse(seen == (number | in_use) ? Refusal::busy : Refusal::not_open);
}

// Marks s, the slot of n, in use for this call if it holds the open reader
// numbered n; returns what its word held, which is n only then.
std::uint32_t try_claim(int n, Slot &s)
{
    const auto number = static_cast<std::uint32_t>(n);
    return n > 0 ? swap_if(s.word, number, number | in_use) : ~number;
}

Slot &slot_of(int n)
{
    return slots[static_cast<std::uint32_t>(n) & slot_mask];
}

void release(Slot &s, std::uint32_t word)
{
    s.word.store(word, std::memory_order_release);
}

[[gnu::noinline]] int refuse_buffer(Slot &s, std::uint32_t number)
{
    release(s, number);
    return refuse(Refusal::invalid_argument);
}

bool unit_before_shown(Slot &s);

[[gnu::noinline]] int fail_claimed(Slot &s, std::uint32_t number)
{
    release(s, number);
    return ROWFETCH_ERROR;
}

// Claims reader for one fetch and hands it to fetch, which ends the claim;
// a reader not open or busy, or bad arguments, are refused with nothing
// read or written.  A call that reads (reads) first looks again at the
// unit before a seek's offset that was waiting for its other half.
template <bool reads = true, class Fetch> int claimed_fetch(int reader, bool bad_arguments, Fetch fetch)
{
    const auto number = static_cast<std::uint32_t>(reader);
    Slot &s = slot_of(reader);
    const std::uint32_t seen = try_claim(reader, s);
    if (seen != number)
        return refuse_claim(number, seen);
    if (bad_arguments)
        return refuse_buffer(s, number);
    if (reads && s.unit_before_waits && !unit_before_shown(s))
        return fail_claimed(s, number);
    return fetch(*s.reader);
}

} // namespace

namespace rowfetch {

void forget_readers_in_use()
{
    // A slot is in use only while its reader is counted in.
    if (open_count.load(std::memory_order_relaxed) == 0)
        return;
    std::uint32_t still_open = 0;
    for (Slot &s : slots) {
        const std::uint32_t word = s.word.load(std::memory_order_relaxed);
        if ((word & in_use) != 0) {
            if (s.reader != nullptr)
                close_reader(s.reader);
            s.reader = nullptr;
            s.word.store(0, std::memory_order_relaxed);
        } else if (word != 0) {
            ++still_open;
        }
    }
    open_count.store(still_open, std::memory_order_relaxed);
}

} // namespace rowfetch

namespace {

constexpr int all_options = text_options | ROWFETCH_UTF8_NAME | ROWFETCH_WHOLE_LINES;

// Opens a reader on name with options, once name and options have passed
// their checks.  Its memory holds the reader, the room for raw bytes of
// one that may decode, and its name.  The slot is taken last, once nothing
// can fail: a failed open uses up no number.
int open_reader(const char *name, int options)
{
    close_in_children_of_fork();
    FileHandle file;
    if (!open_file(name, file, options))
        return ROWFETCH_ERROR;
    const std::size_t raw = (options & decoding_options) != 0 ? raw_size : 0;
    const std::size_t name_size = std::strlen(name) + 1;
    const std::size_t memory = sizeof(Reader) + raw + name_size;
    // Zeroed: a scanner's loads reach past the bytes read, into the rest
    // of the block and its slack, and must find defined bytes there.
    auto *r = static_cast<Reader *>(take_memory(memory));
    if (r == nullptr) {
        close_file(file);
        return refuse(Refusal::no_memory);
    }
    start_reader(*r, file, options);
    r->memory = memory;
    auto *after = reinterpret_cast<unsigned char *>(r + 1);
    if (raw != 0)
        r->text.raw = after;
    char *copy = reinterpret_cast<char *>(after + raw);
    std::memcpy(copy, name, name_size);
    r->name = copy;
    r->how = options & (ROWFETCH_UTF8_NAME | any_length);
    const std::uint32_t number = take_slot(r);
    if (number == 0) {
        close_reader(r);
        return refuse(Refusal::no_room);
    }
    return static_cast<int>(number);
}

// A refill for RowInfoEx, which hands out no row: a high surrogate that
// the file ends with for now waits for what a writer appends, as under
// ROWFETCH_WHOLE_LINES; a fetch that then finds nothing more makes it
// U+FFFD at the end of its last line, as it would have without the look.
int refill_for_info(Reader &r)
{
    const bool whole_lines = r.whole_lines;
    r.whole_lines = true;
    const int got = refill(r);
    r.whole_lines = whole_lines;
    return got;
}

// Under ROWFETCH_BOM, what the file is becomes known with its first read.
int text_of(Reader &r, long long &value)
{
    if (!r.text.decided && r.position >= r.count && refill_for_info(r) < 0)
        return ROWFETCH_ERROR;
    value = text_kind(r);
    return ROWFETCH_OK;
}

int info_of(Reader &r, int item, long long &value)
{
    switch (item) {
    case ROWFETCH_INFO_TEXT:
        return text_of(r, value);
    case ROWFETCH_INFO_OFFSET:
        // A CR that ended the last read ended a line: whether an LF comes
        // next, which would be part of that line end, is worth a read; past
        // a range's end, which reads no more, one of that unit alone.
        if (r.text.after_cr && r.position >= r.count &&
            (r.range.span == Span::past ? !pass_lf_after_range(r) : refill_for_info(r) < 0))
            return ROWFETCH_ERROR;
        value = offset_at(r, r.position);
        // Before the range's first line is found, the range's start stands
        // for it (a unit's start in UTF-16): a seek there starts the range
        // again.
        if (r.range.span == Span::skipping || r.range.span == Span::unsettled)
            value = (r.text.options & decoding_options) != 0 ? r.range.start & ~1LL : r.range.start;
        return ROWFETCH_OK;
    case ROWFETCH_INFO_LINES:
        value = r.lines;
        return ROWFETCH_OK;
    case ROWFETCH_INFO_REPLACED: {
        const int replaced = names_another(r.name, r.how, r.file);
        value = replaced;
        return replaced < 0 ? ROWFETCH_ERROR : ROWFETCH_OK;
    }
    case ROWFETCH_INFO_FILE: {
        unsigned long long id = 0;
        if (!identity_of(r.file, id))
            return ROWFETCH_ERROR;
        value = static_cast<long long>(id);
        return ROWFETCH_OK;
    }
    default:
        return size_of(r.file, value) ? ROWFETCH_OK : ROWFETCH_ERROR;
    }
}

bool known_item(int item)
{
    return item >= ROWFETCH_INFO_TEXT && item <= ROWFETCH_INFO_FILE;
}

// Reads the file's first bytes for the mark that r's options look for,
// and settles what r takes the file to be: which bytes are characters
// depends on it.  mark: its length, or 0.
bool settle_from_start(Reader &r, std::size_t &mark)
{
    unsigned char head[3];
    std::size_t n = 0;
    if (!read_head(r, head, n))
        return false;
    mark = settle_text(r, head, n);
    return true;
}

// Starts r again at the top of its file, as at its open.
void restart(Reader &r)
{
    slot_of(static_cast<int>(r.number)).unit_before_waits = false;
    const int options = r.text.options | (r.whole_lines ? ROWFETCH_WHOLE_LINES : 0);
    unsigned char *raw = r.text.raw;
    start_reader(r, r.file, options);
    r.text.raw = raw;
}

// Undoes what a refused seek did to the file: a reader that had not
// settled what its file is had read nothing, and goes back to the start,
// keeping a range that waits for the file's mark; any other, to where it
// had read to.  The reason for the refusal stays.
void undo_seek(Reader &r, bool had_read)
{
    const int why = system_error();
    if (had_read) {
        seek_file(r.file, r.file_pos);
    } else {
        const Range range = r.range;
        seek_file(r.file, 0);
        restart(r);
        r.range = range;
    }
    set_system_error(why);
}

// The unit of the file before offset (zeros at the start, or where the
// file ends before it), read before a seek there: under
// ROWFETCH_CR_ENDS_LINE no row starts at the LF of a CR LF, and a seek past
// a range's end needs to know whether a line ended there.  got: how many
// of the unit's bytes the file has; a unit that the file ends inside is
// zeros too, as its first byte alone says nothing (0D may become U+000D or
// U+4E0D).  The file is left at offset.
bool read_unit_before(Reader &r, long long offset, unsigned char (&unit)[2], long &got)
{
    const int n = unit_bytes(r);
    unit[0] = unit[1] = 0;
    got = n;
    if (offset < n)
        return seek_file(r.file, offset);
    got = 0;
    if (seek_file(r.file, offset - n))
        got = read_file(r.file, unit + 2 - n, static_cast<std::size_t>(n));
    if (got < 0)
        return false;
    if (got < n)
        unit[0] = unit[1] = 0;
    return seek_file(r.file, offset);
}

// Takes before, the unit before where r now stands, as the unit last read:
// a CR that ends lines takes an LF next along, and a range goes on from it.
void take_unit_before(Reader &r, const unsigned char (&before)[2])
{
    const unsigned last = unit_value(r, before[0], before[1]);
    r.text.after_cr = last == 0x0D && ends_line(r, last);
    r.range.tail[0] = before[0];
    r.range.tail[1] = before[1];
}

// The unit before a seek's offset had only its first byte: once its other
// half has come, it is taken as the seek would have taken it whole, so the
// rows are those a reader seeking there now gives.  Until then the file has
// not reached the offset, and nothing has been read since the seek.  False,
// with the system's reason, when the read fails (the next call reads
// again).
[[gnu::noinline]] bool unit_before_shown(Slot &s)
{
    Reader &r = *s.reader;
    unsigned char before[2];
    long got = 0;
    if (!read_unit_before(r, r.file_pos, before, got))
        return false;
    if (got < unit_bytes(r))
        return true;
    s.unit_before_waits = false;
    take_unit_before(r, before);
    // Past a range's end, in the line that end falls in: a line end here
    // ended that line.
    if (r.range.span == Span::finishing)
        reach_end(r);
    return true;
}

// Moves r to offset, its file already there, as a text of kind: what was
// read ahead goes.  before is the unit before offset.  A range stays, and
// offset tells where in it r is: past its end, only inside the line that
// end falls in has it rows to give.  False when the file cannot be put
// back at offset after a look for that line's end.
bool move_to(Reader &r, long long offset, unsigned char kind, const unsigned char (&before)[2])
{
    Range range = r.range;
    restart(r);
    r.text.decided = true;
    r.text.kind = kind;
    r.file_pos = offset;
    take_unit_before(r, before);
    if (range.span == Span::whole)
        return true;
    if (range.span == Span::unsettled && range.end != no_end)
        range.end = unit_start(range.end, unit_bytes(r));
    range.tail[0] = before[0];
    range.tail[1] = before[1];
    range.cr_pending = false;
    range.span = Span::inside;
    if (offset >= range.end) {
        r.range = range;
        const long long next = first_line_start(r, range.end);
        range.span = next >= 0 && offset >= next ? Span::past : Span::finishing;
        if (!seek_file(r.file, offset))
            return false;
    }
    r.range = range;
    return true;
}

// Refuses an odd offset in a file read as UTF-16.  A reader that has not
// read yet looks at the file's first bytes to know; on a refusal or a
// failure the reader is as it was.
int refuse_odd(Reader &r, long long offset)
{
    if (offset % 2 == 0)
        return ROWFETCH_OK;
    const bool had_read = r.text.decided;
    std::size_t mark = 0;
    int rc = ROWFETCH_OK;
    if (!had_read && !settle_from_start(r, mark))
        rc = ROWFETCH_ERROR;
    else if (decodes_utf16(r))
        rc = refuse(Refusal::invalid_argument);
    if (rc != ROWFETCH_OK)
        undo_seek(r, had_read);
    return rc;
}

int range_reader(Reader &r, long long start, long long end);

int seek_reader(Reader &r, long long offset)
{
    if (offset < 0)
        return refuse(Refusal::invalid_argument);
    // A range begins anew at its start, or before it.
    if (r.range.span != Span::whole && offset <= r.range.start) {
        const int rc = refuse_odd(r, offset);
        return rc != ROWFETCH_OK ? rc : range_reader(r, r.range.start, r.range.end == no_end ? -1 : r.range.end);
    }
    if (offset == 0) {
        // The top again, mark and all.
        if (!seek_file(r.file, 0))
            return ROWFETCH_ERROR;
        restart(r);
        return ROWFETCH_OK;
    }
    const bool had_read = r.text.decided;
    std::size_t mark = 0;
    unsigned char before[2];
    long got = 0;
    int rc = ROWFETCH_OK;
    if (!had_read && !settle_from_start(r, mark))
        rc = ROWFETCH_ERROR;
    else if (decodes_utf16(r) && offset % 2 != 0)
        rc = refuse(Refusal::invalid_argument);
    else if (!read_unit_before(r, offset, before, got))
        rc = ROWFETCH_ERROR;
    if (rc != ROWFETCH_OK) {
        undo_seek(r, had_read);
        return rc;
    }
    const bool moved = move_to(r, offset, r.text.kind, before);
    // Half a unit before offset waits for its other half, where it may
    // matter: a CR, or a line end for a range.  A seek past the end that
    // found none of it cannot see a CR written there later.
    const bool matters = (r.text.options & ROWFETCH_CR_ENDS_LINE) != 0 || r.range.span != Span::whole;
    slot_of(static_cast<int>(r.number)).unit_before_waits = matters && got > 0 && got < unit_bytes(r);
    return moved ? ROWFETCH_OK : ROWFETCH_ERROR;
}

// LineRangeEx: r delivers the lines that begin in [start, end) of its
// file, end -1 for none.  The first line begins after the mark, at 0;
// any other after a line end, so a range that starts inside a line first
// passes over the rest of it.
int range_reader(Reader &r, long long start, long long end)
{
    if (start < 0 || (end < start && end != -1))
        return refuse(Refusal::invalid_argument);
    if (start == 0 && end == -1) {
        const Range kept = r.range;
        r.range = Range{};
        const int rc = seek_reader(r, 0);
        if (rc != ROWFETCH_OK)
            r.range = kept;
        return rc;
    }
    // Which bytes are characters depends on the mark: a file that may yet
    // get one has its range placed once it has shown.
    const bool had_read = r.text.decided;
    unsigned char head[3];
    std::size_t n = 0;
    if (!read_head(r, head, n)) {
        undo_seek(r, had_read);
        return ROWFETCH_ERROR;
    }
    const bool marked = (r.text.options & decoding_options) != 0;
    const bool unsettled = marked && mark_unfinished(r, head, n);
    const std::size_t mark = marked && !unsettled ? settle_text(r, head, n) : 0;
    Range range{};
    range.start = start;
    range.end = end < 0 ? no_end : end;
    const Range kept = r.range;
    r.range = range;
    const long long from = unsettled ? 0 : range_from(r, mark);
    if (!seek_file(r.file, from)) {
        r.range = kept;
        undo_seek(r, had_read);
        return ROWFETCH_ERROR;
    }
    const unsigned char kind = r.text.kind;
    restart(r);
    r.range = range;
    if (unsettled) {
        r.range.span = Span::unsettled;
        return ROWFETCH_OK;
    }
    r.text.decided = true;
    r.text.kind = kind;
    begin_range(r, from);
    return ROWFETCH_OK;
}

} // namespace

extern "C" ROWFETCH_API int ROWFETCH_CALL LineOpenEx(const char *name)
{
    if (!name_ok(name))
        return ROWFETCH_ERROR;
    return open_reader(name, 0);
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineOpenWithEx(const char *name, int options)
{
    const int utf16 = ROWFETCH_UTF16LE | ROWFETCH_UTF16BE;
    if (name == nullptr || (options & ~all_options) != 0 || (options & utf16) == utf16)
        return refuse(Refusal::invalid_argument);
    return open_reader(name, options | any_length);
}

extern "C" ROWFETCH_API int ROWFETCH_CALL RowInfoEx(int reader, int item, long long *value)
{
    return claimed_fetch(reader, value == nullptr || !known_item(item), [=](Reader &r) {
        long long found = 0;
        const int rc = info_of(r, item, found);
        if (rc == ROWFETCH_OK)
            *value = found;
        r.claim->store(r.number, std::memory_order_release);
        return rc;
    });
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineSeekEx(int reader, long long offset)
{
    return claimed_fetch<false>(reader, false, [=](Reader &r) {
        const int rc = seek_reader(r, offset);
        r.claim->store(r.number, std::memory_order_release);
        return rc;
    });
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineRangeEx(int reader, long long start, long long end)
{
    return claimed_fetch<false>(reader, false, [=](Reader &r) {
        const int rc = range_reader(r, start, end);
        r.claim->store(r.number, std::memory_order_release);
        return rc;
    });
}

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchEx(int reader, char *buffer, int size)
{
    return claimed_fetch(reader, bad_buffer(buffer, size), [=](Reader &r) {
        return fetch_numbered(r, buffer, static_cast<std::size_t>(size)); // ends the claim
    });
}

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchManyEx(int reader, char *buffer, int size)
{
    return claimed_fetch(reader, buffer == nullptr || size < many_min, [=](Reader &r) {
        return fetch_many(r, buffer, static_cast<std::size_t>(size)); // ends the claim
    });
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineCloseEx(int reader)
{
    Slot &s = slot_of(reader);
    const std::uint32_t seen = try_claim(reader, s);
    if (seen != static_cast<std::uint32_t>(reader))
        return refuse_claim(static_cast<std::uint32_t>(reader), seen);
    // Out of the slot before it is closed: a fork meanwhile leaves the
    // child a slot to empty, never a reader to close twice.
    Reader *r = s.reader;
    s.reader = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    close_reader(r);
    give_back(s);
    return ROWFETCH_OK;
}
