// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Runtime.InteropServices;
using System.Text;

// rowfetch's calls.  StdCall is the 32-bit DLL's convention; 64-bit Windows
// and other systems have one convention and ignore it.  Mono finds
// "rowfetch" as librowfetch.so on Linux.  SetLastError = true keeps the
// reason for a -1: read it with Marshal.GetLastWin32Error() right after
// the call (errno on Linux).
static class RowFetchNative
{
    const string Dll = "rowfetch";
    public const int Ok = 1, End = 0, Error = -1, LineLimit = 16383;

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
    public static extern int RowFetch([Out] byte[] buffer, int size);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineClose();

    // Numbered readers: any number at once, from any thread.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineOpenEx([MarshalAs(UnmanagedType.LPUTF8Str)] string name);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int RowFetchEx(int reader, [Out] byte[] buffer, int size);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true, SetLastError = true)]
    public static extern int LineCloseEx(int reader);
}

// One file's rows through a numbered reader of its own:
//     using (var reader = new RowReader(path))
//         foreach (string line in reader.Lines(Encoding.UTF8)) ...
// A failure throws Win32Exception with the system's error code.
sealed class RowReader : IDisposable
{
    readonly byte[] buffer = new byte[RowFetchNative.LineLimit + 1];
    readonly string name;
    int reader;

    public RowReader(string name)
    {
        this.name = name;
        reader = RowFetchNative.LineOpenEx(name);
        if (reader <= 0)
            throw Failure();
    }

    Win32Exception Failure()
    {
        int code = Marshal.GetLastWin32Error();
        return new Win32Exception(code, name + ": " + new Win32Exception(code).Message);
    }

    // The next row's bytes up to its first NUL, or null at the end.
    public byte[] NextRow()
    {
        if (reader <= 0)
            throw new ObjectDisposedException(name);
        int rc = RowFetchNative.RowFetchEx(reader, buffer, buffer.Length);
        if (rc == RowFetchNative.End)
            return null;
        if (rc != RowFetchNative.Ok)
            throw Failure();
        int length = Array.IndexOf(buffer, (byte)0);
        var row = new byte[length];
        Array.Copy(buffer, row, length);
        return row;
    }

    public IEnumerable<byte[]> Rows()
    {
        for (byte[] row; (row = NextRow()) != null;)
            yield return row;
    }

    public IEnumerable<string> Lines(Encoding encoding)
    {
        foreach (byte[] row in Rows())
            yield return encoding.GetString(row);
    }

    public void Dispose()
    {
        if (reader > 0)
            RowFetchNative.LineCloseEx(reader);
        reader = 0;
    }
}
