/* SPDX-License-Identifier: MIT */
/*
** rowfetch: read a text file line by line through plain C calls.
**
** Two ways to read:
**   - the classic reader (LineInit, LineOpen, RowFetch, LineClose): one
**     file open at a time, shared by every caller in the process; the
**     host serialises its calls to these four;
**   - numbered readers (LineOpenEx, RowFetchEx, RowFetchManyEx,
**     LineCloseEx): any number of files at once, each named by the number
**     LineOpenEx returns, usable from any thread (see "Threads" below).
** The two are separate: LineInit touches only the classic reader, and
** numbered readers being open refuses no LineOpen.
**
** The library prints nothing and reads no configuration.  The classic
** reader's memory is one fixed record, and the numbered readers' table
** another (1 MB, in pages the system provides as they are first used: all
** of them once 16384 readers have been opened, since numbers go round the
** table); each numbered reader takes its memory (about 66 KB;
** 68 KB of pages from mmap on POSIX; 128 KB more for one that may decode
** UTF-16, see LineOpenWithEx) at its open and gives it back at
** LineCloseEx; no fetch allocates.  None of the library's own code runs
** when it is loaded or unloaded, only the C run-time start-up that any
** library built by its compiler has (on Windows, MinGW-w64's).  The first
** fetch asks the processor once which vector instructions it has (on
** x86, SSE2) and picks the line scanner by that, with the same lines on
** every one (a RowFetchManyEx call may hand out more or fewer of them,
** as the rules of its reads allow).
**
** Platforms: Windows (32-bit x86 and x64) and Linux with
** glibc 2.17 or later.  LineOpenWithEx, RowInfoEx and LineSeekEx came
** with 1.6.0, LineRangeEx with 1.7.0: a host that may meet an older
** library looks them up at run time.
**
** A typical host:
**
**     char line[16384];
**     int rc;
**     if (LineOpen("input.txt") != ROWFETCH_OK) return -1;
**     while ((rc = RowFetch(line, (int)sizeof line)) == ROWFETCH_OK)
**         use(line);                    (see RowFetch for the terminator rule)
**     LineClose();
**     if (rc == ROWFETCH_ERROR) ...     (a read error, not a complete file)
**
** How bytes become lines (bytes, no character set; LineOpenWithEx's
** options decode UTF-16 and make a lone CR a line end first):
**   - a line feed (0x0A) ends a line and is never delivered;
**   - carriage return (0x0D) and SUB (0x1A) are dropped wherever they stand,
**     so CR LF ends a line like LF, and a lone CR is no line end;
**   - every other byte, NUL and 0x80..0xFF included, is kept.  The "kept
**     bytes" of a line are its bytes less its CR and SUB bytes and its
**     line feed;
**   - at most ROWFETCH_LINE_LIMIT (16383) kept bytes come out per call: a
**     longer line comes out in pieces of 16383 bytes, the last piece ending
**     at its line feed.  When the kept bytes of a line are an exact multiple
**     of 16383, its line feed comes out on the next call as an empty line,
**     so a piece of full length tells the host that the line goes on;
**   - a last line without a line feed is delivered like any other line,
**     when it keeps a byte (a last CR alone makes no line).
**
** Reasons.  After a call returns ROWFETCH_ERROR, errno (POSIX) or
** GetLastError() (Windows; VBA's Err.LastDllError, .NET's
** Marshal.GetLastWin32Error() with SetLastError = true, ctypes'
** get_last_error() with use_last_error=True) says why.  A failure of the
** system (no such file, access denied, a sharing violation, a read error)
** leaves the system's own code.  The library's own refusals leave these:
**
**   refusal                                     POSIX          Windows
**   a file is already open (LineOpen); another  EBUSY          ERROR_BUSY
**     call is working on the same numbered
**     reader
**   name is NULL; buffer NULL with size > 0;    EINVAL         ERROR_INVALID_PARAMETER
**     size < 0; options or item not known
**     (LineOpenWithEx, RowInfoEx)
**   name longer than ROWFETCH_NAME_MAX bytes    ENAMETOOLONG   ERROR_FILENAME_EXCED_RANGE
**     (LineOpen, LineOpenEx)
**   name is a directory                         EISDIR         ERROR_ACCESS_DENIED (the
**                                                                system's own)
**   no file open (RowFetch, LineClose); not an  EBADF          ERROR_INVALID_HANDLE
**     open reader (RowFetchEx, LineCloseEx)
**   no room for another numbered reader         EMFILE         ERROR_TOO_MANY_OPEN_FILES
**   no memory for another numbered reader       ENOMEM         ERROR_NOT_ENOUGH_MEMORY
**
** A call that succeeds leaves the code as the system left it: read it only
** after ROWFETCH_ERROR.
**
** Threads.  LineOpenEx, LineOpenWithEx, RowFetchEx, RowFetchManyEx,
** RowInfoEx, LineSeekEx, LineRangeEx and LineCloseEx may be called from
** any thread at the same time: fetches and closes on different
** readers, while other threads open and close readers.  A call on a
** numbered reader is working on it from its start until it returns, the
** padding of the host's buffer included.  Another call on that reader
** meanwhile (two threads fetching from one reader, or closing it
** meanwhile, or a signal handler calling in on the reader whose call it
** interrupted) is refused with ROWFETCH_ERROR and EBUSY / ERROR_BUSY:
** nothing is read, the buffer is not touched, and the reader stays as it
** was.  Telling such calls apart costs one atomic instruction per call on
** a numbered reader.  Readers used on different threads share no cache
** line of the library's.  The classic functions are not for concurrent
** use; the host serialises them.
**
** Signal handlers (POSIX).  A handler may call LineOpenEx, LineOpenWithEx,
** RowFetchEx, RowFetchManyEx, RowInfoEx, LineSeekEx, LineRangeEx and
** LineCloseEx, on any reader, whatever the code it interrupted was doing,
** this library's calls included: they take no lock and allocate nothing
** from malloc.  On the reader that an interrupted call is working on, the
** handler's call is refused as busy (above).  Each of them sets errno, so a
** handler saves errno and restores it.  One exception: the process's first
** LineOpenEx registers the library's fork handler (pthread_atfork, which is
** not async-signal-safe); where a handler may make the first open, open and
** close a reader once before.
** A handler that forks while the call it interrupted was working on a
** reader: in the child, that call's reader is closed (see "fork"), and
** the child must leave by _exit or exec, never by returning into the
** interrupted call, whose reader is gone.
** The classic functions are not for signal handlers.
**
** fork (POSIX).  A child inherits the numbered readers open in the parent,
** under the same numbers.  Those that no call was working on at the fork
** stay usable in the child; those that a call of another of the parent's
** threads was working on are closed in the child, and their numbers
** refused there as not open.  The child opens, reads and closes readers
** as usual, whatever the parent's threads were doing at the fork.  A
** reader and its copy in the other process share the file's reading
** position (one open file description): each refill of one takes bytes
** that the other then does not see, so read an inherited reader in one of
** the two processes only, and close it in the other.  The same holds for
** the classic reader's open file.  No file of the library's passes
** through exec (close-on-exec).
**
** Unloading the library while numbered readers are open leaks their
** memory and leaves their files open until the process ends: close them
** first.  A classic file left open is closed only by LineClose or LineInit.
*/
#ifndef ROWFETCH_H
#define ROWFETCH_H

#define ROWFETCH_VERSION "1.10.0"

/*
** Calling convention.  On 32-bit x86 Windows the functions are __stdcall,
** the convention that VB-style hosts, C# P/Invoke's default and Python
** ctypes' WinDLL expect; they are exported under their plain names
** (LineInit, not _LineInit@0).  Everywhere else the platform's C
** convention is used, written out as __cdecl for Visual C++ so that a
** project built with another default (/Gv, /Gr) still calls correctly.
*/
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#  define ROWFETCH_CALL __stdcall
#elif defined(_MSC_VER)
#  define ROWFETCH_CALL __cdecl
#else
#  define ROWFETCH_CALL
#endif

#if defined(ROWFETCH_BUILDING) && defined(__ELF__)
#  define ROWFETCH_API __attribute__((visibility("default")))
#else
#  define ROWFETCH_API
#endif

/*
** Result codes.  Every function returns one of these and nothing else.
*/
#define ROWFETCH_OK      1   /* done: reset, file opened or closed, line delivered */
#define ROWFETCH_END     0   /* end of file; the fetches only */
#define ROWFETCH_ERROR (-1)  /* the call was refused or failed */

/* Fixed sizes. */
#define ROWFETCH_BLOCK_SIZE 16384  /* bytes a fetch reads at a time; a batch 4 times that */
#define ROWFETCH_LINE_LIMIT 16383  /* kept bytes delivered per RowFetch call */
#define ROWFETCH_NAME_MAX   256    /* longest file name, in bytes, an open accepts */
#define ROWFETCH_MANY_MIN   16384  /* least size RowFetchManyEx takes */

/* Options of LineOpenWithEx, or'ed together (see there). */
#define ROWFETCH_BOM          0x01  /* a byte-order mark picks the encoding */
#define ROWFETCH_UTF16LE      0x02  /* the file is UTF-16, little-endian */
#define ROWFETCH_UTF16BE      0x04  /* the file is UTF-16, big-endian */
#define ROWFETCH_CR_ENDS_LINE 0x08  /* a CR that no LF follows ends a line */
#define ROWFETCH_UTF8_NAME    0x10  /* Windows: the name is UTF-8, only */
#define ROWFETCH_WHOLE_LINES  0x20  /* a last line waits for its line feed */

/* Items of RowInfoEx; numbers are only ever appended. */
#define ROWFETCH_INFO_TEXT 1        /* what the file's bytes are: */
#define ROWFETCH_TEXT_BYTES   0     /*   taken as they are */
#define ROWFETCH_TEXT_UTF8    1     /*   UTF-8, its mark skipped */
#define ROWFETCH_TEXT_UTF16LE 2     /*   UTF-16 LE, rows given in UTF-8 */
#define ROWFETCH_TEXT_UTF16BE 3     /*   UTF-16 BE, rows given in UTF-8 */
#define ROWFETCH_INFO_OFFSET   2    /* where the next row starts in the file */
#define ROWFETCH_INFO_LINES    3    /* line ends passed since open or seek */
#define ROWFETCH_INFO_REPLACED 4    /* 1: the name now names another file */
#define ROWFETCH_INFO_SIZE     5    /* the open file's size now */
#define ROWFETCH_INFO_FILE     6    /* which file the reader has open */

#ifdef __cplusplus
extern "C" {
#endif

/*
** LineInit: reset the classic reader.
**
** If a file is open in the classic reader, it is closed first; numbered
** readers are not touched.  Afterwards no file is
** open: RowFetch and LineClose return ROWFETCH_ERROR until the next
** successful LineOpen.  Calling LineInit is optional; the library starts
** out in the same state when it is loaded.
**
** Returns ROWFETCH_OK, always.
*/
ROWFETCH_API int ROWFETCH_CALL LineInit(void);

/*
** LineOpen: open a file for reading.
**
** name is a NUL-terminated byte string.  The file must exist; it is opened
** for reading as bytes (no newline translation, no end of file at a 0x1A
** byte) and shares access: other readers and writers are not locked out,
** and on Windows too (FILE_SHARE_DELETE) another program may rename or
** delete the file while it is open, as on POSIX; the reader goes on
** reading the file it has open.
** The open file is not inherited by programs the host starts
** (close-on-exec on POSIX, a non-inheritable handle on Windows); a child
** of fork shares it (see "fork" above).  The library reads name only
** during this call.
**
** name on Windows: first taken in the ANSI code page, as the C runtime
** takes it.  Only when no file or folder of that name exists that way, and
** name is well-formed UTF-8 with at least one byte above 0x7F, the file
** that name means in UTF-8 is opened instead; so UTF-8 reaches every file,
** also one whose name is outside the code page (Python:
** name.encode("utf-8"); C#: LPUTF8Str).  A file that exists in the code
** page but cannot be opened (locked, access denied) fails as itself.
** Invalid UTF-8 is never guessed at.  Elsewhere name goes to the system as
** it is.
**
** Pipes, FIFOs and devices (a named pipe, "CON", "/dev/stdin") can be
** opened too; see RowFetch for what reading them gives.
**
** Returns:
**   ROWFETCH_OK     the file is open; the next RowFetch starts at its first
**                   byte, also when the same file was read before.
**   ROWFETCH_ERROR  and nothing changes, when a file is already open (it
**                   stays open, its reading position unchanged);
**                   and no file is open afterwards, when name is NULL, is
**                   longer than ROWFETCH_NAME_MAX (256) bytes, names a
**                   directory, or cannot be opened for reading.
**                   A name of exactly 256 bytes is accepted.  The limit
**                   is in bytes: a UTF-8 name counts its UTF-8 bytes.
**
** The UTF-8 retry cannot reach a file when the same bytes, read in the
** ANSI code page, name another file that exists: that one is opened.
*/
ROWFETCH_API int ROWFETCH_CALL LineOpen(const char *name);

/*
** RowFetch: deliver the open file's next line.
**
** buffer points to size bytes of the host's memory.  A delivered line is
** copied as strncpy(buffer, line, size) would copy it, so every delivery
** writes all size bytes, never more (a buffer larger than 16384 bytes
** only costs the time to fill its tail with NUL bytes):
**   - the line's bytes up to its first NUL byte, or its first size bytes,
**     whichever is fewer, then NUL bytes up to size;
**   - a line of size bytes or more (up to a NUL) fills the buffer and has
**     no terminator: pass size = ROWFETCH_LINE_LIMIT + 1 (16384) to always
**     get one;
**   - bytes after a NUL inside a line, and bytes of a line or piece past
**     size, are consumed and not delivered; the next call starts after the
**     line's line feed, or at the next piece.  Pieces are cut at 16383
**     kept bytes whatever size is: a line of 40,000 bytes read with size
**     256 gives three rows, the first 256 bytes of each piece.
**
** Each refill takes what the file has at that moment, up to
** ROWFETCH_BLOCK_SIZE bytes, in one read of the system: from a pipe, FIFO
** or console a line is delivered as soon as its line feed has arrived,
** without waiting for a block to fill.  Until then the call waits, in the
** system's read and without spinning, for more of the line: it returns
** once the line feed has arrived, or 16383 kept bytes of the line (a
** piece), or every writer has closed (the bytes there come as a last
** line).  Regular files give the same lines either way.
**
** Returns:
**   ROWFETCH_OK     a line, or a 16383-byte piece of a longer line, was
**                   delivered (an empty line: size NUL bytes).  With size 0
**                   nothing is written, yet the line is consumed.
**   ROWFETCH_END    the file has no more bytes now; the buffer is not
**                   touched.  The file stays open: a later call reads the
**                   file again and delivers data appended to it meanwhile,
**                   also by another handle or process.  A last line without
**                   a line feed is delivered (ROWFETCH_OK) before this.
**                   For a pipe, FIFO or console, this means that every
**                   writer has closed it (on Windows, a broken pipe).
**   ROWFETCH_ERROR  the buffer is not touched, when:
**                   no file is open (nothing is read);
**                   size < 0, or buffer is NULL with size > 0 (nothing is
**                   consumed; NULL with size 0 is a valid size-0 call);
**                   reading the file failed: the bytes of the line kept in
**                   this call before the failure are lost, the file stays
**                   open, and the next call reads on from where the
**                   failure left the file.
*/
ROWFETCH_API int ROWFETCH_CALL RowFetch(char *buffer, int size);

/*
** LineClose: close the open file.
**
** Returns ROWFETCH_OK when a file was open (it is closed, whatever the
** system reports about the close), ROWFETCH_ERROR when none was.
** Afterwards LineOpen may open another file.
*/
ROWFETCH_API int ROWFETCH_CALL LineClose(void);

/*
** LineOpenEx: open a file as a numbered reader of its own.
**
** Opens name exactly as LineOpen does (the same name rules, limit, sharing,
** UTF-8 retry and refusal of a directory) and takes the reader's memory.
** Any number of numbered readers may be open at once, up to 16384, or
** fewer where the process may open fewer files.
**
** Returns the reader's number, greater than 0, or ROWFETCH_ERROR (no
** reader is open and nothing is kept) when name is NULL, too long, a
** directory or cannot be opened, or there is no room or memory for
** another reader.  A number stays valid until LineCloseEx; once closed,
** it fails (EBADF / ERROR_INVALID_HANDLE) rather than reach another
** reader until 2^31 - 2 other numbers have been handed out or passed over:
** each successful open takes the next number, from 1 up to 2^31 - 1 and
** round again, passing over those whose slot (number modulo 16384) holds
** a reader still open.  A failed open uses up no number.  So with at most
** k readers open at a time, a closed number is not handed out again
** before 2^31 - 2 - 131072 * k further opens: about 2.1 billion for a
** host with a few readers open, 131,070 with the table full.
*/
ROWFETCH_API int ROWFETCH_CALL LineOpenEx(const char *name);

/*
** RowFetchEx: deliver the next line of numbered reader `reader`.
**
** Every rule of RowFetch holds, byte for byte: the buffer rules, pieces,
** the end of the file, appended data and read errors.  Returns
** ROWFETCH_OK, ROWFETCH_END or ROWFETCH_ERROR as RowFetch does; also
** ROWFETCH_ERROR, with the buffer untouched and nothing read, when reader
** is 0, negative, never issued or closed (EBADF / ERROR_INVALID_HANDLE),
** or another call is working on that reader (EBUSY / ERROR_BUSY).
*/
ROWFETCH_API int ROWFETCH_CALL RowFetchEx(int reader, char *buffer, int size);

/*
** LineCloseEx: close numbered reader `reader` and give back its memory.
**
** Returns ROWFETCH_OK when it was open (it is closed, whatever the system
** reports about the close); ROWFETCH_ERROR when reader is not an open
** reader, or another call is working on it (then it stays open).
*/
ROWFETCH_API int ROWFETCH_CALL LineCloseEx(int reader);

/*
** RowFetchManyEx: deliver as many of numbered reader `reader`'s next lines
** as fit in buffer, in one call.
**
** The lines are those RowFetchEx delivers, in the same 16383-byte pieces,
** but whole: every kept byte, NUL bytes included.  Each is followed by one
** line feed (0x0A), so buffer holds the lines as a file of LF-ended lines
** would, and a line's bytes are those before its line feed:
**   - only whole lines are returned, as many as fit, never more than size
**     bytes, with no padding and no NUL terminator; the call may read the
**     file into the rest of buffer, so its bytes past the count returned
**     (all of them when the call returns ROWFETCH_END or fails reading)
**     are undefined.  Nothing outside buffer[0, size) is written, and
**     nothing at all by a call refused for its arguments;
**   - a piece of 16383 bytes (a longer line goes on in the next row) is
**     always the only line of its call: a host that joins pieces into
**     whole lines looks only at calls that return 16384 bytes, and
**     ROWFETCH_INFO_OFFSET read before such a call is where the piece's
**     line begins (or past CR and SUB bytes it starts with, as that item
**     may be), unless pieces of it came before;
**   - size must be at least ROWFETCH_MANY_MIN (16384), which holds any
**     line and its line feed, so every call that returns more than 0 has
**     at least one line.
**
** Reading.  Each read takes what the file has at that moment, up to
** 4 * ROWFETCH_BLOCK_SIZE (65536) bytes less those of an unfinished line
** the reader holds.  The call reads from the system only while it has no
** whole line yet, or, from a file or disk, while the last read filled all
** it asked for and buffer has room for another (4 * ROWFETCH_BLOCK_SIZE
** bytes): so from a regular file a call fills buffer to within that much,
** and from a pipe, FIFO, socket or console it returns the lines that have
** arrived, without waiting for more once it has one.  The bytes of an
** unfinished line stay in the reader for the next call.  Until the first
** line of a call has arrived, it waits as RowFetch does.
**
** Read errors.  Lines finished before a failure are delivered; the next
** call on the reader then returns ROWFETCH_ERROR with the system's code,
** without reading.  The bytes of an unfinished line are kept: after a
** failure, RowFetchManyEx goes on from the same place, and the line comes
** out whole once the file gives the rest of it (RowFetchEx drops them, as
** it does after any failure).
**
** RowFetchEx and RowFetchManyEx may be mixed on one reader: each goes on
** where the other stopped.  The rules of RowFetchEx for threads, signal
** handlers, busy and closed readers hold unchanged.  At the end of the file
** the reader stays open and reads data appended later, as RowFetch does.
**
** Returns:
**   > 0             the number of bytes written: one or more lines, each
**                   with its line feed.
**   ROWFETCH_END    (0) the file has no more bytes now; no line.
**   ROWFETCH_ERROR  no line, when: reader is not an open reader
**                   (EBADF / ERROR_INVALID_HANDLE) or another call is
**                   working on it (EBUSY / ERROR_BUSY); buffer is NULL or
**                   size is below ROWFETCH_MANY_MIN (EINVAL /
**                   ERROR_INVALID_PARAMETER; nothing is read or consumed);
**                   reading the file failed (the system's code; see
**                   above).
**
** Cost.  While buffer has room for a whole read, the call reads straight
** into it: the system's copy is the only one for a reader that decodes
** nothing (UTF-16 is decoded from the reader's own read into buffer), CR
** and SUB bytes are squeezed out where they lie, and only the start of a
** line that a read ends with is copied again, into the reader, for the
** next read.  Otherwise, and while long lines are cut into pieces, the
** call copies the lines once from the reader.  Either way it counts line
** feeds (ROWFETCH_INFO_LINES) on the way: with a buffer of 64 KB, one call
** per thousand lines of 60 bytes.
*/
ROWFETCH_API int ROWFETCH_CALL RowFetchManyEx(int reader, char *buffer, int size);

/*
** LineOpenWithEx: open a file as a numbered reader, with options.
**
** options is 0 or ROWFETCH_* options or'ed together.  With 0 the reader
** is the one LineOpenEx opens, byte for byte.  Every call on numbered
** readers takes a reader opened here: RowFetchEx and RowFetchManyEx
** deliver its lines by the rules above, applied to the bytes the options
** make of the file:
**
**   ROWFETCH_BOM          a byte-order mark at the start of the file picks
**                         its encoding: EF BB BF (UTF-8) is skipped; FF FE
**                         (UTF-16 LE) or FE FF (UTF-16 BE) is skipped and
**                         the rest of the file is decoded from UTF-16.
**                         Without a mark the bytes are taken as they are
**                         (or as UTF-16 when an option below says so).
**                         While the file holds only the first bytes of a
**                         mark (EF, EF BB, FF or FE), or none, nothing is
**                         decided: the fetches return ROWFETCH_END and
**                         the bytes wait, so that a file followed from
**                         its creation gets the encoding of the mark its
**                         writer puts there later.  A file that never
**                         grows past them gives no row.
**   ROWFETCH_UTF16LE,     the file is UTF-16 in that byte order; its mark,
**   ROWFETCH_UTF16BE      if it starts with one, is skipped (a file that
**                         holds only its first byte, or nothing, waits as
**                         under ROWFETCH_BOM).  Together with
**                         ROWFETCH_BOM: the encoding when the file has no
**                         mark.
**   ROWFETCH_CR_ENDS_LINE a CR that no LF follows ends a line too; CR LF
**                         is still one line end, also when the CR is the
**                         last byte of one read and the LF the first of
**                         the next, and when the CR is the last byte that
**                         has arrived from a pipe (its line is delivered
**                         then, and an LF that comes next is no line).
**                         The LF must follow the CR at once: CR SUB LF is
**                         two line ends, as the CR is followed by a SUB.
**   ROWFETCH_UTF8_NAME    Windows: name is UTF-8, always, and is never
**                         tried in the ANSI code page.  Elsewhere it
**                         changes nothing.
**   ROWFETCH_WHOLE_LINES  for a file still being written: at the end of
**                         the file, a last line without a line feed is
**                         held back, not delivered.  The fetch returns
**                         ROWFETCH_END (the end for now), and a later call
**                         that finds the line feed delivers the whole
**                         line.  Held bytes count toward the 16383-byte
**                         pieces as usual: a piece of full length is
**                         delivered at once.  What is held when the reader
**                         is closed is dropped; so is a last line of a
**                         pipe whose writers have gone.  UTF-16 that ends
**                         in half a unit or a high surrogate waits too.
**
** Decoded UTF-16 is delivered in UTF-8, and the line rules apply to its
** characters: U+000A ends a line, U+000D and U+001A are dropped (U+000D
** ends a line under ROWFETCH_CR_ENDS_LINE), U+0000 is a NUL byte.  An
** unpaired surrogate becomes U+FFFD (EF BF BD), and so does a high
** surrogate that the file ends with, when a fetch finds the end of the
** file, even if its low half is written later (under
** ROWFETCH_WHOLE_LINES it waits; RowInfoEx, which delivers no row, never
** ends it).  An odd last byte is half a
** unit: it is neither delivered nor counted as read (ROWFETCH_INFO_OFFSET
** stays before it) until its other half comes, with or without
** ROWFETCH_WHOLE_LINES, so what a writer appends later decodes in step.
** Pieces are still cut at 16383 bytes, now of
** UTF-8, so a piece may end inside a character: join pieces before
** decoding them.  A reader opened with ROWFETCH_BOM, ROWFETCH_UTF16LE or
** ROWFETCH_UTF16BE takes 128 KB more memory, into which it reads up to
** 131072 bytes at a time; what it has read and not yet handed out waits
** there, so a RowFetchManyEx call on it may return without reading.
**
** name: NUL-terminated, of any length the system accepts; the limit of
** ROWFETCH_NAME_MAX is LineOpen's and LineOpenEx's, not this call's.
** On Windows a long name (260 characters or more) is made absolute
** (GetFullPathNameW) and opened with the \\?\ prefix, past MAX_PATH,
** whatever the system's long-path setting.  Otherwise name is taken as
** LineOpen takes it (the code page first, then UTF-8), unless
** ROWFETCH_UTF8_NAME says it is UTF-8.  Elsewhere the system's own limit
** holds (ENAMETOOLONG).
**
** Returns the reader's number, as LineOpenEx does, or ROWFETCH_ERROR
** (nothing is kept): for every reason of LineOpenEx but a long name, and
** with EINVAL / ERROR_INVALID_PARAMETER for options with an unknown bit,
** or with both ROWFETCH_UTF16LE and ROWFETCH_UTF16BE, or for a name that
** ROWFETCH_UTF8_NAME says is UTF-8 and is not (on Windows).
*/
ROWFETCH_API int ROWFETCH_CALL LineOpenWithEx(const char *name, int options);

/*
** RowInfoEx: one fact about numbered reader `reader`, stored in *value.
**
**   ROWFETCH_INFO_TEXT      what the reader takes the file's bytes to be,
**                           by its options and the mark it found: one of
**                           the ROWFETCH_TEXT_* values.  Under
**                           ROWFETCH_BOM, before the first fetch, the call
**                           reads the start of the file to look for the
**                           mark (from a pipe, it waits for the first bytes
**                           as a fetch does); what it reads is delivered by
**                           the fetches as usual.  While the file holds
**                           only the first bytes of a mark, or none, it is
**                           the value a file without a mark has, and may
**                           change once the rest comes.  ROWFETCH_TEXT_UTF8,
**                           _UTF16LE and _UTF16BE mean that the rows are
**                           UTF-8 (pieces joined); ROWFETCH_TEXT_BYTES,
**                           that they are the file's own bytes, in
**                           whatever encoding it has.
**   ROWFETCH_INFO_OFFSET    the offset in the file of the first byte the
**                           next row will come from (after a piece, inside
**                           its line; CR and SUB bytes it would drop first
**                           may be passed over, but under
**                           ROWFETCH_CR_ENDS_LINE never the CR of a CR LF;
**                           in UTF-16, in the file's bytes, and always
**                           even).  Exact after every call, of every kind,
**                           in any order: the file's bytes before it are
**                           the mark and those of the rows delivered, less
**                           a character that a piece ended inside.  Pass
**                           it to LineSeekEx to go on from there.  After a
**                           CR that ended the last read under
**                           ROWFETCH_CR_ENDS_LINE, the call reads on to see
**                           whether an LF follows it.
**   ROWFETCH_INFO_LINES     how many line ends the reader has passed since
**                           it was opened or last moved by LineSeekEx: rows
**                           ended by their line feed (pieces, and a last
**                           line without one, pass none).
**   ROWFETCH_INFO_REPLACED  1 when the name the reader was opened with now
**                           names another file, or none (the file was
**                           renamed, deleted, or replaced: rotated); else
**                           0.  A file is its device and inode on POSIX,
**                           its volume serial number and file index on
**                           Windows.  A relative name is taken from the
**                           process's current folder now.
**   ROWFETCH_INFO_SIZE      the open file's size now, in bytes (for a pipe
**                           or FIFO, what the system says: 0 on Linux, an
**                           error on Windows).
**   ROWFETCH_INFO_FILE      the open file's identity, one 64-bit value
**                           folded from its device and inode (POSIX) or
**                           its volume serial number and file index
**                           (Windows): the same for every reader of one
**                           file, whatever name opened it, as long as the
**                           file exists; two files of one volume always
**                           differ, files of two volumes as good as
**                           always.  Save it with an OFFSET: a reader
**                           opened later by the same name that finds
**                           another FILE (the file was rotated), or a
**                           SIZE below the offset (truncated), has
**                           another file to read from its start.
**
** Returns ROWFETCH_OK with *value stored; ROWFETCH_ERROR with *value not
** touched when reader is not an open reader (EBADF /
** ERROR_INVALID_HANDLE) or another call is working on it (EBUSY /
** ERROR_BUSY), when item is not one of the above or value is NULL (EINVAL
** / ERROR_INVALID_PARAMETER), or when the system fails the call's read or
** query (its code; after a failed read the next fetch reads again).  The
** rules of RowFetchEx for threads and signal handlers hold.
*/
ROWFETCH_API int ROWFETCH_CALL RowInfoEx(int reader, int item, long long *value);

/*
** LineSeekEx: the next row of numbered reader `reader` starts at byte
** `offset` of its open file.
**
** What the reader had read ahead, or held back (ROWFETCH_WHOLE_LINES), is
** dropped, and ROWFETCH_INFO_LINES counts from 0 again.  Offset 0 starts
** again from the top, a byte-order mark looked for and skipped as at the
** open.  An offset past the end is allowed: the fetches return
** ROWFETCH_END until the file reaches it.  A host that saved
** ROWFETCH_INFO_OFFSET, opens the file again with the same options and
** seeks there gets exactly the rows it had not had yet (in UTF-16, where a
** piece ended inside a character, that character's bytes from its start).
** Before a seek past the start, a reader that looks for a mark and has not
** read yet reads the file's first bytes for it (a file that then holds
** only a mark's first bytes is taken to have none).  Under
** ROWFETCH_CR_ENDS_LINE the seek reads the byte (UTF-16: the unit) before
** offset: when it is a CR, an LF at offset is the rest of that CR LF, not
** an empty line, also when it comes later (a seek past the end cannot see
** a CR written later before offset; in UTF-16, when the file ends inside
** that unit, the next call that reads reads it again once its other half
** has come, and takes it as the seek would have).
**
** Returns ROWFETCH_OK, or ROWFETCH_ERROR with the reader unchanged when:
** it is not an open reader or is busy (as RowFetchEx); offset is negative,
** or odd in a file read as UTF-16 (EINVAL / ERROR_INVALID_PARAMETER); the
** file is a pipe, FIFO or device (ESPIPE / ERROR_SEEK_ON_DEVICE); the
** system fails the seek (its code).
*/
ROWFETCH_API int ROWFETCH_CALL LineSeekEx(int reader, long long offset);

/*
** LineRangeEx: numbered reader `reader` delivers the lines of its file
** that begin at an offset in [start, end), then ROWFETCH_END.
**
** A line begins at offset 0 (its bytes after the byte-order mark, when the
** reader skips one) or right after a line end under the reader's options:
** an LF; under ROWFETCH_CR_ENDS_LINE also a lone CR, and the LF of a CR LF
** (never between them).  In UTF-16, offsets count the file's bytes and a
** start or end in the middle of a unit counts from the unit's end.  Each
** line comes whole, with all its pieces, by the rules of RowFetchEx and
** RowFetchManyEx: a range whose start falls inside a line passes over the
** rest of that line, and the line that begins before end and goes on past
** it is finished.  So for any cuts 0 = c0 < c1 < ... < ck = the file's
** size, the rows of the ranges [c0, c1), [c1, c2), ... put together are
** the rows of the whole file, byte for byte, with every option: read one
** file on n threads or processes with a reader and a range each.  The
** reader reads the file from the line end before start, and past end only
** to the end of the line that end falls in.
**
** end -1 means no end: the lines from start on, and the file as it grows
** (with ROWFETCH_WHOLE_LINES, a file still being written is followed).
** [0, -1) is the whole file, as at the open.  While the file has not yet
** reached the end of the range, or of the line that end falls in, the
** fetches return ROWFETCH_END for now and read on later, as usual.
**
** What the reader had read ahead or held back is dropped, as by LineSeekEx.
** Which bytes are characters depends on the mark: a reader that looks for
** one reads the file's first bytes for it, and while they may yet become a
** mark (an empty file, FF, EF BB), the range waits to be placed until they
** have shown what they are, as a fetch waits.  Afterwards
** ROWFETCH_INFO_LINES counts from the range's first line.
** ROWFETCH_INFO_OFFSET is start (even, for a reader that may decode
** UTF-16) until the reader has found where the range's first line begins
** (it reads for that with the first fetch), then exact as ever; once the
** range is read it is where the first line at or past end begins (where the
** next range's first line begins).  LineSeekEx keeps the range: a seek to an
** offset at or before start starts the range again; to an offset before
** end, goes on from there to the range's end; to an offset at or past end,
** gives nothing more, unless offset lies inside the line that end falls in
** (an OFFSET read while its pieces came), whose rest then comes.  So an
** OFFSET saved from a reader with a range resumes in a reader given the
** same range.  A later LineRangeEx replaces the range.
**
** Returns ROWFETCH_OK, or ROWFETCH_ERROR with the reader as it was when:
** it is not an open reader or is busy (as RowFetchEx); start is negative,
** or end is below start and not -1 (EINVAL / ERROR_INVALID_PARAMETER); the
** file is a pipe, FIFO or device (ESPIPE / ERROR_SEEK_ON_DEVICE); the
** system fails the seek, or the read of the file's first bytes that a
** reader looking for a mark makes (its code).
*/
ROWFETCH_API int ROWFETCH_CALL LineRangeEx(int reader, long long start, long long end);

/*
** Function-pointer types for hosts that load the library at run time
** (LoadLibrary and GetProcAddress, dlopen and dlsym).
*/
typedef int (ROWFETCH_CALL *LineInitFn)(void);
typedef int (ROWFETCH_CALL *LineOpenFn)(const char *name);
typedef int (ROWFETCH_CALL *RowFetchFn)(char *buffer, int size);
typedef int (ROWFETCH_CALL *LineCloseFn)(void);
typedef int (ROWFETCH_CALL *LineOpenExFn)(const char *name);
typedef int (ROWFETCH_CALL *RowFetchExFn)(int reader, char *buffer, int size);
typedef int (ROWFETCH_CALL *LineCloseExFn)(int reader);
typedef int (ROWFETCH_CALL *RowFetchManyExFn)(int reader, char *buffer, int size);
typedef int (ROWFETCH_CALL *LineOpenWithExFn)(const char *name, int options);
typedef int (ROWFETCH_CALL *RowInfoExFn)(int reader, int item, long long *value);
typedef int (ROWFETCH_CALL *LineSeekExFn)(int reader, long long offset);
typedef int (ROWFETCH_CALL *LineRangeExFn)(int reader, long long start, long long end);

#ifdef __cplusplus
}
#endif

#endif /* ROWFETCH_H */
