// SPDX-License-Identifier: MIT
// How the bytes of a file become lines: a table of files and the lines that
// come out of them, read at a buffer large enough for any line and at a
// small one.
#include <gtest/gtest.h>

#include "host.h"

namespace {

using Lines = std::vector<std::string>;

std::string rep(std::size_t n, char c)
{
    return std::string(n, c);
}

struct Case {
    const char *name;
    std::string bytes;
    Lines lines;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const std::string cr = "\r";
const std::string sub = "\x1a";
constexpr std::size_t limit = ROWFETCH_LINE_LIMIT;
constexpr std::size_t block = ROWFETCH_BLOCK_SIZE;

std::vector<Case> cases()
{
    using namespace std::string_literals;
    return {
        {"empty_file", "", {}},
        {"lf_lines", "one\ntwo\n", {"one", "two"}},
        {"crlf_lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"lone_cr_is_no_line_end", "a\rb\n", {"ab"}},
        {"cr_lines_end_in_crlf", "a\rb\rc\r\n", {"abc"}},
        {"sub_dropped_not_end", "a\x1a" "b\nc\n", {"ab", "c"}},
        {"sub_before_lf", "a\x1a\nb\n", {"a", "b"}},
        {"cr_cr_lf", "a\r\r\nb\n", {"a", "b"}},
        {"blank_lines", "x\n\n\ny\n", {"x", "", "", "y"}},
        {"only_lf", "\n", {""}},
        {"only_crlf", "\r\n\r\n", {"", ""}},
        {"only_cr_and_sub", "\r\x1a\r\r", {}},
        {"nul_inside_line", "ab\0cd\nef\n"s, {"ab\0cd"s, "ef"}},
        {"nul_only_line", "\0\n"s, {"\0"s}},
        {"nul_in_long_run", "abcdefghij\0klmnopqrstuvwxyz0123456789\n"s, {"abcdefghij\0klmnopqrstuvwxyz0123456789"s}},
        {"high_bytes_pass", "\xff\x80\xe9\x7f\t\x1b\n", {"\xff\x80\xe9\x7f\t\x1b"}},
        {"last_line_without_lf", "a\nb", {"a", "b"}},
        {"last_line_only_nul", "a\n\0"s, {"a", "\0"s}},
        {"trailing_cr_sub_after_lf", "a\n\r\x1a\r", {"a"}},
        {"last_line_cr_without_lf", "a\nb\r", {"a", "b"}},

        // Pieces of 16383 kept bytes.
        {"exactly_limit", rep(limit, 'x') + "\nnext\n", {rep(limit, 'x'), "", "next"}},
        {"twice_limit", rep(2 * limit, 'x') + "\n", {rep(limit, 'x'), rep(limit, 'x'), ""}},
        {"limit_plus_one", rep(limit + 1, 'x') + "\n", {rep(limit, 'x'), "x"}},
        {"limit_then_crlf", rep(limit, 'x') + "\r\n", {rep(limit, 'x'), ""}},
        {"limit_then_cr_sub_run", rep(limit, 'x') + "\r\x1a\r\r\n", {rep(limit, 'x'), ""}},
        {"limit_without_lf", rep(limit, 'x'), {rep(limit, 'x')}},
        {"limit_plus_one_without_lf", rep(limit + 1, 'x'), {rep(limit, 'x'), "x"}},
        {"cr_sub_do_not_count", rep(10000, 'x') + rep(50, '\r') + rep(50, '\x1a') + rep(limit - 10000, 'y') + "z\n",
         {rep(10000, 'x') + rep(limit - 10000, 'y'), "z"}},
        {"cr_sub_after_nuls_do_not_count", "a\0\0"s + rep(10, '\r') + "\x1a" + rep(limit - 3, 'x') + "yz\n",
         {"a\0\0"s + rep(limit - 3, 'x'), "yz"}},
        {"cr_sub_straddle_limit", rep(limit - 3, 'x') + "\r\x1a\r" + "yyy" + "\r\r" + "z\n",
         {rep(limit - 3, 'x') + "yyy", "z"}},
        {"nul_counts_toward_limit", rep(limit, '\0') + "ab\n", {rep(limit, '\0'), "ab"}},
        {"nul_after_dropped_cr", "ab\r\0cd\n"s, {"ab\0cd"s}},
        {"nul_after_piece", rep(limit, 'x') + "\0y\n"s, {rep(limit, 'x'), "\0y"s}},
        {"nul_in_next_block", rep(block - 4, 'a') + "\nxyz\0w\n"s, {rep(block - 4, 'a'), "xyz\0w"s}},
        {"stops_at_scan_edges", rep(31, 'a') + "\r" + rep(31, 'b') + "\x1a" + rep(32, 'c') + "\n" + rep(15, 'd') + "\n",
         {rep(31, 'a') + rep(31, 'b') + rep(32, 'c'), rep(15, 'd')}},

        // Block boundaries (blocks of 16384 bytes).
        {"line_across_blocks", rep(16000, 'a') + "\n" + rep(1000, 'b') + "\n", {rep(16000, 'a'), rep(1000, 'b')}},
        {"long_line_across_blocks", rep(100, 'a') + "\n" + rep(20000, 'b') + "\n",
         {rep(100, 'a'), rep(limit, 'b'), rep(20000 - limit, 'b')}},
        {"lf_last_in_block", rep(10, 'a') + "\n" + rep(block - 12, 'b') + "\nc\n",
         {rep(10, 'a'), rep(block - 12, 'b'), "c"}},
        {"lf_first_in_block", rep(10, 'a') + "\n" + rep(block - 11, 'b') + "\nc\n",
         {rep(10, 'a'), rep(block - 11, 'b'), "c"}},
        {"cr_last_in_block_lf_first", rep(100, 'x') + "\n" + rep(block - 102, 'y') + "\r\nz\n",
         {rep(100, 'x'), rep(block - 102, 'y'), "z"}},
        {"sub_last_in_block", rep(100, 'x') + "\n" + rep(block - 102, 'y') + "\x1a" + "w\n",
         {rep(100, 'x'), rep(block - 102, 'y') + "w"}},
        {"cr_run_across_blocks", rep(block - 3, 'x') + "\n\r\r\r\r\rq\n", {rep(block - 3, 'x'), "q"}},
        {"many_blocks", [] {
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
             return s;
         }(),
         [] {
             Lines l;
             for (int i = 0; i < 5000; ++i)
                 l.push_back("line " + std::to_string(i));
             return l;
         }()},
    };
}

class LineRules : public testing::TestWithParam<Case> {
protected:
    host::TempDir dir;
};

TEST_P(LineRules, LinesAtEverySize)
{
    const Case &c = GetParam();
    const std::string name = dir.file("in.txt", c.bytes);
    for (int size : {ROWFETCH_BLOCK_SIZE, 5}) {
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(host::read_file(name, size), host::delivered_all(c.lines, size));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LineRules, testing::ValuesIn(cases()),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
