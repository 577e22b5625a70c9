# SPDX-License-Identifier: MIT
# Runs COMMAND and fails unless it exits 0 with exactly the bytes of EXPECTED
# on standard output.
#   cmake "-DCOMMAND=<program;args>" -DEXPECTED=<file> -P expect_output.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${COMMAND}: status ${status}\n${err}\n--- got\n${out}\n--- expected\n${expected}")
endif()
