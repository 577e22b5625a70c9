# SPDX-License-Identifier: MIT
# Fails unless README.md shows each host declaration file whole, as the
# tests build it: a fenced block whose text is the file's.
#   cmake -DSOURCE_DIR=<project> -P readme_examples_check.cmake
file(READ "${SOURCE_DIR}/README.md" readme)
foreach(pair "csharp:examples/csharp/RowFetchNative.cs" "pascal:examples/pascal/rowfetchapi.pas"
             "vb:examples/vba/RowFetchApi.bas")
    string(REGEX MATCH "^[^:]+" fence "${pair}")
    string(REGEX REPLACE "^[^:]+:" "" path "${pair}")
    file(READ "${SOURCE_DIR}/${path}" content)
    string(FIND "${readme}" "```${fence}\n${content}```" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md does not show ${path} as it is")
    endif()
endforeach()
