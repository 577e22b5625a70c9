# SPDX-License-Identifier: MIT
# Shared by the MinGW-w64 toolchain files: ROWFETCH_MINGW_TRIPLE and
# ROWFETCH_WINE name the cross compiler and the Wine loader that runs its
# programs here.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-threads flavour: GoogleTest needs std::mutex.  Everything is
# linked statically, so no threading DLL is needed at run time.
set(CMAKE_C_COMPILER "${ROWFETCH_MINGW_TRIPLE}-gcc-posix")
set(CMAKE_CXX_COMPILER "${ROWFETCH_MINGW_TRIPLE}-g++-posix")
set(CMAKE_RC_COMPILER "${ROWFETCH_MINGW_TRIPLE}-windres")

set(CMAKE_FIND_ROOT_PATH "/usr/${ROWFETCH_MINGW_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, in a prefix of the build tree's own so that
# runs depend on nothing in the user's home.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;${ROWFETCH_WINE}")
