# SPDX-License-Identifier: MIT
# Builds examples/linked against this build of rowfetch the way a user
# would, and runs it on the sample.
#   cmake -DSOURCE_DIR=<rowfetch sources> -DBUILD_DIR=<this build> -DWORK=<scratch>
#         -DMODE=package|pkg-config|subdirectory -DRUN=ON|OFF
#         [-DTOOLCHAIN=<file>] [-DEMULATOR=<runner>] -P consumer_check.cmake
set(work "${WORK}/${MODE}")
file(REMOVE_RECURSE "${work}")
set(install "${work}/install")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}")
    endif()
endfunction()

set(configure -S "${SOURCE_DIR}/examples/linked" -B "${work}/build" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DROWFETCH_FIND=${MODE})
if(TOOLCHAIN)
    list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
if(MODE STREQUAL "subdirectory")
    list(APPEND configure "-DROWFETCH_SOURCE_DIR=${SOURCE_DIR}")
else()
    run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${install}")
    # Named directly: a cross toolchain searches only its own root.
    list(APPEND configure "-Drowfetch_DIR=${install}/lib/cmake/rowfetch")
endif()
run("${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${install}/lib/pkgconfig" "${CMAKE_COMMAND}" ${configure})
run("${CMAKE_COMMAND}" --build "${work}/build")

if(NOT RUN)
    message(STATUS "built; this machine cannot run it")
    return()
endif()
# A Windows host finds the DLL beside it.
file(GLOB dlls "${install}/bin/*.dll" "${work}/build/rowfetch/*.dll")
if(dlls)
    file(COPY ${dlls} DESTINATION "${work}/build")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${install}/lib"
            ${EMULATOR} "${work}/build/lines${CMAKE_EXECUTABLE_SUFFIX_HINT}" "${SOURCE_DIR}/examples/sample.txt"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
file(READ "${SOURCE_DIR}/examples/sample.expected" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "lines (${MODE}): status ${status}\n${err}\n--- got\n${out}\n--- expected\n${expected}")
endif()
