# Makes the text entries a second time into SCRATCH and compares them byte for byte with the
# ones the build made in BUILT. Run by CTest with TEXTCONV, SOURCES, BUILT and SCRATCH set.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${TEXTCONV} entries ${SOURCES} ${SCRATCH} RESULT_VARIABLE r1)
execute_process(COMMAND ${TEXTCONV} to-mazovia ${SOURCES}/hi_ripp.txt ${SCRATCH}/HI_RIPP.TXT
                RESULT_VARIABLE r2)
execute_process(COMMAND ${TEXTCONV} banner ${SOURCES}/closing_banner.txt
                        ${SCRATCH}/closing_banner.bin RESULT_VARIABLE r3)
if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0 OR NOT r3 EQUAL 0)
  message(FATAL_ERROR "textconv failed: ${r1} ${r2} ${r3}")
endif()
foreach(name ARTICLES.Z07 DATAS.Z07 HI_RIPP.TXT closing_banner.bin)
  if(NOT EXISTS ${BUILT}/${name})
    message(FATAL_ERROR "${BUILT}/${name} was not built (build the zembrot_text_entries target)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT}/${name} ${SCRATCH}/${name}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs over the same sources")
  endif()
endforeach()
