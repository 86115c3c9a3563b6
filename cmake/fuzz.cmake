# zembrot_fuzz_target(<name> ENTRY <source> LINK <library...> UNDER_TEST <library...>
#                     CORPUS <folder> [DICT <file>] RUNS <count>)
# A libFuzzer target, built the same way for every fuzzed piece: with clang under a sanitizer
# build only. The libraries under test carry libFuzzer's coverage instrumentation
# (fuzzer-no-link), so the fuzzer is guided by the code it exercises rather than by the entry
# alone; the sanitizer runtime answers the instrumentation's hooks in every other program that
# links them. A short smoke run of <count> inputs from the kept corpus joins the tests (label
# `fuzz`) and fails on a crash; new finds go to the build folder, the kept corpus is read only.
# DICT names a libFuzzer dictionary (the input's words: magics, field values), which the smoke
# run uses too.
function(zembrot_fuzz_target name)
  cmake_parse_arguments(F "" "ENTRY;CORPUS;RUNS;DICT" "LINK;UNDER_TEST" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT ZEMBROT_SANITIZE)
    return()
  endif()
  # The libraries may be defined in folders added later: instrument them once all are known.
  foreach(lib ${F_UNDER_TEST})
    # (EVAL bakes the name in: a deferred call reads its variables only when it runs.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
      set_property TARGET [[${lib}]] APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)")
  endforeach()
  add_executable(${name} ${F_ENTRY})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LINK})
  set(finds ${CMAKE_CURRENT_BINARY_DIR}/${name}_finds)
  file(MAKE_DIRECTORY ${finds})
  set(dict)
  if(F_DICT)
    set(dict -dict=${F_DICT})
  endif()
  add_test(NAME ${name}.Smoke COMMAND ${name} -runs=${F_RUNS} -seed=1 ${dict} ${finds} ${F_CORPUS})
  set_tests_properties(${name}.Smoke PROPERTIES LABELS fuzz)
endfunction()
