# SPDX-License-Identifier: MIT
"""One file's lines counted by Dask on a distributed.LocalCluster of N
worker processes of one thread each, N = 1, 2, 4, ... up to MAX:
rowfetch_dask.read_lines(path, blocksize) as bytes and as UTF-8 str,
against dask.bag.read_text(path, blocksize) (UTF-8 str, as it always
decodes), .count() of each.  A cluster is started for each N, runs every
repetition, interleaved (each starting with another method), and is
closed.  Prints medians as a Markdown table.

Every wait is bounded (--timeout seconds: the cluster's start, each count,
the close).  blocksize: bytes, or text such as "32MiB"; by default four
partitions for each worker at the largest N.

usage: bench_dask_ranges.py LIBRARY REPS MAX FILE [--blocksize B] [--timeout S]
"""
import logging
import os
import statistics
import sys
import time

import dask
import dask.bag
import dask.utils
import distributed

import rowfetch_dask


def option(args, name, default):
    if name not in args:
        return default
    at = args.index(name)
    value = args[at + 1]
    del args[at:at + 2]
    return value


def main():
    args = sys.argv[1:]
    blocksize = option(args, "--blocksize", None)
    timeout = float(option(args, "--timeout", "600"))
    if len(args) != 4:
        sys.exit(__doc__)
    library, reps, most, path = os.path.abspath(args[0]), int(args[1]), int(args[2]), os.path.abspath(args[3])
    size = os.path.getsize(path)
    blocksize = -(-size // (4 * most)) if blocksize is None else dask.utils.parse_bytes(blocksize)
    counts = []
    n = 1
    while n < most:
        counts.append(n)
        n *= 2
    counts.append(most)
    with open(path, "rb") as lines:
        expected = sum(1 for line in lines)

    methods = [("read_lines", lambda: rowfetch_dask.read_lines(path, blocksize=blocksize, library=library)),
               ("read_lines(utf-8)", lambda: rowfetch_dask.read_lines(path, blocksize=blocksize,
                                                                      encoding="utf-8", library=library)),
               ("read_text", lambda: dask.bag.read_text(path, blocksize=blocksize))]
    times = {}
    dask.config.set({"distributed.comm.timeouts.connect": f"{timeout}s"})
    for n in counts:
        started = time.perf_counter()
        with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None,
                                      silence_logs=logging.ERROR) as cluster, \
                distributed.Client(cluster, timeout=timeout) as client:
            client.wait_for_workers(n, timeout=timeout)
            print(f"{n} workers up in {time.perf_counter() - started:.1f} s", file=sys.stderr)
            # The workers import the modules and load the library, untimed.
            for label, bag in methods:
                client.compute(bag().count()).result(timeout=timeout)
            for rep in range(reps):
                for k in range(len(methods)):
                    label, bag = methods[(k + rep) % len(methods)]
                    start = time.perf_counter()
                    found = client.compute(bag().count()).result(timeout=timeout)
                    times.setdefault((n, label), []).append(time.perf_counter() - start)
                    if found != expected:
                        sys.exit(f"{path}: {label} found {found} lines on {n} workers, open() {expected}")
                print(f"{n} workers: repetition {rep + 1} of {reps} done", file=sys.stderr)
            client.close(timeout=timeout)
            cluster.close(timeout=timeout)

    print(f"Dask {dask.__version__}, distributed {distributed.__version__}, Python {sys.version.split()[0]}, "
          f"{os.path.basename(path)} ({size >> 20} MiB), blocksize {blocksize} "
          f"({-(-size // blocksize)} partitions), {reps} interleaved repetitions, medians\n")
    print("| N workers | read_lines (s) | read_lines(utf-8) (s) | read_text (s) | read_lines / read_text "
          "| read_lines(utf-8) / read_text |\n|---|---|---|---|---|---|")
    for n in counts:
        b, u, t = (statistics.median(times[(n, label)]) for label, _ in methods)
        print(f"| {n} | {b:.3f} | {u:.3f} | {t:.3f} | {b / t:.2f} | {u / t:.2f} |")


if __name__ == "__main__":
    main()
