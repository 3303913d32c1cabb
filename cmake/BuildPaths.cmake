# The source and build folders and the paths of the programs the tests run,
# in one generated object (quorvane_test_build_paths) that the test programs
# link, instead of compile definitions or __FILE__ in the tests themselves:
# a path compiled into a test differs from checkout to checkout and would
# make the compiler cache miss it in every other checkout.
if(NOT QUORVANE_BUILD_TESTS)
  return()
endif()

set(quorvane_build_paths_source ${CMAKE_BINARY_DIR}/generated/BuildPaths.cpp)
file(GENERATE OUTPUT ${quorvane_build_paths_source} CONTENT
"// Written by cmake/BuildPaths.cmake.
#include \"TestSupport/BuildPaths.h\"

namespace Quorvane::TestSupport::BuildPaths {

const char* SourceRoot() { return \"${CMAKE_SOURCE_DIR}\"; }
const char* BinaryRoot() { return \"${CMAKE_BINARY_DIR}\"; }
const char* TovikSynth() { return \"$<TARGET_FILE:TovikSynth>\"; }
const char* SampleBankWriter() { return \"$<TARGET_FILE:SampleBankWriter>\"; }
const char* FactoryDefaultsWriter() { return \"$<TARGET_FILE:FactoryDefaultsWriter>\"; }
const char* EffectTableWriter() { return \"$<TARGET_FILE:EffectTableWriter>\"; }
const char* ShapeTableWriter() { return \"$<TARGET_FILE:ShapeTableWriter>\"; }
const char* SoundLibraryDriver() { return \"$<TARGET_FILE:SoundLibraryDriver>\"; }

} // namespace Quorvane::TestSupport::BuildPaths
")
add_library(quorvane_test_build_paths STATIC ${quorvane_build_paths_source})
target_include_directories(quorvane_test_build_paths PUBLIC ${CMAKE_SOURCE_DIR}/tests)
