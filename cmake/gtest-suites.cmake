# SPDX-License-Identifier: MIT
# rowfetch_add_suite(<target> [PREFIX <p>] [FILTER <f>] [TIMEOUT <s>]
#                    [ALONE <patterns>] [PROPERTIES <name> <value>...])
#
# Adds a GoogleTest program's tests to ctest, one ctest test per GoogleTest
# test, named <p><Suite>.<Test>.  Natively each runs in a process of its
# own (gtest_discover_tests).  Where programs run through an emulator (Wine,
# qemu-user, valgrind), starting one costs more than most tests, so the
# suite runs batched (tests/suite_run.py): one more test, <p><target>, runs
# the program a few times over all its tests, with PROPERTIES (environment,
# labels, fixtures), and each test's own entry reports its result and
# output from that run.  ROWFETCH_SUITE_JOBS processes at a time (default:
# the cores); a test still running after TIMEOUT seconds (default 600)
# fails.  The tests that ALONE takes (GoogleTest's patterns) run each in a
# process of its own there: those that must meet the library fresh.
include_guard(GLOBAL)

find_package(Python3 COMPONENTS Interpreter)
set(batched OFF)
if(CMAKE_CROSSCOMPILING_EMULATOR AND Python3_FOUND)
    set(batched ON)
endif()
option(ROWFETCH_SUITE_BATCHED "Run each GoogleTest program a few times for all its tests, not once per test" ${batched})
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
set(ROWFETCH_SUITE_JOBS ${cores} CACHE STRING "Processes of one batched suite run at a time")

function(rowfetch_add_suite target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;FILTER;TIMEOUT;ALONE" "PROPERTIES")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 600)
    endif()
    if(NOT ROWFETCH_SUITE_BATCHED)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
            TEST_PREFIX "${arg_PREFIX}" TEST_FILTER "${arg_FILTER}"
            PROPERTIES TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
        return()
    endif()

    set(run "${arg_PREFIX}${target}")
    string(MAKE_C_IDENTIFIER "${run}" id)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/suites")
    set(script "${PROJECT_SOURCE_DIR}/tests/suite_run.py")
    # The list does not depend on the environment a run gets, only on the
    # program and the filter: runs that differ only there share it.
    string(MD5 list_id "${target}|${arg_FILTER}")
    set(list "${dir}/${target}-${list_id}.tests")
    set(lister "")
    if(CMAKE_CROSSCOMPILING)
        set(lister ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()

    # Every value goes in as a bracket argument: names and paths are taken
    # as they are.
    set(lister_args "")
    foreach(word IN LISTS lister)
        string(APPEND lister_args " [==[${word}]==]")
    endforeach()
    set(runner_args "")
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
        string(APPEND runner_args " [==[${word}]==]")
    endforeach()
    set(property_args "")
    foreach(word IN LISTS arg_PROPERTIES)
        string(APPEND property_args " [==[${word}]==]")
    endforeach()
    set(labels "")
    list(FIND arg_PROPERTIES LABELS at)
    if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(GET arg_PROPERTIES ${at} labels)
        set(labels "LABELS [==[${labels}]==]")
    endif()
    set(report "${dir}/${id}")
    set(result "${PROJECT_SOURCE_DIR}/tests/suite_result.cmake")
    set(python "${Python3_EXECUTABLE}")
    file(GENERATE OUTPUT "${dir}/${id}.cmake" CONTENT "# Made by rowfetch_add_suite: the tests of ${run}.
set(prefix [==[${arg_PREFIX}]==])
set(list [==[${list}]==])
set(program [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${list}\" OR \"\${program}\" IS_NEWER_THAN \"\${list}\")
    execute_process(COMMAND [==[${python}]==] [==[${script}]==] list \"\${list}\" [==[${arg_FILTER}]==]
                            ${lister_args} \"\${program}\"
                    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT 600 RESULT_VARIABLE failed)
    if(failed)
        file(REMOVE \"\${list}\")
    endif()
endif()
add_test([==[${run}]==] [==[${python}]==] [==[${script}]==] run \"\${list}\" [==[${report}]==]
         ${ROWFETCH_SUITE_JOBS} ${arg_TIMEOUT} [==[${arg_ALONE}]==]${runner_args} \"\${program}\")
set_tests_properties([==[${run}]==] PROPERTIES FIXTURES_SETUP [==[${id}]==] PROCESSORS ${ROWFETCH_SUITE_JOBS}
                     WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT 5400${property_args})
if(EXISTS \"\${list}\")
    file(STRINGS \"\${list}\" tests)
    set(n 0)
    foreach(test IN LISTS tests)
        add_test(\"\${prefix}\${test}\" [==[${CMAKE_COMMAND}]==] \"-DRESULT=${report}/\${n}\" -P [==[${result}]==])
        set_tests_properties(\"\${prefix}\${test}\" PROPERTIES FIXTURES_REQUIRED [==[${id}]==]
                             SKIP_REGULAR_EXPRESSION \"suite_run: skipped by the program\" ${labels})
        math(EXPR n \"\${n} + 1\")
    endforeach()
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${dir}/${id}.cmake")
endfunction()
