# SPDX-License-Identifier: MIT
# Fails when the library asks for a glibc newer than 2.17: a symbol version
# in its dynamic symbol table, or a version its loader must find.
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<file> -P check_glibc_floor.cmake
execute_process(COMMAND "${OBJDUMP}" -T -p "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${listing}")
list(REMOVE_DUPLICATES versions)
list(SORT versions COMPARE NATURAL)
if(NOT versions)
    message(FATAL_ERROR "no glibc symbol version found in ${LIBRARY}: is it a glibc build?")
endif()
foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" number "${version}")
    if(number VERSION_GREATER 2.17)
        message(FATAL_ERROR "${LIBRARY} needs ${version}; the floor is glibc 2.17\n${listing}")
    endif()
endforeach()
message(STATUS "glibc versions asked for: ${versions}")
