# Precompiled headers, shared by every layer and program.
#
# Most of a translation unit's parse time goes to the same few external
# headers: the standard library, the protocol-buffer runtime that every
# generated message header includes, and, in a test, GoogleTest. They are
# compiled once into three precompiled headers, which every target reuses
# (REUSE_FROM):
#   quorvane_pch_library  libraries (position-independent code, -fPIC)
#   quorvane_pch_program  programs (-fPIE): TovikSynth, the tools, the benchmarks
#   quorvane_pch_tests    test programs (-fPIE), with GoogleTest
# quorvane_layer() gives them to its library and test programs; other targets
# call quorvane_precompiled_headers(<target> LIBRARY|PROGRAM|TESTS).
#
# Only external headers go in: a layer sees nothing of a layer above it or of
# the generated messages that it does not include itself, and editing one of
# our headers rebuilds only what includes it. (The generated message headers
# themselves are cheap once the runtime is precompiled: the six most included
# add a tenth of a second to a unit.)
#
# A precompiled header is only used with the macros and code-generation
# options it was built with (-Winvalid-pch says when it is not):
# - The C library's feature macros that Poco's targets carry
#   (_FILE_OFFSET_BITS, _XOPEN_SOURCE, ...) change what every standard header
#   declares, so they are given to every target, not only to those that link
#   Poco; with g++ (_GNU_SOURCE) they change nothing else.
# - -Wpedantic takes away a predefined macro (__cpp_runtime_arrays), so the
#   headers are built with our warnings, and the generated code, which is
#   built without warnings, keeps -Wpedantic under -w (cmake/Schema.cmake).
# - -fPIC and -fPIE differ, hence the library and program variants.
# QUORVANE_PCH=OFF builds without precompiled headers.

option(QUORVANE_PCH "Precompile the standard library, protobuf and GoogleTest headers" ON)

get_target_property(quorvane_poco_definitions Poco::Foundation INTERFACE_COMPILE_DEFINITIONS)
if(quorvane_poco_definitions)
  add_compile_definitions(${quorvane_poco_definitions})
endif()

# What most units include (a header few units use costs the others more in
# the header's load and its deferred instantiations than it saves them).
set(QUORVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <filesystem> <functional> <iomanip>
  <iostream> <map> <memory> <mutex> <set> <sstream> <string> <string_view> <tuple> <unordered_map>
  <unordered_set> <utility> <vector>
  <google/protobuf/arena.h>
  <google/protobuf/descriptor.h>
  <google/protobuf/extension_set.h>
  <google/protobuf/generated_message_reflection.h>
  <google/protobuf/io/coded_stream.h>
  <google/protobuf/map.h>
  <google/protobuf/message.h>
  <google/protobuf/repeated_field.h>
  <google/protobuf/unknown_field_set.h>
  <google/protobuf/wire_format_lite.h>)
# And what nearly every test unit includes besides.
set(QUORVANE_TEST_PCH_HEADERS <chrono> <condition_variable> <optional> <thread> <variant> <gtest/gtest.h>)

if(QUORVANE_PCH)
  set(quorvane_pch_source ${CMAKE_BINARY_DIR}/generated/pch/PrecompiledHeader.cpp)
  if(NOT EXISTS ${quorvane_pch_source})
    file(WRITE ${quorvane_pch_source} "// The unit the shared precompiled headers are built for.\n")
  endif()

  add_library(quorvane_pch_library OBJECT ${quorvane_pch_source})
  set_target_properties(quorvane_pch_library PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(quorvane_pch_library PRIVATE ${QUORVANE_WARNINGS})
  target_link_libraries(quorvane_pch_library PRIVATE protobuf::libprotobuf)
  target_precompile_headers(quorvane_pch_library PRIVATE ${QUORVANE_PCH_HEADERS})

  # Programs are compiled as position-independent executables.
  add_library(quorvane_pch_program OBJECT ${quorvane_pch_source})
  set_target_properties(quorvane_pch_program PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(quorvane_pch_program PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${QUORVANE_WARNINGS})
  target_link_libraries(quorvane_pch_program PRIVATE protobuf::libprotobuf)
  target_precompile_headers(quorvane_pch_program PRIVATE ${QUORVANE_PCH_HEADERS})

  if(QUORVANE_BUILD_TESTS)
    add_library(quorvane_pch_tests OBJECT ${quorvane_pch_source})
    set_target_properties(quorvane_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quorvane_pch_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${QUORVANE_WARNINGS})
    target_link_libraries(quorvane_pch_tests PRIVATE protobuf::libprotobuf GTest::gtest)
    target_precompile_headers(quorvane_pch_tests PRIVATE ${QUORVANE_PCH_HEADERS} ${QUORVANE_TEST_PCH_HEADERS})
  endif()
endif()

# quorvane_precompiled_headers(<target> LIBRARY|PROGRAM|TESTS)
function(quorvane_precompiled_headers target kind)
  if(NOT QUORVANE_PCH)
    return()
  endif()
  string(TOLOWER ${kind} kind)
  if(kind STREQUAL "tests" AND NOT TARGET quorvane_pch_tests)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM quorvane_pch_${kind})
endfunction()
