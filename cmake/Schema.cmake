# The generated message libraries.
#
# Schema files register under their path below an import root:
#   core/<path>.proto     -> "<path>.proto"
#   Modules/<path>.proto  -> "<path>.proto"          (effects: "Effects/...")
#   Products/<path>.proto -> "Products/<path>.proto"
#   UI/<path>.proto       -> "UI/<path>.proto"
# Everything is generated in one protoc run, so imports in both directions
# between folders are fine.
#
# core/API/Client/Schema holds the desktop client's own revisions of a few
# files, under the same registered names. Nothing imports a revised file, so
# the client's library reuses the instrument's object code for every other
# file of its subset and compiles only the revisions on their own.
#
# Generated code is compiled at -O1: it is not on the audio path, and at -O3
# it dominates the build time. It is built without warnings (-w); -Wpedantic
# only keeps its predefined macros those of the shared precompiled header
# (cmake/PrecompiledHeaders.cmake).

set(ZARN_CLIENT_REVISIONS_DIR ${CMAKE_SOURCE_DIR}/core/API/Client/Schema)
set(ZARN_GENERATED_FLAGS -O1 -g0 -Wpedantic -w)

# zarn_generate(<out_dir> <outputs_var> ROOTS <root>... FILES <registered name>...)
function(zarn_generate out_dir outputs_var)
  cmake_parse_arguments(S "" "" "ROOTS;FILES" ${ARGN})
  set(proto_paths)
  foreach(root IN LISTS S_ROOTS)
    list(APPEND proto_paths --proto_path=${root})
  endforeach()
  set(physical)
  set(outputs)
  foreach(name IN LISTS S_FILES)
    zarn_find_schema_file(${name} found ${S_ROOTS})
    list(APPEND physical ${found})
    string(REGEX REPLACE "\\.proto$" "" stem ${name})
    list(APPEND outputs ${out_dir}/${stem}.pb.cc ${out_dir}/${stem}.pb.h)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND protobuf::protoc ${proto_paths} --cpp_out=${out_dir} ${S_FILES}
    DEPENDS ${physical} protobuf::protoc
    COMMENT "Generating messages in ${out_dir}"
    VERBATIM)
  set(${outputs_var} ${outputs} PARENT_SCOPE)
endfunction()

function(zarn_find_schema_file name result)
  set(found "")
  foreach(root IN LISTS ARGN)
    if(NOT found AND EXISTS ${root}/${name})
      set(found ${root}/${name})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "schema file ${name} not found under ${ARGN}")
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# Sources of the given registered names among generated outputs.
function(zarn_sources_of out_dir result)
  set(sources)
  foreach(name IN LISTS ARGN)
    string(REGEX REPLACE "\\.proto$" "" stem ${name})
    list(APPEND sources ${out_dir}/${stem}.pb.cc)
  endforeach()
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE zarn_core_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/core/*.proto)
list(FILTER zarn_core_protos EXCLUDE REGEX "^API/Client/Schema/")
file(GLOB_RECURSE zarn_module_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/Modules
  ${CMAKE_SOURCE_DIR}/Modules/*.proto)
file(GLOB_RECURSE zarn_product_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/Products/*.proto ${CMAKE_SOURCE_DIR}/UI/*.proto)
file(GLOB_RECURSE zarn_client_revisions CONFIGURE_DEPENDS RELATIVE ${ZARN_CLIENT_REVISIONS_DIR}
  ${ZARN_CLIENT_REVISIONS_DIR}/*.proto)

set(ZARN_SCHEMA_FILES ${zarn_core_protos} ${zarn_module_protos} ${zarn_product_protos})
list(SORT ZARN_SCHEMA_FILES)
set(ZARN_SCHEMA_ROOTS ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/Modules ${CMAKE_SOURCE_DIR})
set(zarn_schema_dir ${CMAKE_BINARY_DIR}/generated/schema)
set(zarn_client_dir ${CMAKE_BINARY_DIR}/generated/client-schema)

include(${CMAKE_SOURCE_DIR}/cmake/ClientSchemaFiles.cmake)

zarn_generate(${zarn_schema_dir} zarn_schema_outputs ROOTS ${ZARN_SCHEMA_ROOTS} FILES ${ZARN_SCHEMA_FILES})

# Split the instrument's files into those the client shares and the rest.
set(zarn_shared_files ${ZARN_CLIENT_SCHEMA_FILES})
list(REMOVE_ITEM zarn_shared_files ${zarn_client_revisions})
set(zarn_instrument_files ${ZARN_SCHEMA_FILES})
list(REMOVE_ITEM zarn_instrument_files ${zarn_shared_files})

zarn_sources_of(${zarn_schema_dir} zarn_shared_sources ${zarn_shared_files})
zarn_sources_of(${zarn_schema_dir} zarn_instrument_sources ${zarn_instrument_files})

add_library(zarn_schema_shared OBJECT ${zarn_shared_sources})
add_library(zarn_schema_instrument OBJECT ${zarn_instrument_sources})
foreach(target zarn_schema_shared zarn_schema_instrument)
  target_include_directories(${target} SYSTEM PUBLIC ${zarn_schema_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
  target_compile_options(${target} PRIVATE ${ZARN_GENERATED_FLAGS})
  quorvane_precompiled_headers(${target} LIBRARY)
endforeach()

add_library(zarn_schema STATIC
  $<TARGET_OBJECTS:zarn_schema_shared> $<TARGET_OBJECTS:zarn_schema_instrument>)
target_include_directories(zarn_schema SYSTEM PUBLIC ${zarn_schema_dir})
target_link_libraries(zarn_schema PUBLIC protobuf::libprotobuf)

# The client's revisions, generated on their own with the revisions first on
# the import path; their own imports come from the shared files.
zarn_generate(${zarn_client_dir} zarn_client_outputs
  ROOTS ${ZARN_CLIENT_REVISIONS_DIR} ${ZARN_SCHEMA_ROOTS}
  FILES ${zarn_client_revisions})
zarn_sources_of(${zarn_client_dir} zarn_client_sources ${zarn_client_revisions})
add_library(zarn_client_schema STATIC ${zarn_client_sources} $<TARGET_OBJECTS:zarn_schema_shared>)
add_dependencies(zarn_client_schema zarn_schema_shared)
target_include_directories(zarn_client_schema SYSTEM BEFORE PUBLIC ${zarn_client_dir})
target_include_directories(zarn_client_schema SYSTEM PUBLIC ${zarn_schema_dir})
target_link_libraries(zarn_client_schema PUBLIC protobuf::libprotobuf)
target_compile_options(zarn_client_schema PRIVATE ${ZARN_GENERATED_FLAGS})
quorvane_precompiled_headers(zarn_client_schema LIBRARY)

# The RPC layer's schema, registered as "rpcz/proto/rpcz.proto" below the
# source root, in a library of its own: the layer is linked without the
# instrument's schema.
set(zarn_rpcz_schema_dir ${CMAKE_BINARY_DIR}/generated/rpcz-schema)
zarn_generate(${zarn_rpcz_schema_dir} zarn_rpcz_schema_outputs
  ROOTS ${CMAKE_SOURCE_DIR}
  FILES rpcz/proto/rpcz.proto)
zarn_sources_of(${zarn_rpcz_schema_dir} zarn_rpcz_schema_sources rpcz/proto/rpcz.proto)
add_library(zarn_rpcz_schema STATIC ${zarn_rpcz_schema_sources})
target_include_directories(zarn_rpcz_schema SYSTEM PUBLIC ${zarn_rpcz_schema_dir})
target_link_libraries(zarn_rpcz_schema PUBLIC protobuf::libprotobuf)
target_compile_options(zarn_rpcz_schema PRIVATE ${ZARN_GENERATED_FLAGS})
quorvane_precompiled_headers(zarn_rpcz_schema LIBRARY)
