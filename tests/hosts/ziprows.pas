{ SPDX-License-Identifier: MIT }
{ The Pascal wrapper's test: two files read at once, a whole line of each
  in turn, then the reason a failed open gives.
    ziprows FILE1 FILE2 MISSING [OPTIONS]
    ziprows --since STATE FILE: the lines added since the position in STATE
    ziprows --resume FILE K...: K lines, then a reader from the position
      after them, for each K }
program ziprows;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, RowFetchApi;

{ The lines added to Log since the position kept in State. }
procedure Since(const State, Log: string);
var
  Reader: TRowReader;
  Row: RawByteString;
  Saved: Text;
  Line: string;
  Position: TRowPosition;
begin
  Position := 0;
  if FileExists(State) then
  begin
    Assign(Saved, State);
    Reset(Saved);
    ReadLn(Saved, Line);
    Close(Saved);
    Position := StrToRowPosition(Line);
  end;
  Reader := TRowReader.Create;
  try
    Reader.Open(Log, [roWholeLines]);
    Reader.Seek(Position);
    if Reader.Restarted then
      WriteLn(StdErr, 'restarted');
    while Reader.NextBytes(Row) do
      Write(Row, #10);
    Position := Reader.Position;
  finally
    Reader.Free;
  end;
  Assign(Saved, State);
  Rewrite(Saved);
  WriteLn(Saved, RowPositionToStr(Position));
  Close(Saved);
end;

{ For each count after the file's name: that many lines, then a new reader
  from the position after them. }
procedure Resume;
var
  Reader: TRowReader;
  Row: RawByteString;
  Position: TRowPosition;
  K, I: Integer;
begin
  for K := 3 to ParamCount do
  begin
    Reader := TRowReader.Create;
    try
      Reader.Open(ParamStr(2));
      for I := 1 to StrToInt(ParamStr(K)) do
        Reader.NextBytes(Row);
      Position := Reader.Position;
    finally
      Reader.Free;
    end;
    Write('@ ', RowPositionToStr(Position), #10);
    Reader := TRowReader.Create;
    try
      Reader.Open(ParamStr(2));
      Reader.Seek(Position);
      while Reader.NextBytes(Row) do
        Write(Row, #10);
    finally
      Reader.Free;
    end;
  end;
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
  if ParamStr(1) = '--resume' then
  begin
    Resume;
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
