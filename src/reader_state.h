// The library's one process-wide record.
#ifndef ROWFETCH_READER_STATE_H
#define ROWFETCH_READER_STATE_H

#include <cstddef>

#include "file_io.h"
#include "rowfetch.h"

namespace rowfetch {

inline constexpr int block_size = ROWFETCH_BLOCK_SIZE;
inline constexpr int line_limit = ROWFETCH_LINE_LIMIT;
inline constexpr int name_max = ROWFETCH_NAME_MAX;
// A scanner may load this many bytes past the window it searches; block
// carries that much slack so that its loads stay inside the array.
inline constexpr int scan_slack = 32;

// Assembles the open file's next line and delivers it into buffer, size
// bytes; RowFetch has checked its arguments and that a file is open.
using FetchLine = int (*)(char *buffer, std::size_t size);

// Picks the line assembly for this processor, stores it in the record and
// runs it: the first RowFetch pays for the choice, never the load.
int choose_fetch_line(char *buffer, std::size_t size);

struct ReaderState {
    int open;             // 0: Closed, 1: Open
    FileHandle file;
    char name[name_max + 1];
    unsigned char block[block_size + scan_slack];
    int count;            // valid bytes in block
    int position;         // next byte of block to consume; >= count: refill
    unsigned char line[block_size];
    FetchLine fetch_line = choose_fetch_line;
};

extern ReaderState reader;

// Refills reader.block with one read of the file: 1 with bytes, 0 when
// the file has none now, -1 on a read error.  position is reset only when
// bytes came in.
int refill();

} // namespace rowfetch

#endif
