#pragma once

#include "Products/Common/Applications/Source/UsbBoot/UsbInterface.h"

struct libusb_context;

namespace Quorvane::Common {

// The USB calls on libusb 1.0. One object is one session between Init and
// Exit; a device list taken from it is freed with FreeDeviceList.
//
// Opening a device needs write access to its node under /dev/bus/usb; for
// the boot ROM's devices a udev rule gives it to the "plugdev" group.
class LibUsbInterface final : public UsbInterface {
public:
    LibUsbInterface() = default;
    ~LibUsbInterface() override;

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

private:
    libusb_context* mContext = nullptr;
    // libusb's own list behind the last GetDeviceList.
    void* mList = nullptr;
};

} // namespace Quorvane::Common
