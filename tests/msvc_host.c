/* SPDX-License-Identifier: MIT */
/*
** A host built for the MSVC ABI with no C runtime at all: compiled by
** clang --target=<arch>-pc-windows-msvc and linked by lld-link against
** rowfetch.lib and a kernel32 import library, nothing else.  It prints
** each row of the file named on its command line, as rowcat does, then
** reads the file again through a numbered reader, which must give as many
** rows: so the import library binds all seven functions.
*/
#include "rowfetch.h"

typedef void *HANDLE;
#if defined(_M_IX86)
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

__declspec(dllimport) char *WINAPI GetCommandLineA(void);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI WriteFile(HANDLE file, const void *bytes, unsigned long size,
                                           unsigned long *wrote, void *overlapped);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);

static char row[ROWFETCH_LINE_LIMIT + 1];

/* The command line after the program's name, which may be quoted. */
static const char *argument(const char *s)
{
    if (*s == '"') {
        for (++s; *s != '\0' && *s != '"'; ++s)
            ;
        if (*s == '"')
            ++s;
    } else {
        while (*s != '\0' && *s != ' ' && *s != '\t')
            ++s;
    }
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

static void put(HANDLE out, const char *bytes, unsigned long size)
{
    unsigned long wrote;
    WriteFile(out, bytes, size, &wrote, 0);
}

void start(void)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char *name = argument(GetCommandLineA());
    int rc, reader;
    unsigned long n, rows = 0;
    if (LineInit() != ROWFETCH_OK || LineOpen(name) != ROWFETCH_OK)
        ExitProcess(2);
    while ((rc = RowFetch(row, (int)sizeof row)) == ROWFETCH_OK) {
        for (n = 0; row[n] != '\0'; ++n)
            ;
        put(out, row, n);
        put(out, "\n", 1);
        ++rows;
    }
    if (LineClose() != ROWFETCH_OK || rc != ROWFETCH_END)
        ExitProcess(1);
    if ((reader = LineOpenEx(name)) <= 0)
        ExitProcess(3);
    while ((rc = RowFetchEx(reader, row, (int)sizeof row)) == ROWFETCH_OK)
        --rows;
    ExitProcess(LineCloseEx(reader) == ROWFETCH_OK && rc == ROWFETCH_END && rows == 0 ? 0 : 4);
}
