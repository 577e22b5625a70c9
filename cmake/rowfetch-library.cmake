# SPDX-License-Identifier: MIT
# rowfetch_add_library(<name> [TEST_SEAM])
#
# Defines the shared library.  TEST_SEAM builds the variant that fault tests
# load: the same code with a replaceable block read and a way to pick the
# scanner, exporting two extra functions.  The shipped library has neither.

include(GNUInstallDirs)

# The ABI version names the SONAME (librowfetch.so.1); it changes only when
# a change breaks hosts built against an earlier release.
set(ROWFETCH_ABI_VERSION 1)

add_library(rowfetch_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(rowfetch_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endif()

set(ROWFETCH_SOURCES
    src/classic_reader.cpp
    src/refill.cpp
    src/text.cpp
    src/numbered_readers.cpp
    src/scanner_choice.cpp
    src/scan_portable.cpp)
if(WIN32)
    list(APPEND ROWFETCH_SOURCES src/file_io_win32.cpp src/threads_win32.cpp)
else()
    list(APPEND ROWFETCH_SOURCES src/file_io_posix.cpp src/threads_posix.cpp)
endif()

# The vector scanners of x86 processors, each file built with just the
# flags it needs, so that no other code uses those instructions: the 32-bit
# DLL runs on processors without SSE2 and picks its scanner at run time.
set(ROWFETCH_SCANNERS "")
# The same for the narrowings of UTF-16 that go with a scanner
# (src/narrow_<kind>.cpp): SSSE3 is no part of either processor's base.
set(ROWFETCH_NARROWINGS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
    set(ROWFETCH_SCANNERS "sse2:-msse2")
    set(ROWFETCH_NARROWINGS "ssse3:-mssse3")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(ROWFETCH_SCANNERS "sse2:")
    set(ROWFETCH_NARROWINGS "ssse3:-mssse3")
    # AVX-512 on 64-bit only, where a mask of 64 bytes fits a register.  Not
    # on Windows: GCC there keeps the stack aligned to 16 bytes only, and
    # spills 64-byte registers with aligned stores (GCC bug 54412).
    if(NOT WIN32)
        list(APPEND ROWFETCH_SCANNERS "avx512:-mavx512bw -mavx512vbmi2 -mbmi -mlzcnt -mpopcnt")
    endif()
endif()

# On 32-bit x86 the functions are __stdcall, so the objects hold them as
# LineOpen@4 and so on.  The linker needs those names in the .def to build an
# import library that stdcall callers link against; --kill-at then exports
# them under the plain names that the .def in src/ lists.  The byte counts
# come from the functions' definitions in the sources: 4 bytes for an int
# or a pointer, 8 for a long long.
function(rowfetch_stdcall_def source output)
    set(definitions "")
    foreach(file IN LISTS ROWFETCH_SOURCES)
        file(READ "${PROJECT_SOURCE_DIR}/${file}" text)
        string(APPEND definitions "${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${file}")
    endforeach()
    string(REGEX MATCHALL "ROWFETCH_CALL [A-Za-z]+\\([^)]*\\)" calls "${definitions}")
    file(READ "${source}" content)
    foreach(call IN LISTS calls)
        string(REGEX MATCH "ROWFETCH_CALL ([A-Za-z]+)\\(([^)]*)\\)" matched "${call}")
        set(plain "${CMAKE_MATCH_1}")
        set(parameters "${CMAKE_MATCH_2}")
        set(bytes 0)
        if(NOT parameters MATCHES "^(void)?$")
            string(REPLACE "," ";" parameters "${parameters}")
            foreach(parameter IN LISTS parameters)
                # A long long goes on the stack as 8 bytes; a pointer to one as 4.
                if(parameter MATCHES "long long [A-Za-z_]+$")
                    math(EXPR bytes "${bytes} + 8")
                else()
                    math(EXPR bytes "${bytes} + 4")
                endif()
            endforeach()
        endif()
        string(REGEX REPLACE "([ \t])${plain}([ \t]+@)" "\\1${plain}@${bytes}\\2" content "${content}")
    endforeach()
    string(REGEX MATCH "\n[ \t]+[A-Za-z]+[ \t]+@[0-9]+" undecorated "${content}")
    if(undecorated)
        message(FATAL_ERROR "${source}: no definition in the sources for${undecorated}")
    endif()
    file(CONFIGURE OUTPUT "${output}" CONTENT "${content}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# rowfetch.lib beside the DLL: an import library in MSVC's format, for
# hosts built with Visual C++, made by llvm-dlltool from the same .def.  On
# x86 it resolves the decorated names that MSVC-compiled callers ask for
# (_LineOpen@4) and imports by the plain names.
function(rowfetch_msvc_import_library name def)
    find_program(ROWFETCH_LLVM_DLLTOOL llvm-dlltool)
    if(NOT ROWFETCH_LLVM_DLLTOOL)
        message(STATUS "No llvm-dlltool: no MSVC import library (rowfetch.lib)")
        return()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(machine i386 -k)
    else()
        set(machine i386:x86-64)
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND "${ROWFETCH_LLVM_DLLTOOL}" -m ${machine} -d "${def}" -D "$<TARGET_FILE_NAME:${name}>"
                -l "$<TARGET_FILE_DIR:${name}>/${name}.lib"
        VERBATIM)
    set_property(TARGET ${name} PROPERTY ROWFETCH_MSVC_IMPORT_LIBRARY "$<TARGET_FILE_DIR:${name}>/${name}.lib")
endfunction()

function(rowfetch_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_SEAM" "" "")
    add_library(${name} SHARED)
    list(TRANSFORM ROWFETCH_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
    target_sources(${name} PRIVATE ${sources})
    target_include_directories(${name} PUBLIC
        "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
        "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
    target_compile_features(${name} PRIVATE cxx_std_20)
    target_compile_definitions(${name} PRIVATE ROWFETCH_BUILDING _FILE_OFFSET_BITS=64)
    target_link_libraries(${name} PRIVATE rowfetch_warnings)
    set_target_properties(${name} PROPERTIES
        CXX_EXTENSIONS OFF
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        VERSION ${PROJECT_VERSION}
        SOVERSION ${ROWFETCH_ABI_VERSION})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
    endif()

    # Each built with its own flags, and named to the code as
    # ROWFETCH_HAVE_<KIND>.
    set(vector_files "")
    foreach(scanner IN LISTS ROWFETCH_SCANNERS)
        list(APPEND vector_files "scan_${scanner}")
    endforeach()
    foreach(narrowing IN LISTS ROWFETCH_NARROWINGS)
        list(APPEND vector_files "narrow_${narrowing}")
    endforeach()
    foreach(file IN LISTS vector_files)
        string(REPLACE ":" ";" file "${file}")
        list(GET file 0 stem)
        list(GET file 1 flags)
        string(REGEX REPLACE "^[a-z]+_" "" kind "${stem}")
        set(source "${PROJECT_SOURCE_DIR}/src/${stem}.cpp")
        target_sources(${name} PRIVATE "${source}")
        if(flags)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${name} PROPERTIES COMPILE_OPTIONS "${flags}")
        endif()
        string(TOUPPER "${kind}" kind)
        target_compile_definitions(${name} PRIVATE ROWFETCH_HAVE_${kind})
    endforeach()
    set(map "${PROJECT_SOURCE_DIR}/src/rowfetch.map")
    if(arg_TEST_SEAM)
        target_compile_definitions(${name} PRIVATE ROWFETCH_TEST_SEAM)
        set(map "${PROJECT_SOURCE_DIR}/src/rowfetch-test.map")
    endif()

    if(WIN32)
        # The .def names the module and pins the ordinals; --kill-at exports
        # the stdcall functions under their plain names.  -static puts the
        # compiler's runtime support inside the DLL, so that it needs only
        # system DLLs.
        set(def_name rowfetch.def)
        if(arg_TEST_SEAM)
            set(def_name rowfetch-test.def)
        endif()
        set(def "${PROJECT_SOURCE_DIR}/src/${def_name}")
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}-stdcall.def")
            rowfetch_stdcall_def("${PROJECT_SOURCE_DIR}/src/${def_name}" "${def}")
            # The linker's own import library would name the symbols plainly;
            # dlltool keeps the decorated symbols for callers and imports
            # by the plain names.  It names the archive's members after the
            # output path, so it is given the bare name: the library must not
            # depend on the folder it was built in.
            add_custom_command(TARGET ${name} POST_BUILD
                COMMAND "${CMAKE_DLLTOOL}" --kill-at -D "$<TARGET_FILE_NAME:${name}>" -d "${def}"
                        -l "$<TARGET_LINKER_FILE_NAME:${name}>"
                WORKING_DIRECTORY "$<TARGET_LINKER_FILE_DIR:${name}>"
                VERBATIM)
        endif()
        if(NOT arg_TEST_SEAM)
            rowfetch_msvc_import_library(${name} "${def}")
        endif()
        configure_file("${PROJECT_SOURCE_DIR}/src/version.rc.in" version.rc @ONLY)
        target_sources(${name} PRIVATE "${def}" "${CMAKE_CURRENT_BINARY_DIR}/version.rc")
        set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
        target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--no-insert-timestamp -static)
    elseif(APPLE)
        # nothing extra: hidden visibility already limits the exports
    else()
        target_link_options(${name} PRIVATE "-Wl,--version-script=${map}" -Wl,--as-needed)
        # clang leaves a sanitized shared library's runtime symbols to the
        # program that loads it.
        if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
            target_link_options(${name} PRIVATE -Wl,--no-undefined)
        endif()
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${map}")
    endif()
endfunction()

# rowfetch_load_at_run_time(<program> <library> <macro>)
#
# <program> loads <library> at run time from the path that <macro> names:
# beside it on Windows, as an installed host finds the DLL (the program is
# linked statically, so that Wine needs no MinGW runtime DLLs), and by its
# full path elsewhere.
function(rowfetch_load_at_run_time program library macro)
    if(WIN32)
        target_compile_definitions(${program} PRIVATE ${macro}="$<TARGET_FILE_NAME:${library}>")
        target_link_options(${program} PRIVATE -static)
    else()
        target_compile_definitions(${program} PRIVATE ${macro}="$<TARGET_FILE:${library}>")
    endif()
    add_dependencies(${program} ${library})
endfunction()
