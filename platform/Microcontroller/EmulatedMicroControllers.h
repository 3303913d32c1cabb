#pragma once

#include "platform/Microcontroller/EmulatedKeyScanner.h"
#include "platform/Microcontroller/EmulatedPanelMcu.h"
#include "platform/Microcontroller/MicroControllers.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Quorvane::TovikPi {

// Micro-controllers of our own for a machine without the instrument's
// hardware: two emulated panel controllers behind in-process SPI transports,
// an emulated key scanner and the three emulated ROM boot loaders on one
// in-process UART, and GPIO lines that reset them and select their boot
// loaders. Everything the program does with real controllers (version
// checks, flashing, resets, inputs, LEDs, screen) works on them unchanged;
// the controllers answer at once, so no waiting is needed.
//
// Environment (FromEnvironment), for trying the start-up paths by hand:
//   TOVIKSYNTH_MCU_VERSION       version all three report at start ("1.0.0";
//                                default: the expected version)
//   TOVIKSYNTH_MCU_SILENT        names that answer nothing ("KeyScanner,Panel 1")
//   TOVIKSYNTH_MCU_MISSING       names whose device cannot be opened
//   TOVIKSYNTH_MCU_STARTUP_MODE  start-up mode the panels report (default 0)
//   TOVIKSYNTH_MCU_KEYBOARD      "61" or "37" keys (default 37)
//   TOVIKSYNTH_MCU_AFTERTOUCH    "1" when the keyboard has aftertouch
class EmulatedMicroControllers : public MicroControllers {
public:
    struct Options {
        EmulatedMcu::Options mcu[kMcuCount];
        bool missing[kMcuCount] = {false, false, false};
        int startupMode = 0;
        EmulatedKeyScanner::Keyboard keyboard;
        std::size_t flashBytes = 128 * 1024;

        // Every controller at `version`, and at `version` after flashing.
        static Options AllAt(FirmwareVersion version);
        static Options FromEnvironment(const FirmwareVersionTable& expected, const std::function<const char*(const char*)>& lookup = {});
    };

    EmulatedMicroControllers();
    explicit EmulatedMicroControllers(const Options& options);
    ~EmulatedMicroControllers() override;

    const char* GetKind() const override { return "emulated"; }
    SpiTransport* GetPanelTransport(int panel) override;
    ByteStream* GetUart() override;
    McuGpio* GetGpio() override;
    const McuTiming& GetTiming() const override { return mTiming; }
    std::size_t GetFlashBytes() const override { return mFlashBytes; }
    void Wait(int milliseconds) override {}

    EmulatedPanelMcu& GetPanel(int panel) { return *mPanels[panel]; }
    EmulatedKeyScanner& GetKeyScanner() { return *mKeyScanner; }
    // Waits until the key-scanner link has read and handled every byte the
    // controllers sent on the UART before the call. False when that did not
    // happen within `timeoutMs` (no link reads the UART).
    bool WaitUntilKeyScannerEventsTaken(int timeoutMs);
    EmulatedMcu& GetMcu(McuId id);

    // The sequence of line changes, as "<name> reset held|released" and
    // "<name> boot loader|firmware", for tests of the reset order.
    std::vector<std::string> GetGpioLog() const;
    void ClearGpioLog();
    // Controllers that were running their boot loader at the same time as
    // another (the shared UART would have garbled both).
    std::uint64_t GetBusConflictCount() const;

private:
    class Uart;
    class Gpio;

    mutable std::mutex mMutex;
    McuTiming mTiming;
    std::size_t mFlashBytes;
    bool mMissing[kMcuCount];
    std::unique_ptr<EmulatedPanelMcu> mPanels[2];
    std::unique_ptr<EmulatedKeyScanner> mKeyScanner;
    std::unique_ptr<Uart> mUart;
    std::unique_ptr<Gpio> mGpio;
    std::vector<std::string> mGpioLog;
    std::uint64_t mBusConflicts = 0;
};

} // namespace Quorvane::TovikPi
