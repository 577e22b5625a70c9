// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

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
        public static RowPosition Parse(string text)
        {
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
    /// A failure of rowfetch or of the system under it: NativeErrorCode is the
    /// system's code (GetLastError on Windows, errno elsewhere), and the message
    /// the system's own text for it.
    /// </summary>
    public sealed class RowFetchException : IOException
    {
        /// <summary>The system's code for the failure.</summary>
        public int NativeErrorCode { get; }

        /// <summary>A failure on the file name, with the system's code.</summary>
        public RowFetchException(string name, int code) : base(name + ": " + Describe(code)) { NativeErrorCode = code; }

        [DllImport("libc", EntryPoint = "strerror")]
        static extern IntPtr strerror(int code);

        static string Describe(int code)
        {
            if (Environment.OSVersion.Platform == PlatformID.Win32NT)
                return new Win32Exception(code).Message;
            try {
                return Marshal.PtrToStringAnsi(strerror(code));
            } catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException) {
                return "error " + code;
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
    ///     foreach (string line in reader.Lines(Encoding.UTF8)) ...
    /// </code>
    /// Rows() gives each line's bytes, NUL bytes included; Lines(encoding) and
    /// ReadLine() its text, for any encoding that keeps ASCII's line feed
    /// (UTF-8, the code pages).  Use one of the three on a reader.  A failure
    /// throws RowFetchException.  With options, as StreamReader does with
    /// <c>new RowReader(path, Encoding.Default, options: RowFetchOptions.Bom)</c>
    /// a file with a mark (UTF-8, UTF-16) is read as what its mark says, and
    /// encoding is for one without.
    /// </remarks>
    public sealed class RowReader : IDisposable
    {
        const byte LineFeed = (byte)'\n';
        readonly byte[] batch;
        readonly string name;
        readonly Encoding encoding;
        readonly RowFetchOptions options;
        int reader;
        IEnumerator<string> lines; // ReadLine's
        readonly MemoryStream held = new MemoryStream(); // pieces of a line that goes on
        long heldFrom, consumingFrom = -1; // line starts at or before where they began
        bool started;
        RowRange? range;

        /// <summary>
        /// Opens name (any name: it goes as UTF-8) with options; encoding (UTF-8
        /// by default) is the text of ReadLine, and of a file without a mark.
        /// batchSize is the bytes of lines a call of the library may give, at
        /// least RowFetchNative.ManyMin.
        /// </summary>
        /// <exception cref="RowFetchException">The file cannot be opened.</exception>
        public RowReader(string name, Encoding encoding = null, int batchSize = 65536,
                         RowFetchOptions options = RowFetchOptions.None)
        {
            if (batchSize < RowFetchNative.ManyMin)
                throw new ArgumentOutOfRangeException(nameof(batchSize));
            this.name = name;
            this.encoding = encoding ?? Utf8;
            this.options = options;
            batch = new byte[batchSize];
            reader = RowFetchNative.LineOpenWithEx(name, options | RowFetchOptions.Utf8Name);
            if (reader <= 0)
                throw new RowFetchException(name, Marshal.GetLastWin32Error());
        }

        /// <summary>
        /// Opens name as the other constructor does, to read only the lines
        /// that begin in range, each whole.
        /// </summary>
        /// <exception cref="RowFetchException">
        /// The file cannot be opened, or has no ranges (a pipe: ESPIPE, or
        /// ERROR_SEEK_ON_DEVICE on Windows).
        /// </exception>
        public RowReader(string name, RowRange range, Encoding encoding = null, int batchSize = 65536,
                         RowFetchOptions options = RowFetchOptions.None)
            : this(name, encoding, batchSize, options)
        {
            try {
                SetRange(range);
            } catch {
                Dispose();
                throw;
            }
        }

        void SetRange(RowRange range)
        {
            if (RowFetchNative.LineRangeEx(reader, range.Start, range.End ?? -1) != RowFetchNative.Ok)
                throw new RowFetchException(name, Marshal.GetLastWin32Error());
            this.range = range;
            held.SetLength(0);
            consumingFrom = -1;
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
        /// </remarks>
        /// <exception cref="ArgumentOutOfRangeException">parts is below 1.</exception>
        /// <exception cref="RowFetchException">The file cannot be opened, or has no ranges (a pipe).</exception>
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

        /// <summary>One of RowInfoEx's items (RowFetchNative.InfoText, InfoOffset, ...).</summary>
        public long Info(int item)
        {
            if (reader <= 0)
                throw new ObjectDisposedException(name);
            if (RowFetchNative.RowInfoEx(reader, item, out long value) != RowFetchNative.Ok)
                throw new RowFetchException(name, Marshal.GetLastWin32Error());
            return value;
        }

        /// <summary>What the reader found the file to be (under Bom, by its mark).</summary>
        public RowFetchText Text => (RowFetchText)Info(RowFetchNative.InfoText);

        /// <summary>
        /// Where a reader opened again, with Seek(Position), misses no line not
        /// yet handed out, always the start of a line, with the file it is in:
        /// exact once the lines fetched were all taken; inside a batch, its
        /// start, so that a resume repeats lines, never skips one.
        /// </summary>
        public RowPosition Position
        {
            get {
                long at = consumingFrom >= 0 ? consumingFrom : Info(RowFetchNative.InfoOffset);
                at = held.Length > 0 && heldFrom < at ? heldFrom : at;
                // Before its first line a range's reader stands on the line end
                // before its start: the start stands for every place up to its
                // first line (see Seek).
                if (range.HasValue && at < range.Value.Start)
                    at = range.Value.Start;
                return new RowPosition(at, Identity());
            }
        }

        /// <summary>
        /// True when Seek found another file under the name than its position's,
        /// or a file shorter than it, and so started at the top of this one.
        /// </summary>
        public bool Restarted { get; private set; }

        // InfoFile, or null from a library without it.
        long? Identity()
        {
            if (reader <= 0)
                throw new ObjectDisposedException(name);
            return RowFetchNative.RowInfoEx(reader, RowFetchNative.InfoFile, out long file) == RowFetchNative.Ok
                ? file : (long?)null;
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
        public void Seek(RowPosition position)
        {
            if (reader <= 0)
                throw new ObjectDisposedException(name);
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

        void MoveTo(long offset)
        {
            if (RowFetchNative.LineSeekEx(reader, offset) != RowFetchNative.Ok)
                throw new RowFetchException(name, Marshal.GetLastWin32Error());
            held.SetLength(0);
            consumingFrom = -1;
        }

        // The rows are UTF-8 whenever the library decoded or found a mark.
        Encoding DecodingFor(Encoding asked)
        {
            return Text == RowFetchText.Bytes ? asked : Utf8;
        }

        // The next batch of lines in batch[0, count), each ended by LF; 0 at
        // the end.
        int Fetch()
        {
            if (reader <= 0)
                throw new ObjectDisposedException(name);
            int count = RowFetchNative.RowFetchManyEx(reader, batch, batch.Length);
            if (count < 0)
                throw new RowFetchException(name, Marshal.GetLastWin32Error());
            return count;
        }

        // Runs of whole lines, each ended by LF: bytes[0, count).  A piece of
        // 16383 bytes is the only row of its call (in older libraries, the
        // last of several); it waits, with the pieces after it, for the rest
        // of its line.  At the end of the file the pieces held come out as a
        // last line, unless final is false or WholeLines holds the rest back.
        IEnumerable<ArraySegment<byte>> Runs(bool final = true)
        {
            started = true;
            final &= (options & RowFetchOptions.WholeLines) == 0;
            for (;;) {
                consumingFrom = -1;
                long before = Info(RowFetchNative.InfoOffset);
                int count = Fetch();
                long first = held.Length > 0 ? heldFrom : before; // where its first line began
                if (count == 0)
                    break;
                int lastStart = count >= 2 ? Array.LastIndexOf(batch, LineFeed, count - 2) + 1 : 0;
                bool piece = count - 1 - lastStart == RowFetchNative.LineLimit;
                int whole = piece ? lastStart : count;
                consumingFrom = first;
                if (whole > 0 && held.Length == 0) {
                    yield return new ArraySegment<byte>(batch, 0, whole);
                } else if (whole > 0) {
                    held.Write(batch, 0, whole); // its first line ends the held pieces
                    yield return new ArraySegment<byte>(held.GetBuffer(), 0, (int)held.Length);
                    held.SetLength(0);
                }
                if (piece) {
                    // After other rows, where its line began is not known: the
                    // batch's first line stands for it.
                    if (held.Length == 0)
                        heldFrom = whole > 0 ? first : before;
                    held.Write(batch, lastStart, RowFetchNative.LineLimit);
                }
            }
            if (held.Length != 0 && final) {
                consumingFrom = heldFrom;
                held.WriteByte(LineFeed);
                yield return new ArraySegment<byte>(held.GetBuffer(), 0, (int)held.Length);
                held.SetLength(0);
            }
            consumingFrom = -1;
        }

        /// <summary>Each line's bytes, without its line end, NUL bytes included.</summary>
        public IEnumerable<byte[]> Rows()
        {
            return RowsOf(Runs());
        }

        static IEnumerable<byte[]> RowsOf(IEnumerable<ArraySegment<byte>> runs)
        {
            foreach (ArraySegment<byte> run in runs) {
                byte[] bytes = run.Array;
                int end = run.Offset + run.Count;
                for (int start = run.Offset; start < end;) {
                    int lf = Array.IndexOf(bytes, LineFeed, start, end - start);
                    var row = new byte[lf - start];
                    Buffer.BlockCopy(bytes, start, row, 0, row.Length);
                    yield return row;
                    start = lf + 1;
                }
            }
        }

        /// <summary>
        /// Each line's text in encoding (any that keeps ASCII's line feed), or
        /// in UTF-8 where the library decoded the file or found a mark.
        /// </summary>
        public IEnumerable<string> Lines(Encoding encoding)
        {
            return LinesOf(Runs(), DecodingFor(encoding));
        }

        IEnumerable<string> LinesOf(IEnumerable<ArraySegment<byte>> runs, Encoding encoding)
        {
            return OnMono ? LinesOneByOne(runs, encoding) : LinesOfRuns(runs, encoding);
        }

        // Mono's Array.IndexOf over chars is a plain loop, over bytes a fast
        // one: there the lines are found among the bytes and decoded one by
        // one; elsewhere a run is decoded at once and cut among its chars.
        static readonly bool OnMono = Type.GetType("Mono.Runtime") != null;

        IEnumerable<string> LinesOfRuns(IEnumerable<ArraySegment<byte>> runs, Encoding encoding)
        {
            char[] text = new char[encoding.GetMaxCharCount(batch.Length)];
            foreach (ArraySegment<byte> run in runs) {
                if (encoding.GetMaxCharCount(run.Count) > text.Length)
                    text = new char[encoding.GetMaxCharCount(run.Count)];
                int end = encoding.GetChars(run.Array, run.Offset, run.Count, text, 0);
                for (int start = 0; start < end;) {
                    int lf = Array.IndexOf(text, '\n', start, end - start);
                    yield return new string(text, start, lf - start);
                    start = lf + 1;
                }
            }
        }

        static IEnumerable<string> LinesOneByOne(IEnumerable<ArraySegment<byte>> runs, Encoding encoding)
        {
            foreach (ArraySegment<byte> run in runs) {
                byte[] bytes = run.Array;
                int end = run.Offset + run.Count;
                for (int start = run.Offset; start < end;) {
                    int lf = Array.IndexOf(bytes, LineFeed, start, end - start);
                    yield return encoding.GetString(bytes, start, lf - start);
                    start = lf + 1;
                }
            }
        }

        /// <summary>The next line's text in the reader's encoding, or null at the end.</summary>
        public string ReadLine()
        {
            if (lines == null)
                lines = Lines(encoding).GetEnumerator();
            return lines.MoveNext() ? lines.Current : null;
        }

        /// <summary>
        /// The lines of a file that is still being written, as they come, until
        /// cancel: polls every interval (a second by default) once it has read
        /// all there is, and hands out a last line only once its line feed has
        /// come (WholeLines).  When the name comes to name another file (the log
        /// was rotated), the old file is read to its end, an unfinished last
        /// line included, then the new one from its start.  A file truncated in
        /// place (emptied, or copied and truncated by a rotation) is read again
        /// from its start.  offset: where to start, a Position saved before (of
        /// another file, or beyond this one's end: from the start).
        /// </summary>
        public static IEnumerable<string> Follow(string path, Encoding encoding = null,
                                                 RowFetchOptions options = RowFetchOptions.None,
                                                 RowPosition offset = default(RowPosition),
                                                 TimeSpan? interval = null,
                                                 CancellationToken cancel = default(CancellationToken))
        {
            TimeSpan wait = interval ?? TimeSpan.FromSeconds(1);
            options |= RowFetchOptions.WholeLines;
            RowReader reader, spare, newer = null, newerSpare = null;
            OpenFollowing(path, encoding, options, out reader, out spare);
            try {
                if (offset.Offset != 0 || offset.File.HasValue)
                    reader.Seek(offset);
                long seen = 0; // the file's size when last read to its end
                while (!cancel.IsCancellationRequested) {
                    foreach (string line in reader.LinesOf(reader.Runs(false), reader.DecodingFor(reader.encoding)))
                        yield return line;
                    // Files only grow: one smaller than what was read of it was
                    // truncated, and its new bytes start at 0.
                    long now = reader.Info(RowFetchNative.InfoSize);
                    if (now < Math.Max(seen, reader.Info(RowFetchNative.InfoOffset))) {
                        reader.MoveTo(0);
                        seen = 0;
                        continue;
                    }
                    seen = now;
                    if (reader.Info(RowFetchNative.InfoReplaced) != 0)
                        OpenIfThere(path, encoding, options, out newer, out newerSpare);
                    if (newer == null) { // not made again yet: the old one may still grow
                        cancel.WaitHandle.WaitOne(wait);
                        continue;
                    }
                    // Rotated: the old file to its end, what its writer put in it
                    // meanwhile and the last line it held back included.
                    foreach (string line in reader.LinesOf(reader.Runs(false), reader.DecodingFor(reader.encoding)))
                        yield return line;
                    if (spare != null) {
                        spare.MoveTo(reader.Info(RowFetchNative.InfoOffset));
                        spare.held.Write(reader.held.GetBuffer(), 0, (int)reader.held.Length);
                        spare.heldFrom = reader.heldFrom;
                        foreach (string line in spare.LinesOf(spare.Runs(), spare.DecodingFor(spare.encoding)))
                            yield return line;
                        spare.Dispose();
                    }
                    reader.Dispose();
                    reader = newer;
                    spare = newerSpare;
                    newer = newerSpare = null;
                    seen = 0;
                }
            } finally { // also when the host stops in the middle of a rotation
                reader.Dispose();
                spare?.Dispose();
                newer?.Dispose();
                newerSpare?.Dispose();
            }
        }

        // A reader of path under WholeLines, and a spare one of the same file
        // without it, which at a rotation reads the last line the first held
        // back (null when the name came to name another file in between).
        static void OpenFollowing(string path, Encoding encoding, RowFetchOptions options,
                                  out RowReader reader, out RowReader spare)
        {
            reader = new RowReader(path, encoding, options: options);
            try {
                spare = new RowReader(path, encoding, RowFetchNative.ManyMin, options & ~RowFetchOptions.WholeLines);
            } catch (RowFetchException) {
                spare = null;
                return;
            }
            if (spare.Identity() != reader.Identity()) {
                spare.Dispose();
                spare = null;
            }
        }

        static void OpenIfThere(string path, Encoding encoding, RowFetchOptions options,
                                out RowReader reader, out RowReader spare)
        {
            try {
                OpenFollowing(path, encoding, options, out reader, out spare);
            } catch (RowFetchException) {
                reader = spare = null;
            }
        }

        /// <summary>Closes the reader; a second call does nothing.</summary>
        public void Dispose()
        {
            if (reader > 0)
                RowFetchNative.LineCloseEx(reader);
            reader = 0;
        }
    }
}
