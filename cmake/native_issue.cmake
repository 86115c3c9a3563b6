# SPDX-License-Identifier: MIT
# The issue's files for a build whose programs cannot run here as they are (the browser's, the
# Windows one): the reader's built-in assets, zembrot7.dat, zemb.mod and the text edition are
# made by the tools of a native build, from that build's issue folder.
set(ZEMBROT_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build/release"
    CACHE PATH "the native build whose tools and issue folder this build uses")
# The tools the build runs (ZEMBROT_NATIVE_TOOLS, zmag unless set): imported targets of the
# same names.
if(NOT ZEMBROT_NATIVE_TOOLS)
  set(ZEMBROT_NATIVE_TOOLS zmag)
endif()
set(_needs run/zembrot7 issue/assembled.stamp issue/music/zemb.mod)
foreach(_tool ${ZEMBROT_NATIVE_TOOLS})
  list(APPEND _needs run/${_tool})
endforeach()
foreach(_need ${_needs})
  if(NOT EXISTS ${ZEMBROT_NATIVE_BUILD}/${_need})
    message(FATAL_ERROR "This build needs ${ZEMBROT_NATIVE_BUILD}/${_need}: build the native "
                        "release first (cmake --preset release && cmake --build --preset "
                        "release), or use ./zembrot.sh, which does.")
  endif()
endforeach()

foreach(_tool ${ZEMBROT_NATIVE_TOOLS})
  add_executable(${_tool} IMPORTED)
  set_target_properties(${_tool} PROPERTIES IMPORTED_LOCATION ${ZEMBROT_NATIVE_BUILD}/run/${_tool})
endforeach()

# The issue folder that the reader's built-in assets are made from: the native build's.
set(_issue_stamp ${CMAKE_BINARY_DIR}/issue/assembled.stamp)
add_custom_command(
  OUTPUT ${_issue_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/issue
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZEMBROT_NATIVE_BUILD}/issue ${CMAKE_BINARY_DIR}/issue
  COMMAND ${CMAKE_COMMAND} -E touch ${_issue_stamp}
  DEPENDS ${ZEMBROT_NATIVE_BUILD}/issue/assembled.stamp ${ZEMBROT_NATIVE_BUILD}/issue/music/zemb.mod
  COMMENT "Taking the issue folder from the native build"
  VERBATIM)
add_custom_target(zembrot_issue_folder DEPENDS ${_issue_stamp})

# zembrot_stub_issue(<folder> <target>): <target> puts into <folder> the issue file for a host
# that holds the reader's code itself (a record that names the reader and carries its assets in
# place of the program, then the issue's library) and the music beside it, both by the native
# zmag from the issue folder.
function(zembrot_stub_issue folder target)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/issue-build)
  add_custom_command(
    OUTPUT ${folder}/zembrot7.dat ${folder}/zemb.mod
    COMMAND zmag build ${CMAKE_BINARY_DIR}/issue --reader ${ZEMBROT_NATIVE_BUILD}/run/zembrot7
            --stub -o ${_out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_out}/zembrot7.dat ${_out}/zemb.mod ${folder}
    DEPENDS ${CMAKE_BINARY_DIR}/issue/assembled.stamp ${ZEMBROT_NATIVE_BUILD}/run/zembrot7
            ${ZEMBROT_NATIVE_BUILD}/run/zmag
    COMMENT "Building zembrot7.dat: the reader's record with the issue's library"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${folder}/zembrot7.dat ${folder}/zemb.mod)
endfunction()
