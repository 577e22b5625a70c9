{ SPDX-License-Identifier: MIT }
{ rowfetch's calls for Delphi 2009 and later and Free Pascal, for programs
  whose string is UnicodeString (Delphi, or $MODE DELPHIUNICODE) or
  AnsiString ($MODE DELPHI, or OBJFPC with $H+) alike: the calls that
  take or give text have both, as overloads, whatever mode the unit itself
  was compiled in.  The 32-bit DLL is stdcall; elsewhere the platform's C
  convention is used.

  Names are bytes.  Never pass PAnsiChar(SomeString) of a UnicodeString,
  which hands the DLL UTF-16 and opens the wrong name or nothing.
  OpenLines and TRowReader take a name of either kind: a UnicodeString
  goes as UTF-8, which reaches every file whatever the locale; an
  AnsiString (or RawByteString) goes as it is, in the system's own bytes.
  Next gives a UnicodeString decoded from UTF-8 whatever the system's code
  page, or an AnsiString in the system's code page.

  Errors are raised as Pascal's own file reading raises them: ERowFetch is
  an EInOutError (what Reset and ReadLn raise under $I+), its ErrorCode
  the code Reset and ReadLn give for the same cause (2 file not found,
  3 path too long, 4 too many open files, 5 access denied, a folder, or
  in use), and SystemCode the system's own (errno, or GetLastError on
  Windows); a bad argument (a negative offset or range) raises
  EArgumentOutOfRangeException; a line too long for memory EOutOfMemory.

  Finding the library when the program starts: on Windows, rowfetch.dll
  beside the .exe or on the PATH.  On Linux, -Fl only lets the linker find
  librowfetch.so; the program then needs librowfetch.so.1 at run time:
  link with -k-rpath -k'$ORIGIN' and put it beside the program (or give a
  folder instead of $ORIGIN), or set LD_LIBRARY_PATH, or install it
  (cmake --install, then ldconfig). }
unit RowFetchApi;

{ Delphi's dialect, with Free Pascal's string (AnsiString, as its RTL's),
  whatever mode the program is in: the calls a program meets take and give
  UnicodeString or AnsiString by name, not string. }
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}

interface

uses SysUtils;

const
{$IFDEF MSWINDOWS}
  RowFetchLib = 'rowfetch.dll';
{$ELSE}{$IFDEF FPC}
  RowFetchLib = 'rowfetch';   { Free Pascal links librowfetch.so }
{$ELSE}
  RowFetchLib = 'librowfetch.so.1'; { Delphi takes the file's own name }
{$ENDIF}{$ENDIF}
  ROWFETCH_OK = 1;
  ROWFETCH_END = 0;
  ROWFETCH_ERROR = -1;
  ROWFETCH_LINE_LIMIT = 16383;
  ROWFETCH_MANY_MIN = 16384;
  { What RowInfoEx's item ROWFETCH_INFO_TEXT says of the file. }
  ROWFETCH_INFO_TEXT = 1;
  ROWFETCH_TEXT_BYTES = 0;
  ROWFETCH_TEXT_UTF8 = 1;
  ROWFETCH_TEXT_UTF16LE = 2;
  ROWFETCH_TEXT_UTF16BE = 3;
  ROWFETCH_INFO_OFFSET = 2;     { where the next row starts in the file }
  ROWFETCH_INFO_LINES = 3;      { line ends passed since the open or a seek }
  ROWFETCH_INFO_REPLACED = 4;   { 1: the name now names another file }
  ROWFETCH_INFO_SIZE = 5;       { the open file's size }
  ROWFETCH_INFO_FILE = 6;       { which file the reader has open }

type
  { LineOpenWithEx's options, in the order of their bits (rowfetch.h):
    roBom, a byte-order mark picks the encoding; roUtf16LE, roUtf16BE,
    the file is UTF-16; roCrEndsLine, a CR that no LF follows ends a line;
    roUtf8Name, on Windows the name is UTF-8 only; roWholeLines, a last
    line waits for its line feed (a file still being written). }
  TRowFetchOption = (roBom, roUtf16LE, roUtf16BE, roCrEndsLine, roUtf8Name, roWholeLines);
  TRowFetchOptions = set of TRowFetchOption;

  { A place in a file, as TRowReader.Position gives it: the offset of a
    line's start, and which file it is in (ROWFETCH_INFO_FILE), so that a
    reader started there later can tell whether the name still names that
    file.  An Int64 converts to one without a file (a plain offset), and
    one converts to its Int64 offset.  RowPositionToStr gives
    'offset:file', which StrToRowPosition reads, as it reads a bare
    offset. }
  TRowPosition = record
    Offset: Int64;
    FileId: Int64;
    HasFile: Boolean;
    class operator Implicit(Offset: Int64): TRowPosition;
    class operator Implicit(const Position: TRowPosition): Int64;
  end;

  { The lines of a file that begin at a byte offset in [Start, Finish),
    each whole; Finish -1: no end, the file as it grows.  Ranges that cut
    a file one after another give its lines, each once: threads read one
    file in parts, a TRowReader each (see TRowReader.Ranges). }
  TRowRange = record
    Start: Int64;
    Finish: Int64;
  end;
  TRowRanges = array of TRowRange;

function LineInit: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineInit';
{ Name: bytes in the ANSI code page, or UTF-8; see OpenLines. }
function LineOpen(Name: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineOpen';
function RowFetch(Buffer: PAnsiChar; Size: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'RowFetch';
function LineClose: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineClose';
{ Numbered readers: any number at once, from any thread. }
function LineOpenEx(Name: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineOpenEx';
function RowFetchEx(Reader: Integer; Buffer: PAnsiChar; Size: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'RowFetchEx';
function LineCloseEx(Reader: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineCloseEx';
{ As many whole lines as fit in Buffer, each followed by LF: the bytes
  written, 0 at the end, -1 on failure. }
function RowFetchManyEx(Reader: Integer; Buffer: PAnsiChar; Size: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'RowFetchManyEx';
{ A numbered reader with options (RowFetchOptionBits), a name of any length. }
function LineOpenWithEx(Name: PAnsiChar; Options: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineOpenWithEx';
function RowInfoEx(Reader, Item: Integer; out Value: Int64): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'RowInfoEx';
{ The next row starts at Offset of the file. }
function LineSeekEx(Reader: Integer; Offset: Int64): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineSeekEx';
{ From now on the lines that begin at an offset in [Start, Finish), each
  whole; Finish -1: no end. }
function LineRangeEx(Reader: Integer; Start, Finish: Int64): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineRangeEx';

{ The options as LineOpenWithEx takes them. }
function RowFetchOptionBits(Options: TRowFetchOptions): Integer;

{ The reason the last failed call on this thread left: GetLastError() on
  Windows, the C library's errno elsewhere. }
function RowFetchLastError: Integer;

{ LineOpen with a name, passed as TRowReader passes it. }
function OpenLines(const FileName: UnicodeString): Integer; overload;
function OpenLines(const FileName: RawByteString): Integer; overload;

function RowPositionToStr(const Position: TRowPosition): string;
{ Raises EConvertError for text that is neither 'offset:file' nor an offset. }
function StrToRowPosition(const S: string): TRowPosition;

{ The code Free Pascal's own file routines give (InOutRes, an
  EInOutError's ErrorCode) for the system's code Code. }
function RowFetchInOutCode(Code: Integer): Integer;

type
  { A file that cannot be opened or read: ErrorCode is the code Reset or
    ReadLn gives for the same cause, SystemCode the system's. }
  ERowFetch = class(EInOutError)
  private
    FSystemCode: Integer;
  public
    { Code: the system's code. }
    constructor CreateCode(const FileName: string; Code: Integer);
    property SystemCode: Integer read FSystemCode;
  end;

  { One file's lines through a numbered reader of its own, a batch of
    many lines per call of the library, each line whole (its 16383-byte
    pieces joined) with every byte, NUL included:
      Reader := TRowReader.Create;
      try
        Reader.Open(FileName);
        while Reader.Next(Line) do ...;
      finally
        Reader.Free;
      end;
    Open, Next and NextBytes raise ERowFetch (an EInOutError), carrying
    the system's code and message. }
  TRowReader = class
  private
    FReader: Integer;
    FFileName: string;       { for messages }
    FName: RawByteString;    { the name as the library takes it }
    FNameUtf8: Boolean;      { FName is UTF-8 (it came as a UnicodeString) }
    FBatch: array of AnsiChar;
    FCount, FPos: Integer;   { the batch's bytes, and the next line's start }
    FHeld: RawByteString;    { pieces of a line that goes on, grown by doubling }
    FHeldLength: NativeInt;  { the bytes of FHeld in use }
    FText: Integer;          { ROWFETCH_TEXT_*, or -1 until a line came }
    FHadLine: Boolean;       { a line came, so the mark is decided }
    FBatchFrom, FHeldFrom: Int64; { line starts at or before where they began }
    { The held line's rows counted from an exact line start: FHeldSkip
      rows before it from FHeldMeterFrom, then FHeldPieces pieces.  In
      UTF-16 a piece may end inside a character, which the library's
      offset then stands before: only a line's start is a place to count
      its pieces from. }
    FHeldMeterFrom: Int64;
    FHeldSkip, FHeldPieces: Integer;
    FWholeLines, FRestarted: Boolean;
    FRestarts: Integer;
    FRangeStart, FRangeFinish: Int64; { the range; FRangeStart -1 without one }
    { Following: the options the name is opened with again; a reader of
      the same file without roWholeLines (FSpare), which at a rotation
      reads the last line FReader held back; the new file's two readers
      once the name names another; the file's size when last read to its
      end; and how far a rotation has got. }
    FFollowing, FStopped, FStopSeen: Boolean;
    FInterval: Cardinal;
    FFollowOptions: TRowFetchOptions;
    FSpare, FNewer, FNewerSpare: Integer;
    FSpareCode, FNewerSpareCode: Integer; { why there is no spare: the system's code }
    FSeen: Int64;
    FRotation: (rtNone, rtOldFile, rtSpare);
    { Where a follower that waits for its name to name a file starts in it. }
    FFrom: TRowPosition;
    { Where each line of the batch ends in the file, found only when
      Position is asked inside a batch: rows of the file are counted from
      FMeterFrom, an exact offset, FMeterSkip of them before the batch's
      first line (the end of a joined line); FTaken lines of the batch are
      handed out.  Where no byte was dropped (no CR, SUB or mark) the
      batch's bytes are the file's from FLinearFrom (mtLinear); else the
      reader goes back to FMeterFrom and passes the rows handed out, one
      call each (mtRows, FMetered of them), and goes on from FAfter, the
      end of the batch, once it is all taken. }
    FMeterFrom, FLinearFrom, FAfter: Int64;
    FMeterSkip, FTaken, FMetered: Integer;
    FMeter: (mtNone, mtLinear, mtRows);
    { The open file's identity, asked once: a Position after every line
      costs no call of the system for it. }
    FFileId: Int64;
    FFileIdKnown: Boolean;
    function Identity(out FileId: Int64): Boolean;
    function GetPosition: TRowPosition;
    function TakenEnd: Int64;
    procedure Rewind;
    procedure StartFollowing;
    procedure Forget;
    procedure Reserve(Count: NativeInt);
    procedure Hold(Bytes: PAnsiChar; Count: Integer);
    procedure TakeHeld(out Line: RawByteString);
    function FetchHeld(out Line: RawByteString; out Count: Integer): Boolean;
    function Fetch(out Line: RawByteString): Boolean;
    function FetchFollowed(out Line: RawByteString): Boolean;
    procedure OpenFollowing(out Reader, Spare, SpareCode: Integer);
    procedure NextFile;
    procedure OpenName(const Name: RawByteString; Utf8: Boolean; const Display: string;
      Options: TRowFetchOptions; Waits: Boolean = False);
    procedure FollowName(const From: TRowPosition; Options: TRowFetchOptions);
  public
    constructor Create(BatchSize: Integer = 65536);
    destructor Destroy; override;
    { With [roBom], a file with a mark is read as its mark says (UTF-16
      comes out as UTF-8), one without as it is. }
    procedure Open(const FileName: UnicodeString; Options: TRowFetchOptions = []); overload;
    procedure Open(const FileName: RawByteString; Options: TRowFetchOptions = []); overload;
    { A file still being written, its lines as they come: Next and
      NextBytes wait for the next whole line, looking every Interval
      milliseconds once all there is has been read, and return False only
      after Stop (or at once with Interval 0, see there).  A last line is
      handed out once its line feed has come (roWholeLines).  When the
      name comes to name another file (the log was rotated: renamed or
      deleted and made again), the old file is read to its end, an
      unfinished last line included, then the new one from its start; a
      file truncated in place (emptied, or copied and truncated by a
      rotation) is read again from its start.  Both set Restarted and
      count in Restarts.  From: where to start, a Position saved before
      (of another file, or beyond this one's end: from the start).
      A name that names no file, not yet or no more after a rotation, is
      waited for, as tail -F waits: Next looks for it every Interval until
      a file is made under it (Stop ends the wait, and Interval 0 returns
      False meanwhile), then reads it from its start, or from From when
      it is From's file; the old file is followed on meanwhile and read
      to its end first.
        Reader.Follow(LogName);
        while Reader.NextBytes(Line) do
          Process(Line);
      A pipe (a FIFO) is read until its writer closes it: then Next
      returns False, as ReadLn finds its end.
      Raises EArgumentOutOfRangeException for a From below 0, ERowFetch
      when the name names a file that cannot be opened (access denied, a
      folder), at once or later, and at a rotation whose old file has an
      unfinished last line that no second reader of it could be opened
      for (too many open files): the line is not dropped unsaid. }
    procedure Follow(const FileName: UnicodeString; Options: TRowFetchOptions = []); overload;
    procedure Follow(const FileName: RawByteString; Options: TRowFetchOptions = []); overload;
    procedure Follow(const FileName: UnicodeString; const From: TRowPosition;
      Options: TRowFetchOptions = []); overload;
    procedure Follow(const FileName: RawByteString; const From: TRowPosition;
      Options: TRowFetchOptions = []); overload;
    { Milliseconds a follower waits before it looks again (1000 by
      default).  0: it does not wait, and Next returns False when there is
      no new line for now; call it again later (from a TTimer, say). }
    property Interval: Cardinal read FInterval write FInterval;
    { Makes a follower's Next return False, at its next call or, while it
      waits, within Interval; from any thread (a TThread that follows a
      log is stopped so before its Terminate and WaitFor).  A Stop that
      no Next has answered yet holds for the next Follow too (a worker
      stopped before it began to follow returns False at once); one
      that was answered does not, and Follow starts again. }
    procedure Stop;
    { What the reader found the file to be: ROWFETCH_TEXT_*.  Before the
      first line it may still change (a mark not yet written). }
    function Text: Integer;
    { One of the library's facts about the open file: ROWFETCH_INFO_SIZE,
      _FILE (which file it is), _REPLACED (1: the name now names another
      file), _OFFSET and _LINES (where the library stands, ahead of the
      lines fetched in a batch and not yet taken, or among them once
      Position counted them again: see Position) and _TEXT.  Raises
      ERowFetch when no file is open, also while a follower waits for
      one. }
    function Info(Item: Integer): Int64;
    { Where a reader opened again, with Seek(Position) or as a follower's
      From, goes on: the start of the line after the last one handed out,
      inside a batch too, with the file it is in, so that a resume gives
      each line once.  Inside a batch of a file with CR or SUB bytes, a
      mark or UTF-16, the reader counts the batch's lines in the file
      again to find it, once per batch however often it is asked; on a
      pipe, which cannot be read again, that raises ERowFetch (ESPIPE),
      as FilePos does on one: positions are for files.  A follower
      still waiting for its file gives the From it was given. }
    property Position: TRowPosition read GetPosition;
    { The next line comes from Position of the file (a Position saved
      before, or an offset); what was fetched and not yet taken is
      dropped.  A Position of another file than the name names now, or
      beyond this one's end, starts at the top and sets Restarted.  In a
      range, to the range's end; at or before its start, from its first
      line.  A negative offset raises EArgumentOutOfRangeException. }
    procedure Seek(const Position: TRowPosition);
    { True when Seek found another file, or a shorter one, and started at
      the top of it; for a follower, once it has started a rotated or
      truncated file from its top.  Open and Follow clear it, as Seek does
      when it goes on in the same file. }
    property Restarted: Boolean read FRestarted;
    { How often the reader started a file from its top as above, since
      Open or Follow: a follower's rotations and truncations, one by one. }
    property Restarts: Integer read FRestarts;
    { After Open: only the lines that begin at an offset in [Start,
      Finish), each whole (Finish -1: no end).  A Position taken in the
      range, given to Seek after the same SetRange, reads on inside it.
      Raises EArgumentOutOfRangeException for a Start below 0 or a Finish
      before it, ERowFetch for a file that has no ranges (a pipe). }
    procedure SetRange(Start: Int64; Finish: Int64 = -1);
    { Parts ranges of equal length, one after another, that cover the file
      as it is now.  Threads (on Unix, put cthreads first in the program's
      uses) read one file in parts:
        procedure TCounter.Execute;
        var
          Reader: TRowReader;
          Row: RawByteString;
        begin
          Reader := TRowReader.Create;
          try
            Reader.Open(FileName);
            Reader.SetRange(Range.Start, Range.Finish);
            while Reader.NextBytes(Row) do
              Inc(Count);
          finally
            Reader.Free;
          end;
        end;
      with a TCounter (a TThread with the fields FileName, Range and Count)
      for each of TRowReader.Ranges(FileName, 4), started, waited for and
      its Count added up. }
    class function Ranges(const FileName: UnicodeString; Parts: Integer): TRowRanges; overload;
    class function Ranges(const FileName: RawByteString; Parts: Integer): TRowRanges; overload;
    { The next line's bytes; False at the end. }
    function NextBytes(out Line: RawByteString): Boolean;
    { The next line as text, taken as UTF-8 when Utf8 is true or the
      library gave UTF-8 (Text is not ROWFETCH_TEXT_BYTES), else in the
      ANSI code page; False at the end.  Into a UnicodeString, UTF-8 is
      decoded whatever the system's code page; into an AnsiString it is
      converted to the system's code page (NextBytes keeps the bytes). }
    function Next(out Line: UnicodeString; Utf8: Boolean = True): Boolean; overload;
    function Next(out Line: AnsiString; Utf8: Boolean = True): Boolean; overload;
    procedure Close;
  end;

implementation

{$IFDEF FPC}{$IFDEF UNIX}
uses BaseUnix;
{$ENDIF}{$ENDIF}

{$IFDEF FPC}{$IFNDEF MSWINDOWS}
{ The C library's errno, which Free Pascal's own (GetLastOSError) is not. }
function __errno_location: PInteger; cdecl; external 'c';
{$ENDIF}{$ENDIF}

function RowFetchLastError: Integer;
begin
{$IFDEF FPC}
{$IFDEF MSWINDOWS}
  Result := Integer(GetLastOSError);
{$ELSE}
  Result := __errno_location^;
{$ENDIF}
{$ELSE}
  Result := Integer(GetLastError); { System's: GetLastError(), or errno }
{$ENDIF}
end;


function RowFetchOptionBits(Options: TRowFetchOptions): Integer;
var
  Option: TRowFetchOption;
begin
  Result := 0;
  for Option := Low(TRowFetchOption) to High(TRowFetchOption) do
    if Option in Options then
      Result := Result or (1 shl Ord(Option));
end;

{ A name as the library takes it: UTF-8, which names every file. }
function NameBytes(const FileName: UnicodeString): RawByteString;
begin
  Result := UTF8Encode(FileName);
end;

function OpenLines(const FileName: UnicodeString): Integer;
var
  Name: RawByteString;
begin
  Name := NameBytes(FileName);
  Result := LineOpen(PAnsiChar(Name));
end;

function OpenLines(const FileName: RawByteString): Integer;
begin
  Result := LineOpen(PAnsiChar(FileName));
end;

class operator TRowPosition.Implicit(Offset: Int64): TRowPosition;
begin
  Result.Offset := Offset;
  Result.FileId := 0;
  Result.HasFile := False;
end;

class operator TRowPosition.Implicit(const Position: TRowPosition): Int64;
begin
  Result := Position.Offset;
end;

function RowPositionToStr(const Position: TRowPosition): string;
begin
  Result := IntToStr(Position.Offset);
  if Position.HasFile then
    Result := Result + ':' + IntToStr(Position.FileId);
end;

function StrToRowPosition(const S: string): TRowPosition;
var
  Colon: Integer;
begin
  Colon := Pos(':', S);
  if Colon = 0 then
    Result := StrToInt64(Trim(S))
  else
  begin
    Result.Offset := StrToInt64(Trim(Copy(S, 1, Colon - 1)));
    Result.FileId := StrToInt64(Trim(Copy(S, Colon + 1, MaxInt)));
    Result.HasFile := True;
  end;
end;

constructor ERowFetch.CreateCode(const FileName: string; Code: Integer);
begin
  if FileName = '' then
    inherited Create(SysErrorMessage(Code)) { a reader never opened }
  else
    inherited Create(FileName + ': ' + SysErrorMessage(Code));
  FSystemCode := Code;
  ErrorCode := RowFetchInOutCode(Code);
end;

{ As Free Pascal's run-time library maps them when Reset, ReadLn and the
  others fail; Delphi's take the system's code as it is. }
function RowFetchInOutCode(Code: Integer): Integer;
begin
{$IFNDEF FPC}
  Result := Code;
{$ELSE}{$IFDEF MSWINDOWS}
  case Code of
    19..31: Result := Code + 131;       { ERROR_WRITE_PROTECT .. ERROR_GEN_FAILURE }
    112: Result := 101;                 { ERROR_DISK_FULL }
    32, 145, 183: Result := 5;          { sharing violation, folder not empty, exists }
    206: Result := 3;                   { ERROR_FILENAME_EXCED_RANGE }
  else
    Result := Code;
  end;
{$ELSE}
  case Code of
    ESysENFILE, ESysEMFILE: Result := 4;
    ESysENOENT: Result := 2;
    ESysEBADF: Result := 6;
    ESysENOMEM, ESysEFAULT: Result := 217;
    ESysEINVAL: Result := 218;
    ESysEPIPE, ESysEINTR, ESysEIO, ESysEAGAIN, ESysENOSPC: Result := 101;
    ESysENAMETOOLONG: Result := 3;
    ESysEROFS, ESysEEXIST, ESysENOTEMPTY, ESysEACCES,
    ESysEBUSY, ESysENOTDIR, ESysEISDIR: Result := 5;
  else
    Result := Code;
  end;
{$ENDIF}{$ENDIF}
end;

destructor TRowReader.Destroy;
begin
  Close;
  inherited;
end;

constructor TRowReader.Create(BatchSize: Integer);
begin
  inherited Create;
  if BatchSize < ROWFETCH_MANY_MIN then
    BatchSize := ROWFETCH_MANY_MIN;
  SetLength(FBatch, BatchSize);
  FInterval := 1000;
end;

{ A numbered reader of Name, or 0 with the reason in RowFetchLastError. }
function OpenNumbered(const Name: RawByteString; Utf8: Boolean; Options: TRowFetchOptions): Integer;
begin
  if Utf8 then
    Include(Options, roUtf8Name);
  Result := LineOpenWithEx(PAnsiChar(Name), RowFetchOptionBits(Options));
  if Result < 0 then
    Result := 0;
end;

{ The reasons for which a name names no file (yet). }
function NamesNoFile(Code: Integer): Boolean;
begin
{$IFDEF MSWINDOWS}
  Result := (Code = 2) or (Code = 3); { ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND }
{$ELSE}
  Result := Code = 2; { ENOENT }
{$ENDIF}
end;

function NotSeekable(Code: Integer): Boolean;
begin
{$IFDEF MSWINDOWS}
  Result := Code = 132; { ERROR_SEEK_ON_DEVICE }
{$ELSE}
  Result := Code = 29; { ESPIPE }
{$ENDIF}
end;

{ A From that no file has, refused before the follower may wait for one. }
procedure CheckFrom(const From: TRowPosition);
begin
  if From.Offset < 0 then
    raise EArgumentOutOfRangeException.CreateFmt('a position is an offset of 0 or later, not %d', [From.Offset]);
end;

procedure TRowReader.Forget;
begin
  FCount := 0;
  FPos := 0;
  FHeldLength := 0;
  FTaken := 0;
  FMeter := mtNone;
  FFileIdKnown := False;
end;

procedure TRowReader.OpenName(const Name: RawByteString; Utf8: Boolean; const Display: string;
  Options: TRowFetchOptions; Waits: Boolean);
var
  Code: Integer;
begin
  Close;
  FFileName := Display;
  FName := Name;
  FNameUtf8 := Utf8;
  FReader := OpenNumbered(FName, FNameUtf8, Options);
  if FReader = 0 then
  begin
    Code := RowFetchLastError;
    if not (Waits and NamesNoFile(Code)) then
      raise ERowFetch.CreateCode(Display, Code);
  end;
  Forget;
  FText := -1;
  FHadLine := False;
  FWholeLines := roWholeLines in Options;
  FRestarted := False;
  FRestarts := 0;
  FRangeStart := -1;
end;

procedure TRowReader.Open(const FileName: UnicodeString; Options: TRowFetchOptions);
begin
  OpenName(NameBytes(FileName), True, string(FileName), Options);
end;

procedure TRowReader.Open(const FileName: RawByteString; Options: TRowFetchOptions);
begin
  OpenName(FileName, False, string(FileName), Options);
end;

procedure TRowReader.Follow(const FileName: UnicodeString; Options: TRowFetchOptions);
var
  Top: TRowPosition;
begin
  Top := 0;
  Follow(FileName, Top, Options);
end;

procedure TRowReader.Follow(const FileName: RawByteString; Options: TRowFetchOptions);
var
  Top: TRowPosition;
begin
  Top := 0;
  Follow(FileName, Top, Options);
end;

procedure TRowReader.Follow(const FileName: UnicodeString; const From: TRowPosition;
  Options: TRowFetchOptions);
begin
  CheckFrom(From);
  Include(Options, roWholeLines);
  OpenName(NameBytes(FileName), True, string(FileName), Options, True);
  FollowName(From, Options);
end;

procedure TRowReader.Follow(const FileName: RawByteString; const From: TRowPosition;
  Options: TRowFetchOptions);
begin
  CheckFrom(From);
  Include(Options, roWholeLines);
  OpenName(FileName, False, string(FileName), Options, True);
  FollowName(From, Options);
end;

{ Follow's rest, once the reader is open, or the name found to name no
  file yet. }
procedure TRowReader.FollowName(const From: TRowPosition; Options: TRowFetchOptions);
begin
  FFollowing := True;
  FFollowOptions := Options;
  { A Stop a Next has answered is done with; one not answered yet (a
    worker stopped before it began to follow) stands. }
  if FStopSeen then
  begin
    FStopped := False;
    FStopSeen := False;
  end;
  FSeen := 0;
  FRotation := rtNone;
  FFrom := From;
  if FReader <> 0 then
    StartFollowing;
end;

{ The first file a follower has: its spare, and From. }
procedure TRowReader.StartFollowing;
var
  Spare: Integer;
  Mine, Its: Int64;
begin
  { A spare opened after the reader may already be of a newer file. }
  Spare := OpenNumbered(FName, FNameUtf8, FFollowOptions - [roWholeLines]);
  FSpareCode := 0;
  if Spare = 0 then
    FSpareCode := RowFetchLastError;
  if (Spare <> 0) and Identity(Mine) and
    (RowInfoEx(Spare, ROWFETCH_INFO_FILE, Its) = ROWFETCH_OK) and (Its = Mine) then
    FSpare := Spare
  else if Spare <> 0 then
  begin
    LineCloseEx(Spare);
    FSpareCode := 2; { ENOENT, ERROR_FILE_NOT_FOUND: the name named another file }
  end;
  if (FFrom.Offset <> 0) or FFrom.HasFile then
    Seek(FFrom);
end;

procedure TRowReader.Stop;
begin
  { A Stop after one a Next answered is a new one, not answered yet. }
  FStopSeen := False;
  FStopped := True;
end;

procedure TRowReader.SetRange(Start, Finish: Int64);
begin
  if Start < 0 then
    raise EArgumentOutOfRangeException.CreateFmt('a range starts at 0 or later, not %d', [Start]);
  if (Finish <> -1) and (Finish < Start) then
    raise EArgumentOutOfRangeException.CreateFmt('the range from %d ends before it, at %d', [Start, Finish]);
  if LineRangeEx(FReader, Start, Finish) <> ROWFETCH_OK then
    raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
  Forget;
  FRangeStart := Start;
  FRangeFinish := Finish;
end;

{ Size cut in Parts ranges, for TRowReader.Ranges. }
function PartsOf(Reader: TRowReader; Parts: Integer): TRowRanges; forward;

class function TRowReader.Ranges(const FileName: UnicodeString; Parts: Integer): TRowRanges;
var
  Reader: TRowReader;
begin
  if Parts < 1 then
    raise EArgumentOutOfRangeException.CreateFmt('at least one part, not %d', [Parts]);
  Reader := TRowReader.Create(ROWFETCH_MANY_MIN);
  try
    Reader.Open(FileName);
    Result := PartsOf(Reader, Parts);
  finally
    Reader.Free;
  end;
end;

class function TRowReader.Ranges(const FileName: RawByteString; Parts: Integer): TRowRanges;
var
  Reader: TRowReader;
begin
  if Parts < 1 then
    raise EArgumentOutOfRangeException.CreateFmt('at least one part, not %d', [Parts]);
  Reader := TRowReader.Create(ROWFETCH_MANY_MIN);
  try
    Reader.Open(FileName);
    Result := PartsOf(Reader, Parts);
  finally
    Reader.Free;
  end;
end;

function PartsOf(Reader: TRowReader; Parts: Integer): TRowRanges;
var
  Size: Int64;
  I: Integer;
begin
  Reader.SetRange(0);
  Size := Reader.Info(ROWFETCH_INFO_SIZE);
    Reader.SetRange(0);
    Result := nil;
  SetLength(Result, Parts);
  for I := 0 to Parts - 1 do
  begin
    { Size * I div Parts, without overflow }
    Result[I].Start := Size div Parts * I + Size mod Parts * I div Parts;
    Result[I].Finish := Size div Parts * (I + 1) + Size mod Parts * (I + 1) div Parts;
  end;
end;

function TRowReader.Info(Item: Integer): Int64;
begin
  if RowInfoEx(FReader, Item, Result) <> ROWFETCH_OK then
    raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
end;

function TRowReader.Text: Integer;
begin
  { Until a line has come, a mark may still be written: ask again. }
  if FText >= 0 then
    Result := FText
  else
  begin
    Result := Integer(Info(ROWFETCH_INFO_TEXT));
    if FHadLine then
      FText := Result;
  end;
end;

function TRowReader.Identity(out FileId: Int64): Boolean;
begin
  if not FFileIdKnown then
    FFileIdKnown := RowInfoEx(FReader, ROWFETCH_INFO_FILE, FFileId) = ROWFETCH_OK;
  Result := FFileIdKnown;
  FileId := FFileId;
end;

function TRowReader.GetPosition: TRowPosition;
begin
  if FReader = 0 then
  begin
    Result := FFrom;
    Exit;
  end;
  if FHeldLength > 0 then
    Result.Offset := FHeldFrom
  else if FPos < FCount then
    Result.Offset := TakenEnd
  else if FMeter = mtRows then
    Result.Offset := FAfter
  else
    Result.Offset := Info(ROWFETCH_INFO_OFFSET);
  { Before its first line a range's reader stands on the line end before
    its start: the start stands for every place up to its first line. }
  if (FRangeStart >= 0) and (Result.Offset < FRangeStart) then
    Result.Offset := FRangeStart;
  Result.HasFile := Identity(Result.FileId);
  if not Result.HasFile then
    Result.FileId := 0;
end;

{ Where the last line of the batch handed out ends in the file. }
function TRowReader.TakenEnd: Int64;
begin
  if FMeter = mtNone then
  begin
    FAfter := Info(ROWFETCH_INFO_OFFSET);
    { Bytes and UTF-8 come out as they are but for the bytes dropped,
      which make the file's part longer than the batch. }
    if (FAfter - FLinearFrom = FCount) and (Text <= ROWFETCH_TEXT_UTF8) then
      FMeter := mtLinear
    else
    begin
      if LineSeekEx(FReader, FMeterFrom) <> ROWFETCH_OK then
        raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
      FMetered := 0;
      FMeter := mtRows;
    end;
  end;
  if FMeter = mtLinear then
  begin
    Result := FLinearFrom + FPos;
    Exit;
  end;
  { A row of the library at a time, each a line of the batch but for a
    joined line's pieces, and passed over without a copy (size 0). }
  while FMetered < FMeterSkip + FTaken do
    case RowFetchEx(FReader, nil, 0) of
      ROWFETCH_OK:
        Inc(FMetered);
      ROWFETCH_END:
        begin
          { Truncated under the batch: where it began, which a resume
            finds beyond the end and so starts the file again. }
          Result := FMeterFrom;
          Exit;
        end;
    else
      raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
    end;
  Result := Info(ROWFETCH_INFO_OFFSET);
end;

{ The reader back where the batch left it, once its lines are all taken. }
procedure TRowReader.Rewind;
begin
  if FMeter = mtRows then
  begin
    FMeter := mtNone;
    if LineSeekEx(FReader, FAfter) <> ROWFETCH_OK then
      raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
  end;
  FMeter := mtNone;
end;

procedure TRowReader.Seek(const Position: TRowPosition);
var
  Offset, FileId: Int64;
begin
  Offset := Position.Offset;
  if Offset < 0 then
    raise EArgumentOutOfRangeException.CreateFmt('a position is an offset of 0 or later, not %d', [Offset]);
  FRestarted := False;
  if (Offset <> 0) or Position.HasFile then
  begin
    FRestarted := (Position.HasFile and not (Identity(FileId) and (FileId = Position.FileId)))
      or (Info(ROWFETCH_INFO_SIZE) < Offset);
    if FRestarted then
    begin
      Offset := 0;
      Inc(FRestarts);
    end;
  end;
  { A range's first line: a seek to its start would begin inside a line. }
  if (FRangeStart >= 0) and not FRestarted and (Offset <= FRangeStart) then
  begin
    SetRange(FRangeStart, FRangeFinish);
    Exit;
  end;
  if LineSeekEx(FReader, Offset) <> ROWFETCH_OK then
    raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
  Forget;
end;

{ Joining a long line's pieces costs time in proportion to its length:
  FHeld grows by doubling, never by one piece at a time, and while a line
  goes on the library writes its next pieces straight into FHeld's tail. }
procedure TRowReader.Reserve(Count: NativeInt);
const
  { A string's length, with room for its header that SetLength adds. }
  Longest = Int64(High(NativeInt)) - 65536;
var
  Capacity, Need, Size, Rest: Int64;
begin
  { In Int64: on 32-bit a line past 1 GB would double to a negative size. }
  Capacity := System.Length(FHeld);
  Need := Int64(FHeldLength) + Count;
  if Need > Capacity then
  begin
    if Need > Longest then
      raise EOutOfMemory.CreateFmt('a line of more than %d bytes does not fit in a string', [Int64(FHeldLength)]);
    if Capacity < 65536 then
      Capacity := 65536;
    while Capacity < Need do
      Capacity := Capacity * 2;
    { A line of megabytes ends by the end of the file as it is now, most
      likely: room for all of that at once spares the copies of the
      doublings to come, while it is at most 8 times what doubling takes. }
    if (FHeldLength >= 1 shl 20) and (RowInfoEx(FReader, ROWFETCH_INFO_SIZE, Size) = ROWFETCH_OK) then
    begin
      Rest := Size - FHeldFrom + System.Length(FBatch);
      if (Rest > Capacity) and (Rest <= Capacity * 8) then
        Capacity := Rest;
    end;
    if Capacity > Longest then
      Capacity := Longest;
    SetLength(FHeld, NativeInt(Capacity));
  end;
end;

procedure TRowReader.Hold(Bytes: PAnsiChar; Count: Integer);
begin
  Reserve(Count);
  if Count > 0 then
    Move(Bytes^, FHeld[FHeldLength + 1], Count);
  Inc(FHeldLength, Count);
end;

procedure TRowReader.TakeHeld(out Line: RawByteString);
begin
  if FHeldLength > 1 shl 20 then
  begin
    { A very long line takes the room it was joined in, with no copy. }
    SetLength(FHeld, FHeldLength);
    Line := FHeld;
    FHeld := '';
  end
  else
    SetString(Line, PAnsiChar(FHeld), FHeldLength);
  FHeldLength := 0;
end;

{ Where the first line feed of the Count bytes at Bytes is; the library
  ends every line with one. }
function LineFeedIn(Bytes: PAnsiChar; Count: Integer): Integer;
begin
{$IFDEF FPC}
  Result := IndexByte(Bytes^, Count, 10);
{$ELSE}
  Result := 0;
  while Bytes[Result] <> #10 do
    Inc(Result);
{$ENDIF}
end;

{ The rest of a line whose pieces are held, fetched into FHeld: True with
  the line when its line feed came; False when another piece came (held
  too) or, with Count 0, at the end for now.  What follows the line in
  the call goes into the batch. }
function TRowReader.FetchHeld(out Line: RawByteString; out Count: Integer): Boolean;
var
  Room, Feed: Integer;
  Tail: PAnsiChar;
  Before: Int64;
begin
  Result := False;
  Room := System.Length(FBatch);
  Reserve(Room);
  Tail := @FHeld[FHeldLength + 1];
  Before := Info(ROWFETCH_INFO_OFFSET);
  Count := RowFetchManyEx(FReader, Tail, Room);
  if Count < 0 then
  begin
    Count := 0;
    raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
  end;
  if Count = 0 then
    Exit;
  Feed := LineFeedIn(Tail, Count);
  if (Feed = ROWFETCH_LINE_LIMIT) and (Feed + 1 = Count) then
  begin
    Inc(FHeldLength, Feed);
    Inc(FHeldPieces);
    Exit;
  end;
  FCount := Count - Feed - 1;
  FPos := 0;
  FBatchFrom := FHeldFrom;
  { Counted from where the joined line's first piece was: Before may
    stand inside the line's last character but one, and the rest from
    there be two rows. }
  FMeterFrom := FHeldMeterFrom;
  FMeterSkip := FHeldSkip + FHeldPieces + 1;
  FLinearFrom := Before + Feed + 1;
  FTaken := 0;
  if FCount > 0 then
    Move(Tail[Feed + 1], FBatch[0], FCount);
  Inc(FHeldLength, Feed);
  TakeHeld(Line);
  Result := True;
end;

function TRowReader.Fetch(out Line: RawByteString): Boolean;
var
  Start, Feed, Length: Integer;
  Before: Int64;
begin
  Before := FBatchFrom;
  repeat
    if FPos >= FCount then
    begin
      Rewind;
      FPos := 0;
      FCount := 0;
      if FHeldLength > 0 then
      begin
        if FetchHeld(Line, Length) then
        begin
          FHadLine := True;
          Result := True;
          Exit;
        end;
        if Length > 0 then
          Continue;
        { Under roWholeLines the rest of a line is held back: its pieces wait. }
        Result := not FWholeLines;
        if Result then
        begin
          TakeHeld(Line);
          FHadLine := True;
        end;
        Exit;
      end;
      Before := Info(ROWFETCH_INFO_OFFSET);
      FBatchFrom := Before;
      FMeterFrom := Before;
      FMeterSkip := 0;
      FLinearFrom := Before;
      FTaken := 0;
      FCount := RowFetchManyEx(FReader, @FBatch[0], System.Length(FBatch));
      if FCount < 0 then
      begin
        FCount := 0;
        raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
      end;
      if FCount = 0 then
      begin
        Result := False;
        Exit;
      end;
    end;
    Start := FPos;
    Feed := Start + LineFeedIn(@FBatch[Start], FCount - Start);
    Length := Feed - Start;
    FPos := Feed + 1;
    { A piece is the only line of its batch (in older libraries, the last
      of several): the line goes on.  After other lines, where it began is
      not known, and the batch's first line stands for it. }
    if (Length = ROWFETCH_LINE_LIMIT) and (FPos = FCount) then
    begin
      if Start = 0 then
        FHeldFrom := Before
      else
        FHeldFrom := FBatchFrom;
      FHeldMeterFrom := FMeterFrom;
      FHeldSkip := FMeterSkip + FTaken;
      FHeldPieces := 1;
      Hold(@FBatch[Start], Length);
      Continue;
    end;
    SetString(Line, PAnsiChar(@FBatch[Start]), Length);
    Inc(FTaken);
    FHadLine := True;
    Result := True;
    Exit;
  until False;
end;

{ A reader of the name and its spare, as Follow opens them; none when the
  name names no file now. }
procedure TRowReader.OpenFollowing(out Reader, Spare, SpareCode: Integer);
var
  Mine, Its: Int64;
  Code: Integer;
begin
  Spare := 0;
  SpareCode := 0;
  Reader := OpenNumbered(FName, FNameUtf8, FFollowOptions);
  if Reader = 0 then
  begin
    Code := RowFetchLastError;
    if NamesNoFile(Code) then
      Exit;
    raise ERowFetch.CreateCode(FFileName, Code);
  end;
  Spare := OpenNumbered(FName, FNameUtf8, FFollowOptions - [roWholeLines]);
  SpareCode := 0;
  if Spare = 0 then
    SpareCode := RowFetchLastError;
  if (Spare <> 0) and not ((RowInfoEx(Reader, ROWFETCH_INFO_FILE, Mine) = ROWFETCH_OK) and
    (RowInfoEx(Spare, ROWFETCH_INFO_FILE, Its) = ROWFETCH_OK) and (Its = Mine)) then
  begin
    LineCloseEx(Spare);
    Spare := 0;
    SpareCode := 2; { ENOENT, ERROR_FILE_NOT_FOUND: the name named another file }
  end;
end;

{ From the old file, read to its end, to the new one from its start. }
procedure TRowReader.NextFile;
begin
  LineCloseEx(FReader);
  if FSpare <> 0 then
    LineCloseEx(FSpare);
  FReader := FNewer;
  FSpare := FNewerSpare;
  FSpareCode := FNewerSpareCode;
  FNewer := 0;
  FNewerSpare := 0;
  FRotation := rtNone;
  FWholeLines := True;
  FSeen := 0;
  FText := -1;
  FHadLine := False;
  FRangeStart := -1;
  Forget;
  FRestarted := True;
  Inc(FRestarts);
end;

function TRowReader.FetchFollowed(out Line: RawByteString): Boolean;
var
  Size, Offset: Int64;
  Skip: Integer;
begin
  Result := False;
  repeat
    if FStopped then
    begin
      FStopSeen := True;
      Exit;
    end;
    if FReader = 0 then
    begin
      { No file under the name yet: the first one made there. }
      OpenFollowing(FReader, FSpare, FSpareCode);
      if FReader <> 0 then
      begin
        FFileIdKnown := False;
        if (FFrom.Offset <> 0) or FFrom.HasFile then
          Seek(FFrom);
        Continue;
      end;
      if FInterval = 0 then
        Exit;
      Sleep(FInterval);
      Continue;
    end;
    if Fetch(Line) then
    begin
      Result := True;
      Exit;
    end;
    if FRotation = rtOldFile then
    begin
      { The old file is read to its end but for the last line it held
        back: the spare reader, which holds nothing back, gives it. }
      if FSpare <> 0 then
      begin
        { A line with pieces held is read again from its start: where
          the reader stands may be inside a character of it. }
        Skip := 0;
        if FHeldLength > 0 then
        begin
          Offset := FHeldMeterFrom;
          Skip := FHeldSkip;
          FHeldLength := 0;
        end
        else
          Offset := Info(ROWFETCH_INFO_OFFSET);
        LineCloseEx(FReader);
        FReader := FSpare;
        FSpare := 0;
        FWholeLines := False;
        FCount := 0;
        FPos := 0;
        FMeter := mtNone;
        FRotation := rtSpare;
        if LineSeekEx(FReader, Offset) <> ROWFETCH_OK then
          raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
        while Skip > 0 do
        begin
          if RowFetchEx(FReader, nil, 0) <> ROWFETCH_OK then
            raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
          Dec(Skip);
        end;
      end
      else if (FHeldLength > 0) or (Info(ROWFETCH_INFO_OFFSET) < Info(ROWFETCH_INFO_SIZE)) then
        { The old file's unfinished last line has no reader to give it:
          said, not lost. }
        if FSpareCode <> 0 then
          raise ERowFetch.CreateCode(FFileName, FSpareCode)
        else
          raise ERowFetch.CreateCode(FFileName, 2)
      else
        NextFile;
      Continue;
    end;
    if FRotation = rtSpare then
    begin
      NextFile;
      Continue;
    end;
    { Files only grow: one smaller than what was read of it was
      truncated, and its new bytes start at 0. }
    Size := Info(ROWFETCH_INFO_SIZE);
    Offset := Info(ROWFETCH_INFO_OFFSET);
    if (Size < FSeen) or (Size < Offset) then
    begin
      if LineSeekEx(FReader, 0) <> ROWFETCH_OK then
      begin
        { A pipe, whose size is none: its writer is gone, and its end is
          the end, as for ReadLn. }
        if NotSeekable(RowFetchLastError) then
          Exit;
        raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
      end;
      Forget;
      FSeen := 0;
      FRestarted := True;
      Inc(FRestarts);
      Continue;
    end;
    FSeen := Size;
    if Info(ROWFETCH_INFO_REPLACED) <> 0 then
      OpenFollowing(FNewer, FNewerSpare, FNewerSpareCode);
    if FNewer <> 0 then
    begin
      { Rotated: what the writer put in the old file meanwhile first. }
      FRotation := rtOldFile;
      Continue;
    end;
    { Not made again yet, or not rotated: the file may still grow. }
    if FInterval = 0 then
      Exit;
    Sleep(FInterval);
  until False;
end;

function TRowReader.NextBytes(out Line: RawByteString): Boolean;
begin
  if FFollowing then
    Result := FetchFollowed(Line)
  else
    Result := Fetch(Line);
end;

{ The library's bytes are UTF-8 or the file's own; SetString tagged them
  with the system's code page, which a conversion would start from. }
function TRowReader.Next(out Line: UnicodeString; Utf8: Boolean): Boolean;
var
  Bytes: RawByteString;
begin
  Result := NextBytes(Bytes);
  if not Result then
    Line := ''
  else if Utf8 or (Text <> ROWFETCH_TEXT_BYTES) then
    Line := UTF8ToString(Bytes)
  else
  begin
    SetCodePage(Bytes, DefaultSystemCodePage, False);
    Line := UnicodeString(Bytes);
  end;
end;

function TRowReader.Next(out Line: AnsiString; Utf8: Boolean): Boolean;
var
  Bytes: RawByteString;
begin
  Result := NextBytes(Bytes);
  if Result and (Utf8 or (Text <> ROWFETCH_TEXT_BYTES)) then
  begin
    SetCodePage(Bytes, CP_UTF8, False);
    if DefaultSystemCodePage <> CP_UTF8 then
      SetCodePage(Bytes, DefaultSystemCodePage, True); { to the ANSI code page }
  end;
  SetCodePage(Bytes, DefaultSystemCodePage, False);
  Line := Bytes;
end;

procedure TRowReader.Close;
begin
  if FReader > 0 then
    LineCloseEx(FReader);
  if FSpare > 0 then
    LineCloseEx(FSpare);
  if FNewer > 0 then
    LineCloseEx(FNewer);
  if FNewerSpare > 0 then
    LineCloseEx(FNewerSpare);
  FReader := 0;
  FSpare := 0;
  FNewer := 0;
  FNewerSpare := 0;
  FFileIdKnown := False;
  FFollowing := False;
  FRotation := rtNone;
end;

end.
