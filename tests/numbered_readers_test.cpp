// SPDX-License-Identifier: MIT
// Numbered readers: many files at once, each read exactly as it would be
// read alone, numbers that fail cleanly once closed, a reason with every
// refusal, and many threads at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "lockstep.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using host::api;
using lockstep::FileReader;

class NumberedReaders : public host::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_NE(api().open_ex, nullptr) << "the library has no LineOpenEx";
    }
};

// Bytes that exercise every rule: line ends of both kinds, dropped bytes,
// NUL, lines of whole multiples of the line limit, and a last line with or
// without its line feed.
std::string random_content(std::mt19937 &rng)
{
    static const char special[] = {'\n', '\r', '\x1a', '\0', 'x', '\xff'};
    static const std::size_t long_runs[] = {16382, 16383, 16384, 2 * 16383, 40000};
    std::string s;
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) {
        switch (rng() % 4) {
        case 0:
            s.append(long_runs[rng() % 5], 'a' + static_cast<char>(rng() % 26));
            break;
        case 1:
            s.append(1 + rng() % 3, special[rng() % sizeof special]);
            break;
        default:
            for (auto k = rng() % 200; k > 0; --k)
                s += rng() % 10 == 0 ? special[rng() % sizeof special] : static_cast<char>('a' + rng() % 26);
        }
    }
    return s;
}

// "f0", "f1", ...: written out because GCC 12 warns falsely on "f" + string.
std::string name_of(std::size_t i)
{
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    return name;
}

// A RowFetchManyEx buffer: mostly valid, from the least to a few blocks.
int random_many_size(std::mt19937 &rng)
{
    static const int sizes[] = {ROWFETCH_MANY_MIN - 1, ROWFETCH_MANY_MIN, ROWFETCH_MANY_MIN + 1, 65536};
    return rng() % 2 == 0 ? ROWFETCH_MANY_MIN + static_cast<int>(rng() % 50000) : sizes[rng() % 4];
}

int random_size(std::mt19937 &rng)
{
    static const int sizes[] = {0, 1, 5, 80, 256, ROWFETCH_LINE_LIMIT, ROWFETCH_LINE_LIMIT + 1,
                                ROWFETCH_LINE_LIMIT + 2};
    return rng() % 3 == 0 ? static_cast<int>(rng() % 16400) : sizes[rng() % 8];
}

// Many readers and the classic one over files of every kind, in a random
// order with random buffer sizes, RowFetchEx and RowFetchManyEx mixed, the
// files growing and readers closed and opened again on the way: every
// result and every byte of every buffer is what the reference model says
// for that file read alone.
TEST_F(NumberedReaders, InterleavedReadsMatchTheModel)
{
    std::mt19937 rng(20261215);
    std::vector<std::string> contents = {"", "one\r\ntwo\r\n", "a\rb\x1a"
                                                               "c\n\nlast",
                                         std::string("ab\0cd\nx\n", 8), std::string(16383, 'x') + "\n" + "y"};
    while (contents.size() < 24)
        contents.push_back(random_content(rng));
    std::vector<std::unique_ptr<FileReader>> readers;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto kind = i == 3 ? FileReader::classic : FileReader::numbered;
        readers.push_back(std::make_unique<FileReader>(api(), kind, (dir.path() / name_of(i)).string(),
                                                       contents[i]));
        ASSERT_EQ(readers.back()->open(), "") << i;
    }
    for (int step = 0; step < 20000; ++step) {
        const std::size_t i = rng() % readers.size();
        FileReader &r = *readers[i];
        std::string problem;
        switch (rng() % 40) {
        case 0: problem = r.close(), problem += r.open(); break;
        case 1: r.append(random_content(rng)); break;
        case 2: problem = readers[3]->init(), problem += readers[3]->open(); break;
        case 3: problem = r.fetch(rng() % 2 == 0 ? 0 : 5, true); break;
        case 4: problem = r.fetch(-1); break;
        case 5: problem = r.many(ROWFETCH_MANY_MIN, true); break;
        default:
            problem = rng() % 3 == 0 ? r.many(random_many_size(rng)) : r.fetch(random_size(rng));
            break;
        }
        ASSERT_EQ(problem, "") << "step " << step << ", reader " << i;
    }
    for (auto &r : readers)
        EXPECT_EQ(r->close(), "");
}

// Reads a file's first line through reader n into a small buffer.
std::string first_row(int n)
{
    char row[16] = {};
    return api().fetch_ex(n, row, sizeof row) == ROWFETCH_OK ? std::string(row) : "(none)";
}

#ifdef _WIN32
constexpr int not_open_reason = ERROR_INVALID_HANDLE, busy_reason = ERROR_BUSY;
#else
constexpr int not_open_reason = EBADF, busy_reason = EBUSY;
#endif

// RowFetchEx on reader n fails with reason and leaves the buffer as it was.
void expect_refused(int n, int reason)
{
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    loader::clear_last_error();
    EXPECT_EQ(api().fetch_ex(n, buffer, sizeof buffer), ROWFETCH_ERROR) << n;
    EXPECT_EQ(loader::last_error(), reason) << n;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z')) << n;
    // A batch is refused alike, its buffer untouched.
    std::string batch(ROWFETCH_MANY_MIN, 'Z');
    loader::clear_last_error();
    EXPECT_EQ(api().fetch_many_ex(n, batch.data(), ROWFETCH_MANY_MIN), ROWFETCH_ERROR) << n;
    EXPECT_EQ(loader::last_error(), reason) << n;
    EXPECT_TRUE(batch == std::string(ROWFETCH_MANY_MIN, 'Z')) << n;
}

// A reader that is not open, or busy, also refuses a question and a seek,
// the answer's place untouched.
void expect_refused_all(int n, int reason)
{
    expect_refused(n, reason);
    if (api().seek_ex == nullptr)
        return;
    long long value = 42;
    loader::clear_last_error();
    EXPECT_EQ(api().info_ex(n, ROWFETCH_INFO_OFFSET, &value), ROWFETCH_ERROR) << n;
    EXPECT_EQ(loader::last_error(), reason) << n;
    EXPECT_EQ(value, 42) << n;
    loader::clear_last_error();
    EXPECT_EQ(api().seek_ex(n, 0), ROWFETCH_ERROR) << n;
    EXPECT_EQ(loader::last_error(), reason) << n;
}

// A number that is not an open reader fails, with the buffer untouched,
// and never reaches the reader that took its slot.
TEST_F(NumberedReaders, StaleAndForeignNumbersAreRefused)
{
    const std::string a = dir.file("a.txt", "a1\na2\n"), b = dir.file("b.txt", "b1\nb2\n");
    const int closed = api().open_ex(a.c_str());
    ASSERT_GT(closed, 0);
    ASSERT_EQ(api().close_ex(closed), ROWFETCH_OK);
    const int open = api().open_ex(b.c_str());
    ASSERT_GT(open, 0);
    EXPECT_NE(open, closed);
    for (int n : {closed, 0, -1, INT_MIN, INT_MAX, 1, open ^ 1 << 20}) {
        expect_refused_all(n, not_open_reason);
        EXPECT_EQ(api().close_ex(n), ROWFETCH_ERROR) << n;
    }
    EXPECT_EQ(first_row(open), "b1");
    EXPECT_EQ(api().close_ex(open), ROWFETCH_OK);
    EXPECT_EQ(api().close_ex(open), ROWFETCH_ERROR);
}

// Failed opens use up no number: a host polling for a file that is not
// there yet does not wear the numbers out.  131,070 is where numbers that a
// failed open used up, kept in the last slot given back, would come round
// to the closed one.
TEST_F(NumberedReaders, FailedOpensUseNoNumber)
{
    const std::string a = dir.file("a.txt", "a1\n"), b = dir.file("b.txt", "b1\n");
    const std::string missing = (dir.path() / "not-yet.txt").string();
    const int closed = api().open_ex(a.c_str());
    ASSERT_GT(closed, 0);
    ASSERT_EQ(api().close_ex(closed), ROWFETCH_OK);
    for (int i = 0; i < 131070; ++i)
        ASSERT_EQ(api().open_ex(missing.c_str()), ROWFETCH_ERROR) << i;
    const int open = api().open_ex(b.c_str());
    ASSERT_GT(open, 0);
    EXPECT_NE(open, closed);
    expect_refused_all(closed, not_open_reason);
    EXPECT_EQ(first_row(open), "b1");
    EXPECT_EQ(api().close_ex(open), ROWFETCH_OK);
}

// How many files the process has open now, or -1 where that cannot be
// told.
long open_files()
{
#ifdef _WIN32
    DWORD handles = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &handles) ? static_cast<long>(handles) : -1;
#else
    std::error_code error;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++n;
    return error ? -1 : n;
#endif
}

// 65,536 cycles of open, fetch and close: no number comes back, and the
// files open at the end are those open at the start.  Under valgrind this
// also shows that no cycle leaks memory.
TEST_F(NumberedReaders, ManyCyclesIssueFreshNumbersAndLeaveNothingOpen)
{
    const std::string name = dir.file("c.txt", "row\n");
    const long files_before = open_files();
    std::set<int> issued;
    for (int cycle = 0; cycle < 65536; ++cycle) {
        const int n = api().open_ex(name.c_str());
        ASSERT_GT(n, 0) << "cycle " << cycle;
        ASSERT_TRUE(issued.insert(n).second) << "number " << n << " issued again at cycle " << cycle;
        ASSERT_EQ(first_row(n), "row");
        ASSERT_EQ(api().close_ex(n), ROWFETCH_OK);
    }
    EXPECT_EQ(open_files(), files_before);
}

// The classic reader and the numbered ones do not touch each other.
TEST_F(NumberedReaders, ClassicReaderIsSeparate)
{
    const std::string a = dir.file("a.txt", "a1\na2\n"), b = dir.file("b.txt", "b1\nb2\n");
    const int n = api().open_ex(a.c_str());
    ASSERT_GT(n, 0);
    ASSERT_EQ(api().open(b.c_str()), ROWFETCH_OK); // not refused for n
    EXPECT_EQ(host::fetch(8), host::delivered("b1", 8));
    EXPECT_EQ(api().init(), ROWFETCH_OK); // closes b only
    EXPECT_EQ(first_row(n), "a1");
    EXPECT_EQ(api().fetch(nullptr, 0), ROWFETCH_ERROR);
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

// Every refusal and failure leaves its reason: the library's own code for
// its refusals, the system's for the system's failures.
TEST_F(NumberedReaders, EveryFailureSaysWhy)
{
#ifdef _WIN32
    const int busy = ERROR_BUSY, invalid = ERROR_INVALID_PARAMETER, too_long = ERROR_FILENAME_EXCED_RANGE,
              directory = ERROR_ACCESS_DENIED, not_open = ERROR_INVALID_HANDLE, no_file = ERROR_FILE_NOT_FOUND,
              no_path = ERROR_PATH_NOT_FOUND;
#else
    const int busy = EBUSY, invalid = EINVAL, too_long = ENAMETOOLONG, directory = EISDIR, not_open = EBADF,
              no_file = ENOENT, no_path = ENOENT;
#endif
    const std::string file = dir.file("f.txt", "line\n"), folder = dir.path().string();
    const std::string missing = (dir.path() / "missing.txt").string();
    const std::string no_folder = (dir.path() / "no" / "f.txt").string();
    const std::string long_name(ROWFETCH_NAME_MAX + 1, 'n');
    const int n = api().open_ex(file.c_str());
    ASSERT_GT(n, 0);
    const int closed = api().open_ex(file.c_str());
    ASSERT_EQ(api().close_ex(closed), ROWFETCH_OK);
    char buffer[8];
    std::vector<char> batch(ROWFETCH_MANY_MIN, '\x5A');
    struct Case {
        const char *what;
        std::function<int()> call;
        int reason;
    };
    const Case cases[] = {
        {"RowFetch, nothing open", [&] { return api().fetch(buffer, 8); }, not_open},
        {"LineClose, nothing open", [&] { return api().close(); }, not_open},
        {"LineOpen NULL", [&] { return api().open(nullptr); }, invalid},
        {"LineOpenEx NULL", [&] { return api().open_ex(nullptr); }, invalid},
        {"LineOpen, name too long", [&] { return api().open(long_name.c_str()); }, too_long},
        {"LineOpenEx, name too long", [&] { return api().open_ex(long_name.c_str()); }, too_long},
        {"LineOpen, a directory", [&] { return api().open(folder.c_str()); }, directory},
        {"LineOpenEx, a directory", [&] { return api().open_ex(folder.c_str()); }, directory},
        {"LineOpen, no such file", [&] { return api().open(missing.c_str()); }, no_file},
        {"LineOpenEx, no such file", [&] { return api().open_ex(missing.c_str()); }, no_file},
        {"LineOpenEx, no such folder", [&] { return api().open_ex(no_folder.c_str()); }, no_path},
        {"RowFetchEx, NULL buffer", [&] { return api().fetch_ex(n, nullptr, 8); }, invalid},
        {"RowFetchEx, negative size", [&] { return api().fetch_ex(n, buffer, -1); }, invalid},
        {"RowFetchEx, closed reader", [&] { return api().fetch_ex(closed, buffer, 8); }, not_open},
        {"LineCloseEx, closed reader", [&] { return api().close_ex(closed); }, not_open},
        {"LineCloseEx, 0", [&] { return api().close_ex(0); }, not_open},
        {"LineOpen, a file already open", [&] {
             api().open(file.c_str());
             return api().open(file.c_str());
         }, busy},
        {"RowFetchManyEx, NULL buffer", [&] { return api().fetch_many_ex(n, nullptr, ROWFETCH_MANY_MIN); }, invalid},
        {"RowFetchManyEx, size below the least", [&] { return api().fetch_many_ex(n, batch.data(), ROWFETCH_MANY_MIN - 1); }, invalid},
        {"RowFetchManyEx, negative size", [&] { return api().fetch_many_ex(n, batch.data(), -1); }, invalid},
        {"RowFetchManyEx, closed reader", [&] { return api().fetch_many_ex(closed, batch.data(), ROWFETCH_MANY_MIN); }, not_open},
        {"RowFetchManyEx, 0", [&] { return api().fetch_many_ex(0, batch.data(), ROWFETCH_MANY_MIN); }, not_open},
        {"RowFetch, NULL buffer", [&] { return api().fetch(nullptr, 8); }, invalid},
        {"RowFetch, negative size", [&] { return api().fetch(buffer, -1); }, invalid},
    };
    for (const Case &c : cases) {
        loader::clear_last_error();
        EXPECT_EQ(c.call(), ROWFETCH_ERROR) << c.what;
        EXPECT_EQ(loader::last_error(), c.reason) << c.what;
    }
    EXPECT_EQ(batch, std::vector<char>(ROWFETCH_MANY_MIN, '\x5A'));
    EXPECT_EQ(first_row(n), "line"); // the refused calls consumed nothing
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

#ifndef _WIN32
// A read error of the system: the system's code, the buffer untouched, and
// the reader still open.  Reading /proc/self/mem at offset 0 fails with EIO.
TEST_F(NumberedReaders, ReadErrorLeavesTheSystemsCode)
{
    const int n = api().open_ex("/proc/self/mem");
    if (n <= 0)
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    for (int attempt = 0; attempt < 2; ++attempt)
        expect_refused(n, EIO);
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

// Raises the soft limit on open files to at least n where the hard limit
// allows; false where it stays below n.
bool may_open(rlim_t n)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur < n && limit.rlim_max >= n) {
        limit.rlim_cur = n;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur >= n;
}

// At least 1,000 readers at once where the process may open that many
// files.
TEST_F(NumberedReaders, AThousandAtOnce)
{
    if (!may_open(1100))
        GTEST_SKIP() << "this process may not open 1,100 files";
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back(dir.file(name_of(static_cast<std::size_t>(i)), std::to_string(i) + "\n"));
    const long files_before = open_files();
    std::vector<int> readers;
    for (int i = 0; i < 1000; ++i) {
        readers.push_back(api().open_ex(names[static_cast<std::size_t>(i % 10)].c_str()));
        ASSERT_GT(readers.back(), 0) << i;
    }
    for (std::size_t i = 0; i < readers.size(); ++i)
        ASSERT_EQ(first_row(readers[i]), std::to_string(i % 10));
    for (int n : readers)
        ASSERT_EQ(api().close_ex(n), ROWFETCH_OK);
    EXPECT_EQ(open_files(), files_before);
}

// Past the process's limit on open files: the system's EMFILE, and nothing
// kept of the refused opens.
TEST_F(NumberedReaders, PastTheProcesssFileLimit)
{
    const std::string name = dir.file("f.txt", "row\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const long files_before = open_files();
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(files_before + 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Under valgrind the lowered limit is not enforced.
    std::vector<int> probes;
    for (int i = 0; i < 8; ++i)
        probes.push_back(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    const bool enforced = std::count(probes.begin(), probes.end(), -1) > 0;
    for (int fd : probes)
        if (fd >= 0)
            ::close(fd);
    std::vector<int> readers;
    int refused = 0;
    for (int i = 0; enforced && i < 8; ++i) {
        errno = 0;
        const int n = api().open_ex(name.c_str());
        if (n > 0) {
            readers.push_back(n);
        } else {
            ++refused;
            EXPECT_EQ(errno, EMFILE);
        }
    }
    for (int n : readers)
        EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    if (!enforced)
        GTEST_SKIP() << "this process's limit on open files is not enforced here";
    EXPECT_GT(refused, 0);
    EXPECT_EQ(open_files(), files_before);
}
#endif

#ifdef __linux__
// Whether thread tid is blocked in read(2) now.
bool blocked_in_read(pid_t tid)
{
    FILE *f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), "r");
    if (f == nullptr)
        return false;
    long number = -1;
    const bool got = std::fscanf(f, "%ld", &number) == 1;
    std::fclose(f);
    return got && number == SYS_read;
}

// While one call waits in a read, a second call on the same reader is
// refused as busy, takes nothing and closes nothing.
TEST_F(NumberedReaders, SecondCallOnABusyReaderIsRefused)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    const int writer = ::open(name.c_str(), O_RDWR); // keeps the FIFO's far end open
    ASSERT_GE(writer, 0);
    const int n = api().open_ex(name.c_str());
    ASSERT_GT(n, 0);
    std::atomic<pid_t> tid{0};
    std::string first;
    std::thread reader([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        first = first_row(n);
    });
    bool waiting = false;
    // Bounded: five seconds for the reader thread to reach its read.
    for (int i = 0; i < 500 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waiting = tid != 0 && blocked_in_read(tid);
    }
    EXPECT_TRUE(waiting) << "the reader thread never waited in read(2)";
    if (waiting) {
        expect_refused_all(n, busy_reason);
        errno = 0;
        EXPECT_EQ(api().close_ex(n), ROWFETCH_ERROR);
        EXPECT_EQ(errno, EBUSY);
    }
    ASSERT_EQ(::write(writer, "one\ntwo\n", 8), 8);
    reader.join();
    EXPECT_EQ(first, "one");
    EXPECT_EQ(first_row(n), "two");
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
    ::close(writer);
}

// What the signal handler below did, for the test to check.
struct Interruption {
    int reader, writer;
    volatile sig_atomic_t calling, seen_calling, fetched, reason, batched, batch_reason, asked, ask_reason, looks;
};
Interruption interruption;

// Calls in on the reader that the interrupted call is reading, after
// writing the rows that call waits for; a third row if it took one, so
// that the interrupted call has a row to end on.
extern "C" void call_in_from_handler(int)
{
    Interruption &i = interruption;
    const int saved = errno;
    if (host::not_busy_yet(i.reader, i.looks)) {
        errno = saved;
        return;
    }
    i.seen_calling = i.calling;
    (void)!::write(i.writer, "one\ntwo\n", 8);
    char row[8];
    i.fetched = api().fetch_ex(i.reader, row, sizeof row);
    i.reason = errno;
    static char batch[ROWFETCH_MANY_MIN];
    i.batched = api().fetch_many_ex(i.reader, batch, sizeof batch);
    i.batch_reason = errno;
    long long offset = 0;
    i.asked = api().info_ex(i.reader, ROWFETCH_INFO_OFFSET, &offset);
    i.ask_reason = errno;
    if (i.fetched != ROWFETCH_ERROR || i.batched != ROWFETCH_ERROR || i.asked != ROWFETCH_ERROR)
        (void)!::write(i.writer, "three\n", 6);
    errno = saved;
}

// A process of one thread claims its readers without a locked instruction;
// a signal handler calling in on the reader whose read it interrupted is
// still refused as busy, and the interrupted call goes on to its row.
TEST_F(NumberedReaders, CallFromASignalHandlerOnTheSameReaderIsRefused)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    interruption = {};
    interruption.writer = ::open(name.c_str(), O_RDWR); // keeps the FIFO's far end open
    ASSERT_GE(interruption.writer, 0);
    interruption.reader = api().open_ex(name.c_str());
    ASSERT_GT(interruption.reader, 0);
    struct sigaction action = {}, saved = {};
    action.sa_handler = call_in_from_handler;
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    // Usually long enough for the call below to be waiting in its read; the
    // handler waits for the call if not, and writes the rows that end it.
    itimerval timer = {};
    timer.it_value.tv_usec = 200000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    interruption.calling = 1;
    const std::string first = first_row(interruption.reader);
    interruption.calling = 0;
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_EQ(interruption.seen_calling, 1) << "the signal came before the call began";
    EXPECT_EQ(interruption.fetched, ROWFETCH_ERROR);
    EXPECT_EQ(interruption.reason, EBUSY);
    EXPECT_EQ(interruption.batched, ROWFETCH_ERROR);
    EXPECT_EQ(interruption.batch_reason, EBUSY);
    EXPECT_EQ(interruption.asked, ROWFETCH_ERROR);
    EXPECT_EQ(interruption.ask_reason, EBUSY);
    EXPECT_EQ(first, "one");
    EXPECT_EQ(first_row(interruption.reader), "two");
    EXPECT_EQ(api().close_ex(interruption.reader), ROWFETCH_OK);
    ::close(interruption.writer);
}

// Waits, at most ten seconds, for child to end, and reads the code it wrote
// to report before it ended; -1 when it did not end (it is killed) or
// ended without a code.  The exit status is not used: under valgrind a
// child also ends with the leak check's code for the parent's threads.
int code_of(pid_t child, int report)
{
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    unsigned char code = 0;
    const bool said = ::read(report, &code, 1) == 1;
    ::close(report);
    return ended && said ? code : -1;
}

// In a child of a threaded parent: idle, a reader no call was working on
// at the fork, reads on; a reader the parent's threads were using is
// usable or refused as not open; new readers open, read and close.  The
// code names the first step that went wrong.
int child_reads(int idle, const std::vector<int> &inherited, const std::string &name)
{
    if (first_row(idle) != "0" || api().close_ex(idle) != ROWFETCH_OK)
        return 9;
    for (int n : inherited) {
        char row[32];
        errno = 0;
        const int rc = api().fetch_ex(n, row, sizeof row);
        if (rc == ROWFETCH_ERROR && errno != EBADF)
            return 10;
        if (api().close_ex(n) == ROWFETCH_ERROR && errno != EBADF)
            return 11;
    }
    for (int i = 0; i < 3; ++i) {
        const int n = api().open_ex(name.c_str());
        char row[32];
        if (n <= 0)
            return 12;
        if (api().fetch_ex(n, row, sizeof row) != ROWFETCH_OK || std::strcmp(row, "0") != 0)
            return 13;
        if (api().close_ex(n) != ROWFETCH_OK)
            return 14;
    }
    return 0;
}

// Forks while other threads open, read and close readers without pause:
// every child opens, reads and closes readers of its own and ends, whatever
// the parent's threads were doing at the fork; readers that were in use
// then are refused in the child as not open, never busy for good.
TEST_F(NumberedReaders, ForksFromAThreadedParent)
{
    std::string rows;
    for (int i = 0; i < 2000; ++i)
        rows += std::to_string(i) + "\n";
    const std::string name = dir.file("rows.txt", rows);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    constexpr int thread_count = 4;
    std::atomic<int> in_hand[thread_count] = {};
    auto work = [&](int t) {
        while (!stop) {
            const int n = api().open_ex(name.c_str());
            in_hand[t] = n;
            char row[32];
            while (!stop && api().fetch_ex(n, row, sizeof row) == ROWFETCH_OK) {
            }
            in_hand[t] = 0;
            if (api().close_ex(n) != ROWFETCH_OK)
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back(work, t);
    std::vector<int> codes;
    for (int i = 0; i < 40; ++i) {
        std::vector<int> inherited;
        for (auto &n : in_hand)
            inherited.push_back(n);
        const int idle = api().open_ex(name.c_str());
        int report[2];
        if (idle <= 0 || pipe(report) != 0) {
            codes.push_back(-2);
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            const auto code = static_cast<unsigned char>(child_reads(idle, inherited, name));
            (void)!::write(report[1], &code, 1);
            _exit(0);
        }
        ::close(report[1]);
        codes.push_back(child > 0 ? code_of(child, report[0]) : -2);
        if (api().close_ex(idle) != ROWFETCH_OK)
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 0)) << "-1: a child hung or crashed; 9 and up: child_reads";
}
#endif

// Threads each reading files of their own while others open and close
// readers, and two threads sharing one reader: every thread gets its own
// files' lines in order, and the shared reader's lines all come out, each
// exactly once, the other call refused as busy whenever they meet.
TEST_F(NumberedReaders, ManyThreadsAtOnce)
{
    auto numbered = [](int first, int count) {
        std::string s;
        for (int i = first; i < first + count; ++i)
            s += std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
        return s;
    };
    constexpr int lines = 20000;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i)
        names.push_back(dir.file(name_of(static_cast<std::size_t>(i)), numbered(i * lines, lines)));
    // The shared reader's rows hold stray CRs, which make a single row
    // gather its bytes, and its threads mix single rows with batches.
    std::string stray;
    for (int i = 0; i < lines; ++i)
        stray += std::to_string(i) + (i % 5 == 0 ? "\rx" : "") + (i % 3 == 0 ? "\r\n" : "\n");
    const std::string shared_name = dir.file("shared", stray);

    std::atomic<int> failures{0};
    auto read_own = [&](int t) {
        for (int pass = 0; pass < 2; ++pass) {
            const int n = api().open_ex(names[static_cast<std::size_t>(t)].c_str());
            char row[32];
            int expect = t * lines;
            while (api().fetch_ex(n, row, sizeof row) == ROWFETCH_OK)
                if (std::to_string(expect++) != row)
                    ++failures;
            if (expect != (t + 1) * lines || api().close_ex(n) != ROWFETCH_OK)
                ++failures;
        }
    };
    std::atomic<bool> stop{false};
    // Bounded as well: where opens are dear (Wine on one core) two churners
    // starved the readers for minutes.
    auto churn = [&] {
        for (int cycle = 0; cycle < 2000 && !stop; ++cycle) {
            const int n = api().open_ex(names[0].c_str());
            if (first_row(n) != "0" || api().close_ex(n) != ROWFETCH_OK)
                ++failures;
        }
    };
    const int shared = api().open_ex(shared_name.c_str());
    ASSERT_GT(shared, 0);
    std::vector<int> got[2];
    std::atomic<int> busy{0};
    auto share = [&](std::vector<int> &mine) {
        char row[32];
        std::string batch(3 * ROWFETCH_MANY_MIN, '\0');
        for (unsigned call = 0;; ++call) {
            const int size = ROWFETCH_MANY_MIN + static_cast<int>(call % 3) * 7001;
            const int rc = call % 3 == 0 ? api().fetch_many_ex(shared, batch.data(), size)
                                         : api().fetch_ex(shared, row, sizeof row);
            if (rc == ROWFETCH_END)
                return;
            if (rc > 0 && call % 3 == 0) {
                for (std::size_t at = 0; at < static_cast<std::size_t>(rc); at = batch.find('\n', at) + 1)
                    mine.push_back(std::atoi(batch.c_str() + at));
            } else if (rc == ROWFETCH_OK) {
                mine.push_back(std::atoi(row));
            } else if (loader::last_error() == busy_reason) {
                ++busy;
            } else {
                ++failures;
                return;
            }
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(read_own, t);
    threads.emplace_back(share, std::ref(got[0]));
    threads.emplace_back(share, std::ref(got[1]));
    std::thread churner1(churn), churner2(churn);
    for (auto &t : threads)
        t.join();
    stop = true;
    churner1.join();
    churner2.join();

    EXPECT_EQ(failures, 0);
    std::vector<int> all = got[0];
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    std::vector<int> want(lines);
    for (int i = 0; i < lines; ++i)
        want[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(all, want);
    for (const auto &mine : got)
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_EQ(api().close_ex(shared), ROWFETCH_OK);
    std::printf("shared reader: %zu + %zu rows, %d calls refused as busy\n", got[0].size(), got[1].size(),
                busy.load());
}

} // namespace
