// The library's one process-wide record and the stream calls it makes.
#ifndef ROWFETCH_READER_STATE_H
#define ROWFETCH_READER_STATE_H

#include <cstddef>
#include <cstdio>

#include "rowfetch.h"

namespace rowfetch {

inline constexpr int block_size = ROWFETCH_BLOCK_SIZE;
inline constexpr int line_limit = ROWFETCH_LINE_LIMIT;
inline constexpr int name_max = ROWFETCH_NAME_MAX;
// The scanner may load this many bytes past the window it searches; block
// carries that much slack so that its loads stay inside the array.
inline constexpr int scan_slack = 32;

struct ReaderState {
    int open;             // 0: Closed, 1: Open
    std::FILE *stream;
    char name[name_max + 1];
    unsigned char block[block_size + scan_slack];
    int count;            // valid bytes in block; 0 after a read that yielded none
    int position;         // next byte of block to consume; >= count: refill
    unsigned char line[block_size];
};

extern ReaderState reader;

// Stream access, kept apart so that builds for fault tests can replace the
// reads.  open_stream returns null for anything that is not a readable file.
std::FILE *open_stream(const char *name);
void close_stream(std::FILE *stream);
// Refills reader.block: 1 with bytes, 0 when the file has none now, -1 on a
// read error.  position is reset only when bytes came in.
int refill();

} // namespace rowfetch

#endif
