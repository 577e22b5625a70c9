# SPDX-License-Identifier: MIT
"""The NuGet package as its users take it.

usage: nuget_check.py MODE SOURCE_DIR VERSION X86_ZIP X64_ZIP TARBALL WORK
  make    makes the package in WORK/package twice, from two folders, and
          checks it is the same bytes both times and holds what it must:
          the assembly and its documentation, the three libraries of the
          release archives, the licence, readme and repository fields;
          then made from a clone whose origin is a folder it names no
          repository, and with ROWFETCH_REPOSITORY_URL a public address
          (credentials left out) it names that one, with its commit
  dotnet  a new console project adds it from that folder
          (dotnet add package), builds, and reads a file through
          RowReader: the runtime must load librowfetch.so from the package
  mono    Mono's nuget client installs it, and a program compiled by mcs
          against its assembly reads the file

Prints "skipped: ..." and exits with 77 when a tool or an archive it
needs is missing.
"""
import os
import re
import runpy
import shutil
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ET
import zipfile
from concurrent.futures import ThreadPoolExecutor

SKIP = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


def run(command, timeout=600, **kw):
    done = subprocess.run(command, capture_output=True, timeout=timeout, **kw)
    if done.returncode != 0:
        sys.stdout.write(done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace"))
        sys.exit(f"failed ({done.returncode}): {' '.join(command)}")
    return done


def make_nuget(source, version, archives, folder, url=None):
    """The package make-nuget.py makes in folder, from source; url: the
    ROWFETCH_REPOSITORY_URL it is given (None: none)."""
    env = dict(os.environ)
    env.pop("ROWFETCH_REPOSITORY_URL", None)
    if url is not None:
        env["ROWFETCH_REPOSITORY_URL"] = url
    done = subprocess.run([sys.executable, f"{source}/cmake/make-nuget.py", f"{folder}/out",
                           f"{folder}/work", version, source, *archives],
                          capture_output=True, text=True, timeout=600, env=env)
    sys.stdout.write(done.stdout + done.stderr)
    if done.returncode == SKIP:
        sys.exit(SKIP)
    if done.returncode != 0:
        sys.exit("make-nuget.py failed")
    return done.stdout.strip().splitlines()[-1]


def made_nugets(source, version, archives, jobs):
    """make_nuget for each (folder, url) of jobs, in order.  Two at a time:
    a pack takes about 15 s, mostly on one core, and the packs were the
    longest test of the preset, at its end."""
    with ThreadPoolExecutor(max_workers=2) as pool:
        made = [pool.submit(make_nuget, source, version, archives, folder, url) for folder, url in jobs]
        return [package.result() for package in made]


def make(source, version, archives, work):
    url = os.environ.get("ROWFETCH_REPOSITORY_URL")
    packages = made_nugets(source, version, archives, [(f"{work}/{folder}", url) for folder in ("a", "other/b")])
    first, second = (open(p, "rb").read() for p in packages)
    if first != second:
        sys.exit("the package differs when made from another folder")
    os.makedirs(f"{work}/package", exist_ok=True)
    shutil.copy(packages[0], f"{work}/package")
    return packages[0]


def pe_machine(data):
    at = int.from_bytes(data[0x3C:0x40], "little")
    assert data[at:at + 4] == b"PE\0\0", "not a PE file"
    return int.from_bytes(data[at + 4:at + 6], "little")


def check_contents(package, version, archives, source):
    problems = []
    with zipfile.ZipFile(package) as z:
        names = set(z.namelist())
        want = {"Rowfetch.nuspec", "README.md", "lib/netstandard2.0/Rowfetch.dll", "lib/netstandard2.0/Rowfetch.xml",
                "lib/net8.0/Rowfetch.dll", "lib/net8.0/Rowfetch.xml",
                "runtimes/win-x86/native/rowfetch.dll", "runtimes/win-x64/native/rowfetch.dll",
                "runtimes/linux-x64/native/librowfetch.so"}
        packaging = {n for n in names if n.startswith(("_rels/", "package/")) or n == "[Content_Types].xml"}
        if names - packaging != want:
            problems.append(f"entries: missing {sorted(want - names)}, unexpected {sorted(names - packaging - want)}")
        x86, x64, linux = archives
        expected = {}
        for path, archive in (("runtimes/win-x86/native/rowfetch.dll", x86), ("runtimes/win-x64/native/rowfetch.dll", x64)):
            with zipfile.ZipFile(archive) as a:
                expected[path] = a.read(next(n for n in a.namelist() if n.endswith("/bin/rowfetch.dll")))
        with tarfile.open(linux) as t:
            expected["runtimes/linux-x64/native/librowfetch.so"] = t.extractfile(
                next(n for n in t.getnames() if n.endswith(f"/lib/librowfetch.so.{version}"))).read()
        for path, data in expected.items():
            if path in names and z.read(path) != data:
                problems.append(f"{path} is not the library of its release archive")
        if pe_machine(expected["runtimes/win-x86/native/rowfetch.dll"]) != 0x14C:
            problems.append("win-x86 holds no 32-bit x86 DLL")
        if pe_machine(expected["runtimes/win-x64/native/rowfetch.dll"]) != 0x8664:
            problems.append("win-x64 holds no x86-64 DLL")
        so = expected["runtimes/linux-x64/native/librowfetch.so"]
        if so[:5] != b"\x7fELF\x02" or int.from_bytes(so[18:20], "little") != 62:
            problems.append("linux-x64 holds no x86-64 ELF library")
        docs = z.read("lib/netstandard2.0/Rowfetch.xml").decode()
        for member in ("T:Rowfetch.RowReader", "M:Rowfetch.RowReader.Lines(System.Text.Encoding)",
                       "M:Rowfetch.RowReader.Blocks", "T:Rowfetch.RowFile",
                       "T:Rowfetch.RowFetchNative", "T:Rowfetch.RowFetchException", "T:Rowfetch.RowFetchOptions"):
            if f'name="{member}"' not in docs:
                problems.append(f"the XML documentation has no {member}")
        if "M:Rowfetch.RowFile.ReadLinesAsync" not in z.read("lib/net8.0/Rowfetch.xml").decode():
            problems.append("the .NET 8 assembly's documentation has no RowFile.ReadLinesAsync")
        if z.read("README.md") != open(f"{source}/packaging/nuget/README.md", "rb").read():
            problems.append("README.md is not packaging/nuget/README.md")
        ns = {"n": "http://schemas.microsoft.com/packaging/2012/06/nuspec.xsd"}
        meta = ET.fromstring(z.read("Rowfetch.nuspec")).find("n:metadata", ns)
        field = lambda name: meta.find(f"n:{name}", ns)
        checks = [
            (field("id").text == "Rowfetch", "id"),
            (field("version").text == version, "version"),
            (field("license") is not None and field("license").get("type") == "expression"
             and field("license").text == "MIT", "licence expression MIT"),
            (field("readme") is not None and field("readme").text == "README.md", "readme"),
            (field("description") is not None and len(field("description").text) > 40, "description"),
        ]
        checks += repository_checks(field("repository"), source, repository_url(source))
        groups = [g.get("targetFramework") for g in meta.iter(f"{{{ns['n']}}}group")]
        checks.append((sorted(groups) == [".NETStandard2.0", "net8.0"],
                       f"two dependency groups, .NETStandard2.0 and net8.0 (have {groups})"))
        problems += [f"nuspec: wrong or missing {what}" for ok, what in checks if not ok]
    if problems:
        sys.exit("\n".join(problems))
    print(f"{os.path.basename(package)}: {os.path.getsize(package)} bytes, the same from two folders; "
          f"{len(names)} entries as they must be")


def git(source, *args):
    done = subprocess.run(["git", "-C", source, *args], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


def repository_url(source):
    """The address the package must name: ROWFETCH_REPOSITORY_URL or the
    origin, when it is a public one (make-nuget.py says which are)."""
    url = os.environ.get("ROWFETCH_REPOSITORY_URL") or git(source, "remote", "get-url", "origin")
    return url if re.match(r"(https?|ssh|git)://[^/@]+\.[^/]+/|[\w.-]+@[\w-]+(\.[\w-]+)+:", url) else ""


def repository_checks(repository, source, url):
    if not url:
        return [(repository is None, f"no repository (have {None if repository is None else repository.attrib})")]
    return [(repository is not None and repository.get("type") == "git", "repository type git"),
            (repository is not None and repository.get("url") == url, f"repository url {url}"),
            (repository is not None and repository.get("commit") == git(source, "rev-parse", "HEAD"),
             "repository commit")]


def check_repository(source, version, archives, work):
    """From a clone whose origin is this checkout's folder: no repository,
    and no path of this machine in the nuspec; told a public address with
    credentials in it: that address without them."""
    clone = f"{work}/clone"
    run(["git", "clone", "--quiet", source, clone])
    if not git(clone, "remote", "get-url", "origin"):
        sys.exit("the clone has no origin")
    problems = []
    # A folder or a file: URL given as the address is no public one, as
    # the origin is not: the same package as the origin's case, so only
    # the choice is checked for them, without a pack each.
    public_repository = runpy.run_path(f"{source}/cmake/make-nuget.py")["public_repository"]
    for url in (clone, "file://" + clone):
        if public_repository(url) != "":
            problems.append(f"told {url}: taken for a public address")
    cases = ((None, ""),
             ("https://builder:secret@example.org/rowfetch/rowfetch.git", "https://example.org/rowfetch/rowfetch.git"))
    packages = made_nugets(clone, version, archives, [(f"{work}/clone-{i}", url) for i, (url, _) in enumerate(cases)])
    for (url, want), package in zip(cases, packages):
        with zipfile.ZipFile(package) as z:
            nuspec = z.read("Rowfetch.nuspec").decode()
            everything = b"".join(z.read(name) for name in z.namelist())
        ns = {"n": "http://schemas.microsoft.com/packaging/2012/06/nuspec.xsd"}
        repository = ET.fromstring(nuspec).find("n:metadata", ns).find("n:repository", ns)
        told = "origin, a folder" if url is None else url
        problems += [f"made from a clone, told {told}: wrong or missing {what}"
                     for ok, what in repository_checks(repository, clone, want) if not ok]
        for secret in (clone.encode(), b"secret"):
            if secret in everything:
                problems.append(f"made from a clone, told {told}: the package holds {secret.decode()!r}")
    if problems:
        sys.exit("\n".join(problems))
    print("made from a clone whose origin is a folder: no repository, no path of the machine; "
          "told a public address: that address, without its credentials")


# The sample under a name that only UTF-8 reaches on every system.
def sample(source, work):
    name = f"{work}/sample-é€.txt"
    shutil.copy(f"{source}/examples/sample.txt", name)
    return name, open(f"{source}/examples/sample.expected", "rb").read()


PROGRAM = """using System;
using System.IO;
using Rowfetch;

static class Program
{
    static void Main(string[] args)
    {
        using (Stream output = Console.OpenStandardOutput())
        using (var reader = new RowReader(args[0]))
            foreach (byte[] row in reader.Rows()) {
                output.Write(row, 0, row.Length);
                output.WriteByte((byte)'\\n');
            }
        foreach (string map in File.ReadLines("/proc/self/maps"))
            if (map.Contains("librowfetch"))
                Console.Error.WriteLine(map.Substring(map.IndexOf('/')));
    }
}
"""


def compare(what, done, expected):
    if done.stdout != expected:
        sys.exit(f"{what}: the rows differ from examples/sample.expected:\n{done.stdout[:400]!r}")


def without_library_path():
    env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1",
               DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1")
    env.pop("LD_LIBRARY_PATH", None)
    return env


def made_package(work, version):
    """The folder release_nuget.make left the package in."""
    folder = f"{work}/package"
    if not os.path.exists(f"{folder}/Rowfetch.{version}.nupkg"):
        skip(f"no package in {folder} (release_nuget.make was skipped)")
    return folder


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def check_dotnet(source, version, work):
    dotnet = shutil.which("dotnet")
    if not dotnet:
        skip("no dotnet on this machine")
    folder = made_package(work, version)
    app = f"{work}/dotnet"
    shutil.rmtree(app, ignore_errors=True)
    # Its own package cache: never a Rowfetch of the same version from before.
    env = dict(without_library_path(), NUGET_PACKAGES=fresh(f"{work}/dotnet-packages"))
    run([dotnet, "new", "console", "-o", app, "-n", "Reader"], env=env)
    run([dotnet, "add", "package", "Rowfetch", "--version", version, "--source", folder], cwd=app, env=env)
    with open(f"{app}/Program.cs", "w") as f:
        f.write(PROGRAM)
    run([dotnet, "build", "-c", "Release", "-o", f"{app}/out", "--nologo"], cwd=app, env=env)
    name, expected = sample(source, work)
    done = run([dotnet, f"{app}/out/Reader.dll", name], env=env, timeout=120)
    compare("dotnet", done, expected)
    loaded = set(done.stderr.decode().split())
    if loaded != {f"{app}/out/runtimes/linux-x64/native/librowfetch.so"}:
        sys.exit(f"dotnet: the library came from {sorted(loaded)}, not the package's runtimes/linux-x64/native")
    print(f"dotnet: a new console project added Rowfetch {version} and read {os.path.basename(name)} "
          f"through the package's librowfetch.so")


def check_mono(source, version, work):
    tools = {tool: shutil.which(tool) for tool in ("nuget", "mono", "mcs")}
    missing = [tool for tool, path in tools.items() if not path]
    if missing:
        skip(f"no {' '.join(missing)} on this machine")
    facade = os.path.join(os.path.dirname(os.path.realpath(tools["mono"])), "..", "lib", "mono", "4.5",
                          "Facades", "netstandard.dll")
    if not os.path.exists(facade):
        skip("no netstandard.dll facade for Mono on this machine (Debian's mono-devel has it)")
    folder = made_package(work, version)
    mono_dir = fresh(f"{work}/mono")
    os.makedirs(f"{mono_dir}/bin")
    env = dict(without_library_path(), HOME=mono_dir)  # nuget 2.x keeps a cache and settings under HOME
    run([tools["nuget"], "install", "Rowfetch", "-Version", version, "-Source", folder,
         "-OutputDirectory", f"{mono_dir}/packages", "-NonInteractive"], env=env)
    installed = f"{mono_dir}/packages/Rowfetch.{version}"
    # As a packages.config project copies its reference, with the library
    # beside it by hand (the README says so).
    shutil.copy(f"{installed}/lib/netstandard2.0/Rowfetch.dll", f"{mono_dir}/bin")
    shutil.copy(f"{installed}/runtimes/linux-x64/native/librowfetch.so", f"{mono_dir}/bin")
    with open(f"{mono_dir}/Program.cs", "w") as f:
        f.write(PROGRAM)
    run([tools["mcs"], "-warnaserror", f"-r:{mono_dir}/bin/Rowfetch.dll", f"-r:{facade}",
         f"-out:{mono_dir}/bin/Program.exe", f"{mono_dir}/Program.cs"], env=env)
    name, expected = sample(source, work)
    done = run([tools["mono"], f"{mono_dir}/bin/Program.exe", name], env=env, timeout=120)
    compare("mono", done, expected)
    print(f"mono: nuget installed Rowfetch {version}; a program compiled against its assembly read "
          f"{os.path.basename(name)}")


def main():
    mode, source, version, x86, x64, tarball, work = sys.argv[1:8]
    archives = [x86, x64, tarball]
    if mode == "make":
        for archive in archives:
            if not os.path.exists(archive):
                skip(f"no {archive}: the package takes the libraries of the three release archives "
                     "(tools/test makes the Windows presets' first)")
        shutil.rmtree(work, ignore_errors=True)
        check_contents(make(source, version, archives, work), version, archives, source)
        check_repository(source, version, archives, work)
    elif mode == "dotnet":
        check_dotnet(source, version, work)
    elif mode == "mono":
        check_mono(source, version, work)
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
