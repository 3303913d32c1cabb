#pragma once

#include "platform/Microcontroller/EmulatedStm32BootLoader.h"
#include "platform/Microcontroller/McuProtocol.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Quorvane::TovikPi {

// The chip part of an emulated micro-controller: its reset and BOOT0 lines,
// its ROM boot loader with the flash, and which firmware version it runs.
//
// After a reset release with BOOT0 high it runs the boot loader; with BOOT0
// low it runs its firmware when its flash holds an image: the version it was
// created with, or `versionAfterFlash` once it has been erased and written
// through the boot loader. A controller whose flash was erased and not
// written again runs nothing and answers nothing.
//
// All access happens under the emulated system's mutex, which the owner
// passes in; the subclasses' firmware behaviour runs under it too.
class EmulatedMcu {
public:
    enum class Mode { kHeldInReset, kBootLoader, kFirmware, kNoFirmware };

    struct Options {
        FirmwareVersion version{2, 1, 0};
        FirmwareVersion versionAfterFlash{2, 1, 0};
        // The firmware answers no queries (a hung controller).
        bool silent = false;
        EmulatedStm32BootLoader::Options bootLoader;
    };

    EmulatedMcu(McuId id, std::mutex& systemMutex, const Options& options);
    virtual ~EmulatedMcu() = default;

    McuId GetId() const { return mId; }

    // GPIO side (caller holds the system mutex).
    void SetResetLocked(bool held);
    void SetBootLineLocked(bool bootLoader) { mBootLine = bootLoader; }
    // UART side: a byte from the host; answers are appended to `out`
    // (caller holds the system mutex).
    void ReceiveUartByteLocked(std::uint8_t byte, std::vector<std::uint8_t>& out);

    // The mode, for the owner (caller holds the system mutex).
    Mode GetModeLocked() const { return mMode; }

    // Inspection (takes the system mutex).
    Mode GetMode() const;
    FirmwareVersion GetRunningVersion() const;
    // Bytes written through the boot loader since its last erase.
    std::vector<std::uint8_t> GetFlashedImage() const;
    std::uint64_t GetEraseCount() const;
    std::uint64_t GetResetCount() const;
    // Changes the options of the boot loader and the firmware (faults, for
    // tests).
    void SetSilent(bool silent);
    void SetBootLoaderFaults(int nackCommand, bool silent, bool corruptReadBack);

protected:
    // Firmware hooks, under the system mutex. Started is called at each start
    // of the firmware.
    virtual void OnFirmwareStartedLocked() {}
    virtual void OnFirmwareUartByteLocked(std::uint8_t byte, std::vector<std::uint8_t>& out) {}

    bool FirmwareAnswersLocked() const { return mMode == Mode::kFirmware && !mOptions.silent; }
    FirmwareVersion RunningVersionLocked() const { return mRunningVersion; }
    std::mutex& SystemMutex() const { return mSystemMutex; }

private:
    void StartLocked();

    const McuId mId;
    std::mutex& mSystemMutex;
    Options mOptions;
    EmulatedStm32BootLoader mBootLoader;
    Mode mMode = Mode::kFirmware;
    bool mResetHeld = false;
    bool mBootLine = false;
    FirmwareVersion mRunningVersion;
    std::uint64_t mErasesSeenAtStart = 0;
    std::uint64_t mResetCount = 0;
};

} // namespace Quorvane::TovikPi
