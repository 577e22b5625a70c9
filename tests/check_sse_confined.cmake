# SPDX-License-Identifier: MIT
# Fails if any function of the 32-bit DLL outside the SSE2 scanner uses an
# SSE instruction: the DLL must load and read on processors without SSE2,
# where only the word-at-a-time scanner runs.
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -P check_sse_confined.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${DLL}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(function "")
set(offenders "")
set(scanner_instructions 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <([^>]+)>:$")
        set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "%[xy]mm|[ \t](mfence|lfence|sfence|movnti|clflush|ldmxcsr|stmxcsr)")
        if(function MATCHES "Sse2Scan|fetch_line_sse2|narrow_ssse3")
            math(EXPR scanner_instructions "${scanner_instructions} + 1")
        elseif(NOT function IN_LIST offenders)
            list(APPEND offenders "${function}")
        endif()
    endif()
endforeach()
if(offenders)
    message(FATAL_ERROR "SSE instructions outside the SSE2 scanner, in: ${offenders}")
endif()
# Guards the check itself: the symbols it reads must be there.
if(scanner_instructions EQUAL 0)
    message(FATAL_ERROR "no SSE instruction found in the SSE2 scanner: symbols missing?")
endif()
message(STATUS "${scanner_instructions} SSE instructions, all in the SSE2 scanner")
