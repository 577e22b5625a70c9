# SPDX-License-Identifier: MIT
"""No VBA compiler runs here; this checks what can be checked of the VBA /
VB6 module: CR LF line endings, "Attribute VB_Name" first, the same Declare
statements in the VBA7 and the older branch (PtrSafe and LongPtr aside),
every function it declares from rowfetch.dll exported by the library;
the errors it raises are VBA's own for the same causes (the table of
RowFetchErrorNumber, and every Err.Raise going through it); ReadAllLines
skips a byte-order mark unless told otherwise and raises again with the
system's code it failed with; NextLines makes its batch buffer once, not
at every call; NextLines and NextLongRow know a reader's
ROWFETCH_WHOLE_LINES, grow a line by doubling, and NextLongRow measures a
numbered reader's lines by their line feeds (RowFetchManyEx), not up to a
NUL.

The follower (RowFetchFollow, NextFollowed) is rowfetchapi.pas's
TRowReader.Follow written again: NextFollowed takes the steps of
FetchFollowed in the same order (a Stop, a name with no file yet, the
next line, the old file's end and its spare after a rotation, a
truncation, a replaced name, the wait); a name that names no file (2, 3)
is waited for, other reasons raised; the wait calls DoEvents and ends at
RowFetchStopFollow; RowFetchFollowPosition is, like TRowReader.Position,
a held line's start, else the end of the last line of the batch handed
out (FollowTakenEnd: by bytes where none was dropped, else by passing the
rows taken again from the batch's start, or from the start of the line of
pieces whose rest begins it), and the reader goes back to the batch's end
before the next batch.  At a rotation a line with pieces held is read
again by the spare from its start; without a spare an unfinished last
line raises; a pipe's end (ERROR_SEEK_ON_DEVICE) ends the follower; a
negative Position is refused at once, and a failed RowFetchFollow closes
its readers.  This reads the code's shape; that it
runs as it reads is checked only by the Pascal follower's own test
(ziprows --exactly-once and --edges).

usage: vba_module_check.py MODULE LIBRARY nm|objdump TOOL
  (the Pascal unit is read from ../pascal/rowfetchapi.pas beside MODULE)
"""
import os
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

def procedure(name):
    """The lines of the Function or Sub called name."""
    start = next((i for i, line in enumerate(lines)
                  if re.match(rf"(Public |Private )?(Function|Sub) {name}\(", line)), None)
    if start is None:
        sys.exit(f"{module}: no procedure {name}")
    end = next(i for i in range(start, len(lines)) if re.match(r"End (Function|Sub)$", lines[i]))
    return lines[start:end + 1]


# Windows' code -> VBA's number, as Open and Line Input # raise them.
causes = {2: 53,    # ERROR_FILE_NOT_FOUND: File not found
          3: 76,    # ERROR_PATH_NOT_FOUND: Path not found
          5: 75,    # ERROR_ACCESS_DENIED, also a folder: Path/File access error
          32: 70,   # ERROR_SHARING_VIOLATION: Permission denied, as Open raises it
          33: 70,   # ERROR_LOCK_VIOLATION
          6: 52,    # ERROR_INVALID_HANDLE, not an open reader: Bad file name or number
          123: 52,  # ERROR_INVALID_NAME
          206: 52,  # ERROR_FILENAME_EXCED_RANGE
          38: 62,   # ERROR_HANDLE_EOF: Input past end of file
          4: 67,    # ERROR_TOO_MANY_OPEN_FILES: Too many files
          8: 7,     # ERROR_NOT_ENOUGH_MEMORY: Out of memory
          87: 5}    # ERROR_INVALID_PARAMETER: Invalid procedure call or argument
table, codes, otherwise = {}, None, None
for line in procedure("RowFetchErrorNumber"):
    case = re.match(r"\s*Case ([\d, ]+?)\s*(?:'|$)", line)
    value = re.match(r"\s*RowFetchErrorNumber = (\d+)", line)
    if case:
        codes = [int(code) for code in case.group(1).split(",")]
    elif re.match(r"\s*Case Else", line):
        codes = "else"
    elif value and codes == "else":
        otherwise = int(value.group(1))
    elif value and codes:
        for code in codes:
            if code in table:
                sys.exit(f"{module}: RowFetchErrorNumber has Case {code} twice")
            table[code] = int(value.group(1))
wrong = {code: (table.get(code), number) for code, number in causes.items() if table.get(code) != number}
if wrong:
    sys.exit(f"{module}: RowFetchErrorNumber maps these codes wrongly (has, wants): {wrong}")
if otherwise != 75:
    sys.exit(f"{module}: RowFetchErrorNumber gives {otherwise} for other codes, not 75 (Path/File access error)")

# Errors are raised by RowFetchRaise, with VBA's number, or raised again as they were.
raise_lines = procedure("RowFetchRaise")
for number, line in enumerate(lines):
    if re.search(r"\bErr\.Raise\b", line) and not line.lstrip().startswith("'"):
        if line not in raise_lines and not re.match(r"\s*Err\.Raise Err\.Number, Err\.Source, Err\.Description$", line):
            sys.exit(f"{module}:{number + 1}: an error raised past RowFetchRaise: {line.strip()}")
if not any(re.search(r"Err\.Raise Number, Source, Error\$\(Number\)", line) for line in raise_lines):
    sys.exit(f"{module}: RowFetchRaise does not raise RowFetchErrorNumber's number with VBA's own text")

# The whole-file reader skips a mark by default (ROWFETCH_BOM).
if not any(re.match(r"Public Const ROWFETCH_BOM As Long = 1\b", line) for line in lines):
    sys.exit(f"{module}: ROWFETCH_BOM is not 1")
if not re.search(r"Optional ByVal Options As Long = ROWFETCH_BOM\)", procedure("ReadAllLines")[0]):
    sys.exit(f"{module}: ReadAllLines does not take ROWFETCH_BOM by default: {procedure('ReadAllLines')[0]}")

# NextLines makes its 64 KB buffer once.
body = procedure("NextLines")
for i, line in enumerate(body):
    if re.match(r"\s*ReDim \w+\(0 To BATCH_SIZE - 1\)", line) and not re.match(r"\s*If Not \w+ Then$", body[i - 1]):
        sys.exit(f"{module}: NextLines makes a new batch buffer at every call: {line.strip()}")

# Under ROWFETCH_WHOLE_LINES a last line waits for its line feed: the module
# keeps each reader's options and both batch readers look at them.
if not any(re.match(r"\s*ReaderOptions\.Add Options, CStr\(RowFetchOpen\)", line) for line in procedure("RowFetchOpen")):
    sys.exit(f"{module}: RowFetchOpen does not keep the reader's options")
for name in ("NextLines", "NextLongRow"):
    body = procedure(name)
    if not any("WholeLines(Reader)" in line for line in body):
        sys.exit(f"{module}: {name} hands out held pieces as a line under ROWFETCH_WHOLE_LINES")
    # Pieces joined by doubling (GrowBytes), not a ReDim Preserve per piece.
    grows = [line.strip() for line in body if re.match(r"\s*ReDim Preserve", line)]
    if any(not re.fullmatch(r"ReDim Preserve Bytes\(0 To Total - 1\)", line) for line in grows):
        sys.exit(f"{module}: {name} grows a line a piece at a time: {grows}")
if not any(re.match(r"\s*Capacity = Capacity \* 2$", line) for line in procedure("GrowBytes")):
    sys.exit(f"{module}: GrowBytes does not double")
# A numbered reader's long lines by their line feeds: a NUL does not end a piece.
if not any("RowFetchManyEx(Reader" in line for line in procedure("NextLongRow")):
    sys.exit(f"{module}: NextLongRow measures lines up to a NUL, not by their line feeds")
# Utf8:=False on a file whose mark made it UTF-8 or UTF-16 still decodes UTF-8.
if not any(re.search(r"If Not Utf8 Then Utf8 = \(RowFetchText\(Reader\) > ROWFETCH_TEXT_BYTES\)", line)
           for line in procedure("NextLines")):
    sys.exit(f"{module}: NextLines decodes a marked file's UTF-8 as ANSI when Utf8 is False")
# ReadAllLines raises again with the system's code, not what LineCloseEx left.
handler = procedure("ReadAllLines")
handler = handler[next(i for i, line in enumerate(handler) if line == "Failed:"):]
steps = [next((i for i, line in enumerate(handler) if re.match(pattern, line.strip())), None)
         for pattern in (r"Code = Err\.LastDllError$", r"LineCloseEx Reader$", r"SetLastError Code\b", r"Err\.Raise ")]
if None in steps or steps != sorted(steps):
    sys.exit(f"{module}: ReadAllLines' handler does not keep Err.LastDllError across LineCloseEx: {handler}")

# The follower, step by step as the Pascal one.
pascal_path = os.path.join(os.path.dirname(os.path.abspath(module)), "..", "pascal", "rowfetchapi.pas")
pascal = open(pascal_path, encoding="utf-8").read().split("\n")


def pascal_procedure(name):
    """The lines of the Pascal method TRowReader.name, to its closing end."""
    start = next((i for i, line in enumerate(pascal) if re.match(rf"(function|procedure) TRowReader\.{name}\b", line)),
                 None)
    if start is None:
        sys.exit(f"{pascal_path}: no TRowReader.{name}")
    end = next(i for i in range(start + 1, len(pascal)) if pascal[i] == "end;")
    return pascal[start:end + 1]


def in_order(what, body, steps, where):
    """Each step's pattern matches a line of body after the previous step's."""
    at, previous = -1, "its start"
    for step, pattern in steps:
        at = next((i for i in range(at + 1, len(body)) if re.search(pattern, body[i])), None)
        if at is None:
            sys.exit(f"{where}: {what} has no step {step!r} ({pattern}) after {previous!r}")
        previous = step


follow_steps = [  # (step, Pascal's FetchFollowed, VBA's NextFollowed)
    ("stopped", r"if FStopped then", r"If Follows\(F\)\.Stopped Then Exit Function"),
    ("no file yet", r"if FReader = 0 then", r"If Follows\(F\)\.Reader = 0 Then"),
    ("open it when made", r"OpenFollowing\(FReader, FSpare, FSpareCode\)",
     r"FollowOpen F, Follows\(F\)\.Reader, Follows\(F\)\.Spare, Follows\(F\)\.SpareCode"),
    ("no wait for it", r"if FInterval = 0 then", r"If WaitMs <= 0 Then Exit Function"),
    ("wait for it", r"Sleep\(FInterval\)", r"FollowPause F, WaitMs"),
    ("the next line", r"if Fetch\(Line\) then", r"If FollowLine\(F, Row, Utf8\) Then"),
    ("old file read out", r"if FRotation = rtOldFile then", r"If Follows\(F\)\.Rotation = FOLLOW_OLD_FILE Then"),
    ("a held line from its start", r"Offset := FHeldMeterFrom;", r"Offset = Follows\(F\)\.HeldFrom$"),
    ("and its pieces dropped", r"FHeldLength := 0;", r"Follows\(F\)\.HeldLength = 0$"),
    ("its spare from there", r"LineSeekEx\(FReader, Offset\)", r"LineSeekEx\(Follows\(F\)\.Reader, CCur\(Offset\)"),
    ("no spare: an unfinished line raised", r"raise ERowFetch\.CreateCode\(FFileName, FSpareCode\)",
     r"RowFetchRaise Follows\(F\)\.Name, Follows\(F\)\.SpareCode"),
    ("spare read out", r"if FRotation = rtSpare then", r"If Follows\(F\)\.Rotation = FOLLOW_SPARE Then"),
    ("truncated", r"\(Size < FSeen\) or \(Size < Offset\)", r"Size < Follows\(F\)\.Seen Or Size < Offset"),
    ("read again from 0", r"LineSeekEx\(FReader, 0\)", r"LineSeekEx\(Follows\(F\)\.Reader, 0\)"),
    ("a pipe's end", r"if NotSeekable\(RowFetchLastError\) then", r"If Err\.LastDllError = ERROR_SEEK_ON_DEVICE Then Exit Function"),
    ("name replaced", r"ROWFETCH_INFO_REPLACED", r"ROWFETCH_INFO_REPLACED"),
    ("the new file", r"OpenFollowing\(FNewer, FNewerSpare, FNewerSpareCode\)",
     r"FollowOpen F, Follows\(F\)\.Newer, Follows\(F\)\.NewerSpare, Follows\(F\)\.NewerSpareCode"),
    ("rotated", r"FRotation := rtOldFile", r"Follows\(F\)\.Rotation = FOLLOW_OLD_FILE$"),
    ("no wait", r"if FInterval = 0 then", r"If WaitMs <= 0 Then Exit Function"),
    ("wait", r"Sleep\(FInterval\)", r"FollowPause F, WaitMs"),
]
in_order("FetchFollowed", pascal_procedure("FetchFollowed"), [(s, p) for s, p, _ in follow_steps], pascal_path)
in_order("NextFollowed", procedure("NextFollowed"), [(s, v) for s, _, v in follow_steps], module)
# The first wait (no file yet) comes before the first line too, in both.
body = procedure("FollowOpen")
if not any(re.match(r"\s*If Code = 2 Or Code = 3 Then Exit Sub$", line) for line in body) or \
        not any("RowFetchRaise" in line for line in body):
    sys.exit(f"{module}: FollowOpen does not wait for a name with no file (2, 3) and raise the other reasons")
body = procedure("FollowPause")
if not any(line.strip() == "DoEvents" for line in body) or \
        not any(re.search(r"If Follows\(F\)\.Stopped Then Exit Sub", line) for line in body):
    sys.exit(f"{module}: FollowPause does not call DoEvents and end at RowFetchStopFollow")
# A position: the held line's start, else where the last line handed out ends.
position_steps = [("held line", r"FHeldLength > 0", r"Follows\(F\)\.HeldLength > 0"),
                  ("inside the batch", r"FPos < FCount", r"Follows\(F\)\.Pos < Follows\(F\)\.Count"),
                  ("its lines' end", r"TakenEnd", r"FollowTakenEnd\(F\)"),
                  ("batch's end, reader moved", r"FMeter = mtRows", r"Follows\(F\)\.Meter = FOLLOW_METER_ROWS"),
                  ("the library's", r"Info\(ROWFETCH_INFO_OFFSET\)", r"ROWFETCH_INFO_OFFSET")]
in_order("GetPosition", pascal_procedure("GetPosition"), [(s, p) for s, p, _ in position_steps], pascal_path)
in_order("RowFetchFollowPosition", procedure("RowFetchFollowPosition"), [(s, v) for s, _, v in position_steps],
         module)
taken_steps = [("batch's end", r"FAfter := Info\(ROWFETCH_INFO_OFFSET\)",
                r"Follows\(F\)\.After = RowFetchInfo\(Follows\(F\)\.Reader, ROWFETCH_INFO_OFFSET\)"),
               ("no byte dropped", r"\(FAfter - FLinearFrom = FCount\) and \(Text <= ROWFETCH_TEXT_UTF8\)",
                r"Follows\(F\)\.After - Follows\(F\)\.LinearFrom = Follows\(F\)\.Count And "
                r"RowFetchText\(Follows\(F\)\.Reader\) <= ROWFETCH_TEXT_UTF8"),
               ("back to the batch's start", r"LineSeekEx\(FReader, FMeterFrom\)",
                r"LineSeekEx\(Follows\(F\)\.Reader, CCur\(Follows\(F\)\.MeterFrom\)"),
               ("by bytes", r"Result := FLinearFrom \+ FPos", r"FollowTakenEnd = Follows\(F\)\.LinearFrom \+ Follows\(F\)\.Pos"),
               ("the rows taken again", r"while FMetered < FMeterSkip \+ FTaken do",
                r"Do While Follows\(F\)\.Metered < Follows\(F\)\.MeterSkip \+ Follows\(F\)\.Taken$"),
               ("a row at a time", r"RowFetchEx\(FReader, nil, 0\)", r"RowFetchEx\(Follows\(F\)\.Reader, Nothing0, 0\)")]
in_order("TakenEnd", pascal_procedure("TakenEnd"), [(s, p) for s, p, _ in taken_steps], pascal_path)
in_order("FollowTakenEnd", procedure("FollowTakenEnd"), [(s, v) for s, _, v in taken_steps], module)
in_order("FollowLine", procedure("FollowLine"), [("back to the batch's end", r"FollowRewind F"),
                                                  ("the next batch", r"RowFetchManyEx\(")], module)
if not any(re.search(r"LineSeekEx\(Follows\(F\)\.Reader, CCur\(Follows\(F\)\.After\)", line)
           for line in procedure("FollowRewind")):
    sys.exit(f"{module}: FollowRewind does not take the reader back to the batch's end")
# A batch that begins with the rest of a line of pieces is counted from that
# line's start, its pieces first, as the Pascal one counts from FHeldMeterFrom.
if not re.search(r"FMeterFrom := FHeldMeterFrom;\s+FMeterSkip := FHeldSkip \+ FHeldPieces \+ 1;",
                 "\n".join(pascal_procedure("FetchHeld"))):
    sys.exit(f"{pascal_path}: FetchHeld does not count a joined line's rows from its start")
in_order("FollowLine", procedure("FollowLine"),
         [("a joined line's rest", r"If Follows\(F\)\.HeldLength > 0 Then$"),
          ("counted from its start", r"Follows\(F\)\.MeterFrom = Follows\(F\)\.HeldFrom$"),
          ("its pieces first", r"Follows\(F\)\.MeterSkip = Follows\(F\)\.HeldPieces$"),
          ("a piece counted", r"Follows\(F\)\.HeldPieces = Follows\(F\)\.HeldPieces \+ 1$")], module)
# A Position with a negative offset is refused at once, and a failed
# RowFetchFollow closes what it opened.
if len(re.findall(r"const From: TRowPosition;\n  Options: TRowFetchOptions\);\nbegin\n  CheckFrom\(From\);",
                  "\n".join(pascal))) != 2:
    sys.exit(f"{pascal_path}: a Follow with From does not check it first")
body = procedure("RowFetchFollow")
in_order("RowFetchFollow", body, [("errors handled", r"On Error GoTo Failed$"),
                                  ("Position checked", r"FollowCheckFrom FileName, Position$"),
                                  ("opened", r"FollowOpen F, "),
                                  ("failed", r"^Failed:$"),
                                  ("reader closed", r"LineCloseEx Follows\(F\)\.Reader$"),
                                  ("spare closed", r"LineCloseEx Follows\(F\)\.Spare$"),
                                  ("raised again", r"Err\.Raise Err\.Number, Err\.Source, Err\.Description$")], module)

print(f"{module}: CR LF, {len(branches['vba7'])} declarations in both branches, all exported;"
      f" {len(table)} reasons mapped to VBA's errors, ReadAllLines skips a mark;"
      f" the follower takes the Pascal one's {len(follow_steps)} steps in its order")
