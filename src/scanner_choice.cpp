// SPDX-License-Identifier: MIT
// Which scanner the line assembly uses: chosen on the first RowFetch from
// what the processor has.  The processor checks live here and nowhere else.
#include "scanners.h"

#if defined(ROWFETCH_HAVE_SSE2) && defined(__i386__) && defined(_WIN32)
#include <windows.h>
#endif
#if (defined(ROWFETCH_HAVE_SSE2) && defined(__i386__) && !defined(_WIN32)) || defined(ROWFETCH_HAVE_SSSE3) ||           \
    defined(ROWFETCH_HAVE_AVX512)
#include <cpuid.h>
#endif

namespace rowfetch {

namespace {

// Also the numbers that test builds pass to RowFetchTestUseScanner.
// ssse3 is the SSE2 scanner with the UTF-16 narrowing of byte shuffles;
// avx512 the SSE2 one with a row's scan, a batch's passes over whole reads
// and the narrowing of UTF-16 in AVX-512.
enum Scanner { chosen = 0, portable = 1, sse2 = 2, ssse3 = 3, avx512 = 4 };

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

#ifdef ROWFETCH_HAVE_SSSE3
// SSSE3 uses the registers of SSE2, which a system that saves those saves.
bool has_ssse3()
{
    unsigned a, b, c, d;
    return has_sse2() && __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
}
#endif

#ifdef ROWFETCH_HAVE_AVX512
// AVX-512 with bytes in its masks (BW) and byte compression (VBMI2), and
// the bit counts that go with them, where the system saves the mask and
// all 512 bits of the vector registers (XCR0: SSE, AVX, opmask, ZMM).
bool has_avx512()
{
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_POPCNT) == 0)
        return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0xE6) != 0xE6)
        return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX512BW) == 0 || (b & bit_BMI) == 0 ||
        (c & bit_AVX512VBMI2) == 0)
        return false;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_LZCNT) != 0;
}
#endif

// A line assembly and the narrowing of UTF-16 to go with it.
struct Choice {
    const LineAssembly *lines;
    NarrowUnits narrow;
};

// The line assembly with that scanner, or null lines where the build or
// the processor lacks it.
Choice choice_of(int scanner)
{
    switch (scanner) {
    case portable:
        return {&portable_assembly, portable_assembly.narrow};
#ifdef ROWFETCH_HAVE_SSE2
    case sse2:
        if (has_sse2())
            return {&sse2_assembly, sse2_assembly.narrow};
        break;
#endif
#ifdef ROWFETCH_HAVE_SSSE3
    case ssse3:
        if (has_ssse3())
            return {&sse2_assembly, narrow_ssse3};
        break;
#endif
#ifdef ROWFETCH_HAVE_AVX512
    case avx512:
        if (has_ssse3() && has_avx512())
            return {&avx512_assembly, avx512_assembly.narrow};
        break;
#endif
    default:
        break;
    }
    return {nullptr, nullptr};
}

// AVX2 was measured too: no faster on lines of up to a few hundred bytes,
// where the fixed cost of a call weighs most.
Choice best_choice()
{
    for (int scanner : {avx512, ssse3, sse2})
        if (const Choice c = choice_of(scanner); c.lines != nullptr)
            return c;
    return choice_of(portable);
}

void use(const Choice &c)
{
    chosen_fetch_line.store(c.lines->classic, std::memory_order_relaxed);
    chosen_fetch_numbered.store(c.lines->numbered, std::memory_order_relaxed);
    chosen_fetch_many.store(c.lines->many, std::memory_order_relaxed);
    chosen_narrow.store(c.narrow, std::memory_order_relaxed);
    chosen_units.store(c.lines->units, std::memory_order_relaxed);
}

// The first fetch, from any reader on any thread, lands here, for the
// assembly of its kind of reader.  Threads that meet here at once all
// store the same choice.
template <FetchLine LineAssembly::*kind> int choose(Reader &r, char *buffer, std::size_t size)
{
    const Choice best = best_choice();
    use(best);
    return (best.lines->*kind)(r, buffer, size);
}

constexpr FetchLine choose_fetch_line = choose<&LineAssembly::classic>;
constexpr FetchLine choose_fetch_numbered = choose<&LineAssembly::numbered>;
constexpr FetchLine choose_fetch_many = choose<&LineAssembly::many>;

// RowInfoEx may decode the start of a file before any fetch.
std::size_t choose_narrow(const unsigned char *in, std::size_t units, unsigned char *&out, std::size_t room,
                          bool big_endian, bool stop_at_cr)
{
    const Choice best = best_choice();
    use(best);
    return best.narrow(in, units, out, room, big_endian, stop_at_cr);
}

// RowInfoEx may count the units of decoded text before any fetch.
std::size_t choose_units(const unsigned char *from, std::size_t n)
{
    const Choice best = best_choice();
    use(best);
    return best.lines->units(from, n);
}

} // namespace

constinit std::atomic<FetchLine> chosen_fetch_line{choose_fetch_line};
constinit std::atomic<FetchLine> chosen_fetch_numbered{choose_fetch_numbered};
constinit std::atomic<FetchLine> chosen_fetch_many{choose_fetch_many};
constinit std::atomic<NarrowUnits> chosen_narrow{choose_narrow};
constinit std::atomic<CountUnits> chosen_units{choose_units};

} // namespace rowfetch

#ifdef ROWFETCH_TEST_SEAM
// Test builds only: run the suites with each scanner the build has (the
// numbers of Scanner above).  0 goes back to the processor's choice; 1 if
// that scanner is in use now, 0 where the build or the processor lacks it.
extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchTestUseScanner(int scanner)
{
    using namespace rowfetch;
    if (scanner == chosen) {
        chosen_fetch_line.store(choose_fetch_line, std::memory_order_relaxed);
        chosen_fetch_numbered.store(choose_fetch_numbered, std::memory_order_relaxed);
        chosen_fetch_many.store(choose_fetch_many, std::memory_order_relaxed);
        chosen_narrow.store(choose_narrow, std::memory_order_relaxed);
        chosen_units.store(choose_units, std::memory_order_relaxed);
        return 1;
    }
    const Choice c = choice_of(scanner);
    if (c.lines == nullptr)
        return 0;
    use(c);
    return 1;
}
#endif
