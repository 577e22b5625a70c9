// SPDX-License-Identifier: MIT
// The SSE2 line assembly.  On 32-bit x86 this file alone is built with
// -msse2, and runs only where the processor has SSE2.
#include "scanners.h"
#include "sse2_scan.h"

namespace rowfetch {

const LineAssembly sse2_assembly = {fetch_line<Sse2Scan, Classic>, fetch_line<Sse2Scan, Numbered>, fetch_many<Sse2Scan>,
                                    Sse2Scan::narrow, Sse2Scan::units};

} // namespace rowfetch
