#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the C# benchmark and runs it against the library built in BUILD:
# .NET's own readers and the wrapper on a log and a UTF-16 CSV (made in
# DATA on the first run, MB MiB of log), each as a whole program run once
# and warmed up, REPS interleaved runs; prints a Markdown table.
#   bench/hosts/csharp/run.sh BUILD [DATA [MB [REPS]]]
# e.g. taskset -c 2,3 bench/hosts/csharp/run.sh build/default /tmp/rowfetch-bench 1024 5
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
data=${2:-${TMPDIR:-/tmp}/rowfetch-csharp-bench}
mb=${3:-1024}
reps=${4:-5}
out="$build/bench-csharp"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
dotnet build "$here/RowfetchBench.csproj" -c Release -o "$out" -nologo -v q >&2
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
if [ ! -f "$data/log.txt" ] || [ ! -f "$data/excel.csv" ] || [ "$(cat "$data/size" 2>/dev/null)" != "$mb" ]; then
    "$out/RowfetchBench" --make "$data" "$mb"
    echo "$mb" > "$data/size"
fi
exec "$out/RowfetchBench" --table "$data" "$reps"
