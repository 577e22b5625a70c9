{ rowfetch's four calls for Delphi and Free Pascal ($mode delphi).  The
  32-bit DLL is stdcall; elsewhere the platform's C convention is used. }
unit RowFetchApi;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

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
{ Name: ANSI code page, or UTF-8 (UTF8Encode) for names beyond it. }
function LineOpen(Name: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineOpen';
function RowFetch(Buffer: PAnsiChar; Size: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'RowFetch';
function LineClose: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RowFetchLib name 'LineClose';

implementation

end.
