// SPDX-License-Identifier: MIT
#include "callspace_model.h"

#include <climits>
#include <string_view>

#include "rowfetch.h"

namespace callspace {

namespace {

struct Mark {
    std::string bytes;
    int text;
};

std::vector<Mark> marks_looked_for(int options)
{
    if (options & ROWFETCH_BOM)
        return {{"\xEF\xBB\xBF", ROWFETCH_TEXT_UTF8},
                {"\xFF\xFE", ROWFETCH_TEXT_UTF16LE},
                {"\xFE\xFF", ROWFETCH_TEXT_UTF16BE}};
    if (options & ROWFETCH_UTF16LE)
        return {{"\xFF\xFE", ROWFETCH_TEXT_UTF16LE}};
    if (options & ROWFETCH_UTF16BE)
        return {{"\xFE\xFF", ROWFETCH_TEXT_UTF16BE}};
    return {};
}

bool utf16(int text)
{
    return text == ROWFETCH_TEXT_UTF16LE || text == ROWFETCH_TEXT_UTF16BE;
}

std::string utf8_of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool high_surrogate(unsigned u)
{
    return u >= 0xD800 && u < 0xDC00;
}

bool low_surrogate(unsigned u)
{
    return u >= 0xDC00 && u < 0xE000;
}

} // namespace

int Model::fallback() const
{
    if (options_ & ROWFETCH_UTF16LE)
        return ROWFETCH_TEXT_UTF16LE;
    if (options_ & ROWFETCH_UTF16BE)
        return ROWFETCH_TEXT_UTF16BE;
    return ROWFETCH_TEXT_BYTES;
}

int Model::decide() const
{
    const auto marks = marks_looked_for(options_);
    for (const auto &m : marks)
        if (file_.size() < m.bytes.size() && m.bytes.compare(0, file_.size(), file_) == 0)
            return undecided;
    for (const auto &m : marks)
        if (file_.compare(0, m.bytes.size(), m.bytes) == 0)
            return m.text;
    return fallback();
}

std::size_t Model::mark_length(int text) const
{
    for (const auto &m : marks_looked_for(options_))
        if (m.text == text && file_.compare(0, m.bytes.size(), m.bytes) == 0)
            return m.bytes.size();
    return 0;
}

// Decides the encoding once the file's start allows; a reader at the top
// then stands past the mark.
bool Model::settle(State &state) const
{
    if (state.text != undecided)
        return true;
    state.text = decide();
    if (state.text == undecided)
        return false;
    if (state.offset == 0)
        state.offset = static_cast<long long>(mark_length(state.text));
    return true;
}

bool Model::waits_at_end() const
{
    return (options_ & ROWFETCH_WHOLE_LINES) != 0;
}

Model::Unit Model::unit_at(int text, long long at) const
{
    const auto size = static_cast<long long>(file_.size());
    const Unit waits{false, at, 0, {}, 0};
    auto decoded = [at](long long width, char32_t c) {
        Unit u{true, at + width, c, {}, 0};
        const std::string bytes = utf8_of(c);
        bytes.copy(u.utf8, bytes.size());
        u.length = bytes.size();
        return u;
    };
    if (!utf16(text)) {
        if (at >= size)
            return waits;
        const char byte = file_[static_cast<std::size_t>(at)];
        return {true, at + 1, static_cast<unsigned char>(byte), {byte}, 1};
    }
    auto read16 = [&](long long p) {
        const auto a = static_cast<unsigned char>(file_[static_cast<std::size_t>(p)]);
        const auto b = static_cast<unsigned char>(file_[static_cast<std::size_t>(p + 1)]);
        return text == ROWFETCH_TEXT_UTF16LE ? unsigned(b) << 8 | a : unsigned(a) << 8 | b;
    };
    // Half a unit is neither taken nor decoded: it waits for its other half.
    if (at + 2 > size)
        return waits;
    const unsigned u = read16(at);
    if (low_surrogate(u))
        return decoded(2, 0xFFFD);
    if (!high_surrogate(u))
        return decoded(2, u);
    if (at + 4 > size)
        return waits_at_end() ? waits : decoded(2, 0xFFFD);
    const unsigned v = read16(at + 2);
    if (!low_surrogate(v))
        return decoded(2, 0xFFFD);
    return decoded(4, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
}

// After a seek in UTF-16 past the end whose unit before offset had only
// its first byte, that unit is what the file now holds, once whole: the
// reader takes it as a reader seeking there now would.
void Model::unit_before(State &state) const
{
    if (!state.before_waits || state.offset > static_cast<long long>(file_.size()))
        return;
    state.before_waits = false;
    const Unit before = unit_at(state.text, state.offset - 2);
    state.after_cr = before.end == state.offset && before.code == '\r';
}

Row Model::raw_next(State &state) const
{
    if (!settle(state))
        return {Row::end, ""};
    unit_before(state);
    const bool cr_ends = (options_ & ROWFETCH_CR_ENDS_LINE) != 0;
    long long at = state.offset;
    std::size_t skip = state.skip;
    bool after_cr = state.after_cr;
    std::string out;
    auto finish = [&](long long to, std::size_t skipped, bool ended_by_cr) {
        state.offset = to;
        state.skip = skipped;
        state.after_cr = ended_by_cr;
    };
    for (;;) {
        const Unit u = unit_at(state.text, at);
        if (!u.complete) {
            if (out.empty() || waits_at_end())
                return {Row::end, ""};
            finish(at, 0, false);
            return {Row::last, out};
        }
        const bool second_half = after_cr && u.code == '\n';
        after_cr = false;
        if (second_half || u.code == 0x1A || (u.code == '\r' && !cr_ends)) {
            at = u.end;
            continue;
        }
        if (u.code == '\n' || u.code == '\r') {
            finish(u.end, 0, u.code == '\r');
            ++state.lines;
            return {Row::line, out};
        }
        // skip counts the bytes of this character that a piece gave; a file
        // rewritten since may hold a shorter one there.
        const std::size_t given = skip < u.length ? skip : u.length;
        const std::string_view bytes(u.utf8 + given, u.length - given);
        const std::size_t room = line_limit - out.size();
        if (bytes.size() > room) {
            out += bytes.substr(0, room);
            finish(at, skip + room, false);
            return {Row::piece, out};
        }
        skip = 0;
        out += bytes;
        at = u.end;
        if (out.size() == line_limit) {
            finish(at, 0, false);
            return {Row::piece, out};
        }
    }
}

// Offsets inside a UTF-16 unit count from the unit's end; -1 is no end.
long long Model::rounded(const State &state, long long offset) const
{
    if (offset < 0)
        return LLONG_MAX;
    return utf16(state.text) ? offset + (offset & 1) : offset;
}

// Where the line at state begins: after a CR that ended a line, past the
// LF of its CR LF; false while the unit after that CR has not arrived.
bool Model::line_begin(const State &given, long long &begin) const
{
    State state = given;
    unit_before(state);
    if (state.at_top) {
        begin = 0;
        return true;
    }
    begin = state.offset;
    if (!state.after_cr)
        return true;
    const Unit u = unit_at(state.text, state.offset);
    if (!u.complete)
        return false;
    if (u.code == '\n')
        begin = u.end;
    return true;
}

// Passes over the lines that begin before the range's start; false while
// the file has not yet shown where the range's first line begins.
bool Model::enter(State &state) const
{
    while (state.skipping) {
        if (!settle(state))
            return false;
        const long long start = rounded(state, state.start);
        if (state.at_line_start) {
            long long begin = 0;
            if (!line_begin(state, begin)) {
                if (state.offset < start)
                    return false;
                begin = state.offset;
            }
            if (begin >= start) {
                state.skipping = false;
                return true;
            }
        }
        const long long lines = state.lines;
        const Row row = raw_next(state);
        state.lines = lines;
        if (row.kind == Row::end)
            return false;
        state.at_top = false;
        state.at_line_start = row.kind == Row::line;
    }
    return true;
}

Row Model::next(State &state) const
{
    if (!state.ranged)
        return raw_next(state);
    if (state.past || !settle(state) || !enter(state))
        return {Row::end, ""};
    if (state.at_line_start) {
        const long long end = rounded(state, state.end);
        const long long width = utf16(state.text) ? 2 : 1;
        long long begin = 0;
        if (!line_begin(state, begin)) {
            // The line begins here or after an LF yet to come.
            if (state.offset + width >= end)
                return {Row::end, ""};
        } else if (begin >= end) {
            return {Row::end, ""};
        }
    }
    Row row = raw_next(state);
    if (row.kind != Row::end) {
        state.at_top = false;
        state.at_line_start = row.kind == Row::line;
    }
    return row;
}

State Model::ranged(long long start, long long end) const
{
    State s;
    if (start == 0 && end == -1)
        return s;
    s.ranged = true;
    s.start = start;
    s.end = end;
    s.skipping = start > 0;
    return s;
}

bool Model::seeked_in(const State &state, long long offset, State &after) const
{
    if (!state.ranged) {
        after = seeked(offset);
        return true;
    }
    if (offset <= state.start) {
        after = ranged(state.start, state.end);
        return true;
    }
    State s = seeked(offset);
    s.ranged = true;
    s.start = state.start;
    s.end = state.end;
    s.skipping = false;
    s.at_top = false;
    s.at_line_start = true;
    const long long end = rounded(s, s.end);
    if (offset < end) {
        after = s;
        return true;
    }
    // Past the end: the rest of the line that end falls in, if offset is
    // inside it, else nothing.  The first line begins at 0, whatever mark
    // comes before its bytes; find the first line that begins at or past
    // end, from the top.
    if (end == 0) {
        s.past = true;
        after = s;
        return true;
    }
    State walk;
    long long next_begin = -1;
    for (;;) {
        const Row row = raw_next(walk);
        if (row.kind == Row::end || row.kind == Row::last)
            return false;
        if (row.kind != Row::line)
            continue;
        State probe = walk;
        probe.at_top = false;
        if (!line_begin(probe, next_begin))
            return false;
        if (next_begin >= end)
            break;
    }
    if (next_begin == end || offset >= next_begin) {
        s.past = true;
    } else {
        s.at_line_start = s.after_cr;
    }
    after = s;
    return true;
}

bool Model::offset_known(const State &state) const
{
    return !state.past;
}

std::vector<Row> Model::batch(State state, std::size_t size) const
{
    std::vector<Row> rows;
    std::size_t used = 0;
    for (;;) {
        State after = state;
        Row row = next(after);
        if (row.kind == Row::end || (row.kind == Row::piece && !rows.empty()))
            return rows;
        if (used + row.bytes.size() + 1 > size)
            return rows;
        used += row.bytes.size() + 1;
        rows.push_back(std::move(row));
        state = after;
        if (rows.back().kind == Row::piece)
            return rows;
    }
}

std::vector<Row> Model::rest(State state) const
{
    std::vector<Row> rows;
    for (Row row; (row = next(state)).kind != Row::end;)
        rows.push_back(std::move(row));
    return rows;
}

State Model::seeked(long long offset) const
{
    State s;
    if (offset == 0)
        return s;
    s.text = decide();
    s.offset = offset;
    // An LF right after a CR is that CR LF's second half.
    if ((options_ & ROWFETCH_CR_ENDS_LINE) && s.text != undecided) {
        const long long width = utf16(s.text) ? 2 : 1;
        const auto size = static_cast<long long>(file_.size());
        if (offset - width >= 0 && offset <= size) {
            const Unit before = unit_at(s.text, offset - width);
            s.after_cr = before.complete && before.end == offset && before.code == '\r';
        }
        // Half a unit waits for its other half; of a unit not begun the
        // seek sees nothing, not even a CR written there later.
        s.before_waits = offset - width < size && size < offset;
    }
    return s;
}

long long Model::skipping_offset(const State &state) const
{
    const int may_decode = ROWFETCH_BOM | ROWFETCH_UTF16LE | ROWFETCH_UTF16BE;
    return (options_ & may_decode) != 0 ? state.start & ~1LL : state.start;
}

bool Model::refuses_seek(long long offset) const
{
    return offset < 0 || (utf16(decide()) && offset % 2 != 0);
}

// Never between the CR and the LF of a CR LF that has arrived.
long long Model::offset_low(const State &state) const
{
    // Until a fetch finds the range's first line, its start stands for it
    // (even, for a reader that may decode UTF-16).
    if (state.skipping)
        return skipping_offset(state);
    if (state.text == undecided)
        return 0;
    State s = state;
    unit_before(s);
    if (s.after_cr) {
        const Unit u = unit_at(state.text, state.offset);
        if (u.complete && u.code == '\n')
            return u.end;
    }
    return state.offset;
}

long long Model::offset_high(const State &state) const
{
    if (state.skipping)
        return skipping_offset(state);
    State s = state;
    if (!settle(s))
        return 0;
    unit_before(s);
    if (s.skip > 0)
        return s.offset;
    const bool cr_ends = (options_ & ROWFETCH_CR_ENDS_LINE) != 0;
    long long at = s.offset;
    bool after_cr = s.after_cr;
    for (;;) {
        const Unit u = unit_at(s.text, at);
        if (!u.complete)
            return at;
        const bool dropped = (after_cr && u.code == '\n') || u.code == 0x1A || (u.code == '\r' && !cr_ends);
        if (!dropped)
            return at;
        after_cr = false;
        at = u.end;
    }
}

int Model::text(State &state) const
{
    return settle(state) ? state.text : fallback();
}

std::vector<long long> Model::line_starts(State state) const
{
    std::vector<long long> starts;
    for (Row row; (row = next(state)).kind != Row::end;)
        if (state.skip == 0)
            starts.push_back(state.offset);
    return starts;
}

std::string host_view(const std::string &row, std::size_t size)
{
    std::string view(size, '\0');
    for (std::size_t i = 0; i < size && i < row.size() && row[i] != '\0'; ++i)
        view[i] = row[i];
    return view;
}

} // namespace callspace
