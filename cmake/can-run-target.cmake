# rowfetch_can_run_target(<var>): whether this machine can run the target's
# programs, natively or through CMAKE_CROSSCOMPILING_EMULATOR.  Wine runs
# 64-bit Windows programs wherever it is installed, but 32-bit ones only
# where the kernel runs 32-bit x86 code; some virtual machines do not.
function(rowfetch_can_run_target var)
    if(NOT CMAKE_CROSSCOMPILING)
        set(${var} ON PARENT_SCOPE)
        return()
    endif()
    if(DEFINED CACHE{ROWFETCH_CAN_RUN_TARGET})
        set(${var} ${ROWFETCH_CAN_RUN_TARGET} PARENT_SCOPE)
        return()
    endif()
    message(STATUS "Probing whether target programs run here (the first Wine start takes a while)")
    try_run(run_result compile_result
        "${CMAKE_BINARY_DIR}/can-run-target"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/can-run-target.c"
        RUN_OUTPUT_VARIABLE output)
    if(compile_result AND run_result EQUAL 0 AND output MATCHES "rowfetch-probe-ok")
        set(result ON)
    else()
        set(result OFF)
        message(WARNING "This machine cannot run ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} "
            "programs through '${CMAKE_CROSSCOMPILING_EMULATOR}': the run-time tests of this "
            "build are reported as skipped.  Only the DLL's tables are checked.")
    endif()
    set(ROWFETCH_CAN_RUN_TARGET ${result} CACHE BOOL "Whether target programs run on this machine")
    set(${var} ${result} PARENT_SCOPE)
endfunction()
