# SPDX-License-Identifier: MIT
# release_archive: the archive that users download for this build's
# platform, made in <build>/release/ from the install tree's "library"
# component:
#   rowfetch-<version>-windows-x86.zip, rowfetch-<version>-windows-x64.zip
#   rowfetch-<version>-linux-x86_64.tar.gz
# Every file in it carries the date of this version's CHANGELOG.md entry and
# the entries are sorted, so that two builds of the same sources give the
# same bytes (cmake/pack-archive.py).  tools/release makes all three.
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(platform windows-x86)
    else()
        set(platform windows-x64)
    endif()
    set(extension zip)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
    set(extension tar.gz)
endif()
set(ROWFETCH_RELEASE_ARCHIVE
    "${PROJECT_BINARY_DIR}/release/rowfetch-${PROJECT_VERSION}-${platform}.${extension}")

# The Python wheel beside it, tagged for the platform the library runs on:
# manylinux_2_17 because the library asks for no glibc symbol newer (a test
# checks the built file).
set(wheel_tag "")
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(wheel_tag win32)
    else()
        set(wheel_tag win_amd64)
    endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i686)$")
    set(wheel_tag manylinux_2_17_${CMAKE_SYSTEM_PROCESSOR})
endif()
set(ROWFETCH_RELEASE_WHEEL "")
if(wheel_tag)
    set(ROWFETCH_RELEASE_WHEEL "${PROJECT_BINARY_DIR}/release/rowfetch-${PROJECT_VERSION}-py3-none-${wheel_tag}.whl")
endif()

file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" release_heading
    REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" release_date "${release_heading}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")

# The archive is whatever the install rules install.  Only rowfetch.lib
# can be missing (no llvm-dlltool), and the archive is refused without it.
set(required "")
if(WIN32)
    set(required lib/rowfetch.lib)
endif()

# Python packs the archive: cmake -E tar records the files' change times.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
    set(Python3_EXECUTABLE python3-not-found-install-python3)
endif()

add_custom_target(release_archive
    COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${PROJECT_BINARY_DIR} "-DARCHIVE=${ROWFETCH_RELEASE_ARCHIVE}"
            "-DDATE=${release_date}" "-DREQUIRED=${required}" "-DPYTHON=${Python3_EXECUTABLE}"
            "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DWHEEL_TAG=${wheel_tag}" "-DVERSION=${PROJECT_VERSION}"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            -P "${CMAKE_CURRENT_LIST_DIR}/make-archive.cmake"
    DEPENDS rowfetch
    BYPRODUCTS "${ROWFETCH_RELEASE_ARCHIVE}" ${ROWFETCH_RELEASE_WHEEL}
    VERBATIM)

# release_nuget: the NuGet package Rowfetch.<version>.nupkg, from the Linux
# x86-64 build (this one) and the release archives of the two Windows
# presets, whose folders are this one's siblings unless said otherwise
# (tools/release makes all three first).
if(NOT WIN32 AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    # Empty: the sibling preset's archive of this version, worked out at
    # each configure, so that a build tree outlives a change of version.
    set(ROWFETCH_WINDOWS_X86_ARCHIVE ""
        CACHE FILEPATH "The windows-x86 release archive that the NuGet package takes its DLL from (empty: the preset's)")
    set(ROWFETCH_WINDOWS_X64_ARCHIVE ""
        CACHE FILEPATH "The windows-x64 release archive that the NuGet package takes its DLL from (empty: the preset's)")
    set(windows_archives "")
    foreach(bits IN ITEMS x86 x64)
        set(archive "${ROWFETCH_WINDOWS_${bits}_ARCHIVE}")
        if(NOT archive)
            set(archive "${PROJECT_BINARY_DIR}/../windows-${bits}/release/rowfetch-${PROJECT_VERSION}-windows-${bits}.zip")
        endif()
        list(APPEND windows_archives "${archive}")
    endforeach()
    set(ROWFETCH_RELEASE_NUGET "${PROJECT_BINARY_DIR}/release/Rowfetch.${PROJECT_VERSION}.nupkg")
    add_custom_target(release_nuget
        COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/make-nuget.py"
                "${PROJECT_BINARY_DIR}/release" "${PROJECT_BINARY_DIR}/release/nuget-work" "${PROJECT_VERSION}"
                "${PROJECT_SOURCE_DIR}" ${windows_archives}
                "${ROWFETCH_RELEASE_ARCHIVE}"
        BYPRODUCTS "${ROWFETCH_RELEASE_NUGET}"
        VERBATIM)
    add_dependencies(release_nuget release_archive)
endif()
