#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the Python wheel of a build: the package rowfetch (the module
examples/python/rowfetch.py as its __init__.py) with the build's library
beside it, the module rowfetch_dask (found beside MODULE), and the metadata pip reads (METADATA, WHEEL, RECORD with
hashes, the licence).  The same inputs give the same bytes: entries in a
fixed order, all dated DATE.

usage: make-wheel.py OUT_DIR VERSION TAG MODULE LIBRARY LIBRARY_NAME LICENSE YYYY-MM-DD
  TAG: the platform tag, such as manylinux_2_17_x86_64, win32, win_amd64
"""
import base64
import hashlib
import os
import sys
import time
import zipfile

SUMMARY = "Read text files line by line, fast: many lines a call through the rowfetch library"


def metadata(version):
    return f"""Metadata-Version: 2.1
Name: rowfetch
Version: {version}
Summary: {SUMMARY}
License: MIT
Requires-Python: >=3.8
Classifier: License :: OSI Approved :: MIT License
Classifier: Programming Language :: Python :: 3
Classifier: Operating System :: Microsoft :: Windows
Classifier: Operating System :: POSIX :: Linux
Description-Content-Type: text/markdown

# rowfetch

The rowfetch library and its Python module, which reads text files line by
line through it, many lines a call:

    import rowfetch
    lib = rowfetch.load()                 # the library in this package
    with rowfetch.Lines(lib, "input.txt") as lines:
        for line in lines:
            ...

`Rows` gives bytes, `Lines` str; `options=` reads byte-order marks, UTF-16
and lines ended by CR; `rowfetch.follow()` follows a log being written.
"""


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def main():
    out_dir, version, tag, module, library, library_name, licence, day = sys.argv[1:9]
    date = time.strptime(day, "%Y-%m-%d")[:6]
    info = f"rowfetch-{version}.dist-info"
    read = lambda path: open(path, "rb").read()
    files = [
        ("rowfetch/__init__.py", read(module)),
        ("rowfetch_dask.py", read(os.path.join(os.path.dirname(module), "rowfetch_dask.py"))),
        (f"rowfetch/{library_name}", read(library)),
        (f"{info}/LICENSE", read(licence)),
        (f"{info}/METADATA", metadata(version).encode()),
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
