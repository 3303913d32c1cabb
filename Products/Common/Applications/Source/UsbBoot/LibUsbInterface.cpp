/*
 * Forwards the USB interface's calls to libusb and keeps the session's context and its current
 * device list. The interface's device and handle pointers are libusb's own, only cast, so their
 * lifetimes follow libusb's rules. Init comes before listing; a device is opened while its list is
 * still held, and an open handle then outlives the list. Results are libusb's codes, passed on
 * unchanged.
 */
#include "Products/Common/Applications/Source/UsbBoot/LibUsbInterface.h"

#include <libusb.h>

namespace Quorvane::Common {

namespace {

libusb_device* ToDevice(UsbInterface::Device* device)
{
    return reinterpret_cast<libusb_device*>(device);
}

libusb_device_handle* ToHandle(UsbInterface::Handle* handle)
{
    return reinterpret_cast<libusb_device_handle*>(handle);
}

void Copy(const libusb_device_descriptor& from, UsbInterface::DeviceDescriptor& to)
{
    to.vendorId = from.idVendor;
    to.productId = from.idProduct;
    to.serialNumberIndex = from.iSerialNumber;
}

} // namespace

LibUsbInterface::~LibUsbInterface()
{
    Exit();
}

int LibUsbInterface::Init()
{
    // A repeated Init keeps the running session and reports success.
    if (mContext != nullptr)
        return 0;
    return libusb_init(&mContext);
}

void LibUsbInterface::SetLogLevel(int level)
{
    // Has no effect before Init; a null context would address libusb's default one.
    if (mContext != nullptr)
        libusb_set_option(mContext, LIBUSB_OPTION_LOG_LEVEL, level);
}

// The list goes before the context it came from. Both pointers are reset, so the destructor may
// follow an explicit Exit. Open handles are not tracked here, and the caller must close them
// first.
void LibUsbInterface::Exit()
{
    if (mList != nullptr) {
        libusb_free_device_list(static_cast<libusb_device**>(mList), 1);
        mList = nullptr;
    }
    if (mContext != nullptr) {
        libusb_exit(mContext);
        mContext = nullptr;
    }
}

int LibUsbInterface::GetDeviceList(std::vector<Device*>& devices)
{
    devices.clear();
    if (mContext == nullptr)
        return LIBUSB_ERROR_OTHER;
    // A new listing releases the one before it, so device pointers from the earlier call must no
    // longer be used unless a handle keeps the device open.
    if (mList != nullptr) {
        libusb_free_device_list(static_cast<libusb_device**>(mList), 1);
        mList = nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(mContext, &list);
    // A negative count is libusb's error code; the vector is then empty and no list is held.
    if (count < 0)
        return static_cast<int>(count);
    // Kept even for a count of 0, because libusb allocates the array in that case too.
    mList = list;
    devices.reserve(static_cast<std::size_t>(count));
    for (ssize_t i = 0; i < count; ++i)
        devices.push_back(reinterpret_cast<Device*>(list[i]));
    return static_cast<int>(count);
}

void LibUsbInterface::FreeDeviceList(std::vector<Device*>& devices)
{
    devices.clear();
    if (mList != nullptr) {
        // The 1 also drops the list's reference to each device.
        libusb_free_device_list(static_cast<libusb_device**>(mList), 1);
        mList = nullptr;
    }
}

int LibUsbInterface::GetDeviceDescriptor(Device* device, DeviceDescriptor& descriptor)
{
    libusb_device_descriptor raw{};
    const int result = libusb_get_device_descriptor(ToDevice(device), &raw);
    // On an error the caller's descriptor stays as it was.
    if (result == 0)
        Copy(raw, descriptor);
    return result;
}

int LibUsbInterface::Open(Device* device, Handle*& handle)
{
    libusb_device_handle* raw = nullptr;
    const int result = libusb_open(ToDevice(device), &raw);
    // Null after a failure, which Close accepts.
    handle = result == 0 ? reinterpret_cast<Handle*>(raw) : nullptr;
    return result;
}

void LibUsbInterface::Close(Handle* handle)
{
    if (handle != nullptr)
        libusb_close(ToHandle(handle));
}

int LibUsbInterface::GetActiveConfigInterfaceCount(Handle* handle, int& interfaceCount)
{
    libusb_config_descriptor* config = nullptr;
    const int result = libusb_get_active_config_descriptor(libusb_get_device(ToHandle(handle)), &config);
    if (result != 0)
        return result;
    // Copied out before the descriptor, which libusb allocated, is freed. On an error the count is
    // left unchanged.
    interfaceCount = config->bNumInterfaces;
    libusb_free_config_descriptor(config);
    return 0;
}

int LibUsbInterface::GetDeviceDescriptor(Handle* handle, DeviceDescriptor& descriptor)
{
    // libusb_get_device adds no reference, so nothing is released here; the open handle keeps the
    // device alive.
    return GetDeviceDescriptor(reinterpret_cast<Device*>(libusb_get_device(ToHandle(handle))), descriptor);
}

int LibUsbInterface::ClaimInterface(Handle* handle, int interfaceNumber)
{
    return libusb_claim_interface(ToHandle(handle), interfaceNumber);
}

int LibUsbInterface::ControlTransfer(Handle* handle, std::uint8_t requestType, std::uint8_t request,
                                     std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                     std::uint16_t length, unsigned timeoutMs)
{
    // Returns the number of bytes transferred, or a negative code; BulkTransfer instead returns 0
    // on success and gives the count apart.
    return libusb_control_transfer(ToHandle(handle), requestType, request, value, index, data, length, timeoutMs);
}

int LibUsbInterface::BulkTransfer(Handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                                  int& transferred, unsigned timeoutMs)
{
    // Gives the count a defined value if the call fails early. After a time-out it can be above 0,
    // as part of the data may have moved.
    transferred = 0;
    return libusb_bulk_transfer(ToHandle(handle), endpoint, data, length, &transferred, timeoutMs);
}

} // namespace Quorvane::Common
