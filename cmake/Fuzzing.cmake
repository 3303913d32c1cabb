# Fuzz targets and sanitizer builds.
#
# QUORVANE_FUZZ=ON (clang only) makes a build folder of fuzz targets: every
# library is built with -fsanitize=fuzzer-no-link,address,undefined and each
# target of fuzz/CMakeLists.txt links -fsanitize=fuzzer; `ninja fuzzers`
# builds them all and fuzz-targets.txt lists them for fuzz/run-fuzzers.sh.
# Without it each target is built as a replay program over the normal build
# that ctest runs on the target's kept corpus (tests/data/<Name>Corpus),
# through the same entry point.
#
# QUORVANE_SANITIZE=address (ASan and UBSan) or thread (TSan) builds
# everything, tests included, with those sanitizers.
option(QUORVANE_FUZZ "Build the libFuzzer targets (clang)" OFF)
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers of the whole build: address or thread")

if(QUORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  # The envelope curve table is computed at compile time beyond clang's
  # default number of constant-evaluation steps.
  add_compile_options(-fconstexpr-steps=100000000)
elseif(QUORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(QUORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NOT QUORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVANE_SANITIZE is address, thread or empty, not '${QUORVANE_SANITIZE}'")
endif()

if(QUORVANE_FUZZ)
  add_custom_target(fuzzers)
  set(QUORVANE_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
  file(WRITE ${QUORVANE_FUZZ_LIST} "")
endif()

# quorvane_fuzz_target(<Name> DEPS <library>... [SEEDS <source>] [MAX_LEN <bytes>])
#
# fuzz/<Name>Fuzzer.cpp defines LLVMFuzzerTestOneInput (and, if it needs
# one, LLVMFuzzerInitialize) over the real reader; its kept corpus is
# tests/data/<Name>Corpus. In the fuzz build the target is <Name>Fuzzer;
# SEEDS names a program (fuzz/<Name>Seeds.cpp) that writes seed inputs made
# by the project's own writers into the folder it is given, which
# run-fuzzers.sh adds to each run. In the normal build the target is
# <Name>CorpusReplay and the ctest test "<Name>Corpus" replays the corpus.
function(quorvane_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS;MAX_LEN" "DEPS" ${ARGN})
  set(source ${CMAKE_SOURCE_DIR}/fuzz/${name}Fuzzer.cpp)
  set(corpus ${CMAKE_SOURCE_DIR}/tests/data/${name}Corpus)
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  if(QUORVANE_FUZZ)
    add_executable(${name}Fuzzer ${source})
    target_link_libraries(${name}Fuzzer PRIVATE ${F_DEPS})
    target_include_directories(${name}Fuzzer PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/core)
    target_link_options(${name}Fuzzer PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name}Fuzzer)
    set(seeds "-")
    if(F_SEEDS)
      add_executable(${name}Seeds ${CMAKE_SOURCE_DIR}/fuzz/${F_SEEDS})
      target_link_libraries(${name}Seeds PRIVATE ${F_DEPS})
      target_include_directories(${name}Seeds PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/core)
      add_dependencies(fuzzers ${name}Seeds)
      set(seeds ${CMAKE_BINARY_DIR}/${name}Seeds)
    endif()
    # One line per target: name, fuzzer, seed writer ("-" for none), kept
    # corpus, largest input.
    file(APPEND ${QUORVANE_FUZZ_LIST} "${name} ${CMAKE_BINARY_DIR}/${name}Fuzzer ${seeds} ${corpus} ${F_MAX_LEN}\n")
    set_target_properties(${name}Fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(F_SEEDS)
      set_target_properties(${name}Seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
  elseif(QUORVANE_BUILD_TESTS)
    add_executable(${name}CorpusReplay ${source} ${CMAKE_SOURCE_DIR}/fuzz/CorpusReplayMain.cpp)
    target_link_libraries(${name}CorpusReplay PRIVATE ${F_DEPS})
    target_include_directories(${name}CorpusReplay PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/core)
    target_compile_options(${name}CorpusReplay PRIVATE ${QUORVANE_WARNINGS})
    add_test(NAME ${name}Corpus COMMAND ${name}CorpusReplay ${corpus} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}Corpus PROPERTIES TIMEOUT 300 LABELS fuzz-corpus)
  endif()
endfunction()
