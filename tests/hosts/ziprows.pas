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
      run in the C locale: it must print the same.
    ziprows --exactly-once DIR: a log made, written with lines cut
      anywhere, rotated (the name left without a file a while), truncated,
      read by a follower that takes its Position after every line and by
      one started again from it now and then: each must give every line
      once.  Exits 1 naming the first line that differs.
    ziprows --wait DIR: a follower of a name that names no file yet waits
      for it, and a Stop ends a wait for one that never comes.
    ziprows --edges DIR: long UTF-16 lines cut inside a character,
      resumed from a Position and unfinished at a rotation; a FIFO
      followed to its end; a follower's From and Stop; an unfinished line
      at a rotation without a second reader (too many open files).
    ziprows --errors DIR: ERowFetch's ErrorCode is what Reset and ReadLn
      raise for the same file (missing, a folder, in a missing folder,
      unreadable), SystemCode the system's own. }
program ziprows;

{ Delphi's dialect, or -Mdelphiunicode's when the command line asks for it. }
{$IFDEF FPC}{$IFNDEF FPC_UNICODESTRINGS}{$MODE DELPHI}{$ENDIF}{$ENDIF}

uses {$IFDEF UNIX}cthreads, BaseUnix,{$ENDIF} Classes, SysUtils, RowFetchApi;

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

procedure Fail(const Why: string);
begin
  WriteLn(StdErr, Why);
  Halt(1);
end;

{ Bytes at the end of Name (made when missing), or instead of what it has. }
procedure Put(const Name: string; const Bytes: RawByteString; Truncate: Boolean = False);
var
  Stream: TFileStream;
begin
  if FileExists(Name) then
    Stream := TFileStream.Create(Name, fmOpenWrite or fmShareDenyNone)
  else
    Stream := TFileStream.Create(Name, fmCreate);
  try
    if Truncate then
      Stream.Size := 0;
    Stream.Seek(0, soEnd);
    if Length(Bytes) > 0 then
      Stream.WriteBuffer(Bytes[1], Length(Bytes));
  finally
    Stream.Free;
  end;
end;

{ Which file Name names now, -1 for none. }
function FileOf(const Name: string): Int64;
var
  Reader: TRowReader;
begin
  Result := -1;
  Reader := TRowReader.Create;
  try
    try
      Reader.Open(Name);
      Result := Reader.Info(ROWFETCH_INFO_FILE);
    except
      on ERowFetch do ;
    end;
  finally
    Reader.Free;
  end;
end;

type
  { What a writer put in one file (or in one since a truncation), and
    whether it was rotated away: then its unfinished last line is a line. }
  TWritten = record
    Content: RawByteString;
    Rotated: Boolean;
  end;

procedure ExactlyOnce(const Folder: string);
var
  Log: string;
  Files: array of TWritten;
  Steady, Restarted: TRowReader;
  SteadyLines, RestartedLines, Want: TStringList;
  Seed: Cardinal;
  Restarts: Integer;
  Bytes: RawByteString;

  procedure Written(const Bytes: RawByteString);
  begin
    Files[High(Files)].Content := Files[High(Files)].Content + Bytes;
  end;

  procedure NewFile;
  begin
    SetLength(Files, Length(Files) + 1);
    Files[High(Files)].Content := '';
    Files[High(Files)].Rotated := False;
  end;

  { Every line the follower has now, Position taken after each; the one
    that restarts does so from it now and then, where a resume can find
    the lines that follow: in the file the name names, or after the last
    line of a file rotated away. }
  procedure Drain(var Reader: TRowReader; Lines: TStringList; MayRestart: Boolean);
  var
    Row: RawByteString;
    Position: TRowPosition;
    Here: Integer;
  begin
    while Reader.NextBytes(Row) do
    begin
      Lines.Add(Row);
      if Lines.Count > Want.Count then
        Fail(Format('%d lines where %d were written, the last %s', [Lines.Count, Want.Count, Copy(Row, 1, 40)]));
      Position := Reader.Position;
      if not MayRestart then
        Continue;
      Seed := Seed * 1103515245 + 12345;
      if (Seed shr 16) mod 3 <> 0 then
        Continue;
      Here := Lines.Count - 1;
      if not ((Position.HasFile and (Position.FileId = FileOf(Log))) or
        ((Here < Want.Count) and (Here + 1 < Want.Count) and (Want.Objects[Here] <> Want.Objects[Here + 1]) and
         Files[NativeInt(Want.Objects[Here])].Rotated)) then
        Continue;
      Reader.Free;
      Reader := TRowReader.Create;
      Reader.Interval := 0;
      Reader.Follow(Log, StrToRowPosition(RowPositionToStr(Position)));
      Inc(Restarts);
    end;
  end;

  procedure Expect;
  var
    I, J: Integer;
    Parts: TStringList;
    Text: RawByteString;
  begin
    Want.Clear;
    for I := 0 to High(Files) do
    begin
      Text := StringReplace(StringReplace(Files[I].Content, #13, '', [rfReplaceAll]), #26, '', [rfReplaceAll]);
      Parts := TStringList.Create;
      try
        Parts.StrictDelimiter := True;
        Parts.Delimiter := #10;
        Parts.DelimitedText := Text;
        for J := 0 to Parts.Count - 1 do
          if (J < Parts.Count - 1) or (Files[I].Rotated and (Parts[J] <> '')) then
            Want.AddObject(Parts[J], TObject(NativeInt(I)));
      finally
        Parts.Free;
      end;
    end;
  end;

  procedure Step(const What: string);
  var
    I: Integer;
  begin
    Expect;
    Drain(Steady, SteadyLines, False);
    Drain(Restarted, RestartedLines, True);
    for I := 0 to Want.Count - 1 do
    begin
      if (I >= SteadyLines.Count) or (SteadyLines[I] <> Want[I]) then
        Fail(Format('%s: the follower''s line %d is not %s', [What, I + 1, Copy(Want[I], 1, 40)]));
      if (I >= RestartedLines.Count) or (RestartedLines[I] <> Want[I]) then
        Fail(Format('%s, %d restarts: the restarted follower''s line %d is not %s',
          [What, Restarts, I + 1, Copy(Want[I], 1, 40)]));
    end;
    if SteadyLines.Count > Want.Count then
      Fail(Format('%s: the follower gave %d lines, not %d: %s', [What, SteadyLines.Count, Want.Count,
        Copy(SteadyLines[Want.Count], 1, 40)]));
    if RestartedLines.Count > Want.Count then
      Fail(Format('%s: the restarted follower gave %d lines, not %d: %s', [What, RestartedLines.Count,
        Want.Count, Copy(RestartedLines[Want.Count], 1, 40)]));
  end;

  function Many(const Prefix: string; Count: Integer; const Ending: RawByteString): RawByteString;
  var
    I: Integer;
  begin
    Result := '';
    for I := 1 to Count do
      Result := Result + RawByteString(Format('%s %d %s', [Prefix, I, StringOfChar('x', I * 7 mod 90)])) + Ending;
  end;

begin
  Log := Folder + '/exactly.log';
  DeleteFile(Log);
  DeleteFile(Log + '.1');
  Seed := 7;
  Restarts := 0;
  Want := TStringList.Create;
  SteadyLines := TStringList.Create;
  RestartedLines := TStringList.Create;
  Steady := TRowReader.Create;
  Restarted := TRowReader.Create;
  try
    Steady.Interval := 0;
    Restarted.Interval := 0;
    NewFile;
    { Followed before the file is made. }
    Steady.Follow(Log);
    Restarted.Follow(Log);
    Step('no file yet');
    if Restarted.Position.Offset <> 0 then
      Fail('no file yet: position ' + RowPositionToStr(Restarted.Position));
    Put(Log, Many('lf', 300, #10) + 'writer mid');
    Written(Many('lf', 300, #10) + 'writer mid');
    Step('made, with LF lines and an unfinished one');
    { CR LF lines, SUB bytes and a line of pieces among them: the rows
      of the file are longer than the lines. }
    Bytes := '-line'#13#10 + Many('crlf', 200, #13#10) + StringOfChar('p', 20000) + #26#13#10 +
      Many('after pieces', 50, #13#10) + 'mid';
    Put(Log, Bytes);
    Written(Bytes);
    Step('CR LF lines, a long line, unfinished again');
    { Rotated while the writer is inside a line: it goes on in the old
      file, and the name names none for a while. }
    RenameFile(Log, Log + '.1');
    Bytes := 'dle'#10 + Many('old', 10, #10) + 'cut short';
    Put(Log + '.1', Bytes);
    Written(Bytes);
    Step('rotated, no file under the name');
    Files[High(Files)].Rotated := True;
    NewFile;
    Bytes := Many('new', 100, #10) + 'tail';
    Put(Log, Bytes);
    Written(Bytes);
    Step('a new file under the name');
    { Emptied in place and written again with fewer bytes than were read. }
    NewFile;
    Bytes := Many('truncated', 5, #10);
    Put(Log, Bytes, True);
    Written(Bytes);
    Step('truncated in place');
    Bytes := Many('grown', 100, #13#10) + 'half';
    Put(Log, Bytes);
    Written(Bytes);
    Step('grown again, unfinished');
    Put(Log, ' done'#10);
    Written(' done'#10);
    Step('finished');
    if Restarts < 50 then
      Fail(Format('only %d restarts', [Restarts]));
    Write(Format('%d lines, each once, through %d restarts', [Want.Count, Restarts]), #10);
  finally
    Steady.Free;
    Restarted.Free;
    Want.Free;
    SteadyLines.Free;
    RestartedLines.Free;
  end;
end;

type
  { Makes Name after a moment, or Stops Reader; then waits at most 10 s
    for the main thread to be done, and names what it waited for. }
  TLater = class(TThread)
  public
    Name: string;
    Pipe: Boolean;
    Reader: TRowReader;
    Done: Boolean;
    Waited: string;
    procedure Execute; override;
  end;

{ Lines into a FIFO, a batch with a CR and one after a while, then its
  end. }
procedure Piped(const Name: string);
var
  Stream: TFileStream;
  Bytes: RawByteString;
begin
  Stream := TFileStream.Create(Name, fmOpenWrite);
  try
    Bytes := 'first'#10'a'#13#10;
    Stream.WriteBuffer(Bytes[1], Length(Bytes));
    Sleep(50);
    Bytes := 'b'#10;
    Stream.WriteBuffer(Bytes[1], Length(Bytes));
  finally
    Stream.Free;
  end;
end;

procedure TLater.Execute;
var
  Tries: Integer;
begin
  Sleep(50);
  if Pipe then
    Piped(Name)
  else if Name <> '' then
    Put(Name, 'first'#10)
  else
    Reader.Stop;
  for Tries := 1 to 1000 do
  begin
    if Done then
      Exit;
    Sleep(10);
  end;
  { A follower that misses the file stops here, and says so. }
  Waited := Format('no answer within 10 s: %s', [Waited]);
  Reader.Stop;
  for Tries := 1 to 1000 do
  begin
    if Done then
      Exit;
    Sleep(10);
  end;
  WriteLn(StdErr, Waited, ', and a Stop did not end the wait');
  Halt(1);
end;

procedure WaitFor(const Folder: string);
var
  Reader: TRowReader;
  Later: TLater;
  Row: RawByteString;
  Got: Boolean;
  Name: string;
begin
  Name := Folder + '/late.log';
  DeleteFile(Name);
  Reader := TRowReader.Create;
  try
    Reader.Interval := 10;
    Reader.Follow(Name, StrToRowPosition('0:12345'));
    if RowPositionToStr(Reader.Position) <> '0:12345' then
      Fail('waiting for a file: position ' + RowPositionToStr(Reader.Position) + ', not the one given');
    { Made while Next waits for it. }
    Later := TLater.Create(True);
    Later.Name := Name;
    Later.Reader := Reader;
    Later.Waited := 'the first line of ' + Name + ', made 50 ms after Next began to wait';
    Later.Start;
    Got := Reader.NextBytes(Row);
    Later.Done := True;
    Later.WaitFor;
    if not Got or (Row <> 'first') then
      Fail(Later.Waited + ': ' + Row);
    Later.Free;
    Write('made while waited for: ', Row, ', restarted ', Reader.Restarted, #10);
    { Never made: Stop ends the wait. }
    Reader.Follow(Name + '.never');
    Later := TLater.Create(True);
    Later.Reader := Reader;
    Later.Waited := 'Next waiting for ' + Name + '.never to return after a Stop';
    Later.Start;
    Got := Reader.NextBytes(Row);
    Later.Done := True;
    Later.WaitFor;
    Later.Free;
    Write('stopped while waiting: ', Got, #10);
  finally
    Reader.Free;
  end;
end;

{ S in UTF-16 LE with its mark, as a file has it. }
function MarkedUtf16(const S: UnicodeString): RawByteString;
var
  I: Integer;
begin
  SetLength(Result, 2 + 2 * Length(S));
  Result[1] := #$FF;
  Result[2] := #$FE;
  for I := 1 to Length(S) do
  begin
    Result[2 * I + 1] := AnsiChar(Ord(S[I]) and $FF);
    Result[2 * I + 2] := AnsiChar(Ord(S[I]) shr 8);
  end;
end;

function Times(const S: UnicodeString; Count: Integer): UnicodeString;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Count do
    Result := Result + S;
end;

{ Lines a reader has now, each as UTF-8 bytes, joined by line feeds. }
function Rest(Reader: TRowReader): RawByteString;
var
  Row: RawByteString;
begin
  Result := '';
  while Reader.NextBytes(Row) do
    Result := Result + Row + #10;
end;

{ A follower's, or a reader's, Stop and From as the unit says; UTF-16
  lines longer than a piece, cut inside a character, resumed from a
  Position and unfinished at a rotation; a FIFO to its writer's end; a
  follower without a second reader at a rotation. }
procedure Edges(const Folder: string);
const
  Longs: array[0..1] of record
    Unit_: UnicodeString;
    Count: Integer;
  end = ((Unit_: #$4E00; Count: 10921), (Unit_: #$D83D#$DE00; Count: 8191));
var
  Log, Fifo: string;
  Reader, Again: TRowReader;
  Row, Long, Got: RawByteString;
  I, Taken, Lines: Integer;
  Follows: Boolean;
  Tail: UnicodeString;
{$IFDEF UNIX}
  Writer: TLater;
  Limit, Was: TRLimit;
  Hog: array of TRowReader;
{$ENDIF}
begin
  Log := Folder + '/edges.log';
  Reader := TRowReader.Create;
  Again := TRowReader.Create;
  try
    Reader.Interval := 0;
    Again.Interval := 0;

    { Each Position after a line of a batch that began with a joined
      line's rest, a reader's and a follower's. }
    for I := Low(Longs) to High(Longs) do
      for Follows := False to True do
        for Taken := 1 to 2 do
        begin
          Tail := 'a' + Times(Longs[I].Unit_, Longs[I].Count);
          Long := UTF8Encode(Tail);
          Put(Log, MarkedUtf16(Tail + #10'second'#10'third'#10), True);
          if Follows then
            Reader.Follow(Log, [roBom])
          else
            Reader.Open(Log, [roBom]);
          Got := '';
          for Lines := 1 to Taken do
            if Reader.NextBytes(Row) then
              Got := Got + Row + #10;
          if Follows then
            Again.Follow(Log, Reader.Position, [roBom])
          else
          begin
            Again.Open(Log, [roBom]);
            Again.Seek(Reader.Position);
          end;
          Got := Got + '|' + Rest(Again);
          if Got <> Long + #10 + Copy('second'#10, 1, 7 * (Taken - 1)) + '|'
            + Copy('second'#10'third'#10, 7 * (Taken - 1) + 1, 13) then
            Fail(Format('a %d-byte UTF-16 line then %d more, resumed (following %s): %s',
              [Length(Long), Taken - 1, BoolToStr(Follows, True), Copy(Got, Length(Long) - 10, 40)]));
        end;

    { Unfinished, longer than a piece, at a rotation. }
    Tail := Times(#$E9, 9000);
    Put(Log, MarkedUtf16(Tail), True);
    Reader.Follow(Log, [roBom]);
    if Reader.NextBytes(Row) then
      Fail('a line without its line feed came before the rotation');
    DeleteFile(Log + '.1');
    if not RenameFile(Log, Log + '.1') then
      Fail('cannot rename ' + Log);
    Put(Log, MarkedUtf16('new'#10));
    Got := Rest(Reader);
    if Got <> UTF8Encode(Tail) + #10'new'#10 then
      Fail(Format('the unfinished UTF-16 line at a rotation: %d bytes, %s', [Length(Got), Copy(Got, 16380, 8)]));

    { From is checked at once, not when the file comes. }
    try
      Reader.Follow(Log + '.never', StrToRowPosition('-5'));
      Fail('Follow took a From of -5');
    except
      on EArgumentOutOfRangeException do ;
    end;

    { A Stop answered is done with; another one made after it stands. }
    Reader.Stop;
    Reader.Follow(Log);
    if Reader.NextBytes(Row) then
      Fail('a Stop before Follow did not hold');
    Reader.Stop;
    Reader.Follow(Log);
    if Reader.NextBytes(Row) then
      Fail('a second Stop, made after the first was answered, did not hold');
    Reader.Follow(Log);
    if not Reader.NextBytes(Row) then
      Fail('a Stop answered held on for another Follow');

{$IFDEF UNIX}
    { A FIFO: its lines, then False when its writer closes it. }
    Fifo := Folder + '/edges.fifo';
    DeleteFile(Fifo);
    if FpMkFifo(Fifo, &600) <> 0 then
      Fail('mkfifo ' + Fifo);
    Writer := TLater.Create(True);
    Writer.Name := Fifo;
    Writer.Pipe := True;
    Writer.Waited := 'a line of ' + Fifo + ' to come or its end';
    Writer.Reader := Reader;
    Writer.Start;
    Reader.Interval := 10;
    Reader.Follow(Fifo);
    Got := Rest(Reader);
    Writer.Done := True;
    Writer.WaitFor;
    Writer.Free;
    Reader.Interval := 0;
    if Got <> 'first'#10'a'#10'b'#10 then
      Fail('a FIFO followed to its end: ' + Got);
    DeleteFile(Fifo);

    { No second reader for the old file: its unfinished line raises at
      the rotation, as the limit of open files made it. }
    Put(Log, 'one'#10'partial', True);
    Reader.Close;
    Again.Close;
    FpGetRLimit(RLIMIT_NOFILE, @Was);
    Limit := Was;
    Limit.rlim_cur := 64;
    FpSetRLimit(RLIMIT_NOFILE, @Limit);
    SetLength(Hog, 0);
    try
      repeat
        SetLength(Hog, Length(Hog) + 1);
        Hog[High(Hog)] := TRowReader.Create;
        Hog[High(Hog)].Open(Log);
      until Length(Hog) > 64;
    except
      on ERowFetch do ;
    end;
    { The last one's open failed: with one more let go, one is left. }
    Hog[High(Hog)].Free;
    Hog[High(Hog) - 1].Free;
    SetLength(Hog, Length(Hog) - 2);
    Reader.Follow(Log);
    FpSetRLimit(RLIMIT_NOFILE, @Was);
    for I := 0 to High(Hog) do
      Hog[I].Free;
    if not Reader.NextBytes(Row) or (Row <> 'one') then
      Fail('the first line beside too many open files: ' + Row);
    RenameFile(Log, Log + '.1');
    Put(Log, 'new'#10);
    try
      Got := Rest(Reader);
      Fail('an unfinished line without a second reader, at a rotation: ' + Got);
    except
      on E: ERowFetch do
        if E.SystemCode <> ESysEMFILE then
          Fail('an unfinished line without a second reader: ' + E.Message);
    end;
{$ENDIF}
  finally
    Reader.Free;
    Again.Free;
  end;
  Write('edges: ok'#10);
end;

{ What Reset and ReadLn raise for Name, and what TRowReader.Open does:
  the same ErrorCode, and the system's code in SystemCode. }
procedure SameAsReset(const What, Name: string; System: Integer);
var
  Lines: Text;
  Line: string;
  Pascal, Ours, Code: Integer;
  Reader: TRowReader;
begin
  Pascal := 0;
  Assign(Lines, Name);
  try
    Reset(Lines);
    try
      ReadLn(Lines, Line);
    finally
      Close(Lines);
    end;
  except
    on E: EInOutError do
      Pascal := E.ErrorCode;
  end;
  Ours := 0;
  Code := 0;
  Reader := TRowReader.Create;
  try
    try
      Reader.Open(Name);
    except
      on E: ERowFetch do
      begin
        Ours := E.ErrorCode;
        Code := E.SystemCode;
      end;
    end;
  finally
    Reader.Free;
  end;
  if (Pascal = 0) or (Ours <> Pascal) or (Code <> System) then
    Fail(Format('%s: Reset and ReadLn raise %d, Open ErrorCode %d, SystemCode %d (the system''s %d)',
      [What, Pascal, Ours, Code, System]));
  Write(What, ': ', Ours, ' as Reset, system ', Code, #10);
end;

procedure Errors(const Folder: string);
const
{$IFDEF UNIX}
  NoFile = ESysENOENT; AFolder = ESysEISDIR; NoFolder = ESysENOENT;
{$ELSE}
  NoFile = 2; AFolder = 5; NoFolder = 3; { ERROR_FILE_NOT_FOUND, _ACCESS_DENIED, _PATH_NOT_FOUND }
{$ENDIF}
{$IFDEF UNIX}
var
  Locked: string;
  Child: TPid;
  Status: cint;
{$ENDIF}
begin
  SameAsReset('missing', Folder + '/missing.txt', NoFile);
  SameAsReset('a folder', Folder, AFolder);
  SameAsReset('in a missing folder', Folder + '/no folder/file.txt', NoFolder);
{$IFDEF UNIX}
  { Root reads every file: as root, a child that is nobody tries it. }
  Locked := Folder + '/locked.txt';
  Put(Locked, 'secret'#10, True);
  if FpChmod(PAnsiChar(AnsiString(Locked)), 0) <> 0 then
    Fail('chmod 0 ' + Locked);
  if FpGetuid <> 0 then
  begin
    SameAsReset('unreadable', Locked, ESysEACCES);
    Exit;
  end;
  Flush(Output);
  Child := FpFork;
  if Child = 0 then
  begin
    if (FpSetgid(65534) <> 0) or (FpSetuid(65534) <> 0) then
      Write('unreadable: skipped, root could not become nobody (uid 65534)', #10)
    else
      SameAsReset('unreadable', Locked, ESysEACCES);
    Halt(0);
  end;
  if (FpWaitPid(Child, @Status, 0) <> Child) or (Status <> 0) then
    Halt(1);
{$ENDIF}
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
  if ParamStr(1) = '--exactly-once' then
  begin
    ExactlyOnce(ParamStr(2));
    Exit;
  end;
  if ParamStr(1) = '--wait' then
  begin
    WaitFor(ParamStr(2));
    Exit;
  end;
  if ParamStr(1) = '--errors' then
  begin
    Errors(ParamStr(2));
    Exit;
  end;
  if ParamStr(1) = '--edges' then
  begin
    Edges(ParamStr(2));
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
