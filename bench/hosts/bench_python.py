# SPDX-License-Identifier: MIT
"""Python's own line readers against the rowfetch wrapper, on the same
files, in one interleaved run: every repetition reads every file with
every method, starting with another method each time.  Prints medians, as
a Markdown table, with each wrapper's ratio to the reader it is measured
against.

usage: bench_python.py LIBRARY REPS FILE...
       bench_python.py --table [--dir DIR] [--mib 256] [--reps 5] [--python PYTHON]... [--library LIBRARY]
                       [--parts 4] [--lenient]

--table makes its own log-like files (lines of 60 to 160 bytes, 5% with
ERROR; a CR LF and a CR twin, a UTF-16 twin, and mostly non-ASCII text in
UTF-16) in DIR (default: a temporary folder, removed after), then times
the loop users write first, sum("ERROR" in line for line in reader), in a
separate process for each run, each wrapper's way beside Python's own
reader, interleaved (each repetition starts with the other of the pair),
for every newline= mode, Rows, UTF-16, and map_ranges() in --parts
processes against one Lines loop.  The first repetition of each pair also
counts and hashes every line of both (line ends taken off): a pair that
differs stops the run.  Prints a Markdown table per Python: medians and
their ratio.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import rowfetch
except ImportError:  # run from the source tree: the module beside the examples
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "python"))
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


WORDS = ("request served user session cache miss hit query took ms status ok retry upstream timeout "
         "connection reset worker queue job done started").split()
TEXT = ("Ошибка сервера запрос обработан пользователь сессия кэш "
        "東京 日本語 処理 完了 接続 失敗 "
        "😀 🚀 ✅ 数据库 查询 超时 Привет мир").split()


def make_files(folder, mib):
    """The logs, written once: name -> path."""
    rnd = random.Random(1)
    target = mib << 20
    lines, size = [], 0
    while size < target:
        level = "ERROR" if rnd.random() < 0.05 else rnd.choice(("INFO", "DEBUG", "WARN"))
        length = rnd.randint(60, 160)
        line = (f"2026-12-16T{rnd.randint(0, 23):02d}:{rnd.randint(0, 59):02d}:{rnd.randint(0, 59):02d}."
                f"{rnd.randint(0, 999):03d}Z {level} [w{rnd.randint(1, 64)}] ")
        while len(line) < length:
            line += rnd.choice(WORDS) + " "
        lines.append(line[:length - 1])
        size += length
    text, text_size = [], 0
    while text_size < target // 2:
        length = rnd.randint(20, 55)  # characters: 60 to 160 bytes in UTF-8
        line = "ERROR " if rnd.random() < 0.05 else ""
        while len(line) < length:
            line += rnd.choice(TEXT) + " "
        text.append(line[:length])
        text_size += len(line[:length].encode("utf-16-le")) + 2
    files = {}
    for name, content in (("log-lf.txt", ("\n".join(lines) + "\n").encode()),
                          ("log-crlf.txt", ("\r\n".join(lines) + "\r\n").encode()),
                          ("log-cr.txt", ("\r".join(lines) + "\r").encode()),
                          ("log-utf16.txt", ("\n".join(lines) + "\n").encode("utf-16")),
                          ("text-utf16.txt", ("\n".join(text) + "\n").encode("utf-16"))):
        files[name] = os.path.join(folder, name)
        if not os.path.exists(files[name]) or os.path.getsize(files[name]) != len(content):
            with open(files[name], "wb") as f:
                f.write(content)
    return files


def _errors(lines):
    """The loop of the many-cores pair, in each process."""
    return sum("ERROR" in line for line in lines)


def _opener(method, library):
    """What a child times: a reader to loop over, or the whole count."""
    kind, _, argument = method.partition(":")
    newline = {"none": None, "empty": "", "lf": "\n", "cr": "\r", "crlf": "\r\n"}.get(argument)
    if kind == "open-rb":
        return lambda path: open(path, "rb")
    if kind == "rows":
        return lambda path: rowfetch.Rows(path, library=library)
    if kind == "open":
        return lambda path: open(path, encoding="utf-8", newline=newline)
    if kind == "lines":
        return lambda path: rowfetch.Lines(path, encoding="utf-8", newline=newline, library=library)
    if kind == "open-utf16":
        return lambda path: open(path, encoding="utf-16")
    if kind == "lines-utf16":
        return lambda path: rowfetch.Lines(path, encoding="utf-16", library=library)
    raise ValueError(method)


def _line_end(method):
    kind, _, argument = method.partition(":")
    if kind in ("open-rb", "rows"):
        return b"\n" if kind == "open-rb" else None
    if kind.startswith("lines"):
        return None
    return {"cr": "\r", "crlf": "\r\n", "empty": ("\r\n", "\n", "\r")}.get(argument, "\n")


def child(method, path, library, verify):
    lib = rowfetch.load(library)
    rowfetch._library = lib
    if method.startswith("map_ranges"):
        parts = int(method.partition(":")[2])
        start = time.perf_counter()
        hits = sum(rowfetch.map_ranges(_errors, path, parts, encoding="utf-8", library=library))
        seconds = time.perf_counter() - start
        result = {"seconds": seconds, "hits": hits}
    else:
        opener = _opener(method, lib)
        marker = b"ERROR" if method in ("open-rb", "rows") else "ERROR"
        start = time.perf_counter()
        with opener(path) as reader:
            hits = sum(marker in line for line in reader)
        seconds = time.perf_counter() - start
        result = {"seconds": seconds, "hits": hits}
        if verify:
            end, digest, count = _line_end(method), hashlib.sha256(), 0
            ends = end if isinstance(end, tuple) else (end,) if end else ()
            with opener(path) as reader:
                for line in reader:
                    for e in ends:
                        if line.endswith(e):
                            line = line[:-len(e)]
                            break
                    data = line if isinstance(line, bytes) else line.encode("utf-8", "surrogatepass")
                    digest.update(b"%d:" % len(data) + data)
                    count += 1
            result.update(lines=count, hash=digest.hexdigest())
    print(json.dumps(result))


# (label, file, method, reference method)
PAIRS = [("Lines, newline=None", "log-lf.txt", "lines:none", "open:none"),
         ('Lines, newline=""', "log-lf.txt", "lines:empty", "open:empty"),
         (r'Lines, newline="\n"', "log-lf.txt", "lines:lf", "open:lf"),
         ("Lines, newline=None, CR LF file", "log-crlf.txt", "lines:none", "open:none"),
         (r'Lines, newline="\r\n", CR LF file', "log-crlf.txt", "lines:crlf", "open:crlf"),
         (r'Lines, newline="\r", CR file', "log-cr.txt", "lines:cr", "open:cr"),
         ("Rows", "log-lf.txt", "rows", "open-rb"),
         ("Lines(utf-16), mostly ASCII", "log-utf16.txt", "lines-utf16", "open-utf16"),
         ("Lines(utf-16), mostly non-ASCII", "text-utf16.txt", "lines-utf16", "open-utf16")]


def table(args):
    folder = args.dir or tempfile.mkdtemp(prefix="bench_python.")
    os.makedirs(folder, exist_ok=True)
    try:
        files = make_files(folder, args.mib)
        pairs = PAIRS + [(f"map_ranges(), {args.parts} processes, against one Lines loop", "log-lf.txt",
                          f"map_ranges:{args.parts}", "lines:none")]
        for python in args.python or [sys.executable]:
            run_table(python, files, pairs, args)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)


def run_table(python, files, pairs, args):
    version = subprocess.run([python, "-c", "import sys; print(sys.version.split()[0])"], capture_output=True,
                             text=True, check=True).stdout.strip()
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        filter(None, [os.path.dirname(os.path.abspath(rowfetch.__file__)), os.environ.get("PYTHONPATH")])))
    times, unsupported = {}, {}
    for rep in range(args.reps):
        for label, name, method, against in pairs:
            if label in unsupported:
                continue
            results = {}
            for which in ((method, against) if rep % 2 == 0 else (against, method)):
                run = subprocess.run([python, os.path.abspath(__file__), "--child", which, files[name],
                                      args.library] + (["--verify"] if rep == 0 else []),
                                     capture_output=True, text=True, env=environment)
                if run.returncode != 0:
                    last = (run.stderr.strip().splitlines() or ["?"])[-1]
                    if not args.lenient:
                        sys.exit(f"{label}: {which} failed under {python}:\n{run.stderr}")
                    unsupported[label] = last
                    break
                results[which] = json.loads(run.stdout)
                times.setdefault((label, which), []).append(results[which]["seconds"])
            if label in unsupported:
                continue
            a, b = results[method], results[against]
            same = ("hits",) + (("lines", "hash") if rep == 0 and "lines" in a and "lines" in b else ())
            if any(a[k] != b[k] for k in same):
                sys.exit(f"{label}: {method} and {against} differ under {python}: {a} against {b}")
        print(f"{python}: repetition {rep + 1} of {args.reps} done", file=sys.stderr)
    print(f"\nPython {version} ({python}), files of {args.mib} MiB, {args.reps} interleaved runs of separate"
          f" processes each, medians; the loop: sum(\"ERROR\" in line for line in reader)\n")
    print("| workload | file | rowfetch (s) | Python's own (s) | ratio |\n|---|---|---|---|---|")
    for label, name, method, against in pairs:
        if label in unsupported:
            print(f"| {label} | {name} | {unsupported[label][:60]} | | |")
            continue
        mine, theirs = statistics.median(times[(label, method)]), statistics.median(times[(label, against)])
        print(f"| {label} | {name} | {mine:.3f} | {theirs:.3f} | {mine / theirs:.2f} |")


def parse():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--table", action="store_true")
    parser.add_argument("--dir")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--python", action="append")
    parser.add_argument("--parts", type=int, default=4)
    parser.add_argument("--lenient", action="store_true", help="a pair that fails (an older module) is reported,"
                        " not fatal")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--library", default=os.path.join(here, "..", "..", "build", "default", "librowfetch.so"))
    return parser.parse_args()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], sys.argv[3], sys.argv[4], "--verify" in sys.argv[5:])
    elif sys.argv[1:2] == ["--table"]:
        table(parse())
    else:
        main()
