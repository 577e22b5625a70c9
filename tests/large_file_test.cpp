// SPDX-License-Identifier: MIT
// A file past 4 GiB reads to its end, and is read again after its end.
// The file is sparse: cheap on disk, though every byte is still read.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "host.h"

namespace {

constexpr std::uintmax_t zeros_end = (std::uintmax_t{1} << 32) + 100;

// "head\n", NUL bytes up to zeros_end, "\ntail\n".  Where the test runs
// under an emulator that cannot grow a file past 4 GiB, the build machine
// makes it beforehand and names it in ROWFETCH_LARGE_FILE.
std::string large_file(host::TempDir &dir)
{
    if (const char *made = std::getenv("ROWFETCH_LARGE_FILE")) {
        EXPECT_EQ(std::filesystem::file_size(made), zeros_end + 6) << made;
        return made;
    }
    const std::string name = dir.file("large.bin", "head\n");
    std::filesystem::resize_file(name, zeros_end);
    host::write_file(name, "\ntail\n", true);
    return name;
}

TEST(LargeFile, ReadsPastFourGiB)
{
    host::TempDir dir;
    const std::string name = large_file(dir);

    ASSERT_EQ(host::api().init(), ROWFETCH_OK);
    ASSERT_EQ(host::api().open(name.c_str()), ROWFETCH_OK);
    ASSERT_EQ(host::fetch(8), host::delivered("head", 8));

    // The NUL bytes form one line, delivered in pieces that look empty.
    const std::uintmax_t zero_line = zeros_end - 5;
    std::uintmax_t pieces = (zero_line + ROWFETCH_LINE_LIMIT - 1) / ROWFETCH_LINE_LIMIT;
    if (zero_line % ROWFETCH_LINE_LIMIT == 0)
        ++pieces;
    std::uintmax_t got = 0;
    char buffer[8];
    int rc;
    while ((rc = host::api().fetch(buffer, sizeof buffer)) == ROWFETCH_OK && buffer[0] == '\0')
        ++got;
    EXPECT_EQ(got, pieces);
    EXPECT_EQ(rc, ROWFETCH_OK);
    EXPECT_EQ(std::string(buffer, 5), std::string("tail\0", 5));
    EXPECT_EQ(host::fetch(8).rc, ROWFETCH_END);

    host::write_file(name, "more\n", true);
    EXPECT_EQ(host::fetch(8), host::delivered("more", 8));
    EXPECT_EQ(host::api().close(), ROWFETCH_OK);
}

} // namespace
