// LineInit, LineOpen and LineClose: the reader's two states, Closed and Open.
#include <cstring>

#include "reader_state.h"

using rowfetch::reader;

static void close_if_open()
{
    if (reader.open == 1)
        rowfetch::close_file(reader.file);
    reader.open = 0;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineInit(void)
{
    close_if_open();
    reader.count = 0;
    reader.position = 0;
    return ROWFETCH_OK;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineOpen(const char *name)
{
    if (reader.open != 0 || name == nullptr)
        return ROWFETCH_ERROR;
    // A longer name is refused rather than cut: the cut name could be
    // another file.
    if (strnlen(name, rowfetch::name_max + 1) > rowfetch::name_max)
        return ROWFETCH_ERROR;
    std::strncpy(reader.name, name, rowfetch::name_max);
    if (!rowfetch::open_file(reader.name, reader.file))
        return ROWFETCH_ERROR;
    reader.count = 0;
    reader.position = rowfetch::block_size;
    reader.open = 1;
    return ROWFETCH_OK;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineClose(void)
{
    if (reader.open != 1)
        return ROWFETCH_ERROR;
    close_if_open();
    return ROWFETCH_OK;
}
