/* SPDX-License-Identifier: MIT */
/*
** rowcat: print files line by line through the rowfetch library.
**
** It loads the library at run time, as a foreign host would, and writes
** every row that RowFetch delivers to standard output, one per line.  A row
** is what fits the host buffer (-s, default 16384 bytes) up to its first
** NUL; a line longer than 16383 bytes comes out as several rows.
**
** usage: rowcat [-s size] [-l library] file...
** exit:  0 all files read, 1 a file could not be opened or read,
**        2 bad usage or the library could not be loaded.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rowfetch.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

struct rowfetch {
    LineInitFn init;
    LineOpenFn open;
    RowFetchFn fetch;
    LineCloseFn close;
};

#ifdef _WIN32
static void *load_library(const char *path)
{
    return (void *)LoadLibraryA(path);
}
static void *find_symbol(void *lib, const char *name)
{
    FARPROC f = GetProcAddress((HMODULE)lib, name);
    void *p;
    memcpy(&p, &f, sizeof p);
    return p;
}
#else
static void *load_library(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void *find_symbol(void *lib, const char *name)
{
    return dlsym(lib, name);
}
#endif

/* The library beside this program, or in the library folder next to it. */
static void *load_default(void)
{
#ifdef _WIN32
    return load_library(ROWCAT_LIBRARY_NAME);
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    void *lib = NULL;
    if (n > 0) {
        path[n] = '\0';
        char *slash = strrchr(path, '/');
        size_t dir = (size_t)(slash - path) + 1;
        const char *tries[] = {ROWCAT_LIBRARY_NAME, ROWCAT_LIBDIR_FROM_BINDIR "/" ROWCAT_LIBRARY_NAME};
        for (size_t i = 0; i < 2 && lib == NULL; i++) {
            if (dir + strlen(tries[i]) < sizeof path) {
                strcpy(path + dir, tries[i]);
                lib = load_library(path);
            }
        }
    }
    return lib != NULL ? lib : load_library(ROWCAT_LIBRARY_NAME);
#endif
}

static int bind_library(struct rowfetch *rf, void *lib)
{
    void *f[4];
    static const char *const names[4] = {"LineInit", "LineOpen", "RowFetch", "LineClose"};
    for (int i = 0; i < 4; i++) {
        f[i] = find_symbol(lib, names[i]);
        if (f[i] == NULL) {
            fprintf(stderr, "rowcat: the library has no function %s\n", names[i]);
            return -1;
        }
    }
    /* A data pointer to function pointer cast, as dlsym requires. */
    memcpy(&rf->init, &f[0], sizeof rf->init);
    memcpy(&rf->open, &f[1], sizeof rf->open);
    memcpy(&rf->fetch, &f[2], sizeof rf->fetch);
    memcpy(&rf->close, &f[3], sizeof rf->close);
    return 0;
}

static int cat_file(const struct rowfetch *rf, const char *name, char *buffer, int size)
{
    if (rf->open(name) != ROWFETCH_OK) {
        fprintf(stderr, "rowcat: %s: cannot open for reading\n", name);
        return 1;
    }
    int rc;
    while ((rc = rf->fetch(buffer, size)) == ROWFETCH_OK) {
        const char *nul = memchr(buffer, '\0', (size_t)size);
        size_t len = nul != NULL ? (size_t)(nul - buffer) : (size_t)size;
        fwrite(buffer, 1, len, stdout);
        putchar('\n');
    }
    rf->close();
    if (rc == ROWFETCH_ERROR) {
        fprintf(stderr, "rowcat: %s: read error\n", name);
        return 1;
    }
    return 0;
}

static int usage(void)
{
    fputs("usage: rowcat [-s size] [-l library] file...\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    long size = ROWFETCH_BLOCK_SIZE;
    const char *library = NULL;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        if ((strcmp(argv[i], "-s") != 0 && strcmp(argv[i], "-l") != 0) || i + 1 == argc)
            return usage();
        if (argv[i][1] == 'l') {
            library = argv[++i];
            continue;
        }
        char *end;
        errno = 0;
        size = strtol(argv[++i], &end, 10);
        if (errno != 0 || *end != '\0' || end == argv[i] || size < 0 || size > (1L << 24)) {
            fprintf(stderr, "rowcat: -s takes a size from 0 to %ld bytes\n", 1L << 24);
            return 2;
        }
    }
    if (i == argc)
        return usage();

    void *lib = library != NULL ? load_library(library) : load_default();
    if (lib == NULL) {
        fprintf(stderr, "rowcat: cannot load the rowfetch library%s%s\n", library ? " " : "",
                library ? library : "");
        return 2;
    }
    struct rowfetch rf;
    if (bind_library(&rf, lib) != 0)
        return 2;
    char *buffer = malloc(size > 0 ? (size_t)size : 1);
    if (buffer == NULL) {
        fputs("rowcat: out of memory\n", stderr);
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); /* the same bytes out as on Linux */
#endif

    int status = 0;
    rf.init();
    for (; i < argc; i++)
        status |= cat_file(&rf, argv[i], buffer, (int)size);
    free(buffer);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("rowcat: write error\n", stderr);
        status = 1;
    }
    return status;
}
