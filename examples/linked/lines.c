/* SPDX-License-Identifier: MIT */
/*
** lines: print a file's lines through rowfetch, linked as an ordinary
** shared library (rowcat shows loading it at run time instead), many
** lines per call.
**
** usage: lines file
*/
#include <stdio.h>
#include <string.h>

#include "rowfetch.h"

int main(int argc, char **argv)
{
    static char batch[65536]; /* at least ROWFETCH_MANY_MIN (16384) */
    int reader, got;
    if (argc != 2) {
        fputs("usage: lines file\n", stderr);
        return 2;
    }
    if ((reader = LineOpenEx(argv[1])) == ROWFETCH_ERROR) {
        fprintf(stderr, "lines: %s: cannot open for reading\n", argv[1]);
        return 1;
    }
    /* Whole lines, each followed by one LF: as many as fit in each call. */
    while ((got = RowFetchManyEx(reader, batch, (int)sizeof batch)) > 0) {
        for (char *p = batch, *lf; p < batch + got; p = lf + 1) {
            lf = memchr(p, '\n', (size_t)(batch + got - p));
            fwrite(p, 1, (size_t)(lf - p), stdout); /* a whole line, NUL bytes and all */
            putchar('\n');
        }
    }
    LineCloseEx(reader);
    if (got == ROWFETCH_ERROR) {
        fprintf(stderr, "lines: %s: read error\n", argv[1]);
        return 1;
    }
    return 0;
}
