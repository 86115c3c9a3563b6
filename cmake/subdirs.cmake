# Adds every direct subfolder of the current source folder that has a CMakeLists.txt,
# so that each piece of the tree builds on its own as soon as it exists.
# ZEMBROT_ONLY (a list of folders such as "platform;tools/text") limits a build tree to those
# folders and the ones on the way to them, for work on one piece while others are unfinished.
set(ZEMBROT_ONLY "" CACHE STRING "build only these folders (and the folders above them)")

# The browser build (emscripten, with BUILD_TESTING off) has no SDL or libpng either: it leaves
# out the SDL host backends and the PNG library.
set(ZEMBROT_WEB_LEAVES_OUT "platform/host/sdl" "platform/host/native" "platform/image")
# The Windows build runs every child nested and has no X server, shell tools or install layout:
# it leaves out the tests of process children, signals, the X window and the installation
# (and the documentation check, which runs the launcher from Python).
set(ZEMBROT_WINDOWS_LEAVES_OUT "tests/docs" "tests/host" "tests/install" "tests/layering"
    "tests/window")

function(zembrot_wanted rel out)
  if((EMSCRIPTEN AND rel IN_LIST ZEMBROT_WEB_LEAVES_OUT) OR
     (WIN32 AND rel IN_LIST ZEMBROT_WINDOWS_LEAVES_OUT))
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  if(NOT ZEMBROT_ONLY)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(want ${ZEMBROT_ONLY})
    string(FIND "${rel}/" "${want}/" a)
    string(FIND "${want}/" "${rel}/" b)
    if(a EQUAL 0 OR b EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Folders that hold only tests, benchmarks, fuzz targets or peer comparisons: with the CMake
# convention -DBUILD_TESTING=OFF they are left out, so the magazine and the tools build without
# GoogleTest, Google Benchmark, libxmp or clang.
set(ZEMBROT_TEST_FOLDERS tests bench fuzz compare)
# The Windows build is tested by the end-to-end suites under tests/ (run under wine); the unit
# tests, benchmarks, fuzz targets and the comparison with libxmp are the Linux builds'.
set(ZEMBROT_WINDOWS_TEST_FOLDERS_LEFT_OUT tests bench fuzz compare)

function(zembrot_is_test_folder name out)
  get_filename_component(_leaf ${name} NAME)
  if((_leaf IN_LIST ZEMBROT_TEST_FOLDERS AND NOT BUILD_TESTING) OR
     (WIN32 AND _leaf IN_LIST ZEMBROT_WINDOWS_TEST_FOLDERS_LEFT_OUT AND
      NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR))
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds the named test, benchmark or fuzz subfolders of the current folder that exist, when
# testing is on.
macro(zembrot_add_tests)
  if(BUILD_TESTING)
    foreach(_zembrot_test_dir ${ARGN})
      if(WIN32 AND _zembrot_test_dir IN_LIST ZEMBROT_WINDOWS_TEST_FOLDERS_LEFT_OUT)
        continue()
      endif()
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_zembrot_test_dir}/CMakeLists.txt)
        add_subdirectory(${_zembrot_test_dir})
      endif()
    endforeach()
  endif()
endmacro()

# A folder added ahead of the others (one they all need) is not added twice.
macro(zembrot_add_subfolders)
  file(GLOB _zembrot_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _zembrot_children)
  get_property(_zembrot_added DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(_child ${_zembrot_children})
    if(${CMAKE_CURRENT_SOURCE_DIR}/${_child} IN_LIST _zembrot_added)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${_child})
      zembrot_wanted(${_rel} _want)
      zembrot_is_test_folder(${_child} _skip)
      if(_want AND NOT _skip)
        add_subdirectory(${_child})
      endif()
    endif()
  endforeach()
endmacro()
