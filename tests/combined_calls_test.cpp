// SPDX-License-Identifier: MIT
// Where calls and options meet: batches then single rows, pieces cut
// inside characters, OFFSET after a batch, half a UTF-16 unit and marks
// that have not fully arrived.  Each case once corrupted, lost or repeated
// rows.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callspace.h"
#include "host.h"

namespace {

using namespace std::string_literals;
using callspace::utf16be;
using callspace::utf16le;
using host::api;

class CombinedCalls : public host::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_NE(api().seek_ex, nullptr) << "the library has no LineSeekEx";
    }
    void TearDown() override
    {
        if (reader > 0) {
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
        ReaderTest::TearDown();
    }
    void open(const std::string &content, int options)
    {
        name = dir.file("combined.txt", content);
        reader = api().open_with_ex(name.c_str(), options);
        ASSERT_GT(reader, 0);
    }
    // RowFetchEx with room for any row and its terminator; "END" at the end.
    std::string row()
    {
        std::string buffer(ROWFETCH_LINE_LIMIT + 1, '\x5A');
        const int rc = api().fetch_ex(reader, buffer.data(), ROWFETCH_LINE_LIMIT + 1);
        if (rc != ROWFETCH_OK)
            return rc == ROWFETCH_END ? "END" : "ERROR";
        return buffer.c_str();
    }
    std::string batch(int size)
    {
        std::string buffer(static_cast<std::size_t>(size) + 16, '\x5A');
        const int n = api().fetch_many_ex(reader, buffer.data(), size);
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(size)), std::string(16, '\x5A')) << "written past the buffer";
        return n < 0 ? "ERROR" : buffer.substr(0, static_cast<std::size_t>(n));
    }
    long long info(int item)
    {
        long long value = -1;
        EXPECT_EQ(api().info_ex(reader, item, &value), ROWFETCH_OK) << "item " << item;
        return value;
    }
    void append(const std::string &bytes) { host::write_file(name, bytes, true); }

    std::string name;
    int reader = 0;
};

std::string lines_of(std::size_t count, const std::string &line)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += line;
    return s;
}

std::string digits(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

// The first bytes of a long row, in hex: enough to tell where it began.
std::string shown_start(const std::string &row)
{
    std::string out;
    for (std::size_t i = 0; i < row.size() && i < 8; ++i) {
        static const char hex[] = "0123456789ABCDEF";
        const auto c = static_cast<unsigned char>(row[i]);
        out += {hex[c >> 4], hex[c & 15], ' '};
    }
    return out;
}

std::string repeated(const std::string &unit, std::size_t n)
{
    return lines_of(n, unit);
}

// A batch that stops before a line with a CR inside it leaves that line
// whole for RowFetchEx.
TEST_F(CombinedCalls, BatchThenSingleRows)
{
    const std::string hundred = std::string(99, 'a') + "\n";
    open(lines_of(163, hundred) + "bbbbbbbbbb\r" + digits(200) + "\ntail\n", 0);
    EXPECT_EQ(batch(16384), lines_of(163, hundred));
    EXPECT_EQ(row(), "bbbbbbbbbb" + digits(200));
    EXPECT_EQ(row(), "tail");
    EXPECT_EQ(row(), "END");
}

// Pieces of UTF-8 decoded from UTF-16 cut inside a character: the next row
// goes on with the character's other bytes.
TEST_F(CombinedCalls, Utf16PiecesCutInsideCharacters)
{
    const std::string zhong = "\xE4\xB8\xAD";
    open(utf16le(std::u16string(16, u'A') + std::u16string(5456, u'\u4e2d') + std::u16string(16, u'B') +
                 std::u16string(6000, u'\u4e2d') + u"\n"),
         ROWFETCH_UTF16LE);
    EXPECT_EQ(row(), std::string(16, 'A') + repeated(zhong, 5455) + "\xE4\xB8");
    EXPECT_EQ(row(), "\xAD" + std::string(16, 'B') + repeated(zhong, 5455) + "\xE4");
    EXPECT_EQ(row(), "\xB8\xAD" + repeated(zhong, 544));
    EXPECT_EQ(row(), "END");
}

// A piece that single rows gather where a batch left the line, with a
// dropped character in it, ending inside a character of four bytes:
// OFFSET is that character's first unit, and a reader seeked there goes
// on with all of it.
TEST_F(CombinedCalls, Utf16PieceWithADroppedCharacterEndsInsideOne)
{
    const std::string smile = "\xF0\x9F\x98\x80";
    std::u16string line = u"wxyz\x1A";
    for (int i = 0; i < 5000; ++i)
        line += u"\xD83D\xDE00";
    std::u16string before;
    for (int i = 0; i < 100; ++i)
        before += std::u16string(199, u'b') + u"\n";
    open(utf16le(before + line + u"\n"), ROWFETCH_UTF16LE);
    // The batch stops at a short row, and leaves the long line unread.
    EXPECT_EQ(batch(ROWFETCH_MANY_MIN), lines_of(81, std::string(199, 'b') + "\n"));
    for (int i = 81; i < 100; ++i)
        EXPECT_EQ(row(), std::string(199, 'b'));
    EXPECT_TRUE(row() == "wxyz" + repeated(smile, 4094) + "\xF0\x9F\x98");
    const long long offset = info(ROWFETCH_INFO_OFFSET);
    EXPECT_EQ(offset, static_cast<long long>(2 * before.size()) + 10 + 4 * 4094);
    const int fresh = api().open_with_ex(name.c_str(), ROWFETCH_UTF16LE);
    ASSERT_GT(fresh, 0);
    ASSERT_EQ(api().seek_ex(fresh, offset), ROWFETCH_OK);
    std::string buffer(ROWFETCH_LINE_LIMIT + 1, '\0');
    ASSERT_EQ(api().fetch_ex(fresh, buffer.data(), ROWFETCH_LINE_LIMIT + 1), ROWFETCH_OK);
    EXPECT_TRUE(buffer.c_str() == repeated(smile, 906)) << "the row begins " << shown_start(buffer.c_str());
    EXPECT_EQ(api().close_ex(fresh), ROWFETCH_OK);
}

// Thousands of CJK lines in UTF-16 with a mark and CR LF, by rows and by
// batches.
TEST_F(CombinedCalls, Utf16CjkLinesWithCrLf)
{
    for (int options : {ROWFETCH_BOM, ROWFETCH_UTF16LE, ROWFETCH_BOM | ROWFETCH_CR_ENDS_LINE}) {
        for (bool batches : {false, true}) {
            SCOPED_TRACE(testing::Message() << "options " << options << (batches ? ", batches" : ""));
            std::u16string text;
            std::string expected;
            for (int i = 0; i < 3000; ++i) {
                const std::size_t n = static_cast<std::size_t>(i % 97);
                text += std::u16string(n, u'\u6f22') + u"\u5b57 " + std::u16string(1, static_cast<char16_t>('0' + i % 10)) +
                        u"\r\n";
                expected += repeated("\xE6\xBC\xA2", n) + "\xE5\xAD\x97 " + static_cast<char>('0' + i % 10) + "\n";
            }
            open("\xFF\xFE" + utf16le(text), options);
            std::string got;
            for (std::string r; (r = batches ? batch(20000) : row()) != (batches ? "" : "END");)
                got += batches ? r : r + "\n";
            EXPECT_TRUE(got == expected);
            EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), static_cast<long long>(2 + 2 * text.size()));
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
            reader = 0;
        }
    }
}

// OFFSET once a batch and single rows have read a file to its end is its
// size, whatever SUB, CR LF or a last lone CR it holds.
TEST_F(CombinedCalls, OffsetAfterABatch)
{
    const std::string hundred = std::string(99, 'a') + "\n";
    const struct {
        std::string content;
        int options;
        long long lines;
    } cases[] = {
        {lines_of(327, hundred) + std::string(30, 'c') + std::string(10, '\x1a') + std::string(60, 'c') + "\ntail", 0,
         328},
        {lines_of(400, std::string(80, 'r') + "\r\n") + "last\r\n", 0, 401},
        {lines_of(400, std::string(80, 'r') + "\r\n") + "last\r", ROWFETCH_CR_ENDS_LINE, 401},
        {lines_of(300, std::string(60, 's') + "\r") + "last\r", ROWFETCH_CR_ENDS_LINE, 301},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.content.size() << " bytes, options " << c.options);
        open(c.content, c.options);
        EXPECT_GT(batch(65536).size(), 0u);
        while (row() != "END") {
        }
        EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), static_cast<long long>(c.content.size()));
        EXPECT_EQ(info(ROWFETCH_INFO_LINES), c.lines);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
    // Right after the batch, with the file's last byte a lone CR.
    open(lines_of(100, "line\r") + "end\r", ROWFETCH_CR_ENDS_LINE);
    EXPECT_EQ(batch(65536), lines_of(100, "line\n") + "end\n");
    EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), 504);
    append("\nnext\n");
    EXPECT_EQ(row(), "next") << "the LF after the last CR is that CR LF's second half";
}

// Half a UTF-16 unit at the end waits for its other half, unread.
TEST_F(CombinedCalls, OddLastByteWaits)
{
    for (int options : {ROWFETCH_UTF16LE, ROWFETCH_UTF16LE | ROWFETCH_WHOLE_LINES}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        open(utf16le(u"x\n") + "y", options);
        EXPECT_EQ(row(), "x");
        EXPECT_EQ(row(), "END");
        EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), 4);
        EXPECT_EQ(api().seek_ex(reader, 4), ROWFETCH_OK);
        append("\0"s + utf16le(u"cd\nef\n"));
        EXPECT_EQ(row(), "ycd");
        EXPECT_EQ(row(), "ef");
        EXPECT_EQ(row(), "END");
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
}

// A high surrogate the file ends with: U+FFFD at the end, unless the
// reader waits for whole lines.
TEST_F(CombinedCalls, HighSurrogateAtTheEnd)
{
    open(utf16le(u"a") + "\x3D\xD8", ROWFETCH_UTF16LE);
    EXPECT_EQ(row(), "a\xEF\xBF\xBD");
    EXPECT_EQ(row(), "END");
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    open(utf16le(u"a") + "\x3D\xD8", ROWFETCH_UTF16LE | ROWFETCH_WHOLE_LINES);
    EXPECT_EQ(row(), "END");
    append("\x00\xDE\x0A\x00"s);
    EXPECT_EQ(row(), "a\xF0\x9F\x98\x80");
}

// While the file's bytes are a proper prefix of a mark, nothing is decided.
TEST_F(CombinedCalls, MarkNotYetArrived)
{
    const struct {
        int options;
        std::string first, then;
        long long text_before, text_after;
    } cases[] = {
        {ROWFETCH_BOM, "", "\xFF\xFE" + utf16le(u"hi\n"), ROWFETCH_TEXT_BYTES, ROWFETCH_TEXT_UTF16LE},
        {ROWFETCH_BOM, "\xFF", "\xFE" + utf16le(u"hi\n"), ROWFETCH_TEXT_BYTES, ROWFETCH_TEXT_UTF16LE},
        {ROWFETCH_BOM, "\xEF\xBB", "\xBFhi\n", ROWFETCH_TEXT_BYTES, ROWFETCH_TEXT_UTF8},
        {ROWFETCH_BOM, "\xFE", "\xFF" + utf16be(u"hi\n"), ROWFETCH_TEXT_BYTES, ROWFETCH_TEXT_UTF16BE},
        {ROWFETCH_BOM | ROWFETCH_WHOLE_LINES, "", "\xFF\xFE" + utf16le(u"hi\n"), ROWFETCH_TEXT_BYTES,
         ROWFETCH_TEXT_UTF16LE},
        {ROWFETCH_BOM | ROWFETCH_WHOLE_LINES, "\xEF", "\xBB\xBFhi\n", ROWFETCH_TEXT_BYTES, ROWFETCH_TEXT_UTF8},
        {ROWFETCH_BOM | ROWFETCH_UTF16LE, "", "\xEF\xBB\xBFhi\n", ROWFETCH_TEXT_UTF16LE, ROWFETCH_TEXT_UTF8},
        {ROWFETCH_BOM | ROWFETCH_UTF16LE, "\xEF\xBB", "\xBFhi\n", ROWFETCH_TEXT_UTF16LE, ROWFETCH_TEXT_UTF8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", " << c.first.size() << " bytes first");
        open(c.first, c.options);
        EXPECT_EQ(row(), "END");
        EXPECT_EQ(batch(16384), "");
        EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), 0);
        EXPECT_EQ(info(ROWFETCH_INFO_TEXT), c.text_before);
        append(c.then);
        EXPECT_EQ(row(), "hi");
        EXPECT_EQ(row(), "END");
        EXPECT_EQ(info(ROWFETCH_INFO_TEXT), c.text_after);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
}

// A piece of full length is the only row of its batch.
TEST_F(CombinedCalls, PieceIsTheOnlyRowOfItsBatch)
{
    open("short\n" + std::string(ROWFETCH_LINE_LIMIT + 5, 'x') + "\nafter\n", 0);
    EXPECT_EQ(batch(65536), "short\n");
    EXPECT_EQ(batch(65536), std::string(ROWFETCH_LINE_LIMIT, 'x') + "\n");
    EXPECT_EQ(batch(65536), "xxxxx\nafter\n");
}

// CR_ENDS_LINE: an LF is the second half of a CR LF only right after the
// CR, also when a seek lands between them.
TEST_F(CombinedCalls, CrEndsLineAndSeeksBetweenCrAndLf)
{
    const struct {
        int options;
        long long seek;
        std::vector<std::string> rows;
    } cases[] = {
        {ROWFETCH_CR_ENDS_LINE, 0, {"a", "", "b", "c", "END"}},
        {ROWFETCH_CR_ENDS_LINE, 6, {"c", "END"}},
        {ROWFETCH_CR_ENDS_LINE, 3, {"", "b", "c", "END"}},
        {0, 0, {"a", "b", "c", "END"}},
        {0, 6, {"", "c", "END"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", seek " << c.seek);
        open("a\r\x1a\nb\r\nc", c.options);
        if (c.seek > 0) {
            ASSERT_EQ(api().seek_ex(reader, c.seek), ROWFETCH_OK);
        }
        for (const auto &expected : c.rows)
            EXPECT_EQ(row(), expected);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
}

// OFFSET where a batch or a held line stops: past the mark, past the LF
// of a CR LF, and at the start of a character a piece ended inside.
TEST_F(CombinedCalls, OffsetWhereTheReaderStops)
{
    const std::u16string emoji = u"\U0001F600";
    std::u16string emojis;
    for (int i = 0; i < 4605; ++i)
        emojis += emoji;
    const struct {
        const char *what;
        std::string content;
        int options;
        bool batch_first;
        long long offset;
    } cases[] = {
        {"a batch stopped before a piece, after a CR LF", utf16le(u"a\r\n" + std::u16string(5462, u'\u4e2d') + u"\n"),
         ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE, true, 6},
        {"a held line right after the mark", "\xFF\xFE" + utf16le(u"j"), ROWFETCH_BOM | ROWFETCH_WHOLE_LINES, false, 2},
        {"a held line right after a UTF-8 mark", "\xEF\xBB\xBFx", ROWFETCH_BOM | ROWFETCH_WHOLE_LINES, false, 3},
        {"a held rest after a piece cut inside a pair", utf16be(u"x" + emojis), ROWFETCH_UTF16BE | ROWFETCH_WHOLE_LINES,
         false, 16382},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.content, c.options);
        if (c.batch_first) {
            EXPECT_EQ(batch(65536), "a\n");
        } else {
            while (row() != "END") {
            }
        }
        EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), c.offset);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
}

// A row's text in UTF-8 and in UTF-16: characters of one to four bytes
// in UTF-8, and of two and four in UTF-16, in turn.
struct Both {
    std::string utf8;
    std::u16string utf16;
};

Both both_of(const std::string &ascii)
{
    return {ascii, std::u16string(ascii.begin(), ascii.end())};
}

Both mixed(std::size_t n)
{
    static const Both chars[] = {{"7", u"7"}, {"\xC3\xA9", u"\u00e9"}, {"\xE4\xB8\xAD", u"\u4e2d"},
                                 {"\xF0\x9F\x98\x80", u"\U0001F600"}};
    Both text;
    for (std::size_t i = 0; i < n; ++i) {
        const Both &c = chars[(i * 7 + i / 5) % 4];
        text.utf8 += c.utf8;
        text.utf16 += c.utf16;
    }
    return text;
}

Both &operator+=(Both &a, const Both &b)
{
    a.utf8 += b.utf8;
    a.utf16 += b.utf16;
    return a;
}

Both operator+(Both a, const Both &b)
{
    return a += b;
}

// The forms of a file that batches read straight into the host's buffer:
// as it is, after a UTF-8 mark, and decoded from UTF-16, where rows of
// several thousand characters of each width leave long unfinished lines
// between reads, whose bytes in the file OFFSET counts.
enum class Form { plain, utf8_mark, utf16 };

// Batches with room for whole reads read into the host's buffer: rows cut
// by reads, CR LF and SUB squeezed out where they lie, rows of 16383 bytes
// and longer, NUL bytes and a last line without LF, with single rows
// between them.  Every row as single rows give it, OFFSET and LINES right
// after each call, and a fresh reader seeked to that OFFSET reads the rest.
class BatchesIntoTheBuffer : public CombinedCalls, public testing::WithParamInterface<Form> {};

TEST_P(BatchesIntoTheBuffer, EveryRowOnceAndTheOffsetAfterEachCall)
{
    const Form form = GetParam();
    const int options = form == Form::utf16 ? ROWFETCH_UTF16LE : form == Form::utf8_mark ? ROWFETCH_BOM : 0;
    Both text;
    std::vector<std::string> rows;
    for (int i = 0; i < 4000; ++i) {
        const bool wide = form == Form::utf16 && i % 3 == 2;
        const std::string ascii = digits(static_cast<std::size_t>((i * 37) % 300));
        Both row = wide ? mixed(static_cast<std::size_t>(i % 50 == 2 ? 3000 : (i * 37) % 300)) : both_of(ascii);
        Both line = row;
        if (i % 5 == 1)
            line = wide ? both_of("\x1a") + row
                        : both_of(ascii.substr(0, ascii.size() / 2) + '\x1a' + ascii.substr(ascii.size() / 2));
        if (i % 700 == 3)
            row = line = both_of(std::string(i % 1400 == 3 ? 16383 : 40000, 'L'));
        if (i % 900 == 4)
            row = line = both_of("nul\0byte"s);
        text += line;
        text += both_of(i % 3 == 0 ? "\r\n" : "\n");
        rows.push_back(row.utf8);
    }
    text += both_of("no line feed");
    rows.push_back("no line feed");
    std::string content = form == Form::utf16 ? utf16le(text.utf16) : text.utf8;
    if (form == Form::utf8_mark)
        content = "\xEF\xBB\xBF" + content;
    // What single rows give: a row of 16383 bytes or more comes in pieces.
    std::vector<std::string> expected;
    for (const std::string &row : rows) {
        std::size_t at = 0;
        do {
            expected.push_back(row.substr(at, ROWFETCH_LINE_LIMIT));
            at += ROWFETCH_LINE_LIMIT;
        } while (at <= row.size() && row.size() >= ROWFETCH_LINE_LIMIT);
    }
    open(content, options);
    std::size_t next = 0;
    for (int call = 0; next < expected.size(); ++call) {
        std::vector<std::string> got;
        if (call % 4 == 3) {
            std::string buffer(ROWFETCH_LINE_LIMIT + 1, '\x5A');
            ASSERT_EQ(api().fetch_ex(reader, buffer.data(), ROWFETCH_LINE_LIMIT + 1), ROWFETCH_OK);
            got.push_back(buffer.substr(0, expected[next].size()));
        } else {
            const std::string b = batch(call % 2 == 0 ? 262144 : 40000);
            ASSERT_FALSE(b.empty());
            for (std::size_t at = 0; at < b.size();) {
                const std::size_t lf = b.find('\n', at);
                got.push_back(b.substr(at, lf - at));
                at = lf + 1;
            }
        }
        for (const std::string &row : got) {
            ASSERT_LT(next, expected.size());
            ASSERT_TRUE(row == expected[next]) << "row " << next << " of " << row.size() << " bytes";
            ++next;
        }
        const long long offset = info(ROWFETCH_INFO_OFFSET);
        std::string rest;
        const int fresh = api().open_with_ex(name.c_str(), options == ROWFETCH_UTF16LE ? options : 0);
        ASSERT_GT(fresh, 0);
        ASSERT_EQ(api().seek_ex(fresh, offset), ROWFETCH_OK);
        std::string buffer(1 << 20, '\0');
        for (int n; (n = api().fetch_many_ex(fresh, buffer.data(), 1 << 20)) > 0;)
            rest.append(buffer, 0, static_cast<std::size_t>(n));
        EXPECT_EQ(api().close_ex(fresh), ROWFETCH_OK);
        std::string want;
        for (std::size_t k = next; k < expected.size(); ++k)
            want += expected[k] + "\n";
        ASSERT_TRUE(rest == want) << "after call " << call << ", OFFSET " << offset;
    }
    EXPECT_EQ(batch(262144), "");
    EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), static_cast<long long>(content.size()));
    EXPECT_EQ(info(ROWFETCH_INFO_LINES), 4000);
}

// A read that fills what it asked for and ends in CR or SUB bytes after
// its last line feed, then the end of the file: those bytes make no row.
TEST_F(CombinedCalls, DroppedBytesAfterTheLastLineFeedOfAFullRead)
{
    const struct {
        std::string content;
        int size;
        std::size_t rows;
    } cases[] = {
        {std::string(32767, '\n') + "\r", 65536, 32767},
        {std::string(32767, '\n') + "\x1a", 65536, 32767},
        {std::string(65535, '\n') + "\r\x1a\r", 1 << 20, 65535},
        {lines_of(511, std::string(62, 'x') + "\r\n") + std::string(61, 'y') + "\r\n\x1a", 65536, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.content.size() << " bytes, a buffer of " << c.size);
        open(c.content, 0);
        std::size_t rows = 0;
        for (std::string b; !(b = batch(c.size)).empty();)
            rows += static_cast<std::size_t>(std::count(b.begin(), b.end(), '\n'));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(info(ROWFETCH_INFO_LINES), static_cast<long long>(c.rows));
        EXPECT_EQ(info(ROWFETCH_INFO_OFFSET), static_cast<long long>(c.content.size()));
        EXPECT_EQ(row(), "END");
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        reader = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BatchesIntoTheBuffer, testing::Values(Form::plain, Form::utf8_mark, Form::utf16),
                         [](const testing::TestParamInfo<Form> &p) {
                             return p.param == Form::plain ? "no_options" : p.param == Form::utf8_mark ? "utf8_mark" : "utf16";
                         });

} // namespace
