// SPDX-License-Identifier: MIT
// What a numbered reader must give, worked out from the header's rules
// alone: from a file's bytes, the reader's options and where it stands,
// the rows that come next, and OFFSET, LINES and TEXT.  Written for
// clarity, a character at a time; it shares nothing with the library.
#ifndef ROWFETCH_TESTS_CALLSPACE_MODEL_H
#define ROWFETCH_TESTS_CALLSPACE_MODEL_H

#include <cstddef>
#include <string>
#include <vector>

namespace callspace {

inline constexpr std::size_t line_limit = 16383;

// ROWFETCH_TEXT_* values, and "not decided yet" while the file's bytes are
// a proper prefix of a mark the options look for.
inline constexpr int undecided = -1;

struct State {
    long long offset = 0;  // where the next unit starts in the file
    int text = undecided;  // the encoding, once decided
    bool after_cr = false; // CR_ENDS_LINE: the unit before offset was a CR that ended a line
    bool before_waits = false; // a seek found half of the unit before offset: after_cr once it is whole
    std::size_t skip = 0;  // UTF-8 bytes of the character at offset a piece has delivered
    long long lines = 0;   // line ends passed
    // LineRangeEx: the lines that begin in [start, end), end -1 for none.
    bool ranged = false;
    long long start = 0, end = -1;
    bool skipping = false;      // passing over lines that begin before start
    bool at_line_start = true;  // a line begins here (after a CR: maybe after the LF that follows)
    bool at_top = true;         // nothing read: the line here begins at 0, before any mark
    bool past = false;          // moved past the range's last line: nothing more
};

struct Row {
    enum Kind { end, line, piece, last } kind; // last: a line without its line end, at the file's end
    std::string bytes;
};

class Model {
public:
    Model(std::string file, int options) : file_(std::move(file)), options_(options) {}

    const std::string &file() const { return file_; }
    std::string &file() { return file_; }
    int options() const { return options_; }

    // The row RowFetchEx gives next; state moves past it.
    Row next(State &state) const;
    // The rows RowFetchManyEx may give with a buffer of size bytes: it
    // returns a leading run of them (at least one when any).
    std::vector<Row> batch(State state, std::size_t size) const;
    // Every row from state to the end, none held.
    std::vector<Row> rest(State state) const;

    // The state of a reader opened afresh and moved by LineSeekEx.
    State seeked(long long offset) const;
    // The state after LineRangeEx(start, end).
    State ranged(long long start, long long end) const;
    // The state after LineSeekEx on a reader in state (its range kept);
    // false where the rows that follow are not known yet (a seek past the
    // range's end while the line that end falls in is unfinished).
    bool seeked_in(const State &state, long long offset, State &after) const;
    // Whether OFFSET is known: not after a seek past the range.
    bool offset_known(const State &state) const;
    // What a fetch does first under a range: passes over the lines that
    // begin before its start; false while the file does not show yet
    // where its first line begins.
    bool enter(State &state) const;
    // Whether LineSeekEx must refuse offset (odd in UTF-16).
    bool refuses_seek(long long offset) const;
    // OFFSET's bounds: where the state stands, and past the bytes that
    // would be dropped before the next row.
    long long skipping_offset(const State &state) const;
    long long offset_low(const State &state) const;
    long long offset_high(const State &state) const;
    // INFO_TEXT; decides the encoding if the file's start now allows.
    int text(State &state) const;
    // The encoding the file's bytes decide now, or undecided.
    int decide() const;
    // The start of each line from state on (offsets a seek may go to).
    std::vector<long long> line_starts(State state) const;

private:
    std::string file_;
    int options_;

    struct Unit {
        bool complete;     // false: the file ends here or the unit waits for more
        long long end;     // just past it
        char32_t code;     // what the line rules look at
        char utf8[4];      // what it delivers
        std::size_t length;
    };
    Unit unit_at(int text, long long at) const;
    void unit_before(State &state) const;
    Row raw_next(State &state) const;
    bool line_begin(const State &state, long long &begin) const;
    long long rounded(const State &state, long long offset) const;
    int fallback() const;
    std::size_t mark_length(int text) const;
    bool settle(State &state) const;
    bool waits_at_end() const;
};

// The size bytes that strncpy(buffer, row, size) leaves.
std::string host_view(const std::string &row, std::size_t size);

} // namespace callspace

#endif
