# Runs toolkit-preview headless with a screenshot and checks that a PNG of the screen's
# pixels (320x568 points at scale 2) came out with the menu's title and its rows' text
# drawn where they stand: a blank or half-drawn screen leaves those regions one colour.
include(${CMAKE_CURRENT_LIST_DIR}/../png-check/png_check.cmake)
set(shot ${OUT}/preview.png)
file(REMOVE ${shot})
file(REMOVE_RECURSE ${OUT}/home)
execute_process(COMMAND ${RUN} --home ${OUT}/home --headless --screenshot ${shot}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "toolkit-preview ended with ${status}: ${errors}")
endif()
png_check(${shot} problem --size 640x1136 --region 260,60,120x50=3 --region 30,420,200x50=3)
if(problem)
  message(FATAL_ERROR "not the screen expected: ${problem}")
endif()
