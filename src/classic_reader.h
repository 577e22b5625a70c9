// SPDX-License-Identifier: MIT
// The reader of the four classic functions: one per process.
#ifndef ROWFETCH_CLASSIC_READER_H
#define ROWFETCH_CLASSIC_READER_H

#include "reader_state.h"

namespace rowfetch {

struct ClassicReader {
    int open; // 0: Closed, 1: Open
    char name[name_max + 1];
    Reader reader;
};

extern ClassicReader classic;

} // namespace rowfetch

#endif
