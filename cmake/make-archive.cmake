# SPDX-License-Identifier: MIT
# Packs a build's install tree (component "library") into a .zip or .tar.gz
# that two builds of the same sources make byte for byte the same
# (pack-archive.py).  The library in it is stripped; its debug information
# stays in the build folder (<library>.debug), named in the shipped file by
# .gnu_debuglink so that a debugger given that folder finds it.
# With WHEEL_TAG, the Python wheel for that platform is made beside it,
# from the same stripped library (make-wheel.py).
#   cmake -DBUILD_DIR=<build> -DARCHIVE=<file.zip|file.tar.gz> -DDATE=<yyyy-mm-dd>
#         -DREQUIRED=<paths the archive must hold> -DPYTHON=<python3> -DOBJCOPY=<objcopy>
#         [-DWHEEL_TAG=<tag> -DVERSION=<version> -DSOURCE_DIR=<sources>] -P make-archive.cmake
if(NOT DATE)
    message(FATAL_ERROR "CHANGELOG.md has no dated entry for this version: the archive takes its date from it")
endif()
# The folder holds this archive alone (tools/release collects it from there).
get_filename_component(out_dir "${ARCHIVE}" DIRECTORY)
set(stage "${out_dir}/stage")
file(REMOVE_RECURSE "${out_dir}")

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${stage}" RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "failed: ${ARGN}\n${error}")
    endif()
endfunction()

file(MAKE_DIRECTORY "${stage}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${stage}" --component library)
foreach(path IN LISTS REQUIRED)
    if(NOT EXISTS "${stage}/${path}")
        message(FATAL_ERROR "the install tree has no ${path} (is llvm-dlltool installed?)")
    endif()
endforeach()

file(GLOB libraries "${stage}/bin/*.dll" "${stage}/lib/lib*.so.*.*.*")
foreach(library IN LISTS libraries)
    get_filename_component(name "${library}" NAME)
    set(debug "${BUILD_DIR}/${name}.debug")
    # objcopy stamps a PE file with the time unless SOURCE_DATE_EPOCH says
    # otherwise; 0 is what the linker wrote (--no-insert-timestamp).
    set(objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${OBJCOPY}")
    run(${objcopy} --only-keep-debug "${library}" "${debug}")
    run(${objcopy} --strip-unneeded "--add-gnu-debuglink=${debug}" "${library}")
endforeach()

run("${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/pack-archive.py" "${ARCHIVE}" "${stage}" "${DATE}")
message(STATUS "Made ${ARCHIVE}")

if(WHEEL_TAG)
    list(GET libraries 0 library)
    if(library MATCHES "\\.dll$")
        set(library_name rowfetch.dll)
    else()
        set(library_name librowfetch.so)
    endif()
    run("${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/make-wheel.py" "${out_dir}" "${VERSION}" "${WHEEL_TAG}"
        "${SOURCE_DIR}/examples/python/rowfetch.py" "${library}" "${library_name}" "${SOURCE_DIR}/LICENSE" "${DATE}")
    message(STATUS "Made the wheel for ${WHEEL_TAG}")
endif()
