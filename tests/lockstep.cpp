#include "lockstep.h"

#include <cstdlib>
#include <cstring>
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
    d.log_.push_back({size == model::block_size ? n : -2,
                      n > 0 ? std::string(static_cast<char *>(into), static_cast<std::size_t>(n)) : ""});
    return n;
}

Driver::Driver(const char *library_path, std::string existing_file, std::string missing_file)
    : api_(loader::load(library_path)), existing_(std::move(existing_file)), missing_(std::move(missing_file))
{
    auto set = reinterpret_cast<loader::SetReadHook>(loader::symbol(api_, "RowFetchTestSetRead"));
    if (set == nullptr || current_ != nullptr)
        std::abort();
    current_ = this;
    set(&Driver::hook);
    api_.init();
}

Driver::~Driver()
{
    api_.init();
    reinterpret_cast<loader::SetReadHook>(loader::symbol(api_, "RowFetchTestSetRead"))(nullptr);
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
    return compare("LineInit", api_.init(), model_.init());
}

std::string Driver::open(bool existing)
{
    int got = api_.open((existing ? existing_ : missing_).c_str());
    if (got == 1)
        source.cursor = 0;
    return compare("LineOpen", got, model_.open(existing));
}

std::string Driver::close()
{
    return compare("LineClose", api_.close(), model_.close());
}

std::string Driver::fetch(int size, bool null_buffer)
{
    constexpr std::size_t guard = 32;
    constexpr char guard_byte = '\xA5';
    constexpr char fresh_byte = '\x5A';
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::string area(guard + n + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, n);

    log_.clear();
    int got = api_.fetch(null_buffer ? nullptr : area.data() + guard, size);

    std::string problem;
    auto next_read = [&]() -> model::Read {
        if (log_.empty()) {
            problem = "the model read a block that the library did not; ";
            return {0, ""};
        }
        model::Read r = log_.front();
        log_.pop_front();
        if (r.result == -2)
            problem = "the library asked for a block of another size; ";
        return r;
    };
    const bool valid = size >= 0 && (!null_buffer || size == 0);
    model::Fetch expected = model_.fetch(valid, next_read);
    if (!log_.empty())
        problem += std::to_string(log_.size()) + " library reads the model did not make; ";
    problem += compare("RowFetch", got, expected.rc);

    if (area.compare(0, guard, std::string(guard, guard_byte)) != 0 ||
        area.compare(guard + n, guard, std::string(guard, guard_byte)) != 0)
        problem += "; written outside the buffer";
    std::string text;
    if (!null_buffer) {
        std::string bytes = area.substr(guard, n);
        if (got == 1)
            text = bytes.substr(0, bytes.find('\0'));
        std::string want = expected.rc == 1 ? model::host_view(expected.line, n) : std::string(n, fresh_byte);
        if (bytes != want) {
            std::size_t at = 0;
            while (bytes[at] == want[at])
                ++at;
            problem += "; buffer differs at byte " + std::to_string(at) + " of " + std::to_string(n);
        }
    }
    calls.push_back({got, text});
    return problem;
}

} // namespace lockstep
