# The native id table (vm_natives.def) and what is generated from it at build time.
#
# zarvo_generate_natives(TARGET runtime|binding) runs gen_natives.py for the target's part:
# "runtime" the ids, case declarations and jump table of runtime/natives, "binding" the
# binding classes and dispatcher of vmbinding. The files go to ${CMAKE_BINARY_DIR}/gen
# under the folder they belong to and are included by that path, like the sources.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(zarvo_generate_natives target mode)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vm_natives.def)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_natives.py)
  set(dir ${CMAKE_BINARY_DIR}/gen)
  if(mode STREQUAL "runtime")
    set(headers ${dir}/runtime/natives/nvx_native_ids.h ${dir}/runtime/natives/nvx_native_cases.h)
    set(sources ${dir}/runtime/natives/nvx_native_jump_table.cc)
  else()
    # One header per binding class: the class names come from the table.
    file(STRINGS ${table} class_lines REGEX "^DOVRA_BINDING_CLASS\\(")
    set(headers ${dir}/vmbinding/vm_bindings.h)
    foreach(line IN LISTS class_lines)
      string(REGEX REPLACE "^DOVRA_BINDING_CLASS\\(VM([A-Za-z0-9]+),.*" "\\1" name "${line}")
      string(REGEX REPLACE "([A-Z]+)([A-Z][a-z])" "\\1_\\2" name "${name}")
      string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
      string(TOLOWER "${name}" name)
      list(APPEND headers ${dir}/vmbinding/vm_${name}.h)
    endforeach()
    set(sources ${dir}/vmbinding/vm_binding_classes.cc ${dir}/vmbinding/vm_invoke_cases.cc)
  endif()
  add_custom_command(
    OUTPUT ${headers} ${sources}
    COMMAND Python3::Interpreter ${generator} ${table} ${mode} ${dir}
    DEPENDS ${generator} ${table}
    COMMENT "Generating the ${mode} natives from vm_natives.def"
    VERBATIM)
  add_custom_target(${target}_generated DEPENDS ${headers} ${sources})
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  # Everything compiled against the target may include the generated headers.
  add_dependencies(${target} ${target}_generated)
  if(TARGET ${target}_test)
    add_dependencies(${target}_test ${target}_generated)
  endif()
endfunction()
