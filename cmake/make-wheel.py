#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the Python wheel of a build: the package rowfetch (the module
examples/python/rowfetch.py as its __init__.py, and py.typed) with the
build's library beside it, the module rowfetch_dask (found beside MODULE),
and the metadata pip reads (METADATA with packaging/python/README.md as its
description, WHEEL, RECORD with hashes, the licence).  The module's
__version__ must be VERSION.  The same inputs give the same bytes: entries in a
fixed order, all dated DATE.

usage: make-wheel.py OUT_DIR VERSION TAG MODULE LIBRARY LIBRARY_NAME LICENSE YYYY-MM-DD
  TAG: the platform tag, such as manylinux_2_17_x86_64, win32, win_amd64
"""
import base64
import hashlib
import os
import re
import sys
import time
import zipfile

SUMMARY = "Read text files line by line, faster than open(): many lines a call through the rowfetch library"
CLASSIFIERS = [
    "Development Status :: 5 - Production/Stable",
    "Intended Audience :: Developers",
    "License :: OSI Approved :: MIT License",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: 3 :: Only",
    "Programming Language :: C++",
    "Topic :: Text Processing",
    "Topic :: System :: Logging",
    "Typing :: Typed",
]


def metadata(version, description):
    fields = [
        "Metadata-Version: 2.1",
        "Name: rowfetch",
        f"Version: {version}",
        f"Summary: {SUMMARY}",
        "Author: The rowfetch authors",
        "License: MIT",
        "Keywords: text,lines,reader,log,utf-16,ctypes",
        "Requires-Python: >=3.8",
        "Provides-Extra: dask",  # rowfetch_dask's bags
        'Requires-Dist: dask[bag]; extra == "dask"',
        *(f"Classifier: {c}" for c in CLASSIFIERS),
        "Description-Content-Type: text/markdown",
    ]
    # The description is the message body, after one empty line.
    return "\n".join(fields) + "\n\n" + description


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def main():
    out_dir, version, tag, module, library, library_name, licence, day = sys.argv[1:9]
    date = time.strptime(day, "%Y-%m-%d")[:6]
    info = f"rowfetch-{version}.dist-info"
    read = lambda path: open(path, "rb").read()
    source = read(module)
    found = re.search(rb'^__version__ = "([^"]+)"', source, re.M)
    if not found or found.group(1).decode() != version:
        sys.exit(f"make-wheel.py: {module} says __version__ {found and found.group(1).decode()!r},"
                 f" the library is {version}")
    readme = os.path.join(os.path.dirname(module), "..", "..", "packaging", "python", "README.md")
    files = [
        ("rowfetch/__init__.py", source),
        ("rowfetch/py.typed", b""),  # the module's type hints are for checkers (PEP 561)
        ("rowfetch_dask.py", read(os.path.join(os.path.dirname(module), "rowfetch_dask.py"))),
        (f"rowfetch/{library_name}", read(library)),
        (f"{info}/LICENSE", read(licence)),
        (f"{info}/METADATA", metadata(version, read(readme).decode("utf-8")).encode()),
        (f"{info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: rowfetch make-wheel.py\n"
                           f"Root-Is-Purelib: false\nTag: py3-none-{tag}\n").encode()),
    ]
    record = "".join(record_line(name, data) for name, data in files) + f"{info}/RECORD,,\n"
    files.append((f"{info}/RECORD", record.encode()))
    wheel = os.path.join(out_dir, f"rowfetch-{version}-py3-none-{tag}.whl")
    with zipfile.ZipFile(wheel, "w") as z:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=date)
            entry.create_system = 3
            executable = name.endswith((".so", ".dll"))
            entry.external_attr = ((0o755 if executable else 0o644) | 0o100000) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data, compresslevel=9)
    print(wheel)


if __name__ == "__main__":
    main()
