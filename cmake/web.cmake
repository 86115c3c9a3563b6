# The browser build, with Debian's emscripten (the `web` preset). The page's program is built
# here; the issue's files (the reader's built-in assets, zembrot7.dat, zemb.mod, the text
# edition, the icons) come from the tools of a native build, which ./zembrot.sh web makes first.
set(ZEMBROT_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build/release"
    CACHE PATH "the native build whose tools and issue folder the browser build uses")
foreach(_need run/zmag run/zart run/zembrot7 issue/assembled.stamp issue/music/zemb.mod)
  if(NOT EXISTS ${ZEMBROT_NATIVE_BUILD}/${_need})
    message(FATAL_ERROR "The browser build needs ${ZEMBROT_NATIVE_BUILD}/${_need}: build the "
                        "native release first (cmake --preset release && cmake --build --preset "
                        "release), or run ./zembrot.sh web, which does.")
  endif()
endforeach()

# zmag and zart, as built natively.
foreach(_tool zmag zart)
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

# DOS function 4Ch ends a program with a C++ exception, which emscripten handles in JavaScript.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
