// SPDX-License-Identifier: MIT
// LineOpenWithEx's options and RowInfoEx: byte-order marks, UTF-16, CR as
// a line end, and names of any length.  The rows each fixture must give
// were worked out by Python's own decoders (text_fixtures.py).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

using namespace std::string_literals;
using host::api;
using host::Row;

class TextOptions : public host::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_NE(api().open_with_ex, nullptr) << "the library has no LineOpenWithEx";
    }
};

std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// RowFetchEx until the end, each row as the host's buffer holds it,
// between guards that must stay; the buffer is untouched by the last call.
std::vector<Row> rows_of(int reader, int size)
{
    const auto n = static_cast<std::size_t>(size);
    constexpr std::size_t guard = 64;
    std::vector<Row> rows;
    for (int i = 0; i < 100000; ++i) {
        std::string area(guard + n + guard, '#');
        std::memset(area.data() + guard, 'Z', n);
        const int rc = api().fetch_ex(reader, area.data() + guard, size);
        EXPECT_EQ(area.substr(0, guard) + area.substr(guard + n), std::string(2 * guard, '#'));
        rows.push_back({rc, area.substr(guard, n)});
        if (rc != ROWFETCH_OK)
            break;
    }
    return rows;
}

// RowFetchManyEx until the end: the batches one after another.
std::string batches_of(int reader, int size)
{
    std::string all, buffer(static_cast<std::size_t>(size), '\x55');
    for (int n; (n = api().fetch_many_ex(reader, buffer.data(), size)) > 0;)
        all.append(buffer, 0, static_cast<std::size_t>(n));
    return all;
}

long long text_of(int reader)
{
    long long kind = -1;
    EXPECT_EQ(api().info_ex(reader, ROWFETCH_INFO_TEXT, &kind), ROWFETCH_OK);
    return kind;
}

struct Fixture {
    std::string name;
    int options;
    int kind;
};

TEST_F(TextOptions, FixturesGiveTheRowsOfPythonsDecoding)
{
#ifndef ROWFETCH_TEXT_FIXTURES
    GTEST_SKIP() << "no Python to make the fixtures with";
#else
    const char *folder = ROWFETCH_TEXT_FIXTURES;
    std::ifstream index(std::filesystem::path(folder) / "index.txt");
    ASSERT_TRUE(index) << folder;
    std::vector<Fixture> fixtures;
    for (Fixture f; index >> f.name >> f.options >> f.kind;)
        fixtures.push_back(f);
    ASSERT_GT(fixtures.size(), 30u);
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::filesystem::path base = std::filesystem::path(folder) / f.name;
        const std::string file = base.string() + ".bin";
        const std::string expected = slurp(base.string() + ".rows");

        // The mark is looked for before the first fetch, and the rows come
        // after it as usual.
        for (int size : {ROWFETCH_LINE_LIMIT + 1, 7}) {
            const int reader = api().open_with_ex(file.c_str(), f.options);
            ASSERT_GT(reader, 0);
            EXPECT_EQ(text_of(reader), f.kind);
            std::vector<std::string> lines;
            std::istringstream split(expected);
            for (std::string line; std::getline(split, line);)
                lines.push_back(line);
            EXPECT_EQ(rows_of(reader, size), host::delivered_all(lines, size)) << "size " << size;
            EXPECT_EQ(text_of(reader), f.kind);
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
        for (int size : {ROWFETCH_MANY_MIN, 65536}) {
            const int reader = api().open_with_ex(file.c_str(), f.options);
            ASSERT_GT(reader, 0);
            EXPECT_TRUE(batches_of(reader, size) == expected) << "batches of " << size;
            EXPECT_EQ(text_of(reader), f.kind);
            EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
        }
    }
#endif
}

// Options 0 are LineOpenEx's reader, and bytes without a mark under
// ROWFETCH_BOM are taken as they are.
TEST_F(TextOptions, NoOptionsAndNoMarkLeaveTheBytesAlone)
{
    const std::string bytes = "a\r\nb\rc\x1a\n\xff\xfe\0x\n"s + std::string(20000, 'L') + "\nend";
    const std::string file = dir.file("plain.txt", bytes);
    const int plain = api().open_ex(file.c_str());
    const std::string expected = batches_of(plain, 65536);
    api().close_ex(plain);
    for (int options : {0, ROWFETCH_BOM, ROWFETCH_UTF8_NAME}) {
        const int reader = api().open_with_ex(file.c_str(), options);
        ASSERT_GT(reader, 0) << options;
        EXPECT_EQ(text_of(reader), ROWFETCH_TEXT_BYTES);
        EXPECT_TRUE(batches_of(reader, 65536) == expected) << options;
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
}

int invalid_argument()
{
#ifdef _WIN32
    return ERROR_INVALID_PARAMETER;
#else
    return EINVAL;
#endif
}

TEST_F(TextOptions, BadOptionsAndArgumentsAreRefused)
{
    const std::string file = dir.file("x.txt", "x\n");
    for (int options : {0x40, 0x100, 1 << 30, -1, ROWFETCH_UTF16LE | ROWFETCH_UTF16BE,
                        ROWFETCH_BOM | ROWFETCH_UTF16LE | ROWFETCH_UTF16BE}) {
        loader::clear_last_error();
        EXPECT_EQ(api().open_with_ex(file.c_str(), options), ROWFETCH_ERROR) << options;
        EXPECT_EQ(loader::last_error(), invalid_argument()) << options;
    }
    loader::clear_last_error();
    EXPECT_EQ(api().open_with_ex(nullptr, 0), ROWFETCH_ERROR);
    EXPECT_EQ(loader::last_error(), invalid_argument());
    EXPECT_EQ(api().open_with_ex((dir.path() / "missing.txt").string().c_str(), ROWFETCH_BOM), ROWFETCH_ERROR);
}

TEST_F(TextOptions, RowInfoRefusesBadReadersItemsAndPointers)
{
    const int reader = api().open_with_ex(dir.file("x.txt", "x\n").c_str(), ROWFETCH_BOM);
    ASSERT_GT(reader, 0);
    long long value = 42;
    for (int item : {0, ROWFETCH_INFO_FILE + 1, -1, 1000}) {
        loader::clear_last_error();
        EXPECT_EQ(api().info_ex(reader, item, &value), ROWFETCH_ERROR) << item;
        EXPECT_EQ(loader::last_error(), invalid_argument()) << item;
    }
    EXPECT_EQ(api().info_ex(reader, ROWFETCH_INFO_TEXT, nullptr), ROWFETCH_ERROR);
    EXPECT_EQ(loader::last_error(), invalid_argument());
    EXPECT_EQ(value, 42);
    EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    for (int bad : {reader, 0, -5}) {
        loader::clear_last_error();
        EXPECT_EQ(api().info_ex(bad, ROWFETCH_INFO_TEXT, &value), ROWFETCH_ERROR) << bad;
#ifdef _WIN32
        EXPECT_EQ(loader::last_error(), ERROR_INVALID_HANDLE) << bad;
#else
        EXPECT_EQ(loader::last_error(), EBADF) << bad;
#endif
    }
    EXPECT_EQ(value, 42);
}

// A path of 149 Cyrillic letters in UTF-8, and one of several folders
// past 256 bytes (on Windows past MAX_PATH): LineOpenWithEx opens them,
// LineOpenEx keeps its limit.
TEST_F(TextOptions, LongNamesOpen)
{
    std::filesystem::path folder = dir.path();
#ifdef _WIN32
    // The test makes its folders by the prefixed name, which every
    // Windows takes past MAX_PATH.
    const std::wstring prefix = L"\\\\?\\";
    const std::wstring letters(120, L'\u0416');
#else
    const std::string prefix;
    const std::string letters = [] {
        std::string s;
        for (int i = 0; i < 120; ++i)
            s += "\xD0\x96";
        return s;
    }();
#endif
    for (int i = 0; i < 3; ++i)
        folder /= letters;
    std::filesystem::create_directories(prefix + folder.native());
    const std::filesystem::path file = folder / "long.txt";
    {
        std::ofstream out(std::filesystem::path(prefix + file.native()), std::ios::binary);
        out << "\xFF\xFEo\0k\0\n\0"s;
    }
    ASSERT_TRUE(std::filesystem::exists(prefix + file.native()));
    const std::u8string utf8 = file.u8string();
    const std::string name(utf8.begin(), utf8.end());
    ASSERT_GT(name.size(), 700u);

    EXPECT_EQ(api().open_ex(name.c_str()), ROWFETCH_ERROR);
    for (int options : {ROWFETCH_BOM, ROWFETCH_BOM | ROWFETCH_UTF8_NAME}) {
        const int reader = api().open_with_ex(name.c_str(), options);
        ASSERT_GT(reader, 0) << options << " " << loader::last_error();
        EXPECT_EQ(rows_of(reader, 8), host::delivered_all({"ok"}, 8));
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
    // Bottom up: the C++ library's remove_all stumbles on prefixed names.
    std::error_code ignored;
    std::filesystem::remove(prefix + file.native(), ignored);
    for (std::filesystem::path at = folder; at != dir.path(); at = at.parent_path())
        std::filesystem::remove(prefix + at.native(), ignored);
}

} // namespace
