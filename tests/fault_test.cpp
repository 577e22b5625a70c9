// SPDX-License-Identifier: MIT
// Injected read faults: short reads of every size class, a read error at
// every read of a file in turn (transient and sticky).  The library runs
// with its block reads replaced by a scripted source, in lockstep with the
// reference model.
#include <gtest/gtest.h>

#include <random>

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

} // namespace
