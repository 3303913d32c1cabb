#pragma once

#include "platform/Microcontroller/MicroControllers.h"
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"
#include "System/InstalledVersion.h"

#include <atomic>
#include <memory>
#include <string>

namespace Quorvane {
class EngineProduct;
class ProgramProduct;
}

namespace Quorvane::TovikPi {

class MainAppPanel;
struct CommandLineOptions;

// The instrument program's life from the command line to the exit status.
// The program entry prints "started", constructs the product's main
// application and returns what Main returns.
//
// Main, in order: the command line; the single-instance lock; the default
// thread stack size; the micro-controller reset by uptime (unless
// "--no-reset-mcus"); the signal handlers; the product, the firmware checks
// and, when they call for it or "--flash-firmware" forces it, the flashing
// (then the checks again); a product with the product interface
// (ProductBaseWithBonjour) gets the key scanner's word of the last check,
// flashes through FlashMicroControllerFirmware, writes its USB gadget
// identity in start-up mode 1, sizes the engine context with its voice count
// and names the server through the preferences' device number; the engine
// context, the mixer (its components
// after the context's own, its fixed-cost budget and its stage: see
// DefaultMixer), the scale table with the global scale settings
// (DefaultScaleSettings) and the engine; the MIDI ports, the audio driver,
// the key-scanner link and the "Main Audio" thread; "Loading Sound Data"; a
// loop sleeping 10 ms at a time until quit (a signal, or a client's Quit
// through the RPC server) or power-off is requested; "Shutting down ..." and
// the teardown in order (audio threads, key-scanner link, audio driver, MIDI
// ports, engine, global scale settings, preferences, mixer stage, engine
// context, product, singletons), then the power-off when it was asked for.
//
// With a front panel (GetPanel): the panel starts once the engine has
// started; the key scanner's input (KeyScannerInput) is the board's
// listener while the link is open, and the engine listens to its keyboard
// device; the control socket of the emulated panel is served when
// TOVIKSYNTH_PANEL_SOCKET asks for it; the main loop also ends when the
// panel's power-off is due, and then powers off; the teardown begins with the
// panel's stop and its shutdown screen (quick unless the machine powers
// off), flushed to the controllers, and the picture that
// TOVIKSYNTH_PANEL_EXIT_PICTURE names is saved then.
//
// The virtual operations are the product's answers; the defaults are those
// of a product without a sound library of its own.
class MainApp {
public:
    // The program's built-in software version. What it reports is
    // GetVersionText: on a development machine the installed version that
    // the development boot recorded (InstalledVersion), else this.
    static constexpr const char* kDefaultVersion = "2.1.0";
    // Prefix of the three firmware files ("<prefix>_Panel1Firmware.bin" ...).
    static constexpr const char* kDefaultFirmwarePrefix = "Tessaloom";
    // How long each thread of the teardown is waited for.
    static constexpr int kStopTimeoutMs = 5000;
    static constexpr int kMainLoopSleepMs = 10;
    // How often the sound-data progress is looked at while it loads.
    static constexpr int kLoadingPollMs = 25;

    MainApp() = default;
    virtual ~MainApp();
    MainApp(const MainApp&) = delete;
    MainApp& operator=(const MainApp&) = delete;

    // The firmware checks and the flashing run only when true.
    virtual bool HasMicroControllers() { return true; }
    // The sample heap in MiB (0: the product keeps no sample heap).
    virtual int GetPcmHeapMegabytes() { return 0; }
    // The product; null runs the engine without one. The default gives the
    // engine its voice models (DefaultVoiceProduct).
    virtual std::unique_ptr<EngineProduct> CreateProduct();
    virtual std::unique_ptr<PanelFirmwareVersionChecker> CreateFirmwareVersionChecker(const FirmwareVersionTable& expected);
    // The firmware version each controller should report; a controller not
    // in the table counts as current when it answers.
    virtual FirmwareVersionTable GetExpectedFirmwareVersions() { return {}; }
    virtual std::string GetFirmwarePrefix() { return kDefaultFirmwarePrefix; }
    virtual std::string GetVersionText() { return InstalledVersion::Get(kDefaultVersion); }
    // The answers to the programs that `product` gives (null: the
    // instrument-less defaults, TovikProgramProduct). Must outlive the
    // engine context.
    virtual ProgramProduct* GetProgramProduct(EngineProduct* product) { return nullptr; }
    // The front panel of `product`, once the engine has made it; null: the
    // program runs without a panel. Must live until the product goes.
    virtual MainAppPanel* GetPanel(EngineProduct* product) { return nullptr; }

    // Runs the program; returns the process exit status (0 after a normal
    // shutdown, also one caused by SIGINT or SIGTERM).
    int Main(int argc, char** argv);

    // Asks the main loop to shut down and then power the machine off (any
    // thread). On a development machine the power-off is only recorded.
    static void RequestPowerOff();
    static bool IsPowerOffRequested();

private:
    // The firmware checks (and flashing, through the product when it has
    // the product interface); returns the key scanner's 16-bit word of the
    // last check.
    std::uint16_t CheckAndFlashFirmware(const CommandLineOptions& options, int& startMode, EngineProduct* product);

    // The last version checks (the factory test page shows them).
    McuCheckResults mMcuResults;

    static std::atomic<bool> sPowerOffRequested;
};

} // namespace Quorvane::TovikPi
