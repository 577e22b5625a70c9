// SPDX-License-Identifier: MIT
// The reader's two states and the calls that move between them.
#include <cstdio>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;
using host::Row;

// ReaderTest calls init around each test. The base's dir is built before these members, so the two
// files exist before the test body runs.
class Lifecycle : public host::ReaderTest {
protected:
    std::string first = dir.file("first.txt", "one\ntwo\nthree\n");
    std::string second = dir.file("second.txt", "alpha\nbeta\n");

    // The closed state shows in two ways: fetch and close both return ERROR. Through host::fetch,
    // the fetch must also leave the buffer untouched.
    static void expect_closed()
    {
        EXPECT_EQ(host::fetch(8).rc, ROWFETCH_ERROR);
        EXPECT_EQ(api().close(), ROWFETCH_ERROR);
    }
    static void expect_line(const std::string &line)
    {
        // A 16-byte buffer is longer than every line here, so each row is the line padded with
        // NULs.
        EXPECT_EQ(host::fetch(16), host::delivered(line, 16));
    }
};

#ifdef _WIN32
// The file can be deleted only once no stream holds it.
bool released(const std::string &name)
{
    // This deletes the file, so it can answer only once per name.
    return std::remove(name.c_str()) == 0;
}
#else
// The count includes the descriptor the iterator itself opens. Both counts compared in a test
// include it, so the comparison still holds.
std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}
#endif

// Deliberately no LineInit first: the library starts out Closed.
TEST(FreshLibrary, OpensWithoutInit)
{
    // A plain TEST, not the fixture, so nothing calls init first. The refused close shows the
    // library starts Closed.
    host::TempDir dir;
    const std::string name = dir.file("a.txt", "x\n");
    EXPECT_EQ(api().close(), ROWFETCH_ERROR);
    EXPECT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    EXPECT_EQ(host::fetch_all(4), host::delivered_all({"x"}, 4));
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

TEST_F(Lifecycle, ClosedRefusesFetchAndClose)
{
    EXPECT_EQ(api().init(), ROWFETCH_OK);
    // The calls are repeated because a refusal must not change the state.
    for (int i = 0; i < 3; ++i)
        expect_closed();
}

TEST_F(Lifecycle, SecondOpenIsRefusedAndReadingGoesOn)
{
    ASSERT_EQ(api().open(first.c_str()), ROWFETCH_OK);
    expect_line("one");
    EXPECT_EQ(api().open(second.c_str()), ROWFETCH_ERROR);
    // Even the file already open is refused, and the next fetch goes on from where reading stood.
    EXPECT_EQ(api().open(first.c_str()), ROWFETCH_ERROR);
    expect_line("two");
    expect_line("three");
    EXPECT_EQ(host::fetch(16).rc, ROWFETCH_END);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

TEST_F(Lifecycle, FailedOpenStaysClosed)
{
    const std::string missing = (dir.path() / "missing.txt").string();
    EXPECT_EQ(api().open(missing.c_str()), ROWFETCH_ERROR);
    expect_closed();
    // Null, a directory and an empty name each fail the same way as a missing file. Each leaves
    // the reader closed, and a good open still works afterwards.
    EXPECT_EQ(api().open(nullptr), ROWFETCH_ERROR);
    expect_closed();
    EXPECT_EQ(api().open(dir.path().string().c_str()), ROWFETCH_ERROR) << "a directory";
    expect_closed();
    EXPECT_EQ(api().open(""), ROWFETCH_ERROR);
    expect_closed();
    ASSERT_EQ(api().open(first.c_str()), ROWFETCH_OK);
    expect_line("one");
}

TEST_F(Lifecycle, EndOfFileKeepsTheFileOpen)
{
    ASSERT_EQ(api().open(second.c_str()), ROWFETCH_OK);
    EXPECT_EQ(host::fetch_all(16), host::delivered_all({"alpha", "beta"}, 16));
    // The end is reported again and again, not as an error. The refused open and the successful
    // close show the file stayed open past its end.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host::fetch(16).rc, ROWFETCH_END);
    EXPECT_EQ(api().open(first.c_str()), ROWFETCH_ERROR);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
    // Once closed, a second close is refused.
    EXPECT_EQ(api().close(), ROWFETCH_ERROR);
}

TEST_F(Lifecycle, ReopenStartsAtFirstByte)
{
    ASSERT_EQ(api().open(first.c_str()), ROWFETCH_OK);
    expect_line("one");
    expect_line("two");
    ASSERT_EQ(api().close(), ROWFETCH_OK);
    // Reopening the same file after close starts again at "one", not at "three".
    ASSERT_EQ(api().open(first.c_str()), ROWFETCH_OK);
    expect_line("one");
    ASSERT_EQ(api().close(), ROWFETCH_OK);
    ASSERT_EQ(api().open(second.c_str()), ROWFETCH_OK);
    expect_line("alpha");
}

TEST_F(Lifecycle, InitWhileOpenClosesTheStream)
{
#ifndef _WIN32
    // The descriptor count is taken before the open. Init must bring it back to this value without
    // a close call.
    const std::size_t before = open_descriptors();
#endif
    ASSERT_EQ(api().open(first.c_str()), ROWFETCH_OK);
    expect_line("one");
    EXPECT_EQ(api().init(), ROWFETCH_OK);
    expect_closed();
#ifdef _WIN32
    EXPECT_TRUE(released(first));
#else
    EXPECT_EQ(open_descriptors(), before);
#endif
    ASSERT_EQ(api().open(second.c_str()), ROWFETCH_OK);
    expect_line("alpha");
    EXPECT_EQ(api().close(), ROWFETCH_OK);
#ifdef _WIN32
    EXPECT_TRUE(released(second));
#else
    EXPECT_EQ(open_descriptors(), before);
#endif
}

// Names are measured in bytes, the whole path included.
class NameLength : public Lifecycle {
protected:
    // A file whose full name is exactly length bytes, in a folder of its own.
    std::string file_of_length(std::size_t length, const std::string &content)
    {
        // The file gets a folder of its own, so its name is that folder's path plus 'f' padding.
        // For a base of 40 bytes and length 256, that is 216 'f's.
        std::string base = (dir.path() / "n").string();
        std::filesystem::create_directories(base);
        base += static_cast<char>(std::filesystem::path::preferred_separator);
        // The check requires more than eight bytes of padding. A deeper temporary folder would
        // leave no room for the name.
        EXPECT_LT(base.size() + 8, length) << "temporary folder too deep for this test";
        std::string name = base + std::string(length - base.size(), 'f');
        host::write_file(name, content);
        return name;
    }
};

TEST_F(NameLength, ExactlyTheLimitIsAccepted)
{
    const std::string name = file_of_length(ROWFETCH_NAME_MAX, "limit\n");
    // This pins ROWFETCH_NAME_MAX at 256 for the tests below.
    ASSERT_EQ(name.size(), 256u);
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    expect_line("limit");
}

TEST_F(NameLength, LongerIsRefusedNotCut)
{
    // The first 256 bytes of each long name name a real file, and so does
    // the 257-byte name itself: neither may be opened through it.  (A
    // 300-byte file name would exceed the file system's component limit.)
    const std::string cut = file_of_length(ROWFETCH_NAME_MAX, "cut\n");
    for (std::size_t length : {257u, 300u}) {
        // Each long name starts with the name of the existing 256-byte file. An open that cut the
        // name to 256 bytes would therefore succeed on that file.
        const std::string name = cut + std::string(length - cut.size(), 'g');
        if (length == 257)
            host::write_file(name, "long\n");
        // Refusal must also leave the reader closed, not half-open.
        EXPECT_EQ(api().open(name.c_str()), ROWFETCH_ERROR) << length;
        expect_closed();
    }
}

} // namespace
