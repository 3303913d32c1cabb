# Schema files the desktop client compiles: the sound-database, descriptor,
# value and metadata messages it reads, the engine-component messages, the
# RPC messages and the product service, plus everything they import
# (the closure is computed below, with the client's own revisions first).
file(GLOB_RECURSE zarn_client_component_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/core/SubRate/*.proto)
file(GLOB zarn_client_api_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/core/API/Message/*.proto)

set(zarn_client_seeds
  Database/SoundDatabase.proto
  Database/SoundDatabaseRecord.proto
  Database/SoundDatabaseSearchCondition.proto
  Database/SoundDatabaseSortCondition.proto
  Parameter/ControlTaper.proto
  Parameter/ParameterDescriptor.proto
  Parameter/Value.proto
  Storage/ObjectInfo.proto
  ${zarn_client_component_protos}
  ${zarn_client_api_protos}
  Products/Common/MainLib/CommonProductMessages.proto
)

set(zarn_client_roots ${CMAKE_SOURCE_DIR}/core/API/Client/Schema ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/Modules ${CMAKE_SOURCE_DIR})

set(ZARN_CLIENT_SCHEMA_FILES)
set(pending ${zarn_client_seeds})
while(pending)
  list(POP_FRONT pending name)
  if(name IN_LIST ZARN_CLIENT_SCHEMA_FILES)
    continue()
  endif()
  list(APPEND ZARN_CLIENT_SCHEMA_FILES ${name})
  set(found "")
  foreach(root IN LISTS zarn_client_roots)
    if(NOT found AND EXISTS ${root}/${name})
      set(found ${root}/${name})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "client schema file ${name} not found")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found})
  file(STRINGS ${found} import_lines REGEX "^import ")
  foreach(line IN LISTS import_lines)
    if(line MATCHES "^import +(public +|weak +)?\"([^\"]+)\"")
      list(APPEND pending ${CMAKE_MATCH_2})
    endif()
  endforeach()
endwhile()
list(SORT ZARN_CLIENT_SCHEMA_FILES)
