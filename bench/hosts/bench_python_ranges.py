# SPDX-License-Identifier: MIT
"""One file's lines counted in N byte ranges by N processes
(ProcessPoolExecutor, each reading rowfetch.ranges(...)[i] through Rows),
for N = 1, 2, 4, ... up to MAX, against one Rows over the whole file and
against open(rb), in one interleaved run: every repetition runs every
method, starting with another one each time.  Prints medians as a
Markdown table, with the ranges' ratio to the C bound for N threads when
given (--bound, from rowfetch_bench --ranges on the same file: the larger
of one thread's time / N and N threads' pread+memchr time).

The worker processes are started, and have loaded the library, before the
clock runs: a timed run is rowfetch.ranges() and the N counts.

usage: bench_python_ranges.py LIBRARY REPS MAX FILE [--bound N=SECONDS,...]
"""
import concurrent.futures
import os
import statistics
import sys
import time

import rowfetch

_lib = None


def _load(library):
    global _lib
    _lib = rowfetch.load(library)


def count(lines):
    n = 0
    for line in lines:
        n += 1
    return n


def count_range(path, start, end):
    with rowfetch.Rows(_lib, path, start=start, end=end) as rows:
        return count(rows)


def parse_bound(text):
    bound = {}
    for item in filter(None, text.split(",")):
        n, seconds = item.split("=")
        bound[int(n)] = float(seconds)
    return bound


def main():
    args = sys.argv[1:]
    bound = {}
    if "--bound" in args:
        at = args.index("--bound")
        bound = parse_bound(args[at + 1])
        del args[at:at + 2]
    if len(args) != 4:
        sys.exit(__doc__)
    library, reps, most, path = args[0], int(args[1]), int(args[2]), args[3]
    _load(library)
    counts = []
    n = 1
    while n < most:
        counts.append(n)
        n *= 2
    counts.append(most)

    pools = {}
    try:
        for n in counts:
            pools[n] = concurrent.futures.ProcessPoolExecutor(max_workers=n, initializer=_load,
                                                              initargs=(library,))

        def by_ranges(n):
            cuts = rowfetch.ranges(_lib, path, n)
            return sum(pools[n].map(count_range, [path] * n, *zip(*cuts)))

        def one_reader():
            with rowfetch.Rows(_lib, path) as rows:
                return count(rows)

        def own_reader():
            with open(path, "rb") as lines:
                return count(lines)

        methods = [(f"ranges {n}", lambda n=n: by_ranges(n)) for n in counts]
        methods += [("Rows", one_reader), ("open(rb)", own_reader)]
        # Starts every worker's process, and reads the file into the page
        # cache, untimed.
        for n in counts:
            by_ranges(n)
        times = {}
        for rep in range(reps):
            found = {}
            for k in range(len(methods)):
                label, run = methods[(k + rep) % len(methods)]
                start = time.perf_counter()
                found[label] = run()
                times.setdefault(label, []).append(time.perf_counter() - start)
            if len(set(found.values())) != 1:
                sys.exit(f"{path}: the methods found different numbers of lines: {found}")
            print(f"repetition {rep + 1} of {reps} done", file=sys.stderr)
    finally:
        for pool in pools.values():
            pool.shutdown()

    median = {label: statistics.median(s) for label, s in times.items()}
    print(f"Python {sys.version.split()[0]}, {path.rsplit('/', 1)[-1]} ({os.path.getsize(path) >> 20} MiB), {reps} interleaved repetitions, "
          f"medians; ranges: ProcessPoolExecutor of N processes\n")
    print("| N | ranges (s) | one Rows (s) | open(rb) (s) | C bound (s) | ranges / C bound | one Rows / ranges |\n"
          "|---|---|---|---|---|---|---|")
    for n in counts:
        r = median[f"ranges {n}"]
        c = bound.get(n)
        print(f"| {n} | {r:.3f} | {median['Rows']:.3f} | {median['open(rb)']:.3f} | "
              f"{'' if c is None else f'{c:.3f}'} | {'' if c is None else f'{r / c:.2f}'} | "
              f"{median['Rows'] / r:.2f} |")


if __name__ == "__main__":
    main()
