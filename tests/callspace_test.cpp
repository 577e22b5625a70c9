// SPDX-License-Identifier: MIT
// The call space of a numbered reader against callspace::Model: first the
// call sequences that once broke it, then random files, options and calls
// for ROWFETCH_CALLSPACE_SECONDS (default 20; 8 with a scanner forced by
// ROWFETCH_TEST_SCANNER, as each is besides the processor's choice), or
// ROWFETCH_CALLSPACE_CASES cases where that is set.  With
// ROWFETCH_CALLSPACE_SEED=<n>, only the random case that seed n makes runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callspace.h"
#include "host.h"

namespace {

using namespace std::string_literals;
using callspace::Case;
using callspace::Step;

// Joins count copies of line, so lines_of(3, "ab\n") gives "ab\nab\nab\n"; a count of 0 gives an
// empty string.
std::string lines_of(std::size_t count, const std::string &line)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += line;
    return s;
}

// Gives n digits counting 0 to 9 and repeating, so digits(12) is "012345678901" and a cut row
// shows where it stopped.
std::string digits(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

// A resume check after every call that moves the reader.
Case checked_throughout(Case c)
{
    std::vector<Step> steps;
    // Copies each step in order and puts a resume right after each fetch, batch, seek or append;
    // range, truncate, info and seek_saved steps get none.
    for (const Step &s : c.steps) {
        steps.push_back(s);
        if (s.op == Step::fetch || s.op == Step::many || s.op == Step::seek || s.op == Step::append)
            steps.push_back({Step::resume});
    }
    // Every case also ends with an info step of item 0, after all its other steps.
    steps.push_back({Step::info, 0});
    c.steps = steps;
    return c;
}

std::vector<Case> fault_cases()
{
    // Each of these lines is 100 bytes, so 163 of them fill 16300 bytes; the 212-byte line with
    // the CR would not fit in a 16384-byte batch, and the batch stops before it.
    const std::string hundred = std::string(99, 'a') + "\n";
    // A single fetch has 16384 bytes: room for a row of 16383 bytes and its terminator.
    const Step row{Step::fetch, 16384}, all{Step::drain};
    std::vector<Case> cases = {
        {"a batch, then single rows over a CR", lines_of(163, hundred) + "bbbbbbbbbb\r" + digits(200) + "\ntail\n", 0,
         {{Step::many, 16384}, row, row, row}},
        {"UTF-16 pieces cut inside a character",
         callspace::utf16le(std::u16string(16, u'A') + std::u16string(5456, u'\u4e2d') + std::u16string(16, u'B') +
                            std::u16string(6000, u'\u4e2d') + u"\n"),
         ROWFETCH_UTF16LE, {row, row, row, row}},
        {"OFFSET after a batch over SUB",
         lines_of(327, hundred) + std::string(30, 'c') + std::string(10, '\x1a') + std::string(60, 'c') + "\ntail", 0,
         {{Step::many, 65536}, all}},
        {"CR LF by a batch, then single rows", lines_of(400, std::string(80, 'r') + "\r\n") + "last\r\n", 0,
         {{Step::many, 65536}, all}},
        {"a last lone CR after a batch", lines_of(100, "line\r") + "end\r", ROWFETCH_CR_ENDS_LINE,
         {{Step::many, 65536}, {Step::append, 0, "\nnext\n"}, all}},
    };
    // Each case below runs twice, without and with ROWFETCH_WHOLE_LINES, since that option decides
    // whether an unfinished last line is given or held.
    for (int whole : {0, ROWFETCH_WHOLE_LINES}) {
        cases.push_back({"an odd last byte", callspace::utf16le(u"x\n") + "y", ROWFETCH_UTF16LE | whole,
                         {row, row, {Step::seek, 4}, {Step::append, 0, "\0"s + callspace::utf16le(u"cd\nef\n")}, all}});
        // The file ends with the first unit of a surrogate pair; the appended bytes complete the
        // pair and add an LF.
        cases.push_back({"a high surrogate at the end", callspace::utf16le(u"a") + "\x3D\xD8", ROWFETCH_UTF16LE | whole,
                         {row, {Step::append, 0, "\x00\xDE\x0A\x00"s}, all}});
        // RowInfoEx hands out no row: the surrogate it read still pairs.
        cases.push_back({"a high surrogate at the end, then RowInfoEx", "\x3D\xD8"s,
                         ROWFETCH_BOM | ROWFETCH_UTF16LE | whole,
                         {{Step::info, ROWFETCH_INFO_TEXT}, {Step::append, 0, "\x00\xDE\x0A\x00"s}, all}});
        // Here OFFSET is read between the row the CR ended and the arrival of the rest of the
        // pair.
        cases.push_back({"a high surrogate after a CR at the end, then RowInfoEx",
                         callspace::utf16le(u"a\r") + "\x3D\xD8", ROWFETCH_UTF16LE | ROWFETCH_CR_ENDS_LINE | whole,
                         {row, {Step::info, ROWFETCH_INFO_OFFSET}, {Step::append, 0, "\x00\xDE\x0A\x00"s}, all}});
        const std::string hi = callspace::utf16le(u"hi\n");
        // Each pair splits a file into what is there at opening and what arrives later: nothing,
        // one byte of the UTF-16LE mark, or two bytes of the UTF-8 mark.
        const std::pair<std::string, std::string> marks[] = {
            {"", "\xFF\xFE" + hi}, {"\xFF", "\xFE" + hi}, {"\xEF\xBB", "\xBFhi\n"}};
        for (const auto &[first, rest] : marks) {
            // With BOM alone and with BOM over a UTF-16LE default, so the decision has to wait in
            // both.
            for (int option : {ROWFETCH_BOM, ROWFETCH_BOM | ROWFETCH_UTF16LE})
                cases.push_back({"a mark not yet arrived", first, option | whole,
                                 {row, {Step::many, 16384}, {Step::info, 0}, {Step::append, 0, rest}, all}});
        }
    }
    cases.push_back({"a piece alone in its batch", "short\n" + std::string(16388, 'x') + "\nafter\n", 0,
                     {{Step::many, 65536}, {Step::many, 65536}, {Step::many, 65536}}});
    // In "a\r\x1a\nb\r\nc", offset 3 is the LF after SUB and offset 6 is the LF of the CR LF after
    // b, so two of the seeks land just after a CR line end.
    for (long long at : {0, 3, 6})
        cases.push_back({"CR SUB LF and a seek after a CR", "a\r\x1a\nb\r\nc", ROWFETCH_CR_ENDS_LINE,
                         {{Step::seek, at}, all}});
    // A seek past the end of a file that ends inside the unit before the
    // offset; then the rest of that unit, a CR or not, and an LF.
    const std::string le = callspace::utf16le(u"x\n"), be = callspace::utf16be(u"x\n");
    // Each entry holds the options, a file ending inside a UTF-16 unit, and the bytes appended
    // after the seek.
    const struct {
        int options;
        std::string file, more;
    } halves[] = {
        {ROWFETCH_BOM | ROWFETCH_UTF16LE, "\xFF\xFE"s + std::string(12, '\0') + "\x0D\x00\x0A\x00\x0D"s,
         "\x00\x0A\x00\x3D\xD8\x00\xDE\x3D\xD8\x00\xDE\xFD\xFF\x0D"s},
        {ROWFETCH_UTF16LE, le + "\x0D", "\x4E"s + callspace::utf16le(u"\nb\n")},
        {ROWFETCH_UTF16BE, be + "\x00"s, "\x0D"s + callspace::utf16be(u"\nb\n")},
        {ROWFETCH_UTF16BE, be + "\x00"s, "\x41"s + callspace::utf16be(u"\nb\n")},
    };
    // The seek goes one byte past the file's end; for the second entry the file is 5 bytes, so the
    // seek is to 6 and the unit at 4 has only its first byte.
    for (const auto &h : halves)
        cases.push_back({"a seek past half a unit before an LF", h.file, h.options | ROWFETCH_CR_ENDS_LINE,
                         {{Step::seek, static_cast<long long>(h.file.size()) + 1}, {Step::append, 0, h.more}, all}});
    // A range that holds no line, its first line ended by a CR the file
    // ends with; the CR's LF comes after the batch.
    for (int unit : {1, 2}) {
        // The text is 46 bytes: "head" and LF, 40 x's, then a CR.
        const std::string text = "head\n" + std::string(40, 'x') + "\r";
        // Each ASCII char becomes one UTF-16 unit here, so every offset doubles.
        const std::string file = unit == 1 ? text : callspace::utf16le(std::u16string(text.begin(), text.end()));
        // Lines begin at 0, 5 and 46 (times the unit), so none begins in [10, 20) times the unit;
        // the appended LF is the second half of the final CR.
        cases.push_back({"a range past its end at a CR, then its LF", file,
                         ROWFETCH_CR_ENDS_LINE | (unit == 2 ? ROWFETCH_UTF16LE : 0),
                         {{Step::range, 10 * unit, {}, 20 * unit},
                          {Step::many, 65536},
                          {Step::append, 0, unit == 1 ? "\n"s : "\n\0"s},
                          {Step::resume}}});
    }
    // A range placed again while the file's mark is unfinished, then seeks
    // odd in UTF-16, before the range's start and past it: both refused, the
    // range still stands.
    cases.push_back({"odd seeks on a range waiting for its mark", "\xFE\xFF"s, ROWFETCH_UTF16BE,
                     {{Step::range, 97, {}, 97},
                      {Step::info, ROWFETCH_INFO_OFFSET},
                      {Step::truncate, 0, "\xFE"s},
                      {Step::seek_saved, 0},
                      {Step::append, 0, "\xFE\xFF"s + callspace::utf16be(std::u16string(60, u'\u3604') + u"\n")},
                      {Step::seek, 5},
                      {Step::seek, 101}}});
    // The fault cases and nothing else get the resume checks.
    for (auto &c : cases)
        c = checked_throughout(c);
    return cases;
}

long long environment_number(const char *name, long long otherwise)
{
    const char *value = std::getenv(name);
    // An unset or empty variable gives otherwise; atoll turns text that is not a number into 0.
    return value != nullptr && *value != '\0' ? std::atoll(value) : otherwise;
}

void report(const Case &c)
{
    // A failing case is shrunk and run again, and the report shows both calls, or notes that the
    // shrunk case passes.
    const callspace::Outcome first = callspace::run(host::api(), c);
    if (!first.failed())
        return;
    const Case small = callspace::shrink(host::api(), c);
    const callspace::Outcome again = callspace::run(host::api(), small);
    ADD_FAILURE() << first.problem << "\n  at call " << first.step << " of\n"
                  << callspace::describe(c, first.step) << "shrunk: "
                  << (again.failed() ? again.problem + " at call " + std::to_string(again.step) + " of\n" +
                                           callspace::describe(small, again.step)
                                     : "(passes when shrunk)\n");
}

TEST(CallSpace, FaultSeedsFirst)
{
    // Every case may seek, so the test stops when the library has no LineSeekEx.
    ASSERT_NE(host::api().seek_ex, nullptr) << "the library has no LineSeekEx";
    for (const Case &c : fault_cases())
        report(c);
}

TEST(CallSpace, RandomCases)
{
    ASSERT_NE(host::api().seek_ex, nullptr) << "the library has no LineSeekEx";
    // A negative value, the default -1, means no single seed was asked for.
    const long long only = environment_number("ROWFETCH_CALLSPACE_SEED", -1);
    if (only >= 0)
        return report(callspace::random_case(static_cast<std::uint64_t>(only)));
    const bool forced = std::getenv("ROWFETCH_TEST_SCANNER") != nullptr;
    // 8 seconds with a forced scanner, else 20, unless ROWFETCH_CALLSPACE_SECONDS says otherwise.
    const auto seconds = std::chrono::seconds(environment_number("ROWFETCH_CALLSPACE_SECONDS", forced ? 8 : 20));
    // -1 sets no limit on cases, so only the time ends the loop.
    const long long most = environment_number("ROWFETCH_CALLSPACE_CASES", -1);
    // Seeds start at a random multiple of 1000 below 10^12, and case k uses first + k; the printed
    // first seed lets ROWFETCH_CALLSPACE_SEED run a failing case again.
    const std::uint64_t first = std::random_device{}() % 1000000000u * 1000u;
    const auto start = std::chrono::steady_clock::now();
    long long cases = 0;
    for (; most < 0 || cases < most; ++cases) {
        // Time is checked before each case, so a case that has begun always finishes.
        if (std::chrono::steady_clock::now() - start >= seconds)
            break;
        report(callspace::random_case(first + static_cast<std::uint64_t>(cases)));
        // The loop stops at the first failing case, so one run reports at most one random failure.
        if (HasFailure())
            break;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld random cases (seeds %llu on) in %.1f s\n", cases, static_cast<unsigned long long>(first),
                elapsed);
    // The count is stored as an int property of the test.
    RecordProperty("cases", static_cast<int>(cases));
}

} // namespace
