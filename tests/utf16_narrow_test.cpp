// SPDX-License-Identifier: MIT
// UTF-16 decoded by each scanner the test build has, its vector narrowing
// included, against a decoder of the test's own that follows Python's
// (errors="replace", and newline=None under ROWFETCH_CR_ENDS_LINE): random
// mixes of ASCII, characters of two and three UTF-8 bytes, surrogate
// pairs, unpaired surrogates and CR, LF, SUB and NUL, shifted by every
// unit of a vector step, in files that span several reads, so that every
// step meets the end of the room it decodes into somewhere.  Read as a
// host does, by RowFetchEx and RowFetchManyEx, and compared byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;
using host::Row;

// RowFetchTestUseScanner's numbers.
struct Scanner {
    int number;
    const char *name;
};
constexpr Scanner scanners[] = {{0, "chosen"}, {1, "portable"}, {2, "sse2"}, {3, "ssse3"},
#ifdef ROWFETCH_TEST_AVX512
                                 {4, "avx512"},
#endif
};
void PrintTo(const Scanner &s, std::ostream *os) { *os << s.name; }

// A small generator of its own, so that every platform makes the same files.
struct Random {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
    unsigned below(unsigned n) { return next() % n; }
};

// Units with most of what a decoder must get right near a vector step:
// runs of one kind, as text has, and single units of another among them.
std::vector<std::uint16_t> random_units(Random &r, std::size_t count)
{
    static const std::uint16_t edges[] = {0x007F, 0x0080, 0x00FF, 0x0100, 0x07FF, 0x0800, 0x0D00,
                                          0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
    static const std::uint16_t ends[] = {'\n', '\r', '\r', '\n', 0x1A, 0x00, ' '};
    std::vector<std::uint16_t> u;
    while (u.size() < count) {
        const unsigned kind = r.below(12);
        const unsigned run = r.below(5) == 0 ? 1 : 1 + r.below(40);
        for (unsigned k = 0; k < run; ++k) {
            switch (kind) {
            case 0:
            case 1:
                u.push_back(static_cast<std::uint16_t>('a' + r.below(26)));
                break;
            case 2:
                u.push_back(ends[r.below(7)]);
                if (u.back() == '\r' && r.below(2) == 0)
                    u.push_back('\n');
                k += 8; // a few to a run
                break;
            case 3:
            case 4:
                u.push_back(static_cast<std::uint16_t>(0x0430 + r.below(32)));
                break;
            case 5:
                u.push_back(static_cast<std::uint16_t>(0x0080 + r.below(0x0780)));
                break;
            case 6:
                u.push_back(static_cast<std::uint16_t>(0x4E00 + r.below(0x5000)));
                break;
            case 7:
                u.push_back(static_cast<std::uint16_t>(r.below(2) == 0 ? 0x0800 + r.below(0xD000)
                                                                       : 0xE000 + r.below(0x2000)));
                break;
            case 8:
                u.push_back(edges[r.below(sizeof edges / sizeof edges[0])]);
                break;
            case 9:
                u.push_back(static_cast<std::uint16_t>(0xD800 + r.below(0x400)));
                u.push_back(static_cast<std::uint16_t>(0xDC00 + r.below(0x400)));
                break;
            case 10:
                // Unpaired: a high one not followed by a low, or a low alone.
                u.push_back(static_cast<std::uint16_t>(0xD800 + r.below(0x800)));
                k += 20;
                break;
            default:
                u.push_back(static_cast<std::uint16_t>(r.below(0x10000)));
                break;
            }
        }
    }
    return u;
}

void put_utf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Python's units.decode("utf-16", errors="replace"), then, where
// cr_ends_line, newline=None's CR LF and lone CR made LF; in UTF-8.
std::string reference_text(const std::vector<std::uint16_t> &u, bool cr_ends_line)
{
    std::vector<std::uint32_t> cps;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const std::uint32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            cps.push_back(0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cps.push_back(0xFFFD);
        } else {
            cps.push_back(c);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cr_ends_line && cps[i] == '\r') {
            out += '\n';
            if (i + 1 < cps.size() && cps[i + 1] == '\n')
                ++i;
            continue;
        }
        put_utf8(out, cps[i]);
    }
    return out;
}

// The line rules on the text: LF ends a row, CR and SUB are dropped,
// 16383 kept bytes make a piece, and a last line counts if it keeps a byte.
std::vector<std::string> reference_rows(const std::string &text)
{
    std::vector<std::string> rows;
    std::string kept;
    for (char c : text) {
        if (c == '\n') {
            rows.push_back(kept);
            kept.clear();
        } else if (c != '\r' && c != '\x1a') {
            kept += c;
            if (kept.size() == ROWFETCH_LINE_LIMIT) {
                rows.push_back(kept);
                kept.clear();
            }
        }
    }
    if (!kept.empty())
        rows.push_back(kept);
    return rows;
}

struct Encoding {
    int options;
    bool big_endian;
    bool mark;
};
constexpr Encoding encodings[] = {
    {ROWFETCH_UTF16LE, false, false},
    {ROWFETCH_UTF16BE, true, false},
    {ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE, false, false},
    {ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE, true, true},
    {ROWFETCH_BOM, false, true},
    {ROWFETCH_BOM | ROWFETCH_CR_ENDS_LINE, true, true},
};

std::string file_bytes(const std::vector<std::uint16_t> &u, const Encoding &e, bool odd_end)
{
    std::string bytes;
    auto put = [&](std::uint16_t unit) {
        bytes += static_cast<char>(e.big_endian ? unit >> 8 : unit & 0xFF);
        bytes += static_cast<char>(e.big_endian ? unit & 0xFF : unit >> 8);
    };
    if (e.mark)
        put(0xFEFF);
    for (std::uint16_t unit : u)
        put(unit);
    if (odd_end)
        bytes += '\x41'; // half a unit, which waits for its other half
    return bytes;
}

class Utf16Narrow : public host::ReaderTest, public testing::WithParamInterface<Scanner> {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        use = reinterpret_cast<int(ROWFETCH_CALL *)(int)>(loader::symbol(api(), "RowFetchTestUseScanner"));
        ASSERT_NE(use, nullptr) << "not a test build";
        if (use(GetParam().number) != 1)
            GTEST_SKIP() << "scanner " << GetParam().name << ": not in this build or not on this processor";
    }
    void TearDown() override
    {
        if (use != nullptr)
            use(0);
        ReaderTest::TearDown();
    }

    // Reads the units through every way a host has, and compares each
    // with the reference's rows.
    void expect_reference_rows(const std::vector<std::uint16_t> &u, bool odd_end, const std::string &what)
    {
        for (const Encoding &e : encodings) {
            SCOPED_TRACE(what + ", options " + std::to_string(e.options));
            // A U+FEFF that a file without a mark starts with is its mark.
            const bool taken_as_mark = !e.mark && !u.empty() && u[0] == 0xFEFF;
            const std::vector<std::uint16_t> text(u.begin() + (taken_as_mark ? 1 : 0), u.end());
            const std::vector<std::string> rows =
                reference_rows(reference_text(text, (e.options & ROWFETCH_CR_ENDS_LINE) != 0));
            std::string batches;
            for (const std::string &row : rows)
                batches += row + '\n';
            const std::string file = dir.file("units.txt", file_bytes(u, e, odd_end));
            for (int size : {ROWFETCH_MANY_MIN, ROWFETCH_MANY_MIN + 1, 65536})
                EXPECT_TRUE(batches_of(file, e.options, size) == batches) << "batches of " << size;
            for (int size : {ROWFETCH_LINE_LIMIT + 1, 7})
                expect_rows(file, e.options, size, rows);
        }
    }

    static std::string batches_of(const std::string &file, int options, int size)
    {
        const int reader = api().open_with_ex(file.c_str(), options);
        EXPECT_GT(reader, 0);
        std::string all, buffer(static_cast<std::size_t>(size), '\x55');
        int n;
        while ((n = api().fetch_many_ex(reader, buffer.data(), size)) > 0)
            all.append(buffer, 0, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << "the end";
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        return all;
    }

    // RowFetchEx until the end, each row compared as it comes with what
    // the host's buffer must hold: the row up to a NUL or size bytes, then
    // NUL bytes.
    static void expect_rows(const std::string &file, int options, int size, const std::vector<std::string> &rows)
    {
        SCOPED_TRACE("rows of " + std::to_string(size));
        const int reader = api().open_with_ex(file.c_str(), options);
        ASSERT_GT(reader, 0);
        const auto n = static_cast<std::size_t>(size);
        std::string buffer(n, '\x5A');
        for (const std::string &row : rows) {
            const int rc = api().fetch_ex(reader, buffer.data(), size);
            const std::size_t length = std::min({row.size(), n, row.find('\0')});
            if (rc != ROWFETCH_OK || buffer.compare(0, length, row, 0, length) != 0 ||
                buffer.find_first_not_of('\0', length) != std::string::npos) {
                ADD_FAILURE() << "row " << (&row - rows.data()) << " of " << rows.size() << ": "
                              << testing::PrintToString(Row{rc, buffer.substr(0, 40)}) << ", not "
                              << testing::PrintToString(host::delivered(row.substr(0, 40), std::min(size, 40)));
                break;
            }
        }
        EXPECT_EQ(api().fetch_ex(reader, buffer.data(), size), ROWFETCH_END) << "after the last row";
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }

    int(ROWFETCH_CALL *use)(int) = nullptr;
};

// Every shift of the units against a vector step, some files ending in
// an unpaired high surrogate or half a unit.
TEST_P(Utf16Narrow, RandomUnitsAtEveryShiftGiveTheReferenceRows)
{
    Random r{0x5eed};
    for (unsigned shift = 0; shift <= 16; ++shift) {
        std::vector<std::uint16_t> u(shift, 'x');
        const std::vector<std::uint16_t> body = random_units(r, 2000 + r.below(500));
        u.insert(u.end(), body.begin(), body.end());
        if (shift % 3 == 1)
            u.push_back(0xDBFF);
        expect_reference_rows(u, shift % 4 == 2, "shift " + std::to_string(shift));
        if (HasFailure())
            return;
    }
}

// Files of several reads, so that the room a read decodes into ends at
// every kind of unit: short lines of Cyrillic and CR LF, long lines of
// CJK that are cut into pieces, and everything mixed.
TEST_P(Utf16Narrow, LongFilesGiveTheReferenceRows)
{
    Random r{0xfeed};
    std::vector<std::uint16_t> cyrillic, cjk;
    while (cyrillic.size() < 150000) {
        for (unsigned n = r.below(60); n > 0; --n)
            cyrillic.push_back(r.below(6) == 0 ? u' ' : static_cast<std::uint16_t>(0x0430 + r.below(32)));
        cyrillic.push_back('\r');
        cyrillic.push_back('\n');
    }
    while (cjk.size() < 150000) {
        for (unsigned n = r.below(12000); n > 0; --n)
            cjk.push_back(r.below(10) == 0 ? u'.' : static_cast<std::uint16_t>(0x4E00 + r.below(0x5000)));
        cjk.push_back('\n');
    }
    expect_reference_rows(cyrillic, false, "Cyrillic");
    expect_reference_rows(cjk, false, "CJK");
    expect_reference_rows(random_units(r, 150000), false, "mixed");
}

INSTANTIATE_TEST_SUITE_P(Scanners, Utf16Narrow, testing::ValuesIn(scanners),
                         [](const testing::TestParamInfo<Scanner> &p) { return std::string(p.param.name); });

} // namespace
