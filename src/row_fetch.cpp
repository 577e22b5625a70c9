// RowFetch: assembling the next line from the file's blocks and handing it
// to the host.
#include <algorithm>
#include <cstring>

#include "line_scan.h"
#include "reader_state.h"

using rowfetch::reader;

namespace {

// The line of the current call: its bytes gathered so far in reader.line,
// and where its first NUL is, which ends what the host sees of it.
struct Line {
    static constexpr std::size_t no_nul = rowfetch::block_size;
    std::size_t kept = 0;
    std::size_t first_nul = no_nul;

    std::size_t visible(std::size_t len) const { return std::min(len, first_nul); }
    void gather(const unsigned char *run, std::size_t len)
    {
        std::memcpy(reader.line + kept, run, len);
        kept += len;
    }
};

// Copies as strncpy(buffer, line, size) would: the line's visible bytes,
// at most size of them, then NUL bytes up to size.
void deliver(const unsigned char *bytes, std::size_t visible, char *buffer, std::size_t size)
{
    std::size_t n = std::min(visible, size);
    if (n != 0)
        std::memcpy(buffer, bytes, n);
    if (size > n)
        std::memset(buffer + n, 0, size - n);
}

// Length of the run of kept bytes at the start of window[0, span): up to
// the first LF, CR or SUB.  NUL bytes are kept; the first is noted.
std::size_t kept_run(const unsigned char *window, std::size_t span, Line &line)
{
    std::size_t run = rowfetch::find_stop(window, span);
    while (run < span && window[run] == 0) {
        if (line.first_nul == Line::no_nul)
            line.first_nul = line.kept + run;
        run += 1 + rowfetch::find_stop(window + run + 1, span - run - 1);
    }
    return run;
}

struct Step {
    std::size_t used; // bytes of the window consumed
    bool complete;    // the line is done
};

// What follows a run of run bytes in a window of avail bytes, when the line
// has room for room more: a piece of full length ends without a look at the
// next byte; a line feed ends the line; a CR or SUB is dropped, and so is
// the line feed right after one, ending the line in the same step.
Step after_run(const unsigned char *window, std::size_t run, std::size_t avail, std::size_t room)
{
    if (run == room)
        return {run, true};
    if (run == avail)
        return {run, false};
    if (window[run] == rowfetch::line_feed)
        return {run + 1, true};
    if (run + 1 < avail && window[run + 1] == rowfetch::line_feed)
        return {run + 2, true};
    return {run + 1, false};
}

} // namespace

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size)
{
    if (reader.open != 1 || size < 0 || (buffer == nullptr && size > 0))
        return ROWFETCH_ERROR;
    const auto host_size = static_cast<std::size_t>(size);
    Line line;
    for (;;) {
        if (reader.position >= reader.count) {
            int got = rowfetch::refill();
            if (got < 0)
                return ROWFETCH_ERROR;
            if (got == 0) {
                if (line.kept == 0)
                    return ROWFETCH_END;
                deliver(reader.line, line.visible(line.kept), buffer, host_size);
                return ROWFETCH_OK;
            }
        }
        const unsigned char *window = reader.block + reader.position;
        const auto avail = static_cast<std::size_t>(reader.count - reader.position);
        const std::size_t room = rowfetch::line_limit - line.kept;
        const std::size_t run = kept_run(window, std::min(avail, room), line);
        const Step step = after_run(window, run, avail, room);
        reader.position += static_cast<int>(step.used);
        if (step.complete && line.kept == 0) {
            // The whole line lies in the block: no need to gather it first.
            deliver(window, line.visible(run), buffer, host_size);
            return ROWFETCH_OK;
        }
        line.gather(window, run);
        if (step.complete) {
            deliver(reader.line, line.visible(line.kept), buffer, host_size);
            return ROWFETCH_OK;
        }
    }
}
