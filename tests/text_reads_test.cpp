// SPDX-License-Identifier: MIT
// Text options under reads of every size: a mark, a UTF-16 unit, a
// surrogate pair or a CR LF split between reads gives the rows of one
// whole read, and a CR that is the last byte to arrive ends its line at
// once.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;

// The scripted source: content handed out chunk bytes per read at most;
// the read numbered fail_at (from 1) fails, once.
struct Script {
    std::string content;
    std::size_t at = 0;
    std::size_t chunk = 1;
    int reads = 0;
    int fail_at = 0;
} script;

long scripted_read(void *into, std::size_t size)
{
    if (++script.reads == script.fail_at)
        return -1;
    const std::size_t n = std::min({size, script.chunk, script.content.size() - script.at});
    std::memcpy(into, script.content.data() + script.at, n);
    script.at += n;
    return static_cast<long>(n);
}

class TextReads : public host::ReaderTest {
protected:
    loader::SetReadHook set_read = nullptr;

    void SetUp() override
    {
        ReaderTest::SetUp();
        set_read = reinterpret_cast<loader::SetReadHook>(loader::symbol(api(), "RowFetchTestSetRead"));
        ASSERT_NE(set_read, nullptr) << "not a test build";
        ASSERT_NE(api().open_with_ex, nullptr) << "the library has no LineOpenWithEx";
    }
    void TearDown() override
    {
        set_read(nullptr, 0);
        ReaderTest::TearDown();
    }

    // Opens a reader whose reads come from the script.
    int open_scripted(int options, const std::string &content, std::size_t chunk)
    {
        script = Script{content, 0, chunk, 0};
        const int reader = api().open_with_ex(dir.file("any.txt", "").c_str(), options);
        EXPECT_GT(reader, 0);
        set_read(scripted_read, reader);
        return reader;
    }

    // The rows, each followed by an LF, by batches (many) or by RowFetchEx.
    static std::string read_all(int reader, bool many)
    {
        std::string all, buffer(65536, '\0');
        for (int i = 0; i < 1000000; ++i) {
            if (many) {
                const int n = api().fetch_many_ex(reader, buffer.data(), 65536);
                if (n <= 0)
                    break;
                all.append(buffer, 0, static_cast<std::size_t>(n));
            } else {
                if (api().fetch_ex(reader, buffer.data(), ROWFETCH_MANY_MIN) != ROWFETCH_OK)
                    break;
                all += buffer.c_str();
                all += '\n';
            }
        }
        return all;
    }
};

std::string utf16le(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST_F(TextReads, SplitReadsGiveTheRowsOfWholeOnes)
{
    const std::u16string text = u"caf\u00e9\r\n\U0001F600\rx\r\r\n\xD800y\xDC00\n\u4e2d\u6587\r"
                                u"ab\x1a\r\n";
    std::u16string longer;
    for (int i = 0; i < 300; ++i)
        longer += text.substr(static_cast<std::size_t>(i % 7));
    const struct {
        int options;
        std::string content;
    } cases[] = {
        {ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE, utf16le(longer)},
        {ROWFETCH_BOM | ROWFETCH_CR_ENDS_LINE, "\xFF\xFE" + utf16le(longer)},
        {ROWFETCH_BOM, "\xFF\xFE" + utf16le(longer) + "\x01"},
        {ROWFETCH_BOM | ROWFETCH_CR_ENDS_LINE, "\xEF\xBB\xBFr\r\ns\rt\r\r\n\n\r"},
    };
    for (const auto &c : cases) {
        // One read of everything is the measure.
        std::string whole[2];
        for (bool many : {false, true}) {
            const int reader = open_scripted(c.options, c.content, c.content.size());
            whole[many] = read_all(reader, many);
            api().close_ex(reader);
        }
        ASSERT_EQ(whole[0], whole[1]);
        ASSERT_GT(whole[0].size(), 5u);
        for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 13u, 4093u}) {
            for (bool many : {false, true}) {
                const int reader = open_scripted(c.options, c.content, chunk);
                EXPECT_TRUE(read_all(reader, many) == whole[0])
                    << "options " << c.options << ", reads of " << chunk << (many ? ", batches" : "");
                api().close_ex(reader);
            }
        }
    }
}

// A batch of decoded text whose decoder has only a little left of its
// last read reads on while the file has more, and reads again while the
// buffer has room; a read that fails then, or at any other read, loses no
// row: the batch returns the rows it has and reads no more, the failure
// comes in the next call, and the rows after it follow.
TEST_F(TextReads, ReadErrorLosesNoRowOfABatch)
{
    std::u16string text;
    for (int i = 0; i < 20000; ++i)
        text += std::u16string(static_cast<std::size_t>(i % 9), u'\u00e9') +
                std::u16string(static_cast<std::size_t>(i % 70), u'x') + u"\r\n";
    const std::string content = utf16le(text);
    int reader = open_scripted(ROWFETCH_UTF16LE, content, content.size());
    const std::string whole = read_all(reader, true);
    api().close_ex(reader);
    const int reads = script.reads;
    ASSERT_GT(reads, 10);
    std::string buffer(1 << 20, '\0');
    for (int fail_at = 1; fail_at <= reads; ++fail_at) {
        SCOPED_TRACE("error at read " + std::to_string(fail_at));
        reader = open_scripted(ROWFETCH_UTF16LE, content, content.size());
        script.fail_at = fail_at;
        std::string all;
        int errors = 0;
        for (int n; (n = api().fetch_many_ex(reader, buffer.data(), 1 << 20)) != 0 && errors < 3;) {
            if (n < 0) {
                ++errors;
                EXPECT_EQ(script.reads, fail_at) << "read after the failure before it was reported";
            } else {
                all.append(buffer, 0, static_cast<std::size_t>(n));
            }
        }
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(all == whole) << all.size() << " bytes of rows, " << whole.size() << " without the error";
        api().close_ex(reader);
    }
}

// The CR is all that has arrived of its line end: its line comes out
// without another read, and the LF that follows is no line of its own.
TEST_F(TextReads, CrThatArrivesLastEndsItsLineAtOnce)
{
    for (int options : {ROWFETCH_CR_ENDS_LINE, ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE}) {
        const bool wide = options & ROWFETCH_UTF16BE;
        const std::string first = wide ? std::string("\0a\0\r", 4) : "a\r";
        const std::string rest = wide ? std::string("\0\n\0b\0\n", 6) : "\nb\n";
        const int reader = open_scripted(options, first + rest, first.size());
        char buffer[16];
        ASSERT_EQ(api().fetch_ex(reader, buffer, sizeof buffer), ROWFETCH_OK);
        EXPECT_STREQ(buffer, "a");
        EXPECT_EQ(script.reads, 1) << "read on past the CR";
        ASSERT_EQ(api().fetch_ex(reader, buffer, sizeof buffer), ROWFETCH_OK);
        EXPECT_STREQ(buffer, "b");
        EXPECT_EQ(api().fetch_ex(reader, buffer, sizeof buffer), ROWFETCH_END);
        api().close_ex(reader);
    }
}

} // namespace
