// SPDX-License-Identifier: MIT
// Reading the open file into the block, through a seam that builds for
// fault tests can replace.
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

long read_block(Reader &r, void *into, std::size_t size)
{
#ifdef ROWFETCH_TEST_SEAM
    // The classic reader's number is 0, a numbered reader's never.
    if (read_hook != nullptr && r.number == hooked_reader)
        return counted(r, read_hook(into, size));
#endif
    return counted(r, read_file(r.file, into, size));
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

long long offset_at(const Reader &r, int at)
{
    const unsigned char *block = r.block();
    const int end = r.count > 0 ? r.count : 0;
    int from = at < end ? at : end;
    // CR and SUB bytes that a row would start with are dropped from it (or
    // are the LF of a CR LF that a CR already ended): the row comes from
    // the byte after them.  Not a CR that ends lines: one still here is
    // that of a CR LF, and a row never starts at the LF of a CR LF.
    const unsigned char cr = (r.text.options & ROWFETCH_CR_ENDS_LINE) != 0 ? 0x1A : 0x0D;
    while (from < end && from >= r.region_end && (block[from] == cr || block[from] == 0x1A))
        ++from;
    long long offset = r.file_pos - pending_bytes(r.text) - unread_length(r, from, static_cast<std::size_t>(end - from));
    // A piece of decoded text that ended inside a character: the next row
    // comes from that character's first byte in the file.
    if (from < end && (block[from] & 0xC0) == 0x80 && decodes_utf16(r)) {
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
}

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
extern "C" ROWFETCH_API void ROWFETCH_CALL RowFetchTestSetRead(rowfetch::ReadFn fn, int reader)
{
    rowfetch::read_hook = fn;
    rowfetch::hooked_reader = static_cast<std::uint32_t>(reader);
}
#endif
