# Runs pellix-run in an empty home and checks that it booted the program and ended well.
file(REMOVE_RECURSE ${HOME})
execute_process(COMMAND ${RUN} --home ${HOME} --bundle ${BUNDLE} OUTPUT_VARIABLE output RESULT_VARIABLE status
                TIMEOUT 120)
foreach(line "BOOT STAGE: last = 284, failed = 0, status = 0" "ui: main started" "ui: timer expired")
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pellix-run did not print '${line}':\n${output}")
  endif()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pellix-run ended with ${status}:\n${output}")
endif()
