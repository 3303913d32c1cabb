#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/UsbInterface.h"

namespace Quorvane::TestSupport {

// A module in USB boot mode behind the USB calls, for tests. It enumerates
// as the boot ROM (vendor 0x0a5c, serial-number index 0), takes the
// announced boot message and boot code in bulk pieces and answers the
// four-byte result; once closed after a taken boot code it enumerates
// again as the second stage (another serial-number index) and sends its
// scripted file requests, one per 260-byte read. After the last request it
// leaves the bus (its storage then shows up as a disk). Every transfer is
// recorded.
//
// Faults are asked for in the settings. Safe to call from one thread while
// another reads the records.
class EmulatedBootRom final : public Common::UsbInterface {
public:
    static constexpr std::uint16_t kVendorId = 0x0a5c;
    static constexpr std::uint16_t kBoardProductId = 0x2764;
    static constexpr std::uint16_t kBcm2711ProductId = 0x2711;

    // One request of the second stage: the command and the 256-byte name
    // field as sent (padded with zero bytes unless it fills the field).
    struct Request {
        std::int32_t command = 0;
        std::string nameField;

        static Request GetFileSize(const std::string& name) { return {0, name}; }
        static Request ReadFile(const std::string& name) { return {1, name}; }
        static Request Done() { return {2, ""}; }
        // A name of 256 bytes without a terminating zero.
        static Request Unterminated(std::int32_t command, char fill) { return {command, std::string(256, fill)}; }
        // The 260 bytes on the wire.
        std::string Bytes() const;
    };

    // The usual script of a second stage: the size and the bytes of the
    // firmware file, then Done.
    static std::vector<Request> LoadFirmware(const std::string& name);

    struct Settings {
        std::uint16_t productId = kBoardProductId;
        int interfaceCount = 1;
        std::uint8_t romSerialIndex = 0;
        std::uint8_t secondStageSerialIndex = 1;
        // The four-byte answer to the boot code.
        std::int32_t bootResult = 0;
        std::vector<Request> requests;

        // Faults.
        bool initialisationFails = false;
        // Device lists in which the module is not there yet.
        int absentLists = 0;
        // The first this many claims fail.
        int refusedClaims = 0;
        // The first announcement of the boot ROM's stage fails.
        bool announcementFails = false;
        // The bulk transfer of this number (counted from 1 over the run)
        // finds the module gone; it is back, as the boot ROM, after
        // `goneLists` device lists.
        int goneAtBulk = 0;
        int goneLists = 2;
        bool accessDenied = false;
        bool noConfigDescriptor = false;
        // Every read in the second stage fails with this code before its
        // request is sent (0: none); kErrorTimeout makes the server retry.
        int failingReads = 0;
        int failingReadCode = kErrorTimeout;
    };

    enum class Stage {
        kBootRom,
        kSecondStage,
        kGone,
    };

    struct Transfer {
        enum Kind { kControlOut, kControlIn, kBulkOut };
        Kind kind = kControlOut;
        Stage stage = Stage::kBootRom;
        std::uint8_t requestType = 0;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        int length = 0;
        std::uint8_t endpoint = 0;
        unsigned timeoutMs = 0;
        int result = 0;
        // Bulk: the bytes sent; control in: the bytes answered.
        std::string data;
        // Control transfers: the announced length (value | index << 16).
        std::uint32_t Announced() const { return static_cast<std::uint32_t>(value) | static_cast<std::uint32_t>(index) << 16; }
    };

    // What the second stage was answered: each file size announced, each
    // file's bytes, each empty answer (in request order).
    struct Answer {
        std::string request;  // the name as the module sent it
        std::int32_t command = 0;
        bool empty = false;   // a write of 0 bytes
        std::uint32_t announcedSize = 0;
        std::string bytes;    // the file's bytes (ReadFile)
    };

    EmulatedBootRom();
    explicit EmulatedBootRom(Settings settings);

    // UsbInterface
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

    // Records.
    std::vector<Transfer> GetTransfers() const;
    std::vector<Answer> GetAnswers() const;
    std::vector<int> GetClaims() const;
    // The bytes taken in the boot ROM's stage: the boot message, the code.
    std::string GetBootMessage() const;
    std::string GetBootCode() const;
    Stage GetStage() const;
    int GetDeviceListCount() const;
    int GetLogLevel() const;
    bool IsInitialised() const;
    int GetOpenHandleCount() const;
    int GetInitCount() const;
    int GetExitCount() const;
    // Waits (at most `timeout` ms) until the module has been looked for
    // `lists` times; whether it has.
    bool WaitForDeviceLists(int lists, int timeoutMs = 20000) const;

private:
    struct ReceivedWrite {
        std::uint32_t announced = 0;
        std::string bytes;
    };

    bool IsPresentLocked() const;
    void DeviceLeavesLocked(int lists);
    void FinishWriteLocked();

    Settings mSettings;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Stage mStage = Stage::kBootRom;
    bool mInitialised = false;
    int mInitCount = 0;
    int mExitCount = 0;
    int mLogLevel = -1;
    int mListCount = 0;
    int mAbsentUntilList = 0;
    int mOpenHandles = 0;
    int mClaimCount = 0;
    int mBulkCount = 0;
    bool mAnnouncementFailed = false;
    int mFailedReads = 0;
    bool mBootCodeTaken = false;
    std::size_t mNextRequest = 0;
    // The write in progress: announced, then filled by bulk transfers.
    bool mWriting = false;
    ReceivedWrite mWrite;
    std::vector<ReceivedWrite> mRomWrites;
    std::vector<Transfer> mTransfers;
    std::vector<Answer> mAnswers;
    std::vector<int> mClaims;
    // The tokens behind the opaque device and handle pointers.
    char mDeviceToken = 0;
    char mHandleToken = 0;
};

} // namespace Quorvane::TestSupport
