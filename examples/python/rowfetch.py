# SPDX-License-Identifier: MIT
"""rowfetch from Python, through ctypes.

    import rowfetch
    lib = rowfetch.load("/full/path/to/librowfetch.so")  # or rowfetch.dll
    with rowfetch.Rows(lib, "input.txt") as rows:
        for row in rows:        # bytes, up to the row's first NUL
            ...

Each Rows is a numbered reader of its own: any number may be open at once,
each used from one thread at a time.  A failure raises OSError with the
system's error number and the file's name, as open() does.
"""
import ctypes
import os
import sys

OK, END, ERROR = 1, 0, -1
LINE_LIMIT = 16383

_WINDOWS = sys.platform == "win32"


def load(path):
    """Load the library from path, made absolute.

    Python 3.8 and later no longer look for DLLs on the PATH: give the DLL's
    full path (or add its folder with os.add_dll_directory first).  The
    32-bit Windows DLL uses stdcall, so WinDLL there; CDLL elsewhere.
    """
    path = os.path.abspath(path)
    if _WINDOWS:
        os.add_dll_directory(os.path.dirname(path))
        kind = ctypes.WinDLL if ctypes.sizeof(ctypes.c_void_p) == 4 else ctypes.CDLL
        lib = kind(path, use_last_error=True)
    else:
        lib = ctypes.CDLL(path, use_errno=True)
    c_int, c_char_p = ctypes.c_int, ctypes.c_char_p
    for name, args in (("LineInit", []), ("LineOpen", [c_char_p]), ("RowFetch", [c_char_p, c_int]),
                       ("LineClose", []), ("LineOpenEx", [c_char_p]),
                       ("RowFetchEx", [c_int, c_char_p, c_int]), ("LineCloseEx", [c_int])):
        function = getattr(lib, name)
        function.argtypes = args
        function.restype = c_int
    return lib


def last_error(name=None):
    """The OSError for the reason the last failed call on this thread left."""
    if _WINDOWS:
        error = ctypes.WinError(ctypes.get_last_error())
        error.filename = name
        return error
    code = ctypes.get_errno()
    return OSError(code, os.strerror(code), name)


def encode_name(name):
    """A file name as the library takes it: the system's bytes on POSIX;
    on Windows UTF-8, which reaches every file (see rowfetch.h)."""
    if isinstance(name, bytes):
        return name
    return name.encode("utf-8") if _WINDOWS else os.fsencode(name)


class Rows:
    """The rows of one file, as bytes: a context manager and an iterator."""

    def __init__(self, lib, name, size=LINE_LIMIT + 1):
        self._lib = lib
        self.name = name
        reader = lib.LineOpenEx(encode_name(name))
        if reader <= 0:
            raise last_error(name)
        self._reader = reader
        # One byte more than the longest row, so that every row ends in a NUL.
        self._buffer = ctypes.create_string_buffer(size)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __iter__(self):
        return self

    def __next__(self):
        if self._reader is None:
            raise ValueError("I/O operation on closed rows")
        rc = self._lib.RowFetchEx(self._reader, self._buffer, len(self._buffer))
        if rc == OK:
            return self._buffer.value
        if rc == END:
            raise StopIteration
        raise last_error(self.name)

    def close(self):
        if self._reader is not None:
            self._lib.LineCloseEx(self._reader)
            self._reader = None
