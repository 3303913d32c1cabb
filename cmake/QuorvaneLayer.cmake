# quorvane_layer(<target> DIRS <dir>... [FILES <file>...] [EXCLUDE <file>...] DEPS <target>...)
#
# One static library per layer, built from the .cpp files directly in each
# listed folder, plus FILES (paths below the source root), less EXCLUDE (the
# units of a folder that a lower layer builds). Tests live under tests/<dir> and are built into
# <target>_tests, discovered by CTest. With TEST_PER_DIR each folder's
# tests are a program of their own, <target>_<folder>_tests, so a layer of
# many independent units (the effects) links and runs them apart; the list
# of test programs is left in <target>_TEST_TARGETS. With TEST_LINK_WHOLE
# the test programs link the layer whole, as the product's programs do, so
# its static objects (an ordered builder run before main) are in each of
# them whichever of its symbols the tests reach.
function(quorvane_layer name)
  cmake_parse_arguments(L "TEST_PER_DIR;TEST_LINK_WHOLE" "" "DIRS;FILES;EXCLUDE;DEPS;TEST_DEPS" ${ARGN})
  set(sources)
  set(test_sources)
  set(test_groups)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
    file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND test_sources ${dir_tests})
    if(dir_tests)
      get_filename_component(group ${dir} NAME)
      set(group_sources_${group} ${dir_tests})
      list(APPEND test_groups ${group})
    endif()
  endforeach()
  foreach(file IN LISTS L_FILES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  foreach(file IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope}
    ${CMAKE_SOURCE_DIR}/core
    ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${L_DEPS})
  if(sources)
    target_compile_options(${name} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_precompiled_headers(${name} LIBRARY)
  endif()

  set(test_targets)
  set(test_layer ${name})
  if(L_TEST_LINK_WHOLE)
    set(test_layer "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  endif()
  if(QUORVANE_BUILD_TESTS AND test_sources)
    if(L_TEST_PER_DIR)
      foreach(group IN LISTS test_groups)
        list(APPEND test_targets ${name}_${group}_tests)
        _quorvane_layer_tests(${test_layer} ${name}_${group}_tests "${L_TEST_DEPS}" ${group_sources_${group}})
      endforeach()
    else()
      list(APPEND test_targets ${name}_tests)
      _quorvane_layer_tests(${test_layer} ${name}_tests "${L_TEST_DEPS}" ${test_sources})
    endif()
  endif()
  set(${name}_TEST_TARGETS ${test_targets} PARENT_SCOPE)
endfunction()

function(_quorvane_layer_tests layer target deps)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${layer} ${deps} quorvane_test_build_paths GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS})
  quorvane_test_program(${target})
  gtest_discover_tests(${target} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()

# quorvane_test_program(<target>)
#
# What every test program is compiled with: the shared precompiled test
# headers (cmake/PrecompiledHeaders.cmake) and, in the optimised builds,
# -Og for the test program's own units. The code under test is compiled in
# its layer's library at the build's level (-O3 in Release) and stays so; a
# test unit is mostly GoogleTest's expansions, whose optimisation at -O3 took
# more processor time than the rest of the build together (at -Og a test
# unit compiles in about half the time, 12 % less than at -O1), for no test
# that runs noticeably faster.
#
# With QUORVANE_UNITY_TESTS the test program's units are compiled in
# batches of QUORVANE_UNITY_TESTS_BATCH, each batch one unit that includes
# them (a unity build): the inline functions and templates that every test
# unit instantiates alike (GoogleTest's assertions and printers, the
# protocol-buffer accessors, the layers' headers) are compiled and emitted
# once per batch instead of once per unit. Units that cannot share a unit
# with others are listed in QUORVANE_UNITY_TESTS_APART.
option(QUORVANE_UNITY_TESTS "Compile the test programs' units in batches (unity build)" ON)
set(QUORVANE_UNITY_TESTS_BATCH 8 CACHE STRING "Test units in one unity batch")

# A test unit keeps its helpers in a namespace of its own (the file's name
# with an s, e.g. namespace ProgramTests), not in the anonymous namespace
# that every unit of a batch shares, and undefines its macros at its end.
# Units compiled on their own (paths below the source root): the portable
# Float4 checks, which rename the project's namespace by a macro.
set(QUORVANE_UNITY_TESTS_APART
  tests/core/Engine/Context/Float4PortableLaneOperationsTest.cpp
)

function(quorvane_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
  quorvane_precompiled_headers(${target} TESTS)
  if(QUORVANE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_TESTS_BATCH})
    set(apart)
    foreach(file IN LISTS QUORVANE_UNITY_TESTS_APART)
      list(APPEND apart ${CMAKE_SOURCE_DIR}/${file})
    endforeach()
    if(apart)
      set_source_files_properties(${apart} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()
