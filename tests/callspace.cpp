// SPDX-License-Identifier: MIT
#include "callspace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

#include "callspace_model.h"
#include "rowfetch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace callspace {

namespace fs = std::filesystem;

namespace {

// Guard bytes sit on each side of a buffer handed to the library, so a write outside it shows up.
// The guard byte and the fresh byte differ, so an untouched buffer can be told from its guards.
constexpr std::size_t guard = 32;
constexpr char guard_byte = '\xA5';
constexpr char fresh_byte = '\x5A';

// This returns false if the open, the write or the close fails. The close is checked as well,
// since a buffered write can first report its failure there.
bool write_bytes(const std::string &path, const std::string &bytes, bool append)
{
    std::FILE *f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The process id and a per-process serial number give each run its own folder, both among
// processes running side by side and among the runs of one process.
fs::path scratch_folder()
{
    static std::atomic<int> serial{0};
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    fs::path dir = fs::temp_directory_path() /
                   ("rowfetch-callspace-" + std::to_string(pid) + "-" + std::to_string(serial++));
    fs::create_directories(dir);
    return dir;
}

// Runs of a byte or of a unit of up to four bytes are folded: "2d4e*5000".
std::string hex_folded(const std::string &bytes, std::size_t limit)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t width = 1, repeats = 1;
        // Widths 1 to 4 are tried in turn, and the first width that repeats at least four times
        // wins, because the loop stops once repeats reaches 4. For 2d 4e repeated 5000 times,
        // width 1 finds n = 1, and width 2 finds 5000, giving "2d4e*5000". Shorter runs print byte
        // by byte.
        for (std::size_t w = 1; w <= 4 && repeats < 4; ++w) {
            std::size_t n = 1;
            // A copy is counted only if the whole of the next copy still fits inside the bytes.
            while (i + (n + 1) * w <= bytes.size() && bytes.compare(i + n * w, w, bytes, i, w) == 0)
                ++n;
            if (n >= 4) {
                width = w;
                repeats = n;
            }
        }
        for (std::size_t k = 0; k < width; ++k) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(bytes[i + k]));
            out << byte;
        }
        if (repeats >= 4)
            out << '*' << repeats;
        i += width * repeats;
        out << ' ';
        // The limit is checked after each group, so the text can run one group past it. The count
        // added at the end is of the bytes left, not of the groups.
        if (static_cast<std::size_t>(out.tellp()) > limit && i < bytes.size()) {
            out << "... (" << bytes.size() - i << " more bytes)";
            break;
        }
    }
    return out.str();
}

std::string options_text(int options)
{
    static const struct {
        int bit;
        const char *name;
    } names[] = {{ROWFETCH_BOM, "BOM"},
                 {ROWFETCH_UTF16LE, "UTF16LE"},
                 {ROWFETCH_UTF16BE, "UTF16BE"},
                 {ROWFETCH_CR_ENDS_LINE, "CR_ENDS_LINE"},
                 {ROWFETCH_WHOLE_LINES, "WHOLE_LINES"}};
    std::string text;
    for (const auto &n : names) {
        if (!(options & n.bit))
            continue;
        if (!text.empty())
            text += '|';
        text += n.name;
    }
    // With no known bit set, the text is "0" rather than empty.
    return text.empty() ? "0" : text;
}

std::string step_text(const Step &s)
{
    // These names are indexed by s.op, so their order must follow Step's op values.
    static const char *const names[] = {"RowFetchEx",   "RowFetchManyEx", "RowInfoEx",   "LineSeekEx(saved #)",
                                        "LineSeekEx",   "append",         "truncate to", "rotate, new file",
                                        "reopen by name", "resume check", "drain", "LineRangeEx"};
    std::string text = names[s.op];
    if (s.op == Step::range)
        return text + " " + std::to_string(s.arg) + ", " + std::to_string(s.end);
    // Reopen, resume, drain, truncate and rotate show no argument. Truncate and rotate always show
    // their bytes in brackets, even when there are none.
    if (s.op != Step::reopen && s.op != Step::resume && s.op != Step::drain && s.op != Step::truncate &&
        s.op != Step::rotate)
        text.append(" ").append(std::to_string(s.arg));
    if (!s.bytes.empty() || s.op == Step::truncate || s.op == Step::rotate)
        text += " [" + hex_folded(s.bytes, 300) + "]";
    return text;
}

std::string shown(const std::string &bytes)
{
    return std::to_string(bytes.size()) + " bytes [" + hex_folded(bytes, 240) + "]";
}

// One run of a case: the library's reader, the model beside it, and the
// files on disk.
class Runner {
public:
    Runner(const loader::Api &api, const Case &c) : api_(api), case_(c), model_(c.file, c.options) {}
    ~Runner();
    Outcome go();

private:
    const loader::Api &api_;
    const Case &case_;
    fs::path dir_;
    std::string name_, reader_path_;
    Model model_;
    State state_;
    // After a rotation this is the new file under the name, while model_.file() keeps tracking the
    // renamed file that the reader still holds.
    std::string under_name_;  // the bytes of the file the name now names
    // While this is set, rows, TEXT, LINES and OFFSET go unchecked, and only return codes and
    // file-level items are compared.
    bool tainted_ = false;    // truncated: only a seek to the top says what follows
    bool rotated_ = false;
    int reader_ = 0;
    int rotations_ = 0;
    // This is the FILE item read when the reader was opened. Rotation checks compare against it.
    long long identity_ = 0;
    // These are OFFSET values the reader reported. seek_saved picks among them, and resume's
    // choice of batches or single rows follows their count.
    std::vector<long long> saved_;
    std::string problem_;

    bool fail(const std::string &what);
    void open_reader();
    void step(const Step &s);
    void fetch(int size);
    void many(int size);
    void info(int item);
    void seek(long long offset);
    void append(const Step &s);
    void truncate(const std::string &bytes);
    void rotate(const std::string &bytes);
    void reopen();
    void resume();
    void drain();
    void range(long long start, long long end);
    long long value_of(int item);
    std::string fresh_rows(long long offset, bool batches, std::size_t rows);
};

// The reader is closed and the scratch folder removed, with errors ignored, so a case that stops
// early still leaves nothing behind.
Runner::~Runner()
{
    if (reader_ > 0)
        api_.close_ex(reader_);
    std::error_code ignored;
    if (!dir_.empty())
        fs::remove_all(dir_, ignored);
}

// Only the first problem is kept, since later ones usually follow from it. The false return lets
// callers write "return fail(...)".
bool Runner::fail(const std::string &what)
{
    if (problem_.empty())
        problem_ = what;
    return false;
}

Outcome Runner::go()
{
    dir_ = scratch_folder();
    name_ = (dir_ / "log.txt").string();
    reader_path_ = name_;
    under_name_ = case_.file;
    if (!write_bytes(name_, case_.file, false))
        return {"cannot write " + name_, 0};
    open_reader();
    // The run stops at the first step that records a problem and returns that step's index.
    // describe and shrink use the index to cut the case there.
    for (std::size_t i = 0; i < case_.steps.size() && problem_.empty(); ++i) {
        step(case_.steps[i]);
        if (!problem_.empty())
            return {problem_, i};
    }
    if (problem_.empty() && reader_ > 0 && api_.close_ex(reader_) != ROWFETCH_OK)
        fail("LineCloseEx refused an open reader");
    // The reader is zeroed so the destructor does not close it a second time.
    reader_ = 0;
    return {problem_, case_.steps.size()};
}

void Runner::open_reader()
{
    reader_ = api_.open_with_ex(name_.c_str(), case_.options);
    if (reader_ <= 0) {
        fail("LineOpenWithEx refused with " + std::to_string(loader::last_error()));
        return;
    }
    identity_ = value_of(ROWFETCH_INFO_FILE);
}

long long Runner::value_of(int item)
{
    // The sentinel comes back together with a recorded problem when the library refuses the item.
    long long value = -12345;
    if (api_.info_ex(reader_, item, &value) != ROWFETCH_OK)
        fail("RowInfoEx item " + std::to_string(item) + " refused");
    return value;
}

void Runner::step(const Step &s)
{
    switch (s.op) {
    case Step::fetch: return fetch(static_cast<int>(s.arg));
    case Step::many: return many(static_cast<int>(s.arg));
    case Step::info: return info(static_cast<int>(s.arg));
    case Step::seek_saved:
        // A saved offset is picked by the argument modulo their count. Offset 0 is used when
        // nothing has been saved yet.
        return seek(saved_.empty() ? 0 : saved_[static_cast<std::size_t>(s.arg) % saved_.size()]);
    // The modulus lets offsets up to 7 bytes past the end be tried. For a 10-byte file, an
    // argument of 25 seeks to 25 % 18 = 7.
    case Step::seek: return seek(s.arg % (static_cast<long long>(model_.file().size()) + 8));
    case Step::append: return append(s);
    case Step::truncate: return truncate(s.bytes);
    case Step::rotate: return rotate(s.bytes);
    case Step::reopen: return reopen();
    case Step::resume: return resume();
    case Step::drain: return drain();
    case Step::range: return range(s.arg, s.end);
    }
}

void Runner::fetch(int size)
{
    const auto n = static_cast<std::size_t>(size);
    std::string area(guard + n + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, n);
    const int rc = api_.fetch_ex(reader_, area.data() + guard, size);
    if (area.substr(0, guard) + area.substr(guard + n) != std::string(2 * guard, guard_byte))
        fail("RowFetchEx wrote outside its buffer");
    const std::string got = area.substr(guard, n);
    // A call that does not succeed must leave every byte of the buffer as it was.
    if (rc != ROWFETCH_OK && got != std::string(n, fresh_byte))
        fail("RowFetchEx returned " + std::to_string(rc) + " and touched the buffer");
    // After a truncation the model cannot say which row comes next, so only the kind of return
    // code is checked.
    if (tainted_) {
        if (rc != ROWFETCH_OK && rc != ROWFETCH_END)
            fail("RowFetchEx after a truncation returned " + std::to_string(rc));
        return;
    }
    const Row row = model_.next(state_);
    const int expected = row.kind == Row::end ? ROWFETCH_END : ROWFETCH_OK;
    if (rc != expected)
        fail("RowFetchEx returned " + std::to_string(rc) + ", expected " + std::to_string(expected) +
             (row.kind == Row::end ? "" : " with the row " + shown(row.bytes)));
    else if (rc == ROWFETCH_OK && got != host_view(row.bytes, n))
        fail("RowFetchEx gave " + shown(got) + ", expected " + shown(host_view(row.bytes, n)) + " (row " +
             shown(row.bytes) + ")");
}

void Runner::many(int size)
{
    const auto n = static_cast<std::size_t>(size);
    std::string area(guard + n + guard, guard_byte);
    std::memset(area.data() + guard, fresh_byte, n);
    const int rc = api_.fetch_many_ex(reader_, area.data() + guard, size);
    if (area.substr(0, guard) + area.substr(guard + n) != std::string(2 * guard, guard_byte))
        return (void)fail("RowFetchManyEx wrote outside its buffer");
    // The return value is the number of bytes filled, so it must lie between 0 and the buffer's
    // size.
    if (rc < 0 || static_cast<std::size_t>(rc) > n)
        return (void)fail("RowFetchManyEx returned " + std::to_string(rc) + " for a buffer of " + std::to_string(n));
    const auto count = static_cast<std::size_t>(rc);
    const std::string got = area.substr(guard, count);
    if (count > 0 && got.back() != '\n')
        return (void)fail("RowFetchManyEx's last row has no LF: " + shown(got));
    if (tainted_)
        return;
    const std::vector<Row> rows = model_.batch(state_, n);
    model_.enter(state_); // the call looked for the range's first line
    std::size_t at = 0, k = 0;
    // The rows are split at each LF and compared one by one with the model's batch, and the model
    // moves past each matching row. The final byte was already checked to be an LF, so find never
    // misses here.
    for (; at < count; ++k) {
        const std::size_t lf = got.find('\n', at);
        const std::string row = got.substr(at, lf - at);
        if (k >= rows.size() || row != rows[k].bytes)
            return (void)fail("RowFetchManyEx's row " + std::to_string(k) + " is " + shown(row) + ", expected " +
                              (k < rows.size() ? shown(rows[k].bytes) : "no more rows (" + std::to_string(k) +
                                                                            " fit)"));
        at = lf + 1;
        model_.next(state_);
    }
    // An empty result is wrong only when the model has at least one row that fits.
    if (count == 0 && !rows.empty())
        fail("RowFetchManyEx returned 0, expected " + std::to_string(rows.size()) + " rows, the first " +
             shown(rows[0].bytes));
}

void Runner::info(int item)
{
    if (item == 0) {
        // Item 0 checks every item from TEXT through FILE, relying on their ids being consecutive,
        // and stops at the first problem.
        for (int each = ROWFETCH_INFO_TEXT; each <= ROWFETCH_INFO_FILE && problem_.empty(); ++each)
            info(each);
        return;
    }
    const long long value = value_of(item);
    auto expect = [&](long long wanted, const char *what) {
        if (value != wanted)
            fail(std::string("RowInfoEx ") + what + " is " + std::to_string(value) + ", expected " +
                 std::to_string(wanted));
    };
    // REPLACED, SIZE and FILE are about the file itself, so they are checked even after a
    // truncation.
    switch (item) {
    case ROWFETCH_INFO_REPLACED: return expect(rotated_ ? 1 : 0, "REPLACED");
    case ROWFETCH_INFO_SIZE: return expect(static_cast<long long>(model_.file().size()), "SIZE");
    case ROWFETCH_INFO_FILE: return expect(identity_, "FILE");
    default: break;
    }
    if (tainted_)
        return;
    if (item == ROWFETCH_INFO_TEXT)
        return expect(model_.text(state_), "TEXT");
    if (item == ROWFETCH_INFO_LINES)
        return expect(state_.lines, "LINES");
    if (!model_.offset_known(state_))
        return;
    const long long low = model_.offset_low(state_), high = model_.offset_high(state_);
    // The model can give a range of acceptable offsets, and any value within it passes. An
    // accepted value is saved for later seek_saved steps.
    if (value < low || value > high)
        fail("RowInfoEx OFFSET is " + std::to_string(value) + ", expected " + std::to_string(low) +
             (low == high ? "" : " to " + std::to_string(high)));
    saved_.push_back(value);
}

void Runner::seek(long long offset)
{
    // After a truncation, only a seek to the top is tried, since it puts the model back on known
    // ground.
    if (tainted_ && offset != 0)
        return;
    // Before the encoding is decided, only offset 0 is tried.
    if (model_.decide() == undecided && offset != 0)
        offset = 0;
    State after;
    const bool refused = model_.refuses_seek(offset);
    // When the model cannot place the offset, the library is not called at all, so both stay in
    // step.
    if (!refused && !model_.seeked_in(state_, offset, after))
        return; // past the range, where the line end falls in is not finished yet
    const int rc = api_.seek_ex(reader_, offset);
    // A seek the model says must be refused has to fail with ROWFETCH_ERROR. It then changes
    // nothing in the model.
    if (refused) {
        if (rc != ROWFETCH_ERROR)
            fail("LineSeekEx accepted " + std::to_string(offset) + ", odd in UTF-16");
        return;
    }
    if (rc != ROWFETCH_OK)
        return (void)fail("LineSeekEx refused " + std::to_string(offset) + " with " +
                          std::to_string(loader::last_error()));
    // A successful seek clears the truncation taint and takes the model's state for that offset.
    tainted_ = false;
    state_ = after;
}

void Runner::range(long long start, long long end)
{
    // A range given before the file's mark has arrived is ranges_test's;
    // here the encoding is known first.
    if (model_.decide() == undecided)
        return;
    // The last error is cleared first, so a value left from an earlier call cannot pass the check
    // below.
    loader::clear_last_error();
    const int rc = api_.range_ex(reader_, start, end);
    // A negative start, or an end before the start other than -1, must be refused with the
    // platform's invalid-parameter code.
    if (start < 0 || (end < start && end != -1)) {
#ifdef _WIN32
        const int invalid = ERROR_INVALID_PARAMETER;
#else
        const int invalid = EINVAL;
#endif
        if (rc != ROWFETCH_ERROR || loader::last_error() != invalid)
            fail("LineRangeEx(" + std::to_string(start) + ", " + std::to_string(end) + ") returned " +
                 std::to_string(rc) + " with " + std::to_string(loader::last_error()) + ", not refused as invalid");
        return;
    }
    if (rc != ROWFETCH_OK)
        return (void)fail("LineRangeEx refused " + std::to_string(start) + ", " + std::to_string(end) + " with " +
                          std::to_string(loader::last_error()));
    tainted_ = false;
    state_ = model_.ranged(start, end);
}

void Runner::append(const Step &s)
{
    // An append with arg 1 after a rotation goes to the new file under the name, which the open
    // reader does not see. Only under_name_ follows it.
    const bool to_name = s.arg == 1 && rotated_;
    if (!write_bytes(to_name ? name_ : reader_path_, s.bytes, true))
        return (void)fail("cannot append");
    if (to_name) {
        under_name_ += s.bytes;
        return;
    }
    model_.file() += s.bytes;
    // under_name_ follows the reader's file only until the first rotation.
    if (!rotated_)
        under_name_ = model_.file();
}

void Runner::truncate(const std::string &bytes)
{
    if (!write_bytes(reader_path_, bytes, false))
        return (void)fail("cannot rewrite the file");
    model_.file() = bytes;
    if (!rotated_)
        under_name_ = bytes;
    tainted_ = true;
    // Saved offsets may now lie past the end or inside a line, so they are dropped.
    saved_.clear();
}

void Runner::rotate(const std::string &bytes)
{
    // Each rotation renames the current file to the name plus a new serial number, for example
    // log.txt.1 and then log.txt.2.
    const std::string away = name_ + "." + std::to_string(++rotations_);
    std::error_code failed;
    fs::rename(name_, away, failed);
    if (failed)
        return (void)fail("cannot rename the file: " + failed.message());
    // Only the first rotation moves the reader's file. Later rotations rename files the reader
    // never opened.
    if (!rotated_)
        reader_path_ = away;
    rotated_ = true;
    under_name_ = bytes;
    if (!write_bytes(name_, bytes, false))
        return (void)fail("cannot make the new file");
    // A second reader on the new file must report a FILE different from the original reader's.
    const int other = api_.open_with_ex(name_.c_str(), case_.options);
    long long identity = identity_;
    if (other <= 0 || api_.info_ex(other, ROWFETCH_INFO_FILE, &identity) != ROWFETCH_OK)
        fail("a reader of the new file gives no FILE");
    else if (identity == identity_)
        fail("the new file under the name has the rotated file's FILE");
    if (other > 0)
        api_.close_ex(other);
    // The original reader must now report REPLACED as 1 and keep its own FILE.
    info(ROWFETCH_INFO_REPLACED);
    info(ROWFETCH_INFO_FILE);
}

void Runner::reopen()
{
    if (api_.close_ex(reader_) != ROWFETCH_OK)
        fail("LineCloseEx refused an open reader");
    reader_ = 0;
    // The model restarts from the bytes now under the name, which a reopen by name reads.
    model_ = Model(under_name_, case_.options);
    state_ = State{};
    rotated_ = tainted_ = false;
    reader_path_ = name_;
    saved_.clear();
    open_reader();
}

// Rows of a reader opened afresh on the reader's file and moved to offset,
// each with an LF, until the end: by batches or by single rows, in at most
// rows + 1 calls, one more than the model's rows need.
std::string Runner::fresh_rows(long long offset, bool batches, std::size_t rows)
{
    const int fresh = api_.open_with_ex(reader_path_.c_str(), case_.options);
    if (fresh <= 0)
        return fail("a fresh reader cannot be opened"), "";
    std::string got;
    // A ranged state is rebuilt on the fresh reader before the seek, so both readers work in the
    // same range.
    if (state_.ranged && api_.range_ex(fresh, state_.start, state_.end) != ROWFETCH_OK) {
        fail("a fresh reader refuses LineRangeEx " + std::to_string(state_.start) + ", " + std::to_string(state_.end));
    } else if (api_.seek_ex(fresh, offset) != ROWFETCH_OK) {
        fail("a fresh reader refuses LineSeekEx to OFFSET " + std::to_string(offset));
    } else {
        std::string buffer(65536, '\0');
        // The one call beyond the model's rows shows whether the fresh reader gives a row too
        // many.
        for (std::size_t calls = 0; calls <= rows; ++calls) {
            if (batches) {
                const int n = api_.fetch_many_ex(fresh, buffer.data(), 65536);
                if (n <= 0)
                    break;
                got.append(buffer, 0, static_cast<std::size_t>(n));
            } else {
                if (api_.fetch_ex(fresh, buffer.data(), ROWFETCH_LINE_LIMIT + 1) != ROWFETCH_OK)
                    break;
                // The row is taken as a C string, so it ends at its first NUL. resume cuts its
                // expected rows the same way.
                got.append(buffer.c_str()).push_back('\n');
            }
        }
    }
    api_.close_ex(fresh);
    return got;
}

void Runner::resume()
{
    // Without a known offset, or after a truncation, there is nothing to compare with.
    if (tainted_ || !model_.offset_known(state_))
        return;
    const long long offset = value_of(ROWFETCH_INFO_OFFSET);
    const long long low = model_.offset_low(state_), high = model_.offset_high(state_);
    if (offset < low || offset > high)
        return (void)fail("RowInfoEx OFFSET is " + std::to_string(offset) + ", expected " + std::to_string(low) +
                          (low == high ? "" : " to " + std::to_string(high)));
    State fresh;
    if (!model_.seeked_in(state_, offset, fresh))
        return;
    // The choice alternates with the count of saved offsets before this one is added. It starts
    // with batches when none are saved.
    const bool batches = (saved_.size() & 1) == 0;
    saved_.push_back(offset);
    std::string expected;
    const auto rest = model_.rest(fresh);
    for (const Row &row : rest) {
        expected += batches ? row.bytes : row.bytes.substr(0, row.bytes.find('\0'));
        expected += '\n';
    }
    const std::string got = fresh_rows(offset, batches, rest.size());
    if (got != expected) {
        // Only the stretch from the first differing byte is shown, 40 bytes of each side.
        std::size_t at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        fail(std::string("a fresh reader seeked to OFFSET ") + std::to_string(offset) + " gives other rows (" +
             (batches ? "batches" : "RowFetchEx") + "): " + std::to_string(got.size()) + " bytes, expected " +
             std::to_string(expected.size()) + "; they part at byte " + std::to_string(at) + ": got [" +
             hex_folded(got.substr(at, 40), 200) + "], expected [" + hex_folded(expected.substr(at, 40), 200) + "]");
    }
}

void Runner::drain()
{
    for (int i = 0; i < 100000 && problem_.empty(); ++i) {
        State before = state_;
        // The model is asked on a copy whether the end comes before this call, so the call itself
        // advances the real state.
        const bool end = model_.next(before).kind == Row::end;
        // Single fetches and batches alternate, both with buffers large enough for any row.
        if (i % 2 == 0)
            fetch(ROWFETCH_LINE_LIMIT + 1);
        else
            many(65536);
        // The loop stops at the end, or once a truncation leaves the model without its place.
        // Otherwise the cap of 100000 calls ends it.
        if (end || tainted_)
            return;
    }
}

} // namespace

Outcome run(const loader::Api &api, const Case &c)
{
    Runner runner(api, c);
    return runner.go();
}

std::string describe(const Case &c, std::size_t upto)
{
    std::ostringstream out;
    out << "case " << c.origin << "\n  options " << options_text(c.options) << "\n  file " << c.file.size()
        << " bytes: " << hex_folded(c.file, 3000) << "\n  calls:\n";
    // Steps are listed up to and including the one at index upto.
    for (std::size_t i = 0; i < c.steps.size() && i <= upto; ++i)
        out << "    " << i << ". " << step_text(c.steps[i]) << "\n";
    return out.str();
}

Case shrink(const loader::Api &api, Case c, std::size_t budget)
{
    Outcome first = run(api, c);
    if (!first.failed())
        return c;
    // Steps after the failing one are dropped straight away, since they never ran.
    c.steps.resize(std::min(c.steps.size(), first.step + 1));
    // Each trial run spends one unit of the budget.
    auto still_fails = [&](const Case &smaller) { return budget-- > 0 && run(api, smaller).failed(); };
    bool smaller = true;
    // The passes repeat until one makes nothing smaller or the budget runs out.
    while (smaller && budget > 0) {
        smaller = false;
        // Steps are removed one at a time, from the last to the first. Each removal is kept if the
        // case still fails.
        for (std::size_t i = c.steps.size(); i-- > 0 && budget > 0;) {
            Case without = c;
            without.steps.erase(without.steps.begin() + static_cast<std::ptrdiff_t>(i));
            if (still_fails(without)) {
                c = without;
                smaller = true;
            }
        }
        // The file is cut to half, three quarters, then one byte short, and the first cut that
        // still fails is kept. Cuts that are not shorter are skipped, so an empty file is never
        // cut.
        for (std::size_t cut : {c.file.size() / 2, c.file.size() * 3 / 4, c.file.size() - 1}) {
            if (cut >= c.file.size() || budget == 0)
                continue;
            Case shorter = c;
            shorter.file.resize(cut);
            if (still_fails(shorter)) {
                c = shorter;
                smaller = true;
                break;
            }
        }
    }
    return c;
}

// Each unit becomes its low byte then its high byte, so u'A' (0x0041) becomes 41 00. utf16be below
// writes 00 41.
std::string utf16le(const std::u16string &text)
{
    std::string bytes;
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string utf16be(const std::u16string &text)
{
    std::string bytes;
    for (char16_t u : text) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return bytes;
}

} // namespace callspace
