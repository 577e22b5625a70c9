# SPDX-License-Identifier: MIT
"""Runs a host language's wrapper test on two files at once: the sample,
then lines of 16383, 16384, 32766 and 40,000 bytes, a NUL byte and a last
line without a line feed, then UTF-16 text with a byte-order mark and
lines ended by CR LF and by CR alone, read with the options BOM and
CR_ENDS_LINE.  Reading the same file twice at once, the program must
print every whole line twice, in turn (UTF-8 for the UTF-16 file), then
the reason a failed open gives (2: ENOENT, or ERROR_FILE_NOT_FOUND on
Windows).

Then a line of 20 MB, read the same way.

Positions: COMMAND --resume FILE K... takes K lines of FILE, its position
("offset" or "offset:file"), and prints "@ position" and the lines a new
reader started there gives; the position must be the start of a line at
or before the K-th, long lines of multibyte text around it.

Ranges: COMMAND --ranges FILE OPTIONS CUTS... prints, for each CUTS
("c0,c1,...,ck", -1 for no end), the lines of the ranges [c0, c1), ...
one after another, then "="; cut at arbitrary bytes into 1 to 8 parts
(inside CR LF, UTF-16 units and long lines), each file must give its
lines exactly.  COMMAND --parallel FILE reads FILE in parts on threads
(and processes, where the language has them) as the wrapper's example
shows, and prints the count of its lines, once per way.

Pascal alone: COMMAND --text FILE DIR prints FILE's lines as UTF-16 code
units in hex, then those of DIR/café.txt's first line, opened by a
UnicodeString name, then what a negative seek and a missing folder raise,
then what a follower of an empty file says once a UTF-16 mark and a line
come (Text 2), and that a Stop before Follow stops its first Next;
run in the C locale, and again built with -Mdelphiunicode (where string is
UnicodeString) when fpc is on the PATH.

Python alone: COMMAND --surface WORK checks the module as its users meet
it, and exits with status 1 naming what failed.

Then a file still being written, twice:
- COMMAND --since STATE FILE prints the lines added to FILE since the last
  run, whose position it keeps in STATE; run after each of a few appends
  (half lines included), it must print each line once, whole.  Then FILE
  is rewritten, truncated, rotated: the run prints the new file from its
  start and "restarted" on stderr; a bare offset in STATE still works;
- COMMAND --follow FILE prints the lines of FILE as they come, while this
  script writes it in fragments, rotates it (renames it, finishes the old
  file, makes a new one), truncates it in place, and rotates it again
  while its last line is unfinished, until a line END: every line, once,
  in order.  Each wait is for at most 60 s.  A follower that prints
  "restarts N, restarted B, position P" on stderr at the end (Pascal's)
  must have started a file from its top 3 times, say so, and stand at
  offset 4 of the last file.

usage: wrapper_check.py WORK SAMPLE [--follow] -- COMMAND...
  (--follow is the default now, kept for old callers)
  runs COMMAND FILE FILE MISSING [OPTIONS]
"""
import io
import os
import random
import re
import select
import shutil
import subprocess
import sys
import threading
import time


def whole_lines(content):
    """The lines of content by the library's rules, pieces joined."""
    lines = content.replace(b"\r", b"").replace(b"\x1a", b"").split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def check_since(work, command):
    """Lines added since the last run, over a few runs: each line once.
    Then the file changes under the saved position: each run prints what it
    must, and says whether it started the file again from the top."""
    log, state = os.path.join(work, "since.log"), os.path.join(work, "since.state")
    for path in (log, state, log + ".1"):
        if os.path.exists(path):
            os.remove(path)

    def run_since():
        run = subprocess.run(command + ["--since", state, log], capture_output=True, timeout=60)
        if run.returncode != 0:
            raise RuntimeError(f"--since: status {run.returncode}\n{run.stderr.decode(errors='replace')}")
        return run.stdout, b"restarted" in run.stderr

    def rewrite(content):  # a new file under the name, as an editor saves one
        with open(log + ".new", "wb") as f:
            f.write(content)
        os.replace(log + ".new", log)

    def truncate(content):
        with open(log, "r+b") as f:
            f.truncate(0)
            f.write(content)

    def rotate(content):
        os.replace(log, log + ".1")
        with open(log, "wb") as f:
            f.write(content)

    def append(content):
        with open(log, "ab") as f:
            f.write(content)

    def bare_offset(content):  # a state saved as a plain offset, before positions knew their file
        with open(state, "w") as f:
            f.write(str(os.path.getsize(log)))
        append(content)

    chunks = [b"one\ntwo\nhalf", b" line\r\n", b"", b"x" * 20000 + b"\nlast\n"]
    printed = b""
    with open(log, "wb"):
        pass
    try:
        for chunk in chunks:
            append(chunk)
            out, restarted = run_since()
            printed += out
            if restarted:
                return "--since restarted on a file that was only appended to"
        want = b"one\ntwo\nhalf line\n" + b"x" * 20000 + b"\nlast\n"
        if printed != want:
            return f"--since printed {printed[:200]!r}... ({len(printed)} bytes), expected {len(want)} bytes"
        many = b"".join(b"new %d\n" % i for i in range(200))
        for what, change, content, restart in (
                ("rewritten, longer than the saved offset", rewrite, many, True),
                ("appended to", append, b"more\n", False),
                ("truncated in place", truncate, b"short\n", True),
                ("rotated, the new file shorter", rotate, b"fresh\n", True),
                ("appended to, from a bare offset", bare_offset, b"again\n", False)):
            change(content)
            out, restarted = run_since()
            if out != content or restarted != restart:
                return (f"--since after the file was {what}: printed {out[:60]!r} ({len(out)} bytes),"
                        f" restarted {restarted}; expected {content[:60]!r}, restarted {restart}")
    except RuntimeError as problem:
        return str(problem)
    return None


def check_resume(work, command):
    """A position taken inside long lines is a line start: a reader resumed
    there gives whole lines from it, the K-th among them."""
    path = os.path.join(work, "resume.txt")
    lines = (["é" * 10000] + [f"short {i}" for i in range(100)] + ["ü" * 10000] +
             ["x", "y", "z"])
    content = "".join(line + "\n" for line in lines).encode("utf-8")
    with open(path, "wb") as f:
        f.write(content)
    starts, at = {}, 0
    for i, line in enumerate(lines):
        starts[at] = i
        at += len(line.encode("utf-8")) + 1
    starts[at] = len(lines)
    counts = [0, 1, 2, 50, 101, 102, 103, 104, len(lines)]
    run = subprocess.run(command + ["--resume", path] + [str(k) for k in counts], capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        return f"--resume: status {run.returncode}\n{run.stderr.decode(errors='replace')}"
    blocks = run.stdout.decode("utf-8", "replace").split("@ ")[1:]
    if len(blocks) != len(counts):
        return f"--resume printed {len(blocks)} positions for {len(counts)} counts"
    for k, block in zip(counts, blocks):
        position, *rest = block.split("\n")[:-1]
        offset = int(position.partition(":")[0])
        if offset not in starts or starts[offset] > k:
            return f"--resume after {k} lines: position {position}, not the start of a line at or before the next"
        if rest != lines[starts[offset]:]:
            return (f"--resume after {k} lines, at {offset}: {len(rest)} lines, first lengths"
                    f" {[len(line) for line in rest[:3]]}; expected {len(lines) - starts[offset]}")
    return None


def check_ranges(work, command, fixtures):
    """Each fixture cut into 1 to 8 ranges, at random bytes and at bytes
    that split a CR LF, a UTF-16 unit or a long line."""
    rng = random.Random(12)
    for path, options, lines in fixtures:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            content = f.read()
        awkward = [content.find(b"\r\n") + 1, content.find(b"\r\0\n\0") + 1, content.find(b"\r\0\n\0") + 3,
                   content.find(b"a" * 100) + 50, content.find(b"d" * 100) + 20000, size // 2 | 1, size - 1]
        awkward = sorted({c for c in awkward if 0 < c < size})
        sets = [[0] + sorted(rng.sample(range(1, size), parts - 1)) + [size] for parts in range(1, 9)]
        sets += [[0] + awkward + [size], [0] + awkward[::2] + [-1], [0, size // 3, -1]]
        run = subprocess.run(command + ["--ranges", path, options] + [",".join(map(str, cuts)) for cuts in sets],
                             capture_output=True, timeout=300)
        want = b"".join(line + b"\n" for line in lines) + b"=\n"
        got = run.stdout.split(b"=\n")
        if run.returncode != 0 or got[-1] or len(got) - 1 != len(sets):
            return (f"--ranges {os.path.basename(path)}: status {run.returncode}, {len(got) - 1} sets of"
                    f" {len(sets)}\n{run.stderr.decode(errors='replace')}")
        for cuts, out in zip(sets, got):
            if out + b"=\n" != want:
                have = whole_lines(out)
                wrong = next((i for i, (a, b) in enumerate(zip(have, lines)) if a != b), min(len(have), len(lines)))
                return (f"--ranges {os.path.basename(path)} cut at {cuts}: {len(have)} lines, {len(lines)} expected;"
                        f" line {wrong} has {len(have[wrong]) if wrong < len(have) else None} bytes,"
                        f" expected {len(lines[wrong]) if wrong < len(lines) else None}")
    return None


def check_idioms(work, command):
    """C#: RowReader and RowFile against .NET's own readers (marks,
    encodings, exceptions, closed readers, ReadLines and ReadLinesAsync,
    blocks mixed with rows), on files the program writes itself."""
    run = subprocess.run(command + ["--idioms", os.path.join(work, "idioms")], capture_output=True, timeout=300)
    if run.returncode != 0:
        return (f"--idioms: status {run.returncode}\n{run.stdout.decode(errors='replace')}"
                f"{run.stderr.decode(errors='replace')}")
    return None


def check_python_surface(work, command):
    """The Python module as a Python user meets it (zip_rows.py --surface):
    no library handle, the old call forms, encodings against open(),
    refusals, closed readers, repr, help, __version__ and blocks."""
    if not any(part.endswith("zip_rows.py") for part in command):
        return None
    run = subprocess.run(command + ["--surface", os.path.join(work, "surface")], capture_output=True, timeout=300)
    if run.returncode != 0:
        return f"--surface: status {run.returncode}\n{run.stdout.decode(errors='replace')}{run.stderr.decode(errors='replace')}"
    return None


def check_parallel(work, command):
    """The wrapper's example of one file read on many threads."""
    path = os.path.join(work, "parallel", "lines.txt")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rng = random.Random(5)
    with open(path, "wb") as f:
        f.write(b"".join(b"%d,%s\r\n" % (i, b"v" * rng.choice((0, 10, 100, 20000))) for i in range(20000)))
    run = subprocess.run(command + ["--parallel", path], capture_output=True, timeout=300)
    counts = run.stdout.split()  # C# prints two: by rows and by blocks
    if run.returncode != 0 or not counts or any(count != b"20000" for count in counts):
        return f"--parallel: status {run.returncode}, printed {run.stdout[:200]!r}\n{run.stderr.decode(errors='replace')}"
    return None


def check_pascal_text(work, command):
    """Pascal's text whatever the program's string and the locale: UTF-8
    decoded, a name with an é found, and the language's own exceptions."""
    if os.path.basename(command[-1]) != "ziprows":
        return None
    folder = os.path.join(work, "text")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "u8.txt")
    lines = ["caf\u00e9 \u20ac \U0001F600", "plain", "\u00e9" * 20000, "last \u00e9"]
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\n".join(lines).encode("utf-8"))
    with open(os.path.join(folder, "caf\u00e9.txt"), "wb") as f:
        f.write("\u00e9\n".encode("utf-8"))

    def units(text):
        data = text.encode("utf-16-le")
        return "".join("%04X " % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))

    want = "".join(units(line) + "\n" for line in lines + ["\u00e9"])
    want += "seek -5: EArgumentOutOfRangeException\nmissing folder: EInOutError 2\n"
    # A mark written after the follower found the file empty; a Stop before Follow.
    want += ("empty log: FALSE, text 0\nmarked: TRUE, 00E9 text 2\n"
             "stopped before Follow: FALSE\nfollowed again: TRUE\n")
    env = dict(os.environ, LANG="C", LC_ALL="C")
    programs = [("", command)]
    fpc = shutil.which("fpc")
    if fpc:  # the same program with UnicodeString for string
        out = os.path.join(work, "unicode")
        os.makedirs(out, exist_ok=True)
        here = os.path.dirname(os.path.abspath(__file__))
        libdirs = [f"-Fl{d}" for d in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep) if d]
        build = subprocess.run([fpc, "-Mdelphiunicode", f"-Fu{os.path.join(here, '..', '..', 'examples', 'pascal')}",
                                *libdirs, f"-FE{out}", f"-FU{out}", os.path.join(here, "ziprows.pas")],
                               capture_output=True, timeout=300)
        if build.returncode != 0:
            return f"--text: building ziprows with -Mdelphiunicode failed\n{build.stdout.decode(errors='replace')}"
        programs.append((" (-Mdelphiunicode)", [os.path.join(out, "ziprows")]))
    for mode, program in programs:
        run = subprocess.run(program + ["--text", path, folder], capture_output=True, timeout=60, env=env)
        got = run.stdout.decode(errors="replace")
        if run.returncode != 0 or got != want:
            wrong = next((i for i, (a, b) in enumerate(zip(got.split("\n"), want.split("\n"))) if a != b), None)
            return (f"--text{mode} in the C locale: status {run.returncode}, line {wrong} is"
                    f" {got.split(chr(10))[wrong][:80] if wrong is not None else got[-200:]!r}, expected"
                    f" {want.split(chr(10))[wrong][:80] if wrong is not None else want[-200:]!r}"
                    f"\n{run.stderr.decode(errors='replace')}")
    return None


class Output:
    """A program's output, line by line, read by a thread of its own."""

    def __init__(self, stream):
        self.lines, self.seen, self.done = [], set(), False
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line)
                self.seen.add(line)
                self.changed.notify_all()
        with self.changed:
            self.done = True
            self.changed.notify_all()

    def wait_for(self, line, what, timeout=60):
        """Waits until line was printed; raises TimeoutError naming what it
        waited for when it was not within timeout seconds."""
        with self.changed:
            if not self.changed.wait_for(lambda: line in self.seen or self.done, timeout) or line not in self.seen:
                raise TimeoutError(f"no {what} ({line[:40]!r}) within {timeout} s;"
                                   f" {len(self.lines)} lines printed, the last {self.lines[-1:]!r}")


def check_follow(work, command):
    """A log written in fragments, rotated, truncated in place and rotated
    with its last line unfinished, while a follower reads it."""
    log = os.path.join(work, "follow.log")
    for path in (log, log + ".1", log + ".2"):
        if os.path.exists(path):
            os.remove(path)
    rng = random.Random(27)
    old = b"".join(b"old %d %s\n" % (i, b"o" * rng.randrange(0, 300)) for i in range(300))
    new = b"".join(b"new %d\r\n" % i for i in range(200))
    truncated = b"".join(b"after truncation %d\n" % i for i in range(10))
    grown = b"".join(b"grown %d\n" % i for i in range(300))
    tail = b"tail " + b"t" * 40000  # unfinished when the file is rotated
    with open(log, "wb"):
        pass
    first = old.index(b"\n") + 1
    with open(log, "ab") as f:
        f.write(old[:first])
    follower = subprocess.Popen(command + ["--follow", log], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = Output(follower.stdout)
    try:
        output.wait_for(old[:first], "first line")
        cut = len(old) * 2 // 3
        at = first
        while at < cut:
            n = rng.randrange(1, 700)
            with open(log, "ab") as f:
                f.write(old[at:min(at + n, cut)])
            at = min(at + n, cut)
            time.sleep(0.002)
        time.sleep(0.1)
        os.rename(log, log + ".1")
        with open(log + ".1", "ab") as f:  # the writer finishes the old file
            f.write(old[cut:])
        with open(log, "wb") as f:
            f.write(new[:100])
        time.sleep(0.1)
        with open(log, "ab") as f:
            f.write(new[100:])
        output.wait_for(b"new 199\n", "last line of the new file")
        with open(log, "r+b") as f:  # emptied in place, then written again: fewer bytes than were read
            f.truncate(0)
            f.write(truncated)
        output.wait_for(b"after truncation 9\n", "last line written after a truncation in place")
        with open(log, "ab") as f:
            f.write(grown + tail)
        output.wait_for(b"grown 299\n", "last line that made the truncated file outgrow its old size")
        time.sleep(0.1)
        os.rename(log, log + ".2")
        with open(log, "wb") as f:
            f.write(b"END\n")
        follower.wait(timeout=60)
        output.thread.join(timeout=60)
        err = follower.stderr.read()
    except (TimeoutError, subprocess.TimeoutExpired) as waited:
        follower.kill()
        follower.wait()
        return f"--follow: {waited}\n{follower.stderr.read().decode(errors='replace')}"
    out = b"".join(output.lines)
    want = (old + new).replace(b"\r", b"") + truncated + grown + tail + b"\nEND\n"
    state = re.search(rb"restarts (\d+), restarted (\w+), position (\d+)", err)
    if state and (state.group(1), state.group(2).lower(), state.group(3)) != (b"3", b"true", b"4"):
        return (f"--follow: after two rotations and a truncation, and the line END, the follower says"
                f" {state.group(0).decode()}; expected restarts 3, restarted true, position 4")
    if follower.returncode != 0 or out != want:
        got, lines = out.split(b"\n"), want.split(b"\n")
        wrong = next((i for i, (a, b) in enumerate(zip(got, lines)) if a != b), min(len(got), len(lines)))
        return (f"--follow: status {follower.returncode}, {len(got)} lines printed, {len(lines)} expected;"
                f" line {wrong} is {got[wrong][:40] if wrong < len(got) else None!r},"
                f" expected {lines[wrong][:40] if wrong < len(lines) else None!r}\n{err.decode(errors='replace')}")
    return None


def main():
    split = sys.argv.index("--")
    work, sample, *flags = sys.argv[1:split]
    command = sys.argv[split + 1:]
    long_lines = os.path.join(work, "whole_lines.txt")
    with open(long_lines, "wb") as f:
        f.write(b"short\n" + b"a" * 16383 + b"\n" + b"b" * 16384 + b"\r\n" + b"c" * 32766 + b"\n" +
                b"d" * 40000 + b"\nnul \0 byte\n\n" + b"e" * 16383 + b"\nlast without a line feed")
    unicode_text = os.path.join(work, "unicode_text.txt")
    text = ("Name\tCity\r\nЖанна\tКиїв\r\nZoë\t東京 😀\rmac line\r" + "é" * 20000 + "\r\n" +
            "\U0001F600" * 5000 + "\r\nlast")
    with open(unicode_text, "wb") as f:
        f.write(text.encode("utf-16"))
    huge_line = os.path.join(work, "huge_line.txt")
    with open(huge_line, "wb") as f:  # every 8 bytes their own, so that a piece out of place shows
        f.write(b"before\n" + b"".join(b"%08d" % i for i in range(2_500_000)) + b"\nafter\n")
    line_ends = os.path.join(work, "line_ends.txt")
    with open(line_ends, "wb") as f:  # every kind of line end, read with BOM and CR_ENDS_LINE
        f.write(b"\xef\xbb\xbfmark\r\nlf\ncr\rcr lf\r\n\r\n\rsub\x1a\n" + b"a" * 16383 + b"\r" +
                b"d" * 30000 + b"\r\n\x1a\r\nlast")
    missing = os.path.join(work, "missing.txt")
    failed = False
    cut_up = []
    for fixture, options in ((sample, []), (long_lines, []), (unicode_text, ["9"]), (huge_line, []),
                             (line_ends, ["9"])):
        with open(fixture, "rb") as f:
            content = f.read()
        if options:  # BOM | CR_ENDS_LINE: Python's own decoding and newlines
            text = content.decode("utf-16" if content[:2] == b"\xff\xfe" else "utf-8-sig").replace("\x1a", "")
            content = io.StringIO(text, newline=None).read().encode("utf-8")
        lines = whole_lines(content)
        if fixture != huge_line:
            cut_up.append((fixture, options[0] if options else "0", lines))
        if fixture == line_ends:
            continue
        expected = b"".join(line + b"\n" + line + b"\n" for line in lines) + b"open failed: 2\n"
        run = subprocess.run(command + [fixture, fixture, missing] + options, capture_output=True, timeout=300)
        if run.returncode != 0 or run.stdout != expected:
            got = whole_lines(run.stdout)
            print(f"{fixture}: status {run.returncode}, {len(run.stdout)} bytes, expected {len(expected)};"
                  f" line lengths {[len(line) for line in got][:40]}\n{run.stderr.decode(errors='replace')}")
            failed = True
    for problem in (check_ranges(work, command, cut_up), check_parallel(work, command),
                    check_python_surface(work, command), check_pascal_text(work, command),
                    check_resume(work, command), check_since(work, command),
                    check_follow(work, command),
                    check_idioms(work, command) if command[-1].endswith(("ZipRows.exe", "ZipRows.dll")) else None):
        if problem:
            print(problem)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
