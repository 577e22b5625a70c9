# SPDX-License-Identifier: MIT
# Fails unless the DLL's tables are what Windows hosts rely on: module
# ROWFETCH, exactly LineInit @1, LineOpen @2, RowFetch @3, LineClose @4,
# LineOpenEx @5, RowFetchEx @6, LineCloseEx @7,
# RowFetchManyEx @8, LineOpenWithEx @9, RowInfoEx @10, LineSeekEx @11, LineRangeEx @12 under plain names, imports from KERNEL32 and the C runtime only, and a version
# resource.
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -P check_pe_tables.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
set(problems "")

if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)\n")
    string(APPEND problems "no export directory name\n")
elseif(NOT CMAKE_MATCH_1 STREQUAL "ROWFETCH.dll")
    string(APPEND problems "module name ${CMAKE_MATCH_1}, expected ROWFETCH.dll\n")
endif()
if(NOT dump MATCHES "Ordinal Base[ \t]+1\n")
    string(APPEND problems "ordinal base is not 1\n")
endif()
if(NOT dump MATCHES "Export Address Table[ \t]+0000000c\n")
    string(APPEND problems "the export address table does not hold exactly 12 entries\n")
endif()

# "[   3] LineClose": the index into the address table, ordinal - base.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[ 0-9]+\\] [^\n]+\n)+" names "${dump}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] [^\n]+" entries "${names}")
set(exports "")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
    math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
    list(APPEND exports "${CMAKE_MATCH_2}@${ordinal}")
endforeach()
list(SORT exports)
set(expected "LineClose@4;LineCloseEx@7;LineInit@1;LineOpen@2;LineOpenEx@5;LineOpenWithEx@9;LineRangeEx@12;LineSeekEx@11;RowFetch@3;RowFetchEx@6;RowFetchManyEx@8;RowInfoEx@10")
if(NOT exports STREQUAL expected)
    string(APPEND problems "exports ${exports}, expected ${expected}\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${dump}")
list(TRANSFORM imported REPLACE "DLL Name: " "")
list(TRANSFORM imported TOLOWER)
list(SORT imported)
if(NOT imported STREQUAL "kernel32.dll;msvcrt.dll")
    string(APPEND problems "imports ${imported}, expected KERNEL32.dll and msvcrt.dll only\n")
endif()

# The version strings are UTF-16LE in the resource section.
file(READ "${DLL}" bytes HEX)
foreach(key ProductName FileVersion FileDescription)
    string(HEX "${key}" hex)
    string(REGEX REPLACE "(..)" "\\100" utf16 "${hex}")
    string(FIND "${bytes}" "${utf16}" at)
    if(at EQUAL -1)
        string(APPEND problems "no ${key} in the version resource\n")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "module ROWFETCH.dll; exports ${exports}; imports ${imported}")
