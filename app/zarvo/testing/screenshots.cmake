# Runs zarvo headless as a phone and then as a tablet in the same fresh home, each handed
# a page for private browsing at launch that cannot load: the phone's at a loopback port
# nothing listens on, the tablet's at port 9, which the web engine refuses by itself; each run
# must end with status 0, log its launch through to the end with its first tab and the
# private tab, and leave a PNG of the screen's pixels (640x1136 and 1536x2048) in which
# the address row shows text, the private tab's dark bar is at the top, and the error
# page shows its heading and its words on its own light grey, which fills the page around
# and between them: a blank or half-drawn screen leaves the text regions in their
# background colour, and another page (the start page, a web page's white, a server's
# "not found") has other colours where the error page's grey is.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/png-check/png_check.cmake)
file(REMOVE_RECURSE ${OUT}/home)
# A port that was free a moment ago: the connection is refused.
execute_process(COMMAND ${PNG_CHECK_PYTHON} -c
                        "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
                OUTPUT_VARIABLE port OUTPUT_STRIP_TRAILING_WHITESPACE)
# zarvo shows pages over WebKit, which needs a display, headless too.
set(display "")
if("$ENV{DISPLAY}$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  set(display ${PNG_CHECK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../../../tools/with-display/with_display.py)
endif()
# idiom, the width and height in pixels it must give, how its session begins (the phone's
# in the fresh home, the tablet's with the session the phone's run kept: its one normal
# tab; the private tab is never kept), the regions (x,y,WxH) of the address's text, of the
# error page's heading and of its words, the port of the page it is handed, and the pixels
# (x,y=r,g,b~tolerance, joined by +) of the private bar at the top and of the error page's
# grey: above the heading, between the heading and the words, below them, at the foot.
set(grey 244,244,244)
set(cases "phone|640x1136|started anew|18,48,604x56|40,190,430x95|40,320,565x75|${port}|320,20=14,16,19~6+320,140=${grey}+320,300=${grey}+20,500=${grey}+600,1000=${grey}"
          "pad|1536x2048|restored|258,134,1017x68|40,290,570x50|40,365,950x45|9|300,200=58,64,69~6+700,240=${grey}+1200,345=${grey}+768,1500=${grey}+1500,2000=${grey}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 idiom)
  list(GET case 1 size)
  list(GET case 2 session)
  list(GET case 3 address)
  list(GET case 4 heading)
  list(GET case 5 words)
  list(GET case 6 pagePort)
  list(GET case 7 pixels)
  string(REPLACE "+" ";--pixel;" pixels "--pixel;${pixels}")
  set(shot ${OUT}/zarvo-${idiom}.png)
  file(REMOVE ${shot})
  execute_process(COMMAND ${display} ${RUN} --home ${OUT}/home --headless --idiom ${idiom} --screenshot ${shot}
                          --url "zarvo://open?private-mode&url=http://127.0.0.1:${pagePort}/"
                  RESULT_VARIABLE status ERROR_VARIABLE log TIMEOUT 180)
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
  png_check(${shot} problem --size ${size} --region ${address}=3 --region ${heading}=20 --region ${words}=20 ${pixels})
  if(problem)
    message(FATAL_ERROR "${idiom}: not the screen expected: ${problem}")
  endif()
endforeach()
