// SPDX-License-Identifier: MIT
// Differential runs over the whole call space of a numbered reader: a file,
// the reader's options and a sequence of calls (fetches of every size,
// batches, RowInfoEx, seeks, ranges, appends, truncations, rotations), each checked
// against callspace::Model.  No test framework: the fuzz target uses it too.
#ifndef ROWFETCH_TESTS_CALLSPACE_H
#define ROWFETCH_TESTS_CALLSPACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "library_loader.h"

namespace callspace {

struct Step {
    enum Op {
        fetch,      // RowFetchEx with a buffer of arg bytes
        many,       // RowFetchManyEx with arg bytes
        info,       // RowInfoEx of item arg, or of every item when arg is 0
        seek_saved, // LineSeekEx to the saved OFFSET number arg (modulo how many)
        seek,       // LineSeekEx to arg (modulo the file's size and a little)
        append,     // bytes added to the reader's file; arg 1: to the file under the name
        truncate,   // the reader's file rewritten to bytes
        rotate,     // the name renamed away, bytes made a new file under it
        reopen,     // the reader closed, and one opened by the name
        resume,     // a fresh reader seeked to OFFSET gives the rows still to come
        drain,      // fetches and batches in turn until the end
        range,      // LineRangeEx from arg to end
    } op;
    long long arg = 0;
    std::string bytes = {};
    long long end = 0;
};

struct Case {
    std::string origin; // where it came from: a seed, a fault's name
    std::string file;   // the file's bytes at the open
    int options = 0;
    std::vector<Step> steps;
};

struct Outcome {
    std::string problem; // empty when every check held
    std::size_t step = 0;
    bool failed() const { return !problem.empty(); }
};

Outcome run(const loader::Api &api, const Case &c);
// The same failure with fewer steps and a shorter file, where one exists.
Case shrink(const loader::Api &api, Case c, std::size_t budget = 200);
// The case, its file in hex (runs folded) and its calls up to step.
std::string describe(const Case &c, std::size_t upto = SIZE_MAX);

Case random_case(std::uint64_t seed);
// A case from arbitrary bytes (the fuzz target's input).
Case decoded_case(const std::uint8_t *data, std::size_t size);

// Bytes of text in the encodings the tests write.
std::string utf16le(const std::u16string &text);
std::string utf16be(const std::u16string &text);

} // namespace callspace

#endif
