#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane::Common {

// The USB calls the boot server makes, in libusb 1.0's terms: one session
// (initialise, log level, exit), the device list, a device's descriptor and
// its active configuration's interface count, open and close, claiming an
// interface, and control and bulk transfers. The program's backend is
// libusb itself (LibUsbInterface); the tests put an emulated boot ROM
// behind the same calls.
//
// Results are libusb's: 0 or a count on success, a negative error code
// (the constants below) on failure.
class UsbInterface {
public:
    // A device of the last device list; valid until that list is freed.
    struct Device;
    // An open device.
    struct Handle;

    struct DeviceDescriptor {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::uint8_t serialNumberIndex = 0;
    };

    // libusb's error codes.
    static constexpr int kErrorIo = -1;
    static constexpr int kErrorInvalidParam = -2;
    static constexpr int kErrorAccess = -3;
    static constexpr int kErrorNoDevice = -4;
    static constexpr int kErrorNotFound = -5;
    static constexpr int kErrorBusy = -6;
    static constexpr int kErrorTimeout = -7;
    static constexpr int kErrorOverflow = -8;
    static constexpr int kErrorPipe = -9;
    static constexpr int kErrorInterrupted = -10;
    static constexpr int kErrorNoMemory = -11;
    static constexpr int kErrorNotSupported = -12;
    static constexpr int kErrorOther = -99;

    // Request types of control transfers: vendor requests, host to device
    // and device to host.
    static constexpr std::uint8_t kVendorOut = 0x40;
    static constexpr std::uint8_t kVendorIn = 0xC0;

    virtual ~UsbInterface() = default;

    // Starts a session; 0 or an error.
    virtual int Init() = 0;
    virtual void SetLogLevel(int level) = 0;
    // Ends the session.
    virtual void Exit() = 0;

    // Replaces `devices` with the devices on the bus; their count or an
    // error (`devices` is then empty). The devices stay valid until
    // FreeDeviceList.
    virtual int GetDeviceList(std::vector<Device*>& devices) = 0;
    virtual void FreeDeviceList(std::vector<Device*>& devices) = 0;
    virtual int GetDeviceDescriptor(Device* device, DeviceDescriptor& descriptor) = 0;

    // Opens `device` into `handle`; 0 or an error (kErrorAccess when the
    // device node may not be written).
    virtual int Open(Device* device, Handle*& handle) = 0;
    virtual void Close(Handle* handle) = 0;
    // The number of interfaces of the open device's active configuration;
    // 0 or an error (no descriptor).
    virtual int GetActiveConfigInterfaceCount(Handle* handle, int& interfaceCount) = 0;
    virtual int GetDeviceDescriptor(Handle* handle, DeviceDescriptor& descriptor) = 0;
    virtual int ClaimInterface(Handle* handle, int interfaceNumber) = 0;

    // A control transfer of `length` bytes to or from `data`: the count
    // moved or an error.
    virtual int ControlTransfer(Handle* handle, std::uint8_t requestType, std::uint8_t request,
                                std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                std::uint16_t length, unsigned timeoutMs) = 0;
    // A bulk transfer of `length` bytes to or from `data` on `endpoint`;
    // `transferred` gets the count moved. 0 or an error.
    virtual int BulkTransfer(Handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                             int& transferred, unsigned timeoutMs) = 0;
};

} // namespace Quorvane::Common
