# SPDX-License-Identifier: MIT
"""rowfetch_dask on a LocalCluster of two worker processes: the bag's lines
are those that Rows and Lines read from the whole files, for files with
every kind of line end, a UTF-8 mark, UTF-16 and long lines, cut into
several partitions each.  Reported skipped (status 77) when Dask or
distributed cannot be imported.  Every wait is bounded: on a timeout the
test says what it was waiting for.

usage: dask_check.py LIBRARY PYTHON_DIR WORK
"""
import os
import signal
import sys

library, python_dir, work = sys.argv[1:4]
try:
    import dask.bag  # noqa: F401
    import distributed
except ImportError as error:
    print(f"skipped: Dask cannot be imported here ({error}); tools/bootstrap all installs python3-dask"
          f" and python3-distributed for {sys.executable}")
    sys.exit(77)

sys.path.insert(0, python_dir)
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [python_dir, os.environ.get("PYTHONPATH")]))
import rowfetch  # noqa: E402
import rowfetch_dask  # noqa: E402

LIMIT = 240
waiting_for = "nothing yet"


def timed_out(signum, frame):
    raise TimeoutError(f"no result within {LIMIT} s while waiting for {waiting_for}")


def main():
    global waiting_for
    os.makedirs(work, exist_ok=True)
    text = "Zoë\t東京 😀\r\nmac\rline\n" + "é" * 20000 + "\r\n" + "\U0001F600" * 5000 + "\nlast"
    files = {
        "ends.txt": b"lf\ncr lf\r\nlone cr\rsub\x1a\n\n" + b"x" * 16383 + b"\n" + b"y" * 40000 + b"\r\n" +
                    b"".join(b"line %d\r\n" % i for i in range(2000)) + b"last without a line feed",
        "mark.txt": b"\xef\xbb\xbfmarked\r\n" + "ü".encode() * 17000 + b"\n" +
                    b"".join(b"%d\n" % i for i in range(3000)),
        "utf16.txt": text.encode("utf-16"),
    }
    paths = []
    for name, content in files.items():
        paths.append(os.path.join(work, name))
        with open(paths[-1], "wb") as f:
            f.write(content)
    lib = rowfetch.load(library)
    signal.signal(signal.SIGALRM, timed_out)
    signal.alarm(LIMIT)
    problems = []
    try:
        waiting_for = "a LocalCluster of 2 worker processes to start"
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            waiting_for = "2 workers to join"
            client.wait_for_workers(2)
            for options, encoding in ((rowfetch.BOM | rowfetch.CR_ENDS_LINE, None), (rowfetch.BOM, "utf-8"),
                                      (0, None)):
                want = []
                for path in paths:
                    reading = rowfetch.Rows(lib, path, options=options) if encoding is None else \
                        rowfetch.Lines(lib, path, encoding=encoding, options=options)
                    with reading as lines:
                        want += list(lines)
                # A list of paths with the library's path; a glob as bytes with the loaded library.
                for given, by in ((paths, library), (os.fsencode(os.path.join(work, "*.txt")), lib)):
                    bag = rowfetch_dask.read_lines(given, blocksize=9000, options=options, encoding=encoding,
                                                   library=by)
                    waiting_for = f"the bag of {given!r} under options {options}, encoding {encoding}"
                    got = bag.compute()
                    if bag.npartitions < 3 * len(paths):
                        problems.append(f"{bag.npartitions} partitions for {len(paths)} files")
                    if got != want:
                        wrong = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                                     min(len(got), len(want)))
                        problems.append(f"options {options}, encoding {encoding}: {len(got)} lines, {len(want)}"
                                        f" expected; line {wrong} differs")
            # What Lines refuses is refused here, at once, not by a worker.
            for what, arguments, error in (("encoding='bogus'", {"encoding": "bogus"}, LookupError),
                                           ("errors='bogus'", {"encoding": "utf-8", "errors": "bogus"}, LookupError),
                                           ("encoding='utf-7'", {"encoding": "utf-7"}, ValueError),
                                           ("options=1<<40", {"options": 1 << 40}, OverflowError)):
                try:
                    rowfetch_dask.read_lines(paths, **arguments)
                    problems.append(f"read_lines took {what}")
                except error:
                    pass
            waiting_for = "the cluster to close"
    except TimeoutError as error:
        problems.append(str(error))
    signal.alarm(0)
    if problems:
        sys.exit("\n".join(problems))
    print(f"rowfetch_dask: {len(paths)} files in several partitions each on 2 worker processes, as read whole")


if __name__ == "__main__":
    main()
