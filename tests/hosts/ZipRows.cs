// SPDX-License-Identifier: MIT
// The C# wrapper's test: two files read at once, a line of each in turn
// (one through Rows, one through ReadLine, which reads Lines), then the
// reason a failed open gives.
//   mono ZipRows.exe FILE1 FILE2 MISSING [OPTIONS]
//   mono ZipRows.exe --since STATE FILE | --follow FILE | --resume FILE K...
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using Rowfetch;

static class ZipRows
{
    static int Main(string[] args)
    {
        if (args[0] == "--since")
            return Since(args[1], args[2]);
        if (args[0] == "--follow")
            return Follow(args[1]);
        if (args[0] == "--resume")
            return Resume(args[1], args);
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

    // The lines added to log since the position kept in state.
    static int Since(string state, string log)
    {
        RowPosition position = File.Exists(state) ? RowPosition.Parse(File.ReadAllText(state)) : 0;
        using (Stream output = Console.OpenStandardOutput())
        using (var reader = new RowReader(log, options: RowFetchOptions.WholeLines)) {
            reader.Seek(position);
            if (reader.Restarted)
                Console.Error.WriteLine("restarted");
            foreach (byte[] row in reader.Rows())
                Write(output, row);
            position = reader.Position;
        }
        File.WriteAllText(state, position.ToString());
        return 0;
    }

    // Count lines taken through ReadLine, then a new reader from the
    // position after them, for each count in args[2..].
    static int Resume(string path, string[] args)
    {
        using (Stream output = Console.OpenStandardOutput()) {
            for (int k = 2; k < args.Length; k++) {
                RowPosition position;
                using (var reader = new RowReader(path)) {
                    for (int i = int.Parse(args[k]); i > 0; i--)
                        reader.ReadLine();
                    position = reader.Position;
                }
                Write(output, Encoding.UTF8.GetBytes("@ " + position));
                using (var reader = new RowReader(path)) {
                    reader.Seek(position);
                    for (string line; (line = reader.ReadLine()) != null;)
                        Write(output, Encoding.UTF8.GetBytes(line));
                }
            }
        }
        return 0;
    }

    static int Follow(string log)
    {
        using (Stream output = Console.OpenStandardOutput()) {
            foreach (string line in RowReader.Follow(log, interval: TimeSpan.FromMilliseconds(10))) {
                Write(output, Encoding.UTF8.GetBytes(line));
                output.Flush();
                if (line == "END")
                    return 0;
            }
        }
        return 1;
    }

    static void Write(Stream output, byte[] row)
    {
        output.Write(row, 0, row.Length);
        output.WriteByte((byte)'\n');
    }
}
