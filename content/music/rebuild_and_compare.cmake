# Builds the music a second time into SCRATCH and checks that both builds and the recorded
# checksum agree byte for byte.
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${MODBUILD} ${SCORE} -o ${SCRATCH}/zemb.mod --quiet
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "modbuild failed on the second build (${rc})")
endif()
file(SHA256 ${SCRATCH}/zemb.mod again)
file(SHA256 ${BUILT} built)
file(READ ${CHECKSUM} recorded)
string(STRIP "${recorded}" recorded)
string(REGEX REPLACE " .*" "" recorded "${recorded}")
if(NOT again STREQUAL built)
  message(FATAL_ERROR "two builds of zemb.mod differ: ${built} and ${again}")
endif()
if(NOT again STREQUAL recorded)
  message(FATAL_ERROR "zemb.mod is ${again}, but zemb.mod.sha256 records ${recorded}; "
                      "if the music was changed on purpose, record the new checksum")
endif()
