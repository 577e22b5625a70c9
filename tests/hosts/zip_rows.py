# SPDX-License-Identifier: MIT
# The Python wrapper's test: two files read at once, a line of each in turn
# (one through Rows, one through Lines), then the reason a failed open
# gives.
#   python3 zip_rows.py LIBRARY FILE1 FILE2 MISSING
import itertools
import sys

import rowfetch

lib = rowfetch.load(sys.argv[1])
out = sys.stdout.buffer
with rowfetch.Rows(lib, sys.argv[2]) as a, rowfetch.Lines(lib, sys.argv[3], errors="surrogateescape") as b:
    for row, line in itertools.zip_longest(a, b):
        if row is not None:
            out.write(row + b"\n")
        if line is not None:
            out.write(line.encode("utf-8", "surrogateescape") + b"\n")
try:
    rowfetch.Rows(lib, sys.argv[4])
except FileNotFoundError as error:
    out.write(f"open failed: {error.errno}\n".encode())
