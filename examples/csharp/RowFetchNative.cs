// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Diagnostics.CodeAnalysis;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Rowfetch
{
    // StdCall is the 32-bit DLL's convention; 64-bit Windows and other systems
    // have one convention and ignore it.  Arrays go without [Out]: a byte[] is
    // pinned for the call and written in place, where [Out] made Mono copy all
    // of it back after every call.  UTF-8 names go as NUL-ended byte arrays,
    // which every runtime marshals alike (LPUTF8Str is not in .NET Standard 2.0
    // nor in .NET Framework before 4.7).

    /// <summary>
    /// rowfetch's calls, as the header <c>rowfetch.h</c> declares them.
    /// "rowfetch" is <c>rowfetch.dll</c> on Windows and <c>librowfetch.so</c>
    /// elsewhere: .NET finds it in the NuGet package's <c>runtimes/</c> folder,
    /// and .NET and Mono alike beside the program and where the system looks
    /// for libraries (on Linux, <c>LD_LIBRARY_PATH</c> and the ld.so cache).
    /// The calls set the last error: read the reason for a -1 with
    /// <see cref="Marshal.GetLastWin32Error"/> right after the call (errno on Linux).
    /// </summary>
    public static class RowFetchNative
    {
        const string Dll = "rowfetch";

        /// <summary>A row, or a batch of lines, was delivered.</summary>
        public const int Ok = 1;
        /// <summary>The end of the file: nothing was delivered.</summary>
        public const int End = 0;
        /// <summary>A failure; the last error says why.</summary>
        public const int Error = -1;
        /// <summary>The longest row RowFetch delivers: longer lines come in pieces of this many bytes.</summary>
        public const int LineLimit = 16383;
        /// <summary>The smallest buffer RowFetchManyEx takes.</summary>
        public const int ManyMin = 16384;

        /// <summary>Resets the classic reader, closing its file if one is open: Ok, always.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int LineInit();

        /// <summary>
        /// Opens the classic reader on a file named in the ANSI code page, as
        /// the C runtime takes it.
        /// </summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int LineOpen(string name);

        /// <summary>Opens the classic reader on a file named in UTF-8: any name, whatever the code page.</summary>
        public static int LineOpenUtf8(string name)
        {
            return LineOpenBytes(Utf8Z(name));
        }

        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
                   EntryPoint = "LineOpen")]
        static extern int LineOpenBytes(byte[] name);

        /// <summary>The classic reader's next row into buffer, ended by a NUL: Ok, End or Error.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int RowFetch(byte[] buffer, int size);

        /// <summary>Closes the classic reader.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int LineClose();

        /// <summary>
        /// Opens a numbered reader on a file named in UTF-8: its number, or Error.
        /// Any number of them at once, from any thread.
        /// </summary>
        public static int LineOpenEx(string name)
        {
            return LineOpenExBytes(Utf8Z(name));
        }

        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
                   EntryPoint = "LineOpenEx")]
        static extern int LineOpenExBytes(byte[] name);

        /// <summary>A numbered reader's next row into buffer, ended by a NUL: Ok, End or Error.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int RowFetchEx(int reader, byte[] buffer, int size);

        /// <summary>
        /// As many whole lines as fit in buffer (at least ManyMin bytes), each
        /// followed by LF: the bytes written, End at the end, or Error.
        /// </summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int RowFetchManyEx(int reader, byte[] buffer, int size);

        /// <summary>Closes a numbered reader and gives its number back.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int LineCloseEx(int reader);

        /// <summary>
        /// Opens a numbered reader with options on a file named in UTF-8; pass
        /// RowFetchOptions.Utf8Name too, so that Windows never tries the code page.
        /// </summary>
        public static int LineOpenWithEx(string name, RowFetchOptions options)
        {
            return LineOpenWithExBytes(Utf8Z(name), options);
        }

        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
                   EntryPoint = "LineOpenWithEx")]
        static extern int LineOpenWithExBytes(byte[] name, RowFetchOptions options);

        /// <summary>RowInfoEx's item: what the reader takes the file's bytes to be (RowFetchText).</summary>
        public const int InfoText = 1;
        /// <summary>RowInfoEx's item: where the next row starts in the file.</summary>
        public const int InfoOffset = 2;
        /// <summary>RowInfoEx's item: the line ends passed since the open or the seek.</summary>
        public const int InfoLines = 3;
        /// <summary>RowInfoEx's item: 1 once the name names another file, or none.</summary>
        public const int InfoReplaced = 4;
        /// <summary>RowInfoEx's item: the open file's size now.</summary>
        public const int InfoSize = 5;
        /// <summary>RowInfoEx's item: which file the reader has open, one 64-bit value.</summary>
        public const int InfoFile = 6;

        /// <summary>One of a numbered reader's items (InfoText, InfoOffset, ...) into value: Ok or Error.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int RowInfoEx(int reader, int item, out long value);

        /// <summary>Starts a numbered reader at offset of the file, before its first fetch: Ok or Error.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int LineSeekEx(int reader, long offset);

        /// <summary>
        /// From now on a numbered reader gives the lines that begin at an offset
        /// in [start, end) of its file, each whole, then End; end -1 is no end:
        /// Ok or Error.
        /// </summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
        public static extern int LineRangeEx(int reader, long start, long end);

        // null stays null: the library refuses it and says why.
        static byte[] Utf8Z(string name)
        {
            if (name == null)
                return null;
            var bytes = new byte[Encoding.UTF8.GetByteCount(name) + 1];
            Encoding.UTF8.GetBytes(name, 0, name.Length, bytes, 0);
            return bytes;
        }
    }

    /// <summary>What LineOpenWithEx is told about the file.</summary>
    [Flags]
    public enum RowFetchOptions
    {
        /// <summary>Bytes, lines ended by LF.</summary>
        None = 0,
        /// <summary>A byte-order mark picks the encoding.</summary>
        Bom = 0x01,
        /// <summary>The file is UTF-16 LE, with or without a mark; it comes out as UTF-8.</summary>
        Utf16LE = 0x02,
        /// <summary>The file is UTF-16 BE, with or without a mark; it comes out as UTF-8.</summary>
        Utf16BE = 0x04,
        /// <summary>A CR that no LF follows ends a line too.</summary>
        CrEndsLine = 0x08,
        /// <summary>Windows: the name is UTF-8, never the code page.</summary>
        Utf8Name = 0x10,
        /// <summary>A last line waits for its line feed (a file being written).</summary>
        WholeLines = 0x20,
    }

    /// <summary>What the reader takes the file's bytes to be; all but Bytes give UTF-8.</summary>
    public enum RowFetchText
    {
        /// <summary>The file's own bytes.</summary>
        Bytes = 0,
        /// <summary>UTF-8 (its mark dropped).</summary>
        Utf8 = 1,
        /// <summary>UTF-16 LE, decoded to UTF-8.</summary>
        Utf16LE = 2,
        /// <summary>UTF-16 BE, decoded to UTF-8.</summary>
        Utf16BE = 3,
    }

    /// <summary>
    /// A place in a file, as <see cref="RowReader.Position"/> gives it: the
    /// offset of a line's start, and which file it is in (RowInfoEx's
    /// InfoFile), so that a reader started there later can tell whether the
    /// name still names that file.  A plain offset (a long) converts to one
    /// without a file, and back.  ToString() gives "offset:file", which
    /// Parse reads, as it reads a bare offset.
    /// </summary>
    public struct RowPosition
    {
        /// <summary>The offset in the file.</summary>
        public long Offset { get; }
        /// <summary>The file's identity, or null for a plain offset.</summary>
        public long? File { get; }

        /// <summary>A place at offset of the file whose identity is file.</summary>
        public RowPosition(long offset, long? file = null)
        {
            Offset = offset;
            File = file;
        }

        /// <summary>A plain offset: no file to check.</summary>
        public static implicit operator RowPosition(long offset) => new RowPosition(offset);

        /// <summary>The offset alone.</summary>
        public static implicit operator long(RowPosition position) => position.Offset;

        /// <summary>"offset:file", or "offset" without a file.</summary>
        public override string ToString()
        {
            string offset = Offset.ToString(CultureInfo.InvariantCulture);
            return File.HasValue ? offset + ":" + File.Value.ToString(CultureInfo.InvariantCulture) : offset;
        }

        /// <summary>A position from ToString(), or from a bare offset.</summary>
        /// <exception cref="FormatException">text is neither.</exception>
        /// <exception cref="ArgumentNullException">text is null.</exception>
        public static RowPosition Parse(string text)
        {
            if (text == null)
                throw new ArgumentNullException(nameof(text));
            string[] parts = text.Trim().Split(':');
            if (parts.Length > 2)
                throw new FormatException("not a position: " + text);
            long offset = long.Parse(parts[0], NumberStyles.None, CultureInfo.InvariantCulture);
            if (parts.Length == 1)
                return new RowPosition(offset);
            return new RowPosition(offset, long.Parse(parts[1], NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture));
        }
    }

    /// <summary>
    /// The lines of a file that begin at a byte offset in [Start, End), each
    /// whole: ranges that cut a file one after another give its lines, each
    /// once, so that threads or processes read one file in parts.  End null:
    /// to the end of the file, and on as it grows.
    /// </summary>
    public struct RowRange
    {
        /// <summary>The offset the range starts at.</summary>
        public long Start { get; }
        /// <summary>The offset the range ends before, or null for none.</summary>
        public long? End { get; }

        /// <summary>The range [start, end).</summary>
        /// <exception cref="ArgumentOutOfRangeException">start is negative, or end is before it.</exception>
        public RowRange(long start, long? end = null)
        {
            if (start < 0)
                throw new ArgumentOutOfRangeException(nameof(start), start, "a range starts at 0 or later");
            if (end < start)
                throw new ArgumentOutOfRangeException(nameof(end), end, "a range ends at its start or later");
            Start = start;
            End = end;
        }

        /// <summary>"[start, end)".</summary>
        public override string ToString()
        {
            return "[" + Start.ToString(CultureInfo.InvariantCulture) + ", "
                   + (End.HasValue ? End.Value.ToString(CultureInfo.InvariantCulture) : "") + ")";
        }
    }

    /// <summary>
    /// A failure of rowfetch or of the system under it that no more precise
    /// .NET type names (a read error, a busy reader): NativeErrorCode is the
    /// system's code (GetLastError on Windows, errno elsewhere), and the
    /// message names the file and gives the system's own text for it.
    /// </summary>
    /// <remarks>
    /// Failures to open a file throw what FileStream throws for the same
    /// cause: FileNotFoundException (its FileName the full path),
    /// DirectoryNotFoundException, UnauthorizedAccessException,
    /// PathTooLongException, with the HResult .NET gives them (0x80070002,
    /// 0x80070003, 0x80070005, 0x800700CE), else this exception, whose
    /// HResult is the system's code as .NET's own IOException has it (errno
    /// as it is; on Windows, 0x8007 and the code).
    /// </remarks>
    public sealed class RowFetchException : IOException
    {
        /// <summary>The system's code for the failure.</summary>
        public int NativeErrorCode { get; }

        /// <summary>A failure on the file name, with the system's code.</summary>
        public RowFetchException(string name, int code) : base(Text(name, code), HResultOf(code))
        {
            NativeErrorCode = code;
        }

        static bool OnWindows => Environment.OSVersion.Platform == PlatformID.Win32NT;

        [DllImport("libc", EntryPoint = "strerror")]
        static extern IntPtr strerror(int code);

        static string Text(string name, int code)
        {
            return name + ": " + Describe(code);
        }

        static string Describe(int code)
        {
            if (OnWindows)
                return new Win32Exception(code).Message;
            try {
                return Marshal.PtrToStringAnsi(strerror(code)) ?? "error " + code;
            } catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException) {
                return "error " + code;
            }
        }

        // As .NET's own file APIs give it: errno itself, a Win32 code as an HRESULT.
        static int HResultOf(int code)
        {
            return OnWindows && code > 0 ? unchecked((int)0x80070000) | (code & 0xFFFF) : code;
        }

        /// <summary>
        /// The exception .NET's file APIs throw for the system's code on path:
        /// the same type, with the HResult its constructor gives (0x80070002
        /// for FileNotFoundException, ..., as .NET's own have on every system),
        /// the code itself in a RowFetchException's.
        /// </summary>
        internal static Exception For(string path, int code)
        {
            string text = Text(path, code);
            if (OnWindows) {
                switch (code) {
                case 2: return new FileNotFoundException(text, FullPath(path)); // ERROR_FILE_NOT_FOUND
                case 3: return new DirectoryNotFoundException(text);            // ERROR_PATH_NOT_FOUND
                case 5: return new UnauthorizedAccessException(text);           // ERROR_ACCESS_DENIED
                case 15: return new DriveNotFoundException(text);               // ERROR_INVALID_DRIVE
                case 206: return new PathTooLongException(text);                // ERROR_FILENAME_EXCED_RANGE
                default: return new RowFetchException(path, code);
                }
            }
            switch (code) {
            case 2: // ENOENT: a folder on the way that is missing is the folder's fault
                return FolderMissing(path) ? (Exception)new DirectoryNotFoundException(text)
                                           : new FileNotFoundException(text, FullPath(path));
            case 20: return new DirectoryNotFoundException(text);               // ENOTDIR
            case 1: case 13: case 21:                                           // EPERM, EACCES, EISDIR
                return new UnauthorizedAccessException(text);
            case 36: return new PathTooLongException(text);                     // ENAMETOOLONG
            default: return new RowFetchException(path, code);
            }
        }

        // FileName as .NET's own FileNotFoundException has it.
        static string FullPath(string path)
        {
            try {
                return Path.GetFullPath(path);
            } catch (Exception e) when (e is IOException || e is ArgumentException || e is NotSupportedException
                                        || e is System.Security.SecurityException) {
                return path;
            }
        }

        static bool FolderMissing(string path)
        {
            try {
                string folder = Path.GetDirectoryName(Path.GetFullPath(path));
                return !string.IsNullOrEmpty(folder) && !Directory.Exists(folder);
            } catch (Exception e) when (e is IOException || e is ArgumentException || e is NotSupportedException
                                        || e is System.Security.SecurityException || e is UnauthorizedAccessException) {
                return false;
            }
        }
    }

    /// <summary>
    /// One file's lines through a numbered reader of its own, many lines per
    /// call of the library, each line whole (its 16383-byte pieces joined).
    /// </summary>
    /// <remarks>
    /// <code>
    /// using (var reader = new RowReader(path))
    ///     foreach (string line in reader.Lines()) ...
    /// </code>
    /// As StreamReader does, the reader reads UTF-8 unless told another
    /// encoding, and a byte-order mark (UTF-8, UTF-16 LE or BE) says what the
    /// file is, whatever the encoding given (detectEncodingFromByteOrderMarks:
    /// false turns that off).  UTF-16 (Encoding.Unicode, BigEndianUnicode) is
    /// decoded by the library; any encoding that keeps ASCII's line feed, CR
    /// and SUB (UTF-8, the code pages, Latin-1) is decoded here from the
    /// rows' bytes; others (UTF-32, EBCDIC) are refused with an
    /// ArgumentException.  Rows() gives each line's bytes (UTF-8 where the
    /// library decoded the file or found a mark), NUL bytes included;
    /// Lines() and ReadLine() its text; EnumerateRows() and
    /// EnumerateLines() (.NET Core 3.0 and later) the same as spans over the
    /// reader's batch, no array or string per line; Blocks() whole runs of
    /// lines at once, each ended by LF.  They may be mixed on one reader: each goes on
    /// with the line after the last one another gave.  Failures throw what
    /// FileStream throws (FileNotFoundException, UnauthorizedAccessException,
    /// ...; RowFetchException, an IOException, for the rest), and a reader
    /// used after Dispose throws ObjectDisposedException.
    /// <para>
    /// An enumerator of the reader taken before Dispose throws it too.
    /// Where the lines differ from StreamReader's: SUB (0x1A; U+001A in
    /// UTF-16) is dropped wherever it stands, by RowFile.ReadLines too,
    /// where StreamReader and File.ReadLines keep it; with marks looked for, a
    /// file that holds only the first bytes of a mark (EF, EF BB, FF or FE)
    /// gives no line, since the library waits for the rest of the mark; an
    /// odd last byte of a UTF-16 file is not decoded (StreamReader gives
    /// U+FFFD); UTF-32 marks are not looked for (FF FE 00 00 reads as
    /// UTF-16 LE); an encoding's throwing decoder fallback is not honoured
    /// where the library decodes (UTF-16, and UTF-8 after a mark): invalid
    /// input becomes U+FFFD; a UTF-16 encoding without a preamble
    /// (new UnicodeEncoding(false, false)) still skips a leading mark.
    /// CurrentEncoding names the encoding for a file without a mark, also
    /// after a mark was found (Text says what the file was found to be).
    /// A Position taken in a range resumes a reader given the same range: it
    /// may lie inside a line of the whole file.  Cancelling
    /// RowFile.ReadLinesAsync throws an OperationCanceledException.
    /// </para>
    /// </remarks>
    public sealed class RowReader : IDisposable
    {
        const byte LineFeed = (byte)'\n';
        readonly byte[] batch;
        readonly string name;
        Encoding encoding;
        RowFetchOptions options; // as opened
        readonly RowFetchOptions asked; // as given
        readonly bool detect;
        int reader;
        internal readonly MemoryStream held = new MemoryStream(); // pieces of a line that goes on
        internal string FileName => name;
        internal long heldFrom; // where the held pieces' line began
        bool started;
        bool ownMark; // see OwnMark
        RowRange? range;
        long? seekedTo;

        // The run of whole lines not yet handed out, each ended by LF:
        // run[next, end), from the batch or from joined pieces.  runFrom: a
        // line start at or before its first line.  runs counts the runs, so
        // that text decoded from one is never taken for another's.
        byte[] run = new byte[0];
        int next, end, runStart; // runStart: where its first line starts
        long runFrom;
        long runs;
        byte[] joined = new byte[0];

        // The current run decoded, for Lines and ReadLine: while textRun is
        // the run's number, text[textNext, textEnd) are its lines not yet
        // handed out, and next lags behind them by textTaken lines, found
        // among the bytes only when something else reads on (Sync).
        char[] text = new char[0];
        int textNext, textEnd, textTaken;
        long textRun = -1;
        Encoding textEncoding;

        /// <summary>
        /// Opens path (any name: it goes as UTF-8) with options; encoding (UTF-8
        /// by default) is the text of Lines() and ReadLine(), and of a file
        /// without a mark, whose mark is looked for as StreamReader does.
        /// batchSize is the bytes of lines a call of the library may give, at
        /// least RowFetchNative.ManyMin.
        /// </summary>
        /// <exception cref="ArgumentNullException">path is null.</exception>
        /// <exception cref="ArgumentException">path is empty or holds a NUL, or encoding cannot be read.</exception>
        /// <exception cref="FileNotFoundException">The file does not exist.</exception>
        /// <exception cref="DirectoryNotFoundException">A folder of its path does not exist.</exception>
        /// <exception cref="UnauthorizedAccessException">Access is denied, or path is a folder.</exception>
        /// <exception cref="IOException">Another failure to open the file.</exception>
        public RowReader(string path, [AllowNull] Encoding encoding = null, int batchSize = 65536,
                         RowFetchOptions options = RowFetchOptions.None)
            : this(path, encoding, true, batchSize, options)
        {
        }

        /// <summary>
        /// Opens path as the other constructor does; detectEncodingFromByteOrderMarks
        /// false reads a file's first bytes as text even when they are a mark,
        /// but for the encoding's own preamble, skipped as StreamReader skips
        /// it (UTF-8's EF BB BF, UTF-16's mark; RowFetchOptions.Bom still looks
        /// for every mark).
        /// </summary>
        public RowReader(string path, [AllowNull] Encoding encoding, bool detectEncodingFromByteOrderMarks,
                         int batchSize = 65536, RowFetchOptions options = RowFetchOptions.None)
        {
            CheckPath(path, nameof(path));
            if (batchSize < RowFetchNative.ManyMin)
                throw new ArgumentOutOfRangeException(nameof(batchSize));
            name = path;
            this.encoding = encoding ?? Utf8;
            detect = detectEncodingFromByteOrderMarks;
            asked = options;
            this.options = OptionsFor(this.encoding, options, detect);
            ownMark = OwnMark(this.encoding, this.options);
            batch = new byte[batchSize];
            reader = Open(path, this.options);
        }

        /// <summary>
        /// Opens path as the other constructor does, to read only the lines
        /// that begin in range, each whole.
        /// </summary>
        /// <exception cref="IOException">
        /// The file cannot be opened (as the other constructor), or has no
        /// ranges (a pipe: ESPIPE, or ERROR_SEEK_ON_DEVICE on Windows).
        /// </exception>
        public RowReader(string path, RowRange range, [AllowNull] Encoding encoding = null, int batchSize = 65536,
                         RowFetchOptions options = RowFetchOptions.None)
            : this(path, encoding, batchSize, options)
        {
            try {
                SetRange(range);
            } catch {
                Dispose();
                throw;
            }
        }

        /// <summary>Closes the reader if nobody did.</summary>
        ~RowReader()
        {
            if (reader > 0)
                RowFetchNative.LineCloseEx(reader);
        }

        internal static void CheckPath(string path, string parameter)
        {
            if (path == null)
                throw new ArgumentNullException(parameter);
            if (path.Length == 0)
                throw new ArgumentException("Empty path name is not legal.", parameter);
            // The name goes on as a C string: a NUL would cut it short.
            if (path.IndexOf('\0') >= 0)
                throw new ArgumentException("The path holds a NUL character.", parameter);
        }

        // A leading EF BB BF is dropped here, not by the library: marks are
        // not looked for, and the encoding's preamble is UTF-8's.
        static bool OwnMark(Encoding encoding, RowFetchOptions options)
        {
            if ((options & (RowFetchOptions.Bom | Utf16)) != 0)
                return false;
            byte[] preamble = encoding.GetPreamble();
            return preamble.Length == 3 && preamble[0] == 0xEF && preamble[1] == 0xBB && preamble[2] == 0xBF;
        }

        static int Open(string name, RowFetchOptions options)
        {
            int opened = RowFetchNative.LineOpenWithEx(name, options | RowFetchOptions.Utf8Name);
            if (opened <= 0)
                throw RowFetchException.For(name, Marshal.GetLastWin32Error());
            return opened;
        }

        const RowFetchOptions Utf16 = RowFetchOptions.Utf16LE | RowFetchOptions.Utf16BE;

        // UTF-16 the library decodes; an encoding whose line feed, CR and SUB
        // are those bytes alone, and so never part of another character, is
        // decoded here from the rows' bytes.
        static RowFetchOptions OptionsFor(Encoding encoding, RowFetchOptions options, bool detect)
        {
            const RowFetchOptions known = RowFetchOptions.Bom | Utf16 | RowFetchOptions.CrEndsLine
                                          | RowFetchOptions.Utf8Name | RowFetchOptions.WholeLines;
            if ((options & ~known) != 0)
                throw new ArgumentOutOfRangeException(nameof(options), options, "options this library does not know");
            if ((options & Utf16) == Utf16)
                throw new ArgumentException("a file is UTF-16 LE or BE, not both", nameof(options));
            // Not looking for marks, StreamReader still skips its own
            // encoding's preamble, and only that: Bom would take UTF-16's
            // marks too, so a UTF-8 preamble is skipped here (OwnMark).
            if (detect)
                options |= RowFetchOptions.Bom;
            if ((options & Utf16) != 0)
                return options;
            if (encoding.CodePage == 1200)
                return options | RowFetchOptions.Utf16LE;
            if (encoding.CodePage == 1201)
                return options | RowFetchOptions.Utf16BE;
            byte[] ends;
            try {
                ends = encoding.GetBytes("\n\r\u001a");
            } catch (EncoderFallbackException) {
                ends = new byte[0];
            }
            if (ends.Length != 3 || ends[0] != LineFeed || ends[1] != 0x0D || ends[2] != 0x1A)
                throw new ArgumentException("rowfetch reads UTF-16 and encodings that keep ASCII's line ends, not "
                                            + encoding.WebName, nameof(encoding));
            return options;
        }

        void SetRange(RowRange range)
        {
            if (RowFetchNative.LineRangeEx(reader, range.Start, range.End ?? -1) != RowFetchNative.Ok)
                throw RowFetchException.For(name, Marshal.GetLastWin32Error());
            this.range = range;
            Drop();
        }

        /// <summary>
        /// parts ranges of equal length, one after another, that cover the file
        /// as it is now: a RowReader on each reads its lines, each once.
        /// </summary>
        /// <remarks>
        /// <code>
        /// long total = 0;
        /// Parallel.ForEach(RowReader.Ranges(path, Environment.ProcessorCount), range => {
        ///     long count = 0;
        ///     using (var reader = new RowReader(path, range))
        ///         foreach (byte[] row in reader.Rows())
        ///             count++;
        ///     Interlocked.Add(ref total, count);
        /// });
        /// </code>
        /// Where the lines need not be strings or arrays of their own, Blocks()
        /// gives them in runs, for a fraction of the time.
        /// </remarks>
        /// <exception cref="ArgumentOutOfRangeException">parts is below 1.</exception>
        /// <exception cref="IOException">The file cannot be opened, or has no ranges (a pipe).</exception>
        public static RowRange[] Ranges(string path, int parts)
        {
            if (parts < 1)
                throw new ArgumentOutOfRangeException(nameof(parts), parts, "at least one part");
            long size;
            using (var reader = new RowReader(path, new RowRange(0), batchSize: RowFetchNative.ManyMin))
                size = reader.Info(RowFetchNative.InfoSize);
            var ranges = new RowRange[parts];
            for (int i = 0; i < parts; i++)
                ranges[i] = new RowRange(Cut(size, i, parts), Cut(size, i + 1, parts));
            return ranges;
        }

        // size * i / parts without overflow.
        static long Cut(long size, int i, int parts)
        {
            return size / parts * i + size % parts * i / parts;
        }

        static readonly Encoding Utf8 = new UTF8Encoding(false);

        /// <summary>The encoding of Lines() and ReadLine(), for a file without a mark.</summary>
        public Encoding CurrentEncoding => encoding;

        int Number()
        {
            if (reader <= 0)
                throw new ObjectDisposedException(GetType().Name, "Cannot read from a closed RowReader.");
            return reader;
        }

        /// <summary>One of RowInfoEx's items (RowFetchNative.InfoText, InfoOffset, ...).</summary>
        public long Info(int item)
        {
            long value;
            int status = RowFetchNative.RowInfoEx(Number(), item, out value);
            GC.KeepAlive(this); // the finalizer must not close the reader during the call
            if (status != RowFetchNative.Ok)
                throw RowFetchException.For(name, Marshal.GetLastWin32Error());
            return value;
        }

        /// <summary>What the reader found the file to be (under Bom, by its mark).</summary>
        public RowFetchText Text => (RowFetchText)Info(RowFetchNative.InfoText);

        /// <summary>
        /// Where a reader opened again, with Seek(Position), goes on with the
        /// line after the last one handed out (by any of the ways of reading),
        /// always the start of a line, with the file it is in.  Taken between
        /// lines of a batch it costs a read of the batch's lines again; from a
        /// pipe, which cannot be read again, it is the batch's start, so that
        /// a resume repeats lines rather than skip one.
        /// </summary>
        public RowPosition Position
        {
            get {
                bool pending = Pending;
                long at = !pending ? Info(RowFetchNative.InfoOffset) : held.Length > 0 ? runFrom : Passed();
                at = held.Length > 0 && heldFrom < at ? heldFrom : at;
                // Before its first line a range's reader stands on the line end
                // before its start: the start stands for every place up to its
                // first line (see Seek).
                if (range.HasValue && at < range.Value.Start)
                    at = range.Value.Start;
                return new RowPosition(at, Identity());
            }
        }

        // Lines of the current run not yet handed out.
        internal bool Pending => textRun == runs ? textNext < textEnd : next < end;

        // Where the line after those handed out of the current run begins.
        // A run that is the file's bytes as they lie (nothing dropped,
        // decoded or added: the library's offset and line count moved by
        // its bytes and line feeds) gives it at once; else the library
        // counts its way there (After).  Both go on from where the last
        // call left off, so a Position after every line stays linear.
        long Passed()
        {
            CatchUp();
            if (exactRun != runs) {
                exactRun = runs;
                exact = run == batch && runBytes > 0
                        && Info(RowFetchNative.InfoOffset) - runFrom == runBytes
                        && Info(RowFetchNative.InfoLines) - runLinesBefore == Ends(0, runBytes);
            }
            if (exact)
                return runFrom + next;
            if (countedRun != runs || countedAt > next) {
                countedRun = runs;
                countedAt = runStart;
                countedLines = 0;
            }
            countedLines += Ends(countedAt, next);
            countedAt = next;
            return After(countedLines);
        }

        // The line feeds in run[from, to).
        int Ends(int from, int to)
        {
#if NET8_0_OR_GREATER
            return run.AsSpan(from, to - from).Count(LineFeed);
#else
            int count = 0;
            for (int at = from; at < to; at++)
                count += run[at] == LineFeed ? 1 : 0;
            return count;
#endif
        }

        // next to the line after those the text handed out, the run's text
        // kept: next lags behind it by no line now.
        void CatchUp()
        {
            if (textRun != runs)
                return;
            for (; textTaken > 0; textTaken--)
                next = LineEnd(run, next, end) + 1;
        }

        long exactRun = -1, countedRun = -1, afterRun = -1;
        bool exact;
        int runBytes = -1, countedAt, countedLines, afterLines;
        long runLinesBefore, afterAt;

        // Where the line after the run's first taken lines begins: the
        // library counts line ends as it goes (InfoLines) and its offset is
        // exact after every call, so the run's lines are fetched again, one
        // call each, from the last place found in this run (else the run's
        // start), and the reader is put back where it stood.  The run's
        // start when that cannot be done.
        long After(int taken)
        {
            if (taken == 0)
                return runFrom;
            int number = Number();
            long stood = Info(RowFetchNative.InfoOffset);
            bool known = afterRun == runs && afterLines <= taken;
            long from = known ? afterAt : runFrom;
            int need = taken - (known ? afterLines : 0);
            if (need == 0)
                return from;
            if (RowFetchNative.LineSeekEx(number, from) != RowFetchNative.Ok)
                return runFrom; // a pipe
            long at = runFrom;
            try {
                var row = new byte[RowFetchNative.LineLimit + 1];
                long lines = 0;
                while (lines < need && RowFetchNative.RowFetchEx(number, row, row.Length) == RowFetchNative.Ok)
                    lines = Info(RowFetchNative.InfoLines);
                if (lines == need) {
                    at = Info(RowFetchNative.InfoOffset);
                    afterRun = runs;
                    afterLines = taken;
                    afterAt = at;
                }
            } finally {
                if (RowFetchNative.LineSeekEx(number, stood) != RowFetchNative.Ok)
                    throw RowFetchException.For(name, Marshal.GetLastWin32Error());
                GC.KeepAlive(this);
            }
            return at;
        }

        /// <summary>
        /// True when Seek found another file under the name than its position's,
        /// or a file shorter than it, and so started at the top of this one.
        /// </summary>
        public bool Restarted { get; private set; }

        // InfoFile, or null from a library without it.
        internal long? Identity()
        {
            long file;
            bool known = RowFetchNative.RowInfoEx(Number(), RowFetchNative.InfoFile, out file) == RowFetchNative.Ok;
            GC.KeepAlive(this);
            return known ? file : (long?)null;
        }

        /// <summary>
        /// Starts the reader at position of the file (a Position saved before,
        /// or an offset): before the first line is taken.  A position of
        /// another file than the name names now, or beyond this one's end,
        /// starts at the top and sets Restarted.  In a range, the lines from
        /// position to the range's end (a Position taken in the same range
        /// reads on inside it); from its first line for a position at or
        /// before its start.
        /// </summary>
        /// <exception cref="ArgumentOutOfRangeException">position is before the start of the file.</exception>
        public void Seek(RowPosition position)
        {
            if (position.Offset < 0)
                throw new ArgumentOutOfRangeException(nameof(position), position.Offset, "a position is 0 or later");
            Number();
            if (started)
                throw new InvalidOperationException("Seek once lines were taken: open another RowReader");
            if (position.Offset != 0 || position.File.HasValue)
                Restarted = position.File.HasValue && position.File != Identity()
                            || Info(RowFetchNative.InfoSize) < position.Offset;
            // A range already stands at its first line: a seek to its start
            // would begin inside a line.
            if (Restarted || !range.HasValue || position.Offset > range.Value.Start)
                MoveTo(Restarted ? 0 : position.Offset);
        }

        internal void MoveTo(long offset)
        {
            if (RowFetchNative.LineSeekEx(Number(), offset) != RowFetchNative.Ok)
                throw RowFetchException.For(name, Marshal.GetLastWin32Error());
            seekedTo = offset;
            Drop();
        }

        void Drop()
        {
            held.SetLength(0);
            next = end = 0;
            textRun = -1;
        }

        // next to the line after those the text handed out.
        void Sync()
        {
            if (textRun != runs)
                return;
            for (; textTaken > 0; textTaken--)
                next = LineEnd(run, next, end) + 1;
            textRun = -1;
        }

        // Reads as encoding from now on: the same reader when the library's
        // options stay, else one opened again with the new ones, before the
        // first line was taken, at the same range and place.
        void Use(Encoding other)
        {
            Number();
            if (other == null)
                throw new ArgumentNullException("encoding");
            RowFetchOptions wanted = OptionsFor(other, asked, detect);
            if (wanted != options) {
                if (started)
                    throw new InvalidOperationException("the reader already reads " + encoding.WebName
                                                        + "; open another RowReader for " + other.WebName);
                int again = Open(name, wanted);
                RowFetchNative.LineCloseEx(reader);
                reader = again;
                options = wanted;
                if (range.HasValue)
                    SetRange(range.Value);
                if (seekedTo.HasValue)
                    MoveTo(seekedTo.Value);
            }
            encoding = other;
            ownMark = OwnMark(other, options);
        }

        // Makes run[next, end) hold at least one whole line: false at the end
        // of the file for now.  A piece of 16383 bytes is the only row of its
        // call (in older libraries, the last of several); it waits, with the
        // pieces after it, for the rest of its line.  At the end of the file
        // the pieces held come out as a last line, unless final is false or
        // WholeLines holds the rest back.
#if NETCOREAPP3_0_OR_GREATER
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
#endif
        bool Fill(bool final)
        {
            Sync();
            if (next < end)
                return true;
            started = true;
            final &= (options & RowFetchOptions.WholeLines) == 0;
            for (;;) {
                int number = Number();
                long before = Info(RowFetchNative.InfoOffset);
                runLinesBefore = Info(RowFetchNative.InfoLines);
                int count = RowFetchNative.RowFetchManyEx(number, batch, batch.Length);
                GC.KeepAlive(this);
                if (count < 0)
                    throw RowFetchException.For(name, Marshal.GetLastWin32Error());
                if (count == 0)
                    break;
                runs++;
                long first = held.Length > 0 ? heldFrom : before; // where its first line began
                int lastStart = count >= 2 ? Array.LastIndexOf(batch, LineFeed, count - 2) + 1 : 0;
                bool piece = count - 1 - lastStart == RowFetchNative.LineLimit;
                int whole = piece ? lastStart : count;
                // The file's first bytes, rows as they are: its mark is
                // skipped, and a file that holds nothing more has no line
                // (the mark and its LF, and nothing past them).
                int skip = 0;
                if (ownMark && before == 0 && held.Length == 0 && count >= 4
                    && batch[0] == 0xEF && batch[1] == 0xBB && batch[2] == 0xBF)
                    skip = count == 4 && Info(RowFetchNative.InfoOffset) == 3 ? 4 : 3;
                next = end = 0;
                runFrom = first;
                if (whole > 0 && held.Length == 0) {
                    run = batch;
                    runBytes = count;
                    next = skip;
                    end = whole;
                } else if (whole > 0) {
                    held.Write(batch, 0, whole); // its first line ends the held pieces
                    TakeHeld();
                }
                if (piece) {
                    // After other rows, where its line began is not known: the
                    // batch's first line stands for it.
                    if (held.Length == 0)
                        heldFrom = whole > 0 ? first : before;
                    int from = whole > 0 ? 0 : skip;
                    held.Write(batch, lastStart + from, RowFetchNative.LineLimit - from);
                }
                runStart = next;
                if (next < end)
                    return true;
            }
            if (held.Length != 0 && final) {
                runs++;
                runFrom = heldFrom;
                held.WriteByte(LineFeed);
                TakeHeld();
                runStart = 0;
                return true;
            }
            return false;
        }

        // The held bytes become the run; the pieces held are gone.
        void TakeHeld()
        {
            int length = (int)held.Length;
            if (joined.Length < length)
                joined = new byte[Math.Max(length, joined.Length * 2)];
            Buffer.BlockCopy(held.GetBuffer(), 0, joined, 0, length);
            held.SetLength(0);
            run = joined;
            runBytes = -1;
            next = 0;
            end = length;
        }

        // The line feed that ends the line at start: there is one before stop.
        static int LineEnd(byte[] bytes, int start, int stop)
        {
#if NETCOREAPP
            return start + bytes.AsSpan(start, stop - start).IndexOf(LineFeed);
#else
            return Array.IndexOf(bytes, LineFeed, start, stop - start);
#endif
        }

        /// <summary>Each line's bytes, without its line end, NUL bytes included.</summary>
        public IEnumerable<byte[]> Rows()
        {
            Number();
            return RowsOf();
        }

        IEnumerable<byte[]> RowsOf()
        {
            for (byte[] row; (row = NextRowArray(true)) != null;)
                yield return row;
        }

        [return: MaybeNull]
        internal byte[] NextRowArray(bool final)
        {
            int start, length;
            if (!NextRow(final, out start, out length))
                return null;
#if NETCOREAPP
            return run.AsSpan(start, length).ToArray();
#else
            var row = new byte[length];
            Buffer.BlockCopy(run, start, row, 0, length);
            return row;
#endif
        }

        /// <summary>
        /// The lines' bytes in runs of whole lines, each line ended by one LF
        /// (its CR and SUB bytes dropped, UTF-8 where the library decoded the
        /// file or found a mark), as many as a call of the library gives: no
        /// array or string per line.  A block lies in the reader's own buffer
        /// and holds its bytes only until the next one is asked for.
        /// </summary>
        /// <remarks>
        /// A line's bytes are those before its LF, NUL bytes included; a line of
        /// 16383 bytes or more comes whole, its pieces joined.  Rows(), Lines(),
        /// ReadLine() and Blocks() may take turns: each goes on with the line
        /// after the last one another gave.  Counting one file's lines on many
        /// cores (.NET 8 and later):
        /// <code>
        /// long total = 0;
        /// Parallel.ForEach(RowReader.Ranges(path, Environment.ProcessorCount), range => {
        ///     long count = 0;
        ///     using (var reader = new RowReader(path, range))
        ///         foreach (ArraySegment&lt;byte&gt; block in reader.Blocks())
        ///             count += block.AsSpan().Count((byte)'\n');
        ///     Interlocked.Add(ref total, count);
        /// });
        /// </code>
        /// </remarks>
        public IEnumerable<ArraySegment<byte>> Blocks()
        {
            Number();
            return BlocksOf();
        }

        IEnumerable<ArraySegment<byte>> BlocksOf()
        {
            while (Fill(true)) {
                var block = new ArraySegment<byte>(run, next, end - next);
                next = end;
                yield return block;
            }
        }

        /// <summary>Each line's text, in the reader's encoding (UTF-8 unless told; see the class).</summary>
        public IEnumerable<string> Lines()
        {
            Number();
            return LinesOf(true);
        }

        /// <summary>
        /// Each line's text in encoding, for a reader that has not yet given a
        /// line or that already reads it: UTF-16 is decoded by the library,
        /// others from each line's bytes (see the class); a mark in the file
        /// still decides, unless turned off.
        /// </summary>
        /// <exception cref="ArgumentException">The encoding cannot be read.</exception>
        /// <exception cref="InvalidOperationException">Lines were taken in an encoding that reads otherwise.</exception>
        public IEnumerable<string> Lines(Encoding encoding)
        {
            Use(encoding);
            return LinesOf(true);
        }

        IEnumerable<string> LinesOf(bool final)
        {
            for (string line; (line = NextLine(final)) != null;)
                yield return line;
        }

        // Mono's Array.IndexOf over chars is a plain loop, over bytes a fast
        // one: there each line is found among the bytes and decoded alone;
        // elsewhere a run is decoded at once and cut among its chars.
        static readonly bool OnMono = Type.GetType("Mono.Runtime") != null;

#if NETCOREAPP3_0_OR_GREATER
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
#endif
        [return: MaybeNull]
        internal string NextLine(bool final)
        {
            if (OnMono) {
                Number();
                if (!Fill(final))
                    return null;
                int lf = LineEnd(run, next, end);
                string line = Decoding().GetString(run, next, lf - next);
                next = lf + 1;
                return line;
            }
            int start, length;
            return NextText(final, out start, out length) ? new string(text, start, length) : null;
        }

        // A line decoded and not yet handed out, which NextLine gives
        // without a call of the library.
        internal bool Decoded => textRun == runs && textEncoding == encoding && textNext < textEnd;

        // The next line's chars, text[start, start + length), from runs
        // decoded whole: false at the end.
#if NETCOREAPP3_0_OR_GREATER
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
#endif
        bool NextText(bool final, out int start, out int length)
        {
            Number(); // also for an enumerator taken before Dispose
            for (;;) {
                if (textRun == runs && textEncoding == encoding) {
                    if (textNext < textEnd) {
                        start = textNext;
#if NETCOREAPP
                        length = text.AsSpan(start, textEnd - start).IndexOf('\n');
#else
                        length = Array.IndexOf(text, '\n', start, textEnd - start) - start;
#endif
                        textNext = start + length + 1;
                        textTaken++;
                        return true;
                    }
                    next = end; // the run's text all handed out
                    textRun = -1;
                }
                if (!Fill(final)) {
                    start = length = 0;
                    return false;
                }
                Encoding decoding = Decoding();
                int most = decoding.GetMaxCharCount(end - next);
                if (text.Length < most)
                    text = new char[Math.Max(most, decoding.GetMaxCharCount(batch.Length))];
                textEnd = decoding.GetChars(run, next, end - next, text, 0);
                textNext = textTaken = 0;

                textRun = runs;
                textEncoding = encoding;
            }
        }

        // The next line's bytes, run[start, start + length): false at the end.
#if NETCOREAPP3_0_OR_GREATER
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
#endif
        bool NextRow(bool final, out int start, out int length)
        {
            Number();
            if ((next >= end || textRun == runs) && !Fill(final)) {
                start = length = 0;
                return false;
            }
            start = next;
#if NET8_0_OR_GREATER
            if (endsRun != runs)
                FindEnds();
            int lf;
            while ((lf = ends[endsNext++]) < start) {
            }
            length = lf - start;
#else
            length = LineEnd(run, start, end) - start;
#endif
            next = start + length + 1;
            return true;
        }

#if NET8_0_OR_GREATER
        // The run's line feeds from next on, found in one pass, a vector at a
        // time, rather than one search a line: ends[endsNext...] are those
        // not yet passed (ways of reading that took lines meanwhile leave
        // some behind, passed over by NextRow).
        int[] ends = new int[1024];
        int endsNext;
        long endsRun = -1;

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
        void FindEnds()
        {
            int count = 0, at = next;
            ref byte bytes = ref System.Runtime.InteropServices.MemoryMarshal.GetArrayDataReference(run);
            if (System.Runtime.Intrinsics.Vector256.IsHardwareAccelerated) {
                var lf = System.Runtime.Intrinsics.Vector256.Create(LineFeed);
                for (; at + 32 <= end; at += 32) {
                    uint found = System.Runtime.Intrinsics.Vector256.ExtractMostSignificantBits(
                        System.Runtime.Intrinsics.Vector256.Equals(
                            System.Runtime.Intrinsics.Vector256.LoadUnsafe(ref bytes, (nuint)at), lf));
                    if (found == 0)
                        continue;
                    if (count + 32 > ends.Length)
                        Array.Resize(ref ends, ends.Length * 2);
                    do {
                        ends[count++] = at + System.Numerics.BitOperations.TrailingZeroCount(found);
                        found &= found - 1;
                    } while (found != 0);
                }
            }
            for (; at < end; at++) {
                if (run[at] != LineFeed)
                    continue;
                if (count == ends.Length)
                    Array.Resize(ref ends, ends.Length * 2);
                ends[count++] = at;
            }
            endsNext = 0;
            endsRun = runs;
        }
#endif

#if NETCOREAPP
        /// <summary>
        /// Each line's bytes as a span over the reader's batch, as
        /// MemoryExtensions.EnumerateLines gives a text's lines: no array or
        /// string per line.  A span holds its bytes only until the next line
        /// is asked for.  The bytes are those Rows() gives.
        /// </summary>
        /// <remarks>
        /// <code>
        /// using (var reader = new RowReader(path))
        ///     foreach (ReadOnlySpan&lt;byte&gt; row in reader.EnumerateRows())
        ///         if (row.IndexOf("ERROR"u8) &gt;= 0) errors++;
        /// </code>
        /// </remarks>
        public RowSpanEnumerator EnumerateRows()
        {
            Number();
            return new RowSpanEnumerator(this);
        }

        /// <summary>
        /// Each line's text as a span over the reader's decoded batch: the
        /// chars Lines() gives, with no string per line.  A span holds its
        /// chars only until the next line is asked for.
        /// </summary>
        public LineSpanEnumerator EnumerateLines()
        {
            Number();
            return new LineSpanEnumerator(this);
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveInlining)]
        internal bool NextRowSpan(out ReadOnlySpan<byte> row)
        {
#if NET8_0_OR_GREATER
            int start = next;
            if (start < end && endsRun == runs && textRun != runs && reader > 0) {
                int lf;
                while ((lf = ends[endsNext++]) < start) {
                }
                next = lf + 1;
                row = new ReadOnlySpan<byte>(run, start, lf - start);
                return true;
            }
#endif
            return NextRowSpanFilled(out row);
        }

        bool NextRowSpanFilled(out ReadOnlySpan<byte> row)
        {
            int start, length;
            bool more = NextRow(true, out start, out length);
            row = new ReadOnlySpan<byte>(run, start, length);
            return more;
        }

        internal bool NextLineSpan(out ReadOnlySpan<char> line)
        {
            int start, length;
            bool more = NextText(true, out start, out length);
            line = new ReadOnlySpan<char>(text, start, length);
            return more;
        }
#endif

        // The rows are UTF-8 whenever the library decoded or found a mark;
        // asked once a run (a mark may yet come to a file that had none).
        Encoding Decoding()
        {
            if (decodingRun != runs || decodingFor != encoding) {
                decoding = Text == RowFetchText.Bytes ? encoding : Utf8;
                decodingRun = runs;
                decodingFor = encoding;
            }
            return decoding;
        }

        Encoding decoding, decodingFor;
        long decodingRun = -1;

        /// <summary>The next line's text in the reader's encoding, or null at the end.</summary>
        [return: MaybeNull]
        public string ReadLine()
        {
            Number();
            return NextLine(true);
        }

        /// <summary>
        /// The lines of a file that is still being written, as they come, until
        /// cancel or Dispose: polls every interval (a second by default) once
        /// it has read all there is, and hands out a last line only once its
        /// line feed has come (WholeLines).  A name that does not exist yet, or
        /// no more after a rotation, is waited for until it does, as tail -F
        /// waits.  When the name comes to name another file (the log was
        /// rotated), the old file is read to its end, an unfinished last line
        /// included, then the new one from its start.  A file truncated in
        /// place (emptied, or copied and truncated by a rotation) is read again
        /// from its start, also once written past where the follower stood
        /// (RowFollower's remarks say what it cannot see).  offset: where to
        /// start, a Position of a follower or a reader saved before (of
        /// another file, or beyond this one's end, or one that now stands
        /// inside a line: from the start, Restarted).  The follower's Position, saved after
        /// any line, starts a follower later at the next line.
        /// </summary>
        /// <exception cref="ArgumentNullException">path is null.</exception>
        /// <exception cref="ArgumentException">path is empty, or encoding cannot be read.</exception>
        public static RowFollower Follow(string path, [AllowNull] Encoding encoding = null,
                                         RowFetchOptions options = RowFetchOptions.None,
                                         RowPosition offset = default(RowPosition),
                                         TimeSpan? interval = null,
                                         CancellationToken cancel = default(CancellationToken))
        {
            CheckPath(path, nameof(path));
            encoding = encoding ?? Utf8;
            OptionsFor(encoding, options, true); // refused now, not at the first line
            return new RowFollower(path, encoding, options | RowFetchOptions.WholeLines, offset,
                                   interval ?? TimeSpan.FromSeconds(1), cancel);
        }

        // A reader of path under WholeLines, and a spare one of the same file
        // without it, which at a rotation reads the last line the first held
        // back (null when the name came to name another file in between).
        internal static void OpenFollowing(string path, Encoding encoding, RowFetchOptions options,
                                  out RowReader reader, [MaybeNull] out RowReader spare)
        {
            reader = new RowReader(path, encoding, options: options);
            try {
                spare = new RowReader(path, encoding, RowFetchNative.ManyMin, options & ~RowFetchOptions.WholeLines);
            } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
                spare = null;
                return;
            }
            if (spare.Identity() != reader.Identity()) {
                spare.Dispose();
                spare = null;
            }
        }

        internal static void OpenIfThere(string path, Encoding encoding, RowFetchOptions options,
                                [MaybeNull] out RowReader reader, [MaybeNull] out RowReader spare)
        {
            try {
                OpenFollowing(path, encoding, options, out reader, out spare);
            } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
                reader = spare = null;
            }
        }

        /// <summary>Closes the reader; a second call does nothing.</summary>
        public void Dispose()
        {
            if (reader > 0)
                RowFetchNative.LineCloseEx(reader);
            reader = 0;
            GC.SuppressFinalize(this);
        }
    }

#if NETCOREAPP
    /// <summary>The lines' bytes of RowReader.EnumerateRows(), each a span; foreach takes it as it is.</summary>
    public ref struct RowSpanEnumerator
    {
        readonly RowReader reader;
        ReadOnlySpan<byte> current;

        internal RowSpanEnumerator(RowReader reader)
        {
            this.reader = reader;
            current = default;
        }

        /// <summary>Itself: it is its own enumerable, as .NET's span enumerators are.</summary>
        public RowSpanEnumerator GetEnumerator() => this;

        /// <summary>The next line: false at the end.</summary>
        public bool MoveNext() => reader.NextRowSpan(out current);

        /// <summary>The line's bytes, without its line end, until the next MoveNext.</summary>
        public ReadOnlySpan<byte> Current => current;
    }

    /// <summary>The lines' text of RowReader.EnumerateLines(), each a span; foreach takes it as it is.</summary>
    public ref struct LineSpanEnumerator
    {
        readonly RowReader reader;
        ReadOnlySpan<char> current;

        internal LineSpanEnumerator(RowReader reader)
        {
            this.reader = reader;
            current = default;
        }

        /// <summary>Itself: it is its own enumerable, as .NET's span enumerators are.</summary>
        public LineSpanEnumerator GetEnumerator() => this;

        /// <summary>The next line: false at the end.</summary>
        public bool MoveNext() => reader.NextLineSpan(out current);

        /// <summary>The line's text, without its line end, until the next MoveNext.</summary>
        public ReadOnlySpan<char> Current => current;
    }
#endif

    /// <summary>
    /// A file's lines as they are written, from RowReader.Follow: foreach
    /// gives them as strings, Rows() as bytes (the two may take turns).
    /// Between lines, Position is where a follower started later goes on
    /// with the next line (save it with ToString()), and Restarted says
    /// whether the file was rotated or truncated, or the saved position's
    /// file was gone, since the line before.  Dispose, from any thread,
    /// or the CancellationToken given to Follow end the enumeration, also
    /// while it waits.
    /// </summary>
    /// <remarks>
    /// <code>
    /// RowPosition saved = File.Exists(state) ? RowPosition.Parse(File.ReadAllText(state)) : 0;
    /// using (var log = RowReader.Follow(path, offset: saved, cancel: token))
    ///     foreach (string line in log) {
    ///         Handle(line);
    ///         File.WriteAllText(state, log.Position.ToString());
    ///     }
    /// </code>
    /// A line is handed out once its line feed has come; the unfinished last
    /// line of a rotated file, once the new file exists.  Resumed from a
    /// saved Position, no line is handed out twice nor missed, across
    /// rotations and truncations met while following.  What a follower
    /// cannot see: lines written to a file that was rotated away or
    /// truncated while no follower ran (the name then names another file,
    /// read from its start); a file rotated twice or more between two
    /// looks whose files in between were deleted, compressed or moved
    /// elsewhere meanwhile (those still beside the name, app.log.1 or
    /// app.log-20261216, are read from their start, oldest first, before
    /// the name's new one); a file truncated and
    /// written again, between two looks or while no follower ran, to no
    /// more than where the follower stood (the lines up to there are taken
    /// as read), or past it with a line end just before that place (read
    /// on from there).  Written past it otherwise, the file is read again
    /// from its start, Restarted.
    /// </remarks>
    public sealed class RowFollower : IEnumerable<string>, IDisposable
    {
        readonly string path;
        readonly Encoding encoding;
        readonly RowFetchOptions options;
        readonly TimeSpan interval;
        readonly CancellationTokenSource stop;
        readonly RowPosition start;
        readonly object closing = new object();
        RowReader reader, spare, newer, newerSpare;
        RowReader source; // the reader of the last line handed out
        RowPosition? reached; // where the last line ended, once its reader is gone
        long seen; // the file's size when last read to its end
        bool restart, spareMoved; // spareMoved: the spare reads the rotated file's rest
        int active;
        volatile bool disposed;
        bool closed;

        internal RowFollower(string path, Encoding encoding, RowFetchOptions options, RowPosition start,
                             TimeSpan interval, CancellationToken cancel)
        {
            this.path = path;
            this.encoding = encoding;
            this.options = options;
            this.start = start;
            this.interval = interval;
            stop = CancellationTokenSource.CreateLinkedTokenSource(cancel);
        }

        /// <summary>The name followed.</summary>
        public string Name => path;

        /// <summary>
        /// Where the line after the last one handed out starts, in the file it
        /// is in: give it to Follow (or RowReader.Seek) to go on from there.
        /// Before the first line, the offset given to Follow; after Dispose,
        /// also one from another thread while this one asks, its last value.
        /// </summary>
        public RowPosition Position
        {
            get {
                // Dispose on another thread closes the readers between two
                // lines, while this thread may be asking one of them.
                lock (closing)
                    return source != null ? source.Position : reached ?? start;
            }
        }

        /// <summary>
        /// True when the last line handed out is the first one after a
        /// rotation or truncation, or after a saved position whose file was
        /// gone or shorter: lines may have been written meanwhile that no
        /// follower saw.
        /// </summary>
        public bool Restarted { get; private set; }

        /// <summary>How many times the follower started a file from its top: rotations and truncations.</summary>
        public int Restarts { get; private set; }

        /// <summary>The lines as strings, in the encoding given to Follow.</summary>
        public IEnumerator<string> GetEnumerator()
        {
            return Each(reader => reader.NextLine(false), reader => reader.NextLine(true)).GetEnumerator();
        }

        System.Collections.IEnumerator System.Collections.IEnumerable.GetEnumerator() => GetEnumerator();

        /// <summary>The lines' bytes, as RowReader.Rows() gives them.</summary>
        public IEnumerable<byte[]> Rows()
        {
            return Each(reader => reader.NextRowArray(false), reader => reader.NextRowArray(true));
        }

        IEnumerable<T> Each<T>(Func<RowReader, T> take, Func<RowReader, T> last) where T : class
        {
            if (!Enter())
                throw new ObjectDisposedException(GetType().Name);
            try {
                while (!disposed && !stop.IsCancellationRequested) {
                    if (reader == null && !Open()) {
                        Wait();
                        continue;
                    }
                    if (!reader.Pending)
                        CheckRegrown(); // before the library is asked for more
                    T line = take(reader);
                    if (line != null) {
                        Handed(reader);
                        Exit();
                        yield return line;
                        if (!Enter())
                            yield break;
                        continue;
                    }
                    // Files only grow: one smaller than what was read of it was
                    // truncated, and its new bytes start at 0.
                    long now = reader.Info(RowFetchNative.InfoSize);
                    if (now < Math.Max(seen, reader.Info(RowFetchNative.InfoOffset))) {
                        Leave(reader);
                        reader.MoveTo(0);
                        seen = 0;
                        Restart();
                        continue;
                    }
                    seen = now;
                    if (newer == null && reader.Info(RowFetchNative.InfoReplaced) != 0)
                        RowReader.OpenIfThere(path, encoding, options, out newer, out newerSpare);
                    if (newer == null) { // not made again yet: the old one may still grow
                        Wait();
                        continue;
                    }
                    // Rotated: the old file to its end, what its writer put in it
                    // meanwhile and the last line it held back included.
                    while ((line = take(reader)) != null) {
                        Handed(reader);
                        Exit();
                        yield return line;
                        if (!Enter())
                            yield break;
                    }
                    if (spare != null) {
                        // A line held in pieces is read again whole from its
                        // start: in UTF-16 a piece may end inside a character,
                        // which the offset after it leaves out.
                        if (!spareMoved) {
                            spare.MoveTo(reader.held.Length > 0 ? reader.heldFrom : reader.Info(RowFetchNative.InfoOffset));
                            spareMoved = true;
                        }
                        while ((line = last(spare)) != null) {
                            Handed(spare);
                            Exit();
                            yield return line;
                            if (!Enter())
                                yield break;
                        }
                    }
                    Leave(source);
                    Leave(reader);
                    long? drained = reader.Identity();
                    reader.Dispose();
                    spare?.Dispose();
                    // Rotated more than once since the last look: the files
                    // rotated away after this one, still beside the name,
                    // come before the name's new one.
                    if (!RotatedAfter(drained, newer.Identity(), out reader, out spare)) {
                        reader = newer;
                        spare = newerSpare;
                        newer = newerSpare = null;
                    }
                    spareMoved = false;
                    seen = 0;
                    Restart();
                }
            } finally { // also when the caller stops in the middle of a rotation
                Exit();
            }
        }

        // The first open, once the name exists: at the position given.
        bool Open()
        {
            try {
                RowReader.OpenFollowing(path, encoding, options, out reader, out spare);
            } catch (Exception e) when (e is FileNotFoundException || e is DirectoryNotFoundException) {
                return false;
            }
            if (start.Offset != 0 || start.File.HasValue) {
                reader.Seek(start);
                // A Position is a line start; a bare offset may be anywhere.
                if (reader.Restarted) {
                    Restart();
                } else if (start.File.HasValue && start.Offset > 0 && !EndsLine(start.Offset)) {
                    reader.MoveTo(0);
                    Restart();
                }
            }
            return true;
        }

        static bool Starts(byte[] bytes, byte[] head)
        {
            for (int k = 0; k < head.Length; k++)
                if (bytes[k] != head[k])
                    return false;
            return true;
        }

        static readonly string[] Compressed = { ".gz", ".bz2", ".xz", ".zst", ".zstd", ".lz4", ".lzma", ".z", ".zip", ".br" };

        // The rotated files beside the name (app.log.1, app.log-20261216,
        // never a compressed one), newest first: by modification time,
        // then by name, where app.log.1 is newer than app.log.2 as
        // logrotate numbers them.
        List<string> Beside()
        {
            string folder = Path.GetDirectoryName(path);
            string name = Path.GetFileName(path);
            var found = new List<KeyValuePair<string, Tuple<long, int, string>>>();
            try {
                foreach (string each in Directory.GetFiles(string.IsNullOrEmpty(folder) ? "." : folder, name + "*")) {
                    string entry = Path.GetFileName(each);
                    if (entry.Length <= name.Length || !entry.StartsWith(name, StringComparison.Ordinal))
                        continue;
                    string suffix = entry.Substring(name.Length);
                    if (".-_".IndexOf(suffix[0]) < 0
                        || Array.Exists(Compressed, c => suffix.EndsWith(c, StringComparison.OrdinalIgnoreCase)))
                        continue;
                    int number;
                    if (!(suffix.Length <= 7 && int.TryParse(suffix.Substring(1), NumberStyles.None, CultureInfo.InvariantCulture, out number)))
                        number = 0;
                    string full = string.IsNullOrEmpty(folder) ? entry : Path.Combine(folder, entry);
                    found.Add(new KeyValuePair<string, Tuple<long, int, string>>(
                        full, Tuple.Create(File.GetLastWriteTimeUtc(full).Ticks, -number, entry)));
                }
            } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
                return new List<string>();
            }
            found.Sort((a, b) => ((IComparable)b.Value).CompareTo(a.Value));
            return found.ConvertAll(pair => pair.Key);
        }

        // The oldest rotated file beside the name newer than the one
        // drained, other than the name's current one: false when there is
        // none, or the drained one is no longer beside the name.
        bool RotatedAfter(long? drained, long? current, [MaybeNull] out RowReader next, [MaybeNull] out RowReader nextSpare)
        {
            next = nextSpare = null;
            if (!drained.HasValue)
                return false;
            var newer = new List<KeyValuePair<string, long?>>();
            bool found = false;
            foreach (string each in Beside()) {
                long? identity;
                try {
                    using (var probe = new RowReader(each, encoding, RowFetchNative.ManyMin, options & ~RowFetchOptions.WholeLines))
                        identity = probe.Identity();
                } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
                    continue;
                }
                if (identity == drained) {
                    found = true;
                    break;
                }
                if (identity.HasValue && identity != current)
                    newer.Add(new KeyValuePair<string, long?>(each, identity));
            }
            if (!found)
                return false;
            for (int k = newer.Count - 1; k >= 0; k--) {
                RowReader.OpenIfThere(newer[k].Key, encoding, options, out next, out nextSpare);
                if (next != null && next.Identity() == newer[k].Value)
                    return true;
                next?.Dispose();
                nextSpare?.Dispose();
                next = nextSpare = null;
            }
            return false;
        }

        // A file larger than when last looked at may have been truncated
        // and written again past the offset meanwhile: then what stands
        // before the offset, a line start, ends no line, and the file is
        // read again from its start.
        void CheckRegrown()
        {
            long now = reader.Info(RowFetchNative.InfoSize);
            if (now <= seen)
                return;
            seen = now;
            long offset = reader.held.Length > 0 ? reader.heldFrom : reader.Info(RowFetchNative.InfoOffset);
            if (offset == 0 || now <= offset || EndsLine(offset))
                return;
            Leave(reader);
            reader.MoveTo(0);
            seen = 0;
            Restart();
        }

        // Whether the bytes before offset in the reader's file end a line
        // (or are its mark); true when that cannot be told, since a needless
        // restart would hand every line out again.
        bool EndsLine(long offset)
        {
            RowFetchText text = reader.Text;
            int unit = text == RowFetchText.Utf16LE || text == RowFetchText.Utf16BE ? 2 : 1;
            long from = Math.Max(0, offset - 64); // even, as UTF-16 offsets are
            var bytes = new byte[offset - from];
            int got = 0;
            try {
                if (reader.Info(RowFetchNative.InfoReplaced) != 0)
                    return true;
                using (var file = new FileStream(reader.FileName, FileMode.Open, FileAccess.Read, FileShare.ReadWrite | FileShare.Delete)) {
                    // Still the reader's file once this one is open.
                    if (reader.Info(RowFetchNative.InfoReplaced) != 0)
                        return true;
                    file.Position = from;
                    for (int n; got < bytes.Length && (n = file.Read(bytes, got, bytes.Length - got)) > 0;)
                        got += n;
                }
            } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
                return true;
            }
            if (got < bytes.Length)
                return false; // shorter than offset: truncated
            int first = 0;
            if (from == 0) {
                foreach (byte[] mark in new[] { new byte[] { 0xEF, 0xBB, 0xBF }, new byte[] { 0xFF, 0xFE }, new byte[] { 0xFE, 0xFF } })
                    if (mark.Length % unit == 0 && bytes.Length >= mark.Length && Starts(bytes, mark)) {
                        first = mark.Length;
                        break;
                    }
            }
            for (int at = bytes.Length - unit; at >= first; at -= unit) {
                int value = unit == 1 ? bytes[at]
                            : text == RowFetchText.Utf16BE ? bytes[at] << 8 | bytes[at + 1] : bytes[at + 1] << 8 | bytes[at];
                if (value == 0x0A || value == 0x0D && (options & RowFetchOptions.CrEndsLine) != 0)
                    return true;
                if (value != 0x0D && value != 0x1A) // ones the library may pass over before a line
                    return false;
            }
            return true;
        }

        // Between Enter and Exit the enumerating thread uses the readers,
        // and Dispose on another thread leaves them to it to close.
        bool Enter()
        {
            Interlocked.Exchange(ref active, 1);
            return !disposed;
        }

        void Exit()
        {
            Interlocked.Exchange(ref active, 0);
            if (disposed)
                Close();
        }

        void Restart()
        {
            Restarts++;
            restart = true;
        }

        void Handed(RowReader from)
        {
            source = from;
            reached = null;
            Restarted = restart;
            restart = false;
        }

        // Keeps where the last line ended before its reader moves or closes.
        void Leave([AllowNull] RowReader from)
        {
            if (from != null && source == from) {
                reached = from.Position;
                source = null;
            }
        }

        void Wait()
        {
            if (!disposed)
                stop.Token.WaitHandle.WaitOne(interval);
        }

        /// <summary>
        /// Ends the enumeration, also one waiting on another thread, and closes
        /// the files; Position keeps its value.
        /// </summary>
        public void Dispose()
        {
            lock (closing) {
                if (closed)
                    return;
                stop.Cancel(); // before disposed: an enumeration that sees disposed may close
            }
            disposed = true;
            if (Interlocked.CompareExchange(ref active, 0, 0) == 0)
                Close();
        }

        void Close()
        {
            lock (closing) {
                if (closed)
                    return;
                closed = true;
                stop.Dispose();
                try {
                    Leave(source);
                } catch (IOException) {
                    source = null; // the readers are gone: Position keeps the last place known
                }
                reader?.Dispose();
                spare?.Dispose();
                newer?.Dispose();
                newerSpare?.Dispose();
                reader = spare = newer = newerSpare = null;
            }
        }
    }

    /// <summary>
    /// File.ReadLines and File.ReadLinesAsync through rowfetch: the same
    /// lines, encodings, marks and exceptions, but for the few differences
    /// RowReader's remarks list.
    /// </summary>
    public static class RowFile
    {
        /// <summary>
        /// The lines of path, read as they are enumerated; the file is opened
        /// now, so that a file that cannot be opened throws here, and closed
        /// when the enumeration ends or is disposed.  UTF-8 for a file without
        /// a byte-order mark.  Enumerating the result again opens the file
        /// again.
        /// </summary>
        /// <exception cref="ArgumentNullException">path is null.</exception>
        /// <exception cref="ArgumentException">path is empty.</exception>
        /// <exception cref="FileNotFoundException">The file does not exist.</exception>
        /// <exception cref="DirectoryNotFoundException">A folder of its path does not exist.</exception>
        /// <exception cref="UnauthorizedAccessException">Access is denied, or path is a folder.</exception>
        /// <exception cref="IOException">Another failure to open or read the file.</exception>
        public static IEnumerable<string> ReadLines(string path)
        {
            return new LinesOfFile(path, new UTF8Encoding(false));
        }

        /// <summary>As ReadLines(path), in encoding for a file without a byte-order mark.</summary>
        /// <exception cref="ArgumentNullException">path or encoding is null.</exception>
        /// <exception cref="ArgumentException">path is empty, or encoding cannot be read.</exception>
        public static IEnumerable<string> ReadLines(string path, Encoding encoding)
        {
            RowReader.CheckPath(path, nameof(path));
            if (encoding == null)
                throw new ArgumentNullException(nameof(encoding));
            return new LinesOfFile(path, encoding);
        }

        // File.ReadLines ends a line at a CR alone too.
        const RowFetchOptions LineEnds = RowFetchOptions.CrEndsLine;

        sealed class LinesOfFile : IEnumerable<string>
        {
            readonly string path;
            readonly Encoding encoding;
            RowReader opened; // the reader opened by ReadLines, for the first enumeration

            public LinesOfFile(string path, Encoding encoding)
            {
                this.path = path;
                this.encoding = encoding;
                opened = new RowReader(path, encoding, options: LineEnds);
            }

            public IEnumerator<string> GetEnumerator()
            {
                return new Enumerator(Interlocked.Exchange(ref opened, null) ?? new RowReader(path, encoding, options: LineEnds));
            }

            // By hand, not an iterator: one call a line between the caller
            // and the reader.
            sealed class Enumerator : IEnumerator<string>
            {
                RowReader reader;
                string current;

                public Enumerator(RowReader reader)
                {
                    this.reader = reader;
                }

                public string Current => current;

                object System.Collections.IEnumerator.Current => current;

#if NETCOREAPP3_0_OR_GREATER
                [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveOptimization)]
#endif
                public bool MoveNext()
                {
                    if (reader == null)
                        return false;
                    current = reader.NextLine(true);
                    if (current != null)
                        return true;
                    Dispose();
                    return false;
                }

                public void Reset() => throw new NotSupportedException();

                public void Dispose()
                {
                    reader?.Dispose();
                    reader = null;
                }
            }

            System.Collections.IEnumerator System.Collections.IEnumerable.GetEnumerator() => GetEnumerator();
        }

#if NETCOREAPP3_0_OR_GREATER
        /// <summary>
        /// The lines of path as an asynchronous sequence: the file is opened
        /// now (a file that cannot be opened throws here), each batch of lines
        /// is read on the thread pool, and cancellationToken is looked at
        /// before each line.  The file is closed when the enumeration ends or
        /// is disposed; each enumeration after the first opens it again and
        /// reads it from its start.  encoding null: UTF-8.
        /// </summary>
        /// <exception cref="OperationCanceledException">cancellationToken was cancelled.</exception>
        public static IAsyncEnumerable<string> ReadLinesAsync(string path, [AllowNull] Encoding encoding = null,
                                                              CancellationToken cancellationToken = default)
        {
            return new LinesOfFileAsync(path, encoding ?? new UTF8Encoding(false), cancellationToken);
        }

        sealed class LinesOfFileAsync : IAsyncEnumerable<string>
        {
            readonly string path;
            readonly Encoding encoding;
            readonly CancellationToken cancellationToken;
            RowReader opened; // the reader opened by ReadLinesAsync, for the first enumeration

            public LinesOfFileAsync(string path, Encoding encoding, CancellationToken cancellationToken)
            {
                this.path = path;
                this.encoding = encoding;
                this.cancellationToken = cancellationToken;
                opened = new RowReader(path, encoding, Enumerator.Batch, LineEnds);
            }

            public IAsyncEnumerator<string> GetAsyncEnumerator(CancellationToken cancellationToken = default)
            {
                return new Enumerator(Interlocked.Exchange(ref opened, null), path, encoding, this.cancellationToken,
                                      cancellationToken);
            }

            // A batch is read and decoded on the thread pool, its lines then
            // handed out at once, with no await: only the call that may wait
            // for the system leaves the caller's thread.  Big batches, so
            // that the hops to the pool are few.
            sealed class Enumerator : IAsyncEnumerator<string>
            {
                internal const int Batch = 1 << 18;
                RowReader reader; // null: opened at the first MoveNextAsync, so that one never moved opens nothing
                readonly string path;
                readonly Encoding encoding;
                readonly CancellationToken given, asked;
                readonly Func<string> next;
                bool ended;
                string current;

                public Enumerator([AllowNull] RowReader reader, string path, Encoding encoding, CancellationToken given,
                                  CancellationToken asked)
                {
                    this.reader = reader;
                    this.path = path;
                    this.encoding = encoding;
                    this.given = given;
                    this.asked = asked;
                    next = Next;
                }

                string Next() => reader.NextLine(true);

                public string Current => current;

                public ValueTask<bool> MoveNextAsync()
                {
                    if (given.IsCancellationRequested || asked.IsCancellationRequested)
                        return new ValueTask<bool>(Task.FromException<bool>(
                            new OperationCanceledException(given.IsCancellationRequested ? given : asked)));
                    if (ended)
                        return new ValueTask<bool>(false);
                    if (reader != null && reader.Decoded) {
                        current = reader.NextLine(true);
                        return new ValueTask<bool>(true);
                    }
                    return new ValueTask<bool>(Fill());
                }

                async Task<bool> Fill()
                {
                    if (reader == null)
                        reader = new RowReader(path, encoding, Batch, LineEnds);
                    current = await Task.Run(next, asked.CanBeCanceled ? asked : given).ConfigureAwait(false);
                    if (current != null)
                        return true;
                    ended = true;
                    reader.Dispose();
                    return false;
                }

                public ValueTask DisposeAsync()
                {
                    ended = true;
                    reader?.Dispose();
                    return default;
                }
            }
        }
#endif
    }
}

#if NETSTANDARD2_0
namespace System.Diagnostics.CodeAnalysis
{
    // The nullable attributes the compiler reads, which .NET Standard 2.0
    // lacks; .NET, .NET Framework's compilers and Mono have them.
    [AttributeUsage(AttributeTargets.Field | AttributeTargets.Parameter | AttributeTargets.Property)]
    sealed class AllowNullAttribute : Attribute { }

    [AttributeUsage(AttributeTargets.Field | AttributeTargets.Parameter | AttributeTargets.Property
                    | AttributeTargets.ReturnValue)]
    sealed class MaybeNullAttribute : Attribute { }
}
#endif
