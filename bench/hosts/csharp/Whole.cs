// SPDX-License-Identifier: MIT
// .NET's own line readers against the rowfetch wrapper, as users meet them
// first, on the same files, timed two ways: each method as a whole program
// run once (a process of its own, start-up and first calls included), and
// as the median of REPS runs in one warmed-up process; the pairs
// interleaved (A B A B ...).  Every method counts the lines, those holding
// ERROR and their total length, and each pair must agree on all three.
// Prints a Markdown table with each method's ratio to the .NET reader it
// stands in for.  .NET only; Bench.cs dispatches here for options.
//   RowfetchBench --make DIR MB          a log of MB MiB (lines of 60-160
//                                        bytes, 5% with ERROR) and a UTF-16
//                                        LE CSV as Excel saves one (mark,
//                                        tabs, CR LF) of MB/2 MiB of text
//   RowfetchBench --table DIR REPS [METHOD...]
//   RowfetchBench --once METHOD FILE     one method, once, its figures
//   RowfetchBench --times METHOD FILE N  one method N times in one process,
//                                        each timed: what the first pays
// run.sh builds and runs it.
#if NETCOREAPP
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using Rowfetch;

readonly struct Counts : IEquatable<Counts>
{
    public readonly long Lines, Errors, Length;
    public Counts(long lines, long errors, long length) { Lines = lines; Errors = errors; Length = length; }
    public bool Equals(Counts o) => Lines == o.Lines && Errors == o.Errors && Length == o.Length;
    public override string ToString() => Lines + " lines, " + Errors + " with ERROR, " + Length + " long";
}

sealed class Timed
{
    public readonly string Name, File, Baseline;
    public readonly Func<string, Counts> Run;
    public Timed(string name, string file, string baseline, Func<string, Counts> run)
    {
        Name = name; File = file; Baseline = baseline; Run = run;
    }
}

static class Whole
{
    static readonly Encoding Utf8 = new UTF8Encoding(false);
    const string Log = "log.txt", Csv = "excel.csv";

    static readonly Timed[] Methods = {
        new Timed("StreamReader.ReadLine", Log, null, p => OwnReadLine(p, Utf8)),
        new Timed("File.ReadLines", Log, null, p => Strings(File.ReadLines(p))),
        new Timed("RowFile.ReadLines", Log, "File.ReadLines", p => Strings(RowFile.ReadLines(p))),
        new Timed("File.ReadLinesAsync", Log, null, p => Async(File.ReadLinesAsync(p)).GetAwaiter().GetResult()),
        new Timed("RowFile.ReadLinesAsync", Log, "File.ReadLinesAsync",
                   p => Async(RowFile.ReadLinesAsync(p)).GetAwaiter().GetResult()),
        new Timed("File.ReadLines UTF-16", Csv, null, p => Strings(File.ReadLines(p, Encoding.Unicode))),
        new Timed("RowFile.ReadLines UTF-16", Csv, "File.ReadLines UTF-16",
                   p => Strings(RowFile.ReadLines(p, Encoding.Unicode))),
        new Timed("StreamReader.ReadLine UTF-16", Csv, null, p => OwnReadLine(p, Encoding.Unicode)),
        new Timed("RowReader.ReadLine() UTF-16", Csv, "StreamReader.ReadLine UTF-16", p => {
            using (var reader = new RowReader(p, Encoding.Unicode))
                return ReadLines(reader);
        }),
        new Timed("RowReader.EnumerateRows()", Log, "StreamReader.ReadLine", ByteSpans),
        new Timed("RowReader.EnumerateLines()", Log, "StreamReader.ReadLine", CharSpans),
        new Timed("RowReader.Rows()", Log, "StreamReader.ReadLine", p => {
            long n = 0, errors = 0, length = 0;
            using (var reader = new RowReader(p))
                foreach (byte[] row in reader.Rows()) {
                    n++;
                    length += row.Length;
                    if (row.AsSpan().IndexOf("ERROR"u8) >= 0)
                        errors++;
                }
            return new Counts(n, errors, length);
        }),
        new Timed("RowReader.ReadLine()", Log, "StreamReader.ReadLine", p => {
            using (var reader = new RowReader(p))
                return ReadLines(reader);
        }),
        new Timed("4 threads, RowReader ranges", Log, "RowFile.ReadLines", p => Threads(p, 4)),
    };

    static Counts Strings(IEnumerable<string> lines)
    {
        long n = 0, errors = 0, length = 0;
        foreach (string line in lines) {
            n++;
            length += line.Length;
            if (line.Contains("ERROR"))
                errors++;
        }
        return new Counts(n, errors, length);
    }

    static async Task<Counts> Async(IAsyncEnumerable<string> lines)
    {
        long n = 0, errors = 0, length = 0;
        await foreach (string line in lines) {
            n++;
            length += line.Length;
            if (line.Contains("ERROR"))
                errors++;
        }
        return new Counts(n, errors, length);
    }

    static Counts OwnReadLine(string path, Encoding encoding)
    {
        long n = 0, errors = 0, length = 0;
        using (var reader = new StreamReader(path, encoding))
            for (string line; (line = reader.ReadLine()) != null;) {
                n++;
                length += line.Length;
                if (line.Contains("ERROR"))
                    errors++;
            }
        return new Counts(n, errors, length);
    }

    static Counts ReadLines(RowReader reader)
    {
        long n = 0, errors = 0, length = 0;
        for (string line; (line = reader.ReadLine()) != null;) {
            n++;
            length += line.Length;
            if (line.Contains("ERROR"))
                errors++;
        }
        return new Counts(n, errors, length);
    }

    static Counts ByteSpans(string path)
    {
        long n = 0, errors = 0, length = 0;
        using (var reader = new RowReader(path))
            foreach (ReadOnlySpan<byte> line in reader.EnumerateRows()) {
                n++;
                length += line.Length;
                if (line.IndexOf("ERROR"u8) >= 0)
                    errors++;
            }
        return new Counts(n, errors, length);
    }

    static Counts CharSpans(string path)
    {
        long n = 0, errors = 0, length = 0;
        using (var reader = new RowReader(path))
            foreach (ReadOnlySpan<char> line in reader.EnumerateLines()) {
                n++;
                length += line.Length;
                if (line.IndexOf("ERROR", StringComparison.Ordinal) >= 0)
                    errors++;
            }
        return new Counts(n, errors, length);
    }

    // The README's sample: one range of the file per thread.
    static Counts Threads(string path, int threads)
    {
        long n = 0, errors = 0, length = 0;
        Parallel.ForEach(RowReader.Ranges(path, threads), new ParallelOptions { MaxDegreeOfParallelism = threads },
                         range => {
            long myLines = 0, myErrors = 0, myLength = 0;
            using (var reader = new RowReader(path, range))
                foreach (ReadOnlySpan<byte> line in reader.EnumerateRows()) {
                    myLines++;
                    myLength += line.Length;
                    if (line.IndexOf("ERROR"u8) >= 0)
                        myErrors++;
                }
            Interlocked.Add(ref n, myLines);
            Interlocked.Add(ref errors, myErrors);
            Interlocked.Add(ref length, myLength);
        });
        return new Counts(n, errors, length);
    }

    public static int Run(string[] args)
    {
        if (args[0] == "--make")
            return Make(args[1], int.Parse(args[2]));
        if (args[0] == "--once") {
            Console.WriteLine(Find(args[1]).Run(args[2]));
            return 0;
        }
        if (args[0] == "--times") { // one process's runs, one by one: what the first pays
            for (int i = int.Parse(args[3]); i > 0; i--) {
                var clock = Stopwatch.StartNew();
                Counts counts = Find(args[1]).Run(args[2]);
                Console.WriteLine("{0:F3} s, {1}", clock.Elapsed.TotalSeconds, counts);
            }
            return 0;
        }
        return Table(args[1], int.Parse(args[2]), args.Skip(3).ToArray());
    }

    static Timed Find(string name)
    {
        return Methods.Single(m => m.Name == name);
    }

    static int Make(string folder, int megabytes)
    {
        Directory.CreateDirectory(folder);
        var random = new Random(7);
        string[] words = ("alpha beta gamma delta request served user session cache miss hit db query took ms GET "
                          + "POST /api/v1/items /login status=200 status=404 worker-3 shard=12").Split(' ');
        string[] levels = { "INFO", "DEBUG", "WARN" };
        var line = new StringBuilder();
        using (var log = new StreamWriter(Path.Combine(folder, Log), false, Utf8, 1 << 20)) {
            log.NewLine = "\n";
            long size = 0;
            for (long i = 0; size < (long)megabytes << 20; i++) {
                line.Clear();
                line.AppendFormat("2026-12-16T{0:00}:{1:00}:{2:00}.{3:000}Z {4} [{5}] ", i / 3600000 % 24,
                                  i / 60000 % 60, i / 1000 % 60, i % 1000,
                                  random.Next(20) == 0 ? "ERROR" : levels[random.Next(3)],
                                  words[random.Next(words.Length)]);
                int length = random.Next(60, 161);
                while (line.Length < length)
                    line.Append(words[random.Next(words.Length)]).Append(' ');
                line.Length = length;
                log.WriteLine(line);
                size += length + 1;
            }
        }
        // Excel's "Unicode Text": UTF-16 LE with its mark, tabs, CR LF.
        using (var csv = new StreamWriter(Path.Combine(folder, Csv), false, Encoding.Unicode, 1 << 20)) {
            csv.NewLine = "\r\n";
            csv.WriteLine("Date\tCustomer\tCity\tAmount\tNote");
            string[] cities = { "München", "Zürich", "Kraków", "São Paulo", "東京", "Київ", "Paris" };
            long size = 0;
            for (long i = 0; size < (long)megabytes << 19; i++) {
                line.Clear();
                line.AppendFormat("2026-{0:00}-{1:00}\tCustomer {2}\t{3}\t{4}.{5:00}\t", i % 12 + 1, i % 28 + 1,
                                  random.Next(100000), cities[random.Next(cities.Length)], random.Next(10000),
                                  random.Next(100));
                if (random.Next(20) == 0)
                    line.Append("ERROR in order");
                for (int words2 = random.Next(8); words2 > 0; words2--)
                    line.Append(words[random.Next(words.Length)]).Append(' ');
                csv.WriteLine(line);
                size += line.Length + 2;
            }
        }
        return 0;
    }

    // Each method as a program run once, then REPS times in this process
    // (after a run to warm it up); every pair interleaved.
    static int Table(string folder, int reps, string[] names)
    {
        Timed[] chosen = names.Length > 0 ? names.Select(Find).ToArray() : Methods;
        var order = chosen.SelectMany(m => m.Baseline != null && !chosen.Any(c => c.Name == m.Baseline)
                                           ? new[] { Find(m.Baseline), m } : new[] { m }).Distinct().ToArray();
        string self = Environment.ProcessPath;
        var once = new Dictionary<string, List<double>>();
        var warm = new Dictionary<string, List<double>>();
        var counts = new Dictionary<string, Counts>();
        foreach (var m in order) {
            once[m.Name] = new List<double>();
            warm[m.Name] = new List<double>();
        }
        for (int rep = 0; rep < reps; rep++) {
            for (int k = 0; k < order.Length; k++) {
                var m = order[(k + rep) % order.Length];
                string file = Path.Combine(folder, m.File);
                var start = new ProcessStartInfo(self) { RedirectStandardOutput = true, UseShellExecute = false };
                foreach (string arg in new[] { "--once", m.Name, file })
                    start.ArgumentList.Add(arg);
                var clock = Stopwatch.StartNew();
                using (var process = Process.Start(start)) {
                    string output = process.StandardOutput.ReadToEnd().Trim();
                    process.WaitForExit();
                    once[m.Name].Add(clock.Elapsed.TotalSeconds);
                    if (process.ExitCode != 0) {
                        Console.Error.WriteLine("{0}: status {1}", m.Name, process.ExitCode);
                        return 1;
                    }
                    Agree(counts, m.Name + " once", output);
                }
            }
            Console.Error.WriteLine("whole programs: repetition {0} of {1} done", rep + 1, reps);
        }
        foreach (var m in order)
            m.Run(Path.Combine(folder, m.File));
        for (int rep = 0; rep < reps; rep++) {
            for (int k = 0; k < order.Length; k++) {
                var m = order[(k + rep) % order.Length];
                var clock = Stopwatch.StartNew();
                Counts got = m.Run(Path.Combine(folder, m.File));
                warm[m.Name].Add(clock.Elapsed.TotalSeconds);
                Agree(counts, m.Name, got.ToString());
            }
            Console.Error.WriteLine("warmed up: repetition {0} of {1} done", rep + 1, reps);
        }
        var failed = order.Where(m => m.Baseline != null && counts[m.File + m.Name] is var c
                                      && !c.Equals(counts[Find(m.Baseline).File + m.Baseline])).ToList();
        foreach (var m in failed)
            Console.Error.WriteLine("{0} found other lines than {1}", m.Name, m.Baseline);
        Console.WriteLine("{0} on {1}, {2} processors; medians of {3} interleaved runs\n",
                          System.Runtime.InteropServices.RuntimeInformation.FrameworkDescription,
                          System.Runtime.InteropServices.RuntimeInformation.OSDescription,
                          Environment.ProcessorCount, reps);
        foreach (string file in order.Select(m => m.File).Distinct())
            Console.WriteLine("- {0}: {1:F0} MiB, {2}", file, new FileInfo(Path.Combine(folder, file)).Length / 1048576.0,
                              counts[file + order.First(m => m.File == file).Name]);
        Console.WriteLine("\n| method | file | once, s | ratio | warmed up, s | ratio | against |\n|---|---|---|---|---|---|---|");
        foreach (var m in order) {
            double o = Median(once[m.Name]), w = Median(warm[m.Name]);
            if (m.Baseline == null)
                Console.WriteLine("| {0} | {1} | {2:F3} | | {3:F3} | | |", m.Name, m.File, o, w);
            else
                Console.WriteLine("| {0} | {1} | {2:F3} | {3:F2} | {4:F3} | {5:F2} | {6} |", m.Name, m.File, o,
                                  o / Median(once[m.Baseline]), w, w / Median(warm[m.Baseline]), m.Baseline);
        }
        return failed.Count == 0 ? 0 : 1;
    }

    static void Agree(Dictionary<string, Counts> counts, string what, string figures)
    {
        string name = what.EndsWith(" once") ? what.Substring(0, what.Length - 5) : what;
        Timed m = Find(name);
        string[] parts = figures.Split(' ');
        var got = new Counts(long.Parse(parts[0]), long.Parse(parts[2]), long.Parse(parts[5]));
        if (counts.TryGetValue(m.File + name, out Counts before) && !before.Equals(got))
            throw new InvalidOperationException(what + ": " + got + ", before " + before);
        counts[m.File + name] = got;
    }

    static double Median(List<double> values)
    {
        var sorted = values.OrderBy(v => v).ToList();
        return sorted[sorted.Count / 2];
    }
}
#endif
