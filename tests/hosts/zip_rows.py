# SPDX-License-Identifier: MIT
# The Python wrapper's test: two files read at once, row by row in turn,
# then the reason a failed open gives.
#   python3 zip_rows.py LIBRARY FILE1 FILE2 MISSING
import itertools
import sys

import rowfetch

lib = rowfetch.load(sys.argv[1])
out = sys.stdout.buffer
with rowfetch.Rows(lib, sys.argv[2]) as a, rowfetch.Rows(lib, sys.argv[3]) as b:
    for pair in itertools.zip_longest(a, b):
        for row in pair:
            if row is not None:
                out.write(row + b"\n")
try:
    rowfetch.Rows(lib, sys.argv[4])
except FileNotFoundError as error:
    out.write(f"open failed: {error.errno}\n".encode())
