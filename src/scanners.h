// The line assemblies the library is built with, one per scanner.  Which
// exist depends on the target processor: the build defines ROWFETCH_HAVE_SSE2
// where it compiles that one.
#ifndef ROWFETCH_SCANNERS_H
#define ROWFETCH_SCANNERS_H

#include <cstddef>

#include "reader_state.h"

namespace rowfetch {

int fetch_line_portable(Reader &r, char *buffer, std::size_t size);
int fetch_line_sse2(Reader &r, char *buffer, std::size_t size);

} // namespace rowfetch

#endif
