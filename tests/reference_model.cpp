// SPDX-License-Identifier: MIT
#include "reference_model.h"

namespace model {

int Reader::init()
{
    *this = Reader{};
    return 1;
}

int Reader::open(bool opened)
{
    if (open_ || !opened)
        return -1;
    *this = Reader{};
    open_ = true;
    return 1;
}

// A failure held back by a batch comes out first, without a read.
Read Reader::read_into_block(std::size_t asked, const ReadFn &read)
{
    Read got{-1, ""};
    if (error_held_)
        error_held_ = false;
    else
        got = read(asked);
    filled_ = got.result == static_cast<long>(asked);
    return got;
}

int Reader::close()
{
    if (!open_)
        return -1;
    open_ = false;
    return 1;
}

Fetch Reader::fetch(bool arguments_valid, const ReadFn &read)
{
    if (!open_ || !arguments_valid)
        return {-1, ""};
    std::string line;
    for (;;) {
        if (next_ >= block_.size()) {
            Read got = read_into_block(block_size, read);
            block_.clear();
            next_ = 0;
            clean_ = 0;
            if (got.result < 0)
                return {-1, ""};
            if (got.result == 0)
                return line.empty() ? Fetch{0, ""} : Fetch{1, line};
            block_ = got.bytes;
        }
        char c = block_[next_++];
        if (c == '\n')
            return {1, line};
        if (c == '\r' || c == '\x1a')
            continue;
        line += c;
        if (line.size() == line_limit)
            return {1, line};
    }
}

namespace {

bool dropped(char c)
{
    return c == '\r' || c == '\x1a';
}

struct Row {
    enum { whole, piece, unfinished } kind;
    std::string line;
    std::size_t used; // bytes of the block it takes
};

// The row at block[from]; its first clean bytes are known to be kept bytes
// without a line feed (only so that reads of a byte at a time do not take
// quadratic time).
Row row_at(const std::string &block, std::size_t from, std::size_t clean)
{
    std::string line = block.substr(from, clean);
    for (std::size_t i = from + clean; i < block.size(); ++i) {
        if (block[i] == '\n')
            return {Row::whole, line, i + 1 - from};
        if (!dropped(block[i]))
            line += block[i];
        if (line.size() == line_limit)
            return {Row::piece, line, i + 1 - from};
    }
    return {Row::unfinished, line, block.size() - from};
}

} // namespace

// Whole rows while they fit; reads only while there is none yet, or while
// the last read gave all it was asked for and the buffer has room for a
// whole read, and then only what the window (the block and the line's
// room) has free after the kept bytes of its unfinished line.
Fetch Reader::many(bool arguments_valid, std::size_t size, const ReadFn &read)
{
    if (!open_ || !arguments_valid)
        return {-1, ""};
    std::string out;
    for (;;) {
        for (;;) {
            Row row = row_at(block_, next_, clean_ > next_ ? clean_ - next_ : 0);
            if (row.kind == Row::unfinished)
                break;
            if (out.size() + row.line.size() + 1 > size || (row.kind == Row::piece && !out.empty()))
                return {static_cast<int>(out.size()), out};
            out += row.line + '\n';
            next_ += row.used;
            if (row.kind == Row::piece)
                return {static_cast<int>(out.size()), out};
        }
        if (!out.empty() && (!filled_ || size - out.size() < many_window))
            return {static_cast<int>(out.size()), out};
        std::string kept = row_at(block_, next_, clean_ > next_ ? clean_ - next_ : 0).line;
        block_ = kept;
        next_ = 0;
        clean_ = kept.size();
        Read got = read_into_block(many_window - kept.size(), read);
        if (got.result > 0) {
            block_ += got.bytes;
            continue;
        }
        if (got.result < 0) {
            if (out.empty())
                return {-1, ""};
            error_held_ = true;
        } else if (!kept.empty() && out.size() + kept.size() + 1 <= size) {
            out += kept + '\n';
            next_ = block_.size();
        }
        return {static_cast<int>(out.size()), out};
    }
}

std::string host_view(const std::string &line, std::size_t size)
{
    std::string view(size, '\0');
    for (std::size_t i = 0; i < size && i < line.size() && line[i] != '\0'; ++i)
        view[i] = line[i];
    return view;
}

} // namespace model
