// SPDX-License-Identifier: MIT
#include "lockstep.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

namespace lockstep {

long ScriptedSource::read(void *into, std::size_t size)
{
    ++reads;
    if (fail_at != 0 && (reads == fail_at || (sticky && reads > fail_at)))
        return -1;
    std::size_t n = size;
    if (!chunks.empty())
        n = std::min(n, chunks[(reads - 1) % chunks.size()]);
    n = std::min(n, content.size() - cursor);
    std::memcpy(into, content.data() + cursor, n);
    cursor += n;
    return static_cast<long>(n);
}

Driver *Driver::current_ = nullptr;

long Driver::hook(void *into, std::size_t size)
{
    Driver &d = *current_;
    long n = d.source.read(into, size);
    d.log_.push_back({size, {n, n > 0 ? std::string(static_cast<char *>(into), static_cast<std::size_t>(n)) : ""}});
    return n;
}

Driver::Driver(const char *library_path, std::string existing_file, std::string missing_file)
    : api_(loader::load(library_path)), existing_(std::move(existing_file)), missing_(std::move(missing_file))
{
    auto set = reinterpret_cast<loader::SetReadHook>(loader::symbol(api_, "RowFetchTestSetRead"));
    if (set == nullptr || current_ != nullptr)
        std::abort();
    current_ = this;
    set(&Driver::hook, 0);
    api_.init();
}

Driver::~Driver()
{
    api_.init();
    if (number_ > 0)
        api_.close_ex(number_);
    reinterpret_cast<loader::SetReadHook>(loader::symbol(api_, "RowFetchTestSetRead"))(nullptr, 0);
    current_ = nullptr;
}

namespace {

std::string compare(const char *call, int got, int expected)
{
    if (got == expected)
        return "";
    return std::string(call) + " returned " + std::to_string(got) + ", model " + std::to_string(expected);
}

} // namespace

std::string Driver::init()
{
    if (kind == numbered)
        return compare("LineInit", api_.init(), 1);
    return compare("LineInit", api_.init(), model_.init());
}

std::string Driver::open(bool existing)
{
    const std::string &name = existing ? existing_ : missing_;
    auto set_hook = reinterpret_cast<loader::SetReadHook>(loader::symbol(api_, "RowFetchTestSetRead"));
    if (kind == classic) {
        set_hook(&Driver::hook, 0);
        int got = api_.open(name.c_str());
        if (got == 1)
            source.cursor = 0;
        return compare("LineOpen", got, model_.open(existing));
    }
    std::string problem;
    if (model_.is_open())
        problem = close();
    int got = api_.open_ex(name.c_str());
    if (got > 0) {
        number_ = got;
        source.cursor = 0;
        set_hook(&Driver::hook, got);
    }
    return problem + compare("LineOpenEx", got > 0 ? 1 : got, model_.open(existing));
}

std::string Driver::close()
{
    if (kind == numbered)
        return compare("LineCloseEx", api_.close_ex(number_), model_.close());
    return compare("LineClose", api_.close(), model_.close());
}

namespace {

// A host buffer of size bytes between guard bytes, its bytes fresh.
struct GuardedBuffer {
    static constexpr std::size_t guard = 32;
    static constexpr char guard_byte = '\xA5';
    static constexpr char fresh_byte = '\x5A';
    std::size_t n;
    bool null_buffer;
    std::string area;

    GuardedBuffer(int size, bool null)
        : n(size > 0 ? static_cast<std::size_t>(size) : 0), null_buffer(null), area(guard + n + guard, guard_byte)
    {
        std::memset(area.data() + guard, fresh_byte, n);
    }
    char *data() { return null_buffer ? nullptr : area.data() + guard; }

    // What is wrong with the buffer after a fetch that returned got, where
    // the model expected expected; text is the host's view of a delivered
    // line up to its first NUL.
    std::string check(int got, const model::Fetch &expected, std::string &text) const
    {
        if (got == 1 && !null_buffer)
            text = area.substr(guard, n).substr(0, area.substr(guard, n).find('\0'));
        return compare_bytes(expected.rc == 1 ? model::host_view(expected.line, n) : "");
    }

    // What is wrong with the buffer, unless it holds want and then its
    // fresh bytes (any bytes, where scratch), and its guards are whole.
    std::string compare_bytes(const std::string &want_first, bool scratch = false) const
    {
        std::string problem;
        if (area.compare(0, guard, std::string(guard, guard_byte)) != 0 ||
            area.compare(guard + n, guard, std::string(guard, guard_byte)) != 0)
            problem += "; written outside the buffer";
        if (null_buffer)
            return problem;
        const std::string bytes = area.substr(guard, n);
        std::string want = want_first.substr(0, n);
        if (!scratch)
            want.resize(n, fresh_byte);
        if (bytes.compare(0, want.size(), want) != 0) {
            std::size_t at = 0;
            while (bytes[at] == want[at])
                ++at;
            problem += "; buffer differs at byte " + std::to_string(at) + " of " + std::to_string(n);
        }
        return problem;
    }
};

bool arguments_valid(int size, bool null_buffer)
{
    return size >= 0 && (!null_buffer || size == 0);
}

bool many_arguments_valid(int size, bool null_buffer)
{
    return size >= ROWFETCH_MANY_MIN && !null_buffer;
}

// What is wrong with a buffer after RowFetchManyEx returned got, where the
// model expected expected: it holds the rows, every byte, and nothing is
// written outside it, nor anywhere when its arguments were refused.  Past
// the rows the call may have read.
std::string check_many(const GuardedBuffer &buffer, int got, const model::Fetch &expected, bool valid)
{
    const std::string rows = expected.rc > 0 ? expected.line : "";
    return compare("RowFetchManyEx", got, expected.rc) + buffer.compare_bytes(rows, valid);
}

} // namespace

// Runs the model's side of a call, handing it the reads the library made,
// in turn; says where the two read differently.
std::string Driver::model_reads(const std::function<void(const model::ReadFn &)> &run)
{
    std::string problem;
    run([&](std::size_t asked) -> model::Read {
        if (log_.empty()) {
            problem += "the model read where the library did not; ";
            return {0, ""};
        }
        Logged r = log_.front();
        log_.pop_front();
        if (r.asked != asked)
            problem += "the library asked for " + std::to_string(r.asked) + " bytes, the model for " +
                       std::to_string(asked) + "; ";
        return r.read;
    });
    if (!log_.empty())
        problem += std::to_string(log_.size()) + " library reads the model did not make; ";
    return problem;
}

std::string Driver::fetch(int size, bool null_buffer)
{
    GuardedBuffer buffer(size, null_buffer);
    log_.clear();
    int got = kind == classic ? api_.fetch(buffer.data(), size) : api_.fetch_ex(number_, buffer.data(), size);
    model::Fetch expected;
    std::string problem = model_reads(
        [&](const model::ReadFn &read) { expected = model_.fetch(arguments_valid(size, null_buffer), read); });
    problem += compare(kind == classic ? "RowFetch" : "RowFetchEx", got, expected.rc);
    std::string text;
    problem += buffer.check(got, expected, text);
    calls.push_back({got, text});
    return problem;
}

std::string Driver::many(int size, bool null_buffer)
{
    GuardedBuffer buffer(size, null_buffer);
    log_.clear();
    int got = api_.fetch_many_ex(number_, buffer.data(), size);
    model::Fetch expected;
    const bool valid = many_arguments_valid(size, null_buffer);
    std::string problem = model_reads(
        [&](const model::ReadFn &read) { expected = model_.many(valid, valid ? static_cast<std::size_t>(size) : 0, read); });
    problem += check_many(buffer, got, expected, valid);
    calls.push_back({got, expected.rc > 0 ? expected.line : ""});
    return problem;
}

FileReader::FileReader(const loader::Api &api, Kind kind, std::string path, std::string content)
    : api_(api), kind_(kind), path_(std::move(path)), content_(std::move(content))
{
    std::ofstream(path_, std::ios::binary) << content_;
}

FileReader::~FileReader()
{
    if (model_.is_open())
        kind_ == classic ? api_.close() : api_.close_ex(number);
}

std::string FileReader::open()
{
    if (kind_ == classic) {
        int got = api_.open(path_.c_str());
        if (got == 1)
            cursor_ = 0;
        return compare("LineOpen", got, model_.open(true));
    }
    int got = api_.open_ex(path_.c_str());
    if (got <= 0)
        return "LineOpenEx returned " + std::to_string(got);
    cursor_ = 0;
    model_.close();
    model_.open(true);
    number = got;
    return "";
}

std::string FileReader::close()
{
    if (kind_ == classic)
        return compare("LineClose", api_.close(), model_.close());
    return compare("LineCloseEx", api_.close_ex(number), model_.close());
}

std::string FileReader::init()
{
    int got = api_.init();
    return kind_ == classic ? compare("LineInit", got, model_.init()) : compare("LineInit", got, 1);
}

std::string FileReader::fetch(int size, bool null_buffer)
{
    GuardedBuffer buffer(size, null_buffer);
    int got = kind_ == classic ? api_.fetch(buffer.data(), size) : api_.fetch_ex(number, buffer.data(), size);
    model::Fetch expected = model_.fetch(arguments_valid(size, null_buffer), file_reads());
    std::string text;
    return compare(kind_ == classic ? "RowFetch" : "RowFetchEx", got, expected.rc) +
           buffer.check(got, expected, text);
}

std::string FileReader::many(int size, bool null_buffer)
{
    GuardedBuffer buffer(size, null_buffer);
    int got = api_.fetch_many_ex(number, buffer.data(), size);
    const bool valid = kind_ == numbered && many_arguments_valid(size, null_buffer);
    model::Fetch expected = model_.many(valid, valid ? static_cast<std::size_t>(size) : 0, file_reads());
    return check_many(buffer, got, expected, valid);
}

// A regular file gives every read what it has, up to the size asked.
model::ReadFn FileReader::file_reads()
{
    return [this](std::size_t asked) -> model::Read {
        std::size_t n = std::min(asked, content_.size() - cursor_);
        model::Read r{static_cast<long>(n), content_.substr(cursor_, n)};
        cursor_ += n;
        return r;
    };
}

void FileReader::append(std::string_view bytes)
{
    std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
    content_ += bytes;
}

} // namespace lockstep
