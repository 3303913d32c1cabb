/*
 * Chooses, opens and publishes the links to the controllers. CreateMicroControllers reads the
 * choice from the lookup or the environment and otherwise probes for the first panel's device. The
 * hardware variant opens its links once, in its constructor, and leaves a null pointer for a panel
 * or UART that fails. Install then shares one instance process-wide as a plain pointer that it
 * does not own.
 */
#include "platform/Microcontroller/MicroControllers.h"

#include "System/SystemPaths.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PosixSerialPort.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

std::atomic<MicroControllers*> gInstalled{nullptr};

} // namespace

void MicroControllers::Wait(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void MicroControllers::Install(MicroControllers* instance)
{
    // Release here pairs with the acquire in GetInstalled, so a thread that sees the pointer also
    // sees the object built behind it.
    gInstalled.store(instance, std::memory_order_release);
}

MicroControllers* MicroControllers::GetInstalled()
{
    return gInstalled.load(std::memory_order_acquire);
}

HardwareMicroControllers::HardwareMicroControllers()
{
    std::string error;
    for (int panel = 0; panel < 2; ++panel) {
        // A failed open leaves this entry null and the loop goes on, so one dead panel does not
        // cost the other links.
        mPanels[panel] = SpidevTransport::Open(SystemPaths::Map(McuProtocol::kPanelSpiDevice[panel]), McuProtocol::kSpiSpeedHz, error);
        if (!mPanels[panel])
            std::fprintf(stderr, "ERROR: Panel %d link: %s\n", panel, error.c_str());
    }
    mUart = PosixSerialPort::Open(SystemPaths::Map(McuProtocol::kUartDevice), McuProtocol::kUartBaud, ByteStream::Parity::kNone, error);
    if (!mUart)
        std::fprintf(stderr, "ERROR: key-scanner link: %s\n", error.c_str());
    mGpio = std::make_unique<SysfsMcuGpio>(SystemPaths::Map(McuProtocol::kGpioFolder));
}

HardwareMicroControllers::~HardwareMicroControllers() = default;

SpiTransport* HardwareMicroControllers::GetPanelTransport(int panel)
{
    // A bad index gives null just like an unopened link, so callers need one check for both.
    return panel >= 0 && panel < 2 ? mPanels[panel].get() : nullptr;
}

bool HardwareMicroControllers::DevicesPresent()
{
    // F_OK tests existence, not permission: a device that exists but cannot be opened still
    // selects hardware.
    return ::access(SystemPaths::Map(McuProtocol::kPanelSpiDevice[0]).c_str(), F_OK) == 0;
}

std::unique_ptr<MicroControllers> CreateMicroControllers(const FirmwareVersionTable& expected,
                                                         const std::function<const char*(const char*)>& lookup)
{
    // A supplied lookup replaces the environment without falling back to it, and an empty value
    // counts as unset.
    auto get = [&](const char* name) -> const char* {
        const char* value = lookup ? lookup(name) : std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    std::string choice;
    if (const char* value = get("TOVIKSYNTH_MCU")) {
        // Lower-casing accepts "Hardware" too; the unsigned char cast is needed because tolower is
        // undefined for negative char values.
        for (const char* c = value; *c != '\0'; ++c)
            choice.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        if (choice != "hardware" && choice != "emulated") {
            std::fprintf(stderr, "ERROR: TOVIKSYNTH_MCU=\"%s\" is not hardware or emulated\n", value);
            // Clearing sends an unknown value to the device probe below.
            choice.clear();
        }
    }
    if (choice.empty()) {
        choice = HardwareMicroControllers::DevicesPresent() ? "hardware" : "emulated";
        static std::atomic<bool> told{false};
        // The exchange comes last, so the flag is spent only when the notice is really printed.
        if (choice == "emulated" && !told.exchange(true)) {
            std::printf("No micro-controller devices found; using emulated micro-controllers\n");
            std::fflush(stdout);
        }
    }
    if (choice == "hardware")
        return std::make_unique<HardwareMicroControllers>();
    return std::make_unique<EmulatedMicroControllers>(EmulatedMicroControllers::Options::FromEnvironment(expected, lookup));
}

} // namespace Quorvane::TovikPi
