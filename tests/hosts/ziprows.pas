{ SPDX-License-Identifier: MIT }
{ The Pascal wrapper's test: two files read at once, a whole line of each
  in turn, then the reason a failed open gives.
    ziprows FILE1 FILE2 MISSING [OPTIONS]
    ziprows --since STATE FILE: the lines added since the position in STATE
    ziprows --follow FILE: the lines of FILE as they come, until a line END;
      then how often it started a file from its top, and its position
    ziprows --resume FILE K...: K lines, then a reader from the position
      after them, for each K
    ziprows --ranges FILE OPTIONS CUTS...: for each CUTS, "c0,c1,...,ck",
      the lines of the ranges [c0, c1), ... one after another, then "="
    ziprows --parallel FILE: its lines counted on threads, a range each
    ziprows --text FILE DIR: FILE's lines as text, each as its UTF-16 code
      units in hex; then the first line of DIR/café.txt, opened by a
      UnicodeString name; then the exceptions of a negative seek and of a
      missing folder; then a follower of DIR/marked.log, empty until a
      UTF-16 mark and a line come, and what a Stop before Follow does.
      Built with -Mdelphiunicode too, where string is UnicodeString, and
      run in the C locale: it must print the same. }
program ziprows;

{ Delphi's dialect, or -Mdelphiunicode's when the command line asks for it. }
{$IFDEF FPC}{$IFNDEF FPC_UNICODESTRINGS}{$MODE DELPHI}{$ENDIF}{$ENDIF}

uses {$IFDEF UNIX}cthreads,{$ENDIF} Classes, SysUtils, RowFetchApi;

type
  TCounter = class(TThread)
  public
    FileName: string;
    Range: TRowRange;
    Count: Int64;
    procedure Execute; override;
  end;

{ The unit's example of TRowReader.Ranges. }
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

procedure Parallel(const FileName: string);
var
  Ranges: TRowRanges;
  Counters: array of TCounter;
  Total: Int64;
  I: Integer;
begin
  Ranges := TRowReader.Ranges(FileName, 4);
  SetLength(Counters, Length(Ranges));
  for I := 0 to High(Ranges) do
  begin
    Counters[I] := TCounter.Create(True);
    Counters[I].FileName := FileName;
    Counters[I].Range := Ranges[I];
    Counters[I].Start;
  end;
  Total := 0;
  for I := 0 to High(Counters) do
  begin
    Counters[I].WaitFor;
    if Counters[I].FatalException <> nil then
      raise Exception.Create(Exception(Counters[I].FatalException).Message);
    Inc(Total, Counters[I].Count);
    Counters[I].Free;
  end;
  Write(Total, #10);
end;

function OptionsOf(Bits: Integer): TRowFetchOptions;
var
  Option: TRowFetchOption;
begin
  Result := [];
  for Option := Low(TRowFetchOption) to High(TRowFetchOption) do
    if Bits and (1 shl Ord(Option)) <> 0 then
      Include(Result, Option);
end;

{ For each set of cuts, the lines of its ranges one after another; then a
  position taken inside a range must read on inside it. }
procedure Ranges(const FileName: string; Options: TRowFetchOptions);
var
  Reader: TRowReader;
  Row: RawByteString;
  Cuts: TStringList;
  Whole, Rest: TStringList;
  Range: TRowRange;
  Position: TRowPosition;
  Finish: Int64;
  K, I, J: Integer;
begin
  Cuts := TStringList.Create;
  try
    Cuts.StrictDelimiter := True;
    for K := 4 to ParamCount do
    begin
      Cuts.CommaText := ParamStr(K);
      for I := 0 to Cuts.Count - 2 do
      begin
        Reader := TRowReader.Create;
        try
          Reader.Open(FileName, Options);
          Finish := StrToInt64(Cuts[I + 1]);
          Reader.SetRange(StrToInt64(Cuts[I]), Finish);
          while Reader.NextBytes(Row) do
            Write(Row, #10);
        finally
          Reader.Free;
        end;
      end;
      Write('=', #10);
    end;
  finally
    Cuts.Free;
  end;
  Whole := TStringList.Create;
  Rest := TStringList.Create;
  try
    for Range in TRowReader.Ranges(FileName, 3) do
    begin
      Whole.Clear;
      Reader := TRowReader.Create;
      try
        Reader.Open(FileName, Options);
        Reader.SetRange(Range.Start, Range.Finish);
        while Reader.NextBytes(Row) do
          Whole.Add(Row);
      finally
        Reader.Free;
      end;
      for K := 0 to Whole.Count do
      begin
        Rest.Clear;
        Reader := TRowReader.Create;
        try
          Reader.Open(FileName, Options);
          Reader.SetRange(Range.Start, Range.Finish);
          for I := 1 to K do
            Reader.NextBytes(Row);
          Position := Reader.Position;
          Reader.Open(FileName, Options);
          Reader.SetRange(Range.Start, Range.Finish);
          Reader.Seek(Position);
          while Reader.NextBytes(Row) do
            Rest.Add(Row);
        finally
          Reader.Free;
        end;
        if Rest.Count < Whole.Count - K then
          raise Exception.CreateFmt('[%d, %d) after %d of %d lines: %s gave %d lines',
            [Range.Start, Range.Finish, K, Whole.Count, RowPositionToStr(Position), Rest.Count]);
        for J := 0 to Rest.Count - 1 do
          if Rest[J] <> Whole[Whole.Count - Rest.Count + J] then
            raise Exception.CreateFmt('[%d, %d) after %d lines: line %d differs',
              [Range.Start, Range.Finish, K, J]);
      end;
    end;
  finally
    Whole.Free;
    Rest.Free;
  end;
end;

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

{ A log followed through rotations and truncations, until a line END. }
procedure Follow(const Log: string);
var
  Reader: TRowReader;
  Row: RawByteString;
begin
  Reader := TRowReader.Create;
  try
    Reader.Interval := 10;
    Reader.Follow(Log);
    while Reader.NextBytes(Row) do
    begin
      Write(Row, #10);
      Flush(Output);
      if Row = 'END' then
      begin
        WriteLn(StdErr, 'restarts ', Reader.Restarts, ', restarted ', Reader.Restarted,
          ', position ', RowPositionToStr(Reader.Position));
        Exit;
      end;
    end;
  finally
    Reader.Free;
  end;
  Halt(1);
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

function CodeUnits(const Line: UnicodeString): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(Line) do
    Result := Result + IntToHex(Ord(Line[I]), 4) + ' ';
end;

{ Text in a program of either kind of string, whatever the locale. }
procedure TextOf(const FileName, Folder: string);
const
  Marked: array[0..5] of Byte = ($FF, $FE, $E9, $00, $0A, $00); { é and LF in UTF-16 }
var
  Reader, Again: TRowReader;
  Line, Log: string;
  Wide, Name: UnicodeString;
  Stream: TFileStream;
begin
  Reader := TRowReader.Create;
  Again := TRowReader.Create;
  try
    Reader.Open(FileName, [roBom]);
    Again.Open(FileName, [roBom]);
    while Reader.Next(Wide) do
    begin
      Write(CodeUnits(Wide), #10);
      Again.Next(Line);
{$IFDEF UNICODE}
      { string is UnicodeString here: the same characters. }
      if Line <> Wide then
        Write('through string: ', CodeUnits(Line), #10);
{$ENDIF}
    end;
    Name := UnicodeString(Folder) + '/caf' + WideChar($E9) + '.txt';
    Reader.Open(Name);
    Reader.Next(Wide);
    Write(CodeUnits(Wide), #10);
    try
      Reader.Seek(-5);
    except
      on E: EArgumentOutOfRangeException do
        Write('seek -5: EArgumentOutOfRangeException', #10);
    end;
    try
      Reader.Open(Folder + '/no folder/file');
    except
      on E: EInOutError do
        Write('missing folder: EInOutError ', E.ErrorCode, #10);
    end;
    { The mark comes after the follower found the file empty. }
    Log := Folder + '/marked.log';
    Stream := TFileStream.Create(Log, fmCreate);
    Stream.Free;
    Reader.Interval := 0;
    Reader.Follow(Log, [roBom]);
    Write('empty log: ', Reader.Next(Wide), ', text ', Reader.Text, #10);
    Stream := TFileStream.Create(Log, fmOpenWrite or fmShareDenyNone);
    try
      Stream.WriteBuffer(Marked, SizeOf(Marked));
    finally
      Stream.Free;
    end;
    Write('marked: ', Reader.Next(Wide), ', ', CodeUnits(Wide), 'text ', Reader.Text, #10);
    { A worker stopped before it began to follow stops at once; the next
      Follow reads again. }
    Reader.Stop;
    Reader.Follow(Log, [roBom]);
    Write('stopped before Follow: ', Reader.Next(Wide), #10);
    Reader.Follow(Log, [roBom]);
    Write('followed again: ', Reader.Next(Wide), #10);
  finally
    Reader.Free;
    Again.Free;
  end;
end;

var
  A, B, Missing: TRowReader;
  Options: TRowFetchOptions;
  RowA, RowB: RawByteString;
  MoreA, MoreB: Boolean;
begin
  if ParamStr(1) = '--since' then
  begin
    Since(ParamStr(2), ParamStr(3));
    Exit;
  end;
  if ParamStr(1) = '--follow' then
  begin
    Follow(ParamStr(2));
    Exit;
  end;
  if ParamStr(1) = '--resume' then
  begin
    Resume;
    Exit;
  end;
  if ParamStr(1) = '--ranges' then
  begin
    Ranges(ParamStr(2), OptionsOf(StrToInt(ParamStr(3))));
    Exit;
  end;
  if ParamStr(1) = '--parallel' then
  begin
    Parallel(ParamStr(2));
    Exit;
  end;
  if ParamStr(1) = '--text' then
  begin
    TextOf(ParamStr(2), ParamStr(3));
    Exit;
  end;
  A := TRowReader.Create;
  B := TRowReader.Create;
  try
    Options := OptionsOf(StrToIntDef(ParamStr(4), 0));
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
      on E: EInOutError do { as Reset raises it }
        Write('open failed: ', E.ErrorCode, #10);
    end;
  finally
    Missing.Free;
  end;
end.
