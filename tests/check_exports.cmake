# SPDX-License-Identifier: MIT
# Fails unless the built library exports exactly the twelve functions and has
# no initialiser of its own to run at load.
#   cmake -DNM=<nm> -DLIBRARY=<file> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
    # Text symbols only; the version node and other absolute symbols are
    # not functions.
    if(line MATCHES "^[0-9a-f]+ [TtWiu] ([^ ]+)$")
        list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(NOT line MATCHES "^[0-9a-f]+ A ")
        list(APPEND exported "${line}")
    endif()
endforeach()
list(SORT exported)
set(expected LineClose LineCloseEx LineInit LineOpen LineOpenEx LineOpenWithEx LineRangeEx LineSeekEx RowFetch RowFetchEx RowFetchManyEx RowInfoEx)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "exports: ${exported}\nexpected: ${expected}")
endif()
execute_process(COMMAND "${NM}" "${LIBRARY}" OUTPUT_VARIABLE all_symbols)
if(all_symbols MATCHES "_GLOBAL__sub_I_")
    message(FATAL_ERROR "the library has a static initialiser that runs at load")
endif()
message(STATUS "exports: ${exported}")
