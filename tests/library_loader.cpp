#include "library_loader.h"

#include <cstdio>
#include <cstdlib>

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

template <typename Fn> void bind(Fn &fn, void *module, const char *name)
{
    void *address = resolve(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "the library has no export %s\n", name);
        std::abort();
    }
    fn = reinterpret_cast<Fn>(address);
}

} // namespace

Api load(const char *path)
{
    if (const char *other = std::getenv("ROWFETCH_TEST_LIBRARY"); other != nullptr && *other != '\0')
        path = other;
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
    return a;
}

void *symbol(const Api &api, const char *name)
{
    return resolve(api.module, name);
}

} // namespace loader
