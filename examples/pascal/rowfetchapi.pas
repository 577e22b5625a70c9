{ SPDX-License-Identifier: MIT }
{ rowfetch's calls for Delphi and Free Pascal ($mode delphi).  The 32-bit
  DLL is stdcall; elsewhere the platform's C convention is used.

  Names are bytes.  In Delphi 2009 and later, string is UTF-16: never pass
  PAnsiChar(SomeString), which hands the DLL UTF-16 and opens the wrong
  name or nothing.  OpenLines and TRowReader take a string and pass it as
  UTF-8, which reaches every file. }
unit RowFetchApi;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses SysUtils;

const
{$IFDEF MSWINDOWS}
  RowFetchLib = 'rowfetch.dll';
{$ELSE}
  RowFetchLib = 'rowfetch';   { librowfetch.so }
{$ENDIF}
  ROWFETCH_OK = 1;
  ROWFETCH_END = 0;
  ROWFETCH_ERROR = -1;
  ROWFETCH_LINE_LIMIT = 16383;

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

{ The reason the last failed call on this thread left: GetLastError() on
  Windows, the C library's errno elsewhere. }
function RowFetchLastError: Integer;

{ LineOpen with a string, passed as UTF-8. }
function OpenLines(const FileName: string): Integer;

type
  ERowFetch = class(Exception)
  public
    ErrorCode: Integer;
    constructor CreateCode(const FileName: string; Code: Integer);
  end;

  { One file's rows through a numbered reader of its own:
      Reader := TRowReader.Create;
      try
        Reader.Open(FileName);
        while Reader.Next(Row) do ...;
      finally
        Reader.Free;
      end;
    Open and Next raise ERowFetch, carrying the system's code and message. }
  TRowReader = class
  private
    FReader: Integer;
    FFileName: string;
    FBuffer: array[0..ROWFETCH_LINE_LIMIT] of AnsiChar;
  public
    destructor Destroy; override;
    procedure Open(const FileName: string);
    { The next row's bytes up to its first NUL, taken as UTF-8 when
      Utf8 is true, else in the ANSI code page; False at the end. }
    function Next(out Row: string; Utf8: Boolean = True): Boolean;
    procedure Close;
  end;

implementation

{$IFNDEF MSWINDOWS}
function __errno_location: PInteger; cdecl; external 'c';
{$ENDIF}

function RowFetchLastError: Integer;
begin
{$IFDEF MSWINDOWS}
  Result := Integer(GetLastOSError);
{$ELSE}
  Result := __errno_location^;
{$ENDIF}
end;

function OpenLines(const FileName: string): Integer;
var
  Name: UTF8String;
begin
  Name := UTF8Encode(FileName);
  Result := LineOpen(PAnsiChar(Name));
end;

constructor ERowFetch.CreateCode(const FileName: string; Code: Integer);
begin
  inherited Create(FileName + ': ' + SysErrorMessage(Code));
  ErrorCode := Code;
end;

destructor TRowReader.Destroy;
begin
  Close;
  inherited;
end;

procedure TRowReader.Open(const FileName: string);
var
  Name: UTF8String;
begin
  Close;
  FFileName := FileName;
  Name := UTF8Encode(FileName);
  FReader := LineOpenEx(PAnsiChar(Name));
  if FReader <= 0 then
  begin
    FReader := 0;
    raise ERowFetch.CreateCode(FileName, RowFetchLastError);
  end;
end;

function TRowReader.Next(out Row: string; Utf8: Boolean): Boolean;
var
  Rc: Integer;
begin
  Row := '';
  Rc := RowFetchEx(FReader, @FBuffer[0], SizeOf(FBuffer));
  if Rc = ROWFETCH_ERROR then
    raise ERowFetch.CreateCode(FFileName, RowFetchLastError);
  Result := Rc = ROWFETCH_OK;
  if Result then
    if Utf8 then
      Row := string(UTF8String(PAnsiChar(@FBuffer[0])))
    else
      Row := string(AnsiString(PAnsiChar(@FBuffer[0])));
end;

procedure TRowReader.Close;
begin
  if FReader > 0 then
    LineCloseEx(FReader);
  FReader := 0;
end;

end.
