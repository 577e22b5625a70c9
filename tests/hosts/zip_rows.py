# SPDX-License-Identifier: MIT
# The Python wrapper's test: two files read at once, a line of each in turn
# (one through Rows, one through Lines), then the reason a failed open
# gives.  Also: the library loads by its bare name (the folder is on
# LD_LIBRARY_PATH), and a reader dropped unclosed is closed when collected,
# with a ResourceWarning; a failure of these exits with status 1.
#   python3 zip_rows.py LIBRARY FILE1 FILE2 MISSING [OPTIONS]
#   python3 zip_rows.py LIBRARY --since STATE FILE | --follow FILE | --resume FILE K...
#   python3 zip_rows.py LIBRARY --ranges FILE OPTIONS CUTS... | --parallel FILE
#   python3 zip_rows.py LIBRARY --surface WORK
import copy
import errno
import functools
import gc
import io
import itertools
import os
import pathlib
import pickle
import pydoc
import random
import re
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import rowfetch


def lines_of(content, encoding, newline=None):
    """What open(encoding=..., newline=...) gives, line ends taken off."""
    return [line.rstrip("\r\n") for line in io.TextIOWrapper(io.BytesIO(content), encoding, newline=newline)]


def expect(problems, what, call, error, text=None):
    """call() must raise error (its message holding text)."""
    try:
        call()
    except error as raised:
        if text is None or text in str(raised):
            return
        problems.append(f"{what}: {type(raised).__name__}({raised})")
        return
    except Exception as raised:  # noqa: BLE001 - any other is the fault reported
        problems.append(f"{what}: {type(raised).__name__}({raised}), not {error.__name__}")
        return
    problems.append(f"{what}: no {error.__name__}")


def surface(lib, work):
    """The module as a Python user meets it: old call forms, encodings as
    open() decodes them, refusals, closed readers, repr, help, __version__,
    blocks, alone and mixed with single lines, ranges through blocks, and
    count()."""
    problems = []
    path = os.path.join(work, "surface.txt")
    content = (b"first\r\nsecond\rthird\n\n" + "é".encode() * 9000 + b"\n" + b"y" * 16383 + b"\n" +
               b"".join(b"%d\n" % i for i in range(5000)) + b"z" * 32766 + b"\nlast")
    with open(path, "wb") as f:
        f.write(content)
    rows = [line.replace(b"\r", b"") for line in content.split(b"\n")]

    # Calls written for 1.6 and 1.7, a library first, and library=.
    for what, call in (("Rows(lib, name)", lambda: list(rowfetch.Rows(lib, path))),
                       ("Rows(lib, name, size, options, offset)", lambda: list(rowfetch.Rows(lib, path, 16384, 0, 0))),
                       ("Rows(name, library=lib)", lambda: list(rowfetch.Rows(path, library=lib))),
                       ("Rows(pathlib.Path)", lambda: list(rowfetch.Rows(pathlib.Path(path)))),
                       ("Rows(bytes)", lambda: list(rowfetch.Rows(os.fsencode(path)))),
                       ("Lines(lib, name, encoding, errors)",
                        lambda: [line.encode() for line in rowfetch.Lines(lib, path, "utf-8", "strict")])):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ResourceWarning)
            if call() != rows:
                problems.append(f"{what} gave other lines")
    if rowfetch.ranges(lib, path, 3) != rowfetch.ranges(path, 3) or rowfetch.ranges(path, 1) != [(0, len(content))]:
        problems.append(f"ranges: {rowfetch.ranges(lib, path, 3)} and {rowfetch.ranges(path, 3)}")
    expect(problems, "a library first and as library=", lambda: rowfetch.Rows(lib, path, library=lib), TypeError)
    follower = rowfetch.follow(path, interval=0.01)
    if list(itertools.islice(follower, 3)) != [b"first", b"secondthird", b""]:
        problems.append("follow() without a library")
    follower.close()

    # Lines against open(): each encoding, its other names, marks, newline=.
    text = "a\u00e9\r\nb\u4e2d\rc\n\u00fc" + "\U0001F600" * 6000 + "\n\n\u0436" * 3 + "\nlast"
    cases = [("utf-8", text.encode()), ("UTF8", text.encode()), ("u8", text.encode()),
             ("utf-8", b"\xef\xbb\xbf" + text.encode()), ("utf-8-sig", b"\xef\xbb\xbf" + text.encode()),
             ("utf_8_sig", text.encode()), ("utf-16", text.encode("utf-16-le")),
             ("utf-16", b"\xff\xfe" + text.encode("utf-16-le")), ("UTF16", b"\xfe\xff" + text.encode("utf-16-be")),
             ("utf-16-le", text.encode("utf-16-le")), ("utf_16_le", text.encode("utf-16-le")),
             ("utf-16-be", text.encode("utf-16-be")), ("UTF-16BE", text.encode("utf-16-be")),
             ("latin-1", text.encode("latin-1", "replace")), ("cp1252", text.encode("cp1252", "replace")),
             ("ascii", text.encode("ascii", "replace")), ("shift_jis", text.encode("shift_jis", "replace")),
             ("gbk", text.encode("gbk", "replace"))]
    native = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"
    for i, (encoding, data) in enumerate(cases):
        case = os.path.join(work, f"encoding{i}.txt")
        with open(case, "wb") as f:
            f.write(data)
        decoding = encoding
        if encoding.lower().replace("_", "-") in ("utf-16", "utf16") and data[:2] not in (b"\xff\xfe", b"\xfe\xff"):
            # open() refuses UTF-16 without a mark; Lines reads it in the
            # machine's byte order, as bytes.decode("utf-16") does.
            decoding = native
        want = lines_of(data, decoding)
        for newline in (None, ""):
            with rowfetch.Lines(case, encoding=encoding, newline=newline) as lines:
                got = list(lines)
            if got != want:
                wrong = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
                problems.append(f"Lines({encoding!r}, newline={newline!r}) on {data[:4]!r}...: {len(got)} lines,"
                                f" {len(want)} from open(); line {wrong} differs")
        # newline="\n": only LF ends a line, and CRs are dropped.
        with rowfetch.Lines(case, encoding=encoding, newline="\n") as lines:
            if list(lines) != [line.replace("\r", "") for line in lines_of(data, decoding, "\n")]:
                problems.append(f"Lines({encoding!r}, newline='\\n') differs from open(newline='\\n') less its CRs")
        # newline="\r" and "\r\n": the lines of open(), cut by the module
        # itself, across batches of the least size.
        for newline in ("\r", "\r\n"):
            want_here = [line[:-len(newline)] if line.endswith(newline) else line
                         for line in io.TextIOWrapper(io.BytesIO(data), decoding, newline=newline)]
            with rowfetch.Lines(case, encoding=encoding, newline=newline, size=16384) as lines:
                if list(lines) != want_here or "closed" in repr(lines):
                    problems.append(f"Lines({encoding!r}, newline={newline!r}) differs from open()")
            if not lines.closed or "[closed]" not in repr(lines):
                problems.append(f"Lines(newline={newline!r}) after its with block: {lines!r}")
            expect(problems, f"next() on a closed Lines(newline={newline!r})", lambda: next(lines), ValueError)
    broken = os.path.join(work, "broken.txt")
    with open(broken, "wb") as f:
        f.write(b"ok\nbad \xff byte\n\xc3\n")
    for errors in ("replace", "surrogateescape", "ignore", "backslashreplace"):
        with rowfetch.Lines(broken, errors=errors) as lines:
            if list(lines) != lines_of_errors(broken, errors):
                problems.append(f"Lines(errors={errors!r}) differs from open()")
    for newline in ("\r", "\r\n"):
        for errors in ("replace", "surrogateescape", "ignore", "backslashreplace"):
            with rowfetch.Lines(broken, errors=errors, newline=newline) as lines, \
                    open(broken, encoding="utf-8", errors=errors, newline=newline) as f:
                if list(lines) != [line[:-len(newline)] if line.endswith(newline) else line for line in f]:
                    problems.append(f"Lines(errors={errors!r}, newline={newline!r}) differs from open()")
        expect(problems, f"invalid UTF-8 under errors='strict', newline={newline!r}",
               lambda: list(rowfetch.Lines(broken, newline=newline)), UnicodeDecodeError)
    expect(problems, "invalid UTF-8 under errors='strict'", lambda: list(rowfetch.Lines(broken)), UnicodeDecodeError)

    # Refused at once, before the file is read (a missing file would say so).
    missing = os.path.join(work, "missing.txt")
    for kwargs, error, text_ in (({"encoding": "no-such-codec"}, LookupError, "no-such-codec"),
                                 ({"encoding": "base64"}, LookupError, "not a text encoding"),
                                 ({"encoding": "utf-32"}, ValueError, "utf-32"),
                                 ({"encoding": "cp037"}, ValueError, "cp037"),
                                 ({"encoding": "utf-7"}, ValueError, "utf-7"),
                                 ({"encoding": "iso2022_jp"}, ValueError, "iso2022_jp"),
                                 ({"errors": "no-such-handler"}, LookupError, "no-such-handler"),
                                 ({"newline": "\r", "start": 5}, ValueError, "newline"),
                                 ({"newline": "x"}, ValueError, "newline"),
                                 ({"encoding": 5}, TypeError, None)):
        expect(problems, f"Lines(missing, {kwargs})", lambda: rowfetch.Lines(missing, **kwargs), error, text_)
    for name, error in ((None, TypeError), (missing, FileNotFoundError), (work, IsADirectoryError),
                        (path + "\0x", ValueError), ("", FileNotFoundError)):
        expect(problems, f"Rows({name!r})", lambda: rowfetch.Rows(name), error)
    expect(problems, "size below 16384", lambda: rowfetch.Rows(path, size=100), ValueError)

    # Closed readers raise as closed files do; repr names the file.
    for kind, extra in ((rowfetch.Rows, {}), (rowfetch.Lines, {"encoding": "utf-8"})):
        with kind(path) as reading:
            first = next(reading)
            shown = repr(reading)
        if f"name={path!r}" not in shown or any(f"{k}={v!r}" not in shown for k, v in extra.items()):
            problems.append(f"repr: {shown}")
        if "closed" not in repr(reading) or not reading.closed:
            problems.append(f"repr of a closed {kind.__name__}: {reading!r}")
        for what, call in (("next()", lambda: next(reading)), ("a loop", lambda: [x for x in reading]),
                           ("blocks()", lambda: reading.blocks()), ("tell()", lambda: reading.tell()),
                           ("next() again", lambda: next(reading))):
            expect(problems, f"{kind.__name__} closed after a with block: {what}", call, ValueError,
                   "I/O operation on closed file.")
        reading = kind(path)
        try:
            for n, line in enumerate(reading):  # closed inside the loop: the next turn raises
                reading.close()
            problems.append(f"{kind.__name__} closed in a loop went on")
        except ValueError:
            pass
        if n != 0 or first not in (b"first", "first"):
            problems.append(f"{kind.__name__} closed in a loop gave {n + 1} lines")
    for page, holds in ((pydoc.render_doc(rowfetch), ("Rows(", "blocks", "ranges(", rowfetch.__version__)),
                        (pydoc.render_doc(rowfetch.Lines), ("encoding", "newline", "blocks", "close"))):
        for word in holds:
            if word not in page:
                problems.append(f"help() lacks {word!r}")
        if "chain" in page or "from_iterable" in page:
            problems.append("help() shows itertools.chain")
    header = os.path.join(os.path.dirname(os.path.abspath(rowfetch.__file__)), "..", "..", "include", "rowfetch.h")
    version = re.search(r'#define ROWFETCH_VERSION "([^"]+)"', open(header).read()).group(1)
    if rowfetch.__version__ != version:
        problems.append(f"rowfetch.__version__ is {rowfetch.__version__}, the header's {version}")

    # At the end a loop ends; another reads on, as over a file that grew.
    growing = os.path.join(work, "growing.txt")
    with open(growing, "wb") as f:
        f.write(b"a\nb\n")
    with rowfetch.Rows(growing) as reading:
        seen = [list(reading), next(reading, None)]
        with open(growing, "ab") as f:
            f.write(b"c\n")
        seen += [list(reading), list(reading)]
    if seen != [[b"a", b"b"], None, [b"c"], []]:
        problems.append(f"a loop after the end, the file grown: {seen}")

    # Blocks: whole lines, each ended by a line feed; mixed with single
    # lines in a random order, every line once.
    whole = b"".join(row + b"\n" for row in rows)
    rng = random.Random(3)
    for kind, encode in ((rowfetch.Rows, bytes), (functools.partial(rowfetch.Lines, newline="\n"), str.encode)):
        for size in (16384, 100000):
            with kind(path, size=size) as reading:
                blocks = [encode(block) for block in reading.blocks()]
            if b"".join(blocks) != whole or not all(block.endswith(b"\n") for block in blocks):
                problems.append(f"{kind}(size={size}).blocks(): {len(b''.join(blocks))} bytes of {len(whole)}")
        for trial in range(20):
            got = []
            with kind(path, size=16384) as reading:
                blocks = reading.blocks()
                for _ in range(60):
                    if rng.random() < 0.3:
                        block = next(blocks, None)
                        got.append(b"" if block is None else encode(block))
                        if rng.random() < 0.3:
                            blocks = reading.blocks()  # another, where the first stopped
                    else:
                        line = next(reading, None)
                        got.append(b"" if line is None else encode(line) + b"\n")
                got += [encode(line) + b"\n" for line in reading]
            if b"".join(got) != whole:
                problems.append(f"{kind}: blocks and lines mixed (trial {trial}) lost or repeated a line")
                break
    # One file in ranges, counted through blocks and by count().
    for parts in (1, 2, 3, 7):
        counted, joined, by_library = 0, b"", 0
        for start, end in rowfetch.ranges(path, parts):
            with rowfetch.Rows(path, start=start, end=end) as reading:
                for block in reading.blocks():
                    counted += block.count(b"\n")
                    joined += block
            with rowfetch.Rows(path, start=start, end=end) as reading:
                by_library += reading.count()
        if counted != len(rows) or joined != whole or by_library != len(rows):
            problems.append(f"{parts} ranges: {counted} lines through blocks, {by_library} by count(), of {len(rows)}")

    # count(): what a loop over the rest would count, after lines, blocks
    # and the pieces of a line taken, with and without a last line feed.
    for data in (b"", b"a\nb\n", b"a\nb", b"x" * 16383, b"x" * 16383 + b"\n", b"x" * 40000, b"\n\n",
                 b"y\n" + b"x" * 32766 + b"\nz", b"q\r\nw\rz\x1a\n\r", content):
        case = os.path.join(work, "count.txt")
        with open(case, "wb") as f:
            f.write(data)
        for options in (0, rowfetch.CR_ENDS_LINE, rowfetch.WHOLE_LINES):
            with rowfetch.Rows(case, options=options, size=16384) as reading:
                want = len(list(reading))
            for taken in range(4):
                with rowfetch.Rows(case, options=options, size=16384) as reading:
                    blocks = reading.blocks()
                    got = sum(len(list(itertools.islice(reading, 1))) if k % 2 else
                              next(blocks, b"").count(b"\n") for k in range(taken))
                    got += reading.count()
                    if got != want or list(reading):
                        problems.append(f"count() of {data[:8]!r}... ({len(data)} bytes), options {options},"
                                        f" after {taken} takes: {got} lines of {want}")

    # After an exception the reader goes on, as a file does: a bad line
    # raises once and the lines after it, in its batch too, still come,
    # through single lines and through blocks; a loop that raised is
    # followed by one that reads what the file gained since.
    bad = os.path.join(work, "bad_line.txt")
    numbers = [b"%d" % i for i in range(50000)]
    want = [n.decode() for n in numbers[:30000] + numbers[30001:]]
    for how in ("lines", "blocks"):
        with open(bad, "wb") as f:
            f.write(b"\n".join(numbers[:30000] + [b"\xff"] + numbers[30001:]) + b"\n")
        got, failures = [], 0
        with rowfetch.Lines(bad) as reading:
            for _ in range(5):
                try:
                    if how == "lines":
                        got.extend(reading)
                    else:
                        got.extend(line for block in reading.blocks() for line in block.split("\n")[:-1])
                    break
                except UnicodeDecodeError:
                    failures += 1
            with open(bad, "ab") as f:
                f.write(b"grown\n")
            after = list(reading)
        if got != want or failures != 1 or after != ["grown"]:
            problems.append(f"a bad line through {how}: {len(got)} lines of {len(want)}, {failures} errors,"
                            f" then {after[:3]}")

    # A last line without its line feed whose bytes decode to nothing is no
    # line, as in open(); one with its line feed is an empty line.
    for data, encoding, errors in ((b"\xef\xbb\xbf", "utf-8-sig", "strict"), (b"\xff", "utf-8", "ignore"),
                                   (b"a\n\xff", "utf-8", "ignore"), (b"a\n\xff\n", "utf-8", "ignore"),
                                   (b"a\n" + b"\xff" * 40000, "utf-8", "ignore"),
                                   (b"x\n" * 70000 + b"\xff", "utf-8", "ignore"), (b"\xff\xfe", "utf-16", "strict"),
                                   (b"\xef\xbb\xbfa\n\r\xff", "utf-8-sig", "ignore")):
        case = os.path.join(work, "empty_last.txt")
        with open(case, "wb") as f:
            f.write(data)
        want = [line.rstrip("\r\n") for line in io.TextIOWrapper(io.BytesIO(data), encoding, errors)]
        for how, take in (("lines", list), ("blocks", lambda r: [line for block in r.blocks()
                                                                   for line in block.split("\n")[:-1]])):
            with rowfetch.Lines(case, encoding=encoding, errors=errors) as reading:
                got = take(reading)
            if got != want:
                problems.append(f"{data[:12]!r} ({len(data)} bytes) as {encoding}, {errors}, through {how}:"
                                f" {got[-2:]} at the end, not {want[-2:]} ({len(got)} lines of {len(want)})")

    # Type checkers see what a file's types would show: the reader from
    # `with`, bytes from Rows, str from Lines, and a name that is no path
    # refused.  Only when a mypy is installed.
    mypy = shutil.which("mypy")
    if mypy is None:
        print("type hints: skipped, no mypy installed")
    else:
        user = os.path.join(work, "typed_user.py")
        with open(user, "w") as f:
            f.write("import rowfetch\n"
                    "with rowfetch.Rows('x') as rows:\n    reveal_type(rows)\n"
                    "    for row in rows:\n        reveal_type(row)\n"
                    "for line in rowfetch.Lines('x', encoding='latin-1'):\n    reveal_type(line)\n"
                    "rowfetch.Rows(123)\n")
        environment = dict(os.environ, MYPYPATH=os.path.dirname(os.path.abspath(rowfetch.__file__)))
        checked = subprocess.run([mypy, "--strict", "--no-incremental", "--follow-imports=silent", user],
                                 capture_output=True, text=True, env=environment, timeout=300)
        found = re.findall(r"typed_user\.py:(\d+): (?:note: Revealed type is \"([^\"]+)\"|error: .*\[(\S+)\])",
                           checked.stdout)
        want = [("3", "rowfetch.Rows", ""), ("5", "builtins.bytes", ""), ("7", "builtins.str", ""),
                ("8", "", "call-overload")]
        if found != want:
            problems.append(f"mypy --strict on a user's program: {found}, not {want}\n{checked.stdout}")

    # Arguments open() would refuse are refused as open() refuses them, and
    # numbers past the C types' range before the file is opened or memory
    # taken (ctypes would cut them to their low bits).
    missing = os.path.join(work, "no such file")
    for what, call, error, text in (
            ("newline=5", lambda: rowfetch.Lines(path, newline=5), TypeError, "newline"),
            ("newline='bogus'", lambda: rowfetch.Lines(path, newline="bogus"), ValueError,
             "illegal newline value: bogus"),
            ("newline='\\r' and options", lambda: rowfetch.Lines(path, newline="\r", options=rowfetch.BOM),
             ValueError, "newline"),
            ("options=1<<40", lambda: rowfetch.Rows(missing, options=1 << 40), OverflowError, "options"),
            ("options=-1", lambda: rowfetch.Rows(missing, options=-1), ValueError, "options"),
            ("size=2**31", lambda: rowfetch.Rows(missing, size=2**31), OverflowError, "size"),
            ("start=2**63", lambda: rowfetch.Rows(missing, start=2**63), OverflowError, "start"),
            ("end=2**64", lambda: rowfetch.Rows(missing, end=2**64), OverflowError, "end"),
            ("offset=-1", lambda: rowfetch.Lines(missing, offset=-1), ValueError, "offset"),
            ("offset=2**63", lambda: rowfetch.Rows(missing, offset=2**63), OverflowError, "offset")):
        expect(problems, what, call, error, text)

    # library= takes a path as well as a loaded library, as rowfetch_dask does.
    with rowfetch.Rows(path, library=lib._name) as reading:
        if next(reading) != b"first":
            problems.append("library= a path read another file")

    # Copies and pickles are refused, as a file refuses them: a copy would
    # share the open reader and close it when dropped.
    with rowfetch.Lines(path) as reading:
        for how, call in (("copy", copy.copy), ("deepcopy", copy.deepcopy), ("pickle", pickle.dumps)):
            expect(problems, f"{how} of a Lines", lambda: call(reading), TypeError, "Lines")
        if reading.closed or next(reading) != "first":
            problems.append("a refused copy closed the reader")

    # A reader dropped in the middle of a loop is closed at once, not when
    # the cycle collector runs, with a ResourceWarning as a file gives.
    gc.disable()
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            dropped = rowfetch.Rows(path)
            next(dropped)
            used, number = dropped._reader.lib, dropped._reader.number
            del dropped
        if used.LineCloseEx(number) != rowfetch.ERROR or not any(w.category is ResourceWarning for w in caught):
            problems.append("a Rows dropped in a loop stayed open until the cycle collector ran")
    finally:
        gc.enable()
    return problems


def follow_checks(work):
    """Followers that resume: a tell() after any line, given to a new
    follower, gives the next line, each line once, over writes cut inside
    lines (and inside characters and UTF-16 units), long lines, CR LF,
    rotations (also while no follower ran) and truncations; the wait for a
    name that does not exist yet, and close() from another thread."""
    problems = []
    pool = ["GET /index.html 200", "ERROR disk full", "", "x" * 20000, "naïve café", "日本語のログ",
            "😀 emoji", "日" * 9000, "é" * 12000,
            "tab\tand spaces  ", "crlf line\r", "z" * 16383]
    seeds = int(os.environ.get("ROWFETCH_FOLLOW_SEEDS", "12"))
    for seed, encoding in [(k, [None, "utf-8", "utf-16"][k % 3]) for k in range(seeds)]:
        rnd = random.Random(seed)
        path = os.path.join(work, f"followed-{seed}.log")
        for name in os.listdir(work):
            if name.startswith(os.path.basename(path)):
                os.remove(os.path.join(work, name))
        mark = b"\xff\xfe" if encoding == "utf-16" else b""

        def encoded(text):
            return text.encode("utf-16-le" if encoding == "utf-16" else "utf-8")

        def as_line(text):  # what the follower hands out: CRs dropped, bytes or str
            text = text.replace("\r", "")
            return text.encode() if encoding is None else text

        content, written = "", len(mark)  # the current file's text, and how many of its bytes are in the file
        with open(path, "wb") as f:
            f.write(mark)
        want, got, rotations = [], [], 0
        follower = rowfetch.follow(path, interval=0.001, encoding=encoding, timeout=0)

        def take(limit=None):
            for line in itertools.islice(follower, limit):
                got.append((line, follower.restarted))

        def whole(text):  # the lines of text a follower hands out before its file is rotated
            return [as_line(line) for line in text.split("\n")[:-1]]

        fresh = False  # the next line is the first of a new or truncated file
        for step in range(60):
            action = rnd.choice(["write"] * 6 + ["restart"] * 3 + ["rotate", "truncate"])
            if action == "write":
                lines = [rnd.choice(pool) for _ in range(rnd.randint(1, 6))]
                text = "\n".join(lines) + ("\n" if rnd.random() < 0.6 else "")
                before = len(content.split("\n")) - 1
                content += text
                data = mark + encoded(content)
                new = [as_line(line) for line in content.split("\n")[before:-1]]
                want.extend((line, (fresh if k == 0 else False)) for k, line in enumerate(new))
                fresh = fresh if not new else False
                target = len(data)
                while written < target:  # in fragments, a follower reading between them
                    cut = min(target, written + rnd.randint(1, 30000))
                    with open(path, "ab") as f:
                        f.write(data[written:cut])
                    written = cut
                    take(rnd.choice([None, 0, 1, 3]))
            elif action == "restart":
                # A follower resumed before the first line of a rotated or
                # truncated file may or may not have seen it happen.
                take(rnd.choice([None, 0, 1, 2]))
                fresh = None if fresh is not False else False
                want[len(got):] = [(line, None if was else was) for line, was in want[len(got):]]
                if rnd.random() < 0.5:
                    position = follower.tell()
                    follower.close()
                else:  # the position kept by close()
                    follower.close()
                    position = follower.tell()
                if rnd.random() < 0.5:
                    position = rowfetch.Position.loads(position.dumps())
                follower = rowfetch.follow(path, interval=0.001, encoding=encoding, timeout=0, offset=position)
            elif action == "rotate":
                take(None)  # each rotated file is seen before the next rotation
                rotations += 1
                os.rename(path, f"{path}.{rotations}")
                if content and not content.endswith("\n"):  # the old file's unfinished line, as it is
                    want.append((as_line(content.split("\n")[-1]), fresh))
                content, written, fresh = "", len(mark), True
                with open(path, "wb") as f:
                    f.write(mark)
                if rnd.random() < 0.5:  # the next follower finds the old file beside the name
                    fresh = None
                    want[len(got):] = [(line, None if was else was) for line, was in want[len(got):]]
                    position = follower.tell()
                    follower.close()
                    follower = rowfetch.follow(path, interval=0.001, encoding=encoding, timeout=0,
                                               offset=position)
            else:
                take(None)
                with open(path, "r+b") as f:
                    f.truncate(0)
                take(None)  # seen empty before it grows again
                with open(path, "ab") as f:
                    f.write(mark)
                # Emptying an empty file is no event; a mark alone may
                # not have been read yet.
                fresh = True if written > len(mark) else None if written else fresh
                content, written = "", len(mark)
        take(None)
        follower.close()
        want = [(line, was if restarted is None else restarted) for (line, restarted), (_, was) in
                zip(want, got + [(None, None)] * len(want))]
        if got != want:
            first = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            problems.append(f"follow, seed {seed}, {encoding}: {len(got)} lines of {len(want)}, first"
                            f" difference at {first}: {[(l[:20], r) for l, r in got[first:first + 2]]}, not"
                            f" {[(l[:20], r) for l, r in want[first:first + 2]]}")

    # rowfetch_dask.read_lines(line_ends=True) gives dask.bag.read_text's
    # elements, where Dask can be imported (the synchronous scheduler).
    try:
        import dask
        import dask.bag
        import rowfetch_dask
    except ImportError:
        dask = None
    if dask is not None:
        with dask.config.set(scheduler="sync"):
            for k, data in enumerate((b"a\r\nb\nc", b"a\nb\n", b"\n\nx\ry\n", b"one" * 9000 + b"\n")):
                case = os.path.join(work, f"dask-{k}.txt")
                with open(case, "wb") as f:
                    f.write(data)
                want = dask.bag.read_text(case).compute()
                for blocksize in (None, 3):
                    got = rowfetch_dask.read_lines(case, blocksize=blocksize, encoding="utf-8",
                                                   options=rowfetch.CR_ENDS_LINE, line_ends=True).compute()
                    if got != want:
                        problems.append(f"read_lines(line_ends=True) of {data[:12]!r}: {got[:4]}, not {want[:4]}")

    # tell() after any line of Rows and Lines, inside a batch too, gives
    # a reader that goes on with the next line: CR LF, lone CRs, SUB, long
    # lines and UTF-16 (where the rows are not the file's bytes).
    rnd = random.Random(7)
    text = "".join(rnd.choice(["a\n", "bb\r\n", "c\r", "x" * 20000 + "\n", "東京 é\n", "\x1a\n", "\n"])
                   for _ in range(3000))
    for encoding, data in (("utf-8", text.encode()), ("utf-16", text.encode("utf-16"))):
        case = os.path.join(work, f"tell-{encoding}.txt")
        with open(case, "wb") as f:
            f.write(data)
        for make in (lambda **kw: rowfetch.Lines(case, encoding=encoding, **kw),
                     lambda **kw: rowfetch.Rows(case, options=rowfetch.BOM | rowfetch.UTF16LE
                                                if encoding == "utf-16" else 0, **kw)):
            whole = list(make())
            for k in [rnd.randrange(len(whole) + 1) for _ in range(8)] + [1, len(whole) - 1]:
                with make() as reading:
                    taken = list(itertools.islice(reading, k))
                    position = reading.tell()
                with make(offset=position) as reading:
                    rest = list(reading)
                if taken + rest != whole:
                    problems.append(f"tell() after {k} of {len(whole)} lines of {encoding}: {position!r} gave"
                                    f" {len(rest)} lines, not {len(whole) - k}")

    # map_ranges(): the ranges' results in order are the file's lines, as
    # open() gives them, in processes of their own and in a pool given.
    import concurrent.futures
    case = os.path.join(work, "map_ranges.txt")
    data = ("".join(f"{k} é\r\n" if k % 3 else f"{k} 東京\n" for k in range(20000)) + "x" * 40000
            + "\rlast").encode()
    with open(case, "wb") as f:
        f.write(data)
    with open(case, "rb") as f:
        want_rows = [line.rstrip(b"\n").replace(b"\r", b"") for line in f]
    for parts, encoding, executor in ((3, "utf-8", None), (5, None, None),
                                      (4, "utf-8", concurrent.futures.ThreadPoolExecutor(2))):
        got = [line for lines in rowfetch.map_ranges(list, case, parts, encoding=encoding, executor=executor)
               for line in lines]
        want = lines_of(data, "utf-8") if encoding else want_rows
        if got != want:
            problems.append(f"map_ranges(list, {parts} parts, {encoding}): {len(got)} lines of {len(want)}")
        if executor is not None:
            executor.shutdown()

    # Two rotations before the next poll, logrotate's way (app.log.1 to
    # app.log.2, app.log to app.log.1): the file in between is read too,
    # from its start, for a follower that runs and one resumed later; a
    # compressed one beside them is not.  Times set apart, as a clock
    # coarser than the writes would not.
    rotating = os.path.join(work, "rotating")
    log = os.path.join(rotating, "app.log")
    for resumed in (False, True):
        shutil.rmtree(rotating, ignore_errors=True)
        os.makedirs(rotating)
        with open(log, "wb") as f:
            f.write(b"a\n")
        follower = rowfetch.follow(log, interval=0.001, timeout=0)
        got = [(next(follower), follower.restarted)]
        if resumed:
            follower.close()
        with open(log, "ab") as f:
            f.write(b"b\n")
        now = time.time()
        os.utime(log, (now - 30, now - 30))
        os.rename(log, log + ".1")
        with open(log, "wb") as f:
            f.write(b"c\n")
        os.utime(log, (now - 20, now - 20))
        with open(log + ".1.gz", "wb") as f:
            f.write(b"packed\n")
        os.rename(log + ".1", log + ".2")
        os.rename(log, log + ".1")
        with open(log, "wb") as f:
            f.write(b"d\n")
        if resumed:
            follower = rowfetch.follow(log, interval=0.001, timeout=0, offset=follower.tell())
        got += [(line, follower.restarted) for line in follower]
        follower.close()
        if got != [(b"a", False), (b"b", False), (b"c", True), (b"d", True)]:
            problems.append(f"two rotations between polls{', resumed' if resumed else ''}: {got}")

    # Lines(newline="\r" or "\r\n") read to the end, then again once the
    # file grew, gives what open() gives: a mark is one only at the start.
    case = os.path.join(work, "grown-newline.txt")
    for encoding, body, mark, later in (("utf-16", "utf-16-be", b"\xfe\xff", b""),
                                        ("utf-8-sig", "utf-8", b"\xef\xbb\xbf", b"\xef\xbb\xbf")):
        for newline in ("\r", "\r\n"):
            with open(case, "wb") as f:
                f.write(mark + f"a{newline}".encode(body))
            got, want = [], []
            with open(case, encoding=encoding, newline=newline) as plain, \
                    rowfetch.Lines(case, encoding=encoding, newline=newline) as lines:
                for _ in range(2):
                    want.append([line[:-len(newline)] for line in plain])
                    try:
                        got.append(list(lines))
                    except ValueError as error:
                        got.append(repr(error))
                    with open(case, "ab") as f:
                        f.write(later + f"b{newline}".encode(body))
            if got != want:
                problems.append(f"Lines({encoding}, newline={newline!r}) after the file grew: {got}, not {want}")

    # A UTF-16 file that ends in half a unit: UnicodeDecodeError after
    # the whole lines, as open() raises it under strict errors.
    case = os.path.join(work, "odd.txt")
    for encoding in ("utf-16-le", "utf-16-be", "utf-16"):
        with open(case, "wb") as f:
            f.write("ab\ncd\n".encode(encoding) + b"x")
        got = []
        try:
            for line in rowfetch.Lines(case, encoding=encoding):
                got.append(line)
        except UnicodeDecodeError:
            got.append(UnicodeDecodeError)
        if got != ["ab", "cd", UnicodeDecodeError]:
            problems.append(f"Lines({encoding}) of a file ending in half a unit: {got}")

    # Truncated and written again past the offset before the next poll
    # (or while no follower ran): read again from the start, whole lines;
    # a file that only grew, its last line ended by a lone CR, CR LF or
    # LF, goes on.
    case = os.path.join(work, "regrown.log")
    for encoding, options, first, then in (
            (None, 0, "aaaa\n", None), ("utf-8", 0, "aaaa\r\n", None), ("utf-16", 0, "aaaa\n", None),
            ("utf-8", rowfetch.CR_ENDS_LINE, "aaaa\r", None), ("utf-8", rowfetch.CR_ENDS_LINE, "aaaa\r", "x\n"),
            ("utf-16", rowfetch.CR_ENDS_LINE, "aaaa\r", "x\r"), (None, 0, "aaaa\r\n\x1a", "x\n")):
        def encoded(text, mark=True):
            return text.encode("utf-16-le" if encoding == "utf-16" and not mark else encoding or "utf-8")
        for resumed in (False, True):
            with open(case, "wb") as f:
                f.write(encoded(first))
            follower = rowfetch.follow(case, interval=0.001, options=options, encoding=encoding, timeout=0)
            got = [next(follower)]
            if resumed:
                follower.close()
            with open(case, "r+b" if then else "wb") as f:
                f.seek(0, os.SEEK_END)
                f.write(encoded(then, False) if then else encoded("bbbbbbbbbb\ncc\n"))
            if resumed:
                follower = rowfetch.follow(case, interval=0.001, options=options, encoding=encoding, timeout=0,
                                           offset=follower.tell())
            got += [(line, follower.restarted) for line in follower]
            follower.close()
            want = [(b"x" if encoding is None else "x", False)] if then else [
                (b"bbbbbbbbbb" if encoding is None else "bbbbbbbbbb", True), (b"cc" if encoding is None else "cc", False)]
            if got[1:] != want:
                problems.append(f"{first!r} then {then!r}, {encoding}{', resumed' if resumed else ''}: {got}")

    # A name that does not exist yet is waited for; close() from another
    # thread ends a loop that waits.  Each wait is bounded.
    later = os.path.join(work, "made_later.log")
    if os.path.exists(later):
        os.remove(later)
    seen = []
    follower = rowfetch.follow(later, interval=0.01, timeout=30)

    def loop():
        for line in follower:
            seen.append(line)
    thread = threading.Thread(target=loop)
    thread.start()
    time.sleep(0.1)
    with open(later, "wb") as f:
        f.write(b"made\nhalf")
    deadline = time.monotonic() + 30
    while not seen and time.monotonic() < deadline:
        time.sleep(0.01)
    follower.close()
    thread.join(30)
    if seen != [b"made"] or thread.is_alive() or not follower.closed:
        problems.append(f"a follower of a name made later: {seen}, still running: {thread.is_alive()}")
    with rowfetch.follow(later, interval=0.01, timeout=0) as resumed:
        if list(resumed) != [b"made"]:
            problems.append("a follower in a with statement")
    expect(problems, "next() on a closed follower", lambda: next(resumed), ValueError)
    # KeyboardInterrupt in a follower's wait ends the loop; the next loop
    # goes on with the lines that came meanwhile.  (POSIX: an interval timer.)
    if hasattr(signal, "setitimer"):
        def interrupt(signum, frame):
            raise KeyboardInterrupt
        previous = signal.signal(signal.SIGALRM, interrupt)
        try:
            follower = rowfetch.follow(later, interval=0.01)
            interrupted = False
            signal.setitimer(signal.ITIMER_REAL, 0.2)
            try:
                for line in follower:  # b"made", then a wait the timer interrupts
                    pass
            except KeyboardInterrupt:
                interrupted = True
            with open(later, "ab") as f:
                f.write(b" done\nnext\n")
            after = list(itertools.islice(follower, 2))
            position = follower.tell()
            follower.close()
            if not interrupted or after != [b"half done", b"next"] or position != os.path.getsize(later):
                problems.append(f"a follower after KeyboardInterrupt: {interrupted}, then {after}, {position!r}")
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
    return problems


def lines_of_errors(path, errors):
    with open(path, encoding="utf-8", errors=errors) as f:
        return [line.rstrip("\n") for line in f]


TYPED_USER = """\
import rowfetch
for row in rowfetch.follow("app.log"):
    row.decode()
for line in rowfetch.follow("app.log", encoding="utf-8"):
    line.upper()
with rowfetch.follow("app.log", timeout=1.0) as follower:
    reveal_type(follower)
    for row in follower:
        reveal_type(row)
    reveal_type(follower.tell())
    reveal_type(follower.restarted)
for line in rowfetch.follow("app.log", 1.0, 0, 0, "utf-16"):
    reveal_type(line)
for line in rowfetch.follow("app.log", encoding="utf-8"):
    line.decode()
with rowfetch.Lines("app.log") as lines:
    reveal_type(lines.tell())
for line in rowfetch.Lines("app.log", newline=""):
    reveal_type(line)
"""
TYPED_WANT = [("7", "rowfetch.Follower[builtins.bytes]", ""), ("9", "builtins.bytes", ""),
              ("10", "rowfetch.Position", ""), ("11", "builtins.bool", ""), ("13", "builtins.str", ""),
              ("15", "", "attr-defined"), ("17", "rowfetch.Position", ""), ("19", "builtins.str", "")]


if sys.argv[2] == "--types":
    # mypy --strict on a user's everyday loops: bytes from a follower
    # without an encoding, str with one (str has no decode()).
    mypy = shutil.which("mypy")
    if mypy is None:
        print("python_types skipped: no mypy on this machine (Debian's mypy package; tools/bootstrap all)")
        sys.exit(77)
    work = sys.argv[3]
    os.makedirs(work, exist_ok=True)
    user = os.path.join(work, "typed_follow.py")
    with open(user, "w") as f:
        f.write(TYPED_USER)
    environment = dict(os.environ, MYPYPATH=os.path.dirname(os.path.abspath(rowfetch.__file__)))
    checked = subprocess.run([mypy, "--strict", "--no-incremental", "--follow-imports=silent", user],
                             capture_output=True, text=True, env=environment, timeout=300)
    found = re.findall(r"typed_follow\.py:(\d+): (?:note: Revealed type is \"([^\"]+)\"|error: .*\[(\S+)\])",
                       checked.stdout)
    if found != TYPED_WANT:
        sys.exit(f"mypy --strict on a user's loops: {found}, not {TYPED_WANT}\n{checked.stdout}")
    print(f"mypy --strict: {len(TYPED_WANT)} types and errors as a user expects")
    sys.exit(0)
if sys.argv[2] == "--surface":
    # Before anything loads a library: the module loads its own on first use.
    if rowfetch._library is not None:
        sys.exit("the module loaded its library at import")
    work = sys.argv[3]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "no_handle.txt")
    with open(path, "wb") as f:
        f.write(b"one\r\ntwo\n" + b"x" * 40000 + b"\nlast")
    want = [b"one", b"two", b"x" * 40000, b"last"]
    with rowfetch.Rows(path) as rows:
        got = list(rows)
    if got != want or rowfetch._library is None or rowfetch.library() is not rowfetch.library():
        sys.exit(f"Rows without a library: {[len(r) for r in got]}, library {rowfetch._library}")
    problems = surface(rowfetch.load(sys.argv[1]), work) + follow_checks(work)
    sys.exit("\n".join(problems) if problems else 0)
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
