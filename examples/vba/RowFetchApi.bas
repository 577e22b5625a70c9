Attribute VB_Name = "RowFetchApi"
' SPDX-License-Identifier: MIT
' rowfetch for VBA and VB6.
'
' Which DLL: 32-bit Office and VB6 load the 32-bit rowfetch.dll (x86);
' 64-bit Office loads the 64-bit one (x64).  The wrong one gives run-time
' error 48 ("Error in loading DLL"); none found gives error 53 ("File not
' found: rowfetch.dll").  Windows looks beside the host's .exe (EXCEL.EXE,
' not the workbook) and on the PATH.  To use a DLL beside the document,
' call RowFetchLoad with its folder once before the first call (in Excel
' ThisWorkbook.Path, in Word ThisDocument.Path, in Access
' CurrentProject.Path, in VB6 App.Path): Declare needs a literal name, and
' a DLL already loaded is found by that name.  A document used by 32- and
' 64-bit Office alike keeps both DLLs, which have the same name, in
' subfolders x86 and x64 of its folder: RowFetchLoad picks the one that
' matches the Office running it.
'
' Fastest: ReadAllLines reads a whole file into an array ready for
' Range.Value (a UTF-8 or UTF-16 byte-order mark skipped), and NextLines
' hands over a batch of lines per call of the DLL (RowFetchManyEx, up to
' 64 KB of lines at once).  Both give whole lines, however long, every
' byte of them (NUL included); so does NextLongRow, as bytes.  Under
' ROWFETCH_WHOLE_LINES a last line without its line feed waits for it.
'
' A log still being written: RowFetchFollow and NextFollowed hand out its
' whole lines as they come, through rotations and truncations, waiting
' (DoEvents meanwhile) for a log not made yet, until RowFetchStopFollow;
' RowFetchFollowPosition is where the next run goes on, each line once.
'
' The classic calls read one file per process.  Excel keeps the DLL loaded
' until it quits, so call LineInit before LineOpen, and LineClose in an
' error handler, or one failed macro leaves the file open.  Numbered
' readers (RowFetchOpen, LineOpenEx) read any number of files at once.
'
' After a call returns ROWFETCH_ERROR, Err.LastDllError holds the reason:
' 2 no such file, 3 no such folder, 5 access denied (or a folder), 32 in
' use by another program, 33 locked by another program, 6 not an open
' reader, 170 busy (a file is already open, or another call is using the
' reader).  The helpers that raise errors (ReadAllLines, NextLines,
' RowFetchRaise) raise VBA's own for the same causes, as Open and Line
' Input # would: 53 File not found, 76 Path not found, 75 Path/File
' access error (access denied, a folder), 70 Permission denied (in use or
' locked by another program), 52 Bad file name or number (a bad name, not
' an open reader), and the others in RowFetchErrorNumber; the description
' names the file and gives Windows' own text.  Err.LastDllError still
' holds the system's code.
Option Explicit

Public Const ROWFETCH_OK As Long = 1
Public Const ROWFETCH_END As Long = 0
Public Const ROWFETCH_ERROR As Long = -1
Public Const ROWFETCH_LINE_LIMIT As Long = 16383
' Options of RowFetchOpen (LineOpenWithEx), added together.
Public Const ROWFETCH_BOM As Long = 1             ' a byte-order mark picks the encoding
Public Const ROWFETCH_UTF16LE As Long = 2         ' the file is UTF-16 ("Unicode Text")
Public Const ROWFETCH_UTF16BE As Long = 4
Public Const ROWFETCH_CR_ENDS_LINE As Long = 8    ' a lone CR ends a line, as in Line Input #
Public Const ROWFETCH_UTF8_NAME As Long = 16      ' the name is UTF-8 only
Public Const ROWFETCH_WHOLE_LINES As Long = 32    ' a last line waits for its line feed
' What RowFetchText says the file is; all but BYTES come out as UTF-8.
Public Const ROWFETCH_TEXT_BYTES As Long = 0
Public Const ROWFETCH_TEXT_UTF8 As Long = 1
Public Const ROWFETCH_TEXT_UTF16LE As Long = 2
Public Const ROWFETCH_TEXT_UTF16BE As Long = 3
Private Const ROWFETCH_INFO_TEXT As Long = 1
Private Const ROWFETCH_INFO_OFFSET As Long = 2
Private Const ROWFETCH_INFO_REPLACED As Long = 4
Private Const ROWFETCH_INFO_SIZE As Long = 5
Private Const ROWFETCH_INFO_FILE As Long = 6

Private Const CP_UTF8 As Long = 65001
Private Const FORMAT_MESSAGE_FROM_SYSTEM As Long = &H1000
Private Const FORMAT_MESSAGE_IGNORE_INSERTS As Long = &H200
Private Const BUFFER_SIZE As Long = 16384
Private Const BATCH_SIZE As Long = 65536
' NextLongRow's batches, one region of this many bytes for each reader
' with lines fetched and not yet handed out (RowFetchManyEx's least size).
Private Const LONG_BATCH As Long = 16384
' A follower's rotation: reading the old file to its end, then its spare.
Private Const FOLLOW_OLD_FILE As Long = 1
Private Const FOLLOW_SPARE As Long = 2
' How a follower finds where the lines of its batch end (FollowTakenEnd).
Private Const FOLLOW_METER_LINEAR As Long = 1
Private Const FOLLOW_METER_ROWS As Long = 2
Private Const ERROR_SEEK_ON_DEVICE As Long = 132

#If VBA7 Then
Public Declare PtrSafe Function LineInit Lib "rowfetch.dll" () As Long
Public Declare PtrSafe Function LineOpen Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare PtrSafe Function RowFetch Lib "rowfetch.dll" (ByVal Buffer As String, ByVal Size As Long) As Long
Public Declare PtrSafe Function RowFetchBytes Lib "rowfetch.dll" Alias "RowFetch" (ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare PtrSafe Function LineClose Lib "rowfetch.dll" () As Long
Public Declare PtrSafe Function LineOpenEx Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare PtrSafe Function LineOpenExBytes Lib "rowfetch.dll" Alias "LineOpenEx" (ByRef Name As Byte) As Long
Public Declare PtrSafe Function RowFetchEx Lib "rowfetch.dll" (ByVal Reader As Long, ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare PtrSafe Function RowFetchManyEx Lib "rowfetch.dll" (ByVal Reader As Long, ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare PtrSafe Function LineCloseEx Lib "rowfetch.dll" (ByVal Reader As Long) As Long
Public Declare PtrSafe Function LineOpenWithEx Lib "rowfetch.dll" (ByRef Name As Byte, ByVal Options As Long) As Long
' Value is a 64-bit integer, which 32-bit VBA has only as Currency: the
' number is Value * 10000.
Public Declare PtrSafe Function RowInfoEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Item As Long, ByRef Value As Currency) As Long
' Offset too is a 64-bit integer: pass the offset / 10000 (RowFetchSeek does).
Public Declare PtrSafe Function LineSeekEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Offset As Currency) As Long
' Start and Finish as Offset; Finish -1 / 10000 is no end (RowFetchRange does it).
Public Declare PtrSafe Function LineRangeEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Start As Currency, ByVal Finish As Currency) As Long
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal FileName As LongPtr) As LongPtr
Private Declare PtrSafe Function MultiByteToWideChar Lib "kernel32" (ByVal CodePage As Long, ByVal Flags As Long, ByRef MultiByte As Byte, ByVal MultiByteLength As Long, ByVal WideChar As LongPtr, ByVal WideCharLength As Long) As Long
Private Declare PtrSafe Function WideCharToMultiByte Lib "kernel32" (ByVal CodePage As Long, ByVal Flags As Long, ByVal WideChar As LongPtr, ByVal WideCharLength As Long, ByRef MultiByte As Byte, ByVal MultiByteLength As Long, ByVal DefaultChar As LongPtr, ByVal UsedDefaultChar As LongPtr) As Long
Private Declare PtrSafe Sub CopyBytes Lib "kernel32" Alias "RtlMoveMemory" (ByRef Destination As Byte, ByRef Source As Byte, ByVal Length As LongPtr)
Private Declare PtrSafe Function FormatMessageW Lib "kernel32" (ByVal Flags As Long, ByVal Source As LongPtr, ByVal MessageId As Long, ByVal LanguageId As Long, ByVal Buffer As LongPtr, ByVal Size As Long, ByVal Arguments As LongPtr) As Long
Private Declare PtrSafe Sub SetLastError Lib "kernel32" (ByVal Code As Long)
Private Declare PtrSafe Sub Sleep Lib "kernel32" (ByVal Milliseconds As Long)
#Else
Public Declare Function LineInit Lib "rowfetch.dll" () As Long
Public Declare Function LineOpen Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare Function RowFetch Lib "rowfetch.dll" (ByVal Buffer As String, ByVal Size As Long) As Long
Public Declare Function RowFetchBytes Lib "rowfetch.dll" Alias "RowFetch" (ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare Function LineClose Lib "rowfetch.dll" () As Long
Public Declare Function LineOpenEx Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare Function LineOpenExBytes Lib "rowfetch.dll" Alias "LineOpenEx" (ByRef Name As Byte) As Long
Public Declare Function RowFetchEx Lib "rowfetch.dll" (ByVal Reader As Long, ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare Function RowFetchManyEx Lib "rowfetch.dll" (ByVal Reader As Long, ByRef Buffer As Byte, ByVal Size As Long) As Long
Public Declare Function LineCloseEx Lib "rowfetch.dll" (ByVal Reader As Long) As Long
Public Declare Function LineOpenWithEx Lib "rowfetch.dll" (ByRef Name As Byte, ByVal Options As Long) As Long
' Value is a 64-bit integer, which 32-bit VBA has only as Currency: the
' number is Value * 10000.
Public Declare Function RowInfoEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Item As Long, ByRef Value As Currency) As Long
' Offset too is a 64-bit integer: pass the offset / 10000 (RowFetchSeek does).
Public Declare Function LineSeekEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Offset As Currency) As Long
' Start and Finish as Offset; Finish -1 / 10000 is no end (RowFetchRange does it).
Public Declare Function LineRangeEx Lib "rowfetch.dll" (ByVal Reader As Long, ByVal Start As Currency, ByVal Finish As Currency) As Long
Private Declare Function LoadLibraryW Lib "kernel32" (ByVal FileName As Long) As Long
Private Declare Function MultiByteToWideChar Lib "kernel32" (ByVal CodePage As Long, ByVal Flags As Long, ByRef MultiByte As Byte, ByVal MultiByteLength As Long, ByVal WideChar As Long, ByVal WideCharLength As Long) As Long
Private Declare Function WideCharToMultiByte Lib "kernel32" (ByVal CodePage As Long, ByVal Flags As Long, ByVal WideChar As Long, ByVal WideCharLength As Long, ByRef MultiByte As Byte, ByVal MultiByteLength As Long, ByVal DefaultChar As Long, ByVal UsedDefaultChar As Long) As Long
Private Declare Sub CopyBytes Lib "kernel32" Alias "RtlMoveMemory" (ByRef Destination As Byte, ByRef Source As Byte, ByVal Length As Long)
Private Declare Function FormatMessageW Lib "kernel32" (ByVal Flags As Long, ByVal Source As Long, ByVal MessageId As Long, ByVal LanguageId As Long, ByVal Buffer As Long, ByVal Size As Long, ByVal Arguments As Long) As Long
Private Declare Sub SetLastError Lib "kernel32" (ByVal Code As Long)
Private Declare Sub Sleep Lib "kernel32" (ByVal Milliseconds As Long)
#End If

' One buffer for every row, made once: a row costs one call and one
' conversion of its own bytes.  Another for NextLines' batches.
Private Buffer() As Byte
Private BufferMade As Boolean
Private ManyBuffer() As Byte
Private ManyBufferMade As Boolean
' The name each numbered reader was opened with by RowFetchOpen, by
' reader number, for the descriptions of the errors raised.
Private ReaderNames As New Collection
' The options RowFetchOpen opened each reader with, by reader number.
Private ReaderOptions As New Collection
' The bytes of a line still being joined by NextLines, by reader number:
' Held() grows by doubling, and only this many of its bytes are in use.
Private HeldLengths As New Collection
' NextLongRow's batches: region R is Pending(R * LONG_BATCH) on, of
' PendingReader(R), its lines from PendingPos(R) to PendingCount(R) not yet
' handed out, the batch fetched at offset PendingFrom(R).  A region with
' nothing pending is free.
Private Pending() As Byte
Private PendingReader() As Long
Private PendingPos() As Long
Private PendingCount() As Long
Private PendingFrom() As Double
Private PendingRegions As Long
' The offset where the line in progress began, by reader number, while a
' reader is inside a long line: its pieces handed out (NextRowAnsi,
' NextRowUtf8) or held (NextLines).  The library's own offset is then
' inside the line.
Private LineStarts As New Collection
' The range set on a reader by RowFetchRange, by reader number:
' Array(Start, Finish).
Private Ranges As New Collection
' Followers (RowFetchFollow): a file still being written, its whole lines
' as they come, through rotations and truncations, as rowfetchapi.pas's
' TRowReader.Follow reads it.  Reader reads the name under
' ROWFETCH_WHOLE_LINES; Spare, the same file without it, gives the last
' line Reader held back once the name names another file (Newer, and its
' NewerSpare), which is read from its start after the old one's end.
' Lines come a batch per call of the DLL, Count bytes of the follower's
' region of FollowBuffer, Pos the next line's start; a line of pieces is
' joined in Held, which began at HeldFrom, HeldPieces pieces of 16383 bytes
' so far.  Where each line of the batch ends in the file is found only
' when a position is asked for: from MeterFrom, where the batch began (or
' the line whose rest it begins with, MeterSkip rows before the batch's
' first line: in UTF-16 a piece may end inside a character, and the
' DLL's offset then stands before it), the batch's bytes are the file's
' where none was dropped (no CR, SUB or mark: FOLLOW_METER_LINEAR, from
' LinearFrom); else Reader goes back there and passes the Taken lines
' handed out again, a row per call (FOLLOW_METER_ROWS, Metered of them),
' and on from After, the batch's end, once the batch is all taken.
' SpareCode: why there is no Spare (Windows' code), NewerSpareCode Newer's.
Private Type FollowState
    Name As String
    Options As Long
    Reader As Long
    Spare As Long
    Newer As Long
    NewerSpare As Long
    Rotation As Long
    WholeLines As Boolean
    Seen As Double
    Stopped As Boolean
    From As String
    Count As Long
    Pos As Long
    Held() As Byte
    HeldLength As Long
    HeldCapacity As Long
    HeldFrom As Double
    HeldPieces As Long
    SpareCode As Long
    NewerSpareCode As Long
    MeterFrom As Double
    MeterSkip As Long
    LinearFrom As Double
    After As Double
    Taken As Long
    Metered As Long
    Meter As Long
    Restarts As Long
End Type
Private Follows() As FollowState
Private FollowSlots As Long
Private FollowBuffer() As Byte
' The follower of ExampleFollow, for ExampleStopFollowing.
Private Following As Long

' Loads rowfetch.dll from Folder, so that the Declare statements above
' find it there: from its subfolder x64 or x86, the one that matches this
' Office, where that holds a rowfetch.dll, else from Folder itself.  Call
' it once, before the first call.  False when the DLL cannot be loaded
' (Err.LastDllError says why; 193: the wrong bitness).
Public Function RowFetchLoad(ByVal Folder As String) As Boolean
    Dim Width As String
#If Win64 Then
    Width = "\x64"
#Else
    Width = "\x86"
#End If
    ' Dir$ raises 52 for a folder it cannot look in (a OneDrive https://
    ' path): then LoadLibraryW says whether the DLL is there.
    On Error Resume Next
    If Len(Dir$(Folder & Width & "\rowfetch.dll")) > 0 Then Folder = Folder & Width
    On Error GoTo 0
    RowFetchLoad = LoadLibraryW(StrPtr(Folder & "\rowfetch.dll")) <> 0
End Function

' The UTF-8 bytes of Text, NUL-terminated: what the DLL takes as a name
' that reaches any file, whatever the ANSI code page.
Public Function Utf8Bytes(ByVal Text As String) As Byte()
    Dim Bytes() As Byte
    Dim Length As Long
    Length = WideCharToMultiByte(CP_UTF8, 0, StrPtr(Text), Len(Text), 0, 0, 0, 0)
    ReDim Bytes(0 To Length)
    If Length > 0 Then
        WideCharToMultiByte CP_UTF8, 0, StrPtr(Text), Len(Text), Bytes(0), Length, 0, 0
    End If
    Utf8Bytes = Bytes
End Function

' Opens FileName, any Unicode path of any length, as a numbered reader:
' its number, or ROWFETCH_ERROR with the reason in Err.LastDllError.
' Options: ROWFETCH_BOM and the others above, added together.
Public Function RowFetchOpen(ByVal FileName As String, Optional ByVal Options As Long = 0) As Long
    Dim Name() As Byte
    Name = Utf8Bytes(FileName)
    RowFetchOpen = LineOpenWithEx(Name(0), Options Or ROWFETCH_UTF8_NAME)
    If RowFetchOpen > 0 Then
        ForgetRange RowFetchOpen
        ForgetPending RowFetchOpen
        On Error Resume Next
        ReaderNames.Remove CStr(RowFetchOpen)
        ReaderNames.Add FileName, CStr(RowFetchOpen)
        ReaderOptions.Remove CStr(RowFetchOpen)
        ReaderOptions.Add Options, CStr(RowFetchOpen)
        Err.Clear
    End If
End Function

' VBA's own error number for a reason Windows gave (Err.LastDllError): the
' number that Open, Line Input # and the other file statements raise for
' the same cause.
Public Function RowFetchErrorNumber(ByVal Code As Long) As Long
    Select Case Code
    Case 2                          ' ERROR_FILE_NOT_FOUND
        RowFetchErrorNumber = 53    ' File not found
    Case 3                          ' ERROR_PATH_NOT_FOUND
        RowFetchErrorNumber = 76    ' Path not found
    Case 5                          ' ERROR_ACCESS_DENIED (also a folder)
        RowFetchErrorNumber = 75    ' Path/File access error
    Case 32, 33                     ' ERROR_SHARING_VIOLATION, _LOCK_VIOLATION: another program has it
        RowFetchErrorNumber = 70    ' Permission denied, as Open raises it
    Case 6, 123, 161, 206           ' ERROR_INVALID_HANDLE (not an open reader), _INVALID_NAME, _BAD_PATHNAME, _FILENAME_EXCED_RANGE
        RowFetchErrorNumber = 52    ' Bad file name or number
    Case 38                         ' ERROR_HANDLE_EOF
        RowFetchErrorNumber = 62    ' Input past end of file
    Case 4                          ' ERROR_TOO_MANY_OPEN_FILES
        RowFetchErrorNumber = 67    ' Too many files
    Case 8, 14                      ' ERROR_NOT_ENOUGH_MEMORY, _OUTOFMEMORY
        RowFetchErrorNumber = 7     ' Out of memory
    Case 15                         ' ERROR_INVALID_DRIVE
        RowFetchErrorNumber = 68    ' Device unavailable
    Case 21                         ' ERROR_NOT_READY
        RowFetchErrorNumber = 71    ' Disk not ready
    Case 23, 30, 1117               ' ERROR_CRC, _READ_FAULT, _IO_DEVICE
        RowFetchErrorNumber = 57    ' Device I/O error
    Case 87                         ' ERROR_INVALID_PARAMETER
        RowFetchErrorNumber = 5     ' Invalid procedure call or argument
    Case 132                        ' ERROR_SEEK_ON_DEVICE (a pipe)
        RowFetchErrorNumber = 54    ' Bad file mode
    Case 170                        ' ERROR_BUSY
        RowFetchErrorNumber = 55    ' File already open
    Case Else
        RowFetchErrorNumber = 75    ' Path/File access error
    End Select
End Function

' Windows' own text for a reason, without its line end: "" when it has none.
Private Function SystemText(ByVal Code As Long) As String
    Dim Length As Long
    SystemText = String$(1024, vbNullChar)
    Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM Or FORMAT_MESSAGE_IGNORE_INSERTS, 0, Code, 0, StrPtr(SystemText), 1024, 0)
    Do While Length > 0
        If InStr(vbCrLf & " ", Mid$(SystemText, Length, 1)) = 0 Then Exit Do
        Length = Length - 1
    Loop
    SystemText = Left$(SystemText, Length)
End Function

' Raises VBA's own error for the reason the last failed call left (or for
' Code): its number from RowFetchErrorNumber, a description that names
' FileOrReader (a name, or a reader's number: the name RowFetchOpen opened
' it with) and gives Windows'
' text, "File not found: C:\Data\input.txt (The system cannot find the file
' specified.)".  Call it right after the call that failed:
'     Reader = RowFetchOpen(Path)
'     If Reader = ROWFETCH_ERROR Then RowFetchRaise Path
Public Sub RowFetchRaise(ByVal FileOrReader As Variant, Optional ByVal Code As Long = -1, Optional ByVal Source As String = "rowfetch")
    Dim Number As Long, Text As String, Name As String
    If Code = -1 Then Code = Err.LastDllError
    Number = RowFetchErrorNumber(Code)
    If VarType(FileOrReader) = vbString Then
        Name = FileOrReader
    Else
        On Error Resume Next
        Name = ReaderNames(CStr(FileOrReader))
        If Err.Number <> 0 Then Name = "reader " & FileOrReader
        On Error GoTo 0
    End If
    Text = SystemText(Code)
    If Len(Text) = 0 Then Text = "system error " & Code
    Err.Raise Number, Source, Error$(Number) & ": " & Name & " (" & Text & ")"
End Sub

' One of RowInfoEx's items, as a number, or -1 on an error.
Private Function RowFetchInfo(ByVal Reader As Long, ByVal Item As Long) As Double
    Dim Value As Currency
    If RowInfoEx(Reader, Item, Value) <> ROWFETCH_OK Then
        RowFetchInfo = -1
    Else
        RowFetchInfo = CDbl(Value * 10000)
    End If
End Function

' The line start kept for Reader, if it is inside a long line.
Private Function KeptLineStart(ByVal Reader As Long, ByRef Offset As Double) As Boolean
    On Error Resume Next
    Offset = LineStarts(CStr(Reader))
    KeptLineStart = (Err.Number = 0)
    Err.Clear
End Function

Private Sub KeepLineStart(ByVal Reader As Long, ByVal Offset As Double)
    ForgetLineStart Reader
    LineStarts.Add Offset, CStr(Reader)
End Sub

Private Sub ForgetLineStart(ByVal Reader As Long)
    On Error Resume Next
    LineStarts.Remove CStr(Reader)
    Err.Clear
End Sub

Private Function KeptRange(ByVal Reader As Long, ByRef Kept As Variant) As Boolean
    On Error Resume Next
    Kept = Ranges(CStr(Reader))
    KeptRange = (Err.Number = 0)
    Err.Clear
End Function

Private Sub ForgetRange(ByVal Reader As Long)
    On Error Resume Next
    Ranges.Remove CStr(Reader)
    Err.Clear
End Sub

' Makes numbered reader Reader give only the lines that begin at an
' offset in [Start, Finish) of its file, each whole, then ROWFETCH_END;
' Finish -1 (the default) is no end.  Ranges that cut a file one after
' another give its lines, each once.  VBA has no threads, so one macro
' reads its ranges one after another: a range is for reading a part of a
' big file, or for sharing one among several Office processes.  A
' RowFetchPosition taken in the range, given to RowFetchResume after the
' same RowFetchRange, reads on inside it.  False on an error, the reason
' in Err.LastDllError (87: Start below 0 or Finish before it; 132: a
' pipe or device, which has no ranges).
Public Function RowFetchRange(ByVal Reader As Long, ByVal Start As Double, Optional ByVal Finish As Double = -1) As Boolean
    RowFetchRange = LineRangeEx(Reader, CCur(Start) / 10000, CCur(Finish) / 10000) = ROWFETCH_OK
    If RowFetchRange Then
        ForgetLineStart Reader
        ForgetPending Reader
        ForgetRange Reader
        Ranges.Add Array(Start, Finish), CStr(Reader)
    End If
End Function

' Where the first line of numbered reader Reader not yet handed out whole
' starts in its file, in bytes: save it (in a cell, say), and RowFetchSeek
' there later to read on, in any file below 800 TB.  Inside a long line,
' the start of that line.  -1 on an error.
Public Function RowFetchOffset(ByVal Reader As Long) As Double
    Dim Kept As Variant, Region As Long
    Region = PendingRegion(Reader)
    If Region >= 0 Then
        ' NextLongRow's batch not all handed out: its start, so that a
        ' resume repeats lines rather than skip one.
        RowFetchOffset = PendingFrom(Region)
    ElseIf Not KeptLineStart(Reader, RowFetchOffset) Then
        RowFetchOffset = RowFetchInfo(Reader, ROWFETCH_INFO_OFFSET)
    End If
    ' Before its first line a range's reader stands on the line end before
    ' its start: the start stands for every place up to its first line.
    If RowFetchOffset >= 0 And KeptRange(Reader, Kept) Then
        If RowFetchOffset < Kept(0) Then RowFetchOffset = Kept(0)
    End If
End Function

' Makes numbered reader Reader's next line start at Offset of its file
' (a RowFetchOffset saved before).  False on an error, the reason in
' Err.LastDllError.
Public Function RowFetchSeek(ByVal Reader As Long, ByVal Offset As Double) As Boolean
    Dim Kept As Variant
    If KeptRange(Reader, Kept) Then
        ' The range's first line: a seek to its start would begin inside a line.
        If Offset <= Kept(0) Then
            RowFetchSeek = RowFetchRange(Reader, Kept(0), Kept(1))
            Exit Function
        End If
    End If
    RowFetchSeek = LineSeekEx(Reader, CCur(Offset) / 10000) = ROWFETCH_OK
    If RowFetchSeek Then
        ForgetLineStart Reader
        ForgetPending Reader
    End If
End Function

' Which file numbered reader Reader has open, as text (the 64-bit
' identity in decimal digits), or "" on an error.
Private Function RowFetchFile(ByVal Reader As Long) As String
    Dim Value As Currency
    If RowInfoEx(Reader, ROWFETCH_INFO_FILE, Value) = ROWFETCH_OK Then
        ' Decimal holds the 64-bit number exactly, where Double does not.
        RowFetchFile = CStr(CDec(Value) * 10000)
    End If
End Function

' Where numbered reader Reader's first line not yet handed out whole
' starts, and which file it is in: "offset:file".  Save it, and
' RowFetchResume there later: a file rotated or truncated meanwhile is
' then read from its start.  "" on an error.
Public Function RowFetchPosition(ByVal Reader As Long) As String
    Dim Offset As Double, File As String
    Offset = RowFetchOffset(Reader)
    File = RowFetchFile(Reader)
    If Offset < 0 Or Len(File) = 0 Then Exit Function
    RowFetchPosition = Format$(Offset, "0") & ":" & File
End Function

' Makes numbered reader Reader read on from Position (a RowFetchPosition
' saved before, or a bare offset).  When the file under the name is not
' the one Position was taken in, or is shorter than its offset, it is read
' from its start instead, and Restarted is True.  False on an error, the
' reason in Err.LastDllError.
Public Function RowFetchResume(ByVal Reader As Long, ByVal Position As String, Optional ByRef Restarted As Boolean) As Boolean
    Dim Parts() As String, Offset As Double
    Parts = Split(Trim$(Position), ":")
    Restarted = False
    If UBound(Parts) >= 0 Then Offset = Val(Parts(0))
    If UBound(Parts) >= 1 Then Restarted = (Trim$(Parts(1)) <> RowFetchFile(Reader))
    If Offset > 0 And Not Restarted Then Restarted = (RowFetchInfo(Reader, ROWFETCH_INFO_SIZE) < Offset)
    If Restarted Then Offset = 0
    RowFetchResume = RowFetchSeek(Reader, Offset)
End Function

' What numbered reader Reader takes its file to be: ROWFETCH_TEXT_BYTES,
' or one of the others, whose lines come out as UTF-8.  -1 on an error.
Public Function RowFetchText(ByVal Reader As Long) As Long
    RowFetchText = CLng(RowFetchInfo(Reader, ROWFETCH_INFO_TEXT))
End Function

' Fetches the next row of numbered reader Reader (0: the classic reader)
' into the shared buffer.  Returns the result; Length is the row's length
' in bytes, up to its first NUL.  A numbered reader's line start is kept
' while its pieces come out.
Private Function FetchBytes(ByVal Reader As Long, ByRef Length As Long) As Long
    Dim Before As Double, InLine As Boolean
    If Not BufferMade Then
        ReDim Buffer(0 To BUFFER_SIZE - 1)
        BufferMade = True
    End If
    If Reader = 0 Then
        FetchBytes = RowFetchBytes(Buffer(0), BUFFER_SIZE)
    Else
        InLine = KeptLineStart(Reader, Before)
        If Not InLine Then Before = RowFetchInfo(Reader, ROWFETCH_INFO_OFFSET)
        FetchBytes = RowFetchEx(Reader, Buffer(0), BUFFER_SIZE)
    End If
    If FetchBytes <> ROWFETCH_OK Then Exit Function
    ' A row of the full size has no NUL: its length is the buffer's.
    For Length = 0 To BUFFER_SIZE - 1
        If Buffer(Length) = 0 Then Exit For
    Next
    If Reader = 0 Then Exit Function
    If Length = ROWFETCH_LINE_LIMIT Then
        If Not InLine Then KeepLineStart Reader, Before
    ElseIf InLine Then
        ForgetLineStart Reader
    End If
End Function

' The next row as text in the ANSI code page (Excel's "CSV", Notepad's
' "ANSI").  True for a row; False at the end (Result = ROWFETCH_END) or on
' an error (Result = ROWFETCH_ERROR, the reason in Err.LastDllError).
' Reader 0 reads the classic reader's file.
Public Function NextRowAnsi(ByVal Reader As Long, ByRef Row As String, Optional ByRef Result As Long) As Boolean
    Dim Length As Long
    Dim Bytes() As Byte
    Result = FetchBytes(Reader, Length)
    NextRowAnsi = (Result = ROWFETCH_OK)
    If Not NextRowAnsi Then Exit Function
    If Length = 0 Then
        Row = vbNullString
        Exit Function
    End If
    ReDim Bytes(0 To Length - 1)
    CopyBytes Bytes(0), Buffer(0), Length
    Row = StrConv(Bytes, vbUnicode)
End Function

' The next row as text in UTF-8 (Excel's "CSV UTF-8").  With DropBom, a
' UTF-8 byte order mark at the row's start is dropped: pass True for a
' file's first row only.  Results as NextRowAnsi.
Public Function NextRowUtf8(ByVal Reader As Long, ByRef Row As String, Optional ByVal DropBom As Boolean = False, Optional ByRef Result As Long) As Boolean
    Dim Length As Long, Start As Long, Chars As Long
    Result = FetchBytes(Reader, Length)
    NextRowUtf8 = (Result = ROWFETCH_OK)
    If Not NextRowUtf8 Then Exit Function
    If DropBom And Length >= 3 Then
        If Buffer(0) = &HEF And Buffer(1) = &HBB And Buffer(2) = &HBF Then Start = 3
    End If
    If Length = Start Then
        Row = vbNullString
        Exit Function
    End If
    ' UTF-16 never needs more units than UTF-8 has bytes.
    Row = String$(Length - Start, vbNullChar)
    Chars = MultiByteToWideChar(CP_UTF8, 0, Buffer(Start), Length - Start, StrPtr(Row), Length - Start)
    Row = Left$(Row, Chars)
End Function

' The next whole line as bytes, however long: the 16383-byte pieces of a
' long line joined, every byte, NUL included.  A numbered reader's lines
' come a batch per call of the DLL, kept here until handed out: read one
' reader with NextLongRow alone, or with RowFetchOffset, RowFetchPosition,
' RowFetchSeek and RowFetchRange, which know of the batch.  Under
' ROWFETCH_WHOLE_LINES a last line waits for its line feed.  Reader 0,
' the classic reader, gives each piece up to its first NUL, as RowFetch
' does.  Results as NextRowAnsi.
Public Function NextLongRow(ByVal Reader As Long, ByRef Bytes() As Byte, Optional ByRef Result As Long) As Boolean
    Dim Length As Long, Total As Long, Capacity As Long, Got As Long
    Dim Region As Long, Base As Long, Pos As Long, Feed As Long
    Dim Start As Double, Piece As Boolean
    If Reader = 0 Then
        Do
            Result = FetchBytes(Reader, Length)
            If Result <> ROWFETCH_OK Then Exit Do
            If Length > 0 Then
                GrowBytes Bytes, Capacity, Total + Length
                CopyBytes Bytes(Total), Buffer(0), Length
                Total = Total + Length
            End If
        Loop While Length = ROWFETCH_LINE_LIMIT
    Else
        Do
            Region = PendingRegion(Reader)
            If Region < 0 Then
                Region = FreeRegion(Reader)
                PendingFrom(Region) = RowFetchInfo(Reader, ROWFETCH_INFO_OFFSET)
                Got = RowFetchManyEx(Reader, Pending(Region * LONG_BATCH), LONG_BATCH)
                If Got <= 0 Then
                    Result = ROWFETCH_END
                    If Got < 0 Then Result = ROWFETCH_ERROR
                    Exit Do
                End If
                If Total = 0 Then Start = PendingFrom(Region)
                PendingCount(Region) = Got
            End If
            Result = ROWFETCH_OK
            Base = Region * LONG_BATCH
            Pos = PendingPos(Region)
            For Feed = Pos To PendingCount(Region) - 1
                If Pending(Base + Feed) = 10 Then Exit For
            Next
            Length = Feed - Pos
            ' A piece of 16383 bytes is the only line of its batch: the line
            ' goes on.  NUL bytes do not end it, the line feed does.
            Piece = (Pos = 0 And Length = ROWFETCH_LINE_LIMIT And PendingCount(Region) = LONG_BATCH)
            If Length > 0 Then
                GrowBytes Bytes, Capacity, Total + Length
                CopyBytes Bytes(Total), Pending(Base + Pos), Length
                Total = Total + Length
            End If
            PendingPos(Region) = Feed + 1
        Loop While Piece
        If Result = ROWFETCH_END And Total > 0 And WholeLines(Reader) Then
            ' The last line has no line feed yet: it comes whole, from its
            ' start, once it has one.
            If LineSeekEx(Reader, CCur(Start) / 10000) <> ROWFETCH_OK Then Result = ROWFETCH_ERROR
            Total = 0
        End If
    End If
    NextLongRow = (Result = ROWFETCH_OK) Or (Total > 0 And Result = ROWFETCH_END)
    If NextLongRow Then
        Result = ROWFETCH_OK
        If Total = 0 Then
            Bytes = vbNullString
        ElseIf Capacity > Total Then
            ReDim Preserve Bytes(0 To Total - 1)
        End If
    End If
End Function

' Makes Bytes hold at least Need bytes, Capacity of them now, the first
' ones kept: doubling, so that joining a line's pieces costs time in
' proportion to its length.
Private Sub GrowBytes(ByRef Bytes() As Byte, ByRef Capacity As Long, ByVal Need As Long)
    If Need <= Capacity Then Exit Sub
    If Capacity < LONG_BATCH Then Capacity = LONG_BATCH
    Do While Capacity < Need
        If Capacity > &H3FFFFFFF Then
            Capacity = Need         ' doubling would pass 2 GB
        Else
            Capacity = Capacity * 2
        End If
    Loop
    ReDim Preserve Bytes(0 To Capacity - 1)
End Sub

' The bytes an array has, 0 for one never dimensioned or erased.
Private Function BytesIn(ByRef Bytes() As Byte) As Long
    On Error Resume Next
    BytesIn = UBound(Bytes) + 1
    Err.Clear
End Function

' Whether RowFetchOpen opened Reader with ROWFETCH_WHOLE_LINES.
Private Function WholeLines(ByVal Reader As Long) As Boolean
    Dim Options As Long
    On Error Resume Next
    Options = ReaderOptions(CStr(Reader))
    Err.Clear
    WholeLines = (Options And ROWFETCH_WHOLE_LINES) <> 0
End Function

' The region where NextLongRow keeps lines of Reader not yet handed out, or -1.
Private Function PendingRegion(ByVal Reader As Long) As Long
    Dim Region As Long
    For Region = 0 To PendingRegions - 1
        If PendingReader(Region) = Reader And PendingPos(Region) < PendingCount(Region) Then
            PendingRegion = Region
            Exit Function
        End If
    Next
    PendingRegion = -1
End Function

' A region with nothing pending, now Reader's.
Private Function FreeRegion(ByVal Reader As Long) As Long
    Dim Region As Long
    For Region = 0 To PendingRegions - 1
        If PendingPos(Region) >= PendingCount(Region) Then Exit For
    Next
    If Region >= PendingRegions Then
        Region = PendingRegions
        PendingRegions = PendingRegions + 1
        ReDim Preserve Pending(0 To PendingRegions * LONG_BATCH - 1)
        ReDim Preserve PendingReader(0 To PendingRegions - 1)
        ReDim Preserve PendingPos(0 To PendingRegions - 1)
        ReDim Preserve PendingCount(0 To PendingRegions - 1)
        ReDim Preserve PendingFrom(0 To PendingRegions - 1)
    End If
    PendingReader(Region) = Reader
    PendingPos(Region) = 0
    PendingCount(Region) = 0
    FreeRegion = Region
End Function

' Drops the lines NextLongRow fetched for Reader and did not hand out.
Private Sub ForgetPending(ByVal Reader As Long)
    Dim Region As Long
    Region = PendingRegion(Reader)
    If Region >= 0 Then
        PendingPos(Region) = 0
        PendingCount(Region) = 0
    End If
End Sub

' How many bytes of Held NextLines uses for Reader: those it said, or,
' for an array it did not grow, all of them.
Private Function HeldLength(ByVal Reader As Long, ByRef Held() As Byte) As Long
    Dim Size As Long
    Size = BytesIn(Held)
    HeldLength = -1
    On Error Resume Next
    HeldLength = HeldLengths(CStr(Reader))
    Err.Clear
    On Error GoTo 0
    If HeldLength < 0 Or HeldLength > Size Then HeldLength = Size
End Function

Private Sub SetHeldLength(ByVal Reader As Long, ByVal Length As Long)
    On Error Resume Next
    HeldLengths.Remove CStr(Reader)
    Err.Clear
    On Error GoTo 0
    If Length > 0 Then HeldLengths.Add Length, CStr(Reader)
End Sub

' Text from Count bytes of Bytes at Start: UTF-8, or the ANSI code page.
Private Function BytesToText(ByRef Bytes() As Byte, ByVal Start As Long, ByVal Count As Long, ByVal Utf8 As Boolean) As String
    Dim Chars As Long, CodePage As Long
    If Count <= 0 Then Exit Function
    If Utf8 Then CodePage = CP_UTF8
    ' UTF-16 never needs more units than the bytes it comes from.
    BytesToText = String$(Count, vbNullChar)
    Chars = MultiByteToWideChar(CodePage, 0, Bytes(Start), Count, StrPtr(BytesToText), Count)
    BytesToText = Left$(BytesToText, Chars)
End Function

' The next batch of whole lines of numbered reader Reader, as text (UTF-8,
' or the ANSI code page): Lines(0 To Count - 1), one call of the DLL for
' many lines.  Held() keeps the pieces of a line that goes on in the next
' batch: pass the same, empty, array for the whole file.  Under
' ROWFETCH_WHOLE_LINES (RowFetchOpen's option) a last line without its
' line feed waits for it, and is read again from its start then.  A file
' whose mark made it UTF-8 or UTF-16 comes out as UTF-8 whatever Utf8 says.  Returns Count, 0
' at the end; on an error raises VBA's own error for it (RowFetchRaise),
' naming the file RowFetchOpen opened.
Public Function NextLines(ByVal Reader As Long, ByRef Lines() As String, ByRef Held() As Byte, Optional ByVal Utf8 As Boolean = True) As Long
    Dim Got As Long, Last As Long, Whole As Long, HeldCount As Long, Capacity As Long, Text As String
    Dim Before As Double, First As Double
    If Not ManyBufferMade Then
        ReDim ManyBuffer(0 To BATCH_SIZE - 1)
        ManyBufferMade = True
    End If
    HeldCount = HeldLength(Reader, Held)
    Capacity = BytesIn(Held)
    ' A file whose mark made it UTF-8 or UTF-16 comes out as UTF-8.
    If Not Utf8 Then Utf8 = (RowFetchText(Reader) > ROWFETCH_TEXT_BYTES)
    Do
        ' Where the batch's first line began: the held line's start, if any.
        Before = RowFetchInfo(Reader, ROWFETCH_INFO_OFFSET)
        If HeldCount = 0 Or Not KeptLineStart(Reader, First) Then First = Before
        SetHeldLength Reader, HeldCount
        Got = RowFetchManyEx(Reader, ManyBuffer(0), BATCH_SIZE)
        If Got < 0 Then RowFetchRaise Reader, Err.LastDllError, "NextLines"
        If Got = 0 Then
            If HeldCount = 0 Then Exit Function
            If WholeLines(Reader) Then
                ' The last line has no line feed yet: it comes whole, from
                ' its start, once it has one.
                If LineSeekEx(Reader, CCur(First) / 10000) <> ROWFETCH_OK Then
                    RowFetchRaise Reader, Err.LastDllError, "NextLines"
                End If
            Else
                ReDim Lines(0 To 0)
                Lines(0) = BytesToText(Held, 0, HeldCount, Utf8)
                NextLines = 1
            End If
            Erase Held
            SetHeldLength Reader, 0
            ForgetLineStart Reader
            Exit Function
        End If
        ' The last line starts after the last line feed but the final one.
        For Last = Got - 2 To 0 Step -1
            If ManyBuffer(Last) = 10 Then Exit For
        Next
        Last = Last + 1
        Whole = Got
        If Got - 1 - Last = ROWFETCH_LINE_LIMIT Then Whole = Last
        If HeldCount > 0 And Whole > 0 Then
            GrowBytes Held, Capacity, HeldCount + Whole
            CopyBytes Held(HeldCount), ManyBuffer(0), Whole
            Text = BytesToText(Held, 0, HeldCount + Whole - 1, Utf8)
            Erase Held
            Capacity = 0
            HeldCount = 0
            ForgetLineStart Reader
        ElseIf Whole > 0 Then
            Text = BytesToText(ManyBuffer, 0, Whole - 1, Utf8)
        End If
        If Whole < Got Then
            ' A piece of 16383 bytes, the only line of its batch (in older
            ' libraries, the last of several): its line goes on.  After other
            ' lines, where it began is not known: the batch's first line
            ' stands for it.
            If HeldCount = 0 Then KeepLineStart Reader, First
            GrowBytes Held, Capacity, HeldCount + ROWFETCH_LINE_LIMIT
            CopyBytes Held(HeldCount), ManyBuffer(Last), ROWFETCH_LINE_LIMIT
            HeldCount = HeldCount + ROWFETCH_LINE_LIMIT
        End If
    Loop While Whole = 0
    SetHeldLength Reader, HeldCount
    If Len(Text) = 0 Then
        ' Split gives no element at all for one empty line.
        ReDim Lines(0 To 0)
    Else
        Lines = Split(Text, vbLf)
    End If
    NextLines = UBound(Lines) + 1
End Function

' A whole file's lines, as text (UTF-8, or the ANSI code page), in a
' one-based two-dimensional array of one column, ready for Range.Value:
'     Lines = ReadAllLines(Path)
'     Range("A1").Resize(UBound(Lines, 1), 1).Value = Lines
' An empty file gives Empty.  Raises VBA's own error when the file cannot
' be opened or read, as Open would (53 File not found, 76 Path not found,
' 75 Path/File access error: RowFetchRaise), naming the file.  Options
' are ROWFETCH_BOM by default: a file with a mark (UTF-8, UTF-16) is read
' as UTF-8 whatever Utf8 says, its mark skipped; Utf8 is for a file
' without one.  Add ROWFETCH_BOM to other options to keep that, or pass 0
' for the file's bytes as they are, a mark included.
Public Function ReadAllLines(ByVal FileName As String, Optional ByVal Utf8 As Boolean = True, Optional ByVal Options As Long = ROWFETCH_BOM) As Variant
    Dim Reader As Long, Count As Long, Total As Long, I As Long
    Dim Batch() As String, Held() As Byte, All() As String, Result() As Variant
    Dim Code As Long
    Reader = RowFetchOpen(FileName, Options)
    If Reader = ROWFETCH_ERROR Then RowFetchRaise FileName, Err.LastDllError, "ReadAllLines"
    On Error GoTo Failed
    If RowFetchText(Reader) > ROWFETCH_TEXT_BYTES Then Utf8 = True
    ReDim All(1 To 1024)
    Do
        Count = NextLines(Reader, Batch, Held, Utf8)
        If Total + Count > UBound(All) Then ReDim Preserve All(1 To 2 * (Total + Count))
        For I = 0 To Count - 1
            All(Total + 1 + I) = Batch(I)
        Next
        Total = Total + Count
    Loop While Count > 0
    LineCloseEx Reader
    If Total = 0 Then Exit Function
    ReDim Result(1 To Total, 1 To 1)
    For I = 1 To Total
        Result(I, 1) = All(I)
    Next
    ReadAllLines = Result
    Exit Function
Failed:
    Code = Err.LastDllError
    LineCloseEx Reader
    SetLastError Code   ' Err.LastDllError the reason again, not what LineCloseEx left
    Err.Raise Err.Number, Err.Source, Err.Description
End Function

' Follows FileName, a file still being written (a log): NextFollowed
' hands out its whole lines as they come, a last line once its line feed
' has come.  A name that names no file, not yet or no more after a
' rotation, is waited for, as tail -F waits.  When the name comes to name
' another file (the log was rotated: renamed or deleted and made again),
' the old file is read to its end, an unfinished last line included, then
' the new one from its start; a file truncated in place is read again
' from its start.  Position: a RowFetchFollowPosition saved before (of
' another file, or beyond this one's end: from the start).  Options:
' RowFetchOpen's.  Returns the follower's number, for NextFollowed,
' RowFetchFollowPosition, RowFetchStopFollow and RowFetchCloseFollow.
' A pipe is read until its writer closes it: then NextFollowed returns
' False, as EOF finds its end; positions are for files.
' Raises VBA's own error when the name names a file that cannot be opened
' (75 Path/File access error: access denied, a folder), now or later; 5
' Invalid procedure call or argument for a Position with a negative
' offset; and 67 Too many files (or 53 File not found) at a rotation
' whose old file has an unfinished last line that no second reader of it
' could be opened for: the line is not dropped unsaid.
Public Function RowFetchFollow(ByVal FileName As String, Optional ByVal Position As String = "", Optional ByVal Options As Long = 0) As Long
    Dim F As Long, Empty0 As FollowState
    For F = 1 To FollowSlots
        If Len(Follows(F).Name) = 0 Then Exit For
    Next
    If F > FollowSlots Then
        FollowSlots = F
        ReDim Preserve Follows(1 To FollowSlots)
        ReDim Preserve FollowBuffer(0 To FollowSlots * BATCH_SIZE - 1)
    End If
    Follows(F) = Empty0
    On Error GoTo Failed
    FollowCheckFrom FileName, Position
    Follows(F).Name = FileName
    Follows(F).Options = (Options Or ROWFETCH_UTF8_NAME) And Not ROWFETCH_WHOLE_LINES
    Follows(F).From = Position
    Follows(F).WholeLines = True
    FollowOpen F, Follows(F).Reader, Follows(F).Spare, Follows(F).SpareCode
    If Follows(F).Reader <> 0 Then FollowFrom F
    RowFetchFollow = F
    Exit Function
Failed:
    ' A call of the DLL leaves Err as it was raised.
    If Follows(F).Reader > 0 Then LineCloseEx Follows(F).Reader
    If Follows(F).Spare > 0 Then LineCloseEx Follows(F).Spare
    Follows(F).Reader = 0
    Follows(F).Spare = 0
    Follows(F).Name = vbNullString
    Err.Raise Err.Number, Err.Source, Err.Description
End Function

' The next whole line of follower Follower, as text (UTF-8, or the ANSI
' code page; a file whose mark made it UTF-8 or UTF-16 as UTF-8): True
' with Line.  With WaitMs 0 (the default) False at once when no line has
' come yet: call again later, from Application.OnTime or a Timer.  With
' WaitMs above 0 it looks again every WaitMs milliseconds until a line
' comes, calling DoEvents meanwhile so that the host stays responsive and
' a button that calls RowFetchStopFollow can end the wait; then False.
' Raises VBA's own error when the file cannot be read.
Public Function NextFollowed(ByVal Follower As Long, ByRef Row As String, Optional ByVal WaitMs As Long = 0, Optional ByVal Utf8 As Boolean = True) As Boolean
    Dim F As Long, Size As Double, Offset As Double
    F = Follower
    Do
        If Len(Follows(F).Name) = 0 Then Exit Function
        If Follows(F).Stopped Then Exit Function
        If Follows(F).Reader = 0 Then
            ' No file under the name yet: the first one made there.
            FollowOpen F, Follows(F).Reader, Follows(F).Spare, Follows(F).SpareCode
            If Follows(F).Reader <> 0 Then
                FollowFrom F
                GoTo NextTurn
            End If
            If WaitMs <= 0 Then Exit Function
            FollowPause F, WaitMs
            GoTo NextTurn
        End If
        If FollowLine(F, Row, Utf8) Then
            NextFollowed = True
            Exit Function
        End If
        If Follows(F).Rotation = FOLLOW_OLD_FILE Then
            ' The old file is read to its end but for the last line it
            ' held back: the spare reader, which holds nothing back, gives it.
            If Follows(F).Spare <> 0 Then
                ' A line with pieces held is read again from its start:
                ' where the reader stands may be inside a character of it.
                If Follows(F).HeldLength > 0 Then
                    Offset = Follows(F).HeldFrom
                    Follows(F).HeldLength = 0
                Else
                    Offset = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
                End If
                LineCloseEx Follows(F).Reader
                Follows(F).Reader = Follows(F).Spare
                Follows(F).Spare = 0
                Follows(F).WholeLines = False
                Follows(F).Count = 0
                Follows(F).Pos = 0
                Follows(F).Meter = 0
                Follows(F).Rotation = FOLLOW_SPARE
                If LineSeekEx(Follows(F).Reader, CCur(Offset) / 10000) <> ROWFETCH_OK Then
                    RowFetchRaise Follows(F).Name, Err.LastDllError, "NextFollowed"
                End If
            ElseIf Follows(F).HeldLength > 0 Or RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET) < RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_SIZE) Then
                ' The old file's unfinished last line has no reader to
                ' give it: said, not lost.
                If Follows(F).SpareCode = 0 Then Follows(F).SpareCode = 2
                RowFetchRaise Follows(F).Name, Follows(F).SpareCode, "NextFollowed"
            Else
                FollowNextFile F
            End If
            GoTo NextTurn
        End If
        If Follows(F).Rotation = FOLLOW_SPARE Then
            FollowNextFile F
            GoTo NextTurn
        End If
        ' Files only grow: one smaller than what was read of it was
        ' truncated, and its new bytes start at 0.
        Size = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_SIZE)
        Offset = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
        If Size < Follows(F).Seen Or Size < Offset Then
            If LineSeekEx(Follows(F).Reader, 0) <> ROWFETCH_OK Then
                ' A pipe, whose size is none: its writer is gone, and its
                ' end is the end, as for Line Input #.
                If Err.LastDllError = ERROR_SEEK_ON_DEVICE Then Exit Function
                RowFetchRaise Follows(F).Name, Err.LastDllError, "NextFollowed"
            End If
            FollowForget F
            Follows(F).Seen = 0
            Follows(F).Restarts = Follows(F).Restarts + 1
            GoTo NextTurn
        End If
        Follows(F).Seen = Size
        If RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_REPLACED) = 1 Then
            FollowOpen F, Follows(F).Newer, Follows(F).NewerSpare, Follows(F).NewerSpareCode
        End If
        If Follows(F).Newer <> 0 Then
            ' Rotated: what the writer put in the old file meanwhile first.
            Follows(F).Rotation = FOLLOW_OLD_FILE
            GoTo NextTurn
        End If
        ' Not made again yet, or not rotated: the file may still grow.
        If WaitMs <= 0 Then Exit Function
        FollowPause F, WaitMs
NextTurn:
    Loop
End Function

' Makes follower Follower's NextFollowed return False, also one waiting
' now (call it from a button while a macro follows a log).  A stopped
' follower stays stopped: RowFetchCloseFollow it, and follow again from
' its RowFetchFollowPosition.
Public Sub RowFetchStopFollow(ByVal Follower As Long)
    Follows(Follower).Stopped = True
End Sub

' Where follower Follower goes on, "offset:file": the start of the line
' after the last one NextFollowed handed out, so that a follower started
' there (RowFetchFollow's Position) gives each line once.  While it waits
' for a file, the Position it was given.
Public Function RowFetchFollowPosition(ByVal Follower As Long) As String
    Dim F As Long, Offset As Double
    F = Follower
    If Follows(F).Reader = 0 Then
        RowFetchFollowPosition = Follows(F).From
        Exit Function
    End If
    If Follows(F).HeldLength > 0 Then
        Offset = Follows(F).HeldFrom
    ElseIf Follows(F).Pos < Follows(F).Count Then
        Offset = FollowTakenEnd(F)
    ElseIf Follows(F).Meter = FOLLOW_METER_ROWS Then
        Offset = Follows(F).After
    Else
        Offset = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
    End If
    RowFetchFollowPosition = Format$(Offset, "0") & ":" & RowFetchFile(Follows(F).Reader)
End Function

' How often follower Follower started a file from its top: its rotations
' and truncations, and a Position of another file.
Public Function RowFetchFollowRestarts(ByVal Follower As Long) As Long
    RowFetchFollowRestarts = Follows(Follower).Restarts
End Function

' Closes follower Follower's files; its number may be given out again.
Public Sub RowFetchCloseFollow(ByVal Follower As Long)
    Dim F As Long
    F = Follower
    If Follows(F).Reader > 0 Then LineCloseEx Follows(F).Reader
    If Follows(F).Spare > 0 Then LineCloseEx Follows(F).Spare
    If Follows(F).Newer > 0 Then LineCloseEx Follows(F).Newer
    If Follows(F).NewerSpare > 0 Then LineCloseEx Follows(F).NewerSpare
    Follows(F).Reader = 0
    Follows(F).Spare = 0
    Follows(F).Newer = 0
    Follows(F).NewerSpare = 0
    Erase Follows(F).Held
    Follows(F).Name = vbNullString
End Sub

' A reader of the follower's name and its spare, of the same file; none
' (0) when the name names no file now (2, 3: not found).
Private Sub FollowOpen(ByVal F As Long, ByRef Reader As Long, ByRef Spare As Long, ByRef SpareCode As Long)
    Dim Name() As Byte, Code As Long
    Spare = 0
    SpareCode = 0
    Name = Utf8Bytes(Follows(F).Name)
    Reader = LineOpenWithEx(Name(0), Follows(F).Options Or ROWFETCH_WHOLE_LINES)
    If Reader <= 0 Then
        Reader = 0
        Code = Err.LastDllError
        If Code = 2 Or Code = 3 Then Exit Sub
        RowFetchRaise Follows(F).Name, Code, "RowFetchFollow"
    End If
    Spare = LineOpenWithEx(Name(0), Follows(F).Options)
    If Spare <= 0 Then
        SpareCode = Err.LastDllError
        Spare = 0
    ElseIf RowFetchFile(Spare) <> RowFetchFile(Reader) Then
        ' The name came to name another file in between.
        LineCloseEx Spare
        Spare = 0
        SpareCode = 2
    End If
End Sub

' A Position that no file has, refused before the follower may wait for
' one (87: ERROR_INVALID_PARAMETER).
Private Sub FollowCheckFrom(ByVal FileName As String, ByVal Position As String)
    Dim Parts() As String
    Parts = Split(Trim$(Position), ":")
    If UBound(Parts) < 0 Then Exit Sub
    If Val(Parts(0)) < 0 Then RowFetchRaise FileName, 87, "RowFetchFollow"
End Sub

' The follower's first file, from the Position it was given.
Private Sub FollowFrom(ByVal F As Long)
    Dim Restarted As Boolean
    If Len(Follows(F).From) = 0 Then Exit Sub
    If Not RowFetchResume(Follows(F).Reader, Follows(F).From, Restarted) Then
        RowFetchRaise Follows(F).Name, Err.LastDllError, "RowFetchFollow"
    End If
    FollowForget F
    If Restarted Then Follows(F).Restarts = Follows(F).Restarts + 1
End Sub

' From the old file, read to its end, to the new one from its start.
Private Sub FollowNextFile(ByVal F As Long)
    LineCloseEx Follows(F).Reader
    If Follows(F).Spare > 0 Then LineCloseEx Follows(F).Spare
    Follows(F).Reader = Follows(F).Newer
    Follows(F).Spare = Follows(F).NewerSpare
    Follows(F).SpareCode = Follows(F).NewerSpareCode
    Follows(F).Newer = 0
    Follows(F).NewerSpare = 0
    Follows(F).Rotation = 0
    Follows(F).WholeLines = True
    Follows(F).Seen = 0
    FollowForget F
    Follows(F).Restarts = Follows(F).Restarts + 1
End Sub

' Drops what was fetched and not handed out.
Private Sub FollowForget(ByVal F As Long)
    Follows(F).Count = 0
    Follows(F).Pos = 0
    Follows(F).HeldLength = 0
    Follows(F).Taken = 0
    Follows(F).Meter = 0
End Sub

' Waits WaitMs milliseconds, or until the follower is stopped or closed,
' letting the host run meanwhile.
Private Sub FollowPause(ByVal F As Long, ByVal WaitMs As Long)
    Dim Waited As Long
    Do While Waited < WaitMs
        DoEvents
        If Len(Follows(F).Name) = 0 Then Exit Sub
        If Follows(F).Stopped Then Exit Sub
        Sleep 10
        Waited = Waited + 10
    Loop
End Sub

' The next whole line of the follower's reader now: True with Row; False
' at the end for now (under ROWFETCH_WHOLE_LINES an unfinished last line
' waits, its pieces kept).
Private Function FollowLine(ByVal F As Long, ByRef Row As String, ByVal Utf8 As Boolean) As Boolean
    Dim Base As Long, Got As Long, Start As Long, Feed As Long, Length As Long
    Dim Before As Double
    Base = (F - 1) * BATCH_SIZE
    If Not Utf8 Then Utf8 = (RowFetchText(Follows(F).Reader) > ROWFETCH_TEXT_BYTES)
    Do
        If Follows(F).Pos >= Follows(F).Count Then
            FollowRewind F
            Follows(F).Pos = 0
            Follows(F).Count = 0
            Before = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
            Got = RowFetchManyEx(Follows(F).Reader, FollowBuffer(Base), BATCH_SIZE)
            If Got < 0 Then RowFetchRaise Follows(F).Name, Err.LastDllError, "NextFollowed"
            If Got = 0 Then
                If Follows(F).HeldLength = 0 Or Follows(F).WholeLines Then Exit Function
                ' The spare's last line, with no line feed: all there is.
                Row = BytesToText(Follows(F).Held, 0, Follows(F).HeldLength, Utf8)
                Follows(F).HeldLength = 0
                FollowLine = True
                Exit Function
            End If
            ' Each line of the batch is a row of the file from Before; a
            ' line of pieces is counted from its start, its pieces first.
            Follows(F).Count = Got
            If Follows(F).HeldLength > 0 Then
                Follows(F).MeterFrom = Follows(F).HeldFrom
                Follows(F).MeterSkip = Follows(F).HeldPieces
            Else
                Follows(F).MeterFrom = Before
                Follows(F).MeterSkip = 0
            End If
            Follows(F).LinearFrom = Before
            Follows(F).Taken = 0
            Follows(F).Meter = 0
        End If
        Start = Follows(F).Pos
        For Feed = Start To Follows(F).Count - 1
            If FollowBuffer(Base + Feed) = 10 Then Exit For
        Next
        Length = Feed - Start
        Follows(F).Pos = Feed + 1
        If Start = 0 And Length = ROWFETCH_LINE_LIMIT And Follows(F).Pos = Follows(F).Count Then
            ' A piece of 16383 bytes, the only line of its batch: the
            ' line goes on.
            If Follows(F).HeldLength = 0 Then
                Follows(F).HeldFrom = Follows(F).MeterFrom
                Follows(F).HeldPieces = 0
            End If
            Follows(F).HeldPieces = Follows(F).HeldPieces + 1
            FollowHold F, Base, Length
        Else
            Follows(F).Taken = Follows(F).Taken + 1
            If Follows(F).HeldLength > 0 Then
                FollowHold F, Base + Start, Length
                Row = BytesToText(Follows(F).Held, 0, Follows(F).HeldLength, Utf8)
                Follows(F).HeldLength = 0
            ElseIf Length > 0 Then
                Row = BytesToText(FollowBuffer, Base + Start, Length, Utf8)
            Else
                Row = vbNullString
            End If
            FollowLine = True
            Exit Function
        End If
    Loop
End Function

' Length bytes of FollowBuffer at From added to the line being joined.
Private Sub FollowHold(ByVal F As Long, ByVal From As Long, ByVal Length As Long)
    If Length = 0 Then Exit Sub
    GrowBytes Follows(F).Held, Follows(F).HeldCapacity, Follows(F).HeldLength + Length
    CopyBytes Follows(F).Held(Follows(F).HeldLength), FollowBuffer(From), Length
    Follows(F).HeldLength = Follows(F).HeldLength + Length
End Sub

' Where the last line of the batch handed out ends in the file.
Private Function FollowTakenEnd(ByVal F As Long) As Double
    Dim Result As Long, Nothing0 As Byte
    If Follows(F).Meter = 0 Then
        Follows(F).After = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
        ' Bytes and UTF-8 come out as they are but for the bytes dropped,
        ' which make the file's part longer than the batch.
        If Follows(F).After - Follows(F).LinearFrom = Follows(F).Count And RowFetchText(Follows(F).Reader) <= ROWFETCH_TEXT_UTF8 Then
            Follows(F).Meter = FOLLOW_METER_LINEAR
        Else
            If LineSeekEx(Follows(F).Reader, CCur(Follows(F).MeterFrom) / 10000) <> ROWFETCH_OK Then
                RowFetchRaise Follows(F).Name, Err.LastDllError, "RowFetchFollowPosition"
            End If
            Follows(F).Metered = 0
            Follows(F).Meter = FOLLOW_METER_ROWS
        End If
    End If
    If Follows(F).Meter = FOLLOW_METER_LINEAR Then
        FollowTakenEnd = Follows(F).LinearFrom + Follows(F).Pos
        Exit Function
    End If
    ' A row at a time, passed over without a copy (size 0).
    Do While Follows(F).Metered < Follows(F).MeterSkip + Follows(F).Taken
        Result = RowFetchEx(Follows(F).Reader, Nothing0, 0)
        If Result = ROWFETCH_END Then
            ' Truncated under the batch: where it began, which a resume
            ' finds beyond the end and so starts the file again.
            FollowTakenEnd = Follows(F).MeterFrom
            Exit Function
        End If
        If Result <> ROWFETCH_OK Then RowFetchRaise Follows(F).Name, Err.LastDllError, "RowFetchFollowPosition"
        Follows(F).Metered = Follows(F).Metered + 1
    Loop
    FollowTakenEnd = RowFetchInfo(Follows(F).Reader, ROWFETCH_INFO_OFFSET)
End Function

' The reader back where the batch left it, once its lines are all taken.
Private Sub FollowRewind(ByVal F As Long)
    If Follows(F).Meter = FOLLOW_METER_ROWS Then
        Follows(F).Meter = 0
        If LineSeekEx(Follows(F).Reader, CCur(Follows(F).After) / 10000) <> ROWFETCH_OK Then
            RowFetchRaise Follows(F).Name, Err.LastDllError, "NextFollowed"
        End If
    End If
    Follows(F).Meter = 0
End Sub

' The examples take the folder of their files, so that the module compiles
' in any host: pass ThisWorkbook.Path in Excel, App.Path in VB6.

' Example: a whole file into column A of the active sheet (Excel).
'     Dim Lines As Variant
'     Lines = ReadAllLines(ThisWorkbook.Path & "\input.txt")
'     If Not IsEmpty(Lines) Then
'         ActiveSheet.Range("A1").Resize(UBound(Lines, 1), 1).Value = Lines
'     End If

' Example: a file that Excel saved as "Unicode Text" (UTF-16 with a mark,
' tab-separated) into the cells from Target on, one row per line and one
' column per field.  In Excel:
'     ExampleUnicodeText ThisWorkbook.Path, ActiveSheet.Range("A1")
Public Sub ExampleUnicodeText(ByVal Folder As String, ByVal Target As Object)
    Dim Lines As Variant, Fields() As String, Grid() As Variant
    Dim Row As Long, Column As Long, Widest As Long
    Lines = ReadAllLines(Folder & "\export.txt", False, ROWFETCH_BOM)
    If IsEmpty(Lines) Then Exit Sub
    For Row = 1 To UBound(Lines, 1)
        Fields = Split(Lines(Row, 1), vbTab)
        If UBound(Fields) + 1 > Widest Then Widest = UBound(Fields) + 1
    Next
    If Widest = 0 Then Widest = 1
    ReDim Grid(1 To UBound(Lines, 1), 1 To Widest)
    For Row = 1 To UBound(Lines, 1)
        Fields = Split(Lines(Row, 1), vbTab)
        For Column = 0 To UBound(Fields)
            Grid(Row, Column + 1) = Fields(Column)
        Next
    Next
    Target.Resize(UBound(Grid, 1), Widest).Value = Grid
End Sub

' Example: only the lines added to a log since the last run, the position
' kept in a worksheet cell (as text, so that Excel does not take it for a
' time).  After a rotation the new log is read from its start.  In Excel:
'     ExampleNewLines ThisWorkbook.Path, Worksheets("State").Range("A1")
Public Sub ExampleNewLines(ByVal Folder As String, ByVal Saved As Object)
    Dim Reader As Long, Count As Long, I As Long, Restarted As Boolean
    Dim Lines() As String, Held() As Byte
    Reader = RowFetchOpen(Folder & "\app.log", ROWFETCH_WHOLE_LINES)
    If Reader = ROWFETCH_ERROR Then RowFetchRaise Folder & "\app.log"
    On Error GoTo Failed
    If Not RowFetchResume(Reader, CStr(Saved.Value), Restarted) Then
        RowFetchRaise Reader
    End If
    If Restarted Then Debug.Print "app.log is another file now: read from its start"
    Do
        Count = NextLines(Reader, Lines, Held)
        For I = 0 To Count - 1
            Debug.Print Lines(I)
        Next
    Loop While Count > 0
    Saved.NumberFormat = "@"
    Saved.Value = RowFetchPosition(Reader)
Failed:
    LineCloseEx Reader
    If Err.Number <> 0 Then MsgBox Err.Description
End Sub

' Example: a log followed as it is written, each line printed as it comes
' and the position after it kept in a cell, so that the next run goes on
' with the next line; rotations and truncations are followed, and a log
' not made yet is waited for.  ExampleStopFollowing (a button) stops it.
'     ExampleFollow ThisWorkbook.Path, Worksheets("State").Range("A1")
Public Sub ExampleFollow(ByVal Folder As String, ByVal Saved As Object)
    Dim Row As String
    On Error GoTo Failed
    Following = RowFetchFollow(Folder & "\app.log", CStr(Saved.Value))
    Saved.NumberFormat = "@"
    Do While NextFollowed(Following, Row, 1000)
        Debug.Print Row
        Saved.Value = RowFetchFollowPosition(Following)
    Loop
Failed:
    If Following > 0 Then RowFetchCloseFollow Following
    Following = 0
    If Err.Number <> 0 Then MsgBox Err.Description
End Sub

Public Sub ExampleStopFollowing()
    If Following > 0 Then RowFetchStopFollow Following
End Sub

' Example: a file in batches of lines, however large.
Public Sub ExampleBatches(ByVal Folder As String)
    Dim Reader As Long, Count As Long, I As Long
    Dim Lines() As String, Held() As Byte
    Reader = RowFetchOpen(Folder & "\input.txt")
    If Reader = ROWFETCH_ERROR Then RowFetchRaise Folder & "\input.txt"
    On Error GoTo Failed
    Do
        Count = NextLines(Reader, Lines, Held)
        For I = 0 To Count - 1
            Debug.Print Lines(I)
        Next
    Loop While Count > 0
Failed:
    LineCloseEx Reader
    If Err.Number <> 0 Then MsgBox Err.Description
End Sub

' Example: the classic reader, reset first and closed on any error.
Public Sub ExampleClassic(ByVal Folder As String)
    Dim Row As String
    On Error GoTo Failed
    LineInit
    If LineOpen(Folder & "\input.txt") <> ROWFETCH_OK Then
        RowFetchRaise Folder & "\input.txt"
    End If
    Do While NextRowAnsi(0, Row)
        Debug.Print Row
    Loop
    LineClose
    Exit Sub
Failed:
    LineClose
    MsgBox Err.Description
End Sub

' Example: two files at once through numbered readers, UTF-8 text.
Public Sub ExampleTwoFiles(ByVal Folder As String)
    Dim A As Long, B As Long
    Dim RowA As String, RowB As String
    On Error GoTo Failed
    A = RowFetchOpen(Folder & "\left.csv")
    If A = ROWFETCH_ERROR Then RowFetchRaise Folder & "\left.csv"
    B = RowFetchOpen(Folder & "\right.csv")
    If B = ROWFETCH_ERROR Then RowFetchRaise Folder & "\right.csv"
    Do While NextRowUtf8(A, RowA) And NextRowUtf8(B, RowB)
        If RowA <> RowB Then Debug.Print "differ: "; RowA; " / "; RowB
    Loop
Failed:
    If A > 0 Then LineCloseEx A
    If B > 0 Then LineCloseEx B
    If Err.Number <> 0 Then MsgBox Err.Description
End Sub
