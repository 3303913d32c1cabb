/*
 * Plays the USB device as a state machine held in mStage, which decides what each control transfer
 * means. A vendor control write announces a length, the bulk transfers that follow fill it, and a
 * control read returns either the boot result or the next scripted request. A caller has to
 * initialise and list devices before opening, because presence is worked out from the number of
 * lists made. Stage changes come from closing the handle, from reading past the script, or from
 * the simulated loss during a bulk transfer. The shared state is guarded by mMutex, and helpers
 * ending in Locked expect the caller to hold it.
 */
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Quorvane::TestSupport {

std::string EmulatedBootRom::Request::Bytes() const
{
    // The layout is 4 bytes of command followed by 256 bytes of name. Starting from zeros pads a
    // short name, and the cap on the copy keeps a longer one inside the buffer.
    std::string bytes(260, '\0');
    const auto value = static_cast<std::uint32_t>(command);
    // The lowest byte goes first whatever the host's byte order: command 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    std::memcpy(bytes.data() + 4, nameField.data(), std::min<std::size_t>(nameField.size(), 256));
    return bytes;
}

std::vector<EmulatedBootRom::Request> EmulatedBootRom::LoadFirmware(const std::string& name)
{
    return {Request::GetFileSize(name), Request::ReadFile(name), Request::Done()};
}

EmulatedBootRom::EmulatedBootRom()
    : EmulatedBootRom(Settings{})
{
}

EmulatedBootRom::EmulatedBootRom(Settings settings)
    : mSettings(std::move(settings))
{
}

int EmulatedBootRom::Init()
{
    std::lock_guard lock(mMutex);
    // Counted before the fault check, so a failed initialisation shows in the count too.
    ++mInitCount;
    if (mSettings.initialisationFails)
        return kErrorOther;
    mInitialised = true;
    return 0;
}

void EmulatedBootRom::SetLogLevel(int level)
{
    std::lock_guard lock(mMutex);
    mLogLevel = level;
}

void EmulatedBootRom::Exit()
{
    std::lock_guard lock(mMutex);
    ++mExitCount;
    mInitialised = false;
}

bool EmulatedBootRom::IsPresentLocked() const
{
    // Both comparisons are strict: with absentLists at 2, lists 1 and 2 find nothing and list 3
    // finds the module. Before the first list the count is 0, so the module can't be opened yet.
    return mStage != Stage::kGone && mListCount > mSettings.absentLists && mListCount > mAbsentUntilList;
}

void EmulatedBootRom::DeviceLeavesLocked(int lists)
{
    // Counted from the lists made so far: lost after list 3 with `lists` at 2, the module is
    // missing from lists 4 and 5 and back in list 6.
    mAbsentUntilList = mListCount + lists;
    mStage = Stage::kBootRom;
    mBootCodeTaken = false;
    // A half-filled write is abandoned, so the next session has to announce again. Writes already
    // completed stay in mRomWrites.
    mWriting = false;
}

int EmulatedBootRom::GetDeviceList(std::vector<Device*>& devices)
{
    std::lock_guard lock(mMutex);
    devices.clear();
    if (!mInitialised)
        return kErrorOther;
    // Raised before the presence test, so the current list counts itself; with no absence set, the
    // first list already finds the module.
    ++mListCount;
    if (IsPresentLocked())
        devices.push_back(reinterpret_cast<Device*>(&mDeviceToken));
    mChanged.notify_all();
    return static_cast<int>(devices.size());
}

void EmulatedBootRom::FreeDeviceList(std::vector<Device*>& devices)
{
    devices.clear();
}

int EmulatedBootRom::GetDeviceDescriptor(Device* device, DeviceDescriptor& descriptor)
{
    std::lock_guard lock(mMutex);
    if (device != reinterpret_cast<Device*>(&mDeviceToken))
        return kErrorInvalidParam;
    descriptor.vendorId = kVendorId;
    descriptor.productId = mSettings.productId;
    // The serial-number index is the field here that tells a caller which of the two stages it is
    // looking at.
    descriptor.serialNumberIndex =
        mStage == Stage::kSecondStage ? mSettings.secondStageSerialIndex : mSettings.romSerialIndex;
    return 0;
}

int EmulatedBootRom::Open(Device* device, Handle*& handle)
{
    std::lock_guard lock(mMutex);
    handle = nullptr;
    if (device != reinterpret_cast<Device*>(&mDeviceToken))
        return kErrorInvalidParam;
    if (!IsPresentLocked())
        return kErrorNoDevice;
    if (mSettings.accessDenied)
        return kErrorAccess;
    handle = reinterpret_cast<Handle*>(&mHandleToken);
    ++mOpenHandles;
    return 0;
}

void EmulatedBootRom::Close(Handle* handle)
{
    std::lock_guard lock(mMutex);
    if (handle != reinterpret_cast<Handle*>(&mHandleToken))
        return;
    --mOpenHandles;
    // Reading a good boot result only sets the flag; the switch waits for the handle to be closed.
    // A caller that keeps the handle open therefore stays in the boot ROM's stage.
    if (mStage == Stage::kBootRom && mBootCodeTaken) {
        // The boot code runs: the module enumerates again as the second stage.
        mStage = Stage::kSecondStage;
        mBootCodeTaken = false;
    } else if (mStage == Stage::kSecondStage && mNextRequest >= mSettings.requests.size()) {
        mStage = Stage::kGone;
    }
    mChanged.notify_all();
}

int EmulatedBootRom::GetActiveConfigInterfaceCount(Handle* handle, int& interfaceCount)
{
    std::lock_guard lock(mMutex);
    if (mSettings.noConfigDescriptor)
        return kErrorNotFound;
    interfaceCount = mSettings.interfaceCount;
    return 0;
}

int EmulatedBootRom::GetDeviceDescriptor(Handle* handle, DeviceDescriptor& descriptor)
{
    return GetDeviceDescriptor(reinterpret_cast<Device*>(&mDeviceToken), descriptor);
}

int EmulatedBootRom::ClaimInterface(Handle* handle, int interfaceNumber)
{
    std::lock_guard lock(mMutex);
    // Refused claims are recorded as well. With refusedClaims at 2, the first two calls return
    // busy and the third succeeds.
    mClaims.push_back(interfaceNumber);
    ++mClaimCount;
    if (mClaimCount <= mSettings.refusedClaims)
        return kErrorBusy;
    return 0;
}

// Files the completed write by stage. The boot ROM appends it to mRomWrites, while the second
// stage stores the bytes in the newest answer, which belongs to the request read last.
void EmulatedBootRom::FinishWriteLocked()
{
    mWriting = false;
    if (mStage == Stage::kBootRom)
        mRomWrites.push_back(mWrite);
    else if (!mAnswers.empty())
        mAnswers.back().bytes = mWrite.bytes;
}

int EmulatedBootRom::ControlTransfer(Handle* handle, std::uint8_t requestType, std::uint8_t request,
                                     std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                     std::uint16_t length, unsigned timeoutMs)
{
    std::lock_guard lock(mMutex);
    // The record is filled in before any outcome is decided, so failed transfers are logged too,
    // with the stage they started in.
    Transfer transfer;
    transfer.kind = requestType == kVendorIn ? Transfer::kControlIn : Transfer::kControlOut;
    transfer.stage = mStage;
    transfer.requestType = requestType;
    transfer.value = value;
    transfer.index = index;
    transfer.length = length;
    transfer.timeoutMs = timeoutMs;
    // The length is split over two 16-bit fields: 70000 bytes arrive as value 0x1170 and index 1.
    const std::uint32_t announced = transfer.Announced();

    int result = 0;
    if (handle != reinterpret_cast<Handle*>(&mHandleToken) || mStage == Stage::kGone || !IsPresentLocked()) {
        result = kErrorNoDevice;
    } else if (requestType == kVendorOut) {
        if (mStage == Stage::kBootRom && mSettings.announcementFails && !mAnnouncementFailed) {
            // Remembered so that the fault strikes once and a repeated announcement goes through.
            mAnnouncementFailed = true;
            result = kErrorPipe;
        } else if (mStage == Stage::kSecondStage && !mAnswers.empty() && mAnswers.back().command == 0) {
            // The answer to a size request: the size alone.
            mAnswers.back().announcedSize = announced;
            // No write is opened in this branch, because a size is carried wholly by the
            // announcement and has no bulk data behind it.
            mAnswers.back().empty = announced == 0;
        } else {
            if (mStage == Stage::kSecondStage && !mAnswers.empty()) {
                mAnswers.back().announcedSize = announced;
                mAnswers.back().empty = announced == 0;
            }
            mWriting = true;
            mWrite = {announced, {}};
            // An announcement of 0 bytes has no bulk transfer to complete it, so the write is
            // finished here. Otherwise it would stay open and the empty write would not be
            // recorded.
            if (announced == 0)
                FinishWriteLocked();
        }
    } else if (mStage == Stage::kBootRom) {
        // The boot code's result.
        std::string answer(4, '\0');
        // Converted to unsigned so that the shifts split a negative result into its plain bytes:
        // -1 is sent as ff ff ff ff.
        const auto value32 = static_cast<std::uint32_t>(mSettings.bootResult);
        for (int i = 0; i < 4; ++i)
            answer[static_cast<std::size_t>(i)] = static_cast<char>(value32 >> (8 * i));
        const std::size_t count = std::min<std::size_t>(length, 4);
        std::memcpy(data, answer.data(), count);
        transfer.data = answer.substr(0, count);
        result = static_cast<int>(count);
        // Needs a zero result and at least two completed writes, the message and the code. With
        // any other result, Close leaves the module in the boot ROM's stage.
        mBootCodeTaken = mSettings.bootResult == 0 && mRomWrites.size() >= 2;
    } else if (mFailedReads < mSettings.failingReads) {
        // mNextRequest isn't moved, so no request is lost: with failingReads at 2, the third read
        // gets the request the first one asked for.
        ++mFailedReads;
        result = mSettings.failingReadCode;
    } else if (mNextRequest >= mSettings.requests.size()) {
        // The script is over: the module has left the bus.
        mStage = Stage::kGone;
        result = kErrorNoDevice;
    } else {
        // The read uses up the request even when `length` is below 260 and only the first bytes
        // fit.
        const Request& next = mSettings.requests[mNextRequest++];
        const std::string bytes = next.Bytes();
        const std::size_t count = std::min<std::size_t>(length, bytes.size());
        std::memcpy(data, bytes.data(), count);
        transfer.data = bytes.substr(0, count);
        result = static_cast<int>(count);
        Answer answer;
        answer.command = next.command;
        // The name ends at its first zero byte. Without one, find returns npos and substr keeps
        // the whole field.
        answer.request = next.nameField.substr(0, next.nameField.find('\0'));
        // Added before anything has been answered, so that the announcement and bulk data that
        // follow can fill it in through mAnswers.back().
        mAnswers.push_back(answer);
    }
    transfer.result = result;
    mTransfers.push_back(std::move(transfer));
    mChanged.notify_all();
    return result;
}

int EmulatedBootRom::BulkTransfer(Handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                                  int& transferred, unsigned timeoutMs)
{
    std::lock_guard lock(mMutex);
    transferred = 0;
    Transfer transfer;
    transfer.kind = Transfer::kBulkOut;
    transfer.stage = mStage;
    transfer.length = length;
    transfer.endpoint = endpoint;
    transfer.timeoutMs = timeoutMs;

    int result = 0;
    // Counts failed transfers too and starts at 1, so a goneAtBulk of 0 never matches. The count
    // moves past the chosen number, so the loss happens once.
    ++mBulkCount;
    if (handle != reinterpret_cast<Handle*>(&mHandleToken) || mStage == Stage::kGone || !IsPresentLocked()) {
        result = kErrorNoDevice;
    } else if (mBulkCount == mSettings.goneAtBulk) {
        DeviceLeavesLocked(mSettings.goneLists);
        result = kErrorNoDevice;
    } else if (!mWriting) {
        result = kErrorPipe;
    } else {
        // A negative length is recorded as no bytes; converted directly to size_t it would become
        // a huge count.
        transfer.data.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(std::max(length, 0)));
        mWrite.bytes += transfer.data;
        transferred = length;
        // With 24 bytes announced, pieces of 16 and 8 finish the write on the second one. Further
        // bulk data then gets a pipe error until the next announcement.
        if (mWrite.bytes.size() >= mWrite.announced)
            FinishWriteLocked();
    }
    transfer.result = result;
    mTransfers.push_back(std::move(transfer));
    mChanged.notify_all();
    return result;
}

std::vector<EmulatedBootRom::Transfer> EmulatedBootRom::GetTransfers() const
{
    std::lock_guard lock(mMutex);
    // Returned as a copy, so a test can go through it while the other thread keeps adding
    // transfers.
    return mTransfers;
}

std::vector<EmulatedBootRom::Answer> EmulatedBootRom::GetAnswers() const
{
    std::lock_guard lock(mMutex);
    return mAnswers;
}

std::vector<int> EmulatedBootRom::GetClaims() const
{
    std::lock_guard lock(mMutex);
    return mClaims;
}

std::string EmulatedBootRom::GetBootMessage() const
{
    std::lock_guard lock(mMutex);
    // Counted from the end, since writes from a session that was cut short stay in the list; the
    // last two are the newest message and code.
    return mRomWrites.size() >= 2 ? mRomWrites[mRomWrites.size() - 2].bytes : std::string();
}

std::string EmulatedBootRom::GetBootCode() const
{
    std::lock_guard lock(mMutex);
    return mRomWrites.size() >= 2 ? mRomWrites.back().bytes : std::string();
}

EmulatedBootRom::Stage EmulatedBootRom::GetStage() const
{
    std::lock_guard lock(mMutex);
    return mStage;
}

int EmulatedBootRom::GetDeviceListCount() const
{
    std::lock_guard lock(mMutex);
    return mListCount;
}

int EmulatedBootRom::GetLogLevel() const
{
    std::lock_guard lock(mMutex);
    return mLogLevel;
}

bool EmulatedBootRom::IsInitialised() const
{
    std::lock_guard lock(mMutex);
    return mInitialised;
}

int EmulatedBootRom::GetOpenHandleCount() const
{
    std::lock_guard lock(mMutex);
    return mOpenHandles;
}

int EmulatedBootRom::GetInitCount() const
{
    std::lock_guard lock(mMutex);
    return mInitCount;
}

int EmulatedBootRom::GetExitCount() const
{
    std::lock_guard lock(mMutex);
    return mExitCount;
}

bool EmulatedBootRom::WaitForDeviceLists(int lists, int timeoutMs) const
{
    std::unique_lock lock(mMutex);
    // Returns at once if the count has already been reached, and false if the time runs out first.
    // GetDeviceList does the waking.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mListCount >= lists; });
}

} // namespace Quorvane::TestSupport
