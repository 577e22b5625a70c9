// SPDX-License-Identifier: MIT
// Files still being written: a last line held back until its line feed
// (ROWFETCH_WHOLE_LINES), by single rows and by batches, also when the
// writer appends in fragments that split lines, CR LF pairs and UTF-16
// units anywhere.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;

class LiveFiles : public host::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_NE(api().open_with_ex, nullptr) << "the library has no LineOpenWithEx";
    }
};

// What one call gives: rows (RowFetchEx's up to their first NUL, each
// followed by LF, or a batch), and its result.
struct Got {
    int rc;
    std::string rows;
};

Got fetch_one(int reader, bool many)
{
    std::string buffer(many ? 65536 : ROWFETCH_LINE_LIMIT + 1, '\0');
    if (many) {
        const int n = api().fetch_many_ex(reader, buffer.data(), static_cast<int>(buffer.size()));
        return {n > 0 ? ROWFETCH_OK : n, n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : ""};
    }
    const int rc = api().fetch_ex(reader, buffer.data(), static_cast<int>(buffer.size()));
    return {rc, rc == ROWFETCH_OK ? std::string(buffer.c_str()) + "\n" : ""};
}

// Every row until the end for now.
std::string fetch_until_end(int reader, bool many)
{
    std::string rows;
    for (int i = 0; i < 100000; ++i) {
        const Got got = fetch_one(reader, many);
        EXPECT_NE(got.rc, ROWFETCH_ERROR);
        if (got.rc != ROWFETCH_OK)
            break;
        rows += got.rows;
    }
    return rows;
}

TEST_F(LiveFiles, HalfWrittenLineWaitsForItsLineFeed)
{
    for (bool many : {false, true}) {
        SCOPED_TRACE(many ? "batches" : "single rows");
        const std::string name = dir.file("log.txt", "first\nsecond half-writ");
        const int reader = api().open_with_ex(name.c_str(), ROWFETCH_WHOLE_LINES);
        ASSERT_GT(reader, 0);
        EXPECT_EQ(fetch_until_end(reader, many), "first\n");
        EXPECT_EQ(fetch_until_end(reader, many), "");
        host::write_file(name, "ten line\nthird\r", true);
        EXPECT_EQ(fetch_until_end(reader, many), "second half-written line\n");
        host::write_file(name, "\n", true);
        EXPECT_EQ(fetch_until_end(reader, many), "third\n");
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);

        // Without the option the same file gives the half line at once.
        host::write_file(name, "first\nsecond half-writ");
        const int plain = api().open_with_ex(name.c_str(), 0);
        EXPECT_EQ(fetch_until_end(plain, many), "first\nsecond half-writ\n");
        EXPECT_EQ(api().close_ex(plain), ROWFETCH_OK);
    }
}

// A held line reaches the piece length: that piece comes out at once.
TEST_F(LiveFiles, FullPieceOfAHeldLineComesOutAtOnce)
{
    for (bool many : {false, true}) {
        SCOPED_TRACE(many ? "batches" : "single rows");
        const std::string name = dir.file("long.txt", std::string(20000, 'x'));
        const int reader = api().open_with_ex(name.c_str(), ROWFETCH_WHOLE_LINES);
        ASSERT_GT(reader, 0);
        EXPECT_EQ(fetch_until_end(reader, many), std::string(ROWFETCH_LINE_LIMIT, 'x') + "\n");
        host::write_file(name, "y\n", true);
        EXPECT_EQ(fetch_until_end(reader, many), std::string(20000 - ROWFETCH_LINE_LIMIT, 'x') + "y\n");
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

// Lines of every kind, the file written in random fragments with reads in
// between: with ROWFETCH_WHOLE_LINES every line comes out whole and once;
// without it the rows hold the same bytes, cut where a fragment ended.
TEST_F(LiveFiles, FragmentsOfEverySize)
{
    std::mt19937 rng(27);
    std::string text;
    for (int i = 0; i < 600; ++i) {
        const std::size_t length = rng() % 5 == 0 ? rng() % 40000 : rng() % 100;
        text += std::string(length, static_cast<char>('a' + i % 26)) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    std::string expected; // the lines, each followed by LF, pieces cut
    for (std::size_t start = 0, lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (; line.size() >= ROWFETCH_LINE_LIMIT; line.erase(0, ROWFETCH_LINE_LIMIT))
            expected += line.substr(0, ROWFETCH_LINE_LIMIT) + "\n";
        expected += line + "\n";
    }
    std::string wide; // the same text in UTF-16 LE
    for (char c : text)
        wide += std::string{c, '\0'};

    const struct {
        int options;
        const std::string &content;
    } cases[] = {
        {ROWFETCH_WHOLE_LINES, text},
        {ROWFETCH_WHOLE_LINES | ROWFETCH_UTF16LE, wide},
        {0, text},
    };
    for (const auto &c : cases) {
        for (bool many : {false, true}) {
            SCOPED_TRACE(testing::Message() << "options " << c.options << (many ? ", batches" : ""));
            const std::string name = dir.file("fragments.txt", "");
            const int reader = api().open_with_ex(name.c_str(), c.options);
            ASSERT_GT(reader, 0);
            std::string rows;
            for (std::size_t at = 0; at < c.content.size();) {
                const std::size_t n = std::min<std::size_t>(1 + rng() % 9000, c.content.size() - at);
                host::write_file(name, std::string_view(c.content).substr(at, n), true);
                at += n;
                for (int calls = static_cast<int>(rng() % 3); calls > 0; --calls)
                    rows += fetch_one(reader, many).rows;
            }
            rows += fetch_until_end(reader, many);
            if (c.options & ROWFETCH_WHOLE_LINES) {
                EXPECT_TRUE(rows == expected) << rows.size() << " bytes of rows, expected " << expected.size();
            } else {
                auto joined = [](std::string s) { return std::erase(s, '\n'), s; };
                EXPECT_TRUE(joined(rows) == joined(expected));
            }
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
    }
}

} // namespace
