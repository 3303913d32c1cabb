/*
 * Models the life of one controller: held in reset, in its boot loader, running firmware, or with
 * nothing to run. Releasing reset picks between boot loader and firmware from the boot line, and
 * the mode then decides who gets each UART byte. Methods ending in Locked expect the caller to
 * hold the system mutex, while the public getters and fault setters take it themselves, so neither
 * kind may be swapped for the other.
 */
#include "platform/Microcontroller/EmulatedMcu.h"

#include <string>

namespace Quorvane::TovikPi {

EmulatedMcu::EmulatedMcu(McuId id, std::mutex& systemMutex, const Options& options)
    : mId(id)
    , mSystemMutex(systemMutex)
    , mOptions(options)
    , mBootLoader(options.bootLoader)
    , mRunningVersion(options.version)
{
    // The controller comes with firmware of its own.
    const std::string label = std::string("emulated firmware of ") + GetMcuName(id);
    // The image must not be empty, because StartLocked refuses to run firmware without one.
    mBootLoader.SetFlash(std::vector<std::uint8_t>(label.begin(), label.end()));
    mBootLoader.SetGoHandler([this](std::uint32_t) {
        // Go from the boot loader starts the firmware without a reset.
        mMode = Mode::kFirmware;
        // StartLocked sets the mode again, so a Go with an empty image still ends in kNoFirmware.
        StartLocked();
    });
}

void EmulatedMcu::SetResetLocked(bool held)
{
    if (held) {
        mResetHeld = true;
        mMode = Mode::kHeldInReset;
        return;
    }
    // Releasing a line that was not held is no reset: nothing restarts and the count stays.
    if (!mResetHeld)
        return;
    mResetHeld = false;
    ++mResetCount;
    // The boot line is read only at this moment; changing it later has no effect until the next
    // release.
    if (mBootLine) {
        mMode = Mode::kBootLoader;
        mBootLoader.Restart();
    } else {
        StartLocked();
    }
}

void EmulatedMcu::StartLocked()
{
    if (mBootLoader.GetWrittenImage().empty()) {
        mMode = Mode::kNoFirmware;
        return;
    }
    // An erase count that moved since the last start means the flash was rewritten, so the version
    // changes. With 0 seen and 1 now, versionAfterFlash takes over; at the next reset both are 1
    // and the version stays.
    if (mBootLoader.GetEraseCount() != mErasesSeenAtStart) {
        mErasesSeenAtStart = mBootLoader.GetEraseCount();
        mRunningVersion = mOptions.versionAfterFlash;
    }
    mMode = Mode::kFirmware;
    OnFirmwareStartedLocked();
}

void EmulatedMcu::ReceiveUartByteLocked(std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    // In the other two modes the byte is dropped without an answer.
    if (mMode == Mode::kBootLoader)
        mBootLoader.Feed(byte, out);
    else if (mMode == Mode::kFirmware)
        OnFirmwareUartByteLocked(byte, out);
}

EmulatedMcu::Mode EmulatedMcu::GetMode() const
{
    std::lock_guard lock(mSystemMutex);
    return mMode;
}

FirmwareVersion EmulatedMcu::GetRunningVersion() const
{
    std::lock_guard lock(mSystemMutex);
    return mRunningVersion;
}

std::vector<std::uint8_t> EmulatedMcu::GetFlashedImage() const
{
    std::lock_guard lock(mSystemMutex);
    // Before the first erase the flash holds only the constructor's label, which the host never
    // wrote, so the result is empty.
    if (mBootLoader.GetEraseCount() == 0)
        return {};
    return mBootLoader.GetWrittenImage();
}

std::uint64_t EmulatedMcu::GetEraseCount() const
{
    std::lock_guard lock(mSystemMutex);
    return mBootLoader.GetEraseCount();
}

std::uint64_t EmulatedMcu::GetResetCount() const
{
    std::lock_guard lock(mSystemMutex);
    return mResetCount;
}

void EmulatedMcu::SetSilent(bool silent)
{
    std::lock_guard lock(mSystemMutex);
    mOptions.silent = silent;
}

void EmulatedMcu::SetBootLoaderFaults(int nackCommand, bool silent, bool corruptReadBack)
{
    std::lock_guard lock(mSystemMutex);
    mBootLoader.GetOptions().nackCommand = nackCommand;
    mBootLoader.GetOptions().silent = silent;
    mBootLoader.GetOptions().corruptReadBack = corruptReadBack;
}

} // namespace Quorvane::TovikPi
