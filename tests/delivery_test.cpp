// SPDX-License-Identifier: MIT
// The bounded copy into the host's buffer, refused fetches, read errors,
// and a file that grows after its end was reached.
#include <climits>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;
using host::Row;

class Delivery : public host::ReaderTest {
protected:
    void open(const std::string &bytes)
    {
        name = dir.file("in.txt", bytes);
        ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    }

    std::string name;
};

TEST_F(Delivery, BoundedCopyAtEverySizeAroundTheLine)
{
    // Below, at and above the line's length: no terminator until size
    // exceeds it, NUL padding to exactly size bytes after that.
    for (int size = 0; size <= 9; ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        open("hello\nnext\n");
        EXPECT_EQ(host::fetch(size), host::delivered("hello", size));
        EXPECT_EQ(host::fetch(16), host::delivered("next", 16)) << "rest of line consumed";
        ASSERT_EQ(api().close(), ROWFETCH_OK);
    }
}

TEST_F(Delivery, FullPieceAtLimitAndLimitPlusOne)
{
    const std::string piece(ROWFETCH_LINE_LIMIT, 'p');
    open(piece + piece + "\n");
    Row at_limit = host::fetch(ROWFETCH_LINE_LIMIT);
    EXPECT_EQ(at_limit, host::delivered(piece, ROWFETCH_LINE_LIMIT));
    Row with_nul = host::fetch(ROWFETCH_LINE_LIMIT + 1);
    EXPECT_EQ(with_nul, host::delivered(piece, ROWFETCH_LINE_LIMIT + 1));
    EXPECT_EQ(with_nul.bytes.back(), '\0');
}

// Pieces are cut at the line limit whatever the size: each comes as a row
// of its own, cut to size.
TEST_F(Delivery, PiecesAreCutAtTheLimitWhateverTheSize)
{
    std::string line;
    for (int i = 0; i < 40000; ++i)
        line += static_cast<char>('a' + i % 26);
    open(line + "\nnext\n");
    const int limit = ROWFETCH_LINE_LIMIT;
    EXPECT_EQ(host::fetch_all(256), host::delivered_all({line.substr(0, limit), line.substr(limit, limit),
                                                          line.substr(2 * limit), "next"},
                                                         256));
}

TEST_F(Delivery, NulEndsWhatTheHostSees)
{
    using namespace std::string_literals;
    open("ab\0cd\nef\n"s);
    Row row = host::fetch(8);
    EXPECT_EQ(row.rc, ROWFETCH_OK);
    EXPECT_EQ(row.bytes, "ab\0\0\0\0\0\0"s);
    EXPECT_EQ(host::fetch(8), host::delivered("ef", 8));
}

TEST_F(Delivery, NullBufferWithSizeZeroConsumesTheLine)
{
    open("skip\nkeep\n");
    EXPECT_EQ(api().fetch(nullptr, 0), ROWFETCH_OK);
    EXPECT_EQ(host::fetch(8), host::delivered("keep", 8));
    EXPECT_EQ(api().fetch(nullptr, 0), ROWFETCH_END);
}

TEST_F(Delivery, RefusedFetchConsumesNothing)
{
    open("first\nsecond\n");
    char buffer[4] = {'u', 'u', 'u', 'u'};
    for (int size : {-1, INT_MIN})
        EXPECT_EQ(api().fetch(buffer, size), ROWFETCH_ERROR) << size;
    EXPECT_EQ(std::string(buffer, 4), "uuuu");
    EXPECT_EQ(api().fetch(nullptr, 1), ROWFETCH_ERROR);
    EXPECT_EQ(api().fetch(nullptr, INT_MAX), ROWFETCH_ERROR);
    EXPECT_EQ(host::fetch(8), host::delivered("first", 8));
}

TEST_F(Delivery, DataAppendedAfterTheEndIsDelivered)
{
    open("a\n");
    EXPECT_EQ(host::fetch_all(8), host::delivered_all({"a"}, 8));
    EXPECT_EQ(host::fetch(8).rc, ROWFETCH_END);
    host::write_file(name, "b\r\nc\n", true);
    EXPECT_EQ(host::fetch_all(8), host::delivered_all({"b", "c"}, 8));
    host::write_file(name, "tail", true);
    EXPECT_EQ(host::fetch_all(8), host::delivered_all({"tail"}, 8));
    // A last line is delivered when the end is met; what is appended later
    // comes out as a line of its own.
    host::write_file(name, "-more\n", true);
    EXPECT_EQ(host::fetch_all(8), host::delivered_all({"-more"}, 8));
}

#ifdef __linux__
TEST_F(Delivery, ReadErrorIsNotEndOfFile)
{
    // Reading this process's memory from address 0 fails with an I/O error.
    ASSERT_EQ(api().open("/proc/self/mem"), ROWFETCH_OK);
    EXPECT_EQ(host::fetch(8).rc, ROWFETCH_ERROR);
    EXPECT_EQ(host::fetch(8).rc, ROWFETCH_ERROR);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}
#endif

} // namespace
