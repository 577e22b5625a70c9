# SPDX-License-Identifier: MIT
# Builds an example host in its own language and runs it on the sample
# file against the built library; fails unless it prints exactly what
# rowcat prints.
#   cmake -DLANGUAGE=csharp|pascal -DCOMPILER=<mcs|fpc> [-DRUNTIME=<mono>]
#         -DSOURCE=<examples/lang> -DWORK=<dir> -DLIBDIR=<dir>
#         -DSAMPLE=<file> -DEXPECTED=<file> -P host_language_check.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(LANGUAGE STREQUAL "csharp")
    file(GLOB sources "${SOURCE}/*.cs")
    set(build "${COMPILER}" -warnaserror -out:${WORK}/RowCat.exe ${sources})
    set(run "${RUNTIME}" "${WORK}/RowCat.exe")
else()
    set(build "${COMPILER}" -Mdelphi -Sew -Fu${SOURCE} -Fl${LIBDIR} -FE${WORK} -FU${WORK} "${SOURCE}/rowcat.pas")
    set(run "${WORK}/rowcat")
endif()
execute_process(COMMAND ${build} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the ${LANGUAGE} host failed:\n${out}\n${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${LIBDIR}" ${run} "${SAMPLE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${LANGUAGE} host: status ${status}\n${err}\n--- got\n${out}\n--- expected\n${expected}")
endif()
