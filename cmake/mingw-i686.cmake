# SPDX-License-Identifier: MIT
# 32-bit x86 Windows, the library's home platform.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ROWFETCH_MINGW_TRIPLE i686-w64-mingw32)
set(ROWFETCH_WINE wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
