# Runs the Normal-mode step of `make run` (normal_run.sh) in a fresh folder: zarvo must end
# with status 0 and leave a phone's screen (640x1136 pixels) that shows the sample page
# (its text, and its picture's colours at their places: sample_page_probes.cmake), and the
# loopback server must have received the sample page's request with the system's own user
# agent (its "ZViOS/" product token), as the direct loader sends it.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/png-check/png_check.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sample_page_probes.cmake)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${SCRIPT} ${BUILD} ${OUT} ${OUT}/home
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log TIMEOUT 540)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Normal-mode run ended with ${status}:\n${log}")
endif()
string(FIND "${log}" "zarvo's screen with http://127.0.0.1:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the run did not print its screen's path:\n${log}")
endif()
file(READ ${OUT}/agents.json agents)
if(NOT agents MATCHES "ZViOS/")
  message(FATAL_ERROR "the server saw no request with the system's user agent: ${agents}\n${log}")
endif()
png_check(${OUT}/zarvo-normal.png problem ${SAMPLE_PAGE_PROBES})
if(problem)
  message(FATAL_ERROR "the screen does not show the sample page: ${problem}\n${log}")
endif()
