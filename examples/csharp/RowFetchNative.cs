using System.Runtime.InteropServices;

// rowfetch's four calls.  StdCall is the 32-bit DLL's convention; 64-bit
// Windows and other systems have one convention and ignore it.  Mono finds
// "rowfetch" as librowfetch.so on Linux.
static class RowFetchNative
{
    const string Dll = "rowfetch";
    public const int Ok = 1, End = 0, Error = -1, LineLimit = 16383;

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    public static extern int LineInit();

    // The name in the ANSI code page, as the C runtime takes it.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
               CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
    public static extern int LineOpen(string name);

    // The name in UTF-8: any name, whatever the code page (.NET Framework 4.7+).
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
               EntryPoint = "LineOpen")]
    public static extern int LineOpenUtf8([MarshalAs(UnmanagedType.LPUTF8Str)] string name);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    public static extern int RowFetch(byte[] buffer, int size);

    [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    public static extern int LineClose();
}
