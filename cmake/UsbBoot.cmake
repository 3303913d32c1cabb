# USB boot mode of the desktop updater, below its windows: the USB layer
# (libusb 1.0), the boot server, the boot volume (the mount table and
# libblkid), the worker's steps and its thread. It links the system layer
# alone, so it builds and is tested without JUCE; the updater's library
# links it for the boot page.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
quorvane_layer(quorvane_usbboot
  DIRS Products/Common/Applications/Source/UsbBoot
  DEPS quorvane_system PkgConfig::LIBUSB PkgConfig::BLKID
  TEST_DEPS quorvane_usbboot_test_support)

# The tests' stand-ins: an emulated boot ROM behind the USB calls, a fake
# boot volume, a recording console and page, and a program that checks the
# real volume layer inside a mount namespace of its own.
if(QUORVANE_BUILD_TESTS)
  file(GLOB usbboot_test_support_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/TestSupport/Updater/UsbBoot/*.cpp)
  list(FILTER usbboot_test_support_sources EXCLUDE REGEX "Main\\.cpp$")
  add_library(quorvane_usbboot_test_support STATIC ${usbboot_test_support_sources})
  target_include_directories(quorvane_usbboot_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(quorvane_usbboot_test_support PUBLIC quorvane_usbboot)
  target_compile_options(quorvane_usbboot_test_support PRIVATE ${QUORVANE_WARNINGS})

  add_executable(UsbBootVolumeCheck tests/TestSupport/Updater/UsbBoot/VolumeCheckMain.cpp)
  target_link_libraries(UsbBootVolumeCheck PRIVATE quorvane_usbboot)
  target_compile_options(UsbBootVolumeCheck PRIVATE ${QUORVANE_WARNINGS})
  # Times an emulated run with the program's own pauses, stage by stage.
  add_executable(UsbBootStageTimes tests/TestSupport/Updater/UsbBoot/StageTimesMain.cpp)
  target_link_libraries(UsbBootStageTimes PRIVATE quorvane_usbboot_test_support)
  target_compile_options(UsbBootStageTimes PRIVATE ${QUORVANE_WARNINGS})

  if(TARGET quorvane_usbboot_tests)
    add_dependencies(quorvane_usbboot_tests UsbBootVolumeCheck)
    target_compile_definitions(quorvane_usbboot_tests PRIVATE
      USB_BOOT_VOLUME_CHECK_PATH="$<TARGET_FILE:UsbBootVolumeCheck>")
  endif()
endif()
