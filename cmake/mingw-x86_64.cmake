# SPDX-License-Identifier: MIT
# 64-bit x86 Windows.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ROWFETCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(ROWFETCH_WINE /usr/lib/wine/wine64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
