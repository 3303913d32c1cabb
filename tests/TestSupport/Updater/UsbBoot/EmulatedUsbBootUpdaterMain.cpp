// tessaloom Updater with an emulated instrument in USB boot mode in place of
// the USB bus and its boot volume: the program the USB boot program tests
// drive as a user does. The instrument's boot storage is the folder named
// by USB_BOOT_VOLUME_ROOT; the pauses are the tests' short ones.

#include <cstdlib>
#include <memory>

#include "Products/Common/Applications/Source/RpiBootComponent.h"
#include "Products/Common/Applications/Source/TessaloomUpdaterApplication.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootModule.h"
#include "TestSupport/Updater/UsbBoot/ShortTiming.h"

namespace Quorvane::TestSupport {

class EmulatedUsbBootUpdater final : public Tessaloom::TessaloomUpdaterApplication {
public:
    void initialise(const juce::String& commandLine) override
    {
        Tessaloom::TessaloomUpdaterApplication::initialise(commandLine);
        const char* root = std::getenv("USB_BOOT_VOLUME_ROOT");
        auto* main = dynamic_cast<Common::UpdaterMainComponent*>(GetMainComponent());
        if (root == nullptr || main == nullptr) {
            std::fprintf(stderr, "USB_BOOT_VOLUME_ROOT is not set or the window is missing\n");
            std::exit(2);
        }
        EmulatedBootRom::Settings settings;
        settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
        mModule = std::make_unique<EmulatedBootModule>(settings, root);
        Common::RpiBootComponent& page = main->GetUsbBootPage();
        Common::UsbBootInstall::Environment environment = page.GetEnvironment();
        environment.usb = mModule.get();
        environment.volumes = mModule.get();
        environment.server.timing = ShortTiming();
        page.SetEnvironment(environment);
    }

    void shutdown() override
    {
        Tessaloom::TessaloomUpdaterApplication::shutdown();
        mModule.reset();
    }

private:
    std::unique_ptr<EmulatedBootModule> mModule;
};

} // namespace Quorvane::TestSupport

START_JUCE_APPLICATION(Quorvane::TestSupport::EmulatedUsbBootUpdater)
