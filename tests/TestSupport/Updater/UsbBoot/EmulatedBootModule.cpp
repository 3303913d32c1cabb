/*
 * Stands in for the USB library and the boot volume of an instrument in boot mode. USB calls go to
 * an emulated boot ROM; when that ROM is gone after a Close, a folder given at construction shows
 * up as the mounted volume, until a flush unmounts it. Init starts the cycle afresh with a new
 * ROM.
 */
#include "TestSupport/Updater/UsbBoot/EmulatedBootModule.h"

#include <cstdio>

namespace Quorvane::TestSupport {

EmulatedBootModule::EmulatedBootModule(EmulatedBootRom::Settings settings, std::filesystem::path root)
    : mSettings(std::move(settings))
    , mRoot(std::move(root))
    , mRom(std::make_unique<EmulatedBootRom>(mSettings))
{
}

// The lock covers only the fetch of the reference, not its use. Init destroys the old ROM, so no
// reference may be held across it.
EmulatedBootRom& EmulatedBootModule::Rom()
{
    std::lock_guard lock(mMutex);
    return *mRom;
}

int EmulatedBootModule::Init()
{
    {
        std::lock_guard lock(mMutex);
        mRom = std::make_unique<EmulatedBootRom>(mSettings);
        mMounted = false;
    }
    // Rom() takes the mutex itself, so the block above has to end first.
    return Rom().Init();
}

void EmulatedBootModule::SetLogLevel(int level)
{
    Rom().SetLogLevel(level);
}

void EmulatedBootModule::Exit()
{
    Rom().Exit();
}

int EmulatedBootModule::GetDeviceList(std::vector<Device*>& devices)
{
    return Rom().GetDeviceList(devices);
}

void EmulatedBootModule::FreeDeviceList(std::vector<Device*>& devices)
{
    Rom().FreeDeviceList(devices);
}

int EmulatedBootModule::GetDeviceDescriptor(Device* device, DeviceDescriptor& descriptor)
{
    return Rom().GetDeviceDescriptor(device, descriptor);
}

int EmulatedBootModule::Open(Device* device, Handle*& handle)
{
    return Rom().Open(device, handle);
}

void EmulatedBootModule::Close(Handle* handle)
{
    EmulatedBootRom& rom = Rom();
    rom.Close(handle);
    // The stage is read after the ROM has handled the close, so a stage change made by that close
    // counts at once.
    if (rom.GetStage() == EmulatedBootRom::Stage::kGone) {
        std::lock_guard lock(mMutex);
        mMounted = true;
    }
}

int EmulatedBootModule::GetActiveConfigInterfaceCount(Handle* handle, int& interfaceCount)
{
    return Rom().GetActiveConfigInterfaceCount(handle, interfaceCount);
}

int EmulatedBootModule::GetDeviceDescriptor(Handle* handle, DeviceDescriptor& descriptor)
{
    return Rom().GetDeviceDescriptor(handle, descriptor);
}

int EmulatedBootModule::ClaimInterface(Handle* handle, int interfaceNumber)
{
    return Rom().ClaimInterface(handle, interfaceNumber);
}

int EmulatedBootModule::ControlTransfer(Handle* handle, std::uint8_t requestType, std::uint8_t request,
                                        std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                        std::uint16_t length, unsigned timeoutMs)
{
    return Rom().ControlTransfer(handle, requestType, request, value, index, data, length, timeoutMs);
}

int EmulatedBootModule::BulkTransfer(Handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                                     int& transferred, unsigned timeoutMs)
{
    return Rom().BulkTransfer(handle, endpoint, data, length, transferred, timeoutMs);
}

std::optional<std::filesystem::path> EmulatedBootModule::FindBootVolume()
{
    std::lock_guard lock(mMutex);
    if (!mMounted)
        return std::nullopt;
    return mRoot;
}

bool EmulatedBootModule::FlushBootVolume(const std::filesystem::path& root)
{
    std::lock_guard lock(mMutex);
    // Paths are compared as written, so a trailing slash makes a different one. A second flush in
    // a row returns false, as the first cleared mMounted.
    if (root != mRoot || !mMounted)
        return false;
    mMounted = false;
    std::printf("emulated boot volume %s flushed and unmounted\n", root.c_str());
    // Output to a pipe is buffered in blocks; the flush lets a reading process see the line now.
    std::fflush(stdout);
    return true;
}

} // namespace Quorvane::TestSupport
