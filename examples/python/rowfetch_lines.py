#!/usr/bin/env python3
"""Print a file's lines through rowfetch from Python, with ctypes.

usage: rowfetch_lines.py LIBRARY FILE

LIBRARY is the path of librowfetch.so (or rowfetch.dll).  Each row that
RowFetch delivers is printed on a line of its own, as bytes.
"""
import ctypes
import sys

OK, END, ERROR = 1, 0, -1
LINE_LIMIT = 16383


def load(path):
    # The 32-bit Windows DLL uses stdcall: WinDLL there, CDLL elsewhere.
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        lib = ctypes.WinDLL(path)
    else:
        lib = ctypes.CDLL(path)
    lib.LineInit.argtypes = []
    lib.LineOpen.argtypes = [ctypes.c_char_p]
    lib.RowFetch.argtypes = [ctypes.c_char_p, ctypes.c_int]
    lib.LineClose.argtypes = []
    for f in (lib.LineInit, lib.LineOpen, lib.RowFetch, lib.LineClose):
        f.restype = ctypes.c_int
    return lib


def rows(lib, name):
    """Yield each row of the file as bytes; raise OSError on failure."""
    if lib.LineOpen(name.encode()) != OK:
        raise OSError(f"cannot open {name}")
    # One byte more than the longest row, so that every row ends in a NUL.
    buffer = ctypes.create_string_buffer(LINE_LIMIT + 1)
    try:
        while True:
            rc = lib.RowFetch(buffer, len(buffer))
            if rc == END:
                return
            if rc == ERROR:
                raise OSError(f"read error in {name}")
            yield buffer.value  # the bytes up to the first NUL
    finally:
        lib.LineClose()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lib = load(sys.argv[1])
    out = sys.stdout.buffer
    for row in rows(lib, sys.argv[2]):
        out.write(row + b"\n")


if __name__ == "__main__":
    main()
