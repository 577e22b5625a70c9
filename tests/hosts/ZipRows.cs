// SPDX-License-Identifier: MIT
// The C# wrapper's test: two files read at once, a line of each in turn
// (one through Rows, one through ReadLine, which reads Lines), then the
// reason a failed open gives.
//   mono ZipRows.exe FILE1 FILE2 MISSING [OPTIONS]
//   mono ZipRows.exe --since STATE FILE | --follow FILE | --resume FILE K...
//   mono ZipRows.exe --ranges FILE OPTIONS CUTS... | --parallel FILE
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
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
        if (args[0] == "--ranges")
            return Ranges(args[1], (RowFetchOptions)int.Parse(args[2]), args);
        if (args[0] == "--parallel")
            return Parallel(args[1]);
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
        } catch (FileNotFoundException e) {
            Console.WriteLine("open failed: {0}", e.HResult & 0xFFFF);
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

    // For each of args[3..], "c0,c1,...,ck": the lines of the ranges [c0, c1),
    // ... one after another (-1: no end), by Rows and ReadLine in turn, then "=".
    static int Ranges(string path, RowFetchOptions options, string[] args)
    {
        var latin1 = Encoding.GetEncoding(28591);
        using (Stream output = Console.OpenStandardOutput()) {
            for (int k = 3; k < args.Length; k++) {
                long[] cuts = args[k].Split(',').Select(long.Parse).ToArray();
                for (int i = 0; i + 1 < cuts.Length; i++) {
                    var range = new RowRange(cuts[i], cuts[i + 1] < 0 ? (long?)null : cuts[i + 1]);
                    using (var reader = new RowReader(path, range, latin1, options: options)) {
                        if (i % 2 == 0) {
                            foreach (byte[] row in reader.Rows())
                                Write(output, row);
                        } else {
                            Encoding written = reader.Text == RowFetchText.Bytes ? latin1 : Encoding.UTF8;
                            for (string line; (line = reader.ReadLine()) != null;)
                                Write(output, written.GetBytes(line));
                        }
                    }
                }
                Write(output, Encoding.ASCII.GetBytes("="));
            }
        }
        // A position taken inside a range reads on inside it, and the
        // wrapper's own errors.
        foreach (RowRange range in RowReader.Ranges(path, 3)) {
            var whole = new List<byte[]>();
            using (var reader = new RowReader(path, range, options: options))
                whole.AddRange(reader.Rows());
            for (int k = 0; k <= whole.Count; k++) {
                RowPosition position;
                using (var reader = new RowReader(path, range, options: options)) {
                    reader.Rows().Take(k).Count();
                    position = reader.Position;
                }
                var rest = new List<byte[]>();
                using (var reader = new RowReader(path, range, options: options)) {
                    reader.Seek(position);
                    rest.AddRange(reader.Rows());
                }
                if (rest.Count < whole.Count - k
                    || !rest.Zip(whole.Skip(whole.Count - rest.Count), (a, b) => a.SequenceEqual(b)).All(same => same)) {
                    Console.Error.WriteLine("{0} after {1} of {2} lines: {3} gave {4} lines", range, k, whole.Count,
                                            position, rest.Count);
                    return 1;
                }
            }
        }
        try {
            new RowRange(5, 4);
            Console.Error.WriteLine("a range that ends before its start was taken");
            return 1;
        } catch (ArgumentOutOfRangeException) {
        }
        return 0;
    }

    // The example of RowReader.Ranges.
    static int Parallel(string path)
    {
        long total = 0;
        System.Threading.Tasks.Parallel.ForEach(RowReader.Ranges(path, Environment.ProcessorCount), range => {
            long count = 0;
            using (var reader = new RowReader(path, range))
                foreach (byte[] row in reader.Rows())
                    count++;
            Interlocked.Add(ref total, count);
        });
        Console.WriteLine(total);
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
