# SPDX-License-Identifier: MIT
"""Checks what a release archive holds, as its users take it: one folder
named after the archive around everything; the licence and documents, and
a README that links to nothing the archive lacks; a pkg-config file that
describes the library as it is; CR LF line endings in every text file of a Windows zip (and
LF in the tarball), and a stripped library, whose debug information the
build folder keeps; the 32-bit DLL is at most 96 KB; the Linux library asks
for no glibc newer than 2.17.

usage: release_contents_check.py ARCHIVE OBJDUMP BUILD_DIR
"""
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

archive, objdump, build_dir = sys.argv[1:4]
problems = []

if archive.endswith(".zip"):
    with zipfile.ZipFile(archive) as z:
        files = {name: z.read(name) for name in z.namelist()}
    docs = ""
else:
    with tarfile.open(archive) as t:
        files = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isreg()}
    docs = "share/doc/rowfetch/"

root = re.sub(r"\.(zip|tar\.gz)$", "", os.path.basename(archive))
outside = sorted(name for name in files if not name.startswith(root + "/"))
if outside:
    problems.append(f"outside the folder {root}/: {outside[:5]}")
files = {name[len(root) + 1:]: data for name, data in files.items() if name.startswith(root + "/")}

for name in ("LICENSE", "README.md", "CHANGELOG.md", "hosts/python/rowfetch.py", "hosts/python/rowfetch_dask.py"):
    if docs + name not in files:
        problems.append(f"no {docs + name}")
if not files.get(docs + "LICENSE", b"").startswith(b"MIT License"):
    problems.append("LICENSE is not the MIT licence")
readme = files.get(docs + "README.md", b"").decode("utf-8")
for target in re.findall(r"\]\(([^)#]+)\)", readme):
    if "://" not in target and docs + target not in files:
        problems.append(f"README.md links to {target}, which the archive lacks")
for word in ("DEVELOPING.md", "tools/", "examples/", "tests/", "bench/", "rowcat"):
    if word in readme:
        problems.append(f"README.md names {word}, which the archive lacks")
pc = files.get("lib/pkgconfig/rowfetch.pc", b"").decode()
if "Description: Reads text files line by line, one or many lines a call" not in pc:
    problems.append("lib/pkgconfig/rowfetch.pc does not describe the library as it is: " + pc)

texts = [name for name, data in files.items() if b"\0" not in data]
for name in texts:
    data = files[name]
    bare = data.count(b"\n") - data.count(b"\r\n")
    if archive.endswith(".zip") and bare:
        problems.append(f"{name}: {bare} line(s) end in LF alone")
    if not archive.endswith(".zip") and data.count(b"\r\n") and not name.endswith(".bas"):
        problems.append(f"{name}: CR LF in the tarball")

libraries = [n for n in files if n.endswith(".dll") or ".so." in n and not n.endswith(".debug")]
if not libraries:
    problems.append("no library")
for name in libraries:
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, os.path.basename(name))
        with open(path, "wb") as f:
            f.write(files[name])
        sections = subprocess.run([objdump, "-h", path], capture_output=True, text=True).stdout
        if ".so." in name:
            listing = subprocess.run([objdump, "-T", "-p", path], capture_output=True, text=True).stdout
            for version in sorted(set(re.findall(r"GLIBC_(\d+)\.(\d+)", listing))):
                if tuple(map(int, version)) > (2, 17):
                    problems.append(f"{name} needs GLIBC_{'.'.join(version)}; the floor is glibc 2.17")
    if ".debug_" in sections:
        problems.append(f"{name} carries debug information")
    if ".gnu_debuglink" not in sections:
        problems.append(f"{name} does not name its debug file")
    if not os.path.exists(os.path.join(build_dir, os.path.basename(name) + ".debug")):
        problems.append(f"the build folder has no {os.path.basename(name)}.debug")
    # 84 KB in 1.10.0, of which the SSSE3 narrowing's code and shuffle
    # tables are 14: a jump past this is something linked in by mistake.
    if "windows-x86" in archive and len(files[name]) > 96 * 1024:
        problems.append(f"{name} is {len(files[name])} bytes, more than 96 KB")
    print(f"{name}: {len(files[name])} bytes")

if problems:
    sys.exit(f"{archive}:\n  " + "\n  ".join(problems))
print(f"{archive}: {os.path.getsize(archive)} bytes; {len(texts)} text files checked")
