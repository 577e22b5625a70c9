# SPDX-License-Identifier: MIT
"""Runs a host language's wrapper test on two files at once: the sample,
then lines of 16383, 16384, 32766 and 40,000 bytes, a NUL byte and a last
line without a line feed, then UTF-16 text with a byte-order mark and
lines ended by CR LF and by CR alone, read with the options BOM and
CR_ENDS_LINE.  Reading the same file twice at once, the program must
print every whole line twice, in turn (UTF-8 for the UTF-16 file), then
the reason a failed open gives (2: ENOENT, or ERROR_FILE_NOT_FOUND on
Windows).

usage: wrapper_check.py WORK SAMPLE -- COMMAND...
  runs COMMAND FILE FILE MISSING [OPTIONS]
"""
import io
import os
import subprocess
import sys


def whole_lines(content):
    """The lines of content by the library's rules, pieces joined."""
    lines = content.replace(b"\r", b"").replace(b"\x1a", b"").split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def main():
    split = sys.argv.index("--")
    work, sample = sys.argv[1:split]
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
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
