# Runs cached_page_run.sh: two launches of zarvo in one home on a page the URL cache keeps
# for a day. Both must end with status 0; the server must have been asked for the page
# once (the second launch shows the kept copy), and never for a path that begins with a
# bridge token (40 hexadecimal digits): the page script's events are the browser's, in
# the launch that keeps the page as in the one that shows it again. Each launch's screen
# must show the sample page (sample_page_probes.cmake): a second launch that showed an
# error page instead of the kept copy asks the server for nothing either.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/png-check/png_check.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sample_page_probes.cmake)
execute_process(COMMAND ${SCRIPT} ${BUILD} ${OUT} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log
                TIMEOUT 540)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the cached page run ended with ${status}:\n${log}")
endif()
file(READ ${OUT}/log.json paths)
string(REGEX MATCHALL "\"/sample/kept\"" pages "${paths}")
list(LENGTH pages asked)
if(NOT asked EQUAL 1)
  message(FATAL_ERROR "the server was asked for the kept page ${asked} times, not once: ${paths}\n${log}")
endif()
string(REPEAT "[0-9a-f]" 40 token)
if(paths MATCHES "\"/${token}")
  message(FATAL_ERROR "a page event went to the web site as a request: ${paths}\n${log}")
endif()
foreach(launch 1 2)
  png_check(${OUT}/zarvo-${launch}.png problem ${SAMPLE_PAGE_PROBES})
  if(problem)
    message(FATAL_ERROR "launch ${launch} does not show the sample page: ${problem}\n${log}")
  endif()
endforeach()
