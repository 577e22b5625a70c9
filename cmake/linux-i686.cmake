# SPDX-License-Identifier: MIT
# 32-bit x86 Linux, cross-built with Debian's i686 toolchain and run under
# qemu-i386 user emulation: the library's 32-bit x86 code (4-byte words,
# the SSE2 file built apart, the processor check) on machines whose kernel
# refuses 32-bit programs.  QEMU_CPU in a test's environment picks the
# processor qemu emulates.  The FIFO tests are left out of this preset's
# runs: under qemu-user the two threads that open a FIFO from both ends
# hang.  The file code they test is the native build's, which runs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386;-L;/usr/i686-linux-gnu)
