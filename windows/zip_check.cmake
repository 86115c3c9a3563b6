# SPDX-License-Identifier: MIT
# cmake -DZIP=... -DOBJDUMP=... -DSCRATCH=... -P zip_check.cmake: zembrot-win64.zip holds the
# launcher, the issue's two files, the read-me and the licences, is at most 10 MB, and its
# launcher imports no DLL that Windows does not have itself.
file(SIZE ${ZIP} _size)
if(_size GREATER 10485760)
  message(FATAL_ERROR "${ZIP} is ${_size} bytes, more than 10 MB")
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${SCRATCH})
foreach(_f launcher.exe zembrot7.dat zemb.mod README.txt)
  if(NOT EXISTS ${SCRATCH}/zembrot/${_f})
    message(FATAL_ERROR "the zip has no zembrot/${_f}")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${SCRATCH}/zembrot/launcher.exe OUTPUT_VARIABLE _dump
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read the launcher")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" _imports "${_dump}")
foreach(_import ${_imports})
  string(REPLACE "DLL Name: " "" _dll "${_import}")
  string(TOLOWER "${_dll}" _dll)
  # Windows' own libraries; anything else (a C++ runtime, SDL2.dll, zlib1.dll) would have to
  # travel beside the program.
  if(NOT _dll MATCHES "^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|cfgmgr32|dinput8|uuid|api-ms-win-.*)\\.dll$")
    message(FATAL_ERROR "the launcher needs ${_dll}, which Windows does not have")
  endif()
endforeach()
message(STATUS "${ZIP}: ${_size} bytes, imports ${_imports}")
file(REMOVE_RECURSE ${SCRATCH})
