// SPDX-License-Identifier: MIT
// The line assemblies the library is built with, one per scanner.  Which
// exist depends on the target processor: the build defines ROWFETCH_HAVE_SSE2
// where it compiles that one.
#ifndef ROWFETCH_SCANNERS_H
#define ROWFETCH_SCANNERS_H

#include <cstddef>

#include "reader_state.h"

namespace rowfetch {

// One scanner's line assembly, for each kind of reader, and its batches.
struct LineAssembly {
    FetchLine classic;
    FetchLine numbered;
    FetchLine many;
    NarrowUnits narrow;
};

extern const LineAssembly portable_assembly;
extern const LineAssembly sse2_assembly;

} // namespace rowfetch

#endif
