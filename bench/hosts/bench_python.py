# SPDX-License-Identifier: MIT
"""Python's own line readers against the rowfetch wrapper, on the same
files, in one interleaved run: every repetition reads every file with
every method, starting with another method each time.  Prints medians, as
a Markdown table, with each wrapper's ratio to the reader it is measured
against.

usage: bench_python.py LIBRARY REPS FILE...
"""
import statistics
import sys
import time

import rowfetch


def count(lines):
    n = 0
    for line in lines:
        n += 1
    return n


# Each way to read a file's lines, and the reader of the language that a
# wrapper is measured against.
METHODS = [("open(rb)", lambda lib, name: open(name, "rb"), None),
           ("open(utf-8)", lambda lib, name: open(name, encoding="utf-8"), None),
           ("rowfetch.Rows", rowfetch.Rows, "open(rb)"),
           ("rowfetch.Lines", rowfetch.Lines, "open(utf-8)")]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    lib = rowfetch.load(sys.argv[1])
    reps, files = int(sys.argv[2]), sys.argv[3:]
    times = {}
    for rep in range(reps):
        for name in files:
            counts = {}
            for k in range(len(METHODS)):
                label, opener, _ = METHODS[(k + rep) % len(METHODS)]
                start = time.perf_counter()
                with opener(lib, name) as lines:
                    counts[label] = count(lines)
                times.setdefault((name, label), []).append(time.perf_counter() - start)
            if len(set(counts.values())) != 1:
                sys.exit(f"{name}: the methods found different numbers of lines: {counts}")
        print(f"repetition {rep + 1} of {reps} done", file=sys.stderr)
    print(f"Python {sys.version.split()[0]}, {reps} interleaved repetitions, medians\n")
    print("| file | method | seconds | ratio |\n|---|---|---|---|")
    for name in files:
        for label, _, against in METHODS:
            s = statistics.median(times[(name, label)])
            ratio = f"{s / statistics.median(times[(name, against)]):.2f} × {against}" if against else ""
            print(f"| {name.rsplit('/', 1)[-1]} | {label} | {s:.3f} | {ratio} |")


if __name__ == "__main__":
    main()
