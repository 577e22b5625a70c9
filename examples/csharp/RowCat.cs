// SPDX-License-Identifier: MIT
// Writes each row of a file to standard output, one per line, as the bytes
// RowFetch delivers them.
//   mcs -out:RowCat.exe RowCat.cs RowFetchNative.cs && mono RowCat.exe FILE
using System;
using System.IO;
using Rowfetch;

static class RowCat
{
    static int Main(string[] args)
    {
        if (args.Length != 1) {
            Console.Error.WriteLine("usage: RowCat FILE");
            return 2;
        }
        if (RowFetchNative.LineOpenUtf8(args[0]) != RowFetchNative.Ok) {
            Console.Error.WriteLine("RowCat: {0}: cannot open for reading", args[0]);
            return 1;
        }
        // One byte more than the longest row: every row ends in a NUL.
        var buffer = new byte[RowFetchNative.LineLimit + 1];
        int rc;
        using (Stream output = Console.OpenStandardOutput()) {
            while ((rc = RowFetchNative.RowFetch(buffer, buffer.Length)) == RowFetchNative.Ok) {
                int length = Array.IndexOf(buffer, (byte)0);
                output.Write(buffer, 0, length);
                output.WriteByte((byte)'\n');
            }
        }
        RowFetchNative.LineClose();
        if (rc == RowFetchNative.Error) {
            Console.Error.WriteLine("RowCat: {0}: read error", args[0]);
            return 1;
        }
        return 0;
    }
}
