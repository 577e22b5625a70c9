#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the NuGet package Rowfetch.<version>.nupkg with `dotnet pack`
(packaging/nuget/Rowfetch.csproj): the C# wrapper compiled for .NET
Standard 2.0 with its XML documentation, and the libraries of the three
release archives under runtimes/<rid>/native/, as users download them.

usage: make-nuget.py OUT_DIR WORK_DIR VERSION SOURCE_DIR X86_ZIP X64_ZIP LINUX_TARBALL

The package names its repository (url, type git, commit) only when
ROWFETCH_REPOSITORY_URL, or else the checkout's origin, is a public
address (https, http, ssh or git, or user@host:path), never a folder or
a file: URL; credentials in it are left out.

The same sources and archives give the same bytes from any WORK_DIR:
`dotnet pack` is deterministic but for the entries' times, which are set
to the date of the version's CHANGELOG.md entry, as in the archives.
Exits with 77 when `dotnet` is missing or cannot restore .NET Standard's
reference package (no NuGet source reachable), having said so.
"""
import ipaddress
import os
import re
import urllib.parse
import shutil
import subprocess
import sys
import tarfile
import zipfile


def member(names, suffix, what):
    found = [n for n in names if n.endswith(suffix)]
    if len(found) != 1:
        sys.exit(f"make-nuget: {what} holds {len(found)} files ending {suffix}, not one")
    return found[0]


def natives(version, x86, x64, linux):
    """The three libraries' bytes, by their path in the package."""
    out = {}
    for rid, archive in (("win-x86", x86), ("win-x64", x64)):
        with zipfile.ZipFile(archive) as z:
            out[f"runtimes/{rid}/native/rowfetch.dll"] = z.read(member(z.namelist(), "/bin/rowfetch.dll", archive))
    with tarfile.open(linux) as t:
        name = member(t.getnames(), f"/lib/librowfetch.so.{version}", linux)
        out["runtimes/linux-x64/native/librowfetch.so"] = t.extractfile(name).read()
    return out


def git(source, *args):
    """What git says of the sources' checkout, or "" outside one."""
    try:
        return subprocess.run(["git", "-C", source, *args], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def public_host(host):
    """A name with a dot, or an address outside the private and loopback ranges."""
    try:
        return ipaddress.ip_address(host).is_global
    except ValueError:
        return "." in host and not host.endswith((".local", ".localhost", ".internal"))


def public_repository(url):
    """url as a public address of the repository, without credentials, or ""
    for one that is not (a folder, a file: URL, this machine, nothing)."""
    url = url.strip()
    parts = urllib.parse.urlsplit(url)
    if parts.scheme in ("https", "http", "ssh", "git") and parts.hostname and public_host(parts.hostname):
        host = parts.hostname if ":" not in parts.hostname else f"[{parts.hostname}]"
        netloc = host + (f":{parts.port}" if parts.port else "")
        if parts.scheme == "ssh" and parts.username:  # ssh's user names an account, not a secret
            netloc = f"{parts.username}@{netloc}"
        return urllib.parse.urlunsplit((parts.scheme, netloc, parts.path, "", ""))
    # scp-like git@host.example:owner/name.git
    scp = re.fullmatch(r"([\w.-]+@)?([\w-]+(?:\.[\w-]+)+):(?!//)([^\\]+)", url)
    if scp and public_host(scp.group(2)):
        return url
    return ""


def release_date(source, version):
    changelog = open(os.path.join(source, "CHANGELOG.md"), encoding="utf-8").read()
    found = re.search(rf"^## {re.escape(version)} \((\d+)-(\d+)-(\d+)\)", changelog, re.M)
    if not found:
        sys.exit(f"make-nuget: CHANGELOG.md has no entry for {version}")
    return tuple(int(part) for part in found.groups()) + (0, 0, 0)


def redate(built, package, date):
    """package: built with every entry dated date, in the same order."""
    with zipfile.ZipFile(built) as z, zipfile.ZipFile(package, "w") as out:
        for info in z.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=date)
            entry.create_system, entry.external_attr = info.create_system, info.external_attr
            entry.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(entry, z.read(info), compresslevel=9)


def main():
    out_dir, work, version, source, x86, x64, linux = sys.argv[1:8]
    dotnet = shutil.which("dotnet")
    if not dotnet:
        print("make-nuget: skipped: no dotnet on this machine")
        sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    project = os.path.join(work, "project")
    os.makedirs(project)
    for name in ("Rowfetch.csproj", "README.md"):
        shutil.copy(os.path.join(source, "packaging", "nuget", name), project)
    paths = {}
    for path, data in natives(version, x86, x64, linux).items():
        local = os.path.join(work, "native", path)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(data)
        paths[path.split("/")[1]] = local
    properties = {
        "Version": version,
        "RowfetchSource": os.path.abspath(source),
        "RowfetchWinX86": paths["win-x86"],
        "RowfetchWinX64": paths["win-x64"],
        "RowfetchLinuxX64": paths["linux-x64"],
    }
    repository = public_repository(os.environ.get("ROWFETCH_REPOSITORY_URL") or git(source, "remote", "get-url", "origin"))
    if repository:
        properties.update(RepositoryUrl=repository, RepositoryType="git",
                          RepositoryCommit=git(source, "rev-parse", "HEAD"))
    else:
        # Nothing for the SDK's source link to find either: no folder of
        # this machine goes into the package or its PDB.
        properties.update(PublishRepositoryUrl="false", EnableSourceLink="false",
                          EnableSourceControlManagerQueries="false")
    env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1",
               DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1")
    pack = [dotnet, "pack", os.path.join(project, "Rowfetch.csproj"), "-c", "Release", "--nologo",
            "-o", os.path.join(work, "out")] + [f"-p:{k}={v}" for k, v in properties.items() if v]
    done = subprocess.run(pack, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stdout.write(done.stdout + done.stderr)
        if "NU1101" in done.stdout or "NU1301" in done.stdout or "Unable to load the service index" in done.stdout:
            print("make-nuget: skipped: no NuGet source could give .NET Standard 2.0's reference package")
            sys.exit(77)
        sys.exit(f"make-nuget: dotnet pack failed ({done.returncode})")
    built = os.path.join(work, "out", f"Rowfetch.{version}.nupkg")
    os.makedirs(out_dir, exist_ok=True)
    package = os.path.join(out_dir, os.path.basename(built))
    redate(built, package, release_date(source, version))
    print(package)


if __name__ == "__main__":
    main()
