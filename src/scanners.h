// SPDX-License-Identifier: MIT
// The line assemblies the library is built with, one per scanner.  Which
// exist depends on the target processor: the build defines ROWFETCH_HAVE_SSE2
// where it compiles that one, ROWFETCH_HAVE_SSSE3 where it compiles the
// UTF-16 narrowing with byte shuffles, and ROWFETCH_HAVE_AVX512 where it
// compiles a batch's passes with AVX-512.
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

// The passes of a batch over whole reads that the SSE2 assembly calls
// through chosen_survey and chosen_pack.
struct BatchPass {
    SurveyRows survey;
    PackKept pack;
};

extern const BatchPass sse2_batch_pass;
#ifdef ROWFETCH_HAVE_AVX512
// The same with AVX-512's 64-byte masks and byte compression (VBMI2).
extern const BatchPass avx512_batch_pass;
// The narrowing of UTF-16 with byte compression, which leaves what it
// does not take to the SSSE3 one.
extern const NarrowUnits avx512_narrow;
#endif

#ifdef ROWFETCH_HAVE_SSSE3
// The SSE2 assembly's narrowing done with byte shuffles, for processors
// with SSSE3; the lines are the SSE2 assembly's.
std::size_t narrow_ssse3(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                         bool big_endian, bool stop_at_cr);
#endif

} // namespace rowfetch

#endif
