# Installs the library, its header and its CMake and pkg-config packages:
#   include/rowfetch.h
#   lib/librowfetch.so*                  (ELF)
#   bin/rowfetch.dll, lib/librowfetch.dll.a, lib/rowfetch.def   (Windows)
#   lib/cmake/rowfetch/                  find_package(rowfetch CONFIG)
#   lib/pkgconfig/rowfetch.pc
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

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
endif()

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
