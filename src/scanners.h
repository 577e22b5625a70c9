// SPDX-License-Identifier: MIT
// The line assemblies the library is built with, one per scanner.  Which
// exist depends on the target processor: the build defines ROWFETCH_HAVE_SSE2
// where it compiles that one, ROWFETCH_HAVE_SSSE3 where it compiles the
// UTF-16 narrowing with byte shuffles, and ROWFETCH_HAVE_AVX512 where it
// compiles the AVX-512 one.
#ifndef ROWFETCH_SCANNERS_H
#define ROWFETCH_SCANNERS_H

#include <cstddef>

#include "reader_state.h"

namespace rowfetch {

// One scanner's line assembly, for each kind of reader, its batches, its
// narrowing of UTF-16, and its count of the units that UTF-8 came from.
struct LineAssembly {
    FetchLine classic;
    FetchLine numbered;
    FetchLine many;
    NarrowUnits narrow;
    CountUnits units;
};

extern const LineAssembly portable_assembly;
extern const LineAssembly sse2_assembly;

#ifdef ROWFETCH_HAVE_AVX512
// The SSE2 assembly with some of its steps in AVX-512 (BW, VBMI2).
extern const LineAssembly avx512_assembly;
#endif

#ifdef ROWFETCH_HAVE_SSSE3
// The SSE2 assembly's narrowing done with byte shuffles, for processors
// with SSSE3; the lines are the SSE2 assembly's.
std::size_t narrow_ssse3(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                         bool big_endian, bool stop_at_cr);
#endif

} // namespace rowfetch

#endif
