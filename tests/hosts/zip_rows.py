# SPDX-License-Identifier: MIT
# The Python wrapper's test: two files read at once, a line of each in turn
# (one through Rows, one through Lines), then the reason a failed open
# gives.  Also: the library loads by its bare name (the folder is on
# LD_LIBRARY_PATH), and a reader dropped unclosed is closed when collected,
# with a ResourceWarning; a failure of these exits with status 1.
#   python3 zip_rows.py LIBRARY FILE1 FILE2 MISSING [OPTIONS]
#   python3 zip_rows.py LIBRARY --since STATE FILE | --follow FILE | --resume FILE K...
import gc
import itertools
import os
import sys
import warnings

import rowfetch

lib = rowfetch.load(sys.argv[1])
out = sys.stdout.buffer
if sys.argv[2] == "--since":
    # The lines added since the position kept in a file.
    state, log = sys.argv[3:5]
    position = rowfetch.Position.loads(open(state).read()) if os.path.exists(state) else 0
    with rowfetch.Rows(lib, log, options=rowfetch.WHOLE_LINES, offset=position) as rows:
        if rows.restarted:
            sys.stderr.write("restarted\n")
        for row in rows:
            out.write(row + b"\n")
        position = rows.tell()
    with open(state, "w") as f:
        f.write(position.dumps())
    sys.exit(0)
if sys.argv[2] == "--resume":
    # K lines taken as text, then a new reader from the position after them.
    for count in map(int, sys.argv[4:]):
        with rowfetch.Lines(lib, sys.argv[3]) as lines:
            for _ in itertools.islice(lines, count):
                pass
            position = lines.tell()
        out.write(f"@ {position.dumps()}\n".encode())
        with rowfetch.Lines(lib, sys.argv[3], offset=position) as lines:
            out.writelines(line.encode() + b"\n" for line in lines)
    sys.exit(0)
if sys.argv[2] == "--follow":
    for row in rowfetch.follow(lib, sys.argv[3], interval=0.01):
        out.write(row + b"\n")
        out.flush()
        if row == b"END":
            sys.exit(0)
if os.name == "posix" and rowfetch.load(os.path.basename(sys.argv[1])).LineInit() != rowfetch.OK:
    sys.exit("the library by its bare name is not the library")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    dropped = rowfetch.Rows(lib, sys.argv[2])
    number = dropped._reader.number
    del dropped
    gc.collect()
if not any(issubclass(w.category, ResourceWarning) for w in caught) or lib.LineCloseEx(number) != rowfetch.ERROR:
    sys.exit("a Rows dropped unclosed was not closed with a ResourceWarning")
options = int(sys.argv[5]) if len(sys.argv) > 5 else 0
with rowfetch.Rows(lib, sys.argv[2], options=options) as a, \
        rowfetch.Lines(lib, sys.argv[3], errors="surrogateescape", options=options) as b:
    for row, line in itertools.zip_longest(a, b):
        if row is not None:
            out.write(row + b"\n")
        if line is not None:
            out.write(line.encode("utf-8", "surrogateescape") + b"\n")
try:
    rowfetch.Rows(lib, sys.argv[4])
except FileNotFoundError as error:
    out.write(f"open failed: {error.errno}\n".encode())
