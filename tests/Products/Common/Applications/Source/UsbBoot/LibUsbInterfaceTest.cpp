#include "Products/Common/Applications/Source/UsbBoot/LibUsbInterface.h"

#include <gtest/gtest.h>

#include <thread>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootServer.h"
#include "TestSupport/Updater/UsbBoot/RecordingBootPage.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"

namespace Quorvane::Common {
namespace {

// The boot server on libusb itself. Where libusb starts here, it finds no
// boot device and Cancel ends the run; where it cannot start (no USB file
// system, as in some containers), the run ends with its own result and
// line. The test says which it saw.
TEST(LibUsbInterfaceTest, RunsTheServerOnTheRealBus)
{
    int initialised = 0;
    int devices = 0;
    {
        LibUsbInterface probe;
        initialised = probe.Init();
        std::vector<UsbInterface::Device*> list;
        devices = initialised == 0 ? probe.GetDeviceList(list) : 0;
        probe.FreeDeviceList(list);
    }

    LibUsbInterface usb;
    UsbBootAbort abort;
    TestSupport::RecordingConsole console;
    TestSupport::RecordingBootPage page;
    UsbBootServer::Settings settings;
    settings.console = &console;
    UsbBootServer server(usb, abort, settings);
    int result = 0;
    std::thread run([&] { result = server.RunUsbBootServer(page); });
    if (initialised == 0) {
        std::cout << "libusb started with " << devices << " devices on the bus; Cancel ends the search\n";
        EXPECT_TRUE(page.WaitForStatus("Waiting for USB Boot Device..."));
        abort.Set();
        run.join();
        EXPECT_EQ(result, UsbBootServer::kAborted);
        EXPECT_TRUE(console.HasOut("aborting rpi boot search...\n"));
    } else {
        std::cout << "libusb cannot start here (" << initialised << "): the run ends at once\n";
        run.join();
        EXPECT_EQ(result, UsbBootServer::kInitialisationFailed);
        EXPECT_TRUE(console.HasOut("Failed to initialise libUSB\n"));
    }
}

} // namespace
} // namespace Quorvane::Common
