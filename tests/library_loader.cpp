// SPDX-License-Identifier: MIT
#include "library_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace loader {

namespace {

void *load_module(const char *path)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(LoadLibraryA(path));
#else
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here. RTLD_LOCAL
    // keeps the library's symbols out of later lookups by other modules.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

void *resolve(void *module, const char *name)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

// Used for the optional exports: the pointer is simply null when the name is absent, and callers
// check it before calling.
template <typename Fn> void bind_if_there(Fn &fn, void *module, const char *name)
{
    fn = reinterpret_cast<Fn>(resolve(module, name));
}

// Used for the four classic exports, which every build must have; a missing one ends the program.
template <typename Fn> void bind(Fn &fn, void *module, const char *name)
{
    void *address = resolve(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "the library has no export %s\n", name);
        std::abort();
    }
    fn = reinterpret_cast<Fn>(address);
}

// ROWFETCH_TEST_SCANNER names the scanner a test build is to use instead
// of the processor's choice.  A scanner this processor lacks ends the
// program with 77, which the test runner reports as skipped.
void use_scanner_from_environment(const Api &a)
{
    const char *name = std::getenv("ROWFETCH_TEST_SCANNER");
    if (name == nullptr || *name == '\0')
        return;
    // Each name's index is the value of the Scanner enumerator of the same name, so the cast below
    // maps "sse2" to Scanner::sse2 (2).
    const char *const names[] = {"chosen", "portable", "sse2", "ssse3", "avx512"};
    int scanner = -1;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, names[i]) == 0)
            scanner = i;
    // An unknown name, or a library without the switch, is a setup error and aborts. That is
    // unlike a scanner the processor merely lacks, which is skipped.
    if (scanner < 0 || symbol(a, "RowFetchTestUseScanner") == nullptr) {
        std::fprintf(stderr, "cannot pick scanner %s: unknown, or not a test build\n", name);
        std::abort();
    }
    // The message goes to stdout before exit code 77, so the skip reason appears in the test log.
    if (!use_scanner(a, static_cast<Scanner>(scanner))) {
        std::printf("scanner %s: not in this build or not on this processor\n", name);
        std::fflush(stdout);
        std::exit(77);
    }
}

} // namespace

Api load_exactly(const char *path)
{
    // Zero-initialising the Api keeps every pointer null until it is bound.
    Api a{};
    a.module = load_module(path);
    if (a.module == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", path);
        std::abort();
    }
    bind(a.init, a.module, "LineInit");
    bind(a.open, a.module, "LineOpen");
    bind(a.fetch, a.module, "RowFetch");
    bind(a.close, a.module, "LineClose");
    bind_if_there(a.open_ex, a.module, "LineOpenEx");
    bind_if_there(a.fetch_ex, a.module, "RowFetchEx");
    bind_if_there(a.close_ex, a.module, "LineCloseEx");
    bind_if_there(a.fetch_many_ex, a.module, "RowFetchManyEx");
    bind_if_there(a.open_with_ex, a.module, "LineOpenWithEx");
    bind_if_there(a.info_ex, a.module, "RowInfoEx");
    bind_if_there(a.seek_ex, a.module, "LineSeekEx");
    bind_if_there(a.range_ex, a.module, "LineRangeEx");
    return a;
}

Api load(const char *path)
{
    // An empty ROWFETCH_TEST_LIBRARY counts as unset, and the given path is used.
    if (const char *other = std::getenv("ROWFETCH_TEST_LIBRARY"); other != nullptr && *other != '\0')
        path = other;
    Api a = load_exactly(path);
    // The scanner is switched only after all exports are bound. load_exactly leaves this step out.
    use_scanner_from_environment(a);
    return a;
}

void *symbol(const Api &api, const char *name)
{
    return resolve(api.module, name);
}

int last_error()
{
#ifdef _WIN32
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

void clear_last_error()
{
#ifdef _WIN32
    SetLastError(0);
#else
    errno = 0;
#endif
}

bool use_scanner(const Api &api, Scanner scanner)
{
    // The switch takes the scanner's number and returns 1 on success. A missing export, or any
    // other result, gives false.
    auto use = reinterpret_cast<int(ROWFETCH_CALL *)(int)>(symbol(api, "RowFetchTestUseScanner"));
    return use != nullptr && use(static_cast<int>(scanner)) == 1;
}

} // namespace loader
