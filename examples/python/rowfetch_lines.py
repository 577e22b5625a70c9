#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Print a file's rows through rowfetch, one per line, as bytes.

usage: rowfetch_lines.py LIBRARY FILE

LIBRARY is the full path of librowfetch.so (or rowfetch.dll).
"""
import sys

import rowfetch


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lib = rowfetch.load(sys.argv[1])
    out = sys.stdout.buffer
    try:
        with rowfetch.Rows(lib, sys.argv[2]) as rows:
            for row in rows:
                out.write(row + b"\n")
    except OSError as error:
        sys.exit(f"rowfetch_lines.py: {error}")


if __name__ == "__main__":
    main()
