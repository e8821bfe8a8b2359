# The program exports none of its own symbols: its dynamic symbol table holds only what it
# imports and the few library objects it must share (the C++ library's inline members, copy
# relocations). A table of every function of ours would be walked by the dynamic linker for
# each symbol any library resolves, keeping megabytes of it resident in every run.
#   cmake -DPROGRAM=path -P exported_symbols.cmake
execute_process(COMMAND readelf --dyn-syms --wide ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE table
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}: ${errors}")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(ours)
set(defined 0)
foreach(row IN LISTS rows)
  # Num: Value Size Type Bind Vis Ndx Name; a defined symbol has a section number.
  if(NOT row MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +[A-Z_]+ +[A-Z_]+ +([0-9]+|ABS) +(.+)$")
    continue()
  endif()
  math(EXPR defined "${defined} + 1")
  set(name "${CMAKE_MATCH_2}")
  # The namespaces and prefixes of our own code, and main itself.
  if(name MATCHES "^_ZN?K?(3sdk|5zarvo|4base|3sql|6themes)[0-9]" OR name MATCHES "^(Nvx|dovra_|Dovra)" OR name STREQUAL "main")
    list(APPEND ours "${name}")
  endif()
endforeach()
if(defined EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} defines no dynamic symbol at all: readelf's table was not understood:\n${table}")
endif()
list(LENGTH ours count)
if(count GREATER 0)
  list(SUBLIST ours 0 5 some)
  message(FATAL_ERROR "${PROGRAM} exports ${count} symbols of its own, such as: ${some}")
endif()
