# SPDX-License-Identifier: MIT
"""rowfetch from Python, through ctypes.

    import rowfetch
    lib = rowfetch.load()       # the library beside this module (the wheel's)
    with rowfetch.Rows(lib, "input.txt") as rows:
        for row in rows:        # bytes: a whole line, without its line end
            ...
    with rowfetch.Lines(lib, "input.txt", encoding="utf-8") as lines:
        for line in lines:      # str
            ...

Options of the library's LineOpenWithEx (or'ed together) say what the file
holds; Lines then decodes by what the reader found:

    with rowfetch.Lines(lib, "export.txt", options=rowfetch.BOM) as lines:
        ...                     # UTF-8 with or without a mark, or UTF-16

Rows and Lines take many lines from the library in each call (a batch of
up to 64 KiB) and cut them into lines in C, so a loop over them costs about
what a loop over open(name, "rb") costs.  Every line comes out whole, NUL
bytes included: the library's 16383-byte pieces of a longer line are
joined.  Each Rows or Lines is a numbered reader of its own: any number may
be open at once, each used from one thread at a time.  A failure raises
OSError with the system's error number and the file's name, as open()
does; one dropped without close() is closed when it is collected, with a
ResourceWarning, as a file is.

Ranges: start= and end= (None: no end) give the lines that begin at a byte
offset in [start, end), each whole, and ranges(lib, name, parts) cuts a file
into parts equal ranges whose lines, put together, are the file's.  The
library's calls let other threads run (ctypes releases the GIL), but
cutting batches into lines and the loop's own work hold it: threads read
one file in parts at once, processes (each loading the library for
itself) in parallel:

    import concurrent.futures
    import rowfetch

    def count(path, start, end):        # in a thread or a process of its own
        lib = rowfetch.load()
        with rowfetch.Rows(lib, path, start=start, end=end) as rows:
            return sum(1 for row in rows)

    def count_lines(path, parts, pool):
        cuts = rowfetch.ranges(rowfetch.load(), path, parts)
        with pool(max_workers=parts) as workers:
            return sum(workers.map(count, [path] * parts, *zip(*cuts)))

    if __name__ == "__main__":          # processes import this module again
        print(count_lines("input.txt", 8, concurrent.futures.ThreadPoolExecutor))
        print(count_lines("input.txt", 8, concurrent.futures.ProcessPoolExecutor))
"""
import ctypes
import functools
import itertools
import operator
import os
import sys
import time
import warnings

OK, END, ERROR = 1, 0, -1
LINE_LIMIT = 16383
MANY_MIN = 16384
BATCH = 65536

# Options of LineOpenWithEx (rowfetch.h).
BOM, UTF16LE, UTF16BE, CR_ENDS_LINE, UTF8_NAME, WHOLE_LINES = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
# RowInfoEx's items, and what ROWFETCH_INFO_TEXT says.
INFO_TEXT, INFO_OFFSET, INFO_LINES, INFO_REPLACED, INFO_SIZE, INFO_FILE = 1, 2, 3, 4, 5, 6
TEXT_BYTES, TEXT_UTF8, TEXT_UTF16LE, TEXT_UTF16BE = 0, 1, 2, 3

_WINDOWS = sys.platform == "win32"


def load(name=None):
    """Load the library: without a name, the one beside this module, where
    the wheel installs it (else the system's "librowfetch.so.1" or
    "rowfetch.dll"); or a path (made absolute), or a bare name that the
    system looks up as it does for any library.

    Python 3.8 and later no longer look for DLLs on the PATH: give the DLL's
    path, or add its folder with os.add_dll_directory first.  The 32-bit
    Windows DLL uses stdcall, so WinDLL there; CDLL elsewhere.
    """
    if name is None:
        here = os.path.dirname(os.path.abspath(__file__))
        bundled = os.path.join(here, "rowfetch.dll" if _WINDOWS else "librowfetch.so")
        name = bundled if os.path.exists(bundled) else "rowfetch.dll" if _WINDOWS else "librowfetch.so.1"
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


class Position(int):
    """A place in a file, as tell() gives it: an int, the offset of a line's
    start, that also knows which file it is in (file: RowInfoEx's
    INFO_FILE, or None).  offset= takes it, or a plain int (no file, so no
    check of it).  To keep it in text, dumps() and Position.loads(); str()
    is the bare offset, as before."""

    def __new__(cls, offset, file=None):
        self = super().__new__(cls, offset)
        self.file = file
        return self

    def __repr__(self):
        return f"rowfetch.Position({int(self)}, file={self.file})"

    __str__ = int.__repr__

    def __reduce__(self):
        return Position, (int(self), self.file)

    def dumps(self):
        """"offset:file", or "offset" without a file."""
        return str(int(self)) if self.file is None else f"{int(self)}:{self.file}"

    @classmethod
    def loads(cls, text):
        """A Position from dumps(), or from a bare offset."""
        offset, _, file = text.strip().partition(":")
        return cls(int(offset), int(file) if file else None)


class _Reader:
    """One numbered reader and its batch buffer."""

    def __init__(self, lib, name, size, options):
        if size < MANY_MIN:
            raise ValueError(f"size must be at least {MANY_MIN}")
        self.lib, self.name = lib, name
        self.buffer = ctypes.create_string_buffer(size)
        if hasattr(lib, "LineOpenWithEx"):
            # Names of any length, and a str name is UTF-8 and nothing else.
            if _WINDOWS and not isinstance(name, bytes):
                options |= UTF8_NAME
            self.number = lib.LineOpenWithEx(encode_name(name), options)
        elif options:
            raise ValueError("this library has no LineOpenWithEx for options")
        else:
            self.number = lib.LineOpenEx(encode_name(name))
        if self.number <= 0:
            raise last_error(name)
        self.whole_lines = bool(options & WHOLE_LINES)
        self.held = []           # the pieces of a line that goes on
        self.held_from = None    # a line start at or before that line's start
        self.consuming = None    # the line start the batch being handed out began at
        self.started = False     # batches were fetched
        self.restarted = False   # a resume found another file, or a shorter one
        self.start = None        # the range's start, once one is set

    def info(self, item):
        """RowInfoEx: one of the INFO_ items."""
        value = ctypes.c_longlong()
        if self.lib.RowInfoEx(self.number, item, ctypes.byref(value)) != OK:
            raise last_error(self.name)
        return value.value

    def text(self):
        """What the reader found the file to be: one of the TEXT_ values."""
        return self.info(INFO_TEXT)

    def identity(self):
        """INFO_FILE, or None from a library without it."""
        value = ctypes.c_longlong()
        if self.lib.RowInfoEx(self.number, INFO_FILE, ctypes.byref(value)) != OK:
            return None
        return value.value

    def tell(self):
        """Where a reader opened again should start so that it misses no
        line not yet handed out, always the start of a line: exact once all
        lines fetched so far were taken; else the start of the batch being
        taken, or of a line whose pieces are held, so that a resume repeats
        lines, never skips one."""
        marks = [m for m in (self.consuming, self.held_from if self.held else None) if m is not None]
        offset = min(marks) if marks else self.info(INFO_OFFSET)
        # Before its first line a range's reader stands on the line end
        # before start: the start stands for every place up to its first
        # line (see resume).
        return Position(offset if self.start is None else max(offset, self.start), self.identity())

    def resume(self, position):
        """Start at position (a tell() saved before, or an int).  When the
        file under the name is not the one position was taken in, or is
        shorter than it, this file is read from its start, and restarted
        says so."""
        offset, file = int(position), getattr(position, "file", None)
        if not offset and file is None:
            return
        self.restarted = (file is not None and file != self.identity()) or self.info(INFO_SIZE) < offset
        if self.restarted:
            self.seek(0)  # in a range, the range's first line
        elif self.start is None or offset > self.start:
            self.seek(offset)
        # A position at or before a range's start: its first line, where
        # the range already stands (a seek there would start inside a line).

    def range(self, start, end):
        """The lines that begin at an offset in [start, end) of the file;
        end None: no end."""
        if not hasattr(self.lib, "LineRangeEx"):
            raise ValueError("this library has no LineRangeEx for ranges")
        if self.lib.LineRangeEx(self.number, start, -1 if end is None else end) != OK:
            raise last_error(self.name)
        self.held.clear()
        self.consuming = None
        self.start = start

    def seek(self, offset):
        if self.lib.LineSeekEx(self.number, offset) != OK:
            raise last_error(self.name)
        self.held.clear()
        self.consuming = None

    def batches(self, decode, final=True):
        """Runs of whole lines, each ended by LF but the last, one run per
        call of the library, made by decode from a bytes-like object (bytes
        or str, say).  Pieces are joined: a run may wait for the next call
        to finish its last line.  Ends at the end of the file for now; with
        final false, or under WHOLE_LINES, pieces of a line still held wait
        for the next call."""
        fetch, buffer, size = self.lib.RowFetchManyEx, self.buffer, len(self.buffer)
        view = memoryview(buffer).cast("B")
        held = self.held
        final = final and not self.whole_lines  # the rest of the line is held back
        self.started = True
        while True:
            if self.number is None:
                raise ValueError("I/O operation on a closed reader")
            self.consuming = None
            before = self.info(INFO_OFFSET)
            got = fetch(self.number, buffer, size)
            first = self.held_from if held else before  # where the first line began
            if got <= 0:
                if got < 0:
                    raise last_error(self.name)
                if held and final:
                    self.consuming = first
                    yield decode(b"".join(held))
                    held.clear()
                    self.consuming = None
                return
            end = got - 1  # the last line feed
            # A piece, 16383 bytes after a line feed or at the start, is
            # the only row of its call (in older libraries, the last of
            # several).
            cut = end - LINE_LIMIT - 1  # the line feed before it
            piece = cut >= -1 and (cut < 0 or view[cut] == 10) and bytes(view[cut + 1:end]).find(b"\n") < 0
            if piece:
                if cut >= 0:
                    run = decode(b"".join(held) + view[:cut]) if held else decode(view[:cut])
                    held.clear()
                    held.append(bytes(view[cut + 1:end]))
                    # Where in the batch its line began is not known: the
                    # batch's first line stands for it.
                    self.held_from = first
                    self.consuming = first
                    yield run
                else:
                    if not held:
                        self.held_from = before
                    held.append(bytes(view[cut + 1:end]))
            else:
                run = decode(b"".join(held) + view[:end]) if held else decode(view[:end])
                held.clear()
                self.consuming = first
                yield run

    def close(self):
        if self.number is not None:
            self.lib.LineCloseEx(self.number)
            self.number = None


class _Reading(itertools.chain):
    """A file's lines, handed on by itertools.chain: the loop over them runs
    in C, from one batch to the next."""

    def __new__(cls, lib, name, size=BATCH, options=0, offset=0, *, start=0, end=None, **decoding):
        start, end = _checked_range(start, end)
        reader = _Reader(lib, name, size, options)
        try:
            if start or end is not None:
                reader.range(start, end)
            if offset or getattr(offset, "file", None) is not None:
                reader.resume(offset)
        except BaseException:
            reader.close()
            raise
        self = super().from_iterable(cls._split(reader, **decoding))
        self._reader = reader
        return self

    def tell(self):
        """The Position to give as offset= to read on later from here, the
        start of a line: exact after the loop over the lines has ended, the
        start of the current batch inside it (a resume repeats lines, never
        skips one)."""
        return self._reader.tell()

    def seek(self, offset):
        """Start at offset of the file (a tell() saved before, or an int);
        only before the first line is taken.  A Position of another file,
        or beyond this one's end, starts at 0 and sets restarted.  In a
        range, the lines from there to the range's end."""
        if self._reader.started:
            raise ValueError("seek() once lines were taken: open another reader with offset=")
        self._reader.resume(offset)

    @property
    def restarted(self):
        """True when offset= or seek() found another file under the name
        than its Position's, or a file shorter than it, and so started at
        the top of this one."""
        return self._reader.restarted

    @property
    def name(self):
        return self._reader.name

    @property
    def closed(self):
        return self._reader.number is None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        self._reader.close()

    def __del__(self):
        reader = getattr(self, "_reader", None)
        if reader is not None and reader.number is not None:
            warnings.warn(f"unclosed {type(self).__name__} {reader.name!r}", ResourceWarning, stacklevel=2)
            reader.close()


class Rows(_Reading):
    """The lines of one file, as bytes without their line ends: a context
    manager and an iterator.  size is the batch buffer's, at least 16384;
    options, LineOpenWithEx's; offset, where to start (a tell() saved
    before, or an int; see restarted); start and end, a range: only the
    lines that begin at a byte offset in [start, end), each whole (end
    None: to the end of the file and on as it grows).  A tell() inside a
    range, given as offset= with the same start and end, reads on inside
    it.  Ranges need a file that can seek: a pipe raises OSError (ESPIPE)."""

    @staticmethod
    def _split(reader):
        return map(bytes.split, reader.batches(bytes), itertools.repeat(b"\n"))


class Lines(_Reading):
    """The lines of one file, as str without their line ends, each batch
    decoded at once: encoding is any that keeps ASCII's line feed (UTF-8,
    cp1252, latin-1, ...), errors as for bytes.decode.  Under options that
    look for a mark or name UTF-16, rows the library made UTF-8 (a UTF-8
    mark, UTF-16) are decoded as UTF-8, and encoding is for a file
    without a mark."""

    def __new__(cls, lib, name, encoding="utf-8", errors="strict", size=BATCH, options=0, offset=0, *,
                start=0, end=None):
        return super().__new__(cls, lib, name, size, options, offset, start=start, end=end, encoding=encoding,
                               errors=errors)

    @staticmethod
    def _split(reader, encoding, errors):
        if reader.text() != TEXT_BYTES:
            encoding = "utf-8"
        return map(str.split, reader.batches(functools.partial(str, encoding=encoding, errors=errors)),
                   itertools.repeat("\n"))


def _checked_range(start, end):
    start = operator.index(start)
    end = None if end is None else operator.index(end)
    if start < 0:
        raise ValueError(f"start must not be negative: {start}")
    if end is not None and end < start:
        raise ValueError(f"end {end} is before start {start}")
    return start, end


def ranges(lib, name, parts):
    """parts byte ranges (start, end) of equal length, one after another,
    that cover the file as it is now: Rows or Lines given each as start=
    and end= read the file's lines, each once, in parts.  OSError as
    open() raises it, and ESPIPE for a pipe, which has no ranges."""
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


def follow(lib, name, interval=1.0, options=0, offset=0, encoding=None, errors="strict", size=BATCH):
    """The lines of a file that is still being written, as they come, for
    good (stop by leaving the loop; the readers are closed then): bytes, or
    str in encoding.  Polls every interval seconds once it has read all
    there is; a last line is handed out only once its line feed has come
    (WHOLE_LINES).  When the name comes to name another file (the log was
    rotated: renamed and made again, or deleted and made again), the old
    file is read to its end, an unfinished last line included, then the
    new one from its start.  A file truncated in place (emptied, or copied
    and truncated by a rotation) is read again from its start.  offset:
    where to start in the file, a tell() of an earlier Rows or Lines (of
    another file, or beyond this one's end: from the start).
    """
    options |= WHOLE_LINES
    line_feed = b"\n" if encoding is None else "\n"
    reader, spare = _open_following(lib, name, size, options)
    newer = None
    try:
        reader.resume(offset)
        seen = 0  # the file's size when last read to its end
        while True:
            decode = bytes
            if encoding is not None:
                wanted = "utf-8" if reader.text() != TEXT_BYTES else encoding
                decode = functools.partial(str, encoding=wanted, errors=errors)
            for run in reader.batches(decode, final=False):
                yield from run.split(line_feed)
            # Files only grow: one smaller than what was read of it was
            # truncated, and its new bytes start at 0.
            now = reader.info(INFO_SIZE)
            if now < max(seen, reader.info(INFO_OFFSET)):
                reader.seek(0)
                seen = 0
                continue
            seen = now
            newer = None
            if reader.info(INFO_REPLACED):
                try:
                    newer = _open_following(lib, name, size, options)
                except FileNotFoundError:  # not made again yet: the old one may still grow
                    pass
            if newer is None:
                time.sleep(interval)
                continue
            # Rotated: the old file to its end, what its writer put in it
            # meanwhile and the last line it held back included.
            for run in reader.batches(decode, final=False):
                yield from run.split(line_feed)
            if spare is not None:
                spare.seek(reader.info(INFO_OFFSET))
                spare.held[:], spare.held_from = reader.held, reader.held_from
                for run in spare.batches(decode):
                    yield from run.split(line_feed)
            _close_all(reader, spare)
            (reader, spare), newer, seen = newer, None, 0
    finally:  # also when the host stops in the middle of a rotation
        _close_all(reader, spare, *(newer or ()))


def _open_following(lib, name, size, options):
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


def _close_all(*readers):
    for reader in readers:
        if reader is not None:
            reader.close()
