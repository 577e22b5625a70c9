// SPDX-License-Identifier: MIT
// The test suite's view of the library: loaded at run time and called
// through the four exports, as a foreign host does.
#ifndef ROWFETCH_TESTS_HOST_H
#define ROWFETCH_TESTS_HOST_H

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "library_loader.h"
#include "rowfetch.h"

namespace host {

using loader::Api;

// The library under test, loaded once per process; aborts the test program
// when it cannot be loaded or lacks an export.
const Api &api();

// What one RowFetch call returned and the host buffer's size bytes after it.
struct Row {
    int rc;
    std::string bytes;
    bool operator==(const Row &) const = default;
};
// Keeps failure messages short: result, length and the first bytes.
void PrintTo(const Row &row, std::ostream *os);

// Calls RowFetch with a buffer of size bytes between guard bytes, checks
// (as gtest failures) that the guards survive and that the buffer is left
// as it was unless a line was delivered.
Row fetch(int size);

// Calls RowFetch until it returns something other than 1, the last row
// included.
std::vector<Row> fetch_all(int size);

// The host's view of a delivered line: strncpy(buffer, line, size).
Row delivered(std::string_view line, int size);
// Rows for these lines at this size, followed by the closing result.
std::vector<Row> delivered_all(const std::vector<std::string> &lines, int size, int last = 0);

// A scratch folder removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    // Writes bytes to a file in the folder and returns its name.
    std::string file(const std::string &name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

void write_file(const std::string &name, std::string_view bytes, bool append = false);

// A test that starts and ends with the reader reset, and has a scratch
// folder for its files.
class ReaderTest : public testing::Test {
protected:
    void SetUp() override { api().init(); }
    void TearDown() override { api().init(); }

    TempDir dir;
};

// Reads a whole file through the library with the given buffer size.
std::vector<Row> read_file(const std::string &name, int size = ROWFETCH_BLOCK_SIZE);

#ifndef _WIN32
// For a SIGALRM handler that must find reader busy in a call: while the
// reader is not yet refused as busy (on a loaded machine the call may not
// have taken it when the timer fires), sets the timer again for 100 ms and
// is true, 100 times at most (looks counts them); then false, so that the
// call ends either way.  Safe in a signal handler.
bool not_busy_yet(int reader, volatile sig_atomic_t &looks);
#endif

} // namespace host

#endif
