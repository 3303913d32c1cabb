#pragma once

#include "platform/Microcontroller/ByteStream.h"
#include "platform/Microcontroller/McuGpio.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/SpiTransport.h"
#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// How long the links wait for the controllers.
struct McuTiming {
    int resetPulseMs = McuProtocol::kResetPulseMs;
    // From reset release until the firmware or boot loader listens.
    int startupMs = McuProtocol::kStartupMs;
    // For a version reply.
    int versionTimeoutMs = 250;
    Stm32BootLoaderClient::Timing bootLoader;
};

// The expected firmware version of each controller, by name ("Panel 0",
// "Panel 1", "KeyScanner"); the product application provides it.
using FirmwareVersionTable = std::map<std::string, FirmwareVersion>;

// The links to the three micro-controllers: the two panel SPI transports,
// the shared UART (key-scanner link and boot loaders) and the GPIO lines.
// The instrument's are HardwareMicroControllers; a machine without them uses
// EmulatedMicroControllers. A link that could not be opened is null, and the
// controllers behind it fail their checks as device failures.
class MicroControllers {
public:
    virtual ~MicroControllers() = default;

    // "hardware" or "emulated".
    virtual const char* GetKind() const = 0;
    virtual SpiTransport* GetPanelTransport(int panel) = 0;
    virtual ByteStream* GetUart() = 0;
    virtual McuGpio* GetGpio() = 0;
    virtual const McuTiming& GetTiming() const = 0;
    // Largest firmware image the controllers take.
    virtual std::size_t GetFlashBytes() const { return 128 * 1024; }
    // Sleeps for `milliseconds` of the controllers' time (emulated
    // controllers need no waiting).
    virtual void Wait(int milliseconds);

    // The process-wide instance that ResetMicroControllers, the firmware
    // update and the key-scanner link use by default. Not owned; the owner
    // uninstalls it (Install(nullptr)) before destroying it.
    static void Install(MicroControllers* instance);
    static MicroControllers* GetInstalled();
};

// The instrument's devices: "/dev/spidev0.0", "/dev/spidev0.1",
// "/dev/ttyAMA0" and "/sys/class/gpio", each mapped through SystemPaths.
class HardwareMicroControllers : public MicroControllers {
public:
    // Opens what can be opened; every device that cannot be is reported with
    // an "ERROR: " line.
    HardwareMicroControllers();
    ~HardwareMicroControllers() override;

    const char* GetKind() const override { return "hardware"; }
    SpiTransport* GetPanelTransport(int panel) override;
    ByteStream* GetUart() override { return mUart.get(); }
    McuGpio* GetGpio() override { return mGpio.get(); }
    const McuTiming& GetTiming() const override { return mTiming; }

    // True when the first panel's SPI device exists (mapped path), which is
    // how a development machine is told apart from the instrument.
    static bool DevicesPresent();

private:
    McuTiming mTiming;
    std::unique_ptr<SpiTransport> mPanels[2];
    std::unique_ptr<ByteStream> mUart;
    std::unique_ptr<McuGpio> mGpio;
};

// Chooses the controllers by the environment variable TOVIKSYNTH_MCU:
// "hardware", "emulated", or unset (hardware when its devices are present,
// else emulated, said once on stdout). Emulated controllers are configured by
// EmulatedMicroControllers::Options::FromEnvironment with `expected`.
std::unique_ptr<MicroControllers> CreateMicroControllers(const FirmwareVersionTable& expected,
                                                         const std::function<const char*(const char*)>& lookup = {});

} // namespace Quorvane::TovikPi
