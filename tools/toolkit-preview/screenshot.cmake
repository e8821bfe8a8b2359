# Runs toolkit-preview headless with a screenshot and checks that a PNG of the screen's
# pixels (320x568 points at scale 2) came out.
set(shot ${OUT}/preview.png)
# The PNG signature and header chunk's width and height.
set(expected "89504e470d0a1a0a0000000d494844520000028000000470")
file(REMOVE ${shot})
file(REMOVE_RECURSE ${OUT}/home)
execute_process(COMMAND ${RUN} --home ${OUT}/home --headless --screenshot ${shot}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "toolkit-preview ended with ${status}: ${errors}")
endif()
if(NOT EXISTS ${shot})
  message(FATAL_ERROR "no screenshot at ${shot}")
endif()
file(READ ${shot} header LIMIT 24 HEX)
if(NOT header STREQUAL expected)
  message(FATAL_ERROR "not the PNG expected (${expected}): ${header}")
endif()
