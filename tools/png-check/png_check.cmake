# png_check(<file> <out-var> [checker options...]) for the screenshot tests' CMake scripts
# (cmake -P): runs png_check.py on the file with the options; <out-var> is set to empty
# when every check passes, else to the checker's line saying what is wrong, for the caller
# to stop with beside what it knows of the run.
set(PNG_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/png_check.py)
find_program(PNG_CHECK_PYTHON python3 REQUIRED)

function(png_check file out)
  execute_process(COMMAND ${PNG_CHECK_PYTHON} ${PNG_CHECK_SCRIPT} ${file} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(${out} "" PARENT_SCOPE)
  else()
    string(STRIP "${output}" output)
    set(${out} "${output}" PARENT_SCOPE)
  endif()
endfunction()
