// SPDX-License-Identifier: MIT
// Which scanner the line assembly uses: chosen on the first RowFetch from
// what the processor has.  The processor checks live here and nowhere else.
#include "scanners.h"

#if defined(ROWFETCH_HAVE_SSE2) && defined(__i386__)
#ifdef _WIN32
#include <windows.h>
#else
#include <cpuid.h>
#endif
#endif

namespace rowfetch {

namespace {

// Also the numbers that test builds pass to RowFetchTestUseScanner.
enum Scanner { chosen = 0, portable = 1, sse2 = 2 };

#ifdef ROWFETCH_HAVE_SSE2
bool has_sse2()
{
#if defined(__x86_64__)
    return true;
#elif defined(_WIN32)
    // True only where the system also saves the SSE registers.
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
#else
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
#endif
}
#endif

// The line assembly with that scanner, or null where the build or the
// processor lacks it.
const LineAssembly *assembly_with(int scanner)
{
    switch (scanner) {
    case portable:
        return &portable_assembly;
#ifdef ROWFETCH_HAVE_SSE2
    case sse2:
        return has_sse2() ? &sse2_assembly : nullptr;
#endif
    default:
        return nullptr;
    }
}

// AVX2 was measured too: no faster on lines of up to a few hundred bytes,
// where the fixed cost of a call weighs most.
const LineAssembly &best_assembly()
{
    if (const LineAssembly *a = assembly_with(sse2))
        return *a;
    return portable_assembly;
}

void use(const LineAssembly &a)
{
    chosen_fetch_line.store(a.classic, std::memory_order_relaxed);
    chosen_fetch_numbered.store(a.numbered, std::memory_order_relaxed);
    chosen_fetch_many.store(a.many, std::memory_order_relaxed);
    chosen_narrow.store(a.narrow, std::memory_order_relaxed);
}

// The first fetch, from any reader on any thread, lands here, for the
// assembly of its kind of reader.  Threads that meet here at once all
// store the same choice.
template <FetchLine LineAssembly::*kind> int choose(Reader &r, char *buffer, std::size_t size)
{
    const LineAssembly &best = best_assembly();
    use(best);
    return (best.*kind)(r, buffer, size);
}

constexpr FetchLine choose_fetch_line = choose<&LineAssembly::classic>;
constexpr FetchLine choose_fetch_numbered = choose<&LineAssembly::numbered>;
constexpr FetchLine choose_fetch_many = choose<&LineAssembly::many>;

// RowInfoEx may decode the start of a file before any fetch.
std::size_t choose_narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                          bool big_endian, bool stop_at_cr)
{
    const LineAssembly &best = best_assembly();
    use(best);
    return best.narrow(in, units, out, room, big_endian, stop_at_cr);
}

} // namespace

constinit std::atomic<FetchLine> chosen_fetch_line{choose_fetch_line};
constinit std::atomic<FetchLine> chosen_fetch_numbered{choose_fetch_numbered};
constinit std::atomic<FetchLine> chosen_fetch_many{choose_fetch_many};
constinit std::atomic<NarrowUnits> chosen_narrow{choose_narrow};

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: run the suites with each scanner the build has.  0
// goes back to the processor's choice; 1 if that scanner is in use now, 0
// where the build or the processor lacks it.
extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchTestUseScanner(int scanner)
{
    using namespace rowfetch;
    if (scanner == chosen) {
        chosen_fetch_line.store(choose_fetch_line, std::memory_order_relaxed);
        chosen_fetch_numbered.store(choose_fetch_numbered, std::memory_order_relaxed);
        chosen_fetch_many.store(choose_fetch_many, std::memory_order_relaxed);
        chosen_narrow.store(choose_narrow, std::memory_order_relaxed);
        return 1;
    }
    const LineAssembly *a = assembly_with(scanner);
    if (a == nullptr)
        return 0;
    use(*a);
    return 1;
}
#endif
