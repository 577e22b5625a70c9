/* SPDX-License-Identifier: MIT */
/*
** lines: print a file's lines through rowfetch, linked as an ordinary
** shared library (rowcat shows loading it at run time instead).
**
** usage: lines file
*/
#include <stdio.h>

#include "rowfetch.h"

int main(int argc, char **argv)
{
    char line[ROWFETCH_LINE_LIMIT + 1]; /* room for any row and its NUL */
    int rc;
    if (argc != 2) {
        fputs("usage: lines file\n", stderr);
        return 2;
    }
    if (LineOpen(argv[1]) != ROWFETCH_OK) {
        fprintf(stderr, "lines: %s: cannot open for reading\n", argv[1]);
        return 1;
    }
    while ((rc = RowFetch(line, (int)sizeof line)) == ROWFETCH_OK)
        puts(line);
    LineClose();
    if (rc == ROWFETCH_ERROR) {
        fprintf(stderr, "lines: %s: read error\n", argv[1]);
        return 1;
    }
    return 0;
}
