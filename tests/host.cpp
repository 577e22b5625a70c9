// SPDX-License-Identifier: MIT
#include "host.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// Each buffer that fetch() hands the library sits between two runs of this many guard bytes, so a
// write up to 64 bytes outside it is caught.
constexpr std::size_t guard = 64;
// The guard and fresh fill values differ, so a stray write into a guard and an untouched byte
// inside the buffer can each be told apart from the other.
constexpr char guard_byte = '\xA5';
constexpr char fresh_byte = '\x5A';

} // namespace

const Api &api()
{
    // Any ROWFETCH_TEST_SCANNER value, even an empty one, selects the test build, because only a
    // test build has RowFetchTestUseScanner. The static is loaded on the first call, and every
    // test then shares that one module.
    static const Api loaded =
        loader::load(std::getenv("ROWFETCH_TEST_SCANNER") != nullptr ? ROWFETCH_TEST_BUILD : ROWFETCH_TEST_LIBRARY);
    return loaded;
}

Row fetch(int size)
{
    const auto n = static_cast<std::size_t>(size);
    // Layout of the area: guard, buffer, guard. For size 8 that is 64 + 8 + 64 = 136 bytes, and
    // the library writes from offset 64.
    std::string area(guard + n + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, n);
    int rc = api().fetch(area.data() + guard, size);
    EXPECT_EQ(area.substr(0, guard), std::string(guard, guard_byte)) << "written before buffer";
    EXPECT_EQ(area.substr(guard + n), std::string(guard, guard_byte)) << "written past size";
    std::string bytes = area.substr(guard, n);
    // Any result other than OK must leave the buffer all fresh bytes, so delivered_all's closing
    // row can expect exactly that.
    if (rc != ROWFETCH_OK) {
        EXPECT_EQ(bytes, std::string(n, fresh_byte)) << "buffer touched, result " << rc;
    }
    // The bytes are returned whatever the result, so a Row compares whole with one built by
    // delivered().
    return {rc, bytes};
}

std::vector<Row> fetch_all(int size)
{
    std::vector<Row> rows;
    // Bounded, so that a library that never reports the end fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000000; ++i) {
        rows.push_back(fetch(size));
        // The row that ended the loop is kept, so the vector ends with the closing result, as
        // delivered_all's does.
        if (rows.back().rc != ROWFETCH_OK)
            break;
    }
    return rows;
}

// gtest finds this through argument-dependent lookup in namespace host and uses it whenever a Row
// appears in a failure message.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << "{rc " << row.rc << ", " << row.bytes.size() << " bytes: ";
    // At most 24 bytes are shown. Unprintable bytes are written as \x and two lowercase hex
    // digits, so a NUL shows as \x00.
    for (std::size_t i = 0; i < row.bytes.size() && i < 24; ++i) {
        auto c = static_cast<unsigned char>(row.bytes[i]);
        if (c >= 0x20 && c < 0x7F)
            *os << static_cast<char>(c);
        else
            *os << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    *os << (row.bytes.size() > 24 ? "...}" : "}");
}

// This mirrors strncpy. With ("head", 8) the result is "head" followed by four NULs. With
// ("abcdefghij", 4) it is "abcd" with no NUL. A NUL inside the line ends the copy there.
Row delivered(std::string_view line, int size)
{
    const auto n = static_cast<std::size_t>(size);
    std::string bytes(n, '\0');
    std::size_t len = std::min(line.size(), n);
    std::size_t nul = line.substr(0, len).find('\0');
    if (nul != std::string_view::npos)
        len = nul;
    std::memcpy(bytes.data(), line.data(), len);
    return {ROWFETCH_OK, bytes};
}

std::vector<Row> delivered_all(const std::vector<std::string> &lines, int size, int last)
{
    std::vector<Row> rows;
    for (const auto &line : lines)
        rows.push_back(delivered(line, size));
    // The closing row is all fresh bytes, because fetch() demands an untouched buffer for any
    // result other than OK.
    rows.push_back({last, std::string(static_cast<std::size_t>(size), fresh_byte)});
    return rows;
}

TempDir::TempDir()
{
    // The process id keeps folders distinct across processes that run at once. The atomic serial
    // keeps them distinct within one process.
    static std::atomic<int> serial{0};
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    path_ = std::filesystem::temp_directory_path() /
            ("rowfetch-" + std::to_string(pid) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name, std::string_view bytes) const
{
    std::string full = (path_ / name).string();
    write_file(full, bytes);
    return full;
}

void write_file(const std::string &name, std::string_view bytes, bool append)
{
    std::ofstream out(name, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed final flush count as a failure.
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write " << name;
}

std::vector<Row> read_file(const std::string &name, int size)
{
    // The reader is reset first, so a left-open reader does not refuse the open. A failed open is
    // recorded, but the rows are still read and returned.
    api().init();
    EXPECT_EQ(api().open(name.c_str()), ROWFETCH_OK) << name;
    std::vector<Row> rows = fetch_all(size);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
    return rows;
}

#ifndef _WIN32
bool not_busy_yet(int reader, volatile sig_atomic_t &looks)
{
    // errno is saved and restored, so the call the signal interrupted still sees its own value.
    const int saved = errno;
    long long lines = 0;
    errno = 0;
    const bool busy = api().info_ex(reader, ROWFETCH_INFO_LINES, &lines) == ROWFETCH_ERROR && errno == EBUSY;
    errno = saved;
    // The timer is not re-armed once the reader is busy or after 100 looks. It_interval stays
    // zero, so each arming fires only once.
    if (busy || looks >= 100)
        return false;
    looks = looks + 1;
    itimerval again = {};
    again.it_value.tv_usec = 100000;
    setitimer(ITIMER_REAL, &again, nullptr);
    return true;
}
#endif

} // namespace host
