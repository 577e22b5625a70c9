// SPDX-License-Identifier: MIT
// Refilling the block from the open file, through a seam that builds for
// fault tests can replace.
#include "classic_reader.h"

namespace rowfetch {

namespace {

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: fault tests replace the classic reader's block reads.
// The hook returns the number of bytes it placed, or -1 for a read error.
using ReadFn = long (*)(void *, std::size_t);
ReadFn read_hook = nullptr;
#endif

long read_block(Reader &r, void *into, std::size_t size)
{
#ifdef ROWFETCH_TEST_SEAM
    if (read_hook != nullptr && &r == &classic.reader)
        return read_hook(into, size);
#endif
    return read_file(r.file, into, size);
}

} // namespace

int refill(Reader &r)
{
    long n = read_block(r, r.block, block_size);
    r.count = n > 0 ? static_cast<int>(n) : 0;
    if (n <= 0)
        return n < 0 ? -1 : 0;
    r.position = 0;
    return 1;
}

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
extern "C" ROWFETCH_API void ROWFETCH_CALL RowFetchTestSetRead(rowfetch::ReadFn fn)
{
    rowfetch::read_hook = fn;
}
#endif
