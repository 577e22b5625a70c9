# rowfetch_add_library(<name> [TEST_SEAM])
#
# Defines the shared library.  TEST_SEAM builds the variant that fault tests
# load: the same code with a replaceable block read, exporting one extra
# function.  The shipped library never has it.

include(GNUInstallDirs)

add_library(rowfetch_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(rowfetch_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endif()

set(ROWFETCH_SOURCES
    src/reader_state.cpp
    src/stream_io.cpp
    src/line_lifecycle.cpp
    src/row_fetch.cpp)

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
        SOVERSION ${PROJECT_VERSION_MAJOR})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
    endif()

    set(map "${PROJECT_SOURCE_DIR}/src/rowfetch.map")
    if(arg_TEST_SEAM)
        target_compile_definitions(${name} PRIVATE ROWFETCH_TEST_SEAM)
        set(map "${PROJECT_SOURCE_DIR}/src/rowfetch-test.map")
    endif()

    if(WIN32)
        # The .def names the module and pins the ordinals; --kill-at exports
        # the stdcall functions under their plain names.  The runtime
        # support libraries go inside the DLL so that it needs only system
        # DLLs.
        if(NOT arg_TEST_SEAM)
            target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src/rowfetch.def")
        else()
            target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src/rowfetch-test.def")
        endif()
        set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
        target_link_options(${name} PRIVATE
            -Wl,--kill-at -static)
    elseif(APPLE)
        # nothing extra: hidden visibility already limits the exports
    else()
        target_link_options(${name} PRIVATE
            "-Wl,--version-script=${map}" -Wl,--no-undefined -Wl,--as-needed)
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${map}")
    endif()
endfunction()
