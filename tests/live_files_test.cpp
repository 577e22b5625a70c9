// SPDX-License-Identifier: MIT
// Files still being written: a last line held back until its line feed
// (ROWFETCH_WHOLE_LINES), by single rows and by batches, also when the
// writer appends in fragments that split lines, CR LF pairs and UTF-16
// units anywhere.
#include <cerrno>
#include <filesystem>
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

long long info(int reader, int item)
{
    long long value = -1;
    EXPECT_EQ(api().info_ex(reader, item, &value), ROWFETCH_OK) << "item " << item;
    return value;
}

std::string utf16le(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text)
        bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

// After every call, the offset it leaves is where a reader opened again
// with the same options and moved there goes on: exactly the rows not yet
// had, by single rows (pieces of long lines included) and by batches.
TEST_F(LiveFiles, SavedOffsetsResumeExactly)
{
    using namespace std::string_literals;
    ASSERT_NE(api().seek_ex, nullptr) << "the library has no LineSeekEx";
    const std::string bytes = "alpha\r\nbravo\rx\x1a\n\n"s + std::string(2 * ROWFETCH_LINE_LIMIT, 'L') + "\n" +
                              std::string(20000, 'M') + "\r\r\n" + "nul\0byte\n" + std::string(40000, 'N') +
                              "\r\nlast";
    std::u16string text = u"caf\u00e9\r\n\U0001F600 \u4e2d\n\r\n";
    text += std::u16string(17000, u'w') + u"\r\n" + std::u16string(9000, u'\u0436') + u"\n\x1a\n end";
    const struct {
        int options;
        std::string content;
    } cases[] = {
        {0, bytes},
        {ROWFETCH_CR_ENDS_LINE, bytes},
        {ROWFETCH_BOM, "\xEF\xBB\xBF" + bytes},
        {ROWFETCH_BOM | ROWFETCH_CR_ENDS_LINE, "\xFF\xFE" + utf16le(text)},
        {ROWFETCH_UTF16LE, utf16le(text)},
    };
    for (const auto &c : cases) {
        const std::string name = dir.file("resume.txt", c.content);
        for (bool many : {false, true}) {
            SCOPED_TRACE(testing::Message() << "options " << c.options << (many ? ", batches" : ""));
            std::vector<std::string> calls;
            std::vector<long long> offsets;
            const int reader = api().open_with_ex(name.c_str(), c.options);
            ASSERT_GT(reader, 0);
            offsets.push_back(info(reader, ROWFETCH_INFO_OFFSET));
            for (Got got; (got = fetch_one(reader, many)).rc == ROWFETCH_OK;) {
                calls.push_back(got.rows);
                offsets.push_back(info(reader, ROWFETCH_INFO_OFFSET));
            }
            EXPECT_EQ(offsets.back(), static_cast<long long>(c.content.size()));
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
            ASSERT_GT(calls.size(), 2u);
            for (std::size_t k = 0; k < calls.size(); ++k) {
                const int again = api().open_with_ex(name.c_str(), c.options);
                ASSERT_EQ(api().seek_ex(again, offsets[k]), ROWFETCH_OK) << "offset " << offsets[k];
                std::string rest, expected;
                for (std::size_t j = k; j < calls.size(); ++j)
                    expected += calls[j];
                // A piece of UTF-8 ended inside a character: the rows go on
                // from that character's first byte.
                if (k > 0 && !expected.empty() && (expected[0] & 0xC0) == 0x80) {
                    const std::string &piece = calls[k - 1];
                    std::size_t lead = piece.size() - 1; // its LF
                    while ((piece[lead - 1] & 0xC0) == 0x80)
                        --lead;
                    expected = piece.substr(lead - 1, piece.size() - lead) + expected;
                }
                rest = fetch_until_end(again, many);
                if (many) {
                    EXPECT_TRUE(rest == expected) << "from call " << k << ", offset " << offsets[k];
                } else {
                    // Single rows: the same rows, whatever their grouping.
                    EXPECT_TRUE(rest == expected) << "from row " << k << ", offset " << offsets[k];
                }
                EXPECT_EQ(api().close_ex(again), ROWFETCH_OK);
            }
        }
    }
}

// Line ends passed, counted by single rows and by batches alike: pieces
// and a last line without its line feed pass none; a seek starts again.
TEST_F(LiveFiles, LinesCountLineEnds)
{
    const std::string content = "a\r\nb\n\n" + std::string(ROWFETCH_LINE_LIMIT, 'x') + "\n" + std::string(20000, 'y') + "\nz";
    const std::string name = dir.file("lines.txt", content);
    for (bool many : {false, true}) {
        const int reader = api().open_with_ex(name.c_str(), 0);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 0);
        fetch_one(reader, false); // "a"
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 1);
        fetch_until_end(reader, many);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 5) << (many ? "batches" : "single rows");
        ASSERT_EQ(api().seek_ex(reader, 0), ROWFETCH_OK);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 0);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), 0);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

// A held line is not passed: the offset stays at its start.
TEST_F(LiveFiles, HeldLineKeepsTheOffsetAtItsStart)
{
    for (bool many : {false, true}) {
        const std::string name = dir.file("held.txt", "first\r\nsecond half");
        const int reader = api().open_with_ex(name.c_str(), ROWFETCH_WHOLE_LINES);
        EXPECT_EQ(fetch_until_end(reader, many), "first\n");
        EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), 7);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 1);
        host::write_file(name, "\r\n", true);
        EXPECT_EQ(fetch_until_end(reader, many), "second half\n");
        EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), 20);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

int error_for(int posix, int windows)
{
#ifdef _WIN32
    (void)posix;
    return windows;
#else
    (void)windows;
    return posix;
#endif
}

TEST_F(LiveFiles, SeeksRefusedAndPastTheEnd)
{
    const std::string name = dir.file("seek.txt", "0123456789\n");
    const int reader = api().open_with_ex(name.c_str(), 0);
    loader::clear_last_error();
    EXPECT_EQ(api().seek_ex(reader, -1), ROWFETCH_ERROR);
    EXPECT_EQ(loader::last_error(), error_for(EINVAL, 87));
    EXPECT_EQ(api().seek_ex(reader + 1, 0), ROWFETCH_ERROR);
    // Past the end: nothing until the file reaches it.
    ASSERT_EQ(api().seek_ex(reader, 15), ROWFETCH_OK);
    EXPECT_EQ(fetch_until_end(reader, false), "");
    host::write_file(name, "abcdefgh\n", true);
    EXPECT_EQ(fetch_until_end(reader, false), "efgh\n");
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);

    // UTF-16: only even offsets; the mark is looked for first, also when
    // the seek comes before any read.
    const std::string wide = dir.file("wide.txt", "\xFE\xFF" + std::string("\0a\0b\0\n\0c\0\n", 10));
    const int unmoved = api().open_with_ex(wide.c_str(), ROWFETCH_BOM);
    loader::clear_last_error();
    EXPECT_EQ(api().seek_ex(unmoved, 3), ROWFETCH_ERROR);
    EXPECT_EQ(loader::last_error(), error_for(EINVAL, 87));
    EXPECT_EQ(fetch_until_end(unmoved, false), "ab\nc\n") << "a refused seek moved the reader";
    EXPECT_EQ(api().close_ex(unmoved), ROWFETCH_OK);
    const int utf16 = api().open_with_ex(wide.c_str(), ROWFETCH_BOM);
    ASSERT_EQ(api().seek_ex(utf16, 4), ROWFETCH_OK);
    EXPECT_EQ(fetch_until_end(utf16, false), "b\nc\n");
    EXPECT_EQ(info(utf16, ROWFETCH_INFO_TEXT), ROWFETCH_TEXT_UTF16BE);
    ASSERT_EQ(api().seek_ex(utf16, 0), ROWFETCH_OK);
    EXPECT_EQ(fetch_until_end(utf16, true), "ab\nc\n");
    EXPECT_EQ(api().close_ex(utf16), ROWFETCH_OK);
}

// Under ROWFETCH_CR_ENDS_LINE a row never starts at the LF of a CR LF: not
// when the reader was moved to just past the CR, nor when the offset was
// saved while the file ended at the CR and the LF came later.
TEST_F(LiveFiles, ResumingBetweenTheCrAndTheLfOfACrLf)
{
    using namespace std::string_literals;
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "bytes");
        const int options = ROWFETCH_CR_ENDS_LINE | (utf16 ? ROWFETCH_UTF16LE : 0);
        const auto text = [&](const std::u16string &t) { return utf16 ? utf16le(t) : std::string(t.begin(), t.end()); };
        const std::string name = dir.file("cr.txt", text(u"one\r"));
        const int reader = api().open_with_ex(name.c_str(), options);
        ASSERT_GT(reader, 0);
        EXPECT_EQ(fetch_until_end(reader, false), "one\n");
        const long long saved = info(reader, ROWFETCH_INFO_OFFSET);
        EXPECT_EQ(saved, utf16 ? 8 : 4);
        host::write_file(name, text(u"\ntwo\r\n\r\nthree\n"), true);
        const std::string rest = "two\n\nthree\n";
        EXPECT_EQ(fetch_until_end(reader, true), rest);
        const int again = api().open_with_ex(name.c_str(), options);
        ASSERT_EQ(api().seek_ex(again, saved), ROWFETCH_OK);
        EXPECT_EQ(fetch_until_end(again, false), rest) << "resumed at the LF of a CR LF";
        // Every offset the rows leave, by single rows and by batches.
        for (const bool many : {false, true}) {
            ASSERT_EQ(api().seek_ex(again, saved), ROWFETCH_OK);
            std::string had;
            for (Got got; (got = fetch_one(again, many)).rc == ROWFETCH_OK;) {
                had += got.rows;
                const int resumed = api().open_with_ex(name.c_str(), options);
                ASSERT_EQ(api().seek_ex(resumed, info(again, ROWFETCH_INFO_OFFSET)), ROWFETCH_OK);
                EXPECT_EQ(had + fetch_until_end(resumed, many), rest) << (many ? "batches" : "rows");
                EXPECT_EQ(api().close_ex(resumed), ROWFETCH_OK);
            }
        }
        EXPECT_EQ(api().close_ex(again), ROWFETCH_OK);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

// A seek in UTF-16 just past the end, where the file ends inside the unit
// before offset: that unit is what its other half makes it, as for a reader
// seeking there once the writer has added that half.  A CR (00 0D, 0D 00)
// takes the LF at offset along; another character (U+4E0D, U+0041) leaves
// the LF an empty line.  Under a range whose end falls in the line, an LF
// there ends that line, and nothing more comes.  Guessing from the first
// byte lost a row or added one.
TEST_F(LiveFiles, SeekPastHalfAUnitBeforeAnLf)
{
    using namespace std::string_literals;
    const struct {
        int options;
        std::string half, other_half, more;
        const char *rows;
        long long range_end; // -1: no range
    } cases[] = {
        {ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE, "\x0D"s, "\x00"s, "\nb\n", "b\n", -1},
        {ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE, "\x0D"s, "\x4E"s, "\nb\n", "\nb\n", -1},
        {ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE, "\x00"s, "\x0D"s, "\nb\n", "b\n", -1},
        {ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE, "\x00"s, "\x41"s, "\nb\n", "\nb\n", -1},
        {ROWFETCH_UTF16LE, "\x0A"s, "\x00"s, "zz\n", "", 2},
        {ROWFETCH_UTF16LE, "\x0A"s, "\x01"s, "zz\n", "zz\n", 2},
    };
    for (const auto &c : cases) {
        const bool le = (c.options & ROWFETCH_UTF16LE) != 0;
        SCOPED_TRACE(testing::Message() << (le ? "LE" : "BE") << ", the unit's second byte "
                                        << static_cast<int>(c.other_half[0]) << ", range end " << c.range_end);
        const auto wide = [le](const std::string &ascii) {
            std::string bytes;
            for (char ch : ascii)
                bytes += le ? std::string{ch, '\0'} : std::string{'\0', ch};
            return bytes;
        };
        const std::string name = dir.file("half.txt", "");
        const long long past = 6;
        const auto open = [&](long long at) {
            const int reader = api().open_with_ex(name.c_str(), c.options);
            EXPECT_GT(reader, 0);
            if (c.range_end >= 0) {
                EXPECT_EQ(api().range_ex(reader, 0, c.range_end), ROWFETCH_OK);
            }
            EXPECT_EQ(api().seek_ex(reader, at), ROWFETCH_OK) << "to " << at;
            return reader;
        };
        for (const bool many : {false, true}) {
            host::write_file(name, wide("ab") + c.half, false);
            const int reader = open(past);
            EXPECT_EQ(fetch_until_end(reader, many), "");
            EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), past);
            host::write_file(name, c.other_half + wide(c.more), true);
            // OFFSET, read before the rows, resumes them.
            const long long saved = info(reader, ROWFETCH_INFO_OFFSET);
            EXPECT_EQ(fetch_until_end(reader, many), c.rows) << (many ? "batches" : "rows");
            for (const long long at : {past, saved}) {
                const int fresh = open(at);
                EXPECT_EQ(fetch_until_end(fresh, many), c.rows) << "a fresh reader seeking to " << at;
                EXPECT_EQ(api().close_ex(fresh), ROWFETCH_OK);
            }
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
    }
}

// The open file's size, whether its name now names another file, and
// which file it is: a log rotated (renamed, a new one made) and deleted
// under the reader.
TEST_F(LiveFiles, SizeReplacementAndIdentity)
{
    const std::string name = dir.file("app.log", "one\n");
    const int reader = api().open_with_ex(name.c_str(), 0);
    ASSERT_GT(reader, 0);
    EXPECT_EQ(info(reader, ROWFETCH_INFO_SIZE), 4);
    EXPECT_EQ(info(reader, ROWFETCH_INFO_REPLACED), 0);
    const long long identity = info(reader, ROWFETCH_INFO_FILE);
    const int again = api().open_ex(name.c_str());
    EXPECT_EQ(info(again, ROWFETCH_INFO_FILE), identity) << "two readers of one file";
    EXPECT_EQ(api().close_ex(again), ROWFETCH_OK);
    host::write_file(name, "two\n", true);
    EXPECT_EQ(info(reader, ROWFETCH_INFO_SIZE), 8);
    EXPECT_EQ(fetch_until_end(reader, true), "one\ntwo\n");

    const std::string rotated = (dir.path() / "app.log.1").string();
    std::error_code failed;
    std::filesystem::rename(name, rotated, failed);
    ASSERT_FALSE(failed) << failed.message();
    EXPECT_EQ(info(reader, ROWFETCH_INFO_REPLACED), 1); // names nothing
    host::write_file(name, "new\n");
    EXPECT_EQ(info(reader, ROWFETCH_INFO_REPLACED), 1); // names another
    EXPECT_EQ(info(reader, ROWFETCH_INFO_FILE), identity) << "the open file changed with its name";
    const int newer = api().open_ex(name.c_str());
    const int older = api().open_ex(rotated.c_str());
    EXPECT_NE(info(newer, ROWFETCH_INFO_FILE), identity);
    EXPECT_EQ(info(older, ROWFETCH_INFO_FILE), identity) << "the file under its new name";
    EXPECT_EQ(api().close_ex(newer), ROWFETCH_OK);
    EXPECT_EQ(api().close_ex(older), ROWFETCH_OK);
    host::write_file(rotated, "three\n", true);
    EXPECT_EQ(fetch_until_end(reader, true), "three\n"); // the old file read on
    std::filesystem::remove(rotated, failed);
    EXPECT_FALSE(failed) << failed.message();
    EXPECT_EQ(info(reader, ROWFETCH_INFO_SIZE), 14);
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
}

} // namespace
