# The RPC server end to end from a Python client: the schema's Python modules
# and a test that talks to the built program as a desktop client does.
#
# The modules are generated into <build>/python under their registered names
# (API/Message/ClientMessages_pb2.py, rpcz/proto/rpcz_pb2.py ...), for the
# service schema, the RPC headers and every file they import.
#
# The interpreter must import zmq and google.protobuf (Debian's python3-zmq
# and python3-protobuf); QUORVANE_CLIENT_PYTHON names one when the python3
# first on the path has neither.

if(NOT QUORVANE_BUILD_TESTS)
  return()
endif()

# zarn_schema_closure(<result> ROOTS <root>... FILES <registered name>...)
# The files and, transitively, what they import; the well-known types that
# ship with protobuf are left out.
function(zarn_schema_closure result)
  cmake_parse_arguments(S "" "" "ROOTS;FILES" ${ARGN})
  set(pending ${S_FILES})
  set(closure)
  while(pending)
    list(POP_FRONT pending name)
    if(name IN_LIST closure OR name MATCHES "^google/protobuf/")
      continue()
    endif()
    list(APPEND closure ${name})
    zarn_find_schema_file(${name} found ${S_ROOTS})
    file(STRINGS ${found} import_lines REGEX "^[ \t]*import[ \t]")
    foreach(line IN LISTS import_lines)
      if(line MATCHES "\"([^\"]+)\"")
        list(APPEND pending ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endwhile()
  list(SORT closure)
  set(${result} ${closure} PARENT_SCOPE)
endfunction()

function(zarn_find_client_python result)
  find_program(zarn_path_python3 python3)
  foreach(candidate IN ITEMS ${QUORVANE_CLIENT_PYTHON} ${zarn_path_python3} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import zmq, google.protobuf"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(${result} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

file(GLOB zarn_service_protos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/core/API/Message/*.proto)
zarn_schema_closure(zarn_python_files ROOTS ${ZARN_SCHEMA_ROOTS}
  FILES ${zarn_service_protos} rpcz/proto/rpcz.proto Products/Common/MainLib/CommonProductMessages.proto)

set(zarn_python_dir ${CMAKE_BINARY_DIR}/python)
set(zarn_python_paths)
foreach(root IN LISTS ZARN_SCHEMA_ROOTS)
  list(APPEND zarn_python_paths --proto_path=${root})
endforeach()
set(zarn_python_physical)
set(zarn_python_outputs)
foreach(name IN LISTS zarn_python_files)
  zarn_find_schema_file(${name} found ${ZARN_SCHEMA_ROOTS})
  list(APPEND zarn_python_physical ${found})
  string(REGEX REPLACE "\\.proto$" "_pb2.py" module ${name})
  list(APPEND zarn_python_outputs ${zarn_python_dir}/${module})
endforeach()

add_custom_command(
  OUTPUT ${zarn_python_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zarn_python_dir}
  COMMAND protobuf::protoc ${zarn_python_paths} --python_out=${zarn_python_dir} ${zarn_python_files}
  DEPENDS ${zarn_python_physical} protobuf::protoc
  COMMENT "Generating Python messages in ${zarn_python_dir}"
  VERBATIM)
add_custom_target(zarn_python_schema ALL DEPENDS ${zarn_python_outputs})

# The product layer's in-process end-to-end tests read values back through
# the same client.
add_dependencies(quorvane_tessal8_product_tests zarn_python_schema)

# Everything the test runs against.
add_custom_target(rpc_server_python_client ALL)
add_dependencies(rpc_server_python_client zarn_python_schema TovikSynth)

zarn_find_client_python(zarn_client_python)
if(NOT zarn_client_python)
  message(WARNING "No python3 with zmq and google.protobuf: the Python client test is not registered "
                  "(install python3-zmq and python3-protobuf, or set QUORVANE_CLIENT_PYTHON)")
  return()
endif()

# zarn_python_program_test(<name> <script> <timeout> [<argument>...]): the
# script of tests/rpcz/python run against the built program (the arguments
# after the program's path), with the generated messages and the test
# support on its path.
function(zarn_python_program_test name script timeout)
  add_test(NAME ${name}
    COMMAND ${zarn_client_python} ${CMAKE_SOURCE_DIR}/tests/rpcz/python/${script} $<TARGET_FILE:TovikSynth> ${ARGN} -v
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${timeout}
    ENVIRONMENT "PYTHONPATH=${zarn_python_dir}:${CMAKE_SOURCE_DIR}/tests/rpcz/python;PYTHONDONTWRITEBYTECODE=1")
endfunction()

zarn_python_program_test(rpc_server_python_client test_server_end_to_end.py 120)

# README.md's Python example, run as it stands against the started program.
zarn_python_program_test(rpc_server_readme_example test_readme_example.py 120 ${CMAKE_SOURCE_DIR}/README.md)

# The sound pages end to end: the program with its panel's control socket,
# the screens against their goldens (`make goldens` writes them).
zarn_python_program_test(SoundPagesEndToEndGolden test_sound_pages_end_to_end.py 180)

# The system and service pages end to end (eight runs of the program):
# normal mode over the front panel's control socket, checked with sqlite3,
# protoc and the RPC client; factory test mode through every stage for both
# keyboards, service and inspection modes, the last over the serial port,
# with the recordings checked through sox; the factory test's entry page and
# OLED patterns and the stats page against their goldens (`make goldens`
# writes them).
add_dependencies(rpc_server_python_client SampleBankWriter FactoryDefaultsWriter)
zarn_python_program_test(SystemPagesEndToEndGolden test_system_pages_end_to_end.py 300)

# The modulation, lane and vector-envelope pages end to end: the program
# with its panel's control socket, driven by a panel script, read back by
# the Python client (one run of the program for the whole script).
zarn_python_program_test(PagesEndToEndGolden_python test_pages_end_to_end.py 240)

# Starts of a system update around the instrument's checks, from a peer that
# speaks the protocol: a connection that never joined, a partial staged
# folder and paths that leave the roots, through StartSystemUpdate and the
# preferences; nothing is installed.
zarn_python_program_test(SystemUpdateRoadsEndToEnd test_system_update_roads.py 120)
