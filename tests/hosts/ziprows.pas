{ SPDX-License-Identifier: MIT }
{ The Pascal wrapper's test: two files read at once, a whole line of each
  in turn, then the reason a failed open gives.
    ziprows FILE1 FILE2 MISSING [OPTIONS] }
program ziprows;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, RowFetchApi;

var
  A, B, Missing: TRowReader;
  Options: TRowFetchOptions;
  Option: TRowFetchOption;
  RowA, RowB: RawByteString;
  MoreA, MoreB: Boolean;
begin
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
