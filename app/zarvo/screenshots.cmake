# Runs zarvo headless as a phone and then as a tablet in the same fresh home, each handed
# a page for private browsing at launch; each run must end with status 0, log its launch
# through to the end with its first tab and the private tab, and leave a PNG of the
# screen's pixels (640x1136 and 1536x2048) with something drawn on it.
include(${CMAKE_CURRENT_LIST_DIR}/../../tools/png-check/png_check.cmake)
file(REMOVE_RECURSE ${OUT}/home)
# zarvo shows pages over WebKit, which needs a display, headless too.
set(display "")
if("$ENV{DISPLAY}$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  set(display xvfb-run -a)
endif()
# idiom, the width and height in pixels it must give, and how its session begins: the
# phone's in the fresh home, the tablet's with the session the phone's run kept (its one
# normal tab; the private tab is never kept).
set(cases "phone|640x1136|started anew" "pad|1536x2048|restored")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 idiom)
  list(GET case 1 size)
  list(GET case 2 session)
  set(shot ${OUT}/zarvo-${idiom}.png)
  file(REMOVE ${shot})
  execute_process(COMMAND ${display} ${RUN} --home ${OUT}/home --headless --idiom ${idiom} --screenshot ${shot}
                          --url "zarvo://open?private-mode&url=http://127.0.0.1:9/"
                  RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zarvo (${idiom}) ended with ${status}:\n${log}")
  endif()
  foreach(stage "launch: runtime" "launch: history store" "launch: key window and root controller"
                "session: ${session}; tabs now: 1" "launch: done" "tabs: a new private tab for reason 11; tabs now: 2, private: 1")
    string(FIND "${log}" "${stage}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "zarvo (${idiom}) did not log '${stage}':\n${log}")
    endif()
  endforeach()
  png_check(${shot} problem --size ${size})
  if(problem)
    message(FATAL_ERROR "${idiom}: not the screen expected: ${problem}")
  endif()
endforeach()
