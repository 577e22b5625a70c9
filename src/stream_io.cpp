// The reader's stream: open, block reads and close through the C runtime.
#include <cstdio>
#include <sys/stat.h>

#include "reader_state.h"

namespace rowfetch {

namespace {

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: fault tests replace the block read.  The hook returns
// the number of bytes it placed, or -1 for a read error.
using ReadFn = long (*)(void *, std::size_t);
ReadFn read_hook = nullptr;
#endif

// Bytes read (0 when the file has none now), or -1 on a read error.
long read_block(void *into, std::size_t size, std::FILE *stream)
{
#ifdef ROWFETCH_TEST_SEAM
    if (read_hook != nullptr)
        return read_hook(into, size);
#endif
    std::clearerr(stream);
    std::size_t n = std::fread(into, 1, size, stream);
    if (n == 0 && std::ferror(stream))
        return -1;
    return static_cast<long>(n);
}

// Some C runtimes (msvcrt among them) remember end of file on the file
// descriptor as well as on the stream, and clearerr forgets only the
// latter.  A seek to the current position clears both, so the next read
// really asks the file again.  On a pipe the seek fails, harmlessly.
void forget_end_of_file(std::FILE *stream)
{
#ifdef _WIN32
    _fseeki64(stream, 0, SEEK_CUR);
#else
    fseeko(stream, 0, SEEK_CUR);
#endif
}

bool is_directory(std::FILE *stream)
{
#ifdef _WIN32
    (void)stream; // the runtime refuses to open a directory
    return false;
#else
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

} // namespace

std::FILE *open_stream(const char *name)
{
    std::FILE *stream = std::fopen(name, "rb");
    if (stream != nullptr && is_directory(stream)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

void close_stream(std::FILE *stream)
{
    std::fclose(stream);
}

int refill()
{
    std::FILE *stream = reader.stream;
    // count is 0 after a read that found nothing (and before the first).
    if (reader.count == 0)
        forget_end_of_file(stream);
    long n = read_block(reader.block, block_size, stream);
    reader.count = n > 0 ? static_cast<int>(n) : 0;
    if (n <= 0)
        return n < 0 ? -1 : 0;
    reader.position = 0;
    return 1;
}

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
extern "C" ROWFETCH_API void ROWFETCH_CALL RowFetchTestSetRead(rowfetch::ReadFn fn)
{
    rowfetch::read_hook = fn;
}
#endif
