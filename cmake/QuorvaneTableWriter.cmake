# quorvane_table_writer(<program> DESIGN <library> TESTS <test program>)
#
# A writer of constant tables committed in the source tree, made from the
# folder that calls it: its design rules as the static library <library>
# (every .cpp but *Main.cpp, exact double precision, for its tests too), the
# program <program> (the *Main.cpp files) and, with tests, <test program>
# from tests/tools/<program>, which finds the program and the source tree
# through TestSupport/BuildPaths.h, so that it can compare a committed table
# with the program's output.
function(quorvane_table_writer program)
  cmake_parse_arguments(W "" "DESIGN;TESTS" "" ${ARGN})
  file(GLOB design_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(main_sources ${design_sources})
  list(FILTER design_sources EXCLUDE REGEX "Main\\.cpp$")
  list(FILTER main_sources INCLUDE REGEX "Main\\.cpp$")
  add_library(${W_DESIGN} STATIC ${design_sources})
  target_include_directories(${W_DESIGN} PUBLIC ${CMAKE_SOURCE_DIR}/tools)
  target_compile_options(${W_DESIGN} PRIVATE ${QUORVANE_WARNINGS} -ffp-contract=off -fno-fast-math)
  quorvane_precompiled_headers(${W_DESIGN} LIBRARY)

  add_executable(${program} ${main_sources})
  target_link_libraries(${program} PRIVATE ${W_DESIGN})
  target_compile_options(${program} PRIVATE ${QUORVANE_WARNINGS})
  quorvane_precompiled_headers(${program} PROGRAM)

  if(QUORVANE_BUILD_TESTS)
    file(GLOB design_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/${program}/*.cpp)
    add_executable(${W_TESTS} ${design_tests})
    target_link_libraries(${W_TESTS} PRIVATE ${W_DESIGN} quorvane_test_build_paths GTest::gtest GTest::gtest_main)
    target_include_directories(${W_TESTS} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${W_TESTS} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_test_program(${W_TESTS})
    add_dependencies(${W_TESTS} ${program})
    gtest_discover_tests(${W_TESTS} NO_PRETTY_VALUES
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
  endif()
endfunction()
