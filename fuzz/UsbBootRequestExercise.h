#pragma once

// Drives the USB boot server's first stage and its second-stage file server
// against a module whose every answer comes from the given bytes: the
// device's kind, the result of each transfer, the bytes and the counts it
// claims to have moved, the requests it sends. Shared by the libFuzzer
// target and the corpus replay test; whatever the bytes, nothing may crash,
// read past a request or write past a buffer (checked by the address
// sanitizer in the fuzzer's build), send more bulk bytes than were
// announced, open a boot file the server does not carry, or leave a boot
// file's copy behind.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/BootFiles.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootServer.h"

namespace Quorvane::Fuzzing {

// A check of the exercise: a broken one ends the process, which the fuzzer
// reports with the input.
inline void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "USB boot exercise: %s\n", what);
        std::abort();
    }
}

// The module, answering from the bytes; once they are used up it has left
// the bus.
class FuzzedBootDevice final : public Common::UsbInterface {
public:
    FuzzedBootDevice(const std::uint8_t* data, std::size_t size)
        : mData(data)
        , mSize(size)
    {
    }

    int Init() override { return 0; }
    void SetLogLevel(int) override {}
    void Exit() override {}

    int GetDeviceList(std::vector<Device*>& devices) override
    {
        devices.assign(1, reinterpret_cast<Device*>(&mToken));
        return 1;
    }
    void FreeDeviceList(std::vector<Device*>& devices) override { devices.clear(); }

    int GetDeviceDescriptor(Device*, DeviceDescriptor& descriptor) override
    {
        descriptor.vendorId = 0x0a5c;
        descriptor.productId = (Take() & 1) != 0 ? 0x2711 : 0x2764;
        descriptor.serialNumberIndex = 0;
        return 0;
    }
    int Open(Device*, Handle*& handle) override
    {
        handle = reinterpret_cast<Handle*>(&mToken);
        return 0;
    }
    void Close(Handle*) override {}
    int GetActiveConfigInterfaceCount(Handle*, int& count) override
    {
        count = 1;
        return 0;
    }
    int GetDeviceDescriptor(Handle*, DeviceDescriptor& descriptor) override
    {
        return GetDeviceDescriptor(static_cast<Device*>(nullptr), descriptor);
    }
    int ClaimInterface(Handle*, int) override { return 0; }

    int ControlTransfer(Handle*, std::uint8_t requestType, std::uint8_t, std::uint16_t value, std::uint16_t index,
                        std::uint8_t* data, std::uint16_t length, unsigned) override
    {
        if (Exhausted())
            return kErrorNoDevice;
        const std::uint8_t mode = Take();
        if (mode < 24)
            return ErrorFor(mode);
        if (requestType == kVendorOut) {
            Require(data == nullptr && length == 0, "an announcement carries data");
            mAnnounced = static_cast<std::uint32_t>(value) | static_cast<std::uint32_t>(index) << 16;
            return 0;
        }
        Require(requestType == kVendorIn, "an unknown request type");
        Require((static_cast<std::uint32_t>(value) | static_cast<std::uint32_t>(index) << 16) == length,
                "a read's announced length differs from its buffer");
        // The count the module claims (it may claim more than was asked);
        // the bytes it sends fill at most the buffer.
        const int low = Take();
        const int claimed = low | Take() << 8;
        const std::size_t sent = std::min<std::size_t>({static_cast<std::size_t>(claimed), length, Left()});
        std::memcpy(data, mData + mAt, sent);
        mAt += sent;
        return claimed;
    }

    int BulkTransfer(Handle*, std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                     unsigned) override
    {
        transferred = 0;
        Require(endpoint == 1, "a bulk transfer on another endpoint");
        Require(length > 0 && length <= Common::UsbBootServer::kMaxBulkBytes, "a bulk piece out of bounds");
        Require(static_cast<std::uint32_t>(length) <= mAnnounced, "more bulk bytes than announced");
        volatile std::uint8_t edges = data[0] ^ data[length - 1];  // the whole piece is readable
        (void)edges;
        if (Exhausted())
            return kErrorNoDevice;
        const std::uint8_t mode = Take();
        if (mode < 24)
            return ErrorFor(mode);
        // The count the module claims to have taken, up to twice the piece.
        transferred = static_cast<int>((static_cast<long>(Take()) * 2 * length) / 255);
        mAnnounced -= static_cast<std::uint32_t>(std::min(transferred, length));
        return 0;
    }

private:
    bool Exhausted() const { return mAt >= mSize; }
    std::size_t Left() const { return mSize - mAt; }
    int Take() { return mAt < mSize ? mData[mAt++] : 0; }
    static int ErrorFor(std::uint8_t mode)
    {
        static constexpr int kErrors[] = {kErrorIo,      kErrorInvalidParam, kErrorAccess,   kErrorNoDevice,
                                          kErrorNotFound, kErrorBusy,        kErrorTimeout,  kErrorOverflow,
                                          kErrorPipe,     kErrorInterrupted, kErrorNoMemory, kErrorNotSupported};
        return kErrors[mode % 12];
    }

    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
    std::uint32_t mAnnounced = 0;
    char mToken = 0;
};

class QuietConsole final : public Common::UsbBootConsole {
public:
    void Out(std::string_view) override {}
    void Err(std::string_view) override {}
};

// One exchange: the device is found (its kind from the bytes), sent its
// boot code and served its requests. `temporaryFolder` must be a private,
// empty folder; it is empty again afterwards. Answers the sum of the two
// stages' results (the first is the result the module sends, any 32-bit
// value).
inline std::int64_t ExerciseUsbBootRequests(const std::uint8_t* data, std::size_t size,
                                   const std::filesystem::path& temporaryFolder)
{
    FuzzedBootDevice device(data, size);
    Common::UsbBootAbort abort;
    QuietConsole console;
    Common::UsbBootServer::Settings settings;
    settings.timing.searchRetryMs = 0;
    settings.timing.beforeOpenMs = 0;
    settings.timing.beforeResultMs = 0;
    settings.timing.afterStageMs = 0;
    settings.timing.requestRetryMs = 0;
    settings.temporaryFolder = temporaryFolder;
    settings.console = &console;
    settings.bootFiles = [](std::string_view name) {
        std::size_t count = 0;
        const Common::BootFile* table = Common::GetBootFileTable(count);
        Require(std::any_of(table, table + count, [&](const Common::BootFile& file) { return name == file.name; }),
                "a boot file opened that is not carried");
        return Common::FindEmbeddedBootFile(name);
    };
    Common::UsbBootServer server(device, abort, settings);

    std::int64_t sum = 0;
    const Common::UsbBootServer::FoundDevice found = server.FindBootDevice();
    Require(!found.failed && found.handle != nullptr, "the device was not found");
    sum += server.SendBootCode(found.handle);
    sum += server.ServeFiles(found.handle);
    device.Close(found.handle);
    Require(std::filesystem::is_empty(temporaryFolder), "a boot file's copy was left behind");
    return sum;
}

} // namespace Quorvane::Fuzzing
