{ SPDX-License-Identifier: MIT }
{ Writes each row of a file to standard output, one per line, as the bytes
  RowFetch delivers them.  On Linux, with librowfetch.so.1 beside it:
    fpc -Mdelphi -Fl<library folder> -k-rpath -k'$ORIGIN' rowcat.pas
    cp <library folder>/librowfetch.so.1* . && ./rowcat FILE
  (-Fl alone links, but the program does not start: see rowfetchapi.pas) }
program rowcat;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, RowFetchApi;

var
  { One byte more than the longest row: every row ends in a NUL. }
  Buffer: array[0..ROWFETCH_LINE_LIMIT] of AnsiChar;
  Name: string;
  Rc: Integer;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(ErrOutput, 'usage: rowcat FILE');
    Halt(2);
  end;
  Name := ParamStr(1);
  if OpenLines(Name) <> ROWFETCH_OK then
  begin
    WriteLn(ErrOutput, 'rowcat: ', Name, ': ', SysErrorMessage(RowFetchLastError));
    Halt(1);
  end;
  repeat
    Rc := RowFetch(@Buffer[0], SizeOf(Buffer));
    if Rc = ROWFETCH_OK then
      Write(PAnsiChar(@Buffer[0]), #10);
  until Rc <> ROWFETCH_OK;
  LineClose;
  if Rc = ROWFETCH_ERROR then
  begin
    WriteLn(ErrOutput, 'rowcat: ', Name, ': read error');
    Halt(1);
  end;
end.
