#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs a folder into a .zip or .tar.gz that is the same byte for byte
whenever the folder's files are, under one folder named after the archive
(rowfetch-1.6.0-linux-x86_64/ for rowfetch-1.6.0-linux-x86_64.tar.gz): entries sorted by name, every entry dated
DATE at midnight UTC, owner root, no access or change times, and no time
in the gzip header.  (cmake -E tar records the files' change times, which
no build can fix.)  A .zip is for Windows: its text files (those with no
NUL byte) get CR LF line endings, as Notepad, the VBA editor's Import and
VB6 expect.

usage: pack-archive.py ARCHIVE FOLDER YYYY-MM-DD
"""
import calendar
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(folder, root):
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            path = os.path.join(top, name)
            yield root + "/" + os.path.relpath(path, folder).replace(os.sep, "/"), path


def root_of(archive):
    """The folder an archive unpacks into: its name less .zip or .tar.gz."""
    name = os.path.basename(archive)
    for extension in (".zip", ".tar.gz"):
        if name.endswith(extension):
            return name[:-len(extension)]
    return name


def windows_text(data):
    """data with every bare LF made CR LF; binary files (with a NUL) as they are."""
    if b"\0" in data:
        return data
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def pack_zip(archive, folder, date):
    with zipfile.ZipFile(archive, "w") as z:
        for name, path in sorted(entries(folder, root_of(archive))):
            info = zipfile.ZipInfo(name, date_time=date[:6])
            info.create_system = 3  # Unix: the mode below is kept
            info.external_attr = (os.stat(path).st_mode & 0o777 | 0o100000) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, windows_text(f.read()), compresslevel=9)


def pack_tar_gz(archive, folder, date):
    mtime = calendar.timegm(date)
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path in sorted(entries(folder, root_of(archive))):
            info = tar.gettarinfo(path, arcname=name)
            info.mtime = mtime
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if info.isreg():
                with open(path, "rb") as f:
                    tar.addfile(info, f)
            else:
                tar.addfile(info)
    with open(archive, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as gz:
            gz.write(data.getvalue())


def main():
    archive, folder, day = sys.argv[1:4]
    date = time.strptime(day, "%Y-%m-%d")
    if archive.endswith(".zip"):
        pack_zip(archive, folder, date)
    else:
        pack_tar_gz(archive, folder, date)


if __name__ == "__main__":
    main()
