# The generated message library.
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
# files, under the same registered names; they only go into zarn_client_schema.

set(ZARN_CLIENT_REVISIONS_DIR ${CMAKE_SOURCE_DIR}/core/API/Client/Schema)

# zarn_generate_schema(<target> <out_dir> ROOTS <root>... FILES <registered name>...)
function(zarn_generate_schema target out_dir)
  cmake_parse_arguments(S "" "" "ROOTS;FILES" ${ARGN})
  set(proto_paths)
  foreach(root IN LISTS S_ROOTS)
    list(APPEND proto_paths --proto_path=${root})
  endforeach()

  set(physical)
  set(outputs)
  foreach(name IN LISTS S_FILES)
    set(found "")
    foreach(root IN LISTS S_ROOTS)
      if(NOT found AND EXISTS ${root}/${name})
        set(found ${root}/${name})
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "schema file ${name} not found under ${S_ROOTS}")
    endif()
    list(APPEND physical ${found})
    string(REGEX REPLACE "\\.proto$" "" stem ${name})
    list(APPEND outputs ${out_dir}/${stem}.pb.cc ${out_dir}/${stem}.pb.h)
  endforeach()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND protobuf::protoc ${proto_paths} --cpp_out=${out_dir} ${S_FILES}
    DEPENDS ${physical} protobuf::protoc
    COMMENT "Generating messages of ${target}"
    VERBATIM)

  add_library(${target} STATIC ${outputs})
  target_include_directories(${target} SYSTEM PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
endfunction()

file(GLOB_RECURSE zarn_core_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/core/*.proto)
list(FILTER zarn_core_protos EXCLUDE REGEX "^API/Client/Schema/")
file(GLOB_RECURSE zarn_module_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/Modules
  ${CMAKE_SOURCE_DIR}/Modules/*.proto)
file(GLOB_RECURSE zarn_product_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/Products/*.proto ${CMAKE_SOURCE_DIR}/UI/*.proto)

set(ZARN_SCHEMA_FILES ${zarn_core_protos} ${zarn_module_protos} ${zarn_product_protos})
list(SORT ZARN_SCHEMA_FILES)

zarn_generate_schema(zarn_schema ${CMAKE_BINARY_DIR}/generated/schema
  ROOTS ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/Modules ${CMAKE_SOURCE_DIR}
  FILES ${ZARN_SCHEMA_FILES})

# The desktop client's subset, with its revisions taking precedence.
include(${CMAKE_SOURCE_DIR}/cmake/ClientSchemaFiles.cmake)
zarn_generate_schema(zarn_client_schema ${CMAKE_BINARY_DIR}/generated/client-schema
  ROOTS ${ZARN_CLIENT_REVISIONS_DIR} ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/Modules ${CMAKE_SOURCE_DIR}
  FILES ${ZARN_CLIENT_SCHEMA_FILES})
