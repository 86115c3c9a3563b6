# SPDX-License-Identifier: MIT
# The check that a generated file is the same on every run: the commands that made it run again
# into a folder of the test's own, and what they write is compared byte for byte with what the
# build made. Run by CTest as `cmake -D... -P rebuild_and_compare.cmake` with:
#   SCRATCH              the test's own folder, emptied first; the commands write into it
#   COMMAND_1, _2, ...   the commands, each a list (program and arguments), run in order
#   BUILT                the folder that holds the build's copies
#   FILES                the names to compare, each in both folders
#   TARGET               the target that makes BUILT's files, named when one of them is missing
#   ONLY                 ON: the commands must write FILES and nothing else
#   CHECKSUM             a file whose first word is the SHA-256 that the one file of FILES must
#                        have (a change to its sources records the new sum on purpose)
foreach(_var SCRATCH COMMAND_1 BUILT FILES TARGET)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "rebuild_and_compare.cmake: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
foreach(_n RANGE 1 99)
  if(NOT DEFINED COMMAND_${_n})
    break()
  endif()
  execute_process(COMMAND ${COMMAND_${_n}} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    list(JOIN COMMAND_${_n} " " _line)
    message(FATAL_ERROR "the second run failed (${_result}): ${_line}")
  endif()
endforeach()

if(ONLY)
  file(GLOB _written RELATIVE ${SCRATCH} ${SCRATCH}/*)
  set(_wanted ${FILES})
  list(SORT _written)
  list(SORT _wanted)
  if(NOT _written STREQUAL _wanted)
    message(FATAL_ERROR "the second run wrote ${_written}, expected ${_wanted}")
  endif()
endif()

foreach(_name ${FILES})
  if(NOT EXISTS ${BUILT}/${_name})
    message(FATAL_ERROR "${BUILT}/${_name} was not built (build the ${TARGET} target)")
  endif()
  if(NOT EXISTS ${SCRATCH}/${_name})
    message(FATAL_ERROR "the second run wrote no ${_name}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT}/${_name} ${SCRATCH}/${_name}
                  RESULT_VARIABLE _same)
  if(NOT _same EQUAL 0)
    message(FATAL_ERROR "${_name} differs between two runs over the same sources")
  endif()
endforeach()

if(DEFINED CHECKSUM)
  list(LENGTH FILES _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "rebuild_and_compare.cmake: CHECKSUM goes with one file, not ${FILES}")
  endif()
  file(SHA256 ${SCRATCH}/${FILES} _sum)
  file(READ ${CHECKSUM} _recorded)
  string(STRIP "${_recorded}" _recorded)
  string(REGEX REPLACE "[ \t].*" "" _recorded "${_recorded}")
  if(NOT _sum STREQUAL _recorded)
    get_filename_component(_sums ${CHECKSUM} NAME)
    message(FATAL_ERROR "${FILES} is ${_sum}, but ${_sums} records ${_recorded}; if its sources "
                        "were changed on purpose, record the new checksum")
  endif()
endif()
