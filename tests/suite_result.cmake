# SPDX-License-Identifier: MIT
# One test of a batched suite, for ctest: what it printed in the suite's
# run, and how it ended (tests/suite_run.py).  A script, not a Python
# program: ctest starts one for every test, and cmake starts in a fraction
# of the time.
#   cmake -DRESULT=<report>/<n> -P suite_result.cmake
if(NOT EXISTS "${RESULT}.status")
    message(FATAL_ERROR "no result in ${RESULT}.status: did the suite's run test run?")
endif()
file(READ "${RESULT}.status" status)
file(READ "${RESULT}.out" output)
message("${output}")
if(status STREQUAL "skipped")
    message("suite_run: skipped by the program")
elseif(NOT status STREQUAL "passed")
    message(FATAL_ERROR "suite_run: ${status}")
endif()
