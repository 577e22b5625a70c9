// SPDX-License-Identifier: MIT
// An independent model of the reader, written for clarity, not speed: one
// byte at a time, straight from the documented rules.  Tests and the fuzz
// target compare the library with it call by call.
#ifndef ROWFETCH_TESTS_REFERENCE_MODEL_H
#define ROWFETCH_TESTS_REFERENCE_MODEL_H

#include <cstddef>
#include <functional>
#include <string>

namespace model {

inline constexpr std::size_t block_size = 16384;
inline constexpr std::size_t line_limit = 16383;
// What a batch reads into at most: the block and the line's room.
inline constexpr std::size_t many_window = 4 * block_size;

// One read: result > 0 with that many bytes, 0 at the end of the file, -1
// for a read error.
struct Read {
    long result;
    std::string bytes;
};
// Asked for at most the given number of bytes.
using ReadFn = std::function<Read(std::size_t)>;

struct Fetch {
    int rc;
    std::string line; // the kept bytes, when rc is 1
};

class Reader {
public:
    int init();
    // opened: whether the file could be opened.
    int open(bool opened);
    int close();
    // RowFetch: read is asked for one block of block_size bytes at a time.
    Fetch fetch(bool arguments_valid, const ReadFn &read);
    // RowFetchManyEx with a buffer of size bytes: rc is the number of bytes
    // in line (the rows, each with its line feed), 0 or -1.
    Fetch many(bool arguments_valid, std::size_t size, const ReadFn &read);
    bool is_open() const { return open_; }

private:
    bool open_ = false;
    std::string block_;
    std::size_t next_ = 0;
    std::size_t clean_ = 0;   // block_[next_, clean_) is kept bytes, no line feed
    bool filled_ = false;     // the last read gave all it was asked for
    bool error_held_ = false; // a batch with rows met a read error

    Read read_into_block(std::size_t asked, const ReadFn &read);
};

// The size bytes that strncpy(buffer, line, size) leaves in buffer.
std::string host_view(const std::string &line, std::size_t size);

} // namespace model

#endif
