# Runs pellix-run in a home whose Documents is a file: it must end with status 1 and name
# that file and what is wrong with it, not print the usage text.
file(REMOVE_RECURSE ${HOME})
file(MAKE_DIRECTORY ${HOME})
file(WRITE ${HOME}/Documents "not a folder")
execute_process(COMMAND ${RUN} --home ${HOME} --bundle ${BUNDLE} ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 120)
string(FIND "${errors}" "${HOME}/Documents is not a folder" at)
if(NOT status EQUAL 1 OR at EQUAL -1)
  message(FATAL_ERROR "pellix-run ended with ${status}, printing:\n${errors}")
endif()
file(READ ${HOME}/Documents kept)
if(NOT kept STREQUAL "not a folder")
  message(FATAL_ERROR "the file in the folder's place was changed")
endif()
