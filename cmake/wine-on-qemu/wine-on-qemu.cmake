# SPDX-License-Identifier: MIT
# Test tooling, never shipped: runs the 32-bit DLL's test programs on a
# machine whose kernel cannot execute 32-bit x86 code, with Debian's 32-bit
# Wine under user-mode qemu-i386.  Everything is made in the build tree:
#   wine-on-qemu/lib/wine/wine          the loader wrapper that Wine runs for
#                                       every process (wine.in)
#   wine-on-qemu/lib/wine/wine-i386     a copy of the 32-bit Wine loader, so
#                                       that Wine finds the wrapper beside it
#   wine-on-qemu/preload.so             (preload.c)
#   wine-on-qemu/run                    the test runner (run.in)
#   wine-prefix/                        a win32 prefix
#
# rowfetch_wine_on_qemu(<runner-var> <reason-var>): sets <runner-var> to the
# runner, or leaves it empty and says why in <reason-var>.

set(ROWFETCH_WINE32_LOADER "/usr/lib/wine/wine" CACHE FILEPATH "Wine's 32-bit loader (package wine32:i386)")

function(rowfetch_wine_on_qemu runner_var reason_var)
    set(${runner_var} "" PARENT_SCOPE)
    find_program(ROWFETCH_QEMU_I386 qemu-i386)
    find_program(ROWFETCH_I686_LINUX_CC NAMES i686-linux-gnu-gcc)
    get_filename_component(wine_bin "${ROWFETCH_WINE32_LOADER}" DIRECTORY)
    set(missing "")
    if(NOT ROWFETCH_QEMU_I386)
        list(APPEND missing "qemu-i386 (package qemu-user)")
    endif()
    if(NOT ROWFETCH_I686_LINUX_CC)
        list(APPEND missing "i686-linux-gnu-gcc (package gcc-i686-linux-gnu)")
    endif()
    if(NOT EXISTS "${ROWFETCH_WINE32_LOADER}")
        list(APPEND missing "${ROWFETCH_WINE32_LOADER} (package wine32:i386)")
    endif()
    if(NOT EXISTS "${wine_bin}/wineserver64")
        list(APPEND missing "${wine_bin}/wineserver64 (package wine64)")
    endif()
    if(missing)
        list(JOIN missing ", " missing)
        set(${reason_var} "no ${missing}" PARENT_SCOPE)
        return()
    endif()

    # Wine finds its libraries and data relative to its loader: mirror the
    # installed tree around the copy.
    set(here "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    set(root "${CMAKE_BINARY_DIR}/wine-on-qemu")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}/lib/wine" "${root}/lib/i386-linux-gnu" "${root}/share")
    file(COPY "${ROWFETCH_WINE32_LOADER}" DESTINATION "${root}/lib/wine")
    file(RENAME "${root}/lib/wine/wine" "${root}/lib/wine/wine-i386")
    file(REAL_PATH "${wine_bin}/../i386-linux-gnu/wine" unix_libs)
    file(REAL_PATH "${wine_bin}/../../share/wine" share)
    file(CREATE_LINK "${unix_libs}" "${root}/lib/i386-linux-gnu/wine" SYMBOLIC)
    file(CREATE_LINK "${share}" "${root}/share/wine" SYMBOLIC)
    # The native server serves 32-bit clients.
    file(CREATE_LINK "${wine_bin}/wineserver64" "${root}/lib/wine/wineserver" SYMBOLIC)

    execute_process(
        COMMAND "${ROWFETCH_I686_LINUX_CC}" -O2 -shared -fPIC -Wall -Wextra -Werror
                -o "${root}/preload.so" "${here}/preload.c"
        RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        set(${reason_var} "the preload library did not build: ${error}" PARENT_SCOPE)
        return()
    endif()

    set(QEMU "${ROWFETCH_QEMU_I386}")
    set(PRELOAD "${root}/preload.so")
    set(LOADER_COPY "${root}/lib/wine/wine-i386")
    set(LOADER "${root}/lib/wine/wine")
    set(WINESERVER "${root}/lib/wine/wineserver")
    set(PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
    set(RETRY_LOG "${root}/retries.log")
    configure_file("${here}/wine.in" "${LOADER}" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    configure_file("${here}/run.in" "${root}/run" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${here}/wine.in" "${here}/run.in" "${here}/preload.c")

    # A win32 prefix of this build's own.  winedbg itself crashes or hangs
    # under qemu, so a crashing program must not start it.  Without an
    # AeDebug debugger Wine starts winedbg all the same; a debugger that
    # does not exist makes the crashing program end at once.
    if(NOT EXISTS "${PREFIX}/system.reg" OR NOT EXISTS "${PREFIX}/.wine-on-qemu")
        message(STATUS "Setting up a 32-bit Wine prefix under qemu-i386 (takes a minute)")
        # Now and then wineboot hangs under qemu for good (seen once in some
        # dozen set-ups); a second try from scratch has always gone through.
        foreach(attempt 1 2)
            file(REMOVE_RECURSE "${PREFIX}")
            execute_process(COMMAND "${root}/run" wineboot -i TIMEOUT 300
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
            if(NOT failed)
                execute_process(
                    COMMAND "${root}/run" reg add
                            "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug"
                            /v Debugger /t REG_SZ /d "no-debugger-under-qemu" /f
                    TIMEOUT 300 RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
            endif()
            execute_process(COMMAND "${root}/run" --settle)
            if(NOT failed)
                break()
            endif()
            message(STATUS "Wine did not start under qemu-i386 (${failed}); setting the prefix up again")
        endforeach()
        if(failed)
            set(${reason_var} "Wine did not start under qemu-i386 (${failed}): ${error}" PARENT_SCOPE)
            return()
        endif()
        file(TOUCH "${PREFIX}/.wine-on-qemu")
    endif()
    set(${runner_var} "${root}/run" PARENT_SCOPE)
endfunction()
