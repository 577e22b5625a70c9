#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that suite_run.py names every test's result as a process per test
would: it runs suite_run.py on this script, which plays a GoogleTest
program whose tests pass, fail, crash the process, hang, fail only at the
program's exit, or end it with 77.

  suite_run_check.py <work folder> <cmake>
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = ["A.Passes", "A.Fails", "A.Crashes", "A.AfterTheCrash", "B.Hangs", "B.Skips",
         "P/C.Param/0", "Exit.LeaksAtExit", "Exit.Clean"]


def play(args):
    """The program: --gtest_list_tests, or the tests --gtest_filter names."""
    if "--gtest_list_tests" in args:
        suites = {}
        for name in TESTS:
            suite, test = name.rsplit(".", 1)
            suites.setdefault(suite, []).append(test)
        for suite, tests in suites.items():
            print(suite + ".")
            for t in tests:
                print("  " + t + ("  # GetParam() = 0" if "/" in t else ""))
        return 0
    wanted = next(a for a in args if a.startswith("--gtest_filter=")).split("=", 1)[1].split(":")
    mode = os.environ.get("PLAY_MODE", "")
    status = 0
    for name in TESTS:
        if name not in wanted:
            continue
        print(f"[ RUN      ] {name}", flush=True)
        if name == "A.Fails":
            print("expected 1, got 2", end="")  # no line end before GoogleTest's line
            print(f"[  FAILED  ] {name} (0 ms)", flush=True)
            status = 1
        elif name == "A.Crashes":
            print("about to crash", flush=True)
            os.kill(os.getpid(), 11)
        elif name == "B.Hangs":
            time.sleep(60)
        elif name == "B.Skips":
            print(f"[  SKIPPED ] {name} (0 ms)", flush=True)
        elif name == "Exit.LeaksAtExit" and mode == "scanner-missing":
            print("scanner x: not here", flush=True)
            return 77
        elif name == "P/C.Param/0":
            print(f"[       OK ] {name}, where GetParam() = 0 (0 ms)", flush=True)
        else:
            print(f"[       OK ] {name} (0 ms)", flush=True)
    if mode == "fails-together":
        return 99 if len(wanted) > 1 else 0
    if "Exit.LeaksAtExit" in wanted:
        print("==1== 1 bytes definitely lost", flush=True)
        return 99
    return status


def check(work):
    os.makedirs(work, exist_ok=True)
    listed, report = f"{work}/tests", f"{work}/report"
    program = [sys.executable, os.path.abspath(__file__), "--play"]
    runner = [sys.executable, f"{HERE}/suite_run.py"]
    cmake = sys.argv[2]
    subprocess.run(runner + ["list", listed, "", *program], check=True)
    with open(listed) as f:
        got = f.read().split()
    problems = [] if got == TESTS else [f"listed {got}"]

    want = {"A.Passes": "passed", "A.Fails": "failed", "A.Crashes": "failed", "A.AfterTheCrash": "passed",
            "B.Hangs": "failed", "B.Skips": "skipped", "P/C.Param/0": "passed", "Exit.LeaksAtExit": "failed",
            "Exit.Clean": "passed"}

    def result(name):
        """How ctest sees the test: passed, failed or skipped, and its output."""
        done = subprocess.run([cmake, f"-DRESULT={report}/{TESTS.index(name)}", "-P", f"{HERE}/suite_result.cmake"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if "suite_run: skipped by the program" in done.stdout:
            return "skipped", done.stdout
        return ("passed" if done.returncode == 0 else "failed"), done.stdout

    says = {"A.Fails": "expected 1, got 2", "A.Crashes": "ended inside this test", "B.Hangs": "killed after 2 s",
            "Exit.LeaksAtExit": "definitely lost"}
    # Alone or not, a test's result is the same.
    for jobs, alone in ((1, ""), (3, ""), (2, "A.*:*Param*")):
        subprocess.run(runner + ["run", listed, report, str(jobs), "2", alone, *program], check=True)
        for name, status in want.items():
            got, output = result(name)
            if got != status:
                problems.append(f"jobs {jobs}: {name} {got}, not {status}:\n{output}")
            if name in says and says[name] not in output:
                problems.append(f"jobs {jobs}: {name}'s output lacks {says[name]!r}:\n{output}")

    # A scanner this processor lacks: the tests not yet done are skipped.
    env = dict(os.environ, PLAY_MODE="scanner-missing")
    subprocess.run(runner + ["run", listed, report, "1", "2", "", *program], check=True, env=env)
    got, output = result("Exit.LeaksAtExit")
    if got != "skipped":
        problems.append(f"exit 77 inside a test: {got}, not skipped:\n{output}")
    # A failure no test owns that no test shows alone fails the run itself.
    env = dict(os.environ, PLAY_MODE="fails-together")
    done = subprocess.run(runner + ["run", listed, report, "1", "2", "", *program], env=env,
                          stdout=subprocess.PIPE, text=True)
    if done.returncode == 0 or "no test to name" not in done.stdout:
        problems.append(f"a failure of tests run together passed:\n{done.stdout}")
    for p in problems:
        print("suite_run_check:", p)
    print(f"suite_run_check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--play":
        sys.exit(play(sys.argv[2:]))
    sys.exit(check(sys.argv[1]))
