// SPDX-License-Identifier: MIT
// Drives the test build of the library (its block reads replaced by a
// scripted source) and the reference model side by side, call by call,
// comparing results, the reads each makes, and every byte of the host's
// buffer and of the guard bytes around it.
#ifndef ROWFETCH_TESTS_LOCKSTEP_H
#define ROWFETCH_TESTS_LOCKSTEP_H

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library_loader.h"
#include "reference_model.h"

namespace lockstep {

// The bytes of the file as the library's reads see them.
struct ScriptedSource {
    std::string content;
    std::size_t cursor = 0;
    std::vector<std::size_t> chunks; // sizes of successive reads, in turn; empty: as asked
    std::size_t reads = 0;           // reads answered so far
    std::size_t fail_at = 0;         // this read (1-based) fails; 0: none
    bool sticky = false;             // and so does every read after it

    long read(void *into, std::size_t size);
};

class Driver {
public:
    // Loads the test build at library_path, and opens existing_file as the
    // file that LineOpen succeeds on (its bytes come from source).
    Driver(const char *library_path, std::string existing_file, std::string missing_file);
    ~Driver();

    ScriptedSource source;

    // The reader the calls below work on: the classic one, or a numbered
    // reader of the same scripted file (open then opens a new one, closing
    // the last; init leaves it alone).  Change it while nothing is open.
    enum Kind { classic, numbered };
    Kind kind = classic;

    // Each call runs on both sides; the result is empty when they agree,
    // else it says how they differ.
    std::string init();
    std::string open(bool existing = true);
    std::string close();
    std::string fetch(int size, bool null_buffer = false);
    // RowFetchManyEx, on the numbered reader.
    std::string many(int size, bool null_buffer = false);

    const loader::Api &api() const { return api_; }

    // Switches the library to a scanner; false where it lacks that one.
    bool use_scanner(loader::Scanner scanner) { return loader::use_scanner(api_, scanner); }

    // Every RowFetch so far: its result and, for 1, the host's view of the
    // line up to its first NUL.
    struct Call {
        int rc;
        std::string text;
        bool operator==(const Call &) const = default;
    };
    std::vector<Call> calls;
    int last_rc() const { return calls.empty() ? 0 : calls.back().rc; }

private:
    loader::Api api_;
    model::Reader model_;
    std::string existing_, missing_;
    struct Logged {
        std::size_t asked;
        model::Read read;
    };
    std::deque<Logged> log_;
    int number_ = 0;

    std::string model_reads(const std::function<void(const model::ReadFn &)> &run);
    static long hook(void *into, std::size_t size);
    static Driver *current_;
};

// A reader of the library, numbered or the classic one, and the reference
// model reading the same real file, whose bytes the test writes.  Every
// call runs on both sides, as Driver's do.
class FileReader {
public:
    enum Kind { numbered, classic };
    FileReader(const loader::Api &api, Kind kind, std::string path, std::string content);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    std::string open();
    std::string close();
    std::string fetch(int size, bool null_buffer = false);
    // RowFetchManyEx; numbered readers only.
    std::string many(int size, bool null_buffer = false);
    // LineInit, which resets only the classic reader.
    std::string init();
    // The file grows, as another writer would make it grow.
    void append(std::string_view bytes);

    int number = 0; // as LineOpenEx last returned it; stale after close

private:
    const loader::Api &api_;
    Kind kind_;
    std::string path_, content_;
    std::size_t cursor_ = 0;
    model::Reader model_;

    model::ReadFn file_reads();
};

} // namespace lockstep

#endif
