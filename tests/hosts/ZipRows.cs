// SPDX-License-Identifier: MIT
// The C# wrapper's test: two files read at once, row by row in turn, then
// the reason a failed open gives.
//   mono ZipRows.exe FILE1 FILE2 MISSING
using System;
using System.ComponentModel;
using System.IO;

static class ZipRows
{
    static int Main(string[] args)
    {
        using (Stream output = Console.OpenStandardOutput())
        using (var a = new RowReader(args[0]))
        using (var b = new RowReader(args[1])) {
            byte[] rowA, rowB;
            do {
                rowA = a.NextRow();
                rowB = b.NextRow();
                foreach (byte[] row in new[] { rowA, rowB }) {
                    if (row == null)
                        continue;
                    output.Write(row, 0, row.Length);
                    output.WriteByte((byte)'\n');
                }
            } while (rowA != null || rowB != null);
        }
        try {
            new RowReader(args[2]).Dispose();
        } catch (Win32Exception e) {
            Console.WriteLine("open failed: {0}", e.NativeErrorCode);
        }
        return 0;
    }
}
