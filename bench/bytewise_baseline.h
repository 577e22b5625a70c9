// SPDX-License-Identifier: MIT
// The straightforward reader, one byte at a time, kept as the benchmark's
// baseline: the same results as RowFetch, without bulk scanning.
#ifndef ROWFETCH_BENCH_BYTEWISE_BASELINE_H
#define ROWFETCH_BENCH_BYTEWISE_BASELINE_H

#include <cstdio>
#include <cstring>

namespace baseline {

struct BytewiseReader {
    std::FILE *stream = nullptr;
    unsigned char block[16384];
    int count = 0;
    int position = 16384;
    unsigned char line[16384];

    // 1 with a line in buffer (strncpy'd), 0 at the end of the file.
    int fetch(char *buffer, int size)
    {
        int kept = 0;
        for (;;) {
            if (position >= count) {
                count = static_cast<int>(std::fread(block, 1, sizeof block, stream));
                if (count == 0) {
                    if (kept == 0)
                        return 0;
                    break;
                }
                position = 0;
            }
            unsigned char c = block[position++];
            if (c == '\n')
                break;
            if (c == '\r' || c == 0x1A)
                continue;
            line[kept++] = c;
            if (kept == 16383)
                break;
        }
        line[kept] = 0;
        std::strncpy(buffer, reinterpret_cast<char *>(line), static_cast<std::size_t>(size));
        return 1;
    }
};

} // namespace baseline

#endif
