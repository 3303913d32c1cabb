#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Products/Common/Applications/Source/UsbBoot/BootFileCopy.h"
#include "Products/Common/Applications/Source/UsbBoot/BootFiles.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootTiming.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbInterface.h"

namespace Quorvane::Common {

class UsbBootAbort;
class UsbBootConsole;
class UsbBootStatusSink;

// The computer's side of the module's USB device boot. It waits for the
// boot ROM on the bus, sends it the second stage's boot code (an announced
// boot message, then the code in bulk pieces, then a four-byte result), and
// when the module has enumerated again as the second stage, answers its file
// requests from the carried boot files until it is done. The stages are told
// apart by the device's serial-number index: 0 or 3 is the boot ROM.
//
// Every data transfer is announced by a vendor control request carrying its
// length (value: the low 16 bits, index: the high 16 bits); the data follows
// in bulk transfers of at most 16384 bytes.
//
// One boot run at a time, on one thread; the abort flag is set from another
// thread and ends every pause at once. Diagnostic lines go to the console.
class UsbBootServer {
public:
    // Results of a run.
    static constexpr int kCompleted = 0;
    static constexpr int kInitialisationFailed = -1;
    static constexpr int kAborted = -2;
    // A failure that stops the run (no access to the device, no
    // configuration descriptor, a boot code that cannot be prepared).
    static constexpr int kFailed = -3;

    static constexpr std::uint16_t kVendorId = 0x0a5c;
    static constexpr std::uint16_t kProductIds[] = {0x2763, 0x2764, 0x2711};
    static constexpr std::uint16_t kBcm2711ProductId = 0x2711;

    static constexpr int kMaxBulkBytes = 16384;
    static constexpr unsigned kAnnounceTimeoutMs = 1000;
    static constexpr unsigned kBulkTimeoutMs = 5000;
    static constexpr unsigned kReadTimeoutMs = 3000;
    static constexpr std::size_t kBootMessageSize = 24;

    struct Settings {
        UsbBootTiming timing;
        BootFileLookup bootFiles = FindEmbeddedBootFile;
        // Where the boot files' copies are made (empty: the system's
        // temporary folder).
        std::filesystem::path temporaryFolder;
        // Null: standard output and standard error.
        UsbBootConsole* console = nullptr;
    };

    // What FindBootDevice found: an open boot device, none, or a failure
    // that ends the run.
    struct FoundDevice {
        UsbInterface::Handle* handle = nullptr;
        bool failed = false;
    };

    UsbBootServer(UsbInterface& usb, UsbBootAbort& abort);
    UsbBootServer(UsbInterface& usb, UsbBootAbort& abort, Settings settings);
    ~UsbBootServer();
    UsbBootServer(const UsbBootServer&) = delete;
    UsbBootServer& operator=(const UsbBootServer&) = delete;

    // One boot run: waits for the boot ROM, sends the boot code, waits for
    // the second stage and serves it. kCompleted, kInitialisationFailed,
    // kAborted or kFailed. The status texts and states go to `page`.
    int RunUsbBootServer(UsbBootStatusSink& page);

    // The first device on the bus with the boot ROM's vendor and product
    // ids, opened, with the boot code for its kind read.
    FoundDevice FindBootDevice();
    // The first stage: the boot message, the boot code, the result. The
    // result read (0 when the module took the code), or -1 when the code
    // could not be sent.
    int SendBootCode(UsbInterface::Handle* handle);
    // The second stage: answers file requests until the module is done.
    // 0, or -1 when an answer failed or a request was not understood.
    int ServeFiles(UsbInterface::Handle* handle);
    // Announces `size` bytes and sends them: the count sent, or the
    // announcement's error code.
    int WriteToDevice(UsbInterface::Handle* handle, const std::uint8_t* bytes, int size);
    // A readable copy of the carried file `name` for the current kind of
    // module; null for a name holding "..", a name not carried for that
    // kind, or a copy that cannot be made.
    std::unique_ptr<BootFileCopy> OpenBootFile(std::string_view name);

    bool IsBcm2711() const { return mBcm2711; }
    std::uint8_t GetBulkEndpoint() const { return mBulkEndpoint; }
    const std::array<std::uint8_t, kBootMessageSize>& GetBootMessage() const { return mBootMessage; }
    const std::string& GetBootCode() const { return mBootCode; }

private:
    // A read of `size` bytes from the device: the count read (never more
    // than `size`) or an error.
    int ReadFromDevice(UsbInterface::Handle* handle, std::uint8_t* bytes, int size);
    void Out(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Err(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Closes and releases the session.
    int EndRun(int result);

    UsbInterface& mUsb;
    UsbBootAbort& mAbort;
    Settings mSettings;
    UsbBootConsole& mConsole;

    bool mBcm2711 = false;
    std::uint8_t mBulkEndpoint = 1;
    std::array<std::uint8_t, kBootMessageSize> mBootMessage{};
    std::string mBootCode;
    // The file of the last size request, kept for the read that follows.
    std::unique_ptr<BootFileCopy> mOpenFile;
};

} // namespace Quorvane::Common
