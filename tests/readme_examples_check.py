# SPDX-License-Identifier: MIT
"""Fails unless every C#, Pascal, VB and Python block in README.md is an
excerpt of the host file that the tests build and the archives ship:
its lines, indentation aside, stand in that file in the same order, one
after another.

usage: readme_examples_check.py SOURCE_DIR
"""
import re
import sys

source = sys.argv[1]
hosts = {
    "csharp": "examples/csharp/RowFetchNative.cs",
    "pascal": "examples/pascal/rowfetchapi.pas",
    "vb": "examples/vba/RowFetchApi.bas",
    "python": ("examples/python/rowfetch.py", "examples/python/rowfetch_dask.py"),
}
readme = open(f"{source}/README.md", encoding="utf-8").read()
blocks = re.findall(r"^```(\w+)\n(.*?)^```$", readme, re.M | re.S)
problems, checked = [], 0
for language, block in blocks:
    if language not in hosts:
        continue
    want = [line.strip() for line in block.splitlines()]
    paths = hosts[language] if isinstance(hosts[language], tuple) else (hosts[language],)
    for path in paths:
        have = [line.strip() for line in open(f"{source}/{path}", encoding="utf-8").read().splitlines()]
        if any(have[i:i + len(want)] == want for i in range(len(have) - len(want) + 1)):
            break
    else:
        problems.append(f"a {language} block is not an excerpt of {' or '.join(paths)}:\n{block}")
    checked += 1
for language in hosts:
    if not any(found == language for found, _ in blocks):
        problems.append(f"README.md shows no {language} block")
if problems:
    sys.exit("\n".join(problems))
print(f"README.md: {checked} host blocks, each an excerpt of its host file")
