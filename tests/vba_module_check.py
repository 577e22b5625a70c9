# SPDX-License-Identifier: MIT
"""No VBA compiler runs here; this checks what can be checked of the VBA /
VB6 module: CR LF line endings, "Attribute VB_Name" first, the same Declare
statements in the VBA7 and the older branch (PtrSafe and LongPtr aside),
and every function it declares from rowfetch.dll exported by the library.

usage: vba_module_check.py MODULE LIBRARY nm|objdump TOOL
"""
import re
import subprocess
import sys

module, library, kind, tool = sys.argv[1:5]
data = open(module, "rb").read()
if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
    sys.exit(f"{module}: not every line ends in CR LF")
lines = data.decode("ascii").split("\r\n")
if not re.fullmatch(r'Attribute VB_Name = "\w+"', lines[0]):
    sys.exit(f"{module}: the first line is not Attribute VB_Name: {lines[0]}")

branches = {"vba7": [], "older": []}
branch = None
for line in lines:
    if line == "#If VBA7 Then":
        branch = "vba7"
    elif line == "#Else":
        branch = "older"
    elif line == "#End If":
        branch = None
    elif re.match(r"(Public |Private )?Declare ", line):
        if branch is None:
            sys.exit(f"{module}: a Declare outside #If VBA7: {line}")
        branches[branch].append(line.replace("PtrSafe ", "").replace("LongPtr", "Long"))
if not branches["vba7"] or branches["vba7"] != branches["older"]:
    sys.exit(f"{module}: the VBA7 and older branches declare different functions:\n"
             + "\n".join(branches["vba7"]) + "\n--- and\n" + "\n".join(branches["older"]))

if kind == "nm":
    listing = subprocess.run([tool, "-D", "--defined-only", library], capture_output=True, text=True).stdout
    exports = set(re.findall(r" T (\w+)$", listing, re.M))
else:
    listing = subprocess.run([tool, "-p", library], capture_output=True, text=True).stdout
    exports = set(re.findall(r"^\t\[ *\d+\] (\w+)$", listing, re.M))
for line in branches["vba7"]:
    if 'Lib "rowfetch.dll"' not in line:
        continue
    alias = re.search(r'Alias "(\w+)"', line)
    name = alias.group(1) if alias else re.search(r"(?:Function|Sub) (\w+)", line).group(1)
    if name not in exports:
        sys.exit(f"{module} declares {name}, which {library} does not export ({sorted(exports)})")
print(f"{module}: CR LF, {len(branches['vba7'])} declarations in both branches, all exported")
