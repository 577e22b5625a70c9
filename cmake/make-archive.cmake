# Packs a build's install tree (component "library") into a .zip or .tar.gz
# that two builds of the same sources make byte for byte the same: entries
# sorted by name, every time stamp set to DATE, and no time in the gzip
# header.
#   cmake -DBUILD_DIR=<build> -DARCHIVE=<file.zip|file.tar.gz> -DDATE=<yyyy-mm-dd>
#         -DREQUIRED=<paths the archive must hold> -P make-archive.cmake
if(NOT DATE)
    message(FATAL_ERROR "CHANGELOG.md has no dated entry for this version: the archive takes its date from it")
endif()
get_filename_component(out_dir "${ARCHIVE}" DIRECTORY)
set(stage "${out_dir}/stage")
file(REMOVE_RECURSE "${stage}")
file(REMOVE "${ARCHIVE}")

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
        message(FATAL_ERROR "the install tree has no ${path}; the archive needs it")
    endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT files)
list(JOIN files "\n" listing)
file(WRITE "${out_dir}/files.txt" "${listing}\n")
set(stamp "${DATE} 00:00:00 UTC")
# The access times too: the zip format records them.
run(touch -h -d "${stamp}" ${files})

if(ARCHIVE MATCHES "\\.zip$")
    run("${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}" --format=zip "--mtime=${stamp}" "--files-from=${out_dir}/files.txt")
else()
    set(tar "${out_dir}/archive.tar")
    run("${CMAKE_COMMAND}" -E tar cf "${tar}" --format=gnutar "--mtime=${stamp}" "--files-from=${out_dir}/files.txt")
    run(gzip -n -9 -f "${tar}")
    file(RENAME "${tar}.gz" "${ARCHIVE}")
endif()
message(STATUS "Made ${ARCHIVE}")
