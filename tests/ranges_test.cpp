// SPDX-License-Identifier: MIT
// LineRangeEx: the lines that begin in a byte range, each whole.  Cut a
// file anywhere into ranges and their rows put together are the file's
// rows; LINES, OFFSET and seeks inside a range; files still being written;
// refusals that leave the reader as it was.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

using host::api;

#ifdef _WIN32
constexpr int invalid_reason = ERROR_INVALID_PARAMETER, pipe_reason = ERROR_SEEK_ON_DEVICE,
              not_open_reason = ERROR_INVALID_HANDLE;
#else
constexpr int invalid_reason = EINVAL, pipe_reason = ESPIPE, not_open_reason = EBADF;
#endif

// Under an emulator, valgrind or ThreadSanitizer every call costs a
// hundred times more; there the cases are subsampled.
#ifdef ROWFETCH_TESTS_SLOW
constexpr bool slow = true;
#else
constexpr bool slow = false;
#endif

class Ranges : public host::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_NE(api().range_ex, nullptr) << "the library has no LineRangeEx";
    }
};

// One row as the host got it: a single row's bytes up to its first NUL, or
// a batch's row whole.
struct Got {
    std::string bytes;
    bool single;
};

constexpr std::size_t guard = 16;
constexpr char guard_byte = '\xA5', fresh_byte = '\x5A';

// One RowFetchEx call; the buffer must be what strncpy leaves, guards intact.
int fetch_single(int reader, std::vector<Got> &into)
{
    constexpr std::size_t size = ROWFETCH_LINE_LIMIT + 1;
    std::string area(guard + size + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, size);
    const int rc = api().fetch_ex(reader, area.data() + guard, static_cast<int>(size));
    EXPECT_EQ(area.substr(0, guard) + area.substr(guard + size), std::string(2 * guard, guard_byte));
    const std::string buffer = area.substr(guard, size);
    if (rc != ROWFETCH_OK) {
        EXPECT_EQ(buffer, std::string(size, fresh_byte)) << "buffer touched, result " << rc;
        return rc;
    }
    const std::size_t nul = buffer.find('\0');
    EXPECT_NE(nul, std::string::npos);
    EXPECT_EQ(buffer.find_first_not_of('\0', nul), std::string::npos) << "no NUL padding";
    into.push_back({buffer.substr(0, nul), true});
    return rc;
}

// One RowFetchManyEx call with a buffer of size bytes; nothing outside it
// may be touched.
int fetch_batch(int reader, std::vector<Got> &into, std::size_t size = 65536)
{
    std::string area(guard + size + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, size);
    const int n = api().fetch_many_ex(reader, area.data() + guard, static_cast<int>(size));
    EXPECT_EQ(area.substr(0, guard) + area.substr(guard + size), std::string(2 * guard, guard_byte));
    if (n <= 0)
        return n;
    const auto count = static_cast<std::size_t>(n);
    EXPECT_EQ(area[guard + count - 1], '\n');
    for (std::size_t at = guard; at < guard + count;) {
        const std::size_t lf = area.find('\n', at);
        into.push_back({area.substr(at, lf - at), false});
        at = lf + 1;
    }
    return ROWFETCH_OK;
}

enum class Way { single, batch, mixed };

// Every row until the end for now; in mixed turns, rng picks each call.
std::vector<Got> read_on(int reader, Way way, std::mt19937 *rng = nullptr)
{
    std::vector<Got> rows;
    for (int calls = 0; calls < 100000; ++calls) {
        bool batch = way == Way::batch;
        std::size_t size = 65536;
        if (way == Way::mixed && rng != nullptr) {
            batch = (*rng)() % 2 == 0;
            size = ROWFETCH_MANY_MIN + (*rng)() % 50000;
        }
        const int rc = batch ? fetch_batch(reader, rows, size) : fetch_single(reader, rows);
        EXPECT_NE(rc, ROWFETCH_ERROR) << "errno " << loader::last_error();
        if (rc != ROWFETCH_OK)
            break;
    }
    return rows;
}

// The file's rows, whole, read by batches without a range.
std::vector<std::string> whole_rows(const std::string &name, int options)
{
    const int reader = api().open_with_ex(name.c_str(), options);
    EXPECT_GT(reader, 0);
    std::vector<std::string> rows;
    for (const Got &g : read_on(reader, Way::batch))
        rows.push_back(g.bytes);
    api().close_ex(reader);
    return rows;
}

// Where got parts from the rows expected, or "" when it does not.
std::string difference(const std::vector<Got> &got, const std::vector<std::string> &expected)
{
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        if (i >= got.size())
            return "row " + std::to_string(i) + " missing, " + std::to_string(expected.size()) + " expected";
        if (i >= expected.size())
            return "extra row " + std::to_string(i) + " of " + std::to_string(got[i].bytes.size()) + " bytes";
        const std::string want = got[i].single ? expected[i].substr(0, expected[i].find('\0')) : expected[i];
        if (got[i].bytes != want)
            return "row " + std::to_string(i) + (got[i].single ? " (single)" : " (batch)") + " has " +
                   std::to_string(got[i].bytes.size()) + " bytes, expected " + std::to_string(want.size());
    }
    return "";
}

std::string le(const std::u16string &s)
{
    std::string out;
    for (char16_t u : s)
        out += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
}

std::string be(const std::u16string &s)
{
    std::string out;
    for (char16_t u : s)
        out += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    return out;
}

// A literal's bytes, NUL bytes inside included.
template <std::size_t n> std::string bytes(const char (&s)[n])
{
    return std::string(s, n - 1);
}

constexpr int cr = ROWFETCH_CR_ENDS_LINE, whole = ROWFETCH_WHOLE_LINES, bom = ROWFETCH_BOM,
              u16le = ROWFETCH_UTF16LE, u16be = ROWFETCH_UTF16BE;

struct SmallFile {
    const char *what;
    std::string content;
    std::vector<int> options;
};

std::vector<SmallFile> small_files()
{
    const std::vector<int> plain = {0, cr, whole, cr | whole, bom};
    const std::u16string text = u"ab\r\ncd\n\rx\r\n\ny\rz";
    return {
        {"LF, an empty line, a last line without LF", "ab\ncd\n\nefg\nhij\n\nlast line", plain},
        {"CR LF", "ab\r\ncd\r\n\r\nxyz\r\nmore\r\n", plain},
        {"lone CR, CR at the end", "a\rbc\r\r\nd\re\n\rf\r", plain},
        {"SUB", "ab\x1a\ncd\x1a\r\n\x1a" "e\nf\r\x1a\ng\x1a", plain},
        {"NUL", bytes("a\0b\nc\0\0\n\0\nd\r\0\ne\0"), plain},
        {"empty lines only", "\n\n\r\n\r\r\n\n\r", plain},
        {"UTF-8 with a mark", "\xEF\xBB\xBFhe\nllo\r\nw\xC3\xA9\nx\ry\n", {0, bom, bom | cr, bom | whole}},
        {"UTF-16 LE with a mark", "\xFF\xFE" + le(text), {u16le, bom, bom | u16le | cr, u16le | whole, 0}},
        {"UTF-16 LE", le(text), {u16le, u16le | cr, bom | u16le | whole | cr}},
        {"UTF-16 BE with a mark", "\xFE\xFF" + be(text), {u16be, bom | cr, u16be | whole}},
        {"UTF-16 BE", be(text), {u16be, u16be | cr | whole, bom | u16be}},
        {"UTF-16 of odd length", le(u"ab\ncd\r\ne\n") + "x", {u16le, u16le | cr, u16le | whole}},
        {"broken surrogates", le(u"a\xD800" u"b\n\xDC00\n\xD83D\r\nc\xD83D"), {u16le, u16le | cr, u16le | whole}},
        {"surrogate pairs", be(u"\U0001F600\nx\U0001F600y\r\n\U0001F600"), {u16be, u16be | cr, bom | u16be | whole}},
        {"empty", "", {0, bom, u16le}},
    };
}

// For every pair of cuts, [0, c1), [c1, c2) and [c2, the end) of one
// reader, read in turn by single rows and by batches, give the whole
// file's rows.
TEST_F(Ranges, EveryPairOfCutsPartitionsSmallFiles)
{
    // Where calls are slow, one pair in seven, always the same ones.
    const std::size_t stride = slow ? 7 : 1;
    for (const SmallFile &f : small_files()) {
        const std::string name = dir.file("small.txt", f.content);
        const long long size = static_cast<long long>(f.content.size());
        for (int options : f.options) {
            SCOPED_TRACE(testing::Message() << f.what << ", options " << options);
            const std::vector<std::string> expected = whole_rows(name, options);
            const int reader = api().open_with_ex(name.c_str(), options);
            ASSERT_GT(reader, 0);
            std::size_t turn = 0, pair = 0;
            bool failed = false;
            for (long long c1 = 0; c1 <= size && !failed; ++c1) {
                for (long long c2 = c1; c2 <= size && !failed; ++c2) {
                    if (pair++ % stride != 0)
                        continue;
                    const long long last = (c1 + c2) % 3 == 0 ? -1 : size;
                    const long long cuts[][2] = {{0, c1}, {c1, c2}, {c2, last}};
                    std::vector<Got> got;
                    for (const auto &r : cuts) {
                        ASSERT_EQ(api().range_ex(reader, r[0], r[1]), ROWFETCH_OK);
                        for (Got &g : read_on(reader, turn++ % 2 == 0 ? Way::single : Way::batch))
                            got.push_back(std::move(g));
                    }
                    const std::string problem = difference(got, expected);
                    if (!problem.empty()) {
                        ADD_FAILURE() << "cuts " << c1 << ", " << c2 << " (then " << last << "): " << problem;
                        failed = true;
                    }
                }
            }
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
    }
}

// Large files of long lines (pieces), CR LF, and UTF-16 of CJK and
// Cyrillic, cut into 2 to 8 ranges anywhere: inside CR LF pairs, inside
// UTF-16 units, near the ends of pieces.
TEST_F(Ranges, RandomCutsOfLargeFiles)
{
    std::mt19937 rng(1207);
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : rng() % n; };
    const int rounds = slow ? 6 : 24;
    for (int round = 0; round < rounds; ++round) {
        const int kind = round % 4; // bytes, UTF-16 LE with a mark, UTF-16 BE, UTF-16 LE
        std::u16string text;
        while (text.size() < 120000) {
            const char16_t chars[] = {u'a', u'\u4e2d', u'\u0436', u'\x1a'};
            const std::size_t lengths[] = {below(80), 16383 + below(7) - 3, 32768 + below(7) - 3,
                                           5461 + below(5) - 2, 8191 + below(5) - 2};
            const char16_t c = kind == 0 ? u'a' + static_cast<char16_t>(below(26)) : chars[below(4)];
            text += std::u16string(lengths[below(5)], c);
            const char16_t *ends[] = {u"\n", u"\r\n", u"\r", u"\r\x1a\n", u""};
            text += ends[below(5)];
        }
        std::string content;
        int options[] = {0, cr, whole, cr | whole};
        if (kind == 0) {
            for (char16_t u : text)
                content += static_cast<char>(u);
        } else {
            content = kind == 1 ? "\xFF\xFE" + le(text) : kind == 2 ? be(text) : le(text);
            const int base = kind == 2 ? u16be : kind == 1 ? bom : u16le;
            for (int &o : options)
                o |= base;
        }
        if (below(3) == 0)
            content += kind == 0 ? "tail" : "t"; // a last line without LF, or half a unit
        const int option = options[below(4)];
        SCOPED_TRACE(testing::Message() << "round " << round << ", options " << option << ", "
                                        << content.size() << " bytes");
        const std::string name = dir.file("large.txt", content);
        const std::vector<std::string> expected = whole_rows(name, option);

        // Cuts at any byte, just after a CR, inside a unit, around a piece.
        std::vector<long long> cuts;
        for (std::size_t n = 1 + below(7); n > 0; --n) {
            std::size_t at = below(content.size() + 1);
            switch (below(4)) {
            case 0: {
                const std::size_t c = content.find('\r', at);
                at = c == std::string::npos ? at : c + (kind == 0 ? 1 : 2);
                break;
            }
            case 1: at |= 1; break;
            case 2: at = std::min(content.size(), (1 + below(8)) * 16383 + below(9) - 4); break;
            default: break;
            }
            cuts.push_back(static_cast<long long>(std::min(at, content.size())));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(below(2) == 0 ? -1 : static_cast<long long>(content.size()));

        const Way way = Way(below(3));
        const bool fresh_readers = below(2) == 0;
        int reader = fresh_readers ? 0 : api().open_with_ex(name.c_str(), option);
        std::vector<Got> got;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            if (fresh_readers)
                reader = api().open_with_ex(name.c_str(), option);
            ASSERT_GT(reader, 0);
            ASSERT_EQ(api().range_ex(reader, cuts[i], cuts[i + 1]), ROWFETCH_OK);
            for (Got &g : read_on(reader, way, &rng))
                got.push_back(std::move(g));
            if (fresh_readers || i + 2 == cuts.size()) {
                EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
            }
        }
        std::string cut_list;
        for (long long c : cuts)
            cut_list += std::to_string(c) + " ";
        EXPECT_EQ(difference(got, expected), "") << "cuts " << cut_list;
    }
}

long long info(int reader, int item)
{
    long long value = -1;
    EXPECT_EQ(api().info_ex(reader, item, &value), ROWFETCH_OK);
    return value;
}

std::vector<std::string> texts(const std::vector<Got> &rows)
{
    std::vector<std::string> out;
    for (const Got &g : rows)
        out.push_back(g.bytes);
    return out;
}

// Rows for a failure message: their count and lengths, the short ones too.
std::string shown(const std::vector<std::string> &rows)
{
    std::string out = std::to_string(rows.size()) + " rows:";
    for (const std::string &r : rows)
        out += r.size() <= 8 ? " \"" + r + "\"" : " (" + std::to_string(r.size()) + " bytes)";
    return out;
}

#define EXPECT_ROWS(got, ...)                                                                                          \
    do {                                                                                                               \
        const std::vector<std::string> got_ = (got), want_ = __VA_ARGS__;                                              \
        EXPECT_TRUE(got_ == want_) << shown(got_) << ", expected " << shown(want_);                                    \
    } while (false)

// A range's rows; LINES counts from its first line; once it is read,
// OFFSET is where the next range's first line begins.
TEST_F(Ranges, RowsLinesAndTheOffsetAfter)
{
    const std::string long_line(20000, 'y');
    const struct {
        std::string content;
        int options;
        long long start, end;
        std::vector<std::string> rows;
        long long lines, offset_after;
    } cases[] = {
        {"a\nb\nc\nd\n", 0, 2, 6, {"b", "c"}, 2, 6},
        {"a\nb\nc\nd\n", 0, 3, 5, {"c"}, 1, 6},
        {"a\nb\nc\nd\n", 0, 3, 3, {}, 0, 4},
        {"a\nb\nc\nd\n", 0, 0, 1, {"a"}, 1, 2},
        {"a\nb\nc\nd\n", 0, 7, -1, {}, 0, 8},
        {"a\r\nb\r\nc", cr, 2, -1, {"b", "c"}, 1, 7},
        {"a\r\nb\r\nc", cr, 0, 2, {"a"}, 1, 3},
        {"a\rb\rc", cr, 1, 3, {"b"}, 1, 4},
        {"a\rb\rc", 0, 1, 5, {}, 0, 1}, // no line begins past start: start stands for it
        {"\xEF\xBB\xBFx\ny\n", bom, 0, 1, {"x"}, 1, 5},
        {"\xEF\xBB\xBFx\ny\n", bom, 1, 6, {"y"}, 1, 7},
        {"x\n" + long_line + "\nz\n", 0, 1, 3, {long_line.substr(0, 16383), long_line.substr(16383)}, 1, 20003},
        {"\xFF\xFE" + le(u"ab\ncd\nef"), bom, 3, 9, {"cd"}, 1, 14},
        {le(u"ab\r\ncd\ref"), u16le | cr, 5, 11, {"cd"}, 1, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << ") of " << c.content.size()
                                        << " bytes, options " << c.options);
        const std::string name = dir.file("lines.txt", c.content);
        for (Way way : {Way::single, Way::batch}) {
            const int reader = api().open_with_ex(name.c_str(), c.options);
            ASSERT_GT(reader, 0);
            ASSERT_EQ(api().range_ex(reader, c.start, c.end), ROWFETCH_OK);
            EXPECT_ROWS(texts(read_on(reader, way)), c.rows);
            EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), c.lines);
            EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), c.offset_after);
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
    }
}

// OFFSET right after LineRangeEx is start, until a fetch finds where the
// range's first line begins; a seek to it, or before it, starts the range
// again, in this reader and in a fresh one given the same range.
TEST_F(Ranges, OffsetBeforeTheFirstRow)
{
    const std::string name = dir.file("first.txt", "a\nbb\ncc\ndd\n");
    const int reader = api().open_with_ex(name.c_str(), 0);
    ASSERT_GT(reader, 0);
    for (long long start : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        const std::vector<std::string> rows = start == 0   ? std::vector<std::string>{"a", "bb", "cc"}
                                              : start <= 2 ? std::vector<std::string>{"bb", "cc"}
                                                           : std::vector<std::string>{"cc"};
        ASSERT_EQ(api().range_ex(reader, start, 6), ROWFETCH_OK);
        const long long saved = info(reader, ROWFETCH_INFO_OFFSET);
        EXPECT_EQ(saved, start);
        EXPECT_ROWS(texts(read_on(reader, Way::single)), rows);
        for (long long to : {saved, start / 2}) {
            ASSERT_EQ(api().seek_ex(reader, to), ROWFETCH_OK);
            EXPECT_ROWS(texts(read_on(reader, Way::batch)), rows);
        }
        const int fresh = api().open_with_ex(name.c_str(), 0);
        ASSERT_EQ(api().range_ex(fresh, start, 6), ROWFETCH_OK);
        ASSERT_EQ(api().seek_ex(fresh, saved), ROWFETCH_OK);
        EXPECT_ROWS(texts(read_on(fresh, Way::single)), rows);
        EXPECT_EQ(api().close_ex(fresh), ROWFETCH_OK);
    }
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
}

// A seek inside a range goes on to the range's end; a seek to an OFFSET
// read while the pieces of the line that end falls in came gives the rest
// of that line; past it, nothing; 0 starts the range again.
TEST_F(Ranges, SeeksKeepTheRange)
{
    const std::string long_line(40000, 'y');
    const std::string content = "x\nab\n" + long_line + "\nz\nw\n";
    const std::string name = dir.file("seeks.txt", content);
    const long long end = 7; // inside the long line, which begins at 5
    for (Way way : {Way::single, Way::batch}) {
        SCOPED_TRACE(way == Way::single ? "single rows" : "batches");
        const int reader = api().open_with_ex(name.c_str(), 0);
        ASSERT_GT(reader, 0);
        ASSERT_EQ(api().range_ex(reader, 1, end), ROWFETCH_OK);
        // The rows of the range, each with the OFFSET before it.
        std::vector<std::pair<long long, std::string>> rows;
        for (;;) {
            const long long offset = info(reader, ROWFETCH_INFO_OFFSET);
            std::vector<Got> one;
            const int rc = way == Way::single ? fetch_single(reader, one) : fetch_batch(reader, one);
            ASSERT_NE(rc, ROWFETCH_ERROR);
            if (rc != ROWFETCH_OK)
                break;
            // A batch may hold several rows: only its first has the offset.
            rows.push_back({offset, one[0].bytes});
            for (std::size_t i = 1; i < one.size(); ++i)
                rows.push_back({-1, one[i].bytes});
        }
        const std::vector<std::string> all = {"ab", long_line.substr(0, 16383), long_line.substr(16383, 16383),
                                              long_line.substr(32766)};
        std::vector<std::string> seen;
        for (const auto &r : rows)
            seen.push_back(r.second);
        ASSERT_EQ(seen, all);
        const long long after = info(reader, ROWFETCH_INFO_OFFSET);
        EXPECT_EQ(after, static_cast<long long>(content.find("z\n")));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].first < 0)
                continue;
            SCOPED_TRACE(testing::Message() << "seek to " << rows[i].first);
            ASSERT_EQ(api().seek_ex(reader, rows[i].first), ROWFETCH_OK);
            EXPECT_ROWS(texts(read_on(reader, way)),
                        std::vector<std::string>(all.begin() + static_cast<long>(i), all.end()));
        }
        // Past the line that end falls in, also inside a later line: nothing more.
        for (long long past : {after, after + 1, after + 2, static_cast<long long>(content.size())}) {
            SCOPED_TRACE(testing::Message() << "seek to " << past);
            ASSERT_EQ(api().seek_ex(reader, past), ROWFETCH_OK);
            EXPECT_ROWS(texts(read_on(reader, way)), std::vector<std::string>{});
        }
        // 0: the range again, from its first line.
        ASSERT_EQ(api().seek_ex(reader, 0), ROWFETCH_OK);
        EXPECT_ROWS(texts(read_on(reader, way)), all);
        EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), 2);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

// end -1 with ROWFETCH_WHOLE_LINES follows a file as it is written: lines
// come as they are completed.  A range with an end waits for the file to
// reach it, and stops at the first line that begins past it.
TEST_F(Ranges, FilesStillBeingWritten)
{
    for (Way way : {Way::single, Way::batch}) {
        SCOPED_TRACE(way == Way::single ? "single rows" : "batches");
        const std::string name = dir.file("live.txt", "aaa\nbb");
        const int follower = api().open_with_ex(name.c_str(), whole);
        ASSERT_GT(follower, 0);
        ASSERT_EQ(api().range_ex(follower, 2, -1), ROWFETCH_OK);
        EXPECT_ROWS(texts(read_on(follower, way)), std::vector<std::string>{});
        host::write_file(name, "b\ncc", true);
        EXPECT_ROWS(texts(read_on(follower, way)), std::vector<std::string>{"bbb"});
        host::write_file(name, "c\r\n", true);
        EXPECT_ROWS(texts(read_on(follower, way)), std::vector<std::string>{"ccc"});

        // [4, 14): "bbb" at 4 and what begins before 14.
        const int bounded = api().open_with_ex(name.c_str(), whole);
        ASSERT_GT(bounded, 0);
        ASSERT_EQ(api().range_ex(bounded, 3, 14), ROWFETCH_OK);
        EXPECT_ROWS(texts(read_on(bounded, way)), (std::vector<std::string>{"bbb", "ccc"}));
        host::write_file(name, "dd", true); // "dd" begins at 13
        EXPECT_ROWS(texts(read_on(bounded, way)), std::vector<std::string>{});
        host::write_file(name, "ddd\neee\n", true); // "eee" begins at 19, past the end
        EXPECT_ROWS(texts(read_on(bounded, way)), std::vector<std::string>{"ddddd"});
        EXPECT_ROWS(texts(read_on(follower, way)), (std::vector<std::string>{"ddddd", "eee"}));
        host::write_file(name, "fff\n", true);
        EXPECT_ROWS(texts(read_on(bounded, way)), std::vector<std::string>{});
        EXPECT_ROWS(texts(read_on(follower, way)), std::vector<std::string>{"fff"});
        EXPECT_EQ(info(bounded, ROWFETCH_INFO_OFFSET), 19);
        EXPECT_EQ(api().close_ex(bounded), ROWFETCH_OK);
        EXPECT_EQ(api().close_ex(follower), ROWFETCH_OK);
    }
}

// A range given before the file's mark has arrived: the mark that comes
// picks the encoding, as at the open, and is skipped.
TEST_F(Ranges, MarkThatArrivesLater)
{
    const std::string rest = le(u"ab\ncd\nef\n"); // lines begin at 2, 8 and 14
    const struct {
        std::string first;
        int options;
        long long start, end;
        std::vector<std::string> rows;
    } cases[] = {
        {"", bom, 0, 4, {"ab"}},         {"", bom, 3, -1, {"cd", "ef"}},   {"\xFF", bom, 0, 9, {"ab", "cd"}},
        {"\xFF", bom, 5, 12, {"cd"}},     {"", u16le, 0, 4, {"ab"}},        {"", u16le | whole, 3, -1, {"cd", "ef"}},
        {"\xFF", u16le, 0, 4, {"ab"}},   {"", bom | whole, 0, 9, {"ab", "cd"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << "), options " << c.options
                                        << ", the file holding " << c.first.size() << " bytes");
        const std::string name = dir.file("marked.txt", c.first);
        const int reader = api().open_with_ex(name.c_str(), c.options);
        ASSERT_GT(reader, 0);
        ASSERT_EQ(api().range_ex(reader, c.start, c.end), ROWFETCH_OK);
        EXPECT_ROWS(texts(read_on(reader, Way::single)), std::vector<std::string>{});
        host::write_file(name, ("\xFF\xFE" + rest).substr(c.first.size()), true);
        EXPECT_ROWS(texts(read_on(reader, Way::batch)), c.rows);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

// The reader's next rows after a call, read on a twin that never saw it.
void expect_unchanged(int reader, int twin)
{
    EXPECT_EQ(info(reader, ROWFETCH_INFO_OFFSET), info(twin, ROWFETCH_INFO_OFFSET));
    EXPECT_EQ(info(reader, ROWFETCH_INFO_LINES), info(twin, ROWFETCH_INFO_LINES));
    EXPECT_ROWS(texts(read_on(reader, Way::batch)), texts(read_on(twin, Way::batch)));
}

TEST_F(Ranges, RefusedRangesLeaveTheReaderAsItWas)
{
    const std::string name = dir.file("refused.txt", "one\ntwo\nthree\nfour\nfive\n");
    const long long bad[][2] = {{-1, 5}, {-1, -1}, {5, 4}, {5, -2}, {0, -5}, {-100, 3}};
    for (int ranged : {0, 1}) {
        const int reader = api().open_with_ex(name.c_str(), whole);
        const int twin = api().open_with_ex(name.c_str(), whole);
        ASSERT_GT(reader, 0);
        ASSERT_GT(twin, 0);
        if (ranged) {
            ASSERT_EQ(api().range_ex(reader, 5, 16), ROWFETCH_OK);
            ASSERT_EQ(api().range_ex(twin, 5, 16), ROWFETCH_OK);
        }
        std::vector<Got> one;
        ASSERT_EQ(fetch_single(reader, one), ROWFETCH_OK);
        ASSERT_EQ(fetch_single(twin, one), ROWFETCH_OK);
        for (const auto &b : bad) {
            SCOPED_TRACE(testing::Message() << "[" << b[0] << ", " << b[1] << ")");
            loader::clear_last_error();
            EXPECT_EQ(api().range_ex(reader, b[0], b[1]), ROWFETCH_ERROR);
            EXPECT_EQ(loader::last_error(), invalid_reason);
        }
        // A start past what the file system can seek to (ext4's limit, say)
        // is the system's refusal; where it is taken, the twin takes it too.
        if (api().range_ex(reader, 1LL << 62, -1) != ROWFETCH_ERROR) {
            ASSERT_EQ(api().range_ex(twin, 1LL << 62, -1), ROWFETCH_OK);
        }
        expect_unchanged(reader, twin);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        EXPECT_EQ(api().close_ex(twin), ROWFETCH_OK);
    }
}

TEST_F(Ranges, ClosedAndNeverIssuedReadersAreRefused)
{
    const std::string name = dir.file("closed.txt", "a\nb\n");
    const int closed = api().open_ex(name.c_str());
    ASSERT_GT(closed, 0);
    ASSERT_EQ(api().close_ex(closed), ROWFETCH_OK);
    for (int reader : {closed, 0, -1, 0x7fffffff}) {
        loader::clear_last_error();
        EXPECT_EQ(api().range_ex(reader, 0, 1), ROWFETCH_ERROR) << reader;
        EXPECT_EQ(loader::last_error(), not_open_reason) << reader;
    }
}

#ifdef _WIN32

// A named pipe cannot be cut into ranges; the reader goes on reading it.
TEST_F(Ranges, PipeIsRefused)
{
    const std::string name = "\\\\.\\pipe\\rowfetch-range-" + std::to_string(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const int reader = api().open_ex(name.c_str());
    ASSERT_GT(reader, 0);
    ConnectNamedPipe(pipe, nullptr); // the reader is connected already
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(pipe, "one\ntwo\n", 8, &wrote, nullptr));
    std::vector<Got> rows;
    ASSERT_EQ(fetch_single(reader, rows), ROWFETCH_OK);
    for (const auto &r : {std::pair<long long, long long>{0, 4}, {4, -1}, {0, -1}}) {
        loader::clear_last_error();
        EXPECT_EQ(api().range_ex(reader, r.first, r.second), ROWFETCH_ERROR);
        EXPECT_EQ(loader::last_error(), pipe_reason);
    }
    ASSERT_EQ(fetch_single(reader, rows), ROWFETCH_OK);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"one", "two"}));
    CloseHandle(pipe);
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
}

#else

// A FIFO cannot be cut into ranges; the reader goes on reading it.
TEST_F(Ranges, FifoIsRefused)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    const int writer = ::open(name.c_str(), O_RDWR); // keeps the FIFO's far end open
    ASSERT_GE(writer, 0);
    const int reader = api().open_ex(name.c_str());
    ASSERT_GT(reader, 0);
    ASSERT_EQ(::write(writer, "one\ntwo\n", 8), 8);
    std::vector<Got> rows;
    ASSERT_EQ(fetch_single(reader, rows), ROWFETCH_OK);
    for (const auto &r : {std::pair<long long, long long>{0, 4}, {4, -1}, {0, -1}}) {
        errno = 0;
        EXPECT_EQ(api().range_ex(reader, r.first, r.second), ROWFETCH_ERROR);
        EXPECT_EQ(errno, pipe_reason);
    }
    ASSERT_EQ(fetch_single(reader, rows), ROWFETCH_OK);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    ::close(writer);
}

struct Interrupted {
    int reader, writer;
    volatile sig_atomic_t calling, seen_calling, result, reason, looks;
};
Interrupted interrupted;

extern "C" void range_from_handler(int)
{
    Interrupted &i = interrupted;
    const int saved = errno;
    if (host::not_busy_yet(i.reader, i.looks)) {
        errno = saved;
        return;
    }
    i.seen_calling = i.calling;
    errno = 0;
    i.result = api().range_ex(i.reader, 0, 10);
    i.reason = errno;
    (void)!::write(i.writer, "one\n", 4);
    errno = saved;
}

// A signal handler's LineRangeEx on the reader whose read it interrupted is
// refused as busy; the interrupted call goes on to its row.
TEST_F(Ranges, BusyReaderIsRefused)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    interrupted = {};
    interrupted.writer = ::open(name.c_str(), O_RDWR);
    ASSERT_GE(interrupted.writer, 0);
    interrupted.reader = api().open_ex(name.c_str());
    ASSERT_GT(interrupted.reader, 0);
    struct sigaction action = {}, saved = {};
    action.sa_handler = range_from_handler;
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    // Usually long enough for the fetch below to be waiting in its read;
    // the handler waits for the fetch if not, and writes the row that ends
    // it.
    itimerval timer = {};
    timer.it_value.tv_usec = 200000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    interrupted.calling = 1;
    std::vector<Got> rows;
    const int rc = fetch_single(interrupted.reader, rows);
    interrupted.calling = 0;
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_EQ(interrupted.seen_calling, 1) << "the signal came before the fetch began";
    EXPECT_EQ(interrupted.result, ROWFETCH_ERROR);
    EXPECT_EQ(interrupted.reason, EBUSY);
    EXPECT_EQ(rc, ROWFETCH_OK);
    EXPECT_EQ(texts(rows), std::vector<std::string>{"one"});
    EXPECT_EQ(api().close_ex(interrupted.reader), ROWFETCH_OK);
    ::close(interrupted.writer);
}

#endif

} // namespace
