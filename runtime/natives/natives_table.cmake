# The native id table (vm_natives.def) and what is generated from it at build time.
#
# zarvo_generate_natives(TARGET runtime|page|binding) runs gen_natives.py for the target's
# part: "runtime" the ids, case declarations and jump table of runtime/natives, "page" the
# page client's case declarations and case table (vesk/natives), "binding" the binding
# classes and dispatcher of bindings/. The files go to ${CMAKE_BINARY_DIR}/gen/<target>
# under the folder they belong to and are included by that path, like the sources; like
# the target's own headers, they are visible to the target and to what links it. The
# generator names the files itself (--list); a change of the table configures again.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(zarvo_generate_natives target mode)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vm_natives.def)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_natives.py)
  set(dir ${CMAKE_BINARY_DIR}/gen/${target})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${generator})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${generator} ${table} ${mode} ${dir} --list
                  OUTPUT_VARIABLE listed ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}")
  endif()
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" outputs "${listed}")
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.cc$")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${generator} ${table} ${mode} ${dir}
    DEPENDS ${generator} ${table}
    COMMENT "Generating the ${mode} natives from vm_natives.def"
    VERBATIM)
  add_custom_target(${target}_generated DEPENDS ${outputs})
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  # Everything compiled against the target may include the generated headers.
  add_dependencies(${target} ${target}_generated)
  if(TARGET ${target}_test)
    add_dependencies(${target}_test ${target}_generated)
  endif()
endfunction()
