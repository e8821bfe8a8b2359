# Runs `make run MODE=vesk` (tools/run-main.sh, which runs vesk_run.sh in a fresh folder of
# BUILD/run): it must end with status 0 and print the path of zarvo's screen, a phone's
# 640x1136 pixels. The title bar's web-page layout (59 points, 118 pixels) is across the
# top and the bottom bar (44 points) across the bottom; the sample page, laid out 320
# units wide, fills the width at scale 2 under the title bar: white from its top edge, its
# picture's green hill where the page puts it (265 units down), white below the last line.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/png-check/png_check.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MODE=vesk RUN_ARGS= ${SCRIPT} ${BUILD}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log TIMEOUT 150)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make run MODE=vesk ended with ${status}:\n${log}")
endif()
string(REGEX MATCH "zarvo's screen with [^\n]* in the Vesk mode: ([^\n]*)" printed "${log}")
set(shot "${CMAKE_MATCH_1}")
if(NOT printed OR NOT EXISTS "${shot}")
  message(FATAL_ERROR "the run did not print its screen's path:\n${log}")
endif()
png_check(${shot} problem --size 640x1136 --pixel 320,40=228,229,230 --pixel 630,120=255,255,255
          --pixel 320,648=46,139,58 --pixel 630,1000=255,255,255 --pixel 320,1130=237,238,239)
if(problem)
  message(FATAL_ERROR "not the sample page on zarvo's screen: ${problem}\n${log}")
endif()
