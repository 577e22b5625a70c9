// SPDX-License-Identifier: MIT
// RowFetch: the checks every call makes, then the line assembly chosen for
// this processor.
#include "classic_reader.h"

using namespace rowfetch;

extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size)
{
    if (classic.open != 1)
        return refuse(Refusal::not_open);
    if (bad_buffer(buffer, size))
        return refuse(Refusal::invalid_argument);
    return fetch(classic.reader, buffer, static_cast<std::size_t>(size));
}
