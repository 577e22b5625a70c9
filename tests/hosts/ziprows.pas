{ SPDX-License-Identifier: MIT }
{ The Pascal wrapper's test: two files read at once, a whole line of each
  in turn, then the reason a failed open gives.
    ziprows FILE1 FILE2 MISSING }
program ziprows;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, RowFetchApi;

var
  A, B, Missing: TRowReader;
  RowA, RowB: RawByteString;
  MoreA, MoreB: Boolean;
begin
  A := TRowReader.Create;
  B := TRowReader.Create;
  try
    A.Open(ParamStr(1));
    B.Open(ParamStr(2));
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
