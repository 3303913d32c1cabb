# USB boot mode in the updater program: the program with an emulated
# instrument in USB boot mode in place of the USB bus and its boot volume,
# and the tests that drive it under Xvfb as a user does.
if(QUORVANE_BUILD_TESTS)
  # The page's tests capture the window.
  add_dependencies(quorvane_updater_tests WindowCapture)

  add_executable(tessaloom_updater_emulated_usb_boot
    tests/TestSupport/Updater/UsbBoot/EmulatedUsbBootUpdaterMain.cpp)
  target_include_directories(tessaloom_updater_emulated_usb_boot PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tessaloom_updater_emulated_usb_boot PRIVATE quorvane_updater quorvane_usbboot_test_support)
  target_compile_options(tessaloom_updater_emulated_usb_boot PRIVATE ${QUORVANE_WARNINGS})

  add_executable(tessaloom_updater_usb_boot_program_tests
    tests/Products/Common/Applications/Program/UsbBootProgramTest.cpp)
  target_link_libraries(tessaloom_updater_usb_boot_program_tests PRIVATE
    quorvane_updater_test_support quorvane_usbboot_test_support GTest::gtest GTest::gtest_main)
  target_compile_options(tessaloom_updater_usb_boot_program_tests PRIVATE ${QUORVANE_WARNINGS})
  target_compile_definitions(tessaloom_updater_usb_boot_program_tests PRIVATE
    EMULATED_USB_BOOT_UPDATER_PATH="$<TARGET_FILE:tessaloom_updater_emulated_usb_boot>"
    USB_BOOT_RESOURCE_DIR="${CMAKE_BINARY_DIR}/generated/updater-resources")
  add_dependencies(tessaloom_updater_usb_boot_program_tests tessaloom_updater_emulated_usb_boot WindowCapture)
  gtest_discover_tests(tessaloom_updater_usb_boot_program_tests
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endif()
