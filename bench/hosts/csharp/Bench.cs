// SPDX-License-Identifier: MIT
// C#'s own line readers against the rowfetch wrapper, on the same files, in
// one interleaved run: every repetition reads every file with every method,
// starting with another method each time.  Prints medians, as a Markdown
// table, with each wrapper's ratio to StreamReader.ReadLine.  Runs on .NET
// (RowfetchBench.csproj) and on Mono (mcs -optimize+ Bench.cs
// ../../../examples/csharp/RowFetchNative.cs).
//   Bench REPS FILE...
// On .NET, options run Whole.cs's programs: whole programs run once and
// warmed up, against .NET's own readers (run.sh).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using Rowfetch;

sealed class Method
{
    public readonly string Name;
    public readonly Func<string, long> Run;
    public Method(string name, Func<string, long> run) { Name = name; Run = run; }
}

static class Bench
{
    static readonly Encoding Utf8 = new UTF8Encoding(false);

    static long StreamReaderReadLine(string name)
    {
        long n = 0;
        using (var reader = new StreamReader(name, Utf8))
            while (reader.ReadLine() != null)
                n++;
        return n;
    }

    static long FileReadLines(string name)
    {
        long n = 0;
        foreach (string line in File.ReadLines(name, Utf8))
            n++;
        return n;
    }

    static long Rows(string name)
    {
        long n = 0;
        using (var reader = new RowReader(name))
            foreach (byte[] row in reader.Rows())
                n++;
        return n;
    }

    static long Lines(string name)
    {
        long n = 0;
        using (var reader = new RowReader(name))
            foreach (string line in reader.Lines(Utf8))
                n++;
        return n;
    }

    static long ReadLine(string name)
    {
        long n = 0;
        using (var reader = new RowReader(name, Utf8))
            while (reader.ReadLine() != null)
                n++;
        return n;
    }

    static int Main(string[] args)
    {
#if NETCOREAPP
        if (args[0].StartsWith("--"))
            return Whole.Run(args);
#endif
        var methods = new[] {
            new Method("StreamReader.ReadLine", StreamReaderReadLine), new Method("File.ReadLines", FileReadLines),
            new Method("RowReader.Rows()", Rows), new Method("RowReader.Lines(UTF8)", Lines),
            new Method("RowReader.ReadLine()", ReadLine),
        };
        int reps = int.Parse(args[0]);
        string[] files = args.Skip(1).ToArray();
        var seconds = new Dictionary<string, List<double>>();
        for (int rep = 0; rep < reps; rep++) {
            foreach (string file in files) {
                var counts = new HashSet<long>();
                for (int k = 0; k < methods.Length; k++) {
                    var m = methods[(k + rep) % methods.Length];
                    var clock = Stopwatch.StartNew();
                    counts.Add(m.Run(file));
                    string key = file + "|" + m.Name;
                    if (!seconds.ContainsKey(key))
                        seconds[key] = new List<double>();
                    seconds[key].Add(clock.Elapsed.TotalSeconds);
                }
                if (counts.Count != 1) {
                    Console.Error.WriteLine("{0}: the methods found different numbers of lines", file);
                    return 1;
                }
            }
            Console.Error.WriteLine("repetition {0} of {1} done", rep + 1, reps);
        }
        Console.WriteLine("{0}, {1} interleaved repetitions, medians\n", Runtime(), reps);
        Console.WriteLine("| file | method | seconds | ratio to StreamReader.ReadLine |\n|---|---|---|---|");
        foreach (string file in files) {
            double baseline = Median(seconds[file + "|" + methods[0].Name]);
            foreach (var m in methods) {
                double s = Median(seconds[file + "|" + m.Name]);
                Console.WriteLine("| {0} | {1} | {2:F3} | {3:F2} |", Path.GetFileName(file), m.Name, s, s / baseline);
            }
        }
        return 0;
    }

    static string Runtime()
    {
        Type mono = Type.GetType("Mono.Runtime");
        return mono != null ? "Mono " + mono.GetMethod("GetDisplayName", System.Reflection.BindingFlags.NonPublic |
                                                         System.Reflection.BindingFlags.Static).Invoke(null, null)
                            : System.Runtime.InteropServices.RuntimeInformation.FrameworkDescription;
    }

    static double Median(List<double> values)
    {
        var sorted = values.OrderBy(v => v).ToList();
        return sorted[sorted.Count / 2];
    }
}
