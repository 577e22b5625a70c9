// RowFetch: the checks every call makes, then the line assembly chosen for
// this processor.
#include "reader_state.h"

using rowfetch::reader;

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size)
{
    if (reader.open != 1 || size < 0 || (buffer == nullptr && size > 0))
        return ROWFETCH_ERROR;
    return reader.fetch_line(buffer, static_cast<std::size_t>(size));
}
