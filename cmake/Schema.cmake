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
# files, under the same registered names, and the client's own files. Nothing
# imports a revised file, so both programs share the object code of every
# other file of the client's subset (zarn_schema_common); each compiles only
# its own revisions.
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
set(zarn_common_dir ${CMAKE_BINARY_DIR}/generated/schema-common)
set(zarn_schema_dir ${CMAKE_BINARY_DIR}/generated/schema)
set(zarn_client_dir ${CMAKE_BINARY_DIR}/generated/client-schema)

include(${CMAKE_SOURCE_DIR}/cmake/ClientSchemaFiles.cmake)

# The files both programs hold, the same revision in each (the client's
# subset without its revisions; closed under imports), and the rest of the
# instrument's. Each set is generated into a folder of its own, so that a
# program sees the headers of its own revisions only.
set(ZARN_COMMON_SCHEMA_FILES ${ZARN_CLIENT_SCHEMA_FILES})
list(REMOVE_ITEM ZARN_COMMON_SCHEMA_FILES ${zarn_client_revisions})
set(zarn_instrument_files ${ZARN_SCHEMA_FILES})
list(REMOVE_ITEM zarn_instrument_files ${ZARN_COMMON_SCHEMA_FILES})

zarn_generate(${zarn_common_dir} zarn_common_outputs ROOTS ${ZARN_SCHEMA_ROOTS} FILES ${ZARN_COMMON_SCHEMA_FILES})
zarn_generate(${zarn_schema_dir} zarn_schema_outputs ROOTS ${ZARN_SCHEMA_ROOTS} FILES ${zarn_instrument_files})
zarn_sources_of(${zarn_common_dir} zarn_common_sources ${ZARN_COMMON_SCHEMA_FILES})
zarn_sources_of(${zarn_schema_dir} zarn_instrument_sources ${zarn_instrument_files})

# The shared files: what the layers that both programs link (the object
# interface, values, descriptors) build against.
add_library(zarn_schema_common STATIC ${zarn_common_sources})
target_include_directories(zarn_schema_common SYSTEM PUBLIC ${zarn_common_dir})
target_link_libraries(zarn_schema_common PUBLIC protobuf::libprotobuf)
target_compile_options(zarn_schema_common PRIVATE ${ZARN_GENERATED_FLAGS})
quorvane_precompiled_headers(zarn_schema_common LIBRARY)

# The instrument's schema: its own files and its revisions, over the shared
# ones.
add_library(zarn_schema STATIC ${zarn_instrument_sources})
target_include_directories(zarn_schema SYSTEM PUBLIC ${zarn_schema_dir})
target_link_libraries(zarn_schema PUBLIC zarn_schema_common)
target_compile_options(zarn_schema PRIVATE ${ZARN_GENERATED_FLAGS})
quorvane_precompiled_headers(zarn_schema LIBRARY)
add_dependencies(zarn_schema zarn_schema_common)

# The desktop client's schema: its revisions and its own files, generated
# with the revisions first on the import path, over the shared ones. A
# program links either this or zarn_schema, never both.
zarn_generate(${zarn_client_dir} zarn_client_outputs
  ROOTS ${ZARN_CLIENT_REVISIONS_DIR} ${ZARN_SCHEMA_ROOTS}
  FILES ${zarn_client_revisions})
zarn_sources_of(${zarn_client_dir} zarn_client_sources ${zarn_client_revisions})
add_library(zarn_client_schema STATIC ${zarn_client_sources})
add_dependencies(zarn_client_schema zarn_schema_common)
target_include_directories(zarn_client_schema SYSTEM PUBLIC ${zarn_client_dir})
target_link_libraries(zarn_client_schema PUBLIC zarn_schema_common)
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
