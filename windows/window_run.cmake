# SPDX-License-Identifier: MIT
# cmake -DRUN=<wine-run.sh> -DLAUNCHER=... -DRUN_DIR=... -DSCRATCH=... -P window_run.cmake: the
# magazine past the title to the contents and out, once in a window and once headless, in a
# folder of its own with the issue's files; both must end with 0 and show the same contents.
file(REMOVE_RECURSE ${SCRATCH})
foreach(_video window headless)
  set(_dir ${SCRATCH}/${_video})
  file(MAKE_DIRECTORY ${_dir})
  file(COPY ${RUN_DIR}/zembrot7.dat ${RUN_DIR}/zemb.mod DESTINATION ${_dir})
  file(WRITE ${_dir}/input.txt "wait 400\nkey space\nwait 400\nshot contents.png\nkey escape\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ZEMBROT_VIDEO=${_video} ZEMBROT_AUDIO=none
            ZEMBROT_INPUT=input.txt ZEMBROT_SCALE=1 ${RUN} ${LAUNCHER}
    WORKING_DIRECTORY ${_dir}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 100)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the ${_video} run ended with ${_rc}:\n${_out}\n${_err}")
  endif()
  if(NOT EXISTS ${_dir}/contents.png)
    message(FATAL_ERROR "the ${_video} run did not reach the contents:\n${_out}\n${_err}")
  endif()
endforeach()
file(SHA256 ${SCRATCH}/window/contents.png _window)
file(SHA256 ${SCRATCH}/headless/contents.png _headless)
if(NOT _window STREQUAL _headless)
  message(FATAL_ERROR "the window's contents differ from the headless run's")
endif()
file(REMOVE_RECURSE ${SCRATCH})
