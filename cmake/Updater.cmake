# The desktop updater, "tessaloom Updater": JUCE compiled once, the embedded
# resources, the updater's library, the program and their tests.
#
# The updater links the client-side layers only: the system layer, the
# data-type tables, the desktop client's schema and JUCE. Nothing of the
# instrument's engine, database, MIDI or product layers.

find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation)
# The DNS-SD interface's header only: the library itself is loaded at run
# time, never linked.
pkg_check_modules(DNSSD REQUIRED avahi-compat-libdns_sd)

# JUCE's modules are interface targets that compile their sources again in
# every target that links them. Here they are compiled once, with one module
# configuration, into one static library that the updater's library, the
# program, the resource writer and every updater test link. JUCE's sources
# are built without the project's warnings, at -O1 (windows and controls, no
# signal path): they are most of the updater's build time.
set(QUORVANE_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra)
set(quorvane_juce_sources)
set(quorvane_juce_definitions
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_DARK_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  # The program uses only the asynchronous forms of boxes and dialogs; the
  # tests run the message loop until a condition holds.
  JUCE_MODAL_LOOPS_PERMITTED=1
  LINUX=1)
foreach(module IN LISTS QUORVANE_JUCE_MODULES)
  list(APPEND quorvane_juce_sources ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
  list(APPEND quorvane_juce_definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
add_library(quorvane_juce STATIC ${quorvane_juce_sources})
target_include_directories(quorvane_juce SYSTEM PUBLIC ${JUCE_MODULES_DIR})
target_compile_definitions(quorvane_juce PUBLIC ${quorvane_juce_definitions})
target_compile_options(quorvane_juce PRIVATE -O1 -g0 -w)
target_link_libraries(quorvane_juce PUBLIC
  juce::pkgconfig_juce_graphics_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  z rt ${CMAKE_DL_LIBS} Threads::Threads)

# The resources' writer: the stand-in logos and icon, the boot configuration,
# the recovery image, the boot-partition archive and the update package (a
# zip whose install.info carries the digests of its entries). The network
# update's tests write variants of the package with it.
add_executable(UpdaterResourceWriter
  tools/UpdaterResourceWriter/UpdaterResourceWriterMain.cpp
  tools/UpdaterResourceWriter/UpdatePackageWriter.cpp
  tools/UpdaterResourceWriter/StandInImages.cpp
  tools/UpdaterResourceWriter/BootFilesWriter.cpp)
target_include_directories(UpdaterResourceWriter PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(UpdaterResourceWriter PRIVATE quorvane_juce Poco::Foundation)
target_compile_options(UpdaterResourceWriter PRIVATE ${QUORVANE_WARNINGS})

# The font is Debian's Roboto (fonts-roboto-unhinted).
set(QUORVANE_ROBOTO_FONT /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  CACHE FILEPATH "Roboto Regular, embedded as the updater's typeface")
if(NOT EXISTS ${QUORVANE_ROBOTO_FONT})
  message(FATAL_ERROR "${QUORVANE_ROBOTO_FONT} is missing (Debian: fonts-roboto-unhinted)")
endif()

set(updater_resource_dir ${CMAKE_BINARY_DIR}/generated/updater-resources)
set(updater_written_resources
  ${updater_resource_dir}/config.txt
  ${updater_resource_dir}/SystemUpdaterIcon.png
  ${updater_resource_dir}/ZarnLogo-large.png
  ${updater_resource_dir}/tessaloom_2.1.0.zip
  ${updater_resource_dir}/bootRestore.zip
  ${updater_resource_dir}/TessaloomLogo-medium.png
  ${updater_resource_dir}/scriptexecute.img
  ${updater_resource_dir}/ZarnLogo-small.png)
add_custom_command(
  OUTPUT ${updater_written_resources}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${updater_resource_dir}
  COMMAND UpdaterResourceWriter all ${updater_resource_dir} --font ${QUORVANE_ROBOTO_FONT}
  DEPENDS UpdaterResourceWriter ${QUORVANE_ROBOTO_FONT}
  COMMENT "Writing the updater's stand-in resources"
  VERBATIM)
add_custom_command(
  OUTPUT ${updater_resource_dir}/Roboto-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${updater_resource_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUORVANE_ROBOTO_FONT} ${updater_resource_dir}/Roboto-Regular.ttf
  DEPENDS ${QUORVANE_ROBOTO_FONT}
  VERBATIM)

# Compiled in by JUCE's resource tool, in the order of the resource table.
set(updater_resources
  ${updater_resource_dir}/config.txt
  ${updater_resource_dir}/SystemUpdaterIcon.png
  ${updater_resource_dir}/ZarnLogo-large.png
  ${updater_resource_dir}/tessaloom_2.1.0.zip
  ${updater_resource_dir}/Roboto-Regular.ttf
  ${updater_resource_dir}/bootRestore.zip
  ${updater_resource_dir}/TessaloomLogo-medium.png
  ${updater_resource_dir}/scriptexecute.img
  ${updater_resource_dir}/ZarnLogo-small.png)
set(updater_binary_dir ${CMAKE_BINARY_DIR}/generated/updater-binary-data)
set(updater_binary_sources)
list(LENGTH updater_resources updater_resource_count)
foreach(index RANGE 1 ${updater_resource_count})
  list(APPEND updater_binary_sources ${updater_binary_dir}/BinaryData${index}.cpp)
endforeach()
string(REPLACE ";" "\n" updater_resource_lines "${updater_resources}")
file(WRITE ${CMAKE_BINARY_DIR}/generated/updater-resource-list.txt "${updater_resource_lines}\n")
add_custom_command(
  OUTPUT ${updater_binary_sources} ${updater_binary_dir}/UpdaterBinaryData.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${updater_binary_dir}
  COMMAND juce::juceaide binarydata UpdaterBinaryData UpdaterBinaryData.h ${updater_binary_dir}
          ${CMAKE_BINARY_DIR}/generated/updater-resource-list.txt
  DEPENDS ${updater_resources} ${CMAKE_BINARY_DIR}/generated/updater-resource-list.txt
  COMMENT "Compiling the updater's resources"
  VERBATIM)
add_library(quorvane_updater_resources STATIC ${updater_binary_sources})
target_include_directories(quorvane_updater_resources PUBLIC ${updater_binary_dir})
target_compile_options(quorvane_updater_resources PRIVATE -O0 -g0)

# The texts of the Device menu and the address a user types: plain C++ (no
# JUCE), so that their fuzz target links them alone.
set(QUORVANE_DEVICE_TEXT_FILES
  Products/Common/Applications/Source/DeviceAddress.cpp
  Products/Common/Applications/Source/DeviceMenuText.cpp)
quorvane_layer(quorvane_device_texts FILES ${QUORVANE_DEVICE_TEXT_FILES})

# The updater's code: shell, context, window and look, resources, About,
# discovery over the DNS-SD binding, the device connection and the USB boot
# page (over the USB boot layer).
quorvane_layer(quorvane_updater
  DIRS Products/Common/Applications/Source
  EXCLUDE ${QUORVANE_DEVICE_TEXT_FILES}
  DEPS quorvane_juce quorvane_updater_resources quorvane_system quorvane_datatypes quorvane_device_texts
       quorvane_client zarn_client_schema quorvane_tessal8_modulation_source_names
       quorvane_usbboot Poco::Foundation ${CMAKE_DL_LIBS}
  TEST_DEPS quorvane_updater_test_support quorvane_usbboot_test_support quorvane_client_scripted_server)
target_include_directories(quorvane_updater SYSTEM PUBLIC ${DNSSD_INCLUDE_DIRS})

# The program: JUCE's application entry on the updater's library.
add_executable(tessaloom_updater Products/Common/Applications/Program/TessaloomUpdaterMain.cpp)
set_target_properties(tessaloom_updater PROPERTIES OUTPUT_NAME "tessaloom Updater")
target_link_libraries(tessaloom_updater PRIVATE quorvane_updater)
target_compile_options(tessaloom_updater PRIVATE ${QUORVANE_WARNINGS})

# Captures an X window (or the screen) as a PNG, for the tests' screenshots.
add_executable(WindowCapture tools/WindowCapture/WindowCaptureMain.cpp)
target_link_libraries(WindowCapture PRIVATE quorvane_juce X11)
target_compile_options(WindowCapture PRIVATE ${QUORVANE_WARNINGS})

# What the updater's tests share: a display of their own (Xvfb), the message
# loop run until a condition holds, the fake DNS-SD library and a scripted
# client.
if(QUORVANE_BUILD_TESTS)
  file(GLOB updater_test_support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/TestSupport/Updater/*.cpp)
  add_library(quorvane_updater_test_support STATIC ${updater_test_support_sources})
  target_include_directories(quorvane_updater_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(quorvane_updater_test_support PUBLIC quorvane_updater GTest::gtest)
  target_compile_options(quorvane_updater_test_support PRIVATE ${QUORVANE_WARNINGS})
  target_compile_definitions(quorvane_updater_test_support PUBLIC
    UPDATER_PROGRAM_PATH="$<TARGET_FILE:tessaloom_updater>"
    WINDOW_CAPTURE_PATH="$<TARGET_FILE:WindowCapture>"
    UPDATER_RESOURCE_WRITER_PATH="$<TARGET_FILE:UpdaterResourceWriter>"
    UPDATER_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output/updater")
endif()

# The program itself under Xvfb, driven with xdotool, with screenshots.
if(QUORVANE_BUILD_TESTS)
  add_executable(tessaloom_updater_program_tests
    tests/Products/Common/Applications/Program/UpdaterProgramTest.cpp)
  target_link_libraries(tessaloom_updater_program_tests PRIVATE quorvane_updater_test_support
    quorvane_client_scripted_server quorvane_test_build_paths GTest::gtest GTest::gtest_main)
  target_compile_options(tessaloom_updater_program_tests PRIVATE ${QUORVANE_WARNINGS})
  # The instrument the updater connects to is the real program, started as
  # `make run` starts it.
  target_compile_definitions(tessaloom_updater_program_tests PRIVATE QUORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(tessaloom_updater_program_tests tessaloom_updater WindowCapture TovikSynth SampleBankWriter
    FactoryDefaultsWriter)
  gtest_discover_tests(tessaloom_updater_program_tests
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endif()

# The network update against the real TovikSynth, the updater's application
# in the test's process with the client library.
if(QUORVANE_BUILD_TESTS)
  add_executable(tessaloom_updater_network_update_tests
    tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateEndToEndTest.cpp
    tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFreeSpaceTest.cpp
    tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateInterruptionTest.cpp
    tests/Products/Common/Applications/NetworkUpdate/SupervisedUpdateEndToEndTest.cpp)
  target_include_directories(tessaloom_updater_network_update_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tests/core/API/Client)
  target_link_libraries(tessaloom_updater_network_update_tests PRIVATE quorvane_updater_test_support
    quorvane_client_scripted_server quorvane_test_build_paths GTest::gtest GTest::gtest_main)
  target_compile_options(tessaloom_updater_network_update_tests PRIVATE ${QUORVANE_WARNINGS})
  target_compile_definitions(tessaloom_updater_network_update_tests PRIVATE QUORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The updater's application in a process of its own, for the cases that
  # kill the updater.
  add_executable(NetworkUpdateUpdaterProcess
    tests/Products/Common/Applications/NetworkUpdate/UpdaterProcessMain.cpp)
  target_link_libraries(NetworkUpdateUpdaterProcess PRIVATE quorvane_updater_test_support)
  target_compile_options(NetworkUpdateUpdaterProcess PRIVATE ${QUORVANE_WARNINGS})
  target_compile_definitions(tessaloom_updater_network_update_tests PRIVATE
    NETWORK_UPDATE_UPDATER_PROCESS_PATH="$<TARGET_FILE:NetworkUpdateUpdaterProcess>")
  add_dependencies(tessaloom_updater_network_update_tests TovikSynth TovikBoot SampleBankWriter FactoryDefaultsWriter
    WindowCapture NetworkUpdateUpdaterProcess)
  gtest_discover_tests(tessaloom_updater_network_update_tests
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 240)
endif()
