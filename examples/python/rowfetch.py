# SPDX-License-Identifier: MIT
r"""rowfetch from Python, through ctypes: a text file's lines, many per call
of the library.

    import rowfetch
    with rowfetch.Rows("input.txt") as rows:
        for row in rows:        # bytes: a whole line, without its line end
            ...
    with rowfetch.Lines("input.txt", encoding="utf-8") as lines:
        for line in lines:      # str
            ...

The module loads the library on first use: the one beside it, where the
wheel installs it, else the system's ("librowfetch.so.1", "rowfetch.dll").
A host that loads a library of its own passes it first, as in 1.7, or as
library=:

    import rowfetch
    lib = rowfetch.load()       # the library beside this module (the wheel's)
    with rowfetch.Rows(lib, "input.txt") as rows:
        for row in rows:        # bytes: a whole line, without its line end
            ...
    with rowfetch.Lines(lib, "input.txt", encoding="utf-8") as lines:
        for line in lines:      # str
            ...

Lines decodes as open(name, encoding=...) does: "utf-8", "utf-8-sig" (a
mark skipped), "utf-16" (the mark decides, without one the machine's byte
order), "utf-16-le", "utf-16-be", and any encoding in which a line feed
is the byte 0x0A and no character's bytes hold 0x0A, 0x0D or 0x1A
("latin-1", "cp1252", "ascii", "shift_jis", "gbk", ...); others raise
ValueError at once.  Options of the library's LineOpenWithEx say more
about the file; with a mark looked for, rows the library made UTF-8 are
decoded as UTF-8 and encoding is for a file without a mark:

    with rowfetch.Lines(lib, "export.txt", options=rowfetch.BOM) as lines:
        ...                     # UTF-8 with or without a mark, or UTF-16

Where the lines differ from open()'s: they come without their line ends;
a SUB byte (0x1A) is dropped wherever it stands; Rows drops every CR, as
Lines does under newline="\n" (open() keeps a CR that ends no line);
"utf-16" without a mark is read in the machine's byte order, as
bytes.decode("utf-16") reads it (open() raises UnicodeError), and a UTF-8
mark there is taken as one; in UTF-16 a half unit at the end is left out
and an unpaired surrogate is U+FFFD (open() raises under errors="strict");
"utf-16-le" and "utf-16-be" skip a mark that starts the file (open() gives
it as U+FEFF).

CR and SUB bytes are dropped before the bytes are decoded, so under
errors="strict" a CR or SUB inside a broken multibyte sequence may join
its parts into a character where open() raises UnicodeDecodeError.  A line
that cannot be decoded raises when its turn comes, and the next call goes
on with the line after it (open() goes on with its next chunk, so the
lines decoded with the bad one are lost there).  tell() is the position
after the last line handed out, inside a batch too (the batch's lines up
to there are counted again by a second reader of the file): a reader
resumed from it gives the next line.  Only after lines were taken and
blocks() was left with a batch unfinished, or while a line of 16 KB or
more is gathered, is it the start of that batch or line (a resume then
repeats lines, never skips one).

Rows and Lines take many lines from the library in each call (a batch of
up to 124 KiB) and cut them into lines in C, so a loop over them costs less
than a loop over open().  Every line comes out whole, NUL bytes included:
the library's 16383-byte pieces of a longer line are joined.  blocks()
hands out the batches themselves, whole lines each ended by a line feed,
for work that needs no loop over the lines:

    with rowfetch.Rows("input.txt") as rows:
        count = sum(block.count(b"\n") for block in rows.blocks())

count() counts the lines still to come by the line ends the library
passes, faster still (bytes.count looks at every byte in a loop of its own).

Each Rows or Lines is a numbered reader of its own: any number may be open
at once, each used from one thread at a time.  A failure raises OSError
with the system's error number and the file's name, as open() does; one
dropped without close() is closed when it is collected, with a
ResourceWarning, as a file is.

Ranges: start= and end= (None: no end) give the lines that begin at a byte
offset in [start, end), each whole, and ranges(name, parts) cuts a file
into parts equal ranges whose lines, put together, are the file's.  The
library's calls let other threads run (ctypes releases the GIL), but
cutting batches into lines and the loop's own work hold it: threads read
one file in parts at once, processes (each loading the library for
itself) in parallel:

    import concurrent.futures
    import rowfetch

    def count(path, start, end):        # in a thread or a process of its own
        with rowfetch.Rows(path, start=start, end=end) as rows:
            return sum(block.count(b"\n") for block in rows.blocks())

    def count_lines(path, parts, pool):
        cuts = rowfetch.ranges(path, parts)
        with pool(max_workers=parts) as workers:
            return sum(workers.map(count, [path] * parts, *zip(*cuts)))

    if __name__ == "__main__":          # processes import this module again
        print(count_lines("input.txt", 8, concurrent.futures.ThreadPoolExecutor))
        print(count_lines("input.txt", 8, concurrent.futures.ProcessPoolExecutor))

map_ranges(function, name, parts) does that in a line: function over a Rows
(or, with encoding=, a Lines) of each range, each in a process of its own:

    def errors(lines):                  # at the top of a module: processes import it
        return sum("ERROR" in line for line in lines)

    total = sum(rowfetch.map_ranges(errors, "app.log", 4, encoding="utf-8"))

follow(name) hands out the lines of a file still being written as they
come, bytes, or str with encoding=, and waits for a name that does not
exist yet, as tail -F does.  Its tell() is the Position after the last
line handed out: follow(name, offset=position) later goes on with the
next line, each line once, across rotations and truncations.

    with rowfetch.follow("app.log", offset=saved) as log:
        for line in log:                # bytes
            handle(line)
            saved = log.tell()          # keep it, e.g. log.tell().dumps()
"""
from __future__ import annotations

import codecs
import ctypes
import functools
import inspect
import io
import itertools
import mmap
import operator
import os
import stat
import sys
import threading
import time
import warnings
from typing import Any, Callable, Generic, Iterator, List, Optional, Tuple, TypeVar, Union, overload

__version__ = "1.10.0"  # the library's, ROWFETCH_VERSION in rowfetch.h

__all__ = ["Rows", "Lines", "Position", "follow", "Follower", "ranges", "map_ranges", "load", "library", "last_error",
           "encode_name",
           "OK", "END", "ERROR", "LINE_LIMIT", "MANY_MIN", "BATCH", "BOM", "UTF16LE", "UTF16BE", "CR_ENDS_LINE",
           "UTF8_NAME", "WHOLE_LINES", "INFO_TEXT", "INFO_OFFSET", "INFO_LINES", "INFO_REPLACED", "INFO_SIZE",
           "INFO_FILE", "TEXT_BYTES", "TEXT_UTF8", "TEXT_UTF16LE", "TEXT_UTF16BE", "__version__"]

OK, END, ERROR = 1, 0, -1
LINE_LIMIT = 16383
MANY_MIN = 16384
# A batch's buffer: its copies in Python stay below the 128 KiB from which
# glibc's malloc maps fresh memory for each block, where every 4 KiB then
# costs a page fault.
BATCH = 124 * 1024

# Options of LineOpenWithEx (rowfetch.h).
BOM, UTF16LE, UTF16BE, CR_ENDS_LINE, UTF8_NAME, WHOLE_LINES = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
# RowInfoEx's items, and what ROWFETCH_INFO_TEXT says.
INFO_TEXT, INFO_OFFSET, INFO_LINES, INFO_REPLACED, INFO_SIZE, INFO_FILE = 1, 2, 3, 4, 5, 6
TEXT_BYTES, TEXT_UTF8, TEXT_UTF16LE, TEXT_UTF16BE = 0, 1, 2, 3

Name = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_WINDOWS = sys.platform == "win32"
_CLOSED = "I/O operation on closed file."
_COMPRESSED = (".gz", ".bz2", ".xz", ".zst", ".zstd", ".lz4", ".lzma", ".z", ".zip", ".br")
_ENCODINGS = BOM | UTF16LE | UTF16BE


def load(name: Optional[str] = None) -> ctypes.CDLL:
    """Load the library: without a name, the one beside this module, where
    the wheel installs it (else the system's "librowfetch.so.1" or
    "rowfetch.dll"); or a path (made absolute), or a bare name that the
    system looks up as it does for any library.  Rows, Lines, follow and
    ranges take what it returns as their first argument (or library=);
    without one they use library().

    Python 3.8 and later no longer look for DLLs on the PATH: give the DLL's
    path, or add its folder with os.add_dll_directory first.  The 32-bit
    Windows DLL uses stdcall, so WinDLL there; CDLL elsewhere.
    """
    if name is None:
        here = os.path.dirname(os.path.abspath(__file__))
        bundled = os.path.join(here, "rowfetch.dll" if _WINDOWS else "librowfetch.so")
        name = bundled if os.path.exists(bundled) else "rowfetch.dll" if _WINDOWS else "librowfetch.so.1"
    name = os.fspath(name)
    if os.path.dirname(name):
        name = os.path.abspath(name)
        if _WINDOWS:
            os.add_dll_directory(os.path.dirname(name))
    if _WINDOWS:
        kind = ctypes.WinDLL if ctypes.sizeof(ctypes.c_void_p) == 4 else ctypes.CDLL
        lib = kind(name, use_last_error=True)
    else:
        lib = ctypes.CDLL(name, use_errno=True)
    c_int, c_char_p = ctypes.c_int, ctypes.c_char_p
    for function, args in (("LineInit", []), ("LineOpen", [c_char_p]), ("RowFetch", [c_char_p, c_int]),
                           ("LineClose", []), ("LineOpenEx", [c_char_p]),
                           ("RowFetchEx", [c_int, c_char_p, c_int]), ("LineCloseEx", [c_int]),
                           ("RowFetchManyEx", [c_int, c_char_p, c_int]),
                           ("LineOpenWithEx", [c_char_p, c_int]),
                           ("RowInfoEx", [c_int, c_int, ctypes.POINTER(ctypes.c_longlong)]),
                           ("LineSeekEx", [c_int, ctypes.c_longlong]),
                           ("LineRangeEx", [c_int, ctypes.c_longlong, ctypes.c_longlong])):
        try:
            f = getattr(lib, function)
        except AttributeError:  # a library from before that call
            continue
        f.argtypes = args
        f.restype = c_int
    return lib


_library: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def library() -> ctypes.CDLL:
    """The library Rows, Lines, follow and ranges use when given none:
    load() on first use, then the same one."""
    global _library
    if _library is None:
        with _loading:
            if _library is None:
                _library = load()
    return _library


def last_error(name: Optional[Name] = None) -> OSError:
    """The OSError for the reason the last failed call on this thread left."""
    if _WINDOWS:
        error = ctypes.WinError(ctypes.get_last_error())
        error.filename = name
        return error
    code = ctypes.get_errno()
    return OSError(code, os.strerror(code), name)


def encode_name(name: Name) -> bytes:
    """A file name as the library takes it: the system's bytes on POSIX;
    on Windows UTF-8, which reaches every file (see rowfetch.h).  A NUL in
    it raises ValueError, as open() does."""
    name = os.fspath(name)
    encoded = name if isinstance(name, bytes) else name.encode("utf-8") if _WINDOWS else os.fsencode(name)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _is_library(thing: Any) -> bool:
    return not isinstance(thing, (str, bytes, os.PathLike)) and hasattr(thing, "RowFetchManyEx")


@functools.lru_cache(maxsize=None)
def _load_path(path: str) -> ctypes.CDLL:
    return load(path)


def _with_library(args: tuple, kwargs: dict) -> Tuple[Any, tuple]:
    """The library and the other arguments of a call that may pass one
    first, as 1.6 and 1.7 did, or as library=."""
    lib = kwargs.pop("library", None)
    if isinstance(lib, (str, bytes, os.PathLike)):
        lib = _load_path(os.fsdecode(lib))  # a path, as rowfetch_dask takes one
    if args and _is_library(args[0]):
        if lib is not None:
            raise TypeError("a library given twice: first and as library=")
        return args[0], args[1:]
    return (library() if lib is None else lib), args


class Position(int):
    """A place in a file, as tell() gives it: an int, the offset of a line's
    start, that also knows which file it is in (file: RowInfoEx's
    INFO_FILE, or None).  offset= takes it, or a plain int (no file, so no
    check of it).  To keep it in text, dumps() and Position.loads(); str()
    is the bare offset, as before."""

    file: Optional[int]

    def __new__(cls, offset: int, file: Optional[int] = None) -> "Position":
        self = super().__new__(cls, offset)
        self.file = file
        return self

    def __repr__(self) -> str:
        return f"rowfetch.Position({int(self)}, file={self.file})"

    __str__ = int.__repr__

    def __reduce__(self):
        return Position, (int(self), self.file)

    def dumps(self) -> str:
        """"offset:file", or "offset" without a file."""
        return str(int(self)) if self.file is None else f"{int(self)}:{self.file}"

    @classmethod
    def loads(cls, text: str) -> "Position":
        """A Position from dumps(), or from a bare offset."""
        offset, _, file = text.strip().partition(":")
        return cls(int(offset), int(file) if file else None)


class _Reader:
    """One numbered reader and its batch buffer."""

    def __init__(self, lib: Any, name: Name, size: int, options: int) -> None:
        size, options = _bounded("size", size, MANY_MIN, _INT_MAX), _bounded("options", options, 0, _INT_MAX)
        encoded = encode_name(name)
        self.lib, self.name, self.number = lib, os.fspath(name), None
        # A bytearray, so that a batch can be searched and decoded where it
        # lies; the library writes into it through the ctypes array.
        self.buffer = bytearray(size)
        self.view = memoryview(self.buffer)
        self.target = (ctypes.c_char * size).from_buffer(self.buffer)
        if hasattr(lib, "LineOpenWithEx"):
            # Names of any length, and a str name is UTF-8 and nothing else.
            if _WINDOWS and not isinstance(self.name, bytes):
                options |= UTF8_NAME
            number = lib.LineOpenWithEx(encoded, options)
        elif options:
            raise ValueError("this library has no LineOpenWithEx for options")
        else:
            number = lib.LineOpenEx(encoded)
        if number <= 0:
            raise last_error(self.name)
        self.number = number
        self.whole_lines = bool(options & WHOLE_LINES)
        self.options = options
        self.tally: Any = None          # a second reader of the file, for tell() inside a run
        self.tally_row: Any = None
        self.told: Optional[Tuple[int, int, Optional[int]]] = None  # its last count: (from, lines, offset after)
        self.held = _Gathered()       # the pieces of a line that goes on
        self.held_from = None         # a line start at or before that line's start
        self.consuming = None         # the line start the run being handed out began at
        self.active = None            # that run's lines, and the iterator over them
        self.pending = None           # lines of the last call not yet handed out
        self.run_top = False          # the last run starts where its call's lines do
        self.started = False          # runs were fetched
        self.last_got = 0             # what the last call gave
        self.lines_before = 0         # the line ends passed before it
        self.head_unended = False     # the head it gave is a last line without its line feed
        self.restarted = False        # a resume found another file, or a shorter one
        self.start = None             # the range's start, once one is set

    def info(self, item: int) -> int:
        """RowInfoEx: one of the INFO_ items."""
        if self.number is None:
            raise ValueError(_CLOSED)
        value = ctypes.c_longlong()
        if self.lib.RowInfoEx(self.number, item, ctypes.byref(value)) != OK:
            raise last_error(self.name)
        return value.value

    def text(self) -> int:
        """What the reader found the file to be: one of the TEXT_ values."""
        return self.info(INFO_TEXT)

    def identity(self) -> Optional[int]:
        """INFO_FILE, or None from a library without it."""
        value = ctypes.c_longlong()
        if self.lib.RowInfoEx(self.number, INFO_FILE, ctypes.byref(value)) != OK:
            return None
        return value.value

    def tell(self) -> Position:
        """Where a reader opened again should start so that it misses no
        line not yet handed out, always the start of a line: exact, also
        inside a run (its lines counted again by the tally); else (blocks
        pending, pieces held, no tally) the start of the run being taken, or
        of a line whose pieces are held, so that a resume repeats lines,
        never skips one."""
        if self.number is None:
            raise ValueError(_CLOSED)
        consuming = self.consuming
        if self.active is not None and self.pending is None:
            lines, rest = self.active
            left = operator.length_hint(rest)
            if not left:
                consuming = None  # every line of the call was taken
            elif consuming is not None and not self.held and left < len(lines):
                after = self.offset_after(consuming, len(lines) - left)
                if after is not None:
                    consuming = after
        marks = [m for m in (consuming, self.held_from if self.held else None) if m is not None]
        offset = min(marks) if marks else self.info(INFO_OFFSET)
        # Before its first line a range's reader stands on the line end
        # before start: the start stands for every place up to its first
        # line (see resume).
        return Position(offset if self.start is None else max(offset, self.start), self.identity())

    def offset_after(self, offset: int, lines: int) -> Optional[int]:
        """The offset after `lines` line ends from the line start at
        offset: the rows fetched again, one at a time, by a second reader
        of the same file (the tally), which goes on from where the last
        count stopped.  None where no such reader can be had."""
        tally = self.tally
        if tally is None:
            try:
                # Never a pipe or FIFO: another reader of one would wait
                # for a writer, or take lines from this one.
                if not stat.S_ISREG(os.stat(self.name).st_mode):
                    raise OSError("not a regular file")
                tally = _Reader(self.lib, self.name, MANY_MIN, self.options & ~WHOLE_LINES)
            except (OSError, ValueError):
                tally = False
            else:
                if tally.identity() != self.identity():  # the name names another file now
                    tally.close()
                    tally = False
                else:
                    self.tally_row = ctypes.create_string_buffer(MANY_MIN)
            self.tally = tally
        if tally is False or not hasattr(self.lib, "LineSeekEx"):
            return None
        lib, number = self.lib, tally.number
        told = self.told
        if told is None or told[0] != offset or told[1] > lines:
            if lib.LineSeekEx(number, offset) != OK:
                return None
            told = (offset, 0, offset)
        row = self.tally_row
        while told[1] < lines:
            if lib.RowFetchEx(number, row, MANY_MIN) != OK:
                return None
            told = (offset, tally.info(INFO_LINES), None)
        after = told[2] if told[2] is not None else tally.info(INFO_OFFSET)
        self.told = (offset, lines, after)
        return after

    def resume(self, position: int) -> None:
        """Start at position (a tell() saved before, or an int).  When the
        file under the name is not the one position was taken in, or is
        shorter than it, this file is read from its start, and restarted
        says so."""
        offset, file = operator.index(position), getattr(position, "file", None)
        if offset < 0:
            raise ValueError(f"offset must not be negative: {offset}")
        if not offset and file is None:
            return
        self.restarted = (file is not None and file != self.identity()) or self.info(INFO_SIZE) < offset
        if self.restarted:
            self.seek(0)  # in a range, the range's first line
        elif self.start is None or offset > self.start:
            self.seek(offset)
        # A position at or before a range's start: its first line, where
        # the range already stands (a seek there would start inside a line).

    def range(self, start: int, end: Optional[int]) -> None:
        """The lines that begin at an offset in [start, end) of the file;
        end None: no end."""
        if not hasattr(self.lib, "LineRangeEx"):
            raise ValueError("this library has no LineRangeEx for ranges")
        if self.lib.LineRangeEx(self.number, start, -1 if end is None else end) != OK:
            raise last_error(self.name)
        self._drop()
        self.start = start

    def seek(self, offset: int) -> None:
        if self.lib.LineSeekEx(self.number, offset) != OK:
            raise last_error(self.name)
        self._drop()

    def _drop(self) -> None:
        self.told = None
        self.held.clear()
        self.consuming = None
        self.active = None
        self.pending = None

    def next_run(self, final: bool = True) -> Optional[Tuple[Optional[memoryview], memoryview]]:
        """The next lines from one call of the library, (head, run): head,
        a line that came in pieces, joined, with its line feed, or None;
        run, whole lines each ended by a line feed, maybe none.  Both are
        memoryviews of the reader's buffers, good until the next call.
        None at the end of the file for now.  With final false, or under
        WHOLE_LINES, the pieces of a last line without a line feed wait for
        the next call."""
        if self.number is None:
            raise ValueError(_CLOSED)
        self.active = None
        if self.pending is not None:  # the rest of the last call's lines
            run, self.pending, self.run_top = self.pending, None, False
            return None, run
        fetch, number, target, size = self.lib.RowFetchManyEx, self.number, self.target, len(self.buffer)
        buffer, view = self.buffer, self.view
        self.started = True
        self.consuming = None
        before = None
        while True:
            held = self.held
            if not held:  # where the run's first line begins, for tell()
                before = self.info(INFO_OFFSET)
            self.lines_before, self.head_unended = self.info(INFO_LINES), False
            got = fetch(number, target, size)
            self.last_got = got
            first = self.held_from if held else before
            if got <= 0:
                if got < 0:
                    raise last_error(self.name)
                if held and final and not self.whole_lines:
                    held.add(b"\n")
                    self.head_unended = True
                    self.consuming, self.run_top = first, False
                    return held.take(), view[:0]
                return None
            end = got - 1  # the last line feed
            head, start = None, 0
            if held:  # the first row goes on with the held line
                start = buffer.find(10, 0, got) + 1
                if start == LINE_LIMIT + 1:  # a piece of full length: the line goes on
                    held.add(view[:LINE_LIMIT])
                    continue
                held.add(view[:start])
                head = held.take()
            cut = buffer.rfind(10, start, end)  # the line feed before the last row
            row = cut + 1 if cut >= 0 else start  # where the last row starts
            if start < got and end - row == LINE_LIMIT:
                # The last row is a piece of a longer line (a piece of full
                # length says the line goes on): the only row of its call,
                # or in libraries before 1.5 the last of several.  Where in
                # the batch its line began is not known: the batch's first
                # line stands for it.
                held.add(view[row:end])
                self.held_from = first
                run = view[start:row]
                if head is None and row == start:
                    continue
            else:
                run = view[start:got]
            self.consuming, self.run_top = first, head is None
            return head, run

    def empty_unended(self, head: Optional[memoryview], run: memoryview) -> bool:
        """Whether the last line of what next_run() gave has bytes, but
        no line feed in the file (the file's last line): decoded to
        nothing, open() gives no line for it."""
        if not (len(run) > 1 and run[-2] != 10 if len(run) else head is not None and len(head) > 1):
            return False
        if self.head_unended:
            return True
        if self.last_got <= 0:
            return False
        return self.buffer.count(10, 0, self.last_got) > self.info(INFO_LINES) - self.lines_before

    def count_rest(self) -> int:
        """How many lines the fetches still give, counted by the library:
        the line ends it passes, and one more for a last line without its
        line feed, which only the last call's rows show."""
        if self.number is None:
            raise ValueError(_CLOSED)
        fetch, number, target, view = self.lib.RowFetchManyEx, self.number, self.target, self.view
        size = len(self.buffer)
        held = bool(self.held)
        self._drop()
        self.started = True
        first = before = self.info(INFO_LINES)
        last = None
        while True:
            got = fetch(number, target, size)
            if got < 0:
                raise last_error(self.name)
            if got == 0:
                break
            last, last_before = view[:got].tobytes(), before  # a copy costs less than counting its rows
            before = self.info(INFO_LINES)
        count = before - first
        if not self.whole_lines:  # else a line without its line feed is held back
            if last is not None:
                count += last.count(b"\n") - (before - last_before)  # a piece, or a line the file ends in
            elif held:
                count += 1
        return count

    def close(self) -> None:
        if self.tally:
            self.tally.close()
        self.tally, self.told = None, None
        if self.number is not None:
            self.lib.LineCloseEx(self.number)
            self.number = None
            self.held.release()
        if self.active is not None:
            self.active[0].clear()  # a loop in the middle of a run stops there
            self.active = None
        self.pending = None


def _private_map(size: int) -> mmap.mmap:
    """Anonymous memory of this process's own: Python's default is shared,
    which the children of fork would write into too."""
    if hasattr(mmap, "MAP_PRIVATE"):
        return mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE)  # -1 adds MAP_ANONYMOUS
    return mmap.mmap(-1, size)  # Windows: no fork


class _Gathered:
    """The pieces of a line that goes on, gathered in memory of their own.
    Touching new memory costs more than copying on many machines (a page
    fault per 4 KiB): a reader keeps its memory from one long line to the
    next, and at its close leaves it to the next reader in the process
    (one map of up to 64 MiB is kept)."""

    __slots__ = ("memory", "size")
    spare: List[mmap.mmap] = []

    def __init__(self) -> None:
        self.memory: Optional[mmap.mmap] = None
        self.size = 0

    def __bool__(self) -> bool:
        return self.size > 0

    def add(self, data: Any) -> None:
        size, memory = self.size, self.memory
        need = size + len(data)
        if memory is None or need > len(memory):
            capacity = max(1 << 20, 1 << (need - 1).bit_length())
            try:
                grown = _Gathered.spare.pop()
                if len(grown) < capacity:
                    grown = _private_map(capacity)
            except IndexError:
                grown = _private_map(capacity)
            if size:
                grown[:size] = memoryview(memory)[:size]
            # The old map goes when the last view of it does.
            self.memory = memory = grown
        memory[size:need] = data
        self.size = need

    def drop_partial(self) -> None:
        """Leaves out the first bytes of a UTF-8 character that the last
        piece ended inside: a UTF-16 reader seeked to its OFFSET gives that
        character again from its start."""
        if self.memory is None:
            return
        data = memoryview(self.memory)[:self.size]
        start = self.size - 1
        while start > 0 and self.size - start < 4 and 0x80 <= data[start] < 0xC0:
            start -= 1
        if start >= 0 and data[start] >= 0xC0:
            length = 2 if data[start] < 0xE0 else 3 if data[start] < 0xF0 else 4
            if self.size - start < length:
                self.size = start

    def take(self) -> memoryview:
        """The line, good until the next add(); the gathering starts again."""
        line = memoryview(self.memory)[:self.size]
        self.size = 0
        return line

    def clear(self) -> None:
        self.size = 0

    def release(self) -> None:
        memory, self.memory, self.size = self.memory, None, 0
        if memory is not None and len(memory) <= 1 << 26:
            spare = _Gathered.spare
            if not spare or len(spare[0]) < len(memory):
                spare[:] = [memory]


class _Runs:
    """What itertools.chain takes a file's lines from: per run of lines,
    the iterator over them, so that the loop over the lines runs in C.
    The chain a Rows or Lines keeps for next() holds no reference to it,
    so that one dropped in the middle of its lines is closed at once, not
    when the cycle collector runs; a chain that iter() hands out holds its
    Rows or Lines (owner), which a loop such as `for line in Lines(name)`
    keeps alive that way, as a file's loop keeps the file."""

    __slots__ = ("reader", "decode", "line_feed", "owner", "done", "at_end")

    def __init__(self, reader: "_Reader", decode: Callable, line_feed: Any, owner: Any = None,
                 at_end: Optional[Callable] = None) -> None:
        self.reader, self.decode, self.line_feed, self.owner = reader, decode, line_feed, owner
        self.done = False
        self.at_end = at_end

    def __iter__(self) -> "_Runs":
        return self

    def __next__(self) -> Iterator:
        reader = self.reader
        try:
            # Lines left of a run another chain (or blocks()) took some of.
            active = reader.active
            if active is not None and operator.length_hint(active[1]):
                return active[1]
            got = reader.next_run()
            if got is None:
                if self.at_end is not None:
                    self.at_end(reader)
                raise StopIteration
            head, run = got
            reader.active = _run_lines(self.decode, head, run, reader.run_top, self.line_feed, reader)
            return reader.active[1]
        except BaseException:
            # The chain is finished once this raised: the next loop makes
            # another, and reads on after what failed, as a file does.
            self.done = True
            self.owner = None
            raise


def _run_lines(decode: Callable, head: Optional[memoryview], run: memoryview, top: bool,
               line_feed: Any, reader: "_Reader") -> Tuple[list, Iterator]:
    """A run's lines, and the iterator that hands them out: decoded at
    once, or, when that fails, one by one, so that only a bad line raises
    and the lines after it still come."""
    try:
        lines = decode(run, top).split(line_feed)
        lines.pop()  # after the run's last line feed
        if head is not None:
            lines.insert(0, decode(head[:-1], True))
        if lines and not lines[-1] and line_feed == "\n" and reader.empty_unended(head, run):
            lines.pop()  # bytes that decode to nothing, after the last line feed: no line, as in open()
        return lines, iter(lines)
    except Exception:
        raw = bytes(run).split(b"\n")
        raw.pop()
        if head is not None:
            raw.insert(0, bytes(head[:-1]))
            top = True
        return raw, _OneByOne(raw, decode, top)


class _OneByOne:
    """A run's lines decoded one at a time: a line that cannot be decoded
    raises, and the next call goes on with the line after it, as a file
    does."""

    __slots__ = ("raw", "decode", "top", "at")

    def __init__(self, raw: list, decode: Callable, top: bool) -> None:
        self.raw, self.decode, self.top, self.at = raw, decode, top, 0

    def __iter__(self) -> "_OneByOne":
        return self

    def __next__(self) -> Any:
        at = self.at
        if at >= len(self.raw):  # also once close() cleared raw
            raise StopIteration
        self.at = at + 1
        return self.decode(self.raw[at], self.top and at == 0)

    def __length_hint__(self) -> int:
        return max(len(self.raw) - self.at, 0)

    def good(self) -> list:
        """The lines from here up to the first that cannot be decoded (not
        taken), decoded."""
        lines = []
        while self.at < len(self.raw):
            try:
                line = self.decode(self.raw[self.at], self.top and self.at == 0)
            except Exception:
                break
            lines.append(line)
            self.at += 1
        return lines


def _as_bytes(data: Any, top: bool) -> bytes:
    return bytes(data)


_Self = TypeVar("_Self", bound="_Reading")


class _Reading:
    """A file's lines: a context manager and an iterator."""

    _line_feed: Any = b"\n"

    def __init__(self, lib: Any, name: Name, size: int, options: int, offset: int, start: int,
                 end: Optional[int]) -> None:
        self._reader = None
        start, end = _checked_range(start, end)
        _bounded("offset", offset, 0, _LONG_LONG_MAX)  # before the file is opened
        _bounded("size", size, MANY_MIN, _INT_MAX)
        _bounded("options", options, 0, _INT_MAX)
        offset = operator.index(offset) if not isinstance(offset, Position) else offset
        reader = _Reader(lib, name, size, options)
        try:
            if start or end is not None:
                reader.range(start, end)
            if offset or getattr(offset, "file", None) is not None:
                reader.resume(offset)
        except BaseException:
            reader.close()
            raise
        self._reader = reader
        self._start, self._end = start, end
        self._runs, self._lines = self._chain()

    def _chain(self, owner: Any = None) -> Tuple[_Runs, Iterator]:
        text = getattr(self, "_text", None)
        runs = _Runs(self._reader, self._run_decoder(), self._line_feed, owner,
                     None if text is None else text.at_end)
        return runs, itertools.chain.from_iterable(runs)

    def _run_decoder(self) -> Callable:
        """_decode, bound to no Rows or Lines (see _Runs)."""
        return _as_bytes

    def _decode(self, data: Any, top: bool) -> Any:
        """bytes or str of data, lines from the reader; top: data starts
        where the run does."""
        return bytes(data)

    def _iterator(self) -> Iterator:
        if self._reader.number is None:
            raise ValueError(_CLOSED)
        if self._runs.done:  # at the end, or after an error: read on from there, as a file does
            self._runs, self._lines = self._chain()
        return self._lines

    def __iter__(self) -> Iterator:
        if self._reader.number is None:
            raise ValueError(_CLOSED)
        return self._chain(self)[1]

    def __next__(self) -> Any:
        return next(self._iterator())

    def blocks(self) -> Iterator:
        """The lines not yet taken, in blocks of whole lines each ended by a
        line feed (b"\\n" in Rows, "\\n" in Lines): the rest of the run
        being taken first, then one block per call of the library.  Lines
        taken one by one and blocks may alternate: each line comes once."""
        if self.closed:
            raise ValueError(_CLOSED)
        return self._blocks()

    def _blocks(self) -> Iterator:
        reader, line_feed = self._reader, self._line_feed
        while True:
            # The rest of a run that single lines were taken from, also
            # when they were taken while this generator waited.
            active = reader.active
            if active is not None:
                rest = active[1]
                if isinstance(rest, _OneByOne):
                    # The good lines before a bad one, then the bad one
                    # raises; the next blocks() goes on after it.
                    good = rest.good()
                    if not good and operator.length_hint(rest):
                        next(rest)
                    rest = good
                else:
                    rest = list(rest)
                if rest:
                    rest.append(line_feed[:0])
                    yield line_feed.join(rest)
                    continue
            got = reader.next_run()
            if got is None:
                return
            head, run = got
            if head is not None:
                # Lines taken one by one while this waits take the rest.
                reader.pending = run if run else None
                block = self._decode(head, True)
                if block != "\n" or not reader.empty_unended(head, run):
                    yield block
            elif run:
                try:
                    block = self._decode(run, reader.run_top)
                except Exception:
                    reader.active = _run_lines(self._run_decoder(), None, run, reader.run_top, line_feed, reader)
                    continue
                if block[-2:] in ("\n", "\n\n") and line_feed == "\n" and reader.empty_unended(None, run):
                    block = block[:-1]  # no line for bytes that decode to nothing after the last line feed
                    if not block:
                        continue
                yield block

    def count(self) -> int:
        """How many lines are still to come, as a loop over them would
        count them, counted by the library as it reads them (no bytes or
        str is made for them): the reader then stands at the end, as after
        such a loop.  The fastest way to count a file's, or a range's,
        lines.  (A last line without its line feed whose bytes decode to
        nothing is counted, though a loop over Lines gives no line for
        it, as open() gives none.)"""
        reader = self._reader
        if reader.number is None:
            raise ValueError(_CLOSED)
        count = 0
        if reader.active is not None:
            count += operator.length_hint(reader.active[1])
            reader.active[0].clear()  # taken
        if reader.pending is not None:
            count += reader.pending.tobytes().count(b"\n")
        return count + reader.count_rest()

    def tell(self) -> Position:
        """The Position to give as offset= to read on later from here: the
        start of the line after the last one handed out, inside a batch too
        (its lines are counted again by a second reader of the file: a tell()
        inside a batch costs a library call per line since the last one).
        After blocks() left a batch unfinished, or while a line of 16 KB or
        more is being gathered, the start of that batch or line (a resume
        repeats lines, never skips one)."""
        return self._reader.tell()

    def seek(self, offset: int) -> None:
        """Start at offset of the file (a tell() saved before, or an int);
        only before the first line is taken.  A Position of another file,
        or beyond this one's end, starts at 0 and sets restarted.  In a
        range, the lines from there to the range's end."""
        if self._reader.number is None:
            raise ValueError(_CLOSED)
        if self._reader.started:
            raise ValueError("seek() once lines were taken: open another reader with offset=")
        self._reader.resume(offset)

    @property
    def restarted(self) -> bool:
        """True when offset= or seek() found another file under the name
        than its Position's, or a file shorter than it, and so started at
        the top of this one."""
        return self._reader.restarted

    @property
    def name(self) -> Union[str, bytes]:
        return self._reader.name

    @property
    def closed(self) -> bool:
        return self._reader is None or self._reader.number is None

    def __enter__(self: _Self) -> _Self:
        if self.closed:
            raise ValueError(_CLOSED)
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def close(self) -> None:
        """Close the reader; a loop over it stops with ValueError, as over
        a closed file."""
        if self._reader is not None:
            self._reader.close()

    def _repr_fields(self) -> str:
        fields = f"name={self.name!r}"
        if self._start or self._end is not None:
            fields += f" start={self._start} end={self._end}"
        return fields

    def __repr__(self) -> str:
        closed = " [closed]" if self.closed else ""
        return f"<rowfetch.{type(self).__name__}{closed} {self._repr_fields()}>"

    def __reduce_ex__(self, protocol: Any) -> Any:
        # A copy would share the open reader, and close it when dropped.
        raise TypeError(f"cannot pickle {type(self).__name__!r} object")

    def __copy__(self) -> Any:
        raise TypeError(f"cannot copy {type(self).__name__!r} object: it is an open reader")

    def __deepcopy__(self, memo: Any) -> Any:
        raise TypeError(f"cannot copy {type(self).__name__!r} object: it is an open reader")

    def __del__(self) -> None:
        reader = getattr(self, "_reader", None)
        if reader is not None and reader.number is not None:
            warnings.warn(f"unclosed {type(self).__name__} {reader.name!r}", ResourceWarning, stacklevel=2)
            reader.close()


class Rows(_Reading):
    """The lines of one file, as bytes without their line ends: a context
    manager and an iterator, as open(name, "rb") is (but the lines lack
    their line ends, and CR and SUB bytes are dropped).

    name: a path (str, bytes or os.PathLike); size: the batch buffer's, at
    least 16384; options: LineOpenWithEx's; offset: where to start (a
    tell() saved before, or an int; see restarted); start and end: a range,
    only the lines that begin at a byte offset in [start, end), each whole
    (end None: to the end of the file and on as it grows).  A tell() inside
    a range, given as offset= with the same start and end, reads on inside
    it.  Ranges need a file that can seek: a pipe raises OSError (ESPIPE).
    library: a library from load(), or the path to load one from; by
    default library().  Rows(lib, name,
    ...) with the library first, as in 1.6 and 1.7, works too.

    At the end of the file the loop ends; a later loop reads on from there
    (the lines added since).  blocks() hands out whole batches instead."""

    @overload
    def __init__(self, name: Name, size: int = BATCH, options: int = 0, offset: int = 0, *, start: int = 0,
                 end: Optional[int] = None, library: Union[ctypes.CDLL, Name, None] = None) -> None: ...

    @overload
    def __init__(self, lib: ctypes.CDLL, name: Name, size: int = BATCH, options: int = 0, offset: int = 0, *,
                 start: int = 0, end: Optional[int] = None) -> None: ...

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        lib, args = _with_library(args, kwargs)
        self._open(lib, *args, **kwargs)

    def _open(self, lib: Any, name: Name, size: int = BATCH, options: int = 0, offset: int = 0, *,
              start: int = 0, end: Optional[int] = None) -> None:
        super().__init__(lib, name, size, options, offset, start, end)

    def __iter__(self) -> Iterator[bytes]:
        return super().__iter__()

    def __next__(self) -> bytes:
        return next(self._iterator())

    def blocks(self) -> Iterator[bytes]:
        """The lines not yet taken, in blocks of whole lines, each line
        ended by b"\\n": the rest of the batch being taken, then one block
        per call of the library, up to 124 KiB (a longer line whole).
        sum(block.count(b"\\n") for block in rows.blocks()) counts the
        lines.  Rows taken one by one and blocks may alternate: each line
        comes once."""
        return super().blocks()


class Lines(_Reading):
    """The lines of one file, as str without their line ends, decoded as
    open(name, encoding=encoding, errors=errors, newline=newline) decodes
    them: a context manager and an iterator.

    encoding: "utf-8" (the default), "utf-8-sig", "utf-16", "utf-16-le",
    "utf-16-be" or any of their names, or any encoding in which the line
    feed is the byte 0x0A and no character's bytes hold 0x0A, 0x0D or 0x1A
    (single-byte ones such as "latin-1", "cp1252", "ascii"; "shift_jis",
    "gbk", "big5", "euc-kr" ...); None: the locale's, as open() takes it.
    An unknown name raises LookupError and one that cannot be read so
    ValueError, both here, before the file is read.  errors: as open()'s,
    but an unknown handler raises LookupError here, where open() raises it
    at the first byte that needs it.  A UTF-16 file's odd last byte raises
    UnicodeDecodeError under "strict" once the whole lines are out; other
    handlers drop it, where open() gives it decoded by the handler.

    newline: None (the default) or "": LF, CR LF and a lone CR end lines,
    as in open(); "\\n": only LF ends a line, and CRs are dropped (open()
    keeps a CR that ends no line); a SUB byte is dropped.  "\\r" (only a
    CR ends a line) and "\\r\\n" (only CR LF): the lines of open() with
    the same newline=, SUB bytes kept, cut by this module from the file's
    text (the library ends lines at LF and drops CRs), so without options,
    offset, ranges or tell().  Calls that pass a library first, as 1.6 and
    1.7 did, keep their rules: newline="\\n".

    options: LineOpenWithEx's.  With BOM, UTF16LE or UTF16BE in them, rows
    the library made UTF-8 (a UTF-8 mark, UTF-16) are decoded as UTF-8, and
    encoding, which then must be one read from bytes, is for a file
    without a mark.  The other arguments are Rows'."""

    _line_feed = "\n"

    @overload
    def __init__(self, name: Name, encoding: Optional[str] = "utf-8", errors: Optional[str] = "strict",
                 size: int = BATCH, options: int = 0, offset: int = 0, *, newline: Optional[str] = None,
                 start: int = 0, end: Optional[int] = None,
                 library: Union[ctypes.CDLL, Name, None] = None) -> None: ...

    @overload
    def __init__(self, lib: ctypes.CDLL, name: Name, encoding: Optional[str] = "utf-8",
                 errors: Optional[str] = "strict", size: int = BATCH, options: int = 0, offset: int = 0, *,
                 newline: Optional[str] = None, start: int = 0, end: Optional[int] = None) -> None: ...

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        legacy = bool(args) and _is_library(args[0])
        lib, args = _with_library(args, kwargs)
        if legacy:
            kwargs.setdefault("newline", "\n")
        self._open(lib, *args, **kwargs)

    def _open(self, lib: Any, name: Name, encoding: Optional[str] = "utf-8", errors: Optional[str] = "strict",
              size: int = BATCH, options: int = 0, offset: int = 0, *, newline: Optional[str] = None,
              start: int = 0, end: Optional[int] = None) -> None:
        self.encoding, self.errors, self.newline = encoding, errors, newline
        if newline in ("\r", "\r\n") and isinstance(newline, str):
            # The library ends lines at LF and drops every CR: lines that
            # only CR, or only CR LF, end are cut here, as open() cuts them.
            if options or offset or start or end is not None:
                raise ValueError(f"newline={newline!r} takes no options, offset or range: the file is read"
                                 " as open() reads it")
            self._reader = None
            self._start, self._end = 0, None
            self._separated = _Separated(name, encoding, errors, newline, size)
            return
        self._text = _Text(encoding, errors, newline, options)
        super().__init__(lib, name, size, options | self._text.options, offset, start, end)

    def _decode(self, data: Any, top: bool) -> str:
        return self._text.decode(self._reader, data, top)

    def _run_decoder(self) -> Callable:
        return functools.partial(self._text.decode, self._reader)

    _separated: Optional["_Separated"] = None

    def __iter__(self) -> Iterator[str]:
        if self._separated is not None:
            return self._separated.iterator()
        return super().__iter__()

    def __next__(self) -> str:
        if self._separated is not None:
            return next(self._separated.iterator())
        return next(self._iterator())

    def blocks(self) -> Iterator[str]:
        """The lines not yet taken, decoded, in blocks of whole lines, each
        line ended by "\\n": the rest of the batch being taken, then one
        block per call of the library.  Lines taken one by one and blocks
        may alternate: each line comes once."""
        if self._separated is not None:
            return (line + "\n" for line in self._separated.iterator())
        return super().blocks()

    def count(self) -> int:
        if self._separated is not None:
            return sum(1 for _ in self._separated.iterator())
        return super().count()

    def tell(self) -> Position:
        if self._separated is not None:
            raise io.UnsupportedOperation(f"newline={self.newline!r}: no positions")
        return super().tell()

    def seek(self, offset: int) -> None:
        if self._separated is not None:
            raise io.UnsupportedOperation(f"newline={self.newline!r}: no positions")
        super().seek(offset)

    @property
    def restarted(self) -> bool:
        return False if self._separated is not None else super().restarted

    @property
    def name(self) -> Union[str, bytes]:
        return self._separated.name if self._separated is not None else super().name

    @property
    def closed(self) -> bool:
        return self._separated.file.closed if self._separated is not None else super().closed

    def close(self) -> None:
        if self._separated is not None:
            self._separated.close()
        super().close()

    def _repr_fields(self) -> str:
        return f"{super()._repr_fields()} encoding={self.encoding!r}"


def _text_codec(encoding: Optional[str]) -> Tuple[str, codecs.CodecInfo]:
    """The encoding open() would take for encoding, and its codec, refused
    as open() refuses it (TypeError, LookupError)."""
    if encoding is None:
        encoding = io.text_encoding(None) if hasattr(io, "text_encoding") else "locale"
        if encoding == "locale":
            import locale
            encoding = locale.getpreferredencoding(False)
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be str or None, not {type(encoding).__name__}")
    found = codecs.lookup(encoding)
    if not getattr(found, "_is_text_encoding", True):
        raise LookupError(f"{encoding!r} is not a text encoding; use codecs.open() to handle arbitrary codecs")
    return encoding, found


class _Separated:
    """Lines ended by CR alone or by CR LF alone, cut from the file's text as
    open(newline=...) cuts them: a batch of bytes read at once, decoded at
    once and split at once, the lines handed out from a list."""

    def __init__(self, name: Name, encoding: Optional[str], errors: Optional[str], newline: str,
                 size: int) -> None:
        encoding, found = _text_codec(encoding)
        errors = "strict" if errors is None else errors
        if not isinstance(errors, str):
            raise TypeError(f"errors must be str or None, not {type(errors).__name__}")
        codecs.lookup_error(errors)
        self.decoder = found.incrementaldecoder(errors)
        self.newline, self.size = newline, _bounded("size", size, MANY_MIN, _INT_MAX)
        self.name = os.fspath(name)
        self.file = open(name, "rb", buffering=0)
        if found.name == "utf-16":
            # Without a mark, the machine's byte order, as Lines reads it
            # otherwise (and bytes.decode("utf-16")); open() raises.
            mark = self.file.read(2) if self.file.seekable() else codecs.BOM_UTF16
            if self.file.seekable():
                self.file.seek(0)
            if mark not in (codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE):
                self.decoder = codecs.getincrementaldecoder("utf-16-le" if sys.byteorder == "little"
                                                            else "utf-16-be")(errors)
        self.rest = ""
        self.lines: Iterator[str] = itertools.chain.from_iterable(self._batches())

    def iterator(self) -> Iterator[str]:
        if self.file.closed:
            raise ValueError(_CLOSED)
        return self.lines

    def _batches(self) -> Iterator[Iterator[str]]:
        read, decode, newline = self.file.read, self.decoder.decode, self.newline
        while not self.file.closed:
            data = read(self.size)
            text = self.rest + decode(data or b"", not data)
            lines = text.split(newline)
            self.rest = lines.pop()
            if not data:
                if self.rest:
                    lines.append(self.rest)
                    self.rest = ""
                yield iter(lines)
                # At the end: a later loop reads what the file gained, with
                # the decoder as it stands (its mark already read), as
                # open() goes on.
                self.lines = itertools.chain.from_iterable(self._batches())
                return
            yield iter(lines)

    def close(self) -> None:
        self.file.close()


# Encodings whose characters of more than one byte never hold the bytes
# 0x0A, 0x0D or 0x1A (their trailing bytes are 0x30 and above) and whose
# decoders keep no state from one line to the next.
_MULTIBYTE = frozenset(("utf-8", "gb2312", "gbk", "gb18030", "big5", "big5hkscs", "cp932", "cp949", "cp950",
                        "shift_jis", "shift_jis_2004", "shift_jisx0213", "euc_jp", "euc_jis_2004",
                        "euc_jisx0213", "euc_kr", "johab"))


@functools.lru_cache(maxsize=None)
def _single_byte(codec: str) -> bool:
    """Whether codec turns each byte into one character, by itself, with
    the line feed, CR and SUB as in ASCII."""
    try:
        decoder = codecs.getincrementaldecoder(codec)("replace")
        return (all(len(decoder.decode(bytes((b,)))) == 1 for b in range(256)) and
                decoder.decode(b"\n\r\x1a", final=True) == "\n\r\x1a")
    except Exception:  # a codec that takes no bytes one at a time
        return False


class _Text:
    """How Lines turns rows into str: the options the encoding needs, and
    the codec for the rows."""

    def __init__(self, encoding: Optional[str], errors: Optional[str], newline: Optional[str],
                 options: int) -> None:
        encoding, found = _text_codec(encoding)
        self.errors = "strict" if errors is None else errors
        if not isinstance(self.errors, str):
            raise TypeError(f"errors must be str or None, not {type(errors).__name__}")
        codecs.lookup_error(self.errors)  # an unknown handler: LookupError now, not at the first line
        if newline is not None and not isinstance(newline, str):
            raise TypeError(f"newline must be str or None, not {type(newline).__name__}")
        if newline not in (None, "", "\n"):
            if newline in ("\r", "\r\n"):
                raise ValueError(f"newline={newline!r} cannot be read: the library ends lines at LF, and at CR"
                                 " too with newline=None or \"\"")
            raise ValueError(f"illegal newline value: {newline}")
        self.options = 0 if newline == "\n" else CR_ENDS_LINE
        self.sig = False
        self.by_mark = bool(options & _ENCODINGS)  # the reader says what each file is
        name = found.name
        utf16 = {"utf-16": BOM | (UTF16LE if sys.byteorder == "little" else UTF16BE),
                 "utf-16-le": UTF16LE, "utf-16-be": UTF16BE}
        if name in utf16:
            if self.by_mark:
                raise ValueError(f"encoding {encoding!r} together with options for marks and UTF-16: give one")
            self.options |= utf16[name]
            self.codec, self.by_mark = "utf-8", True
        elif name == "utf-8-sig":
            self.codec, self.sig = "utf-8", not self.by_mark
        elif name in _MULTIBYTE or _single_byte(name):
            self.codec = name
        else:
            raise ValueError(f"rowfetch cannot decode {encoding!r} ({name}): lines are cut at the byte 0x0A,"
                             " so only encodings in which that byte is a line feed wherever it stands, and that"
                             " carry no state from one line to the next, are read")

    def at_end(self, reader: _Reader) -> None:
        """At the end of a UTF-16 file that ends in half a unit, which the
        library neither delivers nor counts as read: UnicodeDecodeError,
        as open() raises it under strict errors.  Other handlers: the
        byte is dropped (open() would give U+FFFD or the like for it)."""
        if self.errors != "strict" or reader.whole_lines:
            return  # under WHOLE_LINES its other half may still come
        text = reader.text()
        if text not in (TEXT_UTF16LE, TEXT_UTF16BE):
            return
        offset = reader.info(INFO_OFFSET)
        if reader.info(INFO_SIZE) - offset != 1:
            return
        try:
            with open(reader.name, "rb") as f:
                f.seek(offset)
                byte = f.read(1) or b"\0"
        except OSError:
            byte = b"\0"
        raise UnicodeDecodeError("utf-16-le" if text == TEXT_UTF16LE else "utf-16-be", byte, 0, 1,
                                 "truncated data")

    def decode(self, reader: _Reader, data: Any, top: bool) -> str:
        """data, lines from reader, as str; top: data starts where the
        reader's run does."""
        codec = self.codec
        if self.by_mark and reader.text() != TEXT_BYTES:
            codec = "utf-8"
        if self.sig and top and reader.consuming == 0 and data[:3] == b"\xef\xbb\xbf":
            data = data[3:]  # utf-8-sig skips the mark at the top of the file only
        return str(data, codec, self.errors)


_INT_MAX, _LONG_LONG_MAX = 2**31 - 1, 2**63 - 1


def _bounded(what: str, value: int, low: int, high: int) -> int:
    """value as an int in [low, high]: checked here, because ctypes cuts
    a larger one to the C type's bits without a word."""
    value = operator.index(value)
    if value < low:
        raise ValueError(f"{what} must be at least {low}: {value}" if low else
                         f"{what} must not be negative: {value}")
    if value > high:
        raise OverflowError(f"{what} must be at most {high}: {value}")
    return value


def _checked_range(start: int, end: Optional[int]) -> Tuple[int, Optional[int]]:
    start = _bounded("start", start, 0, _LONG_LONG_MAX)
    end = None if end is None else _bounded("end", end, -1, _LONG_LONG_MAX)
    if end is not None and end < start:
        raise ValueError(f"end {end} is before start {start}")
    return start, end


def ranges(*args: Any, **kwargs: Any) -> List[Tuple[int, int]]:
    """ranges(name, parts, *, library=None): parts byte ranges (start, end)
    of equal length, one after another, that cover the file as it is now:
    Rows or Lines given each as start= and end= read the file's lines, each
    once, in parts.  OSError as open() raises it, and ESPIPE for a pipe,
    which has no ranges.  ranges(lib, name, parts), as in 1.7, works too."""
    lib, args = _with_library(args, kwargs)
    return _ranges(lib, *args, **kwargs)


def _ranges(lib: Any, name: Name, parts: int) -> List[Tuple[int, int]]:
    parts = operator.index(parts)
    if parts < 1:
        raise ValueError(f"parts must be at least 1: {parts}")
    reader = _Reader(lib, name, MANY_MIN, 0)
    try:
        reader.range(0, None)
        size = reader.info(INFO_SIZE)
    finally:
        reader.close()
    return [(size * i // parts, size * (i + 1) // parts) for i in range(parts)]


_Result = TypeVar("_Result")


def map_ranges(function: Callable[[Any], _Result], name: Name, parts: Optional[int] = None, *,
               encoding: Optional[str] = None, errors: Optional[str] = "strict", newline: Optional[str] = None,
               options: int = 0, executor: Any = None,
               library: Union[ctypes.CDLL, Name, None] = None) -> List[_Result]:
    """function(reader) on each of parts equal ranges of the file at once,
    each in a process of its own: the results, in the ranges' order.
    reader: a Rows of the range's lines, or with an encoding a Lines
    (errors, newline and options as theirs).  parts: by default the
    processors this process may run on.  function must be one a process
    can import (defined at the top of a module); the processes come from a
    concurrent.futures.ProcessPoolExecutor of parts workers, or executor
    (a pool of your own, kept open).  library: a path or a library from
    load(), which the processes load by its path; by default library().

        import rowfetch

        def errors(lines):              # in a process of its own, over one range's lines
            return sum("ERROR" in line for line in lines)

        if __name__ == "__main__":      # the processes import this module again
            print(sum(rowfetch.map_ranges(errors, "app.log", encoding="utf-8")))
    """
    if parts is None:
        parts = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if _is_library(library):
        library = library._name  # a loaded library does not travel to other processes; its path does
    elif library is not None:
        library = os.fspath(library)
    if encoding is not None:
        _Text(encoding, errors, newline, options)  # refused here, not in every process
    cuts = ranges(name, parts, library=library)
    arguments = [(function, name, start, end, encoding, errors, newline, options, library) for start, end in cuts]
    if executor is not None:
        return list(executor.map(_map_range, arguments))
    import concurrent.futures
    with concurrent.futures.ProcessPoolExecutor(max_workers=parts) as pool:
        return list(pool.map(_map_range, arguments))


def _map_range(arguments: Tuple[Any, ...]) -> Any:
    function, name, start, end, encoding, errors, newline, options, lib = arguments
    if encoding is None:
        with Rows(name, options=options, start=start, end=end, library=lib) as rows:
            return function(rows)
    with Lines(name, encoding=encoding, errors=errors, newline=newline, options=options, start=start, end=end,
               library=lib) as lines:
        return function(lines)


_Line = TypeVar("_Line", bytes, str)


class Follower(Generic[_Line]):
    """What follow() returns: the lines of a file that is still being
    written, as they come, bytes or (with an encoding) str.  Iterate over
    it; close() it, or use it in a with statement.  tell() is the Position
    after the last line handed out: follow(name, offset=that) later hands
    out the next line, and each line once, across rotations, truncations
    and restarts.  restarted says that the last line handed out is the
    first one after a rotation or truncation."""

    def __init__(self, lib: Any, name: Name, interval: float, options: int, offset: int,
                 text: Optional["_Text"], size: int, timeout: Optional[float]) -> None:
        self._lib, self._name, self._interval, self._options = lib, os.fspath(name), interval, options
        self._text, self._size, self._timeout = text, size, timeout
        self._offset: Optional[int] = operator.index(offset)
        self._file: Optional[int] = getattr(offset, "file", None)
        self._reader: Optional[_Reader] = None
        self._spare: Optional[_Reader] = None
        self._newer: Optional[Tuple[_Reader, Optional[_Reader]]] = None
        self._run: Optional[_FollowedRun] = None
        self._base = Position(self._offset, self._file)  # where it stands before its first line
        self._restart_pending = False
        self._line_start = False        # the reader's offset is a line start it reached itself
        self._phase = "normal"          # "drain", then "final": the old file of a rotation to its end
        self._seen = 0
        self._stop = threading.Event()
        self._busy = threading.Lock()    # held while a loop fetches or waits
        self._closed = False
        self._ended = False
        self._final: Optional[Position] = None  # tell() once closed
        self._lines: Iterator[_Line] = itertools.chain.from_iterable(self._runs())

    def __iter__(self) -> Iterator[_Line]:
        if self._closed:
            raise ValueError(_CLOSED)
        if self._ended:  # the last loop ended (a timeout): this one reads on
            self._ended = False
            self._lines = itertools.chain.from_iterable(self._runs())
        return self._lines

    def __next__(self) -> _Line:
        return next(self.__iter__())

    def __enter__(self) -> "Follower[_Line]":
        if self._closed:
            raise ValueError(_CLOSED)
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    @property
    def name(self) -> Union[str, bytes]:
        return self._name

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Stop following: from this thread, or from another while a loop
        waits for lines (the loop then ends as if the file had none)."""
        self._closed = True
        self._stop.set()
        if self._busy.acquire(blocking=False):  # else the loop closes them on its way out
            try:
                self._close_readers()
            finally:
                self._busy.release()

    def _close_readers(self) -> None:
        if self._reader is not None and self._final is None:
            try:  # what tell() says once closed: a position is often saved last
                self._final = self._position()
            except (OSError, ValueError):
                pass
        _close_all(self._reader, self._spare, *(self._newer or ()))
        self._reader = self._spare = self._newer = None

    @property
    def restarted(self) -> bool:
        """True when the last line handed out is the first of a file that
        replaced the one before under the name (a rotation), or the first
        from the start of a file that was truncated, or, in a follower
        started from an offset, the first of a file that is not the one
        that offset was taken in."""
        run = self._run
        return run is not None and run.restart and run.taken() == 1

    def tell(self) -> Position:
        """The Position after the last line handed out: given as offset= to
        follow() (or Rows and Lines), the next line comes, once.  Also after
        close(), which keeps it."""
        if self._closed:
            if self._final is None:
                self._final = self._position()
            return self._final
        return self._position()

    def _position(self) -> Position:
        run = self._run
        if run is not None:
            return Position(run.after(run.taken()), run.file)
        return self._base

    def __repr__(self) -> str:
        closed = " [closed]" if self._closed else ""
        return f"<rowfetch.Follower{closed} name={self._name!r}>"

    def __reduce_ex__(self, protocol: Any) -> Any:
        raise TypeError("cannot pickle 'Follower' object")

    def __del__(self) -> None:
        if getattr(self, "_reader", None) is not None:
            self._closed = True
            self._final = self._base
            self._close_readers()

    def _wait(self, deadline: Optional[float]) -> bool:
        """Waits one interval; False once stopped or past the deadline."""
        if self._stop.is_set():
            return False
        wait = self._interval
        if deadline is not None:
            wait = min(wait, deadline - time.monotonic())
            if wait <= 0:
                return False
        return not self._stop.wait(wait)

    def _open(self) -> Tuple[_Reader, Optional[_Reader]]:
        return _open_following(self._lib, self._name, self._size, self._options)

    def _runs(self) -> Iterator[Iterator[_Line]]:
        """The runs of lines, each from one call of the library; the chain
        over them hands the lines out in C.  Ends when stopped, or after
        timeout seconds without a line; a later loop goes on from there."""
        try:
            while not self._closed:
                with self._busy:
                    got = self._next_run()
                if got is None:
                    break
                yield got
        finally:  # also after KeyboardInterrupt in a wait: the next loop goes on
            self._ended = True
            if self._closed:
                with self._busy:
                    self._close_readers()

    def _next_run(self) -> Optional[Iterator[_Line]]:
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        while not self._stop.is_set():
            if self._reader is None:
                try:
                    self._reader, self._spare = self._open()
                except FileNotFoundError:  # not made yet: wait for it, as tail -F does
                    if not self._wait(deadline):
                        return None
                    continue
                self._start_file()
            reader = self._reader
            if self._phase == "normal":
                self._check_regrown(reader)
            run = self._fetch(reader, self._phase == "final")
            if run is not None:
                return run
            if self._phase == "drain":
                # Rotated: what the old file's writer put in it meanwhile
                # is out; now its last line, held back so far, through the
                # spare, which does not wait for a line feed.
                spare, self._spare = self._spare, None
                if spare is not None and spare.number is not None:
                    spare.seek(reader.info(INFO_OFFSET))
                    if reader.held and reader.text() in (TEXT_UTF16LE, TEXT_UTF16BE):
                        reader.held.drop_partial()  # the spare gives that character again, whole
                    (spare.held, reader.held), spare.held_from = (reader.held, _Gathered()), reader.held_from
                    _close_all(reader)
                    self._reader, self._phase = spare, "final"
                    continue
                self._phase = "final"
            if self._phase == "final":
                drained = self._reader.identity()
                _close_all(self._reader, self._spare)
                assert self._newer is not None
                # Rotated more than once meanwhile: the files rotated away
                # after the one drained, oldest first, then the name's.
                between = self._rotated_after(drained, self._newer[0].identity())
                if between is not None:
                    (self._reader, self._spare), self._phase = between, "drain"
                else:
                    (self._reader, self._spare), self._newer, self._phase = self._newer, None, "normal"
                self._offset = None
                self._start_file()
                continue
            if self._check_file():
                continue
            if not self._wait(deadline):
                return None
        return None

    def _start_file(self) -> None:
        """A file just opened: from the offset given, or from its start."""
        reader = self._reader
        assert reader is not None
        offset, file = self._offset, self._file
        self._offset = self._file = None
        self._seen = 0
        self._run = None
        # A bare offset may be anywhere (a size taken while a line was
        # being written); a Position is a line start.
        self._line_start = not offset or file is not None
        if offset is None:  # a file that came after another: from its start
            self._restart_pending = True
            self._base = Position(0, reader.identity())
            return
        if offset or file is not None:
            reader.resume(Position(offset, file))
            self._restart_pending = reader.restarted
        self._base = Position(reader.info(INFO_OFFSET), reader.identity())
        if offset or file is not None:
            if reader.restarted and file is not None:
                # Rotated while no one followed: the rest of the old file
                # first, when it is still beside the name (app.log.1).
                rotated = self._find_rotated(file)
                if rotated is not None:
                    rotated[0].resume(Position(offset, file))
                    self._newer, self._phase = (reader, self._spare), "drain"
                    self._reader, self._spare = rotated
                    self._restart_pending = False
                    self._base = Position(offset, file)

    def _find_rotated(self, file: int) -> Optional[Tuple[_Reader, Optional[_Reader]]]:
        folder, base = os.path.split(self._name)
        try:
            entries = sorted(os.listdir(folder or (b"." if isinstance(base, bytes) else ".")))
        except OSError:
            return None
        for entry in entries:
            if entry == base or not entry.startswith(base):  # type: ignore[arg-type]
                continue
            try:
                pair = _open_following(self._lib, os.path.join(folder, entry), self._size, self._options)
            except OSError:
                continue
            if pair[0].identity() == file:
                return pair
            _close_all(*pair)
        return None

    def _beside(self) -> List[Tuple[Tuple[int, int, int, Any], Any]]:
        """The rotated files beside the name (app.log.1, app.log-20261216,
        never a compressed one), oldest first, each (age key, path): by
        modification time, then (within one tick of the clock) the time of
        the rename, then by name, where app.log.1 is newer than app.log.2
        as logrotate numbers them."""
        folder, base = os.path.split(self._name)
        try:
            entries = os.listdir(folder or (b"." if isinstance(base, bytes) else "."))
        except OSError:
            return []
        found = []
        for entry in entries:
            if entry == base or not entry.startswith(base):  # type: ignore[arg-type]
                continue
            suffix = os.fsdecode(entry[len(base):])
            if suffix[0] not in ".-_" or suffix.lower().endswith(_COMPRESSED):
                continue
            path = os.path.join(folder, entry)
            try:
                status = os.stat(path)
            except OSError:
                continue
            if not stat.S_ISREG(status.st_mode):
                continue
            number = -int(suffix[1:]) if suffix[1:].isdigit() and len(suffix) <= 7 else 0
            found.append(((status.st_mtime_ns, status.st_ctime_ns, number, entry), path))
        found.sort(key=lambda pair: pair[0])
        return found

    def _rotated_after(self, drained: Optional[int],
                       current: Optional[int]) -> Optional[Tuple[_Reader, Optional[_Reader]]]:
        """The oldest rotated file beside the name newer than the file
        drained, other than the name's current one; None when there is
        none, or the drained one is no longer beside the name."""
        if drained is None:
            return None
        newer = []
        for _, path in reversed(self._beside()):
            try:
                probe = _Reader(self._lib, path, MANY_MIN, self._options & ~WHOLE_LINES)
            except OSError:
                continue
            identity = probe.identity()
            probe.close()
            if identity == drained:
                break
            if identity is not None and identity != current:
                newer.append((path, identity))
        else:
            return None
        for path, identity in reversed(newer):
            try:
                pair = _open_following(self._lib, path, self._size, self._options)
            except OSError:
                continue
            if pair[0].identity() == identity:
                return pair
            _close_all(*pair)
        return None

    def _check_regrown(self, reader: _Reader) -> None:
        """A file found larger than when last looked at (or resumed in)
        may have been truncated and written again past the offset
        meanwhile: then the bytes before the offset, a line start, end no
        line, and it is read again from its start."""
        now = reader.info(INFO_SIZE)
        if now <= self._seen:
            return
        self._seen = now
        if not self._line_start:
            return
        offset = reader.held_from if reader.held else reader.info(INFO_OFFSET)
        if not offset or now <= offset or self._ends_line(reader, offset):
            return
        reader.seek(0)
        self._seen = 0
        self._restart_pending = True
        self._run, self._base = None, Position(0, reader.identity())

    def _ends_line(self, reader: _Reader, offset: int) -> bool:
        """Whether the bytes before offset in the reader's file end a line
        (or are its mark); True when that cannot be told: a needless
        restart would hand every line out again."""
        text = reader.text()
        unit = 2 if text in (TEXT_UTF16LE, TEXT_UTF16BE) else 1
        start = max(0, offset - 64)  # even: UTF-16 offsets are
        try:
            with open(self._name, "rb") as f:
                opened = os.fstat(f.fileno())
                now = os.stat(self._name)
                if reader.info(INFO_REPLACED) or (now.st_dev, now.st_ino) != (opened.st_dev, opened.st_ino):
                    return True  # not the reader's file
                f.seek(start)
                data = f.read(offset - start)
        except OSError:
            return True
        if len(data) < offset - start:
            return False  # shorter than offset: truncated
        if start == 0:
            for mark in (codecs.BOM_UTF8, codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE):
                if data.startswith(mark) and len(mark) % unit == 0:
                    data = data[len(mark):]
                    break
        order = "big" if text == TEXT_UTF16BE else "little"
        units = [int.from_bytes(data[k:k + unit], order) for k in range(len(data) - unit, -1, -unit)]
        for value in units:  # the last first
            if value == 0x0A:
                return True
            if value == 0x0D and self._options & CR_ENDS_LINE:
                return True
            if value not in (0x0D, 0x1A):  # ones the library may pass over before a line
                return False
        return True

    def _check_file(self) -> bool:
        """At the end of the file: True when it was truncated, or replaced
        by a file that now exists, and the next fetch reads on."""
        reader = self._reader
        assert reader is not None
        # Files only grow: one smaller than what was read of it was
        # truncated, and its new bytes start at 0.
        now = reader.info(INFO_SIZE)
        if now < max(self._seen, reader.info(INFO_OFFSET)):
            reader.seek(0)
            self._seen = 0
            self._restart_pending = True
            self._run, self._base = None, Position(0, reader.identity())
            return True
        self._seen = now
        if not reader.info(INFO_REPLACED):
            return False
        try:
            self._newer = self._open()
        except FileNotFoundError:  # not made again yet: the old one may still grow
            return False
        self._phase = "drain"
        return True

    def _fetch(self, reader: _Reader, final: bool) -> Optional[Iterator[_Line]]:
        got = reader.next_run(final)
        if got is None:
            return None
        head, run = got
        text = self._text
        lines: list
        if text is None:
            lines = bytes(run).split(b"\n")
            if head is not None:
                lines.insert(0, bytes(head[:-1]))
        else:
            lines = text.decode(reader, run, reader.run_top).split("\n")
            if head is not None:
                lines.insert(0, text.decode(reader, head[:-1], True))
        lines.pop()
        if not lines:
            return None
        restart, self._restart_pending = self._restart_pending, False
        self._line_start = True
        self._run = _FollowedRun(reader, head, run, lines, restart)
        return self._run.iterator


class _FollowedRun:
    """One call's lines as a Follower hands them out, and the offsets after
    them: from the bytes where each row is the file's own (no CR, SUB or
    mark dropped, no UTF-16), else by fetching the rows again, one at a
    time, on a reader of the same file."""

    __slots__ = ("reader", "lib", "number", "file", "first", "end", "head", "run", "count", "iterator",
                 "restart", "exact", "known", "raw")

    def __init__(self, reader: _Reader, head: Optional[memoryview], run: memoryview, lines: list,
                 restart: bool) -> None:
        self.reader, self.lib, self.number = reader, reader.lib, reader.number
        self.file = reader.identity()
        self.first = reader.consuming if reader.consuming is not None else reader.info(INFO_OFFSET)
        # Where the line after the run's last starts: a line that goes on
        # in held pieces starts before the offset the library reached.
        self.end = reader.info(INFO_OFFSET)
        self.head, self.run, self.count, self.restart = head, run, len(lines), restart
        self.iterator = iter(lines)
        delivered = len(run) + (len(head) if head is not None else 0)
        held = reader.held.size
        self.exact = reader.text() in (TEXT_BYTES, TEXT_UTF8) and self.end - self.first == delivered + held
        self.raw: Optional[bytes] = None
        self.known = (0, self.first)  # lines counted from the run's start, and the offset after them
        if reader.held:
            # The run ends in pieces of a line that goes on: it starts
            # after the run's lines, not at the offset the library reached.
            self.end = -1
            self.end = reader.held_from = self.after(self.count)

    def taken(self) -> int:
        return self.count - operator.length_hint(self.iterator)

    def after(self, taken: int) -> int:
        """The offset after the run's first `taken` lines."""
        if taken >= self.count and self.end >= 0:
            return self.end
        if taken == 0:
            return self.first
        done, offset = self.known
        if taken < done:
            done, offset = 0, self.first
        if self.exact:
            head = len(self.head) if self.head is not None else 0
            if done == 0 and head:
                done, offset = 1, self.first + head
            if self.raw is None:
                self.raw = bytes(self.run)
            raw, base = self.raw, self.first + head
            at = offset - base
            while done < taken:
                at = raw.index(b"\n", at) + 1
                done += 1
            offset = base + at
        else:
            # A second reader of the file counts from the run's start; the
            # reader itself only where there is none (the name names
            # another file now), and never while pieces of a line are held:
            # a seek back into that line would repeat a UTF-16 character a
            # piece ended inside.
            after = self.reader.offset_after(self.first, taken)
            if after is None and self.reader.held:
                return self.first  # a resume repeats lines, never skips one
            offset = after if after is not None else self._count_again(offset, taken - done)
        self.known = (taken, offset)
        return offset

    def _count_again(self, offset: int, lines: int) -> int:
        """The offset after `lines` line ends from offset, fetched again
        one row at a time on a reader of the same file, then put back."""
        reader = self.reader
        if reader.number is None:
            raise ValueError(_CLOSED)
        lib, number = self.lib, reader.number
        back = reader.info(INFO_OFFSET)
        row = ctypes.create_string_buffer(MANY_MIN)
        if lib.LineSeekEx(number, offset) != OK:
            raise last_error(reader.name)
        try:
            while reader.info(INFO_LINES) < lines:
                if lib.RowFetchEx(number, row, MANY_MIN) != OK:
                    raise last_error(reader.name)
            return reader.info(INFO_OFFSET)
        finally:
            if lib.LineSeekEx(number, back) != OK:
                raise last_error(reader.name)


@overload
def follow(name: Name, interval: float = 1.0, options: int = 0, offset: int = 0, encoding: None = None,
           errors: str = "strict", size: int = BATCH, *, timeout: Optional[float] = None,
           library: Union[ctypes.CDLL, Name, None] = None) -> Follower[bytes]: ...


@overload
def follow(name: Name, interval: float, options: int, offset: int, encoding: str, errors: str = "strict",
           size: int = BATCH, *, timeout: Optional[float] = None,
           library: Union[ctypes.CDLL, Name, None] = None) -> Follower[str]: ...


@overload
def follow(name: Name, interval: float = 1.0, options: int = 0, offset: int = 0, *, encoding: str,
           errors: str = "strict", size: int = BATCH, timeout: Optional[float] = None,
           library: Union[ctypes.CDLL, Name, None] = None) -> Follower[str]: ...


@overload
def follow(lib: ctypes.CDLL, name: Name, interval: float = 1.0, options: int = 0, offset: int = 0,
           encoding: Optional[str] = None, errors: str = "strict", size: int = BATCH, *,
           timeout: Optional[float] = None) -> Follower[Any]: ...


def follow(*args: Any, **kwargs: Any) -> Follower[Any]:
    """follow(name, interval=1.0, options=0, offset=0, encoding=None,
    errors="strict", size=BATCH, *, timeout=None, library=None): a Follower
    of a file that is still being written: its lines as they come, bytes,
    or str in encoding (as Lines decodes, lines ended by LF).  It polls
    every interval seconds once it has read all there is; a last line is
    handed out only once its line feed has come (WHOLE_LINES).  A name
    that names no file yet, or no longer after a rotation, is waited for,
    as tail -F does.  When the name comes to name another file (the log was
    rotated: renamed and made again, or deleted and made again), the old
    file is read to its end, an unfinished last line included, then the
    new one from its start.  Rotated more than once before the next poll
    (or while no follower ran), the files rotated away in between that are
    still beside the name (app.log.1, app.log-20261216; by modification
    time, then name) are read too, each from its start.  Not found: one
    deleted, compressed (.gz, .xz, ...) or moved elsewhere meanwhile, and,
    as with tail -F, one made and gone again between two polls.  A file
    truncated in place (emptied, or copied and truncated by a rotation) is
    read again from its start, also when it was written again past where
    the follower stood before it looked (what stands before that offset
    then ends no line).

    The loop ends when close() is called (from another thread too),
    after timeout seconds without a new line (None: never), or as any
    loop does (break, an exception, KeyboardInterrupt); a later loop
    goes on from there.  offset: where to start, a tell() of an earlier
    Follower, Rows or Lines (of another file than the name's now, or
    beyond this one's end: from its start, and restarted says so).
    follow(lib, name, ...), as in 1.7, works too.

        with rowfetch.follow("app.log", offset=saved) as log:
            for line in log:                # bytes: a whole line, without its line end
                handle(line)
                saved = log.tell()          # save saved.dumps(); Position.loads() reads it back
    """
    lib, args = _with_library(args, kwargs)
    return _follow(lib, *args, **kwargs)


def _follow(lib: Any, name: Name, interval: float = 1.0, options: int = 0, offset: int = 0,
            encoding: Optional[str] = None, errors: str = "strict", size: int = BATCH, *,
            timeout: Optional[float] = None) -> Follower[Any]:
    _bounded("offset", offset, 0, _LONG_LONG_MAX)
    _bounded("size", size, MANY_MIN, _INT_MAX)
    _bounded("options", options, 0, _INT_MAX)
    encode_name(name)  # a NUL in it: ValueError now
    text = None
    if encoding is not None:  # refused at once, not at the first line
        text = _Text(encoding, errors, "\n", options)
        options |= text.options
    return Follower(lib, name, interval, options | WHOLE_LINES, offset, text, size, timeout)


def _open_following(lib: Any, name: Name, size: int, options: int) -> Tuple[_Reader, Optional[_Reader]]:
    """A reader of name under WHOLE_LINES, and a spare one of the same file
    without it, which at a rotation reads the last line the first held
    back (None when the name came to name another file in between)."""
    reader = _Reader(lib, name, size, options)
    try:
        spare = _Reader(lib, name, MANY_MIN, options & ~WHOLE_LINES)
    except OSError:
        return reader, None
    if spare.identity() != reader.identity():
        spare.close()
        spare = None
    return reader, spare


def _close_all(*readers: Optional[_Reader]) -> None:
    for reader in readers:
        if reader is not None:
            reader.close()


def _signature(function: Callable, first: str = "name") -> inspect.Signature:
    """function's signature less its library, which moves to a keyword, for
    help() and inspect."""
    parameters = [p for p in inspect.signature(function).parameters.values() if p.name not in ("self", "lib")]
    parameters.append(inspect.Parameter("library", inspect.Parameter.KEYWORD_ONLY, default=None))
    return inspect.Signature(parameters)


Rows.__signature__ = _signature(Rows._open)  # type: ignore[attr-defined]
Lines.__signature__ = _signature(Lines._open)  # type: ignore[attr-defined]
ranges.__signature__ = _signature(_ranges)  # type: ignore[attr-defined]
follow.__signature__ = _signature(_follow)  # type: ignore[attr-defined]
