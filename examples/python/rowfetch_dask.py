# SPDX-License-Identifier: MIT
"""Text files as a Dask bag of lines, read by rowfetch in byte ranges.

    import rowfetch_dask
    bag = rowfetch_dask.read_lines("logs/*.txt", blocksize="64MiB", encoding="utf-8")
    print(bag.filter(lambda line: "ERROR" in line).count().compute())

The lines come without their line ends, where dask.bag.read_text keeps
each line's "\n": read_lines(..., line_ends=True) gives read_text's.

Each partition is one range of one file (rowfetch's start= and end=): the
lines that begin in it, each whole, so that a file's partitions together
hold its lines exactly, each once, under any options (UTF-16, a mark,
lines ended by CR).  Every worker opens the file and loads the library for
itself: on a cluster each worker needs the files under the same paths, and
this module and rowfetch importable with the library beside rowfetch (the
wheel installed), or library= naming a library that is at that path on
every worker.  Dask comes with the wheel's extra: pip install "rowfetch[dask]".
"""
import codecs
import functools
import glob
import os

try:
    import dask
    import dask.bag
    import dask.utils
except ImportError as error:
    raise ImportError(f"rowfetch_dask needs Dask's bags ({error}): pip install \"rowfetch[dask]\"",
                      name=error.name, path=error.path) from error

import rowfetch


@functools.lru_cache(maxsize=None)
def _library(name):
    """The library, loaded once in each process that reads."""
    return rowfetch.library() if name is None else rowfetch.load(name)


def _read_range(library, path, start, end, options, encoding, errors, line_ends=False, last=False):
    lib = _library(library)
    if encoding is None:
        with rowfetch.Rows(path, options=options, start=start, end=end, library=lib) as rows:
            got = list(rows)
    else:
        # newline="\n": the lines a Rows of the same options gives, decoded.
        with rowfetch.Lines(path, encoding=encoding, errors=errors, options=options, start=start, end=end,
                            newline="\n", library=lib) as lines:
            got = list(lines)
    if not line_ends or not got:
        return got
    line_feed = b"\n" if encoding is None else "\n"
    ended = [line + line_feed for line in got]
    if last and not _ends_in_line_end(path):
        ended[-1] = got[-1]  # the file's last line has none, as in read_text
    return ended


def _ends_in_line_end(path):
    """Whether the file's last character is a line end (in UTF-16 too)."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        f.seek(max(f.tell() - 2, 0))
        tail = f.read()
    return tail[-1:] in (b"\n", b"\r") or tail in (b"\n\0", b"\0\n", b"\r\0", b"\0\r")


def _expand(paths):
    """Paths as dask.bag.read_text takes them: one, a glob, or a list."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        path = os.fspath(paths)
        if glob.has_magic(path):
            found = sorted(glob.glob(path))
            if not found:
                raise FileNotFoundError(f"no file matches {path!r}")
            return [os.path.abspath(p) for p in found]
        paths = [path]
    return [os.path.abspath(os.fspath(p)) for p in paths]


def read_lines(paths, blocksize=None, options=0, encoding=None, errors="strict", library=None, line_ends=False):
    """A dask.bag.Bag of the lines of paths (a path, a glob or a list of
    paths), bytes without their line ends, or str decoded by encoding (a
    file that the library made UTF-8, by a mark or UTF-16, as UTF-8; see
    rowfetch.Lines).

    Unlike dask.bag.read_text, whose elements keep their "\n", the
    elements come WITHOUT their line ends by default (as rowfetch's Rows
    and Lines give them): line_ends=True ends each with "\n" (b"\n" for
    bytes), but a last line that has none in the file, as read_text's
    elements are (a CR LF or lone CR given as "\n", as read_text's
    universal newlines give them).  blocksize: the bytes of a partition (an int, or text
    such as "128MiB"); None, one partition per file.  options: rowfetch's
    (BOM, UTF16LE, CR_ENDS_LINE, ...).  library: the library's path, the
    same on every worker, or a library from rowfetch.load(), which stands
    for the path it was loaded by; None, rowfetch.load()'s choice on each
    worker.  encoding, errors and options are checked now, as rowfetch.Lines
    checks them, before anything is computed.  The files' sizes are taken
    now, here: a worker reads to the end of the line that the size falls
    in."""
    if rowfetch._is_library(library):
        library = library._name  # a loaded library does not travel to the workers; its path does
    elif library is not None:
        library = os.fspath(library)
    options = rowfetch._bounded("options", options, 0, rowfetch._INT_MAX)
    if encoding is not None:
        rowfetch._Text(encoding, errors, "\n", options)  # LookupError, ValueError, TypeError, as Lines raises
    elif errors is not None:
        codecs.lookup_error(errors)
    if isinstance(blocksize, str):
        blocksize = dask.utils.parse_bytes(blocksize)
    if blocksize is not None and blocksize < 1:
        raise ValueError(f"blocksize must be at least 1: {blocksize}")
    read = dask.delayed(_read_range, pure=True)
    partitions = []
    for path in _expand(paths):
        size = os.path.getsize(path)
        parts = 1 if blocksize is None else max(1, -(-size // blocksize))
        for i in range(parts):
            partitions.append(read(library, path, size * i // parts, size * (i + 1) // parts, options, encoding,
                                   errors, line_ends, i == parts - 1))
    if not partitions:
        raise FileNotFoundError(f"no file in {paths!r}")
    return dask.bag.from_delayed(partitions)
