/*
 * Boots a Broadcom device over USB in two passes. RunUsbBootServer searches for a known device;
 * one still in its boot ROM gets the second stage from SendBootCode and is then searched for
 * again, and one already running that stage has its file requests answered by ServeFiles, which
 * completes the run. FindBootDevice records the chip type and prepares the code and its length
 * message, which later steps rely on. Transfers to the device go through WriteToDevice, which
 * announces a length before the data. The abort flag cuts pauses short and is checked between
 * steps.
 */
#include "Products/Common/Applications/Source/UsbBoot/UsbBootServer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>

#include "Products/Common/Applications/Source/UsbBoot/SecondStageRequest.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootStatusSink.h"

namespace Quorvane::Common {

namespace {

std::string FormatText(const char* format, va_list arguments)
{
    char buffer[512];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0)
        return {};
    // vsnprintf returns the length the full text would have had: for 600 it stored 511 characters
    // and a zero, so min(600, 511) keeps the copy inside the buffer.
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// Bytes FF FF FF FF give -1; the unsigned casts keep the top byte's shift from overflowing.
std::int32_t ReadInt32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool IsBootProduct(std::uint16_t productId)
{
    for (std::uint16_t id : UsbBootServer::kProductIds) {
        if (id == productId)
            return true;
    }
    return false;
}

// The serial number index tells the two stages apart: 0 or 3 means the boot ROM is waiting for
// code, anything else that the second stage is asking for files.
bool IsBootRomIndex(int serialNumberIndex)
{
    return serialNumberIndex == 0 || serialNumberIndex == 3;
}

} // namespace

UsbBootServer::UsbBootServer(UsbInterface& usb, UsbBootAbort& abort)
    : UsbBootServer(usb, abort, Settings{})
{
}

UsbBootServer::UsbBootServer(UsbInterface& usb, UsbBootAbort& abort, Settings settings)
    : mUsb(usb)
    , mAbort(abort)
    , mSettings(std::move(settings))
    , mConsole(mSettings.console != nullptr ? *mSettings.console : UsbBootConsole::Standard())
{
}

UsbBootServer::~UsbBootServer() = default;

void UsbBootServer::Out(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    mConsole.Out(text);
}

void UsbBootServer::Err(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    mConsole.Err(text);
}

// Each return after a successful Init goes through here, so Exit matches it once. Callers close
// their device handle first.
int UsbBootServer::EndRun(int result)
{
    mOpenFile.reset();
    mUsb.Exit();
    return result;
}

// Returns kCompleted, kAborted, kFailed or kInitialisationFailed. A failed Init returns directly,
// since there is nothing to shut down yet.
int UsbBootServer::RunUsbBootServer(UsbBootStatusSink& page)
{
    if (mUsb.Init() != 0) {
        Out("Failed to initialise libUSB\n");
        return kInitialisationFailed;
    }
    mUsb.SetLogLevel(0);
    page.SetBootStatus("Waiting for USB Boot Device...", UsbBootStatusSink::kWaitingForDevice);

    // One turn per stage: the device is searched for, handled and closed, and a boot ROM device
    // leads to another turn.
    for (;;) {
        Out("Waiting for BCM2835/6/7/2711...\n");
        UsbInterface::Handle* handle = nullptr;
        int serialNumberIndex = 0;
        for (;;) {
            const FoundDevice found = FindBootDevice();
            if (found.failed)
                return EndRun(kFailed);
            if (found.handle != nullptr) {
                int interfaceCount = 0;
                if (mUsb.GetActiveConfigInterfaceCount(found.handle, interfaceCount) != 0) {
                    Out("Failed to read config descriptor\n");
                    mUsb.Close(found.handle);
                    return EndRun(kFailed);
                }
                // A device with one interface is used through interface 0 and endpoint 1; with
                // more, through interface 1 and endpoint 3. WriteToDevice uses the endpoint chosen
                // here.
                mBulkEndpoint = interfaceCount == 1 ? 1 : 3;
                UsbInterface::DeviceDescriptor descriptor;
                // A device that cannot be claimed or described is closed and handle stays null, so
                // the search goes on after a pause instead of ending the run.
                if (mUsb.ClaimInterface(found.handle, interfaceCount == 1 ? 0 : 1) != 0) {
                    mUsb.Close(found.handle);
                    Out("Failed to claim interface\n");
                } else if (mUsb.GetDeviceDescriptor(found.handle, descriptor) != 0) {
                    mUsb.Close(found.handle);
                } else {
                    handle = found.handle;
                    serialNumberIndex = descriptor.serialNumberIndex;
                    page.SetBootStatus("Found serial number " + std::to_string(serialNumberIndex),
                                       UsbBootStatusSink::kDeviceFound);
                }
            }
            if (handle == nullptr)
                mAbort.Wait(mSettings.timing.searchRetryMs);
            // The flag is tested even when a device was just found, so a claimed handle may have
            // to be closed here.
            if (mAbort.IsSet()) {
                Out("aborting rpi boot search...\n");
                if (handle != nullptr)
                    mUsb.Close(handle);
                return EndRun(kAborted);
            }
            if (handle != nullptr)
                break;
        }

        if (!IsBootRomIndex(serialNumberIndex)) {
            page.SetBootStatus("Waiting for boot...", UsbBootStatusSink::kServingFiles);
            Out("Second stage boot server\n");
            ServeFiles(handle);
        } else {
            page.SetBootStatus("Sending bootcode.bin...", UsbBootStatusSink::kSendingBootCode);
            Out("Sending bootcode.bin\n");
            SendBootCode(handle);
        }
        mUsb.Close(handle);
        mAbort.Wait(mSettings.timing.afterStageMs);
        // After the boot code is sent, the device is expected back with a different serial number
        // index, so the search starts afresh.
        if (IsBootRomIndex(serialNumberIndex))
            continue;

        page.SetBootStatus("USB Boot Complete.", UsbBootStatusSink::kBootComplete);
        return EndRun(kCompleted);
    }
}

// Has three results: a handle for an opened device; no handle and failed unset, where the caller
// searches again; or failed set, which ends the run.
UsbBootServer::FoundDevice UsbBootServer::FindBootDevice()
{
    std::vector<UsbInterface::Device*> devices;
    if (mUsb.GetDeviceList(devices) < 0)
        return {};
    UsbInterface::Device* bootDevice = nullptr;
    UsbInterface::DeviceDescriptor descriptor;
    for (UsbInterface::Device* device : devices) {
        if (mUsb.GetDeviceDescriptor(device, descriptor) == 0 && descriptor.vendorId == kVendorId &&
            IsBootProduct(descriptor.productId)) {
            // Stopping at the first match also keeps descriptor filled with this device's values,
            // which are read below.
            bootDevice = device;
            break;
        }
    }
    if (bootDevice == nullptr) {
        mUsb.FreeDeviceList(devices);
        return {};
    }

    // This must be set before OpenBootFile, which picks the permitted names by it. It stays in
    // force for the requests ServeFiles handles later.
    mBcm2711 = descriptor.productId == kBcm2711ProductId;
    const char* const name = mBcm2711 ? "bootcode4.bin" : "bootcode.bin";
    std::unique_ptr<BootFileCopy> file = OpenBootFile(name);
    if (file == nullptr) {
        Err("Failed to open %s\n", name);
        mUsb.FreeDeviceList(devices);
        return {nullptr, true};
    }
    std::string code;
    bool read = false;
    try {
        // The size limit lets later code pass the length as an int without overflow.
        read = file->ReadAll(code) && code.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        if (!read)
            Out("Failed to read second stage\n");
    } catch (const std::bad_alloc&) {
        Out("Failed to allocate memory\n");
    }
    if (!read) {
        Err("Failed to prepare the second stage bootcode\n");
        mUsb.FreeDeviceList(devices);
        return {nullptr, true};
    }
    mBootCode = std::move(code);
    const auto length = static_cast<std::uint32_t>(mBootCode.size());
    // The length goes little-endian into the first four bytes and the rest stays zero: 50000 is
    // 0xC350, stored as 50 C3 00 00.
    mBootMessage.fill(0);
    for (int i = 0; i < 4; ++i)
        mBootMessage[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    file.reset();

    mAbort.Wait(mSettings.timing.beforeOpenMs);
    UsbInterface::Handle* handle = nullptr;
    const int opened = mUsb.Open(bootDevice, handle);
    // The list is freed after Open because bootDevice is one of its entries.
    mUsb.FreeDeviceList(devices);
    // Missing permission will not cure itself, so it ends the run. Other open errors count as no
    // device found and are tried again.
    if (opened == UsbInterface::kErrorAccess) {
        Out("Permission to access USB device denied. Make sure you are a member of the plugdev group.\n");
        return {nullptr, true};
    }
    if (opened != 0)
        return {};
    return {handle, false};
}

// Sends the length message, then the code, then reads a four-byte answer in which 0 means success.
// The message and code must be ready from FindBootDevice.
int UsbBootServer::SendBootCode(UsbInterface::Handle* handle)
{
    int sent = WriteToDevice(handle, mBootMessage.data(), static_cast<int>(mBootMessage.size()));
    if (sent != static_cast<int>(mBootMessage.size())) {
        Out("Failed to write correct length, returned %d\n", sent);
        return -1;
    }
    const int size = static_cast<int>(mBootCode.size());
    sent = WriteToDevice(handle, reinterpret_cast<const std::uint8_t*>(mBootCode.data()), size);
    if (sent != size)
        return -1;

    mAbort.Wait(mSettings.timing.beforeResultMs);
    std::uint8_t answer[4] = {};
    const int read = ReadFromDevice(handle, answer, sizeof answer);
    // Four bytes are decoded as the device's own result, a negative count is passed on as the USB
    // error, and a short answer of 0 to 3 bytes becomes kErrorIo.
    const std::int32_t result = read == 4 ? ReadInt32(answer) : (read < 0 ? read : UsbInterface::kErrorIo);
    if (result != 0)
        Out("Failed : 0x%x\n", static_cast<unsigned>(result));
    else
        Out("Successful read %d bytes \n", read);
    return result;
}

// Answers requests until the device says it is done, goes away or the run is aborted, all of which
// return 0; a failed transfer or file read, or an unknown command, returns -1.
int UsbBootServer::ServeFiles(UsbInterface::Handle* handle)
{
    int result = 0;
    while (!mAbort.IsSet()) {
        std::uint8_t bytes[SecondStageRequest::kSize] = {};
        const int read = ReadFromDevice(handle, bytes, static_cast<int>(sizeof bytes));
        SecondStageRequest request;
        // The sign is tested first, so a negative count is not converted to a huge size for Parse.
        if (read < 0 || !SecondStageRequest::Parse(bytes, static_cast<std::size_t>(read), request)) {
            // A vanished device or an I/O error ends the session without counting as a failure.
            // Other errors, and answers too short for a command, are retried after a pause.
            if (read == UsbInterface::kErrorNoDevice || read == UsbInterface::kErrorIo)
                break;
            mAbort.Wait(mSettings.timing.requestRetryMs);
            continue;
        }
        // An empty name ends the session whatever the command is, after an announcement of zero
        // bytes.
        if (request.name.empty()) {
            WriteToDevice(handle, nullptr, 0);
            break;
        }

        if (request.command == SecondStageRequest::kGetFileSize) {
            // The file stays open in mOpenFile for the read request that follows; a new size
            // request replaces it.
            mOpenFile = OpenBootFile(request.name);
            if (mOpenFile != nullptr) {
                const std::int64_t size = mOpenFile->Size();
                const auto announced = static_cast<std::uint32_t>(std::max<std::int64_t>(size, 0));
                // The size travels in the transfer's value and index fields, not as data: 70000 is
                // 0x11170, so value is 0x1170 and index is 1.
                if (mUsb.ControlTransfer(handle, UsbInterface::kVendorOut, 0,
                                         static_cast<std::uint16_t>(announced & 0xffff),
                                         static_cast<std::uint16_t>(announced >> 16), nullptr, 0,
                                         kAnnounceTimeoutMs) < 0) {
                    result = -1;
                    break;
                }
            } else {
                WriteToDevice(handle, nullptr, 0);
            }
        } else if (request.command == SecondStageRequest::kReadFile) {
            // A read with no file open is answered with length zero, and the session continues.
            if (mOpenFile == nullptr) {
                WriteToDevice(handle, nullptr, 0);
                continue;
            }
            Out("File read: %s\n", request.name.c_str());
            std::string contents;
            try {
                // The bytes come from the file the last size request opened; the name in this
                // request is used just for the console.
                if (!mOpenFile->ReadAll(contents) ||
                    contents.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                    Out("Failed to read from input file\n");
                    result = -1;
                    break;
                }
            } catch (const std::bad_alloc&) {
                Out("Failed to allocate buffer for file %s\n", request.name.c_str());
                result = -1;
                break;
            }
            // Releasing the file means one size request covers one read; a second read gets length
            // zero.
            mOpenFile.reset();
            const int size = static_cast<int>(contents.size());
            if (WriteToDevice(handle, reinterpret_cast<const std::uint8_t*>(contents.data()), size) != size) {
                Out("Failed to write complete file to USB device\n");
                result = -1;
                break;
            }
        } else if (request.command == SecondStageRequest::kDone) {
            break;
        } else {
            Out("Unknown message\n");
            result = -1;
            break;
        }
    }
    mOpenFile.reset();
    if (result == 0)
        Out("Second stage boot server done\n");
    return result;
}

// Announces the length in a control transfer, then sends the bytes in bulk. Returns the
// announcement's negative error or the number of bytes sent, so callers compare it with size to
// detect a partial write. For size 0 there is just the announcement, and bytes may be null.
int UsbBootServer::WriteToDevice(UsbInterface::Handle* handle, const std::uint8_t* bytes, int size)
{
    size = std::max(size, 0);
    const auto length = static_cast<std::uint32_t>(size);
    const int announced =
        mUsb.ControlTransfer(handle, UsbInterface::kVendorOut, 0, static_cast<std::uint16_t>(length & 0xffff),
                             static_cast<std::uint16_t>(length >> 16), nullptr, 0, kAnnounceTimeoutMs);
    if (announced < 0) {
        Out("Failed control transfer (%d,%d)\n", announced, size);
        return announced;
    }
    int sent = 0;
    while (sent < size) {
        // If kMaxBulkBytes were 16384, 40000 bytes would go as 16384, 16384 and 7232.
        const int piece = std::min(size - sent, kMaxBulkBytes);
        int moved = 0;
        // A bulk transfer out of the buffer only reads it.
        const int status = mUsb.BulkTransfer(handle, mBulkEndpoint, const_cast<std::uint8_t*>(bytes + sent), piece,
                                             moved, kBulkTimeoutMs);
        // Stopping when nothing moved keeps the loop from spinning forever on a stalled device.
        if (status != 0 || moved <= 0)
            break;
        sent += std::min(moved, piece);
    }
    return sent;
}

// The size must fit in 16 bits, as the transfer's length field holds no more; the callers ask for
// 4 and 260 bytes. Negative errors pass through the min unchanged.
int UsbBootServer::ReadFromDevice(UsbInterface::Handle* handle, std::uint8_t* bytes, int size)
{
    const auto length = static_cast<std::uint32_t>(size);
    const int read = mUsb.ControlTransfer(handle, UsbInterface::kVendorIn, 0, static_cast<std::uint16_t>(length & 0xffff),
                                          static_cast<std::uint16_t>(length >> 16), bytes,
                                          static_cast<std::uint16_t>(size), kReadTimeoutMs);
    return std::min(read, size);
}

// Returns null for a refused or unknown name, a missing resource or a failed copy, which
// ServeFiles answers with length zero and FindBootDevice treats as fatal.
std::unique_ptr<BootFileCopy> UsbBootServer::OpenBootFile(std::string_view name)
{
    if (name.find("..") != std::string_view::npos) {
        Out("Denying request for filename containing .. to prevent path traversal\n");
        return nullptr;
    }
    // Each chip type has its own pair of names, so a BCM2711 asking for "start.elf" gets nothing.
    const bool known = mBcm2711 ? (name == "bootcode4.bin" || name == "start4.elf")
                                : (name == "bootcode.bin" || name == "start.elf");
    if (!known || !mSettings.bootFiles)
        return nullptr;
    const std::optional<std::string_view> bytes = mSettings.bootFiles(name);
    if (!bytes)
        return nullptr;
    std::unique_ptr<BootFileCopy> copy = BootFileCopy::Make(mSettings.temporaryFolder, *bytes);
    if (copy == nullptr)
        return nullptr;
    // The length is passed along because a string_view need not end with a zero.
    Out("Loading embedded: %.*s\n", static_cast<int>(name.size()), name.data());
    return copy;
}

} // namespace Quorvane::Common
