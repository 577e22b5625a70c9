// RowFetch: assembling the next line from the file's blocks and handing it
// to the host.
#include <cstring>

#include "line_scan.h"
#include "reader_state.h"

using rowfetch::reader;

namespace {

// Copies as strncpy(buffer, line, size) would, line being len bytes
// followed by a NUL: exactly size bytes are written.
void deliver(const unsigned char *line, std::size_t len, char *buffer, std::size_t size)
{
    std::size_t n = len < size ? len : size;
    if (n != 0) {
        if (const void *nul = std::memchr(line, 0, n))
            n = static_cast<std::size_t>(static_cast<const unsigned char *>(nul) - line);
        std::memcpy(buffer, line, n);
    }
    if (size > n)
        std::memset(buffer + n, 0, size - n);
}

void keep(std::size_t &kept, const unsigned char *run, std::size_t len)
{
    std::memcpy(reader.line + kept, run, len);
    kept += len;
}

} // namespace

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size)
{
    if (reader.open != 1 || size < 0 || (buffer == nullptr && size > 0))
        return ROWFETCH_ERROR;
    const auto host_size = static_cast<std::size_t>(size);
    std::size_t kept = 0;
    for (;;) {
        if (reader.position >= reader.count) {
            int got = rowfetch::refill();
            if (got < 0)
                return ROWFETCH_ERROR;
            if (got == 0) {
                if (kept == 0)
                    return ROWFETCH_END;
                deliver(reader.line, kept, buffer, host_size);
                return ROWFETCH_OK;
            }
        }
        const unsigned char *window = reader.block + reader.position;
        const auto avail = static_cast<std::size_t>(reader.count - reader.position);
        const std::size_t room = rowfetch::line_limit - kept;
        const std::size_t span = avail < room ? avail : room;
        const std::size_t run = rowfetch::find_special(window, span);

        // A piece of full length ends without a look at the byte after it.
        std::size_t used = run;
        bool complete = run == room;
        if (run < span) {
            used = run + 1;
            if (window[run] == rowfetch::line_feed) {
                complete = true;
            } else if (used < avail && window[used] == rowfetch::line_feed) {
                used += 1; // CR LF, or SUB LF, in one step
                complete = true;
            }
        }
        reader.position += static_cast<int>(used);
        if (!complete) {
            keep(kept, window, run);
            continue;
        }
        if (kept == 0) {
            // The whole line lies in the block: no need to gather it first.
            deliver(window, run, buffer, host_size);
        } else {
            keep(kept, window, run);
            deliver(reader.line, kept, buffer, host_size);
        }
        return ROWFETCH_OK;
    }
}
