# SPDX-License-Identifier: MIT
# rowfetch_choose_runner(<var>): whether, and how, this machine runs the
# target's programs.  Sets <var> ON or OFF and, in the caller's scope,
# CMAKE_CROSSCOMPILING_EMULATOR to the runner chosen.  The choice is made
# once per build tree and kept in ROWFETCH_TARGET_RUNNER:
#   native        natively, or through the toolchain's emulator (Wine)
#   wine-on-qemu  32-bit Windows programs where the kernel runs no 32-bit
#                 x86 code: 32-bit Wine under qemu-i386 (cmake/wine-on-qemu)
#   none          not at all; the run-time tests are reported as skipped
function(rowfetch_choose_runner var)
    if(NOT CMAKE_CROSSCOMPILING)
        set(${var} ON PARENT_SCOPE)
        return()
    endif()
    set(what "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} test programs")
    set(emulated_wine OFF)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(emulated_wine ON)
        include("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-on-qemu/wine-on-qemu.cmake")
    endif()

    if(NOT DEFINED CACHE{ROWFETCH_TARGET_RUNNER})
        message(STATUS "Probing whether ${what} run here (the first Wine start takes a while)")
        rowfetch_probe_runner(runs)
        if(runs)
            set(choice native)
        elseif(emulated_wine)
            rowfetch_wine_on_qemu(runner reason)
            if(runner)
                set(CMAKE_CROSSCOMPILING_EMULATOR "${runner}")
                rowfetch_probe_runner(runs)
                if(NOT runs)
                    set(reason "a test program did not run under ${runner}")
                endif()
            endif()
            set(choice wine-on-qemu)
            if(NOT runs)
                set(choice none)
                set(reason "this kernel runs no 32-bit x86 code, and Wine under qemu-i386 cannot stand in: ${reason}")
            endif()
        else()
            set(choice none)
            set(reason "it failed to run through '${CMAKE_CROSSCOMPILING_EMULATOR}'")
        endif()
        set(ROWFETCH_TARGET_RUNNER ${choice} CACHE STRING "How target programs run here: native, wine-on-qemu or none")
        set(ROWFETCH_TARGET_RUNNER_WHY "${reason}" CACHE STRING "Why target programs cannot run here")
    elseif(ROWFETCH_TARGET_RUNNER STREQUAL "wine-on-qemu")
        rowfetch_wine_on_qemu(runner reason)
        if(NOT runner)
            message(FATAL_ERROR "The Wine-under-qemu runner chosen for this build tree cannot be made any more: "
                "${reason}.  Delete ${CMAKE_BINARY_DIR}/CMakeCache.txt to choose again.")
        endif()
    endif()

    if(ROWFETCH_TARGET_RUNNER STREQUAL "native")
        message(STATUS "Test programs run through ${CMAKE_CROSSCOMPILING_EMULATOR}")
        set(${var} ON PARENT_SCOPE)
    elseif(ROWFETCH_TARGET_RUNNER STREQUAL "wine-on-qemu")
        message(STATUS "This kernel runs no 32-bit x86 code: the ${what} run under 32-bit Wine "
            "emulated by qemu-i386 (label wine-on-qemu).  Timings under emulation mean nothing.")
        set(CMAKE_CROSSCOMPILING_EMULATOR "${runner}" PARENT_SCOPE)
        set(${var} ON PARENT_SCOPE)
    else()
        message(WARNING "This machine cannot run the ${what}: ${ROWFETCH_TARGET_RUNNER_WHY}.  "
            "Their tests are reported as skipped; only the DLL's tables are checked.")
        set(${var} OFF PARENT_SCOPE)
    endif()
endfunction()

# Whether a small program runs through CMAKE_CROSSCOMPILING_EMULATOR, within
# 5 minutes: an emulated Wine that hangs must not hang the configure step.
function(rowfetch_probe_runner var)
    set(probe "${CMAKE_BINARY_DIR}/can-run-target/probe${CMAKE_EXECUTABLE_SUFFIX}")
    try_compile(compiled "${CMAKE_BINARY_DIR}/can-run-target"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/can-run-target.c" COPY_FILE "${probe}")
    set(status 1)
    if(compiled)
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${probe}" TIMEOUT 300
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET)
    endif()
    if(status EQUAL 0 AND output MATCHES "rowfetch-probe-ok")
        set(${var} ON PARENT_SCOPE)
    else()
        set(${var} OFF PARENT_SCOPE)
    endif()
endfunction()
