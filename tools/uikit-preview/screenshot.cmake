# Runs uikit-preview headless with a screenshot and checks that a PNG of the screen's
# pixels (320x568 points at scale 2) came out, standing as the interface stands (upright in
# portrait, wide in landscape), with the navigation bar's title and the card's text drawn
# where they stand: a blank or half-drawn screen leaves those regions one colour.
include(${CMAKE_CURRENT_LIST_DIR}/../png-check/png_check.cmake)
set(shot ${OUT}/preview.png)
# orientation, the width and height in pixels it must give, and the regions (x,y,WxH) of
# the title and of the card's text.
set(cases "portrait|640x1136|240,60,160x50|64,210,512x200" "landscape-left|1136x640|480,60,176x50|64,260,1000x100")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 orientation)
  list(GET case 1 size)
  list(GET case 2 title)
  list(GET case 3 text)
  file(REMOVE ${shot})
  file(REMOVE_RECURSE ${OUT}/home)
  execute_process(COMMAND ${RUN} --home ${OUT}/home --headless --orientation ${orientation} --screenshot ${shot}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "uikit-preview (${orientation}) ended with ${status}: ${errors}")
  endif()
  png_check(${shot} problem --size ${size} --region ${title}=3 --region ${text}=3)
  if(problem)
    message(FATAL_ERROR "${orientation}: not the screen expected: ${problem}")
  endif()
endforeach()
