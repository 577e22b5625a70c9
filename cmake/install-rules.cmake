# SPDX-License-Identifier: MIT
# Installs the library, its header, its CMake and pkg-config packages, the
# host declarations for other languages and the documents:
#   include/rowfetch.h
#   lib/librowfetch.so*                  (ELF)
#   bin/rowfetch.dll, lib/librowfetch.dll.a (MinGW), lib/rowfetch.lib (MSVC),
#   lib/rowfetch.def                     (Windows)
#   lib/cmake/rowfetch/                  find_package(rowfetch CONFIG)
#   lib/pkgconfig/rowfetch.pc
#   hosts/, README.md, LICENSE, CHANGELOG.md (Windows: the top of the tree;
#                                         elsewhere share/doc/rowfetch)
# all in the component "library"; the example programs are "examples".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME library)

set(ROWFETCH_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/rowfetch"
    CACHE STRING "Where rowfetchConfig.cmake is installed, under the prefix")

install(TARGETS rowfetch EXPORT rowfetchTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES include/rowfetch.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
if(WIN32)
    install(FILES src/rowfetch.def DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    get_target_property(msvc_import_library rowfetch ROWFETCH_MSVC_IMPORT_LIBRARY)
    if(msvc_import_library)
        install(FILES "${msvc_import_library}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    endif()
    set(ROWFETCH_INSTALL_DOCDIR ".")
else()
    set(ROWFETCH_INSTALL_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
endif()
# The README for users of an installed copy or an archive, which names
# only what they have; the project's own README is for its sources.
install(FILES packaging/README.md LICENSE CHANGELOG.md DESTINATION "${ROWFETCH_INSTALL_DOCDIR}")
install(FILES examples/csharp/RowFetchNative.cs DESTINATION "${ROWFETCH_INSTALL_DOCDIR}/hosts/csharp")
install(FILES examples/pascal/rowfetchapi.pas DESTINATION "${ROWFETCH_INSTALL_DOCDIR}/hosts/pascal")
install(FILES examples/vba/RowFetchApi.bas DESTINATION "${ROWFETCH_INSTALL_DOCDIR}/hosts/vba")
install(FILES examples/python/rowfetch.py examples/python/rowfetch_lines.py examples/python/rowfetch_dask.py
    DESTINATION "${ROWFETCH_INSTALL_DOCDIR}/hosts/python")

install(EXPORT rowfetchTargets
    NAMESPACE rowfetch::
    DESTINATION "${ROWFETCH_INSTALL_CMAKEDIR}")
configure_package_config_file(cmake/rowfetchConfig.cmake.in
    "${PROJECT_BINARY_DIR}/rowfetchConfig.cmake"
    INSTALL_DESTINATION "${ROWFETCH_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/rowfetchConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/rowfetchConfig.cmake" "${PROJECT_BINARY_DIR}/rowfetchConfigVersion.cmake"
    DESTINATION "${ROWFETCH_INSTALL_CMAKEDIR}")

# pkg-config: paths relative to the .pc file, so that the installed tree
# can be moved.
set(pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH prefix_from_pc "/root/${pkgconfig_dir}" "/root")
string(REGEX REPLACE "/$" "" prefix_from_pc "${prefix_from_pc}")
configure_file(cmake/rowfetch.pc.in "${PROJECT_BINARY_DIR}/rowfetch.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rowfetch.pc" DESTINATION "${pkgconfig_dir}")
