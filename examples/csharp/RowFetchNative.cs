// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

// rowfetch's calls.  StdCall is the 32-bit DLL's convention; 64-bit Windows
// and other systems have one convention and ignore it.  "rowfetch" is
// rowfetch.dll on Windows and librowfetch.so elsewhere: .NET and Mono look
// for it beside the program and where the system looks for libraries (on
// Linux, LD_LIBRARY_PATH and the ld.so cache).  SetLastError = true keeps
// the reason for a -1: read it with Marshal.GetLastWin32Error() right after
// the call (errno on Linux).  Arrays go without [Out]: a byte[] is pinned
// for the call and written in place, where [Out] made Mono copy all of it
// back after every call.
static class RowFetchNative
{
    const string Dll = "rowfetch";
    public const int Ok = 1, End = 0, Error = -1, LineLimit = 16383, ManyMin = 16384;

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineInit();

    // The name in the ANSI code page, as the C runtime takes it.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
               CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
    public static extern int LineOpen(string name);

    // The name in UTF-8: any name, whatever the code page (.NET Framework 4.7+).
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true,
               EntryPoint = "LineOpen")]
    public static extern int LineOpenUtf8([MarshalAs(UnmanagedType.LPUTF8Str)] string name);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int RowFetch(byte[] buffer, int size);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineClose();

    // Numbered readers: any number at once, from any thread.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineOpenEx([MarshalAs(UnmanagedType.LPUTF8Str)] string name);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int RowFetchEx(int reader, byte[] buffer, int size);

    // As many whole lines as fit, each followed by LF: the bytes written.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int RowFetchManyEx(int reader, byte[] buffer, int size);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineCloseEx(int reader);

    // A numbered reader with options; the name is UTF-8 (pass
    // RowFetchOptions.Utf8Name too, so that Windows never tries the code page).
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineOpenWithEx([MarshalAs(UnmanagedType.LPUTF8Str)] string name, RowFetchOptions options);

    public const int InfoText = 1, InfoOffset = 2, InfoLines = 3, InfoReplaced = 4, InfoSize = 5;

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int RowInfoEx(int reader, int item, out long value);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineSeekEx(int reader, long offset);
}

// What LineOpenWithEx is told about the file (rowfetch.h).
[Flags]
enum RowFetchOptions
{
    None = 0,
    Bom = 0x01,        // a byte-order mark picks the encoding
    Utf16LE = 0x02,    // the file is UTF-16 LE, with or without a mark
    Utf16BE = 0x04,
    CrEndsLine = 0x08, // a CR that no LF follows ends a line too
    Utf8Name = 0x10,   // Windows: the name is UTF-8, never the code page
    WholeLines = 0x20, // a last line waits for its line feed (a file being written)
}

// What the reader takes the file's bytes to be; all but Bytes give UTF-8.
enum RowFetchText { Bytes = 0, Utf8 = 1, Utf16LE = 2, Utf16BE = 3 }

// A failure of rowfetch or of the system under it: NativeErrorCode is the
// system's code (GetLastError on Windows, errno elsewhere), and the message
// the system's own text for it.
sealed class RowFetchException : IOException
{
    public int NativeErrorCode { get; }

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

// One file's lines through a numbered reader of its own, many lines per
// call of the library, each line whole (its 16383-byte pieces joined):
//     using (var reader = new RowReader(path))
//         foreach (string line in reader.Lines(Encoding.UTF8)) ...
// Rows() gives each line's bytes, NUL bytes included; Lines(encoding) and
// ReadLine() its text, for any encoding that keeps ASCII's line feed
// (UTF-8, the code pages).  Use one of the three on a reader.  A failure
// throws RowFetchException.  With options, as StreamReader does with
//     new RowReader(path, Encoding.Default, options: RowFetchOptions.Bom)
// a file with a mark (UTF-8, UTF-16) is read as what its mark says, and
// encoding is for one without.
sealed class RowReader : IDisposable
{
    const byte LineFeed = (byte)'\n';
    readonly byte[] batch;
    readonly string name;
    readonly Encoding encoding;
    int reader;
    IEnumerator<string> lines; // ReadLine's
    readonly MemoryStream held = new MemoryStream(); // pieces of a line that goes on
    long heldFrom, consumingFrom = -1; // offsets at or before where they began
    bool started;

    public RowReader(string name, Encoding encoding = null, int batchSize = 65536,
                     RowFetchOptions options = RowFetchOptions.None)
    {
        if (batchSize < RowFetchNative.ManyMin)
            throw new ArgumentOutOfRangeException(nameof(batchSize));
        this.name = name;
        this.encoding = encoding ?? Utf8;
        batch = new byte[batchSize];
        reader = RowFetchNative.LineOpenWithEx(name, options | RowFetchOptions.Utf8Name);
        if (reader <= 0)
            throw new RowFetchException(name, Marshal.GetLastWin32Error());
    }

    static readonly Encoding Utf8 = new UTF8Encoding(false);

    // One of RowInfoEx's items (RowFetchNative.InfoText, InfoOffset, ...).
    public long Info(int item)
    {
        if (reader <= 0)
            throw new ObjectDisposedException(name);
        if (RowFetchNative.RowInfoEx(reader, item, out long value) != RowFetchNative.Ok)
            throw new RowFetchException(name, Marshal.GetLastWin32Error());
        return value;
    }

    // What the reader found the file to be (under Bom, by its mark).
    public RowFetchText Text => (RowFetchText)Info(RowFetchNative.InfoText);

    // Where a reader opened again, with Seek(Position), misses no line not
    // yet handed out: exact once the lines fetched were all taken; inside
    // a batch, its start, so that a resume repeats lines, never skips one.
    public long Position
    {
        get {
            long at = consumingFrom >= 0 ? consumingFrom : Info(RowFetchNative.InfoOffset);
            return held.Length > 0 && heldFrom < at ? heldFrom : at;
        }
    }

    // Starts the reader at offset of the file (a Position saved before):
    // before the first line is taken.
    public void Seek(long offset)
    {
        if (reader <= 0)
            throw new ObjectDisposedException(name);
        if (started)
            throw new InvalidOperationException("Seek once lines were taken: open another RowReader");
        if (RowFetchNative.LineSeekEx(reader, offset) != RowFetchNative.Ok)
            throw new RowFetchException(name, Marshal.GetLastWin32Error());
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
    // 16383 bytes is only ever the last line of a call; it waits, with the
    // pieces after it, for the rest of its line.  At the end of the file
    // the pieces held come out as a last line, unless final is false.
    IEnumerable<ArraySegment<byte>> Runs(bool final = true)
    {
        started = true;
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
                if (held.Length == 0)
                    heldFrom = before;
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

    // The next line's text in the reader's encoding, or null at the end.
    public string ReadLine()
    {
        if (lines == null)
            lines = Lines(encoding).GetEnumerator();
        return lines.MoveNext() ? lines.Current : null;
    }

    // The lines of a file that is still being written, as they come, until
    // cancel: polls every interval (a second by default) once it has read
    // all there is, and hands out a last line only once its line feed has
    // come (WholeLines).  When the name comes to name another file (the log
    // was rotated), the old file is read to its end, then the new one from
    // its start.  offset: where to start, a Position saved before.
    public static IEnumerable<string> Follow(string path, Encoding encoding = null,
                                             RowFetchOptions options = RowFetchOptions.None, long offset = 0,
                                             TimeSpan? interval = null, CancellationToken cancel = default(CancellationToken))
    {
        TimeSpan wait = interval ?? TimeSpan.FromSeconds(1);
        options |= RowFetchOptions.WholeLines;
        var reader = new RowReader(path, encoding, options: options);
        try {
            if (offset != 0)
                reader.Seek(offset);
            while (!cancel.IsCancellationRequested) {
                foreach (string line in reader.LinesOf(reader.Runs(false), reader.DecodingFor(reader.encoding)))
                    yield return line;
                if (reader.Info(RowFetchNative.InfoReplaced) == 0) {
                    cancel.WaitHandle.WaitOne(wait);
                    continue;
                }
                // Rotated: what its writer put in the old file meanwhile first.
                foreach (string line in reader.LinesOf(reader.Runs(false), reader.DecodingFor(reader.encoding)))
                    yield return line;
                RowReader newer = OpenIfThere(path, encoding, options);
                if (newer == null) {
                    cancel.WaitHandle.WaitOne(wait);
                    continue;
                }
                reader.Dispose();
                reader = newer;
            }
        } finally {
            reader.Dispose();
        }
    }

    static RowReader OpenIfThere(string path, Encoding encoding, RowFetchOptions options)
    {
        try {
            return new RowReader(path, encoding, options: options);
        } catch (RowFetchException) {
            return null;
        }
    }

    public void Dispose()
    {
        if (reader > 0)
            RowFetchNative.LineCloseEx(reader);
        reader = 0;
    }
}
