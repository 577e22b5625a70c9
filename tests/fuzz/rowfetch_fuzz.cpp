// SPDX-License-Identifier: MIT
// Differential fuzz target: an input is decoded into file content, a script
// for the block reads (short reads, a read error) and a script of calls,
// which run on the library and on the reference model in lockstep: calls on
// the classic reader or a numbered one (single rows and batches), and on
// two numbered readers of real files that the script fills, in the order
// the script gives.  Any
// difference in a result, in the reads made, or in a byte of the host's
// buffer or its guards aborts.  The scripted file is also read with the
// text options of an options byte, in the script's chunks and whole.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>

#include "lockstep.h"

namespace {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    std::uint8_t u8()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    unsigned u16() { return static_cast<unsigned>(u8()) << 8 | u8(); }

private:
    const std::uint8_t *p_;
    std::size_t left_;
};

// A run of one byte, or literal bytes: long lines and line ends alike come
// cheaply out of a short input.
std::string segment(Input &in)
{
    std::uint8_t kind = in.u8();
    if (kind & 0x80) {
        static const char special[] = {'\n', '\r', '\x1a', '\0', 'x', '\xff'};
        std::uint8_t b = in.u8();
        char c = b < sizeof special ? special[b] : static_cast<char>(b);
        return std::string(in.u16(), c);
    }
    std::string literal;
    for (int n = kind & 0x7F; n > 0 && !in.empty(); --n)
        literal += static_cast<char>(in.u8());
    return literal;
}

struct Paths {
    std::string existing, missing, numbered[2];
};

const Paths &paths()
{
    static const Paths p = [] {
        // A folder of this process's own: replays run side by side, and the
        // numbered readers' files are real.
        auto dir = std::filesystem::temp_directory_path() / ("rowfetch-fuzz-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::ofstream((dir / "exists.txt").string()) << "bytes come from the script\n";
        return Paths{(dir / "exists.txt").string(), (dir / "missing.txt").string(),
                     {(dir / "n0.txt").string(), (dir / "n1.txt").string()}};
    }();
    return p;
}

void check(const std::string &problem, const char *step)
{
    if (problem.empty())
        return;
    std::fprintf(stderr, "%s: %s\n", step, problem.c_str());
    std::abort();
}

void fetch(lockstep::Driver &d, unsigned s)
{
    if (s & 0x8000) {
        switch (s % 8) {
        case 0: return check(d.fetch(0), "fetch 0");
        case 1: return check(d.fetch(-1), "fetch -1");
        case 2: return check(d.fetch(INT_MIN), "fetch INT_MIN");
        case 3: return check(d.fetch(ROWFETCH_LINE_LIMIT), "fetch 16383");
        case 4: return check(d.fetch(ROWFETCH_LINE_LIMIT + 1), "fetch 16384");
        case 5: return check(d.fetch(ROWFETCH_LINE_LIMIT + 2), "fetch 16385");
        case 6: return check(d.fetch(0, true), "fetch null 0");
        default: return check(d.fetch(5, true), "fetch null 5");
        }
    }
    check(d.fetch(static_cast<int>(s % 16400)), "fetch");
}

// RowFetchManyEx on the scripted reader, mostly with a valid size.
void many(lockstep::Driver &d, unsigned s)
{
    if (s & 0x8000)
        return check(d.many(s & 1 ? ROWFETCH_MANY_MIN - 1 : ROWFETCH_MANY_MIN, (s & 2) != 0), "many, refused");
    check(d.many(ROWFETCH_MANY_MIN + static_cast<int>(s % 60000)), "many");
}

lockstep::Driver &driver()
{
    static lockstep::Driver d(ROWFETCH_TEST_LIBRARY, paths().existing, paths().missing);
    return d;
}

// An op byte of 0xF0 and above works on numbered reader op & 1; the files
// start empty and grow by the script's segments.
void numbered_op(lockstep::FileReader *const readers[2], Input &in, std::uint8_t op)
{
    lockstep::FileReader &r = *readers[op & 1];
    switch ((op >> 1) & 7) {
    case 0: {
        // In turn: the operands of + may run in either order.
        std::string problem = r.close();
        return check(problem + r.open(), "numbered reopen");
    }
    case 1: return r.append(segment(in));
    case 2: return check(r.fetch(in.u8() & 1 ? 0 : 5, true), "numbered fetch null");
    case 3: return check(r.fetch(-1), "numbered fetch -1");
    case 4: return check(r.many(ROWFETCH_MANY_MIN + static_cast<int>(in.u16() % 60000)), "numbered many");
    default: return check(r.fetch(static_cast<int>(in.u16() % 16400)), "numbered fetch");
    }
}

lockstep::ScriptedSource text_source;

long text_read(void *into, std::size_t size)
{
    return text_source.read(into, size);
}

// The rows of the scripted reader opened with options, each followed by an
// LF: by batches, or by single rows up to their first NUL.
std::string text_rows(const loader::Api &api, int options, bool many)
{
    text_source.cursor = 0;
    text_source.reads = 0;
    const int reader = api.open_with_ex(paths().existing.c_str(), options);
    if (reader <= 0)
        return "refused";
    auto set_read = reinterpret_cast<loader::SetReadHook>(loader::symbol(api, "RowFetchTestSetRead"));
    set_read(text_read, reader);
    std::string rows, buffer(ROWFETCH_MANY_MIN + 4096, '\0');
    for (int calls = 0; calls < 100000; ++calls) {
        if (many) {
            const int n = api.fetch_many_ex(reader, buffer.data(), ROWFETCH_MANY_MIN + calls % 4096);
            if (n <= 0)
                break;
            rows.append(buffer, 0, static_cast<std::size_t>(n));
        } else {
            if (api.fetch_ex(reader, buffer.data(), ROWFETCH_MANY_MIN) != ROWFETCH_OK)
                break;
            rows.append(buffer.c_str()).push_back('\n');
        }
    }
    set_read(nullptr, 0);
    api.close_ex(reader);
    return rows;
}

// LineOpenWithEx's text options on the script's content: its reads in the
// script's chunks give the rows of one read of it all.
void check_text_options(const loader::Api &api, int options, const lockstep::ScriptedSource &source)
{
    for (bool many : {false, true}) {
        text_source = lockstep::ScriptedSource{};
        text_source.content = source.content;
        const std::string whole = text_rows(api, options, many);
        text_source.chunks = source.chunks.empty() ? std::vector<std::size_t>{4096, 3, 16385} : source.chunks;
        if (text_rows(api, options, many) != whole)
            check("the rows depend on the reads' sizes", many ? "text options, batches" : "text options");
    }
}

void run_script(lockstep::Driver &d, const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    lockstep::FileReader first(d.api(), lockstep::FileReader::numbered, paths().numbered[0], "");
    lockstep::FileReader second(d.api(), lockstep::FileReader::numbered, paths().numbered[1], "");
    lockstep::FileReader *const numbered[2] = {&first, &second};
    check(first.open(), "numbered open");
    check(second.open(), "numbered open");

    // The scripted file is read by the classic reader, or by a numbered
    // one that batches take turns with single rows on.
    check(d.close(), "close");
    d.kind = in.u8() & 1 ? lockstep::Driver::numbered : lockstep::Driver::classic;
    check(d.init(), "init");
    d.calls.clear();
    d.source = {};
    for (int n = in.u8() % 8; n > 0; --n)
        d.source.content += segment(in);
    for (int n = in.u8() % 4; n > 0; --n)
        d.source.chunks.push_back(in.u16() % 16384 + 1);
    if (std::uint8_t f = in.u8(); f & 1) {
        d.source.fail_at = (f >> 2) + 1u;
        d.source.sticky = (f & 2) != 0;
    }

    const int options = in.u8() & 0x3F;
    check_text_options(d.api(), options, d.source);

    check(d.open(), "open");
    for (int ops = 0; ops < 256 && !in.empty(); ++ops) {
        const std::uint8_t op = in.u8();
        if (op >= 0xF0) {
            numbered_op(numbered, in, op);
            continue;
        }
        switch (op % 10) {
        case 5: check(d.init(), "init"); break;
        case 6: check(d.close(), "close"); break;
        case 7: check(d.open(true), "open"); break;
        case 8: check(d.open(false), "open missing"); break;
        case 9: d.source.content += segment(in); break; // the file grows
        case 4:
            if (d.kind == lockstep::Driver::numbered) {
                many(d, in.u16());
                break;
            }
            [[fallthrough]];
        default: fetch(d, in.u16()); break;
        }
    }
}

} // namespace

// Loads the library before libFuzzer takes stock of the instrumented
// modules, so that the library's own coverage guides the search.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    driver();
    return 0;
}

// Each input runs with every scanner the library has, unless the test run
// picked one (ROWFETCH_TEST_SCANNER).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lockstep::Driver &d = driver();
    const char *picked = std::getenv("ROWFETCH_TEST_SCANNER");
    if (picked != nullptr && *picked != '\0') {
        run_script(d, data, size);
        return 0;
    }
    for (auto scanner : {loader::Scanner::portable, loader::Scanner::sse2}) {
        if (d.use_scanner(scanner))
            run_script(d, data, size);
    }
    d.use_scanner(loader::Scanner::chosen);
    return 0;
}
