# SPDX-License-Identifier: MIT
# GoogleTest: the installed package for native builds; for cross builds
# (and where no package is installed) the sources that Debian's googletest
# package ships, built with the project's own compiler.
include(GoogleTest)

if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG QUIET)
endif()
if(NOT TARGET GTest::gtest_main)
    set(ROWFETCH_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    if(NOT EXISTS "${ROWFETCH_GTEST_SOURCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest not found: install libgtest-dev and googletest")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory("${ROWFETCH_GTEST_SOURCE_DIR}" googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
