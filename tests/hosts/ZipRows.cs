// SPDX-License-Identifier: MIT
// The C# wrapper's test: two files read at once, a line of each in turn
// (one through Rows, one through ReadLine, which reads Lines), then the
// reason a failed open gives.
//   mono ZipRows.exe FILE1 FILE2 MISSING [OPTIONS]
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;

static class ZipRows
{
    static int Main(string[] args)
    {
        var latin1 = Encoding.GetEncoding(28591); // every byte a char of its own
        using (Stream output = Console.OpenStandardOutput()) {
            var options = (RowFetchOptions)(args.Length > 3 ? int.Parse(args[3]) : 0);
            using (var a = new RowReader(args[0], options: options))
            using (var b = new RowReader(args[1], latin1, options: options)) {
                // A file the library gave as UTF-8 is decoded so, and goes out so.
                Encoding written = b.Text == RowFetchText.Bytes ? latin1 : Encoding.UTF8;
                IEnumerator<byte[]> rows = a.Rows().GetEnumerator();
                bool moreA = true, moreB = true;
                while (moreA || moreB) {
                    if (moreA && (moreA = rows.MoveNext()))
                        Write(output, rows.Current);
                    string line = moreB ? b.ReadLine() : null;
                    if ((moreB = line != null))
                        Write(output, written.GetBytes(line));
                }
            }
        }
        try {
            new RowReader(args[2]).Dispose();
        } catch (RowFetchException e) {
            Console.WriteLine("open failed: {0}", e.NativeErrorCode);
        }
        return 0;
    }

    static void Write(Stream output, byte[] row)
    {
        output.Write(row, 0, row.Length);
        output.WriteByte((byte)'\n');
    }
}
