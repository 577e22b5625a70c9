// SPDX-License-Identifier: MIT
// The C# wrapper's test: two files read at once, a line of each in turn
// (one through Rows, one through ReadLine, which reads Lines), then the
// reason a failed open gives.
//   mono ZipRows.exe FILE1 FILE2 MISSING [OPTIONS]
//   mono ZipRows.exe --since STATE FILE | --follow FILE | --resume FILE K...
//   mono ZipRows.exe --ranges FILE OPTIONS CUTS... | --parallel FILE
//   mono ZipRows.exe --idioms FOLDER: RowReader and RowFile against .NET's
//   own readers (marks, encodings, exceptions, closed readers, ReadLines,
//   ReadLinesAsync, blocks, spans, followers), on files it writes in FOLDER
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
        if (args[0] == "--idioms")
            return Idioms.Run(args[1]);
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
        // The same by blocks, as the example of RowReader.Ranges counts.
        total = 0;
        System.Threading.Tasks.Parallel.ForEach(RowReader.Ranges(path, Environment.ProcessorCount), range => {
            long count = 0;
            using (var reader = new RowReader(path, range))
                foreach (ArraySegment<byte> block in reader.Blocks())
                    for (int i = block.Offset; i < block.Offset + block.Count; i++)
                        count += block.Array[i] == (byte)'\n' ? 1 : 0;
            Interlocked.Add(ref total, count);
        });
        Console.WriteLine(total);
        return 0;
    }

    static int Follow(string log)
    {
        using (Stream output = Console.OpenStandardOutput())
        using (RowFollower follower = RowReader.Follow(log, interval: TimeSpan.FromMilliseconds(10))) {
            foreach (string line in follower) {
                Write(output, Encoding.UTF8.GetBytes(line));
                output.Flush();
                if (line == "END") {
                    Console.Error.WriteLine("restarts {0}, restarted {1}, position {2}", follower.Restarts,
                                            follower.Restarted, follower.Position.Offset);
                    return 0;
                }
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

// Checks that the wrapper reads, throws and decodes as .NET's own readers
// do; each failure is printed, and the status is their count.
static class Idioms
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok) {
            failures++;
            Console.WriteLine("FAILED: " + what);
        }
    }

    static string Show(IEnumerable<string> lines)
    {
        return string.Join("|", lines.Select(l => l.Replace("\uFEFF", "<mark>")).Take(6).ToArray());
    }

    static List<string> Own(string path, Encoding encoding, bool detect)
    {
        var lines = new List<string>();
        using (var reader = new StreamReader(path, encoding, detect))
            for (string line; (line = reader.ReadLine()) != null;)
                lines.Add(line);
        return lines;
    }

    // The exception's type, or "none".
    static string Thrown(Action action)
    {
        try {
            action();
            return "none";
        } catch (Exception e) {
            return e.GetType().FullName;
        }
    }

    // Mono's faults, which .NET has not: its file APIs give no ParamName for
    // an empty path or one holding a NUL, and its StreamReader drops an
    // unfinished UTF-8 sequence at the end of a file (.NET gives U+FFFD).
    static readonly bool OnMono = Type.GetType("Mono.Runtime") != null;

    // The exception's type and what a caller may look at besides its message.
    static string Described(Action action)
    {
        try {
            action();
            return "none";
        } catch (Exception e) {
            string shown = e.GetType().FullName + " HResult 0x" + e.HResult.ToString("X8");
            if (e is ArgumentException && (e is ArgumentNullException || !OnMono))
                shown += " ParamName " + ((ArgumentException)e).ParamName;
            if (e is FileNotFoundException)
                shown += " FileName " + ((FileNotFoundException)e).FileName;
            return shown;
        }
    }

    public static int Run(string folder)
    {
        Directory.CreateDirectory(folder);
        Marks(folder);
        OwnMarkOnly(folder);
        Errors(folder);
        Closed(folder);
        ReadLines(folder);
        Blocks(folder);
        EveryPosition(folder);
        LikeDotNet(folder);
        Followers(folder);
        DisposeWhileAsked(folder);
        Regrown(folder);
        RotatedTwice(folder);
        FollowMissing(folder);
        Console.WriteLine(failures == 0 ? "idioms: all passed" : "idioms: " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    // Each file, each encoding, marks looked for or not: the lines
    // StreamReader gives, by Lines(), Lines(encoding), ReadLine() and
    // RowFile.ReadLines.
    static void Marks(string folder)
    {
        const string text = "Name\tCity\r\nЖанна\tКиїв\nZoë 東京 \U0001F600\n\nlast";
        const string western = "Name\tCity\r\nZoë café\n\nlast";
        var latin1 = Encoding.GetEncoding(28591);
        var files = new List<KeyValuePair<string, byte[]>> {
            Pair("utf8", new UTF8Encoding(false).GetBytes(text)),
            Pair("utf8-mark", Encoding.UTF8.GetPreamble().Concat(Encoding.UTF8.GetBytes(text)).ToArray()),
            Pair("utf16le-mark", Encoding.Unicode.GetPreamble().Concat(Encoding.Unicode.GetBytes(text)).ToArray()),
            Pair("utf16be-mark", Encoding.BigEndianUnicode.GetPreamble()
                                 .Concat(Encoding.BigEndianUnicode.GetBytes(text)).ToArray()),
            Pair("utf16le", Encoding.Unicode.GetBytes(text)),
            Pair("utf16be", Encoding.BigEndianUnicode.GetBytes(text)),
            Pair("latin1", latin1.GetBytes(western)),
        };
        var encodings = new[] {
            new UTF8Encoding(false), Encoding.UTF8, Encoding.Unicode, Encoding.BigEndianUnicode,
            new UnicodeEncoding(false, false), new UnicodeEncoding(true, false), latin1,
        };
        foreach (var file in files) {
            string path = Path.Combine(folder, file.Key + ".txt");
            File.WriteAllBytes(path, file.Value);
            foreach (Encoding encoding in encodings) {
                bool marked = file.Key.EndsWith("-mark");
                bool utf16 = file.Key.StartsWith("utf16"), asUtf16 = encoding is UnicodeEncoding;
                bool bigEndian = file.Key.StartsWith("utf16be"), asBigEndian = encoding.CodePage == 1201;
                // Files whose bytes the encoding cannot take, unless a mark says what they are.
                if (!marked && (utf16 != asUtf16 || utf16 && bigEndian != asBigEndian))
                    continue;
                foreach (bool detect in new[] { true, false }) {
                    // The library skips a UTF-16 mark even for an encoding
                    // without one, where StreamReader keeps it as U+FEFF.
                    if (!detect && marked && (utf16 != asUtf16 || utf16 && bigEndian != asBigEndian
                                              || utf16 && encoding.GetPreamble().Length == 0))
                        continue;
                    string what = file.Key + " as " + encoding.WebName + (detect ? "" : " without marks");
                    string want = Show(Own(path, encoding, detect));
                    using (var reader = new RowReader(path, encoding, detect)) {
                        string got = Show(reader.Lines());
                        Check(got == want, what + ": Lines() gave " + got + ", StreamReader " + want);
                    }
                    using (var reader = new RowReader(path, encoding, detect)) {
                        var lines = new List<string>();
                        for (string line; (line = reader.ReadLine()) != null;)
                            lines.Add(line);
                        Check(Show(lines) == want, what + ": ReadLine() gave " + Show(lines));
                    }
                    if (detect) {
                        using (var reader = new RowReader(path))
                            Check(Show(reader.Lines(encoding)) == want, what + ": Lines(encoding) on new RowReader(path)");
                        Check(Show(RowFile.ReadLines(path, encoding)) == Show(File.ReadLines(path, encoding)),
                              what + ": RowFile.ReadLines");
                    }
                }
            }
            if (file.Key.EndsWith("-mark") || !file.Key.StartsWith("utf16")) // not UTF-16 read as UTF-8, whose CRs differ
                using (var reader = new RowReader(path))
                    Check(Show(reader.Lines()) == Show(File.ReadLines(path)), file.Key + ": new RowReader(path).Lines()");
        }
        using (var reader = new RowReader(Path.Combine(folder, "utf8-mark.txt")))
            Check(reader.ReadLine() == "Name\tCity", "a UTF-8 mark is skipped by default");
        // UTF-32 keeps no byte of its own for a line feed: refused before reading.
        string utf8 = Path.Combine(folder, "utf8.txt");
        Check(Thrown(() => new RowReader(utf8, Encoding.UTF32)) == "System.ArgumentException", "UTF-32 refused");
        Check(Thrown(() => RowFile.ReadLines(utf8, Encoding.UTF32)) == "System.ArgumentException",
              "UTF-32 refused by ReadLines");
        Check(Thrown(() => new RowReader(utf8, options: RowFetchOptions.Utf16LE | RowFetchOptions.Utf16BE))
              == "System.ArgumentException", "both byte orders refused");
        Check(Thrown(() => new RowReader(utf8, options: (RowFetchOptions)0x4000)) == "System.ArgumentOutOfRangeException",
              "an unknown option refused");
        using (var reader = new RowReader(utf8)) {
            Check(Thrown(() => reader.Lines(Encoding.UTF32)) == "System.ArgumentException", "Lines(UTF-32) refused");
            Check(reader.Lines().Count() == Own(utf8, Encoding.UTF8, true).Count, "a refused encoding read nothing");
            Check(Thrown(() => reader.Lines(Encoding.Unicode)) == "System.InvalidOperationException",
                  "UTF-16 after UTF-8 lines were taken");
        }
    }

    // Marks not looked for: StreamReader skips only its own encoding's
    // preamble, and reads any other mark, or part of one, as text.
    static void OwnMarkOnly(string folder)
    {
        var files = new[] {
            new byte[] { 0xFF, 0xFE, 0x61, 0x00, 0x0A, 0x00 },
            new byte[] { 0xFE, 0xFF, 0x00, 0x61, 0x00, 0x0A },
            new byte[] { 0xEF, 0xBB, 0xBF, 0x61, 0x0A, 0x62 },
            new byte[] { 0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x61 },
            new byte[] { 0xEF, 0xBB, 0xBF, 0x0A, 0x0A },
            new byte[] { 0xEF, 0xBB, 0xBF, 0x0D },
            new byte[] { 0xEF, 0xBB, 0xBF },
            new byte[] { 0xEF, 0xBB },
            new byte[] { 0xEF, 0x61, 0x0A },
            new byte[] { 0xFF },
        }.ToList();
        // First lines that come in pieces, the mark in the first.
        foreach (int length in new[] { 16380, 16381, 16383, 40000 })
            files.Add(new byte[] { 0xEF, 0xBB, 0xBF }.Concat(Enumerable.Repeat((byte)'x', length))
                      .Concat(new byte[] { 0x0A, 0x62 }).ToArray());
        string path = Path.Combine(folder, "own-mark.txt");
        foreach (byte[] bytes in files) {
            if (OnMono && bytes.Length == 2 && bytes[0] == 0xEF)
                continue;
            File.WriteAllBytes(path, bytes);
            foreach (Encoding encoding in new[] { Encoding.UTF8, new UTF8Encoding(false) }) {
                string what = BitConverter.ToString(bytes.Take(8).ToArray()) + " (" + bytes.Length + " bytes) as " + encoding.WebName
                              + (encoding.GetPreamble().Length > 0 ? " with a preamble" : "") + " without marks";
                string want = Show(Own(path, encoding, false));
                using (var reader = new RowReader(path, encoding, false)) {
                    string got = Show(reader.Lines());
                    Check(got == want, what + ": Lines() gave " + got + ", StreamReader " + want);
                }
                using (var reader = new RowReader(path, encoding, false)) {
                    var lines = new List<string>();
                    for (string line; (line = reader.ReadLine()) != null;)
                        lines.Add(line);
                    Check(Show(lines) == want, what + ": ReadLine() gave " + Show(lines));
                }
                using (var reader = new RowReader(path, Encoding.Unicode, false))
                    Check(Show(reader.Lines(encoding)) == want, what + ": Lines(encoding) after UTF-16");
                // Resumed after each line: the rest (a position inside a batch
                // repeats lines), the mark never read as text.
                var all = Own(path, encoding, false);
                for (int k = 0; k <= all.Count; k++) {
                    RowPosition position;
                    using (var reader = new RowReader(path, encoding, false)) {
                        for (int i = 0; i < k; i++)
                            reader.ReadLine();
                        position = reader.Position;
                    }
                    using (var reader = new RowReader(path, encoding, false)) {
                        reader.Seek(position);
                        var rest = reader.Lines().ToList();
                        Check(rest.Count >= all.Count - k && rest.SequenceEqual(all.Skip(all.Count - rest.Count)),
                              what + ": after " + k + " lines at " + position + ": " + Show(rest));
                    }
                }
            }
        }
    }

    static KeyValuePair<string, byte[]> Pair(string name, byte[] bytes)
    {
        return new KeyValuePair<string, byte[]>(name, bytes);
    }

    // Every way an open fails, against StreamReader and File.ReadLines.
    static void Errors(string folder)
    {
        string file = Path.Combine(folder, "utf8.txt");
        var paths = new[] {
            Path.Combine(folder, "missing.txt"),
            Path.Combine(folder, "no such folder", "missing.txt"),
            folder,
            Path.Combine(folder, new string('n', 300)),
            Path.Combine(file, "under a file"),
            null, "", "bad\0name",
            "missing-" + Guid.NewGuid() + ".txt", // relative: FileName is the full path
        };
        foreach (string path in paths) {
            string shown = path == null ? "null" : path.Replace("\0", "\\0");
            string own = Described(() => new StreamReader(path).Dispose());
            string ours = Described(() => new RowReader(path).Dispose());
            Check(ours == own, shown + ": RowReader threw " + ours + ", StreamReader " + own);
            own = Described(() => File.ReadLines(path));
            ours = Described(() => RowFile.ReadLines(path));
            Check(ours == own, shown + ": RowFile.ReadLines threw " + ours + ", File.ReadLines " + own);
            own = Described(() => File.ReadLines(path, Encoding.UTF8));
            ours = Described(() => RowFile.ReadLines(path, Encoding.UTF8));
            Check(ours == own, shown + ": RowFile.ReadLines(path, encoding) threw " + ours + ", File.ReadLines " + own);
#if NETCOREAPP3_0_OR_GREATER
            if (path == null) {
                own = Described(() => File.ReadLinesAsync(path));
                ours = Described(() => RowFile.ReadLinesAsync(path));
                Check(ours == own, "null: RowFile.ReadLinesAsync threw " + ours + ", File.ReadLinesAsync " + own);
            }
#endif
        }
        var wrong = new Dictionary<string, KeyValuePair<Action, Action>> {
            { "ReadLines(path, null)", new KeyValuePair<Action, Action>(
                () => File.ReadLines(file, null), () => RowFile.ReadLines(file, null)) },
            { "Parse(null)", new KeyValuePair<Action, Action>(
                () => long.Parse(null), () => RowPosition.Parse(null)) },
        };
        foreach (var use in wrong) {
            string own = Thrown(use.Value.Key), ours = Thrown(use.Value.Value);
            Check(ours == own, use.Key + " threw " + ours + ", .NET " + own);
        }
        using (var reader = new RowReader(file)) {
            string thrown = Thrown(() => reader.Seek(-5));
            Check(thrown == "System.ArgumentOutOfRangeException", "Seek(-5) threw " + thrown);
            Check(reader.ReadLine() == "Name\tCity", "Seek(-5) left the reader as it was");
        }
        try {
            new RowReader(paths[0]);
            Check(false, "a missing file opened");
        } catch (FileNotFoundException e) {
            Check(e.FileName == paths[0] && e.Message.StartsWith(paths[0] + ": ") && e.Message.Length > paths[0].Length + 4,
                  "the message names the file and the system's reason: " + e.Message);
            Check((e.HResult & 0xFFFF) == 2, "HResult holds the system's code: " + e.HResult);
        }
        try {
            new RowReader(folder);
        } catch (UnauthorizedAccessException e) {
            Check(e.Message.StartsWith(folder + ": "), "a folder's message names it: " + e.Message);
        }
        // A read error: an IOException, RowFetchException as before.
        if (File.Exists("/proc/self/mem")) {
            string own = Thrown(() => File.ReadLines("/proc/self/mem").Count());
            string ours = Thrown(() => RowFile.ReadLines("/proc/self/mem").Count());
            Check(own == "System.IO.IOException" && ours == typeof(RowFetchException).FullName,
                  "a read error threw " + ours + ", File.ReadLines " + own);
        }
    }

    // A reader used after Dispose throws as a disposed StreamReader does.
    static void Closed(string folder)
    {
        string path = Path.Combine(folder, "utf8.txt");
        var reader = new RowReader(path);
        IEnumerable<string> lines = reader.Lines();
        IEnumerator<byte[]> rows = reader.Rows().GetEnumerator();
        // Started, with lines of their batch still to hand out.
        var started = new RowReader(path);
        IEnumerator<string> lineRead = started.Lines().GetEnumerator();
        var startedRows = new RowReader(path);
        IEnumerator<byte[]> rowRead = startedRows.Rows().GetEnumerator();
        Check(lineRead.MoveNext() && rowRead.MoveNext(), "the first lines");
        reader.Dispose();
        reader.Dispose();
        started.Dispose();
        startedRows.Dispose();
        var uses = new Dictionary<string, Action> {
            { "ReadLine", () => reader.ReadLine() },
            { "Lines", () => reader.Lines() },
            { "Lines(encoding)", () => reader.Lines(Encoding.Unicode) },
            { "Rows", () => reader.Rows() },
            { "Blocks", () => reader.Blocks() },
            { "Position", () => { var p = reader.Position; } },
            { "Seek", () => reader.Seek(0) },
            { "Info", () => reader.Info(RowFetchNative.InfoSize) },
            { "Lines taken before", () => lines.First() },
            { "Rows taken before", () => rows.MoveNext() },
            { "Lines enumerated before", () => lineRead.MoveNext() },
            { "Rows enumerated before", () => rowRead.MoveNext() },
        };
        foreach (var use in uses)
            Check(Thrown(use.Value) == "System.ObjectDisposedException", use.Key + " after Dispose: " + Thrown(use.Value));
    }

    // How many of the process's open files are the file at path, or -1
    // where the system does not show them.  Only that file's: the runtime
    // opens and closes files of its own at any time.
    static int OpenFiles(string path)
    {
        if (!Directory.Exists("/proc/self/fd"))
            return -1;
        string full = Path.GetFullPath(path);
        return Directory.GetFiles("/proc/self/fd").Count(fd => LinkTarget(fd) == full);
    }

    // Where a link points, or null once it is gone.
#if NET6_0_OR_GREATER
    static string LinkTarget(string link)
    {
        try {
            return new FileInfo(link).LinkTarget;
        } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
            return null;
        }
    }
#else
    [System.Runtime.InteropServices.DllImport("libc")]
    static extern IntPtr readlink(string path, byte[] buffer, IntPtr size);

    static string LinkTarget(string link)
    {
        var buffer = new byte[4096];
        long n = (long)readlink(link, buffer, (IntPtr)buffer.Length);
        return n > 0 ? Encoding.UTF8.GetString(buffer, 0, (int)n) : null;
    }
#endif

    // RowFile.ReadLines opens at the call and reads as it is enumerated;
    // ReadLinesAsync too, and stops when cancelled.
    static void ReadLines(string folder)
    {
        string path = Path.Combine(folder, "lazy.txt");
        File.WriteAllText(path, "one\ntwo\n");
        int before = OpenFiles(path);
        IEnumerable<string> lines = RowFile.ReadLines(path);
        File.AppendAllText(path, "three\n"); // after the call, before the first line was read
        Check(string.Join(",", lines) == "one,two,three", "ReadLines reads as it is enumerated: " + string.Join(",", lines));
        Check(string.Join(",", lines) == "one,two,three", "ReadLines enumerated again");
        Check(lines.First() == "one", "First()");
        Check(OpenFiles(path) == before, "ReadLines closed its files: " + before + " then " + OpenFiles(path));
#if NETCOREAPP3_0_OR_GREATER
        var many = Enumerable.Range(0, 100000).Select(i => "line " + i).ToList();
        File.WriteAllLines(path, many);
        var got = new List<string>();
        var all = RowFile.ReadLinesAsync(path).GetAsyncEnumerator();
        while (all.MoveNextAsync().AsTask().Result)
            got.Add(all.Current);
        all.DisposeAsync().AsTask().Wait();
        Check(got.SequenceEqual(many), "ReadLinesAsync: " + got.Count + " lines");
        // Each enumeration reads the file from its start, as File.ReadLinesAsync's.
        IAsyncEnumerable<string> again = RowFile.ReadLinesAsync(path);
        foreach (int stop in new[] { 1, many.Count, 2 }) {
            var taken = new List<string>();
            var each = again.GetAsyncEnumerator();
            string thrown = Thrown(() => {
                while (taken.Count < stop && each.MoveNextAsync().AsTask().GetAwaiter().GetResult())
                    taken.Add(each.Current);
            });
            each.DisposeAsync().AsTask().Wait();
            Check(thrown == "none" && taken.SequenceEqual(many.Take(stop)),
                  "ReadLinesAsync enumerated again for " + stop + " lines: " + thrown + ", " + taken.Count + " lines");
        }
        before = OpenFiles(path);
        using (var cancel = new CancellationTokenSource()) {
            var some = RowFile.ReadLinesAsync(path, null, cancel.Token).GetAsyncEnumerator();
            int taken = 0;
            string thrown = Thrown(() => {
                while (some.MoveNextAsync().AsTask().GetAwaiter().GetResult())
                    if (++taken == 3)
                        cancel.Cancel();
            });
            some.DisposeAsync().AsTask().Wait();
            Check(thrown == "System.OperationCanceledException" && taken == 3,
                  "ReadLinesAsync cancelled after 3 lines: " + thrown + " after " + taken);
            string missing = Thrown(() => RowFile.ReadLinesAsync(Path.Combine(folder, "missing.txt")));
            Check(missing == "System.IO.FileNotFoundException", "ReadLinesAsync of a missing file threw " + missing);
        }
        Check(OpenFiles(path) == before, "ReadLinesAsync closed its files: " + before + " then " + OpenFiles(path));
#endif
    }

    // Blocks hold every line once, each ended by LF, and mixed with the
    // other ways of reading (batches of 16 KiB, lines of pieces) lose or
    // repeat none.
    static void Blocks(string folder)
    {
        string path = Path.Combine(folder, "blocks.txt");
        var random = new Random(3);
        var lines = Enumerable.Range(0, 3000).Select(i => i + ":" + new string((char)('a' + i % 26),
            random.Next(4) == 0 ? random.Next(40000) : random.Next(100)) + (i % 7 == 0 ? "é" : "")).ToList();
        File.WriteAllText(path, string.Join("\r\n", lines) + "\n");
        var whole = new MemoryStream();
        using (var reader = new RowReader(path, null, RowFetchNative.ManyMin))
            foreach (ArraySegment<byte> block in reader.Blocks()) {
                Check(block.Count > 0 && block.Array[block.Offset + block.Count - 1] == (byte)'\n', "a block ends with LF");
                whole.Write(block.Array, block.Offset, block.Count);
            }
        Check(Encoding.UTF8.GetString(whole.ToArray()) == string.Join("\n", lines) + "\n", "the blocks are the lines");
        for (int seed = 0; seed < 20; seed++) {
            var got = new List<string>();
            var pick = new Random(seed);
            using (var reader = new RowReader(path, null, RowFetchNative.ManyMin)) {
                IEnumerator<string> text = reader.Lines().GetEnumerator();
                IEnumerator<byte[]> rows = reader.Rows().GetEnumerator();
                IEnumerator<ArraySegment<byte>> blocks = reader.Blocks().GetEnumerator();
                for (bool more = true; more;) {
                    switch (pick.Next(4)) {
                    case 0:
                        string line = reader.ReadLine();
                        if ((more = line != null))
                            got.Add(line);
                        break;
                    case 1:
                        if ((more = text.MoveNext()))
                            got.Add(text.Current);
                        break;
                    case 2:
                        if ((more = rows.MoveNext()))
                            got.Add(Encoding.UTF8.GetString(rows.Current));
                        break;
                    default:
                        if ((more = blocks.MoveNext())) {
                            ArraySegment<byte> block = blocks.Current;
                            string run = Encoding.UTF8.GetString(block.Array, block.Offset, block.Count - 1);
                            got.AddRange(run.Split('\n'));
                        }
                        break;
                    }
                }
            }
            Check(got.SequenceEqual(lines), "mixed reading, seed " + seed + ": " + got.Count + " lines of " + lines.Count);
        }
#if NETCOREAPP
        List<byte[]> rowsWanted;
        using (var reader = new RowReader(path, null, RowFetchNative.ManyMin))
            rowsWanted = reader.Rows().ToList();
        // Spans: every byte and char of every line, as Rows() and Lines() give them.
        using (var reader = new RowReader(path, null, RowFetchNative.ManyMin)) {
            var spans = new List<byte[]>();
            foreach (ReadOnlySpan<byte> row in reader.EnumerateRows())
                spans.Add(row.ToArray());
            Check(spans.Count == rowsWanted.Count && spans.Zip(rowsWanted, (a, b) => a.SequenceEqual(b)).All(same => same),
                  "EnumerateRows gave " + spans.Count + " rows, not those of Rows()");
        }
        using (var reader = new RowReader(path, null, RowFetchNative.ManyMin)) {
            var spans = new List<string>();
            foreach (ReadOnlySpan<char> line in reader.EnumerateLines())
                spans.Add(line.ToString());
            Check(spans.SequenceEqual(lines), "EnumerateLines gave " + spans.Count + " lines of " + lines.Count);
        }
#endif
        // A position taken between any two lines, by any way of reading,
        // resumes at the next line: none again, none missed.
        lines = lines.Take(500).ToList();
        path = Path.Combine(folder, "positions.txt");
        File.WriteAllText(path, string.Join("\r\n", lines) + "\n");
        var pick2 = new Random(5);
        foreach (int k in new[] { 0, 1, 2, 3, 57, lines.Count - 1, lines.Count }.Concat(
                     Enumerable.Range(0, 5).Select(i => pick2.Next(lines.Count)))) {
            RowPosition position;
            using (var reader = new RowReader(path, null, RowFetchNative.ManyMin)) {
                IEnumerator<byte[]> rows = reader.Rows().GetEnumerator();
                for (int i = 0; i < k; i++) {
                    switch ((i + k) % 3) {
                    case 0: reader.ReadLine(); break;
                    case 1: rows.MoveNext(); break;
#if NETCOREAPP
                    default: foreach (ReadOnlySpan<byte> row in reader.EnumerateRows()) break; break;
#else
                    default: reader.Lines().First(); break;
#endif
                    }
                }
                position = reader.Position;
            }
            using (var reader = new RowReader(path, null, RowFetchNative.ManyMin)) {
                reader.Seek(position);
                var rest = reader.Lines().ToList();
                Check(rest.SequenceEqual(lines.Skip(k)), "resumed after " + k + " lines at " + position + ": "
                      + rest.Count + " lines, " + (lines.Count - k) + " expected");
            }
        }
    }

    // A Position after every line, of a reader and of a follower, is
    // where that line's end lies in the file: in files whose batches are
    // the file's bytes and in those the library changes (CR LF, marks,
    // UTF-16, a lone CR, a last line without a line feed).
    static void EveryPosition(string folder)
    {
        var cases = new[] {
            new { Name = "lf", Encoding = (Encoding)new UTF8Encoding(false), End = (Func<int, string>)(i => "\n"), Open = false, Options = RowFetchOptions.None },
            new { Name = "crlf-some", Encoding = (Encoding)new UTF8Encoding(false), End = (Func<int, string>)(i => i % 3 == 0 ? "\r\n" : "\n"), Open = false, Options = RowFetchOptions.None },
            new { Name = "mark-open-end", Encoding = (Encoding)new UTF8Encoding(true), End = (Func<int, string>)(i => "\n"), Open = true, Options = RowFetchOptions.None },
            new { Name = "utf16", Encoding = (Encoding)Encoding.Unicode, End = (Func<int, string>)(i => i % 2 == 0 ? "\r\n" : "\n"), Open = false, Options = RowFetchOptions.None },
            new { Name = "cr", Encoding = (Encoding)new UTF8Encoding(false), End = (Func<int, string>)(i => i % 4 == 0 ? "\r" : "\n"), Open = false, Options = RowFetchOptions.CrEndsLine },
        };
        const int count = 3000;
        foreach (var c in cases) {
            string path = Path.Combine(folder, "every-" + c.Name + ".txt");
            var bytes = new List<byte>(c.Encoding.GetPreamble());
            var ends = new List<long>(); // where each line's end lies
            var lines = new List<string>();
            for (int i = 0; i < count; i++) {
                string line = "line " + i + new string(i % 5 == 0 ? 'é' : 'x', i % 37);
                lines.Add(line);
                bytes.AddRange(c.Encoding.GetBytes(line + (c.Open && i == count - 1 ? "" : c.End(i))));
                ends.Add(bytes.Count);
            }
            File.WriteAllBytes(path, bytes.ToArray());
            foreach (string way in new[] { "Rows", "ReadLine", "Follow" }) {
                var got = new List<long>();
                var text = new List<string>();
                if (way == "Follow") {
                    using (RowFollower follower = RowReader.Follow(path, c.Encoding, c.Options, interval: TimeSpan.FromMilliseconds(1)))
                        foreach (string line in follower) {
                            text.Add(line);
                            got.Add(follower.Position.Offset);
                            if (text.Count == count - (c.Open ? 1 : 0))
                                break;
                        }
                } else {
                    using (var reader = new RowReader(path, c.Encoding, RowFetchNative.ManyMin, c.Options)) {
                        if (way == "Rows") {
                            foreach (byte[] row in reader.Rows()) {
                                text.Add(Encoding.UTF8.GetString(row));
                                got.Add(reader.Position.Offset);
                            }
                        } else {
                            for (string line; (line = reader.ReadLine()) != null;) {
                                text.Add(line);
                                got.Add(reader.Position.Offset);
                            }
                        }
                    }
                }
                int wrong = -1;
                for (int i = got.Count - 1; i >= 0; i--)
                    wrong = got[i] != ends[i] || text[i] != lines[i] ? i : wrong;
                Check(got.Count == count - (way == "Follow" && c.Open ? 1 : 0) && wrong < 0,
                      c.Name + " by " + way + ": " + got.Count + " lines" + (wrong < 0 ? "" : ", after line " + wrong + " Position "
                      + got[wrong] + ", expected " + ends[wrong] + " (" + Show(new[] { text[wrong] }) + ")"));
            }
        }
    }

    // Lines as .NET's own readers give them, whole, in the encodings a user
    // asks for: RowFile.ReadLines and ReadLinesAsync against File's.
    static void LikeDotNet(string folder)
    {
        var cells = Enumerable.Range(0, 3000).Select(i => "2026-01-" + (i % 28 + 1) + "\tKunde " + i + "\tZürich\t"
                                                         + (i * 7 % 1000) + "," + (i % 100) + (i % 20 == 0 ? "\tERROR" : ""));
        string csv = "Date\tCustomer\tCity\tAmount\r\n" + string.Join("\r\n", cells) + "\r\n";
        var files = new[] {
            Pair("excel.csv", Encoding.Unicode.GetPreamble().Concat(Encoding.Unicode.GetBytes(csv)).ToArray()),
            Pair("big-endian.csv", Encoding.BigEndianUnicode.GetPreamble().Concat(Encoding.BigEndianUnicode.GetBytes(csv)).ToArray()),
            Pair("utf8.csv", Encoding.UTF8.GetBytes(csv + "last, no line end")),
            Pair("utf8-mark.csv", Encoding.UTF8.GetPreamble().Concat(Encoding.UTF8.GetBytes(csv)).ToArray()),
            Pair("long.txt", Encoding.UTF8.GetBytes(new string('x', 40000) + "\n\n" + new string('é', 20000) + "\r\n")),
            Pair("line-ends.txt", Encoding.UTF8.GetBytes("lf\ncr\rcr lf\r\n\r\rcr cr\r\r\nends\r")),
            Pair("empty.txt", new byte[0]),
        };
        foreach (var file in files) {
            string path = Path.Combine(folder, file.Key);
            File.WriteAllBytes(path, file.Value);
            foreach (Encoding encoding in new[] { null, Encoding.Unicode, Encoding.UTF8 }) {
                if (encoding == Encoding.Unicode && file.Value.Length % 2 == 1)
                    continue; // an odd last byte: StreamReader gives U+FFFD, the library waits for its other half
                string what = file.Key + " as " + (encoding == null ? "default" : encoding.WebName);
                List<string> own = (encoding == null ? File.ReadLines(path) : File.ReadLines(path, encoding)).ToList();
                List<string> ours = (encoding == null ? RowFile.ReadLines(path) : RowFile.ReadLines(path, encoding)).ToList();
                Check(ours.SequenceEqual(own), what + ": RowFile.ReadLines gave " + ours.Count + " lines, File.ReadLines "
                      + own.Count + " (" + Show(ours) + " / " + Show(own) + ")");
#if NET7_0_OR_GREATER
                IAsyncEnumerable<string> ownAsync = encoding == null ? File.ReadLinesAsync(path) : File.ReadLinesAsync(path, encoding);
                Check(Listed(RowFile.ReadLinesAsync(path, encoding)).SequenceEqual(Listed(ownAsync)),
                      what + ": RowFile.ReadLinesAsync, File.ReadLinesAsync");
#endif
            }
        }
    }

#if NETCOREAPP3_0_OR_GREATER
    static List<string> Listed(IAsyncEnumerable<string> lines)
    {
        var all = new List<string>();
        IAsyncEnumerator<string> each = lines.GetAsyncEnumerator();
        while (each.MoveNextAsync().AsTask().GetAwaiter().GetResult())
            all.Add(each.Current);
        each.DisposeAsync().AsTask().Wait();
        return all;
    }
#endif

    // A log written in fragments, rotated and truncated, and followed by
    // followers that each take some lines and save their position, the
    // next one starting there: every whole line once, in order, and the
    // lines after a rotation or truncation said to be Restarted.  All on
    // this thread: the file changes only between two lines taken.
    static void Followers(string folder)
    {
        string log = Path.Combine(folder, "followed.log");
        foreach (string old in Directory.GetFiles(folder, "followed.log*"))
            File.Delete(old);
        File.WriteAllText(log, "");
        var written = new List<KeyValuePair<string, bool>>(); // each whole line, and whether it comes after a restart
        string partial = "";
        bool pending = false;
        int rotations = 0, taken = 0;
        RowPosition saved = 0;
        RowFollower follower = null;
        IEnumerator<string> lines = null;
        IEnumerator<byte[]> rows = null;
        Action<string> append = text => {
            File.AppendAllText(log, text);
            string[] parts = (partial + text).Split('\n');
            foreach (string line in parts.Take(parts.Length - 1)) {
                written.Add(new KeyValuePair<string, bool>(line.Replace("\r", ""), pending));
                pending = false;
            }
            partial = parts.Last();
        };
        Action stop = () => {
            saved = RowPosition.Parse(follower.Position.ToString());
            follower.Dispose();
            follower = null;
        };
        Action<int> take = count => {
            if (follower == null) {
                follower = RowReader.Follow(log, offset: saved, interval: TimeSpan.FromMilliseconds(1));
                lines = follower.GetEnumerator();
                rows = follower.Rows().GetEnumerator();
            }
            for (int i = 0; i < count; i++, taken++) {
                string line = taken % 2 == 0 ? (lines.MoveNext() ? lines.Current : null)
                                             : (rows.MoveNext() ? Encoding.UTF8.GetString(rows.Current) : null);
                var want = written[taken];
                Check(line == want.Key && follower.Restarted == want.Value,
                      "follower's line " + taken + ": " + Show(new[] { line ?? "(none)" }) + (follower.Restarted ? ", restarted" : "")
                      + "; expected " + Show(new[] { want.Key }) + (want.Value ? ", restarted" : ""));
            }
        };
        Action rotate = () => { // the writer's unfinished line is read whole at the switch when a follower runs
            File.Move(log, log + "." + ++rotations);
            if (follower != null && partial.Length > 0)
                written.Add(new KeyValuePair<string, bool>(partial, false));
            partial = "";
            File.WriteAllText(log, "");
            pending = true;
        };
        Action truncate = () => { // fewer bytes come after it than a follower had read
            using (var file = new FileStream(log, FileMode.Open))
                file.SetLength(0);
            partial = "";
            pending = true;
        };
        string longLine = new string('l', 40000) + "ö";
        append("one\ntwo\r\nthr");
        take(1); stop();                                    // between two lines of a batch, a line half written
        take(1); append("ee\n" + longLine + "\nfour\n"); take(3); stop();
        append("five\nsix\nsev"); take(1); rotate();         // rotated with a line half written, while following
        append("new 1\nnew 2\n"); take(2); stop();          // the old file's last line, then the new file's first
        take(1); append("new 3\n" + longLine + "\nnew 4\n"); take(2); stop();
        take(1); append("new 5\nnew 6\n"); take(3);
        truncate(); append("t1\nt");                        // truncated while following
        take(1); append("2\nt3\n"); take(2); stop();
        truncate(); append("u1\n"); take(1); stop();         // truncated while no follower ran
        rotate(); append("r1\nr2\nr"); take(1); stop();     // rotated while no follower ran
        append("3\n"); take(2);
        rotate(); rotate(); append("s1\n"); take(1);         // rotated twice before the follower looked
        Check(follower.Restarts == 2, "two rotations before the follower looked start the file between them too: Restarts "
              + follower.Restarts);
        stop();
        Check(taken == written.Count, "the followers took " + taken + " lines of " + written.Count);
        using (var reader = new RowReader(log)) {
            reader.Seek(saved);
            Check(!reader.Restarted && reader.ReadLine() == null, "the last position is the end of the file: " + saved);
        }
        // UTF-16 rotated with a long line unfinished, whose pieces of UTF-8
        // end inside characters: the line comes whole.
        string wide = new string('é', 9000) + "東";
        File.WriteAllBytes(log, Encoding.Unicode.GetPreamble().Concat(Encoding.Unicode.GetBytes("a\n" + wide)).ToArray());
        using (RowFollower follower16 = RowReader.Follow(log, Encoding.Unicode, interval: TimeSpan.FromMilliseconds(1))) {
            IEnumerator<string> each = follower16.GetEnumerator();
            Check(each.MoveNext() && each.Current == "a", "UTF-16 follower's first line");
            File.Move(log, log + "." + ++rotations);
            File.WriteAllBytes(log, Encoding.Unicode.GetBytes("b\n"));
            Check(each.MoveNext() && each.Current == wide, "the unfinished UTF-16 line of a rotated file: "
                  + (each.Current ?? "").Length + " chars of " + wide.Length);
            Check(each.MoveNext() && each.Current == "b" && follower16.Restarted, "the new file's line after it");
        }
    }

    // n lines of a follower, each marked when Restarted.  Waits at most
    // 20 s for them, then ends the follower and says a line did not come.
    static void TakeFrom(RowFollower follower, IEnumerator<string> each, int n, List<string> got)
    {
        var lines = new List<string>();
        Task taking = Task.Run(() => {
            for (int i = 0; i < n && each.MoveNext(); i++)
                lock (lines)
                    lines.Add(each.Current + (follower.Restarted ? " (restarted)" : ""));
        });
        var wait = TimeSpan.FromSeconds(20);
        bool came = false;
        try {
            came = taking.Wait(wait);
            if (!came) {
                follower.Dispose();
                taking.Wait(wait);
            }
        } catch (AggregateException) {
        }
        lock (lines)
            got.AddRange(lines);
        if (!came)
            got.Add("(waited " + wait.TotalSeconds + " s for a line)");
    }

    // Rotated twice between two looks, logrotate's way (app.log.1 to
    // app.log.2, app.log to app.log.1): the rest of the file followed,
    // then the one rotated after it, then the name's new one.
    static void RotatedTwice(string folder)
    {
        string log = Path.Combine(folder, "twice.log");
        foreach (string old in Directory.GetFiles(folder, "twice.log*"))
            File.Delete(old);
        File.WriteAllText(log, "a1\n");
        var got = new List<string>();
        using (RowFollower follower = RowReader.Follow(log, interval: TimeSpan.FromMilliseconds(1))) {
            IEnumerator<string> each = follower.GetEnumerator();
            TakeFrom(follower, each, 1, got);
            File.AppendAllText(log, "a2\na3-part");
            File.Move(log, log + ".1");
            File.WriteAllText(log, "b1\nb2\n");
            File.Move(log + ".1", log + ".2");
            File.Move(log, log + ".1");
            File.WriteAllText(log, "c1\n");
            TakeFrom(follower, each, 5, got);
        }
        string expected = "a1|a2|a3-part|b1 (restarted)|b2|c1 (restarted)";
        Check(string.Join("|", got) == expected, "rotated twice: " + string.Join("|", got) + "; expected " + expected);
    }

    // A file truncated in place and written again past the follower's
    // offset, while it followed or while none ran (a saved Position): read
    // again from its start, not from inside its first line.
    static void Regrown(string folder)
    {
        string log = Path.Combine(folder, "regrown.log");
        var cases = new[] {
            new { Encoding = (Encoding)new UTF8Encoding(false), End = "\n", Resume = false },
            new { Encoding = (Encoding)new UTF8Encoding(false), End = "\n", Resume = true },
            new { Encoding = (Encoding)new UTF8Encoding(false), End = "\r\n", Resume = false },
            new { Encoding = (Encoding)Encoding.Unicode, End = "\r\n", Resume = false },
            new { Encoding = (Encoding)Encoding.BigEndianUnicode, End = "\n", Resume = true },
        };
        foreach (var c in cases) {
            Func<string[], byte[]> bytesOf = lines => c.Encoding.GetBytes(string.Concat(lines.Select(l => l + c.End)));
            Action<FileMode, byte[]> write = (mode, bytes) => {
                using (var file = new FileStream(log, mode)) {
                    file.SetLength(mode == FileMode.Append ? file.Length : 0); // in place: the same file
                    file.Write(bytes, 0, bytes.Length);
                }
            };
            write(FileMode.OpenOrCreate, c.Encoding.GetPreamble().Concat(bytesOf(new[] { "line1", "line2" })).ToArray());
            var got = new List<string>();
            RowFollower follower = RowReader.Follow(log, c.Encoding, interval: TimeSpan.FromMilliseconds(1));
            IEnumerator<string> each = follower.GetEnumerator();
            TakeFrom(follower, each, 2, got);
            RowPosition saved = follower.Position;
            if (c.Resume)
                follower.Dispose();
            write(FileMode.Open, c.Encoding.GetPreamble().Concat(bytesOf(new[] { "NEW-LONGER-LINE-XXXX", "next" })).ToArray());
            if (c.Resume) {
                follower = RowReader.Follow(log, c.Encoding, offset: saved, interval: TimeSpan.FromMilliseconds(1));
                each = follower.GetEnumerator();
            }
            TakeFrom(follower, each, 2, got);
            write(FileMode.Append, bytesOf(new[] { "after" }));
            TakeFrom(follower, each, 1, got);
            follower.Dispose();
            string expected = "line1|line2|NEW-LONGER-LINE-XXXX (restarted)|next|after";
            Check(string.Join("|", got) == expected, c.Encoding.WebName + (c.End == "\n" ? " LF" : " CR LF")
                  + (c.Resume ? " resumed" : " followed") + ": " + string.Join("|", got) + "; expected " + expected);
        }
    }

    // Dispose from another thread while the enumerating one asks Position
    // between lines (CR LF lines, whose Position asks the library): the
    // enumeration ends quietly and Position keeps the last value it gave.
    static void DisposeWhileAsked(string folder)
    {
        string log = Path.Combine(folder, "disposed.log");
        File.WriteAllText(log, string.Concat(Enumerable.Range(0, 20000).Select(i => "line " + i + "\r\n")));
        var wait = TimeSpan.FromSeconds(20);
        const int trials = 30;
        int failed = 0;
        for (int trial = 0; trial < trials; trial++) {
            var follower = RowReader.Follow(log, interval: TimeSpan.FromMilliseconds(1));
            var reached = new ManualResetEventSlim();
            Exception thrown = null;
            long saved = -1;
            int lines = 0;
            var consumer = new Thread(() => {
                try {
                    foreach (string line in follower) {
                        saved = follower.Position.Offset;
                        if (++lines == 50 + trial * 61)
                            reached.Set();
                    }
                } catch (Exception e) {
                    thrown = e;
                }
                reached.Set();
            });
            consumer.Start();
            bool began = reached.Wait(wait);
            Thread.SpinWait(trial * 97);
            follower.Dispose();
            bool ended = consumer.Join(wait);
            string after;
            try {
                after = follower.Position.Offset.ToString();
            } catch (Exception e) {
                after = e.GetType().Name;
            }
            if (!began || !ended || thrown != null || after != saved.ToString()) {
                if (failed++ == 0)
                    Check(false, "trial " + trial + ": waited " + wait.TotalSeconds + " s for the consumer to take "
                          + (50 + trial * 61) + " lines (" + began + ") and to end after Dispose (" + ended + "); "
                          + lines + " lines, " + (thrown == null ? "nothing thrown" : thrown.GetType().Name + ": " + thrown.Message)
                          + "; Position after Dispose " + after + ", last seen " + saved);
            }
        }
        Check(failed == 0, "Dispose while Position was asked: " + failed + " of " + trials + " trials failed");
    }

    // A name that does not exist yet is waited for, and Dispose or the
    // token stop the wait.
    static void FollowMissing(string folder)
    {
        string log = Path.Combine(folder, "later", "later.log");
        if (Directory.Exists(Path.GetDirectoryName(log)))
            Directory.Delete(Path.GetDirectoryName(log), true);
        var wait = TimeSpan.FromSeconds(20);
        using (RowFollower follower = RowReader.Follow(log, interval: TimeSpan.FromMilliseconds(5))) {
            Task<string> first = Task.Run(() => follower.First());
            Thread.Sleep(50);
            Check(!first.IsCompleted, "a follower of a missing name waits: " + first.Status);
            Directory.CreateDirectory(Path.GetDirectoryName(log));
            File.WriteAllText(log, "hello\n");
            Check(first.Wait(wait) && first.Result == "hello", "waited " + wait.TotalSeconds
                  + " s for the follower of a name that did not exist yet to give the line written once it did");
        }
        File.Delete(log);
        foreach (bool byToken in new[] { false, true }) {
            using (var cancel = new CancellationTokenSource())
            using (RowFollower follower = RowReader.Follow(log, cancel: cancel.Token)) {
                Task<int> count = Task.Run(() => follower.Count());
                Thread.Sleep(20);
                if (byToken)
                    cancel.Cancel();
                else
                    follower.Dispose();
                Check(count.Wait(wait) && count.Result == 0, "waited " + wait.TotalSeconds + " s for "
                      + (byToken ? "the token" : "Dispose") + " to end a follower waiting for a missing name");
            }
        }
    }
}
