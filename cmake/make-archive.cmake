# Packs a build's install tree (component "library") into a .zip or .tar.gz
# that two builds of the same sources make byte for byte the same
# (pack-archive.py).
#   cmake -DBUILD_DIR=<build> -DARCHIVE=<file.zip|file.tar.gz> -DDATE=<yyyy-mm-dd>
#         -DREQUIRED=<paths the archive must hold> -DPYTHON=<python3> -P make-archive.cmake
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

run("${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/pack-archive.py" "${ARCHIVE}" "${stage}" "${DATE}")
message(STATUS "Made ${ARCHIVE}")
