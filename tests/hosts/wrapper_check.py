# SPDX-License-Identifier: MIT
"""Runs a host language's wrapper test on two files at once: the sample,
then lines of 16383, 16384, 32766 and 40,000 bytes, a NUL byte and a last
line without a line feed, then UTF-16 text with a byte-order mark and
lines ended by CR LF and by CR alone, read with the options BOM and
CR_ENDS_LINE.  Reading the same file twice at once, the program must
print every whole line twice, in turn (UTF-8 for the UTF-16 file), then
the reason a failed open gives (2: ENOENT, or ERROR_FILE_NOT_FOUND on
Windows).

Then a file still being written, twice:
- COMMAND --since STATE FILE prints the lines added to FILE since the last
  run, whose offset it keeps in STATE; run after each of a few appends
  (half lines included), it must print each line once, whole;
- with --follow, COMMAND --follow FILE prints the lines of FILE as they
  come, while this script writes it in fragments and rotates it (renames
  it, finishes the old file, makes a new one), until a line END: every
  line, once, in order.  Each run waits at most 60 s.

usage: wrapper_check.py WORK SAMPLE [--follow] -- COMMAND...
  runs COMMAND FILE FILE MISSING [OPTIONS]
"""
import io
import os
import random
import select
import subprocess
import sys
import time


def whole_lines(content):
    """The lines of content by the library's rules, pieces joined."""
    lines = content.replace(b"\r", b"").replace(b"\x1a", b"").split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def check_since(work, command):
    """Lines added since the last run, over a few runs: each line once."""
    log, state = os.path.join(work, "since.log"), os.path.join(work, "since.state")
    for path in (log, state):
        if os.path.exists(path):
            os.remove(path)
    chunks = [b"one\ntwo\nhalf", b" line\r\n", b"", b"x" * 20000 + b"\nlast\n"]
    printed = b""
    with open(log, "wb"):
        pass
    for chunk in chunks:
        with open(log, "ab") as f:
            f.write(chunk)
        run = subprocess.run(command + ["--since", state, log], capture_output=True, timeout=60)
        if run.returncode != 0:
            return f"--since: status {run.returncode}\n{run.stderr.decode(errors='replace')}"
        printed += run.stdout
    want = b"one\ntwo\nhalf line\n" + b"x" * 20000 + b"\nlast\n"
    if printed != want:
        return f"--since printed {printed[:200]!r}... ({len(printed)} bytes), expected {len(want)} bytes"
    return None


def check_follow(work, command):
    """A log written in fragments and rotated while a follower reads it."""
    log = os.path.join(work, "follow.log")
    for path in (log, log + ".1"):
        if os.path.exists(path):
            os.remove(path)
    rng = random.Random(27)
    old = b"".join(b"old %d %s\n" % (i, b"o" * rng.randrange(0, 300)) for i in range(300))
    new = b"".join(b"new %d\r\n" % i for i in range(200)) + b"END\n"
    with open(log, "wb"):
        pass
    first = old.index(b"\n") + 1
    with open(log, "ab") as f:
        f.write(old[:first])
    follower = subprocess.Popen(command + ["--follow", log], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The follower has the file open once it prints the first line.
        if not select.select([follower.stdout], [], [], 60)[0]:
            raise subprocess.TimeoutExpired(command, 60)
        started = follower.stdout.readline()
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
        out, err = follower.communicate(timeout=60)
        out = started + out
    except subprocess.TimeoutExpired:
        follower.kill()
        out, err = follower.communicate()
        return f"--follow: no END within 60 s; {len(out)} bytes printed\n{err.decode(errors='replace')}"
    want = (old + new).replace(b"\r", b"")
    if follower.returncode != 0 or out != want:
        got, lines = out.split(b"\n"), want.count(b"\n")
        return (f"--follow: status {follower.returncode}, {len(got)} lines printed, {lines} expected;"
                f" first lines {got[:3]}\n{err.decode(errors='replace')}")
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
    missing = os.path.join(work, "missing.txt")
    failed = False
    for fixture, options in ((sample, []), (long_lines, []), (unicode_text, ["9"])):
        with open(fixture, "rb") as f:
            content = f.read()
        if options:  # BOM | CR_ENDS_LINE: Python's own decoding and newlines
            content = io.StringIO(content.decode("utf-16"), newline=None).read().encode("utf-8")
        lines = whole_lines(content)
        expected = b"".join(line + b"\n" + line + b"\n" for line in lines) + b"open failed: 2\n"
        run = subprocess.run(command + [fixture, fixture, missing] + options, capture_output=True, timeout=300)
        if run.returncode != 0 or run.stdout != expected:
            got = whole_lines(run.stdout)
            print(f"{fixture}: status {run.returncode}, {len(run.stdout)} bytes, expected {len(expected)};"
                  f" line lengths {[len(line) for line in got][:40]}\n{run.stderr.decode(errors='replace')}")
            failed = True
    for problem in (check_since(work, command), check_follow(work, command) if "--follow" in flags else None):
        if problem:
            print(problem)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
