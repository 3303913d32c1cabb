#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "Products/Common/Applications/Source/UsbBoot/BootVolumes.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"

namespace Quorvane::TestSupport {

// The whole instrument in USB boot mode, for runs of the program: each boot
// run finds it in its boot ROM again (a fresh emulated ROM at each session),
// and once it has been booted and has left the bus it shows its boot
// storage, the folder `root`, as the boot volume until that is unmounted.
class EmulatedBootModule final : public Common::UsbInterface, public Common::BootVolumes {
public:
    EmulatedBootModule(EmulatedBootRom::Settings settings, std::filesystem::path root);

    // UsbInterface, on the ROM of the current session.
    int Init() override;
    void SetLogLevel(int level) override;
    void Exit() override;
    int GetDeviceList(std::vector<Device*>& devices) override;
    void FreeDeviceList(std::vector<Device*>& devices) override;
    int GetDeviceDescriptor(Device* device, DeviceDescriptor& descriptor) override;
    int Open(Device* device, Handle*& handle) override;
    void Close(Handle* handle) override;
    int GetActiveConfigInterfaceCount(Handle* handle, int& interfaceCount) override;
    int GetDeviceDescriptor(Handle* handle, DeviceDescriptor& descriptor) override;
    int ClaimInterface(Handle* handle, int interfaceNumber) override;
    int ControlTransfer(Handle* handle, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint8_t* data, std::uint16_t length, unsigned timeoutMs) override;
    int BulkTransfer(Handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                     unsigned timeoutMs) override;

    // BootVolumes: the folder, once the module has booted.
    std::optional<std::filesystem::path> FindBootVolume() override;
    bool FlushBootVolume(const std::filesystem::path& root) override;

private:
    EmulatedBootRom& Rom();

    const EmulatedBootRom::Settings mSettings;
    const std::filesystem::path mRoot;
    std::mutex mMutex;
    std::unique_ptr<EmulatedBootRom> mRom;
    bool mMounted = false;
};

} // namespace Quorvane::TestSupport
