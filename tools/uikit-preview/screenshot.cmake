# Runs uikit-preview headless with a screenshot and checks that a PNG of the screen's
# pixels (320x568 points at scale 2) came out, standing as the interface stands: upright
# in portrait, wide in landscape.
set(shot ${OUT}/preview.png)
# orientation, then the PNG signature and header chunk's width and height it must give.
set(cases "portrait|89504e470d0a1a0a0000000d494844520000028000000470"
          "landscape-left|89504e470d0a1a0a0000000d494844520000047000000280")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 orientation)
  list(GET case 1 expected)
  file(REMOVE ${shot})
  file(REMOVE_RECURSE ${OUT}/home)
  execute_process(COMMAND ${RUN} --home ${OUT}/home --headless --orientation ${orientation} --screenshot ${shot}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "uikit-preview (${orientation}) ended with ${status}: ${errors}")
  endif()
  if(NOT EXISTS ${shot})
    message(FATAL_ERROR "no screenshot at ${shot} (${orientation})")
  endif()
  file(READ ${shot} header LIMIT 24 HEX)
  if(NOT header STREQUAL expected)
    message(FATAL_ERROR "${orientation}: not the PNG expected (${expected}): ${header}")
  endif()
endforeach()
