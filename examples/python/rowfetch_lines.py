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
        with rowfetch.Rows(sys.argv[2], library=lib) as rows:
            for block in rows.blocks():  # whole lines, each ended by a line feed
                out.write(block)
    except OSError as error:
        sys.exit(f"rowfetch_lines.py: {error}")


if __name__ == "__main__":
    main()
