# Checks that zarvo does not load at start the libraries it opens only when first called
# (libcurl at the first web load, zbar for the code reader, libqrencode for a shared code,
# minizip for a theme package, ICU): each would bring its loading cost, and that of the
# libraries it needs, back to every launch before the first screen.
#   cmake -DPROGRAM=path -DREADELF=path -P start_libraries.cmake
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries found in ${PROGRAM}:\n${dynamic}")
endif()
foreach(entry ${needed})
  if(entry MATCHES "libcurl|libzbar|libqrencode|libminizip|libicu")
    message(FATAL_ERROR "${PROGRAM} loads at start a library it opens on first use: ${entry}")
  endif()
endforeach()
