# Runs the Normal-mode step of `make run` (normal_run.sh) in a fresh folder: zarvo must end
# with status 0 and leave a screen that is not blank (many colours, as text and a picture
# give), and the loopback server must have received the sample page's request with the
# system's own user agent (its "ZViOS/" product token), as the direct loader sends it.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${SCRIPT} ${BUILD} ${OUT} ${OUT}/home
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log TIMEOUT 150)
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
execute_process(COMMAND identify -format "%k" ${OUT}/zarvo-normal.png OUTPUT_VARIABLE colours RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR colours LESS 50)
  message(FATAL_ERROR "the screen is blank or unreadable (${colours} colours):\n${log}")
endif()
