# Runs zarvo headless as a phone and then as a tablet with --show main-menu, each drawing
# its screen a second after launch: the main menu must be open as the menu button opens
# it, its rows drawn (the data-savings row's title and the settings row's word show text)
# on the phone's sheet in the lower part of the screen, above which the start page's
# background picture shows, and on the tablet's panel at the right, the picture beside it.
# The sheet's own dark colour is probed on its side of its edge and the page's on the
# other (and, on the phone, the Close bar's grey at the bottom, where the start page has
# its toolbar): the start page's picture alone has as many colours where the rows are, a
# gradient behind a row's text region counting as text would. With --show
# theme-gallery the phone shows the gallery: the start page scaled down, the strip
# of thumbnails under it and the black bar of Reset and Done at the bottom; the tablet the
# carousel's middle thumbnail with the title bar's picture along its top. Then an unknown
# name must end zarvo with status 2, naming it.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/png-check/png_check.cmake)
file(REMOVE_RECURSE ${OUT}/menu-home)
set(display "")
if("$ENV{DISPLAY}$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  set(display ${PNG_CHECK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../../../tools/with-display/with_display.py)
endif()
# idiom, the size in pixels, the regions (x,y,WxH) of the savings row's title and of the
# settings row's word (on the sheet a row's background alone has no more than a handful
# of colours; text has hundreds), a region of the start page beside the menu, where its
# picture shows, and the pixels (x,y=r,g,b~tolerance, joined by +) that only the menu's screen has:
# the page's pink just outside the sheet's edge (the phone's at y 370, the tablet's at
# x 896) and the sheet's dark colour just inside it, and the phone's Close bar.
set(cases "phone|640x1136|100,415,200x45|100,955,150x45|0,170,640x180|320,366=198,129,157~6+320,374=64,48,54~6+620,1110=79,78,79~6"
          "pad|1536x2048|896,240,640x100|1000,1060,300x70|0,1000,800x400|890,1500=158,91,108~6+902,1500=51,37,41~6")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 idiom)
  list(GET case 1 size)
  list(GET case 2 savings)
  list(GET case 3 settings)
  list(GET case 4 page)
  list(GET case 5 pixels)
  string(REPLACE "+" ";--pixel;" pixels "--pixel;${pixels}")
  set(shot ${OUT}/zarvo-main-menu-${idiom}.png)
  file(REMOVE ${shot})
  # A first launch each: the menu opens while the new tab's start page may still be
  # loading, and the tablet's panel must lie below the title bar all the same (its rows,
  # the settings row's word among them, where they belong).
  file(REMOVE_RECURSE ${OUT}/menu-home)
  execute_process(COMMAND ${display} ${RUN} --home ${OUT}/menu-home --headless --idiom ${idiom} --show main-menu
                          --after 1 --screenshot ${shot}
                  RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 180)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zarvo (${idiom}) ended with ${status}:\n${log}")
  endif()
  png_check(${shot} problem --size ${size} --region ${savings}=20 --region ${settings}=20 --region ${page}=20 ${pixels})
  if(problem)
    message(FATAL_ERROR "${idiom}: not the main menu over the page: ${problem}")
  endif()
endforeach()
set(shot ${OUT}/zarvo-theme-gallery-phone.png)
file(REMOVE ${shot})
execute_process(COMMAND ${display} ${RUN} --home ${OUT}/menu-home --headless --show theme-gallery
                        --after 1 --screenshot ${shot}
                RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 180)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zarvo (theme gallery) ended with ${status}:\n${log}")
endif()
# The scaled page's picture, the thumbnails' strip, Reset on the bar and the black border
# the scaled page leaves at the top.
png_check(${shot} problem --size 640x1136 --region 64,400,512x240=20 --region 0,690,640x280=20
          --region 0,1060,160x60=3 --pixel 10,100=0,0,0)
if(problem)
  message(FATAL_ERROR "not the theme gallery over the scaled page: ${problem}")
endif()
# The tablet's carousel: the middle thumbnail with the title bar's picture along its top,
# and Reset on the bar.
set(shot ${OUT}/zarvo-theme-gallery-pad.png)
file(REMOVE ${shot})
execute_process(COMMAND ${display} ${RUN} --home ${OUT}/menu-home --headless --idiom pad --show theme-gallery
                        --after 1 --screenshot ${shot}
                RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 180)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zarvo (tablet theme gallery) ended with ${status}:\n${log}")
endif()
png_check(${shot} problem --size 1536x2048 --region 120,540,1300x160=20 --region 0,1940,200x80=3)
if(problem)
  message(FATAL_ERROR "not the tablet's theme gallery: ${problem}")
endif()
execute_process(COMMAND ${RUN} --headless --show no-such-screen RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 30)
string(FIND "${log}" "no-such-screen" named)
if(NOT status EQUAL 2 OR named EQUAL -1)
  message(FATAL_ERROR "an unknown --show name ended zarvo with ${status}:\n${log}")
endif()
