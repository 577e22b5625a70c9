// SPDX-License-Identifier: MIT
// Cases for the call-space runs: random ones from a seed, and ones decoded
// from a fuzzer's bytes.
#include <algorithm>
#include <random>
#include <string>

#include "callspace.h"
#include "rowfetch.h"

namespace callspace {

namespace {

// How the text of a case is written into its file.
enum class Kind { bytes, utf8_mark, le, le_mark, be, be_mark };
// Values from here up stand for one raw byte, c - raw_byte: put_utf8 writes raw_byte + 0xFF as the
// single byte 0xFF, while encoded drops such values for the UTF-16 kinds.
constexpr char32_t raw_byte = 0x110000; // + a byte: that byte as it is (never in UTF-16)

// True for le, le_mark, be and be_mark, the kinds whose text is written as UTF-16 units.
bool wide(Kind k)
{
    return k != Kind::bytes && k != Kind::utf8_mark;
}

// Appends one to four UTF-8 bytes, or the raw byte. Surrogates fall under 0x10000 and get the
// three-byte form as they are. Example: U+4E2D gives E4 B8 AD.
void put_utf8(std::string &out, char32_t c)
{
    if (c >= raw_byte) {
        out += static_cast<char>(c - raw_byte);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points as the kind writes them; a surrogate stands for itself, so
// broken pairs are written as they are.
std::string encoded(const std::u32string &text, Kind kind)
{
    std::string out;
    if (!wide(kind)) {
        for (char32_t c : text)
            put_utf8(out, c);
        return out;
    }
    // Raw bytes are skipped here. A code point above 0xFFFF splits into a pair: 0x1F600 less
    // 0x10000 is 0xF600, which gives D83D then DE00.
    std::u16string units;
    for (char32_t c : text) {
        if (c >= raw_byte)
            continue;
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    // No mark is written here; text_of and decoded_case put mark_of's bytes before the text.
    return kind == Kind::le || kind == Kind::le_mark ? utf16le(units) : utf16be(units);
}

// The byte order mark for the three marked kinds; empty for bytes, le and be.
std::string mark_of(Kind kind)
{
    switch (kind) {
    case Kind::utf8_mark: return "\xEF\xBB\xBF";
    case Kind::le_mark: return "\xFF\xFE";
    case Kind::be_mark: return "\xFE\xFF";
    default: return "";
    }
}

// Seeded mt19937_64, so one seed always rebuilds the same case. below(0) returns 0 rather than
// taking a remainder by zero.
class Random {
public:
    explicit Random(std::uint64_t seed) : rng_(seed) {}
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    template <typename T, std::size_t N> T pick(const T (&from)[N]) { return from[below(N)]; }

private:
    std::mt19937_64 rng_;
};

// The empty ending gives a line with no terminator; the others mix CR, LF, SUB (0x1A) and doubled
// endings.
const std::u32string endings[] = {U"\n", U"\r\n", U"\r", U"\r\x1a\n", U"\x1a", U"\r\r\n", U"\n\n", U""};

std::u32string run_of(char32_t c, std::size_t n)
{
    return std::u32string(n, c);
}

// A line near a multiple of the line limit, in characters of one width.
std::u32string long_line(Random &r)
{
    const char32_t chars[] = {U'L', U'\u0436', U'\u4e2d', U'\U0001F600'};
    const std::size_t widths[] = {1, 2, 3, 4};
    const std::size_t which = r.below(4);
    // The target size is one or two line limits, shifted by -3 to +3, and in one case of four
    // raised by 16385.
    const std::size_t bytes = ROWFETCH_LINE_LIMIT * (1 + r.below(2)) + r.below(7) - 3 + (r.one_in(4) ? 16385 : 0);
    // Two runs in three start with no prefix; the third gets up to 19 'A's, which shifts where the
    // wide characters meet the limit.
    std::u32string line = run_of(U'A', r.below(3) == 0 ? r.below(20) : 0);
    // The prefix counts one byte per 'A', and the fill then holds (bytes - prefix) / width
    // characters. So the UTF-8 size lands at most one character's width short of the target.
    line += run_of(chars[which], (bytes - line.size()) / widths[which]);
    return line + r.pick(endings);
}

std::u32string segment(Random &r)
{
    // Eleven choices. Cases 0 and 1 share random lowercase lines of up to 119 letters, so these
    // lines come twice as often. Case 10 is a lone "x".
    switch (r.below(11)) {
    case 0:
    case 1: {
        std::u32string line;
        for (std::size_t n = r.below(120); n > 0; --n)
            line += static_cast<char32_t>('a' + r.below(26));
        return line + r.pick(endings);
    }
    case 2: return r.pick(endings);
    case 3: return long_line(r);
    // One to five NULs or SUBs; the model passes over each 0x1A unit without putting it in a row.
    case 4: return run_of(r.one_in(2) ? U'\0' : U'\x1a', 1 + r.below(5));
    case 5: return run_of(U'\u4e2d', 1 + r.below(2000)) + (r.one_in(2) ? U"\r\n" : U"");
    case 6: return run_of(U'\u0436', 1 + r.below(2000)) + r.pick(endings);
    case 7: {
        // Each of the two surrogates is drawn on its own, so they may meet as a valid pair, come
        // reversed, or stand alone.
        const char32_t odd[] = {0x1F600, 0xD83D, 0xDE00, 0xFFFD, 0xFEFF, 0x0D, 0x0A};
        std::u32string s;
        for (std::size_t n = 1 + r.below(4); n > 0; --n)
            s += r.pick(odd);
        return s;
    }
    case 8: {
        std::u32string s;
        // Bytes 0x80 to 0xFF, each written as it is in the byte kinds and dropped in the UTF-16
        // kinds.
        for (std::size_t n = 1 + r.below(8); n > 0; --n)
            s += raw_byte + static_cast<char32_t>(0x80 + r.below(128));
        return s;
    }
    case 9: {
        // Between 50 and 399 lines of exactly 100 characters each, with the LF counted.
        std::u32string s, line = run_of(U'a', 99) + U"\n";
        for (std::size_t n = 50 + r.below(350); n > 0; --n)
            s += line;
        return s;
    }
    default: return U"x";
    }
}

std::string text_of(Random &r, Kind kind, std::size_t segments)
{
    std::u32string text;
    // The 150000 check runs before each segment is added, so the last segment can carry the text
    // past it.
    for (std::size_t i = 0; i < segments && text.size() < 150000; ++i)
        text += segment(r);
    std::string file = mark_of(kind) + encoded(text, kind);
    // One wide file in six ends with an odd byte, leaving half a unit for the reader to wait on.
    if (wide(kind) && r.one_in(6))
        file += 'y';
    return file;
}

// Mostly the options match the kind, but some choices do not: a mark-only option on UTF-16 text,
// or the opposite byte order from the text.
int options_for(Random &r, Kind kind)
{
    int options = 0;
    switch (kind) {
    case Kind::bytes: options = r.one_in(3) ? ROWFETCH_BOM : 0; break;
    case Kind::utf8_mark: options = r.one_in(5) ? ROWFETCH_BOM | ROWFETCH_UTF16LE : ROWFETCH_BOM; break;
    case Kind::le:
    case Kind::le_mark: {
        const int choices[] = {ROWFETCH_UTF16LE, ROWFETCH_BOM | ROWFETCH_UTF16LE, ROWFETCH_BOM, ROWFETCH_UTF16BE};
        options = r.pick(choices);
        break;
    }
    default: {
        const int choices[] = {ROWFETCH_UTF16BE, ROWFETCH_BOM | ROWFETCH_UTF16BE, ROWFETCH_BOM, ROWFETCH_UTF16LE};
        options = r.pick(choices);
        break;
    }
    }
    if (r.one_in(2))
        options |= ROWFETCH_CR_ENDS_LINE;
    // Whole lines are set two times in five.
    if (r.below(5) < 2)
        options |= ROWFETCH_WHOLE_LINES;
    return options;
}

long long fetch_size(Random &r)
{
    const long long sizes[] = {0, 1, 2, 7, 100, 256, 16382, 16383, 16384, 16385, 65536};
    // One size in three is uniform over 0 to 19999. The rest are edge sizes around 16384, plus 0,
    // 1 and 2.
    return r.one_in(3) ? static_cast<long long>(r.below(20000)) : r.pick(sizes);
}

long long many_size(Random &r)
{
    // From 65536 on, a batch reads into the buffer; from twice that, more
    // than once a call.
    const long long sizes[] = {16384, 16385, 32768, 65535, 65536, 65537, 98304, 131071, 131072, 262144};
    // A random size starts at 16384 and adds up to 79999, or up to 299999 one time in four.
    return r.one_in(3) ? 16384 + static_cast<long long>(r.below(r.one_in(4) ? 300000 : 80000)) : r.pick(sizes);
}

// The file's later bytes, cut into fragments at random places.
std::vector<std::string> fragments_of(Random &r, const std::string &rest)
{
    // Up to six pieces, each 1 to 8 bytes or a random length up to what is left. substr clamps at
    // the end, and any tail left over becomes the last piece, so the pieces joined always equal
    // rest. An empty rest gives no pieces.
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t n = r.below(7); n > 0 && at < rest.size(); --n) {
        const std::size_t length = 1 + r.below(r.one_in(2) ? 8 : rest.size() - at);
        pieces.push_back(rest.substr(at, length));
        at += length;
    }
    if (at < rest.size())
        pieces.push_back(rest.substr(at));
    return pieces;
}

// LineRangeEx at any byte: just after a CR, inside a unit, near a piece's
// end, without an end (-1), and now and then a refused one.
Step range_step(Random &r, const std::string &file)
{
    const auto size = static_cast<long long>(file.size());
    // Uniform over 0 to size + 7, so a start may lie past the file's end.
    long long start = static_cast<long long>(r.below(file.size() + 8));
    switch (r.below(6)) {
    case 0: start = 0; break;
    case 1: {
        const std::size_t cr = file.find('\r', static_cast<std::size_t>(start));
        // The byte just after the first CR at or past start, or the byte after that, which is
        // inside a UTF-16 unit or past an LF.
        if (cr != std::string::npos)
            start = static_cast<long long>(cr) + 1 + static_cast<long long>(r.below(2));
        break;
    }
    // From 4 below to 4 above one, two or three line limits, capped at the file's size.
    case 2: start = std::min(size, static_cast<long long>(ROWFETCH_LINE_LIMIT * (1 + r.below(3)) + r.below(9)) - 4); break;
    default: break;
    }
    long long end = -1;
    switch (r.below(8)) {
    case 0:
    case 1: break;
    // An end one to three bytes before start.
    case 2: end = start - 1 - static_cast<long long>(r.below(3)); break;
    case 3: end = start; break;
    // Up to 64 bytes after start, or anywhere up to the file's size.
    default: end = start + static_cast<long long>(r.below(r.one_in(2) ? 64 : file.size() + 1)); break;
    }
    // One time in thirty the start is -1 to -3. The start travels in arg and the end in end.
    if (r.one_in(30))
        start = -1 - static_cast<long long>(r.below(3));
    return {Step::range, start, {}, end};
}

} // namespace

Case random_case(std::uint64_t seed)
{
    Random r(seed);
    // Bytes is listed twice, so it comes up twice as often as each other kind.
    const Kind kinds[] = {Kind::bytes, Kind::bytes, Kind::utf8_mark, Kind::le, Kind::le_mark, Kind::be, Kind::be_mark};
    const Kind kind = r.pick(kinds);
    Case c;
    c.origin = "random seed " + std::to_string(seed);
    c.options = options_for(r, kind);
    const std::string full = text_of(r, kind, 1 + r.below(r.one_in(4) ? 40 : 12));
    // The open sees none of the text, up to three bytes of it, a random prefix or all of it; all
    // of it is listed twice. The rest arrives as append steps.
    const std::size_t starts[] = {0, r.below(4), r.below(full.size() + 1), full.size(), full.size()};
    const std::size_t start = std::min(full.size(), r.pick(starts));
    c.file = full.substr(0, start);
    std::vector<std::string> fragments = fragments_of(r, full.substr(start));
    std::size_t next_fragment = 0;
    const std::size_t resume_odds[] = {1, 1, 3, 1000000};
    // After each step other than info, a resume follows every time, one time in three, or one time
    // in a million.
    const std::size_t resume_one_in = r.pick(resume_odds);
    for (std::size_t n = 8 + r.below(40); n > 0; --n) {
        const std::size_t roll = r.below(100);
        // Rolls under 30, and rolls of 95 and up, stay a fetch.
        Step s{Step::fetch, fetch_size(r)};
        if (roll < 30) {
        } else if (roll < 45) {
            s = {Step::many, many_size(r)};
        } else if (roll < 53) {
            s = {Step::info, static_cast<long long>(r.below(ROWFETCH_INFO_FILE + 1))};
        } else if (roll < 59) {
            s = {Step::seek_saved, static_cast<long long>(r.below(1000))};
        } else if (roll < 64) {
            s = {Step::seek, static_cast<long long>(r.below(1u << 20))};
        } else if (roll < 82 && next_fragment < fragments.size()) {
            s = {Step::append, 0, fragments[next_fragment++]};
        } else if (roll < 83) {
            // Cuts to a prefix of the full text, not of the file as it stands now.
            s = {Step::truncate, 0, full.substr(0, r.below(full.size() + 1))};
        } else if (roll < 86) {
            s = {Step::rotate, 0, text_of(r, kind, 1 + r.below(3))};
        } else if (roll < 87) {
            s = {Step::reopen};
        } else if (roll < 90) {
            // Arg 1 appends to the file under the name; after a rotate, that is no longer the
            // reader's file.
            s = {Step::append, 1, text_of(r, kind, 1)};
        } else if (roll < 95) {
            s = range_step(r, full);
        }
        c.steps.push_back(s);
        if (s.op != Step::info && r.one_in(resume_one_in))
            c.steps.push_back({Step::resume});
    }
    // Fragments not used yet are appended here, so every piece of the text arrives before the
    // final resume, drain and info.
    while (next_fragment < fragments.size())
        c.steps.push_back({Step::append, 0, fragments[next_fragment++]});
    c.steps.push_back({Step::resume});
    c.steps.push_back({Step::drain});
    c.steps.push_back({Step::info, 0});
    return c;
}

namespace {

class Input {
public:
    // Past the end, u8 returns 0, so decoding always finishes and a short input reads as zeros.
    Input(const std::uint8_t *data, std::size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    unsigned u8()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    unsigned u16() { return u8() << 8 | u8(); }

private:
    const std::uint8_t *p_;
    std::size_t left_;
};

// A segment of the fuzzer's file: file bytes as they are (0x00-0x3F: that
// many), lines of one character (0x40-0x7F: character, length, count), or
// a run of one character (0x80-0xFF: character, count), the characters
// written in the case's encoding.
std::string fuzz_segment(Input &in, Kind kind)
{
    // Sixteen characters, chosen by a byte mod 16. raw_byte + 0xFF writes a raw 0xFF byte in the
    // byte kinds and nothing in the UTF-16 kinds.
    static const char32_t characters[] = {U'\n', U'\r', U'\x1a', U'\0', U'x', U'a', U'\u4e2d', U'\u0436',
                                          0x1F600, 0xD83D, 0xDE00, U'0', raw_byte + 0xFF, U' ', U'b', U'c'};
    const unsigned head = in.u8();
    if (head < 0x40) {
        std::string bytes;
        // Copies up to head bytes, stopping early when the input runs out.
        for (unsigned n = head; n > 0 && !in.empty(); --n)
            bytes += static_cast<char>(in.u8());
        return bytes;
    }
    const char32_t c = characters[in.u8() % 16];
    if (head < 0x80) {
        // Each line has u16 % 40000 characters plus an LF. It repeats u16 % 1000 times, and a
        // count of zero gives nothing.
        const std::u32string line = run_of(c, in.u16() % 40000) + U"\n";
        std::u32string lines;
        for (unsigned n = in.u16() % 1000; n > 0; --n)
            lines += line;
        return encoded(lines, kind);
    }
    return encoded(run_of(c, in.u16()), kind);
}

} // namespace

Case decoded_case(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    Case c;
    c.origin = "fuzz input of " + std::to_string(size) + " bytes";
    const int known = ROWFETCH_BOM | ROWFETCH_UTF16LE | ROWFETCH_UTF16BE | ROWFETCH_CR_ENDS_LINE | ROWFETCH_WHOLE_LINES;
    // Only the known flags are kept. If both byte orders are set, BE is dropped, leaving LE.
    c.options = static_cast<int>(in.u8()) & known;
    if ((c.options & ROWFETCH_UTF16LE) && (c.options & ROWFETCH_UTF16BE))
        c.options &= ~ROWFETCH_UTF16BE;
    const Kind kinds[] = {Kind::bytes, Kind::utf8_mark, Kind::le, Kind::le_mark, Kind::be, Kind::be_mark};
    const Kind kind = kinds[in.u8() % 6];
    c.file = mark_of(kind);
    // The file starts with the kind's mark, followed by up to 15 segments.
    for (unsigned n = in.u8() % 16; n > 0; --n)
        c.file += fuzz_segment(in, kind);
    // Reads steps until the input ends or 200 steps are reached.
    while (!in.empty() && c.steps.size() < 200) {
        const unsigned op = in.u8();
        switch (op % 12) {
        case 0: c.steps.push_back({Step::fetch, static_cast<long long>(in.u16() % 20000)}); break;
        case 1: c.steps.push_back({Step::many, 16384 + static_cast<long long>(in.u16())}); break;
        case 2: c.steps.push_back({Step::info, static_cast<long long>(in.u8() % 7)}); break;
        case 3: c.steps.push_back({Step::seek_saved, static_cast<long long>(in.u8())}); break;
        // The u16 shifted left by 4, with op's high nibble below it, reaches offsets up to 20
        // bits.
        case 4: c.steps.push_back({Step::seek, static_cast<long long>(in.u16()) << 4 | (op >> 4)}); break;
        case 5: c.steps.push_back({Step::append, 0, fuzz_segment(in, kind)}); break;
        case 6: c.steps.push_back({Step::truncate, 0, fuzz_segment(in, kind)}); break;
        case 7: c.steps.push_back({Step::rotate, 0, mark_of(kind) + fuzz_segment(in, kind)}); break;
        case 8: c.steps.push_back({Step::reopen}); break;
        case 9: c.steps.push_back({Step::resume}); break;
        case 10: c.steps.push_back({Step::append, 1, fuzz_segment(in, kind)}); break;
        default:
            if (op >= 0xC0) {
                // A range: start, then -1, a refused end, or start + a length.
                const long long start = static_cast<long long>(in.u16()) << 2 | (op >> 4 & 3);
                const unsigned how = in.u8();
                // how under 0x40 gives no end; 0x40 to 0x47 gives start - 1; anything else adds
                // the u16 shifted by how's low two bits.
                const long long end = how < 0x40 ? -1 : how < 0x48 ? start - 1 : start + (static_cast<long long>(in.u16()) << (how & 3));
                c.steps.push_back({Step::range, start, {}, end});
            } else {
                // For op % 12 == 11 below 0xC0: a fetch of one byte more than the line limit.
                c.steps.push_back({Step::fetch, ROWFETCH_LINE_LIMIT + 1});
            }
            break;
        }
    }
    // Ends with resume and drain, without the final info step that random_case adds.
    c.steps.push_back({Step::resume});
    c.steps.push_back({Step::drain});
    return c;
}

} // namespace callspace
