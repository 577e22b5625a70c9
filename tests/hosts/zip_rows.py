# SPDX-License-Identifier: MIT
# The Python wrapper's test: two files read at once, a line of each in turn
# (one through Rows, one through Lines), then the reason a failed open
# gives.  Also: the library loads by its bare name (the folder is on
# LD_LIBRARY_PATH), and a reader dropped unclosed is closed when collected,
# with a ResourceWarning; a failure of these exits with status 1.
#   python3 zip_rows.py LIBRARY FILE1 FILE2 MISSING [OPTIONS]
#   python3 zip_rows.py LIBRARY --since STATE FILE | --follow FILE | --resume FILE K...
#   python3 zip_rows.py LIBRARY --ranges FILE OPTIONS CUTS... | --parallel FILE
import errno
import gc
import itertools
import os
import re
import subprocess
import sys
import textwrap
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
if sys.argv[2] == "--ranges":
    # For each CUTS, "c0,c1,...,ck": the lines of the ranges [c0, c1), ...
    # one after another (-1: no end), by Rows and Lines in turn, then "=".
    path, options = sys.argv[3], int(sys.argv[4])
    for cuts in sys.argv[5:]:
        bounds = [int(c) for c in cuts.split(",")]
        for i, (start, end) in enumerate(zip(bounds, bounds[1:])):
            end = None if end < 0 else end
            if i % 2:
                with rowfetch.Lines(lib, path, errors="surrogateescape", options=options, start=start,
                                    end=end) as lines:
                    out.writelines(line.encode("utf-8", "surrogateescape") + b"\n" for line in lines)
            else:
                with rowfetch.Rows(lib, path, options=options, start=start, end=end) as rows:
                    out.writelines(row + b"\n" for row in rows)
        out.write(b"=\n")
    # A position taken inside a range resumes inside it: no line of the
    # range is skipped, none of another range comes.
    for start, end in rowfetch.ranges(lib, path, 3):
        with rowfetch.Rows(lib, path, options=options, start=start, end=end) as rows:
            whole = list(rows)
        for k in range(len(whole) + 1):
            with rowfetch.Rows(lib, path, options=options, start=start, end=end) as rows:
                for _ in itertools.islice(rows, k):
                    pass
                position = rows.tell()
            with rowfetch.Rows(lib, path, options=options, start=start, end=end, offset=position) as rows:
                rest = list(rows)
            if len(rest) < len(whole) - k or rest != whole[len(whole) - len(rest):]:
                sys.exit(f"[{start}, {end}) after {k} of {len(whole)} lines: {position!r} gave {len(rest)} lines")
    # Python's own errors: ValueError for a range that is none, ESPIPE for a pipe.
    for start, end in ((-1, None), (5, 4), (0, -1)):
        try:
            rowfetch.Rows(lib, path, start=start, end=end).close()
            sys.exit(f"start={start}, end={end} was taken")
        except ValueError:
            pass
    read_end, write_end = os.pipe()
    for attempt in (lambda: rowfetch.Rows(lib, f"/dev/fd/{read_end}", start=0, end=10),
                    lambda: rowfetch.ranges(lib, f"/dev/fd/{read_end}", 2)):
        try:
            attempt()
            sys.exit("a pipe was read in a range")
        except OSError as error:
            if error.errno != errno.ESPIPE:
                raise
    sys.exit(0)
if sys.argv[2] == "--parallel":
    # The module's own example of threads and processes, run as a script
    # beside a copy of FILE named input.txt: it prints the count twice.
    example = re.search(r"\n(    import concurrent\.futures\n.*?)\n(?:\S|\Z)", rowfetch.__doc__, re.S).group(1)
    folder = os.path.dirname(os.path.abspath(sys.argv[3]))
    with open(os.path.join(folder, "count_lines.py"), "w") as f:
        f.write(textwrap.dedent(example))
    with open(sys.argv[3], "rb") as source, open(os.path.join(folder, "input.txt"), "wb") as target:
        target.write(source.read())
    run = subprocess.run([sys.executable, "count_lines.py"], cwd=folder, capture_output=True, timeout=120)
    out.write(run.stdout + run.stderr)
    sys.exit(run.returncode)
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
