# The sample-bank index schema (FlatBuffers), generated once for the reader
# and the test-bank writer. Include as "Bank/PCM/SampleBankIndex_generated.h".
set(ZARN_BANK_INDEX_SCHEMA ${CMAKE_SOURCE_DIR}/core/Bank/PCM/SampleBankIndex.fbs)
set(ZARN_BANK_INDEX_DIR ${CMAKE_BINARY_DIR}/generated/flatbuffers)
set(ZARN_BANK_INDEX_HEADER ${ZARN_BANK_INDEX_DIR}/Bank/PCM/SampleBankIndex_generated.h)

add_custom_command(
  OUTPUT ${ZARN_BANK_INDEX_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARN_BANK_INDEX_DIR}/Bank/PCM
  COMMAND flatbuffers::flatc --cpp -o ${ZARN_BANK_INDEX_DIR}/Bank/PCM ${ZARN_BANK_INDEX_SCHEMA}
  DEPENDS ${ZARN_BANK_INDEX_SCHEMA} flatbuffers::flatc
  COMMENT "Generating the sample-bank index accessors"
  VERBATIM)
add_custom_target(zarn_bank_index_generated DEPENDS ${ZARN_BANK_INDEX_HEADER})

# Header-only: the accessors, the verifier and the builder need no library.
add_library(zarn_bank_index INTERFACE)
target_include_directories(zarn_bank_index INTERFACE ${ZARN_BANK_INDEX_DIR})
get_target_property(ZARN_FLATBUFFERS_INCLUDE flatbuffers::flatbuffers INTERFACE_INCLUDE_DIRECTORIES)
if(ZARN_FLATBUFFERS_INCLUDE)
  target_include_directories(zarn_bank_index SYSTEM INTERFACE ${ZARN_FLATBUFFERS_INCLUDE})
endif()
add_dependencies(zarn_bank_index zarn_bank_index_generated)
