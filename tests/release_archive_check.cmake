# SPDX-License-Identifier: MIT
# Checks a release archive as its users would take it.
#   cmake -DMODE=<mode> -DARCHIVE=<file> -DWORK=<scratch> -DSOURCE_DIR=<rowfetch sources>
#         [-DEMULATOR=<runner>] ... -P release_archive_check.cmake
# MODE
#   mingw_host    unpack into an empty folder, check what it holds, build
#                 examples/linked/lines.c with -DCC against that folder
#                 alone, run it on the sample
#   msvc_host     the same with tests/msvc_host.c, compiled for the MSVC ABI
#                 by -DCLANG (--target=-DMSVC_TARGET) and linked by -DLLD_LINK
#                 against the archive's rowfetch.lib and a kernel32 import
#                 library made by -DDLLTOOL, with no C runtime
#   reproducible  build the archive twice more, from these sources and from a
#                 copy of them in another folder (-DTOOLCHAIN), and compare
#                 the library and the archive byte for byte with ARCHIVE
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE failed
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}")
    endif()
endfunction()

# Unpacks the archive into a scratch folder, where it must make one folder
# named after it, and moves that folder to <into>.
function(unpack into)
    set(scratch "${WORK}/unpacking")
    file(MAKE_DIRECTORY "${scratch}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${scratch}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
    endif()
    get_filename_component(name "${ARCHIVE}" NAME)
    string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" root "${name}")
    file(GLOB made RELATIVE "${scratch}" "${scratch}/*")
    if(NOT made STREQUAL root)
        message(FATAL_ERROR "${ARCHIVE} unpacks into ${made}, not into one folder ${root}")
    endif()
    file(RENAME "${scratch}/${root}" "${into}")
endfunction()

# Runs <program> on the sample beside the archive's DLL; its output must be
# rowcat's.
function(expect_sample program)
    file(COPY "${WORK}/unpacked/bin/rowfetch.dll" DESTINATION "${WORK}/host")
    execute_process(COMMAND ${EMULATOR} "${program}" "${SOURCE_DIR}/examples/sample.txt"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    file(READ "${SOURCE_DIR}/examples/sample.expected" expected)
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
        message(FATAL_ERROR "${program}: status ${status}\n${err}\n--- got\n${out}\n--- expected\n${expected}")
    endif()
endfunction()

if(MODE STREQUAL "mingw_host")
    unpack("${WORK}/unpacked")
    foreach(path bin/rowfetch.dll include/rowfetch.h lib/rowfetch.def lib/librowfetch.dll.a lib/rowfetch.lib
                 hosts/csharp/RowFetchNative.cs hosts/pascal/rowfetchapi.pas hosts/vba/RowFetchApi.bas
                 hosts/python/rowfetch.py hosts/python/rowfetch_lines.py hosts/python/rowfetch_dask.py README.md LICENSE CHANGELOG.md)
        if(NOT EXISTS "${WORK}/unpacked/${path}")
            message(FATAL_ERROR "${ARCHIVE} holds no ${path}")
        endif()
    endforeach()
    file(MAKE_DIRECTORY "${WORK}/host")
    run("${CC}" -O2 -Wall -Wextra -Werror -static-libgcc "-I${WORK}/unpacked/include"
        "${SOURCE_DIR}/examples/linked/lines.c" "-L${WORK}/unpacked/lib" -lrowfetch -o "${WORK}/host/lines.exe")
    expect_sample("${WORK}/host/lines.exe")

elseif(MODE STREQUAL "msvc_host")
    unpack("${WORK}/unpacked")
    file(MAKE_DIRECTORY "${WORK}/host")
    # The system import library, made as rowfetch.lib is.
    if(MSVC_TARGET MATCHES "^i686")
        set(machine i386 -k)
        set(kernel32 GetCommandLineA@0 GetStdHandle@4 WriteFile@20 ExitProcess@4)
    else()
        set(machine i386:x86-64)
        set(kernel32 GetCommandLineA GetStdHandle WriteFile ExitProcess)
    endif()
    list(JOIN kernel32 "\n    " kernel32)
    file(WRITE "${WORK}/kernel32.def" "LIBRARY KERNEL32.dll\nEXPORTS\n    ${kernel32}\n")
    run("${DLLTOOL}" -m ${machine} -d "${WORK}/kernel32.def" -l "${WORK}/kernel32.lib")
    run("${CLANG}" "--target=${MSVC_TARGET}" -O2 -Wall -Wextra -Werror -ffreestanding -fno-builtin
        -fno-stack-protector "-I${WORK}/unpacked/include" -c "${SOURCE_DIR}/tests/msvc_host.c" -o "${WORK}/host.obj")
    run("${LLD_LINK}" /nologo /entry:start /subsystem:console /nodefaultlib "${WORK}/host.obj"
        "${WORK}/unpacked/lib/rowfetch.lib" "${WORK}/kernel32.lib" "/out:${WORK}/host/msvc_host.exe")
    expect_sample("${WORK}/host/msvc_host.exe")

elseif(MODE STREQUAL "reproducible")
    # A copy of the sources, builds in two other folders: no path or time
    # of the build may reach the bytes.
    file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK}/other/sources"
        PATTERN ".git" EXCLUDE PATTERN "build" EXCLUDE)
    set(builds "")
    foreach(source IN ITEMS "${SOURCE_DIR}" "${WORK}/other/sources")
        list(LENGTH builds n)
        set(build "${WORK}/build-${n}")
        set(configure -S "${source}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DROWFETCH_BUILD_TESTS=OFF -DROWFETCH_BUILD_EXAMPLES=OFF -DROWFETCH_BUILD_BENCH=OFF)
        if(TOOLCHAIN)
            list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
        endif()
        run("${CMAKE_COMMAND}" ${configure})
        run("${CMAKE_COMMAND}" --build "${build}" --target release_archive)
        list(APPEND builds "${build}")
    endforeach()
    get_filename_component(archive_name "${ARCHIVE}" NAME)
    foreach(build IN LISTS builds)
        set(pairs "${ARCHIVE}|${build}/release/${archive_name}" "${LIBRARY}|${build}/${LIBRARY_NAME}")
        if(WHEEL)
            get_filename_component(wheel_name "${WHEEL}" NAME)
            list(APPEND pairs "${WHEEL}|${build}/release/${wheel_name}")
        endif()
        foreach(pair IN LISTS pairs)
            string(REPLACE "|" ";" pair "${pair}")
            list(GET pair 0 expected)
            list(GET pair 1 got)
            execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${expected}" "${got}" RESULT_VARIABLE differ)
            if(differ)
                message(FATAL_ERROR "not reproducible: ${got} differs from ${expected}")
            endif()
        endforeach()
    endforeach()
    message(STATUS "${archive_name}, ${LIBRARY_NAME} and the wheel: the same bytes from three builds")
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
