#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a GoogleTest program's tests in a few processes, and reports each
test by name to ctest.

Under Wine, qemu or valgrind, starting a program costs more than most of
its tests: a process per test spent most of a run starting processes.
Here a suite's program runs a handful of times, each run a share of its
tests, and ctest still has one test per GoogleTest test, which reads that
test's result and output from the run's report.

  suite_run.py list <list> <filter> <runner...> <program>
      the program's tests that <filter> (GoogleTest's; empty for all)
      takes, one name a line, into <list>
  suite_run.py run <list> <report> <jobs> <timeout> <alone> <runner...> <program>
      every listed test, in 2 x <jobs> shares run <jobs> at a time, those
      that <alone> takes (GoogleTest's patterns, ':' between them; empty
      for none) each in a process of its own; the
      report, a folder, has for the test on line n of <list> n.out, its
      output, and n.status: passed, failed or skipped (suite_result.cmake
      reads them for ctest)

A process that ends inside a test fails that test (a crash, or <timeout>
seconds on one test) and the share's other tests run on in a new process.
A process that fails after all its tests passed (valgrind's errors and
leaks, a sanitizer's report at exit) has each of its tests run again on
its own, so the failure still names its test.  A program that exits 77
skips the tests it had not finished: the scanner asked for is not on this
processor.
"""

import fnmatch
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RUN, OK, FAILED, SKIPPED = "[ RUN      ] ", "[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "
SKIP_STATUS = 77
# Windows takes a command line of at most 32767 characters.
FILTER_ROOM = 30000


def list_tests(out, command, pattern):
    args = command + ["--gtest_list_tests"] + ([f"--gtest_filter={pattern}"] if pattern else [])
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if done.returncode != 0:
        sys.stderr.buffer.write(done.stdout + done.stderr)
        sys.exit(f"suite_run: listing the tests of {command[-1]} failed (exit {done.returncode})")
    names, suite = [], ""
    for line in done.stdout.decode(errors="replace").splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            name = suite + line.split("#")[0].strip()
            if "DISABLED_" not in name:  # not run unless asked for
                names.append(name)
    if not names:
        sys.exit(f"suite_run: {command[-1]} lists no test")
    with open(out + ".new", "w") as f:
        f.write("".join(n + "\n" for n in names))
    os.replace(out + ".new", out)


def name_in(text, mark):
    # "[  FAILED  ] Suite/Case.Name/0, where GetParam() = ... (3 ms)"
    return text[len(mark):].split()[0].rstrip(",") if text[len(mark):].split() else ""


def kill(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


class Process:
    """One run of the program on some tests: what each test printed and how
    it ended."""

    def __init__(self, command, tests, timeout):
        self.results, self.current, self.lines = {}, None, []
        self.between = []  # printed outside any test
        self.timed_out = False
        self.started = self.heard = time.monotonic()
        args = command + ["--gtest_color=no", "--gtest_filter=" + ":".join(tests)]
        # Output goes to a file, not a pipe: processes the program leaves
        # behind (Wine's services) may hold the pipe open long after it ends.
        # It is read through a descriptor of its own, whose position is not
        # the program's.  A session of its own, so that a kill reaches
        # whatever the runner (a script, Wine's loader) started.
        with tempfile.NamedTemporaryFile() as out, open(out.name, "rb") as reader:
            proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
            pending = b""
            while True:
                status = proc.poll()
                chunk = reader.read()
                if chunk:
                    self.heard = time.monotonic()
                *whole, pending = (pending + chunk).split(b"\n")
                for line in whole:
                    self.take(line.decode(errors="replace") + "\n")
                if status is not None:
                    break
                # A test past its time, or a program silent that long (a
                # runner that holds its output back, a hang outside a test).
                now = time.monotonic()
                if not self.timed_out and ((self.current and now - self.started > timeout)
                                           or now - self.heard > timeout):
                    self.timed_out = True
                    kill(proc.pid)
                time.sleep(0.05)
            if pending:
                self.take(pending.decode(errors="replace") + "\n")
            # Children it left behind do not outlive their test run.
            kill(proc.pid)
            self.status = status

    def take(self, line):
        at = line.find(RUN)
        if at >= 0:
            (self.lines if self.current else self.between).append(line[:at])
            self.current, self.lines, self.started = name_in(line[at:], RUN), [line[at:]], time.monotonic()
            return
        (self.lines if self.current else self.between).append(line)
        for mark, status in ((OK, "passed"), (FAILED, "failed"), (SKIPPED, "skipped")):
            at = line.find(mark)
            if self.current and at >= 0 and name_in(line[at:], mark) == self.current:
                self.results[self.current] = {"status": status, "output": "".join(self.lines)}
                self.current, self.lines = None, []


def run_share(command, tests, timeout, report, lock, unowned):
    left = list(tests)
    while left:
        p = Process(command, left, timeout)
        results = p.results
        if p.current:
            if p.status == SKIP_STATUS and not p.timed_out:
                # The scanner asked for is not here: no test of this run can run.
                for name in left:
                    results.setdefault(name, {"status": "skipped", "output": "".join(p.lines)})
            else:
                why = (f"killed after {timeout:.0f} s on this test" if p.timed_out
                       else f"the program ended inside this test (exit status {p.status})")
                results[p.current] = {"status": "failed", "output": "".join(p.lines) + f"suite_run: {why}\n"}
        elif p.status != 0 and not (p.status == 1 and any(r["status"] == "failed" for r in results.values())):
            # A failure no test owns (valgrind's errors, a leak, a crash on
            # the way out): the tests that passed again, each on its own.
            # Should each pass alone, the failure still stands, as the run's.
            suspects = [n for n in left if results.get(n, {}).get("status") != "failed"]
            if len(suspects) > 1:
                with lock:
                    report.update({n: results[n] for n in left if n not in suspects})
                for name in suspects:
                    run_share(command, [name], timeout, report, lock, unowned)
                with lock:
                    if all(report.get(n, {}).get("status") != "failed" for n in suspects):
                        unowned.append(f"exit status {p.status} after {', '.join(suspects)}, "
                                       f"each of which passed alone; its output:\n" + "".join(p.between))
                return
            for name in suspects:
                results[name] = {"status": "failed", "output": results.get(name, {}).get("output", "")
                                 + "".join(p.between) + f"suite_run: the program exited with status {p.status}\n"}
        if not any(n in results for n in left):
            for name in left:
                results[name] = {"status": "failed", "output": "".join(p.between) + (
                    f"suite_run: the program did not run this test (exit status {p.status})\n")}
        with lock:
            report.update({n: results[n] for n in left if n in results})
        left = [n for n in left if n not in results]


def shares(tests, count):
    """Round-robin, so that neighbours (often alike in cost) spread out; a
    share too long for one command line is split."""
    out = []
    for i in range(count):
        share, room = [], FILTER_ROOM
        for name in tests[i::count]:
            if len(name) + 1 > room and share:
                out.append(share)
                share, room = [], FILTER_ROOM
            share.append(name)
            room -= len(name) + 1
        if share:
            out.append(share)
    return out


def run(list_file, report_file, jobs, timeout, alone, command):
    with open(list_file) as f:
        tests = [line.strip() for line in f if line.strip()]
    # No result of an earlier run may stand for this one.
    shutil.rmtree(report_file, ignore_errors=True)
    report, lock, unowned = {}, threading.Lock(), []
    patterns = [p for p in alone.split(":") if p]
    apart = [t for t in tests if any(fnmatch.fnmatchcase(t, p) for p in patterns)]
    together = [t for t in tests if t not in apart]
    queue = [[t] for t in apart] + shares(together, min(len(together), 2 * jobs))
    queue_lock = threading.Lock()

    def worker():
        while True:
            with queue_lock:
                if not queue:
                    return
                share = queue.pop(0)
            run_share(command, share, timeout, report, lock, unowned)

    began = time.monotonic()
    workers = [threading.Thread(target=worker) for _ in range(jobs)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    os.makedirs(report_file, exist_ok=True)
    for n, name in enumerate(tests):
        entry = report.get(name, {"status": "failed", "output": "suite_run: no result\n"})
        with open(f"{report_file}/{n}.out", "w") as f:
            f.write(entry["output"])
        with open(f"{report_file}/{n}.status", "w") as f:
            f.write(entry["status"])
    counts = {}
    for r in report.values():
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    print(f"{os.path.basename(command[-1])}: {len(tests)} tests in {time.monotonic() - began:.1f} s, "
          + ", ".join(f"{n} {s}" for s, n in sorted(counts.items())))
    for failure in unowned:
        print(f"suite_run: a run failed with no test to name: {failure}")
    return 0 if len(report) == len(tests) and not unowned else 1


def main(argv):
    if len(argv) >= 5 and argv[1] == "list":
        list_tests(argv[2], argv[4:], argv[3])
        return 0
    if len(argv) >= 8 and argv[1] == "run":
        return run(argv[2], argv[3], int(argv[4]), float(argv[5]), argv[6], argv[7:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
