// SPDX-License-Identifier: MIT
// Injected read faults: short reads of every size class, a read error at
// every read of a file in turn (transient and sticky).  The library runs
// with its block reads replaced by a scripted source, in lockstep with the
// reference model.  Signal handlers calling in on a numbered reader from
// inside its reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#ifdef __linux__
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host.h"
#include "lockstep.h"

namespace {

using Call = lockstep::Driver::Call;

std::string sample_text()
{
    using namespace std::string_literals;
    return "alpha\r\nbravo\n\ncharlie\rdelta\x1a\n"s + std::string(20000, 'L') + "\n" +
           std::string(16383, 'M') + "\r\n" + "ab\0cd\n"s + std::string(16382, 'N') + "\r\r\x1a\n" +
           "tail without a line feed";
}

class Faults : public testing::Test {
protected:
    host::TempDir dir;
    lockstep::Driver d{ROWFETCH_TEST_LIBRARY, dir.file("exists.txt", "bytes come from the script"),
                       (dir.path() / "missing.txt").string()};

    void SetUp() override { d.source.content = sample_text(); }

    // Opens the file and reads it to its end, checking every call; a sticky
    // error ends the reading after a few refused calls.
    void read_through(int size)
    {
        ASSERT_EQ(d.init(), "");
        ASSERT_EQ(d.open(), "");
        int errors = 0;
        for (int i = 0; i < 100000 && errors < 3; ++i) {
            ASSERT_EQ(d.fetch(size), "") << "call " << i;
            if (d.last_rc() == ROWFETCH_END)
                return;
            errors += d.last_rc() == ROWFETCH_ERROR;
        }
    }

    // The same with batches on a numbered reader of the same script, a
    // random buffer size each call and, when mixed, one call in four a
    // RowFetchEx: returns what the batches held, one after another.
    std::string read_through_in_batches(unsigned script, bool mixed = true)
    {
        d.kind = lockstep::Driver::numbered;
        std::mt19937 rng(script);
        std::string rows;
        EXPECT_EQ(d.open(), "");
        int errors = 0;
        for (int i = 0; i < 100000 && errors < 3; ++i) {
            if (rng() % 4 == 0 && mixed) {
                EXPECT_EQ(d.fetch(static_cast<int>(rng() % 20000)), "") << "call " << i;
            } else {
                EXPECT_EQ(d.many(ROWFETCH_MANY_MIN + static_cast<int>(rng() % 60000)), "") << "call " << i;
                rows += d.calls.back().text;
            }
            if (::testing::Test::HasFailure() || d.last_rc() == ROWFETCH_END)
                break;
            errors += d.last_rc() == ROWFETCH_ERROR;
        }
        return rows;
    }

    int count(int rc) const
    {
        return static_cast<int>(std::count_if(d.calls.begin(), d.calls.end(),
                                              [rc](const Call &c) { return c.rc == rc; }));
    }
};

TEST_F(Faults, ShortReadsOfEverySize)
{
    const std::vector<std::vector<std::size_t>> patterns = {
        {1}, {2}, {3}, {15}, {16}, {17}, {255}, {4096}, {16383}, {16384}, {1, 16383, 7, 16384, 2}};
    for (const auto &chunks : patterns) {
        for (int size : {ROWFETCH_BLOCK_SIZE, 7}) {
            SCOPED_TRACE("first chunk " + std::to_string(chunks[0]) + ", size " + std::to_string(size));
            d.source.chunks = chunks;
            d.calls.clear();
            read_through(size);
            EXPECT_EQ(count(ROWFETCH_ERROR), 0);
            EXPECT_EQ(count(ROWFETCH_OK), 11) << "lines and pieces of the sample";
        }
    }
}

TEST_F(Faults, ErrorAtEveryRead)
{
    d.source.chunks = {1000};
    read_through(ROWFETCH_BLOCK_SIZE);
    const std::size_t reads = d.source.reads;
    ASSERT_GT(reads, 50u);
    for (std::size_t n = 1; n <= reads; ++n) {
        for (bool sticky : {false, true}) {
            SCOPED_TRACE("error at read " + std::to_string(n) + (sticky ? ", sticky" : ", once"));
            d.calls.clear();
            d.source.reads = 0;
            d.source.fail_at = n;
            d.source.sticky = sticky;
            read_through(n % 2 ? ROWFETCH_BLOCK_SIZE : 3);
            if (sticky) {
                EXPECT_EQ(d.last_rc(), ROWFETCH_ERROR);
                EXPECT_EQ(d.close(), "");
            } else {
                EXPECT_EQ(count(ROWFETCH_ERROR), 1);
                EXPECT_EQ(d.last_rc(), ROWFETCH_END);
            }
        }
    }
}

// Batches and single rows mixed, through short reads of every size and a
// read error at each read in turn: in lockstep with the model, call by
// call, read by read.
TEST_F(Faults, BatchesUnderShortReadsAndErrors)
{
    const std::vector<std::vector<std::size_t>> patterns = {{255}, {4096}, {16383}, {16384}, {1, 16383, 7, 16384, 2}};
    unsigned script = 1;
    for (const auto &chunks : patterns) {
        for (std::size_t fail_at : {0u, 1u, 2u, 3u, 6u}) {
            for (bool sticky : {false, true}) {
                SCOPED_TRACE("first chunk " + std::to_string(chunks[0]) + ", error at read " + std::to_string(fail_at) +
                             (sticky ? ", sticky" : ""));
                d.source = {sample_text(), 0, chunks, 0, fail_at, sticky};
                read_through_in_batches(++script);
                ASSERT_FALSE(HasFailure());
            }
        }
    }
}

// A read error in the middle of a line loses nothing from batches: read
// through with an error at each read in turn, they hold every byte that a
// read without errors gives, and the error comes in a call of its own.
TEST_F(Faults, BatchesLoseNoRowToAReadError)
{
    d.source = {sample_text(), 0, {1000}, 0, 0, false};
    const std::string whole = read_through_in_batches(0, false);
    const std::size_t reads = d.source.reads;
    ASSERT_GT(reads, 50u);
    for (std::size_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("error at read " + std::to_string(n));
        d.close();
        d.calls.clear();
        d.source = {sample_text(), 0, {1000}, 0, n, false};
        const std::string rows = read_through_in_batches(0, false);
        EXPECT_TRUE(rows == whole) << rows.size() << " bytes of rows, " << whole.size() << " without the error";
        EXPECT_EQ(count(ROWFETCH_ERROR), 1);
    }
}

TEST_F(Faults, ReadingGoesOnAfterAnError)
{
    // Reads of 3 bytes: "alp" "ha\n" "bra" "vo\n" ...; the fourth fails once.
    d.source.content = "alpha\nbravo\ncharlie\n";
    d.source.chunks = {3};
    d.source.fail_at = 4;
    read_through(16);
    const std::vector<Call> expected = {
        {ROWFETCH_OK, "alpha"}, {ROWFETCH_ERROR, ""}, {ROWFETCH_OK, "vo"}, {ROWFETCH_OK, "charlie"},
        {ROWFETCH_END, ""}};
    EXPECT_EQ(d.calls, expected) << "the \"bra\" kept before the error is lost, nothing else";
}

TEST_F(Faults, StickyErrorThenReopen)
{
    d.source.content = "one\ntwo\n";
    d.source.fail_at = 2;
    d.source.sticky = true;
    d.source.chunks = {4};
    read_through(8);
    EXPECT_EQ(d.calls.front(), (Call{ROWFETCH_OK, "one"}));
    EXPECT_EQ(d.last_rc(), ROWFETCH_ERROR);
    d.source.fail_at = 0;
    d.calls.clear();
    read_through(8);
    const std::vector<Call> expected = {{ROWFETCH_OK, "one"}, {ROWFETCH_OK, "two"}, {ROWFETCH_END, ""}};
    EXPECT_EQ(d.calls, expected);
}

#ifdef __linux__
using host::api;

// Where the signal that a handler runs for was raised.  Each comes at a
// point the test chooses, never by timing: the read hook raises one inside
// every block read of the loop's calls; a page of the host's buffer, made
// inaccessible before the call, faults once the call has written the row
// and pads the buffer past it (the library has no hook inside its copy, and
// the buffer is the host's own memory); the loop raises one between calls.
enum Landing : int { between_calls, in_read, in_copy };

// What the handlers saw and did, and what they need.
struct Interrupts {
    volatile sig_atomic_t reader, decoy; // the reader the loop reads; a reader of another file
    volatile sig_atomic_t landing, in_handler;
    volatile sig_atomic_t handled, busy, mid_delivery, reopened, wrong, raised_in_read;
    const char *a, *b;
    // The bytes of file a as the hooked reads hand them out, a few at a time,
    // so that rows are split between reads and most calls read.
    const std::string *content;
    std::size_t at, reads;
    // The host's buffer: its page at middle is inaccessible (guarded) during
    // a call that is to be interrupted while it writes the row.
    char *row;
    std::size_t size, middle, page;
    volatile sig_atomic_t guarded;
    char fetched[16]; // the row the handler's own fetch took between calls
};
Interrupts interrupts;
struct sigaction segv_before;
constexpr char unwritten = '\xff';

// Fetches from, closes and reopens the reader the loop reads, reopening a
// reader of another file beside it: were the interrupted call to go on with
// memory a handler closed, that file's bytes or a crash would show.  Inside
// a call the fetch and the close are refused as busy; between calls they
// succeed.
void call_in(Interrupts &f)
{
    f.handled = f.handled + 1;
    const int n = f.reader;
    const bool inside = f.landing != between_calls;
    if (inside && f.row[0] != unwritten && f.row[f.middle] == unwritten)
        f.mid_delivery = f.mid_delivery + 1;
    std::memset(f.fetched, 0, sizeof f.fetched);
    errno = 0;
    const int fetched = api().fetch_ex(n, f.fetched, sizeof f.fetched);
    if (inside ? fetched != ROWFETCH_ERROR || errno != EBUSY : fetched != ROWFETCH_OK)
        f.wrong = f.wrong + 1;
    // A fetch let through has already broken the interrupted call; a close
    // now would only turn that failure into a crash.
    if (inside && fetched != ROWFETCH_ERROR)
        return;
    errno = 0;
    if (api().close_ex(n) != ROWFETCH_OK) {
        if (inside && errno == EBUSY)
            f.busy = f.busy + 1;
        else
            f.wrong = f.wrong + 1;
        return;
    }
    if (inside)
        f.wrong = f.wrong + 1;
    if (f.decoy > 0 && api().close_ex(f.decoy) != ROWFETCH_OK)
        f.wrong = f.wrong + 1;
    f.decoy = api().open_ex(f.b);
    f.reader = api().open_ex(f.a);
    if (f.decoy <= 0 || f.reader <= 0)
        f.wrong = f.wrong + 1;
    f.reopened = f.reopened + 1;
}

extern "C" void on_usr1(int)
{
    const int saved = errno;
    interrupts.in_handler = 1;
    call_in(interrupts);
    interrupts.in_handler = 0;
    errno = saved;
}

// The call has written its row and reached the guarded page while padding
// the buffer: the page is made writable again, so that the write goes on
// once the handler returns.  Any other fault goes back to the handler that
// was there before, which reports it.
extern "C" void on_segv(int, siginfo_t *info, void *)
{
    Interrupts &f = interrupts;
    const auto *at = static_cast<const char *>(info->si_addr);
    if (!f.guarded || at < f.row + f.middle || at >= f.row + f.middle + f.page) {
        sigaction(SIGSEGV, &segv_before, nullptr);
        return;
    }
    const int saved = errno;
    mprotect(f.row + f.middle, f.page, PROT_READ | PROT_WRITE);
    f.guarded = 0;
    f.landing = in_copy;
    f.in_handler = 1;
    call_in(f);
    f.in_handler = 0;
    errno = saved;
}

// The block reads of the loop's reader: a signal first, unless a handler's
// own fetch is reading, then the next few bytes of file a.
long read_after_a_signal(void *into, std::size_t size)
{
    Interrupts &f = interrupts;
    if (!f.in_handler) {
        f.raised_in_read = f.raised_in_read + 1;
        f.landing = in_read;
        raise(SIGUSR1);
    }
    const std::size_t n = std::min({size, 1 + f.reads++ % 13, f.content->size() - f.at});
    std::memcpy(into, f.content->data() + f.at, n);
    f.at += n;
    return static_cast<long>(n);
}

class NumberedReaderSignals : public host::ReaderTest {
protected:
    loader::SetReadHook set_read = nullptr;
    struct sigaction usr1_before = {};
    bool handlers = false;

    void SetUp() override
    {
        ReaderTest::SetUp();
        set_read = reinterpret_cast<loader::SetReadHook>(loader::symbol(api(), "RowFetchTestSetRead"));
        ASSERT_NE(set_read, nullptr) << "not a test build";
        ASSERT_NE(api().open_ex, nullptr) << "the library has no LineOpenEx";
        interrupts = {};
        interrupts.page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        interrupts.size = 4 * interrupts.page;
        interrupts.middle = 2 * interrupts.page;
        void *p = mmap(nullptr, interrupts.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        interrupts.row = static_cast<char *>(p);
        struct sigaction usr1 = {}, segv = {};
        usr1.sa_handler = on_usr1;
        segv.sa_sigaction = on_segv;
        segv.sa_flags = SA_SIGINFO;
        ASSERT_EQ(sigaction(SIGUSR1, &usr1, &usr1_before), 0);
        ASSERT_EQ(sigaction(SIGSEGV, &segv, &segv_before), 0);
        handlers = true;
    }
    void TearDown() override
    {
        if (handlers) {
            sigaction(SIGUSR1, &usr1_before, nullptr);
            sigaction(SIGSEGV, &segv_before, nullptr);
        }
        if (set_read != nullptr)
            set_read(nullptr, 0);
        if (interrupts.row != nullptr)
            munmap(interrupts.row, interrupts.size);
        ReaderTest::TearDown();
    }
};

std::string row_of(char file, int i)
{
    std::string row(1, file);
    return row + std::to_string(i);
}

// A process of one thread whose calls on a reader are interrupted by
// handlers that fetch from, close and reopen that reader: inside a block
// read, while the row is being written, and between calls.  Each call ends
// normally with the reader's own next row, and every call a handler makes
// on the interrupted reader is refused as busy.
TEST_F(NumberedReaderSignals, SignalHandlersClosingAndReopeningTheInterruptedReader)
{
    Interrupts &f = interrupts;
    std::string a_rows, b_rows;
    for (int i = 0; i < 1000; ++i) {
        a_rows += row_of('a', i) + '\n';
        b_rows += row_of('b', i) + '\n';
    }
    const std::string a = dir.file("a.txt", a_rows), b = dir.file("b.txt", b_rows);
    f.a = a.c_str();
    f.b = b.c_str();
    f.content = &a_rows;
    f.reader = api().open_ex(f.a);
    ASSERT_GT(f.reader, 0);
    int hooked = 0, next = 0, guarded_calls = 0, between = 0;
    long wrong_rows = 0;
    std::string first_wrong;
    auto expect_row = [&](const std::string &got) {
        if (got != row_of('a', next) && wrong_rows++ == 0)
            first_wrong = got + " where " + row_of('a', next) + " was due";
        ++next;
    };
    for (int call = 0; call < 3000; ++call) {
        if (call % 50 == 0) {
            f.landing = between_calls;
            raise(SIGUSR1);
            ++between;
            expect_row(f.fetched);
            next = 0; // a new reader of a
        }
        const int n = f.reader;
        if (n != hooked) {
            f.at = 0;
            set_read(read_after_a_signal, n);
            hooked = n;
        }
        f.row[0] = f.row[f.middle] = unwritten;
        if (call % 2 == 0) {
            ASSERT_EQ(mprotect(f.row + f.middle, f.page, PROT_NONE), 0);
            f.guarded = 1;
            ++guarded_calls;
        }
        const int rc = api().fetch_ex(n, f.row, static_cast<int>(f.size));
        if (f.guarded) { // never reached: mid_delivery falls short below
            mprotect(f.row + f.middle, f.page, PROT_READ | PROT_WRITE);
            f.guarded = 0;
        }
        expect_row(rc != ROWFETCH_OK ? "result " + std::to_string(rc) : std::string(f.row));
        if (f.row[f.size - 1] != 0 && wrong_rows++ == 0)
            first_wrong = "a row not padded to the buffer's end";
    }
    std::printf("%d signals: %d in reads, %d while the row was being written, %d reopens between calls\n",
                static_cast<int>(f.handled), static_cast<int>(f.raised_in_read), static_cast<int>(f.mid_delivery),
                static_cast<int>(f.reopened));
    EXPECT_EQ(wrong_rows, 0) << "first: " << first_wrong;
    EXPECT_EQ(f.wrong, 0);
    EXPECT_GT(f.raised_in_read, 0) << "no call read through the hook";
    EXPECT_EQ(f.busy, f.raised_in_read + guarded_calls) << "every call in on a busy reader is refused";
    EXPECT_EQ(f.mid_delivery, guarded_calls) << "each guarded call was interrupted while writing its row";
    EXPECT_EQ(f.reopened, between);
    EXPECT_EQ(f.handled, between + f.raised_in_read + guarded_calls);
    EXPECT_EQ(api().close_ex(f.reader), ROWFETCH_OK);
    EXPECT_EQ(api().close_ex(f.decoy), ROWFETCH_OK);
}
#endif

} // namespace
