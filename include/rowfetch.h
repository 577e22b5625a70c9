/*
** rowfetch: read a text file line by line through four plain C calls.
**
** The library keeps one process-wide reader: one file open at a time,
** shared by every caller in the process.  The host serialises its calls;
** the library starts no threads and takes no locks.  Its memory is one
** fixed record: it allocates nothing, prints nothing and reads no
** configuration.  Nothing runs when it is loaded; the first RowFetch asks
** the processor once which vector instructions it has (on x86, SSE2) and
** picks the line scanner by that, with the same results on every one.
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
** How bytes become lines (bytes, no character set):
**   - a line feed (0x0A) ends a line and is never delivered;
**   - carriage return (0x0D) and SUB (0x1A) are dropped wherever they stand,
**     so CR LF ends a line like LF, and a lone CR is no line end;
**   - every other byte, NUL and 0x80..0xFF included, is kept;
**   - at most ROWFETCH_LINE_LIMIT (16383) kept bytes come out per call: a
**     longer line comes out in pieces of 16383 bytes, the last piece ending
**     at its line feed.  When the kept bytes of a line are an exact multiple
**     of 16383, its line feed comes out on the next call as an empty line,
**     so a piece of full length tells the host that the line goes on;
**   - a last line without a line feed is delivered like any other line.
*/
#ifndef ROWFETCH_H
#define ROWFETCH_H

#define ROWFETCH_VERSION "1.2.0"

/*
** Calling convention.  On 32-bit x86 Windows the four functions are
** __stdcall, the convention that VB-style hosts, C# P/Invoke's default and
** Python ctypes' WinDLL expect; they are exported under their plain names
** (LineInit, not _LineInit@0).  Everywhere else the platform's C
** convention is used.
*/
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#  define ROWFETCH_CALL __stdcall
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
#define ROWFETCH_END     0   /* end of file; RowFetch only */
#define ROWFETCH_ERROR (-1)  /* the call was refused or failed */

/* Fixed sizes. */
#define ROWFETCH_BLOCK_SIZE 16384  /* bytes read from the file at a time */
#define ROWFETCH_LINE_LIMIT 16383  /* kept bytes delivered per RowFetch call */
#define ROWFETCH_NAME_MAX   256    /* longest file name LineOpen accepts */

#ifdef __cplusplus
extern "C" {
#endif

/*
** LineInit: reset the reader.
**
** If a file is open, it is closed first.  Afterwards no file is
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
** byte) and shares access: other readers and writers are not locked out.
** The open file is never inherited by child processes (close-on-exec on
** POSIX, a non-inheritable handle on Windows).  The library reads name only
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
**                   A name of exactly 256 bytes is accepted.
*/
ROWFETCH_API int ROWFETCH_CALL LineOpen(const char *name);

/*
** RowFetch: deliver the open file's next line.
**
** buffer points to size bytes of the host's memory.  A delivered line is
** copied as strncpy(buffer, line, size) would copy it, so every delivery
** writes exactly size bytes, never more:
**   - the line's bytes up to its first NUL byte, or its first size bytes,
**     whichever is fewer, then NUL bytes up to size;
**   - a line of size bytes or more (up to a NUL) fills the buffer and has
**     no terminator: pass size = ROWFETCH_LINE_LIMIT + 1 (16384) to always
**     get one;
**   - bytes after a NUL inside a line, and bytes past size, are consumed
**     and not delivered; the next call starts after the line's line feed.
**
** Each refill takes what the file has at that moment, up to
** ROWFETCH_BLOCK_SIZE bytes, in one read of the system: from a pipe, FIFO
** or console a line is delivered as soon as its line feed has arrived, and
** the call waits (in that read, without spinning) only while no byte of
** the line is there yet.  Regular files give the same lines either way.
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

#ifdef __cplusplus
}
#endif

#endif /* ROWFETCH_H */
