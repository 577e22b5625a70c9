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
FetchLine fetch_line_with(int scanner)
{
    switch (scanner) {
    case portable:
        return fetch_line_portable;
#ifdef ROWFETCH_HAVE_SSE2
    case sse2:
        return has_sse2() ? fetch_line_sse2 : nullptr;
#endif
    default:
        return nullptr;
    }
}

// AVX2 was measured too: no faster on lines of up to a few hundred bytes,
// where the fixed cost of a call weighs most.
FetchLine best_fetch_line()
{
    if (FetchLine f = fetch_line_with(sse2))
        return f;
    return fetch_line_portable;
}

// The first fetch, from any reader on any thread, lands here.  Threads
// that meet here at once all store the same choice.
int choose_fetch_line(Reader &r, char *buffer, std::size_t size)
{
    FetchLine best = best_fetch_line();
    chosen_fetch_line.store(best, std::memory_order_relaxed);
    return best(r, buffer, size);
}

} // namespace

constinit std::atomic<FetchLine> chosen_fetch_line{choose_fetch_line};

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: run the suites with each scanner the build has.  0
// goes back to the processor's choice; 1 if that scanner is in use now, 0
// where the build or the processor lacks it.
extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchTestUseScanner(int scanner)
{
    using namespace rowfetch;
    FetchLine f = scanner == chosen ? choose_fetch_line : fetch_line_with(scanner);
    if (f == nullptr)
        return 0;
    chosen_fetch_line.store(f, std::memory_order_relaxed);
    return 1;
}
#endif
