# Runs zarvo headless as a phone and then as a tablet in the same fresh home, each handed
# a page for private browsing at launch that cannot load: the phone's at a loopback port
# nothing listens on, the tablet's at port 9, which the web engine refuses by itself; each run
# must end with status 0, log its launch through to the end with its first tab and the
# private tab, and leave a PNG of the screen's pixels (640x1136 and 1536x2048) in which
# the address row shows text and the page shows the error page's words: a blank or
# half-drawn screen leaves those regions in their background colour.
include(${CMAKE_CURRENT_LIST_DIR}/../../tools/png-check/png_check.cmake)
file(REMOVE_RECURSE ${OUT}/home)
# A port that was free a moment ago: the connection is refused.
execute_process(COMMAND ${PNG_CHECK_PYTHON} -c
                        "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
                OUTPUT_VARIABLE port OUTPUT_STRIP_TRAILING_WHITESPACE)
# zarvo shows pages over WebKit, which needs a display, headless too.
set(display "")
if("$ENV{DISPLAY}$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  set(display ${PNG_CHECK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../../tools/with-display/with_display.py)
endif()
# idiom, the width and height in pixels it must give, how its session begins (the phone's
# in the fresh home, the tablet's with the session the phone's run kept: its one normal
# tab; the private tab is never kept), and the regions (x,y,WxH) of the address's text and
# of the error page's heading and words, and the port of the page it is handed.
set(cases "phone|640x1136|started anew|18,48,604x56|0,150,640x300|${port}"
          "pad|1536x2048|restored|258,134,1017x68|0,270,1536x160|9")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 idiom)
  list(GET case 1 size)
  list(GET case 2 session)
  list(GET case 3 address)
  list(GET case 4 page)
  list(GET case 5 pagePort)
  set(shot ${OUT}/zarvo-${idiom}.png)
  file(REMOVE ${shot})
  execute_process(COMMAND ${display} ${RUN} --home ${OUT}/home --headless --idiom ${idiom} --screenshot ${shot}
                          --url "zarvo://open?private-mode&url=http://127.0.0.1:${pagePort}/"
                  RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zarvo (${idiom}) ended with ${status}:\n${log}")
  endif()
  foreach(stage "launch: runtime" "launch: history store" "launch: key window and root controller"
                "session: ${session}; tabs now: 1" "launch: done" "tabs: a new private tab for reason 11; tabs now: 2, private: 1"
                "error page: code -1004")
    string(FIND "${log}" "${stage}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "zarvo (${idiom}) did not log '${stage}':\n${log}")
    endif()
  endforeach()
  png_check(${shot} problem --size ${size} --region ${address}=3 --region ${page}=3)
  if(problem)
    message(FATAL_ERROR "${idiom}: not the screen expected: ${problem}")
  endif()
endforeach()
