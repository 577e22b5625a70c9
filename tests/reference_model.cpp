// SPDX-License-Identifier: MIT
#include "reference_model.h"

namespace model {

int Reader::init()
{
    open_ = false;
    block_.clear();
    next_ = 0;
    return 1;
}

int Reader::open(bool opened)
{
    if (open_ || !opened)
        return -1;
    open_ = true;
    block_.clear();
    next_ = 0;
    return 1;
}

int Reader::close()
{
    if (!open_)
        return -1;
    open_ = false;
    return 1;
}

Fetch Reader::fetch(bool arguments_valid, const std::function<Read()> &read)
{
    if (!open_ || !arguments_valid)
        return {-1, ""};
    std::string line;
    for (;;) {
        if (next_ >= block_.size()) {
            Read got = read();
            block_.clear();
            next_ = 0;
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

std::string host_view(const std::string &line, std::size_t size)
{
    std::string view(size, '\0');
    for (std::size_t i = 0; i < size && i < line.size() && line[i] != '\0'; ++i)
        view[i] = line[i];
    return view;
}

} // namespace model
