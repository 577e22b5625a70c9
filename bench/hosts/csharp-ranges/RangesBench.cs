// SPDX-License-Identifier: MIT
// One file's lines counted in N ranges on N threads (Parallel.ForEach over
// RowReader.Ranges), for N = 1, 2, 4, ... up to MAX, by rows and by blocks
// (each block's line feeds counted), against one RowReader
// over the whole file and against File.ReadLines, in one interleaved run:
// every repetition runs every method, starting with another one each
// time.  Prints medians as a Markdown table, with the ranges' ratio to the
// C bound for N threads when given (--bound, from rowfetch_bench --ranges
// on the same file: the larger of one thread's time / N and N threads'
// pread+memchr time).
//   RangesBench REPS MAX FILE [--bound N=SECONDS,...]
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Rowfetch;

static class RangesBench
{
    // The threads that read in the last run of ByRanges: fewer than N
    // would mean that one thread read two ranges one after the other.
    static int threadsSeen;

    static long ByRanges(string path, int n) => ByRanges(path, n, false);

    static long ByRanges(string path, int n, bool blocks)
    {
        long total = 0;
        var threads = new ConcurrentDictionary<int, bool>();
        Parallel.ForEach(RowReader.Ranges(path, n), new ParallelOptions { MaxDegreeOfParallelism = n }, range => {
            threads[Environment.CurrentManagedThreadId] = true;
            long count = 0;
            using (var reader = new RowReader(path, range)) {
                if (blocks) {
                    foreach (ArraySegment<byte> block in reader.Blocks())
                        count += block.AsSpan().Count((byte)'\n');
                } else {
                    foreach (byte[] row in reader.Rows())
                        count++;
                }
            }
            Interlocked.Add(ref total, count);
        });
        threadsSeen = threads.Count;
        return total;
    }

    static long OneReader(string path)
    {
        long n = 0;
        using (var reader = new RowReader(path))
            foreach (byte[] row in reader.Rows())
                n++;
        return n;
    }

    static long FileReadLines(string path)
    {
        long n = 0;
        foreach (string line in File.ReadLines(path))
            n++;
        return n;
    }

    static int Main(string[] args)
    {
        var bound = new Dictionary<int, double>();
        var rest = new List<string>(args);
        int at = rest.IndexOf("--bound");
        if (at >= 0) {
            foreach (string item in rest[at + 1].Split(',', StringSplitOptions.RemoveEmptyEntries)) {
                string[] pair = item.Split('=');
                bound[int.Parse(pair[0])] = double.Parse(pair[1], CultureInfo.InvariantCulture);
            }
            rest.RemoveRange(at, 2);
        }
        if (rest.Count != 3) {
            Console.Error.WriteLine("usage: RangesBench REPS MAX FILE [--bound N=SECONDS,...]");
            return 2;
        }
        int reps = int.Parse(rest[0]), most = int.Parse(rest[1]);
        string path = rest[2];
        var counts = new List<int>();
        for (int n = 1; n < most; n *= 2)
            counts.Add(n);
        counts.Add(most);
        var methods = new List<(string Name, Func<long> Run)>();
        foreach (int n in counts) {
            methods.Add(("ranges " + n, () => ByRanges(path, n)));
            methods.Add(("blocks " + n, () => ByRanges(path, n, true)));
        }
        methods.Add(("RowReader", () => OneReader(path)));
        methods.Add(("File.ReadLines", () => FileReadLines(path)));

        // Compiles every method and grows the thread pool, untimed.
        foreach (var m in methods)
            m.Run();
        var seconds = methods.ToDictionary(m => m.Name, m => new List<double>());
        var fewer = new SortedSet<int>();
        for (int rep = 0; rep < reps; rep++) {
            var found = new HashSet<long>();
            for (int k = 0; k < methods.Count; k++) {
                var m = methods[(k + rep) % methods.Count];
                var clock = Stopwatch.StartNew();
                found.Add(m.Run());
                seconds[m.Name].Add(clock.Elapsed.TotalSeconds);
                if ((m.Name.StartsWith("ranges ") || m.Name.StartsWith("blocks ")) && threadsSeen < int.Parse(m.Name.Substring(7)))
                    fewer.Add(int.Parse(m.Name.Substring(7)));
            }
            if (found.Count != 1) {
                Console.Error.WriteLine("{0}: the methods found different numbers of lines", path);
                return 1;
            }
            Console.Error.WriteLine("repetition {0} of {1} done", rep + 1, reps);
        }
        Console.WriteLine("{0}, {1} ({2} MiB), {3} interleaved repetitions, medians; ranges: Parallel.ForEach, "
                          + "N threads at most\n", System.Runtime.InteropServices.RuntimeInformation.FrameworkDescription,
                          Path.GetFileName(path), new FileInfo(path).Length >> 20, reps);
        Console.WriteLine("| N | ranges, Rows() (s) | ranges, Blocks() (s) | one RowReader (s) | File.ReadLines (s) | C bound (s) "
                          + "| Rows() / C bound | Blocks() / C bound | one RowReader / ranges |\n|---|---|---|---|---|---|---|---|---|");
        double one = Median(seconds["RowReader"]), own = Median(seconds["File.ReadLines"]);
        foreach (int n in counts) {
            double r = Median(seconds["ranges " + n]), b = Median(seconds["blocks " + n]);
            bool known = bound.TryGetValue(n, out double c);
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "| {0} | {1:F3} | {2:F3} | {3:F3} | {4:F3} | {5} | {6} | {7} | {8:F2} |",
                                            n, r, b, one, own, known ? c.ToString("F3", CultureInfo.InvariantCulture) : "",
                                            known ? (r / c).ToString("F2", CultureInfo.InvariantCulture) : "",
                                            known ? (b / c).ToString("F2", CultureInfo.InvariantCulture) : "", one / r));
        }
        if (fewer.Count > 0)
            Console.WriteLine("\nIn some runs of N = {0}, fewer than N threads read the ranges.", string.Join(", ", fewer));
        return 0;
    }

    static double Median(List<double> values)
    {
        var sorted = values.OrderBy(v => v).ToList();
        return sorted[sorted.Count / 2];
    }
}
