# SPDX-License-Identifier: MIT
"""Checks a Python wheel of rowfetch as pip and its users take it: its
name's tags and WHEEL's agree; it holds the package and its library, and
its RECORD lists every file with the right hash and size; the package is
typed (py.typed) and its __version__ is the wheel's; the metadata has name,
version, author, licence, summary, classifiers, Requires-Python and the
package's README as its Markdown description; the library is of the width
its tag says (a PE or ELF header), and the Linux one asks for no glibc
newer than its manylinux tag.  With --install PYTHON: the wheel is
installed with pip, without an index, into a new virtual environment, and
a script there reads a file through Rows, Lines and blocks(), naming no
library.

usage: wheel_check.py WHEEL OBJDUMP [--install PYTHON]
"""
import base64
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

wheel, objdump = sys.argv[1:3]
problems = []
name = os.path.basename(wheel)
match = re.fullmatch(r"rowfetch-([0-9.]+)-py3-none-(\w+)\.whl", name)
if not match:
    sys.exit(f"{name}: not a rowfetch wheel's name")
version, tag = match.groups()
info = f"rowfetch-{version}.dist-info"

with zipfile.ZipFile(wheel) as z:
    files = {n: z.read(n) for n in z.namelist()}
library_name = "rowfetch.dll" if tag.startswith("win") else "librowfetch.so"
for path in ("rowfetch/__init__.py", "rowfetch/py.typed", "rowfetch_dask.py", f"rowfetch/{library_name}",
             f"{info}/METADATA", f"{info}/WHEEL", f"{info}/RECORD", f"{info}/LICENSE"):
    if path not in files:
        problems.append(f"no {path}")

wheel_file = files.get(f"{info}/WHEEL", b"").decode()
if f"Tag: py3-none-{tag}\n" not in wheel_file or "Root-Is-Purelib: false" not in wheel_file:
    problems.append(f"WHEEL does not say py3-none-{tag}, not pure:\n{wheel_file}")
meta = files.get(f"{info}/METADATA", b"").decode()
headers, _, description = meta.partition("\n\n")
fields = {}
for line in headers.splitlines():
    key, _, value = line.partition(": ")
    fields.setdefault(key, []).append(value)
for key, want in (("Name", "rowfetch"), ("Version", version), ("License", "MIT"), ("Requires-Python", ">=3.8"),
                  ("Description-Content-Type", "text/markdown"), ("Provides-Extra", "dask"),
                  ("Requires-Dist", 'dask[bag]; extra == "dask"')):
    if fields.get(key) != [want]:
        problems.append(f"METADATA's {key} is {fields.get(key)}, not {want!r}")
for key in ("Summary", "Author"):
    if len(fields.get(key, [""])[0]) < 5:
        problems.append(f"METADATA has no {key}")
for classifier in ("License :: OSI Approved :: MIT License", "Programming Language :: Python :: 3", "Typing :: Typed"):
    if classifier not in fields.get("Classifier", []):
        problems.append(f"METADATA lacks the classifier {classifier!r}")
if not description.startswith("# rowfetch\n") or "rowfetch.Lines(" not in description or "blocks()" not in description:
    problems.append(f"METADATA's description is not the package's README: {description[:80]!r}")
module_version = re.search(r'^__version__ = "([^"]+)"', files.get("rowfetch/__init__.py", b"").decode(), re.M)
if not module_version or module_version.group(1) != version:
    problems.append(f"rowfetch.__version__ is {module_version and module_version.group(1)}, the wheel {version}")

listed = {}
for line in files.get(f"{info}/RECORD", b"").decode().splitlines():
    path, digest, size = line.rsplit(",", 2)
    listed[path] = (digest, size)
for path, data in files.items():
    if path == f"{info}/RECORD":
        continue
    digest = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    if listed.get(path) != (digest, str(len(data))):
        problems.append(f"RECORD does not list {path} with its hash and size")

library = files.get(f"rowfetch/{library_name}", b"")
if tag.startswith("win"):
    pe = struct.unpack_from("<I", library, 0x3C)[0] if len(library) > 0x40 else 0
    machine = struct.unpack_from("<H", library, pe + 4)[0] if library[pe:pe + 4] == b"PE\0\0" else None
    if machine != {"win32": 0x14C, "win_amd64": 0x8664}.get(tag):
        problems.append(f"{library_name}: machine {machine} does not suit {tag}")
else:
    elf_class = library[4] if library[:4] == b"\x7fELF" else None
    if elf_class != (2 if tag.endswith("x86_64") else 1):
        problems.append(f"{library_name}: ELF class {elf_class} does not suit {tag}")
    floor = tuple(map(int, re.match(r"manylinux_(\d+)_(\d+)_", tag).groups()))
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, library_name)
        with open(path, "wb") as f:
            f.write(library)
        listing = subprocess.run([objdump, "-T", path], capture_output=True, text=True).stdout
    needed = {tuple(map(int, v)) for v in re.findall(r"GLIBC_(\d+)\.(\d+)", listing)}
    if not needed or max(needed) > floor:
        problems.append(f"{library_name} needs glibc {max(needed) if needed else '?'}; its tag says {floor}")

if "--install" in sys.argv and not problems:
    python = sys.argv[sys.argv.index("--install") + 1]
    with tempfile.TemporaryDirectory() as scratch:
        venv = os.path.join(scratch, "venv")
        subprocess.run([python, "-m", "venv", venv], check=True, timeout=300)
        bin_dir = os.path.join(venv, "bin")
        pip = subprocess.run([os.path.join(bin_dir, "python"), "-m", "pip", "install", "--no-index", wheel],
                             capture_output=True, text=True, timeout=300)
        if pip.returncode != 0:
            problems.append(f"pip install failed:\n{pip.stdout}\n{pip.stderr}")
        else:
            text = os.path.join(scratch, "input.txt")
            with open(text, "wb") as f:
                f.write(b"first\r\nsecond \xc3\xa9\n")
            script = ("import rowfetch, sys\n"
                      "with rowfetch.Rows(sys.argv[1]) as rows: print(list(rows))\n"
                      "with rowfetch.Lines(sys.argv[1]) as lines: print(list(lines))\n"
                      "with rowfetch.Rows(sys.argv[1]) as rows: print(list(rows.blocks()))\n"
                      "lib = rowfetch.load()\n"
                      "with rowfetch.Lines(lib, sys.argv[1], 'utf-8') as lines: print(list(lines))\n"
                      "print(rowfetch.__version__)\n")
            run = subprocess.run([os.path.join(bin_dir, "python"), "-c", script, text], capture_output=True,
                                 text=True, timeout=60, cwd=scratch, env={"PATH": bin_dir})
            want = ("[b'first', b'second \\xc3\\xa9']\n['first', 'second é']\n[b'first\\nsecond \\xc3\\xa9\\n']\n"
                    f"['first', 'second é']\n{version}\n")
            if run.returncode != 0 or run.stdout != want:
                problems.append(f"the installed wheel read {run.stdout!r}, status {run.returncode}\n{run.stderr}")

if problems:
    sys.exit(f"{name}:\n" + "\n".join(problems))
print(f"{name}: layout, tags, RECORD, metadata and library checked" + (", installed and used" if "--install" in sys.argv else ""))
