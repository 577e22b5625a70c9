// SPDX-License-Identifier: MIT
// Throughput of RowFetch against the usual ways of reading lines into a
// host buffer, and against the floor: the least work the contract needs.
//
// usage: rowfetch_bench [--mib N] [--reps N] [--dir PATH] [--only NAME,...]
//                       [--size BYTES] [--compare LIBRARY] [--methods NAME,...]
//                       [--threads N] [--parallel MAX] [--ranges MAX]
//                       [--files-only 1]
//
// --only picks workloads; --methods picks methods by name (the floor is
// always measured), which keeps a profile to the methods of interest.
// --compare adds another build of the library (an earlier version, say) as
// methods of their own (RowFetch, and RowFetchEx and RowFetchManyEx where
// it has them), so that both are measured in the same interleaved run.  With
// ROWFETCH_TEST_LIBRARY and ROWFETCH_TEST_SCANNER naming a test build and
// a scanner, the other build must be a test build too, and uses the same
// scanner.  --threads N runs the whole benchmark with N - 1 idle threads
// beside the one that reads (1.3.1 claimed a numbered reader without a
// locked instruction in a process of one thread).
// --parallel MAX prints another table instead: N files read on N threads at
// once against the same files read one after another on one thread, for N
// = 1, 2, 4, ... up to MAX, with the first --size.
// --ranges MAX prints a table of one file read in N parts on N threads
// (LineRangeEx, RowFetchManyEx 64K), N = 1, 2, 4, ... up to MAX, against
// one thread, and against the least the machine needs for it: N threads
// that merely read the same parts at their offsets (pread) and find each
// line feed with memchr.
// --files-only 1 makes the workload files and prints their paths, one per
// line, for the benchmarks of the host languages (tools/bench-hosts).
// Every method that cuts lines into rows as the library does must deliver
// as many rows as the floor, or the benchmark stops with an error.
// On Windows it compares what a host there has: msvcrt's fgets, and a
// floor built on ReadFile; getline and std::getline are left out.
//
// Each workload file (N MiB, default 256) is generated once into --dir and
// read from the page cache.  Runs are interleaved: every repetition reads
// every file with every method and buffer size in turn, starting with
// another method each time, so that drift in the machine's speed spreads
// over all methods alike.  Medians are printed
// with their ratio to the floor.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bytewise_baseline.h"
#include "library_loader.h"

namespace {

namespace fs = std::filesystem;

struct Workload {
    const char *name;
    std::function<std::string(std::uint64_t &)> line; // next line, line end included
};

std::uint64_t next_random(std::uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::string text_line(std::uint64_t &state, std::size_t mean, const char *end)
{
    std::size_t len = mean / 2 + next_random(state) % mean;
    std::string s;
    s.reserve(len + 2);
    for (std::size_t i = 0; i < len; ++i) {
        auto r = next_random(state) % 64;
        s += r < 10 ? ' ' : static_cast<char>('a' + r % 26);
    }
    return s + end;
}

// Words of 1 to 12 letters up to a length of 0 to 160 bytes; one line in
// eight is empty.  Per-call cost weighs most here.
std::string short_line(std::uint64_t &state, const char *end)
{
    std::size_t len = next_random(state) % 8 == 0 ? 0 : next_random(state) % 161;
    std::string s;
    while (s.size() < len) {
        if (!s.empty())
            s += ' ';
        for (auto n = 1 + next_random(state) % 12; n > 0; --n)
            s += static_cast<char>('a' + next_random(state) % 26);
    }
    s.resize(len);
    return s + end;
}

// The same in Cyrillic, UTF-8: two bytes a letter, as two are in UTF-16.
std::string cyrillic_line(std::uint64_t &state)
{
    std::string s;
    for (unsigned char c : short_line(state, "")) {
        if (c == ' ') {
            s += ' ';
            continue;
        }
        const unsigned letter = 0x430 + (c - 'a'); // а, б, в, ...
        s += static_cast<char>(0xC0 | letter >> 6);
        s += static_cast<char>(0x80 | (letter & 0x3F));
    }
    return s + "\r\n";
}

// The same words in CJK ideographs from U+4E00 on: three bytes of UTF-8
// a character, two of UTF-16.
std::string cjk_line(std::uint64_t &state)
{
    std::string s;
    for (unsigned char c : short_line(state, "")) {
        if (c == ' ') {
            s += ' ';
            continue;
        }
        const unsigned ideograph = 0x4E00 + 37 * (c - 'a');
        s += static_cast<char>(0xE0 | ideograph >> 12);
        s += static_cast<char>(0x80 | (ideograph >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (ideograph & 0x3F));
    }
    return s + "\r\n";
}

const std::vector<Workload> &workloads()
{
    static const std::vector<Workload> w = {
        {"short-lf", [](std::uint64_t &s) { return short_line(s, "\n"); }},
        {"short-crlf", [](std::uint64_t &s) { return short_line(s, "\r\n"); }},
        {"lf-80", [](std::uint64_t &s) { return text_line(s, 80, "\n"); }},
        {"crlf-80", [](std::uint64_t &s) { return text_line(s, 80, "\r\n"); }},
        {"lf-10k", [](std::uint64_t &s) { return text_line(s, 10000, "\n"); }},
        {"lf-40k", [](std::uint64_t &s) { return text_line(s, 40000, "\n"); }},
        {"cyrillic-crlf", cyrillic_line},
        {"cjk-crlf", cjk_line},
    };
    return w;
}

std::string make_file(const fs::path &dir, const Workload &w, std::uint64_t bytes)
{
    fs::path path = dir / (std::string(w.name) + "-" + std::to_string(bytes >> 20) + "m.txt");
    if (fs::exists(path) && fs::file_size(path) >= bytes)
        return path.string();
    std::ofstream out(path, std::ios::binary);
    std::uint64_t state = 0x9E3779B97F4A7C15ull, written = 0;
    std::string chunk;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < (1u << 20))
            chunk += w.line(state);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
    }
    return path.string();
}

// The same text as UTF-16 LE, beside the file: what a UTF-16 method reads
// in its place.  The workloads hold only characters of one or two bytes.
std::string utf16_twin(const std::string &path)
{
    return path + ".utf16le";
}

void make_utf16_twin(const std::string &path)
{
    const std::string twin = utf16_twin(path);
    if (fs::exists(twin) && fs::last_write_time(twin) > fs::last_write_time(path))
        return;
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(twin, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string wide;
    wide.reserve(2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0xC0)
            c = (c & 0x1F) << 6 | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
        wide += static_cast<char>(c & 0xFF);
        wide += static_cast<char>(c >> 8);
    }
    out.write(wide.data(), static_cast<std::streamsize>(wide.size()));
}

// What a method delivered: its rows, and a checksum of them, so that
// nothing is optimised away.
struct Tally {
    std::uint64_t rows = 0, sum = 0;
    void add(const char *buffer, int size)
    {
        ++rows;
        sum = sum * 31 + static_cast<unsigned char>(buffer[0]) + static_cast<unsigned char>(buffer[size - 1]);
    }
    // A row that a batch holds, without its line feed.
    void add_row(const char *row, std::size_t len)
    {
        ++rows;
        sum = sum * 31 + len + static_cast<unsigned char>(row[0]);
    }
};

// What a host that takes rows in batches does: a 64 KiB buffer, and a
// memchr for each line feed in what it got.
constexpr int batch_size = 65536;

void tally_rows(Tally &tally, const char *p, std::size_t n)
{
    const char *end = p + n;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr)
            lf = end;
        tally.add_row(p, static_cast<std::size_t>(lf - p));
        p = lf + 1;
    }
}

// Each method reads the whole file into a host buffer of size bytes.
using Method = Tally (*)(const std::string &path, char *buffer, int size);

loader::Api library, other_library;

Tally read_through(const loader::Api &api, const std::string &path, char *buffer, int size)
{
    Tally tally;
    api.open(path.c_str());
    while (api.fetch(buffer, size) == 1)
        tally.add(buffer, size);
    api.close();
    return tally;
}

Tally via_rowfetch(const std::string &path, char *buffer, int size)
{
    return read_through(library, path, buffer, size);
}

Tally read_numbered(const loader::Api &api, const std::string &path, char *buffer, int size)
{
    Tally tally;
    const int reader = api.open_ex(path.c_str());
    while (api.fetch_ex(reader, buffer, size) == 1)
        tally.add(buffer, size);
    api.close_ex(reader);
    return tally;
}

// A numbered reader of the library under test.
Tally via_rowfetch_ex(const std::string &path, char *buffer, int size)
{
    return read_numbered(library, path, buffer, size);
}

Tally read_many(const loader::Api &api, const std::string &path)
{
    static char batch[batch_size];
    Tally tally;
    const int reader = api.open_ex(path.c_str());
    for (int got; (got = api.fetch_many_ex(reader, batch, batch_size)) > 0;)
        tally_rows(tally, batch, static_cast<std::size_t>(got));
    api.close_ex(reader);
    return tally;
}

// Many rows per call: the buffer size does not matter to it.
Tally via_rowfetch_many(const std::string &path, char *, int)
{
    return read_many(library, path);
}

// The same rows from the file's UTF-16 twin, decoded by the library.
Tally via_rowfetch_ex_utf16(const std::string &path, char *buffer, int size)
{
    Tally tally;
    const int reader = library.open_with_ex(utf16_twin(path).c_str(), ROWFETCH_UTF16LE);
    while (library.fetch_ex(reader, buffer, size) == 1)
        tally.add(buffer, size);
    library.close_ex(reader);
    return tally;
}

Tally via_rowfetch_many_utf16(const std::string &path, char *, int)
{
    static char batch[batch_size];
    Tally tally;
    const int reader = library.open_with_ex(utf16_twin(path).c_str(), ROWFETCH_UTF16LE);
    for (int got; (got = library.fetch_many_ex(reader, batch, batch_size)) > 0;)
        tally_rows(tally, batch, static_cast<std::size_t>(got));
    library.close_ex(reader);
    return tally;
}

// Another build of the library (--compare), read in the same run.
Tally via_other_build(const std::string &path, char *buffer, int size)
{
    return read_through(other_library, path, buffer, size);
}

Tally via_other_build_ex(const std::string &path, char *buffer, int size)
{
    return read_numbered(other_library, path, buffer, size);
}

Tally via_other_build_many(const std::string &path, char *, int)
{
    return read_many(other_library, path);
}

Tally via_bytewise(const std::string &path, char *buffer, int size)
{
    static baseline::BytewiseReader r;
    r.stream = std::fopen(path.c_str(), "rb");
    r.count = 0;
    r.position = 16384;
    Tally tally;
    while (r.fetch(buffer, size) == 1)
        tally.add(buffer, size);
    std::fclose(r.stream);
    return tally;
}

#ifndef _WIN32
Tally via_getline(const std::string &path, char *buffer, int size)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    char *line = nullptr;
    std::size_t cap = 0;
    Tally tally;
    while (getline(&line, &cap, f) > 0) {
        std::strncpy(buffer, line, static_cast<std::size_t>(size));
        tally.add(buffer, size);
    }
    std::free(line);
    std::fclose(f);
    return tally;
}
#endif

Tally via_fgets(const std::string &path, char *buffer, int size)
{
    static char line[16384 + 2];
    std::FILE *f = std::fopen(path.c_str(), "rb");
    Tally tally;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::strncpy(buffer, line, static_cast<std::size_t>(size));
        tally.add(buffer, size);
    }
    std::fclose(f);
    return tally;
}

#ifndef _WIN32
Tally via_std_getline(const std::string &path, char *buffer, int size)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    Tally tally;
    while (std::getline(in, line)) {
        std::strncpy(buffer, line.c_str(), static_cast<std::size_t>(size));
        tally.add(buffer, size);
    }
    return tally;
}
#endif

// The system's own read, below the C runtime: read(2), or ReadFile.
struct RawFile {
#ifdef _WIN32
    HANDLE h;
    explicit RawFile(const std::string &path)
        : h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~RawFile() { CloseHandle(h); }
    long read(void *into, std::size_t size)
    {
        DWORD got = 0;
        return ReadFile(h, into, static_cast<DWORD>(size), &got, nullptr) ? static_cast<long>(got) : -1;
    }
    long read_at(void *into, std::size_t size, long long offset)
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return ReadFile(h, into, static_cast<DWORD>(size), &got, &at) ? static_cast<long>(got) : -1;
    }
#else
    int fd;
    explicit RawFile(const std::string &path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~RawFile() { ::close(fd); }
    long read(void *into, std::size_t size) { return static_cast<long>(::read(fd, into, size)); }
    long read_at(void *into, std::size_t size, long long offset)
    {
        return static_cast<long>(::pread(fd, into, size, static_cast<off_t>(offset)));
    }
#endif
};

// The floor: 16 KiB reads, memchr for each line feed, copy and NUL-pad
// into the host buffer; a line split by a block boundary, or longer than
// the line limit, is gathered as the contract requires.
Tally via_floor(const std::string &path, char *buffer, int size)
{
    static char block[16384], carry[16384];
    const auto host = static_cast<std::size_t>(size);
    RawFile file(path);
    std::size_t kept = 0;
    Tally tally;
    auto deliver = [&](const char *line, std::size_t len) {
        std::size_t n = std::min(len, host);
        std::memcpy(buffer, line, n);
        std::memset(buffer + n, 0, host - n);
        tally.add(buffer, size);
    };
    long got;
    while ((got = file.read(block, sizeof block)) > 0) {
        const char *p = block, *end = block + got;
        while (p < end) {
            std::size_t room = 16383 - kept;
            std::size_t span = std::min(static_cast<std::size_t>(end - p), room);
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', span));
            std::size_t run = lf ? static_cast<std::size_t>(lf - p) : span;
            if (lf == nullptr && run < room) {
                std::memcpy(carry + kept, p, run);
                kept += run;
                break;
            }
            if (kept == 0) {
                deliver(p, run);
            } else {
                std::memcpy(carry + kept, p, run);
                deliver(carry, kept + run);
                kept = 0;
            }
            p += run + (lf != nullptr);
        }
    }
    if (kept != 0)
        deliver(carry, kept);
    return tally;
}

#ifndef _WIN32
// The least a host that takes many rows at a time could do without the
// library: read() into 64 KiB, copy that into its own buffer, and a memchr
// for each line feed there.  It keeps CR bytes and cuts no pieces.
// Tallies the whole rows of host[0, n) and moves the start of a line the
// last read cut to the front: how many bytes that is.  A line that fills
// the buffer counts as a row.
std::size_t tally_whole_rows(Tally &tally, char *host, std::size_t n, std::size_t capacity)
{
    const char *last = static_cast<const char *>(memrchr(host, '\n', n));
    const std::size_t whole = last == nullptr ? 0 : static_cast<std::size_t>(last - host) + 1;
    tally_rows(tally, host, whole);
    const std::size_t kept = n - whole;
    std::memmove(host, host + whole, kept);
    if (kept < capacity)
        return kept;
    tally_rows(tally, host, kept);
    return 0;
}

Tally via_read_memcpy(const std::string &path, char *, int)
{
    static char block[batch_size], host[batch_size];
    RawFile file(path);
    Tally tally;
    std::size_t kept = 0; // the start of a line that the last read cut
    for (long got; (got = file.read(block, sizeof block - kept)) > 0;) {
        std::memcpy(host + kept, block, static_cast<std::size_t>(got));
        kept = tally_whole_rows(tally, host, kept + static_cast<std::size_t>(got), sizeof host);
    }
    tally_rows(tally, host, kept);
    return tally;
}

// The same over the UTF-16 twin: what reading twice the bytes costs a host
// that decodes nothing (a byte 0x0A is a line feed to it).
Tally via_read_memcpy_utf16(const std::string &path, char *buffer, int size)
{
    return via_read_memcpy(utf16_twin(path), buffer, size);
}

// A host's own read() straight into its 64 KiB buffer, after the start of
// the line the last read cut, with a memchr per line feed: the kernel's
// copy out of the page cache is all the copying done.
Tally via_read_direct(const std::string &path, char *, int)
{
    static char host[batch_size];
    RawFile file(path);
    Tally tally;
    std::size_t kept = 0;
    for (long got; (got = file.read(host + kept, sizeof host - kept)) > 0;)
        kept = tally_whole_rows(tally, host, kept + static_cast<std::size_t>(got), sizeof host);
    tally_rows(tally, host, kept);
    return tally;
}
#endif

struct Named {
    const char *name;
    Method run;
    // Cuts lines into rows as the library does, and so must deliver as
    // many rows as the floor.  The C library's ways keep a long line
    // whole, or cut it elsewhere.
    bool rows_as_floor;
};

// The floor comes last: ratios are taken to it.
std::vector<Named> methods = {
    {"RowFetch", via_rowfetch, true},
    {"RowFetchEx", via_rowfetch_ex, true},
    {"RowFetchManyEx 64K", via_rowfetch_many, true},
    {"RowFetchEx UTF-16", via_rowfetch_ex_utf16, true},
    {"RowFetchManyEx 64K UTF-16", via_rowfetch_many_utf16, true},
    {"bytewise", via_bytewise, true},
#ifndef _WIN32
    {"read+memcpy+memchr 64K", via_read_memcpy, false},
    {"read+memchr 64K", via_read_direct, false},
    {"read+memcpy+memchr 64K UTF-16", via_read_memcpy_utf16, false},
#endif
#ifndef _WIN32
    {"getline+strncpy", via_getline, false},
#endif
    {"fgets+strncpy", via_fgets, false},
#ifndef _WIN32
    {"std::getline+strncpy", via_std_getline, false},
#endif
    {"floor", via_floor, true},
};

// With ROWFETCH_TEST_SCANNER set, the library under test is a test build
// switched to that scanner: switches the other build (--compare, a test
// build too) to the same one.
bool same_scanner(const loader::Api &other)
{
    const char *name = std::getenv("ROWFETCH_TEST_SCANNER");
    if (name == nullptr || *name == '\0')
        return true;
    const std::string picked = name;
    const auto scanner = picked == "portable" ? loader::Scanner::portable
                         : picked == "sse2"   ? loader::Scanner::sse2
                                              : loader::Scanner::chosen;
    return scanner != loader::Scanner::chosen && loader::use_scanner(other, scanner);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Copies of a workload's file, one per thread, so that no two threads read
// the same file.
std::vector<std::string> copies(const std::string &file, int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        const std::string name = file + "." + std::to_string(i);
        if (!fs::exists(name) || fs::file_size(name) != fs::file_size(file))
            fs::copy_file(file, name, fs::copy_options::overwrite_existing);
        names.push_back(name);
    }
    return names;
}

// Seconds to read files through numbered readers: one after another on
// this thread, or each on a thread of its own, all started together.
double read_files(const std::vector<std::string> &files, int size, bool parallel, std::uint64_t &rows)
{
    std::vector<Tally> got(files.size());
    auto read = [&](std::size_t i) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        got[i] = read_numbered(library, files[i], buffer.data(), size);
    };
    const auto start = std::chrono::steady_clock::now();
    if (parallel) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < files.size(); ++i)
            threads.emplace_back(read, i);
        for (auto &t : threads)
            t.join();
    } else {
        for (std::size_t i = 0; i < files.size(); ++i)
            read(i);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rows = 0;
    for (const Tally &t : got)
        rows += t.rows;
    return took.count();
}

// The rows of [start, end) of path by one numbered reader with a range.
Tally read_range(const std::string &path, long long start, long long end)
{
    std::vector<char> batch(batch_size);
    Tally tally;
    const int reader = library.open_ex(path.c_str());
    library.range_ex(reader, start, end);
    for (int got; (got = library.fetch_many_ex(reader, batch.data(), batch_size)) > 0;)
        tally_rows(tally, batch.data(), static_cast<std::size_t>(got));
    library.close_ex(reader);
    return tally;
}

// The least a part's reading takes: its bytes read at their offset in
// 64 KiB reads, and a memchr for each line feed.
std::uint64_t line_feeds_in(const std::string &path, long long start, long long end)
{
    std::vector<char> block(batch_size);
    RawFile file(path);
    std::uint64_t lines = 0;
    for (long long at = start; at < end;) {
        const long got = file.read_at(block.data(), static_cast<std::size_t>(std::min<long long>(batch_size, end - at)), at);
        if (got <= 0)
            break;
        for (const char *p = block.data(), *stop = p + got;
             (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) != nullptr; ++p)
            ++lines;
        at += got;
    }
    return lines;
}

// Seconds for n threads, each given part i of n equal parts of a file of
// size bytes; rows adds up what the parts found.
double on_threads(int n, long long size, const std::function<std::uint64_t(long long, long long)> &part,
                  std::uint64_t &rows)
{
    std::vector<std::uint64_t> got(static_cast<std::size_t>(n));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { got[static_cast<std::size_t>(i)] = part(size * i / n, size * (i + 1) / n); });
    for (auto &t : threads)
        t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rows = 0;
    for (std::uint64_t g : got)
        rows += g;
    return took.count();
}

// --ranges MAX: one file in N parts on N threads, for N = 1, 2, 4, ... up
// to MAX, against one thread and against N threads that only pread and
// memchr the same parts.  The bound is the larger of one thread's time / N
// and that floor's time on N threads.
void ranges_table(const std::vector<std::string> &files, const std::vector<const Workload *> &chosen, int max_threads,
                  int reps, std::uint64_t mib)
{
    std::vector<int> counts;
    for (int n = 1; n <= max_threads; n *= 2)
        counts.push_back(n);
    if (counts.back() != max_threads)
        counts.push_back(max_threads);
    std::printf("%d-bit build, one file of %zu MiB, %d interleaved repetitions, %u cores, medians\n\n",
                static_cast<int>(sizeof(void *) * 8), static_cast<std::size_t>(mib), reps,
                std::thread::hardware_concurrency());
    std::printf("| workload | threads | ranges (s) | pread+memchr (s) | bound (s) | ranges / bound | one thread / ranges |\n"
                "|---|---|---|---|---|---|---|\n");
    for (std::size_t w = 0; w < files.size(); ++w) {
        const std::string &file = files[w];
        const auto size = static_cast<long long>(fs::file_size(file));
        std::map<int, std::vector<double>> ranged, floor;
        std::uint64_t one_rows = 0, one_lfs = 0;
        for (int rep = 0; rep < reps; ++rep) {
            for (int n : counts) {
                std::uint64_t rows = 0, lfs = 0;
                ranged[n].push_back(on_threads(
                    n, size, [&](long long a, long long b) { return read_range(file, a, b).rows; }, rows));
                floor[n].push_back(on_threads(
                    n, size, [&](long long a, long long b) { return line_feeds_in(file, a, b); }, lfs));
                if (n == 1) {
                    one_rows = rows;
                    one_lfs = lfs;
                }
                if (rows != one_rows || lfs != one_lfs) {
                    std::fprintf(stderr, "%s: %llu rows on %d threads, %llu on one\n", chosen[w]->name,
                                 static_cast<unsigned long long>(rows), n, static_cast<unsigned long long>(one_rows));
                    std::exit(1);
                }
            }
            std::fprintf(stderr, "repetition %d of %d done\n", rep + 1, reps);
        }
        const double one = median(ranged[1]);
        for (int n : counts) {
            const double r = median(ranged[n]), f = median(floor[n]), bound = std::max(one / n, f);
            std::printf("| %s | %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", chosen[w]->name, n, r, f, bound, r / bound,
                        one / r);
        }
    }
}

// --parallel MAX: N files on N threads against the same N files read one
// after another on one thread, for N = 1, 2, 4, ... up to MAX.  Readers on
// different threads share nothing, so the ratio would be 1/N on N idle
// cores.
void parallel_table(const std::vector<std::string> &files, const std::vector<const Workload *> &chosen, int size,
                    int max_threads, int reps, std::uint64_t mib)
{
    std::vector<int> counts;
    for (int n = 1; n <= max_threads; n *= 2)
        counts.push_back(n);
    if (counts.back() != max_threads)
        counts.push_back(max_threads);
    std::printf("%d-bit build, %zu MiB per file, buffer %d, %d interleaved repetitions, %u cores, medians\n\n",
                static_cast<int>(sizeof(void *) * 8), static_cast<std::size_t>(mib), size, reps,
                std::thread::hardware_concurrency());
    std::printf("| workload | files and threads | one thread, one file after another (s) | a thread per file (s) "
                "| ratio |\n|---|---|---|---|---|\n");
    for (std::size_t w = 0; w < files.size(); ++w) {
        const std::vector<std::string> all = copies(files[w], max_threads);
        std::map<int, std::vector<double>> apart, together;
        for (int rep = 0; rep < reps; ++rep) {
            for (int n : counts) {
                const std::vector<std::string> some(all.begin(), all.begin() + n);
                std::uint64_t rows_apart = 0, rows_together = 0;
                together[n].push_back(read_files(some, size, true, rows_together));
                apart[n].push_back(read_files(some, size, false, rows_apart));
                if (rows_apart != rows_together) {
                    std::fprintf(stderr, "%s: %llu rows on one thread, %llu on %d\n", chosen[w]->name,
                                 static_cast<unsigned long long>(rows_apart),
                                 static_cast<unsigned long long>(rows_together), n);
                    std::exit(1);
                }
            }
            std::fprintf(stderr, "repetition %d of %d done\n", rep + 1, reps);
        }
        for (int n : counts) {
            const double a = median(apart[n]), t = median(together[n]);
            std::printf("| %s | %d | %.3f | %.3f | %.2f |\n", chosen[w]->name, n, a, t, t / a);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::uint64_t mib = 256;
    int reps = 5;
    fs::path dir = fs::temp_directory_path() / "rowfetch-bench";
    std::string only;
    std::vector<int> sizes = {256, 16384};
    std::string picked;
    int threads = 1, parallel = 0, ranges = 0;
    bool files_only = false;
    library = loader::load(ROWFETCH_BENCH_LIBRARY);
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--mib")
            mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--reps")
            reps = std::atoi(argv[i + 1]);
        else if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--only")
            only = "," + std::string(argv[i + 1]) + ",";
        else if (flag == "--methods")
            picked = "," + std::string(argv[i + 1]) + ",";
        else if (flag == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (flag == "--files-only")
            files_only = std::atoi(argv[i + 1]) != 0;
        else if (flag == "--parallel")
            parallel = std::atoi(argv[i + 1]);
        else if (flag == "--ranges")
            ranges = std::atoi(argv[i + 1]);
        else if (flag == "--size")
            sizes = {std::atoi(argv[i + 1])};
        else if (flag == "--compare") {
            other_library = loader::load_exactly(argv[i + 1]);
            if (other_library.module == library.module) {
                // Windows hands out a loaded DLL again for the same base name.
                std::fprintf(stderr, "--compare %s: that is the library under test; copy it to another name\n",
                             argv[i + 1]);
                return 2;
            }
            if (!same_scanner(other_library)) {
                std::fprintf(stderr, "--compare %s: not a test build, or it lacks scanner %s here\n", argv[i + 1],
                             std::getenv("ROWFETCH_TEST_SCANNER"));
                return 2;
            }
            methods.insert(methods.begin() + 2, Named{"RowFetch (--compare)", via_other_build, true});
            if (other_library.open_ex != nullptr) // from 1.3.0 on
                methods.insert(methods.begin() + 3, Named{"RowFetchEx (--compare)", via_other_build_ex, true});
            if (other_library.fetch_many_ex != nullptr) // from 1.5.0 on
                methods.insert(methods.begin() + 4,
                               Named{"RowFetchManyEx 64K (--compare)", via_other_build_many, true});
        }
    }
    if (!picked.empty())
        std::erase_if(methods, [&](const Named &m) {
            return m.run != via_floor && picked.find("," + std::string(m.name) + ",") == std::string::npos;
        });
    fs::create_directories(dir);
    library.init();
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    std::vector<std::thread> idle;
    for (int i = 1; i < threads; ++i)
        idle.emplace_back([done] { done.wait(); });

    std::vector<std::string> files;
    std::vector<const Workload *> chosen;
    for (const auto &w : workloads()) {
        if (!only.empty() && only.find("," + std::string(w.name) + ",") == std::string::npos)
            continue;
        files.push_back(make_file(dir, w, mib << 20));
        chosen.push_back(&w);
        if (std::any_of(methods.begin(), methods.end(), [](const Named &m) {
                return std::string_view(m.name).ends_with("UTF-16");
            }))
            make_utf16_twin(files.back());
    }

    if (files_only) {
        for (const std::string &file : files)
            std::puts(file.c_str());
        return 0;
    }
    for (int &size : sizes)
        size = std::clamp(size, 1, 16384);
    if (ranges > 0) {
        ranges_table(files, chosen, ranges, reps, mib);
        finished.set_value();
        for (auto &t : idle)
            t.join();
        return 0;
    }
    if (parallel > 0) {
        parallel_table(files, chosen, sizes.front(), parallel, reps, mib);
        finished.set_value();
        for (auto &t : idle)
            t.join();
        return 0;
    }
    std::vector<char> buffer(16384);
    // seconds[workload][size][method]
    std::map<std::tuple<std::size_t, int, std::size_t>, std::vector<double>> seconds;
    for (int rep = 0; rep < reps; ++rep) {
        for (std::size_t w = 0; w < files.size(); ++w) {
            for (int size : sizes) {
                std::vector<Tally> got(methods.size());
                // Each repetition starts with another method, so that none
                // is always the one that follows the floor, or goes first.
                for (std::size_t k = 0; k < methods.size(); ++k) {
                    const std::size_t m = (k + static_cast<std::size_t>(rep)) % methods.size();
                    auto start = std::chrono::steady_clock::now();
                    got[m] = methods[m].run(files[w], buffer.data(), size);
                    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                    seconds[{w, size, m}].push_back(took.count());
                }
                const std::uint64_t floor_rows = got.back().rows;
                for (std::size_t m = 0; m < methods.size(); ++m) {
                    if (methods[m].rows_as_floor && got[m].rows != floor_rows) {
                        std::fprintf(stderr, "%s, buffer %d: %s delivered %llu rows, the floor %llu\n",
                                     chosen[w]->name, size, methods[m].name,
                                     static_cast<unsigned long long>(got[m].rows),
                                     static_cast<unsigned long long>(floor_rows));
                        std::exit(1); // the idle threads end with the process
                    }
                    if (got[m].sum == 42)
                        std::puts(""); // keeps the checksums alive
                }
            }
        }
        std::fprintf(stderr, "repetition %d of %d done\n", rep + 1, reps);
    }

    finished.set_value();
    for (auto &t : idle)
        t.join();
    std::printf("%d-bit build, %zu MiB per file, %d interleaved repetitions, %d thread%s, medians\n\n",
                static_cast<int>(sizeof(void *) * 8), static_cast<std::size_t>(mib), reps, std::max(threads, 1),
                threads > 1 ? "s" : "");
    std::printf("| workload | buffer | method | MiB/s | ratio to floor |\n|---|---|---|---|---|\n");
    for (std::size_t w = 0; w < files.size(); ++w) {
        for (int size : sizes) {
            double floor_s = median(seconds[{w, size, methods.size() - 1}]);
            for (std::size_t m = 0; m < methods.size(); ++m) {
                double s = median(seconds[{w, size, m}]);
                std::printf("| %s | %d | %s | %.0f | %.2f |\n", chosen[w]->name, size, methods[m].name,
                            static_cast<double>(mib) / s, s / floor_s);
            }
        }
    }
    return 0;
}
