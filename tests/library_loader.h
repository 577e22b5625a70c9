// SPDX-License-Identifier: MIT
// Loading a rowfetch library at run time and binding its exports, as a
// foreign host does.  No test framework: the fuzz target uses it too.
#ifndef ROWFETCH_TESTS_LIBRARY_LOADER_H
#define ROWFETCH_TESTS_LIBRARY_LOADER_H

#include <cstddef>

#include "rowfetch.h"

namespace loader {

struct Api {
    LineInitFn init;
    LineOpenFn open;
    RowFetchFn fetch;
    LineCloseFn close;
    // Null in a build from before the numbered readers.
    LineOpenExFn open_ex;
    RowFetchExFn fetch_ex;
    LineCloseExFn close_ex;
    // Null in a build from before the many-rows call.
    RowFetchManyExFn fetch_many_ex;
    // Null in a build from before the text options.
    LineOpenWithExFn open_with_ex;
    RowInfoExFn info_ex;
    // Null in a build from before positions.
    LineSeekExFn seek_ex;
    LineRangeExFn range_ex;
    void *module;
};

// The reason the calling thread's last failed call left: errno, or
// GetLastError() on Windows.
int last_error();
void clear_last_error();

// The test builds' replacement for the library's block reads: bytes placed,
// 0 for the end of the file, -1 for a read error.
using ReadHook = long (*)(void *into, std::size_t size);
// reader: 0 for the classic reader, else a numbered reader's number.
using SetReadHook = void(ROWFETCH_CALL *)(ReadHook, int reader);

// Loads the library at path, or at the path in the environment variable
// ROWFETCH_TEST_LIBRARY when that is set (to run a suite against another
// build); aborts the program when it cannot be loaded or lacks one of the
// four classic exports.  With ROWFETCH_TEST_SCANNER set (portable, sse2, avx512) a
// test build is switched to that scanner; where the processor lacks it the
// program exits with 77 (skipped).
Api load(const char *path);
// The library at path itself, as it chooses its scanner: no environment.
Api load_exactly(const char *path);
// An extra export of the loaded library, or null.
void *symbol(const Api &api, const char *name);

// The scanners a test build can be switched to (RowFetchTestUseScanner):
// false where the library is no test build, or lacks that scanner on this
// processor.
enum class Scanner { chosen = 0, portable = 1, sse2 = 2, ssse3 = 3, avx512 = 4 };
bool use_scanner(const Api &api, Scanner scanner);

} // namespace loader

#endif
