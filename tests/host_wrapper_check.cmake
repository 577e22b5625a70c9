# SPDX-License-Identifier: MIT
# Builds a host language's wrapper test (tests/hosts) with the wrapper in
# examples/<language> and runs it, through wrapper_check.py, on two files at
# once against the built library: it must print the whole lines of both, in
# turn, and the reason a failed open gives.
#   cmake -DLANGUAGE=csharp|csharp-dotnet|pascal|python -DCOMMAND=<mcs|dotnet|fpc|python3> [-DRUNTIME=<mono>]
#         -DPYTHON=<python3> -DSOURCE_DIR=<project> -DWORK=<dir> -DLIBRARY=<file>
#         -DSAMPLE=<file> -P host_wrapper_check.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(wrapper "${SOURCE_DIR}/examples/${LANGUAGE}")
set(tests "${SOURCE_DIR}/tests/hosts")
get_filename_component(libdir "${LIBRARY}" DIRECTORY)
if(LANGUAGE STREQUAL "csharp")
    set(build "${COMMAND}" -warnaserror -out:${WORK}/ZipRows.exe "${tests}/ZipRows.cs" "${wrapper}/RowFetchNative.cs")
    set(run "${RUNTIME}" "${WORK}/ZipRows.exe")
elseif(LANGUAGE STREQUAL "csharp-dotnet")
    # The same two files as a .NET console program, for the SDK's own
    # runtime.
    set(wrapper "${SOURCE_DIR}/examples/csharp")
    execute_process(COMMAND "${COMMAND}" --version OUTPUT_VARIABLE sdk OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[0-9]+" major "${sdk}")
    file(WRITE "${WORK}/ZipRows.csproj" "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net${major}.0</TargetFramework>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
    <Nullable>disable</Nullable>
    <InvariantGlobalization>true</InvariantGlobalization>
  </PropertyGroup>
  <ItemGroup>
    <Compile Include=\"${tests}/ZipRows.cs\" />
    <Compile Include=\"${wrapper}/RowFetchNative.cs\" />
  </ItemGroup>
</Project>
")
    set(build "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
        "${COMMAND}" build "${WORK}/ZipRows.csproj" -c Release -o "${WORK}/out")
    set(run "${COMMAND}" "${WORK}/out/ZipRows.dll")
elseif(LANGUAGE STREQUAL "pascal")
    set(build "${COMMAND}" -Mdelphi -Sew -Fu${wrapper} -Fl${libdir} -FE${WORK} -FU${WORK} "${tests}/ziprows.pas")
    set(run "${WORK}/ziprows")
else()
    set(run "${CMAKE_COMMAND}" -E env "PYTHONPATH=${wrapper}" "${COMMAND}" "${tests}/zip_rows.py" "${LIBRARY}")
endif()
if(build)
    execute_process(COMMAND ${build} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "building the ${LANGUAGE} wrapper test failed:\n${out}\n${err}")
    endif()
endif()
# Every wrapper's follower is checked.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}"
        "${PYTHON}" "${tests}/wrapper_check.py" "${WORK}" "${SAMPLE}" -- ${run}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LANGUAGE} wrapper: ${out}\n${err}")
endif()
