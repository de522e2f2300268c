# Makes a delay-import library of a system DLL from the toolchain's ordinary
# import library: every function that the import library offers, loaded at
# its first call instead of at the program's start.
#
#   cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIBRARY=libwinhttp.a -DDLL=winhttp.dll
#         -DOUTPUT=libwinhttp_delay.a -P make_delay_library.cmake
#
# Used by src/platform/win32/CMakeLists.txt.
execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIBRARY}
                OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
# The functions are the import library's code thunks ("T name"); its data
# imports have none and are left out.
string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_]*" thunks "${symbols}")
set(exports "")
foreach(thunk IN LISTS thunks)
    string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${thunk}")
    list(APPEND exports "${name}")
endforeach()
list(REMOVE_DUPLICATES exports)
if(NOT exports)
    message(FATAL_ERROR "no functions in ${IMPORT_LIBRARY}")
endif()
list(JOIN exports "\n    " lines)
file(WRITE "${OUTPUT}.def" "LIBRARY ${DLL}\nEXPORTS\n    ${lines}\n")
execute_process(COMMAND ${DLLTOOL} --input-def "${OUTPUT}.def" --dllname ${DLL}
                        --output-delaylib "${OUTPUT}"
                COMMAND_ERROR_IS_FATAL ANY)
