// SPDX-License-Identifier: MIT
// LineInit, LineOpen, RowFetch and LineClose: the classic reader, one per
// process, in two states, Closed and Open.
#include <cstring>

#include "classic_reader.h"

using namespace rowfetch;

namespace rowfetch {

// All zero, so it takes no room in the file: loading the library runs no
// code of ours.
constinit ClassicReader classic{};

} // namespace rowfetch

static void close_if_open()
{
    if (classic.open == 1)
        close_file(classic.reader.file);
    classic.open = 0;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineInit(void)
{
    close_if_open();
    classic.reader.count = 0;
    classic.reader.position = 0;
    return ROWFETCH_OK;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineOpen(const char *name)
{
    if (classic.open != 0)
        return refuse(Refusal::busy);
    if (!name_ok(name))
        return ROWFETCH_ERROR;
    std::strncpy(classic.name, name, name_max);
    FileHandle file;
    if (!open_file(classic.name, file))
        return ROWFETCH_ERROR;
    start_reader(classic.reader, file);
    classic.open = 1;
    return ROWFETCH_OK;
}

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size)
{
    if (classic.open != 1)
        return refuse(Refusal::not_open);
    if (bad_buffer(buffer, size))
        return refuse(Refusal::invalid_argument);
    return fetch(classic.reader, buffer, static_cast<std::size_t>(size));
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineClose(void)
{
    if (classic.open != 1)
        return refuse(Refusal::not_open);
    close_if_open();
    return ROWFETCH_OK;
}
