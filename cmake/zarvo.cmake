# zarvo_library([DEPS libs...] [PRIVATE_DEPS libs...] [TEST_DEPS libs...])
#
# Declares the folder's static library, named zarvo_<path with '/' as '_'>, from every
# *.cc / *.c in the folder except *_test.cc (an interface library when it has none), and,
# when the folder has *_test.cc files, one GoogleTest program registered with CTest.
#
# Headers are included by their path from the source root ("runtime/io/nvx_buffer.h"),
# but the source root itself is on no include path: each library publishes its own
# headers under <build>/include/<library>/<folder>/ (links to the sources), and a file
# reaches only the headers of its own library and of the libraries it links. DEPS are the
# libraries the folder's headers include (passed on to whoever links this one),
# PRIVATE_DEPS the ones only its sources include, TEST_DEPS what its tests add.
function(zarvo_library)
  cmake_parse_arguments(Z "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  zarvo_target_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  zarvo_publish_headers(include_root ${name})
  file(GLOB srcs CONFIGURE_DEPENDS *.cc *.c)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cc$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${Z_DEPS} PRIVATE ${Z_PRIVATE_DEPS})
  else()
    if(Z_PRIVATE_DEPS)
      message(FATAL_ERROR "${name}: a library of headers only has no PRIVATE_DEPS")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${Z_DEPS})
  endif()
  set(ZARVO_LIBRARY ${name} PARENT_SCOPE)

  file(GLOB tests CONFIGURE_DEPENDS *_test.cc)
  if(tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${Z_TEST_DEPS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
                         PROPERTIES TIMEOUT 600 LABELS ${name})
  endif()
endfunction()

# Links the current folder's headers (*.h, *.inc, *.def) into <build>/include/<name>/
# under their path from the source root, and returns that include root. Made afresh at
# every configure; the glob makes the build reconfigure when a header comes or goes.
function(zarvo_publish_headers out name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS *.h *.inc *.def)
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# zarvo_test_under_uptimes(program [gtest filter]): runs a test program once more as on a
# machine up for 200 seconds and once as on one up for ten days (ZARVO_TEST_UPTIME sets
# where the process's monotonic clock starts), for the tests whose timers must not depend
# on how long the machine has been running.
function(zarvo_test_under_uptimes program)
  set(filter "*")
  if(ARGC GREATER 1)
    set(filter "${ARGV1}")
  endif()
  foreach(uptime 200 864000)
    add_test(NAME ${program}.uptime_${uptime} COMMAND ${program} --gtest_brief=1 "--gtest_filter=${filter}")
    set_tests_properties(${program}.uptime_${uptime} PROPERTIES ENVIRONMENT ZARVO_TEST_UPTIME=${uptime} TIMEOUT 900
                         LABELS ${program})
  endforeach()
endfunction()

# zarvo_program(NAME sources... DEPS libs...): a command-line program of tools/ or app/.
function(zarvo_program target)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  add_executable(${target} ${Z_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${Z_DEPS})
  # The list tools/cli's test runs every program from.
  set_property(GLOBAL APPEND PROPERTY ZARVO_PROGRAMS ${target})
endfunction()

function(zarvo_target_name out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" rel "${rel}")
  string(REPLACE "-" "_" rel "${rel}")
  set(${out} zarvo_${rel} PARENT_SCOPE)
endfunction()
