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


def binary_open(lib, name):
    n = 0
    with open(name, "rb") as f:
        for line in f:
            n += 1
    return n


def text_open(lib, name):
    n = 0
    with open(name, encoding="utf-8") as f:
        for line in f:
            n += 1
    return n


def rows(lib, name):
    n = 0
    with rowfetch.Rows(lib, name) as r:
        for line in r:
            n += 1
    return n


def lines(lib, name):
    n = 0
    with rowfetch.Lines(lib, name) as r:
        for line in r:
            n += 1
    return n


# Each wrapper, and the reader of the language it is measured against.
METHODS = [("open(rb)", binary_open, None), ("open(utf-8)", text_open, None),
           ("rowfetch.Rows", rows, "open(rb)"), ("rowfetch.Lines", lines, "open(utf-8)")]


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
                label, run, _ = METHODS[(k + rep) % len(METHODS)]
                start = time.perf_counter()
                counts[label] = run(lib, name)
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
