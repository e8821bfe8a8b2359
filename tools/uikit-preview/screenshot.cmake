# Runs uikit-preview headless with a screenshot and checks that a PNG of the screen's
# pixels (320x568 points at scale 2) came out, with something drawn on it, standing as the
# interface stands: upright in portrait, wide in landscape.
include(${CMAKE_CURRENT_LIST_DIR}/../png-check/png_check.cmake)
set(shot ${OUT}/preview.png)
# orientation, then the width and height in pixels it must give.
set(cases "portrait|640x1136" "landscape-left|1136x640")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 orientation)
  list(GET case 1 size)
  file(REMOVE ${shot})
  file(REMOVE_RECURSE ${OUT}/home)
  execute_process(COMMAND ${RUN} --home ${OUT}/home --headless --orientation ${orientation} --screenshot ${shot}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "uikit-preview (${orientation}) ended with ${status}: ${errors}")
  endif()
  png_check(${shot} problem --size ${size})
  if(problem)
    message(FATAL_ERROR "${orientation}: not the screen expected: ${problem}")
  endif()
endforeach()
