// SPDX-License-Identifier: MIT
// Real files that change under the reader: truncated, deleted, replaced,
// grown, and a FIFO fed by a slow writer.  The reader must go on with what
// the open file really holds, and never crash or deliver bytes that were
// not in it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "host.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using host::api;

class ChangingFile : public host::ReaderTest {
protected:
    // Numbered lines of 99 bytes and a line feed: "0000 xxx...".
    static std::string numbered(int first, int count)
    {
        std::string s;
        for (int i = first; i < first + count; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "%04d ", i);
            s += head + std::string(94, 'x') + "\n";
        }
        return s;
    }
    static std::vector<std::string> lines_of(const std::string &text)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
            lines.push_back(text.substr(start, lf - start));
        if (start < text.size())
            lines.push_back(text.substr(start));
        return lines;
    }
};

TEST_F(ChangingFile, TruncatedWhileOpen)
{
    // 500 lines span several 16384-byte blocks; only the first block was
    // read before the truncation.
    const std::string text = numbered(0, 500);
    const std::string name = dir.file("t.txt", text);
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    ASSERT_EQ(host::fetch(128), host::delivered(lines_of(text)[0], 128));
    std::filesystem::resize_file(name, 0);
    const std::string first_block = text.substr(0, ROWFETCH_BLOCK_SIZE);
    std::vector<std::string> rest = lines_of(first_block);
    rest.erase(rest.begin());
    EXPECT_EQ(host::fetch_all(128), host::delivered_all(rest, 128));
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

TEST_F(ChangingFile, GrowsWhileBeingRead)
{
    const std::string name = dir.file("g.txt", numbered(0, 300));
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    std::vector<host::Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(host::fetch(128));
    host::write_file(name, numbered(300, 300), true);
    for (auto &row : host::fetch_all(128))
        rows.push_back(row);
    EXPECT_EQ(rows, host::delivered_all(lines_of(numbered(0, 600)), 128));
}

// Every open shares deletion: on Windows too the file may be deleted or
// renamed while a reader holds it.
TEST_F(ChangingFile, DeletedWhileOpenReadsToItsEnd)
{
    const std::string text = numbered(0, 400);
    const std::string name = dir.file("d.txt", text);
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    ASSERT_EQ(host::fetch(128).rc, ROWFETCH_OK);
    ASSERT_TRUE(std::filesystem::remove(name));
    auto lines = lines_of(text);
    lines.erase(lines.begin());
    EXPECT_EQ(host::fetch_all(128), host::delivered_all(lines, 128));
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

// A log rotated under a numbered reader: renamed, a new file made under the
// old name, then the old one deleted; the reader reads the old one on.
TEST_F(ChangingFile, RotatedUnderANumberedReader)
{
    const std::string text = numbered(0, 400);
    const std::string name = dir.file("log.txt", text);
    const int reader = api().open_ex(name.c_str());
    ASSERT_GT(reader, 0);
    char row[128];
    ASSERT_EQ(api().fetch_ex(reader, row, sizeof row), ROWFETCH_OK);
    const std::string rotated = (dir.path() / "log.1.txt").string();
    std::error_code failed;
    std::filesystem::rename(name, rotated, failed);
    ASSERT_FALSE(failed) << "rename: " << failed.message();
    host::write_file(name, "new log\n");
    ASSERT_TRUE(std::filesystem::remove(rotated, failed)) << "delete: " << failed.message();
    std::vector<std::string> rows;
    while (api().fetch_ex(reader, row, sizeof row) == ROWFETCH_OK)
        rows.push_back(row);
    auto lines = lines_of(text);
    lines.erase(lines.begin());
    EXPECT_EQ(rows, lines);
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
}

#ifndef _WIN32
// Windows, share mode or not, renames nothing over a name whose file is
// open (POSIX rename semantics aside, which Wine lacks): rotation there
// renames first, as above.
TEST_F(ChangingFile, ReplacedWhileOpenReadsTheOldFile)
{
    const std::string old_text = numbered(0, 400);
    const std::string name = dir.file("r.txt", old_text);
    const std::string other = dir.file("new.txt", "replacement\n");
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    std::filesystem::rename(other, name);
    EXPECT_EQ(host::fetch_all(128), host::delivered_all(lines_of(old_text), 128));
    ASSERT_EQ(api().close(), ROWFETCH_OK);
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    EXPECT_EQ(host::fetch_all(128), host::delivered_all({"replacement"}, 128));
}

TEST_F(ChangingFile, FifoWithSlowWriter)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    // The writer hands over its bytes in small pieces with pauses between:
    // the reader sees short reads and line ends split across them.
    std::thread writer([&name] {
        int fd = ::open(name.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        for (const char *piece : {"line1\n", "li", "ne2\r", "\nline", "3"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::write(fd, piece, std::strlen(piece)) < 0)
                break;
        }
        ::close(fd);
    });
    EXPECT_EQ(api().open(name.c_str()), ROWFETCH_OK); // waits for the writer
    EXPECT_EQ(host::fetch_all(16), host::delivered_all({"line1", "line2", "line3"}, 16));
    EXPECT_EQ(api().close(), ROWFETCH_OK);
    writer.join();
}
#endif

} // namespace
