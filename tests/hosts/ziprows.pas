{ SPDX-License-Identifier: MIT }
{ The Pascal wrapper's test: two files read at once, a whole line of each
  in turn, then the reason a failed open gives.
    ziprows FILE1 FILE2 MISSING [OPTIONS]
    ziprows --since STATE FILE: the lines added since the offset in STATE }
program ziprows;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, RowFetchApi;

{ The lines added to Log since the offset kept in State. }
procedure Since(const State, Log: string);
var
  Reader: TRowReader;
  Row: RawByteString;
  Saved: Text;
  Offset: Int64;
begin
  Offset := 0;
  if FileExists(State) then
  begin
    Assign(Saved, State);
    Reset(Saved);
    ReadLn(Saved, Offset);
    Close(Saved);
  end;
  Reader := TRowReader.Create;
  try
    Reader.Open(Log, [roWholeLines]);
    Reader.Seek(Offset);
    while Reader.NextBytes(Row) do
      Write(Row, #10);
    Offset := Reader.Position;
  finally
    Reader.Free;
  end;
  Assign(Saved, State);
  Rewrite(Saved);
  WriteLn(Saved, Offset);
  Close(Saved);
end;

var
  A, B, Missing: TRowReader;
  Options: TRowFetchOptions;
  Option: TRowFetchOption;
  RowA, RowB: RawByteString;
  MoreA, MoreB: Boolean;
begin
  if ParamStr(1) = '--since' then
  begin
    Since(ParamStr(2), ParamStr(3));
    Exit;
  end;
  A := TRowReader.Create;
  B := TRowReader.Create;
  try
    Options := [];
    for Option := Low(TRowFetchOption) to High(TRowFetchOption) do
      if StrToIntDef(ParamStr(4), 0) and (1 shl Ord(Option)) <> 0 then
        Include(Options, Option);
    A.Open(ParamStr(1), Options);
    B.Open(ParamStr(2), Options);
    repeat
      MoreA := A.NextBytes(RowA);
      MoreB := B.NextBytes(RowB);
      if MoreA then
        Write(RowA, #10);
      if MoreB then
        Write(RowB, #10);
    until not (MoreA or MoreB);
  finally
    A.Free;
    B.Free;
  end;
  Missing := TRowReader.Create;
  try
    try
      Missing.Open(ParamStr(3));
    except
      on E: ERowFetch do
        Write('open failed: ', E.ErrorCode, #10);
    end;
  finally
    Missing.Free;
  end;
end.
