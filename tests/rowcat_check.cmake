# SPDX-License-Identifier: MIT
# Runs rowcat as a user would and checks its output and exit status.
#   cmake -DROWCAT=<program> [-DEMULATOR=<runner>] -DSAMPLE=<file>
#         -DEXPECTED=<file> -DWORKDIR=<dir> -P rowcat_check.cmake
function(run_rowcat)
    execute_process(COMMAND ${EMULATOR} "${ROWCAT}" ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
    set(status "${status}" PARENT_SCOPE)
endfunction()

run_rowcat("${SAMPLE}")
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "rowcat on the sample: status ${status}\n${err}\n--- got\n${out}\n--- expected\n${expected}")
endif()

# A short buffer cuts every row to its first 8 bytes.
run_rowcat(-s 8 "${SAMPLE}")
if(NOT status EQUAL 0 OR NOT out MATCHES "^rowfetch\nThis lin\n")
    message(FATAL_ERROR "rowcat -s 8: status ${status}\n${out}")
endif()

# A missing file: a message, a non-zero status, and the other files read.
run_rowcat("${WORKDIR}/no-such-file" "${SAMPLE}")
if(NOT status EQUAL 1 OR NOT err MATCHES "no-such-file: cannot open" OR NOT out STREQUAL expected)
    message(FATAL_ERROR "rowcat with a missing file: status ${status}\n${err}")
endif()

run_rowcat()
if(NOT status EQUAL 2 OR NOT err MATCHES "usage")
    message(FATAL_ERROR "rowcat without files: status ${status}\n${err}")
endif()
