# quorvane_layer(<target> DIRS <dir>... DEPS <target>...)
#
# One static library per layer, built from the .cpp files directly in each
# listed folder. Tests live under tests/<dir> and are built into
# <target>_tests, discovered by CTest.
function(quorvane_layer name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(sources)
  set(test_sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
    file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND test_sources ${dir_tests})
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
  endif()

  if(QUORVANE_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${L_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${name}_tests PRIVATE ${QUORVANE_WARNINGS})
    gtest_discover_tests(${name}_tests NO_PRETTY_VALUES
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
  endif()
endfunction()
