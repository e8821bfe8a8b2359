# The two tables of the native interface and what is generated from them at build time.
#
# zarvo_generate_natives(TARGET runtime|page|binding) runs gen_natives.py over the native id
# table (vm_natives.def) for the target's part: "runtime" the ids, case declarations and
# jump table of runtime/natives, "page" the page client's case declarations and case table
# (vesk/natives), "binding" the binding classes and dispatcher of bindings/.
#
# zarvo_generate_vm_entries(TARGET runtime|binding) runs gen_vm_entry.py over the export
# table (vm_exports.def): "runtime" the runtime's procedural entries into the program
# (runtime/natives), "binding" VMEntry (bindings/).
#
# The files go to ${CMAKE_BINARY_DIR}/gen/<target> under the folder they belong to and are
# included by that path, like the sources; like the target's own headers, they are visible
# to the target and to what links it. The generator names the files itself (--list); a
# change of the table configures again.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Runs GENERATOR over TABLE in MODE for TARGET; NAME tells the generation's custom target
# (<target>_<name>) apart from the other one's.
function(zarvo_generate_from_table target generator table mode name)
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
  get_filename_component(table_name ${table} NAME)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${generator} ${table} ${mode} ${dir}
    DEPENDS ${generator} ${table}
    COMMENT "Generating the ${mode} part of ${table_name}"
    VERBATIM)
  add_custom_target(${target}_${name} DEPENDS ${outputs})
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  # Everything compiled against the target may include the generated headers.
  add_dependencies(${target} ${target}_${name})
  if(TARGET ${target}_test)
    add_dependencies(${target}_test ${target}_${name})
  endif()
endfunction()

function(zarvo_generate_natives target mode)
  zarvo_generate_from_table(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_natives.py
                            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vm_natives.def ${mode} generated)
endfunction()

function(zarvo_generate_vm_entries target mode)
  zarvo_generate_from_table(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_vm_entry.py
                            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vm_exports.def ${mode} vm_entry)
endfunction()
