Attribute VB_Name = "RowFetchApi"
' rowfetch's four calls for VBA and VB6.
'
' VBA7 (Office 2010 and later) needs PtrSafe; VB6 and older VBA do not know
' it.  32-bit Office and VB6 load the 32-bit rowfetch.dll (x86, stdcall);
' 64-bit Office loads the 64-bit one (x64).  Windows looks for the DLL
' beside the host's .exe (EXCEL.EXE, not the workbook) and on the PATH;
' otherwise give its full path in Lib "...".
'
' A String passed ByVal goes to the DLL as bytes in the ANSI code page and
' comes back the same way.  Rows are bytes: a row holds what the file holds,
' read through that code page.
Option Explicit

Public Const ROWFETCH_OK As Long = 1
Public Const ROWFETCH_END As Long = 0
Public Const ROWFETCH_ERROR As Long = -1
Public Const ROWFETCH_LINE_LIMIT As Long = 16383

#If VBA7 Then
Public Declare PtrSafe Function LineInit Lib "rowfetch.dll" () As Long
Public Declare PtrSafe Function LineOpen Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare PtrSafe Function RowFetch Lib "rowfetch.dll" (ByVal Buffer As String, ByVal Size As Long) As Long
Public Declare PtrSafe Function LineClose Lib "rowfetch.dll" () As Long
#Else
Public Declare Function LineInit Lib "rowfetch.dll" () As Long
Public Declare Function LineOpen Lib "rowfetch.dll" (ByVal Name As String) As Long
Public Declare Function RowFetch Lib "rowfetch.dll" (ByVal Buffer As String, ByVal Size As Long) As Long
Public Declare Function LineClose Lib "rowfetch.dll" () As Long
#End If

' The next row of the open file in Row, without its padding.  True for a
' row; False at the end of the file (Result = ROWFETCH_END) or on an error
' (Result = ROWFETCH_ERROR).
Public Function NextRow(ByRef Row As String, Optional ByRef Result As Long) As Boolean
    Dim Buffer As String
    Dim Nul As Long
    Buffer = String$(ROWFETCH_LINE_LIMIT + 1, vbNullChar)
    Result = RowFetch(Buffer, ROWFETCH_LINE_LIMIT + 1)
    If Result = ROWFETCH_OK Then
        Nul = InStr(Buffer, vbNullChar)
        Row = Left$(Buffer, Nul - 1)
    End If
    NextRow = (Result = ROWFETCH_OK)
End Function

' Example:
'   Dim Row As String
'   If LineOpen("C:\data\input.txt") = ROWFETCH_OK Then
'       Do While NextRow(Row)
'           Debug.Print Row
'       Loop
'       LineClose
'   End If
